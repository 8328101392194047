#include "interface/markdown/MarkdownLayout.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/widgets/FontHelpers.h"

#include <algorithm>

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
    metrics.reset();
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

std::shared_ptr<const MarkdownText::Metrics> MarkdownText::getMetrics() const
{
    if (metrics != nullptr)
        return metrics;

    auto m = std::make_shared<Metrics>();
    m->runs.reserve (attributes.size());
    m->chars.reserve (attributes.empty() ? 0 : (size_t) juce::jmax (0, attributes.back().range.getEnd()));
    juce::Array<int> glyphNumbers;
    juce::Array<float> offsets;

    // The kinds of the fonts: a kind depends on the face's name and the
    // underline alone. The runs of a block share a few faces, whose names
    // share their text (compared at once), and the last ones stay for the
    // next text.
    struct Kind { juce::String name; bool isUnderlined, isLink, isCode; };
    thread_local std::vector<Kind> kinds;

    // The runs follow each other: each run's text is read on from where the
    // last one ended (a substring from the start would walk the text again).
    auto runStart = text.getCharPointer();
    int runStartIndex = 0;

    for (const auto& att : attributes)
    {
        const auto& font = att.font;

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
        glyphNumbers.ensureStorageAllocated (numChars);
        offsets.ensureStorageAllocated (numChars + 1);
        font.getGlyphPositions (runText, glyphNumbers, offsets);

        // One glyph per character is what the faces give; anything else is
        // measured as far as it goes.
        const auto numMeasured = juce::jmin (numChars, glyphNumbers.size(), offsets.size() - 1);
        const auto lastMeasured = juce::jmax (0, numMeasured);
        const auto* const offsetData = offsets.isEmpty() ? nullptr : offsets.begin();
        const auto* const glyphData = glyphNumbers.begin();
        const auto offsetAt = [offsetData, lastMeasured] (int i) noexcept { return offsetData == nullptr ? 0.0f : offsetData[juce::jmin (i, lastMeasured)]; };

        const auto first = m->chars.size();

        for (auto c : runText)
            m->chars.push_back ({ c, 0, 0.0f, 0.0f, juce::CharacterFunctions::isWhitespace (c) });

        // From the end, so that the next white space is known, with the
        // offsets of the next character and of the word's end kept (one
        // offset read per character); raw pointers: the checked accessors
        // cost more than the work.
        auto* const chars = m->chars.data() + first;
        auto right = offsetAt (numChars), wordEnd = right;

        for (int i = numChars; --i >= 0;)
        {
            auto& ch = chars[i];
            const auto left = offsetAt (i);
            wordEnd = ch.whitespace ? left : wordEnd;
            ch.glyph = i < numMeasured ? glyphData[i] : 0;
            ch.width = right - left;
            ch.wordWidth = ch.whitespace ? 0.0f : wordEnd - left;
            right = left;
        }

        // The last kind used first.
        const auto name = font.getTypefaceName();
        const auto underlined = font.isUnderlined();
        // The same name first (fonts made from one another share it), then an equal one.
        auto found = std::find_if (kinds.begin(), kinds.end(), [&] (const Kind& k)
        {
            return k.isUnderlined == underlined && k.name.getCharPointer() == name.getCharPointer();
        });

        if (found == kinds.end())
            found = std::find_if (kinds.begin(), kinds.end(), [&] (const Kind& k) { return k.isUnderlined == underlined && k.name == name; });

        if (found == kinds.end())
        {
            if (kinds.size() == 16)
                kinds.pop_back();

            kinds.insert (kinds.begin(), { name, underlined, underlined, FontHelpers::isCodeFont (font) });
        }
        else
            std::rotate (kinds.begin(), found, found + 1);

        const auto& kind = kinds.front();
        auto glyphFont = font;
        const auto underlineThickness = underlined ? font.getDescent() * 0.3f : 0.0f;

        if (underlined)
            glyphFont.setUnderline (false);

        m->runs.push_back ({ (int) first, (int) m->chars.size(), font, kind.isLink, kind.isCode, font.getAscent(), font.getHeight(),
                             std::move (glyphFont), underlineThickness });
    }

    metrics = std::move (m);
    return metrics;
}

MarkdownTextLayout::Kind MarkdownTextLayout::getKind (const MarkdownText::Metrics::Run& run) const noexcept
{
    if (allInNormalText)
        return Kind::normal;

    return run.isLink ? Kind::link : (run.isCode ? Kind::code : Kind::normal);
}

