#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
 #include <immintrin.h>
 #define OV_DECIMATOR_AVX 1
#endif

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
    Decimator4() noexcept
    {
        taps();
        usesAvx();
    }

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

        return sum (sums);
    }

    /** The last sample pushed, unfiltered. */
    float newest() const noexcept { return history[(size_t) (position + numTaps - 1)]; }

    //==============================================================================
    // Blocks: the history, then the new samples after it in one buffer

    /** The numTaps samples pushed last, oldest first. */
    void copyHistory (float* dest) const noexcept
    {
        std::copy (history.begin() + position, history.begin() + position + numTaps, dest);
    }

    /** Takes numTaps samples, oldest first, as the samples pushed last. */
    void setHistory (const float* source) noexcept
    {
        std::copy (source, source + numTaps, history.begin());
        std::copy (source, source + numTaps, history.begin() + numTaps);
        position = 0;
    }

    /** The outputs of a block: out[i] is what output() gives once the
        samples x[0] .. x[factor * i + numTaps - 1] are pushed, the same sums
        in the same order. */
    static void filter (const float* x, int numOutputs, float* out) noexcept
    {
        const auto* h = taps().data();
        int i = 0;

       #if OV_DECIMATOR_AVX
        if (usesAvx())
            return filterAvx (x, numOutputs, out, h);
       #endif

        // four outputs at a time share the taps and keep independent sums
        for (; i + 4 <= numOutputs; i += 4, x += 4 * factor)
        {
            float sums[4][8] = {};

            for (int k = 0; k < numTaps; k += 8)
                for (int o = 0; o < 4; ++o)
                    for (int j = 0; j < 8; ++j)
                        sums[o][j] += h[k + j] * x[o * factor + k + j];

            for (int o = 0; o < 4; ++o)
                out[i + o] = sum (sums[o]);
        }

        for (; i < numOutputs; ++i, x += factor)
        {
            float sums[8] = {};

            for (int k = 0; k < numTaps; k += 8)
                for (int j = 0; j < 8; ++j)
                    sums[j] += h[k + j] * x[k + j];

            out[i] = sum (sums);
        }
    }

    static const std::array<float, numTaps>& taps() noexcept
    {
        static const auto t = makeTaps();
        return t;
    }

private:
    static float sum (const float* sums) noexcept
    {
        return ((sums[0] + sums[4]) + (sums[1] + sums[5])) + ((sums[2] + sums[6]) + (sums[3] + sums[7]));
    }

    /** Whether the processor has eight-float vectors; asked on first use. */
    static bool usesAvx() noexcept
    {
       #if OV_DECIMATOR_AVX
        static const bool avx = (__builtin_cpu_init(), __builtin_cpu_supports ("avx"));
        return avx;
       #else
        return false;
       #endif
    }

   #if OV_DECIMATOR_AVX
    /** filter() with the eight running sums of an output in one vector (the
        same sums in the same order, no fused multiply-add): four outputs at
        a time. */
    __attribute__ ((target ("avx"))) static void filterAvx (const float* x, int numOutputs, float* out, const float* h) noexcept
    {
        int i = 0;

        for (; i + 4 <= numOutputs; i += 4, x += 4 * factor)
        {
            auto s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;

            for (int k = 0; k < numTaps; k += 8)
            {
                const auto hk = _mm256_loadu_ps (h + k);
                s0 = _mm256_add_ps (s0, _mm256_mul_ps (hk, _mm256_loadu_ps (x + k)));
                s1 = _mm256_add_ps (s1, _mm256_mul_ps (hk, _mm256_loadu_ps (x + factor + k)));
                s2 = _mm256_add_ps (s2, _mm256_mul_ps (hk, _mm256_loadu_ps (x + 2 * factor + k)));
                s3 = _mm256_add_ps (s3, _mm256_mul_ps (hk, _mm256_loadu_ps (x + 3 * factor + k)));
            }

            // s[j] + s[j + 4] for each output, then the pairs, then their sum
            const auto h0 = _mm_add_ps (_mm256_castps256_ps128 (s0), _mm256_extractf128_ps (s0, 1));
            const auto h1 = _mm_add_ps (_mm256_castps256_ps128 (s1), _mm256_extractf128_ps (s1, 1));
            const auto h2 = _mm_add_ps (_mm256_castps256_ps128 (s2), _mm256_extractf128_ps (s2, 1));
            const auto h3 = _mm_add_ps (_mm256_castps256_ps128 (s3), _mm256_extractf128_ps (s3, 1));
            _mm_storeu_ps (out + i, _mm_hadd_ps (_mm_hadd_ps (h0, h1), _mm_hadd_ps (h2, h3)));
        }

        for (; i < numOutputs; ++i, x += factor)
        {
            auto s = _mm256_setzero_ps();

            for (int k = 0; k < numTaps; k += 8)
                s = _mm256_add_ps (s, _mm256_mul_ps (_mm256_loadu_ps (h + k), _mm256_loadu_ps (x + k)));

            float sums[8];
            _mm256_storeu_ps (sums, s);
            out[i] = sum (sums);
        }
    }
   #endif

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

#undef OV_DECIMATOR_AVX
