#include "interface/markdown/MarkdownElements.h"

#include "interface/markdown/MarkdownLinkHelpers.h"
#include "interface/widgets/FontHelpers.h"

#include <algorithm>

namespace orva
{

namespace
{

juce::String attribute (const juce::String& name, const juce::String& value)
{
    return name + "=\"" + MarkdownParser::escapeHtml (value) + "\"";
}

MarkdownTextLayout layoutWithStyle (const MarkdownText& s, float width, const MarkdownStyleData& style, bool allInNormalText = false)
{
    MarkdownTextLayout l (s, width, allInNormalText);
    l.styleData = style;
    return l;
}

} // namespace

//==============================================================================
MarkdownParser::Element::Element (MarkdownParser* p)
    : hyperLinks (std::move (p->currentLinks)), parent (p)
{
}

MarkdownParser::Element::~Element() = default;

void MarkdownParser::Element::drawHighlights (juce::Graphics& g, juce::Rectangle<float> area) const
{
    if (selected)
    {
        g.setColour (getStyle().backgroundColour.contrasting().withAlpha ((juce::uint8) 12));
        auto r = area.withTop (area.getY() - 6.0f).withHeight (juce::jmax (0.0f, area.getHeight() + 12.0f));
        g.fillRoundedRectangle (r.withWidth (juce::jmax (0.0f, r.getWidth())), 3.0f);
    }

    for (const auto& r : searchResults)
    {
        g.setColour (juce::Colour (0xFFFF0000).withAlpha ((juce::uint8) 0x7F));
        const auto moved = r.translated (area.getX(), area.getY());
        g.fillRoundedRectangle (moved, 3.0f);
        g.drawRoundedRectangle (moved, 3.0f, 1.0f);
    }
}

void MarkdownParser::Element::searchInText (const MarkdownText& text, const juce::String& searchString)
{
    searchResults.clearQuick();

    if (searchString.isEmpty())
        return;

    const auto ranges = getMatchRanges (text.getText(), searchString, false);

    if (ranges.isEmpty())
        return;

    auto l = MarkdownTextLayout (text, lastWidth, true);
    l.addYOffset ((float) getTopMargin());
    auto glyphs = l.getNormalText();

    for (const auto& r : ranges)
        if (r.getStart() < glyphs.getNumGlyphs())
            searchResults.add (glyphs.getBoundingBox (r.getStart(), juce::jmin (r.getLength(), glyphs.getNumGlyphs() - r.getStart()), true));
}

void MarkdownParser::Element::resolveLinks()
{
    for (auto& h : hyperLinks)
    {
        auto l = h.url;

        for (auto* r : parent->linkResolvers)
            l = r->resolveURL (l);

        if (l.getType() == MarkdownLink::Rootless)
            throw "Can't resolve link `" + h.url.toString (MarkdownLink::UrlFull) + "`";

        h.url = l;
    }
}

juce::String MarkdownParser::Element::createHtmlTag (const juce::String& content, const juce::String& tag, const juce::String& attributes)
{
    juce::String s;
    s << "<" << tag;

    if (attributes.isNotEmpty())
        s << " " << attributes;

    s << ">" << content << "</" << tag << ">\n";
    return s;
}

namespace
{

// The HTML of a run's characters, from where the run starts.
juce::String htmlForRunText (juce::CharPointer_UTF8 start, int numChars)
{
    auto end = start;

    for (int i = 0; i < numChars && ! end.isEmpty(); ++i)
        ++end;

    return MarkdownParser::escapeHtmlText (juce::String (start, end), true, true);
}

} // namespace

juce::String MarkdownParser::Element::getHtmlForRun (const MarkdownText& text, int runIndex)
{
    const auto& att = text.getAttribute (runIndex);
    auto start = text.getText().getCharPointer();

    for (int i = 0; i < att.range.getStart() && ! start.isEmpty(); ++i)
        ++start;

    return htmlForRunText (start, att.range.getLength());
}

namespace
{

// escapeHtmlText's escapes (braces and line feeds too) of the bytes, written on.
void writeEscaped (juce::MemoryOutputStream& out, const char* begin, const char* end)
{
    auto* copied = begin;

    for (auto* p = begin; p != end; ++p)
    {
        const char* replacement = nullptr;

        switch (*p)
        {
            case '&':  replacement = "&amp;"; break;
            case '<':  replacement = "&lt;"; break;
            case '>':  replacement = "&gt;"; break;
            case '"':  replacement = "&quot;"; break;
            case '{':  replacement = "&#123;"; break;
            case '\n': replacement = "<br>"; break;
            default:   break;
        }

        if (replacement == nullptr)
            continue;

        out.write (copied, (size_t) (p - copied));
        out << replacement;
        copied = p + 1;
    }

    out.write (copied, (size_t) (end - copied));
}

} // namespace

juce::String MarkdownParser::Element::getHtmlForText (const MarkdownText& text, int& linkIndex)
{
    // The runs follow each other: each is read on from the end of the last
    // one, and the HTML is written to a stream as createHtmlTag makes it.
    // The runs share a few fonts: each font's tag is found once.
    // A font's tag depends on its face's name and style and its underline
    // alone (names and styles of a block's runs share their text, compared
    // at once); the last ones stay for the next text.
    struct FontTag
    {
        juce::String name, style;
        bool underlined;
        const char* tag; // nullptr for none
    };

    thread_local std::vector<FontTag> tags;
    juce::MemoryOutputStream html;
    auto p = text.getText().getCharPointer();
    int index = 0;

    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& att = text.getAttribute (i);

        for (; index < att.range.getStart() && ! p.isEmpty(); ++index)
            ++p;

        auto end = p;

        for (int n = 0; n < att.range.getLength() && ! end.isEmpty(); ++n)
            ++end;

        const auto& font = att.font;
        const auto name = font.getTypefaceName();
        const auto style = font.getTypefaceStyle();
        const auto underlined = font.isUnderlined();
        // The same texts first (fonts made from one another share them),
        // then equal ones.
        const auto same = [] (const juce::String& a, const juce::String& b) { return a.getCharPointer() == b.getCharPointer(); };
        auto found = std::find_if (tags.begin(), tags.end(), [&] (const FontTag& t)
        {
            return t.underlined == underlined && same (t.name, name) && same (t.style, style);
        });

        if (found == tags.end())
            found = std::find_if (tags.begin(), tags.end(), [&] (const FontTag& t)
            {
                return t.underlined == underlined && t.name == name && t.style == style;
            });

        if (found == tags.end())
        {
            const char* tag = "b";

            if (font.isUnderlined())
                tag = "a";
            else if (! FontHelpers::isBold (font) && FontHelpers::isItalic (font))
                tag = "i";
            else if (! FontHelpers::isBold (font))
                tag = FontHelpers::isCodeFont (font) ? "code" : nullptr;

            if (tags.size() == 16)
                tags.pop_back();

            tags.insert (tags.begin(), { name, style, underlined, tag });
        }
        else if (found != tags.begin())
        {
            std::rotate (tags.begin(), found, found + 1);
        }

        const auto* tag = tags.front().tag;

        if (tag != nullptr && tag[0] == 'a')
            html << "<a href=\"{LINK" << juce::String (linkIndex++) << "}\">";
        else if (tag != nullptr)
            html << "<" << tag << ">";

        writeEscaped (html, p.getAddress(), end.getAddress());

        if (tag != nullptr)
            html << "</" << tag << ">\n";

        p = end;
        index += att.range.getLength();
    }

