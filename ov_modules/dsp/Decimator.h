#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace orva {

/** Brings a signal made at four times the rate back to the rate: a 96-tap
    linear-phase low-pass (Kaiser-windowed sinc: flat to a third of the output
    rate, 2 dB down at 0.375 of it, at least 70 dB down from the output's
    Nyquist frequency on), read once for every four samples pushed. Delays by
    47.5 input samples.

    A plain value object: no allocation, no locks; one thread at a time.
*/
class Decimator4
{
public:
    static constexpr int factor = 4;
    static constexpr int numTaps = 96;

    /** Computes the shared taps on first use, so construct one before the audio thread does. */
    Decimator4() noexcept { taps(); }

    void reset() noexcept { std::fill (history.begin(), history.end(), 0.0f); position = 0; }

    void push (float x) noexcept
    {
        history[(size_t) position] = history[(size_t) (position + numTaps)] = x;
        position = position + 1 < numTaps ? position + 1 : 0;
    }

    /** The filtered sample at the last one pushed. */
    float output() const noexcept
    {
        const auto* h = taps().data();
        const auto* x = history.data() + position;

        // eight running sums, which the compiler keeps in vector registers
        float sums[8] = {};

        static_assert (numTaps % 8 == 0);

        for (int i = 0; i < numTaps; i += 8)
            for (int j = 0; j < 8; ++j)
                sums[j] += h[i + j] * x[i + j];

        return ((sums[0] + sums[4]) + (sums[1] + sums[5])) + ((sums[2] + sums[6]) + (sums[3] + sums[7]));
    }

    /** The last sample pushed, unfiltered. */
    float newest() const noexcept { return history[(size_t) (position + numTaps - 1)]; }

    static const std::array<float, numTaps>& taps() noexcept
    {
        static const auto t = makeTaps();
        return t;
    }

private:
    static std::array<float, numTaps> makeTaps() noexcept
    {
        constexpr double pi = 3.14159265358979323846;
        constexpr double cutoff = 0.40625 / factor;  // half gain, in cycles per input sample
        constexpr double beta = 7.0;
        constexpr double centre = (numTaps - 1) * 0.5;

        const auto bessel0 = [] (double x)
        {
            double sum = 1.0, term = 1.0;

            for (int k = 1; k < 40; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }

            return sum;
        };

        std::array<double, numTaps> h {};
        double total = 0.0;

        for (int i = 0; i < numTaps; ++i)
        {
            const auto x = (double) i - centre;
            const auto r = x / centre;
            const auto window = bessel0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / bessel0 (beta);
            h[(size_t) i] = std::sin (2.0 * pi * cutoff * x) / (pi * x) * window;
            total += h[(size_t) i];
        }

        std::array<float, numTaps> t {};

        for (size_t i = 0; i < t.size(); ++i)
            t[i] = (float) (h[i] / total);

        return t;
    }

    std::array<float, 2 * numTaps> history {};
    int position = 0;
};

} // namespace orva
