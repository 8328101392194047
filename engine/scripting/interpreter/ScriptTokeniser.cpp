// The dialect's lexer: tokens, literals and documentation comments.

#include <limits>

#include "engine/scripting/interpreter/ScriptNames.h"
#include "engine/scripting/interpreter/ScriptParser.h"

#include <array>
#include <cstring>
#include <locale.h>
#include <wctype.h>

namespace orva
{

namespace script_tokeniser_detail
{
struct TokenEntry
{
    ScriptTokens::Type type;
    size_t length;
};

#define OV_TOKEN_ENTRY(name, text) TokenEntry { ScriptTokens::name, sizeof (text) - 1 },
constexpr TokenEntry keywords[] = { OV_SCRIPT_KEYWORDS (OV_TOKEN_ENTRY) };
constexpr TokenEntry operators[] = { OV_SCRIPT_OPERATORS (OV_TOKEN_ENTRY) };
#undef OV_TOKEN_ENTRY

/** For each ASCII character, the entries starting with it, in table order, ended by -1. */
struct FirstCharIndex
{
    signed char entries[128][8];
};

template <size_t N>
constexpr FirstCharIndex indexByFirstChar (const TokenEntry (&table)[N])
{
    FirstCharIndex index {};

    for (auto& list : index.entries)
        for (auto& e : list)
            e = -1;

    for (size_t i = 0; i < N; ++i)
    {
        auto& list = index.entries[(unsigned char) table[i].type[0]];
        int k = 0;

        while (list[k] >= 0)
            ++k;

        list[k] = (signed char) i;
    }

    return index;
}

constexpr bool leavesATerminator (const FirstCharIndex& index)
{
    for (auto& list : index.entries)
        if (list[7] >= 0)
            return false;

    return true;
}

constexpr FirstCharIndex keywordsByFirstChar = indexByFirstChar (keywords);
constexpr FirstCharIndex operatorsByFirstChar = indexByFirstChar (operators);
static_assert (leavesATerminator (keywordsByFirstChar) && leavesATerminator (operatorsByFirstChar));

/** The first entry in table order that the text starts with, or null; a
    length other than 0 also asks for an entry of just that length. */
inline const TokenEntry* findInIndex (const FirstCharIndex& index, const TokenEntry* table, const char* text, size_t length) noexcept
{
    for (auto* i = index.entries[(unsigned char) text[0]]; *i >= 0; ++i)
    {
        auto& entry = table[*i];

        if (length != 0 && entry.length != length)
            continue;

        size_t k = 1;

        while (k < entry.length && text[k] == entry.type[k])
            ++k;

        if (k == entry.length)
            return &entry;
    }

    return nullptr;
}

ScriptTokens::Type findKeyword (const char* start, size_t length) noexcept
{
    if (length < 2 || length > 13 || (unsigned char) start[0] >= 128)
        return nullptr;

    if (auto* k = findInIndex (keywordsByFirstChar, keywords, start, length))
        return k->type;

    return nullptr;
}

enum : unsigned char
{
    asciiIdentifierStart = 1,
    asciiIdentifierBody = 2
};

constexpr std::array<unsigned char, 128> makeAsciiClasses()
{
    std::array<unsigned char, 128> classes {};

    for (int c = 0; c < 128; ++c)
    {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        classes[(size_t) c] = (unsigned char) ((letter ? asciiIdentifierStart : 0) | (letter || digit ? asciiIdentifierBody : 0));
    }

    return classes;
}

constexpr auto asciiClasses = makeAsciiClasses();

/** The Unicode classification of a UTF-8 locale, whatever locale the program runs in. */
locale_t getUnicodeLocale() noexcept
{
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

    if (auto l = getUnicodeLocale())
        return iswdigit_l ((wint_t) c, l) != 0 || iswalnum_l ((wint_t) c, l) != 0;

    return juce::CharacterFunctions::isDigit (c);
}

bool isIdentifierStart (juce::juce_wchar c) noexcept { return isUnicodeLetter (c) || c == '_'; }
bool isIdentifierBody (juce::juce_wchar c) noexcept { return isUnicodeLetter (c) || isUnicodeDigit (c) || c == '_'; }
inline bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

/** Where the identifier starting at start ends: ASCII bytes by table, others by their Unicode class. */
juce::CharPointer_UTF8 findIdentifierEnd (juce::CharPointer_UTF8 start) noexcept
{
    auto end = start;
    ++end;

    for (;;)
    {
        const auto b = (unsigned char) *end.getAddress();

        if (b < 128)
        {
            if ((asciiClasses[b] & asciiIdentifierBody) == 0)
                return end;

            end = juce::CharPointer_UTF8 (end.getAddress() + 1);
        }
        else
        {
            if (! isIdentifierBody (*end))
                return end;

            ++end;
        }
    }
}
} // namespace script_tokeniser_detail

//==============================================================================
int ScriptIdentifierTable::find (const char* start, size_t numBytes)
{
    juce::uint32 hash = 2166136261u;

    for (size_t i = 0; i < numBytes; ++i)
        hash = (hash ^ (unsigned char) start[i]) * 16777619u;

    if ((entries.size() + 1) * 2 > slots.size())
        grow();

    const auto mask = slots.size() - 1;

    for (auto i = (size_t) hash & mask;; i = (i + 1) & mask)
    {
        const auto index = slots[i];

        if (index < 0)
        {
            auto id = ScriptNames::make (start, numBytes);
            const auto* text = id.toString().getCharPointer().getAddress();
            entries.push_back ({ std::move (id), text, numBytes, hash });
            slots[i] = (int) entries.size() - 1;
            return slots[i];
        }

        const auto& e = entries[(size_t) index];

        if (e.hash == hash && e.numBytes == numBytes && std::memcmp (e.text, start, numBytes) == 0)
            return index;
    }
}

const juce::Identifier& ScriptIdentifierTable::intern (const juce::Identifier& name)
{
    static const juce::Identifier none;

    if (name.isNull())
        return none;

    const auto& text = name.toString();
    return entries[(size_t) find (text.toRawUTF8(), text.getNumBytesAsUTF8())].id;
}

void ScriptIdentifierTable::grow()
{
    slots.assign (juce::jmax ((size_t) 64, slots.size() * 2), -1);
    const auto mask = slots.size() - 1;

    for (size_t index = 0; index < entries.size(); ++index)
    {
        auto i = (size_t) entries[index].hash & mask;

        while (slots[i] >= 0)
            i = (i + 1) & mask;

        slots[i] = (int) index;
    }
}

//==============================================================================
/** The tokens of one pass: where each starts, its type and the value it sets,
    and the documentation comments passed on the way. */
struct Root::ScriptTokeniser::Recording
{
    enum : juce::uint32
    {
        noValue = 0,
        identifierValue = 1u << 30,
        literalValue = 2u << 30,
        smallIntegerValue = 3u << 30, // an int64 literal that fits in the index bits
        indexMask = (1u << 30) - 1
    };

