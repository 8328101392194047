#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "engine/modules/dsp/DynamicsKernels.h"

using namespace tovik_simple;

namespace dynamics_kernels_test {

/** Runs a constant pair through a kernel n times and returns the last output. */
template <class Kernel>
double runConstant (Kernel& k, double value, int n)
{
    double l = value, r = value;

    for (int i = 0; i < n; ++i)
    {
        l = value;
        r = value;
        k.process (l, r);
    }

    return l;
}

} // namespace dynamics_kernels_test

using dynamics_kernels_test::runConstant;

TEST (DynamicsKernels, DetectorsClampTimesAndReachTheirPoint)
{
    EnvelopeDetector d (0.001, 44100.0);
    EXPECT_DOUBLE_EQ (d.getTimeConstant(), 0.01);

    // After one time constant 1/e of a step remains for the plain detector,
    // 1 % for the limiter's fast one.
    EnvelopeDetector slow (10.0, 1000.0);
    SimpleLimit::FastEnvelope fast (10.0, 1000.0);
    double a = 1.0, b = 1.0;

    for (int i = 0; i < 10; ++i)
    {
        slow.run (0.0, a);
        fast.run (0.0, b);
    }

    EXPECT_NEAR (a, std::exp (-1.0), 1e-12);
    EXPECT_NEAR (b, 0.01, 1e-12);
}

TEST (DynamicsKernels, CompressorReachesItsStaticCurve)
{
    struct Case { double thresholdDb, ratio, inputDb, expectedDb; };

    const Case cases[] = {
        { -20.0, 4.0, 0.0, -15.0 },    // 20 dB over, a quarter of it stays
        { -20.0, 1.0, 0.0, 0.0 },      // ratio 1 leaves the signal alone
        { -20.0, 4.0, -30.0, -30.0 },  // below the threshold: unity
        { -10.0, 2.0, -4.0, -7.0 },
    };

    for (const auto& c : cases)
    {
        SimpleComp comp;
        comp.setSampleRate (44100.0);
        comp.setThreshold (c.thresholdDb);
        comp.setRatio (1.0 / c.ratio);
        comp.resetRuntime();

        const double input = std::pow (10.0, c.inputDb / 20.0);
        const double out = runConstant (comp, input, 44100);
        EXPECT_NEAR (20.0 * std::log10 (out), c.expectedDb, 0.01) << c.thresholdDb << " " << c.ratio << " " << c.inputDb;
    }
}

TEST (DynamicsKernels, CompressorRatioFactorStaysFinite)
{
    // 1 / 0 is what a ratio of 0 gives; none of these may produce inf or NaN.
    for (double factor : { std::numeric_limits<double>::infinity(), 1e30, -1.0, std::nan ("") })
    {
        SimpleComp comp;
        comp.setThreshold (-60.0);
        comp.setRatio (factor);
        comp.resetRuntime();

        for (double in : { 1.0, 0.0, 100.0 })
        {
            const double out = runConstant (comp, in, 2000);
            EXPECT_TRUE (std::isfinite (out)) << factor << " " << in;
            EXPECT_LE (std::abs (out), std::abs (in) + 1e-9) << factor;
        }
    }
}

TEST (DynamicsKernels, GateOpensAboveTheThresholdOnly)
{
    SimpleGate gate;
    gate.setThreshold (-6.0);
    gate.resetRuntime();

    const double threshold = std::exp (-6.0 * 0.11512925464970228);

    // Exactly at the threshold counts as below: the gate stays closed.
    EXPECT_LT (runConstant (gate, threshold, 4410), 1e-6);

    // Above it opens with the attack time.
    EXPECT_NEAR (runConstant (gate, 0.9, 4410), 0.9, 1e-6);

    // Silence closes it with the release time (100 ms): after 1 s nearly shut.
    runConstant (gate, 0.0, 44100);
    EXPECT_LT (gate.getGain(), 1e-4);
}

TEST (DynamicsKernels, LimiterLookaheadFollowsTheAttack)
{
    struct Case { double ms, rate; unsigned expected; };

    const Case cases[] = {
        { 1.0, 44100.0, 44 },
        { 10.0, 44100.0, 441 },
        { 1000.0, 44100.0, 4095 },
        { 0.0, 44100.0, 0 },   // stored as 0.02 ms: 0.88 samples
        { 0.03, 48000.0, 1 },
    };

    for (const auto& c : cases)
    {
        SimpleLimit lim;
        lim.setSampleRate (c.rate);
        lim.setAttack (c.ms);
        EXPECT_EQ (lim.getLookahead(), c.expected) << c.ms << " ms at " << c.rate;
        EXPECT_GE (lim.getAttack(), 0.02);
    }

    // A rate change keeps the look-ahead until the next setAttack().
    SimpleLimit lim;
    lim.setAttack (1.0);
    lim.setSampleRate (96000.0);
    EXPECT_EQ (lim.getLookahead(), 44u);
    lim.setAttack (1.0);
    EXPECT_EQ (lim.getLookahead(), 96u);
}

