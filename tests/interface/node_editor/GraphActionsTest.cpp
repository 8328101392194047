// The graph window's keys through real key presses (xdotool) on an X display
// of its own, and the node actions: export, snippet, wrap, surround,
// screenshot, the context menu and the property editor's action menus
// clicked through.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/core/processors/ProcessorState.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/node_graph/CodeExport.h"
#include "engine/node_graph/NodeContainer.h"
#include "interface/markdown/DocRepositorySettings.h"
#include "interface/node_editor/EditorComponents.h"
#include "interface/node_editor/GraphActions.h"
#include "interface/node_editor/KeyboardPopup.h"
#include "interface/node_editor/NodeActions.h"
#include "interface/node_editor/NodePopupEditor.h"
#include "interface/node_editor/ScrollableGraphWindow.h"
#include "tests/engine/node_graph/NetworkRig.h"
#include "tests/interface/widgets/ChooseMenuItem.h"
#include "tests/interface/widgets/DesktopMouse.h"

namespace orva::test
{
namespace
{

using nodeloom::DspNetworkGraph;
using nodeloom::NodeComponent;
using Window = DspNetworkGraph::ScrollableParent;
namespace actions = nodeloom::NodeActions;

/** The window's host: keeps the documentation folder, as the program's settings do. */
struct Host : public juce::Component,
              public DocRepositorySettings
{
    juce::File getDocRepository() const override { return repository; }
    bool setDocRepository (const juce::File& f) override { repository = f; return true; }
    // Child 0 is the graph window once show() has added it. Before that, and after the window is
    // deleted, there is no child and nothing to lay out.
    void resized() override
    {
        if (auto* c = getChildComponent (0))
            c->setBounds (getLocalBounds());
    }

    juce::File repository;
};

// Common ground of the tests: show() builds a network and puts its window on the desktop, press()
// and the click helpers send real input, and waitFor() pumps messages until layout() and
// selection() read as expected. Input arrives asynchronously, so a test has to wait for an effect
// before it checks it.
struct GraphActions : public NetworkRig
{
    GraphActions()
    {
        setenv ("OV_NO_OPENGL", "1", 1);
        nodeloom::installNodeDisplays();
        // Messages are collected as "title: text" instead of being shown, so no box blocks a test.
        // The lambda holds this fixture, which is why the destructor installs an empty presenter.
        setMessageWindowPresenter ([this] (const juce::String& title, const juce::String& text, int) { messages.add (title + ": " + text); });
    }

    // Open menus go first, then the pointer is moved aside so that it doesn't rest over the next
    // test's window. The desktop holder is released before the graph window that it shows.
    ~GraphActions() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        xdotool ({ "mousemove", "1200", "1000" });
        shown.reset();
        window.reset();
        setMessageWindowPresenter ({});
    }

    /** The network of the tree in a window on the desktop; every node's "Tag" is its id. */
    nodeloom::DspNetwork* show (const juce::ValueTree& root, int w = 1100, int h = 700)
    {
        // A tree that can't be restored gives null here and no window is made, so graph(),
        // network() and the helpers built on them must not be used afterwards.
        auto* network = restore (root);

        if (network == nullptr)
            return nullptr;

        // The tag is written before any action runs. A duplicate takes it along with the other
        // properties but gets a new id, and that difference is how describe() tells a copy from
        // its original.
        for (int i = 0; i < network->getNumNodes(); ++i)
            if (auto* n = network->getNode (i))
                n->getValueTree().setProperty ("Tag", n->getId(), nullptr);

        window = std::make_unique<Window> (network);
        // The window joins the host before the size is set because Host::resized() only lays out
        // the child it finds at that moment.
        host.addAndMakeVisible (*window);
        host.setSize (w, h);
        shown = std::make_unique<OnDesktop> (host, juce::Point<int> (40, 40));
        // Showing is asynchronous on X, so the window is waited for, and the extra pump lets
        // pending layout and focus messages through before any input is sent.
        pumpUntil ([this] { return window->isShowing(); }, 5000);
        pump (200);
        return network;
    }

    // Valid only between a successful show() and the reset of the window, as the pointer is not
    // checked.
    DspNetworkGraph& graph() { return *window->getGraph(); }
    nodeloom::DspNetwork* network() { return graph().getNetwork(); }
    nodeloom::NodeBase* get (const juce::String& id) { return network()->findNodeById (id); }

    // Looks the box up afresh on each call. Boxes are rebuilt when the tree changes, so a pointer
    // kept across an action may dangle; null means no such node or no box for it.
    NodeComponent* box (const juce::String& id)
    {
        auto* n = get (id);
        return n != nullptr ? nodeloom::findNodeComponent (graph(), n) : nullptr;
    }

