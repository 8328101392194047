#include <limits>
#include <gtest/gtest.h>

#include "engine/modules/effects/dynamics_shaping/ShapeFX.h"
#include "tests/engine/modules/effects/EffectTestHelpers.h"

using namespace orva;
using orva::test::EffectRig;

namespace shape_fx_test {

struct ShapeFXTest : public ::testing::Test
{
    void SetUp() override
    {
        fx = rig.createAs<ShapeFX> ("ShapeFX");
        ASSERT_NE (fx, nullptr);
    }

    void set (int index, float value) { fx->setAttribute (index, value, juce::dontSendNotification); }

    /** Linear at 0 dB, filters bypassed, no input limiter. */
    void makePlain()
    {
        set (ShapeFX::Mode, 1.0f);
        set (ShapeFX::BypassFilters, 1.0f);
        set (ShapeFX::LimitInput, 0.0f);
    }

    static int peakIndex (const juce::AudioSampleBuffer& b)
    {
        int best = 0;

        for (int i = 1; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (0, i)) > std::abs (b.getSample (0, best)))
                best = i;

        return best;
    }

    EffectRig rig;
    std::unique_ptr<ShapeFX> fx;
};

} // namespace shape_fx_test

using shape_fx_test::ShapeFXTest;

TEST_F (ShapeFXTest, LinearAtZeroDecibelsIsTheIdentity)
{
    makePlain();
    fx->prepareToPlay (44100.0, 512);

    auto b = EffectRig::makeSignal (2000, [] (int i) { return EffectRig::sine (i, 1000.0f, 0.8f, 44100.0); });
    const juce::AudioSampleBuffer input (b);
    EffectRig::render (*fx, b, 512);

    for (int i = 0; i < b.getNumSamples(); ++i)
        ASSERT_EQ (b.getSample (0, i), input.getSample (0, i)) << i;

    EXPECT_EQ (fx->getDryDelay(), 0);
}

TEST_F (ShapeFXTest, OversamplingDelaysTheDryPathByTheLatency)
{
    makePlain();
    set (ShapeFX::Oversampling, 4.0f);
    fx->prepareToPlay (44100.0, 512);

    juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false);
    const int latency = juce::roundToInt (reference.getLatencyInSamples());
    ASSERT_GT (latency, 0);
    EXPECT_EQ (fx->getOversamplerLatency(), latency);
    EXPECT_EQ (fx->getDryDelay(), latency);

    // Mix 0: the dry input only, delayed exactly by the latency.
    set (ShapeFX::Mix, 0.0f);
    fx->prepareToPlay (44100.0, 512);
    auto dry = EffectRig::makeSignal (1024, [] (int i) { return i == 100 ? 1.0f : 0.0f; });
    EffectRig::render (*fx, dry, 512);
    EXPECT_EQ (peakIndex (dry), 100 + latency);
    EXPECT_FLOAT_EQ (dry.getSample (0, 100 + latency), 1.0f);

    // Mix 1: the oversampled wet path peaks near the same place.
    set (ShapeFX::Mix, 1.0f);
    fx->prepareToPlay (44100.0, 512);
    auto wet = EffectRig::makeSignal (1024, [] (int i) { return i == 100 ? 0.5f : 0.0f; });
    EffectRig::render (*fx, wet, 512);
    EXPECT_NEAR (peakIndex (wet), 100 + latency, 1);

    // Setting the same factor again changes nothing else.
    const auto before = fx->exportAsValueTree();
    set (ShapeFX::Oversampling, 4.0f);
    EXPECT_TRUE (fx->exportAsValueTree().isEquivalentTo (before));
}

TEST_F (ShapeFXTest, DryStaysAlignedWithTheInputLimiter)
{
    makePlain();
    set (ShapeFX::LimitInput, 1.0f);
    set (ShapeFX::Mix, 0.5f);

    for (double rate : { 44100.0, 22050.0, 96000.0 })
    {
        fx->prepareToPlay (rate, 512);

        // A quiet impulse (below the limiter's -0.5 dB) comes out as one
        // impulse: the halves of dry and wet arrive together.
        auto b = EffectRig::makeSignal (1024, [] (int i) { return i == 200 ? 0.5f : 0.0f; });
        EffectRig::render (*fx, b, 512);
        const int p = peakIndex (b);
        EXPECT_NEAR (b.getSample (0, p), 0.5f, 1e-4f) << rate;
        EXPECT_EQ (p - 200, fx->getDryDelay()) << rate;
    }
}

TEST_F (ShapeFXTest, ReduceEightPutsSamplesOnA256Grid)
{
    makePlain();
    set (ShapeFX::Reduce, 8.0f);
    fx->prepareToPlay (44100.0, 512);

    auto b = EffectRig::makeSignal (1024, [] (int i) { return EffectRig::sine (i, 440.0f, 0.7f, 44100.0); });
    EffectRig::render (*fx, b, 512);

    // Steps of 1/256, offset by half a step.
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const float k = b.getSample (0, i) * 256.0f + 0.5f;
        ASSERT_NEAR (k, std::round (k), 1e-3f) << i;
    }
}

