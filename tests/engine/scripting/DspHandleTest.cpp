// The module handle that scripts get from a factory: bypass crossfades,
// cleaned input, its refusals, and the methods the audio thread may not call.

#include "tests/engine/scripting/DspScriptRig.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/data/VariantBuffer.h"
#include "engine/scripting/DspInstance.h"
#include "engine/scripting/DspModules.h"
#include "tests/engine/scripting/ReportCatcher.h"

namespace orva
{
namespace
{

struct DspHandle : public test::DspScriptRig
{
    void SetUp() override
    {
        ASSERT_TRUE (compile ({ "var lib = Libraries.load(\"core\"); var h; var l = Buffer.create(512); var r = Buffer.create(512); var s;" })
                         .r.wasOk());
    }

    juce::VariantBuffer& buffer (const char* name)
    {
        auto* b = dynamic_cast<juce::VariantBuffer*> (evaluate (name).getObject());
        EXPECT_NE (b, nullptr);
        return *b;
    }

    std::vector<float> samples (const char* name)
    {
        auto& b = buffer (name);
        return { b.getReadPointer(), b.getReadPointer() + b.getSize() };
    }

    void fill (const char* name, float offset)
    {
        auto& b = buffer (name);

        for (int i = 0; i < b.getSize(); ++i)
            b.getWritePointer()[i] = offset + 0.5f * std::sin (0.01f * (float) i);
    }
};

// One buffer, an array of one and a stereo pair: a bypass change fades
// every channel over the next block, then the data passes.
TEST_F (DspHandle, BypassCrossfadesLinearlyToDryOnceThenPassesTheDataBitForBit)
{
    const std::pair<const char*, std::vector<const char*>> layouts[] = {
        { "l", { "l" } }, { "[l]", { "l" } }, { "[l, r]", { "l", "r" } }
    };

    for (const auto& layout : layouts)
    {
        const char* data = layout.first;
        const auto& names = layout.second;
        SCOPED_TRACE (data);
        const juce::String process = "h.processBlock(" + juce::String (data) + ");";

        // a gain of exactly 0.5: no fast mode, no smoothing
        ASSERT_EQ (run ("h = lib.createModule(\"smoothed_gainer\"); h.prepareToPlay(44100, 512); h.setParameter(h.FastMode, 0);"
                        "h.setParameter(h.SmoothingTime, 0); h.setParameter(h.Gain, 0.5); h.isBypassed()"), "0");

        const auto fillAll = [&] (int block)
        {
            std::vector<std::vector<float>> dry;

            for (size_t c = 0; c < names.size(); ++c)
            {
                fill (names[c], 0.1f * (float) block - 0.2f * (float) c);
                dry.push_back (samples (names[c]));
            }

            return dry;
        };

        for (int block = 0; block < 3; ++block)
        {
            SCOPED_TRACE (block);
            const auto dry = fillAll (block);

            if (block == 1)
                ASSERT_EQ (run ("h.setBypassed(true); h.isBypassed()"), "1");

            ASSERT_EQ (run (process), "");

            for (size_t c = 0; c < names.size(); ++c)
            {
                const auto out = samples (names[c]);

                for (size_t i = 0; i < 512; ++i)
                {
                    const float dryGain = block == 0 ? 0.0f : (block == 1 ? (float) i / 512.0f : 1.0f);

                    if (block == 2)
                        ASSERT_EQ (out[i], dry[c][i]) << c << " " << i;
                    else
                        ASSERT_NEAR (out[i], dry[c][i] * dryGain + 0.5f * dry[c][i] * (1.0f - dryGain), 1.0e-5f) << c << " " << i;
                }
            }
        }

        // switching back fades in again, over one block
        const auto dry = fillAll (3);
        ASSERT_EQ (run ("h.setBypassed(false);" + process), "");

        for (size_t c = 0; c < names.size(); ++c)
        {
            EXPECT_NEAR (samples (names[c])[0], dry[c][0], 1.0e-6f);
            EXPECT_NEAR (samples (names[c])[511], 0.5f * dry[c][511], 0.01f);
        }
    }
}

// The size of the transform is the power of two of the prepared block size:
// blocks of that size come out transformed in place; shorter ones stream
// through frames of the size and give each frame's spectrum one frame later.
TEST_F (DspHandle, AnFFTRunsBlocksOfThePreparedSizeWhateverItIs)
{
    for (const int blockSize : { 300, 512, 1000 })
    {
        SCOPED_TRACE (blockSize);
        const int n = (int) juce::nextPowerOfTwo (blockSize);
        ASSERT_EQ (run ("h = lib.createModule(\"fft\"); h.setParameter(h.Window, h.Hann); h.prepareToPlay(44100, "
                        + juce::String (blockSize) + "); s = Buffer.create(" + juce::String (blockSize) + "); 1"), "1");

        // the input, frame by frame through a module of its own
        const int numFrames = 6;
        const int length = (numFrames + 1) * n;
        std::vector<float> input ((size_t) length), output;

        for (int i = 0; i < length; ++i)
            input[(size_t) i] = (float) (0.6 * std::sin (0.05 * i) + 0.3 * std::sin (0.31 * i + 1.0));

        ScriptingDsp::FFT reference;
        reference.setParameter (2, (float) ScriptingDsp::FFT::Hann);
        reference.prepareToPlay (44100.0, n);
        std::vector<std::vector<float>> spectra;

        for (int f = 0; f < numFrames; ++f)
        {
            std::vector<float> frame (input.begin() + f * n, input.begin() + (f + 1) * n);
            float* channel = frame.data();
            reference.processBlock (&channel, 1, n);
            spectra.push_back (frame);
        }

        for (int start = 0; start + blockSize <= length; start += blockSize)
        {
            auto& b = buffer ("s");
            std::copy (input.begin() + start, input.begin() + start + blockSize, b.getWritePointer());
            ASSERT_EQ (run ("h.processBlock(s);"), "");
            const auto out = samples ("s");
            output.insert (output.end(), out.begin(), out.end());
        }

        const int latency = blockSize == n ? 0 : n;

        for (int i = 0; i < latency; ++i)
            ASSERT_EQ (output[(size_t) i], 0.0f) << i;

        int checked = 0;

        for (int f = 0; f < numFrames && latency + (f + 1) * n <= (int) output.size(); ++f, ++checked)
            for (int k = 0; k < n; ++k)
                ASSERT_NEAR (output[(size_t) (latency + f * n + k)], spectra[(size_t) f][(size_t) k], 1.0e-5f) << f << " " << k;

        EXPECT_GE (checked, 4);
        EXPECT_GT (*std::max_element (output.begin(), output.end()), 0.1f) << "the spectra are not silent";
    }
}

// A ramp through the delay: changes made before a block fade from the
// delay the line had, so no step of the output is larger than the ramp's
// own step of 1, nor smaller than the fade's slope allows.
TEST_F (DspHandle, DelayChangesBeforeABlockFadeWithoutAStep)
{
    const std::vector<std::vector<int>> cases = { { 300 }, { 200, 300 }, { 200, 50, 300 }, { 700, 20, 300 } };

    for (const auto& changes : cases)
    {
        SCOPED_TRACE (changes.size());
        // prepared at 100 samples: silent for them, then the ramp
        ASSERT_EQ (run ("h = lib.createModule(\"delay\"); h.setParameter(0, 100); h.prepareToPlay(44100, 512); 1"), "1");

        float value = 0.0f;
        std::vector<float> output;

        for (int block = 0; block < 8; ++block)
        {
            if (block == 2)
            {
                juce::String code;

                for (auto d : changes)
                    code << "h.setParameter(0, " << d << ");";

                ASSERT_EQ (run (code), "");
            }

            auto& b = buffer ("l");

            for (int i = 0; i < 512; ++i)
                b.getWritePointer()[i] = ++value;

            ASSERT_EQ (run ("h.processBlock(l);"), "");
            const auto out = samples ("l");
            output.insert (output.end(), out.begin(), out.end());
        }

        // from 100 to 300 over the 1024 samples of the fade
        const float slowest = 1.0f - 200.0f / 1024.0f;

        for (size_t i = 100; i + 1 < output.size(); ++i)
        {
            const float step = output[i + 1] - output[i];
            ASSERT_LE (step, 1.0f + 1.0e-3f) << i;
            ASSERT_GE (step, slowest - 1.0e-3f) << i;
        }

        EXPECT_EQ (output.back(), value - 300.0f);
    }
}

TEST_F (DspHandle, NotANumberAndInfinityReachTheModuleAsZero)
{
    auto& l = buffer ("l");
    l << 0.25f;
    l.getWritePointer()[0] = std::numeric_limits<float>::quiet_NaN();
    l.getWritePointer()[1] = std::numeric_limits<float>::infinity();
    l.getWritePointer()[2] = -std::numeric_limits<float>::infinity();

    // the meter sees 0.25 at most, and the invalid samples leave as 0
    EXPECT_EQ (run ("h = lib.createModule(\"peak_meter\"); h.prepareToPlay(44100, 512); h.processBlock(l);"
                    "h.getParameter(h.PeakLevelLeft)"), "0.25");
    EXPECT_EQ (l.getReadPointer()[0], 0.0f);
    EXPECT_EQ (l.getReadPointer()[1], 0.0f);
    EXPECT_EQ (l.getReadPointer()[2], 0.0f);
    EXPECT_EQ (l.getReadPointer()[3], 0.25f);

    // the shift operators hand the data to the handle too
    l.getWritePointer()[7] = -0.75f;
    EXPECT_EQ (run ("h << l; h.getParameter(h.PeakLevelLeft)"), "0.75");
    l.getWritePointer()[7] = std::numeric_limits<float>::infinity();
    EXPECT_EQ (run ("h >> [l, r]; h.getParameter(h.PeakLevelLeft)"), "0.25");
    EXPECT_EQ (l.getReadPointer()[7], 0.0f);
}

TEST_F (DspHandle, RefusesWithATextWhatWouldReachPastItsArrays)
{
    const std::pair<const char*, const char*> cases[] = {
        { "h = lib.createModule(\"biquad\"); h.processBlock([l, r]);",
          "biquad: prepareToPlay must be called before processing buffers." },
        { "h = lib.createModule(\"biquad\"); h.prepareToPlay(0, 512); h.prepareToPlay(44100, 0); h.processBlock([l, r]);",
          "biquad: prepareToPlay must be called before processing buffers." },
        { "h = lib.createModule(\"biquad\"); h.prepareToPlay(44100, 512); h.processBlock([Buffer.create(256), Buffer.create(128)]);",
          "Buffer size mismatch" },
        { "h = lib.createModule(\"biquad\"); h.prepareToPlay(44100, 512); h.processBlock([l, l, l, l, l, l, l, l, l, l, l, l, l, l, l, l, l]);",
          "processBlock takes at most 16 buffers, not 17" },
        { "h = lib.createModule(\"biquad\"); h.prepareToPlay(44100, 512); h.processBlock([Buffer.create(1024), Buffer.create(1024)]);",
          "Buffers of 1024 samples are longer than the prepared block size 512" },
        { "h = lib.createModule(\"delay\"); h.prepareToPlay(44100, 512); h.processBlock(Buffer.create(1024));",
          "Buffers of 1024 samples are longer than the prepared block size 512" },
        { "h = lib.createModule(\"biquad\"); h.setParameter(-1, 1.0);", "Parameter index must not be negative: -1" },
        { "h = lib.createModule(\"biquad\"); h.getParameter(-1);", "Parameter index must not be negative: -1" },
        { "h = lib.createModule(\"biquad\"); h.setParameter(0, Math.sqrt(-1));", "Parameter values must be finite numbers" },
        { "h = lib.createModule(\"biquad\"); h.prepareToPlay(44100, 512); h.processBlock([1, 2]);",
          "processBlock must be called on array of buffers" },
        { "h = lib.createModule(\"biquad\"); h.prepareToPlay(44100, 512); h.processBlock(5);", "Data Buffer is not valid" },
        { "h = lib.createModule(\"biquad\"); h.prepareToPlay(44100, 100000);", "Block size 100000 is larger than 65536" },
    };

    for (const auto& [code, text] : cases)
    {
        SCOPED_TRACE (code);
        EXPECT_FAILS_WITH (run (code), text);
    }

    // what the table refuses leaves the module alone
    EXPECT_EQ (run ("h = lib.createModule(\"biquad\"); h.setParameter(h.getNumParameters(), 1); h.getParameter(99)"), "-1.0");
    EXPECT_EQ (run ("[h.getConstant(48), h.getConstantId(48), h.getConstantId(-1)].join(\",\")"), ",,");
    EXPECT_EQ (run ("h.getInfo()"), "Name: biquad\nParameters: 4\nParameter #0: current value: 20000\nParameter #1: current value: 1\n"
                                      "Parameter #2: current value: 0\nParameter #3: current value: 0\n\nConstants: 4\n"
                                      "Constant #0: Frequency = 0\nConstant #1: Q = 1\nConstant #2: Gain = 2\nConstant #3: Mode = 3\n");
    EXPECT_EQ (run ("h[\"Q\"] = 2.5; h[1]"), "2.5");
}

// A block on one thread and parameter changes on another never meet inside
// the module: the handle's lock orders them (the thread sanitizer sees any
// access it does not).
TEST (DspHandleThreads, ABlockAndParameterChangesOnTwoThreadsTakeTurns)
{
    auto* core = new OrvaCoreDspFactory();
    DspFactory::Ptr factory (core);
    core->registerModules();

    const auto handleValue = DspInstance::create (*factory, "stereo");
    auto* handle = dynamic_cast<DspInstance*> (handleValue.getObject());
    ASSERT_NE (handle, nullptr);
    handle->prepareToPlay (44100.0, 256);

    juce::Array<juce::var> channels { juce::var (new juce::VariantBuffer (256)), juce::var (new juce::VariantBuffer (256)) };
    const juce::var data (channels);
    std::atomic<int> ready { 0 }, blocks { 0 }, changes { 0 };
    constexpr int rounds = 2000;

    std::thread audio ([&]
    {
        ++ready;

        while (ready.load() < 2)
            std::this_thread::yield();

        for (int i = 0; i < rounds; ++i)
        {
            handle->processBlock (data);
            ++blocks;
        }
    });

    ++ready;

    while (ready.load() < 2)
        std::this_thread::yield();

    for (int i = 0; i < rounds; ++i)
    {
        handle->setParameter (i % 2, (float) (i % 100) / 100.0f);
        handle->setBypassed (i % 64 == 0);
        ++changes;
    }

    audio.join();
    EXPECT_EQ (blocks.load(), rounds);
    EXPECT_EQ (changes.load(), rounds);
    EXPECT_FLOAT_EQ ((float) (double) handle->getParameter (1), 0.99f);
}

//==============================================================================
// A built-in module that allocates when it is prepared: while it builds its
// new state a block runs on another thread through the same handle, and
// the build waits (with a bound) for that block to end.
namespace aside
{
std::function<void()> duringBuild;

struct Buffers : public ScriptingDsp::PreparesAside::State
{
    explicit Buffers (int n) : gains ((size_t) n, 2.0f) {}
    std::vector<float> gains;
};

class Module : public DspBaseObject,
               public ScriptingDsp::PreparesAside
{
public:
    void prepareToPlay (double rate, int blockSize) override
    {
        auto s = prepareAside (rate, blockSize);
        swapPrepared (s, rate, blockSize);
    }

    std::unique_ptr<State> prepareAside (double, int blockSize) const override
    {
        auto s = std::make_unique<Buffers> (blockSize);

        if (duringBuild)
            duringBuild();

        return s;
    }

    void swapPrepared (std::unique_ptr<State>& s, double, int) noexcept override { std::swap (state, s); }

    void processBlock (float** channels, int numChannels, int numSamples) override
    {
        auto* b = dynamic_cast<Buffers*> (state.get());

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples && b != nullptr && i < (int) b->gains.size(); ++i)
                channels[c][i] *= b->gains[(size_t) i];
    }

