#pragma once

#include "engine/scripting/interpreter/ScriptNodes.h"


namespace orva
{

/** The dialect's token types: each is one interned text, compared by address. */
namespace ScriptTokens
{
using Type = const char*;

inline constexpr char eof[] = "$eof";
inline constexpr char literal[] = "$literal";
inline constexpr char identifier[] = "$identifier";

#define OV_SCRIPT_KEYWORDS(X) \
    X(if_, "if") X(do_, "do") X(in, "in") \
    X(var, "var") X(for_, "for") X(new_, "new") X(reg, "reg") \
    X(else_, "else") X(null, "null") X(true_, "true") X(case_, "case") \
    X(while_, "while") X(break_, "break") X(false_, "false") X(const_, "const") X(local, "local") \
    X(return_, "return") X(inline_, "inline") X(typeof_, "typeof") X(switch_, "switch") X(global, "global") X(extern_, "extern") \
    X(default_, "default") X(include, "include") \
    X(continue_, "continue") X(function, "function") X(readLock, "readLock") \
    X(undefined, "undefined") X(namespace_, "namespace") X(writeLock, "writeLock") X(isDefined, "isDefined") \
    X(loadJITModule, "loadJITModule")

#define OV_SCRIPT_OPERATORS(X) \
    X(semicolon, ";") X(dot, ".") X(comma, ",") X(openParen, "(") X(closeParen, ")") X(openBrace, "{") X(closeBrace, "}") \
    X(openBracket, "[") X(closeBracket, "]") X(colon, ":") X(question, "?") X(typeEquals, "===") X(equals, "==") \
    X(assign, "=") X(typeNotEquals, "!==") X(notEquals, "!=") X(logicalNot, "!") X(plusEquals, "+=") X(plusplus, "++") \
    X(plus, "+") X(minusEquals, "-=") X(minusminus, "--") X(minus, "-") X(timesEquals, "*=") X(times, "*") \
    X(divideEquals, "/=") X(divide, "/") X(moduloEquals, "%=") X(modulo, "%") X(xorEquals, "^=") X(bitwiseXor, "^") \
    X(andEquals, "&=") X(logicalAnd, "&&") X(bitwiseAnd, "&") X(orEquals, "|=") X(logicalOr, "||") X(bitwiseOr, "|") \
    X(leftShiftEquals, "<<=") X(lessThanOrEqual, "<=") X(leftShift, "<<") X(lessThan, "<") X(rightShiftUnsigned, ">>>") \
    X(rightShiftEquals, ">>=") X(rightShift, ">>") X(greaterThanOrEqual, ">=") X(greaterThan, ">") X(hash, "#")

#define OV_DECLARE_TOKEN(name, text) inline constexpr char name[] = text;
OV_SCRIPT_KEYWORDS (OV_DECLARE_TOKEN)
OV_SCRIPT_OPERATORS (OV_DECLARE_TOKEN)
#undef OV_DECLARE_TOKEN
} // namespace ScriptTokens

/** Turns script text into tokens with one token of look-ahead. */
struct OrvaJavascriptEngine::RootObject::ScriptTokeniser
{
    /** Reads a text of a set of its own. */
    ScriptTokeniser (const juce::String& code, const juce::String& externalFile);

    /** Reads a text of the set, which it holds. */
    ScriptTokeniser (SourceTexts::Ptr textSet, const SourceTexts::Text& text);
    virtual ~ScriptTokeniser();

    void skip()
    {
        ++tokenIndex;

        if (replaying)
            replayToken();
        else
            readToken();
    }

    void match (ScriptTokens::Type expected);

    bool acceptIf (ScriptTokens::Type expected)
    {
        if (currentType != expected)
            return false;

        skip();
        return true;
    }

    bool matchIf (ScriptTokens::Type expected) { return acceptIf (expected); }
    juce::Identifier parseIdentifier();

