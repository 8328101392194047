#include "platform/LazyTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace orva {
namespace platform {

std::atomic<int> LazyTypeface::numMade { 0 };

LazyTypeface::LazyTypeface (const juce::String& name, const juce::String& style, const void* fontData, size_t numBytes)
    : LazyTypeface (name, style, fontData, numBytes, true)
{
}

LazyTypeface::LazyTypeface (const juce::String& name, const juce::String& style, const void* fontData, size_t numBytes, bool font)
    : juce::Typeface (name, style), data (fontData, font ? numBytes : 0), isFont (font)
{
}

juce::Typeface::Ptr LazyTypeface::fromData (const void* fontData, size_t numBytes)
{
    juce::String family, style;
    bool isFont = false;
    FT_Library library = nullptr;

    // A library of its own: the framework's is made with its list of the system's fonts.
    if (fontData != nullptr && numBytes > 0 && FT_Init_FreeType (&library) == 0)
    {
        FT_Face face = nullptr;

        if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (fontData), (FT_Long) numBytes, 0, &face) == 0)
        {
            family = juce::String::fromUTF8 (face->family_name != nullptr ? face->family_name : "");
            style = juce::String::fromUTF8 (face->style_name != nullptr ? face->style_name : "");
            isFont = true;
            FT_Done_Face (face);
        }

        FT_Done_FreeType (library);
    }

    return new LazyTypeface (family, style, fontData, numBytes, isFont);
}

juce::Typeface& LazyTypeface::get() const
{
    std::call_once (once, [this]
    {
        if (isFont)
            typeface = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());

        // no glyphs of its own: the fallback font draws every one
        if (typeface == nullptr)
            typeface = new juce::CustomTypeface();

        data.reset();   // the typeface holds a copy of its own
        ++numMade;
        made.store (true, std::memory_order_release);
    });

    return *typeface;
}

// Asked by every change of a font's height: the framework's typefaces for
// font data suit any, and one is not made to be asked.
bool LazyTypeface::isSuitableForFont (const juce::Font& font) const
{
    return ! isMade() || typeface->isSuitableForFont (font);
}

float LazyTypeface::getAscent() const { return get().getAscent(); }
float LazyTypeface::getDescent() const { return get().getDescent(); }
float LazyTypeface::getHeightToPointsFactor() const { return get().getHeightToPointsFactor(); }
float LazyTypeface::getStringWidth (const juce::String& text) { return get().getStringWidth (text); }
bool LazyTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path) { return get().getOutlineForGlyph (glyphNumber, path); }
bool LazyTypeface::isHinted() const { return get().isHinted(); }

void LazyTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    get().getGlyphPositions (text, glyphs, xOffsets);
}

juce::EdgeTable* LazyTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    return get().getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
}

} // namespace platform
} // namespace orva
