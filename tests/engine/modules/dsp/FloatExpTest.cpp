#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/modules/dsp/FloatExp.h"

using namespace orva;

namespace {

std::uint32_t bitsOf (float f)
{
    std::uint32_t b;
    std::memcpy (&b, &f, sizeof (b));
    return b;
}

/** Inputs whose exponential lies next to halfway between two floats: where
    a rounding of the polynomial's value could fall either way. */
std::vector<double> nearHalfways()
{
    std::vector<double> xs;

    for (float f = 0.13f; f < 7.9f; f *= 1.37f)
    {
        const double halfway = 0.5 * ((double) f + (double) std::nextafter (f, 10.0f));

        for (double nudge : { -4.0e-16, -1.0e-16, 0.0, 1.0e-16, 4.0e-16 })
            xs.push_back (std::log (halfway * (1.0 + nudge)));
    }

    return xs;
}

std::vector<double> randomIn (double low, double high, int n)
{
    std::mt19937_64 rng (11);
    std::uniform_real_distribution<double> d (low, high);
    std::vector<double> xs;

    for (int i = 0; i < n; ++i)
        xs.push_back (d (rng));

    return xs;
}

/** The gains of peaks from 0 to 1 in decibels -18 .. +18, every 997th float. */
std::vector<double> peakGains()
{
    std::vector<double> xs;

    for (std::uint32_t b = 0; b <= 0x3f800000u; b += 997)
    {
        float p;
        std::memcpy (&p, &b, sizeof (p));
        xs.push_back ((-18.0 + 36.0 * (double) p) * (0.05 * 2.302585092994045684));
    }

    return xs;
}

} // namespace

// Both forms give (float) std::exp (x) bit for bit, in the range the
// polynomial covers, at its edges, next to float roundings and outside it.
TEST (FloatExp, GivesTheLibraryFloatForEveryInput)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();

    const struct
    {
        std::string name;
        std::vector<double> xs;
    } cases[] = {
        { "peak gains", peakGains() },
        { "random within the range", randomIn (-80.0, 80.0, 200000) },
        { "random small", randomIn (-1.0e-3, 1.0e-3, 20000) },
        { "next to halfway", nearHalfways() },
        { "edges and beyond", { -80.0, 80.0, std::nextafter (80.0, 100.0), std::nextafter (-80.0, -100.0), -87.3, 88.7, 89.0, -104.0,
                                -745.2, 709.8, 1.0e308, -1.0e308, 0.0, -0.0, 1.0e-300, -11.512925464970229, inf, -inf, nan } },
    };

    for (const auto& c : cases)
    {
        std::vector<float> batch (c.xs.size());
        exactFloatExps (c.xs.data(), 1.0, batch.data(), (int) c.xs.size());
        int wrong = 0, wrongBatch = 0;

        for (size_t i = 0; i < c.xs.size(); ++i)
        {
            const auto expected = bitsOf ((float) std::exp (c.xs[i]));
            wrong += bitsOf (exactFloatExp (c.xs[i])) != expected ? 1 : 0;
            wrongBatch += bitsOf (batch[i]) != expected ? 1 : 0;
        }

        EXPECT_EQ (wrong, 0) << c.name;
        EXPECT_EQ (wrongBatch, 0) << c.name;
    }
}

// The batch form scales first, and an odd count ends on the scalar form.
TEST (FloatExp, TheBatchScalesEachValueAndTakesAnyCount)
{
    const std::vector<double> decibels { -18.0, -6.0, 0.0, 0.1, 6.0206, 12.5, 18.0 };
    const double scale = 0.05 * 2.302585092994045684;

    for (int n = 0; n <= (int) decibels.size(); ++n)
    {
        std::vector<float> out ((size_t) n + 1, -1.0f);
        exactFloatExps (decibels.data(), scale, out.data(), n);

        for (int i = 0; i < n; ++i)
            EXPECT_EQ (bitsOf (out[(size_t) i]), bitsOf ((float) std::exp (decibels[(size_t) i] * scale))) << n << " values, #" << i;

        EXPECT_EQ (out[(size_t) n], -1.0f) << "written past " << n;
    }
}
