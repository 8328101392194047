/*
 * Checks two transforms against known results. RealFFT is set to one size by init, keeps real and
 * imaginary parts in separate arrays, and its inverse gives the signal back. MultiSizeFFT takes a
 * size with each call, works in place on a packed array, and its inverse leaves a factor of the
 * length.
 */
#include "platform/RealFFT.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace orva {
namespace {

TEST (RealFFT, ForwardMatchesTheDftAndInverseRestoresTheSignal)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (size_t n : { 2u, 8u, 64u, 1024u, 32768u })
    {
        SCOPED_TRACE (n);
        RealFFT fft;
        ASSERT_TRUE (fft.init (n));
        ASSERT_EQ (fft.getNumBins(), n / 2 + 1);

        std::vector<float> x (n), re (n / 2 + 1), im (n / 2 + 1), back (n);

        for (auto& s : x)
            s = dist (rng);

        fft.forward (x.data(), re.data(), im.data());

        // A few bins against the plain sum.
        for (size_t k : { (size_t) 0, n / 4, n / 2 })
        {
            double sr = 0.0, si = 0.0;

            for (size_t i = 0; i < n; ++i)
            {
                // Reducing k * i modulo n keeps the angle within one turn, so large products cost
                // no precision: for n = 8, k = 2, i = 5, the 10 becomes 2 and w is -pi / 2.
                const double w = -2.0 * M_PI * (double) (k * i % n) / (double) n;
                sr += x[i] * std::cos (w);
                si += x[i] * std::sin (w);
            }

            // The tolerance grows with the square root of the length: about 0.032 for 1024
            // samples.
            EXPECT_NEAR (re[k], sr, 1e-3 * std::sqrt ((double) n));
            EXPECT_NEAR (im[k], si, 1e-3 * std::sqrt ((double) n));
        }

        fft.inverse (re.data(), im.data(), back.data());

        for (size_t i = 0; i < n; ++i)
            ASSERT_NEAR (back[i], x[i], 1e-5f);
    }
}

TEST (RealFFT, SizesThatAreNotPowersOfTwoAreRefused)
{
    for (size_t n : { 1u, 3u, 48u, 1000u })
    {
        SCOPED_TRACE (n);
        RealFFT fft;
        test::CapturingLogger log;
        EXPECT_FALSE (fft.init (n));
        EXPECT_EQ (fft.getSize(), 0u);
        ASSERT_EQ (log.lines.size(), 1);
        EXPECT_TRUE (log.lines[0].contains ("refused"));

        // An empty transform leaves the output alone.
        std::vector<float> x (n, 1.0f), re (n + 1, 5.0f), im (n + 1, 5.0f);
        fft.forward (x.data(), re.data(), im.data());
        // Transforming the ones would put their sum n here; none of the sizes is 5, so the marker
        // can't pass for a result.
        EXPECT_EQ (re[0], 5.0f);
    }

    RealFFT fft;
    ASSERT_TRUE (fft.init (16));
    // A refused size also drops the 16 set before it, while 0 is accepted.
    EXPECT_FALSE (fft.init (48));
    EXPECT_EQ (fft.getSize(), 0u);
    EXPECT_TRUE (fft.init (0));
}

TEST (MultiSizeFFT, PacksTheSpectrumUnscaled)
{
    MultiSizeFFT fft;

    struct Case { std::vector<float> in, out; };
    // Packed order: bin 0, bin n / 2, then real and imaginary part of bin 1 and so on. { 0, 1, 0,
    // -1 } has only bin 1, at -2i, hence the -2 in element 3.
    const Case cases[] = {
        { { 1, 0, 0, 0 }, { 1, 1, 1, 0 } },
        { { 1, 1, 1, 1 }, { 4, 0, 0, 0 } },
        { { 0, 1, 0, -1 }, { 0, 0, 0, -2 } },
        { { 1, -1 }, { 0, 2 } },
    };

    for (const auto& c : cases)
    {
        auto data = c.in;
        ASSERT_TRUE (fft.realFFT (data.data(), (int) data.size()));

        for (size_t i = 0; i < data.size(); ++i)
            EXPECT_NEAR (data[i], c.out[i], 1e-6f) << "element " << i;

        ASSERT_TRUE (fft.realInverseFFT (data.data(), (int) data.size()));

        // { 1, 1, 1, 1 } comes back as four 4s.
        for (size_t i = 0; i < data.size(); ++i)
            EXPECT_NEAR (data[i], c.in[i] * (float) data.size(), 1e-5f);
    }

    // A cosine of bin 3 of 16 lands in elements 6 and 7 only.
    std::vector<float> cosine (16);

    for (int i = 0; i < 16; ++i)
        cosine[(size_t) i] = (float) std::cos (2.0 * M_PI * 3.0 * i / 16.0);

    ASSERT_TRUE (fft.realFFT (cosine.data(), 16));

    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR (cosine[(size_t) i], i == 6 ? 8.0f : 0.0f, 1e-5f) << i;
}

TEST (MultiSizeFFT, SizesOutsideTwoTo32768AreNotTransformed)
{
    MultiSizeFFT fft;
    test::CapturingLogger log;

    for (int n : { 0, 1, 48, 1000, 65536 })
    {
        SCOPED_TRACE (n);
        std::vector<float> data ((size_t) std::max (n, 1), 0.25f);
        EXPECT_FALSE (fft.realFFT (data.data(), n));
        EXPECT_FALSE (fft.realInverseFFT (data.data(), n));

        for (auto s : data)
            ASSERT_EQ (s, 0.25f);
    }

    // Told once, not at every refused call.
    ASSERT_EQ (log.lines.size(), 1);
    // The line names 0 because that size is tried first; the nine refusals after it add nothing.
    EXPECT_TRUE (log.lines[0].contains ("FFT of 0 samples refused"));

    std::vector<float> largest (32768, 1.0f);
    EXPECT_TRUE (fft.realFFT (largest.data(), 32768));
    EXPECT_FLOAT_EQ (largest[0], 32768.0f);
}

} // namespace
} // namespace orva
