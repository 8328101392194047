#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>

#include "engine/modules/effects/filters_eq/CurveEq.h"
#include "tests/engine/core/TestEngine.h"

using namespace orva;
using orva::test::TestController;

namespace curve_eq_test {

juce::AudioSampleBuffer makeEqTone (double hz, int numSamples, double rate = 44100.0)
{
    juce::AudioSampleBuffer b (2, numSamples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));

    return b;
}

struct CurveEqFixture : ::testing::Test
{
    CurveEqFixture() { eq->prepareToPlay (44100.0, 512); }

    /** Level change in dB on a steady sine, measured on the second half of a second. */
    double gainAt (double hz)
    {
        auto b = makeEqTone (hz, 44032);
        const auto in = b;

        for (int s = 0; s < b.getNumSamples(); s += 512)
            eq->applyEffect (b, s, 512);

        return 20.0 * std::log10 (b.getRMSLevel (0, 22016, 22016) / in.getRMSLevel (0, 22016, 22016));
    }

    TestController tc;
    std::unique_ptr<CurveEq> eq = std::make_unique<CurveEq> (&tc, "EQ");
};

} // namespace curve_eq_test

using namespace curve_eq_test;

TEST_F (CurveEqFixture, WithoutBandsTheSignalPassesBitForBit)
{
    auto b = makeEqTone (1234.0, 1000);
    const auto in = b;
    eq->applyEffect (b, 0, 1000);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (b.getSample (c, i), in.getSample (c, i));

    EXPECT_EQ (eq->getNumParameters(), 6);
    EXPECT_EQ (eq->getAttribute (0), 0.0f) << "no band reads 0";
    EXPECT_EQ (eq->getAttribute (-1), 0.0f);
    eq->setAttribute (2, 5.0f, juce::dontSendNotification);  // ignored
}