    return html.toUTF8();
}

juce::String MarkdownParser::Element::getHtmlWithResolvedLinks (const juce::File& root) const
{
    const auto html = generateHtml();

    if (hyperLinks.isEmpty())
        return html;

    // One pass over the HTML: each "{LINKn}" of a link the element has
    // becomes its path (text has its braces escaped, so only placeholders
    // hold one). Each link's path is made once.
    std::vector<juce::String> paths ((size_t) hyperLinks.size());
    std::vector<bool> made ((size_t) hyperLinks.size(), false);

    const auto pathFor = [&] (int i) -> const juce::String&
    {
        if (! made[(size_t) i])
        {
            auto l = hyperLinks.getReference (i).url;

            if (root.isDirectory())
                l = l.withRoot (root);

            paths[(size_t) i] = MarkdownParser::escapeHtml (l.toString (MarkdownLink::FormattedLinkHtml));
            made[(size_t) i] = true;
        }

        return paths[(size_t) i];
    };

    const auto* bytes = html.toRawUTF8();
    const std::string_view text (bytes);
    const auto numBytes = text.size();
    juce::MemoryOutputStream out (numBytes + 64);
    size_t copied = 0;
    static constexpr char prefix[] = "{LINK";
    constexpr size_t prefixLength = sizeof (prefix) - 1;

    for (auto at = text.find (prefix); at != std::string_view::npos; at = text.find (prefix, at + 1))
    {
        if (at < copied)
            continue;

        // Digits, then the closing brace; numbers past the links stay as they are.
        size_t end = at + prefixLength;
        juce::int64 number = 0;

        while (end < numBytes && bytes[end] >= '0' && bytes[end] <= '9' && end - at < prefixLength + 10)
            number = number * 10 + (bytes[end++] - '0');

        const auto numDigits = end - (at + prefixLength);

        if (numDigits == 0 || (numDigits > 1 && bytes[at + prefixLength] == '0')
             || end >= numBytes || bytes[end] != '}' || number >= hyperLinks.size())
            continue;

        out.write (bytes + copied, at - copied);
        out << pathFor ((int) number);
        copied = end + 1;
    }

    if (copied == 0)
        return html;

    out.write (bytes + copied, numBytes - copied);
    return out.toUTF8();
}

