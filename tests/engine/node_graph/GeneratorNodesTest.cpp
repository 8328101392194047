// The generator nodes: the oscillator's waveforms, pitch and phase over
// long runs, in a mono network and in a script synthesiser's voices, and the
// fm node's phase modulation.

#include "tests/engine/node_graph/NetworkRig.h"

#include <cmath>

#include "engine/node_graph/GeneratorNodes.h"
#include "engine/node_graph/OrvaDspNodeBase.h"
#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "tests/engine/scripting/ScriptModuleRig.h"

namespace orva::test
{
namespace
{

using nodeloom::DspNetwork;
using Osc = nodeloom::OrvaDspNodeBase<nodeloom::core::oscillator_impl<1>>;
using PolyOsc = nodeloom::OrvaDspNodeBase<nodeloom::core::oscillator_impl<nodeloom::numPolyVoices>>;

constexpr double twoPi = juce::MathConstants<double>::twoPi;

/** A node tree with stored parameter values. */
juce::ValueTree withParameters (juce::ValueTree nodeTree, std::initializer_list<std::pair<const char*, double>> values)
{
    // ValueTree is a shared handle, so the edits land in the caller's tree and the same tree comes
    // back. An existing Parameters child is reused, which lets calls nest: wrapping oscillator
    // (220.0) again to add "Freq Ratio" keeps its Mode and Frequency. An ID that is already there
    // is appended a second time, not replaced.
    auto parameters = nodeTree.getOrCreateChildWithName (ids::Parameters, nullptr);

    for (const auto& [id, value] : values)
    {
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, id, nullptr);
        p.setProperty (ids::Value, value, nullptr);
        parameters.appendChild (p, nullptr);
    }

    return nodeTree;
}

// The flag goes under Properties, apart from Parameters, so this and withParameters can wrap a
// node in either order.
juce::ValueTree withUseMidi (juce::ValueTree nodeTree)
{
    juce::ValueTree p (ids::Property);
    p.setProperty (ids::ID, "UseMidi", nullptr);
    p.setProperty (ids::Value, true, nullptr);
    nodeTree.getOrCreateChildWithName (ids::Properties, nullptr).appendChild (p, nullptr);
    return nodeTree;
}

juce::ValueTree oscillator (double hertz, int mode = 0)
{
    return withParameters (node ("core.oscillator", "osc"), { { "Mode", (double) mode }, { "Frequency", hertz } });
}

// The helpers work as a chain: build() restores and prepares a network, render() pulls samples
// through it, and sineError() compares them with a sine computed from the sample index. That sine
// starts at phase zero, so the samples must come from a fresh or reset node.
struct GeneratorNodes : public NetworkRig
{
    DspNetwork* build (juce::ValueTree n)
    {
        auto* network = restore (node ("container.chain", "root", { n }));
        // ASSERT_NE needs a void function, so a failed restore is recorded here and the check
        // below keeps prepareToPlay off the null pointer, which is then returned.
        EXPECT_NE (network, nullptr);

        if (network != nullptr)
            network->prepareToPlay (sampleRate, blockSize);

        return network;
    }

    /** numSamples of channel `channel` of a block of `channels` channels holding `value`. */
    static std::vector<float> render (DspNetwork* n, int numSamples, float value = 0.0f, int channels = 2, int channel = 0)
    {
        std::vector<float> out;

        // The node keeps its phase between blocks and between calls, so a second render goes on
        // where the first stopped. The last block is cut to what is left, which advances the node
        // by exactly numSamples.
        while ((int) out.size() < numSamples)
        {
            TestBlock b (channels, juce::jmin (blockSize, numSamples - (int) out.size()), value);
            n->process (b.block);
            out.insert (out.end(), b.buffer.getReadPointer (channel), b.buffer.getReadPointer (channel) + b.block.numSamples);
        }

        return out;
    }