    // The order of the ids matters: folding and bypassing go by the first selected node, and
    // wrapping keeps the selection order for the children.
    void select (const juce::StringArray& ids)
    {
        network()->deselectAll();

        for (const auto& id : ids)
            network()->selectNode (get (id), { true, false, false });
    }

    /** The root's children: an original by its id, a copy as "c" + the
        original's number, "*" when folded, "~" when bypassed, a container's
        children in brackets. */
    static juce::String describe (const juce::ValueTree& nodeTree)
    {
        juce::StringArray parts;

        for (const auto& child : nodeTree.getChildWithName (ids::Nodes))
        {
            // A node with id "n1" and tag "n1" prints as "n1"; its copy has another id but still
            // the tag "n1" and prints as "c1". Nodes created after show(), such as wrapping
            // containers, have no tag and print their id.
            const auto id = child[ids::ID].toString(), tag = child["Tag"].toString();
            auto text = id == tag || tag.isEmpty() ? id : "c" + tag.substring (1);

            // A missing property reads as false, so nodes that were never folded or bypassed get
            // no mark.
            if ((bool) child[ids::Folded])
                text << "*";

            if ((bool) child[ids::Bypassed])
                text << "~";

            // It is the child list that makes a container here, so an empty one prints as "id[]"
            // while a leaf gets no brackets. The marks come first: a folded, bypassed box reads
            // "box*~[b0 b1]".
            if (child.getChildWithName (ids::Nodes).isValid())
                text << "[" << describe (child) << "]";

            parts.add (text);
        }

        return parts.joinIntoString (" ");
    }

    juce::String layout() { return describe (network()->getRootNode()->getValueTree()); }

    juce::String selection()
    {
        // Ids come in selection order, not in tree order, so comparisons with this text check the
        // order as well. Entries whose node has been deleted are skipped.
        juce::StringArray s;

        for (const auto& n : network()->getSelection())
            if (n.get() != nullptr)
                s.add (n->getId());

        return s.joinIntoString (" ");
    }

    /** The keys to the focused graph view, as the X server delivers them. */
    bool press (const juce::String& keys)
    {
        // Lets a rebuild from the previous key finish first, as that could still move the focus.
        pump (50);

        if (! graph().hasKeyboardFocus (false))
        {
            // Two kinds of focus are needed: the X server has to send keys to the host's window,
            // and within it JUCE has to pass them to the graph view.
            focusWindow (host);
            graph().grabKeyboardFocus();
            pumpUntil ([this] { return graph().hasKeyboardFocus (false); }, 5000);
        }

        // True means that xdotool ran, not that the key had any effect, so callers wait for the
        // effect themselves. Clearing modifiers keeps a key still held down from changing the
        // shortcut.
        return xdotool ({ "key", "--clearmodifiers", keys });
    }

    /** For keys whose repetition changes nothing: sent again when the
        effect is not there after a few seconds (a loaded X server may lose
        a key press). */
    bool pressUntil (const juce::String& keys, const std::function<bool()>& done)
    {
        // At most three attempts of four seconds each. Not for keys like Ctrl+D, where a late
        // first press plus the second would duplicate twice.
        for (int attempt = 0; attempt < 3; ++attempt)
            if (press (keys) && pumpUntil (done, 4000))
                return true;

        return false;
    }

    /** Waits for the network to look so (the pooled bypass writes ticked along). */
    bool waitFor (const juce::String& expectedLayout, const juce::String& expectedSelection)
    {
        // Layout and selection have to match in the same pass, since an action may update one
        // before the other. On a timeout this returns false, and the caller's own comparison shows
        // what was there instead.
        return pumpUntil ([&]
        {
            tick();
            return layout() == expectedLayout && selection() == expectedSelection;
        }, 10000);
    }