//==============================================================================
MarkdownParser::TextBlock::TextBlock (MarkdownParser* p, MarkdownText s)
    : Element (p), content (std::move (s))
{
}

float MarkdownParser::TextBlock::getHeightForWidth (float width)
{
    if (width == lastLayoutWidth)
        return lastLayoutHeight;

    layout = MarkdownTextLayout (content, width);
    layout.addYOffset (10.0f);
    layout.styleData = getStyle();
    // Link areas count from the element's top, above its margin; the text is
    // drawn below the margin and the spacing.
    layout.updateLinkAreas (hyperLinks, (float) getTopMargin() + spacing);
    lastLayoutWidth = width;
    lastLayoutHeight = layout.getHeight() + 2.0f * spacing;
    return lastLayoutHeight;
}

void MarkdownParser::TextBlock::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    area.removeFromTop (juce::jmin (area.getHeight(), spacing));
    area.removeFromBottom (juce::jmin (area.getHeight(), spacing));
    drawHighlights (g, area);
    layout.drawCopy (g, area.getTopLeft());
}

juce::String MarkdownParser::TextBlock::generateHtml() const
{
    int linkIndex = 0;
    return createHtmlTag (getHtmlForText (content, linkIndex), "p");
}

//==============================================================================
MarkdownParser::Comment::Comment (MarkdownParser* p, MarkdownText s)
    : Element (p), content (std::move (s))
{
}

float MarkdownParser::Comment::getHeightForWidth (float width)
{
    const auto r = getScale() * spacing;
    const auto w = width - 2.0f * r;

    if (w == lastLayoutWidth)
        return lastLayoutHeight;

    lastLayoutWidth = w;
    layout = MarkdownTextLayout (content, w - r);
    layout.addYOffset ((float) (int) r + r);
    layout.addXOffset (r);
    layout.styleData = getStyle();
    layout.updateLinkAreas (hyperLinks, (float) (int) r);
    lastLayoutHeight = layout.getHeight() + 3.0f * r;
    return lastLayoutHeight;
}

void MarkdownParser::Comment::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto r = getScale() * spacing;
    auto box = area.withTrimmedBottom (juce::jmin (area.getHeight(), 2.0f * r));
    drawHighlights (g, box);
    g.setColour (juce::Colour (0xFF808080).withAlpha ((juce::uint8) 0x33));
    g.fillRect (box);
    g.fillRect (juce::Rectangle<float> (box.getX(), box.getY(), 3.0f * getScale(), box.getHeight()));
    layout.drawCopy (g, box.getTopLeft());
}

