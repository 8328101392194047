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

/** x convolved with h in the time domain, as long as x. */
inline std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);

    for (size_t n = 0; n < x.size(); ++n)
    {
        double sum = 0.0;

        for (size_t k = 0; k < h.size() && k <= n; ++k)
            sum += (double) h[k] * x[n - k];

        y[n] = sum;
    }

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
