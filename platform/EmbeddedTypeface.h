#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orva {
namespace platform {

/** A typeface made from font data in memory (the interface's embedded fonts, a
    project's own), read through FreeType glyph by glyph as each is first
    needed, exactly as the framework's typefaces for font data are read (the
    same outlines, advances and kerning), but without the framework's list of
    the system's fonts, whose first use opens every font file on the system.
    Data FreeType can't read gives a typeface of no glyphs of its own (the
    framework's fallback font stands in, as for any glyph a font lacks). The
    data is copied. Glyphs are loaded as the framework's typefaces load theirs: a
    typeface is drawn by one thread at a time.
*/
juce::Typeface::Ptr createTypefaceFromData (const void* data, size_t numBytes);

} // namespace platform
} // namespace orva