    struct Token
    {
        ScriptTokens::Type type;
        juce::uint32 start;
        juce::uint32 value; // a kind above, or-ed with an index into the name table or literals
    };

    Recording()
    {
        auto& spare = spareTokens();
        tokens.swap (spare);
        tokens.clear();
    }

    ~Recording()
    {
        // the next recording on this thread writes to memory that is mapped already
        auto& spare = spareTokens();

        if (tokens.capacity() > spare.capacity() && tokens.capacity() <= maxSpareTokens)
            tokens.swap (spare);
    }

    std::vector<Token> tokens;
    std::vector<juce::var> literals;
    std::vector<std::pair<int, juce::String>> comments; // the token whose skip passed a block comment, and lastComment after it
    size_t nextComment = 0;
    bool complete = true; // false once a position or index didn't fit

private:
    static constexpr size_t maxSpareTokens = (size_t) 1 << 18;

    static std::vector<Token>& spareTokens()
    {
        thread_local std::vector<Token> spare;
        return spare;
    }
};

Root::ScriptTokeniser::ScriptTokeniser (const juce::String& code, const juce::String& externalFile)
    : texts (new SourceTexts()), location (texts->add (code, externalFile)), p (location.getProgram().getCharPointer()),
      identifiers (texts->names)
{
    readToken();
}

Root::ScriptTokeniser::ScriptTokeniser (SourceTexts::Ptr textSet, const SourceTexts::Text& text)
    : texts (std::move (textSet)), location (text), p (text.program.getCharPointer()), identifiers (texts->names)
{
    readToken();
}

Root::ScriptTokeniser::~ScriptTokeniser() = default;

void Root::ScriptTokeniser::readToken()
{
    passedBlockComment = false;
    skipWhitespaceAndComments();
    location.location = p;
    currentType = matchNextToken();

    if (recording != nullptr)
        recordToken();
}

void Root::ScriptTokeniser::startRecording()
{
    recording = std::make_unique<Recording>();
    recordToken();
}

void Root::ScriptTokeniser::recordToken()
{
    auto& r = *recording;
    const auto start = (size_t) location.getOffset();
    juce::uint32 value = Recording::noValue;
    size_t index = 0;

    if (currentType == ScriptTokens::identifier)
    {
        value = Recording::identifierValue;
        index = (size_t) identifierIndex;
    }
    else if (currentType == ScriptTokens::literal)
    {
        if (plainDecimal >= 0 ? plainDecimal <= (juce::int64) Recording::indexMask
                              : currentLiteral.isInt64() && (juce::int64) currentLiteral >= 0 && (juce::int64) currentLiteral <= (juce::int64) Recording::indexMask)
        {
            value = Recording::smallIntegerValue;
            index = (size_t) (plainDecimal >= 0 ? plainDecimal : (juce::int64) currentLiteral);
        }
        else
        {
            value = Recording::literalValue;
            index = r.literals.size();
            r.literals.push_back (currentLiteral);
        }
    }

    if (start > 0xffffffffu || index > Recording::indexMask || valueKind == unstoredIdentifier)
        r.complete = false;

    // written field by field: a token built on the stack and copied whole stalls on the copy
    auto& token = r.tokens.emplace_back();
    token.type = currentType;
    token.start = (juce::uint32) start;
    token.value = value | (juce::uint32) index;

    if (passedBlockComment)
        r.comments.emplace_back ((int) r.tokens.size() - 1, lastComment);
}

void Root::ScriptTokeniser::replayRecordingOf (ScriptTokeniser& other)
{
    auto* r = other.recording.get();

    if (tokenIndex != 0 || other.tokenIndex != (int) (r != nullptr ? r->tokens.size() : 0) - 1 || r == nullptr || ! r->complete
        || other.currentType != ScriptTokens::eof || other.texts != texts || other.location.text != location.text || r->tokens.front().start != (juce::uint32) location.getOffset()
        || r->tokens.front().type != currentType)
        return;

    // both read names into the table of their texts, so the recorded indexes are this one's too
    if (valueKind == pooledIdentifier)
        identifierIndex = (int) (r->tokens.front().value & Recording::indexMask);
    recording = std::move (other.recording);
    recording->nextComment = ! recording->comments.empty() && recording->comments.front().first == 0 ? 1 : 0;
    replaying = true;
}

void Root::ScriptTokeniser::replayToken()
{
    auto& r = *recording;

    if (tokenIndex >= (int) r.tokens.size())
        tokenIndex = (int) r.tokens.size() - 1; // eof again

    const auto& t = r.tokens[(size_t) tokenIndex];
    location.location = juce::String::CharPointerType (location.text->program.getCharPointer().getAddress() + t.start);
    currentType = t.type;

    const auto index = t.value & Recording::indexMask;

    switch (t.value & ~Recording::indexMask)
    {
        case Recording::identifierValue:
            valueKind = pooledIdentifier;
            identifierIndex = (int) index;
            break;

        case Recording::literalValue:
            valueKind = literalValue;
            currentLiteral = r.literals[index];
            break;

        case Recording::smallIntegerValue:
            valueKind = literalValue;
            currentLiteral = (juce::int64) index;
            break;

        default:
            break;
    }

    if (r.nextComment < r.comments.size() && r.comments[r.nextComment].first == tokenIndex)
        lastComment = r.comments[r.nextComment++].second;
}

void Root::ScriptTokeniser::match (ScriptTokens::Type expected)
{
    if (currentType != expected)
        location.throwError ("Found " + getTokenName (currentType) + " when expecting " + getTokenName (expected));

    skip();
}

juce::var Root::ScriptTokeniser::getCurrentValue() const
{
    switch (valueKind)
    {
        case pooledIdentifier:   return identifiers[identifierIndex].toString();
        case unstoredIdentifier: return juce::String (juce::CharPointer_UTF8 (unstoredStart), juce::CharPointer_UTF8 (unstoredEnd));
        case literalValue:       return currentLiteral;
        case noValue:            break;
    }

    return {};
}

juce::Identifier Root::ScriptTokeniser::getCurrentIdentifier() const
{
    if (valueKind == pooledIdentifier)
        return identifiers[identifierIndex];

    const auto text = getCurrentValue().toString();
    return text.isNotEmpty() ? ScriptNames::make (text) : juce::Identifier();
}

const juce::Identifier& Root::ScriptTokeniser::keepName (const juce::Identifier& name)
{
    if (valueKind == pooledIdentifier && &name == &identifiers[identifierIndex])
        return name;

    return identifiers.intern (name);
}

const juce::Identifier& Root::ScriptTokeniser::getCurrentName() const
{
    if (valueKind == pooledIdentifier)
        return identifiers[identifierIndex];

    unpooledName = getCurrentIdentifier();
    return unpooledName;
}

bool Root::ScriptTokeniser::currentValueIsConsole() const
{
    static const juce::Identifier console ("Console");

    if (valueKind == pooledIdentifier)
        return identifiers[identifierIndex] == console;

    const auto v = getCurrentValue();
    return v.isString() && v.toString() == console.toString();
}

Root::ScriptTokeniser::ValueMark Root::ScriptTokeniser::markCurrentValue() const
{
    ValueMark m;
    m.kind = valueKind;
    m.identifierIndex = identifierIndex;
    m.start = unstoredStart;
    m.end = unstoredEnd;

    if (valueKind == literalValue)
        m.literal = currentLiteral;

    return m;
}

juce::var Root::ScriptTokeniser::getValueAt (const ValueMark& m) const
{
    switch (m.kind)
    {
        case pooledIdentifier:   return identifiers[m.identifierIndex].toString();
        case unstoredIdentifier: return juce::String (juce::CharPointer_UTF8 (m.start), juce::CharPointer_UTF8 (m.end));
        case literalValue:       return m.literal;
        default:                 break;
    }

    return {};
}

juce::Identifier Root::ScriptTokeniser::parseIdentifier()
{
    juce::Identifier i;

    if (currentType == ScriptTokens::identifier)
        i = getCurrentIdentifier();

    match (ScriptTokens::identifier);
    return i;
}

juce::String Root::ScriptTokeniser::getTokenName (ScriptTokens::Type t)
{
    return t[0] == '$' ? juce::String (t + 1) : ("'" + juce::String (t) + "'");
}

void Root::ScriptTokeniser::setLiteral (juce::var&& v)
{
    plainDecimal = -1;
    currentLiteral = std::move (v);
    valueKind = literalValue;
}

ScriptTokens::Type Root::ScriptTokeniser::matchIdentifierOrKeyword()
{
    using namespace script_tokeniser_detail;

    const auto end = findIdentifierEnd (p);
    const auto* start = p.getAddress();
    const auto len = (size_t) (end.getAddress() - start);
    p = end;

    if (auto k = findKeyword (start, len))
        return k;

    if (storeIdentifiers)
    {
        identifierIndex = identifiers.find (start, len);
        valueKind = pooledIdentifier;
    }
    else
    {
        unstoredStart = start;
        unstoredEnd = end.getAddress();
        valueKind = unstoredIdentifier;
    }

    return ScriptTokens::identifier;
}

ScriptTokens::Type Root::ScriptTokeniser::matchNextToken()
{
    using namespace script_tokeniser_detail;

    const auto first = (unsigned char) *p.getAddress();

    if (first < 128 ? (asciiClasses[first] & asciiIdentifierStart) != 0 : isIdentifierStart (*p))
        return matchIdentifierOrKeyword();

    if (isDigit (first))
    {
        // most numbers are plain decimals: read once, unless a point or an exponent follows
        if (first != '0')
        {
            const auto* t = p.getAddress();
            juce::uint64 value = 0;

            for (; *t >= '0' && *t <= '9'; ++t)
                value = value * 10 + (juce::uint64) (*t - '0');

            if (*t != '.' && *t != 'e' && *t != 'E')
            {
                setLiteral ((juce::int64) value);
                plainDecimal = (juce::int64) value; // negative when it wrapped
                p = juce::String::CharPointerType (t);
                return ScriptTokens::literal;
            }
        }

        if (parseHexLiteral() || parseFloatLiteral() || parseOctalLiteral() || parseDecimalLiteral())
            return ScriptTokens::literal;

        location.throwError ("Syntax error in numeric constant");
    }

    if (parseStringLiteral (*p))
        return ScriptTokens::literal;

    if (first == '.' && parseFloatLiteral())
        return ScriptTokens::literal;

    if (first < 128)
    {
        if (auto* op = findInIndex (operatorsByFirstChar, operators, p.getAddress(), 0))
        {
            p = juce::String::CharPointerType (p.getAddress() + op->length);
            return op->type;
        }
    }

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
                p = juce::CharacterFunctions::find (p, (juce::juce_wchar) '\n');
                continue;
            }

