// A patch loader library for tests: its patches are gains. A patch file is
// text of "key=value" lines:
//   parameters=A or A,B   A: 0 .. 1 step 0.01; B: -1 .. 2 step 0.5; the gain is A * B
//   inputs=n, outputs=n   channels (2 / 2 by default)
//   playable=0            the players are not playable
//   render=n              every render answers n without rendering
//   countMidi=1           adds a thousandth per MIDI message of the block to the first sample
// Built with FAKE_SOUL_VERSION for a library of another version.

#include "platform/SoulPatchLoader.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#ifndef FAKE_SOUL_VERSION
 // Used only when the build sets no version of its own; getSOULPatchLibraryVersion() hands the
 // value to the host.
 #define FAKE_SOUL_VERSION 4101
#endif

namespace
{
using namespace orva::platform::soulpatch;

// Adds an intrusive reference count to an interface. The count starts at zero, so a new object
// belongs to nobody until the first addRef(), and the release() that brings it back to zero
// deletes it. Objects must therefore come from new.
template <class Base>
class Counted : public Base
{
public:
    int addRef() noexcept override { return ++count; }

    int release() noexcept override
    {
        // The result is kept in a local because the object may be gone by the return; reading
        // count there would touch freed memory.
        const int left = --count;

        if (left == 0)
            delete this;

        return left;
    }

private:
    std::atomic<int> count { 0 };
};

using Settings = std::map<std::string, std::string>;

// Splits each line at its first '=', so "a=b=c" stores "b=c" under "a". Lines without '=' are
// skipped, a repeated key keeps its last value, and spaces are not trimmed.
Settings parse (const std::string& text)
{
    Settings s;
    size_t start = 0;

    while (start < text.size())
    {
        auto end = text.find ('\n', start);

        // A last line without a newline still counts: end becomes the text size, and start then
        // passes it and ends the loop.
        if (end == std::string::npos)
            end = text.size();

        const auto line = text.substr (start, end - start);

        if (const auto eq = line.find ('='); eq != std::string::npos)
            s[line.substr (0, eq)] = line.substr (eq + 1);

        start = end + 1;
    }

    return s;
}

// The fallback covers a missing key only. A key with no leading digits in its value, such as
// "inputs=", gives 0 from atoi.
int number (const Settings& s, const char* key, int fallback)
{
    const auto it = s.find (key);
    return it == s.end() ? fallback : std::atoi (it->second.c_str());
}

class FakeParameter : public Counted<Parameter>
{
public:
    FakeParameter (std::string i, float mn, float mx, float st) : id (std::move (i)), minimum (mn), maximum (mx), step (st) {}

    const char* getID() override { return id.c_str(); }
    float getMinValue() override { return minimum; }
    float getMaxValue() override { return maximum; }
    float getStep() override { return step; }
    // Atomic, since a host may set it while render() reads it. The range and step are only
    // reported; the value is stored as given.
    void setValue (float v) noexcept override { value.store (v); }

    const std::string id;
    const float minimum, maximum, step;
    std::atomic<float> value { 1.0f };
};

class FakePlayer : public Counted<PatchPlayer>
{
public:
    FakePlayer (const Settings& s, PlayerConfiguration c) : config (c)
    {
        inputs = number (s, "inputs", 2);
        outputs = number (s, "outputs", 2);
        playable = number (s, "playable", 1) != 0;
        renderResult = number (s, "render", 0);
        countMidi = number (s, "countMidi", 0) != 0;

        const auto it = s.find ("parameters");
        // The letters are searched for, not split, so "B,A" still puts A at index 0. An empty list
        // makes no parameters, and the gain stays 1.
        const std::string list = it == s.end() ? "A" : it->second;

        if (list.find ('A') != std::string::npos)
            parameters.push_back (Ref<FakeParameter> (new FakeParameter ("A", 0.0f, 1.0f, 0.01f)));

        if (list.find ('B') != std::string::npos)
            parameters.push_back (Ref<FakeParameter> (new FakeParameter ("B", -1.0f, 2.0f, 0.5f)));
    }

    bool isPlayable() override { return playable; }

