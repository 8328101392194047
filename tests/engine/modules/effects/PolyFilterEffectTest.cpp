/*
 * Drives a polyphonic filter effect through its attributes, its modulation chains and its two
 * render paths, and checks which filter bank takes each change. Voices pass through renderVoice or
 * renderVoiceRange, while the summed signal passes through renderNextBlock. The sum is filtered in
 * the monophonic state after a voice start, and single voices are filtered once an active
 * voice-start modulator makes the effect polyphonic. The last two tests add a second thread, first
 * to render during mode changes and then to request changes that wait in a queue until it is
 * applied.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "engine/core/events/OrvaEvent.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/AttributeChangeQueue.h"
#include "engine/modules/effects/filters_eq/HarmonicFilter.h"
#include "engine/modules/effects/filters_eq/PolyFilterEffect.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/TestModulators.h"

using namespace orva;
using orva::test::TestController;

namespace poly_filter_test {

// Both channels get the same sine with a peak of 0.5, at the 44.1 kHz rate the fixture prepares
// the effect for. The phase starts at 0 in each buffer, so successive blocks don't join up into
// one continuous tone.
juce::AudioSampleBuffer makeTone (double hz, int numSamples)
{
    juce::AudioSampleBuffer b (2, numSamples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 44100.0));

    return b;
}

// Gives each test a fresh effect with 16 voices, prepared for blocks of up to 512 samples.
struct PolyFilterFixture : ::testing::Test
{
    PolyFilterFixture()
    {
        fx = std::make_unique<PolyFilterEffect> (&tc, "Filter", 16);
        fx->prepareToPlay (44100.0, 512);
    }

    /** Renders the sum once; true when the block came out changed. */
    bool sumIsFiltered (int numSamples = 512)
    {
        // Each call renders a real block, so it also moves the tail countdown and the grid
        // position on. A test that calls this once more than it needs changes what the next check
        // sees.
        auto b = makeTone (5000.0, numSamples);
        const auto in = b;
        fx->renderNextBlock (b, 0, numSamples);

        // The comparison is exact because a path that is off has to leave the samples bit for bit
        // as they were. Channel 0 is enough, as both channels carry the same tone.
        for (int i = 0; i < numSamples; ++i)
            if (b.getSample (0, i) != in.getSample (0, i))
                return true;

        return false;
    }

    // Declared before the effect, which holds a pointer to it: members are destroyed in reverse
    // order, so the controller outlives the effect.
    TestController tc;
    std::unique_ptr<PolyFilterEffect> fx;
    OrvaEvent noteOn { OrvaEvent::Type::NoteOn, 60, 100, 1 };
};

} // namespace poly_filter_test

using namespace poly_filter_test;

