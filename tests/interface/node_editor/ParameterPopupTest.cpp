// The "Edit Parameter" popup of the graph window and the property editors,
// on an X display of their own: real right clicks on the knobs (xdotool)
// open the popup, typed searches filter its connection list, its delete,
// go-to and "Add connection" buttons act on the network, its corner resizes
// only the height; the colour, toggle and limited-range editors read and
// store their properties; the two-column layout and the "Public" rule of
// node properties; the popup against its stored screenshot.

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/node_graph/NodeContainer.h"
#include "engine/node_graph/NodeGraph.h"
#include "engine/script_processors/modules/JavascriptEffects.h"
#include "frontend/FrontendProcessor.h"
#include "interface/node_editor/EditorComponents.h"
#include "interface/node_editor/MacroParameterSlider.h"
#include "interface/node_editor/MacroPropertyEditor.h"
#include "interface/node_editor/ModulationDisplays.h"
#include "interface/node_editor/NodePopupEditor.h"
#include "interface/node_editor/NodePropertyPanel.h"
#include "interface/node_editor/PropertyEditors.h"
#include "interface/node_editor/NetworkEditorPanel.h"
#include "interface/node_editor/ScrollableGraphWindow.h"
#include "test-tools/widget-gallery/NetworkEditorGallery.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/ChooseMenuItem.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orva
{
namespace
{

namespace ids = nodeloom::PropertyIds;
using nodeloom::MacroPropertyEditor;
using Window = nodeloom::DspNetworkGraph::ScrollableParent;

/** A network "dsp": a chain "root" whose macro "Volume" drives the gain of n gain nodes g1..gn,
    and a split whose peak "a" modulates the gain of "b". */
juce::ValueTree networkWithGains (int n)
{
    // Both strings grow side by side, so gain node i and the macro connection to it exist
    // together. With n = 0 both stay empty: "Volume" then has an empty Connections list, and the
    // split with a and b is still there.
    juce::String connections, nodes;

    for (int i = 1; i <= n; ++i)
    {
        // Tests read their expectations off this order: rows list g1, g2, and so on, so row 1 is
        // g2. NodeId must equal the Node ID written a few lines below, since that text is what
        // ties a connection to its node.
        connections << "<Connection NodeId=\"g" << i << "\" ParameterId=\"Gain\" Converter=\"Identity\" OpType=\"SetValue\""
                    << " MinValue=\"-100.0\" MaxValue=\"0.0\" StepSize=\"0.1\" SkewFactor=\"1.0\" Expression=\"\"/>";
        nodes << "<Node ID=\"g" << i << "\" FactoryPath=\"core.gain\"/>";
    }

    // The tree is nested by hand, so each opened element needs its closing tag in one of the
    // pieces; malformed text would make fromXml return an invalid tree. The split comes after the
    // gain nodes, which puts b two containers below root: "rootVolume" and "splita" in the add
    // menu both depend on that nesting.
    const juce::String xml = "<Network ID=\"dsp\"><Node ID=\"root\" FactoryPath=\"container.chain\" ShowParameters=\"1\"><Parameters>"
                             "<Parameter ID=\"Volume\" MinValue=\"0.0\" MaxValue=\"1.0\" StepSize=\"0.01\" SkewFactor=\"1.0\" Value=\"0.5\">"
                             "<Connections>" + connections + "</Connections></Parameter></Parameters><Nodes>" + nodes
                             + "<Node ID=\"split\" FactoryPath=\"container.split\"><Nodes>"
                               "<Node ID=\"a\" FactoryPath=\"core.peak\"><ModulationTargets>"
                               "<ModulationTarget NodeId=\"b\" ParameterId=\"Gain\" OpType=\"SetValue\" Enabled=\"1\""
                               " MinValue=\"-100.0\" MaxValue=\"0.0\" StepSize=\"0.1\" SkewFactor=\"1.0\" Expression=\"\"/>"
                               "</ModulationTargets></Node>"
                               "<Node ID=\"b\" FactoryPath=\"core.gain\"/></Nodes></Node></Nodes></Node></Network>";
    return juce::ValueTree::fromXml (xml);
}

/** An engine whose script effect holds the network, and the graph window over it on the desktop. */
struct ParameterPopup : public ::testing::Test
{
    // Set in the constructor, so the variable is in the environment before show() builds the
    // window. The last argument replaces a value that is already there.
    ParameterPopup() { setenv ("OV_NO_OPENGL", "1", 1); }

    ~ParameterPopup() override
    {
        // The pointer is parked first, below the window: at (20, 20) and 900 high it ends at y =
        // 920, so y = 1000 is outside. Then shown goes before window, because it was made from a
        // reference to *window.
        test::xdotool ({ "mousemove", "1200", "1000" });
        shown.reset();
        window.reset();
    }

    nodeloom::DspNetwork* load (int numGains)
    {
        // The effect is made on the first call and used again on later ones, so a test may load
        // several networks in a row into one engine. The fixture keeps a plain pointer and never
        // deletes the effect.
        if (fx == nullptr)
        {
            fx = new JavascriptMasterEffect (&engine, "Script FX");
            engine.getMainSynthChain()->getEffectChain()->getHandler()->add (fx, nullptr);
        }

        // restoreNetworks reads the network from this nesting: Processor, then Networks, then the
        // Network element. A second call hands over a new tree, so node pointers taken from an
        // earlier load must not be used after it.
        juce::ValueTree state ("Processor"), networks ("Networks");
        networks.appendChild (networkWithGains (numGains), nullptr);
        state.appendChild (networks, nullptr);
        fx->restoreNetworks (state);
        return fx->getActiveNetwork();
    }

    bool show (int numGains, int w = 1200, int h = 900)
    {
        // Returns false if no network became active or if the window is not showing within 5
        // seconds. The window gets the network pointer, so the network has to be loaded first.
        network = load (numGains);

        if (network == nullptr)
            return false;

        window = std::make_unique<Window> (network);
        window->setSize (w, h);
        shown = std::make_unique<test::OnDesktop> (*window, juce::Point<int> (20, 20));
        return test::pumpUntil ([this] { return window->isShowing(); }, 5000);
    }

    nodeloom::ParameterSlider* knobOf (const juce::String& nodeId)
    {
        // Searches sliders that are showing and returns the first one whose node has the id. A
        // node with several parameters, such as b, thus gives its first collected knob, which the
        // tests rely on being "Gain". A slider without a node is passed over, and the result is
        // null if none matches.
        juce::Array<nodeloom::ParameterSlider*> knobs;
        nodeloom::collectShowingChildren (knobs, window.get());

        for (auto* k : knobs)
            if (auto* n = k->getNode(); n != nullptr && n->getId() == nodeId)
                return k;

        return nullptr;
    }

    MacroPropertyEditor* popup() const
    {
        // Null both when no popup is open and when the open one has other content, such as the
        // property popup a node header opens. Tests for that other kind therefore ask
        // getPopupHolder() directly.
        auto* holder = window->getPopupHolder();
        return holder != nullptr ? dynamic_cast<MacroPropertyEditor*> (holder->getContent()) : nullptr;
    }

    /** A real right click on the knob of the node; the popup it opened. */
    MacroPropertyEditor* rightClickKnob (const juce::String& nodeId)
    {
        // Null if the knob is not showing, if the click could not be sent, or if no popup came
        // within 10 seconds, so callers assert on the result before using it.
        auto* k = knobOf (nodeId);

        if (k == nullptr || ! test::clickAt (k->getScreenBounds().getCentre(), 3))
            return nullptr;

        // This condition already holds while an older popup is open, and the old editor would then
        // be returned. A test that clicks a second knob has to close the first popup beforehand.
        test::pumpUntil ([this] { return popup() != nullptr; }, 10000);
        return popup();
    }

    // Screen coordinates, as clickAt and xdotool act on the whole display and know nothing of
    // component positions.
    static juce::Point<int> centreOf (juce::Component& c) { return c.getScreenBounds().getCentre(); }

    /** Types into the component under a real click, then waits until the check holds. */
    static bool typeInto (juce::Component& c, const juce::String& text, std::function<bool()> done)
    {
        // The keys go to whatever holds the keyboard focus, so the click comes first and 100 ms of
        // messages are pumped for the focus to arrive. After a failed step no text is typed and
        // the result is false without waiting for the check.
        bool ok = test::clickAt (centreOf (c));
        test::pump (100);
        ok = ok && test::xdotool ({ "type", "--delay", "20", text });
        return ok && test::pumpUntil (std::move (done), 10000);
    }

    /** The rows' texts, one space between them. */
    juce::String rowTexts() const
    {
        // Uses popup() without a null check: call it only while a parameter popup is open. Each
        // row's showSource picks the end that is named, so one connection reads "root.Volume" in
        // g2's popup and "g2.Gain" in root's.
        juce::StringArray texts;

        for (auto* r : popup()->getRows())
            texts.add (MacroPropertyEditor::getConnectionText (r->getData(), r->showSource));

        return texts.joinIntoString (" ");
    }

    // Declared first and so destroyed last: the effect, the network and the window all depend on
    // the engine. The two raw pointers after it are just references into what the engine holds.
    FrontendProcessor engine;
    JavascriptMasterEffect* fx = nullptr;
    nodeloom::DspNetwork* network = nullptr;
    std::unique_ptr<Window> window;
    std::unique_ptr<test::OnDesktop> shown;
};

// Opens the popup from both ends of the same connections. On g2 the list is searched by target and
// names the source, with the add button; on root it lists what the macro sends, without that
// button.
TEST_F (ParameterPopup, ARightClickOnAKnobOpensTheIncomingOrOutgoingList)
{
    // Real clicks need an X display, so the test is skipped, not failed, where there is none. This
    // has to come before anything is put on the desktop.
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    ASSERT_TRUE (show (2));
    // A copy of the value taken before the first click; it is compared after both popups to show
    // that neither right click turned the knob.
    const auto volumeBefore = network->findNodeById ("root")->getParameter (0)->getValueTree()[ids::Value];

    // A node's parameter: the macro connections that reach it, named by their source.
    auto* p = rightClickKnob ("g2");
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName(), "Edit Parameter");
    EXPECT_FALSE (p->isShowingOutgoingConnections());
    EXPECT_EQ (rowTexts(), "root.Volume");
    EXPECT_TRUE (p->getAddButton().isShowing());
    // Below the property editor: 1 * 110 for the single row, 100 fixed, and 32 more in this
    // incoming list, which gives 242. The outgoing list of one connection in the height test comes
    // to 210, without the 32.
    EXPECT_EQ (p->getHeight(), p->getPropertyEditor().getHeight() + 1 * 110 + 100 + 32);

    // The macro knob: the connections it sends, named by their target.
    window->showPopup (nullptr, {});
    // The popup of g2 was closed just before this, otherwise rightClickKnob would hand back g2's
    // editor at once. The old value of p must not be used any more.
    p = rightClickKnob ("root");
    ASSERT_NE (p, nullptr);
    EXPECT_TRUE (p->isShowingOutgoingConnections());
    EXPECT_EQ (rowTexts(), "g1.Gain g2.Gain");
    EXPECT_FALSE (p->getAddButton().isVisible());
    EXPECT_EQ (network->findNodeById ("root")->getParameter (0)->getValueTree()[ids::Value], volumeBefore)
        << "a right click never changes the value";
}

// Builds the editor directly on the macro's tree, with no window or click, so the measured heights
// depend on the number of connections alone.
TEST_F (ParameterPopup, TheListHeightFollowsTheConnectionsUpTo700Pixels)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    // The height is 110 for each connection plus 100, cut at 700, and 10 for an empty list. Five
    // give 5 * 110 + 100 = 650; six would give 760 and are cut to 700, as are seven and nine.
    struct Case { int connections, listHeight; };

    for (const auto& c : { Case { 0, 10 }, Case { 1, 210 }, Case { 5, 650 }, Case { 6, 700 }, Case { 7, 700 }, Case { 9, 700 } })
    {
        // Names the connection count in each failure message of this pass.
        SCOPED_TRACE (c.connections);
        // Each pass replaces the network, so node, tree and editor are fetched anew here. The
        // editor p is a local of the loop body and is gone before the next load.
        auto* n = load (c.connections);
        ASSERT_NE (n, nullptr);
        auto* root = n->findNodeById ("root");
        auto volume = root->getParameter (0)->getValueTree();
        ASSERT_EQ (volume.getChildWithName (ids::Connections).getNumChildren(), c.connections);

        MacroPropertyEditor p (root, volume, ids::Connections);
        // The property editor's own height is subtracted, so the expected numbers cover the list
        // area and stay right if the macro's tree gets more properties to edit.
        EXPECT_EQ (p.getHeight() - p.getPropertyEditor().getHeight(), c.listHeight);
        EXPECT_EQ (p.getRows().size(), c.connections);
        EXPECT_EQ (p.getViewport().isVisible(), c.connections > 0) << "no viewport without connections";
        EXPECT_EQ (p.getResizer().isVisible(), c.connections > 2);
    }
}

