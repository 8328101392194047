// The node creation popup in the graph window on an X display: opened by a
// real click between two nodes, typed into and steered with real keys
// (xdotool); what Return inserts, rendered before and after; node snippets
// from the clipboard pasted with fresh ids, and broken or oversized ones
// refused; the factory tags clicked and compared with a stored screenshot.

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/processors/ProcessorState.h"
#include "engine/node_graph/ModulationSourceNode.h"
#include "interface/node_editor/KeyboardPopup.h"
#include "interface/node_editor/ScrollableGraphWindow.h"
#include "tests/ScreenshotComparison.h"
#include "tests/engine/node_graph/NetworkRig.h"
#include "tests/interface/widgets/DesktopMouse.h"

namespace orva::test
{
namespace
{

using nodeloom::KeyboardPopup;
using Window = nodeloom::DspNetworkGraph::ScrollableParent;

const juce::File popupImages (OV_NODE_EDITOR_IMAGES);

struct CreationPopup : public NetworkRig
{
    CreationPopup() { setenv ("OV_NO_OPENGL", "1", 1); }

    ~CreationPopup() override
    {
        xdotool ({ "mousemove", "1200", "1000" });
        shown.reset();
        window.reset();
        juce::SystemClipboard::copyTextToClipboard ({});
    }

    /** root: a split of p1 (x 0.5) and p2 (x 0.25); a block of ones gives 0.75. */
    nodeloom::DspNetwork* restoreSplit()
    {
        return restore (node ("container.split", "root", { probe ("p1", 0.5), probe ("p2", 0.25) }));
    }

    void show (nodeloom::DspNetwork* network)
    {
        window = std::make_unique<Window> (network);
        window->setSize (900, 600);
        shown = std::make_unique<OnDesktop> (*window, juce::Point<int> (40, 40));
        pumpUntil ([this] { return window->isShowing(); }, 5000);
        tick();
        pump (300);
    }

    nodeloom::NodeComponent* box (const juce::String& id)
    {
        auto* n = window->getGraph()->getNetwork()->findNodeById (id);
        return n != nullptr ? nodeloom::findNodeComponent (*window->getGraph(), n) : nullptr;
    }

    KeyboardPopup* popup() const
    {
        auto* holder = window->getPopupHolder();
        return holder != nullptr ? dynamic_cast<KeyboardPopup*> (holder->getContent()) : nullptr;
    }

    /** A real click in the root split's gap between p1 and p2 (insert index 1). */
    bool openBetweenP1AndP2()
    {
        auto* root = dynamic_cast<nodeloom::ContainerComponent*> (box ("root"));
        auto* p1 = box ("p1");
        auto* p2 = box ("p2");

        if (root == nullptr || p1 == nullptr || p2 == nullptr)
            return false;

        const auto local = root->getLocalPoint (p2, juce::Point<int> (-5, p2->getHeight() / 2));
        EXPECT_EQ (root->getInsertPosition (local), 1);
        const auto p = root->localPointToGlobal (local);
        const auto click = [&] (juce::Point<int> at)
        {
            return xdotool ({ "mousemove", juce::String (at.x), juce::String (at.y) }) && xdotool ({ "click", "1" });
        };

        // A move first: the container marks the position the click opens.
        xdotool ({ "mousemove", juce::String (p.x - 2), juce::String (p.y) });
        pump (100);
        const bool ok = click (p) && pumpUntil ([this] { return popup() != nullptr; }, 10000);
        return ok && focusPopup();
    }

    /** Counts the keys that reach the search field; asked before the popup's own handler. */
    struct KeyCounter : public juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress&, juce::Component*) override
        {
            ++count;
            return false;
        }

        int count = 0;
    };

    bool focusPopup()
    {
        const bool focused = focusWindow (*window)
                             && pumpUntil ([this] { return popup() != nullptr && popup()->getSearchField().hasKeyboardFocus (false); }, 10000);

        if (focused)
            popup()->getSearchField().addKeyListener (&keys);

        return focused;
    }