    // Members are destroyed in reverse order, so the host outlives both the window inside it and
    // the desktop holder that refers to it.
    Host host;
    std::unique_ptr<Window> window;
    std::unique_ptr<OnDesktop> shown;
    juce::StringArray messages;
};

juce::ValueTree gainNode (const juce::String& id) { return node ("core.gain", id); }

/** root: n0 n1 n2 n3 box[b0 b1] n4 */
juce::ValueTree keyFixture()
{
    return node ("container.chain", "root",
                 { gainNode ("n0"), gainNode ("n1"), gainNode ("n2"), gainNode ("n3"),
                   node ("container.chain", "box", { gainNode ("b0"), gainNode ("b1") }), gainNode ("n4") });
}

// What layout() and selection() must return once the key has taken effect.
struct KeyStep
{
    const char* keys;
    const char* layout;
    const char* selection;
};

// One starting state and the keys pressed from there. Steps build on each other: each begins with
// the state the previous one left.
struct KeyCase
{
    const char* name;
    juce::StringArray selected, folded;
    std::vector<KeyStep> steps;
};

constexpr const char* start = "n0 n1 n2 n3 box[b0 b1] n4";
// For n1 and n3 selected: the copies land together in front of n3, the last selected first, and
// not each beside its own original.
constexpr const char* duplicated = "n0 n1 n2 c3 c1 n3 box[b0 b1] n4";

TEST_F (GraphActions, KeysActOnTheSelectionThroughTheUndoManager)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    // Some expected states look alike but prove different things. With box folded and n4 not, the
    // first "f" unfolds both because box leads the selection; the second finds box unfolded and
    // folds both. After Escape the redo restores the layout but not the selection, hence the empty
    // text beside the duplicated layout.
    const KeyCase cases[] = {
        // Escape after a key that must do nothing proves it arrived.
        { "duplicate, undo, Ctrl+y no redo, Ctrl+Y redo", { "n1", "n3" }, {},
          { { "ctrl+d", duplicated, "n1 n3" },
            { "ctrl+z", start, "n1 n3" },
            { "ctrl+y", start, "n1 n3" },
            { "Escape", start, "" },
            { "ctrl+Y", duplicated, "" } } },
        { "F unfolds all when the first is folded, then folds all", { "box", "n4" }, { "box" },
          { { "f", "n0 n1 n2 n3 box[b0 b1] n4", "box n4" },
            { "f", "n0 n1 n2 n3 box*[b0 b1] n4*", "box n4" } } },
        { "Up to the container, Down into it, past its end, nothing after the last", { "b0" }, {},
          { { "Up", start, "box" },
            { "Down", start, "b0" },
            { "Down", start, "b1" },
            { "Down", start, "n4" },
            { "Down", start, "n4" },
            { "Up", start, "b1" } } },
        { "Down skips a folded container, Up reaches its last child", { "box" }, { "box" },
          { { "Down", "n0 n1 n2 n3 box*[b0 b1] n4", "n4" },
            { "Up", "n0 n1 n2 n3 box*[b0 b1] n4", "b1" } } },
        { "Delete removes, Ctrl+Z brings back", { "n2", "b0" }, {},
          { { "Delete", "n0 n1 n3 box[b1] n4", "" },
            { "ctrl+z", start, "" } } },
        { "the root is neither copied nor deleted", { "root" }, {},
          { { "ctrl+d", start, "root" },
            { "Delete", start, "" } } },
        { "Q bypasses as the first was not", { "n0", "n1" }, {},
          { { "q", "n0~ n1~ n2 n3 box[b0 b1] n4", "n0 n1" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        show (keyFixture());
        ASSERT_NE (window, nullptr);

        // Folded directly in the tree with no undo manager, so the preparation adds no step that
        // Ctrl+Z could take back.
        for (const auto& id : c.folded)
            get (id)->getValueTree().setProperty (ids::Folded, true, nullptr);

        select (c.selected);

        for (const auto& step : c.steps)
        {
            SCOPED_TRACE (step.keys);
            ASSERT_TRUE (press (step.keys));
            // The result is ignored on purpose: after a timeout the two comparisons below fail and
            // print the actual state, which a bare false would not.
            waitFor (step.layout, step.selection);
            EXPECT_EQ (layout(), step.layout);
            EXPECT_EQ (selection(), step.selection);
        }

        // The window is taken down after each case, so the next show() starts with a new network,
        // an empty undo history and no leftover selection.
        shown.reset();
        window.reset();
    }
}

TEST_F (GraphActions, AClickBetweenTwoKeyActionsIsAnUndoStepOfItsOwn)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    show (node ("container.chain", "root", { gainNode ("n0"), gainNode ("n1"), gainNode ("n2") }));
    select ({ "n1" });
    ASSERT_TRUE (press ("ctrl+d"));
    ASSERT_TRUE (waitFor ("n0 c1 n1 n2", "n1"));

    // The boxes are rebuilt after the tree changed: the copy's box is there.
    ASSERT_TRUE (pumpUntil ([this]
    {
        juce::Array<NodeComponent*> boxes;
        nodeloom::collectShowingChildren (boxes, &graph());
        // Root, n0, the copy, n1 and n2 make five. Clicking before the rebuild is complete could
        // hit a box that is about to move or be deleted.
        return boxes.size() == 5;
    }, 10000));
    pump (100);

    // The delete button of n2, clicked with the real pointer.
    auto& button = box ("n2")->header.deleteButton;
    ASSERT_TRUE (button.isShowing());
    ASSERT_TRUE (clickAt (button.getScreenBounds().getCentre()));
    // Deleting by the button leaves the selection alone: n1 stays selected although n2 was clicked
    // away.
    ASSERT_TRUE (waitFor ("n0 c1 n1", "n1")) << layout() << " / " << selection();

    // If the click had joined the duplicate's undo step, this first undo would remove the copy as
    // well and give "n0 n1 n2" at once.
    ASSERT_TRUE (press ("ctrl+z"));
    EXPECT_TRUE (waitFor ("n0 c1 n1 n2", "n1")) << layout();
    ASSERT_TRUE (press ("ctrl+z"));
    EXPECT_TRUE (waitFor ("n0 n1 n2", "n1")) << layout();
}

TEST_F (GraphActions, KeysScrollToTheSelectionAndReachTheNodesActions)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    // Small enough that the fixture doesn't fit, so the later checks can only pass if the view has
    // scrolled.
    show (keyFixture(), 500, 260);
    auto& viewport = window->getViewport();
    const auto inView = [&] (const juce::String& id)
    {
        // The box has to lie inside the viewport entirely; its bounds are converted to the
        // viewport's coordinates, so the scroll position is accounted for.
        auto* b = box (id);
        return b != nullptr && viewport.getLocalBounds().contains (viewport.getLocalArea (b, b->getLocalBounds()));
    };

    ASSERT_FALSE (inView ("n4"));
    select ({ "n0" });

    // Down goes depth first: from n3 to box, through its children b0 and b1, and out again to n4.
    // Waiting after each press keeps a slow key from being overtaken by the next.
    for (const auto* expected : { "n1", "n2", "n3", "box", "b0", "b1", "n4" })
    {
        ASSERT_TRUE (press ("Down"));
        ASSERT_TRUE (waitFor (start, expected));
    }

    EXPECT_TRUE (inView ("n4")) << viewport.getViewPosition().toString();
    // With n0 out of view, n4 can't be visible merely because the window was large enough for
    // everything.
    EXPECT_FALSE (inView ("n0"));

    // The clipboard is read once the copy said so: reading it while keys are on their way loses them.
    messages.clear();
    ASSERT_TRUE (pressUntil ("ctrl+c", [this] { return messages.contains ("Copied to clipboard: The node was copied to the clipboard"); }));
    ASSERT_TRUE (juce::SystemClipboard::getTextFromClipboard().startsWith ("Nodeloom"));
    // "Nodeloom" is eight characters long, so the encoded tree starts at index 8.
    EXPECT_TRUE (compressedBase64ToValueTree (juce::SystemClipboard::getTextFromClipboard().substring (8)).isEquivalentTo (get ("n4")->getValueTree()));

    /** The popup shown: "editor" and its node's id, or "creation". */
    const auto popupText = [this]
    {
        // Empty text stands for no popup or one of another kind, so a wait on this lambda simply
        // goes on until the right content appears.
        auto* holder = window->getPopupHolder();
        auto* content = holder != nullptr ? holder->getContent() : nullptr;

        if (auto* editor = dynamic_cast<nodeloom::NodePopupEditor*> (content))
            return "editor " + (editor->getNodeComponent() != nullptr ? editor->getNodeComponent()->getDataReference()[ids::ID].toString() : juce::String());

        return dynamic_cast<nodeloom::KeyboardPopup*> (content) != nullptr ? juce::String ("creation") : juce::String();
    };

    ASSERT_TRUE (pressUntil ("p", [&] { return popupText() == "editor n4"; }));
    // The popup's target is given in window coordinates, so the box's bounds have to be converted
    // before they can be compared.
    EXPECT_EQ (window->getPopupHolder()->getTargetArea(), window->getLocalArea (box ("n4"), box ("n4")->getLocalBounds()));
    // Closes the editor, so that the next wait can only be satisfied by a popup which the next key
    // opened.
    window->showPopup (nullptr, {});

    // After the selected leaf, in its container.
    ASSERT_TRUE (pressUntil ("n", [&] { return popupText() == "creation"; }));
    window->showPopup (nullptr, {});

    // A right click on a header opens the property editor at once.
    ASSERT_EQ (window->getPopupHolder(), nullptr);
    auto* header = &box ("n4")->header;
    // Button 3 is the right button in X. The assertion above made sure no popup was left that
    // could pass for this click's result.
    ASSERT_TRUE (clickAt (header->getScreenBounds().getCentre(), 3));
    EXPECT_TRUE (pumpUntil ([&] { return popupText() == "editor n4"; }, 10000)) << popupText();
}

TEST_F (GraphActions, UnfreezeFreezeUnfreezeBringsBackTheSameContainer)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    auto* n = show (node ("container.chain", "root", { node ("meta.tremolo", "tremolo"), gainNode ("g") }));
    ASSERT_NE (n, nullptr);
    // ValueTree is a handle to shared data, and == compares identity, not content. These two
    // variables therefore follow the live tree, and the comparisons below ask whether the very
    // same node is back, not one that looks equal.
    const auto frozenTree = get ("tremolo")->getValueTree();
    const auto rootNodes = n->getRootNode()->getValueTree().getChildWithName (ids::Nodes);