TEST_F (ParameterPopup, TheSearchKeepsTheMatchingRowsWhateverTheCase)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    // Eight gains give eight different row texts, g1.Gain to g8.Gain: "G7" can match one of them,
    // "gAIN" is in each, and "x" is in none.
    ASSERT_TRUE (show (8));
    auto* p = rightClickKnob ("root");
    ASSERT_NE (p, nullptr);
    ASSERT_EQ (p->getRows().size(), 8);
    // A reference into the open popup, valid just as long as the popup stays open. The rows, in
    // contrast, are read again through p for each check, since filtering changes them.
    auto& search = p->getContent().searchBox;

    ASSERT_TRUE (typeInto (search, "G7", [&] { return p->getRows().size() == 1; })) << rowTexts();
    EXPECT_EQ (rowTexts(), "g7.Gain");

    // "gain" in another case matches every row, "x" none.
    search.setText ({}, true);
    ASSERT_TRUE (typeInto (search, "gAIN", [&] { return p->getRows().size() == 8; }));
    // The box is emptied before each new word, because typing would otherwise add to the old text
    // and search for both together. The second argument sends the change message, so the filter
    // runs as it does for typed text.
    search.setText ({}, true);
    ASSERT_TRUE (typeInto (search, "x", [&] { return p->getRows().isEmpty(); }));
    search.setText ({}, true);
    EXPECT_TRUE (test::pumpUntil ([&] { return p->getRows().size() == 8; }, 5000)) << "clearing the box brings every row back";
}