    /** Types the text and waits until the list is filtered by it (the field
        tells its listeners in a message of its own). */
    bool type (const juce::String& text)
    {
        const bool ok = xdotool ({ "type", "--delay", "30", text });
        return pumpUntil ([&] { return popup() != nullptr && popup()->getEntryList().filterText == text.toLowerCase(); }, 20000) && ok;
    }

    /** A key, and waits until the field (or the popup's closing) had it. */
    bool press (const juce::String& key)
    {
        const int before = keys.count;
        const bool ok = xdotool ({ "key", key });
        return pumpUntil ([&] { return keys.count > before || popup() == nullptr; }, 20000) && ok;
    }

    bool waitUntilClosed() { return pumpUntil ([this] { return window->getPopupHolder() == nullptr; }, 10000); }

    float render (nodeloom::DspNetwork* network)
    {
        network->prepareToPlay (sampleRate, 64);
        TestBlock b (1, 64, 1.0f);
        network->process (b.block);
        return b.buffer.getSample (0, 10);
    }

    static juce::StringArray labelsOf (KeyboardPopup& p)
    {
        juce::StringArray labels;

        for (auto* r : p.getEntryList().rows)
            labels.add (r->entry.label);

        return labels;
    }

    static juce::StringArray childIds (nodeloom::NodeBase* container)
    {
        juce::StringArray ids;

        for (auto c : container->getValueTree().getChildWithName (ids::Nodes))
            ids.add (c[ids::ID].toString());

        return ids;
    }

    KeyCounter keys;
    std::unique_ptr<Window> window;
    std::unique_ptr<OnDesktop> shown;
};

TEST_F (CreationPopup, TypingFindsGainAndReturnInsertsItAtTheMarker)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    // Upper-case letters search for their lower-case forms.
    for (const auto* typed : { "gai", "GAI" })
    {
        SCOPED_TRACE (typed);
        auto* network = restoreSplit();
        ASSERT_NE (network, nullptr);
        EXPECT_FLOAT_EQ (render (network), 0.75f);
        show (network);

        ASSERT_TRUE (openBetweenP1AndP2());
        EXPECT_EQ (window->getPopupHolder()->getContent()->getName(), "Create Node");
        EXPECT_EQ (popup()->getInsertIndex(), 1);
        ASSERT_TRUE (type (typed));

        const auto labels = labelsOf (*popup());
        ASSERT_FALSE (labels.isEmpty());
        EXPECT_EQ (labels[0], "core.gain") << labels.joinIntoString (" ");
        EXPECT_EQ (popup()->getEntryList().selectedRow, 0);

        for (const auto& l : labels)
            EXPECT_TRUE (l.contains ("gai")) << l;

        // Twice, quicker than the popup closes: one node.
        ASSERT_TRUE (xdotool ({ "key", "--delay", "0", "Return", "Return" }));
        ASSERT_TRUE (waitUntilClosed());
        pump (200);

        auto* root = network->findNodeById ("root");
        const auto ids = childIds (root);
        ASSERT_EQ (ids.size(), 3) << ids.joinIntoString (" ");
        EXPECT_EQ (ids[0], "p1");
        EXPECT_EQ (ids[2], "p2");
        auto* gain = network->findNodeById (ids[1]);
        ASSERT_NE (gain, nullptr);
        EXPECT_EQ (gain->getValueTree()[ids::FactoryPath].toString(), "core.gain");
        ASSERT_EQ (network->getSelection().size(), 1);
        EXPECT_EQ (network->getSelection()[0].get(), gain);

        // The split sums its paths: the gain adds a third, unchanged one.
        EXPECT_FLOAT_EQ (render (network), 1.75f);

        // The graph follows: the new node has its box.
        pump (300);
        EXPECT_NE (box (ids[1]), nullptr);
    }
}