TEST_F (CurveEqFixture, BandsFilterAndReadBackTheirLimitedValues)
{
    eq->addFilterBand (1000.0, 12.0);
    ASSERT_EQ (eq->getNumFilterBands(), 1);
    EXPECT_EQ (eq->getAttribute (CurveEq::BandType), (float) StaticBiquadSubType::Peak);
    EXPECT_NEAR (gainAt (1000.0), 12.0, 0.1);
    EXPECT_NEAR (gainAt (50.0), 0.0, 0.1);

    struct Case { int parameter; float written; float readBack; float tolerance; };
    const Case cases[] = {
        { CurveEq::BandGain, 30.0f, 25.105f, 0.01f },     // factor 18 at most
        { CurveEq::BandGain, -100.0f, -100.0f, 0.0f },    // factor 0
        { CurveEq::BandGain, -6.0f, -6.0f, 1e-4f },
        { CurveEq::BandFreq, 50000.0f, 20000.0f, 0.0f },
        { CurveEq::BandQ, 0.1f, 0.3f, 1e-6f },
        { CurveEq::BandEnabled, 0.4f, 0.0f, 0.0f },
        { CurveEq::BandEnabled, 0.5f, 1.0f, 0.0f },
        { CurveEq::BandType, 2.7f, 2.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        eq->setAttribute (c.parameter, c.written, juce::dontSendNotification);
        EXPECT_NEAR (eq->getAttribute (c.parameter), c.readBack, c.tolerance) << c.parameter << " <- " << c.written;

        if (c.parameter == CurveEq::BandGain && c.written <= -100.0f)
        {
            EXPECT_EQ (eq->getFilterBand (0)->getTargetGain(), 0.0) << "-100 dB is a factor of 0";
        }
    }

    // A disabled band is skipped.
    eq->setAttribute (CurveEq::BandEnabled, 0.0f, juce::dontSendNotification);
    auto b = makeEqTone (100.0, 512);
    const auto in = b;
    eq->applyEffect (b, 0, 512);
    EXPECT_EQ (b.getSample (0, 300), in.getSample (0, 300));
}

TEST_F (CurveEqFixture, RemovingABandShiftsTheLaterOnes)
{
    for (double f : { 100.0, 1000.0, 5000.0 })
        eq->addFilterBand (f, 3.0);

    eq->removeFilterBand (0);
    ASSERT_EQ (eq->getNumFilterBands(), 2);
    EXPECT_EQ (eq->getAttribute (CurveEq::BandFreq), 1000.0f);
    EXPECT_EQ (eq->getAttribute (5 + CurveEq::BandFreq), 5000.0f);

    eq->removeFilterBand (7);
    EXPECT_EQ (eq->getNumFilterBands(), 2);
}

TEST_F (CurveEqFixture, RestoreThenExportKeepsEveryBandValue)
{
    eq->prepareToPlay (48000.0, 512);

    juce::ValueTree v ("Processor");
    v.setProperty ("Type", "CurveEq", nullptr);
    v.setProperty ("ID", "EQ", nullptr);
    v.setProperty ("NumFilters", 2, nullptr);
    const double values[] = { 6.0, 440.0, 2.0, 1.0, 4.0,
                              -3.0, 8000.0, 0.7, 0.0, 3.0 };

    for (int i = 0; i < 10; ++i)
        v.setProperty ("Band" + juce::String (i), values[i], nullptr);

    v.setProperty ("FFTEnabled", true, nullptr);
    eq->restoreFromValueTree (v);

    ASSERT_EQ (eq->getNumFilterBands(), 2);
    EXPECT_EQ (eq->getFilterBand (0)->getSampleRate(), 48000.0) << "restored bands run at the engine's rate";
    EXPECT_EQ (eq->getFilterBand (1)->getType(), StaticBiquadSubType::HighShelf);
    EXPECT_FALSE (eq->getFilterBand (1)->enabled);
    EXPECT_EQ (eq->getFFTBuffer().getCurrentSize(), CurveEq::fftBufferSize);

    const auto out = eq->exportAsValueTree();
    EXPECT_EQ ((int) out.getProperty ("NumFilters"), 2);
    EXPECT_TRUE ((bool) out.getProperty ("FFTEnabled"));

    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR ((double) out.getProperty ("Band" + juce::String (i)), values[i], 1e-5) << i;

    EXPECT_FALSE (out.hasProperty ("Band10"));

    // A tree without bands empties the EQ and turns the tap off.
    juce::ValueTree empty ("Processor");
    eq->restoreFromValueTree (empty);
    EXPECT_EQ (eq->getNumFilterBands(), 0);
    EXPECT_EQ (eq->getFFTBuffer().getRequestedSize(), 0);
}

/** A damaged state restores a bounded EQ: the band count is read without an
    undefined conversion and limited to maxFilterBands; band values that are
    not finite are refused (the band keeps its own) and the others limited.
*/
TEST_F (CurveEqFixture, DamagedStatesRestoreABoundedEq)
{
    struct Case { juce::var numFilters; int bands; };
    const Case cases[] = {
        { 1000, CurveEq::maxFilterBands },
        { 1.0e300, CurveEq::maxFilterBands },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
        { -3, 0 },
        { "2", 2 },
        { 2.9, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) (&c - cases));

        juce::ValueTree v ("Processor");
        v.setProperty ("NumFilters", c.numFilters, nullptr);

        for (int band = 0; band < 40; ++band)
        {
            const int first = band * CurveEq::numBandParameters;
            v.setProperty ("Band" + juce::String (first + CurveEq::BandGain), std::numeric_limits<double>::quiet_NaN(), nullptr);
            v.setProperty ("Band" + juce::String (first + CurveEq::BandFreq), 1.0e30, nullptr);
            v.setProperty ("Band" + juce::String (first + CurveEq::BandQ), -5.0, nullptr);
            v.setProperty ("Band" + juce::String (first + CurveEq::BandEnabled), 7.0, nullptr);
            v.setProperty ("Band" + juce::String (first + CurveEq::BandType), 99.0, nullptr);
        }

        eq->restoreFromValueTree (v);
        ASSERT_EQ (eq->getNumFilterBands(), c.bands);

        if (c.bands == 0)
            continue;

        const int last = (c.bands - 1) * CurveEq::numBandParameters;
        EXPECT_EQ (eq->getAttribute (last + CurveEq::BandGain), 0.0f);
        EXPECT_EQ (eq->getAttribute (last + CurveEq::BandFreq), 20000.0f);
        EXPECT_NEAR (eq->getAttribute (last + CurveEq::BandQ), 0.3f, 1e-6f);
        EXPECT_EQ (eq->getAttribute (last + CurveEq::BandEnabled), 1.0f);
        EXPECT_EQ (eq->getAttribute (last + CurveEq::BandType), (float) StaticBiquadSubType::ResoLow);

        auto b = makeEqTone (1000.0, 512);
        eq->applyEffect (b, 0, 512);

        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (b.getSample (0, i))) << i;
    }
}