    select ({ "tremolo" });
    ASSERT_TRUE (press ("u"));
    ASSERT_TRUE (pumpUntil ([&] { return rootNodes.getChild (0) != frozenTree; }, 10000));

    const auto editable = rootNodes.getChild (0);
    EXPECT_EQ (editable[ids::FactoryPath].toString(), "container.chain");
    // The editable container stores the id and path of the node it replaced; the second "u" needs
    // them to find its way back.
    EXPECT_EQ (editable[ids::FreezedId].toString(), "tremolo");
    EXPECT_EQ (editable[ids::FreezedPath].toString(), "meta.tremolo");
    EXPECT_GT (editable.getChildWithName (ids::Nodes).getNumChildren(), 0);
    auto* container = n->findNodeForTree (editable);
    ASSERT_NE (container, nullptr);
    EXPECT_EQ (selection(), container->getId());
    // The frozen node is taken out of the graph but not destroyed, so the following freeze can put
    // the same tree back.
    EXPECT_FALSE (frozenTree.getParent().isValid());

    ASSERT_TRUE (press ("u"));
    ASSERT_TRUE (pumpUntil ([&] { return rootNodes.getChild (0) == frozenTree; }, 10000));
    EXPECT_EQ (selection(), "tremolo");

    ASSERT_TRUE (press ("u"));
    ASSERT_TRUE (pumpUntil ([&] { return rootNodes.getChild (0) != frozenTree; }, 10000));
    EXPECT_EQ (rootNodes.getChild (0), editable) << "the detached container, not a second copy";
    // The node object is also the same one, so it was kept while its tree was detached and not
    // created again.
    EXPECT_EQ (n->findNodeForTree (rootNodes.getChild (0)), container);

