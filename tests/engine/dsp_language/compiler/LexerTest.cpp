/*
 * Feeds short texts to the TokenIterator and checks token kinds, values, literal texts and the
 * position of each error. The iterator reads its first token on construction, so currentType is
 * valid before any skip, and a bad first token throws from the constructor. Most tests go through
 * lex, which walks to eof, or lexError, which returns the error that walk throws; the rest step an
 * iterator by hand to test the parser's helpers. Errors and iterators point into the source text,
 * so it has to outlive them.
 */
#include "engine/dsp_language/compiler/Lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tamo;
using namespace tamo::jit;
using namespace tamo::jit::ParserHelpers;

namespace
{
// A snapshot of the iterator's state at one token. literalText is not cleared by operators, so
// after a number it can still hold that number's text.
struct Token
{
    TokenType kind;
    std::string value;
    std::string literalText;
};

/** Every token up to (not including) eof, with the value and literal text it left. */
std::vector<Token> lex (const char* text)
{
    TokenIterator it (text, text, (int) std::strlen (text));
    std::vector<Token> tokens;

    // Ends because eof is a kind of its own that further skips keep returning. The state is copied
    // before skip, which overwrites it.
    while (it.currentType != JitTokens::eof)
    {
        tokens.push_back ({ it.currentType, it.currentValue.toString().toStdString(), it.currentString.toStdString() });
        it.skip();
    }

    return tokens;
}

/** The error that lexing the whole text throws; fails the test when none is thrown. */
CodeLocation::Error lexError (const char* text)
{
    try
    {
        lex (text);
    }
    catch (const CodeLocation::Error& e)
    {
        return e;
    }

    ADD_FAILURE() << "no error for " << text;
    // Reached only after the failure is recorded; gives the caller an error at offset 0 to go on
    // with.
    return CodeLocation::Error (text, text);
}

// Reads one literal with its optional sign and ignores whatever follows it.
TypedValue literalOf (const char* text)
{
    TokenIterator it (text, text, (int) std::strlen (text));
    return it.parseLiteralValue();
}
} // namespace

TEST (TamoLexer, KindsAreSharedTextsComparedByAddress)
{
    // The kind stored after a read is the very keyword or operator text.
    const char* text = "else >>>= x";
    TokenIterator it (text, text, 11);
    EXPECT_EQ (it.currentType, JitTokens::else_);
    it.skip();
    // There is no >>>= token: the longest operator that fits is >>>, and the = is left for the
    // next read.
    EXPECT_EQ (it.currentType, JitTokens::rightShiftUnsigned);

    // These totals have to change along with the keyword and operator tables.
    EXPECT_EQ (JitTokens::getKeywords().size(), 26);
    EXPECT_EQ (JitTokens::getOperators().size(), 47);
    EXPECT_EQ (getTokenName (JitTokens::else_), "'else'");
    EXPECT_EQ (getTokenName (JitTokens::identifier), "identifier");
    EXPECT_EQ (getTokenName (JitTokens::eof), "eof");
}

