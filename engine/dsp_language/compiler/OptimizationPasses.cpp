/*
 * Rewrites the syntax tree in small steps: it moves code after a returning if into an else branch,
 * drops unused stores and constants, reorders and simplifies operators and folds constant
 * expressions. createPass makes a pass by its name, and the pass's visitStatement then gets one
 * statement at a time and returns true when it has changed the tree at that statement. Some
 * rewrites depend on the compiler's current stage, so the same statement can be treated
 * differently in stage 1 and stage 2. Processing a child can put another node in its place, so
 * children are fetched again from their parent afterwards. Removed statements leave a Noop behind,
 * which keeps the positions of their siblings.
 */
#include "engine/dsp_language/compiler/OptimizationPasses.h"

#include "engine/dsp_language/compiler/ClassCompiler.h"
#include "engine/dsp_language/compiler/CodeGenerator.h"
#include "engine/dsp_language/compiler/ExpressionNodes.h"
#include "engine/dsp_language/compiler/MathFunctions.h"
#include "engine/dsp_language/compiler/Scopes.h"

#include <cmath>
#include <limits>

namespace tamo
{
namespace jit
{

using namespace Operations;
namespace Tok = JitTokens;

namespace
{
// The types that folding can calculate with; a constant of another type makes the folding helpers
// give up instead of converting it.
bool isArithmetic (int type)
{
    return type == Types::Integer || type == Types::Float || type == Types::Double;
}

/** The value as a 32-bit integer: any other type than int, float or double is 0. */
int toInt32 (const TypedValue& v)
{
    return isArithmetic (v.getType()) ? v.toInt() : 0;
}

TypedValue makeNumber (int type, double value)
{
    switch (type)
    {
        case Types::Integer: return TypedValue (value).convertTo (Types::Integer);
        case Types::Float:   return TypedValue ((float) value);
        case Types::Double:  return TypedValue (value);
        default:             return TypedValue (value).convertTo (type);
    }
}

/** The assignment's target when it is a plain variable, else null. */
VariableReference* getPlainTarget (Assignment& a)
{
    // An assignment holds its value as child 0 and its target as child 1. A target that is another
    // kind of expression, such as a member access, fails the cast and gives null, so callers must
    // test the result.
    return dynamic_cast<VariableReference*> (a.getSubExpr (1).get());
}

// Climbs to the root, because counting the uses of a variable is only valid over the whole tree: a
// search that began at the assignment would miss reads elsewhere in the function.
Statement* getTopmost (Statement* s)
{
    while (s->getParent() != nullptr)
        s = s->getParent();

    return s;
}

/** A variable of the function's own body (a parameter too), not a class
    member nor a local of an inlined function. */
bool isOwnLocal (const VariableReference& ref, BaseScope* scope)
{
    auto* fs = dynamic_cast<FunctionScope*> (scope);

    if (fs == nullptr)
        return false;

    if (auto* data = scope->getRootData())
        if (data->contains (ref.id.id))
            return false;

    // Without a valid function id there is nothing to compare the variable's parents with, so the
    // variable does not count as a local.
    if (! fs->data.id.isValid())
        return false;

    const auto depth = fs->data.id.getNumComponents();

    // The function's id or one of its block scopes' ids holds the variable.
    auto parent = ref.id.id.getParent();

    // Walks up from the scope that holds the variable. With a function id of two parts, A.f, the
    // variable A.f.s.x starts at A.f.s (three parts), steps to A.f and matches. A.x starts at A,
    // which is shorter than the function's id, so the loop does not run and the answer is false.
    for (int n = parent.getNumComponents(); n >= depth;)
    {
        if (parent == fs->data.id)
            return true;

        auto next = parent.getParent();
        const auto m = next.getNumComponents();

        // Ends the walk if the parent id did not get shorter, as the loop would otherwise never
        // finish.
        if (m >= n)
            break;

        parent = next;
        n = m;
    }

    return false;
}

// A parameter sits directly under the function's id. A variable of the same name in an inner block
// has a longer parent id, so it is not mistaken for the parameter.
bool isParameter (const VariableReference& ref, BaseScope* scope)
{
    auto* fs = dynamic_cast<FunctionScope*> (scope);

    if (fs == nullptr || ref.id.id.getParent() != fs->data.id)
        return false;

    return fs->parameters.contains (ref.id.id.getIdentifier());
}

/** A statement whose value nothing uses: in a block, a branch or a loop's body. */
bool standsAlone (Statement& s)
{
    auto* p = s.getParent();

    if (p == nullptr)
        return false;

    if (s.isBlockLevelStatement())
        return true;

    // Child 0 of an if is its condition, whose value is used; its branches start at 1. In a loop
    // only child 1, the body, stands alone. An assignment nested in another expression fails both
    // tests, because its value is still needed there.
    const auto index = p->indexOfChild (&s);
    return (dynamic_cast<IfStatement*> (p) != nullptr && index >= 1) || (dynamic_cast<Loop*> (p) != nullptr && index == 1);
}

// Searches the statement's tree and stops at the first node that reports a side effect.
bool hasSideEffects (Statement& s)
{
    return s.forEachRecursive ([] (Statement::Ptr c) { return c->hasSideEffect(); });
}

/** A value that is already 0 or 1. */
bool isTruthValue (Expression& e)
{
    if (dynamic_cast<Compare*> (&e) != nullptr || dynamic_cast<LogicalNot*> (&e) != nullptr)
        return true;

    if (auto* b = dynamic_cast<BinaryOp*> (&e))
        return b->isLogicOp();

    return false;
}

/** The truth value (0 or 1) of an int expression, as a logic operator gives it. */
Expression::Ptr makeTruthValue (Expression::Ptr e)
{
    if (isTruthValue (*e))
        return e;

    // Any other value is compared with 0, so an operand of 7 yields 1 and not 7. Without this,
    // replacing 1 && n by n alone would change the result.
    Expression::Ptr zero (new Immediate (e->location, TypedValue (0)));
    Expression::Ptr c (new Compare (e->location, e, zero, Tok::notEquals));
    c->currentCompiler = e->currentCompiler;
    return c;
}

/** Whether the statement is one of the kinds (a cheap test before the casts). */
template <size_t N>
bool isOneOf (const Statement& s, const juce::Identifier (&kinds)[N])
{
    const auto id = s.getStatementId();

    for (const auto& k : kinds)
        if (k == id)
            return true;

    return false;
}

// Exchanges child 0 and child 1 of a binary node. The two local pointers keep the operands alive
// while they are out of the tree, and the placeholder takes the left one's position first, so that
// no node is child 0 and child 1 at the same time.
void swapOperands (Expression& operation)
{
    Statement::Ptr left = operation.getChildStatement (0), right = operation.getChildStatement (1);
    Statement::Ptr placeholder (new Noop (operation.location));
    operation.replaceChildAt (0, placeholder);
    operation.replaceChildAt (1, left);
    operation.replaceChildAt (0, right);
}
} // namespace

//==============================================================================
const std::vector<OptimizationPass::FactoryEntry>& OptimizationPass::createDefaultFactoryList()
{
    // Built once, on the first call. The names are the keys that createPass compares with, so a
    // pass can only be created under the exact spelling used here.
    static const std::vector<FactoryEntry> list {
        { "Inlining",             [] () -> OptimizationPassBase* { return new FunctionInliner(); } },
        { "DeadCodeElimination",  [] () -> OptimizationPassBase* { return new DeadcodeEliminator(); } },
        { "BinaryOpOptimisation", [] () -> OptimizationPassBase* { return new BinaryOpOptimizer(); } },
        { "ConstantFolding",      [] () -> OptimizationPassBase* { return new ConstExprEvaluator(); } },
    };

    return list;
}

// Returns a newly allocated pass that the caller takes over, or null when the name is not in the
// list.
BaseCompiler::OptimizationPassBase* OptimizationPass::createPass (const juce::Identifier& id)
{
    for (const auto& e : createDefaultFactoryList())
        if (e.id == id)
            return e.create();

    return nullptr;
}

//==============================================================================
bool FunctionInliner::visitStatement (BaseCompiler*, BaseScope*, StatementPtr statement)
{
    // Turns "if (c) return 1; x = 2; return x;" into "if (c) return 1; else { x = 2; return x; }".
    // The meaning stays the same, since the statements behind the if are reached only when the
    // condition is false.
    static const juce::Identifier kinds[] = { "IfStatement" };

    if (! isOneOf (*statement, kinds))
        return false;

    auto* i = dynamic_cast<IfStatement*> (statement.get());

    // An if that already has an else branch is left alone, so a statement rewritten once is not
    // rewritten again. It must also stand in a block, because the siblings behind it are what gets
    // moved.
    if (i == nullptr || i->getFalseBranch() != nullptr || ! i->isBlockLevelStatement())
        return false;

    auto trueBranch = i->getTrueBranch();

    // Only when no path through the true branch goes on after the if.
    if (trueBranch == nullptr || ! FunctionCodeGenerator::alwaysReturns (trueBranch.get()))
        return false;

    auto* parent = i->getParent();
    const auto index = parent->indexOfChild (i);

    // Nothing follows the if, or the parent does not list it as a child, so there is nothing to
    // move.
    if (index < 0 || index + 1 >= parent->getNumChildStatements())
        return false;

    juce::ReferenceCountedObjectPtr<StatementBlock> block;

    for (int c = index + 1; c < parent->getNumChildStatements(); ++c)
    {
        auto child = parent->getChildStatement (c);

        // Noops are not worth moving. When only Noops follow, no block is created and the tree
        // stays as it is.
        if (dynamic_cast<Noop*> (child.get()) != nullptr)
            continue;

        if (block == nullptr)
        {
            // The new block needs a scope id of its own; it is made below the path of the nearest
            // enclosing statement that has a scope. The block is created only at the first
            // statement that really moves.
            QualifiedId scopePath;

            for (auto* p = parent; p != nullptr; p = p->getParent())
            {
                if (auto* sb = dynamic_cast<ScopeStatementBase*> (p))
                {
                    scopePath = sb->getPath();
                    break;
                }
            }

            block = new StatementBlock (child->location, child->location.createAnonymousScopeId (scopePath));
        }

        // The statement has to leave its old place before the block adopts it. The Noop left there
        // keeps the number of children constant, so the index c still points at the right sibling
        // in the next round.
        ConstExprEvaluator::replaceWithNoop (child);
        block->addStatement (child);
    }

    if (block == nullptr)
        return false;

    // The if has only its condition and true branch at this point, so the added block becomes its
    // false branch.
    i->addStatement (block.get());
    return true;
}

//==============================================================================
bool DeadcodeEliminator::visitStatement (BaseCompiler* compiler, BaseScope* scope, StatementPtr statement)
{
    // Works in stage 2 only, on two cases: a constant standing alone as a statement, and a store
    // to a local variable that is mentioned nowhere else.
    static const juce::Identifier kinds[] = { "Immediate", "Assignment" };

    if (compiler->getCurrentPass() != BaseCompiler::OptimizationStage2 || ! isOneOf (*statement, kinds))
        return false;

    if (dynamic_cast<Immediate*> (statement.get()) != nullptr)
    {
        if (statement->isBlockLevelStatement())
        {
            ConstExprEvaluator::replaceWithNoop (statement);
            return true;
        }

        return false;
    }

    auto* a = dynamic_cast<Assignment*> (statement.get());

    if (a == nullptr)
        return false;

    auto* target = getPlainTarget (*a);

    // The store may go only if its own value is unused and the target is a local of this function.
    // Class members can be read by other functions, so they are kept, and parameters are kept as
    // well.
    if (target == nullptr || ! standsAlone (*a) || ! isOwnLocal (*target, scope) || isParameter (*target, scope))
        return false;

    int numReferences = 0;
    bool isIterator = false;
    const auto id = target->id.id;

    // Counts the references in the whole tree, the assignment's own target included, so a count of
    // 1 means that nothing else names the variable. For x = x + 1 the count is 2 and the store
    // stays. Two stores to a variable that is never read also keep each other, since each sees two
    // references.
    getTopmost (a)->forEachRecursive ([&] (Statement::Ptr s) {
        if (auto* r = dynamic_cast<VariableReference*> (s.get()); r != nullptr && r->id.id == id)
            ++numReferences;

        // A loop names its iterator in a field and not through a reference node, so the count
        // alone would not notice it.
        if (auto* l = dynamic_cast<Loop*> (s.get()); l != nullptr && l->iterator.id == id)
            isIterator = true;

        return isIterator || numReferences > 1;
    });

    if (isIterator || numReferences != 1)
        return false;

    if (compiler->hasLogger() && compiler->getMessageLevel() >= 1)
        compiler->logMessage (BaseCompiler::WarningMessage, "Unused variable " + target->id.toString());

    // The value's side effects stay: only the store goes.
    auto value = a->getSubExpr (0);

    // For an unused x = f() where the call has side effects, the call takes the place of the
    // assignment. An unused x = 3 disappears completely.
    if (value != nullptr && hasSideEffects (*value))
        statement->replaceInParent (value.get());
    else
        ConstExprEvaluator::replaceWithNoop (statement);

    return true;
}

//==============================================================================
bool BinaryOpOptimizer::visitStatement (BaseCompiler* compiler, BaseScope* scope, StatementPtr statement)
{
    static const juce::Identifier kinds[] = { "BinaryOp", "Assignment" };

    if (! isOneOf (*statement, kinds))
        return false;

    const auto pass = compiler->getCurrentPass();

    if (pass == BaseCompiler::OptimizationStage1)
    {
        // In stage 1 an operation is simplified first, and its operands are reordered only if that
        // changed nothing. Assignments wait for stage 2.
        if (auto* b = dynamic_cast<BinaryOp*> (statement.get()))
            return simplifyOperation (b->getSubExpr (0), b->getSubExpr (1), b->op)
                   || reorderOperands (*b, b->op, compiler, scope);

        return false;
    }

    if (pass != BaseCompiler::OptimizationStage2)
        return false;

    if (auto* b = dynamic_cast<BinaryOp*> (statement.get()))
        return reorderOperands (*b, b->op, compiler, scope);

    auto* a = dynamic_cast<Assignment*> (statement.get());

    if (a == nullptr)
        return false;

    // Covers compound assignments, such as x -= 3 becoming x += -3. The target is passed as the
    // left operand and the value as the right one, although the children are stored the other way
    // round. A plain assignment has neither operator token and passes through unchanged.
    if (simplifyOperation (a->getSubExpr (1), a->getSubExpr (0), a->assignmentType))
        return true;

    if (auto* target = getPlainTarget (*a); target != nullptr && a->assignmentType == Tok::assign_)
    {
        currentSymbol = target->id;
        currentScope = scope;
        hasCurrentSymbol = true;

        auto value = a->getSubExpr (0);
        value->process (compiler, scope);
        value = a->getSubExpr (0);

        auto* op = dynamic_cast<BinaryOp*> (value.get());

        // Turns x = x - y into x -= y. The variable itself must be the left operand: x = 5 - x
        // cannot become x -= 5, which would compute x - 5. Logic operators and SIMD targets keep
        // the plain form.
        if (op != nullptr && ! op->isLogicOp() && ! target->getTypeInfo().isSimdType())
        {
            auto* left = dynamic_cast<VariableReference*> (op->getSubExpr (0).get());

            if (left != nullptr && containsCurrentSymbol (left))
            {
                a->logMessage (compiler, BaseCompiler::VerboseProcessMessage,
                               "Replace " + juce::String (op->op) + " with self assignment");
                a->assignmentType = op->op;
                // Only the right operand remains as the value; the left one is now implied by the
                // compound operator.
                a->replaceChildAt (0, op->getChildStatement (1));
                return true;
            }
        }
    }

    currentSymbol = {};
    currentScope = nullptr;
    hasCurrentSymbol = false;
    return false;
}

// Rewrites a subtraction as an addition and a floating-point division as a multiplication when the
// right operand is constant. It replaces that operand and the parent's operator together, so both
// operands must be direct children of the same node.
bool BinaryOpOptimizer::simplifyOperation (ExprPtr left, ExprPtr right, JitTokens::TokenType op)
{
    if (left == nullptr || right == nullptr || ! right->isConstExpr())
        return false;

    auto* parent = left->getParent();

    if (parent == nullptr || parent != right->getParent())
        return false;

    const auto type = right->getType();

    if (! isArithmetic (type))
        return false;

    // A compound assignment holds the operator's own token.
    auto setOperator = [parent] (JitTokens::TokenType newOp) {
        if (auto* b = dynamic_cast<BinaryOp*> (parent))
            b->op = newOp;
        else if (auto* a = dynamic_cast<Assignment*> (parent))
            a->assignmentType = newOp;
    };

    if (op == Tok::minus)
    {
        parent->logMessage (parent->currentCompiler, BaseCompiler::VerboseProcessMessage, "Replace minus");
        // The integer is negated in unsigned arithmetic, where overflow wraps. The smallest int,
        // -2147483648, negates to itself, and adding it gives the same 32 bits as subtracting it;
        // a signed negation would be undefined.
        const auto v = right->getConstExprValue();
        const auto negated = type == Types::Integer ? TypedValue ((int) (0u - (unsigned) v.toInt()))
                                                    : makeNumber (type, v.toDouble() * -1.0);
        right->replaceInParent (new Immediate (right->location, negated));
        setOperator (Tok::plus);
        return true;
    }

    // x / 4.0 becomes x * 0.25. Integers are excluded because 1 / 4 has no integer reciprocal. The
    // zero test has to come before the reciprocal is formed.
    if (op == Tok::divide && type != Types::Integer)
    {
        parent->logMessage (parent->currentCompiler, BaseCompiler::VerboseProcessMessage, "Replace division");
        const auto v = right->getConstExprValue().toDouble();

        if (v == 0.0)
            right->throwError ("Division by zero");

        right->replaceInParent (new Immediate (right->location, makeNumber (type, 1.0 / v)));
        setOperator (Tok::times);
        return true;
    }

    return false;
}

bool BinaryOpOptimizer::reorderOperands (BinaryOp& operation, JitTokens::TokenType op, BaseCompiler* compiler, BaseScope* scope)
{
    if (hasCurrentSymbol && currentScope.get() != nullptr)
        return false;

    auto right = operation.getSubExpr (1);

    if (right == nullptr)
        return false;

    // The right operand is processed first and both operands are read afterwards, because a fold
    // may have put another node in its place.
    right->process (compiler, scope);
    right = operation.getSubExpr (1);
    auto left = operation.getSubExpr (0);

    const bool commutative = op == Tok::plus || op == Tok::times;

    if (hasCurrentSymbol && containsCurrentSymbol (left))
    {
        operation.logMessage (compiler, BaseCompiler::VerboseProcessMessage, "Good order");
        return false;
    }

    if (hasCurrentSymbol && containsCurrentSymbol (right))
    {
        if (! commutative)
            return false;

        operation.logMessage (compiler, BaseCompiler::VerboseProcessMessage, "Wrong order, swap them");
        swapOperands (operation);
        return true;
    }

    // Moves a constant to the right, so 3 * x becomes x * 3, which is where simplifyOperation and
    // the self-assignment test expect it. Only plus and times allow this; 3 - x keeps its order.
    // With two constants nothing moves, so operands are not swapped back and forth.
    if (commutative && left->isConstExpr() && ! right->isConstExpr())
    {
        operation.logMessage (compiler, BaseCompiler::VerboseProcessMessage, "Wrong order, swap them");
        swapOperands (operation);
        return true;
    }

    return false;
}

bool BinaryOpOptimizer::containsCurrentSymbol (ExprPtr expression) const
{
    if (expression == nullptr || ! hasCurrentSymbol)
        return false;

    return expression->forEachRecursive ([this] (Statement::Ptr s) {
        auto* r = dynamic_cast<VariableReference*> (s.get());
        return r != nullptr && r->id.id == currentSymbol.id;
    });
}

//==============================================================================
bool ConstExprEvaluator::visitStatement (BaseCompiler* compiler, BaseScope* scope, StatementPtr statement)
{
    // A statement whose kind is missing here never reaches the casts below, so a new case needs
    // its name in this list too. TernaryOp has no cast of its own: it is handled with IfStatement
    // as a branching statement.
    static const juce::Identifier kinds[] = { "FunctionCall", "DotOperator", "IfStatement", "TernaryOp",
                                              "Cast", "Assignment", "Compare", "BinaryOp" };
    const auto pass = compiler->getCurrentPass();

    if ((pass != BaseCompiler::OptimizationStage1 && pass != BaseCompiler::OptimizationStage2) || ! isOneOf (*statement, kinds))
        return false;

    auto replaceBy = [&] (ImmediatePtr constant, const char* note) {
        if (note != nullptr)
            statement->logMessage (compiler, BaseCompiler::VerboseProcessMessage, note);

        statement->replaceInParent (constant.get());
        return true;
    };

    if (auto* call = dynamic_cast<FunctionCall*> (statement.get()))
    {
        if (auto c = evalMathCall (call))
            return replaceBy (c, "Remove const Math function call");

        return false;
    }

    if (auto* dot = dynamic_cast<DotOperator*> (statement.get()))
    {
        if (auto c = evalDotOperator (scope, dot))
            return replaceBy (c, "Remove const dot operator");

        return false;
    }

    if (auto* branch = dynamic_cast<BranchingStatement*> (statement.get()))
    {
        auto condition = statement->getChildStatement (0);

        if (condition == nullptr)
            return false;

        // The condition is folded first and then read again. For "if (2 > 1) a; else b;" the
        // comparison becomes the constant 1 and the whole if is replaced by a. With a false
        // condition b takes its place, or a Noop when there is no else.
        condition->process (compiler, scope);
        auto* c = statement->getChildStatement (0)->asExpression();

        if (c == nullptr || ! c->isConstExpr())
            return false;

        // Any non-zero condition is true, as the generated test is.
        const bool isTrue = toInt32 (c->getConstExprValue()) != 0;
        statement->logMessage (compiler, BaseCompiler::VerboseProcessMessage, "Remove dead branch");

        if (isTrue)
            statement->replaceInParent (branch->getTrueBranch());
        else if (auto f = branch->getFalseBranch())
            statement->replaceInParent (f);
        else
            replaceWithNoop (statement);

        return true;
    }

    if (auto* cast = dynamic_cast<Cast*> (statement.get()))
    {
        if (! cast->targetType.isComplexType())
            if (auto c = evalCast (cast->getSubExpr (0), cast->targetType.getType()))
                return replaceBy (c, nullptr);

        return false;
    }

    if (auto* a = dynamic_cast<Assignment*> (statement.get()))
    {
        // This case folds the value but leaves the assignment itself in place. What follows only
        // decides whether to warn that a local variable with a constant value could be declared
        // const.
        auto value = a->getSubExpr (0);
        value->process (compiler, scope);
        value = a->getSubExpr (0);

        if (value == nullptr || ! value->isConstExpr())
            return false;

        auto* target = getPlainTarget (*a);

        if (target == nullptr || scope == nullptr || scope->getScopeType() == BaseScope::Class
            || ! isOwnLocal (*target, scope) || isParameter (*target, scope) || target->id.typeInfo.isConst())
            return false;

        int numWrites = 0;
        const auto id = target->id.id;

        // Counts the writes to the variable in the whole tree: assignments, increments and use as
        // a loop iterator. The callback returns false throughout so that the search does not stop
        // early.
        getTopmost (a)->forEachRecursive ([&] (Statement::Ptr s) {
            if (auto* other = dynamic_cast<Assignment*> (s.get()))
                if (auto* t = getPlainTarget (*other); t != nullptr && t->id.id == id)
                    ++numWrites;

            if (auto* inc = dynamic_cast<Increment*> (s.get()))
                if (auto* t = dynamic_cast<VariableReference*> (inc->getSubExpr (0).get()); t != nullptr && t->id.id == id)
                    ++numWrites;

            // A loop iterator changes with each element, so it adds 2 and the total can no longer
            // be 1, the only count that leads to the warning.
            if (auto* l = dynamic_cast<Loop*> (s.get()); l != nullptr && l->iterator.id == id)
                numWrites += 2;

            return false;
        });

        if (numWrites == 1)
            a->logMessage (compiler, BaseCompiler::WarningMessage, "const value is declared as non-const");

        return false;
    }

    if (auto* cmp = dynamic_cast<Compare*> (statement.get()))
    {
        // Operands are folded before the comparison, so (1 + 2) > 2 becomes 3 > 2 and then 1. They
        // are fetched again for the evaluation, since folding replaces the nodes.
        cmp->getSubExpr (0)->process (compiler, scope);
        cmp->getSubExpr (1)->process (compiler, scope);

        if (auto c = evalBinaryOp (cmp->getSubExpr (0), cmp->getSubExpr (1), cmp->op))
            return replaceBy (c, "Folded comparison");

        return false;
    }

    if (auto* b = dynamic_cast<BinaryOp*> (statement.get()))
    {
        b->getSubExpr (0)->process (compiler, scope);
        b->getSubExpr (1)->process (compiler, scope);

        auto left = b->getSubExpr (0), right = b->getSubExpr (1);

        if (auto c = evalBinaryOp (left, right, b->op))
            return replaceBy (c, "Folded binary op");

        if (! b->isLogicOp())
            return false;

        if (right->isConstExpr())
        {
            // Brings the constant of a logic operation to the left, where the cases below look for
            // it. The method returns at once, so those cases apply only when the operation is
            // visited again.
            swapOperands (*b);
            return true;
        }

        if (! left->isConstExpr())
            return false;

        const auto l = toInt32 (left->getConstExprValue());

        if (b->op == Tok::logicalAnd && l == 0)
        {
            b->logMessage (compiler, BaseCompiler::VerboseProcessMessage, "short-circuit constant && op");
            b->replaceInParent (new Immediate (b->location, TypedValue (0)));
            return true;
        }

        // Any non-zero value is true, as the generated code takes it.
        if (b->op == Tok::logicalOr && l != 0)
        {
            b->logMessage (compiler, BaseCompiler::VerboseProcessMessage, "short-circuit constant || op");
            b->replaceInParent (new Immediate (b->location, TypedValue (1)));
            return true;
        }

        // The operation gives 0 or 1: so does what stands in its place.
        b->logMessage (compiler, BaseCompiler::VerboseProcessMessage, "removed constant condition in logic op");
        // What is left here is a true constant with && or a false one with ||, and in both cases
        // the other operand alone decides the result.
        b->replaceInParent (makeTruthValue (right).get());
        return true;
    }

    return false;
}

// Computes an operation on two constants, or returns null when an operand is not constant, a type
// is not arithmetic or the operator is not handled. The callers then keep the operation in the
// tree.
ConstExprEvaluator::ImmediatePtr ConstExprEvaluator::evalBinaryOp (ExprPtr left, ExprPtr right, JitTokens::TokenType op)
{
    if (left == nullptr || right == nullptr || ! left->isConstExpr() || ! right->isConstExpr())
        return nullptr;

    const auto l = left->getConstExprValue(), r = right->getConstExprValue();

    if (! isArithmetic (l.getType()) || ! isArithmetic (r.getType()))
        return nullptr;

    const auto location = left->location;
    auto result = [&] (const TypedValue& v) { return ImmediatePtr (new Immediate (location, v)); };

    if (op == Tok::greaterThan || op == Tok::greaterThanOrEqual || op == Tok::lessThan
        || op == Tok::lessThanOrEqual || op == Tok::equals || op == Tok::notEquals)
    {
        // Comparing as double loses nothing, because each 32-bit int and each float has an exact
        // double value. A NaN operand makes only the not-equal comparison true.
        const auto a = l.toDouble(), b = r.toDouble();
        bool v = false;

        if (op == Tok::greaterThan)             v = a > b;
        else if (op == Tok::greaterThanOrEqual) v = a >= b;
        else if (op == Tok::lessThan)           v = a < b;
        else if (op == Tok::lessThanOrEqual)    v = a <= b;
        else if (op == Tok::equals)             v = a == b;
        else                                    v = a != b;

        return result (TypedValue (v ? 1 : 0));
    }

    if (op == Tok::logicalAnd || op == Tok::logicalOr)
    {
        const bool a = toInt32 (l) != 0;
        const bool v = op == Tok::logicalAnd ? (a && toInt32 (r) != 0) : (a || toInt32 (r) != 0);
        return result (TypedValue (v ? 1 : 0));
    }

    if (op != Tok::plus && op != Tok::minus && op != Tok::times && op != Tok::divide && op != Tok::modulo)
        return nullptr;

    // Mixed operands meet in the type the generated code would use.
    const auto type = Expression::promoteTypes (left->getTypeInfo(), true, right->getTypeInfo(), true).getType();

    if (type == Types::Integer)
    {
        // 32-bit wrapping arithmetic, as the machine does it.
        const auto a = (unsigned) l.toInt(), b = (unsigned) r.toInt();

        if (op == Tok::plus)  return result (TypedValue ((int) (a + b)));
        if (op == Tok::minus) return result (TypedValue ((int) (a - b)));
        if (op == Tok::times) return result (TypedValue ((int) (a * b)));

        const auto sa = (int) a, sb = (int) b;

        // The division further down relies on throwError not returning, since an integer division
        // by zero is undefined.
        if (sb == 0)
            right->throwError ("Division by zero");

        // The quotient 2147483648 does not fit in an int, so dividing here would be undefined. The
        // quotient wraps back to the smallest int, and the remainder is 0.
        if (sa == std::numeric_limits<int>::min() && sb == -1)
            return result (TypedValue (op == Tok::modulo ? 0 : sa));

        // Division truncates toward zero and the remainder takes the sign of the left operand: -7
        // / 2 is -3 and -7 % 2 is -1.
        return result (TypedValue (op == Tok::divide ? sa / sb : sa % sb));
    }

    if (! isArithmetic (type))
        return nullptr;

    const auto b = r.toDouble();

    if ((op == Tok::divide || op == Tok::modulo) && b == 0.0)
        right->throwError ("Division by zero");

    if (type == Types::Float)
    {
        // Both operands are narrowed before the operation, so the calculation has single
        // precision: 16777216 + 1 stays 16777216, as a float has no room for the last digit.
        const auto fa = (float) l.toDouble(), fb = (float) b;
        float v = 0.0f;

        if (op == Tok::plus)        v = fa + fb;
        else if (op == Tok::minus)  v = fa - fb;
        else if (op == Tok::times)  v = fa * fb;
        else if (op == Tok::divide) v = fa / fb;
        else                        v = std::fmod (fa, fb);

        return result (TypedValue (v));
    }

    const auto a = l.toDouble();
    double v = 0.0;

    if (op == Tok::plus)        v = a + b;
    else if (op == Tok::minus)  v = a - b;
    else if (op == Tok::times)  v = a * b;
    else if (op == Tok::divide) v = a / b;
    else                        v = std::fmod (a, b);

    return result (TypedValue (v));
}

// The value goes through double, which holds each int and float exactly, so one conversion path
// serves the different source types. Complex targets are filtered out by the caller.
ConstExprEvaluator::ImmediatePtr ConstExprEvaluator::evalCast (ExprPtr value, int targetType)
{
    if (value == nullptr || ! value->isConstExpr() || ! TypeHelpers::isNumeric (targetType))
        return nullptr;

    const auto number = value->getConstExprValue().toDouble();
    return new Immediate (value->location, TypedValue (number).convertTo (targetType));
}

ConstExprEvaluator::ImmediatePtr ConstExprEvaluator::evalDotOperator (BaseScope* scope, DotOperator* dot)
{
    auto* object = dynamic_cast<VariableReference*> (dot->getDotParent().get());

    if (object == nullptr)
        return nullptr;

    auto* fc = object->getFunctionClassForSymbol (scope);

    if (fc == nullptr)
        return nullptr;

    auto member = dot->getDotChild();

    if (auto* ref = dynamic_cast<VariableReference*> (member.get()))
    {
        // The member is named by itself or under the class's id.
        for (const auto& id : { ref->id.id, object->id.id.getChildId (ref->id.id.getIdentifier()) })
            if (fc->hasConstant (id))
                return new Immediate (dot->location, fc->getConstantValue (id));

        return nullptr;
    }

    if (auto* call = dynamic_cast<FunctionCall*> (member.get()))
        return evalMathCall (call);

    return nullptr;
}

namespace
{
// Calls a native function through its untyped address. The cast is valid only if the function
// really takes and returns T for the given number of arguments; evalMathCall checks the types and
// the count before it comes here.
template <typename T>
T callNative (void* f, const juce::Array<TypedValue>& args)
{
    auto value = [&] (int i) -> T {
        if constexpr (std::is_same_v<T, int>)
            return args[i].toInt();
        else if constexpr (std::is_same_v<T, float>)
            return args[i].toFloat();
        else
            return args[i].toDouble();
    };

    switch (args.size())
    {
        case 1: return reinterpret_cast<T (*) (T)> (f) (value (0));
        case 2: return reinterpret_cast<T (*) (T, T)> (f) (value (0), value (1));
        case 3: return reinterpret_cast<T (*) (T, T, T)> (f) (value (0), value (1), value (2));
        default: return T();
    }
}
} // namespace

ConstExprEvaluator::ImmediatePtr ConstExprEvaluator::evalMathCall (FunctionCall* call)
{
    if (call == nullptr)
        return nullptr;

    const auto& f = call->function;
    static const QualifiedId mathId (juce::Identifier ("Math"));

    const bool isMath = dynamic_cast<MathFunctions*> (call->functionClass.get()) != nullptr
                        || (call->callType == FunctionCall::ApiFunction && f.id.getParent() == mathId);

    if (! isMath)
        return nullptr;

    // Random functions must give a new value on each call at run time, so they are never folded to
    // one constant. A function that belongs to an object or returns a complex type is left to run
    // time too.
    if (f.id.toString().contains ("rand") || f.returnType.isComplexType() || f.object != nullptr)
        return nullptr;

    const auto type = f.returnType.getType();
    const auto numArgs = call->getNumArguments();

    if (! isArithmetic (type) || numArgs < 1 || numArgs > 3 || f.args.size() != numArgs)
        return nullptr;

    juce::Array<TypedValue> values;

    for (int i = 0; i < numArgs; ++i)
    {
        auto a = call->argumentAt (i);

        // An argument must already have the function's own type; nothing is converted here. An int
        // constant passed to a double function therefore stays a run-time call, while max (2.0,
        // 3.0) folds to 3.0.
        if (a == nullptr || ! a->isConstExpr() || a->getConstExprValue().getType() != type
            || f.args.getReference (i).typeInfo.isComplexType() || f.args.getReference (i).typeInfo.getType() != type)
            return nullptr;

        values.add (a->getConstExprValue());
    }

    // Without its native function nothing computes the value here.
    if (f.function == nullptr)
        return nullptr;

    TypedValue v;

    if (type == Types::Integer)
        v = TypedValue (callNative<int> (f.function, values));
    else if (type == Types::Float)
        v = TypedValue (callNative<float> (f.function, values));
    else
        v = TypedValue (callNative<double> (f.function, values));

    return new Immediate (call->location, v);
}

// The Noop takes over the position and source location of the removed statement, so the parent's
// other children keep their indices. FunctionInliner depends on this while it walks through the
// siblings.
void ConstExprEvaluator::replaceWithNoop (StatementPtr statement)
{
    statement->replaceInParent (new Noop (statement->location));
}

} // namespace jit
} // namespace tamo