    // A node that remembers nothing frozen has nothing to freeze into.
    EXPECT_FALSE (DspNetworkGraph::Actions::replaceWithFrozen (get ("g")));

    // A stored "FreezedId" naming a node in the graph (the root, a sibling) swaps nothing.
    const auto before = describe (n->getRootNode()->getValueTree());

    for (const auto* id : { "root", "mul", "g" })
    {
        get ("g")->getValueTree().setProperty (ids::FreezedId, id, nullptr);
        // True here doesn't mean that something was swapped, only that the node does carry a
        // frozen id. The comparison after the loop shows that the graph stayed as it was.
        EXPECT_TRUE (DspNetworkGraph::Actions::replaceWithFrozen (get ("g")));
    }

    pump (200);
    EXPECT_EQ (describe (n->getRootNode()->getValueTree()), before);
    // Freezing into "root" would be the worst case, putting the root inside its own child, so its
    // parent is checked too.
    EXPECT_EQ (n->getRootNode()->getValueTree().getParent(), n->getValueTree());
}

TEST_F (GraphActions, ExportWritesTheClassAndSetsFreezedPathOnlyAfterSuccess)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    // TemporaryFile only supplies an unused name; the folder itself is created two lines below.
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    nodeloom::CodeExport::setCustomNodeFolder (folder.getFullPathName());

    show (node ("container.chain", "root", { node ("container.chain", "fx", { gainNode ("g") }), node ("container.chain", "blocked", { gainNode ("h") }) }));

    box ("fx")->handlePopupMenuResult (actions::exportAsCustomClass);
    EXPECT_TRUE (folder.getChildFile ("fx.cpp").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("includes.cpp").loadFileAsString().contains ("fx.cpp"));
    // The path is "custom." plus the node's id. Its presence tells that the export succeeded,
    // which is why the failing exports below must leave it unset.
    EXPECT_EQ (get ("fx")->getValueTree()[ids::FreezedPath].toString(), "custom.fx");
    EXPECT_TRUE (juce::SystemClipboard::getTextFromClipboard().contains ("fx"));
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Node exported to Global Node Directory"));

    // Permissions don't stop root: a folder in the target's place makes the write fail as a read-only folder does.
    ASSERT_TRUE (folder.getChildFile ("blocked.cpp").getChildFile ("inside").create().wasOk());
    folder.setReadOnly (true, false);
    messages.clear();
    box ("blocked")->handlePopupMenuResult (actions::exportAsCustomClass);
    // Made writable again at once, because the exports that follow and the final deletion need the
    // folder.
    folder.setReadOnly (false, false);
    EXPECT_FALSE (get ("blocked")->getValueTree().hasProperty (ids::FreezedPath));
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Node export failed")) << messages[0];

    // The project's folder is never set here: refused, and the project export never sets "FreezedPath".
    messages.clear();
    box ("blocked")->handlePopupMenuResult (actions::exportAsProjectClass);
    EXPECT_FALSE (get ("blocked")->getValueTree().hasProperty (ids::FreezedPath));
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Node export failed")) << messages[0];

    // A leaf node is no class: refused with a message, nothing set.
    messages.clear();
    box ("g")->handlePopupMenuResult (actions::exportAsCustomClass);
    EXPECT_FALSE (folder.getChildFile ("g.cpp").exists());
    EXPECT_FALSE (get ("g")->getValueTree().hasProperty (ids::FreezedPath));
    EXPECT_EQ (messages.size(), 1);

    // The folder is a static setting that would otherwise carry over into later tests, pointing to
    // a deleted directory.
    nodeloom::CodeExport::setCustomNodeFolder ({});
    // TemporaryFile's own cleanup can't remove a folder that still has files in it.
    folder.deleteRecursively();
}

