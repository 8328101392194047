#include <gtest/gtest.h>

#include "engine/core/events/OrvaEvent.h"
#include "engine/modules/effects/dynamics_shaping/PolyshapeFX.h"
#include "tests/engine/modules/effects/EffectTestHelpers.h"

using namespace orva;
using orva::test::EffectRig;

namespace polyshape_fx_test {

struct PolyshapeFXTest : public ::testing::Test
{
    void SetUp() override
    {
        fx = rig.createAs<PolyshapeFX> ("PolyshapeFX");
        ASSERT_NE (fx, nullptr);
        fx->prepareToPlay (44100.0, 512);
    }

    void set (int index, float value) { fx->setAttribute (index, value, juce::dontSendNotification); }

    /** Renders a constant through one voice, started first. */
    juce::AudioSampleBuffer renderVoice (int voice, float value, int numSamples = 256)
    {
        auto b = EffectRig::makeSignal (numSamples, [value] (int) { return value; });
        fx->startVoice (voice, OrvaEvent (OrvaEvent::Type::NoteOn, 60, 100, 1));
        fx->renderVoiceRange (voice, b, 0, numSamples);
        return b;
    }

    EffectRig rig { 16 };
    std::unique_ptr<PolyshapeFX> fx;
};

} // namespace polyshape_fx_test

using polyshape_fx_test::PolyshapeFXTest;

TEST_F (PolyshapeFXTest, ZeroDecibelsDrivesEveryModeButSinAndTanCosByTwo)
{
    struct Case { int mode; float input, expected; };

    const Case cases[] = {
        { 1, 0.25f, 0.5f / 1.03162f },                        // linear: doubled
        { 2, 0.25f, std::atan (0.5f) / 1.03162f },
        { 4, 0.25f, std::sin (0.25f) / 1.03162f },            // unscaled
        { 9, 0.25f, std::atan (0.5f) * std::cos (0.125f) / 1.03162f },
        { 3, 0.25f, 0.5f / 1.03162f },                        // not in the list: linear
        { 11, 0.2f, (16.0f * 0.4f * 0.4f * 0.4f * 0.4f * 0.4f - 20.0f * 0.4f * 0.4f * 0.4f + 5.0f * 0.4f) / 1.03162f },
    };

    for (const auto& c : cases)
    {
        set (PolyshapeFX::Mode, (float) c.mode);
        const auto b = renderVoice (0, c.input);
        EXPECT_NEAR (b.getSample (0, 255), c.expected, 1e-5f) << c.mode;
        EXPECT_NEAR (b.getSample (1, 255), c.expected, 1e-5f) << c.mode;
    }
}

TEST_F (PolyshapeFXTest, DriveBiasAndTheDcFilter)
{
    // +6 dB: d is the drive factor, the signal is scaled by d + 1 before and
    // 1 / (d x 0.03162 + 1) after the linear curve.
    set (PolyshapeFX::Drive, 6.0f);
    const float d = std::pow (10.0f, 6.0f / 20.0f);
    EXPECT_NEAR (renderVoice (1, 0.1f).getSample (0, 255), 0.1f * (d + 1.0f) / (d * 0.03162f + 1.0f), 1e-5f);

    // A bias runs the high-pass: a constant input decays towards 0.
    set (PolyshapeFX::Drive, 0.0f);
    set (PolyshapeFX::Bias, 0.2f);
    const auto biased = renderVoice (2, 0.1f, 44100);
    EXPECT_LT (std::abs (biased.getSample (0, 44099)), 0.01f);

    // Mode 33 always filters; without bias mode 1 does not.
    set (PolyshapeFX::Bias, 0.0f);
    set (PolyshapeFX::Mode, 33.0f);
    EXPECT_LT (std::abs (renderVoice (3, 0.1f, 44100).getSample (0, 44099)), 0.01f);
    set (PolyshapeFX::Mode, 1.0f);
    EXPECT_GT (renderVoice (4, 0.1f, 44100).getSample (0, 44099), 0.19f);
}

