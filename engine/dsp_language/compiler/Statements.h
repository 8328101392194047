#pragma once

#include "engine/dsp_language/compiler/BaseCompiler.h"
#include "engine/dsp_language/compiler/OptimizationPasses.h"
#include "engine/dsp_language/frontend/FunctionClass.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace tamo
{
namespace jit
{

class BaseScope;

namespace Operations
{

class Expression;

//==============================================================================
/** A node of a syntax tree. A parent owns its children in order; a child
    refers to its parent weakly. The compiler runs the tree pass by pass by
    calling process on the root; each kind acts on the passes it cares about.

    Built and processed by the compiling thread; reference counts are atomic,
    so a finished tree may be released elsewhere.
*/
class Statement : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Statement>;
    using Location = ParserHelpers::CodeLocation;

    explicit Statement (Location l);
    ~Statement() override;

    /** Format 0 is the tree dump, format 1 the code text; empty by default. */
    virtual juce::String toString (int format) const { juce::ignoreUnused (format); return {}; }
    virtual TypeDesc getTypeInfo() const = 0;

    /** Records compiler, scope and pass (for a node still in its parent) and
        offers the node to the current optimisation pass in stages 3, 8, 12. */
    virtual void process (BaseCompiler* compiler, BaseScope* scope);

    virtual bool hasSideEffect() const { return false; }
    virtual size_t getRequiredByteSize (BaseCompiler* compiler, BaseScope* scope) const;
    virtual Ptr clone (Location l) const = 0;
    virtual juce::Identifier getStatementId() const = 0;

    /** A tree of the statement id with "Line" and the children's trees. */
    virtual juce::ValueTree toValueTree() const;

    virtual bool isConstExpr() const { return false; }

    /** The node as an expression, or null (cheaper than a cast). */
    virtual Expression* asExpression() noexcept { return nullptr; }

    //==============================================================================
    [[noreturn]] void throwError (const juce::String& message) const { location.throwError (message); }

    /** "Line " + line + ": " + text at the level, when the compiler has a logger. */
    void logMessage (BaseCompiler* compiler, BaseCompiler::MessageType level, const juce::String& text) const;
    void warn (const juce::String& text) const { logMessage (currentCompiler, BaseCompiler::WarningMessage, text); }
    void traceOptimisation (const juce::String& text) const { logMessage (currentCompiler, BaseCompiler::VerboseProcessMessage, text); }

    /** Puts the new statement in this node's place in its parent; gives this
        node (kept alive), or null when it has no parent or is not found there. */
    Ptr replaceInParent (Ptr newStatement);

    /** Stores the new child at the index and detaches the previous one, which
        is returned; null and no change for an index without a child. */
    Ptr replaceChildAt (int index, Ptr newStatement);

    /** Appends (or inserts first) the statement and makes this node its parent. */
    void addStatement (Ptr s, bool addFirst = false);

    bool isBlockLevelStatement() const;

    /** Depth first, parent before children; stops at the first node the
        callback answers true for and then answers true. */
    bool forEachRecursive (const std::function<bool (Ptr)>& callback);

    /** Clones every child at the new parent's location into it. */
    void cloneChildren (Ptr newParent) const;

    /** process on each child; the count is taken once. */
    void processAllChildren (BaseCompiler* compiler, BaseScope* scope);

    int getNumChildStatements() const noexcept { return childStatements.size(); }
    Ptr getChildStatement (int index) const { return childStatements[index]; }
    Statement* getParent() const { return parent.get(); }
    int indexOfChild (const Statement* child) const;

    Location location;
    BaseCompiler* currentCompiler = nullptr;
    BaseScope* currentScope = nullptr;
    int currentPass = -1;

protected:
    juce::WeakReference<Statement> parent;
    juce::ReferenceCountedArray<Statement> childStatements;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (Statement)
};

//==============================================================================
/** A statement with a value. */
class Expression : public Statement
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Expression>;

    explicit Expression (Location l) : Statement (l) {}

    Expression* asExpression() noexcept override { return this; }

    /** The base step, then every child (the count read again after each). */
    void process (BaseCompiler* compiler, BaseScope* scope) override;

    /** The Immediate's value for a constant expression, else an empty value. */
    virtual TypedValue getConstExprValue() const;

    /** Pointer for a complex type, else the type id. */
    int getType() const { return getTypeInfo().getEffectiveType(); }

    Ptr getSubExpr (int index) const;

    /** The type in which two operands meet: an int meets the other side's
        type; float meets double in double, unless the double side is a
        constant, which takes float. Complex or non-arithmetic: the first. */
    static TypeDesc promoteTypes (const TypeDesc& a, bool aIsConstant, const TypeDesc& b, bool bIsConstant);

    /** Makes the children from the offset agree with the expected type (a void
        or dynamic one is the operands' types met with promoteTypes, in
        order) and gives the result. */
    TypeDesc unifyChildTypes (int offset, TypeDesc expectedType);

    /** Fits one child to the expected type: retypes constants, inserts a
        Cast, or fails with "Can't cast <child> to <expected>". */
    TypeDesc coerceChild (int index, TypeDesc expectedType);

    void setComment (const juce::String& text) { comment = text; }
    const juce::String& getComment() const noexcept { return comment; }

    /** The height of the tree below this node when it was parsed (a leaf is 1). */
    int parsedHeight = 1;

protected:
    juce::String comment;
};

//==============================================================================
/** The base of a block or a whole function body: its path and return type. */
class ScopeStatementBase
{
public:
    explicit ScopeStatementBase (const QualifiedId& p) : path (p) {}
    virtual ~ScopeStatementBase() = default;

    QualifiedId getPath() const { return path; }
    void setReturnType (const TypeDesc& t) { returnType = t; }
    TypeDesc getReturnType() const { return returnType; }

    /** A complex type or an id other than dynamic. */
    bool hasReturnType() const { return returnType.isComplexType() || returnType.getType() != Types::Dynamic; }

    /** From the statement upwards, the first scope statement with a return type. */
    static ScopeStatementBase* findReturnScope (Statement* s);

protected:
    TypeDesc returnType;
    QualifiedId path;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScopeStatementBase)
};