void MarkdownParser::Comment::searchInContent (const juce::String& s)
{
    searchInText (content, s);
    const auto d = getScale() * spacing;

    for (auto& r : searchResults)
        r.translate (d, d);
}

juce::String MarkdownParser::Comment::generateHtml() const
{
    int linkIndex = 0;
    return createHtmlTag (getHtmlForText (content, linkIndex), "p", "class=\"comment\"");
}

//==============================================================================
MarkdownParser::Headline::Headline (MarkdownParser* p, int level_, const juce::String& imageURL_,
                                    MarkdownText title, bool isFirst_)
    : Element (p), anchor ("#" + title.getText().toLowerCase().replaceCharacter (' ', '-')),
      content (std::move (title)), level (level_), isFirst (isFirst_), imageURL (juce::File(), imageURL_)
{
}

int MarkdownParser::Headline::getTopMargin() const
{
    if (level >= 4)
        return 5;

    return 15 + (int) ((20.0f - 5.0f * (float) level) * getScale());
}

float MarkdownParser::Headline::getHeightForWidth (float width)
{
    const auto s = getScale();
    const auto top = isFirst ? 0.0f : 20.0f * s;

    layout = MarkdownTextLayout (content, width);
    layout.addYOffset ((float) getTopMargin());
    layout.styleData = getStyle();
    layout.styleData.textColour = getStyle().headlineColour;
    layout.styleData.codeColour = getStyle().headlineColour;
    layout.styleData.linkColour = getStyle().headlineColour;
    layout.styleData.codebackgroundColour = juce::Colours::white.withAlpha ((juce::uint8) 0x19);
    layout.styleData.linkBackgroundColour = juce::Colours::white.withAlpha ((juce::uint8) 0x19);

    if (imageURL.isValid())
    {
        const auto textColour = parent->styleData.textColour;
        parent->styleData.textColour = parent->styleData.headlineColour;
        headlineIcon = parent->resolveImage (imageURL, layout.getHeight());
        parent->styleData.textColour = textColour;
    }

    return layout.getHeight() + top + 10.0f * s;
}

void MarkdownParser::Headline::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto s = getScale();
    placeAnchor (area);
    area.removeFromTop (juce::jmin (area.getHeight(), isFirst ? 0.0f : 20.0f * s));

    float indent = 0.0f;

    if (headlineIcon.isValid())
    {
        g.setOpacity (1.0f);
        g.drawImageAt (headlineIcon, juce::roundToInt (area.getX()) + 5, (int) area.getY());
        area.removeFromLeft (juce::jmin (area.getWidth(), (float) headlineIcon.getWidth()));
        area.removeFromLeft (juce::jmin (area.getWidth(), 5.0f));
        indent = 15.0f;
    }

    drawHighlights (g, area);
    g.setColour (juce::Colour (0xFF808080).withAlpha ((juce::uint8) 0x33));

    if (level <= 3 && area.getX() + indent < area.getRight())
        g.fillRect (juce::Rectangle<float> (area.getX() + indent, (float) (int) (area.getBottom() - 12.0f * s),
                                            area.getRight() - (area.getX() + indent), 1.0f));

    layout.drawCopy (g, area.getTopLeft());
}

void MarkdownParser::Headline::addImageLinks (juce::Array<MarkdownLink>& links)
{
    if (imageURL.isValid())
    {
        auto l = imageURL;
        l.setExtraText ("256px");
        links.add (l);
    }
}

juce::String MarkdownParser::Headline::generateHtml() const
{
    juce::String img;

    if (imageURL.isValid())
        img = createHtmlTag ({}, "img", attribute ("src", imageURL.toString (MarkdownLink::FormattedLinkHtml)));

    int linkIndex = 0;
    return createHtmlTag (img + getHtmlForText (content, linkIndex), "h" + juce::String (level), attribute ("id", anchor.substring (1)));
}