/** Each value of a band refused (no float holds 1e300): what the band keeps
    exports within the ranges, and restores to the same export. */
TEST_F (CurveEqFixture, ABandOfRefusedValuesRestoresToItsOwnExport)
{
    juce::ValueTree v ("Processor");
    v.setProperty ("NumFilters", 1, nullptr);

    for (int i = 0; i < CurveEq::numBandParameters; ++i)
        v.setProperty ("Band" + juce::String (i), 1.0e300, nullptr);

    eq->restoreFromValueTree (v);
    ASSERT_EQ (eq->getNumFilterBands(), 1);

    const auto exported = eq->exportAsValueTree();
    const auto type = (double) exported.getProperty ("Band" + juce::String (CurveEq::BandType));
    EXPECT_GE (type, 0.0);
    EXPECT_LE (type, (double) StaticBiquadSubType::ResoLow);

    eq->restoreFromValueTree (exported);
    EXPECT_TRUE (eq->exportAsValueTree().isEquivalentTo (exported));
}

/** Bands added from the editor: values that are not finite leave the
    filter's own, and the list stops at maxFilterBands.
*/
TEST_F (CurveEqFixture, AddedBandsAreFiniteAndBounded)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    ASSERT_TRUE (eq->addFilterBand (nan, nan));
    ASSERT_TRUE (eq->addFilterBand (inf, -inf));

    for (int band = 0; band < 2; ++band)
    {
        EXPECT_EQ (eq->getAttribute (band * CurveEq::numBandParameters + CurveEq::BandFreq), 1000.0f) << band;
        EXPECT_EQ (eq->getAttribute (band * CurveEq::numBandParameters + CurveEq::BandGain), 0.0f) << band;
    }

    EXPECT_NEAR (gainAt (1000.0), 0.0, 0.01) << "a peak at 0 dB";

    while (eq->getNumFilterBands() < CurveEq::maxFilterBands)
        ASSERT_TRUE (eq->addFilterBand (500.0, 1.0));

    EXPECT_FALSE (eq->addFilterBand (500.0, 1.0));
    EXPECT_EQ (eq->getNumFilterBands(), CurveEq::maxFilterBands);
}

namespace curve_eq_test {

/** A few partials of a piano chord, the highest near the top at 22.05 kHz. */
juce::AudioSampleBuffer makeChord (double rate, int numSamples)
{
    juce::AudioSampleBuffer b (2, numSamples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            double x = 0.0;

            for (const double hz : { 65.0, 392.0, 4186.0, 8372.0, 10500.0 })
                x += 0.05 * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);

            b.setSample (c, i, (float) x);
        }

    return b;
}

/** Two bands at 200 Hz and 8 kHz moved to the top: resonant low pass (or
    peak) at 20 kHz, the highest Q and gain. */
void moveToTheTop (CurveEq& eq, int type)
{
    for (int band = 0; band < 2; ++band)
    {
        eq.setAttribute (band * CurveEq::numBandParameters + CurveEq::BandGain, CurveEq::maxGainDecibels, juce::dontSendNotification);
        eq.setAttribute (band * CurveEq::numBandParameters + CurveEq::BandFreq, 20000.0f, juce::dontSendNotification);
        eq.setAttribute (band * CurveEq::numBandParameters + CurveEq::BandQ, 9.999f, juce::dontSendNotification);
        eq.setAttribute (band * CurveEq::numBandParameters + CurveEq::BandType, (float) type, juce::dontSendNotification);
    }
}

} // namespace curve_eq_test

/** A change heard while playing glides over the same time at every host
    block: the output at host blocks 1 and 4096 is the output at 64. At
    22.05 kHz a glide of 5 samples (host block 1) sent the resonances of two
    bands through the chord's partials and peaked near 10.
*/
TEST_F (CurveEqFixture, ChangesGlideAlikeAtEveryHostBlock)
{
    constexpr double rate = 22050.0;
    const int numSamples = 8192;

    for (const int type : { (int) StaticBiquadSubType::Peak, (int) StaticBiquadSubType::ResoLow })
    {
        SCOPED_TRACE (type);
        std::vector<juce::AudioSampleBuffer> outputs;

        for (const int hostBlock : { 64, 1, 4096 })
        {
            auto e = std::make_unique<CurveEq> (&tc, "EQ2");
            e->prepareToPlay (rate, hostBlock);
            ASSERT_TRUE (e->addFilterBand (200.0, 0.0));
            ASSERT_TRUE (e->addFilterBand (8000.0, 0.0));

            auto b = makeChord (rate, numSamples);

            for (int s = 0; s < numSamples; s += hostBlock)
            {
                if (s == 4096)
                    moveToTheTop (*e, type);

                e->applyEffect (b, s, juce::jmin (hostBlock, numSamples - s));
            }

            outputs.push_back (b);
        }

        for (size_t o = 1; o < outputs.size(); ++o)
            for (int i = 0; i < numSamples; ++i)
                ASSERT_NEAR (outputs[o].getSample (0, i), outputs[0].getSample (0, i), 1.0e-4f) << "output " << o << ", sample " << i;
    }
}