            if (c2 == '*')
            {
                passedBlockComment = true;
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

    // plain ASCII without escapes: the text between the quotes as it is
    {
        const auto* start = p.getAddress();
        auto* end = start;

        for (;; ++end)
        {
            const auto b = (unsigned char) *end;

            if (b == quoteType || b == '\\' || b == 0 || b >= 128)
                break;
        }

        if ((unsigned char) *end == quoteType)
        {
            setLiteral (juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (end)));
            p = juce::String::CharPointerType (end + 1);
            return true;
        }
    }

    juce::Array<juce::juce_wchar> chars;

    for (;;)
    {
        auto c = p.getAndAdvance();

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

        if (c == 0)
            location.throwError ("Unexpected end-of-input in string constant");

        chars.add (c);
    }

    chars.add (0);
    setLiteral (juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (chars.getRawDataPointer()))));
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
        value = value * 16 + (juce::uint64) v;
        v = juce::CharacterFunctions::getHexDigitValue (*++t);

        if (v < 0)
            break;
    }

    setLiteral ((juce::int64) value);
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

    if (numDigits == 0)
        return false;

    auto c = *t;
    const bool hasExponent = c == 'e' || c == 'E';

    bool negativeExponent = false;
    int exponentDigits = 0;   // without leading zeros

    if (hasExponent)
    {
        c = *++t;

        if (c == '+' || c == '-')
        {
            negativeExponent = c == '-';
            ++t;
        }

        if (! isDigit (*t))
            return false;

        for (; isDigit (*t); ++t)
            if (exponentDigits > 0 || *t != '0')
                ++exponentDigits;
    }

    if (! (hasExponent || hasPoint))
        return false;

    // An exponent beyond what a double holds: the framework's reader would
    // overflow its int adding up the digits. Like any script engine: 0 or infinity.
    if (exponentDigits > 5)
    {
        bool zeroMantissa = true;

        for (auto m = p; m != t && *m != 'e' && *m != 'E'; ++m)
            zeroMantissa = zeroMantissa && (*m == '0' || *m == '.');

        setLiteral (negativeExponent || zeroMantissa ? 0.0 : std::numeric_limits<double>::infinity());
        p = t;
        return true;
    }

    const auto numBytes = (size_t) (t.getAddress() - p.getAddress());
    char text[64];

    if (numBytes < sizeof (text))
    {
        std::memcpy (text, p.getAddress(), numBytes);
        text[numBytes] = 0;
        setLiteral (juce::CharPointer_UTF8 (text).getDoubleValue());
    }
    else
    {
        setLiteral (juce::String (p, t).getDoubleValue());
    }

    p = t;
    return true;
}

bool Root::ScriptTokeniser::parseOctalLiteral()
{
    auto t = p;

    if (*t != '0')
        return false;

    juce::uint64 v = 0;

    while (script_tokeniser_detail::isDigit (*++t))
    {
        const auto digit = (int) (*t - '0');

        if (digit > 7)
            location.throwError ("Decimal digit in octal constant");

        v = v * 8 + (juce::uint64) digit;
    }

    setLiteral ((juce::int64) v);
    p = t;
    return true;
}

bool Root::ScriptTokeniser::parseDecimalLiteral()
{
    juce::uint64 v = 0;
    int numDigits = 0;

    for (;; ++p)
    {
        const auto c = *p;

        if (! script_tokeniser_detail::isDigit (c))
            break;

        v = v * 10 + (juce::uint64) (c - '0');
        ++numDigits;
    }

    setLiteral ((juce::int64) v);
    return numDigits > 0;
}

} // namespace orva