    static juce::String getTokenName (ScriptTokens::Type t);

    /** The value of the last identifier or literal token: it stays while
        other tokens follow (void before the first one). */
    juce::var getCurrentValue() const;

    /** That value as a name: the last identifier, or the text of the last
        literal (null when that text is empty). */
    juce::Identifier getCurrentIdentifier() const;

    /** The same for an identifier token, without a copy: the name stays valid
        while this tokeniser's texts live (unless identifiers are not stored). */
    const juce::Identifier& getCurrentName() const;

    /** The entry of the texts' name table that equals the name: nodes keep
        names by reference, and the texts outlive them. */
    const juce::Identifier& keepName (const juce::Identifier& name);

    /** The last value was the string or identifier "Console". */
    bool currentValueIsConsole() const;

    /** A saved place in the value history, read back with getValueAt(). */
    struct ValueMark
    {
        int kind = 0;
        int identifierIndex = -1;
        const char* start = nullptr;
        const char* end = nullptr;
        juce::var literal;
    };

    ValueMark markCurrentValue() const;
    juce::var getValueAt (const ValueMark&) const;

    /** The pre-pass reads few names: it leaves identifier texts unstored until asked. */
    bool storeIdentifiers = true;

    ScriptSourceLocation getCurrentSourceLocation() const { return { location.getExternalFile(), location.getOffset() }; }
    void clearLastComment() { lastComment = {}; }

    /** From the current token on, every token is kept, so that a tokeniser of
        the same text can replay them (see replayRecordingOf). */
    void startRecording();

    /** Takes over the tokens that another tokeniser of the same text recorded
        up to its end, and replays them from the next token on. Only while this
        one has not moved past the first token; otherwise nothing changes. */
    void replayRecordingOf (ScriptTokeniser& other);
    bool isReplaying() const noexcept { return replaying; }

    /** The texts of this parse: whatever keeps nodes of it holds them too. */
    SourceTexts::Ptr texts;
    CodeLocation location;
    ScriptTokens::Type currentType = ScriptTokens::eof;
    juce::String lastComment;

protected:
    /** What the last value token was. */
    enum ValueKind
    {
        noValue = 0,
        pooledIdentifier,   // identifiers[identifierIndex]
        unstoredIdentifier, // the text between unstoredStart and unstoredEnd
        literalValue        // currentLiteral
    };

    ValueKind valueKind = noValue;
    int identifierIndex = -1;
    juce::var currentLiteral;
    mutable juce::Identifier unpooledName;

private:
    struct Recording;

    juce::String::CharPointerType p;
    juce::int64 plainDecimal = -1; // the value of the last literal when it was a plain decimal read in one pass
    const char* unstoredStart = nullptr;
    const char* unstoredEnd = nullptr;
    ScriptIdentifierTable& identifiers; // the names of the texts
    std::unique_ptr<Recording> recording;
    int tokenIndex = 0; // tokens skipped since the first one
    bool replaying = false;
    bool passedBlockComment = false;

    void readToken();
    void recordToken();
    void replayToken();
    void skipWhitespaceAndComments();
    ScriptTokens::Type matchNextToken();
    ScriptTokens::Type matchIdentifierOrKeyword();
    void setLiteral (juce::var&& v);
    bool parseHexLiteral();
    bool parseFloatLiteral();
    bool parseOctalLiteral();
    bool parseDecimalLiteral();
    bool parseStringLiteral (juce::juce_wchar quoteType);
};

/** The recursive-descent parser of statements and expressions; it resolves
    names against the root scope while it parses. */
struct OrvaJavascriptEngine::RootObject::ScriptParser : public ScriptTokeniser
{
    ScriptParser (const juce::String& code, const juce::String& externalFile, OrvaSpecialData* root);

    /** A parser of an included text, which joins the including parse's set. */
    ScriptParser (SourceTexts::Ptr textSet, const juce::String& code, const juce::String& externalFile, OrvaSpecialData* root);