// Deletes the middle of three rows with a real click, so both neighbours have to survive in their
// order: g1.Gain g3.Gain.
TEST_F (ParameterPopup, ARowsDeleteRemovesTheConnectionAndItsRow)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    ASSERT_TRUE (show (3));
    auto* p = rightClickKnob ("root");
    ASSERT_NE (p, nullptr);
    // A ValueTree is a handle to shared data, so this list shows the deletion as soon as the popup
    // makes it, without being fetched again.
    auto list = network->findNodeById ("root")->getParameter (0)->getValueTree().getChildWithName (ids::Connections);
    ASSERT_EQ (p->getRows().size(), 3);

    // The row is scrolled to the top of the viewport first: a real click on a button outside the
    // visible part would hit something else. The short pump lets the new position take effect
    // before its screen coordinates are read. The pointer is not used after the click, which
    // removes the row.
    auto* second = p->getRows()[1];
    p->getViewport().setViewPosition (0, second->getY());
    test::pump (100);
    ASSERT_TRUE (test::clickAt (centreOf (second->deleteButton)));
    // Waits for the tree and the rows together, since the rows may follow the tree later; checking
    // after the first change alone could read the old rows.
    ASSERT_TRUE (test::pumpUntil ([&] { return list.getNumChildren() == 2 && p->getRows().size() == 2; }, 10000))
        << list.getNumChildren() << " " << p->getRows().size();
    EXPECT_EQ (rowTexts(), "g1.Gain g3.Gain");
    EXPECT_FALSE (list.getChildWithProperty (ids::NodeId, "g2").isValid());

    // g2's knob is free again: the macro no longer drives it.
    ASSERT_TRUE (test::pumpUntil ([&] { return knobOf ("g2") != nullptr && knobOf ("g2")->isEnabled(); }, 10000));
}

TEST_F (ParameterPopup, GotoClosesThePopupAndSelectsTheTarget)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    ASSERT_TRUE (show (2));
    auto* p = rightClickKnob ("root");
    ASSERT_NE (p, nullptr);
    // Row 1 is the second connection, whose target is g2. The click closes the popup, so p and its
    // rows must not be touched from here on.
    ASSERT_TRUE (test::clickAt (centreOf (p->getRows()[1]->gotoButton)));
    ASSERT_TRUE (test::pumpUntil ([&] { return window->getPopupHolder() == nullptr; }, 10000));
    // The size is asserted before the first entry is read, so an empty selection ends the test
    // here instead of reaching the index below.
    ASSERT_EQ (network->getSelection().size(), 1);
    EXPECT_EQ (network->getSelection()[0].get(), network->findNodeById ("g2"));
}

// Checks the menu's contents by building it without opening it, then picks an entry with a real
// click, then feeds results straight to addConnectionFromMenuResult.
TEST_F (ParameterPopup, AddConnectionListsTheSourcesAboveAndConnectsThePick)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    ASSERT_TRUE (show (1));
    auto* p = rightClickKnob ("b");
    ASSERT_NE (p, nullptr);
    EXPECT_TRUE (rowTexts().isEmpty()) << "b is modulated, not driven by a macro";

    // What is compared for each menu entry, in menu order. The headers count as entries with id 0,
    // so four items are expected for two possible sources.
    struct Item { int id; juce::String text; bool header; };
    std::vector<Item> items;

    const auto menu = p->createAddMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isSectionHeader });

    // split has no parameters; root has "Volume"; split holds the modulation source a.
    const std::vector<Item> expected { { 0, "Connect to Macro Parameter", true }, { 9000, "rootVolume", false },
                                       { 0, "Connect to Modulation", true }, { 12000, "splita", false } };
    // The loop below indexes both vectors with one counter, so their sizes must agree before it
    // runs.
    ASSERT_EQ (items.size(), expected.size());

    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].id, expected[i].id) << i;
        EXPECT_EQ (items[i].text, expected[i].text) << i;
        EXPECT_EQ (items[i].header, expected[i].header) << i;
    }

    // A real click on "rootVolume" (the second item of the menu) connects the macro to b.Gain.
    auto list = network->findNodeById ("root")->getParameter (0)->getValueTree().getChildWithName (ids::Connections);
    // The chooser is made before the click, so it is in place when the menu opens, and it stays
    // alive to the end of the test. The index counts from 0 and includes headers: 0 is "Connect to
    // Macro Parameter", 1 is "rootVolume".
    test::ChooseMenuItem chooser = test::ChooseMenuItem::atIndex (1);
    ASSERT_TRUE (test::clickAt (centreOf (p->getAddButton())));
    // The tree is watched, not the popup, because the open popup does not add a row for the new
    // connection.
    ASSERT_TRUE (test::pumpUntil ([&] { return list.getChildWithProperty (ids::NodeId, "b").isValid(); }, 20000));
    EXPECT_EQ (list.getChildWithProperty (ids::NodeId, "b")[ids::ParameterId].toString(), "Gain");
    EXPECT_EQ (p->getRows().size(), 0) << "the open popup keeps its rows";

    // A dismissed menu changes nothing.
    p->addConnectionFromMenuResult (0);
    // Two are g1 from the loaded network and b from the menu. Zero is what a JUCE popup menu
    // reports when nothing was chosen, so it must add no third one.
    EXPECT_EQ (list.getNumChildren(), 2);

    // The modulation entry makes a the source of b's other parameter.
    auto* b = network->findNodeById ("b");
    // A second editor, for b's parameter at index 1, because b.Gain already is a target of a. It
    // is built outside the window, and the call below passes the id of the first modulation entry,
    // 12000 in the list above, as if it had been picked.
    MacroPropertyEditor smoothing (b, b->getParameter (1)->getValueTree(), ids::Connections);
    smoothing.addConnectionFromMenuResult (MacroPropertyEditor::firstModulationItem);
    const auto targets = network->findNodeById ("a")->getValueTree().getChildWithName (ids::ModulationTargets);
    EXPECT_TRUE (targets.getChildWithProperty (ids::ParameterId, b->getParameter (1)->getId()).isValid()) << targets.toXmlString();
    // The old target b.Gain plus the new one: connecting the macro to b.Gain earlier did not take
    // the modulation target away.
    EXPECT_EQ (targets.getNumChildren(), 2);
}

