#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace orva::images {

/** Reads the first frame of a GIF file as a still image.

    Takes the place of the framework's GIF loader, which trusts the sizes and
    codes in the file. Every size, index and code is checked against the bytes
    that are there; the frame must fit the pixel limit of ImageLoading.h, and
    its pixels are decoded before the image is allocated, so a tiny file can't
    claim a huge canvas. The image has the size of the first frame (as the
    framework's loader gives it), ARGB when the file names a transparent colour,
    RGB otherwise.

    Any thread may call it; it doesn't block.
    @see loadFrom
*/
struct GifReader
{
    /** The first frame, or an invalid image when the bytes are no complete GIF
        frame within the limits. */
    static juce::Image read (const void* data, size_t size);
};

} // namespace orva::images