TEST_F (PolyshapeFXTest, VoicesOutsideTheCountAndOversamplingStaySafe)
{
    // Voice 256 and above: untouched.
    const auto untouched = renderVoice (300, 0.3f, 64);
    EXPECT_EQ (untouched.getSample (0, 63), 0.3f);

    // A voice beyond the count (16) uses the spare oversampler and filter.
    set (PolyshapeFX::Oversampling, 1.0f);
    set (PolyshapeFX::Mode, 2.0f);
    set (PolyshapeFX::Bias, 0.1f);

    for (int voice : { 0, 15, 16, 200, 255 })
    {
        auto b = EffectRig::makeSignal (512, [] (int i) { return EffectRig::sine (i, 440.0f, 0.8f, 44100.0); });
        fx->startVoice (voice, OrvaEvent (OrvaEvent::Type::NoteOn, 60, 100, 1));
        fx->renderVoiceRange (voice, b, 0, 512);

        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (b.getSample (0, i))) << voice;

        EXPECT_GT (b.getMagnitude (0, 256, 256), 0.1f) << voice;
    }

    // Modes outside the list are clamped.
    set (PolyshapeFX::Mode, 99.0f);
    EXPECT_EQ (fx->getAttribute (PolyshapeFX::Mode), 35.0f);
    set (PolyshapeFX::Mode, -4.0f);
    EXPECT_EQ (fx->getAttribute (PolyshapeFX::Mode), 0.0f);
}

/** Two tables of its own; the bias is not stored. (Names, attributes and
    chain are in the effect construction table.) */
TEST_F (PolyshapeFXTest, TablesStateAndDisplay)
{
    auto fresh = rig.createAs<PolyshapeFX> ("PolyshapeFX");
    EXPECT_NE (fresh->getTable (0), fresh->getTable (1));

    // The bias is not stored: a restore keeps it; export, restore, export is stable.
    set (PolyshapeFX::Drive, 12.0f);
    set (PolyshapeFX::Mode, 5.0f);
    set (PolyshapeFX::Oversampling, 1.0f);
    set (PolyshapeFX::Bias, 0.3f);
    const auto state = fx->exportAsValueTree();
    EXPECT_FALSE (state.hasProperty ("Bias"));
    EXPECT_TRUE (state.hasProperty ("AsymetricalCurve"));

    fresh->setAttribute (PolyshapeFX::Bias, 0.7f, juce::dontSendNotification);
    fresh->restoreFromValueTree (state);
    EXPECT_EQ (fresh->getAttribute (PolyshapeFX::Bias), 0.7f);
    EXPECT_TRUE (fresh->exportAsValueTree().isEquivalentTo (state));

    // Display: mode 5 normalises by 1 / asinh of the drive.
    const float* values = nullptr;
    int n = 0;
    float norm = 1.0f;
    fx->getDisplayTable (0, values, n, norm);
    const float a = std::pow (10.0f, 12.0f / 20.0f);
    EXPECT_EQ (n, 512);
    EXPECT_NEAR (norm, 1.0f / std::asinh (a), 1e-5f);
    EXPECT_NEAR (values[0], std::asinh (-a), 1e-4f);
}

/** The polynomial and linear curves (and the modes without a curve) hold
    their input at the ends of their domain: a full-scale voice leaves them
    within +6 dBFS at every drive, bias and oversampling setting (unheld, the
    degree-7 curve alone gave +74 dB at 0 dB drive, the linear one +30 dB at
    +60 dB). Without bias or oversampling the curve's end bounds them (full
    scale; twice that for the linear curve, so that a full-scale voice doubled
    at 0 dB drive passes unclipped); the DC filter after a bias and the
    oversampler's filters may swing past it.
*/
TEST_F (PolyshapeFXTest, PolynomialAndLinearModesStayBoundedAtEveryDrive)
{
    for (int mode : { 0, 1, 10, 11, 12 })
        for (float drive : { -100.0f, 0.0f, 24.0f, PolyshapeFX::maxDriveDecibels })
            for (float oversampling : { 0.0f, 1.0f })
                for (float bias : { 0.0f, 1.0f })
                {
                    fx = rig.createAs<PolyshapeFX> ("PolyshapeFX");
                    fx->prepareToPlay (44100.0, 512);
                    set (PolyshapeFX::Mode, (float) mode);
                    set (PolyshapeFX::Drive, drive);
                    set (PolyshapeFX::Oversampling, oversampling);
                    set (PolyshapeFX::Bias, bias);

                    auto b = EffectRig::makeSignal (4096, [] (int i) { return EffectRig::sine (i, 110.0f, 1.0f, 44100.0); });
                    fx->startVoice (0, OrvaEvent (OrvaEvent::Type::NoteOn, 60, 100, 1));
                    fx->renderVoiceRange (0, b, 0, 4096);

                    // the linear curve holds at twice full scale, the others at full scale
                    const float curveEnd = mode <= 1 ? 2.0f : 1.0f;
                    const float bound = oversampling == 0.0f && bias == 0.0f ? curveEnd : 2.0f;

                    for (int c = 0; c < 2; ++c)
                        EXPECT_LE (b.getMagnitude (c, 0, 4096), bound)
                            << "mode " << mode << " drive " << drive << " oversampling " << oversampling << " bias " << bias;
                }
}