    /** Announces namespaces, constants and registers before the main parse. */
    void preParseDeclarations (const juce::String& code, const juce::String& externalFile);

    std::unique_ptr<BlockStatement> parseStatementSequence();
    std::unique_ptr<BlockStatement> parseBlock();
    std::unique_ptr<Statement> parseStatement();
    Expression* parseExpression();

    void parseParameterListAndBody (FunctionObject& f);

    /** Expressions, blocks and statements may nest this deep. */
    static constexpr int maxNestingDepth = 256;

    OrvaSpecialData* rootNamespace = nullptr;
    juce::Identifier currentlyParsedCallback;
    InlineFunction::Object* currentInlineFunction = nullptr;
    JavascriptNamespace* currentNamespace = nullptr;
    juce::Identifier currentIterator;

private:
    struct DepthGuard;

    std::unique_ptr<Statement> expectStatementEnd (Statement* s)
    {
        std::unique_ptr<Statement> owned (s);

        if (currentType != ScriptTokens::eof)
            match (ScriptTokens::semicolon);

        return owned;
    }

    /** Parses a statement into the block's statements or its lock statements. */
    void addStatement (BlockStatement& block);

    Statement* parseVar();
    Statement* parseConst();
    Statement* parseRegister();
    Statement* parseGlobal();
    Statement* parseLocal();
    Statement* parseDeclarationList (Statement* first);
    Statement* parseNamespace();
    Statement* parseIf();
    Statement* parseReturn();
    Statement* parseWhileLoop();
    Statement* parseDoLoop();
    Statement* parseForLoop();
    Statement* parseSwitchBlock();
    Statement* parseLockStatement (bool isReadLock);
    Statement* parseFunction();
    Statement* parseCallback (Callback& callback);
    Statement* parseInlineFunction();
    Statement* parseInclude();
    Expression* parseInlineFunctionCall (InlineFunction::Object& f);

    /** "Class.member": a folded constant or a call bound to its method slot. */
    Expression* parseApiMember (ApiClass& apiClass);

    /** What an include name resolves to. */
    struct IncludeText
    {
        juce::String content;
        juce::String referenceName; // the external file name of its nodes and errors
        juce::String key;           // the full path of a file, the name of an embedded script
        juce::File file;
    };

    /** Resolves an include name; an include outside the script folder or of a
        file that is being read already is an error at the given location. */
    IncludeText loadIncludeFile (const juce::String& nameAsWritten, const CodeLocation& where);

    Expression* parseLogicOperator();
    Expression* parseComparator();
    Expression* parseShiftOperator();
    Expression* parseAdditionSubtraction();
    Expression* parseMultiplyDivide();
    Expression* parseUnary();
    Expression* parseFactor (JavascriptNamespace* ns = nullptr);
    Expression* parseSuffixes (Expression* e);
    Expression* parsePreIncDec (bool isIncrement);
    Expression* parsePostIncDec (Expression* e, bool isIncrement);
    Expression* parseNamedFactor (JavascriptNamespace* ns);
    Expression* parseObjectLiteral();
    Expression* parseArrayLiteral();
    Expression* parseFunctionExpression();
    juce::var parseFunctionDefinition (juce::Identifier& name);

    template <typename OpType>
    Expression* parseInPlaceOpExpression (ExpPtr& lhs, const char* token);

    void announceRegister (ScriptTokeniser& it, JavascriptNamespace* ns);
    void announceInlineFunction (ScriptTokeniser& it, JavascriptNamespace* ns);
    void preParseInclude (ScriptTokeniser& it);

    /** Consumes the current identifier token (the mismatch error for any other). */
    void skipIdentifier();

    int depth = 0;
    int preParseDepth = 0;

    /** Includes whose declarations this parser's pre-pass announced already. */
    juce::StringArray preParsedIncludes;
};

} // namespace orva
