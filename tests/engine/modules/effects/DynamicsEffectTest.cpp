#include <gtest/gtest.h>

#include "engine/modules/effects/dynamics_shaping/DynamicsEffect.h"
#include "tests/engine/modules/effects/EffectTestHelpers.h"

using namespace orva;
using orva::test::EffectRig;

namespace dynamics_effect_test {

struct DynamicsEffectTest : public ::testing::Test
{
    void SetUp() override
    {
        fx = rig.createAs<DynamicsEffect> ("Dynamics");
        ASSERT_NE (fx, nullptr);
        fx->prepareToPlay (44100.0, 512);
    }

    float dBFS (const juce::AudioSampleBuffer& b, int channel, int from)
    {
        return juce::Decibels::gainToDecibels (b.getMagnitude (channel, from, b.getNumSamples() - from), -200.0f);
    }

    EffectRig rig;
    std::unique_ptr<DynamicsEffect> fx;
};

} // namespace dynamics_effect_test

using dynamics_effect_test::DynamicsEffectTest;

TEST_F (DynamicsEffectTest, AllStagesOffPassTheBlockUnchanged)
{
    auto b = EffectRig::makeSignal (2048, [] (int i) { return EffectRig::sine (i, 440.0f, 0.9f); });
    const juce::AudioSampleBuffer input (b);
    EffectRig::render (*fx, b, 512);

    for (int i = 0; i < b.getNumSamples(); ++i)
        ASSERT_EQ (b.getSample (0, i), input.getSample (0, i));

    EXPECT_EQ (fx->getAttribute (DynamicsEffect::CompressorRatio), 1.0f);
    EXPECT_EQ (fx->getAttribute (DynamicsEffect::GateReduction), 0.0f);
}