//==============================================================================
MarkdownParser::BulletPointList::BulletPointList (MarkdownParser* p, juce::Array<RowData> data)
    : Element (p)
{
    for (auto& d : data)
        rows.add ({ std::move (d.content), {}, std::move (d.links) });

    // The rows' links in their order (the parser's current ones are the last row's).
    hyperLinks.clearQuick();

    for (const auto& r : rows)
        hyperLinks.addArray (r.links);
}

float MarkdownParser::BulletPointList::getHeightForWidth (float width)
{
    if (width == lastLayoutWidth)
        return lastLayoutHeight;

    lastLayoutWidth = width;
    float total = 0.0f;
    hyperLinks.clearQuick();
    const auto indent = 1.2f * getStyle().fontSize;

    for (auto& r : rows)
    {
        r.layout = layoutWithStyle (r.content, width - indent, getStyle());
        r.layout.addXOffset (indent);
        total += rowGap;
        r.layout.updateLinkAreas (r.links, total + 10.0f + verticalMargin);
        total += r.layout.getHeight();
        hyperLinks.addArray (r.links);
    }

    lastLayoutHeight = 2.0f * verticalMargin + total;
    return lastLayoutHeight;
}

void MarkdownParser::BulletPointList::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    drawHighlights (g, area);

    const auto& style = getStyle();
    auto remaining = area.getHeight();
    auto y = area.getY() + juce::jmin (remaining, verticalMargin);
    remaining -= juce::jmin (remaining, verticalMargin);

    const auto numbered = isNumbered();
    const auto font = numbered ? style.getBoldFont() : style.f.withHeight (juce::jlimit (0.1f, 10000.0f, style.fontSize));
    const auto colour = numbered ? style.textColour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (style.textColour.getAlpha() * 0.8f)))
                                 : style.textColour;

    for (int i = 0; i < rows.size(); ++i)
    {
        const auto& r = rows.getReference (i);
        const auto gap = juce::jmin (remaining, rowGap);
        y += gap;
        remaining -= gap;
        const auto rowTop = y;
        const auto rowHeight = juce::jmin (remaining, r.layout.getHeight());
        y += rowHeight;
        remaining -= rowHeight;

        g.setFont (font);
        g.setColour (colour);

        if (numbered)
            g.drawText (juce::String (i + 1) + ".", juce::Rectangle<float> (area.getX() + 5.0f, rowTop + 3.0f - font.getHeight(), area.getWidth(), rowHeight),
                        juce::Justification::topLeft, true);
        else
            g.drawText (juce::String (juce::CharPointer_UTF8 (" \xe2\x80\xa2 ")), juce::Rectangle<float> (area.getX(), rowTop - font.getHeight(), area.getWidth(), rowHeight),
                        juce::Justification::topLeft, true);

        r.layout.drawCopy (g, { area.getX(), rowTop });
    }
}

void MarkdownParser::BulletPointList::searchInContent (const juce::String& s)
{
    juce::Array<juce::Rectangle<float>> all;
    auto offset = rowGap;
    const auto indent = 1.2f * getStyle().fontSize;

    for (const auto& r : rows)
    {
        searchInText (r.content, s);

        for (const auto& m : searchResults)
            all.add (m.translated (indent, offset));

        offset += r.layout.getHeight() + rowGap;
    }

    searchResults = all;
}

juce::String MarkdownParser::BulletPointList::getTextToCopy() const
{
    juce::String s;

    for (int i = 0; i < rows.size(); ++i)
        s << (isNumbered() ? juce::String (i + 1) + ". " : juce::String ("- ")) << rows.getReference (i).content.getText() << "\n";

    return s;
}

juce::String MarkdownParser::BulletPointList::generateHtml() const
{
    int linkIndex = 0;
    juce::MemoryOutputStream items;

    for (const auto& r : rows)
        items << createHtmlTag (getHtmlForText (r.content, linkIndex), "li");

    return createHtmlTag (items.toUTF8(), getListTag());
}

//==============================================================================
MarkdownParser::ImageElement::GifPlayer::GifPlayer (ImageElement& p) : parentElement (p) {}

