// The expression node: the identity formula, a formula in blocks and in
// frames, code that does not compile or is more than one expression, a
// change of code while another thread renders, and the stored code.

#include "tests/engine/node_graph/NetworkRig.h"
#include "tests/engine/node_graph/RenderingThread.h"

#include <cmath>

#include "engine/node_graph/ExpressionNode.h"
#include "engine/node_graph/OrvaDspNodeBase.h"

namespace orva::test
{
namespace
{

using nodeloom::DspNetwork;
using Expression = nodeloom::OrvaDspNodeBase<nodeloom::core::simple_jit>;

// The tree comes by value but is a handle, so the caller's node changes too. The property is
// appended without a search for an existing "Code", so use this once per node.
juce::ValueTree withCode (juce::ValueTree t, const juce::String& code)
{
    juce::ValueTree p (ids::Property);
    p.setProperty (ids::ID, "Code", nullptr);
    p.setProperty (ids::Value, code, nullptr);
    t.getOrCreateChildWithName (ids::Properties, nullptr).appendChild (p, nullptr);
    return t;
}

/** Samples no formula of a few operations maps onto themselves by chance. */
float sampleAt (int c, int i) { return (float) std::sin (0.37 * i + c) * 0.9f + 1.0e-7f * (float) i; }

// Call build first: render and setCode go straight through the pointers it sets. A test may build
// several times, and each build points network and expr at the new network.
struct ExpressionNode : public NetworkRig
{
    /** container root { the expression "expr" }: chain, or frame2_block for frames. */
    DspNetwork* build (const juce::String& code, const char* container = "container.chain")
    {
        auto exprTree = node ("core.simple_jit", "expr");

        // Without code the property is left out entirely, so the node has to fall back on its own
        // default.
        if (code.isNotEmpty())
            exprTree = withCode (exprTree, code);

        network = restore (node (container, "root", { exprTree }));
        EXPECT_NE (network, nullptr);

        // ASSERT macros need a function that returns void, so a failure is recorded here and the
        // null return lets the caller stop.
        if (network == nullptr)
            return nullptr;

        expr = find<Expression> (network, "expr");
        EXPECT_NE (expr, nullptr);
        network->prepareToPlay (sampleRate, blockSize);
        return network;
    }

    /** Two channels of distinct samples through the network, the input kept in `in`. */
    TestBlock render (int numSamples = 256)
    {
        TestBlock b (2, numSamples);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                b.buffer.setSample (c, i, sampleAt (c, i));

        // Processing overwrites the block in place, so the input is copied first. The next render
        // replaces this copy, so compare a result with it before rendering again.
        in.makeCopyOf (b.buffer);
        network->process (b.block);
        return b;
    }

    // The tests read getExpression() right after this call, so they count on the new code being
    // compiled by the time it returns.
    void setCode (const juce::String& code)
    {
        expr->getObject().getCodeValue().setValue (code);
    }

    DspNetwork* network = nullptr;
    Expression* expr = nullptr;
    juce::AudioSampleBuffer in;
};

TEST_F (ExpressionNode, TheDefaultCodeIsTheIdentityToTheBit)
{
    ASSERT_NE (build ({}), nullptr);
    EXPECT_EQ (expr->getObject().getCodeValue().toString(), "input");
    auto b = render();

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.block.numSamples; ++i)
            ASSERT_EQ (b.buffer.getSample (c, i), in.getSample (c, i)) << c << " " << i;
}

// The expected value is worked out in double and rounded to float once, at the end, then compared
// exactly. For an input of -0.1 the third formula gives 0.1 - 0.25 = -0.15. The samples take both
// signs, so both branches of the conditional run.
TEST_F (ExpressionNode, AFormulaAppliesToEverySampleInBlocksAndInFrames)
{
    struct Case { const char* container; const char* code; double (*expected) (double); };
    const Case cases[] = {
        { "container.chain", "input * 0.5", [] (double x) { return x * 0.5; } },
        { "container.frame2_block", "input * 0.5", [] (double x) { return x * 0.5; } },
        { "container.chain", "Math.abs(input) - 0.25", [] (double x) { return std::abs (x) - 0.25; } },
        { "container.frame2_block", "input > 0.0 ? input : 0.0", [] (double x) { return x > 0.0 ? x : 0.0; } },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.container) + ": " + k.code);
        ASSERT_NE (build (k.code, k.container), nullptr);
        ASSERT_NE (expr->getObject().getExpression(), nullptr);
        EXPECT_TRUE (expr->getObject().getExpression()->isValid()) << expr->getObject().getExpression()->getErrorMessage();
        auto b = render (100);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.block.numSamples; ++i)
                ASSERT_EQ (b.buffer.getSample (c, i), (float) k.expected ((double) in.getSample (c, i))) << c << " " << i;
    }
}

