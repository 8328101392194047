// The dialect's lexer: tokens, literals and documentation comments.

#include "scripting/engine/ScriptParser.h"

#include <cstring>
#include <locale.h>
#include <wctype.h>

namespace orva
{

namespace script_tokeniser_detail
{
// One spelling with its length in bytes. The type pointer is both the text to compare with the
// source and the token's identity: match() and acceptIf() compare pointers, so lookups have to
// return the table's own pointer.
struct TokenEntry
{
    ScriptTokens::Type type;
    size_t length;
};

// sizeof counts the terminating zero, hence the - 1.
#define OV_TOKEN_ENTRY(name, text) TokenEntry { ScriptTokens::name, sizeof (text) - 1 },
constexpr TokenEntry keywords[] = { OV_SCRIPT_KEYWORDS (OV_TOKEN_ENTRY) };
constexpr TokenEntry operators[] = { OV_SCRIPT_OPERATORS (OV_TOKEN_ENTRY) };
#undef OV_TOKEN_ENTRY

ScriptTokens::Type findKeyword (const char* start, size_t length) noexcept
{
    // Quick way out for names that can't be keywords. A keyword added with a length outside 2 to
    // 13 would never be found unless these limits change too.
    if (length < 2 || length > 13)
        return nullptr;

    // The source word has no terminator of its own, so the lengths are compared before memcmp
    // reads that many bytes.
    for (auto& k : keywords)
        if (k.length == length && k.type[0] == start[0] && std::memcmp (k.type, start, length) == 0)
            return k.type;

    return nullptr;
}

/** The Unicode classification of a UTF-8 locale, whatever locale the program runs in. */
locale_t getUnicodeLocale() noexcept
{
    // Created once and kept for the life of the program. It is null when the system lacks this
    // locale; the callers then fall back to JUCE's classification.
    static const locale_t l = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) nullptr);
    return l;
}

bool isUnicodeLetter (juce::juce_wchar c) noexcept
{
    if (c < 128)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');

    if (auto l = getUnicodeLocale())
        return iswalpha_l ((wint_t) c, l) != 0;

    return juce::CharacterFunctions::isLetter (c);
}

bool isUnicodeDigit (juce::juce_wchar c) noexcept
{
    if (c < 128)
        return c >= '0' && c <= '9';

    // The alnum test is true for letters too, which makes no difference to isIdentifierBody(), as
    // it accepts letters anyway.
    if (auto l = getUnicodeLocale())
        return iswdigit_l ((wint_t) c, l) != 0 || iswalnum_l ((wint_t) c, l) != 0;

    return juce::CharacterFunctions::isDigit (c);
}

bool isIdentifierStart (juce::juce_wchar c) noexcept { return isUnicodeLetter (c) || c == '_'; }
bool isIdentifierBody (juce::juce_wchar c) noexcept { return isUnicodeLetter (c) || isUnicodeDigit (c) || c == '_'; }
// ASCII only: other digits can continue an identifier but never start or extend a number.
bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }
} // namespace script_tokeniser_detail

// p points into the text held by location, so location has to be set up first and its text must
// stay unchanged while tokens are read.
Root::ScriptTokeniser::ScriptTokeniser (const juce::String& code, const juce::String& externalFile)
    : location (code, externalFile), p (location.program.getCharPointer())
{
    // Reads the first token, so currentType is valid at once; an error in that token is already
    // reported here.
    skip();
}

void Root::ScriptTokeniser::skip()
{
    skipWhitespaceAndComments();
    // Set after the blanks and before the token is read, so errors point to the start of the
    // token. Afterwards p stands behind the current token, while location stays at its start.
    location.location = p;
    currentType = matchNextToken();
}

void Root::ScriptTokeniser::match (ScriptTokens::Type expected)
{
    if (currentType != expected)
        location.throwError ("Found " + getTokenName (currentType) + " when expecting " + getTokenName (expected));

    skip();
}

bool Root::ScriptTokeniser::acceptIf (ScriptTokens::Type expected)
{
    if (currentType != expected)
        return false;

    skip();
    return true;
}

juce::var Root::ScriptTokeniser::getCurrentValue() const
{
    // A set range means the last identifier was only marked in the source, and its text is built
    // here on demand.
    if (unstoredStart.getAddress() != nullptr)
        return juce::String (unstoredStart, unstoredEnd);

    return currentValue;
}