// Reaches the same editor by another way: a right click on the display of the peak node a. The
// list comes from ModulationTargets instead of Connections, and its rows name targets, as a
// macro's do.
TEST_F (ParameterPopup, ARightClickOnAModulationDisplayEditsItsTargets)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    ASSERT_TRUE (show (1));
    juce::Array<nodeloom::ModulationSourceBaseComponent*> displays;
    // The search starts at the component of node a, so a display of another node cannot be picked
    // by accident.
    nodeloom::collectShowingChildren (displays, nodeloom::findNodeComponent (*window->getGraph(), network->findNodeById ("a")));
    ASSERT_FALSE (displays.isEmpty());

    ASSERT_TRUE (test::clickAt (centreOf (*displays[0]), 3));
    ASSERT_TRUE (test::pumpUntil ([this] { return popup() != nullptr; }, 10000));
    auto* p = popup();
    EXPECT_EQ (p->getName(), "Edit Modulation Targets");
    EXPECT_TRUE (p->isShowingOutgoingConnections());
    EXPECT_EQ (rowTexts(), "b.Gain");

    // Its delete takes the target out of the source's list.
    auto targets = network->findNodeById ("a")->getValueTree().getChildWithName (ids::ModulationTargets);
    // The row pointer is taken right at the click and not kept, as the deletion removes that row.
    // Again the wait covers both the tree and the rows.
    ASSERT_TRUE (test::clickAt (centreOf (p->getRows()[0]->deleteButton)));
    ASSERT_TRUE (test::pumpUntil ([&] { return targets.getNumChildren() == 0 && p->getRows().isEmpty(); }, 10000));
}

TEST_F (ParameterPopup, TheCornerResizesOnlyTheHeight)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    // Four connections make a list of 4 * 110 + 100 = 540 pixels, below the cut at 700 and with
    // the resize corner visible.
    ASSERT_TRUE (show (4));
    auto* p = rightClickKnob ("root");
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (p->getResizer().isShowing());
    // Equal minimum and maximum widths are what hold the width still: the drag below also moves
    // sideways, and the constrainer has no other width to give.
    EXPECT_EQ (p->getConstrainer().getMinimumWidth(), p->getWidth());
    EXPECT_EQ (p->getConstrainer().getMaximumWidth(), p->getWidth());

    // Bounds and corner are read before the drag, since both change during it; every pointer
    // position below is counted from this first corner.
    const auto before = p->getBounds();
    const auto from = centreOf (p->getResizer());
    bool ok = test::xdotool ({ "mousemove", juce::String (from.x), juce::String (from.y) });
    test::pump (50);
    ok = ok && test::xdotool ({ "mousedown", "1" });

    // The drag is sent in four steps with pumps between, so the component sees a moving pointer
    // and not one jump. In the end it is 120 pixels to the right and 160 up; the check asks for
    // more than 100 of those 160, which leaves room for rounding or a late last step.
    for (int i = 1; i <= 4; ++i)
    {
        test::pump (50);
        ok = ok && test::xdotool ({ "mousemove", juce::String (from.x + 30 * i), juce::String (from.y - 40 * i) });
    }

    test::pump (50);
    // The release is written before "&& ok" so that it is sent even if an earlier step failed;
    // with the operands swapped, a failure would leave the button held down on the display for
    // later tests.
    ok = test::xdotool ({ "mouseup", "1" }) && ok;
    ASSERT_TRUE (ok);
    ASSERT_TRUE (test::pumpUntil ([&] { return p->getHeight() < before.getHeight() - 100 && ! p->getResizer().isMouseButtonDown(); }, 10000))
        << p->getBounds().toString() << " (the release must arrive before the window goes)";
    EXPECT_EQ (p->getWidth(), before.getWidth());
}

// Works on an editor built directly on node a, changing the tree by hand, so what is tested is the
// row's reaction to the Expression property.
TEST_F (ParameterPopup, AnExpressionDisablesTheRangeAndEnabledEditorsOfItsRow)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    auto* n = load (2);
    ASSERT_NE (n, nullptr);
    auto* a = n->findNodeById ("a");
    // The single target a has, b.Gain, which starts with an empty Expression. The handle shares
    // its data with the row in the editor below, so setting a property here reaches it.
    auto target = a->getValueTree().getChildWithName (ids::ModulationTargets).getChild (0);

    MacroPropertyEditor p (a, a->getValueTree(), ids::ModulationTargets);
    ASSERT_TRUE (p.isShowingOutgoingConnections());
    ASSERT_EQ (p.getRows().size(), 1);
    EXPECT_EQ (MacroPropertyEditor::getConnectionText (p.getRows()[0]->getData(), false), "b.Gain");

    // True when the four editors exist and each has the wanted state. Counting them matters: if an
    // editor were absent, three matching out of three would otherwise pass, and with none found
    // the check would hold for both states.
    auto rangeEditorsEnabled = [&] (bool shouldBe)
    {
        int matching = 0, checked = 0;

        for (auto* pc : p.getRows()[0]->getPropertyEditor().panel.getProperties())
        {
            const juce::Identifier id (pc->getName());

            if (id == ids::MinValue || id == ids::MaxValue || id == ids::StepSize || id == ids::Enabled)
            {
                ++checked;
                matching += pc->isEnabled() == shouldBe ? 1 : 0;
            }
        }

        return checked == 4 && matching == checked;
    };

    // Each state is awaited because the editors may be updated later than the tree. The last step
    // sets the expression to an empty text, not removing the property: empty counts as no
    // expression and enables the four again.
    ASSERT_TRUE (test::pumpUntil ([&] { return rangeEditorsEnabled (true); }, 5000));
    target.setProperty (ids::Expression, "input * 0.5", nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return rangeEditorsEnabled (false); }, 5000));
    target.setProperty (ids::Expression, "", nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return rangeEditorsEnabled (true); }, 5000));

    // The hidden ids of a row never get an editor.
    for (auto* pc : p.getRows()[0]->getPropertyEditor().panel.getProperties())
        for (auto hidden : { ids::NodeId, ids::ParameterId, ids::UpperLimit, ids::LowerLimit, ids::Inverted })
            EXPECT_NE (pc->getName(), hidden.toString());
}