TEST (DynamicsKernels, LimiterDelaysByItsLookaheadAndHoldsPeaks)
{
    for (double attackMs : { 0.0, 0.03, 1.0, 10.0 })
    {
        SimpleLimit lim;
        lim.setSampleRate (44100.0);
        lim.setAttack (attackMs);
        lim.setRelease (50.0);
        lim.setThreshold (-6.0);
        lim.resetRuntime();

        const int delay = (int) lim.getLookahead();
        const double threshold = std::pow (10.0, -6.0 / 20.0);

        // A quiet impulse comes out exactly look-ahead samples later, unscaled:
        // a look-ahead of 0 is no delay, not a whole ring of 4096.
        std::vector<double> out;

        for (int i = 0; i < 200; ++i)
        {
            double l = i == 10 ? 0.25 : 0.0, r = l;
            lim.process (l, r);
            out.push_back (l);
        }

        for (int i = 0; i < 200; ++i)
            EXPECT_NEAR (out[(size_t) i], i == 10 + delay ? 0.25 : 0.0, 1e-9) << attackMs << " ms, sample " << i;

        // A loud sine: peaks stay within about 1 % of the threshold once settled.
        double peak = 0.0;

        for (int i = 0; i < 44100; ++i)
        {
            double l = 2.0 * std::sin (2.0 * 3.141592653589793 * 100.0 * i / 44100.0), r = l;
            lim.process (l, r);

            if (i > 4410)
                peak = std::max (peak, std::abs (l));
        }

        if (delay > 0)
        {
            EXPECT_LE (peak, threshold * 1.01) << attackMs;
        }

        EXPECT_GT (peak, threshold * 0.9) << attackMs;
    }
}

TEST (DynamicsKernels, SettersIgnoreValuesThatAreNotFiniteAndRatesThatAreNotPositive)
{
    const double nan = std::nan (""), inf = std::numeric_limits<double>::infinity();

    SimpleGate gate;
    SimpleComp comp;
    SimpleLimit limiter;

    struct Case
    {
        const char* what;
        std::function<void()> set;
    };

    const Case cases[] = {
        { "gate attack", [&] { gate.setAttack (nan); } },
        { "gate release", [&] { gate.setRelease (inf); } },
        { "gate threshold", [&] { gate.setThreshold (nan); } },
        { "gate rate", [&] { gate.setSampleRate (nan); } },
        { "gate rate 0", [&] { gate.setSampleRate (0.0); } },
        { "compressor attack", [&] { comp.setAttack (-inf); } },
        { "compressor threshold", [&] { comp.setThreshold (nan); } },
        { "compressor rate", [&] { comp.setSampleRate (-44100.0); } },
        { "limiter threshold", [&] { limiter.setThreshold (nan); } },
        { "limiter attack", [&] { limiter.setAttack (inf); } },
        { "limiter release", [&] { limiter.setRelease (nan); } },
        { "limiter rate", [&] { limiter.setSampleRate (inf); } },
    };

    const auto settings = [&]
    {
        return std::vector<double> { gate.getAttack(), gate.getRelease(), gate.getThreshold(), gate.getSampleRate(),
                                     comp.getAttack(), comp.getThreshold(), comp.getSampleRate(),
                                     limiter.getThreshold(), limiter.getAttack(), limiter.getRelease(),
                                     (double) limiter.getLookahead(), limiter.getSampleRate() };
    };

    for (const auto& c : cases)
    {
        const auto before = settings();
        c.set();
        EXPECT_EQ (settings(), before) << c.what;
    }

    gate.resetRuntime();
    comp.resetRuntime();
    limiter.resetRuntime();

    for (double in : { 0.5, 0.0, 2.0 })
    {
        EXPECT_TRUE (std::isfinite (runConstant (gate, in, 500))) << in;
        EXPECT_TRUE (std::isfinite (runConstant (comp, in, 500))) << in;
        EXPECT_TRUE (std::isfinite (runConstant (limiter, in, 500))) << in;
    }
}

TEST (DynamicsKernels, LimiterThresholdFarOutsideTheScaleStaysFinite)
{
    // A threshold whose linear value is 0 would divide 0 by 0 on silence.
    for (double dB : { -1.0e30, -5000.0, 5000.0, 1.0e30 })
    {
        SimpleLimit limiter;
        limiter.setThreshold (dB);
        limiter.resetRuntime();
        EXPECT_EQ (std::abs (limiter.getThreshold()), SimpleLimit::maxThresholdDb) << dB;

        for (double in : { 0.0, 0.5, 0.0 })
        {
            const double out = runConstant (limiter, in, 100);
            EXPECT_TRUE (std::isfinite (out)) << dB << " " << in;
            EXPECT_LE (std::abs (out), std::abs (in) + 1e-9) << dB << " " << in;
        }
    }
}
