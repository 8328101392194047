#pragma once

#include "engine/dsp_language/compiler/Lexer.h"
#include "engine/dsp_language/frontend/NamespaceHandler.h"

namespace tamo
{
namespace jit
{

class BaseScope;
class BaseCompiler;

namespace Operations
{
class Statement;
}

/** Receives the finished lines of compiler and console output. */
class DebugHandler
{
public:
    virtual ~DebugHandler() = default;
    virtual void logMessage (const juce::String& text) = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DebugHandler)
};

//==============================================================================
/** The state that every compile pass carries from statement to statement: the
    current pass, the message sink and its level, the optimisation passes and
    the namespace handler of the compilation. It also drives one pass over a
    statement tree (executePass).

    Used by the one thread that compiles.
*/
class BaseCompiler
{
public:
    enum MessageType
    {
        ErrorMessage = 0,
        WarningMessage,
        PassMessage,
        ProcessMessage,
        VerboseProcessMessage,
        AsmJitMessage
    };

    enum Pass
    {
        ParsingClassStatements = 0,
        ComplexTypeParsing,
        DataSizeCalculation,
        OptimizationStage1,
        DataAllocation,
        DataInitialisation,
        ResolvingSymbols,
        CheckingTypes,
        OptimizationStage2,
        PostTypeCheck,
        ParsingFunctions,
        CompilingFunctions,
        OptimizationStage3,
        AllocatingRegisters,
        GeneratingAssemblyCode,
        numPasses
    };

    /** The most sweeps one top-level statement gets in an optimisation stage:
        a pass that keeps reporting changes is an error, not an endless loop. */
    static constexpr int maxOptimisationSweeps = 256;

    /** A larger statement may take this many sweeps per node of its tree. */
    static constexpr int sweepsPerNode = 4;

    /** An optimisation pass: a named object that may rewrite statements. */
    class OptimizationPassBase
    {
    public:
        virtual ~OptimizationPassBase() = default;
        virtual juce::Identifier getName() const = 0;

        /** Prepares the pass for the next top-level statement. */
        virtual void reset() {}

        /** True when the pass changed the tree. */
        virtual bool visitStatement (BaseCompiler* compiler, BaseScope* scope,
                                     juce::ReferenceCountedObjectPtr<Operations::Statement> statement) = 0;
    };

    /** Thrown when an optimisation pass changed the tree; the driver restarts. */
    struct OptimisationSucess {};

    /** Sets a pass for its lifetime and restores the previous one afterwards. */
    struct ScopedPassSwitcher
    {
        ScopedPassSwitcher (BaseCompiler* c, Pass newPass);
        ~ScopedPassSwitcher();

        juce::WeakReference<BaseCompiler> compiler;
        Pass previousPass;

        JUCE_DECLARE_NON_COPYABLE (ScopedPassSwitcher)
    };

    /** Registers the span of four floats as the alias "float4". */
    explicit BaseCompiler (NamespaceHandler& handler);
    virtual ~BaseCompiler();

    /** The text that setCurrentPass records for a pass; empty for 1, 2, 4, 5 and 9. */
    static juce::String getPassName (int pass);

    void setCurrentPass (Pass p);
    Pass getCurrentPass() const noexcept { return currentPass; }

    static bool isOptimizationPass (int pass) noexcept;

    /** Writes prefix + text + "\n" to the logger when the level passes the
        verbosity; levels 2 and 3 are never written. */
    void logMessage (MessageType level, const juce::String& text);

    void setLogger (DebugHandler* h) { logger = h; }
    void setMessageLevel (int level) noexcept { verbosity = level; }
    int getMessageLevel() const noexcept { return verbosity; }
    bool hasLogger() const { return logger.get() != nullptr; }

    /** Takes ownership; the passes run in the order they were added. */
    void addOptimization (OptimizationPassBase* ownedPass) { passes.add (ownedPass); }
    int getNumOptimizations() const noexcept { return passes.size(); }
    void clearOptimizations() { currentOptimization = nullptr; passes.clear(); }

    /** Runs one pass over the tree. An optimisation stage runs every pass over
        each direct child until none changes it; with no pass enabled it is
        skipped and does not become current. Location errors pass through. */
    void executePass (Pass p, BaseScope* scope, juce::ReferenceCountedObjectPtr<Operations::Statement> statement);

    /** Sweeps the passes over one statement until a sweep changes nothing;
        a change restarts the first pass ("Repeat optimizations" at level 4
        when logRepeats). Throws a location error after maxOptimisationSweeps,
        or sweepsPerNode for each node of a larger statement. */
    void runOptimizations (juce::ReferenceCountedObjectPtr<Operations::Statement> statement, BaseScope* scope,
                           const juce::Array<OptimizationPassBase*>& passList, bool logRepeats);

    /** Offers the statement to the current optimisation pass; throws
        OptimisationSucess when the pass changed the tree. */
    void executeOptimization (juce::ReferenceCountedObjectPtr<Operations::Statement> statement, BaseScope* scope);

    OptimizationPassBase* getCurrentOptimization() const noexcept { return currentOptimization; }

    NamespaceHandler& namespaceHandler;

private:
    OptimizationPassBase* currentOptimization = nullptr;
    juce::OwnedArray<OptimizationPassBase> passes;
    int verbosity = 6;
    Pass currentPass = ParsingClassStatements;
    juce::WeakReference<DebugHandler> logger;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BaseCompiler)
    JUCE_DECLARE_NON_COPYABLE (BaseCompiler)
};

} // namespace jit
} // namespace tamo