    int getNumParameters() const override { return 0; }
    float getParameter (int) const override { return -1.0f; }
    void setParameter (int, float) override {}

private:
    std::unique_ptr<State> state;
};

struct Factory : public StaticDspFactory
{
    juce::Identifier getId() const override { return "aside"; }
    void registerModules() override { registerModule ("module", [] () -> DspBaseObject* { return new Module(); }); }
};
} // namespace aside

TEST (DspHandleThreads, ABlockRunsWhileAModuleBuildsItsNewState)
{
    auto* f = new aside::Factory();
    DspFactory::Ptr factory (f);
    f->registerModules();

    const auto handleValue = DspInstance::create (*factory, "module");
    auto* handle = dynamic_cast<DspInstance*> (handleValue.getObject());
    ASSERT_NE (handle, nullptr);
    handle->prepareToPlay (44100.0, 64);

    const juce::var data (new juce::VariantBuffer (64));
    std::atomic<int> blocks { 0 };
    std::atomic<bool> blockEndedDuringBuild { false };
    std::thread audio;

    aside::duringBuild = [&]
    {
        audio = std::thread ([&] { handle->processBlock (data); ++blocks; });

        // waits at most 10 s: a block that waited for the build would not end before it
        for (int i = 0; i < 10000 && blocks.load() == 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        blockEndedDuringBuild = blocks.load() == 1;
    };

    handle->prepareToPlay (44100.0, 128);
    aside::duringBuild = nullptr;
    audio.join();
    EXPECT_TRUE (blockEndedDuringBuild.load());

    // the new state serves the new block size
    const juce::var longer (new juce::VariantBuffer (128));
    auto* l = dynamic_cast<juce::VariantBuffer*> (longer.getObject());
    *l << 0.25f;
    handle->processBlock (longer);
    EXPECT_EQ (l->getReadPointer()[127], 0.5f);
}

//==============================================================================
// A module as a library makes one (its factory is no StaticDspFactory): it
// allocates as it is prepared, where a hook runs. The factory counts what it
// makes and destroys, and can refuse to make more.
namespace library
{
std::function<void()> duringPrepare;

class Module : public DspBaseObject
{
public:
    void prepareToPlay (double rate, int size) override
    {
        if (duringPrepare)
            duringPrepare();

        sampleRate = rate;
        blockSize = size;
        table.assign ((size_t) size, 0.0f);
    }

    void processBlock (float** channels, int numChannels, int numSamples) override
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                channels[c][i] *= gain;
    }

    int getNumParameters() const override { return 2; }
    float getParameter (int index) const override { return index == 0 ? gain : -1.0f; }

    void setParameter (int index, float value) override
    {
        if (index == 0)
            gain = value;
    }

    const char* getStringParameter (int index, size_t& length) override
    {
        length = index == 1 ? label.size() : 0;
        return index == 1 ? label.c_str() : nullptr;
    }

    void setStringParameter (int index, const char* text, size_t length) override
    {
        if (index == 1)
            label.assign (text, length);
    }

    // 0 Gain and 1 Label name their parameters, 2 Table follows the block size
    int getNumConstants() const override { return 3; }

    void getIdForConstant (int index, char* name, int& size) const noexcept override
    {
        static const char* const names[] = { "Gain", "Label", "Table" };

        if (index >= 0 && index < 3)
        {
            std::strcpy (name, names[index]);
            size = (int) std::strlen (names[index]);
        }
    }

    bool getConstant (int index, float** data, int& size) noexcept override
    {
        if (index != 2)
            return false;

        *data = table.data();
        size = (int) table.size();
        return true;
    }

    double sampleRate = 0.0;
    int blockSize = 0;
    float gain = 1.0f;
    std::string label;
    std::vector<float> table = std::vector<float> (8);
};

struct Factory : public DspFactory
{
    juce::Identifier getId() const override { return "library"; }
    juce::var createModule (const juce::String& name) override { return DspInstance::create (*this, name); }

    DspBaseObject* createDspBaseObject (const juce::String& name) override
    {
        if (name != "module" || refuse)
            return nullptr;

        ++made;
        return new Module();
    }

    void destroyDspBaseObject (DspBaseObject* module) override
    {
        if (module != nullptr)
            ++destroyed;

        delete module;
    }

    juce::var getModuleList() override { return juce::Array<juce::var> { "module" }; }

    std::atomic<int> made { 0 }, destroyed { 0 };
    bool refuse = false;
};

/** A handle of the factory's module with a gain of 0.5 and the label "kept", prepared at 44100 Hz for 64 samples. */
DspInstance* preparedHandle (Factory& factory, juce::var& value)
{
    value = DspInstance::create (factory, "module");
    auto* handle = dynamic_cast<DspInstance*> (value.getObject());

    if (handle != nullptr)
    {
        handle->setParameter (0, 0.5f);
        handle->setStringParameter (1, "kept");
        handle->prepareToPlay (44100.0, 64);
    }

    return handle;
}

Module* moduleOf (DspInstance& handle) { return dynamic_cast<Module*> (handle.getModule()); }
} // namespace library

// While a library's module is prepared, a block and a parameter change run
// on another thread through the same handle; the preparation then takes
// effect on a new module made with the parameters, the change included.
TEST (DspHandleThreads, ABlockRunsWhileALibraryModuleIsPrepared)
{
    auto* f = new library::Factory();
    DspFactory::Ptr factory (f);
    juce::var handleValue;
    auto* handle = library::preparedHandle (*f, handleValue);
    ASSERT_NE (handle, nullptr);

    const juce::var data (new juce::VariantBuffer (64));
    std::atomic<int> blocks { 0 };
    std::promise<void> blockEnded;
    auto ended = blockEnded.get_future();
    int blocksDuringPrepare = -1;
    std::thread audio;

    library::duringPrepare = [&]
    {
        audio = std::thread ([&]
        {
            handle->processBlock (data);
            handle->setParameter (0, 0.25f);
            ++blocks;
            blockEnded.set_value();
        });

        // waits at most 20 s: a block that waited for the preparation would not end before it
        ended.wait_for (std::chrono::seconds (20));
        blocksDuringPrepare = blocks.load();
    };

    handle->prepareToPlay (48000.0, 128);
    library::duringPrepare = nullptr;
    audio.join();
    EXPECT_EQ (blocksDuringPrepare, 1);

    auto* m = library::moduleOf (*handle);
    ASSERT_NE (m, nullptr);
    EXPECT_EQ (m->sampleRate, 48000.0);
    EXPECT_EQ (m->blockSize, 128);
    EXPECT_EQ ((double) handle->getParameter (0), 0.25);
    EXPECT_EQ (handle->getStringParameter (1), "kept");

    // the table refers to the prepared module's memory
    auto* table = dynamic_cast<juce::VariantBuffer*> (handle->getConstant (2).getObject());
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table->getSize(), 128);
    EXPECT_EQ (table->getReadPointer(), m->table.data());