void MarkdownParser::ImageElement::GifPlayer::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (0xFF808080).withAlpha ((juce::uint8) 0x7F));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x7F));
    g.fillEllipse ((float) ((w - 100) / 2), (float) ((h - 100) / 2), 100.0f, 100.0f);

    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (0.0f, 1.0f);
    p.lineTo (1.0f, 0.5f);
    p.closeSubPath();
    p.scaleToFit ((float) ((w - 100) / 2 + 30), (float) ((h - 100) / 2 + 25), 50.0f, 50.0f, true);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x7F));
    g.fillPath (p);
}

void MarkdownParser::ImageElement::GifPlayer::mouseEnter (const juce::MouseEvent&) { setMouseCursor (juce::MouseCursor::PointingHandCursor); }
void MarkdownParser::ImageElement::GifPlayer::mouseExit (const juce::MouseEvent&)  { setMouseCursor (juce::MouseCursor::NormalCursor); }

void MarkdownParser::ImageElement::GifPlayer::mouseDown (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);

    if (auto* viewport = findParentComponentOfClass<ViewportWithScrollCallback>())
        viewport->addListener (this);
}

MarkdownParser::ImageElement::ImageElement (MarkdownParser* p, const juce::String& name, const juce::String& url)
    : Element (p), imageName (name), imageURL (juce::File(), url)
{
    HyperLink l;
    l.valid = true;
    l.url = imageURL;
    l.displayString = imageName;
    hyperLinks.add (l);
}

MarkdownParser::ImageElement::~ImageElement()
{
    gifPlayer.reset();
}

float MarkdownParser::ImageElement::getHeightForWidth (float width)
{
    // As written: "anim.GIF" is shown as a still image.
    if (MarkdownLinkHelpers::getTextBeforeColon (imageURL.getOriginalURL()).endsWith ("gif"))
        isGif = true;

    const auto extra = isGif ? 50.0f : 0.0f;

    if (img.isValid() && width == lastLayoutWidth)
        return (float) img.getHeight() + extra;

    lastLayoutWidth = width;
    img = parent->resolveImage (imageURL, width);
    return img.isValid() ? (float) img.getHeight() + extra : 0.0f;
}

void MarkdownParser::ImageElement::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setOpacity (1.0f);

    if (img.isValid())
        g.drawImageAt (img, (int) area.getX(), (int) area.getY() - 15);
}

juce::Component* MarkdownParser::ImageElement::createComponent (int)
{
    if (! isGif)
        return nullptr;

    if (gifPlayer == nullptr)
        gifPlayer = std::make_unique<GifPlayer> (*this);

    gifPlayer->setSize (juce::jmax (50, img.getWidth()), juce::jmax (50, img.getHeight() + 50));
    return gifPlayer.get();
}

juce::String MarkdownParser::ImageElement::generateHtml() const
{
    float s = 2000.0f;
    imageURL.processImageWidth (s);
    juce::String attributes;

    if (s != 2000.0f)
    {
        const auto style = s <= 1.0f ? "max-width:" + juce::String (juce::roundToInt (s * 100.0f)) + "%;"
                                     : "max-width:" + juce::String (juce::roundToInt (s)) + "px;";
        attributes << attribute ("style", style) << " ";
    }

    attributes << "src=\"{LINK0}\"";
    return createHtmlTag ({}, "img", attributes);
}

//==============================================================================
void MarkdownParser::MarkdownTable::Row::calculateHeight (float width, float& y, MarkdownParser& parser)
{
    const auto m = cellMargin;
    height = 0.0f;
    double total = 0.0;
    float x = 0.0f;

    for (const auto& c : cells)
        if (c.widthValue <= 100000)
            total += c.widthValue;

    for (auto& c : cells)
    {
        float cw;

        if (c.widthValue > 100000)
            cw = (float) (c.widthValue - 100000);
        else if (total < 1.0)
            cw = 0.0f;
        else
            cw = (float) (c.widthValue / total * width);

        c.layout = layoutWithStyle (c.content, cw - 2.0f * m, parser.getStyleData());

        float h;

        if (c.content.getText().isNotEmpty())
        {
            h = c.layout.getHeight();
        }
        else
        {
            c.img = parser.resolveImage (c.imageURL, cw - 2.0f * m - 4.0f);
            h = c.img.isValid() ? (float) c.img.getHeight() : 0.0f;
        }

        height = juce::jmax (height, 2.0f * m + h);
        c.layout.addYOffset (2.0f * m + 10.0f);
        c.layout.addXOffset (x + m);
        c.layout.updateLinkAreas (c.cellLinks, 2.0f * m + y);
        c.area = { x, 0.0f, cw, height };
        x += cw;
    }

    y += height;
}

