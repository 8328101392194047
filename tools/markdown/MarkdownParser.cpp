/*
 * Parses markdown into a list of elements that can be laid out, searched for links and turned into
 * HTML. Text is made strict UTF-8 and handed to the Iterator; parse() then reads an optional YAML
 * header and calls parseBlock(), which picks a method by the first character. Inline text goes
 * through parseText() into currentlyParsedBlock, with its links in currentLinks, until takeBlock()
 * hands the text to a new element. Errors are thrown as strings and end up in lastResult. The
 * constructor only prepares the text: parse() has to follow, while setNewText() calls it itself.
 */
#include "tools/markdown/MarkdownParser.h"

#include "tools/markdown/MarkdownCodeBlock.h"
#include "tools/markdown/MarkdownElements.h"
#include "tools/markdown/MarkdownResolvers.h"
#include "tools/widgets/FontHelpers.h"

#include <optional>

namespace orva
{

namespace
{

constexpr juce::uint32 linkColour = 0xFF90FFB1;

std::u32string toUtf32 (const juce::String& s)
{
    std::u32string result;
    // The byte count is an upper limit for the number of characters, so the string grows no
    // further in the loop.
    result.reserve (strlen (s.toRawUTF8()));

    for (auto c : s)
        result.push_back ((char32_t) c);

    return result;
}

// Code points as UTF-8 (the text holds valid ones only, see decodeUtf8).
void appendUtf8 (std::string& out, const char32_t* chars, size_t numChars)
{
    const auto oldSize = out.size();
    // Makes room for the longest form, four bytes a character, and cuts the rest off at the end.
    // With no characters, the address taken below is that of the terminator, which std::string
    // allows.
    out.resize (oldSize + 4 * numChars);
    auto* d = reinterpret_cast<unsigned char*> (&out[oldSize]);

    for (size_t i = 0; i < numChars; ++i)
    {
        // U+20AC takes the three-byte branch and becomes E2 82 AC: the top four bits go into the
        // first byte and six bits into each of the other two.
        const auto c = chars[i];

        if (c < 0x80)
        {
            *d++ = (unsigned char) c;
        }
        else if (c < 0x800)
        {
            *d++ = (unsigned char) (0xC0 | (c >> 6));
            *d++ = (unsigned char) (0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            *d++ = (unsigned char) (0xE0 | (c >> 12));
            *d++ = (unsigned char) (0x80 | ((c >> 6) & 0x3F));
            *d++ = (unsigned char) (0x80 | (c & 0x3F));
        }
        else
        {
            *d++ = (unsigned char) (0xF0 | (c >> 18));
            *d++ = (unsigned char) (0x80 | ((c >> 12) & 0x3F));
            *d++ = (unsigned char) (0x80 | ((c >> 6) & 0x3F));
            *d++ = (unsigned char) (0x80 | (c & 0x3F));
        }
    }

    out.resize ((size_t) (d - reinterpret_cast<unsigned char*> (out.data())));
}

juce::String fromUtf8 (std::string_view utf8)
{
    if (utf8.empty())
        return {};

    // The view has no terminator, so both ends are passed. It must begin and end on whole
    // characters.
    return juce::String (juce::CharPointer_UTF8 (utf8.data()), juce::CharPointer_UTF8 (utf8.data() + utf8.size()));
}

// A buffer per thread for the UTF-8 of short texts (a run, a link, a line);
// one that grew past 64 kB is let go after use.
std::string& getScratchUtf8()
{
    // fromUtf32() clears and refills this buffer, so a view into it is good only until the next
    // such call on the same thread.
    thread_local std::string buffer;
    return buffer;
}

void releaseLargeScratch (std::string& buffer)
{
    // clear() would keep the memory; swapping with an empty string gives it back. No view into the
    // buffer may be in use any more.
    if (buffer.capacity() > 65536)
        std::string().swap (buffer);
}

juce::String fromUtf32 (const char32_t* chars, size_t numChars)
{
    auto& utf8 = getScratchUtf8();
    utf8.clear();
    appendUtf8 (utf8, chars, numChars);
    auto result = fromUtf8 (utf8);
    releaseLargeScratch (utf8);
    return result;
}

juce::String fromUtf32 (const std::u32string& s, size_t start, size_t end)
{
    // The range is half open. An end past the text is cut back, and an empty or reversed range
    // gives an empty string.
    end = juce::jmin (end, s.size());

    if (start >= end)
        return {};

    return fromUtf32 (s.data() + start, end - start);
}

// Strict UTF-8: each bad sequence becomes U+FFFD, a NUL ends the text.
std::u32string decodeUtf8 (const char* utf8, size_t numBytes)
{
    std::u32string out;
    // A byte produces at most one code point, so this much room is enough.
    out.reserve (numBytes);
    const auto* b = reinterpret_cast<const unsigned char*> (utf8);
    size_t i = 0;

    while (i < numBytes && b[i] != 0)
    {
        const auto c = b[i];
        int extra;
        char32_t value, min;

        // The first byte tells how many bytes follow. min is the smallest value that needs that
        // length, which lets the test below reject overlong forms such as C0 80.
        if (c < 0x80)                { out.push_back (c); ++i; continue; }
        else if ((c & 0xE0) == 0xC0) { extra = 1; value = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; value = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; value = c & 0x07; min = 0x10000; }
        else                         { out.push_back (0xFFFD); ++i; continue; }

        int n = 0;

        // Stops at the first byte that doesn't continue the sequence, so that this byte is read
        // again as a character of its own: E2 82 41 gives one U+FFFD and then 'A'.
        while (n < extra && i + 1 + (size_t) n < numBytes && (b[i + 1 + (size_t) n] & 0xC0) == 0x80)
        {
            value = (value << 6) | (b[i + 1 + (size_t) n] & 0x3F);
            ++n;
        }

        // Besides cut-off sequences this rejects overlong forms, values above U+10FFFF and the
        // surrogate range, none of which is valid in UTF-8.
        if (n < extra || value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        {
            out.push_back (0xFFFD);
            i += (size_t) n + 1;
            continue;
        }

        out.push_back (value);
        i += (size_t) extra + 1;
    }

    return out;
}

// Outside text as the parser reads it: strict UTF-8 (the same string when it is).
juce::String toValidText (const juce::String& s)
{
    const auto* bytes = s.toRawUTF8();
    // For valid text the string is returned as it is and shares its buffer, so the common case
    // costs one scan and no copy.
    return MarkdownParser::isStrictUtf8 (bytes, strlen (bytes)) ? s : MarkdownParser::makeValidText (s);
}

} // namespace

//==============================================================================
juce::String MarkdownParser::makeValidText (const char* utf8, size_t numBytes)
{
    const auto chars = decodeUtf8 (utf8, numBytes);
    return fromUtf32 (chars.data(), chars.size());
}

juce::String MarkdownParser::makeValidText (const juce::String& s)
{
    const auto* bytes = s.toRawUTF8();
    const auto chars = decodeUtf8 (bytes, strlen (bytes));
    return fromUtf32 (chars.data(), chars.size());
}

// Accepts exactly the text that decodeUtf8() would pass through unchanged, so the rules of the two
// have to be changed together. A NUL makes the result false, because decoding would cut the text
// there.
bool MarkdownParser::isStrictUtf8 (const char* utf8, size_t numBytes) noexcept
{
    const auto* b = reinterpret_cast<const unsigned char*> (utf8);
    size_t i = 0;

    while (i < numBytes)
    {
        // Eight ASCII characters at a time (no NUL among them).
        if (i + 8 <= numBytes)
        {
            juce::uint64 word;
            memcpy (&word, b + i, 8);
            // Nonzero when one of the eight bytes is zero: subtracting one from a zero byte sets
            // its high bit, and the mask with the inverted word ignores bytes that had it before.
            // On any hit the character is examined by the code below.
            const auto hasZero = (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;

            if ((word & 0x8080808080808080ull) == 0 && hasZero == 0)
            {
                i += 8;
                continue;
            }
        }

        const auto c = b[i];

        if (c < 0x80)
        {
            if (c == 0)
                return false;

            ++i;
            continue;
        }

        int extra;
        juce::uint32 value, min;

        if ((c & 0xE0) == 0xC0)      { extra = 1; value = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; value = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; value = c & 0x07; min = 0x10000; }
        else                         return false;

        // The last byte of the sequence is at i + extra and must lie within the text: a three-byte
        // start at 5 in a text of 7 bytes fails, as 5 + 2 is 7.
        if (i + (size_t) extra >= numBytes)
            return false;

        for (int n = 1; n <= extra; ++n)
        {
            const auto next = b[i + (size_t) n];

            if ((next & 0xC0) != 0x80)
                return false;

            value = (value << 6) | (next & 0x3F);
        }

        if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;

        i += (size_t) extra + 1;
    }

    return true;
}

//==============================================================================
juce::StringArray MarkdownHeader::getKeywords() const
{
    for (const auto& item : items)
        if (item.key == "keywords")
            return item.values;

    return {};
}

juce::String MarkdownHeader::getKeyValue (const juce::String& key) const
{
    // The first item with the key counts. If it has no values, the index lies outside the array
    // and StringArray answers with an empty string.
    for (const auto& item : items)
        if (item.key == key)
            return item.values[0];

    return {};
}

//==============================================================================
MarkdownParser::Iterator::Iterator (const juce::String& t)
    : source (toValidText (t)),
      data (reinterpret_cast<const unsigned char*> (source.toRawUTF8())),
      size (strlen (source.toRawUTF8()))
{
}

// Skips the scan of the other constructor. The caller has to pass text that went through
// toValidText(), since the reading methods rely on whole, valid characters.
MarkdownParser::Iterator::Iterator (const juce::String& t, StrictUtf8)
    : source (t),
      data (reinterpret_cast<const unsigned char*> (source.toRawUTF8())),
      size (strlen (source.toRawUTF8()))
{
}

// Steps over whole characters and stops at the end of the text, so a count that is too large does
// no harm.
size_t MarkdownParser::Iterator::skipChars (size_t p, int numChars) const noexcept
{
    for (int i = 0; i < numChars && p < size; ++i)
        p += getCharLength (p);

    return p;
}

juce::juce_wchar MarkdownParser::Iterator::peekAt (int offset) const noexcept
{
    return decode (skipChars (pos, juce::jmax (0, offset)));
}

// The result tells whether a character is left after the step: moving past the last one returns
// false although the position changed.
bool MarkdownParser::Iterator::advance() noexcept
{
    if (pos >= size)
        return false;

    pos += getCharLength (pos);
    return pos < size;
}

bool MarkdownParser::Iterator::advance (int numChars) noexcept
{
    pos = skipChars (pos, juce::jmax (0, numChars));
    return pos < size;
}

// Moves by the length of the string in characters and doesn't compare it with the text.
bool MarkdownParser::Iterator::advance (const juce::String& s) noexcept
{
    return advance (s.length());
}

namespace
{

// What parseText() makes of a byte: taken as it is, a space (taken as it is
// unless another space follows), or a character that means something.
enum : unsigned char { plainByte = 0, spaceByte = 1, specialByte = 2 };

// The marked bytes have to match the cases in parseText(). A new inline marker needs an entry here
// too, or readPlain() runs over it and it ends up as plain text.
const std::array<unsigned char, 256>& getByteKinds()
{
    static const auto table = []
    {
        std::array<unsigned char, 256> t {};

        for (auto c : { '\0', '\n', '\r', '*', '`', '[', '|' })
            t[(size_t) (unsigned char) c] = specialByte;

        t[(size_t) ' '] = spaceByte;
        return t;
    }();

    return table;
}

} // namespace

// Reads the longest stretch that parseText() would append unchanged and moves behind it. The view
// points into the iterator's text, and numChars counts characters, not bytes. The view is empty if
// a marker comes at once.
std::string_view MarkdownParser::Iterator::readPlain (int& numChars) noexcept
{
    constexpr juce::uint64 ones = 0x0101010101010101ull, highBits = 0x8080808080808080ull;
    const auto& kinds = getByteKinds();
    const auto* const d = data;
    const auto n = size, start = pos;
    auto p = start;
    size_t numContinuationBytes = 0;

    for (;;)
    {
        // Lower case ASCII letters eight at a time: up to the first byte
        // below 'a' or above 'z' (the lowest marked byte of either test is
        // a right one; a borrow or carry only marks bytes above it).
       #if ! JUCE_BIG_ENDIAN
        while (p + 8 <= n)
        {
            juce::uint64 w;
            memcpy (&w, d + p, 8);
            // Adding 5 takes 'z' (0x7A) to 0x7F and '{' to 0x80, so the high bit marks what lies
            // above 'z'. Bytes outside ASCII have that bit already and are kept by the OR.
            const auto below = (w - ones * 'a') & ~w & highBits;
            const auto above = ((w + ones * (0x7F - 'z')) | w) & highBits;
            const auto marked = below | above;

            if (marked == 0)
            {
                p += 8;
                continue;
            }

            // On a little-endian machine the lowest marked bit belongs to the first such byte: in
            // "parse it" the space at index 5 sets bit 47, and 47 / 8 is 5.
            p += (size_t) __builtin_ctzll (marked) / 8;
            break;
        }
       #endif

        if (p >= n)
            break;

        const auto b = d[p];
        const auto kind = kinds[b];

        // Bytes of the form 10xxxxxx continue a character and are counted so that they can be
        // subtracted: "né" has three bytes, one of them such a byte, and so two characters.
        if (kind == plainByte)
            numContinuationBytes += (b & 0xC0) == 0x80 ? 1 : 0;
        else if (kind == specialByte || (p + 1 < n && d[p + 1] == ' '))
            break;

        ++p;
    }

    pos = p;
    numChars = (int) (p - start - numContinuationBytes);
    return { reinterpret_cast<const char*> (d) + start, p - start };
}

// stop has to be an ASCII character, as the search looks at single bytes. It is consumed but not
// part of the view. If it doesn't occur, the view holds the whole rest of the text, across line
// feeds, and found is false.
std::string_view MarkdownParser::Iterator::readUpTo (char stop, bool& found, int& numChars) noexcept
{
    const auto start = pos;
    const auto* begin = reinterpret_cast<const char*> (data) + pos;
    const auto* hit = static_cast<const char*> (memchr (begin, stop, size - pos));
    const auto length = hit != nullptr ? (size_t) (hit - begin) : size - pos;
    int n = 0;

    for (size_t i = 0; i < length; ++i)
        n += (data[start + i] & 0xC0) != 0x80 ? 1 : 0;

    found = hit != nullptr;
    pos = start + length + (found ? 1 : 0);
    numChars = n;
    return { begin, length };
}

// Compares bytes without moving the position; a text that ends too early doesn't match.
bool MarkdownParser::Iterator::startsWith (const char* s) const noexcept
{
    for (size_t i = 0; s[i] != 0; ++i)
        if (pos + i >= size || data[pos + i] != (unsigned char) s[i])
            return false;

    return true;
}

juce::String MarkdownParser::Iterator::getErrorPrefix() const
{
    int line = 1;

    for (size_t i = 0; i < pos && i < size; ++i)
        if (data[i] == '\n')
            ++line;

    const auto* start = reinterpret_cast<const char*> (data) + pos;
    const auto* end = reinterpret_cast<const char*> (data) + skipChars (pos, 20);
    return "Line " + juce::String (line) + " - " + "Error at '" + juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (end)) + "': ";
}

// Consumes one character and throws when it is a different one. At the end of the text it returns
// false without throwing, so callers that ignore the result simply run on to the end.
bool MarkdownParser::Iterator::match (juce::juce_wchar expected)
{
    juce::juce_wchar c;

    if (! next (c))
        return false;

    if (c == expected)
        return true;

    throw getErrorPrefix() + "Expected: " + juce::String::charToString (expected) + ", Actual: " + juce::String::charToString (c);
}

void MarkdownParser::Iterator::skipWhitespace() noexcept
{
    while (pos < size && juce::CharacterFunctions::isWhitespace (decode (pos)))
        pos += getCharLength (pos);
}

// The line feed is part of the returned line. At the end of the text the result is empty, which
// parseYamlHeader() uses to stop.
juce::String MarkdownParser::Iterator::advanceLine()
{
    // A line feed is one byte, never part of a longer character.
    const auto start = pos;

    while (pos < size)
        if (data[pos++] == '\n')
            break;

    const auto* text = reinterpret_cast<const char*> (data);
    return juce::String (juce::CharPointer_UTF8 (text + start), juce::CharPointer_UTF8 (text + pos));
}

juce::String MarkdownParser::Iterator::getRestString() const
{
    const auto* text = reinterpret_cast<const char*> (data);
    return juce::String (juce::CharPointer_UTF8 (text + pos), juce::CharPointer_UTF8 (text + size));
}

//==============================================================================
namespace
{

// The first numChars characters of valid UTF-8 of numCharsInText characters.
std::string_view firstChars (std::string_view utf8, int numCharsInText, int numChars) noexcept
{
    if (numChars >= numCharsInText)
        return utf8;

    size_t end = 0;

    for (int n = 0; end < utf8.size(); ++end)
    {
        // Stops at the first byte of the character after the last one wanted, so no character is
        // cut: two characters of "aéb" end at byte 3 and give "aé".
        if ((utf8[end] & 0xC0) != 0x80 && n++ == numChars)
            break;
    }

    return utf8.substr (0, end);
}

} // namespace

void MarkdownParser::BlockBuilder::append (juce::juce_wchar c, const juce::Font& f, juce::Colour colour)
{
    if (c == 0 || isFull())
        return;

    // A run begins only where the font or colour changes. Its start counts characters, while text
    // holds UTF-8 bytes, so the two must not be mixed.
    if (runs.empty() || runs.back().colour != colour || ! (runs.back().font == f))
        runs.push_back ({ numChars, f, colour });

    if (c < 0x80)
    {
        text.push_back ((char) c);
    }
    else
    {
        char bytes[8];
        const auto numBytes = juce::CharPointer_UTF8::getBytesRequiredFor (c);
        juce::CharPointer_UTF8 (bytes).write (c);
        text.append (bytes, numBytes);
    }

    ++numChars;
}

// Cuts the text to the room left in the block: with room for 3 characters, a text of 10 keeps its
// first 3. False means there is nothing to append, and callers then open no run.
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

void MarkdownParser::BlockBuilder::append (std::string_view utf8, int numCharsInText, const juce::Font& f, juce::Colour colour)
{
    if (! clipToRoom (utf8, numCharsInText))
        return;

    if (runs.empty() || runs.back().colour != colour || ! (runs.back().font == f))
        runs.push_back ({ numChars, f, colour });

    text.append (utf8.data(), utf8.size());
    numChars += numCharsInText;
}

void MarkdownParser::BlockBuilder::appendToLastRun (std::string_view utf8, int numCharsInText)
{
    if (! clipToRoom (utf8, numCharsInText))
        return;

    // The caller must have appended with the current font and colour just before. parseText() does
    // so with the first character of a stretch, which opens the run this text belongs to.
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
        // A run ends where the next one starts and the last one at the end of the text: starts 0
        // and 5 in 12 characters give the ranges 0 to 5 and 5 to 12.
        const auto end = r + 1 < runs.size() ? runs[r + 1].start : numChars;
        attributes.emplace_back (juce::Range<int> (runs[r].start, end), runs[r].font, runs[r].colour);
    }

    MarkdownText result (juce::String::fromUTF8 (text.data(), (int) text.size()), std::move (attributes));
    // Empties the builder, so the next block starts with no text and no runs.
    clear();
    return result;
}

//==============================================================================
template <typename Make>
juce::Font MarkdownParser::FontCache::get (Kind kind, const juce::Font* from, float height, Make&& make)
{
    // make() is called only when no entry fits. Its result may depend on the kind, the height, the
    // source font and the style, and on nothing else, or a later call would get a font made for
    // another state.
    for (const auto& e : entries)
        if (e.kind == kind && e.height == height && e.hasFrom == (from != nullptr) && (from == nullptr || e.from == *from))
            return e.result;

    // Few fonts occur on a page; a page that makes many starts over.
    if (entries.size() >= 64)
        entries.clear();

    auto result = make();

    // Equal fonts made in different ways share one copy.
    for (const auto& e : entries)
    {
        if (e.result == result)
        {
            result = e.result;
            break;
        }
    }

    // Without a source font the result fills the from field as a stand-by; hasFrom keeps it from
    // being compared.
    entries.push_back ({ kind, height, from != nullptr, from != nullptr ? *from : result, result });
    return result;
}

//==============================================================================
MarkdownParser::MarkdownParser (const juce::String& code)
{
    markdownCode = toValidText (code);

    // The search comes first so that text without CRLF isn't copied. Replacing whole ASCII pairs
    // leaves the UTF-8 valid, which the StrictUtf8 constructor below requires.
    if (strstr (markdownCode.toRawUTF8(), "\r\n") != nullptr)
        markdownCode = markdownCode.replace ("\r\n", "\n");

    it = Iterator (markdownCode, Iterator::StrictUtf8());

    currentFont = styleData.getFont();
    setImageProvider (new ImageProvider (this));
    setLinkResolver (new DefaultLinkResolver (this));
}

// The elements were created with a pointer to this parser, so they go first, while its members
// still exist. Clearing the master reference then sets weak references to null.
MarkdownParser::~MarkdownParser()
{
    elements.clear();
    masterReference.clear();
}

// Replaces the page and parses it at once. numCodeViews starts again from zero, as the limit on
// code views is per page.
void MarkdownParser::setNewText (const juce::String& text)
{
    currentlyParsedBlock.clear();
    currentLinks.clear();
    elements.clear();
    numCodeViews = 0;
    markdownCode = toValidText (text);
    // The iterator must be made anew after markdownCode is assigned, since it would go on reading
    // the old text otherwise.
    it = Iterator (markdownCode, Iterator::StrictUtf8());
    parse();
}

// Cached fonts come from the old style and are dropped. Elements have their fonts and colours
// built in, so a page that is already there is parsed again.
void MarkdownParser::setStyleData (const MarkdownStyleData& newStyle)
{
    styleData = newStyle;
    fontCache.entries.clear();

    if (markdownCode.isNotEmpty())
        setNewText (markdownCode);
}

// Takes ownership at once: a resolver whose id is already in the list is deleted on return and the
// existing one stays.
void MarkdownParser::setLinkResolver (LinkResolver* resolver)
{
    std::unique_ptr<LinkResolver> owned (resolver);

    if (owned == nullptr)
        return;

    for (auto* r : linkResolvers)
        if (r->getId() == owned->getId())
            return;

    int index = 0;

    // The list runs from high to low priority, and a newcomer goes behind its equals: a 2 added to
    // 3, 2, 2, 1 lands at index 3.
    while (index < linkResolvers.size() && linkResolvers[index]->getPriority() >= owned->getPriority())
        ++index;

    linkResolvers.insert (index, owned.release());
}

// Follows the rules of setLinkResolver(): ownership is taken, a known id is ignored, and higher
// priorities are asked first.
void MarkdownParser::setImageProvider (ImageProvider* provider)
{
    std::unique_ptr<ImageProvider> owned (provider);

    if (owned == nullptr)
        return;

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

// The first resolver with a non-empty answer wins. If none has one, the message returned is parsed
// and shown like a page by gotoLink().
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

// Walks down the stacked elements with y starting at 0 for the top of the first one. The area
// supplies the horizontal range and the layout width; its own y isn't used.
MarkdownParser::HyperLink MarkdownParser::getHyperLinkForPosition (juce::Point<float> position, juce::Rectangle<float> area)
{
    float y = 0.0f;
    juce::Array<HyperLink> hits;

    for (auto* e : elements)
    {
        // Heights are kept for the last width. imagesChanged() sets lastWidth to -1, which no real
        // width equals, to have them measured again here.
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

    // Link areas may overlap, so the smallest one that contains the position is chosen.
    auto best = hits.getFirst();

    for (const auto& h : hits)
        if (h.area.getWidth() * h.area.getHeight() < best.area.getWidth() * best.area.getHeight())
            best = h;

    return best;
}

bool MarkdownParser::gotoLink (const MarkdownLink& l)
{
    // A link within the current page just scrolls, without loading or parsing again.
    if (l.toString (MarkdownLink::UrlWithoutAnchor) == currentLink.toString (MarkdownLink::UrlWithoutAnchor))
    {
        currentLink = l;
        scrollToAnchor();
        return true;
    }

    const auto lastAnchor = currentLink.toString (MarkdownLink::AnchorWithHashtag);
    currentLink = l;

    // A resolver may handle the click itself. The first that does so ends the search, and no text
    // is loaded here; currentLink already names the new target by then.
    for (auto* r : linkResolvers)
        if (r->linkWasClicked (l))
            return true;

    // Line ends are converted here because setNewText() doesn't do it.
    setNewText (resolveLink (l).replace ("\r\n", "\n"));

    const auto anchor = l.toString (MarkdownLink::AnchorWithHashtag);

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

// Finds matches that don't overlap, with case respected; search strings under two characters give
// none. Ranges count characters, without line feeds if countNewLines is false: "ab" in "ab", line
// feed, "cab" is then found at 0 to 2 and 3 to 5, otherwise at 0 to 2 and 4 to 6.
juce::Array<juce::Range<int>> MarkdownParser::getMatchRanges (const juce::String& text, const juce::String& searchString, bool countNewLines)
{
    juce::Array<juce::Range<int>> ranges;

    if (searchString.length() < 2)
        return ranges;

    const auto t = toUtf32 (text), s = toUtf32 (searchString);
    int index = 0;
    size_t i = 0;

    while (i < t.size())
    {
        // Near the end the compared part is shorter than the search string and so can't be equal;
        // no separate length test is needed.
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

        // An empty out means that nothing has been replaced yet, so ordinary characters aren't
        // copied until the first replacement.
        if (replacement == nullptr)
        {
            if (! out.empty())
                out.push_back (bytes[i]);

            continue;
        }

        // The first replacement brings in the text before it: for "R&D" the 'R' is copied when the
        // '&' is met. Replacements are never empty, so out isn't empty from then on.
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
void MarkdownParser::parse()
{
    // A link may name files: the last one is kept for this parse only.
    lastLinkMade = false;

    try
    {
        // Counting the characters only when the bytes are too many.
        if (strlen (markdownCode.toRawUTF8()) > (size_t) maxTextLength && markdownCode.length() > maxTextLength)
            throw juce::String ("Text too long");

        if (it.startsWith ("---"))
            parseYamlHeader();

        // Whatever method parseBlock() picks has to consume a character or throw, or this loop
        // wouldn't end.
        while (it.peek() != 0)
            parseBlock();

        lastResult = juce::Result::ok();
    }
    catch (const juce::String& message)
    {
        // The elements made before the error stay in the list, so the page shows what was read up
        // to there.
        lastResult = juce::Result::fail (message);
    }

    // An error can leave half a block and its links behind.
    currentlyParsedBlock.clear();
    currentLinks.clear();
}

void MarkdownParser::parseYamlHeader()
{
    it.advance (3);
    it.match ('\n');

    juce::StringArray lines;

    // An empty line ends the loop as well as the closing dashes do. That includes the empty result
    // of advanceLine() at the end of the text, so an unclosed header can't loop forever.
    while (! it.startsWith ("---"))
    {
        const auto line = it.advanceLine().trim();

        if (line.isEmpty())
            break;

        lines.add (line);
    }

    header.items.clear();

    for (const auto& line : lines)
    {
        // A "key: value" line starts an item and a "- value" line adds to the last one:
        // "keywords:", "- Alpha", "- Beta" give one item with two values. A leading '-' makes it a
        // list entry even with a colon in it.
        if (line.containsChar (':') && ! line.startsWithChar ('-'))
        {
            MarkdownHeader::Item item;
            item.key = line.upToFirstOccurrenceOf (":", false, false).trim();
            const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();

            // An empty value isn't stored, so the first list entry below the key becomes
            // values[0].
            if (value.isNotEmpty())
                item.values.add (value);

            header.items.add (item);
        }
        else
        {
            const auto value = line.containsChar ('-') ? line.fromFirstOccurrenceOf ("-", false, false).trim() : juce::String();

            if (value.isEmpty())
                throw juce::String ("Error at YAML Header parsing: no value");

            if (header.items.isEmpty())
                throw juce::String ("Error at YAML Header parsing: no item for list");

            header.items.getReference (header.items.size() - 1).values.add (value);
        }
    }

    // After a stop at an empty line these calls throw unless the dashes come next.
    it.match ('-');
    it.match ('-');
    it.match ('-');
    it.match ('\n');

    // Without keywords, index 0 is out of range and gives an empty string, so no headline is
    // added.
    const auto title = header.getKeywords()[0];

    if (title.isNotEmpty())
    {
        juce::AttributedString s;
        // 21 is three steps of 7, one more than parseHeadline() gives a headline of level 1, so
        // the page title is the largest.
        s.append (title, styleData.getBoldFont().withHeight (styleData.fontSize * 1.5f + 21.0f), styleData.headlineColour);
        elements.add (new Headline (this, 1, header.getKeyValue ("icon"), s, true));
    }
}

// Tells whether a character at the start of a line ends the paragraph or list item above it. A
// backtick and '$' aren't among them, so lines beginning with these continue the text above unless
// an empty line comes between.
bool MarkdownParser::isBlockStart (juce::juce_wchar c) const noexcept
{
    return c == 0 || c == '\n' || c == '!' || c == '#' || c == '-' || c == '>' || c == '|' || (c >= '0' && c <= '9');
}

juce::Font MarkdownParser::boldFont (float height)
{
    return fontCache.get (FontCache::Bold, nullptr, height, [this, height] { return styleData.getBoldFont().withHeight (height); });
}

juce::Font MarkdownParser::plainFont (float height)
{
    return fontCache.get (FontCache::Plain, nullptr, height, [this, height] { return styleData.f.withHeight (height); });
}

// Has to run before the text of a block, list row or table cell is read. It also brings
// currentLinks back to a known empty state after it was moved into a row or cell.
void MarkdownParser::resetForNewBlock()
{
    // Inline state lasts one block: an unclosed marker doesn't reach the next.
    isBold = isItalic = isCode = false;
    currentFont = plainFont (styleData.fontSize);
    currentColour = styleData.textColour;
    currentlyParsedBlock.clear();
    currentLinks.clear();
}

MarkdownText MarkdownParser::takeBlock()
{
    return currentlyParsedBlock.take();
}

void MarkdownParser::parseBlock()
{
    const auto c = it.peek();

    switch (c)
    {
        // Empty lines separate blocks and make no element of their own.
        case '\n': it.match ('\n'); break;
        case '!':  if (it.startsWith ("![")) parseImage(); else parseParagraph(); break;
        case '#':  parseHeadline(); break;
        case '$':  if (it.peekAt (1) == '[') parseActionButton(); else parseParagraph(); break;
        case '-':  parseBulletList(); break;
        case '>':  parseComment(); break;
        case '`':  if (it.startsWith ("```")) parseCodeBlock(); else parseParagraph(); break;
        case '|':  parseTable(); break;
        default:
            // A line starting with 0 doesn't open a list, though parseEnumeration() accepts such a
            // line once the list has begun.
            if (c >= '1' && c <= '9')
                parseEnumeration();
            else
                parseParagraph();
            break;
    }
}

void MarkdownParser::parseText (bool stopAtPipe)
{
    juce::juce_wchar c;

    while (it.next (c))
    {
        // The line end is consumed and not appended. Callers decide from the next character
        // whether the block goes on.
        if (c == '\n' || c == '\r')
            return;

        switch (c)
        {
            case ' ':
                // Two spaces make a line break. readPlain() stops before such a pair so that it
                // gets here.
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
                // Inside backticks a '*' is text.
                if (isCode)
                {
                    currentlyParsedBlock.append (c, currentFont, currentColour);
                }
                else if (it.peek() == '*')
                {
                    it.advance();
                    isBold = ! isBold;
                    currentFont = isBold ? boldFont (currentFont.getHeight()) : plainFont (currentFont.getHeight());
                }
                else
                {
                    isItalic = ! isItalic;
                    // The italic variant derives from the font in use, so that font is part of the
                    // cache key.
                    currentFont = isItalic ? fontCache.get (FontCache::Italic, &currentFont, 0.0f, [this] { return FontHelpers::getItalicVariant (currentFont); })
                                           : fontCache.get (FontCache::Upright, &currentFont, 0.0f, [this] { return FontHelpers::getRegularVariant (currentFont); });
                }
                break;

            case '`':
            {
                isCode = ! isCode;
                currentColour = isCode ? styleData.textColour : styleData.textColour.withAlpha ((juce::uint8) 0xCC);
                // isCode has already been toggled and tells which way to go. Height, bold, italic
                // and underline carry over from the current font. The two directions need separate
                // kinds, as the same source font gives a different result for each.
                currentFont = fontCache.get (isCode ? FontCache::CodeOn : FontCache::CodeOff, &currentFont, 0.0f, [this]
                {
                    const auto height = currentFont.getHeight();
                    auto f = (isCode ? FontHelpers::getCodeFont (height) : styleData.f).withHeight (height);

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
                // A '|' between backticks belongs to the text, so a table cell can contain one.
                if (! isCode && stopAtPipe)
                    return;

                currentlyParsedBlock.append (c, currentFont, currentColour);
                break;

            default:
                // The single append opens a new run if the font or colour changed;
                // appendPlainText() then extends that run without comparing fonts again.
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
        auto& withoutTicks = getScratchUtf8();
        withoutTicks.clear();

        for (auto b : textBytes)
            if (b != '`')
                withoutTicks.push_back (b);

        // A backtick is one byte and one character, so the difference in bytes is also the
        // difference in characters.
        numTextChars -= (int) (textBytes.size() - withoutTicks.size());
        // From here the text lies in the scratch buffer, so nothing that calls fromUtf32() may run
        // before its last use below.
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

    // The look at the first byte saves making a string for links that can't start with "button: ".
    if (! textBytes.empty() && (textBytes[0] == 'b' || textBytes[0] == 'B'))
    {
        linkText = fromUtf8 (textBytes);

        if (linkText.toLowerCase().startsWith ("button: "))
        {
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

    // textChanged matters when nothing followed "button: ": the name is then empty on purpose and
    // mustn't be filled again.
    if (! textChanged && linkText.isEmpty())
        linkText = fromUtf8 (textBytes);

    // A full block keeps no more text, and no link without its text.
    if (currentlyParsedBlock.isFull())
    {
        releaseLargeScratch (getScratchUtf8());
        return;
    }

    const auto url = fromUtf8 (urlBytes);

    const auto start = currentlyParsedBlock.length();
    const auto size = styleData.fontSize;
    currentFont = fontCache.get (isCodeLink ? FontCache::LinkCode : FontCache::LinkText, nullptr, size, [this, isCodeLink, size]
    {
        auto f = isCodeLink ? FontHelpers::getCodeFont (size) : styleData.getFont();
        f.setUnderline (true);
        return f;
    });
    // The block cuts off what exceeds its limit, so the length is cut in the same way; otherwise
    // the range would reach past the text. "Guide" at position 40 gives the range 40 to 45.
    const auto linkLength = juce::jmin (textChanged ? linkText.length() : numTextChars, maxBlockLength - start);

    if (textChanged)
        currentlyParsedBlock.append (linkText, currentFont, juce::Colour (linkColour));
    else
        currentlyParsedBlock.append (textBytes, numTextChars, currentFont, juce::Colour (linkColour));

    currentFont = fontCache.get (isCode ? FontCache::AfterLinkCode : FontCache::AfterLinkText, nullptr, size, [this, size]
    {
        return isCode ? FontHelpers::getCodeFont (size) : styleData.getFont();
    });

    // Pages link to the same address again and again: the last one is kept
    // (what a link names on disk is looked up once in a parse).
    if (url != lastLinkUrl || linkRoot != lastLinkRoot || ! lastLinkMade)
    {
        lastLink = MarkdownLink (linkRoot, url);
        lastLinkUrl = url;
        lastLinkRoot = linkRoot;
        lastLinkMade = true;
    }

    HyperLink l;
    l.valid = true;
    l.url = lastLink;
    l.displayString = linkText;
    l.urlRange = { start, start + linkLength };
    currentLinks.add (std::move (l));
    releaseLargeScratch (getScratchUtf8());
}

void MarkdownParser::parseParagraph()
{
    resetForNewBlock();
    currentColour = styleData.textColour.withAlpha ((juce::uint8) 0xCC);

    // One line is read before the test below: parseBlock() also sends lines here that begin with a
    // block character, such as "!" without "[" or "3.14", and testing first would consume nothing.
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

    // More than four '#' count as four. With a font size of 20, levels 1 to 4 are 44, 37, 30 and
    // 24 high.
    const auto level = juce::jmin (n, 4);
    const auto height = level <= 3 ? (float) (3 - juce::jmin (level, 3)) * 7.0f + styleData.fontSize * 1.5f
                                   : styleData.fontSize * 1.2f;
    currentFont = boldFont (height);

    juce::String imageURL;

    if (it.peek() == '!')
    {
        it.match ('!');
        it.match ('[');
        juce::juce_wchar c;

        // Skips the image's name and consumes the ']'; a headline keeps just the image address.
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

    // Asked before the new element is added, or it would never be true.
    const auto isFirst = elements.isEmpty();
    elements.add (new Headline (this, level, imageURL, takeBlock(), isFirst));
}

void MarkdownParser::parseBulletList()
{
    juce::Array<BulletPointList::RowData> rows;

    // A row is one line, as parseText() consumes the line end and the next '-' starts another row.
    // Any other character there ends the list.
    while (it.peek() == '-')
    {
        it.advance();

        if (it.peek() == ' ')
            it.advance();

        resetForNewBlock();
        parseText();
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
        // Remembered so that a line which turns out not to be a list item can be read again from
        // its first digit.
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
            // The rows read so far become a list of their own and the line a paragraph after it:
            // "1. One", "2. Two", "3.14 is pi" give a list of two and a paragraph.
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

        // An item runs over several lines until one begins a new block. The numbers written in the
        // text are skipped and not passed to the list.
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

    parseText();
    // One line makes one element, so several lines with '>' give as many comments.
    elements.add (new Comment (this, takeBlock()));
}

void MarkdownParser::parseImage()
{
    it.match ('!');
    it.match ('[');

    std::u32string name, url;
    juce::juce_wchar c;

    // Peeking leaves the ']' for match() to consume. The address below is read in the same way.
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

    // Any other character sets the count back to zero, so one or two backticks inside the code
    // don't end it.
    while (numTicks < 3)
    {
        if (! it.next (c))
            throw juce::String ("end tag ``` missing");

        content.push_back ((char32_t) c);
        numTicks = c == '`' ? numTicks + 1 : 0;
    }

    // The closing backticks were collected too; three were needed to leave the loop, so the
    // subtraction can't go below zero.
    auto code = fromUtf32 (content, 0, content.size() - 3);

    struct Language { const char* keyword; LanguageType type; };
    static const Language languages[] = {
        { "cpp", Cpp }, { "javascript", Javascript }, { "!javascript", LiveJavascript },
        { "!!javascript", LiveJavascriptWithInterface }, { "floating-tile", FloatingTile },
        { "xml", Xml }, { "snippet", Snippet }, { "scriptcontent", ScriptContent }
    };

    auto language = Undefined;

    for (const auto& l : languages)
    {
        // The keyword must follow the opening backticks directly. "cpp", line feed, "int a;" gives
        // Cpp, and after the trim below "int a;" is left as the code.
        if (code.startsWith (l.keyword))
        {
            language = l.type;
            code = code.substring ((int) strlen (l.keyword));
            break;
        }
    }

    resetForNewBlock();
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

            if (numChars >= maxBlockLength || lineLength > maxCodeEditorLineLength)
                return false;
        }

        return true;
    };

    // A floating tile isn't shown in a text editor, so its size doesn't matter here. Past the
    // limits the block is still added, but without a component.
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

    // The text may run over several lines. Without a ']' the whole rest becomes the button's text
    // and its address stays empty.
    while (it.next (c))
    {
        if (c == ']')
        {
            closed = true;
            break;
        }

        text.push_back ((char32_t) c);
    }

    if (closed)
    {
        it.match ('(');

        while (it.next (c) && c != ')')
            url.push_back ((char32_t) c);
    }

    resetForNewBlock();
    elements.add (new ActionButton (this, fromUtf32 (text, 0, text.size()), fromUtf32 (url, 0, url.size())));
}

void MarkdownParser::parseTable()
{
    using Cell = MarkdownTable::CellData;

    const auto isLineEnd = [this] { const auto c = it.peek(); return c == 0 || c == '\n' || c == '\r'; };

    // Counts the kept cells of the header and all rows together, as the limit is for the whole
    // table.
    int numCells = 0;
    std::optional<juce::Font> headerFont;

    const auto readRow = [&] (bool isHeader)
    {
        juce::Array<Cell> cells;

        while (! isLineEnd())
        {
            it.advance();

            if (it.peek() == ' ')
                it.advance();

            resetForNewBlock();
            Cell cell;

            if (it.startsWith ("!["))
            {
                it.match ('!');
                it.match ('[');
                juce::juce_wchar c;

                // The image's name is read but not kept.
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
                    // Made for the first header cell with text and shared by the others, so the
                    // font is built once per table.
                    if (! headerFont.has_value())
                        headerFont = styleData.useSpecialBoldFont ? styleData.boldFont
                                                                  : FontHelpers::getBoldVariant (styleData.f.withHeight (styleData.fontSize));

                    cell.content.setFont (*headerFont);
                }
            }

            cell.cellLinks = std::move (currentLinks);

            // A cell with neither image nor text is left out. Past the limit cells are still read,
            // which moves the position on, but aren't stored.
            if ((cell.imageURL.isValid() || cell.content.getText().isNotEmpty()) && numCells < maxTableCells)
            {
                cells.add (std::move (cell));
                ++numCells;
            }
        }

        return cells;
    };

    const auto header = readRow (true);

    // The header can't stand alone; the line with the column widths must follow.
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

            value = trimmed.length();
        }
        else
        {
            // "---" gives its length, 3, while ":30" gives 100030: the offset keeps a number after
            // a colon apart from a count of dashes. The limit also turns negative numbers into 0.
            value = 100000 + juce::jlimit (0, 100000, trimmed.fromFirstOccurrenceOf (":", false, false).getIntValue());
        }

        // The '|' that opens the line ends an empty text, which has length 0 and isn't a column.
        if (value != 0)
            widths.add (value);
    }

    // False here means that the text ends with the line of widths, so no row can follow.
    if (! it.advance())
        throw juce::String ("No table rows defined");

    juce::Array<juce::Array<Cell>> rows;

    while (it.peek() == '|')
    {
        auto row = readRow (false);

        // Rows past the table's cells are read and dropped.
        if (! row.isEmpty() || numCells < maxTableCells)
            rows.add (std::move (row));

        // Moves to the start of the next line, where a '|' continues the table and anything else
        // ends it.
        if (it.peek() == '\n')
            it.advance();
    }

    resetForNewBlock();
    elements.add (new MarkdownTable (this, header, widths, rows));
}

//==============================================================================
int MarkdownParser::SnippetTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
{
    // One character is consumed in any case, so the tokeniser moves forward with each call. A '{'
    // takes the rest of its line along as type 1; other characters are type 0.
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
    // Token types are indexes into the scheme in the order of these calls: "normal" is 0 and
    // "content" is 1, as readNextToken() returns them.
    s.set ("normal", juce::Colour (0xFFAAAAAA));
    s.set ("content", juce::Colour (0xFF555555));
    return s;
}

} // namespace orva
