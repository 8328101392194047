#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace orva
{

namespace float_exp
{
// x = n ln 2 + r, |r| <= ln 2 / 2; n by rounding through the mantissa.
constexpr double shifter = 6755399441055744.0; // 1.5 * 2^52
constexpr double invLn2 = 1.4426950408889634074;
constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
constexpr double limit = 80.0;

// Taylor to r^11: the remainder is under 7e-15 of the value.
constexpr double c[12] = { 1.0, 1.0, 0.5, 1.0 / 6.0, 1.0 / 24.0, 1.0 / 120.0, 1.0 / 720.0, 1.0 / 5040.0,
                           1.0 / 40320.0, 1.0 / 362880.0, 1.0 / 3628800.0, 1.0 / 39916800.0 };

// The 29 bits a float drops from a double: this close to halfway, the rounding is not sure.
constexpr std::uint32_t droppedMask = 0x1fffffffu, nearHalfway = 0x10000000u - 256u, nearWidth = 512u;
} // namespace float_exp

/** (float) std::exp (x), bit for bit, mostly without the library call: for
    |x| <= 80 a polynomial in double, good to about 1e-15, rounded to float.
    Where that rounding could go either way (the double within 2^-44 of
    halfway between two floats) and outside that range, std::exp decides. */
inline float exactFloatExp (double x) noexcept
{
    using namespace float_exp;

    if (! (std::abs (x) <= limit))
        return (float) std::exp (x);

    const double t = x * invLn2 + shifter;
    const double n = t - shifter;
    const double r = (x - n * ln2Hi) - n * ln2Lo;

    // By pairs of terms and powers of r, for a short chain of dependencies.
    const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const double p01 = c[0] + r * c[1], p23 = c[2] + r * c[3], p45 = c[4] + r * c[5];
    const double p67 = c[6] + r * c[7], p89 = c[8] + r * c[9], pAB = c[10] + r * c[11];
    const double p0123 = p01 + r2 * p23, p4567 = p45 + r2 * p67, p89AB = p89 + r2 * pAB;
    const double p = (p0123 + r4 * p4567) + r8 * p89AB;

    // 2^n into the exponent: n sits in the low bits of t.
    std::uint64_t tBits, pBits;
    std::memcpy (&tBits, &t, sizeof (t));
    std::memcpy (&pBits, &p, sizeof (p));
    pBits += tBits << 52;

    if (((std::uint32_t) pBits & droppedMask) - nearHalfway < nearWidth)
        return (float) std::exp (x);

    double e;
    std::memcpy (&e, &pBits, sizeof (e));
    return (float) e;
}

/** out[i] = exactFloatExp (x[i] * scale) for n values, two at a time. */
inline void exactFloatExps (const double* x, double scale, float* out, int n) noexcept
{
    int i = 0;

   #if defined(__SSE2__)
    using namespace float_exp;
    const auto k = [] (double v) { return _mm_set1_pd (v); };
    const __m128d absMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
    const __m128i lowHalves = _mm_set_epi32 (0, -1, 0, -1);

    for (; i + 2 <= n; i += 2)
    {
        const __m128d v = _mm_mul_pd (_mm_loadu_pd (x + i), k (scale));
        const __m128d t = _mm_add_pd (_mm_mul_pd (v, k (invLn2)), k (shifter));
        const __m128d m = _mm_sub_pd (t, k (shifter));
        const __m128d r = _mm_sub_pd (_mm_sub_pd (v, _mm_mul_pd (m, k (ln2Hi))), _mm_mul_pd (m, k (ln2Lo)));

        // The scalar form's operations, in its order.
        const __m128d r2 = _mm_mul_pd (r, r), r4 = _mm_mul_pd (r2, r2), r8 = _mm_mul_pd (r4, r4);
        const auto pair = [&] (int j) { return _mm_add_pd (k (c[j]), _mm_mul_pd (r, k (c[j + 1]))); };
        const __m128d p0123 = _mm_add_pd (pair (0), _mm_mul_pd (r2, pair (2)));
        const __m128d p4567 = _mm_add_pd (pair (4), _mm_mul_pd (r2, pair (6)));
        const __m128d p89AB = _mm_add_pd (pair (8), _mm_mul_pd (r2, pair (10)));
        const __m128d p = _mm_add_pd (_mm_add_pd (p0123, _mm_mul_pd (r4, p4567)), _mm_mul_pd (r8, p89AB));

        const __m128i bits = _mm_add_epi64 (_mm_castpd_si128 (p), _mm_slli_epi64 (_mm_castpd_si128 (t), 52));

        // Unsure roundings and values out of range go the scalar way.
        const __m128i d = _mm_sub_epi32 (_mm_and_si128 (bits, _mm_set1_epi32 ((int) droppedMask)), _mm_set1_epi32 ((int) nearHalfway));
        const __m128i unsure = _mm_and_si128 (lowHalves, _mm_and_si128 (_mm_cmpgt_epi32 (d, _mm_set1_epi32 (-1)),
                                                                        _mm_cmplt_epi32 (d, _mm_set1_epi32 ((int) nearWidth))));
        const __m128d outside = _mm_cmpnle_pd (_mm_and_pd (v, absMask), k (limit));

        if (_mm_movemask_epi8 (unsure) != 0 || _mm_movemask_pd (outside) != 0)
        {
            out[i] = exactFloatExp (x[i] * scale);
            out[i + 1] = exactFloatExp (x[i + 1] * scale);
            continue;
        }

        _mm_storel_pi (reinterpret_cast<__m64*> (out + i), _mm_cvtpd_ps (_mm_castsi128_pd (bits)));
    }
   #endif

    for (; i < n; ++i)
        out[i] = exactFloatExp (x[i] * scale);
}

} // namespace orva
