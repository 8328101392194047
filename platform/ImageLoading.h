#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace orva::images {

/** The most bytes and pixels an image file may have. */
constexpr size_t maxFileBytes = (size_t) 256 << 20;
constexpr juce::uint32 maxSide = 65535;
constexpr juce::uint64 maxPixels = (juce::uint64) 1 << 26;

/** True when the bytes start with the PNG signature. */
bool isPng (const void* data, size_t size) noexcept;

/** True when the PNG decodes to its end without an error of the PNG library
    and within the size limits. loadFrom() decodes with the same reader: the
    framework's loader takes data that only starts like a PNG, and its error
    handler returns into a frame that is gone.
*/
bool isDecodablePng (const void* data, size_t size);

/** True when the bytes start like a JPEG file. */
bool isJpeg (const void* data, size_t size) noexcept;

/** True when the JPEG decodes every line without an error or running out of
    data, within the size limits. loadFrom() decodes with the same reader: the
    framework's loader carries on after either (a truncated header ended in a
    division by zero, an error after the last line in a wild read).
*/
bool isDecodableJpeg (const void* data, size_t size);

/** True when the bytes start with a GIF signature. */
bool isGif (const void* data, size_t size) noexcept;

/** True when the bytes can only be text that an SVG parser may read: no
    signature above, no zero byte, at most maxFileBytes, and after a UTF-8
    byte-order mark and blanks a "<". Nothing here parses it: the caller
    hands it to an XML reader with size and nesting limits. */
bool isSvgText (const void* data, size_t size) noexcept;

/** The image in the bytes, or an invalid image. A PNG is decoded by the checked
    reader above, a GIF by GifReader, a JPEG by the checked reader above;
    nothing else is an image, and nothing reaches the framework's loaders. */
juce::Image loadFrom (const void* data, size_t size);

/** Reads the rest of the stream (at most maxFileBytes) and loads it. */
juce::Image loadFrom (juce::InputStream& in);

/** Loads a file of at most maxFileBytes. */
juce::Image loadFrom (const juce::File& file);

} // namespace orva::images
