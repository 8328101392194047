#pragma once

#include "engine/dsp_language/compiler/Statements.h"

namespace tamo
{
namespace jit
{
namespace Operations
{

/** condition ? a : b; children condition, true value, false value. */
class TernaryOp : public Expression,
                  public BranchingStatement
{
public:
    TernaryOp (Location l, Expression::Ptr condition, Expression::Ptr trueValue, Expression::Ptr falseValue);

    TypeDesc getTypeInfo() const override { return type; }
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;

    TypeDesc type { Types::Dynamic };

protected:
    const Statement& asStatement() const override { return *this; }
};

/** Two operands and an operator token; its type is the left operand's. */
class BinaryOp : public Expression
{
public:
    BinaryOp (Location l, Expression::Ptr left, Expression::Ptr right, JitTokens::TokenType opType);

    TypeDesc getTypeInfo() const override;
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;
    juce::ValueTree toValueTree() const override;

    bool isLogicOp() const noexcept { return op == JitTokens::logicalAnd || op == JitTokens::logicalOr; }

    JitTokens::TokenType op;
    bool hasTempRegister = false;
};

/** One operand, added by the constructor. */
class UnaryOp : public Expression
{
public:
    UnaryOp (Location l, Expression::Ptr operand);
};

class Increment : public UnaryOp
{
public:
    Increment (Location l, Expression::Ptr operand, bool isPre, bool isDecrement);

    TypeDesc getTypeInfo() const override;
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;
    juce::ValueTree toValueTree() const override;
    bool hasSideEffect() const override { return true; }

    bool isPrefix;
    bool isDecrementOp;
};

/** Unary minus of one expression. */
class Negation : public Expression
{
public:
    Negation (Location l, Expression::Ptr operand);

    TypeDesc getTypeInfo() const override;
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;
};

/** The int truth value of a negated condition. */
class LogicalNot : public Expression
{
public:
    LogicalNot (Location l, Expression::Ptr operand);

    TypeDesc getTypeInfo() const override { return TypeDesc (Types::Integer); }
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;
};

/** A comparison giving the int 0 or 1. */
class Compare : public Expression
{
public:
    Compare (Location l, Expression::Ptr left, Expression::Ptr right, JitTokens::TokenType opType);

    TypeDesc getTypeInfo() const override { return TypeDesc (Types::Integer); }
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;
    juce::ValueTree toValueTree() const override;

    JitTokens::TokenType op;
};

/** object.member; children object, member reference. */
class DotOperator : public Expression
{
public:
    DotOperator (Location l, Expression::Ptr object, Expression::Ptr member);

    TypeDesc getTypeInfo() const override;
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;

    Expression::Ptr getDotParent() const { return getSubExpr (0); }
    Expression::Ptr getDotChild() const { return getSubExpr (1); }
};

/** parent[index]; children parent, index. */
class Subscript : public Expression
{
public:
    Subscript (Location l, Expression::Ptr parentExpression, Expression::Ptr index);

    TypeDesc getTypeInfo() const override { return elementType; }
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;
    juce::ValueTree toValueTree() const override;

    TypeDesc elementType { Types::Dynamic };
    bool isWriteAccess = false;
};

/** target op= value; children value, target (the value first, as it is evaluated first). */
class Assignment : public Expression
{
public:
    Assignment (Location l, Expression::Ptr target, JitTokens::TokenType assignmentType,
                Expression::Ptr value, bool firstAssignment);

    TypeDesc getTypeInfo() const override;
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;
    juce::ValueTree toValueTree() const override;
    bool hasSideEffect() const override { return true; }

    /** The target as a variable reference, or null for a member or element target. */
    VariableReference* getTargetVariable() const;

    JitTokens::TokenType assignmentType;
    bool isFirstAssignment;
};

/** A call: the object of a member call first, then the arguments. */
class FunctionCall : public Expression
{
public:
    enum CallType
    {
        Unresolved = 0,
        MemberFunction,
        ExternalObjectFunction,
        RootFunction,
        GlobalFunction,
        ApiFunction,
        NativeTypeCall
    };

    FunctionCall (Location l, Expression::Ptr nameExpression, const Symbol& function,
                  const juce::Array<TypeDesc>& templateParameters = {});

    TypeDesc getTypeInfo() const override { return returnType; }
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;
    juce::ValueTree toValueTree() const override;
    bool hasSideEffect() const override { return true; }