TEST_F (CreationPopup, ArrowsStopAtTheEndsAndReturnWithoutRowsInsertsNothing)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    auto* network = restoreSplit();
    ASSERT_NE (network, nullptr);
    show (network);
    ASSERT_TRUE (openBetweenP1AndP2());
    ASSERT_TRUE (type ("core."));

    auto& list = popup()->getEntryList();
    const auto labels = labelsOf (*popup());
    ASSERT_GE (labels.size(), 3);

    struct Step { const char* key; int presses; int expectedRow; };
    const Step steps[] = {
        { "Up", 1, 0 },                                // stays on the first row
        { "Down", 2, 2 },
        { "Down", labels.size() + 3, labels.size() - 1 }, // stops on the last row
        { "Up", 1, labels.size() - 2 },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.key) + " x" + juce::String (s.presses));

        for (int i = 0; i < s.presses; ++i)
            ASSERT_TRUE (press (s.key));

        ASSERT_NE (popup(), nullptr);
        EXPECT_EQ (list.selectedRow, s.expectedRow);
        ASSERT_NE (list.rows[s.expectedRow], nullptr);
        EXPECT_TRUE (list.rows[s.expectedRow]->selected);
        EXPECT_EQ (popup()->getSearchField().getText(), labels[s.expectedRow]) << "the field shows the row";
        EXPECT_EQ (labelsOf (*popup()), labels) << "the rows stay filtered by what was typed";
    }

    // The last row is scrolled into view.
    const auto view = popup()->getEntryViewport().getViewArea();
    EXPECT_TRUE (view.contains (list.rows[labels.size() - 2]->getBounds()));

    // A row whose label is the search term is selected; Down still moves on from it.
    ASSERT_TRUE (press ("ctrl+a"));
    ASSERT_TRUE (type ("core.ramp"));
    ASSERT_EQ (labelsOf (*popup()), juce::StringArray ({ "core.ramp", "core.ramp_envelope" }));
    EXPECT_EQ (list.selectedRow, 0);
    ASSERT_TRUE (press ("Down"));
    EXPECT_EQ (list.selectedRow, 1);
    EXPECT_TRUE (list.rows[1]->selected);
    EXPECT_EQ (popup()->getSearchField().getText(), "core.ramp_envelope");

    // F1 opens the help beside the list and closes it again.
    auto* p = popup();
    const int tagsWidth = p->getTagBar().totalWidth, top = p->getTagBar().getBottom();
    ASSERT_TRUE (press ("F1"));
    ASSERT_NE (p->getHelpPanel(), nullptr);
    EXPECT_EQ (p->getWidth(), tagsWidth + 100);
    EXPECT_EQ (p->getHeight(), top + 400);
    EXPECT_TRUE (p->getHelpPanel()->text.contains ("core.ramp_envelope"));
    EXPECT_EQ (list.selectedRow, 1) << "the layout keeps the moved selection";
    ASSERT_TRUE (press ("F1"));
    EXPECT_EQ (p->getHelpPanel(), nullptr);
    EXPECT_EQ (p->getWidth(), tagsWidth);

    // Nothing matches: Return closes without a node.
    ASSERT_TRUE (press ("ctrl+a"));
    ASSERT_TRUE (type ("zzqq"));
    EXPECT_TRUE (popup()->getEntryList().rows.isEmpty());
    EXPECT_EQ (popup()->getEntryList().getHeight(), 0);
    const int numNodes = network->getNumNodes();
    ASSERT_TRUE (press ("Return"));
    ASSERT_TRUE (waitUntilClosed());
    EXPECT_EQ (network->getNumNodes(), numNodes);
    EXPECT_EQ (childIds (network->findNodeById ("root")), juce::StringArray ({ "p1", "p2" }));

    // Escape closes it without a node too.
    ASSERT_TRUE (openBetweenP1AndP2());
    ASSERT_TRUE (press ("Escape"));
    ASSERT_TRUE (waitUntilClosed());
    EXPECT_EQ (network->getNumNodes(), numNodes);
}