void MarkdownParser::MarkdownTable::Row::draw (juce::Graphics& g, juce::Rectangle<float> rowArea) const
{
    for (const auto& c : cells)
    {
        if (! c.img.isValid())
        {
            c.layout.drawCopy (g, rowArea.getTopLeft());
        }
        else
        {
            g.setOpacity (1.0f);
            g.drawImageAt (c.img, (int) (rowArea.getX() + c.area.getX() + (c.area.getWidth() - (float) c.img.getWidth()) * 0.5f),
                                  (int) (rowArea.getY() + c.area.getY() + (c.area.getHeight() - (float) c.img.getHeight()) * 0.5f));
        }
    }
}

MarkdownParser::MarkdownTable::MarkdownTable (MarkdownParser* p, const juce::Array<CellData>& headerCells,
                                              const juce::Array<int>& columnWidths,
                                              const juce::Array<juce::Array<CellData>>& rowData)
    : Element (p)
{
    const auto makeRow = [&] (const juce::Array<CellData>& cells, int rowIndex)
    {
        Row r;
        r.rowIndex = rowIndex;

        r.cells.ensureStorageAllocated (cells.size());

        for (int i = 0; i < cells.size(); ++i)
        {
            // By reference: the array's operator[] copies the cell.
            const auto& data = cells.getReference (i);
            Cell c;
            c.content = data.content;
            c.imageURL = data.imageURL;
            c.cellLinks = data.cellLinks;
            c.index = i;
            c.widthValue = i < columnWidths.size() ? columnWidths[i] : 0;
            r.cells.add (std::move (c));
        }

        return r;
    };

    headerRow = makeRow (headerCells, -1);
    rows.ensureStorageAllocated (rowData.size());

    for (int i = 0; i < rowData.size(); ++i)
        rows.add (makeRow (rowData.getReference (i), i));
}

float MarkdownParser::MarkdownTable::getHeightForWidth (float width)
{
    if (width == lastLayoutWidth)
        return lastLayoutHeight;

    lastLayoutWidth = width;
    float result = 20.0f, y = 0.0f;
    hyperLinks.clearQuick();

    headerRow.calculateHeight (width, y, *parent);

    for (const auto& c : headerRow.cells)
        hyperLinks.addArray (c.cellLinks);

    result += headerRow.height;

    for (auto& r : rows)
    {
        r.calculateHeight (width, y, *parent);

        for (const auto& c : r.cells)
            hyperLinks.addArray (c.cellLinks);

        result += r.height;
    }

    lastLayoutHeight = result;
    return result;
}