    const juce::var longer (new juce::VariantBuffer (128));
    auto* l = dynamic_cast<juce::VariantBuffer*> (longer.getObject());
    *l << 1.0f;
    handle->processBlock (longer);
    EXPECT_EQ (l->getReadPointer()[127], 0.25f);

    // each preparation made a module and destroyed the one before
    EXPECT_EQ (f->made.load(), 3);
    EXPECT_EQ (f->destroyed.load(), 2);
}

// A library that makes no second module: the module is prepared as it is,
// with its parameters.
TEST (DspLibraryHandle, APreparationWithoutANewModuleIsMadeInPlace)
{
    auto* f = new library::Factory();
    DspFactory::Ptr factory (f);
    juce::var handleValue;
    auto* handle = library::preparedHandle (*f, handleValue);
    ASSERT_NE (handle, nullptr);

    f->refuse = true;
    auto* before = handle->getModule();
    handle->prepareToPlay (48000.0, 32);
    ASSERT_EQ (handle->getModule(), before);
    EXPECT_EQ (library::moduleOf (*handle)->sampleRate, 48000.0);
    EXPECT_EQ (library::moduleOf (*handle)->blockSize, 32);
    EXPECT_EQ ((double) handle->getParameter (0), 0.5);
    EXPECT_EQ (handle->getStringParameter (1), "kept");
    EXPECT_EQ (dynamic_cast<juce::VariantBuffer*> (handle->getConstant (2).getObject())->getSize(), 32);
    EXPECT_EQ (f->made.load() - f->destroyed.load(), 1);
}