TEST_F (GraphActions, SnippetFromTheExportMenuDecodesToAnEqualTree)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    show (node ("container.chain", "root", { gainNode ("gain") }));
    get ("gain")->getParameter ("Gain")->getValueTree().setProperty (ids::Value, -6.0, nullptr);
    // Replaces whatever an earlier test left on the clipboard, so an old snippet can't pass for
    // the new one.
    juce::SystemClipboard::copyTextToClipboard ("before");

    // As from the property editor's button, in the window's popup.
    auto* button = new juce::TextButton ("export");
    button->setSize (80, 24);
    window->showPopup (button, window->getLocalArea (box ("gain"), box ("gain")->getLocalBounds()));
    pump (200);

    // header, custom, project, snippet
    ChooseMenuItem chooser = ChooseMenuItem::atIndex (3);
    // Index 3 counts the section header as 0. The chooser is created before the menu opens and
    // lives on until the message has arrived.
    actions::showActionMenu (*box ("gain"), 0, window.get(), button);
    ASSERT_TRUE (pumpUntil ([this] { return messages.contains ("Copied to clipboard: The node was copied to the clipboard"); }, 30000))
        << messages.joinIntoString ("|") << " " << chooser.clickedAt << " " << chooser.numItems;
    ASSERT_TRUE (juce::SystemClipboard::getTextFromClipboard().startsWith ("Nodeloom"));

    const auto text = juce::SystemClipboard::getTextFromClipboard().fromFirstOccurrenceOf ("Nodeloom", false, false);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (bytes.fromBase64Encoding (text));
    // Makes sure that both byte reads below stay inside the block.
    ASSERT_GT (bytes.getSize(), 2u);
    EXPECT_EQ ((juce::uint8) bytes[0], 0x78);
    EXPECT_EQ ((juce::uint8) bytes[1], 0xda);
    EXPECT_TRUE (compressedBase64ToValueTree (text).isEquivalentTo (get ("gain")->getValueTree()));
    // Choosing an action also closes the popup from which the menu was opened.
    EXPECT_EQ (window->getPopupHolder(), nullptr);
}