TEST_F (CreationPopup, WithoutAMarkedPositionItOpensAfterTheSelection)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    struct Case { const char* selected; const char* target; int index; };
    const Case cases[] = {
        { "p1", "root", 1 },     // after the node, in its container
        { "inner", "inner", -1 }, // a container that has a parent: at its end
        { "root", "", -1 },       // the root has no parent: nothing opens
        { "", "", -1 },           // neither a selection nor a marked position
    };

    auto* network = restore (node ("container.chain", "root", { probe ("p1"), node ("container.chain", "inner", { probe ("p2") }) }));
    ASSERT_NE (network, nullptr);
    show (network);
    ASSERT_TRUE (xdotool ({ "mousemove", "1200", "1000" }));
    pump (200);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.selected);
        network->deselectAll();

        if (juce::String (c.selected).isNotEmpty())
            network->selectNode (network->findNodeById (c.selected));

        EXPECT_TRUE (nodeloom::openCreationPopup (*window->getGraph()));
        pump (100);

        if (juce::String (c.target).isEmpty())
        {
            EXPECT_EQ (popup(), nullptr);
            continue;
        }

        ASSERT_NE (popup(), nullptr);
        EXPECT_EQ (popup()->getTargetNode(), network->findNodeById (c.target));
        EXPECT_EQ (popup()->getInsertIndex(), c.index);

        // The holder marks the container's insert marker.
        auto* container = dynamic_cast<nodeloom::ContainerComponent*> (box (c.target));
        ASSERT_NE (container, nullptr);
        const auto marker = window->getLocalArea (container, container->getInsertRuler (c.index).toNearestInt());
        EXPECT_EQ (window->getPopupHolder()->getTargetArea(), marker);
        window->showPopup (nullptr, {});
    }
}

TEST_F (CreationPopup, ASnippetPastedIntoItsOwnNetworkGetsFreshIdsAndItsConnectionsFollow)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    struct Case { const char* copied; const char* newId; const char* newChildren; };
    const Case cases[] = {
        { "gain", "gain1", "" },
        { "split", "split1", "a1 b1" }, // a modulates b: a1 modulates b1
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.copied);
        auto* network = restore (node ("container.split", "root",
                                       { probe ("p1", 0.5), probe ("p2", 0.25), node ("core.gain", "gain"),
                                         node ("container.split", "split", { node ("core.ramp", "a"), node ("core.gain", "b") }) }));
        ASSERT_NE (network, nullptr);
        auto* ramp = find<nodeloom::ModulationSourceNode> (network, "a");
        ASSERT_NE (ramp, nullptr);
        ramp->addModulationTarget (network->findNodeById ("b")->getParameter ("Gain"));

        const auto copied = network->findNodeById (c.copied)->getValueTree().createCopy();
        juce::SystemClipboard::copyTextToClipboard (KeyboardPopup::snippetPrefix + orva::valueTreeToCompressedBase64 (copied));
        show (network);
        ASSERT_TRUE (openBetweenP1AndP2());

        // The clipboard's entry comes first, labelled with the copied id, and is selected.
        const auto labels = labelsOf (*popup());
        ASSERT_FALSE (labels.isEmpty());
        EXPECT_EQ (labels[0], c.copied);
        EXPECT_EQ (popup()->getEntryList().rows[0]->entry.kind, (int) nodeloom::PopupEntry::clipboard);

        ASSERT_TRUE (press ("Return"));
        ASSERT_TRUE (waitUntilClosed());

        const auto ids = childIds (network->findNodeById ("root"));
        ASSERT_EQ (ids.size(), 5) << ids.joinIntoString (" ");
        EXPECT_EQ (ids[1], c.newId);
        auto* pasted = network->findNodeById (c.newId);
        ASSERT_NE (pasted, nullptr);
        EXPECT_EQ (network->getSelection()[0].get(), pasted);

        // The original keeps its id and is still there once.
        ASSERT_NE (network->findNodeById (c.copied), nullptr);
        EXPECT_EQ (ids.indexOf (c.copied), 3 + (juce::String (c.copied) == "split" ? 1 : 0));

        if (juce::String (c.newChildren).isNotEmpty())
        {
            EXPECT_EQ (childIds (pasted).joinIntoString (" "), c.newChildren);
            auto* newRamp = find<nodeloom::ModulationSourceNode> (network, "a1");
            ASSERT_NE (newRamp, nullptr);
            const auto targets = newRamp->getValueTree().getChildWithName (ids::ModulationTargets);
            ASSERT_EQ (targets.getNumChildren(), 1);
            EXPECT_EQ (targets.getChild (0)[ids::NodeId].toString(), "b1");

            // The old source still modulates only the old target.
            const auto oldTargets = ramp->getValueTree().getChildWithName (ids::ModulationTargets);
            ASSERT_EQ (oldTargets.getNumChildren(), 1);
            EXPECT_EQ (oldTargets.getChild (0)[ids::NodeId].toString(), "b");
        }

        shown.reset();
        window.reset();
    }
}