MarkdownTextLayout::MarkdownTextLayout (const MarkdownText& s, float width, bool allNormal)
    : allInNormalText (allNormal)
{
    if (! (width > 0.0f))
        return;

    metrics = s.getMetrics();
    places.resize (metrics->chars.size());
    const auto* const chars = metrics->chars.data();
    auto* const place = places.data();

    float x = 0.0f, y = 0.0f;
    bool breakAllowed = false;
    std::vector<juce::Rectangle<float>> codeBoxList, linkBoxList;

    for (size_t a = 0; a < metrics->runs.size(); ++a)
    {
        const auto& run = metrics->runs[a];
        x += 2.0f;

        const auto isLink = run.isLink;
        const auto isCode = run.isCode;
        const auto ascent = run.ascent;
        const auto fontHeight = run.height;
        juce::Rectangle<float> linkArea;
        bool hasLinkArea = false;
        juce::Rectangle<float> codeRun;

        const auto flushCodeRun = [&]
        {
            if (! codeRun.isEmpty())
                addBox (codeBoxList, codeRun);

            codeRun = {};
        };

        for (auto i = (size_t) run.start; i < (size_t) run.end; ++i)
        {
            const auto& ch = chars[i];
            const auto c = ch.c;

            if ((ch.whitespace || breakAllowed) && (x + ch.wordWidth > width + 1.0f || c == '\n'))
            {
                y += 1.5f * fontHeight;
                x = 2.0f;
                breakAllowed = false;
                flushCodeRun();
            }

            if (c == '\n')
            {
                place[i] = { x, y, false };
                continue;
            }

            if (ch.whitespace)
                breakAllowed = true;

            const auto w = ch.width;
            place[i] = { x, y, true };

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

        if (isLink && hasLinkArea)
        {
            addBox (linkBoxList, linkArea);
            linkRanges.add ({ linkArea, s.getAttribute ((int) a).range });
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

juce::PositionedGlyph MarkdownTextLayout::makeGlyph (const MarkdownText::Metrics::Run& run, size_t index) const
{
    const auto& ch = metrics->chars[index];
    const auto& p = places[index];
    return juce::PositionedGlyph (run.font, ch.c, ch.glyph, p.x + dx, p.y + dy, ch.width, ch.whitespace);
}

void MarkdownTextLayout::addGlyphs (juce::GlyphArrangement& target, const MarkdownText::Metrics::Run& run) const
{
    for (auto i = (size_t) run.start; i < (size_t) run.end; ++i)
        if (places[i].drawn)
            target.addGlyph (makeGlyph (run, i));
}

juce::GlyphArrangement MarkdownTextLayout::getGlyphsOfKind (Kind kind) const
{
    juce::GlyphArrangement glyphs;

    if (metrics != nullptr)
        for (const auto& run : metrics->runs)
            if (getKind (run) == kind)
                addGlyphs (glyphs, run);

    return glyphs;
}

juce::GlyphArrangement MarkdownTextLayout::getNormalText() const { return getGlyphsOfKind (Kind::normal); }
juce::GlyphArrangement MarkdownTextLayout::getCodeText() const { return getGlyphsOfKind (Kind::code); }

juce::Array<juce::GlyphArrangement> MarkdownTextLayout::getLinkTexts() const
{
    juce::Array<juce::GlyphArrangement> links;

    if (metrics != nullptr)
    {
        for (const auto& run : metrics->runs)
        {
            if (! run.isLink)
                continue;

            juce::GlyphArrangement glyphs;

            if (getKind (run) == Kind::link)
                addGlyphs (glyphs, run);

            links.add (glyphs);
        }
    }

    return links;
}

float MarkdownTextLayout::getHeight() const noexcept
{
    return bottom - top;
}

void MarkdownTextLayout::addXOffset (float offset)
{
    // The glyphs are made moved.
    dx += offset;

    codeBoxes.offsetAll (offset, 0.0f);
    linkBoxes.offsetAll (offset, 0.0f);

    for (auto& r : linkRanges)
        r.area.translate (offset, 0.0f);
}

void MarkdownTextLayout::addYOffset (float offset)
{
    dy += offset;

    codeBoxes.offsetAll (0.0f, offset);
    linkBoxes.offsetAll (0.0f, offset);

    for (auto& r : linkRanges)
        r.area.translate (0.0f, offset);

    // The glyph extremes move; y = 0 keeps counting.
    if (glyphTop <= glyphBottom)
    {
        glyphTop += offset;
        glyphBottom += offset;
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

} // namespace

void MarkdownTextLayout::addVisibleGlyphs (juce::GlyphArrangement& target, std::vector<float>& underlines, Kind kind, juce::Rectangle<float> clip) const
{
    // Characters go line by line, so their lines never go up: within a run
    // the first one that may reach into the clip is searched for, and the
    // first of the kind below the clip ends the search.
    for (const auto& run : metrics->runs)
    {
        if (getKind (run) != kind)
            continue;

        const auto begin = places.begin() + run.start, end = places.begin() + run.end;
        const auto highestBaseline = clip.getY() - dy + run.ascent - run.height - 1.0f;
        auto p = std::lower_bound (begin, end, highestBaseline, [] (const Place& place, float value) { return place.y <= value; });

        for (; p != end; ++p)
        {
            if (! p->drawn)
                continue;

            const auto index = (size_t) std::distance (places.begin(), p);
            const auto& ch = metrics->chars[index];
            const auto bounds = juce::Rectangle<float> (p->x + dx, p->y + dy - run.ascent, ch.width, run.height);

            if (bounds.getY() > clip.getBottom())
                return;

            if (bounds.intersects (clip))
            {
                target.addGlyph (juce::PositionedGlyph (run.glyphFont, ch.c, ch.glyph, p->x + dx, p->y + dy, ch.width, ch.whitespace));
                underlines.push_back (run.underlineThickness);
            }
        }
    }
}

namespace
{

// The underlines of the glyphs where an arrangement of underlined glyphs
// draws them (each from its glyph to the next one on its line, or over its
// width), joined into one bar where they meet: one fill per bar, not one
// path per glyph.
void drawUnderlines (juce::Graphics& g, juce::GlyphArrangement& glyphs, const std::vector<float>& thickness)
{
    const auto n = glyphs.getNumGlyphs();
    juce::Rectangle<float> bar;

    for (int i = 0; i < n; ++i)
    {
        const auto t = thickness[(size_t) i];

        if (! (t > 0.0f))
            continue;

        const auto& pg = glyphs.getGlyph (i);
        const auto sameLine = i + 1 < n && glyphs.getGlyph (i + 1).getBaselineY() == pg.getBaselineY();
        const auto right = sameLine ? glyphs.getGlyph (i + 1).getLeft() : pg.getRight();
        const auto r = juce::Rectangle<float> (pg.getLeft(), pg.getBaselineY() + t * 2.0f, right - pg.getLeft(), t);

        if (! bar.isEmpty() && bar.getY() == r.getY() && bar.getHeight() == r.getHeight() && bar.getRight() == r.getX())
        {
            bar.setRight (r.getRight());
            continue;
        }

        if (! bar.isEmpty())
            g.fillRect (bar);

        bar = r;
    }

    if (! bar.isEmpty())
        g.fillRect (bar);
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

    if (metrics == nullptr)
        return;

    thread_local std::vector<float> underlines;

    for (const auto& [kind, colour] : { std::pair (Kind::normal, styleData.textColour),
                                        std::pair (Kind::code, styleData.codeColour),
                                        std::pair (Kind::link, styleData.linkColour) })
    {
        if (colour.isTransparent())
            continue;

        // A copy of an empty arrangement reserves nothing (a new one room
        // for 128 glyphs): most layouts of a long page are drawn empty.
        static const juce::GlyphArrangement none;
        auto visible = none;
        underlines.clear();
        addVisibleGlyphs (visible, underlines, kind, clip);

        if (visible.getNumGlyphs() > 0)
        {
            g.setColour (colour);
            drawUnderlines (g, visible, underlines);
            visible.draw (g);
        }
    }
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
    // The link runs follow each other: their ranges are in order and no two
    // start alike, so a link's run is found by its start (a search through
    // all runs for each link costs their product).
    if (linkRanges.isEmpty())
        return;

    for (auto& l : links)
    {
        const auto found = std::lower_bound (linkRanges.begin(), linkRanges.end(), l.urlRange.getStart(),
                                             [] (const LinkRange& r, int start) { return r.range.getStart() < start; });

        if (found != linkRanges.end() && found->range == l.urlRange)
            l.area = found->area.translated (0.0f, dy);
    }
}

} // namespace orva