/** A node that names a symbol. */
class SymbolStatement
{
public:
    virtual ~SymbolStatement() = default;
    virtual Symbol getSymbol() const = 0;

    /** A global function class of the symbol's id, else (below the global
        scope) the root data's inner class of that id, else null. */
    FunctionClass* getFunctionClassForSymbol (BaseScope* scope) const;

    /** A function class was found and it is not a complex type's own. */
    bool isApiClass (BaseScope* scope) const;
};

/** A node whose children are condition, true branch and optional false branch. */
class BranchingStatement
{
public:
    virtual ~BranchingStatement() = default;

    Statement::Ptr getTrueBranch() const;
    Statement::Ptr getFalseBranch() const;

protected:
    virtual const Statement& asStatement() const = 0;
};

//==============================================================================
/** A block of statements; a copied function body is marked as inlined. */
class StatementBlock : public Expression,
                       public ScopeStatementBase
{
public:
    StatementBlock (Location l, const QualifiedId& p, bool inlinedFunction = false)
        : Expression (l), ScopeStatementBase (p), isInlinedFunction (inlinedFunction) {}

    TypeDesc getTypeInfo() const override { return returnType; }
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;
    size_t getRequiredByteSize (BaseCompiler* compiler, BaseScope* scope) const override;

    const bool isInlinedFunction;
};

class Noop : public Expression
{
public:
    explicit Noop (Location l) : Expression (l) {}

    TypeDesc getTypeInfo() const override { return TypeDesc (Types::Void); }
    Statement::Ptr clone (Location l) const override { return new Noop (l); }
    juce::Identifier getStatementId() const override;
};

/** A constant. */
class Immediate : public Expression
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Immediate>;

    Immediate (Location l, const TypedValue& value) : Expression (l), v (value) {}

    TypeDesc getTypeInfo() const override { return TypeDesc (v.getType()); }
    Statement::Ptr clone (Location l) const override { return new Immediate (l, v); }
    juce::Identifier getStatementId() const override;
    juce::ValueTree toValueTree() const override;
    bool isConstExpr() const override { return true; }
    TypedValue getConstExprValue() const override { return v; }

    TypedValue v;
};

/** A use of a variable; constant when its symbol holds a constant value. */
class VariableReference : public Expression,
                          public SymbolStatement
{
public:
    VariableReference (Location l, const Symbol& s) : Expression (l), id (s) {}

    TypeDesc getTypeInfo() const override { return id.typeInfo; }
    Statement::Ptr clone (Location l) const override { return new VariableReference (l, id); }
    juce::Identifier getStatementId() const override;
    juce::ValueTree toValueTree() const override;
    bool isConstExpr() const override { return id.constExprValue.getType() != Types::Void; }
    TypedValue getConstExprValue() const override { return id.constExprValue; }
    Symbol getSymbol() const override { return id; }

    Symbol id;
};

/** Converts its one child to the target type. */
class Cast : public Expression
{
public:
    Cast (Location l, Expression::Ptr source, const TypeDesc& target);

    TypeDesc getTypeInfo() const override { return targetType; }
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;

    /** Adds "Source" and "Target", the type names. */
    juce::ValueTree toValueTree() const override;

    TypeDesc targetType;
};

} // namespace Operations

//==============================================================================
/** The root of one parsed function body. */
class SyntaxTree : public Operations::Statement,
                   public Operations::ScopeStatementBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SyntaxTree>;

    SyntaxTree (Location l, const QualifiedId& scopeId) : Statement (l), ScopeStatementBase (scopeId) {}

    TypeDesc getTypeInfo() const override { return returnType; }

    /** The base step, then every child (the count read again before each). */
    void process (BaseCompiler* compiler, BaseScope* scope) override;

    size_t getRequiredByteSize (BaseCompiler* compiler, BaseScope* scope) const override;

    /** A StatementBlock marked as inlined function with copies of the children. */
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;

    /** 0: dump(); 1: "{" + each child's code text and ";\n" + "}"; else empty. */
    juce::String toString (int format) const override;

    /** One line per node, depth first: the line number (two digits at least),
        a blank, depth + 1 dashes, the statement id, ": " and the properties
        other than "Line" as name=value, separated by ", ". */
    juce::String dump() const;
};

} // namespace jit
} // namespace tamo
