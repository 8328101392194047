/*
 * Parses XML, JSON and the framework's binary tree form, within set limits, into the framework's
 * own objects. The public functions check the size, and for text the encoding, then hand the bytes
 * to a reader made for that one input. A reader moves a position through the bytes; its methods
 * return false at the first problem, and read() turns the stored message into the result's error.
 * The reader's Names table caps how many different identifiers an input can create, while depth
 * and counts are checked as they are met. Smaller helpers check or repair UTF-8, read finite
 * numbers and word values for messages.
 */
#include "engine/core/services/BoundedParsing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orva {

namespace bounded_parsing_detail {

using Limits = BoundedParsing::Limits;

// The offset of the first byte that breaks strict UTF-8, or numBytes.
size_t findInvalidUtf8 (const juce::uint8* d, size_t numBytes) noexcept
{
    // i stays on the lead byte until the whole sequence has passed, so the result is where the
    // broken character begins: for 41 E2 28 A1 it is 1, although 28 is the byte that doesn't fit.
    size_t i = 0;

    while (i < numBytes)
    {
        const auto b = d[i];

        // Zero is refused although UTF-8 allows it: the text is later handled as zero-terminated,
        // and peek() in the readers returns 0 for the end of the data.
        if (b == 0)
            return i;

        if (b < 0x80)
        {
            ++i;
            continue;
        }

        int numContinuation = 0;
        juce::uint8 low = 0x80, high = 0xbf; // the range of the first continuation byte

        // C0 and C1 could only encode values below 0x80, and F5 upwards would lie beyond U+10FFFF,
        // so neither has a branch; like a stray continuation byte they end in the last else.
        if (b >= 0xc2 && b <= 0xdf)
            numContinuation = 1;
        else if (b >= 0xe0 && b <= 0xef)
        {
            numContinuation = 2;
            low = b == 0xe0 ? 0xa0 : 0x80;   // overlong
            high = b == 0xed ? 0x9f : 0xbf;  // surrogates
        }
        else if (b >= 0xf0 && b <= 0xf4)
        {
            numContinuation = 3;
            low = b == 0xf0 ? 0x90 : 0x80;   // overlong
            high = b == 0xf4 ? 0x8f : 0xbf;  // beyond U+10FFFF
        }
        else
            return i;

        // The lead byte and all its continuation bytes must be left. With E2 82 as the last two
        // bytes, 2 <= 2 holds and the cut character is refused before d[i + 2] is read.
        if (numBytes - i <= (size_t) numContinuation)
            return i;

        // Only the first continuation byte has a narrowed range: E0 80 80 fails here because 80 is
        // below a0. The later ones just need their top bits to be 10.
        if (d[i + 1] < low || d[i + 1] > high)
            return i;

        for (int k = 2; k <= numContinuation; ++k)
            if ((d[i + (size_t) k] & 0xc0) != 0x80)
                return i;

        i += (size_t) numContinuation + 1;
    }

    return numBytes;
}

void appendUtf8 (std::string& s, juce::uint32 c)
{
    // The caller has checked c with isValidCodePoint. The lead byte takes the top bits and each
    // further byte six more: U+20AC becomes E2 (0x20AC >> 12 is 2), 82 and AC.
    if (c < 0x80)
        s += (char) c;
    else if (c < 0x800)
    {
        s += (char) (0xc0 | (c >> 6));
        s += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        s += (char) (0xe0 | (c >> 12));
        s += (char) (0x80 | ((c >> 6) & 0x3f));
        s += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        s += (char) (0xf0 | (c >> 18));
        s += (char) (0x80 | ((c >> 12) & 0x3f));
        s += (char) (0x80 | ((c >> 6) & 0x3f));
        s += (char) (0x80 | (c & 0x3f));
    }
}

bool isValidCodePoint (juce::uint32 c) noexcept
{
    // Escapes and character references are held to the same rule as raw bytes, so neither can
    // bring in a zero or half a surrogate pair that findInvalidUtf8 would have refused.
    return c != 0 && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);
}

juce::String toString (std::string_view s)
{
    // The bytes must already be valid UTF-8. An empty view may carry a null pointer, so it never
    // reaches the framework's decoder.
    return s.empty() ? juce::String() : juce::String::fromUTF8 (s.data(), (int) s.size());
}

/** A value's text as the engine reads it later. The framework reads a
    number's exponent into an int, and more than nine digits overflow it (its
    behaviour is undefined then): a text that starts with a number whose
    exponent has more digits keeps its meaning with the exponent capped at
    eight nines (still infinity or zero). Any other text stays as it is. */