TEST_F (GraphActions, WrapAndSurroundRebuildTheTree)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    show (node ("container.chain", "root",
                { gainNode ("gain"), node ("core.gain", "stereo", {}, { { "NumChannels", 2 } }), gainNode ("a"), gainNode ("b"), gainNode ("fb") }));

    actions::wrapIntoContainer (*get ("gain"), "container.chain");
    actions::wrapIntoContainer (*get ("gain"), "container.chain");
    // The second wrap goes directly around gain and so ends up inside the first. The number in the
    // new id goes up because wrapgain1 is taken.
    EXPECT_EQ (layout(), "wrapgain1[wrapgain2[gain]] stereo a b fb");

    box ("stereo")->handlePopupMenuResult (actions::wrapIntoFrame);
    auto* frame = get ("stereo")->getParentNode();
    ASSERT_NE (frame, nullptr);
    // The frame type follows the node's channel count: NumChannels is 2, so the frame2 variant is
    // chosen.
    EXPECT_EQ (frame->getValueTree()[ids::FactoryPath].toString(), "container.frame2_block");

    // A selection moves as a whole, in selection order, to the first one's place.
    select ({ "b", "a" });
    box ("a")->handlePopupMenuResult (actions::wrapIntoSplit);
    // The container is named after the node the action ran on, a, while its children keep the
    // selection order, b before a.
    EXPECT_EQ (layout(), "wrapgain1[wrapgain2[gain]] wrapstereo1[stereo] wrapa1[b a] fb");

    box ("fb")->handlePopupMenuResult (actions::surroundWithFeedback);
    const auto root = network()->getRootNode()->getValueTree().getChildWithName (ids::Nodes);
    const int at = root.indexOf (get ("fb")->getValueTree());
    // Guards the lookup of the previous sibling: at index 0 there would be no room for a receive
    // node in front.
    ASSERT_GT (at, 0);
    auto* receive = network()->findNodeForTree (root.getChild (at - 1));
    auto* send = network()->findNodeForTree (root.getChild (at + 1));
    ASSERT_NE (receive, nullptr);
    ASSERT_NE (send, nullptr);
    EXPECT_EQ (receive->getValueTree()[ids::FactoryPath].toString(), "routing.receive");
    EXPECT_EQ (send->getValueTree()[ids::FactoryPath].toString(), "routing.send");
    // The pair is wired by id: the send node stores the id of its receive node, whatever name that
    // was given.
    EXPECT_EQ (send->getNodeProperty ("Connection").toString(), receive->getId());

    // A selection of a container and its child moves the container (the child inside it); the root never moves.
    select ({ "gain", "wrapgain2" });
    EXPECT_NE (actions::wrapIntoContainer (*get ("gain"), "container.chain"), nullptr);
    EXPECT_EQ (layout(), "wrapgain1[wrapgain3[wrapgain2[gain]]] wrapstereo1[stereo] wrapa1[b a] receive fb send");
    // Takes back only the last wrap, so the rest of the test continues with
    // wrapgain1[wrapgain2[gain]].
    ASSERT_TRUE (DspNetworkGraph::Actions::undo (graph()));
    network()->deselectAll();
    EXPECT_EQ (actions::wrapIntoContainer (*network()->getRootNode(), "container.chain"), nullptr);
    // Like wrapping, surrounding the root has to be refused: it would need siblings beside the
    // root, directly under the network. The count below would then exceed one.
    actions::surround (*network()->getRootNode(), "routing.receive", "routing.send");
    int numRoots = 0;

    for (const auto& c : network()->getValueTree())
        numRoots += c.hasType (ids::Node) ? 1 : 0;

    EXPECT_EQ (numRoots, 1);

    // One undo step per action: the surround goes at once.
    ASSERT_TRUE (DspNetworkGraph::Actions::undo (graph()));
    // A single undo removed both receive and send. It also shows that the refused actions on the
    // root left no undo step of their own.
    EXPECT_EQ (layout(), "wrapgain1[wrapgain2[gain]] wrapstereo1[stereo] wrapa1[b a] fb");
}

TEST_F (GraphActions, WrapMenuOfThePropertyEditorClickedThrough)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    show (node ("container.chain", "root", { gainNode ("gain") }));

    // A right click on the header opens the property editor; its wrap button the menu.
    ASSERT_TRUE (clickAt (box ("gain")->header.getScreenBounds().getCentre(), 3));
    ASSERT_TRUE (pumpUntil ([this] { return window->getPopupHolder() != nullptr; }, 10000));
    // The editor belongs to the popup holder, so this pointer is good only until the popup closes,
    // which the chosen wrap brings about.
    auto* editor = dynamic_cast<nodeloom::NodePopupEditor*> (window->getPopupHolder()->getContent());
    ASSERT_NE (editor, nullptr);
    pump (200);

    // header, chain
    ChooseMenuItem chooser = ChooseMenuItem::atIndex (1);
    ASSERT_TRUE (clickAt (editor->getButton (nodeloom::NodePopupEditor::wrapMenu).getScreenBounds().getCentre()));
    ASSERT_TRUE (pumpUntil ([this] { return layout() == "wrapgain1[gain]"; }, 30000)) << layout();
    EXPECT_EQ (window->getPopupHolder(), nullptr);
}