TEST_F (PolyFilterFixture, AttributesClampIgnoreAndReachTheBank)
{
    struct Case { int index; float written; float readBack; };
    // The rows run in order on one effect, so a read-back can depend on the rows before it.
    // LadderFourPoleHP is ignored twice: first the LadderFourPoleLP set before the loop stays, one
    // below it in the enum, then the StateVariablePeak of the row between.
    const Case cases[] = {
        { PolyFilterEffect::Quality, 100.0f, 256.0f },             // not a power of two
        { PolyFilterEffect::Quality, 0.0f, 256.0f },
        { PolyFilterEffect::Quality, 512.0f, 512.0f },
        { PolyFilterEffect::BipolarIntensity, 2.0f, 1.0f },
        { PolyFilterEffect::BipolarIntensity, -3.0f, -1.0f },
        { PolyFilterEffect::Mode, (float) FilterBank::LadderFourPoleHP, (float) FilterBank::LadderFourPoleHP - 1.0f },
        { PolyFilterEffect::Mode, (float) FilterBank::StateVariablePeak, (float) FilterBank::StateVariablePeak },
        { PolyFilterEffect::Mode, (float) FilterBank::LadderFourPoleHP, (float) FilterBank::StateVariablePeak },
        { 6, 5.0f, 1.0f },                                           // no such attribute
    };

    fx->setAttribute (PolyFilterEffect::Mode, (float) FilterBank::LadderFourPoleLP, juce::dontSendNotification);

    for (const auto& c : cases)
    {
        fx->setAttribute (c.index, c.written, juce::dontSendNotification);
        EXPECT_EQ (fx->getAttribute (c.index), c.readBack) << c.index << " <- " << c.written;
    }

    EXPECT_EQ (fx->getMonoFilterBank().getMode(), FilterBank::StateVariablePeak);

    // The attribute is in decibels and the bank holds a linear factor: 6 dB gives 10^(6/20) =
    // 1.995, and -100 dB gives exactly 0.
    fx->setAttribute (PolyFilterEffect::Gain, -100.0f, juce::dontSendNotification);
    EXPECT_EQ (fx->getMonoFilterBank().getGain(), 0.0f);
    fx->setAttribute (PolyFilterEffect::Gain, 6.0f, juce::dontSendNotification);
    EXPECT_NEAR (fx->getMonoFilterBank().getGain(), 1.995f, 0.001f);

    // A restored tree without a frequency reads 0, which the attribute limits to 20 Hz.
    auto v = fx->exportAsValueTree();
    EXPECT_EQ ((double) v.getProperty ("Quality"), 512.0);
    v.removeProperty ("Frequency", nullptr);
    fx->restoreFromValueTree (v);
    EXPECT_EQ (fx->getAttribute (PolyFilterEffect::Frequency), 20.0f);
    EXPECT_EQ (fx->getAttribute (PolyFilterEffect::Quality), 512.0f);
    EXPECT_EQ (fx->getMonoFilterBank().getFrequency(), 20.0);
}

TEST_F (PolyFilterFixture, ChainTextsFollowTheAttributes)
{
    // 2020 Hz lies 2000 Hz above the 20 Hz minimum, which keeps the expected texts easy to work
    // out.
    fx->setAttribute (PolyFilterEffect::Frequency, 2020.0f, juce::dontSendNotification);
    fx->setAttribute (PolyFilterEffect::Gain, 12.0f, juce::dontSendNotification);

    auto text = [this] (int chain, float x) { return fx->getModulationChains().getChain (chain)->getModulatorHandler().valueToTextConverter (x); };

    EXPECT_EQ (text (PolyFilterEffect::FrequencyChain, 0.5f), "1.0 kHz");
    // The text matches an offset from 20 Hz: 20 + 0.004 x 2000 = 28. A plain product with the
    // attribute would give 8.08 Hz.
    EXPECT_EQ (text (PolyFilterEffect::BipolarFrequencyChain, 0.004f), "28.0 Hz");
    // The gain chain's 0..1 range is read as -1..1 around its middle: (2 x 0.75 - 1) x 12 dB = 6
    // dB.
    EXPECT_EQ (text (PolyFilterEffect::GainChain, 0.75f), "6.0 dB");
    EXPECT_EQ (text (PolyFilterEffect::ResonanceChain, 0.5f), "50%");
    EXPECT_EQ (fx->getModulationChains().getChain (PolyFilterEffect::BipolarFrequencyChain)->getMode(), Modulation::PanMode);
}

TEST_F (PolyFilterFixture, MonophonicPathRunsFromAVoiceStartUntilTheTailEnds)
{
    fx->setAttribute (PolyFilterEffect::Mode, (float) FilterBank::LowPass, juce::dontSendNotification);
    // A 300 Hz low-pass is far below the 5 kHz test tone, so a filtered block clearly differs from
    // its input.
    fx->setAttribute (PolyFilterEffect::Frequency, 300.0f, juce::dontSendNotification);

    EXPECT_FALSE (sumIsFiltered()) << "nothing started yet";

    fx->startVoice (0, noteOn);
    EXPECT_TRUE (fx->isMonoPathActive());

    juce::AudioSampleBuffer voice (2, 64);
    // Rendering a voice sets the countdown to its full length. Each block of the sum then uses up
    // one step, and after tailBlocks of them without another voice the path switches itself off.
    fx->renderVoice (0, voice, 0, 64);
    EXPECT_EQ (fx->getTailCountdown(), PolyFilterEffect::tailBlocks);

    for (int block = 0; block < PolyFilterEffect::tailBlocks; ++block)
        ASSERT_TRUE (sumIsFiltered()) << block;

    EXPECT_FALSE (fx->isMonoPathActive());
    EXPECT_FALSE (sumIsFiltered()) << "the tail has run out";

    // 100 samples on the 64 grid: 64 + 36, and the next block starts with 28.
    fx->startVoice (1, noteOn);
    sumIsFiltered (100);
    EXPECT_EQ (fx->getGridPosition(), 36);
    sumIsFiltered (28);
    EXPECT_EQ (fx->getGridPosition(), 0);
}

