#pragma once

#include <cstddef>
#include <cstdint>

namespace orva::ImageFilters
{

/** Pixels of interleaved 8-bit channels: row r starts at data + r * lineStride. */
struct PixelPlane
{
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int numChannels = 0;      // channels filtered, from the first byte of each pixel
    int pixelStride = 0;      // bytes from one pixel to the next
    int lineStride = 0;       // bytes from one row to the next
};

/** The normalised weights of a Gaussian of this odd size and standard
    deviation (a deviation of 0 gives a single weight of 1). */
void makeGaussianKernel (float* weights, int kernelSize, float sigma);

/** Bytes of work memory gaussianFilter() needs for a plane and kernel size. */
size_t gaussianWorkBytes (int width, int height, int numChannels, int kernelSize);

/** Bytes of work memory boxFilter() needs for a plane. */
size_t boxWorkBytes (int width, int height, int numChannels);

/** Separable convolution with the kernel in both directions, in place, borders
    replicated, results rounded; work holds gaussianWorkBytes() bytes. */
void gaussianFilter (const PixelPlane& plane, const float* weights, int kernelSize, void* work);

/** Mean over size x size pixels (the window from -size / 2 to size - 1 - size / 2
    around each pixel), in place, borders replicated, rounded to the nearest;
    work holds boxWorkBytes() bytes. */
void boxFilter (const PixelPlane& plane, int size, void* work);

} // namespace orva::ImageFilters