TEST (TamoLexer, TokenSequences)
{
    struct Case
    {
        const char* text;
        std::vector<TokenType> kinds;
    };

    // Operators take the longest match, so !==!=! splits into !==, != and !. A number ends where
    // its form breaks off: 1f is the integer 1 and the name f, 0x is 0 and x, and 1e+ is 1, e and
    // a plus. A keyword must be the whole word, so intx is a name.
    const Case cases[] = {
        { "x+=1;", { JitTokens::identifier, JitTokens::plusEquals, JitTokens::literal, JitTokens::semicolon } },
        { "a>>>=b", { JitTokens::identifier, JitTokens::rightShiftUnsigned, JitTokens::assign_, JitTokens::identifier } },
        { "a<<b<=c<<=d", { JitTokens::identifier, JitTokens::leftShift, JitTokens::identifier, JitTokens::lessThanOrEqual,
                           JitTokens::identifier, JitTokens::leftShiftEquals, JitTokens::identifier } },
        { "A::b:c", { JitTokens::identifier, JitTokens::doubleColon, JitTokens::identifier, JitTokens::colon, JitTokens::identifier } },
        { "!==!=!", { JitTokens::typeNotEquals, JitTokens::notEquals, JitTokens::logicalNot } },
        { "intx int while", { JitTokens::identifier, JitTokens::int_, JitTokens::identifier } },
        { "1f", { JitTokens::literal, JitTokens::identifier } },
        { "0x", { JitTokens::literal, JitTokens::identifier } },
        { "1e+", { JitTokens::literal, JitTokens::identifier, JitTokens::plus } },
        { "x // comment\n y", { JitTokens::identifier, JitTokens::identifier } },
        { "x /* a\n b */ / y // at the end", { JitTokens::identifier, JitTokens::divide, JitTokens::identifier } },
        { "\"a\\\"b\" 'c'", { JitTokens::literal, JitTokens::literal } },
        { "", {} },
    };

    for (const auto& c : cases)
    {
        const auto tokens = lex (c.text);
        std::vector<TokenType> kinds;

        for (const auto& t : tokens)
            kinds.push_back (t.kind);

        EXPECT_EQ (kinds, c.kinds) << c.text;
    }
}

TEST (TamoLexer, EofRepeatsAndIdentifiersCarryTheirName)
{
    const char* text = "x+=1;";
    // The five tokens are x, +=, 1, ; and eof; two skips reach the literal and two more the end.
    TokenIterator it (text, text, 5);
    EXPECT_EQ (it.currentValue.toString(), "x");
    it.skip();
    it.skip();
    EXPECT_EQ ((int) it.currentValue, 1);
    EXPECT_EQ (it.currentString, "1");
    it.skip();
    it.skip();

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (it.currentType, JitTokens::eof);
        it.skip();
    }
}

TEST (TamoLexer, NumericLiteralValuesAndTexts)
{
    struct Case
    {
        const char* text;
        std::string value;
        std::string literalText;
    };

    // The literal text is rebuilt from the value, not copied from the source: 0x1F becomes 31, and
    // 017 is octal, 1 * 8 + 7 = 15. Floating point texts keep their point, and an f suffix stays.
    const Case cases[] = {
        { "0x1F", "31", "31" },
        { "017", "15", "15" },
        { "010", "8", "8" },
        { "0", "0", "0" },
        { "42", "42", "42" },
        { "1e3", "1000.0", "1000." },
        { "2.0", "2.0", "2." },
        { "1.5f", "1.5", "1.5f" },
        { ".5", "0.5", "0.5" },
        { "12.", "12.0", "12." },
    };

    for (const auto& c : cases)
    {
        const auto tokens = lex (c.text);
        // The whole text must be one token; this also guards the accesses to tokens[0] below.
        ASSERT_EQ (tokens.size(), 1u) << c.text;
        EXPECT_EQ (tokens[0].kind, JitTokens::literal) << c.text;
        EXPECT_EQ (tokens[0].value, c.value) << c.text;
        EXPECT_EQ (tokens[0].literalText, c.literalText) << c.text;
    }

    // An identifier empties the literal text; an operator leaves it.
    const char* text = "5 + y";
    TokenIterator it (text, text, 5);
    it.skip();
    EXPECT_EQ (it.currentString, "5");
    it.skip();
    EXPECT_EQ (it.currentString, "");
}