TEST_F (PolyFilterFixture, PolyphonicModulatorsSwitchTheBankAndCopyTheAttributes)
{
    // Set while the effect is still monophonic, so that the checks after adding the modulator show
    // the values being copied into the polyphonic bank.
    fx->setAttribute (PolyFilterEffect::Frequency, 800.0f, juce::dontSendNotification);
    fx->setAttribute (PolyFilterEffect::Mode, (float) FilterBank::HighPass, juce::dontSendNotification);
    EXPECT_FALSE (fx->isPolyphonic());

    auto* chain = fx->getModulationChains().getChain (PolyFilterEffect::GainChain);
    auto* m = orva::test::makeFixedVoiceStart (&tc, 16, 0.5f);
    chain->getHandler()->add (m, nullptr);

    EXPECT_TRUE (fx->isPolyphonic());
    EXPECT_EQ (fx->getPolyFilterBank().getFrequency(), 800.0);
    EXPECT_EQ (fx->getPolyFilterBank().getMode(), FilterBank::HighPass);

    // While polyphonic, a change goes to the polyphonic bank and the monophonic one keeps its 800
    // Hz. It catches up when the modulator is removed, as checked further down.
    fx->setAttribute (PolyFilterEffect::Frequency, 1200.0f, juce::dontSendNotification);
    EXPECT_EQ (fx->getPolyFilterBank().getFrequency(), 1200.0);
    EXPECT_EQ (fx->getMonoFilterBank().getFrequency(), 800.0);

    // Voices are filtered one by one; the sum is left alone.
    fx->startVoice (3, noteOn);
    auto b = makeTone (100.0, 150);
    fx->renderVoiceRange (3, b, 0, 150);
    // The first half is left out to let the filter settle. Unfiltered, the second half would have
    // an RMS level of about 0.48, well above the limit.
    EXPECT_LT (b.getRMSLevel (0, 75, 75), 0.1f) << "a high-pass at 1.2 kHz on 100 Hz";
    EXPECT_FALSE (sumIsFiltered());

    // A voice index past the voices uses the spare filter.
    auto spare = makeTone (100.0, 150);
    fx->startVoice (300, noteOn);
    fx->renderVoiceRange (300, spare, 0, 150);

    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE (std::isfinite (spare.getSample (0, i)));

    chain->getHandler()->remove (m);
    EXPECT_FALSE (fx->isPolyphonic());
    EXPECT_EQ (fx->getMonoFilterBank().getFrequency(), 1200.0);

    // A monophonic envelope or a bypassed voice-start modulator keeps it monophonic.
    auto* bypassed = orva::test::makeFixedVoiceStart (&tc, 16, 0.5f);
    bypassed->setBypassed (true);
    chain->getHandler()->add (bypassed, nullptr);
    EXPECT_FALSE (fx->isPolyphonic());
    // The bypass state counts after the modulator was added, too: clearing it switches the effect
    // without another add or remove.
    bypassed->setBypassed (false);
    EXPECT_TRUE (fx->isPolyphonic());
}