// Loading, creating and preparing allocate: called from onNoteOn they are
// refused with a report and give nothing; processing runs.
TEST_F (DspHandle, LoadingCreatingAndPreparingAreRefusedOnTheAudioThread)
{
    test::ReportCatcher reports;
    ASSERT_TRUE (compile ({ "var lib = Libraries.load(\"core\"); reg h = lib.createModule(\"peak_meter\"); h.prepareToPlay(44100, 512);"
                            "reg made = 0; reg loaded = 0; const var b = Buffer.create(512);",
                            "made = lib.createModule(\"sine\"); loaded = Libraries.load(\"core\"); h.prepareToPlay(48000, 256);"
                            "b[0] = 0.5; h.processBlock(b);" })
                     .r.wasOk());

    playNote (60, 0, 100, 2);

    const auto texts = reports.get();
    EXPECT_TRUE (texts.contains ("DspFactory.createModule can't be called on the audio thread")) << texts.joinIntoString ("\n");
    EXPECT_TRUE (texts.contains ("Libraries.load can't be called on the audio thread")) << texts.joinIntoString ("\n");
    EXPECT_TRUE (texts.contains ("DspModule.prepareToPlay can't be called on the audio thread")) << texts.joinIntoString ("\n");
    EXPECT_TRUE (evaluate ("made").isVoid() || evaluate ("made").isUndefined());
    EXPECT_TRUE (evaluate ("loaded").isVoid() || evaluate ("loaded").isUndefined());
    EXPECT_EQ (evaluate ("h.getParameter(5)").toString(), "0.5");
}

} // namespace
} // namespace orva
