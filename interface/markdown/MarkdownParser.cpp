/*
 * Takes in page text, follows links, finds the link under a point, searches text and writes HTML.
 * New text is cleaned, given to an iterator and turned by parse() into elements, which the other
 * calls then lay out, query or export. Links and images go through two chains kept in descending
 * priority, where the first usable answer wins. Element heights are cached by width, so a change
 * that affects a height has to reset that width.
 */
#include "interface/markdown/MarkdownParser.h"

#include "interface/markdown/MarkdownCodeBlock.h"
#include "interface/markdown/MarkdownElements.h"
#include "interface/markdown/MarkdownResolvers.h"
#include "interface/markdown/MarkdownUtf8.h"

namespace orva
{

using namespace MarkdownUtf8;

//==============================================================================
juce::StringArray MarkdownHeader::getKeywords() const
{
    return getValues ("keywords");
}

juce::StringArray MarkdownHeader::getValues (const juce::String& key) const
{
    for (const auto& item : items)
        if (item.key == key)
            return item.values;

    return {};
}

juce::Colour MarkdownHeader::getColour() const
{
    const auto value = getKeyValue ("colour");

    if (value.isEmpty())
        return juce::Colour();

    // The digits are ARGB, so alpha has to be written: "#FF0000FF" is opaque blue, while "#0000FF"
    // has alpha 0 and is invisible.
    return juce::Colour ((juce::uint32) value.substring (1).getHexValue64());
}

juce::String MarkdownHeader::getKeyValue (const juce::String& key) const
{
    for (const auto& item : items)
        if (item.key == key)
            return item.values[0];

    return {};
}

//==============================================================================
MarkdownParser::MarkdownParser (const juce::String& code)
{
    // The iterator below is told by its tag that the text is strict UTF-8, so the cleaning has to
    // come first.
    markdownCode = toValidText (code);

    if (strstr (markdownCode.toRawUTF8(), "\r\n") != nullptr)
        markdownCode = markdownCode.replace ("\r\n", "\n");

    it = Iterator (markdownCode, Iterator::StrictUtf8());

    currentFont = styleData.getFont();
    setImageProvider (new ImageProvider (this));
    setLinkResolver (new DefaultLinkResolver (this));
}

MarkdownParser::~MarkdownParser()
{
    // Elements keep a pointer to this parser and go while its style and resolvers still exist;
    // left to member destruction they would outlive both, being declared earlier.
    elements.clear();
    masterReference.clear();
}

void MarkdownParser::setNewText (const juce::String& text)
{
    // Clears what the last parse left, the code view count included, so that the new page starts
    // from nothing. Line ends stay as given: a caller with "\r\n" text converts it first, as
    // gotoLink does.
    currentlyParsedBlock.clear();
    currentLinks.clear();
    elements.clear();
    numCodeViews = 0;
    markdownCode = toValidText (text);
    it = Iterator (markdownCode, Iterator::StrictUtf8());
    parse();
}

void MarkdownParser::setStyleData (const MarkdownStyleData& newStyle)
{
    styleData = newStyle;
    // Cached fonts were made from the old style and would otherwise be found again by the new
    // parse.
    fontCache.entries.clear();

    if (markdownCode.isNotEmpty())
        setNewText (markdownCode);
}

void MarkdownParser::setLinkResolver (LinkResolver* resolver)
{
    // Owned from the first line, so that each early return deletes the object the caller handed
    // over.
    std::unique_ptr<LinkResolver> owned (resolver);

    if (owned == nullptr)
        return;

    for (auto* r : linkResolvers)
        if (r->getId() == owned->getId())
            return;

    int index = 0;

    // Passing equal priorities puts a newcomer behind its peers: with 10, 5, 5 installed, another
    // 5 goes to index 3 and is asked last.
    while (index < linkResolvers.size() && linkResolvers[index]->getPriority() >= owned->getPriority())
        ++index;

    linkResolvers.insert (index, owned.release());
}

void MarkdownParser::setImageProvider (ImageProvider* provider)
{
    std::unique_ptr<ImageProvider> owned (provider);

    if (owned == nullptr)
        return;

    // The id is checked before the priority, so a second provider with a known id is dropped even
    // when its priority is higher.
    for (auto* p : imageProviders)
        if (p->getId() == owned->getId())
            return;

    int index = 0;

    while (index < imageProviders.size() && imageProviders[index]->getPriority() >= owned->getPriority())
        ++index;

    imageProviders.insert (index, owned.release());
}

void MarkdownParser::clearResolvers()
{
    linkResolvers.clear();
    imageProviders.clear();
}

juce::String MarkdownParser::resolveLink (const MarkdownLink& url)
{
    for (auto* r : linkResolvers)
    {
        auto content = r->getContent (url);

        if (content.isNotEmpty())
            return content;
    }

    return "Can't resolve link " + url.toString (MarkdownLink::UrlFull);
}

juce::Image MarkdownParser::resolveImage (const MarkdownLink& imageUrl, float width)
{
    for (auto* p : imageProviders)
    {
        auto img = p->getImage (imageUrl, width);

        if (img.isValid())
            return img;
    }

    return {};
}

juce::Array<MarkdownLink> MarkdownParser::getImageLinks() const
{
    juce::Array<MarkdownLink> links;

    for (auto* e : elements)
        e->addImageLinks (links);

    return links;
}

MarkdownParser::HyperLink MarkdownParser::getHyperLinkForEvent (const juce::MouseEvent& e, juce::Rectangle<float> area)
{
    return getHyperLinkForPosition (e.position, area);
}

MarkdownLink MarkdownParser::getLinkForMouseEvent (const juce::MouseEvent& e, juce::Rectangle<float> area)
{
    return getHyperLinkForEvent (e, area).url;
}

MarkdownParser::HyperLink MarkdownParser::getHyperLinkForPosition (juce::Point<float> position, juce::Rectangle<float> area)
{
    float y = 0.0f;
    juce::Array<HyperLink> hits;

    for (auto* e : elements)
    {
        // Lays out again only for a new width; imagesChanged() sets lastWidth to -1 to force it.
        // Heights add up to the next element's top, so the elements above the point are measured
        // too.
        if (area.getWidth() != e->lastWidth)
        {
            e->cachedHeight = e->getHeightForWidth (area.getWidth());
            e->lastWidth = area.getWidth();
        }

        const auto end = y + e->cachedHeight + (float) e->getTopMargin();

        if (position.x >= area.getX() && position.x <= area.getRight() && position.y >= y && position.y <= end)
        {
            const auto p = juce::Point<float> (position.x + area.getX(), position.y - y);

            for (const auto& l : e->hyperLinks)
                if (l.area.contains (p))
                    hits.add (l);
        }

        if (! hits.isEmpty())
            break;

        y = end;
    }

    if (hits.isEmpty())
        return {};

    auto best = hits.getFirst();

    // Link areas can overlap, so the smallest wins: of 200 x 20 and 50 x 20 the second is
    // returned. Equal areas keep the first hit.
    for (const auto& h : hits)
        if (h.area.getWidth() * h.area.getHeight() < best.area.getWidth() * best.area.getHeight())
            best = h;

    return best;
}

bool MarkdownParser::gotoLink (const MarkdownLink& l)
{
    if (l.toString (MarkdownLink::UrlWithoutAnchor) == currentLink.toString (MarkdownLink::UrlWithoutAnchor))
    {
        currentLink = l;
        scrollToAnchor();
        return true;
    }

    const auto lastAnchor = currentLink.toString (MarkdownLink::AnchorWithHashtag);
    currentLink = l;

    // A resolver that takes the click ends the call: no text is loaded here, although currentLink
    // already names the new link.
    for (auto* r : linkResolvers)
        if (r->linkWasClicked (l))
            return true;

    setNewText (resolveLink (l).replace ("\r\n", "\n"));

    const auto anchor = l.toString (MarkdownLink::AnchorWithHashtag);

    // Coming from "/a#x", a link to "/b#x" doesn't scroll, while "/b#y" and "/b" do.
    if (anchor.isEmpty() || anchor != lastAnchor)
        scrollToAnchor();

    return true;
}

void MarkdownParser::imagesChanged()
{
    for (auto* e : elements)
    {
        e->clearLayoutCache();
        e->lastWidth = -1.0f;
    }
}

juce::Array<juce::Range<int>> MarkdownParser::getMatchRanges (const juce::String& text, const juce::String& searchString, bool countNewLines)
{
    juce::Array<juce::Range<int>> ranges;

    if (searchString.length() < 2)
        return ranges;

    // UTF-32 makes an index a character position, so no range can start inside a multi-byte
    // character.
    const auto t = toUtf32 (text), s = toUtf32 (searchString);
    int index = 0;
    size_t i = 0;

    // i walks the text while index counts what the caller wants counted. For "a\nbc" and the
    // search "bc", the match at i = 2 gives 1 to 3 without line feeds and 2 to 4 with them.
    while (i < t.size())
    {
        if (t.compare (i, s.size(), s) == 0)
        {
            int length = 0;

            for (size_t j = 0; j < s.size(); ++j)
                if (countNewLines || s[j] != '\n')
                    ++length;

            ranges.add ({ index, index + length });
            index += length;
            i += s.size();
            continue;
        }

        if (countNewLines || t[i] != '\n')
            ++index;

        ++i;
    }

    return ranges;
}

juce::String MarkdownParser::escapeHtml (const juce::String& s)
{
    return escapeHtmlText (s, false, false);
}

juce::String MarkdownParser::escapeHtmlText (const juce::String& s, bool escapeBraces, bool lineFeedsAsBreaks)
{
    // One pass over the bytes (the characters replaced are ASCII): replacing
    // one character after the other copies the text once per occurrence.
    const auto* bytes = s.toRawUTF8();
    const auto numBytes = strlen (bytes);
    std::string out;

    for (size_t i = 0; i < numBytes; ++i)
    {
        const char* replacement = nullptr;

        switch (bytes[i])
        {
            case '&':  replacement = "&amp;"; break;
            case '<':  replacement = "&lt;"; break;
            case '>':  replacement = "&gt;"; break;
            case '"':  replacement = "&quot;"; break;
            case '{':  replacement = escapeBraces ? "&#123;" : nullptr; break;
            case '\n': replacement = lineFeedsAsBreaks ? "<br>" : nullptr; break;
            default:   break;
        }

        // An empty out means that nothing has been replaced yet, so text without special
        // characters is returned uncopied.
        if (replacement == nullptr)
        {
            if (! out.empty())
                out.push_back (bytes[i]);

            continue;
        }

        // The first replacement fetches the bytes before it: for "a&b", i is 1, out becomes "a",
        // then "a&amp;", and the b is pushed in the next round.
        if (out.empty())
        {
            out.reserve (numBytes + numBytes / 8 + 16);
            out.assign (bytes, i);
        }

        out.append (replacement);
    }

    if (out.empty())
        return s;

    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

juce::String MarkdownParser::generateHtml (const juce::File& root) const
{
    // Collected in a stream that grows by half: appending to one string
    // copied all of the page so far for each element.
    juce::MemoryOutputStream out;

    for (auto* e : elements)
        out << e->getHtmlWithResolvedLinks (root);

    return out.toUTF8();
}

//==============================================================================
int MarkdownParser::SnippetTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
{
    // Reading one character first moves each call on until the text ends. The return values index
    // the scheme below by the order of its set calls: 0 is "normal", 1 is "content".
    const auto c = source.nextChar();

    if (c == '{')
    {
        source.skipToEndOfLine();
        return 1;
    }

    return 0;
}

juce::CodeEditorComponent::ColourScheme MarkdownParser::SnippetTokeniser::getDefaultColourScheme()
{
    juce::CodeEditorComponent::ColourScheme s;
    s.set ("normal", juce::Colour (0xFFAAAAAA));
    s.set ("content", juce::Colour (0xFF555555));
    return s;
}
} // namespace orva