void MarkdownParser::MarkdownTable::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    area.removeFromTop (juce::jmin (area.getHeight(), 10.0f));
    area.removeFromBottom (juce::jmin (area.getHeight(), 10.0f));

    const auto grey = juce::Colour (0xFF808080).withAlpha ((juce::uint8) 0x33);
    g.setColour (grey);
    g.fillRect (area);

    const auto band = juce::Rectangle<float> (area.getX(), area.getY(), area.getWidth(), juce::jmin (area.getHeight(), headerRow.height));
    g.fillRect (band);

    auto top = band.getBottom();
    const auto bottom = area.getBottom();

    if (top < bottom)
    {
        g.fillRect (juce::Rectangle<float> ((float) (int) area.getX(), top, 1.0f, bottom - top));

        const auto lastIndex = headerRow.cells.isEmpty() ? -1 : headerRow.cells.getLast().index;

        for (const auto& c : headerRow.cells)
            if (c.index != lastIndex)
                g.fillRect (juce::Rectangle<float> ((float) (int) (area.getX() + c.area.getX() + c.area.getWidth()), top, 1.0f, bottom - top));

        g.fillRect (juce::Rectangle<float> ((float) (int) (area.getX() + area.getWidth()) - 1.0f, top, 1.0f, bottom - top));
    }

    headerRow.draw (g, band);

    // Rows out of view are passed over: a long table draws the few it shows.
    const auto clip = g.getClipBounds().toFloat();

    for (const auto& r : rows)
    {
        const auto rh = juce::jmin (juce::jmax (0.0f, bottom - top), r.height);

        if (top > clip.getBottom())
            break;

        if (top + rh + 1.0f < clip.getY())
        {
            top += rh;
            continue;
        }

        r.draw (g, { area.getX(), top, area.getWidth(), rh });
        g.setColour (grey);
        top += rh;

        if (area.getWidth() > 0.0f)
            g.fillRect (juce::Rectangle<float> (area.getX(), (float) (int) top, area.getWidth(), 1.0f));
    }
}

void MarkdownParser::MarkdownTable::addImageLinks (juce::Array<MarkdownLink>& links)
{
    for (const auto& c : headerRow.cells)
        if (c.imageURL.isValid())
            links.add (c.imageURL);

    for (const auto& r : rows)
        for (const auto& c : r.cells)
            if (c.imageURL.isValid())
                links.add (c.imageURL);
}

juce::String MarkdownParser::MarkdownTable::generateHtml() const
{
    // The tags as createHtmlTag writes them, into one stream.
    int linkIndex = 0;
    juce::MemoryOutputStream html;
    html << "<thead>";

    for (const auto& c : headerRow.cells)
        html << "<td>" << getHtmlForText (c.content, linkIndex) << "</td>\n";

    html << "</thead>\n";

    for (const auto& r : rows)
    {
        html << "<tr>";

        for (const auto& c : r.cells)
        {
            html << "<td>";

            if (c.imageURL.isValid())
                html << createHtmlTag ({}, "img", attribute ("src", c.imageURL.toString (MarkdownLink::FormattedLinkHtml)));
            else
                html << getHtmlForText (c.content, linkIndex);

            html << "</td>\n";
        }

        html << "</tr>\n";
    }

    return createHtmlTag (html.toUTF8(), "table");
}

//==============================================================================
void MarkdownParser::ActionButton::ButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button&, const juce::Colour&, bool over, bool down)
{
    g.fillAll (parent.getStyleData().linkBackgroundColour);

    if (over)
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x19));

    if (down)
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x19));
}

void MarkdownParser::ActionButton::ButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    const auto& style = parent.getStyleData();
    g.setFont (style.getFont());
    g.setColour (style.textColour);
    g.drawText (b.getButtonText(), b.getLocalBounds(), juce::Justification::centred, true);
}

MarkdownParser::ActionButton::ActionButton (MarkdownParser* p, const juce::String& t, const juce::String& u)
    : Element (p), laf (*p), text (t), url (u)
{
}

MarkdownParser::ActionButton::~ActionButton()
{
    if (button != nullptr)
        button->setLookAndFeel (nullptr);
}

float MarkdownParser::ActionButton::getHeightForWidth (float)
{
    return (float) (int) getStyle().fontSize + 20.0f;
}

juce::Component* MarkdownParser::ActionButton::createComponent (int maxWidth)
{
    if (button == nullptr)
    {
        button = std::make_unique<juce::TextButton> (text);
        button->addListener (this);
        button->setLookAndFeel (&laf);
        button->setSize (juce::jmin (maxWidth, 200), (int) getHeightForWidth ((float) maxWidth));
    }

    return button.get();
}

void MarkdownParser::ActionButton::buttonClicked (juce::Button*)
{
    // Navigation replaces the page and deletes this element: after the click.
    juce::WeakReference<MarkdownParser> p (parent);
    const auto target = url;

    juce::MessageManager::callAsync ([p, target]
    {
        if (p != nullptr)
            p.get()->gotoLink (MarkdownLink (juce::File(), target));
    });
}

} // namespace orva
