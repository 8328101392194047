/*
 * Runs chorus, phaser and reverb directly on audio buffers and compares the results with derived
 * values, a second instance or JUCE's own reverb. An effect is created on a test controller, given
 * its attributes and prepared, in an order that matters for gain and frequency ramps. For the
 * phaser, renderModulationChains must then run before applyEffect over the same range, because the
 * corner frequencies depend on the modulation. applyEffect works in place, so tests that need the
 * input afterwards keep a copy. Noise comes from fixed seeds, which makes failures repeatable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/modules/effects/delay_modulation/ChorusEffect.h"
#include "engine/modules/effects/delay_modulation/PhaseFX.h"
#include "engine/modules/effects/delay_modulation/SimpleReverbEffect.h"
#include "tests/engine/core/TestEngine.h"

namespace orva {
namespace {

constexpr double modRate = 44100.0;
constexpr int modBlock = 512;

//==============================================================================
TEST (ChorusEffect, DerivedValues)
{
    test::SynthController mc;
    ChorusEffect chorus (&mc, "chorus");
    chorus.prepareToPlay (modRate, modBlock);

    // The expected depth is 2000 x width squared: 2000 at width 1 and 500 at 0.5. Delay 0 puts it
    // into the static part, Delay 1 into the sweep. The feedback gain is 1.9 x value - 0.95, so
    // 0.3 gives -0.38 and 0.5 gives no feedback.
    struct Case { int index; float value; float staticDepth, sweepDepth, feedbackGain; };

    // Each row is applied on top of the previous ones.
    const std::vector<Case> cases {
        { ChorusEffect::Width, 1.0f, 0.0f, 2000.0f, 1.9f * 0.3f - 0.95f },
        { ChorusEffect::Delay, 0.0f, 2000.0f, 0.0f, 1.9f * 0.3f - 0.95f },
        { ChorusEffect::Width, 0.5f, 500.0f, 0.0f, 1.9f * 0.3f - 0.95f },
        { ChorusEffect::Delay, 1.0f, 0.0f, 500.0f, 1.9f * 0.3f - 0.95f },
        { ChorusEffect::Feedback, 0.5f, 0.0f, 500.0f, 0.0f },
        { ChorusEffect::Feedback, 1.0f, 0.0f, 500.0f, 0.95f },
        { ChorusEffect::Feedback, 0.0f, 0.0f, 500.0f, -0.95f },
    };

    for (const auto& c : cases)
    {
        chorus.setAttribute (c.index, c.value, juce::dontSendNotification);
        EXPECT_NEAR (chorus.getStaticDepth(), c.staticDepth, 1.0e-3f);
        EXPECT_NEAR (chorus.getSweepDepth(), c.sweepDepth, 1.0e-3f);
        EXPECT_NEAR (chorus.getFeedbackGain(), c.feedbackGain, 1.0e-6f);
    }

    // Rate 1 runs the oscillator at 10 Hz; below 0.01 it stops.
    chorus.setAttribute (ChorusEffect::Rate, 1.0f, juce::dontSendNotification);
    // The phase covers two units per cycle, so 10 Hz advances it by 20 / 44100 per sample.
    EXPECT_NEAR (chorus.getPhaseIncrement(), 20.0f / (float) modRate, 1.0e-9f);
    chorus.setAttribute (ChorusEffect::Rate, 0.005f, juce::dontSendNotification);
    EXPECT_EQ (chorus.getPhaseIncrement(), 0.0f);
    EXPECT_EQ (chorus.getPhase(), 0.0f);

    // Setting the feedback restarts the sweep.
    chorus.setAttribute (ChorusEffect::Rate, 0.5f, juce::dontSendNotification);
    juce::AudioSampleBuffer b (2, modBlock);
    b.clear();
    chorus.applyEffect (b, 0, modBlock);
    // The phase has to leave 0 first, or the check after the feedback change would prove nothing.
    EXPECT_NE (chorus.getPhase(), 0.0f);
    chorus.setAttribute (ChorusEffect::Feedback, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (chorus.getPhase(), 0.0f);
}

TEST (ChorusEffect, StoppedSweepIsAStaticDelaySubtractedFromTheDry)
{
    test::SynthController mc;
    ChorusEffect chorus (&mc, "chorus");
    chorus.prepareToPlay (modRate, modBlock);
    chorus.setAttribute (ChorusEffect::Rate, 0.005f, juce::dontSendNotification);   // phase held at 0
    chorus.setAttribute (ChorusEffect::Width, 0.5f, juce::dontSendNotification);    // 500 samples
    chorus.setAttribute (ChorusEffect::Feedback, 0.5f, juce::dontSendNotification); // no feedback

    std::vector<float> left;

    // The echo at sample 500 lies in the first block. The second block gets silence and reaches
    // past sample 1000, where a second echo would appear if feedback remained.
    for (int block = 0; block < 2; ++block)
    {
        juce::AudioSampleBuffer b (2, modBlock);
        b.clear();

        if (block == 0)
        {
            b.setSample (0, 0, 1.0f);
            b.setSample (1, 0, 1.0f);
        }

        chorus.applyEffect (b, 0, modBlock);

        for (int i = 0; i < modBlock; ++i)
            left.push_back (b.getSample (0, i));
    }

    // Only the dry share of the impulse is present at once. The dry and wet weights, 0.53 and
    // 0.47, add up to 1, and the wet part is subtracted.
    EXPECT_NEAR (left[0], 0.53f, 1.0e-6f);

    // The sweep 0 + 500 * (1 - 0) reads 500 samples back.
    for (size_t i = 1; i < left.size(); ++i)
        EXPECT_NEAR (left[i], i == 500 ? -0.47f : 0.0f, 1.0e-6f) << i;
}

//==============================================================================
class PhaseFXTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        phaser = std::make_unique<PhaseFX> (&mc, "phaser");
        phaser->prepareToPlay (modRate, modBlock);
    }

    // Takes the buffer by value, so the caller's input stays unchanged for comparison. The
    // modulation must be rendered first, for the same samples that applyEffect then reads.
    juce::AudioSampleBuffer process (juce::AudioSampleBuffer b)
    {
        phaser->renderModulationChains (0, b.getNumSamples());
        phaser->applyEffect (b, 0, b.getNumSamples());
        return b;
    }

    // Values lie from -0.5 to just under 0.5, and the same seed gives the same signal.
    static juce::AudioSampleBuffer noise (int seed)
    {
        juce::Random rng (seed);
        juce::AudioSampleBuffer b (2, modBlock);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < modBlock; ++i)
                b.setSample (c, i, rng.nextFloat() - 0.5f);

        return b;
    }

    // Declared before phaser so that it is destroyed after it; the effect is built on this
    // controller.
    test::SynthController mc;
    std::unique_ptr<PhaseFX> phaser;
};

TEST_F (PhaseFXTest, MixZeroPassesTheDrySignal)
{
    phaser->setAttribute (PhaseFX::Mix, 0.0f, juce::dontSendNotification);
    const auto in = noise (3);
    const auto out = process (in);

    for (int i = 0; i < modBlock; ++i)
        ASSERT_FLOAT_EQ (out.getSample (0, i), in.getSample (0, i));
}

TEST_F (PhaseFXTest, FeedbackAndCornersWithoutModulator)
{
    phaser->setAttribute (PhaseFX::Feedback, 1.0f, juce::dontSendNotification);
    // The top setting of 1 is held at 0.99, because a loop gain of 1 would never die away. Indices
    // 0 and 1 are the two channels' phasers.
    EXPECT_FLOAT_EQ (phaser->getPhaser (0).feedbackGain, 0.99f);
    EXPECT_FLOAT_EQ (phaser->getPhaser (1).feedbackGain, 0.99f);

    // The corners ramp up from 0 Hz over 50 ms of blocks, then the chain's
    // value 1 holds every stage at the upper corner.
    for (int i = 0; i < 10; ++i)
        process (noise (i));

    // Ten blocks are 5120 samples, about 116 ms, so the 50 ms ramp is over by now.
    const auto& p = phaser->getPhaser (0);
    // Corners are stored as a share of half the sample rate: 1600 / 22050 is about 0.0726, which
    // gives a coefficient of about 0.865.
    const float d = 1600.0f / (float) (modRate * 0.5);
    EXPECT_FLOAT_EQ (p.lower, 400.0f / (float) (modRate * 0.5));
    EXPECT_FLOAT_EQ (p.a[0], (1.0f - d) / (1.0f + d));
    EXPECT_FLOAT_EQ (p.a[5], (1.0f - d) / (1.0f + d));
}

TEST_F (PhaseFXTest, SwappedFrequenciesBehaveAsOrdered)
{
    // Set before the first preparation, the corners take their values at once.
    phaser = std::make_unique<PhaseFX> (&mc, "ordered");
    phaser->setAttribute (PhaseFX::Frequency1, 400.0f, juce::dontSendNotification);
    phaser->setAttribute (PhaseFX::Frequency2, 1600.0f, juce::dontSendNotification);
    phaser->prepareToPlay (modRate, modBlock);

    // The same two corners in reverse order, also set before preparation so that neither instance
    // ramps from 0.
    PhaseFX swapped (&mc, "swapped");
    swapped.setAttribute (PhaseFX::Frequency1, 1600.0f, juce::dontSendNotification);
    swapped.setAttribute (PhaseFX::Frequency2, 400.0f, juce::dontSendNotification);
    swapped.prepareToPlay (modRate, modBlock);

    for (int block = 0; block < 12; ++block)
    {
        const auto in = noise (block);
        auto a = process (in);
        auto b = in;
        // process() drives only the fixture's phaser, so the second instance goes through the same
        // two steps by hand.
        swapped.renderModulationChains (0, modBlock);
        swapped.applyEffect (b, 0, modBlock);

        // Filter and feedback state carries over between blocks, so a small difference in one
        // would show up in those that follow.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < modBlock; ++i)
                ASSERT_FLOAT_EQ (a.getSample (c, i), b.getSample (c, i)) << block;
    }
}

//==============================================================================
/** The feedback of the chorus (gain -0.95 .. 0.95) and of the phaser (0.99 at
    most) stays below 1 whatever value is asked for: full-scale noise leaves
    them bounded, and their echoes die away once it stops.
*/
TEST (ModulationEffects, FeedbackAtItsExtremesStaysBounded)
{
    struct Setting { int index; float value; };
    // A plain loop of gain g can raise a peak of 1 to 1 / (1 - g): 20 for 0.95 and 100 for 0.99.
    // The bounds used below lie one above these.
    struct Case { const char* type; double rate; std::vector<Setting> settings; float bound; };

    std::vector<Case> cases;

    // At 22050 Hz half the rate is 11025, so the 20000 Hz corners used below lie above it. The
    // lists give 16 chorus and 8 phaser cases per rate, 72 together.
    for (double rate : { 22050.0, 44100.0, 192000.0 })
    {
        // -3 and 7 lie outside the range 0 to 1 and must be limited; unlimited, 7 would give a
        // gain of 12.35.
        for (float feedback : { -3.0f, 0.0f, 1.0f, 7.0f })
            for (float width : { 0.0f, 1.0f })
                for (float sweep : { 0.0f, 1.0f })
                    cases.push_back ({ "chorus", rate, { { ChorusEffect::Feedback, feedback }, { ChorusEffect::Width, width },
                                                         { ChorusEffect::Rate, sweep }, { ChorusEffect::Delay, sweep } }, 21.0f });

        for (float feedback : { 1.0f, 50.0f })
            for (float f1 : { 20.0f, 20000.0f })
                for (float f2 : { 20.0f, 20000.0f })
                    cases.push_back ({ "phaser", rate, { { PhaseFX::Feedback, feedback }, { PhaseFX::Mix, 1.0f },
                                                         { PhaseFX::Frequency1, f1 }, { PhaseFX::Frequency2, f2 } }, 101.0f });
    }

    test::SynthController mc;
    // One generator serves the whole list, so adding or moving a case changes the noise that later
    // cases receive.
    juce::Random rng (11);

    for (const auto& c : cases)
    {
        std::unique_ptr<MasterEffectProcessor> fx;

        if (juce::String (c.type) == "chorus")
            fx = std::make_unique<ChorusEffect> (&mc, "chorus");
        else
            fx = std::make_unique<PhaseFX> (&mc, "phaser");

        // Prepared before the settings are made, so they reach an effect that is ready to run, and
        // the phaser has to move to its new corners.
        fx->prepareToPlay (c.rate, modBlock);

        juce::String trace;
        trace << c.type << " at " << c.rate;

        for (const auto& s : c.settings)
        {
            fx->setAttribute (s.index, s.value, juce::dontSendNotification);
            trace << ", " << s.index << "=" << s.value;
        }

        SCOPED_TRACE (trace);

        // One second of full-scale noise, then two of silence.
        const int second = (int) c.rate;
        std::vector<float> left;
        left.reserve ((size_t) (3 * second + modBlock));
        juce::AudioSampleBuffer b (2, modBlock);

        // The last block may run past three seconds, which is why one extra block is reserved.
        // Noise is chosen per block and also overshoots: at 44100 Hz it ends after 87 blocks, at
        // sample 44544.
        for (int done = 0; done < 3 * second; done += modBlock)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < modBlock; ++i)
                    b.setSample (ch, i, done < second ? rng.nextFloat() * 2.0f - 1.0f : 0.0f);

            fx->renderModulationChains (0, modBlock);
            fx->applyEffect (b, 0, modBlock);

            for (int i = 0; i < modBlock; ++i)
                left.push_back (b.getSample (0, i));
        }

        auto peak = [&left] (int from, int to)
        {
            float p = 0.0f;

            // A NaN could get lost in a maximum, so a non-finite sample becomes infinity. That
            // value then stays the peak and fails the bound.
            for (int i = from; i < to; ++i)
                p = std::isfinite (left[(size_t) i]) ? juce::jmax (p, std::abs (left[(size_t) i])) : std::numeric_limits<float>::infinity();

            return p;
        };

        EXPECT_LE (peak (0, (int) left.size()), c.bound);
        // Compares the last half second, 2.5 to 3 s, with the first half second after the noise.
        // Equality is allowed because both can be zero.
        EXPECT_LE (peak (second + second * 3 / 2, 3 * second), peak (second, second + second / 2));
    }
}