TEST_F (DynamicsEffectTest, CompressorAtMinus20AndRatio4TurnsFullScaleIntoMinus15)
{
    fx->setAttribute (DynamicsEffect::CompressorEnabled, 1.0f, juce::dontSendNotification);
    fx->setAttribute (DynamicsEffect::CompressorThreshold, -20.0f, juce::dontSendNotification);
    fx->setAttribute (DynamicsEffect::CompressorRatio, 4.0f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (fx->getAttribute (DynamicsEffect::CompressorRatio), 4.0f);
    EXPECT_DOUBLE_EQ (fx->getCompressor().getRatio(), 0.25);

    auto b = EffectRig::makeSignal (44100, [] (int) { return 1.0f; });
    EffectRig::render (*fx, b, 512);
    EXPECT_NEAR (dBFS (b, 0, 40000), -15.0f, 0.05f);
    EXPECT_NEAR (fx->getAttribute (DynamicsEffect::CompressorReduction), std::pow (10.0f, -15.0f / 20.0f), 0.01f);

    // The make-up gain brings the level back by 15 dB.
    fx->setAttribute (DynamicsEffect::CompressorMakeup, 1.0f, juce::dontSendNotification);
    auto c = EffectRig::makeSignal (44100, [] (int) { return 1.0f; });
    EffectRig::render (*fx, c, 512);
    EXPECT_NEAR (dBFS (c, 0, 40000), 0.0f, 0.05f);
}

TEST_F (DynamicsEffectTest, RatioZeroFromAMissingKeyStaysFinite)
{
    // A state without any key: ratio 0, thresholds 0 dB, times clamped.
    juce::ValueTree state = fx->exportAsValueTree();
    state.removeProperty ("CompressorRatio", nullptr);
    state.setProperty ("CompressorEnabled", 1.0, nullptr);
    state.setProperty ("CompressorThreshold", -40.0, nullptr);
    fx->restoreFromValueTree (state);

    EXPECT_TRUE (std::isfinite (fx->getAttribute (DynamicsEffect::CompressorRatio)));

    auto b = EffectRig::makeSignal (8192, [] (int i) { return EffectRig::sine (i, 100.0f, 1.0f, 44100.0); });
    EffectRig::render (*fx, b, 512);

    for (int i = 0; i < b.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (b.getSample (0, i))) << i;
}

TEST_F (DynamicsEffectTest, LimiterDelaysByItsAttackAndHoldsTheThreshold)
{
    fx->setAttribute (DynamicsEffect::LimiterAttack, 1.0f, juce::dontSendNotification);
    fx->setAttribute (DynamicsEffect::LimiterThreshold, -6.0f, juce::dontSendNotification);
    fx->setAttribute (DynamicsEffect::LimiterRelease, 50.0f, juce::dontSendNotification);
    EXPECT_EQ (fx->getLimiter().getLookahead(), 44u);

    fx->setAttribute (DynamicsEffect::LimiterEnabled, 1.0f, juce::dontSendNotification);

    // The switch fades over the first block; the envelope settles from the old
    // threshold to the new one with the release time.
    auto warmup = EffectRig::makeSignal (22050, [] (int) { return 0.0f; });
    EffectRig::render (*fx, warmup, 512);

    auto b = EffectRig::makeSignal (44100, [] (int i) { return i == 100 ? 0.25f : 0.0f; });
    EffectRig::render (*fx, b, 512);
    EXPECT_EQ (b.findMinMax (0, 0, 4000).getEnd(), b.getSample (0, 144));
    EXPECT_NEAR (b.getSample (0, 144), 0.25f, 1e-6f);

    auto loud = EffectRig::makeSignal (44100, [] (int i) { return EffectRig::sine (i, 220.0f, 2.0f, 44100.0); });
    EffectRig::render (*fx, loud, 512);
    const float threshold = std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_LE (loud.getMagnitude (0, 4410, 40000), threshold * 1.01f);
    EXPECT_GE (loud.getMagnitude (0, 4410, 40000), threshold * 0.95f);
}

TEST_F (DynamicsEffectTest, LimiterSwitchCrossfadesOverOneBlock)
{
    fx->setAttribute (DynamicsEffect::LimiterThreshold, -20.0f, juce::dontSendNotification);

    // On then off before a block: one crossfade towards off, i.e. a plain pass.
    fx->setAttribute (DynamicsEffect::LimiterEnabled, 1.0f, juce::dontSendNotification);
    fx->setAttribute (DynamicsEffect::LimiterEnabled, 0.0f, juce::dontSendNotification);

    auto b = EffectRig::makeSignal (512, [] (int) { return 0.5f; });
    EffectRig::render (*fx, b, 512);

    // The block fades the limited (silent for the look-ahead, then quieter) signal
    // out and the dry one in: the last sample is dry.
    EXPECT_NEAR (b.getSample (0, 511), 0.5f, 1e-3f);
    EXPECT_NEAR (b.getSample (0, 0), 0.0f, 1e-6f);

    // A repeated write of the same state clears the pending fade.
    fx->setAttribute (DynamicsEffect::LimiterEnabled, 0.0f, juce::dontSendNotification);
    auto c = EffectRig::makeSignal (512, [] (int) { return 0.5f; });
    EffectRig::render (*fx, c, 512);
    EXPECT_EQ (c.getSample (0, 0), 0.5f);
}

TEST_F (DynamicsEffectTest, StateStoresFifteenKeysWithoutReductions)
{
    fx->setAttribute (DynamicsEffect::GateEnabled, 1.0f, juce::dontSendNotification);
    fx->setAttribute (DynamicsEffect::GateThreshold, -30.0f, juce::dontSendNotification);
    fx->setAttribute (DynamicsEffect::CompressorRatio, 8.0f, juce::dontSendNotification);
    fx->setAttribute (DynamicsEffect::LimiterAttack, 0.0f, juce::dontSendNotification);

    const auto state = fx->exportAsValueTree();
    EXPECT_FALSE (state.hasProperty ("GateReduction"));
    EXPECT_DOUBLE_EQ ((double) state["CompressorRatio"], 8.0);
    EXPECT_NEAR ((double) state["LimiterAttack"], 0.02, 1e-6);

    auto other = rig.createAs<DynamicsEffect> ("Dynamics");
    other->restoreFromValueTree (state);
    EXPECT_TRUE (other->exportAsValueTree().isEquivalentTo (state));
    EXPECT_EQ (other->getAttribute (DynamicsEffect::GateThreshold), -30.0f);

    // Writing a reduction value does nothing.
    other->setAttribute (DynamicsEffect::LimiterReduction, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (other->getAttribute (DynamicsEffect::LimiterReduction), 0.0f);
}

/** Switched off, the limiter keeps following the signal: switched on again
    it fades in the present signal (delayed by its look-ahead), not the audio
    it held when it was switched off, and its gain starts from the present
    level rather than from the loud passage before.
*/
TEST_F (DynamicsEffectTest, ReEnabledLimiterFadesInThePresentSignal)
{
    for (float quiet : { 0.0f, 0.1f })
    {
        SCOPED_TRACE (quiet);
        fx = rig.createAs<DynamicsEffect> ("Dynamics");
        ASSERT_NE (fx, nullptr);
        fx->prepareToPlay (44100.0, 512);
        fx->setAttribute (DynamicsEffect::LimiterAttack, 10.0f, juce::dontSendNotification);
        fx->setAttribute (DynamicsEffect::LimiterThreshold, -6.0f, juce::dontSendNotification);
        fx->setAttribute (DynamicsEffect::LimiterRelease, 40.0f, juce::dontSendNotification);

        auto sineOf = [] (float amplitude) { return EffectRig::makeSignal (22050, [amplitude] (int i) { return EffectRig::sine (i, 220.0f, amplitude, 44100.0); }); };

        fx->setAttribute (DynamicsEffect::LimiterEnabled, 1.0f, juce::dontSendNotification);
        auto loud = sineOf (1.0f);
        EffectRig::render (*fx, loud, 512);

        // Switched off while the loud passage goes on, then quiet.
        fx->setAttribute (DynamicsEffect::LimiterEnabled, 0.0f, juce::dontSendNotification);
        auto offLoud = sineOf (1.0f);
        EffectRig::render (*fx, offLoud, 512);
        auto off = sineOf (quiet);
        EffectRig::render (*fx, off, 512);

        fx->setAttribute (DynamicsEffect::LimiterEnabled, 1.0f, juce::dontSendNotification);
        auto on = sineOf (quiet);
        EffectRig::render (*fx, on, 512);

        for (int c = 0; c < 2; ++c)
        {
            EXPECT_LE (on.getMagnitude (c, 0, on.getNumSamples()), quiet * 1.01f) << "channel " << c;

            // After the crossfade block, the quiet signal passes at full gain.
            if (quiet > 0.0f)
            {
                EXPECT_GE (on.getMagnitude (c, 512, 2048), quiet * 0.99f) << "channel " << c;
            }
        }
    }
}

/** Changes while a quiet sine plays: the limiter stage never raises the level
    (a raised threshold leaves its envelope below the new threshold for the
    attack time) and lets no sample above its threshold through when its
    attack is longer than the look-ahead can cover, so its make-up ends at
    0 dBFS; the compressor's make-up rises no faster than its reduction.
*/
TEST_F (DynamicsEffectTest, ChangesWhilePlayingNeverLiftTheLevelAboveTheMadeUpThreshold)
{
    using P = DynamicsEffect;

    const struct
    {
        const char* name;
        float amplitude, settleAmplitude;
        std::vector<std::pair<int, float>> before, after;
        float highest;
    } cases[] = {
        { "limiter threshold raised from -80 to 0 dB", 0.01f, 0.01f,
          { { P::LimiterAttack, 1000.0f }, { P::LimiterThreshold, -80.0f }, { P::LimiterEnabled, 1.0f } },
          { { P::LimiterThreshold, 0.0f } }, 0.0101f },
        { "limiter attack of 1 s (look-ahead 93 ms) at -40 dB with make-up, after silence", 0.5f, 0.0f,
          { { P::LimiterAttack, 1000.0f }, { P::LimiterThreshold, -40.0f }, { P::LimiterEnabled, 1.0f }, { P::LimiterMakeup, 1.0f } },
          {}, 1.0f },
        { "compressor threshold and ratio changed to -100 dB and 32:1 with a 20 s attack", 0.1f, 0.1f,
          { { P::CompressorAttack, 20000.0f }, { P::CompressorMakeup, 1.0f }, { P::CompressorEnabled, 1.0f } },
          { { P::CompressorThreshold, -100.0f }, { P::CompressorRatio, 32.0f } }, 0.2f },
        { "compressor at -100 dB and 32:1 with a 20 s attack switched on", 0.1f, 0.1f,
          { { P::CompressorAttack, 20000.0f }, { P::CompressorMakeup, 1.0f }, { P::CompressorThreshold, -100.0f }, { P::CompressorRatio, 32.0f } },
          { { P::CompressorEnabled, 1.0f } }, 0.2f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fx = rig.createAs<DynamicsEffect> ("Dynamics");
        ASSERT_NE (fx, nullptr);
        fx->prepareToPlay (44100.0, 512);

        auto sine = [] (float amplitude) { return EffectRig::makeSignal (22016, [amplitude] (int i) { return EffectRig::sine (i, 220.0f, amplitude, 44100.0); }); };

        for (const auto& [index, value] : c.before)
            fx->setAttribute (index, value, juce::dontSendNotification);

        auto settle = sine (c.settleAmplitude);
        EffectRig::render (*fx, settle, 512);

        for (const auto& [index, value] : c.after)
            fx->setAttribute (index, value, juce::dontSendNotification);

        for (int part = 0; part < 4; ++part)
        {
            auto b = sine (c.amplitude);
            EffectRig::render (*fx, b, 512);
            const float peak = b.getMagnitude (0, 0, b.getNumSamples());
            EXPECT_LE (peak, c.highest) << "in the " << part << ". half second after the change";

            if (peak > c.highest)
                break;
        }
    }
}