TEST_F (ParameterPopup, ThePopupLooksAsStored)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    ASSERT_TRUE (show (3));
    // The colour is set before the popup opens, so its first paint already has it. As a number it
    // is 4282019800, more than a 32-bit int holds, so the 64-bit cast keeps it positive.
    network->findNodeById ("g2")->getValueTree().setProperty (ids::NodeColour, (juce::int64) 0xff3a6fd8, nullptr);
    test::pump (500);
    auto* p = rightClickKnob ("root");
    ASSERT_NE (p, nullptr);

    // The macro must be a string literal, as it is joined to the file name by the compiler. The
    // failures folder lies below the directory the test is run from and is handed to the
    // comparison.
    const juce::File stored (OV_NODE_EDITOR_IMAGES "/parameter_popup.png");
    const auto failures = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures");
    // Replaced at each attempt, so after eight failures the message printed is that of the last
    // capture.
    test::ScreenshotResult result;

    // A loaded machine may put the first paint on the screen late.
    for (int attempt = 0; attempt < 8 && ! result.matches; ++attempt)
        result = test::compareWithStoredImage (test::captureComponent (*window->getPopupHolder()), stored, {}, failures);

    EXPECT_TRUE (result.matches) << result.message;
}

// The header's popup holds a different editor than a knob's, so popup() would stay null here and
// the test looks at the holder and casts its content in two steps.
TEST_F (ParameterPopup, ARightClickOnANodeHeaderShowsItsProperties)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    ASSERT_TRUE (show (1));
    auto* box = nodeloom::findNodeComponent (*window->getGraph(), network->findNodeById ("g1"));
    ASSERT_NE (box, nullptr);
    ASSERT_TRUE (test::clickAt (centreOf (box->header), 3));
    ASSERT_TRUE (test::pumpUntil ([&] { return window->getPopupHolder() != nullptr; }, 10000));

    // The node's popup editor, whose panel lists the properties.
    auto* popupEditor = dynamic_cast<nodeloom::NodePopupEditor*> (window->getPopupHolder()->getContent());
    ASSERT_NE (popupEditor, nullptr);
    auto* editor = dynamic_cast<nodeloom::PropertyEditor*> (popupEditor->getPropertyEditor());
    ASSERT_NE (editor, nullptr);
    juce::StringArray names;

    for (auto* pc : editor->panel.getProperties())
        names.add (pc->getName());

    EXPECT_TRUE (names.contains ("ID") && names.contains ("NodeColour") && names.contains ("Comment")) << names.joinIntoString (" ");
    // The loaded XML gives g1 no Folded property, so reading it back as a void var means that the
    // click stored nothing there.
    EXPECT_EQ (network->findNodeById ("g1")->getValueTree()[ids::Folded], juce::var()) << "a right click folds nothing";
}

/** The gallery's "Network editor" window, as a user sees it: a right click on
    gain's knob opens its popup with the macro that drives it. */
TEST (NetworkEditorWindow, ARightClickOnTheGainKnobShowsTheVolumeMacro)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    // This test uses no fixture, so it sets the variable itself, before the gallery creates its
    // window.
    setenv ("OV_NO_OPENGL", "1", 1);
    gallery::NetworkEditorGallery g;
    // Declared after the gallery and so destroyed before it, while the component it refers to
    // still exists.
    test::OnDesktop shown (g, { 0, 0 });
    ASSERT_TRUE (test::pumpUntil ([&] { return g.isShowing(); }, 5000));
    auto* window = dynamic_cast<Window*> (g.getPanel()->getContent());
    ASSERT_NE (window, nullptr);

    juce::Array<nodeloom::ParameterSlider*> knobs;
    nodeloom::collectShowingChildren (knobs, window);
    nodeloom::ParameterSlider* gain = nullptr;

    // Checks the parameter's name as well as the node's, since a gain node has more than one knob.
    // A slider may have no node, so that is tested before its id is read.
    for (auto* k : knobs)
        if (k->getNode() != nullptr && k->getNode()->getId() == "gain" && k->getName() == "Gain")
            gain = k;

    ASSERT_NE (gain, nullptr);
    ASSERT_TRUE (test::clickAt (gain->getScreenBounds().getCentre(), 3));
    ASSERT_TRUE (test::pumpUntil ([&] { return window->getPopupHolder() != nullptr; }, 10000));
    auto* p = dynamic_cast<MacroPropertyEditor*> (window->getPopupHolder()->getContent());
    ASSERT_NE (p, nullptr);
    ASSERT_EQ (p->getRows().size(), 1);
    EXPECT_EQ (MacroPropertyEditor::getConnectionText (p->getRows()[0]->getData(), true),
               g.getScriptEffect()->getActiveNetwork()->getRootNode()->getId() + ".Volume");
    // Parks the pointer as the fixtures do in their destructors, so that it does not rest over the
    // next test's window.
    test::xdotool ({ "mousemove", "1200", "1000" });
}

//==============================================================================
/** A property editor on the desktop, alone in a window of its own. */
struct PropertyEditors : public ::testing::Test
{
    // Runs after each test of this fixture, so the next component does not open under the pointer.
    ~PropertyEditors() override { test::xdotool ({ "mousemove", "1200", "1000" }); }

    /** Puts the component on the desktop until the result is gone (declare it after the component). */
    static std::unique_ptr<test::OnDesktop> show (juce::PropertyComponent& c)
    {
        // The component gets its size before it goes on the desktop. If it is not showing within 5
        // seconds the result is null, and the OnDesktop object made here is destroyed on return.
        c.setSize (300, c.getPreferredHeight());
        auto shown = std::make_unique<test::OnDesktop> (c, juce::Point<int> (60, 60));
        return test::pumpUntil ([&] { return c.isShowing(); }, 5000) ? std::move (shown) : nullptr;
    }

    /** A real click on the component, the text typed, then Return. */
    static bool typeAndReturn (juce::Component& c, const juce::String& text)
    {
        // A click before the window is mapped where it belongs goes elsewhere: click until the focus arrives.
        bool focused = false;

        // At most five tries of 2 seconds each. Passing true to hasKeyboardFocus counts children
        // too, which is needed because a text editor inside the component may take the focus
        // instead of the component itself.
        for (int attempt = 0; attempt < 5 && ! focused; ++attempt)
        {
            test::focusWindow (*c.getTopLevelComponent());
            test::clickAt (c.getScreenBounds().getCentre());
            focused = test::pumpUntil ([&] { return c.hasKeyboardFocus (true); }, 2000);
        }

        // Ctrl+A selects the old text so that typing replaces it. The result just says that the
        // keys were sent; whether the value was stored is for the caller to wait for.
        bool ok = focused && test::xdotool ({ "key", "ctrl+a" });
        ok = ok && test::xdotool ({ "type", "--delay", "20", text });
        return ok && test::xdotool ({ "key", "Return" });
    }
};