juce::Identifier Root::ScriptTokeniser::parseIdentifier()
{
    juce::Identifier i;

    // The name is taken before match(), which reads the next token and may replace currentValue.
    // Any other token ends in match()'s error.
    if (currentType == ScriptTokens::identifier)
        i = currentValue.toString();

    match (ScriptTokens::identifier);
    return i;
}

juce::String Root::ScriptTokeniser::getTokenName (ScriptTokens::Type t)
{
    // A leading '$' is dropped and the rest shown without quotes; other tokens are quoted as they
    // are spelled, such as '+='.
    return t[0] == '$' ? juce::String (t + 1) : ("'" + juce::String (t) + "'");
}

bool Root::ScriptTokeniser::matchToken (ScriptTokens::Type name, size_t len) noexcept
{
    // strncmp stops at the terminating zero, so a token longer than the remaining text is not read
    // past the end.
    if (std::strncmp (p.getAddress(), name, len) != 0)
        return false;

    p = juce::String::CharPointerType (p.getAddress() + len);
    return true;
}

ScriptTokens::Type Root::ScriptTokeniser::matchNextToken()
{
    using namespace script_tokeniser_detail;

    if (isIdentifierStart (*p))
    {
        auto end = p;
        while (isIdentifierBody (*++end)) {}

        const auto len = (size_t) (end.getAddress() - p.getAddress());

        // The whole word is measured before the lookup, so a name that merely begins with a
        // keyword stays an identifier.
        if (auto k = findKeyword (p.getAddress(), len))
        {
            p = end;
            return k;
        }

        if (storeIdentifiers)
        {
            currentValue = juce::String (p, end);
            unstoredStart = unstoredEnd = juce::String::CharPointerType (nullptr);
        }
        else
        {
            unstoredStart = p;
            unstoredEnd = end;
        }

        p = end;
        return ScriptTokens::identifier;
    }

    const auto literalFound = [this]
    {
        // getCurrentValue() prefers the marked range, so without this reset it would return an
        // earlier identifier instead of the literal.
        unstoredStart = unstoredEnd = juce::String::CharPointerType (nullptr);
        return ScriptTokens::literal;
    };

    if (isDigit (*p))
    {
        // The order matters. Octal would take the 0 of 0x1F or of 0.5 and leave the rest, and
        // decimal would read 12.5 as 12 and 010 as 10. The first three move p only on success, so
        // the next one starts at the same place.
        if (parseHexLiteral() || parseFloatLiteral() || parseOctalLiteral() || parseDecimalLiteral())
            return literalFound();

        location.throwError ("Syntax error in numeric constant");
    }

    if (parseStringLiteral (*p))
        return literalFound();

    // Reads numbers such as .5; a point without a digit after it is left to the operators.
    if (*p == '.' && parseFloatLiteral())
        return literalFound();

    // The first match wins, so the operator list has to name a longer operator before any shorter
    // one it begins with.
    for (auto& op : operators)
        if (op.type[0] == *p.getAddress() && matchToken (op.type, op.length))
            return op.type;

    if (! p.isEmpty())
        location.throwError ("Unexpected character '" + juce::String::charToString (*p) + "' in source");

    return ScriptTokens::eof;
}

void Root::ScriptTokeniser::skipWhitespaceAndComments()
{
    for (;;)
    {
        for (;;)
        {
            const auto c = *p;

            if (c == ' ' || (c >= 9 && c <= 13))
                ++p;
            else
                break;
        }

        if (*p == '/')
        {
            const auto c2 = p[1];

            if (c2 == '/')
            {
                // Stops on the line break, or on the end of the text in a last line without one;
                // the next pass skips the break as a blank.
                p = juce::CharacterFunctions::find (p, (juce::juce_wchar) '\n');
                continue;
            }

            if (c2 == '*')
            {
                // Lets the error for an unclosed comment point to where the comment begins.
                location.location = p;

                const auto* start = p.getAddress();
                const auto* close = std::strstr (start + 2, "*/");
                const auto commentText = close != nullptr ? juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (close))
                                                          : juce::String (juce::CharPointer_UTF8 (start));
                const auto docStart = commentText.indexOf ("/**");
                lastComment = docStart >= 0 ? commentText.substring (docStart + 3).trim() : juce::String();

                if (close == nullptr)
                    location.throwError ("Unterminated '/*' comment");

                p = juce::String::CharPointerType (close + 2);
                continue;
            }
        }

        break;
    }
}

