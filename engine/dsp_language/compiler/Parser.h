#pragma once

#include "engine/dsp_language/compiler/ExpressionNodes.h"
#include "engine/dsp_language/frontend/InitialiserList.h"

#include <map>

namespace tamo
{
namespace jit
{

class BaseScope;

//==============================================================================
/** The common base of the statement-level parsers: the token iterator with
    the compiler and scope it parses for, the symbol read last and the
    innermost block being filled. Holds the expression grammar.

    Every recursive step counts its depth; past maxNestingDepth it fails with
    a located error instead of exhausting the stack. Used by one thread for
    one parse.
*/
class BlockParser : public ParserHelpers::TokenIterator
{
public:
    using ExprPtr = Operations::Expression::Ptr;
    using StatementPtr = Operations::Statement::Ptr;

    /** The deepest nesting of expressions, blocks and template arguments. */
    static constexpr int maxNestingDepth = 96;

    /** The tallest expression tree: long operator chains nest their nodes,
        and every walk over a tree (also its release) recurses. */
    static constexpr int maxExpressionHeight = 512;

    BlockParser (BaseCompiler* compiler, const char* position, const char* sourceStart, int lengthInCharacters);
    ~BlockParser() override;

    virtual StatementPtr parseStatement() = 0;
    virtual void finaliseSyntaxTree (SyntaxTree* tree) { juce::ignoreUnused (tree); }

    StatementPtr matchSemicolonAndReturn (StatementPtr s);

    /** Folds the next expression from literals and earlier constants; throws
        "Can't assign static constant to a dynamic expression" otherwise. */
    TypedValue parseConstExpression();

    /** A literal, or the value of a known constant. */
    TypedValue parseConstantValue();

    bool matchType();
    Symbol parseNewSymbol (NamespaceHandler::SymbolType kind);
    Symbol parseExistingSymbol();

    //==============================================================================
    ExprPtr parseExpression();
    ExprPtr parseLogicalNot();
    ExprPtr parseLogicalAndOr();
    ExprPtr parseComparison();
    ExprPtr parseSum();
    ExprPtr parseDifference();
    ExprPtr parseProduct();
    ExprPtr parseCast();
    ExprPtr parseFactor();
    ExprPtr parseUnary();
    ExprPtr parseReference (bool resolve);
    ExprPtr parseReferenceWithSuffixes();
    ExprPtr parseMemberAccess (ExprPtr e);
    ExprPtr parseSubscript (ExprPtr e);
    ExprPtr parseCall (ExprPtr e);
    ExprPtr parseLiteral (bool negate);
    ExprPtr parseAssignmentOrExpression();

    /** Records the node's height above its children; fails past maxExpressionHeight. */
    ExprPtr limitHeight (Operations::Expression* e);

    BaseCompiler* getCompiler() const { return compiler.get(); }
    NamespaceHandler& getNamespaceHandler() const;

    /** "{" literals or nested lists, comma separated, "}". */
    InitialiserList::Ptr parseInitialiserList();

    /** Counts one level of nesting for its lifetime. */
    struct DepthGuard
    {
        DepthGuard (ParserHelpers::TokenIterator& it, int& depth);
        ~DepthGuard() { --counter; }

        int& counter;
        JUCE_DECLARE_NON_COPYABLE (DepthGuard)
    };

    /** "<" integer ">" right before "(" after a member name: the template
        arguments of the member call that follows. */
    bool parseCallTemplateArguments (TemplateParameterList& arguments);

    juce::WeakReference<BaseScope> scope;
    Symbol currentSymbol;
    TemplateParameterList pendingTemplateArguments;
    juce::WeakReference<Operations::ScopeStatementBase> currentScopeStatement;
    int nestingDepth = 0;

private:
    juce::WeakReference<BaseCompiler> compiler;
};

//==============================================================================
/** Reads a type over a copy of the parent's tokens; the parent moves on only
    when a type was read. */
class TypeParser : public ParserHelpers::TokenIterator
{
public:
    TypeParser (BlockParser& parent);

    bool matchType();
    bool matchNamespacedName();
    bool matchBuiltInType();
    bool matchComplexType();
    ComplexType::Ptr parseTemplatedType (JitTokens::TokenType word);

private:
    int parseSize();

    TokenIterator& parent;
    BlockParser& blockParser;
    QualifiedId currentName;
    NamespaceHandler& handler;
};

/** Reads a name ("a", "a::b") over a copy of the parent's tokens and moves
    the parent past it. A one-part name is taken in the current namespace, a
    longer one from the root. */
class SymbolParser : public ParserHelpers::TokenIterator
{
public:
    SymbolParser (ParserHelpers::TokenIterator& parent, NamespaceHandler& handler);

    Symbol parseNewSymbol (NamespaceHandler::SymbolType kind);
    Symbol parseExistingSymbol (bool typeMustBeKnown);

    /** Reads the name, then resolves it (a failure is an error). */
    void parseResolvedName();
    /** Reads the name without resolving it. */
    void parseQualifiedName();
    /** Reads the name and resolves it when it can. */
    void parseTypeName();

    QualifiedId currentName;

private:
    void readName();

    ParserHelpers::TokenIterator& parent;
    NamespaceHandler& handler;
};

//==============================================================================
/** Reads the statements of one function body into a syntax tree. */
class FunctionParser : public BlockParser
{
public:
    using BlockParser::BlockParser;

    StatementPtr parseStatement() override;

    /** Adds the implicit returns; a value-returning body ending in an if
        without else fails with "Not all paths return a value". */
    void finaliseSyntaxTree (SyntaxTree* tree) override;

    StatementPtr parseIfStatement();
    StatementPtr parseLoopStatement();
    StatementPtr parseVariableDefinition();
    StatementPtr parseComplexTypeLocal();
    juce::ReferenceCountedObjectPtr<Operations::StatementBlock> parseStatementBlock();
    juce::ReferenceCountedObjectPtr<Operations::StatementBlock> parseLoopBody();

    /** Reads the statements into the tree and finalises it: a body in braces
        up to its closing brace, else up to the end of the text. */
    void parseFunctionBody (SyntaxTree* tree, bool inBraces = false);

private:
    void parseUsingAlias();

    /** The scope of a block or loop that starts here: one of its own also when
        another one starts on the same line (a number is appended), and the
        same one when the same text is parsed again. */
    QualifiedId createScopeId (const QualifiedId& parent);

    std::map<juce::String, int> scopesOnLine;
};

} // namespace jit
} // namespace tamo