TEST_F (PropertyEditors, TheColourEditorShowsAndStoresEightHexDigits)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    // The colour starts out as text with "0x", a different form from the "#" text shown, so the
    // label's content proves that the stored text was converted.
    juce::ValueTree t (ids::Node);
    t.setProperty (ids::NodeColour, "0xff112233", nullptr);
    nodeloom::ColourSelectorPropertyComponent c (t, ids::NodeColour, nullptr);
    EXPECT_EQ (c.getName(), "NodeColour");
    EXPECT_EQ (c.getPreferredHeight(), 25);
    EXPECT_EQ (c.colourComp.label.getText(), "#FF112233");

    // A dark colour gets a light highlight, a bright one a dark one.
    const auto dark = c.colourComp.label.findColour (juce::TextEditor::highlightColourId);
    // Changes the colour shown, and refresh() further down loads the tree's colour again before
    // the typing starts. The brightness of a JUCE colour is its largest channel: 0x33 gives 0.2
    // for the dark one, 0xee about 0.93 for the bright one.
    c.colourComp.setDisplayedColour (juce::Colour (0xffeeeeee));
    const auto bright = c.colourComp.label.findColour (juce::TextEditor::highlightColourId);
    EXPECT_GT (dark.getBrightness(), juce::Colour (0xff112233).getBrightness());
    EXPECT_LT (bright.getBrightness(), juce::Colour (0xffeeeeee).getBrightness());
    c.refresh();

    // Typed into the label with a real keyboard: the number, not the text, is stored.
    const auto shown = show (c);
    ASSERT_NE (shown, nullptr);
    ASSERT_TRUE (typeAndReturn (c.colourComp.label, "#FF445566"));
    // The property starts as a string, so its change to a number marks the moment the typed colour
    // arrives.
    ASSERT_TRUE (test::pumpUntil ([&] { return t[ids::NodeColour].isInt64() || t[ids::NodeColour].isInt(); }, 10000))
        << t[ids::NodeColour].toString();
    // The two casts make both number types compare equal: held as a 32-bit int the colour would be
    // -12298906, and cutting it to unsigned 32 bits gives 0xff445566 again.
    EXPECT_EQ ((juce::uint32) (juce::int64) t[ids::NodeColour], 0xff445566u);

    c.refresh();
    EXPECT_EQ (c.colourComp.label.getText(), "#FF445566") << "the stored number reads back as the same text";

    // A click on the swatch opens the selector in a call-out box; its colour is stored opaque.
    auto findPopup = []() -> nodeloom::ColourSelectorPropertyComponent::ColourComp::Popup*
    {
        // Call-out boxes are found among the desktop's components and the popup among their
        // children. The search is run anew at each use and no pointer is kept, because the popup
        // disappears when its box is dismissed; null means that none is open.
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
                for (auto* child : box->getChildren())
                    if (auto* popup = dynamic_cast<nodeloom::ColourSelectorPropertyComponent::ColourComp::Popup*> (child))
                        return popup;

        return nullptr;
    };

    // Aimed 60 pixels to the right of the centre to hit the swatch instead of the text label.
    ASSERT_TRUE (test::clickAt (c.colourComp.getScreenBounds().getCentre() + juce::Point<int> (60, 0)));
    ASSERT_TRUE (test::pumpUntil ([&] { return findPopup() != nullptr; }, 10000));
    EXPECT_EQ (findPopup()->selector.getCurrentColour(), juce::Colour (0xff445566u)) << "it starts at the shown colour";
    // The colour is given an alpha of 0x80 on purpose: 0x80abcdef must arrive in the tree as
    // 0xffabcdef. The notification is needed, as without it the editor would not learn of the
    // change.
    findPopup()->selector.setCurrentColour (juce::Colour (0x80abcdefu), juce::sendNotification);
    ASSERT_TRUE (test::pumpUntil ([&] { return (juce::int64) t[ids::NodeColour] == (juce::int64) 0xffabcdefu; }, 10000))
        << t[ids::NodeColour].toString();

    if (auto* box = findPopup()->findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();

    // The box goes away some time after dismiss(), so the test waits for it while the editor it
    // was opened from still exists.
    ASSERT_TRUE (test::pumpUntil ([&] { return findPopup() == nullptr; }, 10000));
}

TEST_F (PropertyEditors, TheToggleShowsItsStateAndStoresABool)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    juce::ValueTree t (ids::Connection);
    // Stored as the number 1, not as a bool, so the toggle has to accept both forms; after the
    // click the value reads as false.
    t.setProperty (ids::Enabled, 1, nullptr);
    // The factory returns an object the caller owns. Going through it also checks that "Enabled"
    // is given a toggle and not some other editor.
    std::unique_ptr<juce::PropertyComponent> made (nodeloom::createPropertyComponent (t, ids::Enabled, nullptr, nullptr));
    auto* toggle = dynamic_cast<nodeloom::ToggleButtonPropertyComponent*> (made.get());
    ASSERT_NE (toggle, nullptr);
    EXPECT_TRUE (toggle->button.getToggleState());
    EXPECT_EQ (toggle->button.getButtonText(), "Enabled");

    const auto shown = show (*toggle);
    ASSERT_NE (shown, nullptr);
    ASSERT_TRUE (test::clickAt (toggle->button.getScreenBounds().getCentre()));
    ASSERT_TRUE (test::pumpUntil ([&] { return ! (bool) t[ids::Enabled]; }, 10000));
    EXPECT_EQ (toggle->button.getButtonText(), "Disabled");

    t.setProperty (ids::Enabled, true, nullptr);
    // Checked with no pumping in between, so the button has to follow the tree within the
    // setProperty call itself.
    EXPECT_EQ (toggle->button.getButtonText(), "Enabled") << "the button follows the tree";
}

