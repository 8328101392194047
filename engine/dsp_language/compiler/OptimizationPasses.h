#pragma once

#include "engine/dsp_language/compiler/BaseCompiler.h"

#include <functional>
#include <vector>

namespace tamo
{
namespace jit
{

namespace Operations
{
class Expression;
class Immediate;
class BinaryOp;
class DotOperator;
class FunctionCall;
} // namespace Operations

//==============================================================================
/** An optimisation of the syntax tree that a global scope enables by its
    option identifier. Each pass answers false when it changed nothing, so the
    driver's sweeps end. */
class OptimizationPass : public BaseCompiler::OptimizationPassBase
{
public:
    using StatementPtr = juce::ReferenceCountedObjectPtr<Operations::Statement>;
    using ExprPtr = juce::ReferenceCountedObjectPtr<Operations::Expression>;
    using ImmediatePtr = juce::ReferenceCountedObjectPtr<Operations::Immediate>;

    struct FactoryEntry
    {
        juce::Identifier id;
        std::function<OptimizationPassBase*()> create;
    };

    /** "Inlining", "DeadCodeElimination", "BinaryOpOptimisation", "ConstantFolding", in this order. */
    static const std::vector<FactoryEntry>& createDefaultFactoryList();

    /** A new pass for the identifier (owned by the caller), or null for an unknown one. */
    static OptimizationPassBase* createPass (const juce::Identifier& id);
};

/** An if statement whose true branch returns on every path takes the
    statements after it as its else branch. */
class FunctionInliner : public OptimizationPass
{
public:
    juce::Identifier getName() const override { return "Inlining"; }
    bool visitStatement (BaseCompiler* compiler, BaseScope* scope, StatementPtr statement) override;
};

/** Removes constants standing alone and assignments to locals that nothing
    reads; an assignment whose value has a side effect leaves its value. */
class DeadcodeEliminator : public OptimizationPass
{
public:
    juce::Identifier getName() const override { return "DeadCodeElimination"; }
    bool visitStatement (BaseCompiler* compiler, BaseScope* scope, StatementPtr statement) override;
};

/** Subtraction and floating division by constants become addition and
    multiplication, constants move to the right of + and *, and x = x op y
    becomes x op= y. */
class BinaryOpOptimizer : public OptimizationPass
{
public:
    juce::Identifier getName() const override { return "BinaryOpOptimisation"; }
    bool visitStatement (BaseCompiler* compiler, BaseScope* scope, StatementPtr statement) override;

    /** "-" and "/" by a constant; the parent of left takes the new operator.
        A floating zero divisor fails with "Division by zero". */
    bool simplifyOperation (ExprPtr left, ExprPtr right, JitTokens::TokenType op);

    bool reorderOperands (Operations::BinaryOp& operation, JitTokens::TokenType op, BaseCompiler* compiler, BaseScope* scope);

    bool containsCurrentSymbol (ExprPtr expression) const;

private:
    Symbol currentSymbol;
    juce::WeakReference<BaseScope> currentScope;
    bool hasCurrentSymbol = false;
};

/** Replaces what is known at compile time by constants, computed as the
    generated code computes it, and removes branches with a constant
    condition. Acts in stages 1 and 2. */
class ConstExprEvaluator : public OptimizationPass
{
public:
    juce::Identifier getName() const override { return "ConstantFolding"; }
    void reset() override {}
    bool visitStatement (BaseCompiler* compiler, BaseScope* scope, StatementPtr statement) override;

    /** Two constants combined; null unless both are constant. A zero divisor
        of "/" or "%" fails with "Division by zero" at the divisor. */
    static ImmediatePtr evalBinaryOp (ExprPtr left, ExprPtr right, JitTokens::TokenType op);

    /** The constant converted to the built-in type at the value's location;
        null unless the value is a constant expression. */
    static ImmediatePtr evalCast (ExprPtr value, int targetType);

    static ImmediatePtr evalDotOperator (BaseScope* scope, Operations::DotOperator* dot);

    /** A Math call with constant arguments of its return type (never a random one). */
    static ImmediatePtr evalMathCall (Operations::FunctionCall* call);

    /** A Noop at the statement's location in its place. */
    static void replaceWithNoop (StatementPtr statement);
};

} // namespace jit
} // namespace tamo