juce::String toValueText (std::string_view s)
{
    // Checks the index as well, so the loops below can run to the end of the text without a test
    // of their own.
    auto isDigit = [&s] (size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    size_t i = 0;

    while (i < s.size() && (s[i] == ' ' || (s[i] >= 9 && s[i] <= 13)))
        ++i;

    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;

    // Digits on both sides of the point count together: ".5e3" and "5.e3" have a mantissa, ".e3"
    // has none and is returned unchanged.
    size_t mantissaDigits = 0;

    for (; isDigit (i); ++i)
        ++mantissaDigits;

    if (i < s.size() && s[i] == '.')
        for (++i; isDigit (i); ++i)
            ++mantissaDigits;

    if (mantissaDigits == 0 || i >= s.size() || (s[i] != 'e' && s[i] != 'E'))
        return toString (s);

    ++i;

    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;

    // Leading zeros don't add to the exponent's value, so they are not counted: "1e0000000005" has
    // one digit that matters and stays as it is.
    while (i < s.size() && s[i] == '0')
        ++i;

    const size_t firstDigit = i;

    for (; isDigit (i); ++i)
    {
    }

    if (i - firstDigit <= 8)
        return toString (s);

    // Sign, leading zeros and whatever follows the number are kept; only the digits change.
    // "-2.5e-1234567890 x" becomes "-2.5e-99999999 x".
    std::string capped (s.substr (0, firstDigit));
    capped += "99999999";
    capped += s.substr (i);
    return toString (capped);
}

// The different names one input brings, each with its pooled identifier
// (made once: the pool is searched under a lock).
class Names
{
public:
    /** The identifier of a name; null once the input brings more than
        maxDistinctNames different ones. */
    const juce::Identifier* get (std::string_view name)
    {
        // The lookup comes before the limit, so names already in the table still work once it is
        // full.
        if (const auto found = ids.find (name); found != ids.end())
            return &found->second;

        if ((int) ids.size() >= BoundedParsing::maxDistinctNames)
            return nullptr;

        // Read from the bytes: a name the pool holds makes no text.
        const std::string_view stored = storage.emplace_back (name);
        const juce::CharPointer_UTF8 start (stored.data()), end (stored.data() + stored.size());
        return &ids.emplace (stored, juce::Identifier (start, end)).first->second;
    }

private:
    // The keys of ids are views of these strings. Callers pass views of buffers they may soon
    // overwrite, so the name is copied here first; a vector would move short strings as it grew
    // and leave the keys dangling.
    std::deque<std::string> storage; // stays where it is as it grows
    // Entries keep their address when others are added, so a pointer returned by get() holds as
    // long as the table does.
    std::unordered_map<std::string_view, juce::Identifier> ids;
};

// The texts say what broke, and where.
juce::String tooDeep (int maxDepth, const char* what)
{
    return juce::String (what) + " nest deeper than " + juce::String (maxDepth) + " levels";
}

juce::String tooManyNames()
{
    return "more than " + juce::String (BoundedParsing::maxDistinctNames) + " different names";
}

juce::String tooLarge (size_t numBytes, size_t maxBytes)
{
    return "the data (" + BoundedParsing::describeSize (numBytes) + ") is larger than the limit of "
           + BoundedParsing::describeSize (maxBytes);
}

//==============================================================================
/** XML over strict UTF-8 bytes, without recursion: the open elements are a
    stack whose size is the nesting limit. */
class XmlReader
{
public:
    XmlReader (const char* d, size_t n, Limits l) : data (d), size (n), limits (l) {}

    BoundedParsing::XmlResult read()
    {
        // The root is handed over only after the whole document was read. On a failure the
        // elements built so far stay owned by the reader and are freed with it.
        BoundedParsing::XmlResult result;

        if (readDocument())
            result.xml = std::move (root);
        else
            result.error = "XML error at line " + juce::String (lineOf (errorPos)) + ": " + error;

        return result;
    }

private:
    struct Frame
    {
        // The children wait in the frame and are attached when the element closes; name is a view
        // of the input, kept to compare with the closing tag.
        std::unique_ptr<juce::XmlElement> element;
        std::string_view name;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    const char* data;
    size_t size, pos = 0;
    Limits limits;
    juce::String error;
    size_t errorPos = 0;
    std::vector<Frame> stack;
    std::unique_ptr<juce::XmlElement> root;
    Names names;
    std::vector<std::string_view> attributeNames; // of the current element
    // One buffer serves attribute values and content alike, so a run of content has to be flushed
    // before a start tag is read, or the tag's attributes would overwrite it.
    std::string text;

    bool fail (const juce::String& what)
    {
        // The first message and its position win, so a caller that fails again on the way out
        // can't hide the cause. The constant false lets callers write return fail (...).
        if (error.isEmpty())
        {
            error = what;
            errorPos = pos;
        }

        return false;
    }

    int lineOf (size_t p) const
    {
        int line = 1;

        // Lines are counted here, in one pass from the start and only for an error, so parsing
        // itself keeps no line count.
        for (size_t i = 0; i < p && i < size; ++i)
            line += data[i] == '\n' ? 1 : 0;

        return line;
    }

    bool atEnd() const noexcept { return pos >= size; }
    // 0 stands for the end of the data. That is unambiguous because the input was checked with
    // findInvalidUtf8, which lets no zero byte through.
    char peek (size_t ahead = 0) const noexcept { return pos + ahead < size ? data[pos + ahead] : 0; }

    bool startsWith (std::string_view s) const noexcept
    {
        // The length test comes first so that memcmp stays inside the data. pos must not exceed
        // size, or the subtraction would wrap around.
        return size - pos >= s.size() && std::memcmp (data + pos, s.data(), s.size()) == 0;
    }

    static bool isSpace (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

    static bool isNameChar (char c) noexcept
    {
        // Each byte of a multi-byte character is 0x80 or more, so such a character passes whole
        // and a name is never cut inside it. The cast matters where char is signed.
        const auto b = (juce::uint8) c;
        return b >= 0x80 || juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    void skipSpace() noexcept
    {
        while (! atEnd() && isSpace (data[pos]))
            ++pos;
    }

    // Moves past the next terminator.
    bool skipPast (std::string_view terminator, const char* what)
    {
        // When the terminator is missing, pos stays just behind the opening, so the error names
        // the line where the construct began and not the last line of the text.
        const auto found = std::string_view (data, size).find (terminator, pos);

        if (found == std::string_view::npos)
            return fail (juce::String ("unterminated ") + what);

        pos = found + terminator.size();
        return true;
    }

    bool readName (std::string_view& name)
    {
        const auto start = pos;

        while (! atEnd() && isNameChar (data[pos]))
            ++pos;

        if (pos == start)
            return fail ("a name is missing");

        name = std::string_view (data + start, pos - start);

        // Element, attribute and closing names all pass through here and share one limit; a
        // repeated name costs a lookup and takes no new place.
        if (names.get (name) == nullptr)
            return fail (tooManyNames());

        return true;
    }

    // At '&': appends the character the reference stands for.
    bool readReference (std::string& out)
    {
        // start is the byte after '&', and the ';' must come within the next twelve bytes. A lone
        // '&' in long text therefore fails quickly, without a search through the rest of the
        // input.
        const auto start = ++pos;
        const auto limit = juce::jmin (size, start + 12);
        size_t end = start;

        while (end < limit && data[end] != ';')
            ++end;

        if (end >= limit)
            return fail ("'&' starts no entity");

        const std::string_view name (data + start, end - start);
        pos = end + 1;

        if (name == "amp")  { out += '&';  return true; }
        if (name == "lt")   { out += '<';  return true; }
        if (name == "gt")   { out += '>';  return true; }
        if (name == "quot") { out += '"';  return true; }
        if (name == "apos") { out += '\''; return true; }

        if (name.size() >= 2 && name[0] == '#')
        {
            // For "&#x41;" name is "#x41", digits is "41" and c becomes 0x41, the letter A;
            // "&#65;" gives the same through base 10.
            const bool hex = name[1] == 'x';
            const auto digits = name.substr (hex ? 2 : 1);
            juce::uint32 c = 0;
            const auto r = std::from_chars (digits.data(), digits.data() + digits.size(), c, hex ? 16 : 10);

            // from_chars stops at the first character that is no digit, so r.ptr must have reached
            // the end: "#12z" would otherwise pass as 12. A value too large for 32 bits shows in
            // r.ec.
            if (! digits.empty() && r.ec == std::errc() && r.ptr == digits.data() + digits.size() && isValidCodePoint (c))
            {
                appendUtf8 (out, c);
                return true;
            }

            // Back to the '&', so that the error is placed at the reference itself.
            pos = start - 1;
            return fail ("the character reference &" + toString (name) + "; is no character");
        }

        // Just the five names above are known. Entities declared in the document type end here
        // too, because skipDoctype passes over their declarations without reading them.
        pos = start - 1;
        return fail ("unknown entity &" + toString (name) + ";");
    }

    // Comments, processing instructions and (in the prolog) the document type.
    bool skipMisc (bool allowDoctype)
    {
        // Loops because these parts may follow each other in any number. The XML declaration goes
        // as a processing instruction, so an encoding named in it has no effect: the bytes are
        // already UTF-8.
        for (;;)
        {
            skipSpace();

            if (startsWith ("<!--"))
            {
                // The opening is stepped over before the search; otherwise the dashes of "<!-->"
                // would serve as its end as well.
                pos += 4;

                if (! skipPast ("-->", "comment"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                pos += 2;

                if (! skipPast ("?>", "processing instruction"))
                    return false;
            }
            else if (allowDoctype && startsWith ("<!DOCTYPE"))
            {
                if (! skipDoctype())
                    return false;
            }
            else
                return true;
        }
    }

    // The document type with its internal subset: quotes, comments and brackets.
    bool skipDoctype()
    {
        pos += 9;
        // Inside the brackets a '>' ends one declaration and not the document type, so only a '>'
        // met while this is false finishes the skip.
        bool inSubset = false;

        while (! atEnd())
        {
            const auto c = data[pos];

            if (c == '"' || c == '\'')
            {
                // A quoted text is jumped over whole, since it may hold brackets or '>': in
                // <!DOCTYPE a [<!ENTITY b "]>">]> the first "]>" is only part of a value.
                const auto close = std::string_view (data, size).find (c, pos + 1);

                if (close == std::string_view::npos)
                    return fail ("unterminated quote in the document type");

                pos = close + 1;
            }
            else if (inSubset && startsWith ("<!--"))
            {
                // Comments are taken whole so that an apostrophe in one isn't read as an opening
                // quote.
                pos += 4;

                if (! skipPast ("-->", "comment"))
                    return false;
            }
            else
            {
                ++pos;

                if (c == '[')
                    inSubset = true;
                else if (c == ']')
                    inSubset = false;
                else if (c == '>' && ! inSubset)
                    return true;
            }
        }

        return fail ("unterminated document type");
    }

    bool readDocument()
    {
        // A UTF-8 byte-order mark is allowed once, before anything else; it is not white space to
        // skipSpace.
        if (startsWith ("\xef\xbb\xbf"))
            pos += 3;

        if (! skipMisc (true))
            return false;

        // readStartTag steps over the '<' without looking at it, so both the bracket and the first
        // character of the name are checked here.
        if (peek() != '<' || ! isNameChar (peek (1)))
            return fail ("the text does not start with an XML element");

        if (! readStartTag())
            return false;

        // An empty root such as <a/> never enters the stack, so the loop doesn't run. Otherwise
        // each round takes one step in the innermost element, until closing the root empties the
        // stack.
        while (! stack.empty())
            if (! readContent())
                return false;

        if (! skipMisc (false))
            return false;

        if (! atEnd())
            return fail ("text after the document element");

        return true;
    }

    // At '<' followed by a name: opens an element (and closes it again when empty).
    bool readStartTag()
    {
        // The stack holds the open ancestors, so with maxDepth 2 an element inside the root is
        // accepted (size 1) and one inside that is refused (size 2), even if it is empty.
        if ((int) stack.size() >= limits.maxDepth)
            return fail (tooDeep (limits.maxDepth, "the elements"));

        ++pos;
        std::string_view name;

        if (! readName (name))
            return false;

        auto element = std::make_unique<juce::XmlElement> (toString (name));
        attributeNames.clear();

        for (;;)
        {
            // Compared below to learn whether white space was skipped. The two tag endings are
            // tested first as they need none, while <a b="1"c="2"> fails at c.
            const auto before = pos;
            skipSpace();

            if (startsWith ("/>"))
            {
                pos += 2;
                return addChild (std::move (element));
            }

            if (peek() == '>')
            {
                ++pos;
                // From here readContent works on this element. It has no parent yet; closeElement
                // hands it on when its closing tag comes.
                stack.push_back ({ std::move (element), name, {} });
                return true;
            }

            if (atEnd())
                return fail ("unterminated tag <" + toString (name) + ">");

            if (pos == before)
                return fail ("attributes of <" + toString (name) + "> need white space between them");

            std::string_view attribute;

            if (! readName (attribute))
                return false;

            // A linear search, kept short by the cap on attributes per element just below.
            if (std::find (attributeNames.begin(), attributeNames.end(), attribute) != attributeNames.end())
                return fail ("the attribute " + toString (attribute) + " appears twice");

            attributeNames.push_back (attribute);

            if ((int) attributeNames.size() > BoundedParsing::maxNamesPerNode)
                return fail ("<" + toString (name) + "> has more than " + juce::String (BoundedParsing::maxNamesPerNode) + " attributes");

            skipSpace();

            if (peek() != '=')
                return fail ("expected '=' after the attribute " + toString (attribute));

            ++pos;
            skipSpace();
            // The value runs to the same kind of quote, so the other kind may stand inside it
            // unescaped.
            const auto quote = peek();

            if (quote != '"' && quote != '\'')
                return fail ("the value of the attribute " + toString (attribute) + " is not quoted");

            ++pos;
            text.clear();

            for (;;)
            {
                if (atEnd())
                    return fail ("unterminated value of the attribute " + toString (attribute));

                const auto c = data[pos];

                if (c == quote)
                {
                    ++pos;
                    break;
                }

                // A reference is decoded straight into text, so a quote written as &quot; doesn't
                // end the value.
                if (c == '&')
                {
                    if (! readReference (text))
                        return false;
                }
                else
                {
                    text += c;
                    ++pos;
                }
            }

            // get() can't return null here: readName has already put this name into the table and
            // failed if there was no room.
            element->setAttribute (*names.get (attribute), toValueText (text));
        }
    }

    bool addChild (std::unique_ptr<juce::XmlElement> child)
    {
        // With no element open, the one just finished is the root. Callers must therefore have
        // taken the element's own frame off the stack first.
        if (stack.empty())
            root = std::move (child);
        else
            stack.back().children.push_back (std::move (child));

        return true;
    }

    bool closeElement()
    {
        // The frame leaves the stack before addChild runs, so that back() is the parent by then.
        auto frame = std::move (stack.back());
        stack.pop_back();

        // Prepending is constant time; appending walks the list of children.
        for (auto it = frame.children.rbegin(); it != frame.children.rend(); ++it)
            frame.element->prependChildElement (it->release());

        return addChild (std::move (frame.element));
    }

    bool flushText (bool onlyIfNotBlank)
    {
        bool blank = true;

        // An empty text counts as blank too. Blank runs are mostly indentation between tags and
        // would otherwise become text elements.
        for (auto c : text)
            blank = blank && isSpace (c);

        if (! text.empty() && ! (onlyIfNotBlank && blank))
            stack.back().children.emplace_back (juce::XmlElement::createTextElement (toString (text)));

        text.clear();
        return true;
    }

    // One step inside the innermost open element.
    bool readContent()
    {
        // Needs at least one open element. Each call reads one run of text and then the markup
        // that ends it: a CDATA section, a closing tag or a start tag.
        text.clear();

        // A run of text, with comments and processing instructions skipped.
        for (;;)
        {
            if (atEnd())
                return fail ("<" + toString (stack.back().name) + "> is not closed");

            const auto c = data[pos];

            if (c == '<')
            {
                if (startsWith ("<!--"))
                {
                    pos += 4;

                    if (! skipPast ("-->", "comment"))
                        return false;

                    // The run goes on behind the comment, so "a<!-- x -->b" becomes the single
                    // text "ab".
                    continue;
                }

                if (startsWith ("<?"))
                {
                    pos += 2;

                    if (! skipPast ("?>", "processing instruction"))
                        return false;

                    continue;
                }

                break;
            }

            if (c == '&')
            {
                if (! readReference (text))
                    return false;

                continue;
            }

            // A raw CR or CR LF becomes one LF. A CR written as &#13; comes through readReference
            // and stays a CR.
            if (c == '\r')
            {
                text += '\n';
                pos += peek (1) == '\n' ? 2 : 1;
                continue;
            }

            text += c;
            ++pos;
        }

        // Whatever ends the run, its text is added first, so that it keeps its place among the
        // children and text is free for reuse.
        flushText (true);

        if (startsWith ("<![CDATA["))
        {
            pos += 9;
            const auto start = pos;

            if (! skipPast ("]]>", "CDATA section"))
                return false;

            // skipPast has left pos behind the three characters "]]>", so the section's content
            // ends at pos - 3.
            text.assign (data + start, pos - 3 - start);
            // Blank text is kept here, as a CDATA section states its content exactly; an empty
            // section adds nothing.
            return flushText (false);
        }

        if (startsWith ("</"))
        {
            pos += 2;
            std::string_view name;

            if (! readName (name))
                return false;

            skipSpace();

            // The names are compared as bytes, so case matters and <a> can't be closed by </A>. As
            // it is the innermost element that is checked, crossed tags such as <a><b></a></b>
            // fail.
            if (name != stack.back().name)
                return fail ("</" + toString (name) + "> closes <" + toString (stack.back().name) + ">");

            if (peek() != '>')
                return fail ("unterminated closing tag </" + toString (name) + ">");

            ++pos;
            return closeElement();
        }

        // Anything else after '<' is refused, which includes "<!" outside a comment or CDATA
        // section and a '<' followed by a space.
        if (isNameChar (peek (1)))
            return readStartTag();

        return fail ("'<' starts no element");
    }
};

//==============================================================================
/** JSON over strict UTF-8 bytes; it recurses once per level of nesting, at
    most the limit. */
class JsonReader
{
public:
    JsonReader (const char* d, size_t n, Limits l) : data (d), size (n), limits (l) {}

    BoundedParsing::JsonResult read()
    {
        BoundedParsing::JsonResult result;
        juce::var v;
        skipSpace();

        // Only an object or array may be the outermost value; a lone number, string or literal is
        // an error even if it is well formed.
        if (peek() != '{' && peek() != '[')
            fail ("expected '{' or '['");
        else if (readValue (v, 0))
        {
            skipSpace();

            if (atEnd())
            {
                // Assigned only after the end was reached, so a result with an error never carries
                // a partly read value.
                result.value = v;
                return result;
            }

            fail ("text after the value");
        }

        result.error = "JSON error at line " + juce::String (lineOf (errorPos)) + ": " + error;
        return result;
    }

private:
    const char* data;
    size_t size, pos = 0;
    Limits limits;
    juce::String error;
    size_t errorPos = 0;
    Names names;
    // The last string read, whether property name or value; the next readString overwrites it.
    std::string text;

    bool fail (const juce::String& what)
    {
        if (error.isEmpty())
        {
            error = what;
            errorPos = pos;
        }

        return false;
    }

    int lineOf (size_t p) const
    {
        int line = 1;

        // The test against size is needed: a backslash as the very last byte leaves pos one beyond
        // the end.
        for (size_t i = 0; i < p && i < size; ++i)
            line += data[i] == '\n' ? 1 : 0;

        return line;
    }

    bool atEnd() const noexcept { return pos >= size; }
    char peek() const noexcept { return pos < size ? data[pos] : 0; }

    void skipSpace() noexcept
    {
        while (! atEnd() && (data[pos] == ' ' || data[pos] == '\t' || data[pos] == '\n' || data[pos] == '\r'))
            ++pos;
    }

    bool literal (std::string_view word)
    {
        // Compares the word's bytes alone; what follows is left to the caller, so "truex" fails
        // where a comma or closing bracket is expected.
        if (size - pos < word.size() || std::memcmp (data + pos, word.data(), word.size()) != 0)
            return fail ("unexpected character");

        pos += word.size();
        return true;
    }

    bool readValue (juce::var& result, int depth)
    {
        skipSpace();

        switch (peek())
        {
            // depth counts the containers around this value, so an opened one lies one deeper. The
            // outermost is at 1, and with maxDepth 2 a third level is refused.
            case '{': return readObject (result, depth + 1);
            case '[': return readArray (result, depth + 1);
            case '"':
                if (! readString())
                    return false;

                // String values may later be read as numbers, so their exponents are capped here;
                // property names are used as they are.
                result = toValueText (text);
                return true;
            // result is set before the word is checked. That does no harm, as a failure discards
            // everything read.
            case 't': result = true;  return literal ("true");
            case 'f': result = false; return literal ("false");
            case 'n': result = juce::var(); return literal ("null");
            // Takes everything else, including the end of the data, where peek() gives 0;
            // readNumber reports an unexpected character if no digit follows.
            default:  return readNumber (result);
        }
    }

    bool readObject (juce::var& result, int depth)
    {
        if (depth > limits.maxDepth)
            return fail (tooDeep (limits.maxDepth, "objects and arrays"));

        ++pos;
        // The counted pointer owns the object while it is being filled, so an early return frees
        // it with all its properties.
        juce::DynamicObject::Ptr object (new juce::DynamicObject());
        skipSpace();

        if (peek() == '}')
        {
            ++pos;
            result = object.get();
            return true;
        }

        // count includes the property being read, and repeated names count again, so the cap
        // limits the work as well as the size.
        for (int count = 1;; ++count)
        {
            skipSpace();

            if (peek() != '"')
                return fail ("expected a property name in double quotes");

            if (! readString())
                return false;

            if (text.empty())
                return fail ("a property name is empty");

            const auto* id = names.get (text);

            if (id == nullptr)
                return fail (tooManyNames());

            if (count > BoundedParsing::maxNamesPerNode)
                return fail ("an object has more than " + juce::String (BoundedParsing::maxNamesPerNode) + " properties");

            // The name is kept through its identifier because text is reused as soon as the value
            // is or holds a string.
            const auto name = *id;
            skipSpace();

            if (peek() != ':')
                return fail ("expected ':'");

            ++pos;
            juce::var value;

            if (! readValue (value, depth))
                return false;

            // A repeated name replaces the earlier value: {"a":1,"a":2} leaves a at 2.
            object->setProperty (name, value);
            skipSpace();

            // After a comma the loop demands another quoted name, so a trailing comma as in
            // {"a":1,} is an error.
            if (peek() == ',')
            {
                ++pos;
                continue;
            }

            if (peek() == '}')
            {
                ++pos;
                result = object.get();
                return true;
            }

            return fail ("expected ',' or '}'");
        }
    }

    bool readArray (juce::var& result, int depth)
    {
        if (depth > limits.maxDepth)
            return fail (tooDeep (limits.maxDepth, "objects and arrays"));

        ++pos;
        juce::Array<juce::var> elements;
        skipSpace();

        // The empty array is handled ahead of the loop, because the loop starts by reading a
        // value. For the same reason [1,] fails: readValue finds the ']' where a value should be.
        if (peek() == ']')
        {
            ++pos;
            result = elements;
            return true;
        }

        for (;;)
        {
            juce::var element;

            if (! readValue (element, depth))
                return false;

            elements.add (element);
            skipSpace();

            if (peek() == ',')
            {
                ++pos;
                continue;
            }

            if (peek() == ']')
            {
                ++pos;
                result = elements;
                return true;
            }

            return fail ("expected ',' or ']'");
        }
    }

    bool hex4 (juce::uint32& c)
    {
        if (size - pos < 4)
            return fail ("unterminated string");

        // Reads exactly four characters. from_chars stops at the first one that is no hex digit,
        // so for "12G4" r.ptr falls short of the expected end and the escape is refused.
        const auto r = std::from_chars (data + pos, data + pos + 4, c, 16);

        if (r.ec != std::errc() || r.ptr != data + pos + 4 || data[pos] == '+' || data[pos] == '-')
            return fail ("a \\u escape needs four hex digits");

        pos += 4;
        return true;
    }

    // At '"': the string's text into text.
    bool readString()
    {
        ++pos;
        text.clear();

        for (;;)
        {
            if (atEnd())
                return fail ("unterminated string");

            // pos moves past the character at once, so each branch below begins behind it.
            const auto c = data[pos++];

            if (c == '"')
                return true;

            // Control characters must be escaped in JSON. Without the cast, bytes of multi-byte
            // characters would be negative where char is signed and be refused too.
            if ((juce::uint8) c < 0x20)
                return fail ("a control character in a string");

            if (c != '\\')
            {
                text += c;
                continue;
            }

            // At the end of the data e is 0, which matches no case and ends in the default error.
            const auto e = peek();
            ++pos;

            switch (e)
            {
                case '"': case '\\': case '/': text += e; break;
                case 'b': text += '\b'; break;
                case 'f': text += '\f'; break;
                case 'n': text += '\n'; break;
                case 'r': text += '\r'; break;
                case 't': text += '\t'; break;
                case 'u':
                {
                    juce::uint32 u = 0;

                    if (! hex4 (u))
                        return false;

                    if (u >= 0xd800 && u <= 0xdbff)
                    {
                        juce::uint32 low = 0;

                        if (size - pos < 2 || data[pos] != '\\' || data[pos + 1] != 'u')
                            return fail ("an unpaired surrogate in a string");

                        pos += 2;

                        if (! hex4 (low))
                            return false;

                        if (low < 0xdc00 || low > 0xdfff)
                            return fail ("an unpaired surrogate in a string");

                        u = 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00);
                    }

                    if (! isValidCodePoint (u))
                        return fail ("the escape \\u" + juce::String::toHexString ((int) u) + " is no character");

                    appendUtf8 (text, u);
                    break;
                }
                default:
                    return fail ("unknown escape in a string");
            }
        }
    }

    bool readNumber (juce::var& result)
    {
        const auto start = pos;
        bool isInteger = true;

        // Moves over a run of digits and tells whether there was at least one, so "1." and "1e+"
        // can be refused.
        const auto digits = [this]
        {
            const auto first = pos;

            while (! atEnd() && data[pos] >= '0' && data[pos] <= '9')
                ++pos;

            return pos > first;
        };

        if (peek() == '-')
            ++pos;

        // A leading zero stands alone. For 012 the number ends after the 0, and the caller then
        // fails on the 1, where it expects a comma or closing bracket.
        if (peek() == '0')
            ++pos;
        else if (! digits())
            return fail ("unexpected character");

        if (peek() == '.')
        {
            ++pos;
            isInteger = false;

            if (! digits())
                return fail ("a number needs digits after '.'");
        }

        if (peek() == 'e' || peek() == 'E')
        {
            ++pos;
            isInteger = false;

            if (peek() == '+' || peek() == '-')
                ++pos;

            if (! digits())
                return fail ("a number needs digits in its exponent");
        }

        const auto* first = data + start;
        const auto* last = data + pos;

        if (isInteger)
        {
            juce::int64 i = 0;

            // Fails only when the integer doesn't fit 64 bits, since its form was checked above.
            // It then falls through and is read as a double: 9223372036854775808 becomes about
            // 9.22e18.
            if (std::from_chars (first, last, i).ec == std::errc())
            {
                // The smallest fitting type is used: 7 becomes an int, 5000000000 an int64.
                if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
                    result = (int) i;
                else
                    result = i;

                return true;
            }
        }

        double d = 0.0;
        const auto r = std::from_chars (first, last, d);

        if (r.ec != std::errc() || ! std::isfinite (d))
        {
            pos = start;
            return fail ("a number is out of range");
        }

        result = d;
        return true;
    }
};

//==============================================================================
/** The framework's value-tree stream form, read with every count checked
    against the bytes left. */
class TreeReader
{
public:
    TreeReader (const juce::uint8* d, size_t n, Limits l) : data (d), size (n), limits (l) {}

    BoundedParsing::TreeResult read()
    {
        BoundedParsing::TreeResult result;

        if (! readTree (result.tree, nullptr, 1))
        {
            // At this point root is the only holder of the partial tree, as the local handles in
            // readTree are gone. Taking it apart from the leaves avoids a destructor that recurses
            // once per level.
            BoundedParsing::freeFromLeaves (root);
            result.tree = {};
            result.error = "tree data error at byte " + juce::String ((juce::int64) pos) + ": " + error;
        }

        return result;
    }

private:
    const juce::uint8* data;
    size_t size, pos = 0;
    Limits limits;
    juce::String error;
    Names names;
    // Counts over the whole input, not per parent, so many small branches meet the same limit as
    // one wide tree.
    size_t numTrees = 0;
    juce::ValueTree root; // what was read so far, freed from its leaves on an error

    bool fail (const juce::String& what)
    {
        if (error.isEmpty())
            error = what;

        return false;
    }

    // pos never passes size, as each read is checked against this first; the subtraction relies on
    // it.
    size_t remaining() const noexcept { return size - pos; }

    // A count or length: the stream's compressed integer, never negative.
    bool readCount (size_t& n, const char* what)
    {
        if (remaining() < 1)
            return fail (juce::String ("the data ends before ") + what);

        // The first byte gives the number of value bytes, with its top bit as the sign. The value
        // follows with its lowest byte first: 02 2C 01 is 0x2C + (0x01 << 8) = 300, and a single
        // 00 is zero.
        const auto sizeByte = data[pos++];
        const auto numBytes = (size_t) (sizeByte & 0x7f);

        if ((sizeByte & 0x80) != 0 || numBytes > 4)
            return fail (juce::String ("a damaged ") + what);

        if (remaining() < numBytes)
            return fail (juce::String ("the data ends inside ") + what);

        juce::uint32 v = 0;

        for (size_t i = 0; i < numBytes; ++i)
            v |= (juce::uint32) data[pos++] << (8 * i);

        // Counts are handed on as int in places, so a value with the top bit set is refused
        // although it fits 32 bits.
        if (v > (juce::uint32) std::numeric_limits<int>::max())
            return fail (juce::String ("a damaged ") + what);

        n = (size_t) v;
        return true;
    }

    // A zero-terminated text.
    bool readText (std::string_view& s, const char* what)
    {
        const auto* start = data + pos;
        // memchr looks only through the bytes left, so a text without its zero is found out
        // without reading past the data.
        const auto* end = remaining() > 0 ? static_cast<const juce::uint8*> (std::memchr (start, 0, remaining())) : nullptr;

        if (end == nullptr)
            return fail (juce::String ("the data ends inside ") + what);

        const auto length = (size_t) (end - start);

        // Types and property names become identifiers, which can't be empty.
        if (length == 0)
            return fail (juce::String ("an empty ") + what);

        if (findInvalidUtf8 (start, length) != length)
            return fail (juce::String ("a ") + what + " that is not valid UTF-8");

        // A view of the input, with no copy made; pos then skips the text and its zero.
        s = std::string_view (reinterpret_cast<const char*> (start), length);
        pos += length + 1;
        return true;
    }

    /** Reads one tree into result; a child is appended to its parent as soon
        as its properties are read, before its own children: the framework
        tells every node below an appended tree of its new parent, and a tree
        built from the bottom up made that once per level above each node. */
    bool readTree (juce::ValueTree& result, juce::ValueTree* parent, int depth)
    {
        // Tested before anything is read, which bounds the recursion whatever the data says. The
        // root has depth 1.
        if (depth > limits.maxDepth)
            return fail (tooDeep (limits.maxDepth, "the trees"));

        if (++numTrees > limits.maxTrees)
            return fail ("more than " + juce::String ((juce::int64) limits.maxTrees) + " trees");

        std::string_view type;
        size_t numProperties = 0;

        if (! readText (type, "tree type"))
            return false;

        const auto* typeId = names.get (type);

        if (typeId == nullptr)
            return fail (tooManyNames());

        if (! readCount (numProperties, "property count"))
            return false;

        // Each property takes at least a name, its end and a length.
        if (numProperties > (size_t) BoundedParsing::maxNamesPerNode)
            return fail ("a tree has more than " + juce::String (BoundedParsing::maxNamesPerNode) + " properties");

        // Refuses an impossible count before the loop starts. The cap above has already kept the
        // product small.
        if (numProperties * 3 > remaining())
            return fail ("more properties than the data holds");

        juce::ValueTree v { *typeId };

        for (size_t i = 0; i < numProperties; ++i)
        {
            std::string_view name;

            if (! readText (name, "property name"))
                return false;

            const auto* found = names.get (name);

            if (found == nullptr)
                return fail (tooManyNames());

            const auto& id = *found;

            // A second value of a name would be compared with the first, and
            // no writer gives a tree the same property twice.
            if (v.hasProperty (id))
                return fail ("the property " + id.toString() + " appears twice");

            juce::var value;

            if (! readVar (value, depth))
                return false;

            // No undo manager is passed, as the tree is new and nobody is listening to it.
            v.setProperty (id, value, nullptr);
        }

        size_t numChildren = 0;

        if (! readCount (numChildren, "child count"))
            return false;

        // Each child takes at least a type, its end and two counts.
        if (numChildren * 4 > remaining())
            return fail ("more children than the data holds");

        // v is a shared handle, so appending it now and filling it afterwards changes the same
        // node. The top tree goes into root, which lets read() reach everything after an error.
        if (parent != nullptr)
            parent->appendChild (v, nullptr);
        else
            root = v;

        for (size_t i = 0; i < numChildren; ++i)
        {
            // The call appends the child to v itself, so the handle that comes back needs no
            // further use.
            juce::ValueTree child;

            if (! readTree (child, &v, depth + 1))
                return false;
        }

        result = v;
        return true;
    }

    bool readVar (juce::var& result, int depth)
    {
        // Arrays can nest inside a property, and their levels are added to the depth of the tree
        // that holds them, so both kinds of nesting share one limit.
        if (depth > limits.maxDepth)
            return fail (tooDeep (limits.maxDepth, "the trees"));

        size_t numBytes = 0;

        if (! readCount (numBytes, "value length"))
            return false;

        // A length of zero has not even a marker byte; it stands for a void value.
        if (numBytes == 0)
        {
            result = juce::var();
            return true;
        }

        if (numBytes > remaining())
            return fail ("a value is longer than the data");

        // The length covers the marker and the body: for 01 04 05 68 69 00 numBytes is 4, marker
        // is 5, bodySize is 3 and the text is "hi".
        const auto marker = data[pos];
        const auto* body = data + pos + 1;
        const auto bodySize = numBytes - 1;
        const auto end = pos + numBytes;

        // Finishes a value of known size: it either fails on a wrong length or moves pos to the
        // value's end.
        const auto fixed = [&] (size_t expected)
        {
            if (bodySize != expected)
                return fail ("a value of the wrong length");

            pos = end;
            return true;
        };

        switch (marker)
        {
            case 1:
                // The length is tested before the body is read, so a short value can't lead to a
                // read beyond it; fixed then only supplies the error.
                if (bodySize != 4)
                    return fixed (4);

                result = (int) juce::ByteOrder::littleEndianInt (body);
                return fixed (4);
            case 2: result = true;  return fixed (0);
            case 3: result = false; return fixed (0);
            case 9: result = juce::var(); return fixed (0); // undefined reads as void in the framework too
            case 4:
            {
                if (bodySize != 8)
                    return fixed (8);

                // The bits are copied rather than converted, which is the defined way to turn the
                // stored integer into a double.
                double d;
                const auto bits = juce::ByteOrder::littleEndianInt64 (body);
                std::memcpy (&d, &bits, sizeof (d));
                result = d;
                return fixed (8);
            }
            case 6:
                if (bodySize != 8)
                    return fixed (8);

                result = (juce::int64) juce::ByteOrder::littleEndianInt64 (body);
                return fixed (8);
            case 5:
            {
                // The text and its terminating zero.
                if (bodySize == 0 || body[bodySize - 1] != 0)
                    return fail ("a text value without its end");

                const auto length = bodySize - 1;

                if (findInvalidUtf8 (body, length) != length)
                    return fail ("a text value that is not valid UTF-8");

                result = toValueText (std::string_view (reinterpret_cast<const char*> (body), length));
                pos = end;
                return true;
            }
            case 8:
                // An empty body gives an empty block and not a void value, so the property keeps
                // its binary type.
                result = bodySize > 0 ? juce::var (juce::MemoryBlock (body, bodySize)) : juce::var (juce::MemoryBlock());
                pos = end;
                return true;
            case 7:
            {
                // The elements are values of the same form, each with its own length, so from here
                // pos moves through them instead of jumping to end.
                pos += 1;
                size_t numElements = 0;

                if (! readCount (numElements, "array size"))
                    return false;

                // Each element takes at least its length byte, so there can't be more elements
                // than bytes left. The first test comes first because the count may itself have
                // run past the value, and end - pos would wrap around.
                if (pos > end || numElements > end - pos)
                    return fail ("more array elements than the value holds");

                juce::Array<juce::var> elements;

                for (size_t i = 0; i < numElements; ++i)
                {
                    juce::var element;

                    if (! readVar (element, depth + 1))
                        return false;

                    // An element is checked only against the whole data when it is read; this
                    // keeps it inside its own array.
                    if (pos > end)
                        return fail ("an array element beyond its array");

                    elements.add (element);
                }

                // Bytes left over would otherwise be taken for the next property.
                if (pos != end)
                    return fail ("an array's length does not match its elements");

                result = elements;
                return true;
            }
            default:
                return fail ("an unknown kind of value (" + juce::String ((int) marker) + ")");
        }
    }
};

} // namespace bounded_parsing_detail

//==============================================================================
BoundedParsing::XmlResult BoundedParsing::parseXml (const juce::String& text, Limits limits)
{
    const auto* raw = text.toRawUTF8();
    return parseXml (raw, std::strlen (raw), limits);
}

BoundedParsing::XmlResult BoundedParsing::parseXml (const void* data, size_t numBytes, Limits limits)
{
    using namespace bounded_parsing_detail;

    // The size is tested first, so data over the limit is never scanned.
    if (numBytes > limits.maxBytes)
        return { nullptr, "XML error: " + tooLarge (numBytes, limits.maxBytes) };

    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (bytes == nullptr || numBytes == 0)
        return { nullptr, "XML error: the text is empty" };

    // UTF-16 (only with its byte-order mark) becomes UTF-8 first.
    if (numBytes >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
    {
        // The framework reads the bytes as 16-bit units: it needs them aligned.
        const juce::MemoryBlock aligned (data, numBytes);
        const auto text = juce::String::createStringFromData (aligned.getData(), (int) aligned.getSize());

        // Checked again after the conversion, as the reader relies on strict UTF-8 and the
        // framework's decoder has only converted the units.
        if (! isValidUtf8 (text))
            return { nullptr, "XML error: the text is not valid UTF-16" };

        const auto* raw = text.toRawUTF8();
        const auto length = std::strlen (raw);

        // The text can grow: a 16-bit unit takes two bytes, but up to three in UTF-8. A text
        // inside the limit before can exceed it now.
        if (length > limits.maxBytes)
            return { nullptr, "XML error: " + tooLarge (length, limits.maxBytes) };

        // raw points into text, which lives until the reader is done; the elements hold copies.
        return XmlReader (raw, length, limits).read();
    }

    const auto invalid = findInvalidUtf8 (bytes, numBytes);

    if (invalid != numBytes)
        return { nullptr, "XML error: the text is not valid UTF-8 (byte " + juce::String ((juce::int64) invalid) + ")" };

    return XmlReader (static_cast<const char*> (data), numBytes, limits).read();
}

BoundedParsing::XmlResult BoundedParsing::parseXmlFile (const juce::File& file, Limits limits)
{
    if (! file.existsAsFile())
        return { nullptr, "the file " + file.getFullPathName().quoted() + " does not exist" };

    const auto fileSize = file.getSize();

    // Tested before loading, so an oversized file is never brought into memory.
    if (fileSize < 0 || (juce::uint64) fileSize > (juce::uint64) limits.maxBytes)
        return { nullptr, "XML error: " + bounded_parsing_detail::tooLarge ((size_t) fileSize, limits.maxBytes) };

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return { nullptr, "the file " + file.getFullPathName().quoted() + " can't be read" };

    // Size and encoding are checked there on the bytes that were really loaded, as the file may
    // have changed since its size was taken.
    return parseXml (data.getData(), data.getSize(), limits);
}

BoundedParsing::JsonResult BoundedParsing::parseJson (const juce::String& text, Limits limits)
{
    using namespace bounded_parsing_detail;

    const auto* raw = text.toRawUTF8();
    const auto numBytes = std::strlen (raw);

    if (numBytes > limits.maxBytes)
        return { {}, "JSON error: " + tooLarge (numBytes, limits.maxBytes) };

    // A string can hold bytes that aren't valid UTF-8, so even text that is already a juce::String
    // is checked.
    if (! isValidUtf8 (raw, numBytes))
        return { {}, "JSON error: the text is not valid UTF-8" };

    return JsonReader (raw, numBytes, limits).read();
}

void BoundedParsing::freeFromLeaves (juce::ValueTree& tree)
{
    // Depth first without recursion: a node is emptied once its children are.
    struct Step
    {
        juce::ValueTree node;
        int next = 0;
    };

    // With another handle on the tree, nothing would be freed by dropping this one, and emptying
    // it would change what the other holder sees.
    if (! tree.isValid() || tree.getReferenceCount() > 1)
        return;

    // The path from the tree down to the current node lives on the heap, so depth costs memory
    // here and no call stack.
    std::vector<Step> path;
    path.push_back ({ tree });

    while (! path.empty())
    {
        auto& step = path.back();

        if (step.next < step.node.getNumChildren())
        {
            // next moves on before the child is entered, so coming back to this node continues
            // with the following child.
            auto child = step.node.getChild (step.next++);

            // held by the step's node and here: nothing else holds it
            if (child.getReferenceCount() <= 2 && child.getNumChildren() > 0)
                path.push_back ({ std::move (child) });

            // Needed straight after the push, which may have moved the steps in memory and left
            // the reference step dangling.
            continue;
        }

        // The children with subtrees of their own that only this tree held are empty by now, so
        // removing them frees one level at a time.
        step.node.removeAllChildren (nullptr);
        path.pop_back();
    }

    tree = {};
}

BoundedParsing::TreeResult BoundedParsing::readValueTree (const void* data, size_t numBytes, Limits limits)
{
    using namespace bounded_parsing_detail;

    if (data == nullptr || numBytes == 0)
        return { {}, "tree data error: there is no data" };

    if (numBytes > limits.maxBytes)
        return { {}, "tree data error: " + tooLarge (numBytes, limits.maxBytes) };

    return TreeReader (static_cast<const juce::uint8*> (data), numBytes, limits).read();
}

bool BoundedParsing::isValidUtf8 (const void* data, size_t numBytes) noexcept
{
    // An empty range is valid even with a null pointer; a null pointer with a length is not.
    if (numBytes == 0)
        return true;

    return data != nullptr
           && bounded_parsing_detail::findInvalidUtf8 (static_cast<const juce::uint8*> (data), numBytes) == numBytes;
}

std::optional<double> BoundedParsing::readFiniteNumber (const juce::var& value)
{
    double d = 0.0;

    // A bool counts as 1 or 0. Void, objects, arrays and binary data are no numbers and give an
    // empty result.
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        d = (double) value;
    }
    else if (value.isString())
    {
        // Kept in a local because chars, begin and end all point into it.
        const auto text = value.toString().trim();
        const std::string_view chars (text.toRawUTF8(), text.getNumBytesAsUTF8());
        const char* begin = chars.data();
        const char* end = begin + chars.size();

        if (begin != end && *begin == '+')
            ++begin;

        const auto [last, error] = std::from_chars (begin, end, d);

        // The whole text has to be a number: for "12 dB" last stops at the space, so nothing is
        // returned.
        if (chars.empty() || error != std::errc() || last != end)
            return {};
    }
    else
    {
        return {};
    }

    // Needed for both sources: a var can hold a NaN or infinity, and from_chars reads "inf" and
    // "nan" as numbers.
    if (! std::isfinite (d))
        return {};

    return d;
}

bool BoundedParsing::isValidUtf8 (const juce::String& text) noexcept
{
    // The stored bytes up to their end: the framework's own count decodes
    // them and stops early at an overlong zero.
    const auto* raw = text.toRawUTF8();
    return isValidUtf8 (raw, std::strlen (raw));
}

juce::String BoundedParsing::repairUtf8 (const void* data, size_t numBytes)
{
    std::string repaired;
    const auto* bytes = static_cast<const juce::uint8*> (data);
    size_t pos = 0;

    while (bytes != nullptr && pos < numBytes)
    {
        // Takes the longest valid stretch at once, then replaces a single byte and tries again
        // from the next. 41 FF 42 becomes A, U+FFFD, B, and a character cut to E2 82 gives two
        // replacements.
        const auto valid = bounded_parsing_detail::findInvalidUtf8 (bytes + pos, numBytes - pos);
        repaired.append (reinterpret_cast<const char*> (bytes + pos), valid);
        pos += valid;

        if (pos < numBytes)
        {
            // The bytes of U+FFFD, the replacement character. Zero bytes are replaced too, so the
            // text isn't cut short at one.
            repaired += "\xef\xbf\xbd";
            ++pos;
        }
    }

    return bounded_parsing_detail::toString (repaired);
}

juce::String BoundedParsing::describeValue (const juce::var& value, int maxChars)
{
    // Named here so that the wording doesn't depend on how the framework prints them; maxChars
    // isn't applied to these short words.
    if (value.isDouble() && ! std::isfinite ((double) value))
        return std::isnan ((double) value) ? "nan" : ((double) value > 0 ? "inf" : "-inf");

    return value.toString().substring (0, maxChars);
}

juce::String BoundedParsing::describeSize (size_t numBytes)
{
    // A unit is used only when it divides the size exactly, so no message rounds: 2048 is "2 KB",
    // 1572864 is "1536 KB" and 1536 stays "1536 bytes".
    if (numBytes >= 1024 * 1024 && numBytes % (1024 * 1024) == 0)
        return juce::String ((juce::int64) (numBytes / (1024 * 1024))) + " MB";

    if (numBytes >= 1024 && numBytes % 1024 == 0)
        return juce::String ((juce::int64) (numBytes / 1024)) + " KB";

    return juce::String ((juce::int64) numBytes) + " bytes";
}

} // namespace orva
