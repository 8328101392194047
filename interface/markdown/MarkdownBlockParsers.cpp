/*
 * Turns markdown source into a page's elements, block by block. parseBlock() picks a parser from
 * the next character; those for text reset the inline state, let parseText() read into the shared
 * currentlyParsedBlock and build an element from what takeBlock() moves out. Links found on the
 * way gather in currentLinks as character ranges of that same block, so text and links have to be
 * collected before the next resetForNewBlock(). A malformed header, code block or table throws a
 * juce::String, which parse() turns into lastResult; elements added before it stay.
 */
#include "interface/markdown/MarkdownParser.h"
#include "interface/markdown/MarkdownContentFooter.h"

#include "interface/markdown/MarkdownElements.h"
#include "interface/markdown/MarkdownUtf8.h"
#include "interface/widgets/FontHelpers.h"

#include <optional>

namespace orva
{

using namespace MarkdownUtf8;

namespace
{

// ARGB; headlines start with this colour too.
constexpr juce::uint32 linkColour = 0xFF90FFB1;

} // namespace

//==============================================================================
namespace
{

// The first numChars characters of valid UTF-8 of numCharsInText characters.
std::string_view firstChars (std::string_view utf8, int numCharsInText, int numChars) noexcept
{
    if (numChars >= numCharsInText)
        return utf8;

    size_t end = 0;

    // Counts lead bytes (continuation bytes are 10xxxxxx) and stops at the lead byte after the
    // last wanted character, so a character is not cut in half. For "aéb" (4 bytes) and numChars 2
    // it stops at byte 3 and returns "aé".
    for (int n = 0; end < utf8.size(); ++end)
    {
        if ((utf8[end] & 0xC0) != 0x80 && n++ == numChars)
            break;
    }

    return utf8.substr (0, end);
}

} // namespace

void MarkdownParser::BlockBuilder::append (juce::juce_wchar c, const juce::Font& f, juce::Colour colour)
{
    // A zero would end the finished string early while numChars went on counting, and the ranges
    // of runs and links would no longer fit the text.
    if (c == 0 || isFull())
        return;

    // A run stores just its start; it lasts until the next one begins. A new one is needed only
    // when font or colour differ from the last run's.
    if (runs.empty() || runs.back().colour != colour || ! (runs.back().font == f))
        runs.push_back ({ numChars, f, colour });

    if (c < 0x80)
    {
        text.push_back ((char) c);
    }
    else
    {
        // UTF-8 needs at most four bytes for a character, and write() adds no terminator, so the
        // size is taken from getBytesRequiredFor().
        char bytes[8];
        const auto numBytes = juce::CharPointer_UTF8::getBytesRequiredFor (c);
        juce::CharPointer_UTF8 (bytes).write (c);
        text.append (bytes, numBytes);
    }

    // Counts characters, not bytes: run starts and link ranges are positions in the finished
    // string.
    ++numChars;
}

// Shortens the view and its count together to what the block still takes, without copying. False
// means that nothing is left to append, because the text was empty or the block is full.
bool MarkdownParser::BlockBuilder::clipToRoom (std::string_view& utf8, int& numCharsInText) const noexcept
{
    if (numChars + numCharsInText > maxBlockLength)
    {
        const auto room = juce::jmax (0, maxBlockLength - numChars);
        utf8 = firstChars (utf8, numCharsInText, room);
        numCharsInText = room;
    }

    return ! utf8.empty();
}

// numCharsInText must be the exact number of characters in utf8; it is added to numChars
// unchecked, and a wrong count would shift all later runs and links.
void MarkdownParser::BlockBuilder::append (std::string_view utf8, int numCharsInText, const juce::Font& f, juce::Colour colour)
{
    // Clipping comes before the run is made, or a full block would gain runs without text.
    if (! clipToRoom (utf8, numCharsInText))
        return;

    if (runs.empty() || runs.back().colour != colour || ! (runs.back().font == f))
        runs.push_back ({ numChars, f, colour });

    text.append (utf8.data(), utf8.size());
    numChars += numCharsInText;
}

// Saves the font and colour comparison for text that follows directly on an append() in the same
// style.
void MarkdownParser::BlockBuilder::appendToLastRun (std::string_view utf8, int numCharsInText)
{
    if (! clipToRoom (utf8, numCharsInText))
        return;

    // Holds because parseText() appends one character before it calls appendPlainText(): that
    // starts a run unless the block is full, and a full block has returned above.
    jassert (! runs.empty());
    text.append (utf8.data(), utf8.size());
    numChars += numCharsInText;
}

void MarkdownParser::BlockBuilder::append (const juce::String& s, const juce::Font& f, juce::Colour colour)
{
    for (auto c : s)
        append (c, f, colour);
}

void MarkdownParser::BlockBuilder::clear()
{
    runs.clear();
    text.clear();
    numChars = 0;
}

MarkdownText MarkdownParser::BlockBuilder::take()
{
    // The text is made once and the runs are handed over as they are: the
    // framework's attributed string compares all neighbouring runs again on
    // each append.
    std::vector<MarkdownText::Attribute> attributes;
    attributes.reserve (runs.size());

    for (size_t r = 0; r < runs.size(); ++r)
    {
        // A run ends where the next starts, the last one at the end of the text: starts 0 and 5 in
        // 9 characters give the ranges 0 to 5 and 5 to 9.
        const auto end = r + 1 < runs.size() ? runs[r + 1].start : numChars;
        attributes.emplace_back (juce::Range<int> (runs[r].start, end), runs[r].font, runs[r].colour);
    }

    MarkdownText result (juce::String::fromUTF8 (text.data(), (int) text.size()), std::move (attributes));
    // The builder is shared by all blocks; the next one has to count from character 0 again.
    clear();
    return result;
}

//==============================================================================
void MarkdownParser::parse()
{
    // A link may name files: the last one is kept for this parse only.
    lastLinkMade = false;

    // The block parsers report errors by throwing a juce::String from any depth. The rest of the
    // page, footer included, is then skipped.
    try
    {
        // Counting the characters only when the bytes are too many.
        if (strlen (markdownCode.toRawUTF8()) > (size_t) maxTextLength && markdownCode.length() > maxTextLength)
            throw juce::String ("Text too long");

        // A header counts only at the very start of the text; a later "---" reaches
        // parseBulletList() by its first character.
        if (it.startsWith ("---"))
            parseYamlHeader();

        // Each block parser has to move the iterator on, since this loop ends only at the end of
        // the text or by a throw.
        while (it.peek() != 0)
            parseBlock();

        if (createFooter && holder != nullptr
            && (elements.isEmpty() || dynamic_cast<ContentFooter*> (elements.getLast()) == nullptr))
            elements.add (new ContentFooter (this, header));

        lastResult = juce::Result::ok();
    }
    catch (const juce::String& message)
    {
        lastResult = juce::Result::fail (message);
    }

    // Done after a failure too: a throw in the middle of a block leaves its text and links behind.
    currentlyParsedBlock.clear();
    currentLinks.clear();
}

// Collects the trimmed lines first and interprets them afterwards. "key: value" lines open an
// item, "- value" lines add to the item opened last.
void MarkdownParser::parseYamlHeader()
{
    it.advance (3);
    it.match ('\n');

    juce::StringArray lines;

    while (! it.startsWith ("---"))
    {
        const auto line = it.advanceLine().trim();

        // A blank line ends the header as well, so one without its closing "---" doesn't swallow
        // the page.
        if (line.isEmpty())
            break;

        lines.add (line);
    }

    header.items.clear();

    for (const auto& line : lines)
    {
        // The leading '-' decides before the colon does: "- a: b" is the list value "a: b", not a
        // key.
        if (line.containsChar (':') && ! line.startsWithChar ('-'))
        {
            MarkdownHeader::Item item;
            item.key = line.upToFirstOccurrenceOf (":", false, false).trim();
            const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();

            // "key:" alone makes an item without values, which the list lines after it fill.
            if (value.isNotEmpty())
                item.values.add (value);

            header.items.add (item);
        }
        else
        {
            // A line with neither ':' nor '-' gets an empty value here and fails as an error
            // below.
            const auto value = line.containsChar ('-') ? line.fromFirstOccurrenceOf ("-", false, false).trim() : juce::String();

            if (value.isEmpty())
                throw juce::String ("Error at YAML Header parsing: no value");

            if (header.items.isEmpty())
                throw juce::String ("Error at YAML Header parsing: no item for list");

            header.items.getReference (header.items.size() - 1).values.add (value);
        }
    }

    it.match ('-');
    it.match ('-');
    it.match ('-');
    it.match ('\n');

    const auto title = header.getKeywords()[0];

    if (title.isNotEmpty())
    {
        juce::AttributedString s;
        // 21 above a level three headline and 7 above a level one: a font size of 18 gives 48,
        // where parseHeadline() gives 41 for "#".
        s.append (title, styleData.getBoldFont().withHeight (styleData.fontSize * 1.5f + 21.0f), styleData.headlineColour);
        elements.add (new Headline (this, 1, header.getKeyValue ("icon"), s, true));
    }
}

// Tells parseParagraph() and parseEnumeration() whether the next line ends their text. The end of
// the text (0) has to count as a start, or their loops wouldn't stop there.
bool MarkdownParser::isBlockStart (juce::juce_wchar c) const noexcept
{
    return c == 0 || c == '\n' || c == '!' || c == '#' || c == '-' || c == '>' || c == '|' || (c >= '0' && c <= '9');
}

juce::Font MarkdownParser::boldFont (float height)
{
    // The height goes into the cache request because the font made by the lambda depends on it;
    // the base font pointer is null as the style alone gives the rest.
    return fontCache.get (FontCache::Bold, nullptr, height, [this, height] { return styleData.getBoldFont().withHeight (height); });
}

juce::Font MarkdownParser::plainFont (float height)
{
    return fontCache.get (FontCache::Plain, nullptr, height, [this, height] { return styleData.f.withHeight (height); });
}

void MarkdownParser::resetForNewBlock()
{
    // Inline state lasts one block: an unclosed marker doesn't reach the next.
    isBold = isItalic = isCode = false;
    currentFont = plainFont (styleData.fontSize);
    currentColour = styleData.textColour;
    currentlyParsedBlock.clear();
    // Links that nobody moved out are dropped here, so a list row or table cell can't inherit
    // those of its predecessor.
    currentLinks.clear();
}

// Hands over the text only; the links stay in currentLinks until they are moved out or the next
// reset.
MarkdownText MarkdownParser::takeBlock()
{
    return currentlyParsedBlock.take();
}

void MarkdownParser::parseBlock()
{
    const auto c = it.peek();

    switch (c)
    {
        // Blank lines between blocks are consumed without making an element.
        case '\n': it.match ('\n'); break;
        case '!':  if (it.startsWith ("![")) parseImage(); else parseParagraph(); break;
        case '#':  parseHeadline(); break;
        case '$':  if (it.peekAt (1) == '[') parseActionButton(); else parseParagraph(); break;
        case '-':  parseBulletList(); break;
        case '>':  parseComment(); break;
        case '`':  if (it.startsWith ("```")) parseCodeBlock(); else parseParagraph(); break;
        case '|':  parseTable(); break;
        default:
            // parseEnumeration() decides itself whether the number is a list marker and falls back
            // to a paragraph if not. A leading '0' doesn't open a list, though later items may
            // start with one.
            if (c >= '1' && c <= '9')
                parseEnumeration();
            else
                parseParagraph();
            break;
    }
}

// Reads one line into the current block and consumes its line end without appending it. With
// stopAtPipe it also returns behind a '|', which separates table cells. '*', '**' and '`' switch
// the inline state, which outlives the call, so a style can span the lines of a paragraph.
void MarkdownParser::parseText (bool stopAtPipe)
{
    juce::juce_wchar c;

    while (it.next (c))
    {
        if (c == '\n' || c == '\r')
            return;

        switch (c)
        {
            case ' ':
                // Two spaces in a row make a line break, not only at the end of a line: "a  b"
                // becomes a and b on two lines.
                if (it.peek() == ' ')
                {
                    it.advance();
                    currentlyParsedBlock.append ('\n', currentFont, currentColour);
                }
                else
                {
                    currentlyParsedBlock.append (' ', currentFont, currentColour);
                    appendPlainText();
                }
                break;

            case '*':
                // Within backticks '*', '[' and '|' are ordinary characters.
                if (isCode)
                {
                    currentlyParsedBlock.append (c, currentFont, currentColour);
                }
                else if (it.peek() == '*')
                {
                    it.advance();
                    isBold = ! isBold;
                    // Takes the height from the current font, not from the style, so that bold
                    // text in a headline keeps the headline's size.
                    currentFont = isBold ? boldFont (currentFont.getHeight()) : plainFont (currentFont.getHeight());
                }
                else
                {
                    isItalic = ! isItalic;
                    // These variants derive from the current font, so it is passed to the cache in
                    // place of a height.
                    currentFont = isItalic ? fontCache.get (FontCache::Italic, &currentFont, 0.0f, [this] { return FontHelpers::getItalicVariant (currentFont); })
                                           : fontCache.get (FontCache::Upright, &currentFont, 0.0f, [this] { return FontHelpers::getRegularVariant (currentFont); });
                }
                break;

            case '`':
            {
                isCode = ! isCode;
                currentColour = isCode ? styleData.textColour : styleData.textColour.withAlpha ((juce::uint8) 0xCC);
                // isCode has been flipped already, so CodeOn and CodeOff each stand for one branch
                // of the lambda. Sharing one kind would mix up the two fonts.
                currentFont = fontCache.get (isCode ? FontCache::CodeOn : FontCache::CodeOff, &currentFont, 0.0f, [this]
                {
                    const auto height = currentFont.getHeight();
                    auto f = (isCode ? FontHelpers::getCodeFont (height) : styleData.f).withHeight (height);

                    // The font was started afresh from the code or style font, so bold, italic and
                    // underline have to be carried over from the current one.
                    if (FontHelpers::isBold (currentFont))
                        f = FontHelpers::getBoldVariant (f);

                    if (FontHelpers::isItalic (currentFont))
                        f = FontHelpers::getItalicVariant (f);

                    f.setUnderline (currentFont.isUnderlined());
                    return f;
                });
                break;
            }

            case '[':
                if (isCode)
                    currentlyParsedBlock.append (c, currentFont, currentColour);
                else
                    parseLink();
                break;

            case '|':
                // next() has consumed the '|' already, so the caller goes on behind it.
                if (! isCode && stopAtPipe)
                    return;

                currentlyParsedBlock.append (c, currentFont, currentColour);
                break;

            default:
                // This single append starts a new run if the style has changed; the plain text
                // after it can then join that run in one piece.
                currentlyParsedBlock.append (c, currentFont, currentColour);
                appendPlainText();
                break;
        }
    }
}

void MarkdownParser::appendPlainText()
{
    // Up to the next character that means something the font and colour
    // stay, over single spaces between words too.
    int numPlain = 0;
    const auto plain = it.readPlain (numPlain);

    if (! plain.empty())
        currentlyParsedBlock.appendToLastRun (plain, numPlain);
}

// Expects the '[' to be consumed. Text without an address right behind it goes back into the block
// as plain text in brackets; a complete link is appended in its own font and colour and recorded
// in currentLinks.
void MarkdownParser::parseLink()
{
    // The link text (without backticks: any makes it a code link) up to
    // ']', then the address in brackets right after it.
    bool closed = false, complete = false;
    int numTextChars = 0, numUrlChars = 0;
    auto textBytes = it.readUpTo (']', closed, numTextChars);
    std::string_view urlBytes;
    const auto isCodeLink = textBytes.find ('`') != std::string_view::npos;

    if (isCodeLink)
    {
        // textBytes becomes a view into this shared buffer below, so the buffer must stay
        // untouched until the text was appended; that is why it is released at the exits only.
        auto& withoutTicks = getScratchUtf8();
        withoutTicks.clear();

        for (auto b : textBytes)
            if (b != '`')
                withoutTicks.push_back (b);

        // A backtick is one byte and one character, so the bytes lost equal the characters lost:
        // "`foo`" goes from 5 to 3.
        numTextChars -= (int) (textBytes.size() - withoutTicks.size());
        textBytes = withoutTicks;
    }

    if (closed && it.peek() == '(')
    {
        it.advance();
        urlBytes = it.readUpTo (')', complete, numUrlChars);
    }

    // "button: " in front (in any case) is dropped, from unfinished links too.
    juce::String linkText;
    bool textChanged = false;

    // Testing the first byte spares most links the string and its lower case copy. A string made
    // here is used again below even if no prefix was found.
    if (! textBytes.empty() && (textBytes[0] == 'b' || textBytes[0] == 'B'))
    {
        linkText = fromUtf8 (textBytes);

        if (linkText.toLowerCase().startsWith ("button: "))
        {
            // The search ignores case, as the test above does: "BUTTON: Play" becomes "Play".
            linkText = linkText.fromFirstOccurrenceOf ("Button: ", false, true);
            textChanged = true;
        }
    }

    if (! complete)
    {
        if (textChanged)
        {
            currentlyParsedBlock.append ("[" + linkText + "]", currentFont, currentColour);
        }
        else
        {
            currentlyParsedBlock.append ("[", 1, currentFont, currentColour);
            currentlyParsedBlock.append (textBytes, numTextChars, currentFont, currentColour);
            currentlyParsedBlock.append ("]", 1, currentFont, currentColour);
        }

        releaseLargeScratch (getScratchUtf8());
        return;
    }

    if (! textChanged && linkText.isEmpty())
        linkText = fromUtf8 (textBytes);

    // A full block keeps no more text, and no link without its text.
    if (currentlyParsedBlock.isFull())
    {
        releaseLargeScratch (getScratchUtf8());
        return;
    }

    const auto url = fromUtf8 (urlBytes);

    // Taken before the text is appended: it is the link's first character within the block.
    const auto start = currentlyParsedBlock.length();
    const auto size = styleData.fontSize;
    currentFont = fontCache.get (isCodeLink ? FontCache::LinkCode : FontCache::LinkText, nullptr, size, [this, isCodeLink, size]
    {
        auto f = isCodeLink ? FontHelpers::getCodeFont (size) : styleData.getFont();
        f.setUnderline (true);
        return f;
    });
    // Cut in the same way as append() cuts the text, so that the range stays inside the block:
    // with room for 6 characters a link text of 10 gets a range of 6.
    const auto linkLength = juce::jmin (textChanged ? linkText.length() : numTextChars, maxBlockLength - start);

    if (textChanged)
        currentlyParsedBlock.append (linkText, currentFont, juce::Colour (linkColour));
    else
        currentlyParsedBlock.append (textBytes, numTextChars, currentFont, juce::Colour (linkColour));

    // Only the font needs setting back. The link colour went to append() alone, so currentColour
    // still holds that of the surrounding text.
    currentFont = fontCache.get (isCode ? FontCache::AfterLinkCode : FontCache::AfterLinkText, nullptr, size, [this, size]
    {
        return isCode ? FontHelpers::getCodeFont (size) : styleData.getFont();
    });

    // Pages link to the same address again and again: the last one is kept
    // (what a link names on disk is looked up once in a parse).
    if (url != lastLinkUrl || linkRoot != lastLinkRoot || ! lastLinkMade)
    {
        // The root belongs to the comparison because the link is made from both. lastLinkMade
        // forces a new link on the first use in a parse, even if the address equals one left from
        // an earlier parse.
        lastLink = MarkdownLink (linkRoot, url);
        lastLinkUrl = url;
        lastLinkRoot = linkRoot;
        lastLinkMade = true;
    }

    HyperLink l;
    l.valid = true;
    l.url = lastLink;
    // The display string is the whole link text, even where the block had room for a part of it.
    l.displayString = linkText;
    l.urlRange = { start, start + linkLength };
    currentLinks.add (std::move (l));
    releaseLargeScratch (getScratchUtf8());
}

void MarkdownParser::parseParagraph()
{
    resetForNewBlock();
    currentColour = styleData.textColour.withAlpha ((juce::uint8) 0xCC);

    // The first line is read without asking isBlockStart(): parseBlock() and parseEnumeration()
    // also send lines here that begin with '!' or a digit, and these would otherwise not be
    // consumed, leaving parse() in an endless loop.
    parseText();

    while (! isBlockStart (it.peek()))
        parseText();

    elements.add (new TextBlock (this, takeBlock()));
}

void MarkdownParser::parseHeadline()
{
    resetForNewBlock();
    currentColour = juce::Colour (linkColour);

    int n = 0;

    while (it.peek() == '#')
    {
        it.advance();
        ++n;
    }

    // Spaces and tabs: an empty headline doesn't take the next line.
    while (it.peek() == ' ' || it.peek() == '\t')
        it.advance();

    // Five or more '#' count as level four. With a font size of 18 the levels one to four get
    // heights of 41, 34, 27 and 21.6.
    const auto level = juce::jmin (n, 4);
    const auto height = level <= 3 ? (float) (3 - juce::jmin (level, 3)) * 7.0f + styleData.fontSize * 1.5f
                                   : styleData.fontSize * 1.2f;
    currentFont = boldFont (height);

    juce::String imageURL;

    // An image in front of the headline's text gives its address to the element; its name in
    // square brackets is read and dropped.
    if (it.peek() == '!')
    {
        it.match ('!');
        it.match ('[');
        juce::juce_wchar c;

        while (it.next (c) && c != ']')
        {
        }

        it.match ('(');
        std::u32string urlChars;

        while (it.next (c) && c != ')')
            urlChars.push_back ((char32_t) c);

        imageURL = fromUtf32 (urlChars, 0, urlChars.size());

        while (it.peek() == ' ' || it.peek() == '\t')
            it.advance();
    }

    parseText();
    isBold = false;

    // False also for the first '#' after a YAML title, since that title is an element already.
    const auto isFirst = elements.isEmpty();
    elements.add (new Headline (this, level, imageURL, takeBlock(), isFirst));
}

// Neighbouring '-' lines become one list. A row is exactly one line, so a following line without
// '-' starts a new block.
void MarkdownParser::parseBulletList()
{
    juce::Array<BulletPointList::RowData> rows;

    while (it.peek() == '-')
    {
        it.advance();

        if (it.peek() == ' ')
            it.advance();

        resetForNewBlock();
        parseText();
        // The links move along with the text they index; the next row's reset would clear them.
        rows.add ({ takeBlock(), std::move (currentLinks) });
    }

    elements.add (new BulletPointList (this, std::move (rows)));
    currentFont = plainFont (styleData.fontSize);
}

void MarkdownParser::parseEnumeration()
{
    juce::Array<BulletPointList::RowData> rows;

    while (it.peek() >= '0' && it.peek() <= '9')
    {
        // Remembered in front of the digits, so that a line which turns out to be text can be read
        // again with its number.
        const auto lineStart = it.getPosition();

        while (it.peek() >= '0' && it.peek() <= '9')
            it.advance();

        if (it.peek() == ' ')
            it.advance();

        // A number ends an item's marker only when a space, a tab or the line
        // end follows its '.': "3.14 is pi" is text.
        const auto isMarker = it.peek() == '.' && [this]
        {
            const auto after = it.peekAt (1);
            return after == 0 || after == ' ' || after == '\t' || after == '\n' || after == '\r';
        }();

        if (! isMarker)
        {
            // The rows so far have to go in before the paragraph to keep the page's order: "1.
            // one" followed by "3.14 is pi" gives a list of one row, then a paragraph.
            if (! rows.isEmpty())
                elements.add (new EnumerationList (this, std::move (rows)));

            it.setPosition (lineStart);
            parseParagraph();
            currentFont = plainFont (styleData.fontSize);
            return;
        }

        it.advance();

        if (it.peek() == ' ')
            it.advance();

        resetForNewBlock();

        // Unlike a bullet, an item goes on over the next lines until one starts a block: "1. a",
        // "b", "2. c" makes two rows, with b in the first.
        while (! isBlockStart (it.peek()))
            parseText();

        rows.add ({ takeBlock(), std::move (currentLinks) });
    }

    elements.add (new EnumerationList (this, std::move (rows)));
    currentFont = plainFont (styleData.fontSize);
}

void MarkdownParser::parseComment()
{
    resetForNewBlock();
    it.advance();

    if (it.peek() == ' ')
        it.advance();

    // One line only: each further '>' line makes a comment element of its own.
    parseText();
    elements.add (new Comment (this, takeBlock()));
}

void MarkdownParser::parseImage()
{
    it.match ('!');
    it.match ('[');

    std::u32string name, url;
    juce::juce_wchar c;

    // Peeks before reading so that the closing bracket is left for match(). At the end of the text
    // the loop stops too, and the element is made from what was read.
    while (it.peek() != 0 && it.peek() != ']')
    {
        it.next (c);
        name.push_back ((char32_t) c);
    }

    it.match (']');
    it.match ('(');

    while (it.peek() != 0 && it.peek() != ')')
    {
        it.next (c);
        url.push_back ((char32_t) c);
    }

    it.match (')');

    resetForNewBlock();
    elements.add (new ImageElement (this, fromUtf32 (name, 0, name.size()), fromUtf32 (url, 0, url.size())));
}

void MarkdownParser::parseCodeBlock()
{
    it.match ('`');
    it.match ('`');
    it.match ('`');

    std::u32string content;
    int numTicks = 0;
    juce::juce_wchar c;

    // The closing ticks are collected with the content and cut off below. Fewer than three in a
    // row are code: in "a``b```" the count goes 1, 2, 0, 1, 2, 3 and "a``b" remains.
    while (numTicks < 3)
    {
        if (! it.next (c))
            throw juce::String ("end tag ``` missing");

        content.push_back ((char32_t) c);
        numTicks = c == '`' ? numTicks + 1 : 0;
    }

    auto code = fromUtf32 (content, 0, content.size() - 3);

    struct Language { const char* keyword; LanguageType type; };
    // The first keyword that the code starts with wins. None is the beginning of another here; a
    // new one that is has to stand behind the longer one.
    static const Language languages[] = {
        { "cpp", Cpp }, { "javascript", Javascript }, { "!javascript", LiveJavascript },
        { "!!javascript", LiveJavascriptWithInterface }, { "floating-tile", FloatingTile },
        { "xml", Xml }, { "snippet", Snippet }, { "scriptcontent", ScriptContent }
    };

    auto language = Undefined;

    for (const auto& l : languages)
    {
        if (code.startsWith (l.keyword))
        {
            language = l.type;
            code = code.substring ((int) strlen (l.keyword));
            break;
        }
    }

    resetForNewBlock();
    // Comes after the keyword is cut off, to remove the line break behind it as well.
    code = code.trim();

    // Every code view is a tree of components, and an editor lays out each
    // line it shows whole, several times: a page gets a few, editors for
    // blocks of a size that a block of text may have and lines of a size
    // that code has.
    const auto fitsAnEditor = [&code]
    {
        int numChars = 0, lineLength = 0;

        for (auto p = code.getCharPointer(); ! p.isEmpty(); ++numChars)
        {
            lineLength = p.getAndAdvance() == '\n' ? 0 : lineLength + 1;

            // Both limits are inclusive: exactly maxBlockLength characters pass, one more doesn't.
            // The loop leaves at the first excess, so a huge block isn't read to its end.
            if (numChars >= maxBlockLength || lineLength > maxCodeEditorLineLength)
                return false;
        }

        return true;
    };

    // Floating tiles skip the size check but use up a view like the others. A block without a
    // component is still added with its whole code and takes none of the budget.
    const auto withComponent = numCodeViews < maxCodeViews && (language == FloatingTile || fitsAnEditor());
    numCodeViews += withComponent ? 1 : 0;
    elements.add (new CodeBlock (this, code, language, withComponent));
}

void MarkdownParser::parseActionButton()
{
    it.match ('$');
    it.match ('[');

    std::u32string text, url;
    juce::juce_wchar c;
    bool closed = false;

    while (it.next (c))
    {
        if (c == ']')
        {
            closed = true;
            break;
        }

        text.push_back ((char32_t) c);
    }

    // Without a ']' the text has run to the end of the page and no address can follow; the button
    // then gets an empty one.
    if (closed)
    {
        it.match ('(');

        while (it.next (c) && c != ')')
            url.push_back ((char32_t) c);
    }

    resetForNewBlock();
    elements.add (new ActionButton (this, fromUtf32 (text, 0, text.size()), fromUtf32 (url, 0, url.size())));
}

// Reads a header row, a line of column widths, then rows as long as lines start with '|'. A
// missing widths line, or one with other characters in it, throws and ends the parse.
void MarkdownParser::parseTable()
{
    using Cell = MarkdownTable::CellData;

    const auto isLineEnd = [this] { const auto c = it.peek(); return c == 0 || c == '\n' || c == '\r'; };

    // Counts the cells of the header and all rows together, against the one limit maxTableCells.
    int numCells = 0;
    // Made at the first header cell with text and reused for the others.
    std::optional<juce::Font> headerFont;

    const auto readRow = [&] (bool isHeader)
    {
        juce::Array<Cell> cells;

        while (! isLineEnd())
        {
            it.advance();

            if (it.peek() == ' ')
                it.advance();

            // Every cell is a block of its own: an unclosed '*' or '`' doesn't reach the next one,
            // and link ranges start at 0.
            resetForNewBlock();
            Cell cell;

            if (it.startsWith ("!["))
            {
                it.match ('!');
                it.match ('[');
                juce::juce_wchar c;

                while (it.peek() != 0 && it.peek() != ']')
                    it.next (c);

                it.match (']');
                it.match ('(');
                std::u32string url;

                while (it.peek() != 0 && it.peek() != ')')
                {
                    it.next (c);
                    url.push_back ((char32_t) c);
                }

                it.match (')');
                // An image cell keeps just the address, resolved against linkRoot; the name and
                // any text behind the image are dropped.
                cell.imageURL = MarkdownLink (linkRoot, fromUtf32 (url, 0, url.size()));

                // The rest of the cell up to its '|'.
                while (! isLineEnd() && it.peek() != '|')
                    it.advance();

                if (it.peek() == '|')
                    it.advance();
            }
            else
            {
                parseText (true);
                cell.content = takeBlock();

                if (isHeader && cell.content.getText().isNotEmpty())
                {
                    if (! headerFont.has_value())
                        headerFont = styleData.useSpecialBoldFont ? styleData.boldFont
                                                                  : FontHelpers::getBoldVariant (styleData.f.withHeight (styleData.fontSize));

                    // Set after parsing, since parseText() picks its fonts from the inline markers
                    // and knows nothing of headers.
                    cell.content.setFont (*headerFont);
                }
            }

            cell.cellLinks = std::move (currentLinks);

            // Cells with neither image nor text are left out, so a row can have fewer cells than
            // the header. Cells past the limit are parsed all the same, to bring the iterator to
            // the end of the row.
            if ((cell.imageURL.isValid() || cell.content.getText().isNotEmpty()) && numCells < maxTableCells)
            {
                cells.add (std::move (cell));
                ++numCells;
            }
        }

        return cells;
    };

    const auto header = readRow (true);

    // readRow() stops in front of the line end, so a zero here means that no line of widths
    // follows.
    if (it.peek() == 0)
        throw juce::String ("Table lines needed");

    it.advance();

    juce::Array<int> widths;

    while (! isLineEnd())
    {
        resetForNewBlock();
        parseText (true);
        const auto cellText = takeBlock().getText();
        const auto trimmed = cellText.trim();
        int value;

        if (! trimmed.containsChar (':'))
        {
            if (! trimmed.containsOnly ("-=_ "))
                throw "Table lines illegal text: " + trimmed;

            // Without a colon the width is the number of characters: "---" gives 3.
            value = trimmed.length();
        }
        else
        {
            // A number after a colon is stored with an offset of 100000 to tell it from a
            // character count: ":200" gives 100200. The limits keep a negative number from pulling
            // it below the offset.
            value = 100000 + juce::jlimit (0, 100000, trimmed.fromFirstOccurrenceOf (":", false, false).getIntValue());
        }

        // The '|' that opens the line ends an empty first cell, which would otherwise count as a
        // column of width 0.
        if (value != 0)
            widths.add (value);
    }

    if (! it.advance())
        throw juce::String ("No table rows defined");

    juce::Array<juce::Array<Cell>> rows;

    // The first line that doesn't start with '|' ends the table and is left for parseBlock().
    while (it.peek() == '|')
    {
        auto row = readRow (false);

        // Rows past the table's cells are read and dropped.
        if (! row.isEmpty() || numCells < maxTableCells)
            rows.add (std::move (row));

        if (it.peek() == '\n')
            it.advance();
    }

    resetForNewBlock();
    elements.add (new MarkdownTable (this, header, widths, rows));
}

} // namespace orva
