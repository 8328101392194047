#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/modules/effects/dynamics_shaping/MdaEffects.h"
#include "engine/modules/effects/dynamics_shaping/SaturatorEffect.h"
#include "tests/engine/modules/effects/EffectTestHelpers.h"

using namespace orva;
using orva::test::EffectRig;

TEST (SaturatorEffect, CurveMixAndGains)
{
    EffectRig rig;
    auto fx = rig.createAs<SaturatorEffect> ("Saturator");
    ASSERT_NE (fx, nullptr);
    fx->prepareToPlay (48000.0, 512);

    struct Case { float saturation, wet, preDb, postDb, input, expected; };

    const Case cases[] = {
        { 0.5f, 1.0f, 0.0f, 0.0f, 0.5f, 0.75f },     // k = 2
        { 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f },
        { 0.0f, 1.0f, 6.0f, 0.0f, 0.25f, 0.25f * std::pow (10.0f, 0.3f) },  // linear, pre gain only
        { 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f },      // dry only
        { 0.5f, 1.0f, -100.0f, 0.0f, 0.5f, 0.0f },   // pre gain silences the wet path
        { -3.0f, 1.0f, 0.0f, 0.0f, 0.9f, 0.9f },     // a negative saturation is limited to 0: linear
    };

    for (const auto& c : cases)
    {
        fx->setAttribute (SaturatorEffect::Saturation, c.saturation, juce::dontSendNotification);
        fx->setAttribute (SaturatorEffect::WetAmount, c.wet, juce::dontSendNotification);
        fx->setAttribute (SaturatorEffect::PreGain, c.preDb, juce::dontSendNotification);
        fx->setAttribute (SaturatorEffect::PostGain, c.postDb, juce::dontSendNotification);

        auto b = EffectRig::makeSignal (64, [&] (int) { return c.input; });
        EffectRig::render (*fx, b, 64);
        EXPECT_NEAR (b.getSample (0, 63), c.expected, 1e-5f) << c.saturation << " " << c.wet << " " << c.preDb;
        EXPECT_NEAR (b.getSample (1, 63), c.expected, 1e-5f);
    }

    fx->setAttribute (SaturatorEffect::Saturation, 1.0f, juce::dontSendNotification);
    EXPECT_NEAR (fx->getCurveFactor(), 1998.0f, 0.5f);
    fx->setAttribute (SaturatorEffect::PreGain, -120.0f, juce::dontSendNotification);
    EXPECT_EQ (fx->getAttribute (SaturatorEffect::PreGain), -100.0f);

    // A state without "WetAmount" restores the dry signal only.
    auto state = fx->exportAsValueTree();
    state.removeProperty ("WetAmount", nullptr);
    fx->restoreFromValueTree (state);
    EXPECT_EQ (fx->getAttribute (SaturatorEffect::WetAmount), 0.0f);
}

