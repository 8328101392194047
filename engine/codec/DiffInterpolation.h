#pragma once

#include <cstdint>

namespace zorc {

/** Rebuilds n samples (n a power of two, at least 4) from the n / 4 + 1 anchors of
    a diff cycle. The rounding is part of the file format: pairs before the last
    seven round toward minus infinity, the last seven pairs and the final three-step
    pair round toward zero. Shared by encoder and decoder.
*/
inline void interpolateAnchors (const int16_t* a, int16_t* y, int n) noexcept
{
    const int m = n / 4 + 1;
    const int numPairs = m - 2;              // pairs k = 0 .. m - 3
    const int numFloorPairs = m - 9 > 0 ? m - 9 : 0;

    int k = 0;

    for (; k < numFloorPairs; ++k)
    {
        const int32_t p = a[k], q = a[k + 1];
        y[4 * k] = (int16_t) p;
        y[4 * k + 1] = (int16_t) ((3 * p + q) >> 2);
        y[4 * k + 2] = (int16_t) ((p + q) >> 1);
        y[4 * k + 3] = (int16_t) ((p + 3 * q) >> 2);
    }

    for (; k < numPairs; ++k)
    {
        const int32_t p = a[k], q = a[k + 1];
        y[4 * k] = (int16_t) p;
        y[4 * k + 1] = (int16_t) ((3 * p + q) / 4);
        y[4 * k + 2] = (int16_t) ((p + q) / 2);
        y[4 * k + 3] = (int16_t) ((p + 3 * q) / 4);
    }

    const int32_t p = a[m - 2], q = a[m - 1];
    y[n - 4] = (int16_t) p;
    y[n - 3] = (int16_t) ((2 * p + q) / 3);
    y[n - 2] = (int16_t) ((p + 2 * q) / 3);
    y[n - 1] = (int16_t) q;
}

/** The number of error values of a diff cycle of n samples. */
constexpr int getNumDiffErrors (int n) noexcept { return n - n / 4 - 1; }

} // namespace zorc
