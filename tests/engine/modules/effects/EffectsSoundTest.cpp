/*
 * Plays the embedded piano through a chain of master effects, saves it, rebuilds it in a second
 * instance and requires both renders to agree sample for sample. The fixture sets the sample
 * folder before a test body creates any piano. Both instances then get the same MIDI from play(),
 * whose result carries the audio for the comparison along with a peak and a finite flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "tests/ScopedAppDataFolder.h"

namespace orva {
namespace {

constexpr double soundRate = 48000.0;
constexpr int soundBlock = 512;

/** The embedded piano with the sample folder linked, in an application-data
    folder of its own. */
class EffectsSound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::File samples;
        // A fatal failure here leaves SetUp() before the folder is set, and GoogleTest then skips
        // the test body.
        ASSERT_TRUE (test::ScopedAppDataFolder::linkMonoliths (juce::File (OV_INSTRUMENT_SAMPLES), appData.getFolder(), samples));

        FrontendHandler::setSampleFolder (samples);
    }

    static std::unique_ptr<FrontendProcessor> createPiano()
    {
        std::unique_ptr<FrontendProcessor> p (createProcessorFromEmbeddedData());
        // Set before prepareToPlay(), so the offline flag is already in force while the processor
        // prepares.
        p->setNonRealtime (true);
        p->prepareToPlay (soundRate, soundBlock);
        return p;
    }

    /** Delay, chorus and reverb appended to the root container's effect chain,
        after the instrument's own reverb (bypassed at the knob's default). */
    static void addMasterEffects (FrontendProcessor& p)
    {
        auto* fx = p.getMainSynthChain()->getEffectChain();
        auto* factory = fx->getFactoryType();

        // Each type name also serves as the new effect's id.
        for (const char* type : { "Delay", "Chorus", "SimpleReverb" })
            fx->getHandler()->add (factory->createProcessor (factory->getProcessorTypeIndex (type), type), nullptr);
    }

    struct Rendered
    {
        juce::AudioSampleBuffer audio;
        float peak = 0.0f;
        bool finite = true;
    };

    /** Two chords and their release, 3 s in all. */
    static Rendered play (FrontendProcessor& p)
    {
        Rendered r;
        juce::AudioSampleBuffer buffer (2, soundBlock);
        // 144000 / 512 is cut to 281 whole blocks, so the render holds 143872 samples, slightly
        // under 3 s.
        const int numBlocks = (int) (3.0 * soundRate) / soundBlock;
        r.audio.setSize (2, numBlocks * soundBlock);

        for (int b = 0; b < numBlocks; ++b)
        {
            juce::MidiBuffer midi;

            // Block 90 starts at 0.96 s and plays the chord two semitones higher (50, 62, 66, 69).
            // No note-off comes before block 180, at 1.92 s, which leaves about a second of
            // release.
            if (b == 0 || b == 90)
                for (int note : { 48, 60, 64, 67 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, note + (b == 0 ? 0 : 2), (juce::uint8) 100), 0);

            if (b == 180)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

            // The buffer is reused, so without this the last block's output would go in as input.
            buffer.clear();
            p.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                r.audio.copyFrom (c, b * soundBlock, buffer, c, 0, soundBlock);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < soundBlock; ++i)
                {
                    const float v = buffer.getSample (c, i);
                    r.finite = r.finite && std::isfinite (v);
                    // A NaN never replaces the peak, because jmax compares with less-than; the
                    // finite flag is what records it.
                    r.peak = juce::jmax (r.peak, std::abs (v));
                }
        }

        return r;
    }

    test::ScopedAppDataFolder appData { "effects-sound" };
};

TEST_F (EffectsSound, PianoThroughDelayChorusAndReverb)
{
    auto piano = createPiano();
    addMasterEffects (*piano);
    // Three added effects plus the instrument's own reverb.
    ASSERT_EQ (piano->getMainSynthChain()->getEffectChain()->getMasterEffects().size(), 4);

    const auto first = play (*piano);
    EXPECT_TRUE (first.finite);
    ASSERT_GT (first.peak, 0.01f) << "the piano is silent: there is nothing to compare";

    // The module tree with its effects restored into another instance comes
    // back the same, and the plug-in's own state passes through it.
    const auto tree = piano->getMainSynthChain()->exportAsValueTree();
    juce::MemoryBlock pluginState;
    piano->getStateInformation (pluginState);

    auto other = createPiano();
    other->getMainSynthChain()->restoreFromValueTree (tree);
    other->setStateInformation (pluginState.getData(), (int) pluginState.getSize());
    other->prepareToPlay (soundRate, soundBlock);

    // Compared after setStateInformation(), so this also shows that the plug-in state left the
    // module tree alone.
    EXPECT_TRUE (other->getMainSynthChain()->exportAsValueTree().isEquivalentTo (tree));
    ASSERT_EQ (other->getMainSynthChain()->getEffectChain()->getMasterEffects().size(), 4);
    EXPECT_EQ (other->getMainSynthChain()->getEffectChain()->getMasterEffects()[3]->getType().toString(), "SimpleReverb");

    // The restored instance plays the same, sample for sample.
    const auto second = play (*other);
    EXPECT_TRUE (second.finite);
    int differing = 0, firstDifference = -1;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < first.audio.getNumSamples(); ++i)
            if (second.audio.getSample (c, i) != first.audio.getSample (c, i) && differing++ == 0)
                firstDifference = i;

    EXPECT_EQ (differing, 0) << "first difference at sample " << firstDifference;
}

} // namespace
} // namespace orva