TEST (MdaLimiterEffect, FreshLimiterScalesByTrimUntilOverThreshold)
{
    EffectRig rig;
    auto fx = rig.createAs<MdaLimiterEffect> ("Limiter");
    ASSERT_NE (fx, nullptr);
    fx->prepareToPlay (48000.0, 512);

    EXPECT_EQ (fx->getType().toString(), "Limiter");
    EXPECT_FLOAT_EQ (fx->getAttribute (MdaLimiterEffect::Threshhold), 0.6f);
    EXPECT_FLOAT_EQ (fx->getAttribute (MdaLimiterEffect::Attack), 0.15f);
    EXPECT_FLOAT_EQ (fx->getAttribute (MdaLimiterEffect::Release), 0.5f);

    // Quiet: 0.5 * |L + R| stays below 10^-0.8, the gain stays 1, the trim is 10^0.2.
    auto quiet = EffectRig::makeSignal (512, [] (int) { return 0.05f; });
    EffectRig::render (*fx, quiet, 512);
    EXPECT_NEAR (quiet.getSample (0, 511), 0.05f * std::pow (10.0f, 0.2f), 1e-5f);

    // Loud: the gain falls and the output settles near the threshold times the trim.
    auto loud = EffectRig::makeSignal (48000, [] (int) { return 0.8f; });
    EffectRig::render (*fx, loud, 512);
    const auto& kernel = dynamic_cast<mdaLimiter&> (fx->getKernel());
    EXPECT_NEAR (loud.getSample (0, 47999), kernel.getThreshold() * kernel.getTrim(), 0.01f);

    // The knee at exactly 0.5 reads "SOFT" and limits with the hard knee.
    fx->setAttribute (MdaLimiterEffect::Knee, 0.5f, juce::dontSendNotification);
    char text[32] = {};
    fx->getKernel().getParameterText (4, text);
    EXPECT_STREQ (text, "SOFT");
    EXPECT_FALSE (kernel.isSoftKnee());

    // Attack and release reach the kernel's attack and release, stored under its names.
    fx->setAttribute (MdaLimiterEffect::Attack, 0.3f, juce::dontSendNotification);
    const auto state = fx->exportAsValueTree();
    EXPECT_FLOAT_EQ ((float) state["Attack"], 0.3f);
    EXPECT_FLOAT_EQ ((float) state["Release"], 0.5f);
    EXPECT_FLOAT_EQ ((float) state["Thresh"], 0.6f);
    EXPECT_FLOAT_EQ (fx->getKernel().getParameter (3), 0.3f);
}

TEST (MdaDegradeEffect, HoldQuantiseMixAndFilter)
{
    EffectRig rig;
    auto fx = rig.createAs<MdaDegradeEffect> ("Degrade");
    ASSERT_NE (fx, nullptr);
    fx->prepareToPlay (44100.0, 512);

    auto& kernel = dynamic_cast<mdaDegrade&> (fx->getKernel());

    for (auto [rate, hold] : { std::pair<float, int> { 0.5f, 1 }, { 0.0f, 8103 }, { 1.0f, 8103 } })
    {
        fx->setAttribute (MdaDegradeEffect::Rate, rate, juce::dontSendNotification);
        EXPECT_EQ (kernel.getHoldLength(), hold) << rate;
    }

    // The post filter spans 200 Hz .. 20 kHz at the prepared rate.
    char text[32] = {};
    fx->setAttribute (MdaDegradeEffect::PostFilt, 0.0f, juce::dontSendNotification);
    kernel.getParameterText (3, text);
    EXPECT_STREQ (text, "200");
    fx->setAttribute (MdaDegradeEffect::PostFilt, 1.0f, juce::dontSendNotification);
    kernel.getParameterText (3, text);
    EXPECT_STREQ (text, "20000");

    // DryWet 0 passes the dry signal unchanged.
    fx->setAttribute (MdaDegradeEffect::DryWet, 0.0f, juce::dontSendNotification);
    auto b = EffectRig::makeSignal (1024, [] (int i) { return EffectRig::sine (i, 300.0f, 0.7f, 44100.0); });
    const juce::AudioSampleBuffer input (b);
    EffectRig::render (*fx, b, 512);

    for (int i = 0; i < 1024; ++i)
        ASSERT_FLOAT_EQ (b.getSample (0, i), input.getSample (0, i)) << i;

    // Wet: the held value has the opposite sign of the input; "Non-Lin" and
    // "Output" are the stored keys of the non-linearity and the DryWet amount.
    fx->setAttribute (MdaDegradeEffect::DryWet, 1.0f, juce::dontSendNotification);
    fx->setAttribute (MdaDegradeEffect::Rate, 0.5f, juce::dontSendNotification);
    auto dc = EffectRig::makeSignal (4410, [] (int) { return 0.5f; });
    EffectRig::render (*fx, dc, 441);
    EXPECT_LT (dc.getSample (0, 4409), 0.0f);

    const auto state = fx->exportAsValueTree();
    EXPECT_FLOAT_EQ ((float) state["Output"], 1.0f);
    EXPECT_FLOAT_EQ ((float) state["Non-Lin"], 0.58f);
    EXPECT_FALSE (state.hasProperty ("NonLin"));
    EXPECT_EQ (fx->getNumInternalChains(), 1);
}

