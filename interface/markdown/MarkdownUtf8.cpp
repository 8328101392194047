/*
 * Converts between juce::String, UTF-8 bytes and UTF-32 code points, and implements the text
 * cursor that MarkdownParser reads with. Outside text is first tested by isStrictUtf8(); a failing
 * text is decoded with replacements and encoded again, so later steps can trust lead bytes and
 * lengths. The cursor keeps its own string and a byte offset into it, while its callers mostly
 * count in characters. The conversions back to UTF-8 share one scratch buffer per thread, filled
 * and copied out within a single call.
 */
#include "interface/markdown/MarkdownUtf8.h"

#include "interface/markdown/MarkdownParser.h"

#include <array>
#include <cstring>

namespace orva
{

namespace MarkdownUtf8
{

std::u32string toUtf32 (const juce::String& s)
{
    std::u32string result;
    // The byte count is an upper limit for the number of code points, as each takes at least one
    // byte.
    result.reserve (strlen (s.toRawUTF8()));

    for (auto c : s)
        result.push_back ((char32_t) c);

    return result;
}

// Code points as UTF-8 (the text holds valid ones only, see decodeUtf8).
void appendUtf8 (std::string& out, const char32_t* chars, size_t numChars)
{
    const auto oldSize = out.size();
    // Makes room for the worst case of four bytes per code point, so the loop writes without
    // bounds checks; the last resize cuts the unused tail.
    out.resize (oldSize + 4 * numChars);
    auto* d = reinterpret_cast<unsigned char*> (&out[oldSize]);

    for (size_t i = 0; i < numChars; ++i)
    {
        const auto c = chars[i];

        // The number of bytes follows from the size of the code point. U+20AC is below 0x10000 and
        // takes three: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, which is E2 82 AC.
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
    // An empty view may hold a null pointer, so it returns before the pointers are used.
    if (utf8.empty())
        return {};

    return juce::String (juce::CharPointer_UTF8 (utf8.data()), juce::CharPointer_UTF8 (utf8.data() + utf8.size()));
}

// A buffer per thread for the UTF-8 of short texts (a run, a link, a line);
// one that grew past 64 kB is let go after use.
std::string& getScratchUtf8()
{
    // Callers on one thread get the same string, so its content lasts only until the next use on
    // that thread.
    thread_local std::string buffer;
    return buffer;
}

void releaseLargeScratch (std::string& buffer)
{
    // Swapping with a temporary frees the memory, which clear() would keep. The capacity reflects
    // the worst case reserved by appendUtf8(): 16385 characters ask for 65540 bytes and pass the
    // limit even when they are all ASCII.
    if (buffer.capacity() > 65536)
        std::string().swap (buffer);
}

juce::String fromUtf32 (const char32_t* chars, size_t numChars)
{
    auto& utf8 = getScratchUtf8();
    utf8.clear();
    appendUtf8 (utf8, chars, numChars);
    // The result must be copied out before the buffer is released.
    auto result = fromUtf8 (utf8);
    releaseLargeScratch (utf8);
    return result;
}

juce::String fromUtf32 (const std::u32string& s, size_t start, size_t end)
{
    // With five characters, 3 to 10 becomes 3 to 5 and gives two; a start of 7 gives an empty
    // string. The test below also keeps end - start from wrapping around.
    end = juce::jmin (end, s.size());

    if (start >= end)
        return {};

    return fromUtf32 (s.data() + start, end - start);
}

// Strict UTF-8: each bad sequence becomes U+FFFD, a NUL ends the text.
std::u32string decodeUtf8 (const char* utf8, size_t numBytes)
{
    std::u32string out;
    out.reserve (numBytes);
    const auto* b = reinterpret_cast<const unsigned char*> (utf8);
    size_t i = 0;

    while (i < numBytes && b[i] != 0)
    {
        const auto c = b[i];
        int extra;
        // min is the smallest code point that needs this many bytes; a smaller value means an
        // overlong form.
        char32_t value, min;

        if (c < 0x80)                { out.push_back (c); ++i; continue; }
        else if ((c & 0xE0) == 0xC0) { extra = 1; value = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; value = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; value = c & 0x07; min = 0x10000; }
        else                         { out.push_back (0xFFFD); ++i; continue; }

        int n = 0;

        // Stops at the first byte that is no continuation byte, so a broken sequence doesn't
        // swallow the character after it. E2 82 41 gives one U+FFFD, then 'A'.
        while (n < extra && i + 1 + (size_t) n < numBytes && (b[i + 1 + (size_t) n] & 0xC0) == 0x80)
        {
            value = (value << 6) | (b[i + 1 + (size_t) n] & 0x3F);
            ++n;
        }

        // Cut off, overlong, too large or a surrogate. C0 80 decodes to 0, below 0x80, and both
        // bytes become a single U+FFFD.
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
    return MarkdownParser::isStrictUtf8 (bytes, strlen (bytes)) ? s : MarkdownParser::makeValidText (s);
}

} // namespace MarkdownUtf8

using namespace MarkdownUtf8;

//==============================================================================
juce::String MarkdownParser::makeValidText (const char* utf8, size_t numBytes)
{
    // The decoder emits no NUL, surrogate or out of range value, so the result passes
    // isStrictUtf8().
    const auto chars = decodeUtf8 (utf8, numBytes);
    return fromUtf32 (chars.data(), chars.size());
}

juce::String MarkdownParser::makeValidText (const juce::String& s)
{
    const auto* bytes = s.toRawUTF8();
    const auto chars = decodeUtf8 (bytes, strlen (bytes));
    return fromUtf32 (chars.data(), chars.size());
}

// Has to apply the same limits as decodeUtf8(), because toValidText() hands a text that passes
// here on unchanged. A NUL within numBytes fails too.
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
            // Subtracting 1 from a zero byte sets its top bit, which ~word lets through: 0x00
            // becomes 0xFF, while 0x41 becomes 0x40. A borrow can only start at a real zero byte,
            // so a result of zero is exact.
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

        // i + extra is the index of the last byte of the sequence, so this test keeps the loop
        // below inside the buffer.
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
MarkdownParser::Iterator::Iterator (const juce::String& t)
    : source (toValidText (t)),
      data (reinterpret_cast<const unsigned char*> (source.toRawUTF8())),
      size (strlen (source.toRawUTF8()))
{
}

// Skips the validation: the caller vouches that the text is strict UTF-8.
MarkdownParser::Iterator::Iterator (const juce::String& t, StrictUtf8)
    : source (t),
      data (reinterpret_cast<const unsigned char*> (source.toRawUTF8())),
      size (strlen (source.toRawUTF8()))
{
}

size_t MarkdownParser::Iterator::skipChars (size_t p, int numChars) const noexcept
{
    for (int i = 0; i < numChars && p < size; ++i)
        p += getCharLength (p);

    return p;
}

// Walks from the current position on every call, so the cost grows with the offset. A negative
// offset reads the current character.
juce::juce_wchar MarkdownParser::Iterator::peekAt (int offset) const noexcept
{
    return decode (skipChars (pos, juce::jmax (0, offset)));
}

// The result tells whether a character is left at the new position, not whether it moved: stepping
// over the last character returns false.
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

// Skips as many characters as s has, without comparing them.
bool MarkdownParser::Iterator::advance (const juce::String& s) noexcept
{
    return advance (s.length());
}

namespace
{

// What parseText() makes of a byte: taken as it is, a space (taken as it is
// unless another space follows), or a character that means something.
enum : unsigned char { plainByte = 0, spaceByte = 1, specialByte = 2 };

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

// Takes the longest run that needs no interpretation and leaves pos on the byte that ended it. The
// view points into the iterator's own text, and is empty when the first byte already ends the run.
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
            const auto below = (w - ones * 'a') & ~w & highBits;
            // 0x7F - 'z' is 5, so 'z' + 5 stays at 0x7F while '{' + 5 reaches 0x80. The | w also
            // marks bytes outside ASCII.
            const auto above = ((w + ones * (0x7F - 'z')) | w) & highBits;
            const auto marked = below | above;

            if (marked == 0)
            {
                p += 8;
                continue;
            }

            // The lowest marked bit belongs to the earliest byte only in little endian order. In
            // "cat sat " the first space marks bit 31, and 31 / 8 skips three letters. The marked
            // byte is then judged by the table.
            p += (size_t) __builtin_ctzll (marked) / 8;
            break;
        }
       #endif

        if (p >= n)
            break;

        const auto b = d[p];
        const auto kind = kinds[b];

        // Bytes of longer characters count as plain. The run ends before the first of two spaces,
        // so "a  b" yields "a", but a single or final space is taken.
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

// The view leaves out the stop character, but pos moves past it: in "ab|c" it returns "ab" and
// continues at 'c'. Without a hit it takes all the rest. The stop must be ASCII, since the search
// compares single bytes.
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

bool MarkdownParser::Iterator::startsWith (const char* s) const noexcept
{
    for (size_t i = 0; s[i] != 0; ++i)
        if (pos + i >= size || data[pos + i] != (unsigned char) s[i])
            return false;

    return true;
}

// Lines count from 1, by the line feeds before pos. The quoted text is measured in characters, up
// to 20, so it isn't cut inside one.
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

// Has three outcomes: true for the expected character, false when none could be read, and a thrown
// juce::String for a different one.
bool MarkdownParser::Iterator::match (juce::juce_wchar expected)
{
    juce::juce_wchar c;

    if (! next (c))
        return false;

    if (c == expected)
        return true;

    throw getErrorPrefix() + "Expected: " + juce::String::charToString (expected) + ", Actual: " + juce::String::charToString (c);
}

// Line feeds are whitespace too, so this can move on to a later line.
void MarkdownParser::Iterator::skipWhitespace() noexcept
{
    while (pos < size && juce::CharacterFunctions::isWhitespace (decode (pos)))
        pos += getCharLength (pos);
}

// The line feed stays in the result: "ab\ncd" gives "ab\n", then "cd", then empty strings.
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


} // namespace orva