    /** The largest difference of the samples from sin (2 pi f n / rate + phase). */
    static double sineError (const std::vector<float>& s, double hertz, size_t from = 0)
    {
        double e = 0.0;

        // n counts from the start of the vector even when `from` skips ahead, so late samples are
        // compared at their absolute time and accumulated drift shows. A `from` at or past the end
        // compares nothing and gives 0.
        for (size_t n = from; n < s.size(); ++n)
            e = juce::jmax (e, std::abs ((double) s[n] - std::sin (twoPi * hertz * (double) n / sampleRate)));

        return e;
    }
};

TEST_F (GeneratorNodes, TheWaveformsStartAtTheirPhaseZeroAndOnlyTheFirstChannelChanges)
{
    // 441 Hz at 44.1 kHz: a period of 100 samples.
    struct { int mode; float at0, at25, at49, at50, at75; } cases[] = {
        { 0, 0.0f, 1.0f, (float) std::sin (twoPi * 0.49), 0.0f, -1.0f },
        { 1, -1.0f, -0.5f, -0.02f, 0.0f, 0.5f },
        { 2, -1.0f, 0.0f, 0.96f, 1.0f, 0.0f },
        { 3, -1.0f, -1.0f, -1.0f, 1.0f, 1.0f },
    };

    // The expected values follow from a phase of n / 100. At sample 49 mode 1 has ramped to -1 + 2
    // * 0.49 = -0.02, and mode 2, twice as steep, to -1 + 4 * 0.49 = 0.96. Each case builds a new
    // network and so starts at phase zero.
    for (const auto& c : cases)
    {
        auto* n = build (oscillator (441.0, c.mode));
        const auto out = render (n, 1000);
        // The square is checked at -1 and 1, which a float holds exactly, so it gets no tolerance.
        const float tolerance = c.mode == 3 ? 0.0f : 2.0e-5f;

        EXPECT_EQ (out[0], c.at0) << c.mode;
        EXPECT_NEAR (out[25], c.at25, tolerance) << c.mode;
        EXPECT_NEAR (out[49], c.at49, tolerance) << c.mode;
        EXPECT_NEAR (out[75], c.at75, tolerance) << c.mode;

        if (c.mode != 3) // the square's edge sits on a rounded phase
        {
            EXPECT_NEAR (out[50], c.at50, tolerance) << c.mode;
        }

        EXPECT_NEAR (out[925], c.at25, tolerance) << c.mode << ": the same period nine times on";

        if (c.mode == 0)
        {
            EXPECT_LT (sineError (out, 441.0), 1.0e-5);
        }

        // The second channel is returned as it came, silence and signal alike.
        const auto second = render (n, 600, 0.25f, 2, 1);
        // Equal smallest and largest values prove that all 600 samples are 0.25.
        EXPECT_EQ (*std::min_element (second.begin(), second.end()), 0.25f);
        EXPECT_EQ (*std::max_element (second.begin(), second.end()), 0.25f);
    }
}

TEST_F (GeneratorNodes, ASineAtTwentyKilohertzStaysOnItsReferenceForAMinute)
{
    auto* n = build (oscillator (20000.0));
    constexpr int total = 60 * 44100 + 1000;
    std::vector<float> out;
    out.reserve ((size_t) total);

    // Whole blocks are appended, so the vector can end up to blockSize - 1 samples past total;
    // sineError takes its length from the vector.
    while ((int) out.size() < total)
    {
        TestBlock b (1, blockSize, 0.0f);
        n->process (b.block);
        out.insert (out.end(), b.buffer.getReadPointer (0), b.buffer.getReadPointer (0) + blockSize);
    }

    // A minute is 1.2 million periods, so tiny errors in the step add up: a relative error of
    // 6e-8, as from rounding to float, could drift by 0.07 of a period. Only the samples after the
    // minute are compared, where drift is largest.
    EXPECT_LT (sineError (out, 20000.0, (size_t) (60 * 44100)), 1.0e-4);

    auto& osc = find<Osc> (n, "osc")->getObject();
    EXPECT_GE (osc.getState().uptime, 0.0);
    // A period is 2048 units of uptime. At 20 kHz each sample adds about 928.8, so the phase has
    // to wrap about 20000 times a second.
    EXPECT_LT (osc.getState().uptime, 2048.0) << "the phase stays within a period";
}

TEST_F (GeneratorNodes, TheRatioAndUseMidiNotesSetThePitchAndNoiseLeavesThePhase)
{
    // "Freq Ratio" 2 at 220 Hz: an octave up.
    {
        auto* n = build (withParameters (oscillator (220.0), { { "Freq Ratio", 2.0 } }));
        const auto& s = find<Osc> (n, "osc")->getObject().getState();
        // The step per sample is the delta times the multiplier, hence the product: 440 / 44100 *
        // 2048, about 20.43.
        EXPECT_NEAR (s.uptimeDelta * s.multiplier, 2.0 * 220.0 / 44100.0 * 2048.0, 1e-9);
        EXPECT_LT (sineError (render (n, 2000), 440.0), 1.0e-5);
    }

    // Notes move the pitch with "UseMidi" only; a later "Frequency" overrides them.
    for (bool useMidi : { false, true })
    {
        auto* n = build (useMidi ? withUseMidi (oscillator (441.0)) : oscillator (441.0));
        // Note 69 is 440 Hz. The note-off below carries 81, which is 880 Hz, so taking the pitch
        // from a note-off would show as an octave too high.
        auto e = OrvaEvent (OrvaEvent::Type::NoteOn, 69, 100, 1);
        n->handleVoiceEvent (-1, e);
        auto off = OrvaEvent (OrvaEvent::Type::NoteOff, 81, 0, 1);
        n->handleVoiceEvent (-1, off);
        // One hertz is enough to tell the cases apart: over 2000 samples 440 and 441 Hz drift by
        // about 0.045 of a period, far beyond the tolerance.
        EXPECT_LT (sineError (render (n, 2000), useMidi ? 440.0 : 441.0), 1.0e-5) << useMidi;

        n->findNodeById ("osc")->getParameter ("Frequency")->setValue (882.0);
        // Held by reference, so the check after the one-sample render reads the current step,
        // 40.96, and not an earlier copy.
        const auto& s = find<Osc> (n, "osc")->getObject().getState();
        render (n, 1);
        EXPECT_DOUBLE_EQ (s.uptimeDelta, 882.0 / 44100.0 * 2048.0) << useMidi;
    }

    // Noise in [-1, 1) keeps the phase: the sine goes on where it stopped.
    {
        auto* n = build (oscillator (441.0));
        // The samples are not compared; the call is needed because it moves the phase on by 30
        // samples.
        const auto first = render (n, 30);
        n->findNodeById ("osc")->getParameter ("Mode")->setValue (4.0);
        const auto noise = render (n, 1000);
        n->findNodeById ("osc")->getParameter ("Mode")->setValue (0.0);
        const auto after = render (n, 10);

        EXPECT_GE (*std::min_element (noise.begin(), noise.end()), -1.0f);
        EXPECT_LT (*std::max_element (noise.begin(), noise.end()), 1.0f);
        // Silence would also pass the two bounds above, so the spread has to exceed 1 as well.
        EXPECT_GT (*std::max_element (noise.begin(), noise.end()) - *std::min_element (noise.begin(), noise.end()), 1.0f);
        EXPECT_NEAR (after[0], std::sin (twoPi * 0.30), 2e-5) << "phase 30 after 30 samples of sine";
        juce::ignoreUnused (first);
    }
}

TEST_F (GeneratorNodes, PerFrameProcessingMakesTheBlocksWaveform)
{
    for (int mode : { 0, 1, 2, 3 })
    {
        auto* blocks = build (oscillator (1234.5, mode));
        // Rendered before the second build, which replaces this network. At 1234.5 Hz a period is
        // about 35.7 samples, so successive periods are sampled at different phases.
        const auto reference = render (blocks, 700);
        auto* frames = build (node ("container.frame2_block", "frames", { oscillator (1234.5, mode) }));
        const auto out = render (frames, 700);

        // The match is exact, with no tolerance: processing by frames must give the very same
        // floats as processing by blocks.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], reference[i]) << mode << " at " << i;
    }
}

TEST_F (GeneratorNodes, AnFmNodeRestoredAtItsFrequencySoundsAtOnceAndAConstantModulatorShiftsItsPitch)
{
    // Its stored frequency arrives before the rate: it sounds from the first block.
    auto* n = build (withParameters (node ("core.fm", "fm"), { { "Frequency", 441.0 } }));
    EXPECT_LT (sineError (render (n, 2000, 0.0f), 441.0), 1.0e-5) << "a period of 100 samples";

    // Only note-ons set its pitch.
    auto off = OrvaEvent (OrvaEvent::Type::NoteOff, 81, 0, 1);
    n->handleVoiceEvent (-1, off);
    // The reset takes the phase back to zero, where sineError's reference starts; the pitch has to
    // survive it.
    n->getRootNode()->reset();
    EXPECT_LT (sineError (render (n, 2000, 0.0f), 441.0), 1.0e-5) << "a note-off";
    auto on = OrvaEvent (OrvaEvent::Type::NoteOn, 69, 100, 1);
    n->handleVoiceEvent (-1, on);
    n->getRootNode()->reset();
    EXPECT_LT (sineError (render (n, 2000, 0.0f), 440.0), 1.0e-5) << "a note-on";

    // A constant modulator m at gain g (each restore replaces the network) adds m g 0.05 of a period per sample.
    struct { float m; double g; } cases[] = { { 0.5f, 0.2 }, { 1.0f, 0.01 }, { -0.25f, 0.4 } };

    for (const auto& c : cases)
    {
        auto* shifted = build (withParameters (node ("core.fm", "fm"), { { "Frequency", 441.0 }, { "Modulator", c.g } }));
        // For m = 0.5 and g = 0.2 the shift is 0.5 * 0.2 * 0.05 * 44100 = 220.5 Hz, giving 661.5
        // Hz. The negative modulator of the last case lowers the pitch by the same amount, to
        // 220.5 Hz.
        const double hertz = 441.0 + (double) c.m * c.g * 0.05 * 44100.0;
        EXPECT_LT (sineError (render (shifted, 3000, c.m), hertz), 2.0e-5) << c.m << " " << c.g;

        // The other channels pass.
        const auto second = render (shifted, 100, c.m, 2, 1);
        EXPECT_EQ (second[50], c.m);
    }
}

//==============================================================================
struct PolyOscillator : public ScriptModuleRig
{
    PolyOscillator()
    {
        synth = add<JavascriptSynthesiser> (*controller.getMainSynthChain(), "ScriptSynth", "Synth");
        synth->restoreNetworks (stateWithNetworks ({ networkTree ("dsp", node ("container.chain", "root", {
            withUseMidi (withParameters (node ("core.oscillator", "osc"), { { "Frequency", 441.0 } })) })) }));
        network = synth->getActiveNetwork();
        network->prepareToPlay (sampleRate, blockSize);
        // The cast to PolyOsc matches only the polyphonic instantiation of the node, a different
        // type from the Osc of the mono tests.
        osc = &dynamic_cast<PolyOsc*> (network->findNodeById ("osc"))->getObject();
    }

