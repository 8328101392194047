// The piano's Reverb knob and the master reverb it drives, heard in the
// embedded instrument's output: at the knob's default the reverb is bypassed
// and never run, so the piano sounds sample for sample as it does without the
// module; turned up it rings on after the release, turned back to 0 the piano
// is dry again.

#include <gtest/gtest.h>

#include "tests/EmbeddedPiano.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"

#include "frontend/FrontendProcessor.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/effects/delay_modulation/SimpleReverbEffect.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "interface/script_view/ScriptedControlAudioParameter.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace orva {
namespace {

constexpr double rate = 48000.0;
constexpr int block = 512;

// A C major chord at the start of block 0, released 1 s later (inside a block).
constexpr int releaseSample = (int) rate;
constexpr int chordBlocks = (int) (2.5 * rate) / block;

class PianoReverb : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (processor != nullptr)
            JavascriptThreadPool::of (*processor).cancelAllJobs();

        processor.reset();
    }

    /** A fresh embedded piano, prepared for offline blocks; without its reverb when asked. */
    void makeProcessor (bool removeReverb = false)
    {
        if (processor != nullptr)
            JavascriptThreadPool::of (*processor).cancelAllJobs();

        // Each instance in a folder of its own, which outlives it.
        processor.reset();
        appData.reset();
        appData = std::make_unique<test::ScopedAppDataFolder> ("piano-reverb");
        ASSERT_TRUE (test::makeEmbeddedInstrument (*appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));

        auto* fx = processor->getMainSynthChain()->getEffectChain();
        reverb = test::findModule<SimpleReverbEffect> (*processor, "Reverb");
        ASSERT_NE (reverb, nullptr);
        ASSERT_EQ (fx->getMasterEffects().size(), 1);

        if (removeReverb)
        {
            fx->getHandler()->remove (reverb);
            reverb = nullptr;
            ASSERT_TRUE (fx->getMasterEffects().isEmpty());
        }

        processor->setNonRealtime (true);
        processor->prepareToPlay (rate, block);
    }

    /** The host parameter of the interface control with that name. */
    ScriptedControlAudioParameter* parameter (const juce::String& id) const
    {
        for (auto* p : processor->getParameters())
            if (auto* s = dynamic_cast<ScriptedControlAudioParameter*> (p))
                if (s->getParameterID() == id)
                    return s;

        return nullptr;
    }

    /** Sets the knob as the host does and waits until the script's callback reached the reverb. */
    void setReverbKnob (float value)
    {
        auto* knob = parameter ("Reverb");
        ASSERT_NE (knob, nullptr);
        knob->setValue (value);

        const bool reached = test::pumpUntil ([&]
        {
            return reverb->isBypassed() == (value <= 0.0f)
                   && (value <= 0.0f || std::abs (reverb->getAttribute (SimpleReverbEffect::WetLevel) - value) < 1.0e-4f);
        }, 20000);

        ASSERT_TRUE (reached) << "knob " << value << ": bypassed " << reverb->isBypassed() << ", wet "
                              << reverb->getAttribute (SimpleReverbEffect::WetLevel);
    }

    /** Renders the blocks, the chord's notes where they fall, appended to out. */
    void render (int numBlocks, bool playChord, juce::AudioSampleBuffer& out)
    {
        const int offset = out.getNumSamples();
        out.setSize (2, offset + numBlocks * block, true, true);

        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;

        for (int b = 0; b < numBlocks; ++b)
        {
            const int start = b * block;

            if (playChord)
            {
                for (int note : { 60, 64, 67 })
                {
                    if (b == 0)
                        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

                    if (releaseSample >= start && releaseSample < start + block)
                        midi.addEvent (juce::MidiMessage::noteOff (1, note), releaseSample - start);
                }
            }

            buffer.clear();
            processor->processBlock (buffer, midi);
            midi.clear();

            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, offset + start, buffer, c, 0, block);
        }
    }

    static double rmsDecibels (const juce::AudioSampleBuffer& b, double from, double seconds)
    {
        const auto l = b.getRMSLevel (0, (int) (from * rate), (int) (seconds * rate));
        const auto r = b.getRMSLevel (1, (int) (from * rate), (int) (seconds * rate));
        return juce::Decibels::gainToDecibels (std::sqrt (0.5 * (l * l + r * r)), -300.0);
    }

    /** The first sample where the two differ, or -1. */
    static int firstDifference (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b, int from = 0)
    {
        for (int i = from; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
            for (int c = 0; c < 2; ++c)
                if (a.getSample (c, i) != b.getSample (c, i))
                    return i;

        return a.getNumSamples() == b.getNumSamples() ? -1 : juce::jmin (a.getNumSamples(), b.getNumSamples());
    }

    std::unique_ptr<test::ScopedAppDataFolder> appData;
    std::unique_ptr<FrontendProcessor> processor;
    SimpleReverbEffect* reverb = nullptr;
};

