#pragma once

// Magnitudes of a Blackman-Harris windowed real signal, by a radix-2 FFT.

#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace orva::test {

/** Bin i lies at i × rate / n (n a power of two); the window's side lobes
    lie 92 dB down. */
template <typename Sample>
std::vector<double> windowedSpectrum (const Sample* samples, size_t n)
{
    constexpr double pi = 3.14159265358979323846;
    std::vector<std::complex<double>> a (n);

    for (size_t i = 0; i < n; ++i)
    {
        const auto p = 2.0 * pi * (double) i / (double) n;
        a[i] = (double) samples[i] * (0.35875 - 0.48829 * std::cos (p) + 0.14128 * std::cos (2 * p) - 0.01168 * std::cos (3 * p));
    }

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;

        for (; j & bit; bit >>= 1)
            j ^= bit;

        j ^= bit;

        if (i < j)
            std::swap (a[i], a[j]);
    }

    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto w = std::polar (1.0, -2.0 * pi / (double) len);

        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk (1.0);

            for (size_t k = 0; k < len / 2; ++k, wk *= w)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }

    std::vector<double> magnitudes (n / 2);

    for (size_t i = 0; i < n / 2; ++i)
        magnitudes[i] = std::abs (a[i]);

    return magnitudes;
}

} // namespace orva::test
