/*
 * Drives BaseCompiler over a small hand-built tree and checks which statements are visited, how
 * often, what is logged and what state is left behind. The optimisation stages hand statements to
 * the added passes through visitStatement and start over when one reports a change, while an
 * ordinary pass calls process on them. The fake passes record their visits, make one change or
 * claim changes without end; Probe counts its processing and can throw in a chosen pass. The
 * fixture's tree has two top-level statements, a Probe holding an Immediate of value 1 and a Noop,
 * and the expected visit sequences follow from that shape.
 */
#include "tests/engine/dsp_language/compiler/CompilerTestHelpers.h"

#include "engine/dsp_language/frontend/TemplateTypes.h"

#include <gtest/gtest.h>

using namespace tamo_test;
using namespace tamo::jit::Operations;

namespace
{
/** Replaces the first Immediate of value 1 it meets by one of value 2. */
struct ChangeOnce : public BaseCompiler::OptimizationPassBase
{
    juce::Identifier getName() const override { return "ChangeOnce"; }
    // Counts how often the driver starts the pass afresh; a repeated sweep over the same top-level
    // statement does not add to it.
    void reset() override { ++resets; }

    bool visitStatement (BaseCompiler*, BaseScope*, Statement::Ptr s) override
    {
        // Recorded before the test for a match, so the list shows each visit and not just the
        // changes.
        visits.add (s->getStatementId().toString());

        auto* imm = dynamic_cast<Immediate*> (s.get());

        // The replacement holds 2 and so fails this test on the next sweep. That makes the pass
        // settle after a single change.
        if (imm == nullptr || imm->v.toInt() != 1)
            return false;

        // The node needs a parent for this. The reference held by the parameter s keeps the old
        // node alive while its parent lets go of it.
        s->replaceInParent (new Immediate (s->location, TypedValue (2)));
        return true;
    }

    juce::StringArray visits;
    int resets = 0;
};

/** Reports a change for every statement and changes nothing. */
struct AlwaysClaimsAChange : public BaseCompiler::OptimizationPassBase
{
    juce::Identifier getName() const override { return "Liar"; }
    // Since this never returns false, the driver can stop only at its own sweep limit.
    bool visitStatement (BaseCompiler*, BaseScope*, Statement::Ptr) override { return true; }
};

/** Writes its name into a shared journal for every statement it sees. */
struct Journaling : public BaseCompiler::OptimizationPassBase
{
    // The journal is held by reference so that several passes write into one sequence; it has to
    // be alive whenever the pass runs.
    Journaling (const char* n, juce::StringArray& j) : name (n), journal (j) {}

    juce::Identifier getName() const override { return name; }
    bool visitStatement (BaseCompiler*, BaseScope*, Statement::Ptr) override { journal.add (name.toString()); return false; }

    juce::Identifier name;
    juce::StringArray& journal;
};

/** A statement that counts its processing and can fail in one pass. */
struct Probe : public TestOperator
{
    using TestOperator::TestOperator;

    void process (BaseCompiler* compiler, BaseScope* scope) override
    {
        TestOperator::process (compiler, scope);
        // Counted before the possible throw, so a failing run is counted as well.
        ++processed;

        if (compiler->getCurrentPass() == failInPass)
            throwError ("probe failed");
    }

    int processed = 0;
    // Pass numbers start at 0, so -1 matches none and the probe does not fail unless a test asks
    // for it.
    int failInPass = -1;
};

struct TamoPassDriver : public ::testing::Test
{
    TamoPassDriver() : compiler (handler)
    {
        compiler.setLogger (&log);
        tree = new SyntaxTree (source.at (1), {});
        probe = new Probe (source.at (2));
        probe->addStatement (new Immediate (source.at (3), TypedValue (1)));
        tree->addStatement (probe.get());
        tree->addStatement (new Noop (source.at (4)));
    }

    Source source;
    NamespaceHandler handler;
    GlobalScope global;
    BaseCompiler compiler;
    // Declared after compiler and so destroyed first. The compiler has to cope with a logger that
    // is gone, which MessageLevels checks directly.
    LogCollector log;
    SyntaxTree::Ptr tree;
    // A second reference beside the tree's, so that tests can read the counters and can replace
    // the tree without losing the probe.
    juce::ReferenceCountedObjectPtr<Probe> probe;
};
} // namespace