TEST_F (PolyFilterFixture, ModeChangesWhileTheSumIsRendered)
{
    fx->startVoice (0, noteOn);
    std::atomic<bool> done { false };
    // A plain bool is enough: the audio thread alone writes it while running, and join() makes the
    // result visible to the final check.
    bool finite = true;

    std::thread audio ([&]
    {
        auto b = makeTone (440.0, 256);
        juce::AudioSampleBuffer voice (2, 64);

        while (! done.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    voice.setSample (c, i, 0.5f * std::sin (0.06f * (float) i));

            // Comes before the sum because it renews the tail countdown, which keeps the
            // monophonic path running for as long as the loop does.
            fx->renderVoice (0, voice, 0, 64);
            fx->renderNextBlock (b, 0, 256);

            for (auto* out : { &voice, &b })
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < out->getNumSamples(); ++i)
                        finite = finite && std::isfinite (out->getSample (c, i));

            // The effect renders in place, so the buffer is refilled; otherwise each pass would
            // filter the previous output again.
            b = makeTone (440.0, 256);
        }
    });

    for (int i = 0; i < 300; ++i)
        fx->setAttribute (PolyFilterEffect::Mode, (float) (i % 16), juce::dontSendNotification);

    // Has to come before the join, since the audio loop ends on this flag alone.
    done = true;
    audio.join();

    EXPECT_TRUE (finite);
    // The last write is mode 299 % 16 = 11, which must be reported even though rendering went on
    // during the changes.
    EXPECT_EQ (fx->getAttribute (PolyFilterEffect::Mode), (float) (299 % 16));
}

/** A filter mode and a harmonic band count rebuild what the audio thread
    renders: requested on an audio thread they wait for the message thread
    (getAttribute reports them at once), while a frequency is taken at once.
*/
TEST_F (PolyFilterFixture, StructuralChangesFromTheAudioThreadWaitForTheMessageThread)
{
    HarmonicMonophonicFilter harmonic (&tc, "HF");

    std::thread audio ([&]
    {
        tc.getKillStateHandler().handleKillState (0);   // this thread renders from now on
        fx->setAttribute (PolyFilterEffect::Mode, (float) FilterBank::LowPass, juce::dontSendNotification);
        fx->setAttribute (PolyFilterEffect::Frequency, 500.0f, juce::dontSendNotification);
        harmonic.setAttribute (BaseHarmonicFilter::NumFilterBands, 4.0f, juce::dontSendNotification);
    });

    audio.join();

    // Nothing has applied the queue yet, so getAttribute reports the requested mode while the bank
    // still has its initial one. The frequency needs no rebuild and has already arrived.
    EXPECT_EQ (fx->getAttribute (PolyFilterEffect::Mode), (float) FilterBank::LowPass);
    EXPECT_TRUE (fx->isAttributeChangePending (PolyFilterEffect::Mode));
    EXPECT_EQ (fx->getMonoFilterBank().getMode(), FilterBank::StateVariableLP) << "no bank built on the audio thread";
    EXPECT_EQ (fx->getMonoFilterBank().getFrequency(), 500.0);
    EXPECT_EQ (harmonic.getAttribute (BaseHarmonicFilter::NumFilterBands), 4.0f);
    EXPECT_EQ (harmonic.getSliderPackData (BaseHarmonicFilter::PackA)->getNumSliders(), 1) << "no pack resized on the audio thread";

    // Stands in for the message thread's turn: the queued mode and band count take effect inside
    // this call.
    tc.getAttributeChangeQueue().applyPendingChanges();

    EXPECT_FALSE (fx->isAttributeChangePending (PolyFilterEffect::Mode));
    EXPECT_EQ (fx->getMonoFilterBank().getMode(), FilterBank::LowPass);
    // The new mode belongs to another filter family than the state variable one before it, so the
    // bank's sub type has to change along with the mode.
    EXPECT_EQ (fx->getMonoFilterBank().getSubTypeIndex(), FilterBank::BiquadIndex);

    // The attribute value is not the slider count itself: 4 gives eight sliders, and every pack
    // has to follow, not just the one checked before.
    for (int p = 0; p < BaseHarmonicFilter::numSliderPacks; ++p)
        EXPECT_EQ (harmonic.getSliderPackData (p)->getNumSliders(), 8) << p;
}
