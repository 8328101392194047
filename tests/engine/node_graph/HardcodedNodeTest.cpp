// The registry of the pre-built networks: children and their prefixed
// parameters, nested networks, the combiners, properties bound under the
// child's id, and what a network node reports of itself.

#include "tests/engine/node_graph/NetworkRig.h"

#include "engine/node_graph/HardcodedNode.h"
#include "engine/node_graph/NodeProperty.h"
#include "engine/node_graph/OrvaDspNodeBase.h"

namespace orva::test
{
namespace
{

using nodeloom::HardcodedNode;
using nodeloom::ParameterCombiner;
using nodeloom::ParameterData;

/** A child with "Frequency" and "Q" that keeps what it gets, and one node property. */
struct RecordingChild : public nodeloom::OrvaDspBase
{
    RecordingChild() : flag ("Flag", false) {}

    void createParameters (juce::Array<ParameterData>& d) override
    {
        ParameterData f ("Frequency", { 20.0, 20000.0 }, 1000.0);
        f.callback = [this] (double v) { frequency = v; ++calls; };
        d.add (f);
        ParameterData q ("Q", { 0.3, 9.9 }, 1.0);
        q.callback = [this] (double v) { this->q = v; ++calls; };
        d.add (q);
        flag.initialise (nullptr, nullptr);
    }

    void initialise (nodeloom::NodeBase* n) override { flag.initialise (n, this); }

    double frequency = 0.0, q = 0.0;
    int calls = 0;
    nodeloom::NodePropertyT<bool> flag;
};

struct TwoChildren
{
    RecordingChild hp, lp;
};

/** "hp" and "lp" and one own parameter "Frequency" forwarded to both frequencies. */
struct PairNetwork : public nodeloom::hardcoded_pimpl<TwoChildren>
{
    void createParameters (juce::Array<ParameterData>& d) override
    {
        registerNode (&network->hp, "hp");
        registerNode (&network->lp, "lp");

        ParameterData own ("Frequency", { 0.0, 1.0 }, 0.5);
        auto hpF = getParameter ("hp.Frequency", { 20.0, 20000.0 });
        auto lpF = getParameter ("lp.Frequency", { 20.0, 20000.0 });
        own.callback = [hpF, lpF] (double v) { callRecord (hpF, v); callRecord (lpF, v); };
        d.add (own);
    }

    void initialise (nodeloom::NodeBase* n) override
    {
        network->hp.initialise (n);
        network->lp.initialise (n);
        setWrappingNode (n);
    }

    void process (nodeloom::SignalBlock&) noexcept {}
    void processSingle (float*, int) noexcept {}
    void reset() noexcept {}