TEST_F (TamoPassDriver, AChangeRepeatsTheSweepAndIsLoggedAtVerbosityFour)
{
    for (int verbosity : { 4, 3 })
    {
        // The first round turns the literal into 2, so it is put back to 1 here; without this the
        // second round would find nothing to change.
        tree->getChildStatement (0)->replaceChildAt (0, new Immediate (source.at (3), TypedValue (1)));
        log.lines.clear();

        auto* pass = new ChangeOnce();
        // A new handler and compiler for each round keep the passes apart: the fixture's compiler
        // has no pass added, and c has exactly one.
        NamespaceHandler h;
        BaseCompiler c (h);
        c.setLogger (&log);
        c.setMessageLevel (verbosity);
        c.addOptimization (pass);

        c.executePass (BaseCompiler::OptimizationStage1, &global, tree.get());

        EXPECT_EQ (log.lines, verbosity >= 4 ? juce::StringArray ("-- Repeat optimizations\n") : juce::StringArray()) << verbosity;
        EXPECT_EQ (probe->getSubExpr (0)->getConstExprValue().toInt(), 2);
        EXPECT_EQ (c.getCurrentPass(), BaseCompiler::OptimizationStage1);

        // Probe, Immediate 1 (changed), then a full sweep: Probe, Immediate 2; then the Noop.
        EXPECT_EQ (pass->visits.joinIntoString (" "), "TestOperator Immediate TestOperator Immediate Noop");
        EXPECT_EQ (pass->resets, 2) << "once per top-level statement";
        // The current optimisation is set while passes run and must be cleared afterwards, here
        // and also after an error.
        EXPECT_EQ (c.getCurrentOptimization(), nullptr);
    }
}

TEST_F (TamoPassDriver, WithoutPassesTheOptimisationStagesAreSkipped)
{
    // Serves as a marker: a skipped stage must leave the current pass untouched, so this value has
    // to survive all three calls.
    compiler.setCurrentPass (BaseCompiler::ResolvingSymbols);

    for (auto p : { BaseCompiler::OptimizationStage1, BaseCompiler::OptimizationStage2, BaseCompiler::OptimizationStage3 })
    {
        compiler.executePass (p, &global, tree.get());
        EXPECT_EQ (compiler.getCurrentPass(), BaseCompiler::ResolvingSymbols);
    }

    EXPECT_EQ (probe->processed, 0);

    compiler.executePass (BaseCompiler::CheckingTypes, &global, tree.get());
    EXPECT_EQ (compiler.getCurrentPass(), BaseCompiler::CheckingTypes);
    EXPECT_EQ (probe->processed, 1);
    EXPECT_EQ (probe->currentPass, (int) BaseCompiler::CheckingTypes);
    EXPECT_EQ (probe->currentCompiler, &compiler);
    EXPECT_EQ (tree->currentCompiler, nullptr) << "a root records nothing";
}

TEST_F (TamoPassDriver, AChangeByTheSecondPassRestartsTheFirst)
{
    juce::StringArray journal;
    compiler.addOptimization (new Journaling ("First", journal));

    struct SecondChanges : public ChangeOnce
    {
        explicit SecondChanges (juce::StringArray& j) : journal (j) {}
        bool visitStatement (BaseCompiler* c, BaseScope* s, Statement::Ptr st) override
        {
            journal.add ("Second");
            // The decision stays with ChangeOnce; this override just notes the visit first.
            return ChangeOnce::visitStatement (c, s, st);
        }
        juce::StringArray& journal;
    };

    compiler.addOptimization (new SecondChanges (journal));
    // Assigning releases the old tree, while the fixture's reference keeps the probe. The new tree
    // holds no Noop, whose visits would otherwise lengthen the journal.
    tree = new SyntaxTree (source.at (1), {});
    tree->addStatement (probe.get());

    compiler.executePass (BaseCompiler::OptimizationStage2, &global, tree.get());
    // Each pass visits two nodes per sweep, the Probe and its Immediate. First sees both, Second
    // sees both and changes the literal, then the restart begins at First again, which makes four
    // more visits and no change.
    EXPECT_EQ (journal.joinIntoString (" "), "First First Second Second First First Second Second");
}

TEST_F (TamoPassDriver, APassThatNeverSettlesIsALocatedError)
{
    compiler.addOptimization (new AlwaysClaimsAChange());

    try
    {
        compiler.executePass (BaseCompiler::OptimizationStage3, &global, tree.get());
        FAIL();
    }
    catch (const ParserHelpers::CodeLocation::Error& e)
    {
        // The location is that of the top-level statement being optimised, and the limit is read
        // from the compiler's constant so that changing it does not break the text.
        EXPECT_EQ (e.toString(), "Line 2: Optimizations don't settle after " + juce::String (BaseCompiler::maxOptimisationSweeps) + " sweeps");
    }

    EXPECT_EQ (compiler.getCurrentOptimization(), nullptr);
}

TEST_F (TamoPassDriver, ErrorsPassThroughAndLeaveTheirPass)
{
    probe->failInPass = BaseCompiler::CheckingTypes;

    try
    {
        compiler.executePass (BaseCompiler::CheckingTypes, &global, tree.get());
        FAIL();
    }
    catch (const ParserHelpers::CodeLocation::Error& e)
    {
        EXPECT_EQ (e.toString(), "Line 2: probe failed");
    }

    // After an error the compiler stays in the pass that failed, so the caller can still ask which
    // one it was.
    EXPECT_EQ (compiler.getCurrentPass(), BaseCompiler::CheckingTypes);
}