TEST_F (PropertyEditors, TheLimitedSliderOpensAroundItsValueAndWidensToATypedOne)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    // Void limits stand for a tree that has none, where the range is 0 to 1. A value outside its
    // limits moves the nearer end: 5 with 0 to 1 opens 0 to 5, and -3 opens -3 to 1. A value
    // inside, 2 in -10 to 10, leaves them as they are.
    struct OpenCase { juce::var value, lower, upper; double start, end; };

    for (const auto& c : { OpenCase { 0.5, {}, {}, 0.0, 1.0 }, OpenCase { 5.0, 0.0, 1.0, 0.0, 5.0 },
                           OpenCase { -3.0, 0.0, 1.0, -3.0, 1.0 }, OpenCase { 2.0, -10.0, 10.0, -10.0, 10.0 } })
    {
        juce::ValueTree t (ids::Connection);
        t.setProperty (ids::MaxValue, c.value, nullptr);

        if (! c.lower.isVoid())
        {
            t.setProperty (ids::LowerLimit, c.lower, nullptr);
            t.setProperty (ids::UpperLimit, c.upper, nullptr);
        }

        nodeloom::SliderWithLimit s (t, ids::MaxValue, nullptr);
        EXPECT_EQ (s.slider.getMinimum(), c.start) << c.value.toString();
        EXPECT_EQ (s.slider.getMaximum(), c.end) << c.value.toString();
        EXPECT_EQ (s.slider.getValue(), (double) c.value);
    }

    // The step is one decimal finer than the text typed: "3" gives 0.1, "2.5" gives 0.01 and
    // "-0.25" gives 0.001. The range grows just far enough to hold the number. "nan" is refused:
    // the value stays 0.2, the range 0 to 1 and the step 0.01.
    struct TypedCase { const char* text; double value, start, end, step; };

    for (const auto& c : { TypedCase { "2.5", 2.5, 0.0, 2.5, 0.01 }, TypedCase { "3", 3.0, 0.0, 3.0, 0.1 },
                           TypedCase { "-0.25", -0.25, -0.25, 1.0, 0.001 }, TypedCase { "0.5", 0.5, 0.0, 1.0, 0.01 },
                           TypedCase { "nan", 0.2, 0.0, 1.0, 0.01 } })
    {
        // A new tree and slider for each text, since a range widened by one case would otherwise
        // carry over into the next.
        juce::ValueTree t (ids::Connection);
        t.setProperty (ids::MaxValue, 0.2, nullptr);
        nodeloom::SliderWithLimit s (t, ids::MaxValue, nullptr);
        // This call has to come first: converting the text is also what widens the range and sets
        // the step, which the lines below then read.
        EXPECT_EQ (s.slider.getValueFromText (c.text), c.value) << c.text;
        EXPECT_EQ (s.slider.getMinimum(), c.start) << c.text;
        EXPECT_EQ (s.slider.getMaximum(), c.end) << c.text;
        EXPECT_DOUBLE_EQ (s.slider.getInterval(), c.step) << c.text;
    }

    EXPECT_EQ (nodeloom::SliderWithLimit (juce::ValueTree (ids::Connection), ids::MinValue, nullptr).slider.getTextFromValue (3.0), "3.0");

    // The real keyboard: 2.5 typed into the slider's box lands in the tree, the range widened.
    juce::ValueTree t (ids::Connection);
    t.setProperty (ids::MaxValue, 1.0, nullptr);
    nodeloom::SliderWithLimit s (t, ids::MaxValue, nullptr);
    const auto shown = show (s);
    ASSERT_NE (shown, nullptr);
    ASSERT_TRUE (test::focusWindow (s));
    // Opens the slider's text box for typing. The window was given the focus before, because the
    // keys sent by xdotool go to the focused window.
    s.slider.showTextBox();
    ASSERT_TRUE (test::xdotool ({ "key", "ctrl+a" }) && test::xdotool ({ "type", "--delay", "20", "2.5" })
                 && test::xdotool ({ "key", "Return" }));
    // An exact comparison is fine here, as 2.5 has an exact binary form.
    ASSERT_TRUE (test::pumpUntil ([&] { return (double) t[ids::MaxValue] == 2.5; }, 10000)) << t[ids::MaxValue].toString();
    EXPECT_EQ (s.slider.getMaximum(), 2.5);
    EXPECT_DOUBLE_EQ (s.slider.getInterval(), 0.01);
}

TEST_F (PropertyEditors, TwoColumnsOfFiveAndThePublicRuleOfDottedProperties)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    setenv ("OV_NO_OPENGL", "1", 1);
    // This fixture has no engine of its own. It is declared before the editors and the panel, so
    // they are destroyed while the network still exists.
    FrontendProcessor engine;
    auto* fx = new JavascriptMasterEffect (&engine, "Script FX");
    engine.getMainSynthChain()->getEffectChain()->getHandler()->add (fx, nullptr);
    juce::ValueTree state ("Processor"), networks ("Networks");
    networks.appendChild (networkWithGains (1), nullptr);
    state.appendChild (networks, nullptr);
    fx->restoreNetworks (state);
    auto* network = fx->getActiveNetwork();
    ASSERT_NE (network, nullptr);
    auto* g1 = network->findNodeById ("g1");

    // Two columns: the fifth component spans both; the height is that of the left column.
    juce::ValueTree five (ids::Connection);

    for (auto id : { "A", "B", "C", "D", "E" })
        five.setProperty (id, 1, nullptr);

    // The second argument asks for two columns. Five properties fill the rows A B, C D and E, so
    // the left column has three entries of 25 pixels, and the width of 400 is halved to 200 for
    // each entry but the last.
    nodeloom::PropertyEditor two (g1, true, five);
    const auto& props = two.panel.getProperties();
    ASSERT_EQ (props.size(), 5);
    EXPECT_EQ (two.getWidth(), 400);
    EXPECT_EQ (two.getHeight(), 3 * 25);
    EXPECT_EQ (props[0]->getBounds(), juce::Rectangle<int> (0, 0, 200, 25));
    EXPECT_EQ (props[1]->getBounds(), juce::Rectangle<int> (200, 0, 200, 25));
    EXPECT_EQ (props[3]->getBounds(), juce::Rectangle<int> (200, 25, 200, 25));
    EXPECT_EQ (props[4]->getBounds(), juce::Rectangle<int> (0, 50, 400, 25));

    // A node property whose id holds "." shows only while it is "Public".
    auto properties = g1->getValueTree().getOrCreateChildWithName (ids::Properties, nullptr);
    // The first property has no Public flag at all and must still be listed, because its id has no
    // dot; the second has both a dot and the flag set to false.
    juce::ValueTree plain (ids::Property), dotted (ids::Property);
    plain.setProperty (ids::ID, "Plain", nullptr);
    plain.setProperty (ids::Value, "x", nullptr);
    dotted.setProperty (ids::ID, "inner.Dotted", nullptr);
    dotted.setProperty (ids::Value, "y", nullptr);
    dotted.setProperty (ids::Public, false, nullptr);
    properties.appendChild (plain, nullptr);
    properties.appendChild (dotted, nullptr);

    // Builds a fresh editor at each call, so the names reflect the tree as it is at that moment.
    // That is why changing the flag and calling it again is enough, with no waiting.
    auto names = [&]
    {
        nodeloom::PropertyEditor e (g1, false, g1->getValueTree(), { ids::FactoryPath });
        juce::StringArray result;

        for (auto* pc : e.panel.getProperties())
            result.add (pc->getName());

        EXPECT_EQ (e.getHeight(), e.panel.getProperties().getLast()->getBottom()) << "one column stacks them all";
        return result;
    };

    auto hidden = names();
    EXPECT_TRUE (hidden.contains ("Plain"));
    EXPECT_FALSE (hidden.contains ("inner.Dotted"));
    EXPECT_FALSE (hidden.contains ("FactoryPath")) << "a hidden id never gets an editor";
    EXPECT_TRUE (hidden.contains ("ID"));

    dotted.setProperty (ids::Public, true, nullptr);
    EXPECT_TRUE (names().contains ("inner.Dotted"));

    // The node property panel follows the selection; empty without one.
    nodeloom::NodePropertyContent panel (network);
    panel.setSize (420, 300);
    // The panel reacts to the selection later, so the test waits for one editor for the one
    // selected node, and for none after deselecting.
    network->selectNode (g1);
    ASSERT_TRUE (test::pumpUntil ([&] { return panel.getEditors().size() == 1; }, 5000));
    EXPECT_GT (panel.getContent().getHeight(), 0);
    network->deselectAll();
    ASSERT_TRUE (test::pumpUntil ([&] { return panel.getEditors().isEmpty(); }, 5000));
    EXPECT_EQ (panel.getContent().getHeight(), 0);
}