    void attachObject (Expression::Ptr object);
    void addArgument (Expression::Ptr argument) { addStatement (argument.get()); }
    Expression::Ptr argumentAt (int index) const { return getSubExpr (objectExpression != nullptr ? index + 1 : index); }
    int getNumArguments() const { return getNumChildStatements() - (objectExpression != nullptr ? 1 : 0); }

    static juce::String getCallTypeName (int type);

    CallType callType = Unresolved;
    QualifiedId functionId;
    TypeDesc returnType;
    juce::Array<TypeDesc> templateParameterTypes;
    Expression::Ptr objectExpression;

    /** Written after the member name: "x.get<1>()". */
    TemplateParameterList templateArguments;

    /** The matched function (with its native pointer once known), and the
        class it came from when the call made one. */
    FunctionDesc function;
    FunctionClass::Ptr functionClass;

    /** The listing's comment of the call; the function's signature when empty. */
    juce::String listingComment;

    /** A member function called from a member function of its struct without
        an object: the caller's object is passed on. */
    bool passesOwnObject = false;
};

/** return [value]; child 0 is the value. */
class ReturnStatement : public Expression
{
public:
    ReturnStatement (Location l, Expression::Ptr value);

    /** The return type of the enclosing return scope, void outside one. */
    TypeDesc getTypeInfo() const override;
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;
    juce::ValueTree toValueTree() const override;
    bool hasSideEffect() const override { return true; }

    bool isVoid() const { return getNumChildStatements() == 0; }
};

/** if (condition) a [else b]. */
class IfStatement : public Statement,
                    public BranchingStatement
{
public:
    IfStatement (Location l, Expression::Ptr condition, Statement::Ptr trueBranch, Statement::Ptr falseBranch);

    TypeDesc getTypeInfo() const override { return TypeDesc (Types::Void); }
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;
    bool hasSideEffect() const override { return true; }

    /** The base step, then every child (the count read again before each). */
    void process (BaseCompiler* compiler, BaseScope* scope) override;

protected:
    const Statement& asStatement() const override { return *this; }
};

/** for (type name : container) body; children container, body. The type
    check settles the iterator's type and the container's kind, and whether
    each element is read before the body runs and written back after it. */
class Loop : public Expression
{
public:
    /** What the loop walks over. */
    enum TargetKind
    {
        Undefined = 0,
        Span,
        Dyn,
        Block
    };

    Loop (Location l, const Symbol& iterator, Expression::Ptr container, Statement::Ptr body);

    TypeDesc getTypeInfo() const override { return TypeDesc (Types::Dynamic); }
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;

    /** Adds "LoopType" ("Undefined", "Span", "Block" for a dyn, "CustomObject"
        for a block), "LoadIterator" and "Iterator". */
    juce::ValueTree toValueTree() const override;
    bool hasSideEffect() const override { return true; }

    Expression::Ptr getTarget() const { return getSubExpr (0); }
    Statement::Ptr getBody() const { return getChildStatement (1); }

    Symbol iterator;
    bool preloadElement = true;
    TargetKind targetKind = Undefined;

    /** Whether the body writes the iterator (set with the types). */
    bool writesIterator = false;
};

/** The view of a span of floats as a span of float4 (four floats each) over
    the same memory; its one child is the span. */
class CastedSimd : public Expression
{
public:
    CastedSimd (Location l, Expression::Ptr source);

    TypeDesc getTypeInfo() const override { return type; }
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;

    TypeDesc type { Types::Dynamic };
};

/** The value of the given type at a fixed byte offset inside the object its
    one child names (an element of a container, a member of a record). */
class MemoryReference : public Expression
{
public:
    MemoryReference (Location l, Expression::Ptr base, const TypeDesc& type, int offset);

    TypeDesc getTypeInfo() const override { return type; }
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;

    /** Adds "Offset". */
    juce::ValueTree toValueTree() const override;

    TypeDesc type;
    int32_t offset;
};

/** break or continue. */
class ControlFlowStatement : public Expression
{
public:
    ControlFlowStatement (Location l, bool isBreakStatement) : Expression (l), isBreak (isBreakStatement) {}

    TypeDesc getTypeInfo() const override { return TypeDesc (Types::Void); }
    Statement::Ptr clone (Location l) const override { return new ControlFlowStatement (l, isBreak); }
    juce::Identifier getStatementId() const override;
    bool hasSideEffect() const override { return true; }

    const bool isBreak;
};

} // namespace Operations
} // namespace jit
} // namespace tamo
