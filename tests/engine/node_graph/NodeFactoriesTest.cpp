// The node factories a network owns: their order, the core factory's items
// in their order with the ones that have a voice form, the mono fallback in a
// polyphonic network and the paths no factory answers.

#include "tests/engine/node_graph/NetworkRig.h"

#include <memory>
#include <typeinfo>

#include "engine/node_graph/NodeFactory.h"
#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "tests/engine/scripting/ScriptModuleRig.h"

namespace orva::test
{
namespace
{

using nodeloom::NodeBase;

struct NodeFactories : public NetworkRig
{
};

TEST_F (NodeFactories, ANetworkAsksItsFactoriesInTheirOrder)
{
    auto* network = restore (node ("container.chain", "root"));
    ASSERT_NE (network, nullptr);
    // The array owns the factories made here and deletes them at the end of the test.
    juce::OwnedArray<nodeloom::NodeFactory> factories;
    nodeloom::createNetworkFactories (network, factories);

    juce::StringArray ids;

    for (auto* f : factories)
        ids.add (f->getId().toString());

    // The comparison covers the whole sequence, so a factory that is added, dropped or moved fails
    // here.
    EXPECT_EQ (ids, (juce::StringArray { "container", "core", "math", "routing", "analyse", "fx", "dynamics", "filters", "stk" }));
}

TEST_F (NodeFactories, TheCoreItemsComeInTheirOrderAndNineHaveAVoiceForm)
{
    auto* network = restore (node ("container.chain", "root"));
    ASSERT_NE (network, nullptr);
    // Built directly, so that createNode can be asked for either form of an item through its poly
    // argument.
    nodeloom::core::Factory f (network);

    // Every item of the core list, in order (some come with later node kinds).
    const juce::StringArray table { "soul", "seq", "ramp", "jit", "simple_jit", "mono2stereo", "table", "fix_delay", "file_player",
                                    "orva_mod", "fm", "oscillator", "ramp_envelope", "gain", "peak", "tempo_sync", "timer", "midi", "smoother" };
    // A subset of the table in the same order, because the list of voice forms collected below is
    // compared as a sequence.
    const juce::StringArray withVoices { "seq", "ramp", "jit", "oscillator", "ramp_envelope", "gain", "timer", "midi", "smoother" };

    juce::StringArray present;

    for (const auto& path : f.getFactoryPaths())
    {
        ASSERT_TRUE (path.startsWith ("core.")) << path;
        // Takes what follows the first dot, without the dot: "core.gain" gives "gain".
        const auto id = path.fromFirstOccurrenceOf (".", false, false);
        EXPECT_TRUE (table.contains (id)) << id;
        present.add (id);
    }

    // The table reduced to the items that are present. Comparing it with the factory's own list
    // catches a wrong order, an unknown item and a duplicate, since an item listed twice by the
    // factory appears only once here.
    juce::StringArray inTableOrder;

    for (const auto& id : table)
        if (present.contains (id))
            inTableOrder.add (id);

    EXPECT_EQ (present, inTableOrder);
    // The table has 19 names, so up to four may be absent. Without this bound an empty factory
    // would pass the comparison above.
    EXPECT_GE (present.size(), 15);

    // A voice form is another class than the mono one.
    const auto make = [&] (const juce::String& id, bool poly)
    {
        // The caller owns the node that createNode returns. Each call gets a new tree, so the mono
        // and the voice form of an item share no stored state.
        return std::unique_ptr<NodeBase> (f.createNode (node ("core." + id, "x"), poly, network));
    };

    juce::StringArray voiceForms;

    for (const auto& id : present)
    {
        auto mono = make (id, false), poly = make (id, true);
        ASSERT_NE (mono, nullptr) << id;
        ASSERT_NE (poly, nullptr) << id;

        // typeid gives the real class of the object only through a reference to it; applied to the
        // pointers it would compare NodeBase* with itself.
        const NodeBase& m = *mono;
        const NodeBase& p = *poly;

        // Items that give the same class for both calls are left out without a check of
        // isPolyphonic(), because such a class may still be polyphonic, as "fm" is.
        if (typeid (m) != typeid (p))
        {
            voiceForms.add (id);
            EXPECT_TRUE (poly->isPolyphonic()) << id;
            EXPECT_FALSE (mono->isPolyphonic()) << id;
        }
    }

    // Absent items are skipped here too, so an item that is still to come does not fail the
    // comparison, while a present one without its voice form does.
    juce::StringArray expectedVoiceForms;

    for (const auto& id : withVoices)
        if (present.contains (id))
            expectedVoiceForms.add (id);

    EXPECT_EQ (voiceForms, expectedVoiceForms);

    // One class, polyphonic inside, whatever is asked.
    for (const char* id : { "fm", "orva_mod" })
    {
        EXPECT_TRUE (make (id, false)->isPolyphonic()) << id;
        EXPECT_TRUE (make (id, true)->isPolyphonic()) << id;
    }
}

TEST_F (NodeFactories, PathsOfAnotherFactoryOrWithoutAnItemGiveNothing)
{
    auto* network = restore (node ("container.chain", "root"));
    ASSERT_NE (network, nullptr);
    nodeloom::core::Factory core (network);
    nodeloom::fx::Factory fx (network);
    nodeloom::analyse::Factory analyse (network);

    struct Case { const nodeloom::NodeFactory& factory; const char* path; };
    // Covers a right prefix with an unknown item, a path without a dot, an empty item, another
    // factory's prefix, a bare item name, a different case and a surplus part after a valid path.
    const Case cases[] = { { fx, "fx.gain" }, { core, "core" }, { core, "core." }, { core, "fx.gain" }, { core, "gain" },
                           { core, "core.Gain" }, { analyse, "core.gain" }, { core, "analyse.fft" }, { core, "core.gain.x" } };

    // Both forms are asked for, since each could match paths on its own. The unique_ptr frees a
    // node that is returned against expectation.
    for (const auto& c : cases)
        for (bool poly : { false, true })
            EXPECT_EQ (std::unique_ptr<NodeBase> (c.factory.createNode (node (c.path, "x"), poly, network)), nullptr) << c.path;

    EXPECT_EQ (fx.getId().toString(), "fx");
    EXPECT_EQ (core.getId().toString(), "core");
}

//==============================================================================
struct PolyFactories : public ScriptModuleRig
{
};

TEST_F (PolyFactories, APolyphonicNetworkGetsTheVoiceFormOrElseTheMonoOne)
{
    // A script synthesiser holds the network here, because its networks are polyphonic; the
    // assertion on isPolyphonic() below confirms that before the nodes are looked at.
    auto* synth = add<JavascriptSynthesiser> (*controller.getMainSynthChain(), "ScriptSynth", "Synth");
    synth->restoreNetworks (stateWithNetworks ({ networkTree ("dsp", node ("container.chain", "root",
        { node ("core.gain", "gain"), node ("core.peak", "peak"), node ("analyse.oscilloscope", "scope") })) }));
    auto* network = synth->getActiveNetwork();
    ASSERT_NE (network, nullptr);
    ASSERT_TRUE (network->isPolyphonic());

    EXPECT_TRUE (network->findNodeById ("gain")->isPolyphonic());

    for (const char* id : { "peak", "scope" })
    {
        auto* n = network->findNodeById (id);
        // A null here would mean that the missing voice form had dropped the node from the network
        // instead of giving the mono one.
        ASSERT_NE (n, nullptr) << id;
        EXPECT_FALSE (n->isPolyphonic()) << id;
    }
}

} // namespace
} // namespace orva::test