    bool needsRebuilding (const PlayerConfiguration& c) override
    {
        return c.sampleRate != config.sampleRate || c.maxFramesPerBlock != config.maxFramesPerBlock;
    }

    // Zero channels are reported as no bus at all, not as a bus without channels.
    int getNumInputBuses() override { return inputs > 0 ? 1 : 0; }
    int getInputBusChannels (int) override { return inputs; }
    int getNumOutputBuses() override { return outputs > 0 ? 1 : 0; }
    int getOutputBusChannels (int) override { return outputs; }
    int getNumParameters() override { return (int) parameters.size(); }
    Parameter* getParameter (int i) override { return i >= 0 && i < (int) parameters.size() ? parameters[(size_t) i].get() : nullptr; }
    void reset() noexcept override {}

    int render (RenderContext& c) noexcept override
    {
        // Leaves before the output buffers are touched, so they keep what the caller had in them.
        if (renderResult != 0)
            return renderResult;

        // Worked out once per block, so it is constant within it: A = 0.5 and B = 2 give 1.
        float gain = 1.0f;

        for (auto& p : parameters)
            gain *= p->value.load();

        for (std::uint32_t ch = 0; ch < c.numOutputChannels; ++ch)
        {
            // Output channels beyond the inputs reuse the last input: with 1 in and 2 out, both
            // read channel 0. Without inputs the output is silence.
            const auto* in = c.numInputChannels > 0 ? c.inputChannels[std::min (ch, c.numInputChannels - 1)] : nullptr;
            auto* out = c.outputChannels[ch];

            for (std::uint32_t i = 0; i < c.numFrames; ++i)
                out[i] = in != nullptr ? in[i] * gain : 0.0f;
        }

        // Added after the gain, so the parameters don't scale it: 3 messages add 0.003.
        if (countMidi && c.numFrames > 0 && c.numOutputChannels > 0)
            c.outputChannels[0][0] += 0.001f * (float) c.numMIDIMessagesIn;

        return 0;
    }

private:
    PlayerConfiguration config;
    int inputs = 1, outputs = 1, renderResult = 0;
    bool playable = true, countMidi = false;
    std::vector<Ref<FakeParameter>> parameters;
};

class FakeBundle : public Counted<PatchBundle>
{
public:
    explicit FakeBundle (std::string t) : text (std::move (t)), settings (parse (text)) {}

    PatchPlayer* compileNewPlayer (const PlayerConfiguration& config, CompilerCache* cache, void*, void*,
                                   DebugMessageHandler* messages) override
    {
        if (messages != nullptr)
            messages->handleDebugMessage ("compiling");

        // The compiled form is the text itself: stored once, read back after.
        if (cache != nullptr && cache->readItemFromCache ("fake_patch", nullptr, 0) != text.size())
            cache->storeItemInCache ("fake_patch", text.data(), text.size());

        // The player copies what it needs from the settings, so it doesn't depend on the bundle
        // later. The caller gets it with one count and has to release() it.
        auto* p = new FakePlayer (settings, config);
        p->addRef();
        return p;
    }

private:
    // Must stay declared before settings: members are initialised in this order, and settings is
    // parsed from this member after the constructor argument was moved from.
    const std::string text;
    const Settings settings;
};
} // namespace

// C linkage and default visibility keep the plain name exported, so a host can look it up in the
// loaded library.
extern "C" __attribute__ ((visibility ("default"))) int getSOULPatchLibraryVersion()
{
    return FAKE_SOUL_VERSION;
}

extern "C" __attribute__ ((visibility ("default"))) PatchBundle* createSOULPatchBundle (VirtualFile* file, void*)
{
    if (file == nullptr)
        return nullptr;

    const auto size = file->getSize();

    // Checked before the cast below, where a negative size would turn into a huge one.
    if (size < 0 || size > 65536)
        return nullptr;

    std::string text ((size_t) size, '\0');

    // An empty file skips the read and makes a bundle with every default; a short read fails.
    if (size > 0 && file->read (0, text.data(), (std::uint64_t) size) != size)
        return nullptr;

    auto* b = new FakeBundle (text);
    b->addRef();
    return b;
}