TEST_F (ShapeFXTest, AttributesClampAndModesOutsideTheListAreSafe)
{
    struct Case { int index; float value; float expected; };

    const Case cases[] = {
        { ShapeFX::HighPass, 5.0f, 20.0f },
        { ShapeFX::LowPass, 10.0f, 20.0f },
        { ShapeFX::Mode, 34.0f, 1.0f },
        { ShapeFX::Mode, 35.0f, 1.0f },
        { ShapeFX::Mode, 1000.0f, 1.0f },     // clamped to 35, which selects Linear
        { ShapeFX::Mode, -7.0f, 0.0f },
        { ShapeFX::Gain, -120.0f, -100.0f },
        { ShapeFX::Oversampling, 0.0f, 1.0f },
        { ShapeFX::Oversampling, 64.0f, 16.0f },
        { ShapeFX::Reduce, 200.0f, 16.0f },   // a stored value past the range: no 0/0
        { ShapeFX::Reduce, -3.0f, 0.0f },
        { ShapeFX::Reduce, std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };

    fx->prepareToPlay (48000.0, 256);

    for (const auto& c : cases)
    {
        set (c.index, c.value);
        EXPECT_EQ (fx->getAttribute (c.index), c.expected) << c.index << " " << c.value;

        auto b = EffectRig::makeSignal (512, [] (int i) { return EffectRig::sine (i, 100.0f, 1.0f); });
        EffectRig::render (*fx, b, 256);

        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (b.getSample (0, i))) << c.index << " " << c.value;
    }

    // -100 dB: the autogain value becomes 0.
    set (ShapeFX::Mode, 2.0f);
    set (ShapeFX::Gain, -100.0f);
    EXPECT_EQ (fx->getAutogainValue(), 0.0f);
}

TEST_F (ShapeFXTest, SaturateBelowZeroDecibelsStaysFinite)
{
    // Gain -6 dB would give a negative amount whose curve divides by 0 at |x| = 5.5.
    makePlain();
    set (ShapeFX::Mode, 6.0f);
    set (ShapeFX::Gain, -6.0f);
    fx->prepareToPlay (44100.0, 512);

    auto b = EffectRig::makeSignal (2048, [] (int i) { return 11.0f + 0.001f * (float) (i % 7); });
    EffectRig::render (*fx, b, 512);

    for (int i = 0; i < b.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (b.getSample (0, i))) << i;
}

TEST_F (ShapeFXTest, GraphShowsTheCurveAtTheGain)
{
    set (ShapeFX::Mode, 2.0f);
    set (ShapeFX::Gain, 6.0f);
    fx->updateGraph();

    const float* values = nullptr;
    int n = 0;
    float norm = 1.0f;
    fx->getDisplayTable (0, values, n, norm);
    ASSERT_EQ (n, 512);
    const float g = std::pow (10.0f, 6.0f / 20.0f);
    EXPECT_NEAR (values[0], std::atan (-g), 1e-5f);
    EXPECT_NEAR (values[256], 0.0f, 1e-6f);
    EXPECT_EQ (norm, fx->getAutogainValue());
}

/** Changes of the gain, the automatic gain and the bit reduction while a
    signal plays, on the linear curve with nothing else acting: the input gain
    and the automatic gain that compensates it move together, so the level
    stays that of the input (the bit reduction at 16 bits removed turns it
    into a square of the same height) instead of bursting: the peak after
    the change stays at the settled one. */