// The second case would close a surrounding function body and open another, and the third is two
// statements. Both must be refused even though such text could compile once pasted into a
// function.
TEST_F (ExpressionNode, CodeThatIsNoSingleExpressionPassesTheSignalUntilItIsMended)
{
    struct Case { const char* code; const char* errorStart; };
    const Case cases[] = {
        { "input *", "Line 1" },
        { "0;} double f(){", "Line 1" },
        { "input; input", "Line 1" },
        { "unknownThing * 2.0", "Line 1" },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.code);
        ASSERT_NE (build ("input * 0.5"), nullptr);
        // Shows that a working formula is in place first, so the pass-through below proves it was
        // dropped and not merely absent. Halving and doubling only shift the exponent, hence the
        // exact comparisons.
        auto halved = render();
        EXPECT_EQ (halved.buffer.getSample (0, 3), in.getSample (0, 3) * 0.5f);

        setCode (k.code);
        // Failed code still yields an expression object, one that is invalid and holds the
        // message. A null check alone does not tell whether the code compiled.
        auto e = expr->getObject().getExpression();
        ASSERT_NE (e, nullptr);
        EXPECT_FALSE (e->isValid());
        EXPECT_TRUE (e->getErrorMessage().startsWith (k.errorStart)) << e->getErrorMessage();

        // The old formula is gone: a pass-through, to the bit.
        auto b = render();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.block.numSamples; ++i)
                ASSERT_EQ (b.buffer.getSample (c, i), in.getSample (c, i)) << c << " " << i;

        setCode ("input * 2.0");
        EXPECT_TRUE (expr->getObject().getExpression()->isValid());
        auto mended = render();
        EXPECT_EQ (mended.buffer.getSample (1, 7), in.getSample (1, 7) * 2.0f);
    }
}

TEST_F (ExpressionNode, TheCodeIsStoredWithTheNetworkAndCompiledWhenRestored)
{
    ASSERT_NE (build ({}), nullptr);
    // Set on the live node after the build, so the code can reach the stored tree only if the node
    // writes its change back.
    setCode ("input * 0.25");
    const auto stored = network->getValueTree().createCopy();
    EXPECT_TRUE (stored.toXmlString().contains ("input * 0.25"));

    // The first child of the network's tree is its root node, which is wrapped in a fresh network
    // here. The old expr belongs to the network before, so it is looked up again below.
    network = restore ({ networkTree ("dsp", stored.getChild (0)) });
    ASSERT_NE (network, nullptr);
    expr = find<Expression> (network, "expr");
    ASSERT_NE (expr, nullptr);
    network->prepareToPlay (sampleRate, blockSize);
    auto b = render();
    EXPECT_EQ (b.buffer.getSample (0, 5), in.getSample (0, 5) * 0.25f);
}

// Code changes while another thread renders: each formula the renderer ran
// stays alive until it left it (the sanitizers see a freed one), and the
// renderer allocates and frees nothing.
TEST_F (ExpressionNode, ChangingCodeWhileAnotherThreadRendersFreesNothingInUse)
{
    ASSERT_NE (build ("input * 0.5"), nullptr);
    RenderingThread renderer (*network, 1, 32);
    // The second entry does not compile, so the renderer also crosses between a running formula
    // and the pass-through, in both directions.
    const char* codes[] = { "input * 0.25", "input *", "Math.sin(input)", "input" };

    for (int i = 0; i < 200; ++i)
    {
        setCode (codes[i % 4]);
        // Waiting for a block after each change lets the renderer run between changes, and it is
        // why at least 200 blocks are expected at the end.
        renderer.waitForNextBlock();
    }

    EXPECT_EQ (renderer.stop(), 0);
    EXPECT_GE (renderer.getNumBlocks(), 200);
}

} // namespace
} // namespace orva::test