TEST (TamoLexer, LiteralValues)
{
    struct Case
    {
        const char* text;
        int type;
        double value;
    };

    // The sign is a token of its own that parseLiteralValue takes in, even with a space after it.
    // The range check has to include it: 2147483648 fits only when negated. A value too small for
    // a double, such as 1e-999, becomes 0 and is no error.
    const Case cases[] = {
        { "7", Types::Integer, 7.0 },
        { "-7", Types::Integer, -7.0 },
        { "7.0", Types::Double, 7.0 },
        { "- 2.5f", Types::Float, -2.5 },
        { "0x7FFFFFFF", Types::Integer, 2147483647.0 },
        { "-2147483648", Types::Integer, -2147483648.0 },
        { "3.14159265", Types::Double, 3.14159265 },
        { "1e300", Types::Double, 1e300 },
        { "1e-999", Types::Double, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto v = literalOf (c.text);
        EXPECT_EQ (v.getType(), c.type) << c.text;
        EXPECT_EQ (v.toDouble(), c.value) << c.text;
    }

    // The value is the source's full double, not the rounded text.
    const auto pi = literalOf ("3.14159265");
    EXPECT_NE (pi.toDouble(), 3.14159);
}

TEST (TamoLexer, LocatedErrors)
{
    struct Case
    {
        const char* text;
        const char* message;
        int offset;
    };

    const Case cases[] = {
        { "09", "Decimal digit in octal constant", 0 },
        { "x = 0128", "Decimal digit in octal constant", 4 },
        { "a # b", "Unexpected character '#' in source", 2 },
        { "x /* never closed", "Unterminated '/*' comment", 2 },
        { "x\ny\n  @", "Unexpected character '@' in source", 6 },
    };

    for (const auto& c : cases)
    {
        const auto e = lexError (c.text);
        EXPECT_EQ (e.errorMessage, c.message) << c.text;
        EXPECT_EQ (e.position - c.text, c.offset) << c.text;
        EXPECT_EQ (e.program, c.text) << c.text;
    }

    EXPECT_EQ (lexError ("x\ny\n  @").toString(), "Line 3: Unexpected character '@' in source");

    // A malformed string carries the text reader's own message, at the quote.
    const char* open = "x = \"open";
    const auto e = lexError (open);
    EXPECT_TRUE (e.errorMessage.endsWith ("Unexpected EOF in string constant")) << e.errorMessage;
    EXPECT_EQ (e.position - open, 4);
}

TEST (TamoLexer, ParserStepErrors)
{
    struct Case
    {
        const char* text;
        std::function<void (TokenIterator&)> step;
        const char* message;
    };

    // Integers are refused, never wrapped: 0xFFFFFFFF does not become -1. 1e39f would fit a double
    // but not a float, and the exponent of 1e2147483648 is itself beyond 32 bits.
    const Case cases[] = {
        { ")", [] (TokenIterator& it) { it.match (JitTokens::semicolon); }, "Found ')' when expecting ';'" },
        { "", [] (TokenIterator& it) { it.parseIdentifier(); }, "Found eof when expecting identifier" },
        { ";", [] (TokenIterator& it) { it.parseLiteralValue(); }, "Found ';' when expecting literal" },
        { "x", [] (TokenIterator& it) { it.throwTypeExpected(); }, "Parsing error: Expected: TypeActual: $identifier" },
        { "2147483648", [] (TokenIterator& it) { it.parseLiteralValue(); }, "Integer literal out of the 32-bit range" },
        { "0xFFFFFFFF", [] (TokenIterator& it) { it.parseLiteralValue(); }, "Integer literal out of the 32-bit range" },
        { "99999999999999999999999", [] (TokenIterator& it) { it.parseLiteralValue(); }, "Integer literal out of the 32-bit range" },
        { "-2147483649", [] (TokenIterator& it) { it.parseLiteralValue(); }, "Integer literal out of the 32-bit range" },
        { "1e999", [] (TokenIterator& it) { it.parseLiteralValue(); }, "Floating point literal out of range" },
        { "1e2147483648", [] (TokenIterator& it) { it.parseLiteralValue(); }, "Floating point literal out of range" },
        { "1e39f", [] (TokenIterator& it) { it.parseLiteralValue(); }, "Floating point literal out of range" },
        { "\"text\"", [] (TokenIterator& it) { it.parseLiteralValue(); }, "Found string literal when expecting a number" },
    };

    for (const auto& c : cases)
    {
        // Stands outside the try block, so each first token must lex cleanly; the range errors
        // come from parseLiteralValue, not from reading the token.
        TokenIterator it (c.text, c.text, (int) std::strlen (c.text));

        try
        {
            c.step (it);
            ADD_FAILURE() << "no error for " << c.text;
        }
        catch (const CodeLocation::Error& e)
        {
            EXPECT_EQ (e.errorMessage, c.message) << c.text;
        }
    }

    // A literal error points at the literal, after its sign.
    const char* text = "- 2147483649";
    TokenIterator it (text, text, 12);

    try
    {
        it.parseLiteralValue();
        ADD_FAILURE();
    }
    catch (const CodeLocation::Error& e)
    {
        EXPECT_EQ (e.position - text, 2);
    }
}

TEST (TamoLexer, MatchIfAndSkipToLocation)
{
    const char* text = "a , b ; c";
    TokenIterator it (text, text, 9);

    // A failed matchIf consumes nothing, so the identifier is still there for the next line.
    EXPECT_FALSE (it.matchIf (JitTokens::comma));
    EXPECT_EQ (it.parseIdentifier(), juce::Identifier ("a"));
    EXPECT_TRUE (it.matchIf (JitTokens::comma));

    // A sub-parser reads ahead on a copy; the parent follows it.
    TokenIterator ahead (it);
    // The copy starts at b; two skips take it over the semicolon to c, while the parent stays at b
    // until skipToLocation.
    ahead.skip();
    ahead.skip();
    it.skipToLocation (ahead);
    EXPECT_EQ (it.currentValue.toString(), "c");

    // An array, not a pointer to a literal: equal literals may share one address, and this text
    // must differ from the first by address alone.
    const char other[] = "a , b ; c";
    TokenIterator foreign (other, other, 9);

    try
    {
        it.skipToLocation (foreign);
        ADD_FAILURE();
    }
    catch (const CodeLocation::Error& e)
    {
        EXPECT_EQ (e.errorMessage, "Can't skip different locations");
    }
}

TEST (TamoLexer, LinesAndAnonymousScopes)
{
    const char* text = "a\nb\n\nc\n\n\nd";
    EXPECT_EQ (getLineNumber (text, text), 1);
    EXPECT_EQ (getLineNumber (text, text + 2), 2);
    EXPECT_EQ (getLineNumber (text, text + 10), 7);

    const CodeLocation l (text, text + 10);
    EXPECT_EQ (l.createAnonymousScopeId (QualifiedId::fromString ("A::B")).toString(), "A::B::AnonymousScopeLine7");

    const auto topLevel = l.createAnonymousScopeId (QualifiedId());
    EXPECT_EQ (topLevel.toString(), "AnonymousScopeLine7");
    // An empty parent adds no empty component in front of the name.
    EXPECT_EQ (topLevel.getNumComponents(), 1);
}

TEST (TamoLexer, NamesAreAsciiAndMalformedUtf8NeverReadsPastTheEnd)
{
    // Lead bytes without their continuation bytes, right before the end.
    const char* texts[] = { "\xf0", "a\xe2", "\xc3" };

    // The three lead bytes announce three, two and one more bytes, but the terminator comes at
    // once; the lexer must stop there and report the character.
    for (const auto* t : texts)
        EXPECT_TRUE (lexError (t).errorMessage.startsWith ("Unexpected character")) << t;

    // A whole character outside ASCII is named in the message.
    const auto e = lexError ("x_1 = \xc3\xa9t\xc3\xa9");
    EXPECT_EQ (e.errorMessage, juce::String::fromUTF8 ("Unexpected character '\xc3\xa9' in source"));
    // Offsets count bytes; the first two-byte character starts at 6.
    EXPECT_EQ (e.position - e.program, 6);
}