//==============================================================================
TEST (SimpleReverb, DryLevelFollowsTheWetLevel)
{
    test::SynthController mc;
    SimpleReverbEffect reverb (&mc, "reverb");

    reverb.setAttribute (SimpleReverbEffect::WetLevel, 0.3f, juce::dontSendNotification);
    // Dry is derived as 1 - wet, so 0.3 gives 0.7.
    EXPECT_FLOAT_EQ (reverb.getAttribute (SimpleReverbEffect::DryLevel), 0.7f);

    reverb.setAttribute (SimpleReverbEffect::DryLevel, 0.1f, juce::dontSendNotification);
    // Writing the dry level directly has no effect; it still follows the wet level of 0.3.
    EXPECT_FLOAT_EQ (reverb.getAttribute (SimpleReverbEffect::DryLevel), 0.7f);

    auto v = reverb.exportAsValueTree();
    v.setProperty ("WetLevel", 0.5, nullptr);
    v.setProperty ("DryLevel", 1.0, nullptr);
    reverb.restoreFromValueTree (v);
    EXPECT_FLOAT_EQ (reverb.getAttribute (SimpleReverbEffect::WetLevel), 0.5f);
    // The stored 1.0 is ignored in the same way: the restored wet level of 0.5 decides.
    EXPECT_FLOAT_EQ (reverb.getAttribute (SimpleReverbEffect::DryLevel), 0.5f);
}

