/*
 * Turns source text into tokens, one at a time. The constructor reads the first token, and each
 * skip passes whitespace and comments, stores the start of the next token in location, and lets
 * readNextToken set its type and move p just behind it. match, matchIf and the parse functions
 * test the current token and then skip, so whatever they need from it is copied beforehand. Errors
 * are thrown with the current location, from which the line number is counted.
 */
#include "engine/dsp_language/compiler/Lexer.h"

#include <charconv>

#include <cmath>
#include <cstring>
#include <locale.h>
#include <stdlib.h>
#include <limits>
#include <locale>
#include <sstream>
#include <vector>

namespace tamo
{
namespace jit
{

namespace JitTokens
{
// Token types are compared by pointer, not by text, so code has to use these constants and not an
// equal string. The leading '$' marks kinds that have no fixed spelling; getTokenName strips it.
const TokenType identifier = "$identifier";
const TokenType literal = "$literal";
const TokenType eof = "$eof";

#define OV_TAMO_DEFINE_TOKEN(name, text) const TokenType name = text;
OV_TAMO_KEYWORDS (OV_TAMO_DEFINE_TOKEN)
OV_TAMO_OPERATORS (OV_TAMO_DEFINE_TOKEN)
#undef OV_TAMO_DEFINE_TOKEN

const juce::Array<TokenType>& getKeywords()
{
// Each table entry expands to the constant's name, so the lists hold the same pointers that the
// parser compares against.
#define OV_TAMO_LIST_TOKEN(name, text) name,
    static const juce::Array<TokenType> list { OV_TAMO_KEYWORDS (OV_TAMO_LIST_TOKEN) };
    return list;
}

const juce::Array<TokenType>& getOperators()
{
    static const juce::Array<TokenType> list { OV_TAMO_OPERATORS (OV_TAMO_LIST_TOKEN) };
    return list;
#undef OV_TAMO_LIST_TOKEN
}
} // namespace JitTokens

namespace ParserHelpers
{
namespace
{
/** Decodes one character without ever stepping over the terminating zero:
    a malformed sequence reads as its first byte alone. */
juce::juce_wchar decodeAt (const char* text, int& numBytes) noexcept
{
    // char may be signed, so the byte is made unsigned before it is compared with 0x80 and masked.
    const auto first = (uint8_t) text[0];
    numBytes = 1;

    if (first < 0x80)
        return (juce::juce_wchar) first;

    int extra = 0;
    juce::juce_wchar value = 0;

    // The lead byte gives the number of continuation bytes and the top bits of the value. For C3
    // A9, extra is 1 and value starts as 3; adding the low six bits of A9 (0x29) gives 0xE9.
    if ((first & 0xe0) == 0xc0)      { extra = 1; value = first & 0x1f; }
    else if ((first & 0xf0) == 0xe0) { extra = 2; value = first & 0x0f; }
    else if ((first & 0xf8) == 0xf0) { extra = 3; value = first & 0x07; }
    else                             return (juce::juce_wchar) first;

    for (int i = 1; i <= extra; ++i)
    {
        const auto next = (uint8_t) text[i];

        // The terminating zero is not a continuation byte either, so a sequence cut off by the end
        // of the text stops here before anything behind it is read.
        if ((next & 0xc0) != 0x80)
            return (juce::juce_wchar) first;

        value = (value << 6) | (next & 0x3f);
    }

    numBytes = extra + 1;
    return value;
}

// Names are ASCII: the same text lexes alike whatever the locale.
bool isIdentifierStart (juce::juce_wchar c) noexcept
{
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isIdentifierBody (juce::juce_wchar c) noexcept
{
    return isIdentifierStart (c) || (c >= '0' && c <= '9');
}

bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

// Returns -1 for anything but a hex digit, the terminating zero included, which is what ends the
// scan in parseHexLiteral.
int hexDigitValue (char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/** value * base + digit, held at the largest value instead of wrapping. */
int64_t accumulate (int64_t value, int base, int digit) noexcept
{
    constexpr auto maxValue = std::numeric_limits<int64_t>::max();

    // The test divides instead of multiplying, as signed overflow is undefined. With base 10 and
    // value 922337203685477580, digit 7 still fits exactly, while digit 8 gives the largest value.
    if (value > (maxValue - digit) / base)
        return maxValue;

    return value * base + digit;
}

/** The number the text denotes, read in the C locale: infinite when too
    large, zero when too small. */
double readDouble (const char* start, const char* end)
{
    // Created once, on the first call, and kept for the life of the process. With the user's
    // locale, a decimal comma could make "1.5" read as 1.
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", (locale_t) nullptr);
    const std::string number (start, (size_t) (end - start));
    return strtod_l (number.c_str(), nullptr, cLocale);
}

/** Six significant digits, as "%g" writes them, without any locale. */
/** The keywords or the operators with their lengths, in their order. */
struct TokenText
{
    TokenType text;
    size_t length;
};

const std::vector<TokenText>& getTokenTexts (bool keywords)
{
    auto make = [] (const juce::Array<TokenType>& tokens) {
        std::vector<TokenText> texts;

        for (auto t : tokens)
            texts.push_back ({ t, std::strlen (t) });

        return texts;
    };

    // The lengths are measured once, on first use, so reading a token needs no strlen over the
    // tables.
    static const auto keywordTexts = make (JitTokens::getKeywords());
    static const auto operatorTexts = make (JitTokens::getOperators());
    return keywords ? keywordTexts : operatorTexts;
}

// 0.5 gives "0.5", 2.0 gives "2" and 1234567.0 gives "1.23457e+06", so this text can be less exact
// than the value.
juce::String renderDouble (double value)
{
    char text[64];
    const auto r = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 6);
    return juce::String (text, (size_t) (r.ptr - text));
}
} // namespace

juce::String getTokenName (TokenType t)
{
    // "$eof" becomes eof without quotes, while an operator such as + is quoted as '+'.
    if (t[0] == '$')
        return juce::String (t + 1);

    return "'" + juce::String (t) + "'";
}

int getLineNumber (const char* sourceStart, const char* position)
{
    // Lines count from 1, and a position on a newline still belongs to the line which that newline
    // ends.
    int line = 1;

    for (auto* c = sourceStart; c != nullptr && c < position && *c != 0; ++c)
        if (*c == '\n')
            ++line;

    return line;
}

//==============================================================================
juce::String CodeLocation::Error::toString() const
{
    return "Line " + juce::String (getLine()) + ": " + errorMessage;
}

void CodeLocation::throwError (const juce::String& message) const
{
    Error e (program, location);
    e.errorMessage = message;
    throw e;
}

QualifiedId CodeLocation::createAnonymousScopeId (const QualifiedId& parent) const
{
    QualifiedId base = parent.getIdentifier().isNull() ? QualifiedId() : parent;
    return base.getChildId (juce::Identifier ("AnonymousScopeLine" + juce::String (getLine())));
}

//==============================================================================
TokenIterator::TokenIterator (const char* position, const char* sourceStart, int lengthInCharacters)
    : location (sourceStart, position),
      p (position)
{
    endPointer = position;

    // The length counts characters, not bytes, so the end is found by decoding each one; a
    // terminating zero ends the walk early.
    for (int i = 0; i < lengthInCharacters && *endPointer != 0; ++i)
    {
        int numBytes = 1;
        decodeAt (endPointer, numBytes);
        endPointer += numBytes;
    }

    skip();
}

void TokenIterator::skipWhitespaceAndComments()
{
    for (;;)
    {
        // Codes 9 to 13 are tab, newline, vertical tab, form feed and carriage return.
        while (*p == ' ' || (*p >= 9 && *p <= 13))
            ++p;

        if (p[0] == '/' && p[1] == '/')
        {
            while (*p != 0 && *p != '\n')
                ++p;

            continue;
        }

        if (p[0] == '/' && p[1] == '*')
        {
            // An unterminated comment is then reported at the line where it opens, not at the end
            // of the text.
            location.location = p;
            p += 2;

            for (;;)
            {
                if (*p == 0)
                    throwHere ("Unterminated '/*' comment");

                if (p[0] == '*' && p[1] == '/')
                {
                    p += 2;
                    break;
                }

                ++p;
            }

            continue;
        }

        return;
    }
}

void TokenIterator::skip()
{
    skipWhitespaceAndComments();
    // Set after the whitespace is passed, so that errors about the token point at its first
    // character.
    location.location = p;
    currentType = readNextToken();
}

TokenType TokenIterator::readNextToken()
{
    int numBytes = 1;
    const auto c = decodeAt (p, numBytes);

    // p stays on the zero, so further skips keep giving eof.
    if (c == 0)
        return JitTokens::eof;

    if (isIdentifierStart (c))
    {
        auto* end = p + numBytes;

        for (;;)
        {
            int n = 1;

            if (*end == 0 || ! isIdentifierBody (decodeAt (end, n)))
                break;

            end += n;
        }

        const auto length = (size_t) (end - p);

        for (const auto& k : getTokenTexts (true))
        {
            // The whole word has to match, so "iffy" is an identifier even though it starts with
            // "if".
            if (k.length == length && std::memcmp (k.text, p, length) == 0)
            {
                p = end;
                return k.text;
            }
        }

        // Pooled once here; the value shares the pooled text.
        currentIdentifier = juce::Identifier (juce::String::CharPointerType (p), juce::String::CharPointerType (end));
        currentValue = currentIdentifier.toString();
        currentString = {};
        p = end;
        return JitTokens::identifier;
    }

    if (isDigit (*p))
    {
        // The order matters, and each attempt moves p only when it succeeds. Octal before hex
        // would read "0x1f" as 0 and leave "x1f"; octal before float would split "0.5"; decimal
        // before octal would read "010" as 10 instead of 8.
        if (parseHexLiteral() || parseFloatLiteral() || parseOctalLiteral() || parseDecimalLiteral())
            return JitTokens::literal;
    }

    if (*p == '"' || *p == '\'')
    {
        juce::String::CharPointerType t (p);
        // Resolves the escapes into currentValue and leaves t behind the closing quote.
        const auto r = juce::JSON::parseQuotedString (t, currentValue);

        if (r.failed())
            throwHere (r.getErrorMessage());

        p = t.getAddress();
        return JitTokens::literal;
    }

    // ".5" is a number, but a lone point has no digits, so it falls through to the operators.
    if (*p == '.' && parseFloatLiteral())
        return JitTokens::literal;

    for (const auto& op : getTokenTexts (false))
    {
        // The first entry that the text starts with wins, so a longer operator has to precede its
        // own prefix in the list: with "<" first, "<=" would never be found.
        if (*p == op.text[0] && std::strncmp (p, op.text, op.length) == 0)
        {
            p += op.length;
            return op.text;
        }
    }

    throwHere ("Unexpected character '" + juce::String::charToString (c) + "' in source");
}

void TokenIterator::setIntegerLiteral (int64_t value, const char* end)
{
    currentValue = (juce::int64) value;
    // The text is the value in decimal, whatever the source used: 0x1F gives "31".
    currentString = juce::String ((juce::int64) value);
    p = end;
}

bool TokenIterator::parseHexLiteral()
{
    // "0x" without a hex digit is no hex literal; the 0 is then read alone and x starts the next
    // token.
    if (p[0] != '0' || (p[1] != 'x' && p[1] != 'X') || hexDigitValue (p[2]) < 0)
        return false;

    auto* t = p + 2;
    int64_t value = 0;

    for (int d; (d = hexDigitValue (*t)) >= 0; ++t)
        value = accumulate (value, 16, d);

    setIntegerLiteral (value, t);
    return true;
}

bool TokenIterator::parseFloatLiteral()
{
    auto* t = p;
    int numDigits = 0;

    while (isDigit (*t)) { ++t; ++numDigits; }

    const bool hasPoint = *t == '.';

    if (hasPoint)
    {
        ++t;

        while (isDigit (*t)) { ++t; ++numDigits; }
    }

    if (numDigits == 0)
        return false;

    bool hasExponent = false;

    if (*t == 'e' || *t == 'E')
    {
        auto* e = t + 1;

        if (*e == '+' || *e == '-')
            ++e;

        // In "2em" the e is not an exponent, so this is no float: the 2 is read as an integer and
        // "em" as an identifier.
        if (! isDigit (*e))
            return false;

        while (isDigit (*e))
            ++e;

        t = e;
        hasExponent = true;
    }

    // Plain digits such as "42" are left to the integer parsers.
    if (! hasPoint && ! hasExponent)
        return false;

    const auto value = readDouble (p, t);

    currentValue = value;
    currentString = renderDouble (value);

    // parseLiteralValue takes the type from this text, so 2.0, rendered as "2", gets a point to
    // differ from an integer, and a suffix f is kept: "2.0f" becomes "2.f".
    if (! currentString.containsChar ('.'))
        currentString << ".";

    if (*t == 'f')
    {
        currentString << "f";
        ++t;
    }

    p = t;
    return true;
}

bool TokenIterator::parseOctalLiteral()
{
    if (*p != '0')
        return false;

    auto* t = p;
    int64_t value = 0;

    // "010" runs through 0, 1 and 8. A lone "0" also ends up here, with the value 0.
    while (*t >= '0' && *t <= '7')
        value = accumulate (value, 8, *t++ - '0');

    if (*t == '8' || *t == '9')
        throwHere ("Decimal digit in octal constant");

    setIntegerLiteral (value, t);
    return true;
}

bool TokenIterator::parseDecimalLiteral()
{
    auto* t = p;
    int64_t value = 0;

    while (isDigit (*t))
        value = accumulate (value, 10, *t++ - '0');

    setIntegerLiteral (value, t);
    return true;
}

//==============================================================================
void TokenIterator::match (TokenType t)
{
    if (currentType != t)
        throwHere ("Found " + getTokenName (currentType) + " when expecting " + getTokenName (t));

    skip();
}

bool TokenIterator::matchIf (TokenType t)
{
    if (currentType != t)
        return false;

    skip();
    return true;
}

void TokenIterator::skipToLocation (const TokenIterator& other)
{
    if (location.program != other.location.program)
        throwHere ("Can't skip different locations");

    // Lexing is deterministic: an iterator that started here and went on
    // stands where skipping would end, so its state is taken over.
    if (other.location.location >= location.location && other.p >= p)
    {
        p = other.p;
        endPointer = other.endPointer;
        location = other.location;
        currentType = other.currentType;
        currentValue = other.currentValue;
        currentIdentifier = other.currentIdentifier;
        currentString = other.currentString;
        return;
    }

    // Reached when other stands behind this iterator; eof ends the loop if its location is not met
    // on the way.
    while (location.location != other.location.location && currentType != JitTokens::eof)
        skip();
}

juce::Identifier TokenIterator::parseIdentifier()
{
    if (currentType != JitTokens::identifier)
        throwHere ("Found " + getTokenName (currentType) + " when expecting " + getTokenName (JitTokens::identifier));

    // Copied first because skip overwrites currentIdentifier when the next token is a name.
    const auto id = currentIdentifier;
    skip();
    return id;
}

TypedValue TokenIterator::parseLiteralValue()
{
    // The lexer gives the sign as a token of its own, so it is taken here. Location, type and
    // value are then copied before match moves on to the next token.
    const bool negate = matchIf (JitTokens::minus);
    const auto literalLocation = location;
    const auto type = TypeHelpers::getTypeForLiteral (currentString);
    const auto value = currentValue;

    match (JitTokens::literal);

    // The value comes from the lexer, not from the literal text: the text of a
    // floating literal is rounded for display.
    if (value.isString())
        literalLocation.throwError ("Found string literal when expecting a number");

    if (type == Types::Integer)
    {
        // The sign is applied in 64 bits, before the range check: 2147483648 alone is refused, but
        // with a minus it is the smallest int and passes.
        auto v = (int64_t) (juce::int64) value;

        if (negate)
            v = -v;

        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            literalLocation.throwError ("Integer literal out of the 32-bit range");

        return TypedValue ((int) v);
    }

    const auto d = (double) value * (negate ? -1.0 : 1.0);

    // A float is checked after narrowing: 1e39 is finite as a double, but 1e39f becomes infinite
    // and is refused.
    if (! std::isfinite (type == Types::Float ? (double) (float) d : d))
        literalLocation.throwError ("Floating point literal out of range");

    if (type == Types::Float)
        return TypedValue ((float) d);

    return TypedValue (d);
}

void TokenIterator::throwTypeExpected()
{
    throwHere (juce::String ("Parsing error: Expected: ") + "Type" + "Actual: " + juce::String (currentType));
}

} // namespace ParserHelpers
} // namespace jit
} // namespace tamo