TEST_F (ShapeFXTest, GainChangesWhilePlayingKeepTheLevel)
{
    using Values = std::vector<std::pair<int, float>>;
    struct Case
    {
        const char* name;
        Values start, change, then;
    };

    const Case cases[] = {
        { "gain +60 to 0 dB", { { ShapeFX::Gain, 60.0f } }, { { ShapeFX::Gain, 0.0f } }, {} },
        { "gain 0 to +60 dB", {}, { { ShapeFX::Gain, 60.0f } }, {} },
        { "gain -60 to +60 dB", { { ShapeFX::Gain, -60.0f } }, { { ShapeFX::Gain, 60.0f } }, {} },
        // Switched off, the automatic gain glides back to unity with the input gain.
        { "gain +60 to 0 dB, automatic gain off", { { ShapeFX::Gain, 60.0f } },
          { { ShapeFX::Gain, 0.0f }, { ShapeFX::Autogain, 0.0f } }, {} },
        // The bit reduction's scale follows the automatic gain applied after it.
        { "gain +60 to 0 dB, 16 bits removed", { { ShapeFX::Gain, 60.0f }, { ShapeFX::Reduce, 16.0f } },
          { { ShapeFX::Gain, 0.0f } }, {} },
        { "gain +60 to 0 dB, then 16 bits removed", { { ShapeFX::Gain, 60.0f } },
          { { ShapeFX::Gain, 0.0f } }, { { ShapeFX::Reduce, 16.0f } } },
        { "gain +60 to 0 dB, 16 bits removed, oversampled", { { ShapeFX::Gain, 60.0f }, { ShapeFX::Reduce, 16.0f }, { ShapeFX::Oversampling, 4.0f } },
          { { ShapeFX::Gain, 0.0f } }, {} },
    };

    constexpr double rate = 44100.0;
    constexpr int block = 64;

    for (const auto& c : cases)
    {
        SetUp();
        makePlain();

        for (const auto& [a, v] : c.start)
            set (a, v);

        fx->prepareToPlay (rate, block);
        int position = 0;

        auto play = [&] (int numSamples)
        {
            auto b = EffectRig::makeSignal (numSamples, [position] (int i) { return EffectRig::sine (position + i, 220.0f, 0.5f, rate); });
            position += numSamples;
            EffectRig::render (*fx, b, block);
            return b.getMagnitude (0, numSamples);
        };

        // Settled: the input's height, a little more where the oversampler's
        // filters ring on the square.
        const float level = play (4410);
        EXPECT_GT (level, 0.49f) << c.name;
        EXPECT_LT (level, 0.76f) << c.name;

        for (const auto& [a, v] : c.change)
            set (a, v);

        float peak = play (8820);

        for (const auto& [a, v] : c.then)
            set (a, v);

        peak = juce::jmax (peak, play (4410));
        EXPECT_LT (peak, level * 1.01f) << c.name;
    }
}

/** A factor between powers of two runs the shaping at the next one: all of
    it, the glides of the gains while they change included. */
TEST_F (ShapeFXTest, AFactorBetweenPowersOfTwoShapesAsTheNextPowerDoes)
{
    constexpr double rate = 44100.0;
    constexpr int block = 64;

    auto renderAt = [&] (float factor)
    {
        SetUp();
        makePlain();
        set (ShapeFX::Gain, 60.0f);
        set (ShapeFX::Reduce, 16.0f);
        set (ShapeFX::Oversampling, factor);
        fx->prepareToPlay (rate, block);

        auto b = EffectRig::makeSignal (13230, [=] (int i) { return EffectRig::sine (i, 220.0f, 0.5f, rate); });
        juce::AudioSampleBuffer first (2, 4410), rest (2, b.getNumSamples() - 4410);

        for (int c = 0; c < 2; ++c)
        {
            first.copyFrom (c, 0, b, c, 0, 4410);
            rest.copyFrom (c, 0, b, c, 4410, rest.getNumSamples());
        }

        EffectRig::render (*fx, first, block);
        set (ShapeFX::Gain, 0.0f);
        EffectRig::render (*fx, rest, block);

        for (int c = 0; c < 2; ++c)
        {
            b.copyFrom (c, 0, first, c, 0, 4410);
            b.copyFrom (c, 4410, rest, c, 0, rest.getNumSamples());
        }

        return b;
    };

    const auto three = renderAt (3.0f);
    const auto four = renderAt (4.0f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < three.getNumSamples(); ++i)
            ASSERT_EQ (three.getSample (c, i), four.getSample (c, i)) << "channel " << c << ", sample " << i;
}

/** A bias added to an input turned down by 90 dB: the automatic gain measures
    the curve where the biased input meets it, so the bias leaves near full
    scale rather than raised by the 90 dB that compensate the input gain, when
    it is set and when it is taken away again. */
TEST_F (ShapeFXTest, BiasOnAQuietInputStaysNearFullScale)
{
    for (const int mode : { 1, 3, ShapeFX::saturateMode, 7, 8 })
    {
        for (const float bypassFilters : { 0.0f, 1.0f })
        {
            SetUp();
            makePlain();
            set (ShapeFX::Mode, (float) mode);
            set (ShapeFX::BypassFilters, bypassFilters);
            set (ShapeFX::Gain, -90.0f);
            fx->prepareToPlay (44100.0, 64);

            float peak = 0.0f;
            int position = 0;

            for (const float bias : { 0.0f, 0.5f, -1.0f, 0.0f })
            {
                set (ShapeFX::BiasLeft, bias);
                auto b = EffectRig::makeSignal (4410, [position] (int i) { return EffectRig::sine (position + i, 220.0f, 0.5f, 44100.0); });
                position += 4410;
                EffectRig::render (*fx, b, 64);
                peak = juce::jmax (peak, b.getMagnitude (0, 0, b.getNumSamples()));
            }

            EXPECT_LT (peak, 1.5f) << "mode " << mode << ", filters bypassed " << bypassFilters;
        }
    }
}