TEST_F (PianoReverb, AtTheKnobsDefaultThePianoSoundsAsWithoutTheReverb)
{
    ASSERT_NO_FATAL_FAILURE (makeProcessor());
    auto* knob = parameter ("Reverb");
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (knob->getValue(), 0.0f);
    EXPECT_EQ (knob->getDefaultValue(), 0.0f);
    EXPECT_TRUE (reverb->isBypassed());
    EXPECT_EQ (reverb->getSoftBypassState(), MasterEffectProcessor::Bypassed);

    juce::AudioSampleBuffer withReverb;
    render (chordBlocks, true, withReverb);

    // The chord sounds, then dies away within the render.
    ASSERT_GT (rmsDecibels (withReverb, 0.5, 0.4), -50.0);
    EXPECT_LT (withReverb.getMagnitude (withReverb.getNumSamples() - (int) (0.3 * rate), (int) (0.3 * rate)), 1.0e-6f);

    ASSERT_NO_FATAL_FAILURE (makeProcessor (true));
    juce::AudioSampleBuffer withoutReverb;
    render (chordBlocks, true, withoutReverb);

    EXPECT_EQ (firstDifference (withReverb, withoutReverb), -1);
}

TEST_F (PianoReverb, ABypassedReverbIsNotRun)
{
    // The chord through the piano while the knob stays at 0, until it is silent.
    ASSERT_NO_FATAL_FAILURE (makeProcessor());
    juce::AudioSampleBuffer out;
    render (chordBlocks, true, out);
    ASSERT_GT (rmsDecibels (out, 0.5, 0.4), -50.0);
    ASSERT_EQ (out.getMagnitude (out.getNumSamples() - (int) (0.5 * rate), (int) (0.5 * rate)), 0.0f) << "the piano is silent";

    // A reverb that had run on the chord would still hold it in its combs and
    // let it out once active: the one that was bypassed holds nothing.
    reverb->setBypassed (false);
    juce::AudioSampleBuffer after;
    render ((int) rate / block, false, after);
    EXPECT_EQ (reverb->getSoftBypassState(), MasterEffectProcessor::Active);
    EXPECT_EQ (after.getMagnitude (0, after.getNumSamples()), 0.0f);
}

TEST_F (PianoReverb, TheKnobUpRingsAfterTheReleaseAndBackAtZeroThePianoIsDry)
{
    constexpr int pauseBlocks = (int) rate / block;

    // The reference: the chord twice, the knob left at 0.
    ASSERT_NO_FATAL_FAILURE (makeProcessor());
    juce::AudioSampleBuffer dry;
    render (chordBlocks, true, dry);
    render (pauseBlocks, false, dry);
    render (chordBlocks, true, dry);

    // The same with the knob at 0.5 for the first chord and back at 0 after it.
    ASSERT_NO_FATAL_FAILURE (makeProcessor());
    ASSERT_NO_FATAL_FAILURE (setReverbKnob (0.5f));
    EXPECT_EQ (reverb->getAttribute (SimpleReverbEffect::DryLevel), 0.5f);

    juce::AudioSampleBuffer wet;
    render (chordBlocks, true, wet);
    ASSERT_NO_FATAL_FAILURE (setReverbKnob (0.0f));
    render (pauseBlocks, false, wet);
    EXPECT_EQ (reverb->getSoftBypassState(), MasterEffectProcessor::Bypassed);
    render (chordBlocks, true, wet);

    // 300 ms after the dry release has died away (about 1.4 s) the reverb still rings.
    const double tailAt = 1.7;
    EXPECT_LT (rmsDecibels (dry, tailAt, 0.1), -200.0);
    EXPECT_GT (rmsDecibels (wet, tailAt, 0.1), -70.0);

    // The second chord, after the reverb went out, equals the dry one.
    const int second = (chordBlocks + pauseBlocks) * block;
    EXPECT_EQ (firstDifference (dry, wet, second), -1);
    EXPECT_NE (firstDifference (dry, wet), -1);
}

// The knob turned up and back while the piano plays on a thread of its own,
// as a host's audio thread does: the script's writes to the reverb (its wet
// level and bypass) meet the rendering without a race.
using PianoReverbThreads = PianoReverb;

TEST_F (PianoReverbThreads, TheKnobTurnedWhileThePianoPlays)
{
    ASSERT_NO_FATAL_FAILURE (makeProcessor());

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    float peak = 0.0f;
    bool finite = true;

    std::thread audio ([&]
    {
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;

        for (int note : { 60, 64, 67 })
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

        while (! done.load())
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            midi.clear();

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    finite = finite && std::isfinite (buffer.getSample (c, i));

            peak = juce::jmax (peak, buffer.getMagnitude (0, block));
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // Each setting waits for some blocks rendered with it.
    const auto renderSome = [&]
    {
        const int from = blocks.load();
        return test::pumpUntil ([&] { return blocks.load() >= from + 20; }, 60000);
    };

    bool rendered = renderSome();

    for (float value : { 0.5f, 0.8f, 0.0f, 0.3f, 0.0f })
    {
        setReverbKnob (value);

        if (HasFatalFailure())
            break;

        rendered = renderSome() && rendered;
    }

    done = true;
    audio.join();
    ASSERT_FALSE (HasFatalFailure());

    EXPECT_TRUE (rendered);
    EXPECT_TRUE (finite);
    EXPECT_GT (peak, 0.01f) << "the chord sounds";

    // Left at 0: once the ramp has run, the reverb is out again.
    juce::AudioSampleBuffer rest;
    render (20, false, rest);
    EXPECT_EQ (reverb->getSoftBypassState(), MasterEffectProcessor::Bypassed);
}

} // namespace
} // namespace orva