/** The post filter's stages have unit gain each: lowering its cutoff while a
    note plays (a sweep, a macro) does not amplify what the stages hold
    (with the gain on two stages only, 20 kHz to 200 Hz gave a burst of +46 dB). */
TEST (MdaDegradeEffect, LoweringThePostFilterWhilePlayingDoesNotBurst)
{
    EffectRig rig;
    auto fx = rig.createAs<MdaDegradeEffect> ("Degrade");
    ASSERT_NE (fx, nullptr);
    fx->prepareToPlay (44100.0, 64);

    for (const float from : { 1.0f, 0.9f, 0.5f })
    {
        fx->setAttribute (MdaDegradeEffect::PostFilt, from, juce::dontSendNotification);
        auto before = EffectRig::makeSignal (8820, [] (int i) { return EffectRig::sine (i, 261.0f, 0.125f, 44100.0); });
        EffectRig::render (*fx, before, 64);
        const float level = before.getMagnitude (0, 4410, 4410);

        fx->setAttribute (MdaDegradeEffect::PostFilt, 0.0f, juce::dontSendNotification);
        auto after = EffectRig::makeSignal (8820, [] (int i) { return EffectRig::sine (i + 8820, 261.0f, 0.125f, 44100.0); });
        EffectRig::render (*fx, after, 64);

        EXPECT_GT (level, 0.01f) << from;
        EXPECT_LE (after.getMagnitude (0, 0, 8820), 1.05f * level) << "from " << from;
    }
}

TEST (MdaKernels, ParametersAreLimitedAndValuesThatAreNotFiniteIgnored)
{
    mdaDegrade degrade;
    mdaLimiter limiter;
    degrade.setSampleRate (44100.0);
    limiter.setSampleRate (44100.0);

    struct Case
    {
        float value, expected;
    };

    // Kept from 0.3 (a hold length from exp(NaN) would be no number at all).
    const Case cases[] = { { std::numeric_limits<float>::quiet_NaN(), 0.3f },
                           { std::numeric_limits<float>::infinity(), 0.3f },
                           { -std::numeric_limits<float>::infinity(), 0.3f },
                           { 40.0f, 1.0f },
                           { -2.0f, 0.0f } };

    for (MdaEffect* kernel : { (MdaEffect*) &degrade, (MdaEffect*) &limiter })
    {
        for (int index = 0; index < kernel->getNumParameters(); ++index)
        {
            for (const auto& c : cases)
            {
                kernel->setParameter (index, 0.3f);
                kernel->setParameter (index, c.value);
                EXPECT_EQ (kernel->getParameter (index), c.expected) << kernel->getEffectName() << " " << index << " " << c.value;
            }

            kernel->setParameter (index, 0.5f);
        }
    }

    EXPECT_GE (degrade.getHoldLength(), 1);

    // A rate that is not finite and positive leaves the kernel unprepared.
    for (double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        degrade.setSampleRate (rate);
        EXPECT_EQ (degrade.getSampleRate(), -1.0) << rate;
    }

    float l[64], r[64], outL[64], outR[64];

    for (int i = 0; i < 64; ++i)
        l[i] = r[i] = 0.5f * std::sin (0.1f * (float) i);

    float* in[2] = { l, r };
    float* out[2] = { outL, outR };

    for (MdaEffect* kernel : { (MdaEffect*) &degrade, (MdaEffect*) &limiter })
    {
        kernel->processReplacing (in, out, 64);

        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (outL[i]) && std::isfinite (outR[i])) << kernel->getEffectName() << " " << i;
    }
}
