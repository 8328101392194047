/*
 * Tests the small utility effects by sending constant signals or impulses through them and
 * comparing single samples with values worked out by hand. With a constant input of 1 the output
 * is the gain itself, which makes ramps, pan laws and decibel conversion readable sample by
 * sample. Fixtures prepare the gain effect and the gain collector at one shared rate and block
 * size, and their helpers run a block and return the result. The stereo, routing and empty effects
 * are built inside their own tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/modules/effects/routing_utilities/GainCollector.h"
#include "engine/modules/effects/routing_utilities/GainEffect.h"
#include "engine/modules/effects/routing_utilities/RouteEffect.h"
#include "engine/modules/effects/routing_utilities/StereoEffect.h"
#include "tests/engine/core/TestEngine.h"

namespace orva {
namespace {

// The expected sample positions depend on this rate: 10 ms are 441 samples and 50 ms are 2205.
// Changing it means changing those numbers.
constexpr double utilityRate = 44100.0;
constexpr int utilityBlock = 512;

juce::AudioSampleBuffer constantStereo (float left, float right, int length = utilityBlock)
{
    juce::AudioSampleBuffer b (2, length);
    juce::FloatVectorOperations::fill (b.getWritePointer (0), left, length);
    juce::FloatVectorOperations::fill (b.getWritePointer (1), right, length);
    return b;
}

//==============================================================================
class GainEffectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gain = std::make_unique<GainEffect> (&mc, "gain");
        gain->prepareToPlay (utilityRate, utilityBlock);
    }

    // Takes the buffer by value, so the caller's signal stays as it was. The modulation chains are
    // rendered first, over the same range that the effect then processes.
    juce::AudioSampleBuffer process (juce::AudioSampleBuffer b)
    {
        gain->renderModulationChains (0, b.getNumSamples());
        gain->applyEffect (b, 0, b.getNumSamples());
        return b;
    }

    test::SynthController mc;
    std::unique_ptr<GainEffect> gain;
};

TEST_F (GainEffectTest, DecibelAttributes)
{
    // The gain set in decibels, the linear factor measured on the signal, and the decibels read
    // back.
    struct Case { float set, factor, readBack; };

    // -6 dB is 10^(-6/20) = 0.501187. The scale ends at -100 dB, which counts as silence: -120
    // gives a factor of 0 and reads back as -100.
    for (const auto& c : { Case { -6.0f, 0.501187f, -6.0f }, Case { 0.0f, 1.0f, 0.0f }, Case { -120.0f, 0.0f, -100.0f },
                           Case { -100.0f, 0.0f, -100.0f }, Case { 6.0f, 1.995262f, 6.0f } })
    {
        gain->setAttribute (GainEffect::Gain, c.set, juce::dontSendNotification);
        EXPECT_NEAR (gain->getAttribute (GainEffect::Gain), c.readBack, 1.0e-4f) << c.set;

        // Jump the smoothers to the new gain and measure the factor.
        gain->prepareToPlay (utilityRate, utilityBlock);
        const auto out = process (constantStereo (1.0f, 1.0f));
        // The input is 1, so the sample equals the factor.
        EXPECT_NEAR (out.getSample (0, 100), c.factor, 1.0e-5f) << c.set;
    }
}

TEST_F (GainEffectTest, GainChangeRampsOverFiftyMilliseconds)
{
    // Unlike the test before, there is no new preparation after this change, so the gain has to
    // travel from 1 to its target.
    gain->setAttribute (GainEffect::Gain, -12.0f, juce::dontSendNotification);
    const int rampLength = (int) std::floor (utilityRate * 0.05);   // 2205 samples
    // About 0.2512.
    const auto target = std::pow (10.0f, -12.0f / 20.0f);

    float previous = 1.0f;
    int done = -1;

    // Six blocks hold 3072 samples, enough for the ramp of 2205, which ends in the fifth block.
    // The loop stops once the target is found.
    for (int block = 0; block < 6 && done < 0; ++block)
    {
        const auto out = process (constantStereo (1.0f, 1.0f));

        for (int i = 0; i < utilityBlock; ++i)
        {
            const float v = out.getSample (0, i);
            // The gain may only fall on its way down. The small margin allows for rounding.
            ASSERT_LE (v, previous + 1.0e-6f);
            // An even ramp falls by about 0.75 / 2205 = 0.00034 per sample, so 0.001 leaves room
            // but catches a jump, also one at a block border because the previous value is carried
            // over.
            ASSERT_LT (previous - v, 0.001f);   // no step
            previous = v;

            if (done < 0 && std::abs (v - target) < 1.0e-6f)
                done = block * utilityBlock + i;
        }
    }

    // The ramp's last sample has index 2204. If the target was never reached, the value is still
    // -1 and the check fails.
    EXPECT_NEAR (done, rampLength - 1, 2);
}

TEST_F (GainEffectTest, WidthMidOnlyAndDoubledSide)
{
    // A width of 0 leaves the mid signal on both sides: (1.0 + 0.2) / 2 = 0.6.
    gain->setAttribute (GainEffect::Width, 0.0f, juce::dontSendNotification);
    auto out = process (constantStereo (1.0f, 0.2f));
    EXPECT_FLOAT_EQ (out.getSample (0, 5), 0.6f);
    EXPECT_FLOAT_EQ (out.getSample (1, 5), 0.6f);

    gain->setAttribute (GainEffect::Width, 200.0f, juce::dontSendNotification);
    out = process (constantStereo (1.0f, 0.2f));
    // The side signal is (0.2 - 1.0) / 2 = -0.4, doubled -0.8, which gives 1.4 on the left and
    // -0.2 on the right.
    EXPECT_FLOAT_EQ (out.getSample (0, 5), 0.6f + 0.8f);   // mid - doubled side
    EXPECT_FLOAT_EQ (out.getSample (1, 5), 0.6f - 0.8f);
    EXPECT_EQ (gain->getAttribute (GainEffect::Width), 200.0f);
}

TEST_F (GainEffectTest, BalanceUsesTheSquareRootTwoPanLaw)
{
    // Hard to one side, that channel gets the square root of 2 and the other 0. The summed power
    // stays the same as in the centre: 2 + 0 = 1 + 1.
    struct Case { float balance, left, right; };

    for (const auto& c : { Case { 100.0f, 0.0f, juce::MathConstants<float>::sqrt2 },
                           Case { -100.0f, juce::MathConstants<float>::sqrt2, 0.0f },
                           Case { 0.0f, 1.0f, 1.0f } })
    {
        // The cases share one effect, so each starts from the balance the last one settled at, and
        // the second has to cross the whole range.
        gain->setAttribute (GainEffect::Balance, c.balance, juce::dontSendNotification);
        juce::AudioSampleBuffer out;

        // Once per block at 1 Hz: 400 blocks (4.6 s) settle it.
        for (int i = 0; i < 400; ++i)
            out = process (constantStereo (1.0f, 1.0f));

        EXPECT_NEAR (out.getSample (0, 0), c.left, 1.0e-3f) << c.balance;
        EXPECT_NEAR (out.getSample (1, 0), c.right, 1.0e-3f) << c.balance;
    }
}

TEST_F (GainEffectTest, StaticDelayPolarityAndMeters)
{
    gain->setAttribute (GainEffect::Delay, 10.0f, juce::dontSendNotification);
    EXPECT_EQ (gain->getDelaySamples(), 441);
    process (constantStereo (0.0f, 0.0f, 1024));   // the change crossfades over one block

    juce::AudioSampleBuffer b (2, 1024);
    b.clear();
    // Different heights on the two channels show that each is delayed on its own and that they are
    // not mixed up.
    b.setSample (0, 0, 1.0f);
    b.setSample (1, 0, 0.5f);
    b = process (b);
    EXPECT_FLOAT_EQ (b.getSample (0, 441), 1.0f);
    EXPECT_FLOAT_EQ (b.getSample (1, 441), 0.5f);
    EXPECT_EQ (b.getSample (0, 0), 0.0f);
    // Meters 1 and 3 give the peaks of the left and the right channel in the block just processed.
    EXPECT_FLOAT_EQ (gain->getMeterValue (1), 1.0f);
    EXPECT_FLOAT_EQ (gain->getMeterValue (3), 0.5f);

    gain->setAttribute (GainEffect::Delay, 1000.0f, juce::dontSendNotification);
    gain->setAttribute (GainEffect::Delay, 1000.0f, juce::dontSendNotification);
    process (constantStereo (0.0f, 0.0f, 2048));   // let the crossfade end
    // One second would be 44100 samples, more than the line can hold, so the delay stops at the
    // line's last position.
    EXPECT_EQ (gain->getDelaySamples(), GainEffect::lineSize - 1);

    gain->setAttribute (GainEffect::Delay, 0.0f, juce::dontSendNotification);
    gain->setAttribute (GainEffect::InvertPolarity, 1.0f, juce::dontSendNotification);
    EXPECT_EQ (gain->getAttribute (GainEffect::InvertPolarity), 1.0f);
    // The inverted input is expected at sample 7 of the very block in which the delay goes back to
    // 0.
    const auto out = process (constantStereo (0.3f, -0.2f));
    EXPECT_FLOAT_EQ (out.getSample (0, 7), -0.3f);
    EXPECT_FLOAT_EQ (out.getSample (1, 7), 0.2f);
}

//==============================================================================
TEST (StereoEffect, WidthOfTheSummedVoicesAndRestore)
{
    test::SynthController mc;
    StereoEffect stereo (&mc, "stereo", 8);
    stereo.prepareToPlay (utilityRate, utilityBlock);

    // Without a pan modulator a voice passes unchanged whatever "Pan" is.
    stereo.setAttribute (StereoEffect::Pan, -100.0f, juce::dontSendNotification);
    auto voice = constantStereo (0.5f, 0.25f, 64);
    stereo.renderVoice (0, voice, 0, 64);
    EXPECT_EQ (voice.getSample (0, 3), 0.5f);
    EXPECT_EQ (voice.getSample (1, 3), 0.25f);

    auto sum = constantStereo (1.0f, 0.2f);
    stereo.renderNextBlock (sum, 0, utilityBlock);   // width 100: unchanged
    EXPECT_EQ (sum.getSample (0, 0), 1.0f);

    stereo.setAttribute (StereoEffect::Width, 0.0f, juce::dontSendNotification);
    // The sum still holds 1.0 and 0.2, since the pass at width 100 changed nothing, so its mid is
    // 0.6.
    stereo.renderNextBlock (sum, 0, utilityBlock);
    EXPECT_FLOAT_EQ (sum.getSample (0, 0), 0.6f);
    EXPECT_FLOAT_EQ (sum.getSample (1, 0), 0.6f);

    // A tree without "Width" restores a width of 0: a mono sum.
    stereo.setAttribute (StereoEffect::Width, 100.0f, juce::dontSendNotification);
    auto v = stereo.exportAsValueTree();
    v.removeProperty ("Width", nullptr);
    stereo.restoreFromValueTree (v);
    EXPECT_EQ (stereo.getAttribute (StereoEffect::Width), 0.0f);
    // The stored pan comes back as it was: the missing property affects the width alone.
    EXPECT_EQ (stereo.getAttribute (StereoEffect::Pan), -100.0f);
}

//==============================================================================
class GainCollectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        collector = std::make_unique<GainCollector> (&mc, "collector");
        collector->prepareToPlay (utilityRate, utilityBlock);
    }

    // Runs one block and returns the gain measured from it. It also checks on both channels that
    // the collector merely listens and leaves the signal as it is.
    float measure (float left, float right)
    {
        auto b = constantStereo (left, right);
        const auto before = b;
        collector->applyEffect (b, 0, utilityBlock);

        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (b.getSample (c, 100), before.getSample (c, 100));

        return collector->getCurrentGain();
    }

    test::SynthController mc;
    std::unique_ptr<GainCollector> collector;
};

TEST_F (GainCollectorTest, MeasuresThePeakOfBothChannels)
{
    // Before the first block the gain reads 1, not 0.
    EXPECT_EQ (collector->getCurrentGain(), 1.0f);

    struct Case { float left, right, gain; };

    // The larger magnitude of the two channels counts, whatever its sign: 0.2 and -0.9 give 0.9.
    // The result is limited to 1, so 3.0 reads as 1. With no smoothing set, each block replaces
    // the last reading at once.
    for (const auto& c : { Case { 0.0f, 0.0f, 0.0f }, Case { 0.5f, 0.0f, 0.5f }, Case { -0.5f, 0.0f, 0.5f },
                           Case { 3.0f, 0.0f, 1.0f }, Case { 0.0f, 0.7f, 0.7f }, Case { 0.2f, -0.9f, 0.9f } })
        EXPECT_FLOAT_EQ (measure (c.left, c.right), c.gain) << c.left << " " << c.right;

    EXPECT_EQ (collector->getAttribute (4), -1.0f);
}

TEST_F (GainCollectorTest, SmoothingFollowsAStepWithItsTimeConstant)
{
    collector->setAttribute (GainCollector::Smoothing, 200.0f, juce::dontSendNotification);

    // 32 ms of a full-scale signal after silence.
    const int n = (int) (utilityRate * 0.032);
    juce::AudioSampleBuffer b (2, n);
    juce::FloatVectorOperations::fill (b.getWritePointer (0), 1.0f, n);
    juce::FloatVectorOperations::fill (b.getWritePointer (1), 1.0f, n);
    collector->applyEffect (b, 0, n);

    // After one time constant a step has covered 1 - 1/e, about 0.632, of its way. So a smoothing
    // of 200 corresponds to a time constant of about 32 ms.
    EXPECT_NEAR (collector->getCurrentGain(), 0.63f, 0.03f);
}

//==============================================================================
TEST (RouteEffect, SendsAddChannelsInAscendingOrder)
{
    test::SynthController mc;
    RouteEffect route (&mc, "route");
    route.getMatrix().setNumSourceChannels (4);
    route.getMatrix().setNumDestinationChannels (4);

    // Powers of two make each sum unique, so a result tells which channels went into it: 13 can
    // only be 8 + 4 + 1.
    auto fill = []
    {
        juce::AudioSampleBuffer b (4, 64);

        for (int c = 0; c < 4; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), (float) (1 << c), 64);   // 1, 2, 4, 8

        return b;
    };

    // Writes the sends into a stored matrix state, restores it and renders a fresh buffer. One
    // sample per channel is enough, as each channel is constant.
    auto withSends = [&] (std::initializer_list<std::pair<int, int>> sends)
    {
        auto v = route.getMatrix().exportAsValueTree();

        // Disconnects all sends first, because the exported state still holds those of the
        // previous call.
        for (int i = 0; i < 4; ++i)
            v.setProperty ("Send" + juce::String (i), -1, nullptr);

        for (const auto& [from, to] : sends)
            v.setProperty ("Send" + juce::String (from), to, nullptr);

        route.getMatrix().restoreFromValueTree (v);
        auto b = fill();
        route.renderWholeBuffer (b);
        return std::vector<float> { b.getSample (0, 9), b.getSample (1, 9), b.getSample (2, 9), b.getSample (3, 9) };
    };

    EXPECT_EQ (withSends ({}), (std::vector<float> { 1, 2, 4, 8 }));
    EXPECT_EQ (withSends ({ { 0, 2 } }), (std::vector<float> { 1, 2, 5, 8 }));
    // Channel 0 is added to 2 first (4 + 1 = 5), and channel 2 then passes on that new value: 8 +
    // 5 = 13. In descending order channel 3 would end at 12.
    EXPECT_EQ (withSends ({ { 0, 2 }, { 2, 3 } }), (std::vector<float> { 1, 2, 5, 13 }));

    route.getMatrix().setNumDestinationChannels (3);
    // With three destinations the highest valid index is 2, so the send to 3 has no effect
    // although the buffer has such a channel.
    EXPECT_EQ (withSends ({ { 1, 3 } }), (std::vector<float> { 1, 2, 4, 8 }));

    // Stored sends outside the channels are read as unconnected; one past the buffer's channels is ignored.
    route.getMatrix().setNumDestinationChannels (8);
    // 40 and -7 lie outside the eight destinations. 6 is a valid destination, but the buffer ends
    // at channel 3.
    EXPECT_EQ (withSends ({ { 0, 40 }, { 1, -7 }, { 2, 6 } }), (std::vector<float> { 1, 2, 4, 8 }));

    // Bypassing starts no fade.
    route.setBypassed (true);
    EXPECT_FALSE (route.isFadingOut());
    // The soft bypass state does not follow the plain bypass flag here.
    EXPECT_EQ (route.getSoftBypassState(), MasterEffectProcessor::Active);
}

TEST (EmptyFX, PassesTheBlockUnchanged)
{
    test::SynthController mc;
    EmptyFX empty (&mc, "empty");
    empty.prepareToPlay (utilityRate, utilityBlock);

    auto b = constantStereo (0.3f, -0.4f);
    empty.renderWholeBuffer (b);
    // Compared exactly, without tolerance: the samples must not pass through any arithmetic that
    // could round them.
    EXPECT_EQ (b.getSample (0, 1), 0.3f);
    EXPECT_EQ (b.getSample (1, 1), -0.4f);

    empty.setBypassed (true);
    EXPECT_FALSE (empty.isFadingOut());
    EXPECT_EQ (empty.getSoftBypassState(), MasterEffectProcessor::Active);
}

} // namespace
} // namespace orva
