/*
 * Blurs interleaved 8-bit pixels in place, with a Gaussian or a box window. Each filter runs a
 * horizontal pass from the pixels into the caller's work memory, then a vertical pass that reads
 * only that memory and writes rounded bytes back, so overwritten rows don't disturb later ones.
 * The caller sizes the memory with gaussianWorkBytes or boxWorkBytes, and fills the Gaussian's
 * weights with makeGaussianKernel beforehand. The filters divide the memory in the same way as
 * those size functions add it up, so the two must change together.
 */
#include "platform/ImageFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orva::ImageFilters
{

namespace
{
// Replicates borders by mapping outside positions to the nearest edge: with a size of 10, -3
// becomes 0 and 12 becomes 9. size must be at least 1.
inline int clampIndex (int i, int size) noexcept
{
    return i < 0 ? 0 : (i >= size ? size - 1 : i);
}

// Adding a half and truncating rounds to the nearest, so 127.6 gives 128. The clamp catches
// weighted sums that fall outside a byte.
inline uint8_t toByte (float v) noexcept
{
    const auto r = (int) (v + 0.5f);
    return (uint8_t) (r < 0 ? 0 : (r > 255 ? 255 : r));
}

// The stride must cover the filtered channels, or writing one pixel would reach into the next.
bool usable (const PixelPlane& p) noexcept
{
    return p.data != nullptr && p.width > 0 && p.height > 0 && p.numChannels > 0
        && p.pixelStride >= p.numChannels;
}
} // namespace

void makeGaussianKernel (float* weights, int kernelSize, float sigma)
{
    if (kernelSize <= 0)
        return;

    const int radius = kernelSize / 2;

    // Written as a negation so that a NaN deviation also gives the kernel that leaves pixels
    // unchanged.
    if (! (sigma > 0.0f))
    {
        std::fill (weights, weights + kernelSize, 0.0f);
        weights[radius] = 1.0f;
        return;
    }

    double sum = 0.0;

    for (int i = 0; i < kernelSize; ++i)
    {
        const double d = (double) (i - radius);
        const double w = std::exp (-(d * d) / (2.0 * (double) sigma * (double) sigma));
        weights[i] = (float) w;
        sum += w;
    }

    // Dividing by the sum makes the weights add up to 1, so flat areas keep their brightness. Size
    // 3 and deviation 1 give about 0.274, 0.452 and 0.274.
    for (int i = 0; i < kernelSize; ++i)
        weights[i] = (float) ((double) weights[i] / sum);
}

size_t gaussianWorkBytes (int width, int height, int numChannels, int kernelSize)
{
    // Negative arguments count as 0, and the conversion comes before the products, which are then
    // taken in size_t rather than int.
    const auto w = (size_t) std::max (0, width), h = (size_t) std::max (0, height);
    const auto c = (size_t) std::max (0, numChannels), k = (size_t) std::max (1, kernelSize);
    // the horizontal pass of every row, one padded source row, one output row
    return sizeof (float) * (w * h * c + (w + k) * c + w * c);
}

size_t boxWorkBytes (int width, int height, int numChannels)
{
    const auto w = (size_t) std::max (0, width), h = (size_t) std::max (0, height);
    const auto c = (size_t) std::max (0, numChannels);
    // the horizontal sums of every row, one row of column sums
    return sizeof (uint32_t) * (w * h * c + w * c);
}

void gaussianFilter (const PixelPlane& p, const float* weights, int kernelSize, void* work)
{
    if (! usable (p) || kernelSize < 1 || work == nullptr)
        return;

    const int w = p.width, h = p.height, ch = p.numChannels, radius = kernelSize / 2;
    const int rowValues = w * ch;
    // work is split into h rows of sums, then the padded source row, then one output row, and must
    // be aligned for float.
    auto* rows = static_cast<float*> (work);
    auto* padded = rows + (size_t) rowValues * (size_t) h;
    auto* out = padded + (size_t) (w + kernelSize) * (size_t) ch;

    // Horizontal: each row, borders replicated into a padded copy.
    for (int y = 0; y < h; ++y)
    {
        const uint8_t* src = p.data + (size_t) y * (size_t) p.lineStride;

        for (int x = -radius; x < w + radius; ++x)
        {
            const uint8_t* px = src + (size_t) clampIndex (x, w) * (size_t) p.pixelStride;

            for (int c = 0; c < ch; ++c)
                padded[(x + radius) * ch + c] = (float) px[c];
        }

        float* dst = rows + (size_t) y * (size_t) rowValues;
        std::fill (dst, dst + rowValues, 0.0f);

        // Weight i takes the padded row shifted by i pixels, so dst gathers each pixel's whole
        // neighbourhood without any clamping in the inner loop.
        for (int i = 0; i < kernelSize; ++i)
        {
            const float wi = weights[i];
            const float* s = padded + i * ch;

            for (int j = 0; j < rowValues; ++j)
                dst[j] += wi * s[j];
        }
    }

    // Vertical: each output row from the rows around it, borders replicated.
    for (int y = 0; y < h; ++y)
    {
        std::fill (out, out + rowValues, 0.0f);

        for (int i = 0; i < kernelSize; ++i)
        {
            const float wi = weights[i];
            const float* s = rows + (size_t) clampIndex (y + i - radius, h) * (size_t) rowValues;

            for (int j = 0; j < rowValues; ++j)
                out[j] += wi * s[j];
        }

        uint8_t* dst = p.data + (size_t) y * (size_t) p.lineStride;

        // With no spare bytes between pixels the row is written straight through. Otherwise the
        // bytes after the filtered channels are stepped over and keep their values.
        if (p.pixelStride == ch)
        {
            for (int j = 0; j < rowValues; ++j)
                dst[j] = toByte (out[j]);
        }
        else
        {
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < ch; ++c)
                    dst[(size_t) x * (size_t) p.pixelStride + (size_t) c] = toByte (out[x * ch + c]);
        }
    }
}

