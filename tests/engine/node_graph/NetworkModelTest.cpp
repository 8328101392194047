// The network's trees: ids made unique, copies with fresh ids, renames that
// references follow, lookups and creation by path, preparation; the holder's
// networks made, stored and restored; stored networks beyond the limits.

#include "tests/engine/node_graph/NetworkRig.h"

#include <chrono>

namespace orva::test
{
namespace
{

using nodeloom::DspNetwork;

/** The "Connection" tree of a macro parameter of the node to target's parameter "P0". */
juce::ValueTree withConnectionTo (juce::ValueTree container, const juce::String& target)
{
    // The id is stored in two places, a "Connection" child under a macro parameter and a property
    // of the same name, since renames and copies have to follow both. A ValueTree is a handle to
    // shared data, so the caller's container is changed too. It must come without a "Parameters"
    // or "Properties" child: the readers below take the first child of each name.
    juce::ValueTree connection (ids::Connection), connections (ids::Connections), parameter (ids::Parameter), parameters (ids::Parameters);
    connection.setProperty (ids::NodeId, target, nullptr);
    connection.setProperty (ids::ParameterId, "P0", nullptr);
    connections.appendChild (connection, nullptr);
    parameter.setProperty (ids::ID, "Macro", nullptr);
    parameter.appendChild (connections, nullptr);
    parameters.appendChild (parameter, nullptr);
    container.appendChild (parameters, nullptr);

    juce::ValueTree property (ids::Property), properties (ids::Properties);
    property.setProperty (ids::ID, "Connection", nullptr);
    property.setProperty (ids::Value, target, nullptr);
    properties.appendChild (property, nullptr);
    container.appendChild (properties, nullptr);
    return container;
}

juce::String connectionNodeId (const juce::ValueTree& container)
{
    return container.getChildWithName (ids::Parameters).getChild (0).getChildWithName (ids::Connections).getChild (0)[ids::NodeId];
}

juce::String connectionPropertyValue (const juce::ValueTree& container)
{
    return container.getChildWithName (ids::Properties).getChildWithProperty (ids::ID, "Connection")[ids::Value];
}

using NetworkModel = NetworkRig;

TEST_F (NetworkModel, TakenIdsGetTheNextFreeNumber)
{
    auto* n = restore (node ("container.chain", "dsp", { probe ("gain"), probe ("gain7"), probe ("gain07"), probe ("osc") }));
    ASSERT_NE (n, nullptr);

    // The root's id was the network's own: it counts as taken.
    EXPECT_EQ (n->getRootNode()->getId(), "dsp1");
    EXPECT_EQ (n->getValueTree().getChild (0)[ids::ID].toString(), "dsp1");

    // The number at the end counts up until the id is free, and an id without one starts at 1.
    // "gain07" keeps its leading zero and gives "gain08", not "gain8". "dsp" skips to "dsp2"
    // because the network holds "dsp" and its root "dsp1".
    const struct { const char* id; const char* expected; } cases[] = {
        { "gain", "gain1" }, { "gain7", "gain8" }, { "gain07", "gain08" }, { "free", "free" }, { "dsp", "dsp2" }, { "dsp1", "dsp2" },
    };

    for (const auto& c : cases)
    {
        // A fresh list for each case: with a shared one, the "dsp2" handed out for "dsp" would
        // push "dsp1" on to "dsp3".
        juce::StringArray handedOut;
        EXPECT_EQ (n->makeUniqueNodeId (c.id, handedOut), c.expected) << c.id;
    }

    // A handed-out id counts as taken by the next call.
    juce::StringArray handedOut;
    // No node is made from the id between the two calls, so it is the list alone that keeps the
    // second from giving "gain1" again.
    EXPECT_EQ (n->makeUniqueNodeId ("gain", handedOut), "gain1");
    EXPECT_EQ (n->makeUniqueNodeId ("gain", handedOut), "gain2");

    // Restored again, the stored tree keeps its ids.
    auto* again = restore ({ n->getValueTree().createCopy() });
    EXPECT_EQ (again->getRootNode()->getId(), "dsp1");
    EXPECT_TRUE (reasons.isEmpty()) << reasons.joinIntoString ("\n");
}

TEST_F (NetworkModel, ACopyWithFreshIdsRenamesTakenIdsAndTheReferencesInside)
{
    // The probe has one parameter, "P0", because the connection names it as its target.
    auto* n = restore (withConnectionTo (node ("container.chain", "root", { probe ("osc", 1.0, 1) }), "osc"));
    ASSERT_NE (n, nullptr);

    const auto source = withConnectionTo (node ("container.chain", "pasted", { probe ("osc") }), "osc");
    const auto copy = n->copyTreeWithFreshIds (source);

    EXPECT_EQ (copy[ids::ID].toString(), "pasted") << "a free id stays";
    EXPECT_EQ (copy.getChildWithName (ids::Nodes).getChild (0)[ids::ID].toString(), "osc1");
    // Both references have to point to the copied probe; left at "osc", the pasted chain would
    // drive the original's parameter.
    EXPECT_EQ (connectionNodeId (copy), "osc1");
    EXPECT_EQ (connectionPropertyValue (copy), "osc1");

    // The source and the network's own references are untouched.
    EXPECT_EQ (connectionNodeId (source), "osc");
    EXPECT_EQ (connectionNodeId (n->getValueTree().getChild (0)), "osc");
}

TEST_F (NetworkModel, RenamingANodeRewritesEveryReferenceToIt)
{
    auto* n = restore (withConnectionTo (node ("container.chain", "root", { probe ("a", 1.0, 1) }), "a"));
    ASSERT_NE (n, nullptr);
    auto rootTree = n->getValueTree().getChild (0);
    auto* a = find (n, "a");
    ASSERT_NE (a, nullptr);

    // Setting the "ID" property is the whole rename. Nothing is called between it and the checks,
    // so the references must be rewritten before setProperty returns.
    a->getValueTree().setProperty (ids::ID, "b", nullptr);
    EXPECT_EQ (connectionNodeId (rootTree), "b");
    EXPECT_EQ (connectionPropertyValue (rootTree), "b");

    // A second rename starts from the first one's id.
    a->getValueTree().setProperty (ids::ID, "c", nullptr);
    EXPECT_EQ (connectionNodeId (rootTree), "c");
    EXPECT_EQ (connectionPropertyValue (rootTree), "c");
    EXPECT_EQ (n->findNodeById ("c"), a);
}

TEST_F (NetworkModel, PreparingTruncatesTheBlockSizeAndRefusesWhatIsOutOfRange)
{
    auto* n = restore (node ("container.chain", "root", { probe ("p") }));
    auto* p = find<ProbeNode> (n, "p");
    ASSERT_NE (p, nullptr);

    // The block size arrives as a double and is cut, not rounded: 512.7 gives 512. The count of 1
    // also shows that restoring alone hadn't prepared the probe.
    n->prepareToPlay (44100.0, 512.7);
    ASSERT_EQ (p->numPrepares, 1);
    EXPECT_EQ (p->lastSpecs.blockSize, 512);
    EXPECT_EQ (p->lastSpecs.sampleRate, 44100.0);
    EXPECT_EQ (p->lastSpecs.numChannels, 2);
    // Compares addresses: the nodes get the network's own voice index, not a copy, so they see
    // each change of it.
    EXPECT_EQ (p->lastSpecs.voiceIndex, &n->getVoiceIndex());

    // Each pair has one bad value beside a good one, so neither can hide the other. NaN needs its
    // own case because it compares false with every number, which lets it through a plain "rate <=
    // 0" test.
    const struct { double rate, blockSize; } refused[] = {
        { 0.0, 512.0 }, { -44100.0, 512.0 }, { std::nan (""), 512.0 }, { 44100.0, 0.0 }, { 44100.0, 1.0e9 }, { 1.0e12, 512.0 },
    };

    for (const auto& r : refused)
        n->prepareToPlay (r.rate, r.blockSize);

    EXPECT_EQ (p->numPrepares, 1);
}

TEST_F (NetworkModel, LookupsAndCreationByPath)
{
    auto* n = restore (node ("container.chain", "root", { node ("container.split", "s", { probe ("a"), probe ("b") }) }));
    ASSERT_NE (n, nullptr);
    auto* a = find (n, "a");

    // Children are built before their containers.
    ASSERT_EQ (n->getNumNodes(), 4);
    EXPECT_EQ (n->getNode (0)->getId(), "a");
    EXPECT_EQ (n->getNode (1)->getId(), "b");
    EXPECT_EQ (n->getNode (2)->getId(), "s");
    EXPECT_EQ (n->getNode (3), n->getRootNode());

    EXPECT_TRUE (n->get ("").isVoid());
    EXPECT_TRUE (n->get ("missing").isVoid());
    // The network's own id stands for its root, although that node is called "root".
    EXPECT_EQ (n->get ("dsp").getObject(), n->getRootNode());
    EXPECT_EQ (n->get (juce::var (a)).getObject(), a);
    EXPECT_EQ (n->get ("a").getObject(), a);

    // Creation: the id comes from the path, free; the node stays detached.
    const auto chain = n->create ("container.chain", {});
    auto* chainNode = dynamic_cast<nodeloom::NodeBase*> (chain.getObject());
    ASSERT_NE (chainNode, nullptr);
    EXPECT_EQ (chainNode->getId(), "chain");
    EXPECT_FALSE (n->isNodeAttached (chainNode));
    // This call makes a node of its own, "chain1", which is why the next one gets "chain2".
    EXPECT_EQ (n->create ("container.chain", {}).getObject() != chain.getObject(), true);
    EXPECT_EQ (dynamic_cast<nodeloom::NodeBase*> (n->create ("container.chain", {}).getObject())->getId(), "chain2");
    // The path doesn't matter when the id is in use: "a" is a probe, not a fix32 block, and still
    // comes back.
    EXPECT_EQ (n->create ("container.fix32_block", "a").getObject(), a) << "an id a node has gives that node";
    EXPECT_EQ (n->getDetachedNodeIds(), juce::StringArray ({ "chain", "chain1", "chain2" }));

    // In turn: two sizes that aren't on offer, a path without a dot, one with nothing after it,
    // and an unknown node of the "core" factory.
    for (auto* unknown : { "container.fix512_block", "container.frame3_block", "nodot", "container.", "core.nothing" })
        EXPECT_TRUE (n->create (unknown, {}).isVoid()) << unknown;

    for (auto* known : { "container.fix32_block", "container.oversample16x", "container.framex_block", "container.midichain" })
        EXPECT_NE (dynamic_cast<nodeloom::NodeContainer*> (n->create (known, {}).getObject()), nullptr) << known;

    // Attached by its parent's tree, then detached again and released.
    n->getRootNode()->asContainer()->getChildNodeTree().appendChild (chainNode->getValueTree(), nullptr);
    EXPECT_TRUE (n->isNodeAttached (chainNode));
    EXPECT_FALSE (n->removeUnusedNode ("chain")) << "attached";
    n->getRootNode()->asContainer()->getChildNodeTree().removeChild (chainNode->getValueTree(), nullptr);
    EXPECT_TRUE (n->removeUnusedNode ("chain"));
    EXPECT_TRUE (n->get ("chain").isVoid());
}

TEST_F (NetworkModel, SelectingWithAKeyHeldWhileTheParentIsSelectedChangesNothing)
{
    auto* n = restore (node ("container.chain", "root", { node ("container.chain", "inner", { probe ("a") }), probe ("b") }));
    auto* inner = find (n, "inner");
    auto* a = find (n, "a");
    auto* b = find (n, "b");

    n->selectNode (inner);
    // "inner" already covers its child, so adding "a" would select the same node twice, once by
    // itself and once within its parent.
    n->selectNode (a, { true, false, false });
    EXPECT_FALSE (n->isSelected (a));
    // The parent of "b" is the root, which isn't selected, so the same key adds it here and
    // "inner" stays.
    n->selectNode (b, { true, false, false });
    EXPECT_TRUE (n->isSelected (inner) && n->isSelected (b));
    n->selectNode (b, { false, true, false });
    EXPECT_FALSE (n->isSelected (b));
    // Without a key the selection is replaced: "a" goes in although its parent was selected, since
    // "inner" drops out in the same call.
    n->selectNode (a);
    EXPECT_TRUE (n->isSelected (a));
    EXPECT_FALSE (n->isSelected (inner));
}

//==============================================================================
using NetworkHolder = NetworkRig;

TEST_F (NetworkHolder, CreatingAnIdTwiceGivesOneNetworkWhoseRootIsAChain)
{
    auto* first = holder->getOrCreate ("dsp");
    auto* second = holder->getOrCreate ("dsp");
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first, second);
    EXPECT_EQ (holder->getNumNetworks(), 1);
    EXPECT_EQ (holder->getActiveNetwork(), first);
    EXPECT_NE (dynamic_cast<nodeloom::ChainNode*> (first->getRootNode()), nullptr);
    EXPECT_EQ (first->getRootNode()->getId(), "dsp1");

