// A script synthesiser whose voices run a plucked string of the toolkit,
// heard through the render rig and the preset fixture plug-in: at 48 kHz
// its notes sound at the pitch the toolkit's string gives at 48 kHz (not at
// 44.1 kHz's, 1.47 semitones sharp), at every host block size, and two held
// notes sound at their two pitches at once.
#include <gtest/gtest.h>

#include "frontend/FrontendProcessor.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/node_graph/StkNodes.h"
#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "tests/PeakFrequency.h"
#include "tests/test-tools/PresetRenderFixture.h"

#include <stk/Plucked.h>

namespace orva
{
namespace stk_render_test
{

using test::fixtureBundle;
using test::Wav;

constexpr double rate = 48000.0;

/** The root with one script synthesiser "Synth" whose network is chain{stk.plucked},
    the string's "Release" stored. */
juce::ValueTree pluckedPreset (double release = 0.0)
{
    FrontendProcessor builder;
    auto* root = builder.getMainSynthChain();
    auto* factory = root->getFactoryType();
    auto* synth = dynamic_cast<JavascriptSynthesiser*> (factory->createProcessor (factory->getProcessorTypeIndex ("ScriptSynth"), "Synth"));

    if (synth == nullptr)
        return {};

    synth->ensureDefaultEnvelope();
    root->getHandler()->add (synth, nullptr);

    juce::ValueTree plucked ("Node"), chain ("Node"), nodes ("Nodes"), network ("Network"), networks ("Networks");
    plucked.setProperty ("ID", "plucked", nullptr);
    plucked.setProperty ("FactoryPath", "stk.plucked", nullptr);
    juce::ValueTree parameters ("Parameters"), releaseParameter ("Parameter");
    releaseParameter.setProperty ("ID", "Release", nullptr);
    releaseParameter.setProperty ("Value", release, nullptr);
    parameters.appendChild (releaseParameter, nullptr);
    plucked.appendChild (parameters, nullptr);
    nodes.appendChild (plucked, nullptr);
    chain.setProperty ("ID", "root", nullptr);
    chain.setProperty ("FactoryPath", "container.chain", nullptr);
    chain.appendChild (nodes, nullptr);
    network.setProperty ("ID", "dsp", nullptr);
    network.appendChild (chain, nullptr);
    networks.appendChild (network, nullptr);

    auto preset = root->exportAsValueTree();
    preset.setProperty ("ID", "Plucked Preset", nullptr);
    preset.setProperty ("Gain", 1.0, nullptr);

    juce::ValueTree synthState;

    for (auto t : preset.getChildWithName ("ChildProcessors"))
        if (t["ID"].toString() == "Synth")
            synthState = t;

    if (! synthState.isValid())
        return {};

    synthState.removeChild (synthState.getChildWithName ("Networks"), nullptr);
    synthState.appendChild (networks, nullptr);
    return preset;
}

/** The pitch the toolkit's own string plays for the frequency at the rate. */
double bareStringPitch (double frequency)
{
    std::vector<float> s ((size_t) (0.2 * rate));

    {
        const std::lock_guard<std::mutex> toolkit (nodeloom::stk::ToolkitRate::getLock());
        const double previous = ::stk::Stk::sampleRate();
        ::stk::Stk::setSampleRate (rate);
        ::stk::Plucked p (10.0);
        p.ignoreSampleRateChange (true);
        p.noteOn (frequency, 0.8);
        ::stk::Stk::setSampleRate (previous);

        for (auto& x : s)
            x = (float) p.tick();
    }

    return test::peakFrequency (s.data(), s.size(), rate, frequency, 40.0);
}

struct StkRender : public test::PresetRender
{
    Wav render (const juce::ValueTree& preset, const juce::String& name, int block, const juce::String& notes)
    {
        usePreset (preset);
        lastRun = run ({ fixtureBundle, "--notes", notes, "--tail", "0.1", "--bits", "32", "--rate", juce::String (rate),
                         "--block", juce::String (block), "--out", path (name) });
        EXPECT_EQ (lastRun.exitCode, 0) << lastRun.err;
        return readWav (name);
    }

    /** The pitch of channel 0 within from..from + seconds, near the guess. */
    static double pitchOf (const Wav& wav, double from, double seconds, double guess)
    {
        const auto start = (size_t) (from * rate), length = (size_t) (seconds * rate);

        if (wav.frames() < (int) (start + length))
            return 0.0;

        return test::peakFrequency (wav.audio.getReadPointer (0) + start, length, rate, guess, 15.0);
    }

    test::RunResult lastRun;
};

TEST_F (StkRender, APluckedStringPlaysInTuneAt48KilohertzAtEveryBlockSize)
{
    const auto preset = pluckedPreset();
    ASSERT_TRUE (preset.isValid());
    const double a4 = bareStringPitch (440.0), a5 = bareStringPitch (880.0);

    for (int block : { 1, 64, 100, 4096 })
    {
        SCOPED_TRACE (block);
        const auto wav = render (preset, "plucked.wav", block, "69:0.05:0.4:100,81:0.55:0.4:100");
        ASSERT_EQ (wav.rate, rate);

        const double first = pitchOf (wav, 0.1, 0.2, a4), second = pitchOf (wav, 0.6, 0.2, a5);
        EXPECT_NEAR (first, 440.0, 4.4);
        EXPECT_NEAR (first, a4, a4 * 0.002);
        EXPECT_NEAR (second, 880.0, 880.0 * 0.02);   // the toolkit's string runs flat up there
        EXPECT_NEAR (second, a5, a5 * 0.002);
    }

    // Two held notes, each in its own voice, at once (a fourth apart: no
    // partial of one lies near the other's fundamental).
    const double d5 = bareStringPitch (440.0 * std::pow (2.0, 5.0 / 12.0));
    const auto both = render (preset, "both.wav", 64, "69:0.05:0.5:100,74:0.05:0.5:100");
    EXPECT_NEAR (pitchOf (both, 0.1, 0.3, a4), a4, a4 * 0.002);
    EXPECT_NEAR (pitchOf (both, 0.1, 0.3, d5), d5, d5 * 0.002);
}

// The note-off damps the string by its voice's "Release": with 1 the string
// stops within a period, while the voice's 10 ms envelope fades the string
// that rings on with 0.
TEST_F (StkRender, ANoteOffDampsTheStringByItsRelease)
{
    const auto ringing = render (pluckedPreset (0.0), "ringing.wav", 64, "69:0.05:0.25:100");
    const auto damped = render (pluckedPreset (1.0), "damped.wav", 64, "69:0.05:0.25:100");
    const auto rms = [] (const Wav& w, double from, double to)
    {
        const int start = (int) (from * rate), length = (int) ((to - from) * rate);
        return w.frames() >= start + length ? w.audio.getRMSLevel (0, start, length) : -1.0f;
    };

    // Both sound while held (each pluck its own noise burst); in the
    // envelope's fade, measured against the level held, they part.
    const float ringingHeld = rms (ringing, 0.1, 0.29), dampedHeld = rms (damped, 0.1, 0.29);
    ASSERT_GT (ringingHeld, 0.01f);
    ASSERT_GT (dampedHeld, 0.01f);
    const float ringingFade = rms (ringing, 0.305, 0.309) / ringingHeld, dampedFade = rms (damped, 0.305, 0.309) / dampedHeld;
    EXPECT_GT (ringingFade, 0.05f);
    EXPECT_LT (dampedFade, 0.1f * ringingFade);
}

} // namespace stk_render_test
} // namespace orva