TEST (SimpleReverb, OnlyTheRangeHandedInIsProcessed)
{
    test::SynthController mc;
    SimpleReverbEffect reverb (&mc, "reverb");
    // No wet signal means a dry level of 1, so a constant input has a known output.
    reverb.setAttribute (SimpleReverbEffect::WetLevel, 0.0f, juce::dontSendNotification);
    reverb.prepareToPlay (modRate, modBlock);

    // Three channels of ones; the reverb gets samples 100 to 299.
    juce::AudioSampleBuffer b (3, modBlock);

    for (int c = 0; c < 3; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, modBlock);

    // The arguments are start and length, so the processed range ends before sample 300.
    reverb.applyEffect (b, 100, 200);

    for (int c = 0; c < 3; ++c)
    {
        for (int i = 0; i < modBlock; ++i)
        {
            // The reverb is stereo: the third channel must keep its ones exactly, even inside the
            // range. In the first two, JUCE doubles a dry level of 1 and the effect halves the
            // result, which gives 1 again.
            const bool processed = c < 2 && i >= 100 && i < 300;

            if (! processed)
                ASSERT_EQ (b.getSample (c, i), 1.0f) << "channel " << c << ", sample " << i;
            else
                ASSERT_NEAR (b.getSample (c, i), 1.0f, 1.0e-4f) << "channel " << c << ", sample " << i << ": the dry path";
        }
    }
}

