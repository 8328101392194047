#include "tools/markdown/MarkdownLayout.h"

#include "components/GlobalOrvaLookAndFeel.h"
#include "tools/widgets/FontHelpers.h"

#include <map>

namespace orva
{

namespace
{

// Every layout keeps a style: copies of the same fonts share their data
// instead of making new fonts each time.
const juce::Font& getDefaultRegularFont()
{
    static const juce::Font font (GlobalOrvaLookAndFeel::getRegularFont (13.0f));
    return font;
}

const juce::Font& getDefaultBoldFont()
{
    static const juce::Font font;
    return font;
}

} // namespace

MarkdownStyleData::MarkdownStyleData()
    : f (getDefaultRegularFont()),
      boldFont (getDefaultBoldFont())
{
}

juce::Font MarkdownStyleData::getFont() const
{
    return f.withHeight (fontSize);
}

juce::Font MarkdownStyleData::getBoldFont() const
{
    if (useSpecialBoldFont)
        return boldFont;

    return FontHelpers::getBoldVariant (f.withHeight (fontSize));
}

//==============================================================================
MarkdownText::MarkdownText (const juce::AttributedString& s)
    : text (s.getText())
{
    attributes.reserve ((size_t) s.getNumAttributes());

    for (int i = 0; i < s.getNumAttributes(); ++i)
        attributes.push_back (s.getAttribute (i));
}

MarkdownText::MarkdownText (juce::String t, std::vector<Attribute> runs) noexcept
    : text (std::move (t)), attributes (std::move (runs))
{
}

void MarkdownText::setFont (const juce::Font& font)
{
    // Like the attributed string: each run of a colour keeps the first one's place.
    size_t kept = 0;

    for (size_t i = 0; i < attributes.size(); ++i)
    {
        if (kept > 0 && attributes[kept - 1].colour == attributes[i].colour)
        {
            attributes[kept - 1].range.setEnd (attributes[i].range.getEnd());
            continue;
        }

        if (kept != i)
            attributes[kept] = std::move (attributes[i]);

        attributes[kept].font = font;
        ++kept;
    }

    attributes.erase (attributes.begin() + (std::ptrdiff_t) kept, attributes.end());
}

juce::AttributedString MarkdownText::toAttributedString() const
{
    // The framework's append compares every pair of neighbouring runs each
    // time: one run at a time would cost the square of the runs, so single
    // runs are joined pairwise, level by level.
    std::vector<juce::AttributedString> parts (attributes.size());
    auto p = text.getCharPointer();

    for (size_t i = 0; i < attributes.size(); ++i)
    {
        const auto& a = attributes[i];
        auto end = p;
        end += a.range.getLength();
        parts[i].append (juce::String (p, end), a.font, a.colour);
        p = end;
    }

    for (size_t step = 1; step < parts.size(); step *= 2)
        for (size_t i = 0; i + step < parts.size(); i += 2 * step)
            parts[i].append (parts[i + step]);

    auto result = parts.empty() ? juce::AttributedString() : std::move (parts.front());
    result.setLineSpacing (8.0f);
    return result;
}

//==============================================================================
namespace
{

// Merges the box into the last one when both lie on the same line and touch.
void addBox (std::vector<juce::Rectangle<float>>& list, juce::Rectangle<float> r)
{
    if (! list.empty())
    {
        auto& last = list.back();

        if (last.getY() == r.getY() && last.getHeight() == r.getHeight()
             && r.getX() <= last.getRight() && r.getRight() >= last.getX())
        {
            last = last.getUnion (r);
            return;
        }
    }

    list.push_back (r);
}

} // namespace

const juce::GlyphArrangement& MarkdownTextLayout::getEmptyGlyphs()
{
    static const juce::GlyphArrangement empty;
    return empty;
}

MarkdownTextLayout::MarkdownTextLayout (const MarkdownText& s, float width, bool allInNormalText)
{
    if (! (width > 0.0f))
        return;

    const auto& text = s.getText();
    float x = 0.0f, y = 0.0f;
    bool breakAllowed = false;
    juce::Array<int> glyphNumbers;
    juce::Array<float> offsets;
    std::vector<int> nextWhitespace;
    std::vector<juce::juce_wchar> chars;
    std::vector<juce::Rectangle<float>> codeBoxList, linkBoxList;

    // The runs follow each other: each run's text is read on from where the
    // last one ended (a substring from the start would walk the text again).
    auto runStart = text.getCharPointer();
    int runStartIndex = 0;

    for (int a = 0; a < s.getNumAttributes(); ++a)
    {
        const auto& att = s.getAttribute (a);
        const auto& font = att.font;
        x += 2.0f;

        while (runStartIndex < att.range.getStart() && ! runStart.isEmpty())
        {
            ++runStart;
            ++runStartIndex;
        }

        auto runEnd = runStart;

        for (int i = att.range.getStart(); i < att.range.getEnd() && ! runEnd.isEmpty(); ++i)
            ++runEnd;

        const juce::String runText (runStart, runEnd);
        const auto numChars = runText.length();

        glyphNumbers.clearQuick();
        offsets.clearQuick();
        font.getGlyphPositions (runText, glyphNumbers, offsets);

        // One glyph per character is what the faces give; anything else is
        // measured as far as it goes.
        const auto numMeasured = juce::jmin (numChars, glyphNumbers.size(), offsets.size() - 1);

        chars.clear();

        for (auto c : runText)
            chars.push_back (c);

        nextWhitespace.assign ((size_t) numChars + 1, numChars);

        for (int i = numChars; --i >= 0;)
            nextWhitespace[(size_t) i] = juce::CharacterFunctions::isWhitespace (chars[(size_t) i]) ? i : nextWhitespace[(size_t) i + 1];

        const auto offsetAt = [&] (int i) { return offsets.isEmpty() ? 0.0f : offsets[juce::jlimit (0, juce::jmax (0, numMeasured), i)]; };

        const auto isLink = font.isUnderlined();
        const auto isCode = FontHelpers::isCodeFont (font);
        auto* target = allInNormalText ? &normalText : (isLink ? nullptr : (isCode ? &codeText : &normalText));
        juce::GlyphArrangement linkGlyphs (getEmptyGlyphs());

        if (target == nullptr)
            target = &linkGlyphs;

        const auto ascent = font.getAscent();
        const auto fontHeight = font.getHeight();
        juce::Rectangle<float> linkArea;
        bool hasLinkArea = false;
        juce::Rectangle<float> codeRun;

        const auto flushCodeRun = [&]
        {
            if (! codeRun.isEmpty())
                addBox (codeBoxList, codeRun);

            codeRun = {};
        };

        for (int i = 0; i < numChars; ++i)
        {
            const auto c = chars[(size_t) i];
            const auto isWhitespace = juce::CharacterFunctions::isWhitespace (c);
            const auto wordWidth = isWhitespace ? 0.0f : offsetAt (nextWhitespace[(size_t) i]) - offsetAt (i);

            if ((isWhitespace || breakAllowed) && (x + wordWidth > width + 1.0f || c == '\n'))
            {
                y += 1.5f * fontHeight;
                x = 2.0f;
                breakAllowed = false;
                flushCodeRun();

                if (c == '\n')
                    continue;
            }

            if (c == '\n')
                continue;

            if (isWhitespace)
                breakAllowed = true;

            const auto w = offsetAt (i + 1) - offsetAt (i);
            const auto glyph = i < numMeasured ? glyphNumbers[i] : 0;
            target->addGlyph (juce::PositionedGlyph (font, c, glyph, x, y, w, isWhitespace));

            const auto box = juce::Rectangle<float> (x - 2.0f, y - ascent, w + 4.0f, fontHeight);
            glyphTop = juce::jmin (glyphTop, y - ascent);
            glyphBottom = juce::jmax (glyphBottom, y - ascent + fontHeight);

            if (isCode)
                codeRun = codeRun.isEmpty() ? box : codeRun.getUnion (box);

            if (isLink)
            {
                linkArea = hasLinkArea ? linkArea.getUnion (box) : box;
                hasLinkArea = true;
            }

            x += w;
        }

        flushCodeRun();

        if (isLink && ! allInNormalText)
            linkTexts.add (linkGlyphs);
        else if (isLink)
            linkTexts.add ({});

        if (isLink && hasLinkArea)
        {
            addBox (linkBoxList, linkArea);
            linkRanges.add ({ linkArea, att.range });
        }
    }

    for (const auto& r : codeBoxList)
        codeBoxes.addWithoutMerging (r);

    for (const auto& r : linkBoxList)
        linkBoxes.addWithoutMerging (r);

    if (glyphTop <= glyphBottom)
    {
        top = juce::jmin (0.0f, glyphTop);
        bottom = juce::jmax (0.0f, glyphBottom);
    }
}

float MarkdownTextLayout::getHeight() const noexcept
{
    return bottom - top;
}

void MarkdownTextLayout::addXOffset (float dx)
{
    normalText.moveRangeOfGlyphs (0, -1, dx, 0.0f);
    codeText.moveRangeOfGlyphs (0, -1, dx, 0.0f);

    for (auto& l : linkTexts)
        l.moveRangeOfGlyphs (0, -1, dx, 0.0f);

    codeBoxes.offsetAll (dx, 0.0f);
    linkBoxes.offsetAll (dx, 0.0f);

    for (auto& r : linkRanges)
        r.area.translate (dx, 0.0f);
}

void MarkdownTextLayout::addYOffset (float dy)
{
    normalText.moveRangeOfGlyphs (0, -1, 0.0f, dy);
    codeText.moveRangeOfGlyphs (0, -1, 0.0f, dy);

    for (auto& l : linkTexts)
        l.moveRangeOfGlyphs (0, -1, 0.0f, dy);

    codeBoxes.offsetAll (0.0f, dy);
    linkBoxes.offsetAll (0.0f, dy);

    for (auto& r : linkRanges)
        r.area.translate (0.0f, dy);

    // The glyph extremes move; y = 0 keeps counting.
    if (glyphTop <= glyphBottom)
    {
        glyphTop += dy;
        glyphBottom += dy;
        top = juce::jmin (0.0f, glyphTop);
        bottom = juce::jmax (0.0f, glyphBottom);
    }
}

namespace
{

// Boxes and glyphs are made line by line, so their tops never decrease: what
// lies below the clip ends the search.
void fillVisibleBoxes (juce::Graphics& g, const juce::RectangleList<float>& boxes, juce::Colour colour, juce::Rectangle<float> clip)
{
    if (colour.isTransparent() || boxes.isEmpty())
        return;

    // The framework's fill of a list makes an edge table of its height times
    // its number of boxes: it gets the visible ones a few at a time.
    constexpr int boxesPerFill = 64;
    juce::RectangleList<float> visible;
    g.setColour (colour);

    for (const auto& r : boxes)
    {
        if (r.getY() > clip.getBottom())
            break;

        if (! r.intersects (clip))
            continue;

        visible.addWithoutMerging (r.getIntersection (clip));

        if (visible.getNumRectangles() == boxesPerFill)
        {
            g.fillRectList (visible);
            visible.clear();
        }
    }

    if (! visible.isEmpty())
        g.fillRectList (visible);
}

void drawVisibleGlyphs (juce::Graphics& g, const juce::GlyphArrangement& glyphs, juce::Colour colour, juce::Rectangle<float> clip)
{
    const auto* const end = glyphs.end();

    if (colour.isTransparent() || glyphs.begin() == end)
        return;

    const auto* first = glyphs.begin();

    while (first != end && ! first->getBounds().intersects (clip))
    {
        if (first->getBounds().getY() > clip.getBottom())
            return;

        ++first;
    }

    if (first == end)
        return;

    // From the first visible glyph to the last one above the clip's bottom.
    auto* last = first + 1;

    while (last != end && last->getBounds().getY() <= clip.getBottom())
        ++last;

    g.setColour (colour);
    juce::GlyphArrangement part;

    for (auto* p = first; p != last; ++p)
        if (p->getBounds().intersects (clip))
            part.addGlyph (*p);

    part.draw (g);
}

} // namespace

void MarkdownTextLayout::draw (juce::Graphics& g) const
{
    // Only what is in view and not transparent: a page of thousands of
    // boxes draws the few it shows.
    const auto clip = g.getClipBounds().toFloat();

    if (clip.isEmpty())
        return;

    fillVisibleBoxes (g, codeBoxes, styleData.codebackgroundColour, clip);
    fillVisibleBoxes (g, linkBoxes, styleData.linkBackgroundColour, clip);

    drawVisibleGlyphs (g, normalText, styleData.textColour, clip);
    drawVisibleGlyphs (g, codeText, styleData.codeColour, clip);

    for (const auto& l : linkTexts)
        drawVisibleGlyphs (g, l, styleData.linkColour, clip);
}

void MarkdownTextLayout::drawCopy (juce::Graphics& g, juce::Point<float> topLeft) const
{
    // The same as drawing a moved copy, without copying every glyph.
    juce::Graphics::ScopedSaveState save (g);
    g.addTransform (juce::AffineTransform::translation (topLeft.x, topLeft.y));
    draw (g);
}

void MarkdownTextLayout::updateLinkAreas (juce::Array<MarkdownHyperLink>& links, float dy) const
{
    // The area of the last run with a link's range, found by its range (a
    // search through all runs for each link costs their product).
    std::map<std::pair<int, int>, juce::Rectangle<float>> areas;

    for (const auto& r : linkRanges)
        areas[{ r.range.getStart(), r.range.getEnd() }] = r.area;

    if (areas.empty())
        return;

    for (auto& l : links)
    {
        const auto found = areas.find ({ l.urlRange.getStart(), l.urlRange.getEnd() });

        if (found != areas.end())
            l.area = found->second.translated (0.0f, dy);
    }
}

} // namespace orva
