// The network editor panel: its module and index lists, what an index shows,
// and the gallery's "Network editor" window over the fixture network
// (screenshot against the stored image; OV_UPDATE_SCREENSHOTS=1 stores it anew).

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/node_graph/Containers.h"
#include "engine/node_graph/ModulationSourceNode.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "engine/script_processors/modules/JavascriptEffects.h"
#include "engine/modules/synths/SineSynth.h"
#include "frontend/FrontendProcessor.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "interface/node_editor/NetworkEditorPanel.h"
#include "interface/node_editor/ScrollableGraphWindow.h"
#include "test-tools/widget-gallery/NetworkEditorGallery.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orva
{
namespace
{

namespace ids = nodeloom::PropertyIds;

// The smallest network tree the tests need: a network with one empty chain as its root node, both
// under the same id.
juce::ValueTree network (const juce::String& id)
{
    juce::ValueTree t (ids::Network), root (ids::Node);
    t.setProperty (ids::ID, id, nullptr);
    root.setProperty (ids::ID, id, nullptr);
    root.setProperty (ids::FactoryPath, "container.chain", nullptr);
    t.appendChild (root, nullptr);
    return t;
}

/** A script effect "Holder" with networks dsp1 and dsp2, one "Empty" without
    networks, a script MIDI processor and a sine synth (no script); a root
    tile whose factory knows the panel. */
struct NetworkEditorPanelTest : public ::testing::Test
{
    NetworkEditorPanelTest()
    {
        // The last argument makes setenv replace a value that is already in the environment.
        setenv ("OV_NO_OPENGL", "1", 1);
        auto* chain = engine.getMainSynthChain();
        auto* midi = new JavascriptMidiProcessor (&engine, "Notes");
        midi->setOwnerSynth (chain);
        chain->getMidiProcessorChain()->getHandler()->add (midi, nullptr);
        chain->getHandler()->add (new SineSynth (&engine, "Sine", 1), nullptr);

        holder = new JavascriptMasterEffect (&engine, "Holder");
        chain->getEffectChain()->getHandler()->add (holder, nullptr);
        empty = new JavascriptMasterEffect (&engine, "Empty");
        chain->getEffectChain()->getHandler()->add (empty, nullptr);

        // restoreNetworks() gets the tree around the list, not the list itself, so "Networks" has
        // to be a child of the state.
        juce::ValueTree state ("Processor"), list (ids::Networks);
        list.appendChild (network ("dsp1"), nullptr);
        list.appendChild (network ("dsp2"), nullptr);
        state.appendChild (list, nullptr);
        holder->restoreNetworks (state);

        root = std::make_unique<FloatingTile> (&engine, nullptr);
        // Has to come before load(): the JSON there names the panel by its type, and the root tile
        // must know that type to create it.
        root->getPanelFactory().registerType<nodeloom::NetworkEditorPanel> (9100);
        root->setSize (600, 400);
    }

    nodeloom::NetworkEditorPanel* load (const juce::String& processorId, int index)
    {
        // Builds, for example, "ProcessorId": "Holder", "Index": 1. The id is pasted in without
        // escaping, so it must not hold quotes or backslashes.
        const auto json = "{\"Type\": \"DspNetworkGraph\", \"ProcessorId\": \"" + processorId + "\", \"Index\": " + juce::String (index) + "}";
        // An ASSERT would not compile here, as it returns without a value and this method returns
        // a pointer. A failed load is noted and the method goes on.
        EXPECT_TRUE (root->loadFromJSON (json));
        // Null if the tile ended up with another kind of panel, so the tests check the result
        // before they use it.
        return dynamic_cast<nodeloom::NetworkEditorPanel*> (root->getCurrentFloatingPanel());
    }

    // Declared before the root tile, which was built with a pointer to it. Members are destroyed
    // in reverse order, so the tile goes first.
    FrontendProcessor engine;
    JavascriptMasterEffect* holder = nullptr;
    JavascriptMasterEffect* empty = nullptr;
    std::unique_ptr<FloatingTile> root;
};

TEST_F (NetworkEditorPanelTest, ListsTheScriptModulesAndTheNetworksOfTheConnectedOne)
{
    auto* panel = load ("Holder", 0);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getProcessorTypeId(), juce::Identifier ("ScriptProcessor"));

    juce::StringArray modules;
    panel->fillModuleList (modules);
    // "Sine" is left out because it has no script. "Empty" stays in: a script module is listed
    // even if it holds no networks.
    EXPECT_EQ (modules, juce::StringArray ({ "Notes", "Holder", "Empty" }));

    juce::StringArray indexes;
    panel->fillIndexList (indexes);
    EXPECT_EQ (indexes, juce::StringArray ({ "dsp1", "dsp2" }));

    auto& selector = panel->getIndexSelector();
    // Three items for two networks: one entry stands ahead of them, so network i is found at item
    // i + 1.
    ASSERT_EQ (selector.getNumItems(), 3);
    EXPECT_EQ (selector.getItemText (1), "dsp1");
    EXPECT_EQ (selector.getItemText (2), "dsp2");
}

TEST_F (NetworkEditorPanelTest, AnIndexShowsTheNetworkAtItsPlaceOrNothing)
{
    struct Case
    {
        const char* processor;
        int index;
        const char* shown;   // empty: no content
    };

    // Valid places for "Holder" are 0 and 1; 2 is just past the end and -1 is below the start.
    // "Empty" has a script but no networks, "Sine" has no script.
    const Case cases[] = {
        { "Holder", 0, "dsp1" },
        { "Holder", 1, "dsp2" },
        { "Holder", 2, "" },
        { "Holder", -1, "" },
        { "Empty", 0, "" },
        { "Sine", 0, "" },
    };

    for (const auto& c : cases)
    {
        // The same root tile is loaded again for each case, so a case without content also shows
        // that the window of the case before is gone.
        auto* panel = load (c.processor, c.index);
        ASSERT_NE (panel, nullptr) << c.processor << " " << c.index;
        auto* window = dynamic_cast<nodeloom::DspNetworkGraph::ScrollableParent*> (panel->getContent());
        const juce::String expected (c.shown);

        if (expected.isEmpty())
        {
            // Checks the content itself and not the cast result, which would also be null for
            // content of some other type.
            EXPECT_EQ (panel->getContent(), nullptr) << c.processor << " " << c.index;
            continue;
        }

        ASSERT_NE (window, nullptr) << c.processor << " " << c.index;
        ASSERT_NE (window->getGraph(), nullptr);
        ASSERT_NE (window->getGraph()->getNetwork(), nullptr);
        EXPECT_EQ (window->getGraph()->getNetwork()->getId(), expected);
        // Compares pointers: the panel shows the effect's own network object, not a second one
        // with the same id.
        EXPECT_EQ (window->getGraph()->getNetwork(), holder->getNetwork (c.index));
        EXPECT_EQ (window->getBounds(), panel->getLocalBounds());
    }

    // Showing networks made none, and the one without networks still has none.
    EXPECT_EQ (holder->getIdList(), juce::StringArray ({ "dsp1", "dsp2" }));
    EXPECT_EQ (empty->getNumNetworks(), 0);
}

//==============================================================================
TEST (NetworkEditorFixture, HoldsTheChainWithOneMacroLinkAndOneModulationTarget)
{
    // This test stands outside the fixture, so it sets the variable itself.
    setenv ("OV_NO_OPENGL", "1", 1);
    gallery::NetworkEditorGallery g;
    auto* fx = g.getScriptEffect();
    ASSERT_NE (fx, nullptr);
    auto* n = fx->getActiveNetwork();
    ASSERT_NE (n, nullptr);
    EXPECT_EQ (n->getId(), "dsp");

    for (const auto* id : { "dsp", "gain", "split", "a", "b" })
        EXPECT_NE (n->findNodeById (id), nullptr) << id;

    EXPECT_EQ (n->findNodeById ("a")->getParentNode(), n->findNodeById ("split"));
    EXPECT_EQ (n->findNodeById ("split")->getParentNode(), n->getRootNode());

    // The cast tells a container's macro from a plain parameter; "Volume" sits on the root
    // container.
    auto* macro = dynamic_cast<nodeloom::NodeContainer::MacroParameter*> (n->getRootNode()->getParameter ("Volume"));
    ASSERT_NE (macro, nullptr);
    EXPECT_EQ (macro->getNumConnections(), 1);

    auto* source = dynamic_cast<nodeloom::ModulationSourceNode*> (n->findNodeById ("a"));
    ASSERT_NE (source, nullptr);
    ASSERT_EQ (source->getNumTargets(), 1);
    // Looks the target up and reports whether it was found; the resolved parameter is read after
    // that.
    EXPECT_TRUE (source->getTarget (0)->findTarget());
    EXPECT_EQ (source->getTarget (0)->getTargetParameter(), n->findNodeById ("b")->getParameter ("Gain"));
    // The target's own tree is marked as well, so the link can be seen from both ends.
    EXPECT_TRUE ((bool) n->findNodeById ("b")->getParameter ("Gain")->getValueTree()[ids::ModulationTarget]);

    // The gallery's panel shows it.
    auto* panel = g.getPanel();
    ASSERT_NE (panel, nullptr);
    auto* window = dynamic_cast<nodeloom::DspNetworkGraph::ScrollableParent*> (panel->getContent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getGraph()->getNetwork(), n);
}

TEST (NetworkEditorGallery, TheWindowShowsThePanelOverTheNetwork)
{
    // Skipping ends the test here, before any window is made.
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    setenv ("OV_NO_OPENGL", "1", 1);
    gallery::NetworkEditorGallery g;
    // Declared after the gallery, so it is destroyed first, while the component it shows still
    // exists.
    test::OnDesktop shown (g, { 0, 0 });
    // Runs the message loop until the window shows, for 5000 ms at most. Capturing earlier could
    // catch a window that is not on the screen yet.
    ASSERT_TRUE (test::pumpUntil ([&] { return g.isShowing(); }, 5000));

    auto* panel = g.getPanel();
    ASSERT_NE (panel, nullptr);
    auto* window = dynamic_cast<nodeloom::DspNetworkGraph::ScrollableParent*> (panel->getContent());
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isShowing());

    // The macro must expand to a string literal, because it is joined with the file name as
    // adjacent literals.
    const juce::File stored (OV_NODE_EDITOR_IMAGES "/network_editor.png");
    const auto failures = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures");
    test::ScreenshotResult result;

    // A loaded machine may put the first paint on the screen late.
    for (int attempt = 0; attempt < 8 && ! result.matches; ++attempt)
        result = test::compareWithStoredImage (test::captureComponent (g), stored, {}, failures);

    EXPECT_TRUE (result.matches) << result.message;
}

} // namespace
} // namespace orva