TEST (SimpleReverb, WithoutWetLevelTheDryPathIsHalved)
{
    test::SynthController mc;
    SimpleReverbEffect reverb (&mc, "reverb");
    reverb.setAttribute (SimpleReverbEffect::WetLevel, 0.0f, juce::dontSendNotification);
    reverb.prepareToPlay (modRate, modBlock);

    // The framework's reverb ramps its gains: past the ramp the dry path is
    // the input times its dry scale, then halved.
    juce::Reverb reference;
    juce::Reverb::Parameters p;
    // With a wet level of 0 as target the reverb tail drops out, so room size, damping and width
    // do not decide the result. The dry level of 1 matches the effect's 1 - 0.
    p.roomSize = 0.8f;
    p.damping = 0.6f;
    p.wetLevel = 0.0f;
    p.dryLevel = 1.0f;
    p.width = 0.8f;
    // JUCE freezes the reverb only from 0.5 upwards, so 0.1 means normal operation.
    p.freezeMode = 0.1f;
    // Levels first and sample rate second, the same order as for the effect above, so that both
    // start from the same gains.
    reference.setParameters (p);
    reference.setSampleRate (modRate);
    reference.reset();

    juce::Random rng (11);

    for (int block = 0; block < 20; ++block)
    {
        juce::AudioSampleBuffer b (2, modBlock);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < modBlock; ++i)
                b.setSample (c, i, rng.nextFloat() - 0.5f);

        // Copying the buffer copies its samples, so both reverbs receive the same noise although
        // each overwrites its input.
        auto expected = b;
        reference.processStereo (expected.getWritePointer (0), expected.getWritePointer (1), modBlock);
        reverb.applyEffect (b, 0, modBlock);

        for (int i = 0; i < modBlock; ++i)
            ASSERT_FLOAT_EQ (b.getSample (0, i), 0.5f * expected.getSample (0, i));
    }
}

} // namespace
} // namespace orva