TEST_F (CreationPopup, ABrokenOrOversizedSnippetInsertsNothingAndClosesThePopup)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    // 10 MB of one letter in a node tree: a few kilobytes of snippet.
    auto bombTree = node ("core.gain", "bomb");
    bombTree.setProperty ("Comment", juce::String::repeatedString ("a", 10 * 1024 * 1024), nullptr);
    const auto bomb = orva::valueTreeToCompressedBase64 (bombTree);
    ASSERT_LT (bomb.length(), 100000);

    struct Case { const char* name; juce::String text; };
    const Case cases[] = {
        { "a 10 MB bomb", KeyboardPopup::snippetPrefix + bomb },
        { "garbage", juce::String (KeyboardPopup::snippetPrefix) + "12.not base64 at all!" },
        { "Base64 that is no zlib stream", juce::String (KeyboardPopup::snippetPrefix) + juce::MemoryBlock ("garbage bytes", 13).toBase64Encoding() },
        { "a tree that is no node", KeyboardPopup::snippetPrefix + orva::valueTreeToCompressedBase64 (juce::ValueTree ("Processor")) },
        { "a node no factory makes, around two that are made",
          KeyboardPopup::snippetPrefix + orva::valueTreeToCompressedBase64 (node ("nowhere.box", "box", { node ("container.chain", "inner", { node ("core.gain", "g") }) })) },
    };

    auto* network = restoreSplit();
    ASSERT_NE (network, nullptr);
    show (network);
    const auto before = network->getValueTree().createCopy();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::SystemClipboard::copyTextToClipboard (c.text);
        ASSERT_TRUE (openBetweenP1AndP2());

        // Still offered (it starts as a snippet does); a label only for a node tree.
        auto& first = *popup()->getEntryList().rows[0];
        EXPECT_EQ (first.entry.kind, (int) nodeloom::PopupEntry::clipboard);
        EXPECT_EQ (first.entry.label, juce::String (c.name).startsWith ("a node no") ? "box" : "");

        const int numNodes = network->getNumNodes();
        ASSERT_TRUE (press ("Return"));
        ASSERT_TRUE (waitUntilClosed());
        pump (200);
        EXPECT_EQ (network->getNumNodes(), numNodes);
        EXPECT_TRUE (network->getValueTree().isEquivalentTo (before));
    }
}

