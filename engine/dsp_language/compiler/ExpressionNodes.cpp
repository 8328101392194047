/*
 * Builds the syntax-tree nodes for operators, calls, branches, loops and memory access, and gives
 * them their types, copies and debug trees. Children are found by position, so the order in which
 * a constructor adds them is a contract with the methods that read them. Types that depend on a
 * child are looked up on demand and fall back to Dynamic when that child is missing. Copies are
 * mostly made by building a childless node with the same plain fields and then cloning the
 * children into it; fields that a constructor does not take have to be copied by hand.
 */
#include "engine/dsp_language/compiler/ExpressionNodes.h"

namespace tamo
{
namespace jit
{
namespace Operations
{

// The identifier is a function-local static, so it is built on the first call and shared by every
// node of the class.
#define OV_TAMO_NODE_ID(cls, text) \
    juce::Identifier cls::getStatementId() const { static const juce::Identifier id (text); return id; }

// ReturnStatement is absent from this list because its id depends on where the node sits in the
// tree.
OV_TAMO_NODE_ID (TernaryOp, "TernaryOp")
OV_TAMO_NODE_ID (BinaryOp, "BinaryOp")
OV_TAMO_NODE_ID (Increment, "Increment")
OV_TAMO_NODE_ID (Negation, "Negation")
OV_TAMO_NODE_ID (LogicalNot, "LogicalNot")
OV_TAMO_NODE_ID (Compare, "Compare")
OV_TAMO_NODE_ID (DotOperator, "DotOperator")
OV_TAMO_NODE_ID (Subscript, "Subscript")
OV_TAMO_NODE_ID (Assignment, "Assignment")
OV_TAMO_NODE_ID (FunctionCall, "FunctionCall")
OV_TAMO_NODE_ID (IfStatement, "IfStatement")
OV_TAMO_NODE_ID (Loop, "Loop")
OV_TAMO_NODE_ID (ControlFlowStatement, "ControlFlowStatement")
OV_TAMO_NODE_ID (CastedSimd, "CastedSimd")
OV_TAMO_NODE_ID (MemoryReference, "MemoryReference")

namespace
{
// A null child leaves no placeholder, so later children move up. An if without an else has two
// children, the condition at 0 and the true branch at 1.
void addIfSet (Statement& s, Statement::Ptr child)
{
    if (child != nullptr)
        s.addStatement (child);
}

/** A new node of the same kind made by the factory, with copies of the children. */
template <typename NodeType, typename Factory>
Statement::Ptr cloneWith (const NodeType& source, Factory&& make)
{
    // The factory must pass null for every child; a child given there would end up in the copy
    // beside the cloned ones. The Ptr owns the new node before any child is copied.
    Statement::Ptr p (make());
    source.cloneChildren (p);
    return p;
}
} // namespace

//==============================================================================
TernaryOp::TernaryOp (Location l, Expression::Ptr condition, Expression::Ptr trueValue, Expression::Ptr falseValue)
    : Expression (l)
{
    addIfSet (*this, condition.get());
    addIfSet (*this, trueValue.get());
    addIfSet (*this, falseValue.get());
}

Statement::Ptr TernaryOp::clone (Location l) const
{
    // The constructor does not take the type, so it is set here; otherwise the copy would fall
    // back to the default.
    return cloneWith (*this, [&] { auto* t = new TernaryOp (l, nullptr, nullptr, nullptr); t->type = type; return t; });
}

//==============================================================================
BinaryOp::BinaryOp (Location l, Expression::Ptr left, Expression::Ptr right, JitTokens::TokenType opType)
    : Expression (l), op (opType)
{
    addIfSet (*this, left.get());
    addIfSet (*this, right.get());
}

TypeDesc BinaryOp::getTypeInfo() const
{
    // The left operand alone decides the type: with an int on the left and a float on the right
    // this reports int.
    auto left = getSubExpr (0);
    return left != nullptr ? left->getTypeInfo() : TypeDesc (Types::Dynamic);
}

Statement::Ptr BinaryOp::clone (Location l) const
{
    // Only the operator goes into the copy. hasTempRegister is not carried over from the source.
    return cloneWith (*this, [&] { return new BinaryOp (l, nullptr, nullptr, op); });
}

juce::ValueTree BinaryOp::toValueTree() const
{
    auto t = Statement::toValueTree();
    t.setProperty ("OpType", juce::String (op), nullptr);
    t.setProperty ("UseTempRegister", hasTempRegister, nullptr);
    return t;
}

//==============================================================================
UnaryOp::UnaryOp (Location l, Expression::Ptr operand) : Expression (l)
{
    addIfSet (*this, operand.get());
}

// The two flags are neighbouring bools and easy to swap: x-- is (false, true), ++x is (true,
// false).
Increment::Increment (Location l, Expression::Ptr operand, bool isPre, bool isDecrement)
    : UnaryOp (l, operand), isPrefix (isPre), isDecrementOp (isDecrement)
{
}

TypeDesc Increment::getTypeInfo() const
{
    // The result has the operand's type, whether the node is prefix or postfix.
    auto operand = getSubExpr (0);
    return operand != nullptr ? operand->getTypeInfo() : TypeDesc (Types::Dynamic);
}

Statement::Ptr Increment::clone (Location l) const
{
    return cloneWith (*this, [&] { return new Increment (l, nullptr, isPrefix, isDecrementOp); });
}

juce::ValueTree Increment::toValueTree() const
{
    auto t = Statement::toValueTree();
    t.setProperty ("IsPre", isPrefix, nullptr);
    t.setProperty ("IsDec", isDecrementOp, nullptr);
    return t;
}

//==============================================================================
Negation::Negation (Location l, Expression::Ptr operand) : Expression (l)
{
    addIfSet (*this, operand.get());
}

TypeDesc Negation::getTypeInfo() const
{
    // Changing the sign keeps the type, so a negated float reports float.
    auto operand = getSubExpr (0);
    return operand != nullptr ? operand->getTypeInfo() : TypeDesc (Types::Dynamic);
}

Statement::Ptr Negation::clone (Location l) const
{
    return cloneWith (*this, [&] { return new Negation (l, nullptr); });
}

LogicalNot::LogicalNot (Location l, Expression::Ptr operand) : Expression (l)
{
    addIfSet (*this, operand.get());
}

Statement::Ptr LogicalNot::clone (Location l) const
{
    return cloneWith (*this, [&] { return new LogicalNot (l, nullptr); });
}

//==============================================================================
Compare::Compare (Location l, Expression::Ptr left, Expression::Ptr right, JitTokens::TokenType opType)
    : Expression (l), op (opType)
{
    addIfSet (*this, left.get());
    addIfSet (*this, right.get());
}

Statement::Ptr Compare::clone (Location l) const
{
    // The operator is the node's only own state besides its two operands, so it must be passed on
    // or the copy would compare differently.
    return cloneWith (*this, [&] { return new Compare (l, nullptr, nullptr, op); });
}

juce::ValueTree Compare::toValueTree() const
{
    auto t = Statement::toValueTree();
    t.setProperty ("OpType", juce::String (op), nullptr);
    return t;
}

//==============================================================================
DotOperator::DotOperator (Location l, Expression::Ptr object, Expression::Ptr member) : Expression (l)
{
    addIfSet (*this, object.get());
    addIfSet (*this, member.get());
}

TypeDesc DotOperator::getTypeInfo() const
{
    // The type of a member access is that of the member, not of the object: a float member of a
    // complex object reports float.
    auto member = getDotChild();
    return member != nullptr ? member->getTypeInfo() : TypeDesc (Types::Dynamic);
}

Statement::Ptr DotOperator::clone (Location l) const
{
    return cloneWith (*this, [&] { return new DotOperator (l, nullptr, nullptr); });
}

//==============================================================================
Subscript::Subscript (Location l, Expression::Ptr parentExpression, Expression::Ptr index) : Expression (l)
{
    addIfSet (*this, parentExpression.get());
    addIfSet (*this, index.get());
}

Statement::Ptr Subscript::clone (Location l) const
{
    // Neither field is a constructor argument, so both are set by hand. Without them the copy
    // would lose the element type and whether the access writes.
    return cloneWith (*this, [&] {
        auto* s = new Subscript (l, nullptr, nullptr);
        s->elementType = elementType;
        s->isWriteAccess = isWriteAccess;
        return s;
    });
}

juce::ValueTree Subscript::toValueTree() const
{
    auto t = Statement::toValueTree();
    auto parentExpression = getSubExpr (0);
    t.setProperty ("Write", isWriteAccess, nullptr);
    t.setProperty ("ElementType", elementType.toString(), nullptr);
    // A missing parent expression is written as an empty string, so an incomplete node can still
    // be dumped.
    t.setProperty ("ParentType", parentExpression != nullptr ? parentExpression->getTypeInfo().toString() : juce::String(), nullptr);
    return t;
}

//==============================================================================
Assignment::Assignment (Location l, Expression::Ptr target, JitTokens::TokenType type,
                        Expression::Ptr value, bool firstAssignment)
    : Expression (l), assignmentType (type), isFirstAssignment (firstAssignment)
{
    // The value is added before the target, the reverse of the parameter order. For x = 5 child 0
    // is the 5 and child 1 is x, and getTypeInfo and getTargetVariable rely on index 1 being the
    // target.
    addIfSet (*this, value.get());
    addIfSet (*this, target.get());
}

TypeDesc Assignment::getTypeInfo() const
{
    // An assignment has the type of what it writes to, whatever the type of the value.
    auto target = getSubExpr (1);
    return target != nullptr ? target->getTypeInfo() : TypeDesc (Types::Dynamic);
}

VariableReference* Assignment::getTargetVariable() const
{
    // Null when the target is missing or is not a plain variable, so callers must test the result.
    return dynamic_cast<VariableReference*> (getChildStatement (1).get());
}

Statement::Ptr Assignment::clone (Location l) const
{
    return cloneWith (*this, [&] { return new Assignment (l, nullptr, assignmentType, nullptr, isFirstAssignment); });
}

juce::ValueTree Assignment::toValueTree() const
{
    auto t = Statement::toValueTree();
    t.setProperty ("First", isFirstAssignment, nullptr);
    t.setProperty ("AssignmentType", juce::String (assignmentType), nullptr);
    return t;
}

//==============================================================================
FunctionCall::FunctionCall (Location l, Expression::Ptr nameExpression, const Symbol& function,
                            const juce::Array<TypeDesc>& templateParameters)
    : Expression (l), functionId (function.id), returnType (function.typeInfo),
      templateParameterTypes (templateParameters)
{
    // Only a dot expression supplies an object. Its left side is taken over, and the dot node
    // itself does not become a child, because the function is already identified by the symbol.
    if (auto* dot = dynamic_cast<DotOperator*> (nameExpression.get()))
        attachObject (dot->getDotParent());
}

void FunctionCall::attachObject (Expression::Ptr object)
{
    // Null is accepted so that callers can pass on an absent object without a test of their own.
    if (object == nullptr)
        return;

    // The object is kept twice: as a child, so that it belongs to the tree, and in this field, so
    // that it can be told apart from the arguments.
    objectExpression = object;
    addStatement (object.get(), true);
}

Statement::Ptr FunctionCall::clone (Location l) const
{
    // Id and return type are packed into a symbol again because the constructor reads both from
    // one.
    Symbol s (functionId, returnType);
    auto* c = new FunctionCall (l, nullptr, s, templateParameterTypes);
    Statement::Ptr p (c);
    c->templateArguments = templateArguments;

    // cloneWith would not do here: cloning the child list alone would leave objectExpression null
    // in the copy. Attaching the cloned object sets the field and the child together.
    if (objectExpression != nullptr)
        c->attachObject (dynamic_cast<Expression*> (objectExpression->clone (l).get()));

    // The arguments too: an inlined body must keep the calls it makes whole.
    for (int i = 0; i < getNumArguments(); ++i)
        c->addArgument (dynamic_cast<Expression*> (argumentAt (i)->clone (l).get()));

    return p;
}

juce::String FunctionCall::getCallTypeName (int type)
{
    // The position of a name is the numeric call type, so the order must follow those values: 0
    // gives Unresolved and 3 gives RootFunction. Values outside 0 to 6 give an empty string.
    static const char* names[] = { "Unresolved", "MemberFunction", "ExternalObjectFunction", "RootFunction",
                                   "GlobalFunction", "ApiFunction", "NativeTypeCall" };
    return type >= 0 && type < (int) juce::numElementsInArray (names) ? juce::String (names[type]) : juce::String();
}

juce::ValueTree FunctionCall::toValueTree() const
{
    auto t = Statement::toValueTree();
    juce::StringArray args;

    // Lists the argument types only; the object of a member call does not appear in the signature.
    // Two arguments of types int and float end up as "(int, float)".
    for (int i = 0; i < getNumArguments(); ++i)
        if (auto a = argumentAt (i))
            args.add (a->getTypeInfo().toString());

    t.setProperty ("Signature", returnType.toString() + " " + functionId.toString() + "(" + args.joinIntoString (", ") + ")", nullptr);
    t.setProperty ("CallType", getCallTypeName (callType), nullptr);
    return t;
}

//==============================================================================
ReturnStatement::ReturnStatement (Location l, Expression::Ptr value) : Expression (l)
{
    addIfSet (*this, value.get());
}

TypeDesc ReturnStatement::getTypeInfo() const
{
    // The type is the one declared by the surrounding function, not that of the returned
    // expression: returning an int literal from a float function reports float. The const_cast is
    // there because the search takes a non-const statement.
    if (auto* scope = ScopeStatementBase::findReturnScope (const_cast<ReturnStatement*> (this)))
        return scope->getReturnType();

    return TypeDesc (Types::Void);
}

juce::Identifier ReturnStatement::getStatementId() const
{
    static const juce::Identifier plain ("ReturnStatement");
    static const juce::Identifier inlined ("InlinedReturnValue");

    // The whole parent chain is searched, so plain blocks between the return and the inlined body
    // do not hide it. The answer is worked out on each call because it changes when the statement
    // is moved into an inlined block.
    for (auto* p = getParent(); p != nullptr; p = p->getParent())
        if (auto* block = dynamic_cast<StatementBlock*> (p))
            if (block->isInlinedFunction)
                return inlined;

    return plain;
}

Statement::Ptr ReturnStatement::clone (Location l) const
{
    return cloneWith (*this, [&] { return new ReturnStatement (l, nullptr); });
}

juce::ValueTree ReturnStatement::toValueTree() const
{
    auto t = Statement::toValueTree();
    t.setProperty ("Type", getTypeInfo().toString(), nullptr);
    return t;
}

//==============================================================================
IfStatement::IfStatement (Location l, Expression::Ptr condition, Statement::Ptr trueBranch, Statement::Ptr falseBranch)
    : Statement (l)
{
    addIfSet (*this, condition.get());
    addIfSet (*this, trueBranch);
    addIfSet (*this, falseBranch);
}

void IfStatement::process (BaseCompiler* compiler, BaseScope* scope)
{
    Statement::process (compiler, scope);

    // The size is read again in each pass and the Ptr keeps the current child alive, so a child
    // may be replaced in the list while it is being processed.
    for (int i = 0; i < childStatements.size(); ++i)
        if (Statement::Ptr c = childStatements[i])
            c->process (compiler, scope);
}

Statement::Ptr IfStatement::clone (Location l) const
{
    return cloneWith (*this, [&] { return new IfStatement (l, nullptr, nullptr, nullptr); });
}

//==============================================================================
Loop::Loop (Location l, const Symbol& it, Expression::Ptr container, Statement::Ptr body)
    : Expression (l), iterator (it)
{
    // The container comes first and the body second; with a null container the body would move to
    // position 0.
    addIfSet (*this, container.get());
    addIfSet (*this, body);
}

Statement::Ptr Loop::clone (Location l) const
{
    // The iterator symbol is the only field passed on. targetKind and preloadElement are not
    // copied from the source.
    return cloneWith (*this, [&] { return new Loop (l, iterator, nullptr, nullptr); });
}

juce::ValueTree Loop::toValueTree() const
{
    // Indexed by the numeric value of targetKind, so the order must match it: 1 gives Span, 2
    // gives Block. A further kind needs a name here and a higher limit in the range check below,
    // or it is written as an empty string.
    static const char* const kindNames[] = { "Undefined", "Span", "Block", "CustomObject" };

    auto t = Statement::toValueTree();
    const auto kind = (int) targetKind;
    t.setProperty ("LoopType", kind >= 0 && kind < 4 ? kindNames[kind] : "", nullptr);
    t.setProperty ("LoadIterator", preloadElement, nullptr);
    t.setProperty ("Iterator", iterator.toString(), nullptr);
    return t;
}

//==============================================================================
CastedSimd::CastedSimd (Location l, Expression::Ptr source) : Expression (l)
{
    addIfSet (*this, source.get());
}

Statement::Ptr CastedSimd::clone (Location l) const
{
    auto* c = new CastedSimd (l, nullptr);
    Statement::Ptr p (c);
    // Set by hand for the same reason as in TernaryOp: the constructor takes only the source
    // expression.
    c->type = type;
    cloneChildren (p);
    return p;
}

//==============================================================================
MemoryReference::MemoryReference (Location l, Expression::Ptr base, const TypeDesc& t, int o)
    : Expression (l), type (t), offset (o)
{
    // The base is the only child. Type and offset are given rather than derived from it, so copies
    // of one base can serve as references to different elements, for example at offsets 0 and 16.
    addIfSet (*this, base.get());
}

Statement::Ptr MemoryReference::clone (Location l) const
{
    return cloneWith (*this, [&] { return new MemoryReference (l, nullptr, type, offset); });
}

juce::ValueTree MemoryReference::toValueTree() const
{
    auto t = Statement::toValueTree();
    // The offset is written even when it is 0, so a reference to the first element shows it too.
    t.setProperty ("Offset", offset, nullptr);
    return t;
}

} // namespace Operations
} // namespace jit
} // namespace tamo