// Running sums make the work per pixel independent of the window's size.
void boxFilter (const PixelPlane& p, int size, void* work)
{
    if (! usable (p) || size < 1 || work == nullptr)
        return;

    if (size == 1)
        return;

    const int w = p.width, h = p.height, ch = p.numChannels;
    // Size 5 gives -2 to 2, and size 4 gives -2 to 1: an even window reaches one pixel further
    // back than forward.
    const int lo = -(size / 2), hi = size - 1 - size / 2;
    const int rowValues = w * ch;
    auto* sums = static_cast<uint32_t*> (work);
    auto* columns = sums + (size_t) rowValues * (size_t) h;
    // Adding half the area before dividing rounds to the nearest: for size 3, a sum of 1004 gives
    // 1008 / 9 = 112. The sums are 32 bits wide, so 255 * area + half must stay below 2^32, which
    // holds up to a size of 4096.
    const uint32_t area = (uint32_t) size * (uint32_t) size, half = area / 2;

    // Horizontal window sums of each row.
    for (int y = 0; y < h; ++y)
    {
        const uint8_t* src = p.data + (size_t) y * (size_t) p.lineStride;
        uint32_t* dst = sums + (size_t) y * (size_t) rowValues;
        const auto at = [&] (int x, int c) { return (uint32_t) src[(size_t) clampIndex (x, w) * (size_t) p.pixelStride + (size_t) c]; };

        for (int c = 0; c < ch; ++c)
        {
            uint32_t s = 0;

            for (int i = lo; i <= hi; ++i)
                s += at (i, c);

            for (int x = 0; x < w; ++x)
            {
                // The sum is stored first and then slid to x + 1, taking in the pixel after the
                // window and dropping its first. Both are clamped like the starting sum, so
                // borders stay consistent.
                dst[x * ch + c] = s;
                s += at (x + hi + 1, c);
                s -= at (x + lo, c);
            }
        }
    }

    // Vertical window sums, slid down the rows.
    std::fill (columns, columns + rowValues, 0u);

    // Builds the window of row 0, in which the first row counts once for each position above the
    // image.
    for (int i = lo; i <= hi; ++i)
    {
        const uint32_t* s = sums + (size_t) clampIndex (i, h) * (size_t) rowValues;

        for (int j = 0; j < rowValues; ++j)
            columns[j] += s[j];
    }

    for (int y = 0; y < h; ++y)
    {
        uint8_t* dst = p.data + (size_t) y * (size_t) p.lineStride;

        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c)
                dst[(size_t) x * (size_t) p.pixelStride + (size_t) c] = (uint8_t) ((columns[x * ch + c] + half) / area);

        const uint32_t* added = sums + (size_t) clampIndex (y + hi + 1, h) * (size_t) rowValues;
        const uint32_t* removed = sums + (size_t) clampIndex (y + lo, h) * (size_t) rowValues;

        // The difference may wrap below zero, but unsigned arithmetic still brings the column sum
        // to the right value.
        for (int j = 0; j < rowValues; ++j)
            columns[j] += added[j] - removed[j];
    }
}

} // namespace orva::ImageFilters