TEST_F (GraphActions, ContextMenuOffersWhatTheNodeCanDo)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    show (node ("container.chain", "root", { gainNode ("gain"), node ("meta.tremolo", "tremolo"), node ("core.gain", "frozen", {}, { { "FreezedId", "x" } }) }));

    // Flattens the menu into text: headers in square brackets, other items as their id and text,
    // with "-" before the text of a disabled one, as in "1 -Export module to Custom folder".
    // Order, ids and enabled states are thus checked in one comparison.
    const auto items = [this] (const juce::String& id)
    {
        juce::PopupMenu m;
        box (id)->fillContextMenu (m);
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        {
            const auto& item = it.getItem();
            texts.add (item.isSectionHeader ? "[" + item.text + "]" : juce::String (item.itemID) + (item.isEnabled ? " " : " -") + item.text);
        }

        return texts.joinIntoString ("|");
    };

    const juce::String tail = "|[Wrap into container]|8 Chain|9 Split|10 Multi|11 Frame|12 Oversample(4x)"
                              "|[Surround with nodes]|13 send / receive|14 ms_encode / ms_decode";
    // All three nodes are leaves, so the two class exports are listed but disabled, while the
    // snippet is available to any of them.
    const juce::String head = "1 -Export module to Custom folder|2 -Export module to Project folder|3 Export as snippet|5 Edit Properties";

    EXPECT_EQ (items ("gain"), head + tail);
    EXPECT_EQ (items ("tremolo"), head + "|6 Unfreeze hardcoded node" + tail);
    // The stored id "x" names no node at all; a "FreezedId" that is set is enough for the item to
    // be offered.
    EXPECT_EQ (items ("frozen"), head + "|7 Replace with hardcoded version" + tail);
}

TEST_F (GraphActions, ScreenshotGoesIntoTheRepositoryOnlyUnderASafeName)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    juce::TemporaryFile rootName;
    const auto outer = rootName.getFile();
    // Nested three levels below the temporary folder, so that a path climbing out of the
    // repository still lands inside outer, where the file count notices it.
    const auto repository = outer.getChildFile ("a/b/repo");
    ASSERT_TRUE (repository.createDirectory().wasOk());
    host.repository = repository;

    show (node ("container.chain", "root", { gainNode ("gain"), gainNode ("other") }));

    box ("gain")->handlePopupMenuResult (actions::screenshot);
    const auto file = repository.getChildFile ("images/nodeloom/gain.png");
    auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    // The picture covers the whole box at one pixel per unit, not just the part visible in the
    // viewport.
    EXPECT_EQ (image.getBounds(), box ("gain")->getLocalBounds());
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0], "Screenshot added to repository: The screenshot was saved at " + file.getFullPathName());

    // A second one replaces the first.
    box ("gain")->setSize (box ("gain")->getWidth() - 10, box ("gain")->getHeight());
    box ("gain")->handlePopupMenuResult (actions::screenshot);
    // The narrower width proves that the file was written anew, as a stale image would still have
    // the old one.
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (file).getWidth(), image.getWidth() - 10);

    // An id from a pasted tree that climbs out of the folder writes nothing anywhere.
    get ("other")->getValueTree().setProperty (ids::ID, "../../x", nullptr);
    pump (100);
    // The box is looked up by its new id, which confirms that the change got through before the
    // action is tried.
    auto* other = box ("../../x");
    ASSERT_NE (other, nullptr);
    messages.clear();
    const auto before = outer.findChildFiles (juce::File::findFilesAndDirectories, true).size();
    other->handlePopupMenuResult (actions::screenshot);
    EXPECT_EQ (outer.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before);
    // From images/nodeloom, "../../x" would resolve to x.png directly in the repository folder, so
    // that spot is checked by name as well.
    EXPECT_FALSE (repository.getChildFile ("x.png").exists());
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Screenshot failed")) << messages[0];

    // A failed write says so (a folder in the file's place).
    messages.clear();
    file.deleteFile();
    // create() also makes missing parent folders, so gain.png becomes a folder with a file in it,
    // which an image can't replace.
    ASSERT_TRUE (file.getChildFile ("inside").create().wasOk());
    box ("gain")->handlePopupMenuResult (actions::screenshot);
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Screenshot failed")) << messages[0];

    // Without a repository nothing happens.
    host.repository = juce::File();
    messages.clear();
    box ("gain")->handlePopupMenuResult (actions::screenshot);
    // Unlike the two failures above, a missing repository produces no message.
    EXPECT_TRUE (messages.isEmpty());

    outer.deleteRecursively();
}

} // namespace
} // namespace orva::test
