#pragma once

#include "engine/dsp_language/frontend/TamoTypes.h"

namespace tamo
{
namespace jit
{

/** The token kinds of the language: constant texts held once and compared by
    address, also after a syntax-tree node stored one. */
namespace JitTokens
{
using TokenType = const char*;

extern const TokenType identifier, literal, eof;

#define OV_TAMO_KEYWORDS(X) \
    X (int_, "int") X (bool_, "bool") X (float_, "float") X (double_, "double") \
    X (void_, "void") X (auto_, "auto") X (const_, "const") X (static_, "static") \
    X (return_, "return") X (true_, "true") X (false_, "false") X (public_, "public") \
    X (private_, "private") X (class_, "class") X (struct_, "struct") X (block_, "block") \
    X (span_, "span") X (dyn_, "dyn") X (wrap_, "wrap") X (using_, "using") \
    X (namespace_, "namespace") X (if_, "if") X (else_, "else") X (for_, "for") \
    X (break_, "break") X (continue_, "continue")

// In the order the tokenizer tries them: the longer form of a family first.
#define OV_TAMO_OPERATORS(X) \
    X (semicolon, ";") X (dot, ".") X (comma, ",") X (openParen, "(") X (closeParen, ")") \
    X (openBrace, "{") X (closeBrace, "}") X (openBracket, "[") X (closeBracket, "]") \
    X (doubleColon, "::") X (colon, ":") X (question, "?") X (typeEquals, "===") \
    X (equals, "==") X (assign_, "=") X (typeNotEquals, "!==") X (notEquals, "!=") \
    X (logicalNot, "!") X (plusEquals, "+=") X (plusplus, "++") X (plus, "+") \
    X (minusEquals, "-=") X (minusminus, "--") X (minus, "-") X (timesEquals, "*=") \
    X (times, "*") X (divideEquals, "/=") X (divide, "/") X (moduloEquals, "%=") \
    X (modulo, "%") X (xorEquals, "^=") X (bitwiseXor, "^") X (andEquals, "&=") \
    X (logicalAnd, "&&") X (bitwiseAnd, "&") X (orEquals, "|=") X (logicalOr, "||") \
    X (bitwiseOr, "|") X (leftShiftEquals, "<<=") X (lessThanOrEqual, "<=") \
    X (leftShift, "<<") X (lessThan, "<") X (rightShiftUnsigned, ">>>") \
    X (rightShiftEquals, ">>=") X (rightShift, ">>") X (greaterThanOrEqual, ">=") \
    X (greaterThan, ">")

#define OV_TAMO_DECLARE_TOKEN(name, text) extern const TokenType name;
OV_TAMO_KEYWORDS (OV_TAMO_DECLARE_TOKEN)
OV_TAMO_OPERATORS (OV_TAMO_DECLARE_TOKEN)
#undef OV_TAMO_DECLARE_TOKEN

/** The 26 keywords and the 47 operators, each in the order above. */
const juce::Array<TokenType>& getKeywords();
const juce::Array<TokenType>& getOperators();
} // namespace JitTokens

namespace ParserHelpers
{
using TokenType = JitTokens::TokenType;

/** "identifier", "literal", "eof" for the special kinds; any other kind
    between single quotes. */
juce::String getTokenName (TokenType t);

/** 1 plus the line feeds before the position. */
int getLineNumber (const char* sourceStart, const char* position);

//==============================================================================
/** A place in a source text: the start of the whole text and a position in it. */
struct CodeLocation
{
    /** The one error type of the compiler: a message at a place in the source. */
    struct Error
    {
        Error (const char* sourceStart_, const char* position_) : position (position_), program (sourceStart_) {}

        /** "Line " + line number + ": " + message. */
        juce::String toString() const;

        int getLine() const { return getLineNumber (program, position); }

        juce::String errorMessage;
        const char* position = nullptr;
        const char* program = nullptr;
    };

    CodeLocation() = default;
    CodeLocation (const char* sourceStart, const char* position) noexcept : program (sourceStart), location (position) {}

    [[noreturn]] void throwError (const juce::String& message) const;

    int getLine() const { return getLineNumber (program, location); }

    /** The parent id (or the empty id when its last component is empty) with
        the component "AnonymousScopeLine" + line number appended. */
    QualifiedId createAnonymousScopeId (const QualifiedId& parent) const;

    const char* program = nullptr;
    const char* location = nullptr;
};

//==============================================================================
/** The lexer: reads zero-terminated UTF-8 text into tokens on demand, one token
    of look-ahead, and is the base of every parser of the language.

    The text must outlive the iterator and every error thrown from it. Errors
    are thrown as CodeLocation::Error at the start of the current token (or of
    an unterminated comment). Lexing runs to the terminating zero; after it the
    current kind stays eof. Copies share the text; a sub-parser works on a copy
    and moves its parent on with skipToLocation. Used by one thread.
*/
class TokenIterator
{
public:
    TokenIterator (const char* position, const char* sourceStart, int lengthInCharacters);
    TokenIterator (const TokenIterator&) = default;
    TokenIterator& operator= (const TokenIterator&) = default;
    virtual ~TokenIterator() = default;

    void skipWhitespaceAndComments();
    TokenType readNextToken();

    /** Blanks and comments, then the next token becomes current. */
    void skip();

    /** Throws "Found <current> when expecting <t>" unless the current kind is t; then skips. */
    void match (TokenType t);

    /** Skips and answers true when the current kind is t. */
    bool matchIf (TokenType t);

    bool matchesAny (TokenType t1) const { return currentType == t1; }

    /** Skips until this iterator stands where the other one does (or at eof);
        throws "Can't skip different locations" for another text. */
    void skipToLocation (const TokenIterator& other);

    juce::Identifier parseIdentifier();

    /** An optional "-" and a numeric literal: int without a point in its
        text, float with a point and an "f", double with a point only. An int
        outside the 32-bit range is an error at the literal. */
    TypedValue parseLiteralValue();

    [[noreturn]] void throwTypeExpected();

    CodeLocation location;
    TokenType currentType = JitTokens::eof;
    juce::var currentValue;

    /** The name of the current identifier token. */
    juce::Identifier currentIdentifier;
    juce::String currentString;
    TypeDesc currentTypeInfo;

protected:
    bool parseHexLiteral();
    bool parseFloatLiteral();
    bool parseOctalLiteral();
    bool parseDecimalLiteral();

    [[noreturn]] void throwHere (const juce::String& message) const { location.throwError (message); }

    const char* p = nullptr;
    const char* endPointer = nullptr;

private:
    void setIntegerLiteral (int64_t value, const char* end);
};

} // namespace ParserHelpers
} // namespace jit
} // namespace tamo