/** Bands switched off, moved to the top and switched on again start there:
    no glide from where they were. Two resonant bands gliding up from 200 Hz
    at 22.05 kHz peaked at 33 on the chord that peaks at 0.6 when they start
    at the top. */
TEST_F (CurveEqFixture, BandsSwitchedOnStartAtTheirSettings)
{
    constexpr double rate = 22050.0;
    const int numSamples = 8192;

    const auto peakAfter = [&] (bool switchedOff)
    {
        auto e = std::make_unique<CurveEq> (&tc, "EQ2");
        e->prepareToPlay (rate, 64);
        e->addFilterBand (200.0, 0.0);
        e->addFilterBand (8000.0, 0.0);

        auto b = makeChord (rate, numSamples);

        for (int s = 0; s < numSamples; s += 64)
        {
            if (s == 2048)
            {
                for (int band = 0; band < 2 && switchedOff; ++band)
                    e->setAttribute (band * CurveEq::numBandParameters + CurveEq::BandEnabled, 0.0f, juce::dontSendNotification);

                moveToTheTop (*e, StaticBiquadSubType::ResoLow);
            }

            if (s == 4096)
                for (int band = 0; band < 2; ++band)
                    e->setAttribute (band * CurveEq::numBandParameters + CurveEq::BandEnabled, 1.0f, juce::dontSendNotification);

            e->applyEffect (b, s, 64);
        }

        return b.getMagnitude (0, 4096, numSamples - 4096);
    };

    EXPECT_LE (peakAfter (true), peakAfter (false) * 1.01f);
}

/** No band rises above the highest gain factor, 18, at any frequency: the
    shelves at Q 10 overshot to 170 near their corner and the resonant low
    pass rose to 30. The Q reads back as set. */
TEST_F (CurveEqFixture, NoBandRisesAboveTheHighestGain)
{
    using M = StaticBiquadSubType;

    for (const double rate : { 22050.0, 44100.0, 192000.0 })
    {
        for (const int mode : { (int) M::LowShelf, (int) M::HighShelf, (int) M::Peak, (int) M::ResoLow })
        {
            for (const float q : { 1.0f, 9.999f })
            {
                for (const float hz : { 1000.0f, 20000.0f })
                {
                    SCOPED_TRACE (juce::String (rate) + " Hz, mode " + juce::String (mode) + ", Q " + juce::String (q) + ", at " + juce::String (hz));
                    auto e = std::make_unique<CurveEq> (&tc, "EQ2");
                    e->prepareToPlay (rate, 512);
                    ASSERT_TRUE (e->addFilterBand (hz, CurveEq::maxGainDecibels));
                    e->setAttribute (CurveEq::BandType, (float) mode, juce::dontSendNotification);
                    e->setAttribute (CurveEq::BandQ, q, juce::dontSendNotification);
                    EXPECT_FLOAT_EQ (e->getAttribute (CurveEq::BandQ), q);

                    // Past the glide from the band's first settings.
                    auto b = makeEqTone (100.0, 512, rate);

                    for (int block = 0; block < 100; ++block)
                        e->applyEffect (b, 0, 512);

                    const float* c = e->getFilterBand (0)->getCoefficients().coefficients;
                    double highest = 0.0;

                    for (int k = 1; k < 4000; ++k)
                    {
                        const auto z = std::polar (1.0, -juce::MathConstants<double>::pi * k / 4000.0);
                        const auto h = ((double) c[0] + (double) c[1] * z + (double) c[2] * z * z) / (1.0 + (double) c[3] * z + (double) c[4] * z * z);
                        highest = juce::jmax (highest, std::abs (h));
                    }

                    EXPECT_LE (highest, 18.0 * 1.03);
                }
            }
        }
    }
}