    juce::String getSnippetText() const override { return "snippet"; }
};

struct Nested
{
    PairNetwork inner;
    RecordingChild other;
};

struct OuterNetwork : public nodeloom::hardcoded_pimpl<Nested>
{
    void createParameters (juce::Array<ParameterData>&) override
    {
        registerNode (&network->inner, "width_bandpass");
        registerNode (&network->other, "other");
    }
};

juce::StringArray idsOf (const juce::Array<ParameterData>& list)
{
    juce::StringArray s;

    for (const auto& p : list)
        s.add (p.id);

    return s;
}

juce::StringArray idsOf (const juce::Array<HardcodedNode::ChildEntry>& list)
{
    juce::StringArray s;

    for (const auto& c : list)
        s.add (c.id);

    return s;
}

TEST (HardcodedNode, RegisteredChildrenListTheirParametersUnderTheirIds)
{
    PairNetwork n;
    juce::Array<ParameterData> own;
    n.createParameters (own);

    EXPECT_EQ (idsOf (n.getInternalParameterList()), juce::StringArray ({ "hp.Frequency", "hp.Q", "lp.Frequency", "lp.Q" }));
    EXPECT_EQ (idsOf (n.getChildren()), juce::StringArray ({ "hp", "lp" }));
    EXPECT_EQ (n.findChild ("lp"), &n.getNetwork().lp);
    EXPECT_EQ (n.findChild ("bp"), nullptr);

    // An empty prefix keeps the child's own ids; a null child adds nothing.
    EXPECT_EQ (idsOf (HardcodedNode::getPrefixedParameters (&n.getNetwork().hp, {})), juce::StringArray ({ "Frequency", "Q" }));
    n.registerNode (nullptr, "none");
    EXPECT_EQ (n.getChildren().size(), 2);

    // A default reaches the child at once; a path nobody has changes nothing.
    n.setParameterDefault ("lp.Q", 4.0);
    EXPECT_DOUBLE_EQ (n.getNetwork().lp.q, 4.0);
    EXPECT_DOUBLE_EQ (n.getInternalParameterList()[3].defaultValue, 4.0);
    const int callsBefore = n.getNetwork().hp.calls + n.getNetwork().lp.calls;
    n.setParameterDefault ("lp.Gain", 1.0);
    EXPECT_EQ (n.getNetwork().hp.calls + n.getNetwork().lp.calls, callsBefore);

    // A record maps from 0..1 into its connection range; an unknown path gives an "undefined" record.
    own[0].callback (0.5);
    EXPECT_NEAR (n.getNetwork().hp.frequency, 10010.0, 1.0e-9);
    EXPECT_NEAR (n.getNetwork().lp.frequency, 10010.0, 1.0e-9);

    const auto missing = n.getParameter ("nope.Value", { 0.0, 10.0 });
    EXPECT_EQ (missing.id, "undefined");
    EXPECT_FALSE ((bool) missing.callback);
    HardcodedNode::callRecord (missing, 1.0);

    EXPECT_FALSE (n.getParameter ("hp.Q", { 0.0, 1.0, 0.01 }).isUsingRange);
    EXPECT_TRUE (n.getParameter ("hp.Q", { 0.0, 1.0, 0.01, 0.5 }).isUsingRange);
}

TEST (HardcodedNode, ANestedNetworkBringsItsChildrenAndPrefixedParameters)
{
    OuterNetwork n;
    juce::Array<ParameterData> own;
    n.createParameters (own);

    EXPECT_EQ (idsOf (n.getChildren()), juce::StringArray ({ "hp", "lp", "width_bandpass", "other" }));
    EXPECT_EQ (idsOf (n.getInternalParameterList()), juce::StringArray ({ "width_bandpass.Frequency", "other.Frequency", "other.Q" }));
    EXPECT_EQ (n.findChild ("hp"), &n.getNetwork().inner.getNetwork().hp);

    // The nested registry ran its parameters twice: first matches count, both reach the same child.
    EXPECT_EQ (idsOf (n.getNetwork().inner.getInternalParameterList()).joinIntoString (","),
               "hp.Frequency,hp.Q,lp.Frequency,lp.Q,width_bandpass.Frequency,hp.Frequency,hp.Q,lp.Frequency,lp.Q");

    n.setParameterDefault ("width_bandpass.Frequency", 1.0);
    EXPECT_DOUBLE_EQ (n.getNetwork().inner.getNetwork().hp.frequency, 20000.0);
}

TEST (HardcodedNode, CombinerMultipliesAndAddsItsInputsThroughRangesAndConverters)
{
    double received = -1.0;
    int calls = 0;
    ParameterCombiner c ("x.Value", [&] (double v) { received = v; ++calls; }, 0.5);
    const juce::Identifier setValue ("SetValue"), multiply ("Multiply"), add ("Add");

    c.setInput (ParameterCombiner::Multiply, 2.0);
    c.setInput (ParameterCombiner::Add, 0.25);
    c.update();
    EXPECT_DOUBLE_EQ (received, 1.25);

    c.setInputRange (setValue, { 20.0, 20000.0 });
    EXPECT_TRUE (c.isUsingRange (ParameterCombiner::SetValue));
    c.update();
    EXPECT_DOUBLE_EQ (received, 20020.25);

    // A value outside 0..1 is held at the range's end; a value that is no number is refused.
    c.setInput (ParameterCombiner::SetValue, 3.0);
    c.setInput (ParameterCombiner::SetValue, std::numeric_limits<double>::quiet_NaN());
    c.update();
    EXPECT_DOUBLE_EQ (received, 40000.25);

    // 0..1 with skew 1 counts as no range whatever its interval.
    c.setInputRange (add, { 0.0, 1.0, 0.01 });
    EXPECT_FALSE (c.isUsingRange (ParameterCombiner::Add));

    // A converter runs before the range; an unknown input id changes nothing.
    c.setInputRange (setValue, { 0.0, 1.0 });
    c.setInput (ParameterCombiner::SetValue, 0.25);
    c.addConversion ("SubtractFromOne", multiply);
    c.addConversion ("SubtractFromOne", "Other");
    c.setInput (ParameterCombiner::Multiply, 0.2);
    c.update();
    EXPECT_DOUBLE_EQ (received, 0.25 * 0.8 + 0.25);

    c.addConversion ("Identity", multiply);
    c.update();
    EXPECT_DOUBLE_EQ (received, 0.25 * 0.2 + 0.25);

    ParameterCombiner noTarget ("undefined", {}, 0.0);
    noTarget.update();
    EXPECT_EQ (calls, 5);
}

TEST (HardcodedNode, CombinedParametersAreMadeOncePerPath)
{
    PairNetwork n;
    juce::Array<ParameterData> own;
    n.createParameters (own);
    n.setParameterDefault ("hp.Frequency", 400.0);

    auto* a = n.getCombinedParameter ("hp.Frequency", { 20.0, 20000.0 }, "SetValue");
    auto* b = n.getCombinedParameter ("hp.Frequency", { 0.0, 1.0, 0.1, 0.5 }, "Multiply");
    EXPECT_EQ (a, b);
    EXPECT_EQ (n.getCombiners().size(), 1);
    EXPECT_DOUBLE_EQ (a->getInput (ParameterCombiner::SetValue), 400.0);
    EXPECT_TRUE (a->isUsingRange (ParameterCombiner::SetValue));
    EXPECT_TRUE (a->isUsingRange (ParameterCombiner::Multiply));

    // The target is the child's raw setter: the combiner's result goes unmapped.
    a->setInput (ParameterCombiner::SetValue, 0.5);
    a->setInput (ParameterCombiner::Multiply, 1.0);
    a->update();
    EXPECT_DOUBLE_EQ (n.getNetwork().hp.frequency, 10010.0);

    auto* missing = n.getCombinedParameter ("hp.Gain", { 0.0, 1.0 }, "SetValue");
    EXPECT_EQ (missing->getId(), "undefined");
    missing->update();
}

TEST (HardcodedNode, ANetworkWithoutDisplayIdsHasNoDisplay)
{
    PairNetwork n;
    EXPECT_EQ (n.createExtraComponent (nullptr), nullptr);
    EXPECT_EQ (n.getExtraWidth(), 0);
    EXPECT_EQ (n.getExtraHeight(), 0);
    EXPECT_EQ (n.getAsHardcodedNode(), &n);
    EXPECT_EQ (n.getAsRestorableNode()->getSnippetText(), "snippet");
    EXPECT_FALSE (n.needsReinitialise());
}

//==============================================================================
/** A node of the pair network in a test network: the registry keeps its tree, the properties go under the child ids. */
struct HardcodedNetworkNode : public NetworkRig
{
    HardcodedNetworkNode()
    {
        static std::once_flag registered;
        std::call_once (registered, []
        {
            nodeloom::meta::Factory::getInstance().registerNode (
                nodeloom::NodeFactory::makeItem<nodeloom::OrvaDspNodeBase<PairNetwork>> ("test_pair"));
        });
    }
};

TEST_F (HardcodedNetworkNode, PropertiesOfTheChildrenLiveInTheNodeTreeUnderTheChildIds)
{
    auto* network = restore (node ("container.chain", "root", { node ("meta.test_pair", "pair"), node ("core.gain", "gain") }));
    ASSERT_NE (network, nullptr);

    auto* pair = network->findNodeById ("pair");
    ASSERT_NE (pair, nullptr);
    auto* registry = pair->getAsHardcodedNode();
    ASSERT_NE (registry, nullptr);
    EXPECT_NE (pair->getAsRestorableNode(), nullptr);
    EXPECT_EQ (pair->getAsRestorableNode()->getSnippetText(), "snippet");
    EXPECT_TRUE (registry->getNodeTree() == pair->getValueTree());

    auto properties = pair->getValueTree().getChildWithName (ids::Properties);
    juce::StringArray propertyIds;

    for (auto p : properties)
        propertyIds.add (p[ids::ID].toString());

    EXPECT_EQ (propertyIds, juce::StringArray ({ "hp.Flag", "lp.Flag" }));

    registry->setNodeProperty ("lp.Flag", true);
    registry->setNodeProperty ("Flag", true);
    auto* impl = dynamic_cast<PairNetwork*> (registry);
    ASSERT_NE (impl, nullptr);
    EXPECT_FALSE (impl->getNetwork().hp.flag.getValue());
    EXPECT_TRUE (impl->getNetwork().lp.flag.getValue());

    // The node's own parameter is the network's; a node that is no network reports neither part.
    ASSERT_EQ (pair->getNumParameters(), 1);
    EXPECT_EQ (pair->getParameter (0)->getId(), "Frequency");
    EXPECT_EQ (network->findNodeById ("gain")->getAsHardcodedNode(), nullptr);
    EXPECT_EQ (network->findNodeById ("gain")->getAsRestorableNode(), nullptr);
}

} // namespace
} // namespace orva::test
