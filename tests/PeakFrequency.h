/*
 * Finds the exact frequency of a tone near a known guess by trying candidates: the samples are
 * windowed once, then correlated with a rotating phasor at each candidate, and the strongest wins.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <complex>
#include <vector>

namespace orva::test {

/** The frequency with the largest Hann-windowed spectrum magnitude within
    +-rangeCents of the guess, on a 0.1-cent grid. */
inline double peakFrequency (const float* samples, size_t n, double rate, double guess, double rangeCents = 30.0)
{
    std::vector<double> x (n);

    // The window divides by n - 1, so n must be at least 2.
    for (size_t i = 0; i < n; ++i)
        x[i] = samples[i] * (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) (n - 1)));

    auto magnitude = [&] (double f)
    {
        const auto w = 2.0 * juce::MathConstants<double>::pi * f / rate;
        const std::complex<double> step (std::cos (w), -std::sin (w));
        std::complex<double> turn (1.0, 0.0), sum;

        for (size_t i = 0; i < n; ++i)
        {
            sum += x[i] * turn;
            turn *= step;
        }

        // The squared magnitude ranks the candidates in the same order without a square root.
        return std::norm (sum);
    };

    double best = guess, bestMagnitude = -1.0;
    const auto steps = (int) std::lround (rangeCents * 10.0);

    for (int tenths = -steps; tenths <= steps; ++tenths)
    {
        // An octave is 1200 cents, so 12000 tenths: the default range runs from -300 to 300, 601
        // candidates.
        const auto f = guess * std::pow (2.0, tenths / 12000.0);

        if (const auto m = magnitude (f); m > bestMagnitude)
        {
            bestMagnitude = m;
            best = f;
        }
    }

    return best;
}

} // namespace orva::test
