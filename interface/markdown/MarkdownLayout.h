#pragma once

#include "interface/markdown/MarkdownLink.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace orva
{

/** The look of rendered markdown: fonts, the base size and the colours.
    Every parser owns one; panels and help buttons fill it in. A plain value.
*/
struct MarkdownStyleData
{
    MarkdownStyleData();

    /** The normal font at the base size. */
    juce::Font getFont() const;

    /** boldFont as it is when useSpecialBoldFont is set, else the bold variant of f at the base size. */
    juce::Font getBoldFont() const;

    juce::Font f;
    juce::Font boldFont;
    float fontSize = 18.0f;
    juce::Colour codebackgroundColour { 0x33888888 };
    juce::Colour linkBackgroundColour { 0x008888FF };
    juce::Colour textColour { 0xFFFFFFFF };
    juce::Colour codeColour { 0xFFFFFFFF };
    juce::Colour linkColour { 0xFFAAAAFF };
    juce::Colour headlineColour { 0xFF90FFB1 };
    juce::Colour backgroundColour { 0xFF333333 };
    bool useSpecialBoldFont = false;
};

/** One link in a block of text: where it is (filled in by the layout), where
    it goes and which characters of the block carry it. */
struct MarkdownHyperLink
{
    bool valid = false;
    juce::Rectangle<float> area;
    MarkdownLink url;
    juce::String tooltip;
    juce::String displayString;
    juce::Range<int> urlRange;
};

/** A block of styled text: its characters and the runs of one font and
    colour over them, in order and without gaps, no two neighbours equal (as
    an attributed string keeps them). The parser makes each block's text once
    and the layout reads it as it is. A plain value.
*/
class MarkdownText
{
public:
    using Attribute = juce::AttributedString::Attribute;

    MarkdownText() = default;

    /** The text and runs of an attributed string (one may stand where a text is asked for). */
    MarkdownText (const juce::AttributedString& s);

    /** Runs that cover the text in order, neighbours not equal. */
    MarkdownText (juce::String text, std::vector<Attribute> runs) noexcept;

    const juce::String& getText() const noexcept { return text; }
    int getNumAttributes() const noexcept { return (int) attributes.size(); }
    const Attribute& getAttribute (int index) const noexcept { return attributes[(size_t) index]; }

    /** Gives every run the font; neighbours of one colour become one run. */
    void setFont (const juce::Font& font);

    /** The same text and runs as an attributed string (line spacing 8). */
    juce::AttributedString toAttributedString() const;

    /** What a layout needs of the text at any width: each run's font and
        kind, and each character's glyph, advance and the width of the word
        it starts within its run. */
    struct Metrics
    {
        struct Run
        {
            int start, end; // into chars
            juce::Font font;
            bool isLink, isCode;
            float ascent, height;

            // What drawing uses: the font without its underline and the
            // underline's thickness (0 for none), drawn apart as one bar per
            // line rather than one path per glyph.
            juce::Font glyphFont;
            float underlineThickness;
        };

        struct Char
        {
            juce::juce_wchar c;
            int glyph;
            float width, wordWidth;
            bool whitespace;
        };

        std::vector<Run> runs;
        std::vector<Char> chars;
    };

    /** Measured on first use, then shared by the copies of the text (the
        text and its runs stay as they are once measured, setFont aside).
        The first use sets it: one thread at a time per text object. */
    std::shared_ptr<const Metrics> getMetrics() const;

private:
    juce::String text;
    std::vector<Attribute> attributes;
    mutable std::shared_ptr<const Metrics> metrics;
};

/** One block of styled text laid out for a width: the runs of a text
    word-wrapped into positioned glyphs, sorted into normal text, code
    and links, with boxes behind code and link glyphs and the clickable area
    of each link run. Breaks fall before a word that doesn't fit; lines are
    1.5 font heights apart. The cost is linear in the text: the text is
    measured once for all widths (its metrics), a layout keeps where each
    character goes, and glyphs are made for what is drawn, or for each
    asking for the arrangements.

    Any thread that owns it (it touches no component).
*/
class MarkdownTextLayout
{
public:
    struct LinkRange
    {
        juce::Rectangle<float> area;
        juce::Range<int> range;
    };

    MarkdownTextLayout() = default;

    /** Lays the string out; a width of 0 or less gives an empty layout. With
        allNormal every glyph goes to the normal text (glyph indices then
        follow the text without its line feeds); boxes and link areas are made
        as usual. */
    MarkdownTextLayout (const MarkdownText& s, float width, bool allNormal = false);

    MarkdownTextLayout (const MarkdownTextLayout&) = default;
    MarkdownTextLayout& operator= (const MarkdownTextLayout&) = default;
    MarkdownTextLayout (MarkdownTextLayout&&) = default;
    MarkdownTextLayout& operator= (MarkdownTextLayout&&) = default;

    /** From the highest glyph top to the lowest glyph bottom, y = 0 included. */
    float getHeight() const noexcept;

    void addXOffset (float offset);
    void addYOffset (float offset);

    /** Boxes, then normal, code and link glyphs, in the style's colours; only
        those in the clip and not transparent, so that the work follows what
        is in view, not the length of the text. */
    void draw (juce::Graphics& g) const;

    /** Draws the layout moved by topLeft (the layout itself is not moved). */
    void drawCopy (juce::Graphics& g, juce::Point<float> topLeft) const;

    /** Gives each link whose character range matches a link run that run's area, moved down by dy. */
    void updateLinkAreas (juce::Array<MarkdownHyperLink>& links, float dy) const;

    /** The glyphs of normal text, of code and of each link run (with
        allNormal all are normal text and each link's is empty), made for
        each call. */
    juce::GlyphArrangement getNormalText() const;
    juce::GlyphArrangement getCodeText() const;
    juce::Array<juce::GlyphArrangement> getLinkTexts() const;

    MarkdownStyleData styleData;
    juce::RectangleList<float> codeBoxes, linkBoxes;
    juce::Array<LinkRange> linkRanges;

private:
    enum class Kind { normal, code, link };

    // Where a character goes; line feeds are not drawn.
    struct Place
    {
        float x, y;
        bool drawn;
    };

    Kind getKind (const MarkdownText::Metrics::Run& run) const noexcept;
    juce::PositionedGlyph makeGlyph (const MarkdownText::Metrics::Run& run, size_t index) const;
    void addVisibleGlyphs (juce::GlyphArrangement& target, std::vector<float>& underlines, Kind kind, juce::Rectangle<float> clip) const;
    void addGlyphs (juce::GlyphArrangement& target, const MarkdownText::Metrics::Run& run) const;
    juce::GlyphArrangement getGlyphsOfKind (Kind kind) const;

    std::shared_ptr<const MarkdownText::Metrics> metrics;
    std::vector<Place> places;
    bool allInNormalText = false;
    float dx = 0.0f, dy = 0.0f;

    // Extremes of the glyph boxes (none while top > bottom), and of the
    // glyphs with y = 0 counted.
    float glyphTop = 1.0e30f, glyphBottom = -1.0e30f;
    float top = 0.0f, bottom = 0.0f;
};

} // namespace orva
