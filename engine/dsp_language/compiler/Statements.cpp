/*
 * Implements how syntax tree nodes are linked, processed, fitted to a common type, copied and
 * dumped as text. Processing starts at the root and goes down: a node first does the base step,
 * which records compiler, scope and pass and may hand it to the current optimisation, and then its
 * children follow. Types are settled from the parent, where unifyChildTypes finds a common type
 * and coerceChild fits the children to it, swapping in constants or Cast nodes where needed. Since
 * nodes may be swapped during a walk, the process loops go by index and hold a counted pointer to
 * the current child.
 */
#include "engine/dsp_language/compiler/Statements.h"

#include "engine/dsp_language/compiler/Scopes.h"

#include <cmath>

namespace tamo
{
namespace jit
{
namespace Operations
{

// The function-local static builds the Identifier once per class. StatementBlock defines its own
// version because it chooses between two ids.
#define OV_TAMO_STATEMENT_ID(cls, text) \
    juce::Identifier cls::getStatementId() const { static const juce::Identifier id (text); return id; }

OV_TAMO_STATEMENT_ID (Noop, "Noop")
OV_TAMO_STATEMENT_ID (Immediate, "Immediate")
OV_TAMO_STATEMENT_ID (VariableReference, "VariableReference")
OV_TAMO_STATEMENT_ID (Cast, "Cast")

//==============================================================================
Statement::Statement (Location l) : location (l) {}

Statement::~Statement()
{
    // Weak references to this node turn null before the children are released, so a child that
    // outlives it reads a null parent instead of a dangling one.
    masterReference.clear();
    childStatements.clear();
}

void Statement::process (BaseCompiler* compiler, BaseScope* scope)
{
    auto* p = parent.get();

    // A node without a parent records nothing, so its currentCompiler stays as it was and warn()
    // on a node never processed stays silent.
    if (p == nullptr)
        return;

    currentCompiler = compiler;
    currentScope = scope;
    currentPass = compiler->getCurrentPass();

    // Having a parent pointer is not enough: replaceInParent leaves the old node's pointer set, so
    // membership in the parent's list is what shows that the node is still part of the tree.
    if (BaseCompiler::isOptimizationPass (currentPass) && p->indexOfChild (this) >= 0
        && compiler->getCurrentOptimization() != nullptr)
        compiler->executeOptimization (this, scope);
}

size_t Statement::getRequiredByteSize (BaseCompiler*, BaseScope*) const
{
    // Does not look at the children. StatementBlock and SyntaxTree override this to add up theirs,
    // so a node kind that needs memory, or holds children that do, has to override it too.
    return 0;
}

juce::ValueTree Statement::toValueTree() const
{
    juce::ValueTree v (getStatementId());
    v.setProperty ("Line", location.getLine(), nullptr);

    for (auto* c : childStatements)
        v.appendChild (c->toValueTree(), nullptr);

    return v;
}

void Statement::logMessage (BaseCompiler* compiler, BaseCompiler::MessageType level, const juce::String& text) const
{
    // A null compiler is accepted because currentCompiler is null until the node has been
    // processed.
    if (compiler == nullptr || ! compiler->hasLogger())
        return;

    compiler->logMessage (level, "Line " + juce::String (location.getLine()) + ": " + text);
}

int Statement::indexOfChild (const Statement* child) const
{
    for (int i = 0; i < childStatements.size(); ++i)
        if (childStatements.getUnchecked (i) == child)
            return i;

    return -1;
}

Statement::Ptr Statement::replaceInParent (Ptr newStatement)
{
    auto* p = parent.get();

    if (p == nullptr)
        return nullptr;

    const auto index = p->indexOfChild (this);

    if (index < 0)
        return nullptr;

    // The parent's list may hold the last reference, so set() could delete this node in the middle
    // of the method. The new statement must not be null, as its parent is written right after.
    Ptr keepAlive (this);
    p->childStatements.set (index, newStatement);
    newStatement->parent = p;
    return keepAlive;
}

Statement::Ptr Statement::replaceChildAt (int index, Ptr newStatement)
{
    if (! juce::isPositiveAndBelow (index, childStatements.size()))
        return nullptr;

    Ptr previous = childStatements[index];
    childStatements.set (index, newStatement);
    newStatement->parent = this;

    // If the new statement has already adopted the previous child, for example as a wrapper around
    // it, the child's parent is the wrapper and must be kept.
    if (previous->parent.get() == this)
        previous->parent = nullptr;

    return previous;
}

// Does not remove the statement from a former parent's list; a caller that moves a node has to do
// that first, as coerceChild does with replaceChildAt.
void Statement::addStatement (Ptr s, bool addFirst)
{
    if (addFirst)
        childStatements.insert (0, s);
    else
        childStatements.add (s);

    s->parent = this;
}

bool Statement::isBlockLevelStatement() const
{
    auto* p = parent.get();
    return dynamic_cast<StatementBlock*> (p) != nullptr || dynamic_cast<SyntaxTree*> (p) != nullptr;
}

bool Statement::forEachRecursive (const std::function<bool (Ptr)>& callback)
{
    // The callback may take this node out of the tree, so it is held until its children have been
    // visited. The child count is read again on each round for the same reason.
    Ptr keepAlive (this);

    if (callback (this))
        return true;

    for (int i = 0; i < childStatements.size(); ++i)
        if (Ptr c = childStatements[i])
            if (c->forEachRecursive (callback))
                return true;

    return false;
}

void Statement::cloneChildren (Ptr newParent) const
{
    // Copies take the new parent's location, not that of their source, so a whole cloned subtree
    // reports the one line it was cloned to.
    for (auto* c : childStatements)
        newParent->addStatement (c->clone (newParent->location));
}

void Statement::processAllChildren (BaseCompiler* compiler, BaseScope* scope)
{
    // Children appended during the run are not visited. If the list shrinks instead, the index
    // operator gives null past the end and the round is skipped.
    const auto numChildren = childStatements.size();

    for (int i = 0; i < numChildren; ++i)
        if (Ptr c = childStatements[i])
            c->process (compiler, scope);
}

//==============================================================================
void Expression::process (BaseCompiler* compiler, BaseScope* scope)
{
    Statement::process (compiler, scope);

    // The loop runs even if the base step has just replaced this node. A child that replaces
    // itself is kept alive by c, and its replacement at the same index is not visited by this
    // loop.
    for (int i = 0; i < childStatements.size(); ++i)
        if (Statement::Ptr c = childStatements[i])
            c->process (compiler, scope);
}

TypedValue Expression::getConstExprValue() const
{
    return {};
}

Expression::Ptr Expression::getSubExpr (int index) const
{
    // Null both for an index out of range and for a child that is not an expression, so callers
    // have to test the result.
    auto* c = childStatements[index].get();
    return c != nullptr ? c->asExpression() : nullptr;
}

namespace
{
bool isIntConstant (const Expression& e)
{
    return e.isConstExpr() && ! e.getTypeInfo().isComplexType() && e.getTypeInfo().getType() == Types::Integer;
}

/** An int constant that the floating type holds exactly. */
bool convertsExactly (const TypedValue& v, int floatingType)
{
    const auto d = (double) v.toInt();
    // The round trip shows the loss: 16777216 comes back from float unchanged, while 16777217
    // comes back as 16777216 and gives false.
    return floatingType == Types::Double || (double) (float) d == d;
}
} // namespace

TypeDesc Expression::promoteTypes (const TypeDesc& a, bool aIsConstant, const TypeDesc& b, bool bIsConstant)
{
    if (a.isComplexType() || b.isComplexType())
        return a;

    const auto x = a.getType(), y = b.getType();

    if (! TypeHelpers::isNumeric (x) || ! TypeHelpers::isNumeric (y))
        return a;

    // The result is built from the type id alone, so modifiers such as const on the operands are
    // not carried over.
    if (x == y)
        return TypeDesc (x);

    if (x == Types::Integer)
        return TypeDesc (y);

    if (y == Types::Integer)
        return TypeDesc (x);

    // Here the types differ and neither is int. A float variable with the constant 2.0 meets in
    // float, so a plain literal does not widen the calculation; with a double variable it meets in
    // double.
    const bool doubleSideIsConstant = x == Types::Double ? aIsConstant : bIsConstant;
    return TypeDesc (doubleSideIsConstant ? Types::Float : Types::Double);
}

TypeDesc Expression::unifyChildTypes (int offset, TypeDesc expectedType)
{
    auto result = expectedType;

    if (expectedType.getType() == Types::Void || expectedType.getType() == Types::Dynamic)
    {
        bool first = true, resultIsConstant = false;

        for (int i = offset; i < childStatements.size(); ++i)
        {
            auto e = getSubExpr (i);

            if (e == nullptr)
                continue;

            const auto t = e->getTypeInfo();

            // Complex types take no part in finding the common type; coerceChild checks them
            // against it below.
            if (t.isComplexType())
                continue;

            if (first)
            {
                result = t;
                resultIsConstant = e->isConstExpr();
                first = false;
                continue;
            }

            const auto met = promoteTypes (result, resultIsConstant, t, e->isConstExpr());

            // When the type changes, the constant flag must describe the operand that brought the
            // new type. For an int variable, the constant 2.0 and a float variable, the result
            // goes from int to constant double and then to float; without the flag it would end as
            // double.
            if (! (met == result))
                resultIsConstant = e->isConstExpr() && met.getType() == t.getType();

            result = met;
        }
    }

    for (int i = offset; i < childStatements.size(); ++i)
        result = coerceChild (i, result);

    return result;
}

TypeDesc Expression::coerceChild (int index, TypeDesc expectedType)
{
    auto child = getSubExpr (index);

    if (child == nullptr)
        return expectedType;

    const bool expectedIsDynamic = ! expectedType.isComplexType() && expectedType.getType() == Types::Dynamic;
    const auto expectedEffective = expectedType.getEffectiveType();

    if (auto* ref = dynamic_cast<VariableReference*> (child.get()))
    {
        // A constant reference is converted in place, without a Cast or a warning. The node holds
        // its own Symbol, so an int constant 3 expected as float becomes a float 3 in this
        // reference alone.
        if (! expectedIsDynamic && ref->isConstExpr() && ref->id.constExprValue.getType() != expectedEffective)
        {
            const auto number = ref->id.constExprValue.toDouble();
            ref->id.constExprValue = TypedValue (number).convertTo (expectedEffective);

            auto retyped = expectedType;
            // Constness stays that of the symbol and is not taken from the expected type.
            retyped.setConst (ref->id.typeInfo.isConst());
            ref->id.typeInfo = retyped;
            return expectedType;
        }
    }

    const auto childType = child->getTypeInfo();

    if (expectedType.getType() == Types::Void || expectedIsDynamic)
        return childType;

    if (! childType.isComplexType() && ! expectedType.isComplexType() && childType.getType() == expectedType.getType())
        return expectedType;

    // The expected type names just the pointer id, so the child's more precise complex type is
    // returned for the caller to go on with.
    if (childType.isComplexType() && ! expectedType.isComplexType() && expectedType.getType() == childType.getEffectiveType())
        return childType;

    // Complex types are compared by hash, so two separate instances describing the same type agree
    // without a cast.
    if (childType.isComplexType() && expectedType.isComplexType()
        && childType.getComplexType()->getTypeHash() == expectedType.getComplexType()->getTypeHash())
        return expectedType;

    const auto castError = "Can't cast " + childType.toString() + " to " + expectedType.toString();

    // Both sides have a say: a complex target must accept the source, and a complex source must be
    // able to become the target. throwError does not return, so what follows deals with permitted
    // casts.
    if (expectedType.isComplexType() && ! expectedType.getComplexType()->acceptsCastFrom (childType.getEffectiveType(), childType.getComplexType()))
        child->throwError (castError);

    if (childType.isComplexType() && ! childType.getComplexType()->canCastTo (expectedEffective, expectedType.getComplexType()))
        child->throwError (castError);

    // An int literal that the floating type holds exactly loses nothing.
    const bool silent = isIntConstant (*child) && TypeHelpers::isFloatingPoint (expectedEffective)
                        && dynamic_cast<Immediate*> (child.get()) != nullptr
                        && convertsExactly (child->getConstExprValue(), expectedEffective);

    // The literal 3 going to float is silent, while 16777217 going to float warns, as does an int
    // constant that is not an Immediate.
    if (! silent)
        child->logMessage (currentCompiler, BaseCompiler::WarningMessage, "Implicit cast, possible lost of data");

    if (child->isConstExpr())
    {
        // When folding gives no result, the constant is wrapped in a Cast like any other child.
        if (auto folded = ConstExprEvaluator::evalCast (child, expectedEffective))
        {
            replaceChildAt (index, folded.get());
            return expectedType;
        }
    }

    // The Cast starts without a source so that it can take the child's slot first. Replacing
    // detaches the child, and addStatement then sets the Cast as its parent; the local child
    // pointer keeps it alive in between.
    auto cast = new Cast (child->location, nullptr, TypeDesc (expectedEffective));
    Statement::Ptr castPtr (cast);
    cast->setComment ("Implicit cast");
    replaceChildAt (index, castPtr);
    cast->addStatement (child.get());
    return expectedType;
}

//==============================================================================
ScopeStatementBase* ScopeStatementBase::findReturnScope (Statement* s)
{
    // The search includes the statement itself. Scopes whose type is still dynamic are passed
    // over, but void counts as a return type and ends the search.
    for (auto* p = s; p != nullptr; p = p->getParent())
        if (auto* scope = dynamic_cast<ScopeStatementBase*> (p))
            if (scope->hasReturnType())
                return scope;

    return nullptr;
}

FunctionClass* SymbolStatement::getFunctionClassForSymbol (BaseScope* scope) const
{
    if (scope == nullptr)
        return nullptr;

    auto* outermost = scope;

    // Global function classes are looked up from the outermost scope, so they take precedence over
    // an inner class of the same id in the root data.
    while (outermost->getParent() != nullptr)
        outermost = outermost->getParent();

    const auto id = getSymbol().id;

    if (auto* global = dynamic_cast<GlobalScope*> (outermost))
        if (auto* fc = global->getGlobalFunctionClass (id))
            return fc;

    if (scope->getScopeType() == BaseScope::Global)
        return nullptr;

    if (auto* rd = scope->getRootData())
        return rd->getSubClass (id);

    return nullptr;
}

bool SymbolStatement::isApiClass (BaseScope* scope) const
{
    auto* fc = getFunctionClassForSymbol (scope);
    // ComplexType is no base of FunctionClass as used here, so the dynamic type of the object
    // decides; a class that is also a complex type is not an API class.
    return fc != nullptr && dynamic_cast<ComplexType*> (fc) == nullptr;
}

Statement::Ptr BranchingStatement::getTrueBranch() const
{
    const auto& s = asStatement();
    // Child 0 is the condition, so a true branch needs at least two children and a false branch at
    // least three.
    return s.getNumChildStatements() >= 2 ? s.getChildStatement (1) : nullptr;
}

Statement::Ptr BranchingStatement::getFalseBranch() const
{
    const auto& s = asStatement();
    return s.getNumChildStatements() >= 3 ? s.getChildStatement (2) : nullptr;
}

//==============================================================================
Statement::Ptr StatementBlock::clone (Location l) const
{
    Statement::Ptr b = new StatementBlock (l, path, isInlinedFunction);
    // The constructor does not take the return type. Without this step findReturnScope could pass
    // over the copy or stop at it with the wrong type.
    dynamic_cast<StatementBlock*> (b.get())->setReturnType (returnType);
    cloneChildren (b);
    return b;
}

juce::Identifier StatementBlock::getStatementId() const
{
    static const juce::Identifier blockId ("StatementBlock");
    static const juce::Identifier inlinedId ("InlinedFunction");
    return isInlinedFunction ? inlinedId : blockId;
}

size_t StatementBlock::getRequiredByteSize (BaseCompiler* compiler, BaseScope* scope) const
{
    size_t sum = 0;

    for (auto* c : childStatements)
        sum += c->getRequiredByteSize (compiler, scope);

    return sum;
}

juce::ValueTree Immediate::toValueTree() const
{
    auto t = Statement::toValueTree();
    t.setProperty ("Value", v.toString(), nullptr);
    return t;
}

juce::ValueTree VariableReference::toValueTree() const
{
    auto t = Statement::toValueTree();
    t.setProperty ("Symbol", id.toString(), nullptr);
    return t;
}

Cast::Cast (Location l, Expression::Ptr source, const TypeDesc& target)
    : Expression (l), targetType (target)
{
    // The source may be null; clone and coerceChild create the Cast empty and add its child
    // afterwards.
    if (source != nullptr)
        addStatement (source.get());
}

Statement::Ptr Cast::clone (Location l) const
{
    auto* c = new Cast (l, nullptr, targetType);
    Statement::Ptr p (c);
    c->setComment (comment);
    cloneChildren (p);
    return p;
}

juce::ValueTree Cast::toValueTree() const
{
    auto t = Statement::toValueTree();
    auto source = const_cast<Cast*> (this)->getSubExpr (0);
    t.setProperty ("Source", source != nullptr ? source->getTypeInfo().toString() : juce::String(), nullptr);
    t.setProperty ("Target", targetType.toString(), nullptr);
    return t;
}

} // namespace Operations

//==============================================================================
void SyntaxTree::process (BaseCompiler* compiler, BaseScope* scope)
{
    // For a root without a parent the base step returns at once, so the root itself is neither
    // recorded nor offered to an optimisation; its children still are.
    Statement::process (compiler, scope);

    for (int i = 0; i < childStatements.size(); ++i)
        if (Statement::Ptr c = childStatements[i])
            c->process (compiler, scope);
}

size_t SyntaxTree::getRequiredByteSize (BaseCompiler* compiler, BaseScope* scope) const
{
    size_t sum = 0;

    for (auto* c : childStatements)
        sum += c->getRequiredByteSize (compiler, scope);

    return sum;
}

Operations::Statement::Ptr SyntaxTree::clone (Location l) const
{
    // The copy is a StatementBlock because a SyntaxTree is not an Expression and could not serve
    // as an operand in another tree.
    auto* b = new Operations::StatementBlock (l, path, true);
    Statement::Ptr p (b);
    b->setReturnType (returnType);
    cloneChildren (p);
    return p;
}

juce::Identifier SyntaxTree::getStatementId() const
{
    static const juce::Identifier id ("SyntaxTree");
    return id;
}

juce::String SyntaxTree::toString (int format) const
{
    if (format == 0)
        return dump();

    if (format != 1)
        return {};

    juce::String s ("{");

    // Two children with the texts a and b give "{a;", "b;" and "}" on three lines. A child whose
    // kind has no code text still adds its semicolon and line break.
    for (auto* c : childStatements)
        s << c->toString (1) << ";\n";

    s << "}";
    return s;
}

namespace
{
void dumpNode (const juce::ValueTree& v, int depth, juce::String& text)
{
    const int line = v.getProperty ("Line");

    if (line < 10)
        text << "0";

    text << line << " " << juce::String::repeatedString ("-", depth + 1) << v.getType().toString() << ": ";

    juce::StringArray properties;

    for (int i = 0; i < v.getNumProperties(); ++i)
    {
        const auto name = v.getPropertyName (i);

        if (name != juce::Identifier ("Line"))
            properties.add (name.toString() + "=" + v.getProperty (name).toString());
    }

    text << properties.joinIntoString (", ") << "\n";

    for (const auto& c : v)
        dumpNode (c, depth + 1, text);
}
} // namespace

juce::String SyntaxTree::dump() const
{
    juce::String text;
    dumpNode (toValueTree(), 0, text);
    return text;
}

} // namespace jit
} // namespace tamo
