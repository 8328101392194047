#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace orva::test {

/** Uniform noise in ±amplitude, decaying exponentially over decayLength samples when that is above 0. */
inline std::vector<float> randomSignal (size_t n, unsigned seed, float decayLength = 0.0f, float amplitude = 1.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> v (n);

    for (size_t i = 0; i < n; ++i)
        v[i] = dist (rng) * (decayLength > 0.0f ? std::exp (-(float) i / decayLength) : 1.0f);

    return v;
}

/** A decaying random response of unit energy, so that the output keeps the input's level. */
inline std::vector<float> randomImpulse (size_t n, unsigned seed, float decayLength)
{
    auto h = randomSignal (n, seed, decayLength);
    double energy = 0.0;

    for (auto s : h)
        energy += (double) s * s;

    for (auto& s : h)
        s = (float) (s / std::sqrt (energy));

    return h;
}

// The reference sums below are the slowest part of the tests that use them
// when compiled with the checking builds' instrumentation; they are plain
// arithmetic on local arrays, so they are compiled optimised and unchecked.
#if defined(__clang__)
 #define OV_TEST_REFERENCE_MATH __attribute__ ((no_sanitize ("address", "thread", "undefined")))
#elif defined(__GNUC__)
 #define OV_TEST_REFERENCE_MATH __attribute__ ((optimize ("O3"), no_sanitize ("address", "thread", "undefined")))
#else
 #define OV_TEST_REFERENCE_MATH
#endif

/** y[n] = sum of h[k] * x[n - k] over k = 0 ... min (n, hn - 1), each sum taken in that order. */
OV_TEST_REFERENCE_MATH inline void directConvolutionSums (const float* x, size_t xn, const float* h, size_t hn, double* y)
{
    for (size_t n = 0; n < xn; ++n)
        y[n] = 0.0;

    for (size_t k = 0; k < hn && k < xn; ++k)
    {
        const double hk = (double) h[k];

        for (size_t n = k; n < xn; ++n)
            y[n] += hk * (double) x[n - k];
    }
}

/** x convolved with h in the time domain, as long as x. */
inline std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);
    directConvolutionSums (x.data(), x.size(), h.data(), h.size(), y.data());
    return y;
}

/** The largest difference between y and expected from sample `from` on. */
inline double maxError (const std::vector<float>& y, const std::vector<double>& expected, size_t from = 0)
{
    double e = 0.0;

    for (size_t i = from; i < y.size(); ++i)
        e = std::max (e, std::abs ((double) y[i] - expected[i]));

    return e;
}

} // namespace orva::test