TEST_F (TamoPassDriver, DetachedNodesAreNeverOffered)
{
    auto* pass = new ChangeOnce();
    compiler.addOptimization (pass);
    compiler.setCurrentPass (BaseCompiler::OptimizationStage1);

    // This literal has value 1, so ChangeOnce would try to replace it in a parent it does not
    // have. The driver has to leave it out before any pass sees it.
    Statement::Ptr detached = new Immediate (source.at (5), TypedValue (1));
    juce::Array<BaseCompiler::OptimizationPassBase*> list { pass };
    compiler.runOptimizations (detached, &global, list, true);

    EXPECT_TRUE (pass->visits.isEmpty());
    EXPECT_EQ (detached->currentCompiler, nullptr);
}

TEST_F (TamoPassDriver, ScopedPassSwitcherRestores)
{
    compiler.setCurrentPass (BaseCompiler::ParsingFunctions);

    {
        BaseCompiler::ScopedPassSwitcher s (&compiler, BaseCompiler::ResolvingSymbols);
        EXPECT_EQ (compiler.getCurrentPass(), BaseCompiler::ResolvingSymbols);
    }

    EXPECT_EQ (compiler.getCurrentPass(), BaseCompiler::ParsingFunctions);
}

TEST_F (TamoPassDriver, MessageLevels)
{
    struct Case
    {
        int verbosity;
        const char* expected;
    };

    // The "p" and "q" messages are missing even at level 6, so pass and process messages are not
    // passed on at any level tried here. The levels add up: 1 adds warnings, 4 verbose lines, 6
    // the assembly text.
    const Case cases[] = {
        { 0, "ERROR: e\n" },
        { 1, "ERROR: e\nWARNING: w\n" },
        { 4, "ERROR: e\nWARNING: w\n-- v\n" },
        { 6, "ERROR: e\nWARNING: w\n-- v\nasm\n" },
    };

    for (const auto& c : cases)
    {
        log.lines.clear();
        compiler.setMessageLevel (c.verbosity);
        compiler.logMessage (BaseCompiler::ErrorMessage, "e");
        compiler.logMessage (BaseCompiler::WarningMessage, "w");
        compiler.logMessage (BaseCompiler::PassMessage, "p");
        compiler.logMessage (BaseCompiler::ProcessMessage, "q");
        compiler.logMessage (BaseCompiler::VerboseProcessMessage, "v");
        compiler.logMessage (BaseCompiler::AsmJitMessage, "asm");

        // Walks through the passes after the messages; the expected text has nothing for it, so
        // changing the pass must not log.
        for (int p = 0; p < BaseCompiler::numPasses; ++p)
            compiler.setCurrentPass ((BaseCompiler::Pass) p);

        EXPECT_EQ (log.lines.joinIntoString (""), c.expected) << c.verbosity;
    }

    // A logger that is gone receives nothing and breaks nothing.
    {
        LogCollector shortLived;
        compiler.setLogger (&shortLived);
    }

    compiler.logMessage (BaseCompiler::ErrorMessage, "lost");
    // The compiler notices by itself that the logger died at the end of the block, without being
    // told to drop it.
    EXPECT_FALSE (compiler.hasLogger());
}

TEST (TamoBaseCompiler, PassTable)
{
    juce::StringArray optimisationPasses, named;

    // Runs one number past the last pass, so numPasses itself has to be accepted as an argument.
    for (int p = 0; p <= BaseCompiler::numPasses; ++p)
    {
        if (BaseCompiler::isOptimizationPass (p))
            optimisationPasses.add (juce::String (p));

        // Collects the numbers whose pass name is empty, so the expected list below holds the
        // passes without a name.
        if (BaseCompiler::getPassName (p).isEmpty())
            named.add (juce::String (p));
    }

    EXPECT_EQ (optimisationPasses.joinIntoString (" "), "3 8 12");
    EXPECT_EQ (named.joinIntoString (" "), "1 2 4 5 9 15");
    EXPECT_EQ (BaseCompiler::getPassName (BaseCompiler::CheckingTypes), "Checking Types");
}

TEST (TamoBaseCompiler, KnowsFloat4AsASpanOfFourFloats)
{
    NamespaceHandler h;
    // Not used again: constructing a compiler is what puts float4 into the handler.
    BaseCompiler c (h);

    const auto t = h.getComplexType (QualifiedId (juce::Identifier ("float4")));
    auto* span = dynamic_cast<SpanType*> (t.get());
    ASSERT_NE (span, nullptr);
    EXPECT_EQ (span->getNumElements(), 4);
    EXPECT_EQ (span->getElementType().getType(), (int) Types::Float);
    EXPECT_EQ (span->getByteSize(), 16u);
    // The alias and the complex type must be one object, or comparisons by pointer would treat
    // float4 as two types.
    EXPECT_EQ (h.getAliasType (QualifiedId (juce::Identifier ("float4"))).getTypePointer(), t.get());
}