TEST_F (CreationPopup, ATagFiltersByItsFactoryAndAClickOnARowInsertsIt)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    auto* network = restoreSplit();
    ASSERT_NE (network, nullptr);
    network->findNodeById ("p2")->setParent (juce::var(), -1); // detached: an existing-node entry
    ASSERT_TRUE (network->create ("meta.probe", "p3").isObject()); // detached from the start
    ASSERT_TRUE (network->create ("core.gain", "gain1").isObject());
    ASSERT_TRUE (network->create ("core.gain", "gain").isObject());
    pump (300);
    show (network);

    auto* root = dynamic_cast<nodeloom::ContainerComponent*> (box ("root"));
    auto* p1 = box ("p1");
    ASSERT_NE (root, nullptr);
    ASSERT_NE (p1, nullptr);

    // The end of the split, right of p1.
    const auto p = p1->localPointToGlobal (juce::Point<int> (p1->getWidth() + 5, p1->getHeight() / 2));
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) }) && xdotool ({ "click", "1" }));
    ASSERT_TRUE (pumpUntil ([this] { return popup() != nullptr; }, 10000));
    ASSERT_TRUE (focusPopup());
    EXPECT_EQ (popup()->getInsertIndex(), 1);

    // The detached node is offered, with its delete button.
    auto& list = popup()->getEntryList();
    const auto labels = labelsOf (*popup());
    ASSERT_TRUE (labels.contains ("p2"));
    EXPECT_EQ (list.entries[labels.indexOf ("p2")].kind, (int) nodeloom::PopupEntry::existingNode);
    EXPECT_TRUE (list.rows[labels.indexOf ("p2")]->deleteButton.isVisible());
    EXPECT_FALSE (list.rows[labels.indexOf ("container.chain")]->deleteButton.isVisible()) << "not on a factory path";

    // The row whose label is the whole search is selected, though gain1 before it matches too.
    ASSERT_TRUE (type ("gain"));
    ASSERT_GE (list.rows.size(), 3);
    EXPECT_EQ (labelsOf (*popup()).joinIntoString (" ").upToFirstOccurrenceOf (" core", false, false), "gain1 gain");
    EXPECT_EQ (list.selectedRow, 1);
    EXPECT_TRUE (list.rows[1]->selected);
    EXPECT_FALSE (list.rows[0]->selected);

    auto& tags = popup()->getTagBar();
    ASSERT_FALSE (tags.tags.isEmpty());
    EXPECT_EQ (tags.tags[0]->getName(), "container");
    auto* coreTag = tags.tags[1];
    EXPECT_EQ (coreTag->getName(), "core");

    const auto clickTag = [&]
    {
        const auto at = coreTag->localPointToGlobal (coreTag->getLocalBounds().getCentre());
        return xdotool ({ "mousemove", juce::String (at.x), juce::String (at.y) }) && xdotool ({ "click", "1" });
    };

    ASSERT_TRUE (clickTag());
    ASSERT_TRUE (pumpUntil ([this] { return popup()->getSearchField().getText() == "core"; }, 10000));

    for (const auto& l : labelsOf (*popup()))
        EXPECT_TRUE (l.contains ("core")) << l;

    for (auto* t : tags.tags)
        EXPECT_FLOAT_EQ (t->alpha, t == coreTag ? 1.0f : 0.2f) << t->getName();

    // The pointer away from the tags, so none is lit.
    ASSERT_TRUE (xdotool ({ "mousemove", "1200", "1000" }));
    pump (300);
    const auto image = captureComponent (*window->getPopupHolder());
    const auto result = compareWithStoredImage (image, popupImages.getChildFile ("creation_popup_tags.png"), {},
                                                juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("node_editor_failures"));
    EXPECT_TRUE (result.matches) << result.message;

    // Clicked again: all entries, every tag as it was.
    ASSERT_TRUE (clickTag());
    ASSERT_TRUE (pumpUntil ([this] { return popup()->getSearchField().getText().isEmpty(); }, 10000));
    EXPECT_EQ (labelsOf (*popup()), labels);

    for (auto* t : tags.tags)
        EXPECT_FLOAT_EQ (t->alpha, 0.5f);

    // The delete button of p3's row removes the node and its row; the selection stays.
    auto* p3Row = list.rows[labels.indexOf ("p3")];
    ASSERT_NE (p3Row, nullptr);
    list.selectedRow = 2;
    const auto del = p3Row->deleteButton.localPointToGlobal (p3Row->deleteButton.getLocalBounds().getCentre());
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (del.x), juce::String (del.y) }) && xdotool ({ "click", "1" }));
    ASSERT_TRUE (pumpUntil ([&] { return ! labelsOf (*popup()).contains ("p3"); }, 10000));
    EXPECT_EQ (network->findNodeById ("p3"), nullptr);
    EXPECT_EQ (list.selectedRow, 2);
    ASSERT_NE (popup(), nullptr) << "the popup stays open";
    const auto afterDelete = labelsOf (*popup());

    // A click on the detached node's row puts it back at the marker.
    auto* row = list.rows[afterDelete.indexOf ("p2")];
    popup()->scrollRowIntoView (row->getY());
    pump (100);
    const auto at = row->localPointToGlobal (juce::Point<int> (30, 12));
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (at.x), juce::String (at.y) }) && xdotool ({ "click", "1" }));
    ASSERT_TRUE (waitUntilClosed());
    EXPECT_EQ (childIds (network->findNodeById ("root")), juce::StringArray ({ "p1", "p2" }));
    EXPECT_FLOAT_EQ (render (network), 0.75f);
}

} // namespace
} // namespace orva::test
