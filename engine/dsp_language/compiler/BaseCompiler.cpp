/*
 * Drives compile passes over a statement tree and holds the state they share. A normal pass is one
 * process() call on the root, while an optimisation stage sweeps the enabled passes over each
 * direct child. During a sweep currentOptimization names the pass at work; executeOptimization
 * offers it a statement and throws OptimisationSucess on a change, which runOptimizations catches
 * to start the next sweep. The loop ends when a sweep finishes without that exception, or with an
 * error at the sweep limit.
 */
#include "engine/dsp_language/compiler/BaseCompiler.h"

#include "engine/dsp_language/compiler/Statements.h"
#include "engine/dsp_language/frontend/TemplateTypes.h"

namespace tamo
{
namespace jit
{

BaseCompiler::ScopedPassSwitcher::ScopedPassSwitcher (BaseCompiler* c, Pass newPass)
    : compiler (c), previousPass (c->getCurrentPass())
{
    c->setCurrentPass (newPass);
}

BaseCompiler::ScopedPassSwitcher::~ScopedPassSwitcher()
{
    // The reference is weak, so a switcher that outlives its compiler does nothing here.
    if (auto* c = compiler.get())
        c->setCurrentPass (previousPass);
}

//==============================================================================
BaseCompiler::BaseCompiler (NamespaceHandler& handler)
    : namespaceHandler (handler)
{
    ComplexType::Ptr simd = new SpanType (TypeDesc (Types::Float), 4);
    simd->setAlias (QualifiedId (juce::Identifier ("float4")));
    simd->finaliseLayout();
    namespaceHandler.addOrFindComplexType (simd);
}

BaseCompiler::~BaseCompiler()
{
    // Weak references go null before anything is torn down, and the plain pointer to the current
    // pass is dropped before the array deletes the pass it points to.
    masterReference.clear();
    currentOptimization = nullptr;
    passes.clear();
}

juce::String BaseCompiler::getPassName (int pass)
{
    switch (pass)
    {
        case ParsingClassStatements: return "Parsing class statements";
        case OptimizationStage1:     return "Optimization Stage 1";
        case ResolvingSymbols:       return "Resolving symbols";
        case CheckingTypes:          return "Checking Types";
        case OptimizationStage2:     return "Optimization Stage 2";
        case ParsingFunctions:       return "Parsing Functions";
        case CompilingFunctions:     return "Compiling Functions";
        case OptimizationStage3:     return "Optimization Stage 3";
        case AllocatingRegisters:    return "Allocating Registers";
        case GeneratingAssemblyCode: return "Generating assembly code";
        default:                     return {};
    }
}

void BaseCompiler::setCurrentPass (Pass p)
{
    currentPass = p;

    const auto name = getPassName (p);

    if (name.isNotEmpty())
        logMessage (PassMessage, name);
}

bool BaseCompiler::isOptimizationPass (int pass) noexcept
{
    return pass == OptimizationStage1 || pass == OptimizationStage2 || pass == OptimizationStage3;
}

void BaseCompiler::logMessage (MessageType level, const juce::String& text)
{
    auto* target = logger.get();

    // A lower level is more severe: with a verbosity of 1, errors (0) and warnings (1) are written
    // and level 4 is dropped.
    if (target == nullptr || (int) level > verbosity)
        return;

    if (level == PassMessage || level == ProcessMessage)
        return;

    juce::String line;

    switch (level)
    {
        case ErrorMessage:          line << "ERROR: "; break;
        case WarningMessage:        line << "WARNING: "; break;
        case VerboseProcessMessage: line << "-- "; break;
        default:                    break;
    }

    line << text << "\n";
    target->logMessage (line);
}

//==============================================================================
void BaseCompiler::executePass (Pass p, BaseScope* scope, Operations::Statement::Ptr statement)
{
    if (isOptimizationPass (p) && passes.isEmpty())
        return;

    setCurrentPass (p);

    if (! isOptimizationPass (p))
    {
        statement->process (this, scope);
        return;
    }

    // Plain pointers for runOptimizations, which also takes lists from other callers; ownership
    // stays with passes.
    juce::Array<OptimizationPassBase*> list;

    for (auto* o : passes)
        list.add (o);

    // The child count is read anew each round, because a pass may add or remove children of the
    // root.
    for (int i = 0; i < statement->getNumChildStatements(); ++i)
    {
        // What a pass gathered in one top-level statement must not carry over into the next.
        for (auto* o : passes)
            o->reset();

        runOptimizations (statement->getChildStatement (i), scope, list, true);
    }
}

void BaseCompiler::runOptimizations (Operations::Statement::Ptr statement, BaseScope* scope,
                                     const juce::Array<OptimizationPassBase*>& passList, bool logRepeats)
{
    // Clears the current pass on return and on a throw alike, so executeOptimization does nothing
    // outside a sweep and no pointer into the caller's list is left behind.
    struct ClearCurrent
    {
        ~ClearCurrent() { c.currentOptimization = nullptr; }
        BaseCompiler& c;
    } clearCurrent { *this };

    // Taken before the first sweep: once a pass has replaced the statement, its old position can
    // no longer be looked up.
    Operations::Statement::Ptr parent (statement->getParent());
    const auto index = parent != nullptr ? parent->indexOfChild (statement.get()) : -1;

    // Every change restarts the sweep, and a statement's changes grow with its size.
    int numNodes = 0;
    statement->forEachRecursive ([&numNodes] (Operations::Statement::Ptr) { ++numNodes; return false; });
    // A tree of 50 nodes gets max (256, 4 * 50) = 256 sweeps, one of 100 nodes gets 400. The nodes
    // are counted once, so a tree that grows during the sweeps does not raise its own limit.
    const auto maxSweeps = juce::jmax (maxOptimisationSweeps, sweepsPerNode * numNodes);

    for (int sweep = 0;; ++sweep)
    {
        if (sweep == maxSweeps)
            statement->throwError ("Optimizations don't settle after " + juce::String (maxSweeps) + " sweeps");

        try
        {
            for (auto* o : passList)
            {
                // Set before process(), since executeOptimization reads it for the statements it
                // is offered. A change in a later pass sends the next sweep back to the first one.
                currentOptimization = o;
                statement->process (this, scope);
            }

            return;
        }
        catch (const OptimisationSucess&)
        {
            if (logRepeats)
                logMessage (VerboseProcessMessage, "Repeat optimizations");

            // A statement replaced as a whole: the sweeps go on with what took its place.
            if (parent != nullptr && index >= 0 && parent->indexOfChild (statement.get()) < 0)
                if (auto replacement = parent->getChildStatement (index))
                    statement = replacement;
        }
    }
}

void BaseCompiler::executeOptimization (Operations::Statement::Ptr statement, BaseScope* scope)
{
    // The exception abandons the whole walk, so no caller up the stack goes on with children that
    // the pass may have just moved or replaced.
    if (currentOptimization != nullptr && currentOptimization->visitStatement (this, scope, statement))
        throw OptimisationSucess();
}

} // namespace jit
} // namespace tamo