TEST_F (PropertyEditors, NodePropertyChoicesListReceivesAndScriptCallbacksAndTogglesStore)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    FrontendProcessor engine;
    auto* fx = new JavascriptMasterEffect (&engine, "Script FX");
    engine.getMainSynthChain()->getEffectChain()->getHandler()->add (fx, nullptr);
    juce::ValueTree state ("Processor"), networks ("Networks");
    // One send and two receives, so the send has two possible partners; the gain node must not
    // turn up in its list.
    networks.appendChild (juce::ValueTree::fromXml ("<Network ID=\"dsp\"><Node ID=\"root\" FactoryPath=\"container.chain\"><Nodes>"
                                                    "<Node ID=\"s1\" FactoryPath=\"routing.send\"/>"
                                                    "<Node ID=\"r1\" FactoryPath=\"routing.receive\"/>"
                                                    "<Node ID=\"r2\" FactoryPath=\"routing.receive\"/>"
                                                    "<Node ID=\"g\" FactoryPath=\"core.gain\"/></Nodes></Node></Network>"),
                          nullptr);
    state.appendChild (networks, nullptr);
    fx->restoreNetworks (state);
    auto* network = fx->getActiveNetwork();
    ASSERT_NE (network, nullptr);

    // Finds the editor by its property name. Null means either that no such property is listed or
    // that its editor is not a NodePropertyComponent, and the callers assert on it in both cases.
    auto componentFor = [] (nodeloom::PropertyEditor& e, const juce::String& name) -> nodeloom::NodePropertyComponent*
    {
        for (auto* pc : e.panel.getProperties())
            if (pc->getName() == name)
                return dynamic_cast<nodeloom::NodePropertyComponent*> (pc);

        return nullptr;
    };

    auto* send = network->findNodeById ("s1");
    nodeloom::PropertyEditor e (send, false, send->getValueTree());
    auto* connection = componentFor (e, "Connection");
    ASSERT_NE (connection, nullptr);
    auto* box = dynamic_cast<juce::ComboBox*> (connection->comp.editor.get());
    ASSERT_NE (box, nullptr);
    ASSERT_EQ (box->getNumItems(), 2);
    EXPECT_EQ (box->getItemText (0), "r1");
    EXPECT_EQ (box->getItemText (1), "r2");

    // Item ids start at 1, so id 2 is "r2". The synchronous notification runs the box's handler
    // before this call returns, which lets the stored value be read on the next lines without
    // pumping.
    box->setSelectedId (2, juce::sendNotificationSync);
    auto stored = send->getValueTree().getChildWithName (ids::Properties).getChildWithProperty (ids::ID, "Connection");
    EXPECT_EQ (stored[ids::Value].toString(), "r2");
    stored.setProperty (ids::Value, "r1", nullptr);
    EXPECT_EQ (box->getText(), "r1") << "the box follows the stored value";

    // "Callback" lists the one-parameter inline functions of the hosting script.
    juce::String script ("inline function one(a) {}\ninline function two(a, b) {}\nnamespace N { inline function nOne(x) {} }\n");

    // Starts at 1, as the text above takes the place of snippet 0; the other snippets are added
    // unchanged so that the parser is given the whole script.
    for (int k = 1; k < fx->getNumSnippets(); ++k)
        script << fx->getSnippet (k)->getSnippetAsString();

    ASSERT_TRUE (fx->parseSnippetsFromString (script)) << script;
    // Starts as a failure, so the wait below cannot end before the compile callback has written a
    // good result. The callback keeps a reference to this local, which lives to the end of the
    // test.
    JavascriptProcessor::SnippetResult compiled { juce::Result::fail ("none"), -1 };
    fx->compileScript ([&] (const JavascriptProcessor::SnippetResult& r) { compiled = r; });
    ASSERT_TRUE (test::pumpUntil ([&] { return compiled.r.wasOk(); }, 10000)) << compiled.r.getErrorMessage();
    // The network pointer is fetched again after compiling instead of trusting the earlier one,
    // and the nodes below are looked up from it.
    network = fx->getActiveNetwork();
    ASSERT_NE (network, nullptr);

    {
        auto* g = network->findNodeById ("g");
        ASSERT_NE (g, nullptr);
        // The property is added by hand and must be in the tree before the editor is built, as the
        // editor makes its components from the properties it finds then.
        juce::ValueTree callback (ids::Property);
        callback.setProperty (ids::ID, "Callback", nullptr);
        callback.setProperty (ids::Value, "", nullptr);
        g->getValueTree().getOrCreateChildWithName (ids::Properties, nullptr).appendChild (callback, nullptr);
        nodeloom::PropertyEditor ce (g, false, g->getValueTree());
        auto* cc = componentFor (ce, "Callback");
        ASSERT_NE (cc, nullptr);
        auto* functions = dynamic_cast<juce::ComboBox*> (cc->comp.editor.get());
        ASSERT_NE (functions, nullptr);
        ASSERT_EQ (functions->getNumItems(), 2);
        EXPECT_EQ (functions->getItemText (0), "one");
        EXPECT_EQ (functions->getItemText (1), "N.nOne");
    }

    // The gain's "UseResetValue" is a toggle bound to its value; "Public" toggles its flag.
    auto* gain = network->findNodeById ("g");
    nodeloom::PropertyEditor ge (gain, false, gain->getValueTree());
    auto* reset = componentFor (ge, "UseResetValue");
    ASSERT_NE (reset, nullptr);
    auto* toggle = dynamic_cast<juce::TextButton*> (reset->comp.editor.get());
    ASSERT_NE (toggle, nullptr);
    EXPECT_EQ (toggle->getButtonText(), "Enabled");
    // triggerClick() posts the click instead of running it at once, so neither change can be
    // checked on the next line. Both clicks are sent first and the wait then covers both stored
    // flags through the shared tree handle.
    toggle->triggerClick();
    reset->comp.publicButton.triggerClick();
    const auto resetTree = gain->getValueTree().getChildWithName (ids::Properties).getChildWithProperty (ids::ID, "UseResetValue");
    ASSERT_TRUE (test::pumpUntil ([&] { return (bool) resetTree[ids::Value] && (bool) resetTree[ids::Public]; }, 5000))
        << resetTree.toXmlString();
}

} // namespace
} // namespace orva