    // Another id is a second network, which becomes the active one; asking for the first keeps it.
    auto* other = holder->getOrCreate ("other");
    EXPECT_EQ (holder->getActiveNetwork(), other);
    EXPECT_EQ (holder->getOrCreate ("dsp"), first);
    EXPECT_EQ (holder->getActiveNetwork(), other);
    EXPECT_EQ (holder->getIdList(), juce::StringArray ({ "dsp", "other" }));
}

TEST_F (NetworkHolder, StoredNetworksComeBackAsTheyWereAndTheLastOneIsActive)
{
    juce::ValueTree empty ("Processor");
    holder->saveNetworks (empty);
    EXPECT_FALSE (empty.getChildWithName (ids::Networks).isValid()) << "no networks, no child";

    auto* n = restore ({ networkTree ("a", node ("container.chain", "ra", { probe ("x") })),
                         networkTree ("b", node ("container.split", "rb")),
                         networkTree ("c", node ("container.chain", "rc", { node ("container.oversample4x", "os") })) });
    ASSERT_EQ (holder->getNumNetworks(), 3);
    EXPECT_EQ (n, holder->getNetwork (2));
    EXPECT_EQ (n->getId(), "c");

    juce::ValueTree saved ("Processor");
    holder->saveNetworks (saved);
    // A copy, so that nothing done to the saved tree during the restore can change what the result
    // is compared with.
    const auto stored = saved.getChildWithName (ids::Networks).createCopy();
    ASSERT_EQ (stored.getNumChildren(), 3);

    holder->restoreNetworks (saved);
    juce::ValueTree again ("Processor");
    holder->saveNetworks (again);
    // Compares types, properties, children and their order, so a round trip may neither add
    // defaults nor lose or reorder anything.
    EXPECT_TRUE (again.getChildWithName (ids::Networks).isEquivalentTo (stored));
    EXPECT_EQ (holder->getActiveNetwork()->getId(), "c");

    // A state without "Networks" keeps them.
    holder->restoreNetworks (juce::ValueTree ("Processor"));
    EXPECT_EQ (holder->getNumNetworks(), 3);
}

//==============================================================================
// Stored networks from outside: each case holds one hostile part beside a
// probe "ok" that must still be built.
TEST_F (NetworkHolder, HostileStoredNetworksAreLimitedWithAReasonAndTheRestLoads)
{
    auto nested = probe ("deepest");

    // Wraps from the inside out: "level99" holds the probe and "level0" ends up outermost.
    for (int i = 99; i >= 0; --i)
        nested = node ("container.chain", "level" + juce::String (i), { nested });

    juce::ValueTree many (ids::Nodes);

    for (int i = 0; i < 100000; ++i)
        many.appendChild (probe ("p" + juce::String (i)), nullptr);

    auto manyNodes = node ("container.chain", "many");
    manyNodes.appendChild (many, nullptr);

    // Two ways for a NaN to get in: as the text "nan" in a parameter's value and as a real double
    // in the node's "CommentWidth".
    auto nanValue = probe ("nan", 1.0, 1);
    nanValue.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (
        juce::ValueTree (ids::Parameter).setProperty (ids::ID, "P0", nullptr).setProperty (ids::Value, "nan", nullptr), nullptr);
    nanValue.setProperty (ids::CommentWidth, std::numeric_limits<double>::quiet_NaN(), nullptr);

    auto noPath = probe ("nopath");
    noPath.removeProperty (ids::FactoryPath, nullptr);

    // Depth: the root is 1 and "level0" is 2, so "level0" to "level30" fit in 32, which makes 31
    // chains beside the root and "ok". Count: 100,000 probes with "many", "ok" and the root are
    // 100,003; less the 4096 kept, that leaves the 95907 of the reason. A node without a usable
    // path is left out, so 2 remain; a limited value or a taken id costs no node.
    const struct
    {
        const char* name;
        juce::ValueTree hostile;
        const char* reason;
        int expectedNodes; // in all, "ok" and the root included
    } cases[] = {
        { "100 nested chains", nested, "lies deeper than 32 nodes", 2 + 31 },
        { "100,000 nodes", manyNodes, "more than 4096 nodes; 95907 nodes are left out", 4096 },
        { "NumChannels 1e9", probe ("wide").setProperty (ids::NumChannels, 1.0e9, nullptr), "of the node \"wide\" is limited to 16", 3 },
        { "NaN", nanValue, "no finite number; the default is used", 3 },
        { "no FactoryPath", noPath, "has no \"FactoryPath\"", 2 },
        { "unknown path", node ("container.fix3_block", "odd"), "no node is made of \"container.fix3_block\"", 2 },
        { "duplicate ids", node ("container.chain", "ok", { probe ("dup"), probe ("dup") }), "the id \"dup\" is taken; the node is called \"dup1\"", 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto start = std::chrono::steady_clock::now();
        // Each case gets its own copy because a ValueTree can have just one parent, and nanValue
        // is needed again after the loop.
        auto* n = restore (node ("container.chain", "root", { probe ("ok"), c.hostile.createCopy() }));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        RecordProperty (juce::String (c.name).replaceCharacter (' ', '_').toStdString(), juce::String (took.count(), 3).toStdString());

        ASSERT_NE (n, nullptr);
        EXPECT_NE (n->findNodeById ("ok"), nullptr);
        EXPECT_EQ (n->getNumNodes(), c.expectedNodes);
        EXPECT_TRUE (reasons.joinIntoString ("\n").contains (c.reason)) << reasons.joinIntoString ("\n");

        // What was built plays.
        n->prepareToPlay (sampleRate, blockSize);
        TestBlock b (2, blockSize);
        n->process (b.block);
    }

    // The limited and defaulted values as the nodes read them.
    restore (node ("container.chain", "root", { probe ("wide").setProperty (ids::NumChannels, 1.0e9, nullptr), nanValue.createCopy() }));
    EXPECT_EQ (find (holder->getActiveNetwork(), "wide")->getNumChannelsToProcess(), 16);
    auto* nanNode = find (holder->getActiveNetwork(), "nan");
    ASSERT_NE (nanNode, nullptr);
    ASSERT_EQ (nanNode->getNumParameters(), 1);
    EXPECT_EQ (nanNode->getParameter (0)->getValue(), 0.0);
    // The bad value is taken out of the tree, not just ignored, so it isn't stored with the
    // network again.
    EXPECT_FALSE (nanNode->getValueTree().getChildWithName (ids::Parameters).getChild (0).hasProperty (ids::Value));
}

} // namespace
} // namespace orva::test
