#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <mutex>

namespace orva {
namespace platform {

/** A typeface for font data in memory (the interface's embedded fonts, a
    project's own) that makes the framework's typeface for the data only when
    a metric, a glyph or an outline is first asked for, and hands every such
    call to it. Making that typeface has the framework read the list of the
    system's fonts, which opens every font file on the system: an engine that
    never draws, measures or lays out text pays nothing for its fonts but the
    copy of their data. Name and style are known without it.

    Any thread may ask first: the typeface is made once. */
class LazyTypeface : public juce::Typeface
{
public:
    /** The data is copied; name and style are the family and style its font
        has (the framework's typeface for it has the same). */
    LazyTypeface (const juce::String& name, const juce::String& style, const void* data, size_t numBytes);

    /** For data whose names aren't known beforehand (a project's fonts):
        they are read from the font's own records, no glyph is loaded. Data
        that is no font gives a typeface without a name or glyphs of its own,
        drawn by the framework's fallback font (the framework's typeface for
        such data reads past what it couldn't open). */
    static juce::Typeface::Ptr fromData (const void* data, size_t numBytes);

    /** Whether the framework's typeface has been made. */
    bool isMade() const noexcept { return made.load (std::memory_order_acquire); }

    /** How many framework typefaces all lazy typefaces have made so far. */
    static int getNumMade() noexcept { return numMade.load(); }

    /** Makes nothing: asked whenever a font's height changes. */
    bool isSuitableForFont (const juce::Font& font) const override;
    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;
    bool isHinted() const override;

private:
    LazyTypeface (const juce::String& name, const juce::String& style, const void* data, size_t numBytes, bool isFont);

    /** The framework's typeface, made by the first call. */
    juce::Typeface& get() const;

    mutable std::once_flag once;
    mutable juce::MemoryBlock data;                // given to the typeface, then freed
    mutable juce::Typeface::Ptr typeface;
    mutable std::atomic<bool> made { false };
    const bool isFont;

    static std::atomic<int> numMade;
};

} // namespace platform
} // namespace orva