    double deltaOfVoice (int voice)
    {
        TestBlock b (1, 1);
        network->processVoice (voice, b.block);
        // getState() answers for the voice set in the network's voice index, so the scope must
        // stay open until the delta has been read. It ends on return, leaving no voice selected by
        // this helper.
        const nodeloom::VoiceIndex::Scope inVoice (network->getVoiceIndex(), voice);
        return osc->getState().uptimeDelta;
    }

    JavascriptSynthesiser* synth = nullptr;
    DspNetwork* network = nullptr;
    nodeloom::core::oscillator_impl<nodeloom::numPolyVoices>* osc = nullptr;
};

TEST_F (PolyOscillator, ANoteInAVoiceRetunesThatVoiceAndAFrequencyFromTheMessageThreadEveryVoice)
{
    ASSERT_TRUE (network->isPolyphonic());
    // About 20.48 and 20.43 units per sample.
    const double at441 = 441.0 / 44100.0 * 2048.0, at440 = 440.0 / 44100.0 * 2048.0;

    for (int v : { 0, 3, 255 })
        EXPECT_DOUBLE_EQ (deltaOfVoice (v), at441) << v;

    {
        auto e = OrvaEvent (OrvaEvent::Type::NoteOn, 69, 100, 1);
        network->handleVoiceEvent (3, e);
    }

    EXPECT_DOUBLE_EQ (deltaOfVoice (3), at440);
    // The neighbouring voice still has its old step, so the note did not reach beyond voice 3.
    EXPECT_DOUBLE_EQ (deltaOfVoice (4), at441);

    // Set outside any voice scope, so the value goes to every voice, including voice 3, whose note
    // pitch it overrides.
    network->findNodeById ("osc")->getParameter ("Frequency")->setValue (882.0);

    for (int v : { 0, 3, 4, 255 })
        EXPECT_DOUBLE_EQ (deltaOfVoice (v), 2.0 * at441) << v;
}

} // namespace
} // namespace orva::test