bool Root::ScriptTokeniser::parseStringLiteral (juce::juce_wchar quoteType)
{
    if (quoteType != '"' && quoteType != '\'')
        return false;

    ++p;
    juce::String result;
    juce::Array<juce::juce_wchar> chars;

    for (;;)
    {
        auto c = p.getAndAdvance();

        // Only the quote that opened the string ends it, and this test comes before the escapes,
        // so an escaped quote is kept as a character.
        if (c == quoteType)
            break;

        if (c == '\\')
        {
            c = p.getAndAdvance();

            switch (c)
            {
                case 'a': c = 7; break;
                case 'b': c = 8; break;
                case 'f': c = 12; break;
                case 'n': c = 10; break;
                case 'r': c = 13; break;
                case 't': c = 9; break;
                case 'u':
                {
                    c = 0;

                    for (int i = 4; --i >= 0;)
                    {
                        const auto digitValue = juce::CharacterFunctions::getHexDigitValue (p.getAndAdvance());

                        if (digitValue < 0)
                            location.throwError ("Syntax error in unicode escape sequence");

                        c = (juce::juce_wchar) ((c << 4) + (juce::juce_wchar) digitValue);
                    }

                    break;
                }
                default: break;
            }
        }

        // Tested after the escapes, so a text that ends right behind a backslash is caught as
        // well.
        if (c == 0)
            location.throwError ("Unexpected end-of-input in string constant");

        chars.add (c);
    }

    // The conversion below reads up to a zero, so the array needs one, also for an empty string.
    chars.add (0);
    currentValue = juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (chars.getRawDataPointer())));
    return true;
}

bool Root::ScriptTokeniser::parseHexLiteral()
{
    if (*p != '0' || (p[1] != 'x' && p[1] != 'X'))
        return false;

    auto t = p;
    t += 2;
    auto v = juce::CharacterFunctions::getHexDigitValue (*t);

    if (v < 0)
        return false;

    juce::uint64 value = 0;

    for (;;)
    {
        // v is the digit already checked: 0x1F goes 1, then 1 * 16 + 15 = 31. More than 16
        // significant digits wrap, and 0xFFFFFFFFFFFFFFFF is stored as -1.
        value = value * 16 + (juce::uint64) v;
        v = juce::CharacterFunctions::getHexDigitValue (*++t);

        if (v < 0)
            break;
    }

    currentValue = (juce::int64) value;
    p = t;
    return true;
}

bool Root::ScriptTokeniser::parseFloatLiteral()
{
    using script_tokeniser_detail::isDigit;

    int numDigits = 0;
    auto t = p;

    while (isDigit (*t))
    {
        ++t;
        ++numDigits;
    }

    const bool hasPoint = *t == '.';

    if (hasPoint)
        while (isDigit (*++t))
            ++numDigits;

    // Digits on both sides of the point count together, so 5. and .5 are numbers but a lone point
    // is not.
    if (numDigits == 0)
        return false;

    auto c = *t;
    const bool hasExponent = c == 'e' || c == 'E';

    if (hasExponent)
    {
        c = *++t;

        if (c == '+' || c == '-')
            ++t;

        if (! isDigit (*t))
            return false;

        while (isDigit (*++t)) {}
    }

    // Plain digits are left to the integer parsers, which keep them as integers.
    if (! (hasExponent || hasPoint))
        return false;

    currentValue = juce::String (p, t).getDoubleValue();
    p = t;
    return true;
}

bool Root::ScriptTokeniser::parseOctalLiteral()
{
    auto t = p;

    if (*t != '0')
        return false;

    juce::uint64 v = 0;

    // A lone 0 skips this loop and is accepted as 0. 017 goes 1, then 1 * 8 + 7 = 15, while 08 is
    // an error.
    while (script_tokeniser_detail::isDigit (*++t))
    {
        const auto digit = (int) (*t - '0');

        if (digit > 7)
            location.throwError ("Decimal digit in octal constant");

        v = v * 8 + (juce::uint64) digit;
    }

    currentValue = (juce::int64) v;
    p = t;
    return true;
}

bool Root::ScriptTokeniser::parseDecimalLiteral()
{
    juce::uint64 v = 0;
    int numDigits = 0;

    // Moves p itself, as no other number parser follows that would need the old position.
    for (;; ++p)
    {
        const auto c = *p;

        if (! script_tokeniser_detail::isDigit (c))
            break;

        v = v * 10 + (juce::uint64) (c - '0');
        ++numDigits;
    }

    currentValue = (juce::int64) v;
    return numDigits > 0;
}

} // namespace orva
