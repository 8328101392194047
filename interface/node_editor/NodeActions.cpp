/*
 * Builds a node box's action menus and carries out what is picked: exporting, copying, taking a
 * screenshot, freezing, wrapping and surrounding. The popup editor's buttons reach showActionMenu
 * through a handler installed at start-up, and the chosen item id ends in
 * NodeComponent::handlePopupMenuResult, which calls the matching function. Menus and dispatch
 * share the ids of NodeActions, so a new action needs an entry in both. Wrapping and surrounding
 * edit the network's value trees and pass its undo manager along.
 */
#include "interface/node_editor/NodeActions.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/ProcessorState.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/node_graph/CodeExport.h"
#include "engine/node_graph/NodeContainer.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/markdown/DocRepositorySettings.h"
#include "interface/node_editor/GraphActions.h"
#include "interface/node_editor/NodeComponent.h"
#include "interface/node_editor/NodePopupEditor.h"

namespace nodeloom
{

using namespace PropertyIds;

namespace NodeActions
{

namespace
{

// The node popup editor's export, wrap and surround buttons open these menus.
[[maybe_unused]] const bool menusInstalled = []
{
    // The constant exists for its initialiser, which sets the handler during static
    // initialisation, with no call from elsewhere.
    NodePopupEditor::actionMenuHandler() = [] (NodeComponent& box, int kind, DspNetworkGraph::ScrollableParent* window,
                                               juce::Component::SafePointer<juce::Button> button)
    {
        showActionMenu (box, kind, window, juce::Component::SafePointer<juce::Component> (button.getComponent()));
    };

    return true;
}();

NodeBase* nodeOf (const juce::var& v)
{
    // A var that holds no object gives a null pointer here, so a failed create reads as null to
    // the callers.
    return dynamic_cast<NodeBase*> (v.getObject());
}

} // namespace

juce::String createSnippet (const juce::ValueTree& nodeTree)
{
    return "Nodeloom" + orva::valueTreeToCompressedBase64 (nodeTree);
}

// Creates the class text completely before the folder is touched, so a node that can't be
// translated leaves no file behind. Both early failures show a message; the result of the folder
// export is handed back to the caller.
juce::Result exportAsClass (NodeBase& node, const juce::File& folder, bool customFolder)
{
    auto* c = node.asContainer();

    if (c == nullptr)
    {
        const auto message = "The node " + node.getId() + " can't be exported: only a container becomes a class. Nothing was written.";
        orva::showMessageWindow ("Node export failed", message, 3);
        return juce::Result::fail (message);
    }

    juce::String text;

    if (auto r = CodeExport::createClassText (*c, text); r.failed())
    {
        const auto message = r.getErrorMessage() + " Nothing was written.";
        orva::showMessageWindow ("Node export failed", message, 3);
        return juce::Result::fail (message);
    }

    const auto id = node.getId();
    const auto result = CodeExport::exportNodeToFolder (id, text, folder);
    // The clipboard gets the text whether or not the folder export worked.
    juce::SystemClipboard::copyTextToClipboard (text);

    // A node "gain1" gets the path "custom.gain1". NodeComponent::fillContextMenu looks for this
    // property when it decides whether to offer the hardcoded version.
    if (result.wasOk() && customFolder)
        node.setValueTreeProperty (FreezedPath, "custom." + id);

    return result;
}

juce::String getContainerPath (int action, const NodeBase& node)
{
    switch (action)
    {
        case wrapIntoChain: return "container.chain";
        case wrapIntoSplit: return "container.split";
        case wrapIntoMulti: return "container.multi";
        // A node with 2 channels gives "container.frame2_block".
        case wrapIntoFrame: return "container.frame" + juce::String ((int) node.getValueTree()[NumChannels]) + "_block";
        case wrapIntoOversample: return "container.oversample4x";
        default: return {};
    }
}

// Moves the node, or the whole selection when the node is part of it, into a new container that
// takes the place of the first moved node. Returns null when there is nothing to move or the path
// makes no container; both are checked before any node leaves its parent.
NodeBase* wrapIntoContainer (NodeBase& node, const juce::String& containerPath)
{
    auto* network = node.getRootNetwork();

    if (network == nullptr)
        return nullptr;

    juce::String id;

    // Counts up to the first id the network doesn't know: for "gain1" it tries "wrapgain11", then
    // "wrapgain12".
    for (int k = 1;; ++k)
    {
        id = "wrap" + node.getId() + juce::String (k);

        if (network->get (id).isVoid())
            break;
    }

    juce::Array<NodeBase*> moved;

    // The root stays where it is: only nodes inside it move.
    if (network->isSelected (&node))
    {
        for (const auto& s : network->getSelection())
            if (auto* n = s.get(); n != nullptr && n->getParentNode() != nullptr)
                moved.add (n);
    }
    else if (node.getParentNode() != nullptr)
        moved.add (&node);

    // A node whose container moves too goes along inside it.
    moved.removeIf ([&moved] (NodeBase* n)
    {
        // The walk goes up to the top, not just one level: with A holding B and B holding C, all
        // selected, C still finds A even when B has already been dropped from the list.
        for (auto* p = n->getParentNode(); p != nullptr; p = p->getParentNode())
            if (moved.contains (p))
                return true;

        return false;
    });

    if (moved.isEmpty())
        return nullptr;

    auto* wrapper = nodeOf (network->create (containerPath, id));
    auto* container = wrapper != nullptr ? wrapper->asContainer() : nullptr;

    if (container == nullptr)
        return nullptr;

    auto* um = network->getUndoManager();

    // One transaction covers the moves and the insertion below, so a single undo takes them back
    // together.
    if (um != nullptr)
        um->beginNewTransaction();

    // These are handles to shared tree data, so they stay usable after the node has been taken out
    // of its parent.
    auto first = moved.getFirst()->getValueTree();
    auto parent = first.getParent();
    int index = parent.indexOf (first);

    // The first one's place once the others of its parent before it left.
    for (auto* n : moved)
    {
        const auto t = n->getValueTree();

        // With children A, B, C, D and a selection of C then A, the first is C at index 2. A
        // stands before it and will leave too, so the index becomes 1 and the result is B,
        // wrapper, D.
        if (t.getParent() == parent && parent.indexOf (t) < parent.indexOf (first))
            --index;
    }

    auto nodes = container->getChildNodeTree();

    // A tree can have one parent at a time, so each is removed before it is appended. The nodes
    // end up in the order of the moved list, which for a selection is the selection's order.
    for (auto* n : moved)
    {
        auto t = n->getValueTree();
        auto p = t.getParent();

        if (p.isValid())
            p.removeChild (t, um);

        nodes.appendChild (t, um);
    }

    if (parent.isValid())
        parent.addChild (wrapper->getValueTree(), index, um);

    return wrapper;
}

// Puts one new node directly before the given node and one directly after it, in the same parent.
// The root has no parent to hold them, so nothing happens there.
void surround (NodeBase& node, const juce::String& firstPath, const juce::String& secondPath)
{
    auto* network = node.getRootNetwork();
    const auto tree = node.getValueTree();
    auto parent = tree.getParent();

    if (network == nullptr || ! parent.isValid() || node.getParentNode() == nullptr)
        return;

    auto* um = network->getUndoManager();

    if (um != nullptr)
        um->beginNewTransaction();

    juce::String firstId;

    if (auto* first = nodeOf (network->create (firstPath, {})))
    {
        parent.addChild (first->getValueTree(), parent.indexOf (tree), um);
        firstId = first->getId();
    }

    if (auto* second = nodeOf (network->create (secondPath, {})))
    {
        // The position is looked up again because the first insertion shifted the node: from index
        // 2 it moved to 3, so the second goes to 4.
        parent.addChild (second->getValueTree(), parent.indexOf (tree) + 1, um);
        // The link is made through the id of the first node; it is empty if that one couldn't be
        // created.
        second->setNodeProperty ("Connection", firstId);
    }
}

juce::File getScreenshotFile (const juce::File& repository, const juce::String& nodeId)
{
    // Ids come from stored and pasted trees: only what the exporter takes as a name.
    if (repository == juce::File() || ! CodeExport::isValidIdentifier (nodeId))
        return {};

    const auto folder = repository.getChildFile ("images/nodeloom");
    const auto file = folder.getChildFile (nodeId + ".png");
    // Compares the resolved path too, so the file has to lie directly in the images folder and not
    // above or below it. An empty File tells the caller there is no usable name.
    return file.getParentDirectory() == folder && file.isAChildOf (repository) ? file : juce::File();
}

// Each failure shows a message and returns it as the result. The picture is encoded in memory
// first, so a failed encoding leaves folder and file untouched.
juce::Result writeScreenshot (NodeComponent& box, const juce::File& repository)
{
    const auto fail = [] (const juce::String& message)
    {
        orva::showMessageWindow ("Screenshot failed", message, 3);
        return juce::Result::fail (message);
    };

    const auto id = box.getDataReference()[ID].toString();
    const auto file = getScreenshotFile (repository, id);

    if (file == juce::File())
        return fail ("The node " + id.substring (0, 64).quoted() + " has no id a file can be named after. Nothing was written.");

    auto* graph = box.getGraph();

    if (graph == nullptr)
        return fail ("The node " + id + " is not shown in a graph. Nothing was written.");

    // The picture is taken from the graph, not from the box, so it shows what the graph draws in
    // that area. Parts of the box outside the graph are cut off, and a box wholly outside leaves
    // an empty area and no image.
    const auto area = graph->getLocalArea (&box, box.getLocalBounds()).getIntersection (graph->getLocalBounds());
    const auto image = graph->createComponentSnapshot (area, true, 1.0f);

    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;

    if (image.isNull() || ! format.writeImageToStream (image, png))
        return fail ("The picture of " + id + " couldn't be made. Nothing was written.");

    if (auto r = file.getParentDirectory().createDirectory(); r.failed())
        return fail ("The folder " + file.getParentDirectory().getFullPathName() + " couldn't be made: " + r.getErrorMessage());

    if (auto r = orva::WholeFileWriter::writeData (file, png.getData(), png.getDataSize()); r.failed())
        return fail ("The screenshot couldn't be written to " + file.getFullPathName() + ": " + r.getErrorMessage());

    orva::showMessageWindow ("Screenshot added to repository", "The screenshot was saved at " + file.getFullPathName(), 0);
    return juce::Result::ok();
}

// The nearest parent component that offers the settings decides, even if its folder is empty; the
// main controller is asked when no parent does. An empty File means there is no repository.
juce::File findDocRepository (NodeComponent& box)
{
    for (auto* p = box.getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (auto* s = dynamic_cast<orva::DocRepositorySettings*> (p))
            return s->getDocRepository();

    auto* node = box.getNode();
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;

    if (auto* s = network != nullptr ? dynamic_cast<orva::DocRepositorySettings*> (network->getMainController()) : nullptr)
        return s->getDocRepository();

    return {};
}

// Kind 0 gives the freeze and export items, 1 the containers, 2 the node pairs. Another kind, or a
// box without a node, gives an empty menu.
juce::PopupMenu createActionMenu (NodeComponent& box, int kind)
{
    juce::PopupMenu m;
    auto* node = box.getNode();

    if (node == nullptr)
        return m;

    if (kind == 0)
    {
        if (node->getAsRestorableNode() != nullptr)
        {
            m.addItem (unfreeze, "Unfreeze Node");
            m.addSeparator();
        }

        if (box.getDataReference()[FreezedId].toString().isNotEmpty())
        {
            m.addItem (freeze, "Freeze Node (discard changes)");
            m.addSeparator();
        }

        m.addSectionHeader ("Export Node");
        m.addItem (exportAsCustomClass, "Export as custom CPP class");
        m.addItem (exportAsProjectClass, "Export as project CPP class");
        m.addItem (copyAsSnippet, "Export as Base64 snippet");
        m.addItem (screenshot, "Create screenshot");
    }
    else if (kind == 1)
    {
        m.addSectionHeader ("Move into container");
        m.addItem (wrapIntoChain, "Wrap into chain");
        m.addItem (wrapIntoSplit, "Wrap into split");
        m.addItem (wrapIntoMulti, "Wrap into multi");
        m.addItem (wrapIntoFrame, "Wrap into frame");
        m.addItem (wrapIntoOversample, "Wrap into oversample4");
    }
    else if (kind == 2)
    {
        m.addSectionHeader ("Surround with Node pair");
        m.addItem (surroundWithFeedback, "Surround with feedback");
        m.addItem (surroundWithMidSide, "Surround with M/S");
    }

    return m;
}

void showActionMenu (NodeComponent& box, int kind, DspNetworkGraph::ScrollableParent* window,
                     juce::Component::SafePointer<juce::Component> button)
{
    juce::Component::SafePointer<NodeComponent> safeBox (&box);
    juce::Component::SafePointer<DspNetworkGraph::ScrollableParent> safeWindow (window);

    // The menu opens in a later message, after the current click has been handled. The box, the
    // window and the button may be deleted by then, hence the safe pointers.
    juce::MessageManager::callAsync ([safeBox, kind, safeWindow, button]
    {
        if (safeBox == nullptr)
            return;

        juce::SharedResourcePointer<orva::PopupLookAndFeel> look;
        auto m = createActionMenu (*safeBox, kind);
        m.setLookAndFeel (&look.get());

        auto* target = button != nullptr ? button.getComponent() : static_cast<juce::Component*> (safeBox.getComponent());

        // The callback captures the look to keep the shared object alive while the menu is on
        // screen, since the menu itself doesn't own it. A result of 0 means the menu was
        // dismissed.
        m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                         [safeBox, safeWindow, look] (int result)
                         {
                             if (result == 0 || safeBox == nullptr)
                                 return;

                             safeBox->handlePopupMenuResult (result);

                             // The window is tested after the action has run, because the action
                             // can change the graph.
                             if (safeWindow != nullptr)
                                 safeWindow->showPopup (nullptr, {});
                         });
    });
}

} // namespace NodeActions

//==============================================================================
void NodeComponent::fillContextMenu (juce::PopupMenu& m)
{
    using namespace NodeActions;

    // An export item is greyed out while its target folder doesn't exist.
    m.addItem (exportAsCustomClass, "Export module to Custom folder", CodeExport::getGlobalNodeFolder().isDirectory());
    m.addItem (exportAsProjectClass, "Export module to Project folder", CodeExport::getProjectCodeFolder().isDirectory());
    m.addItem (copyAsSnippet, "Export as snippet");
    m.addItem (editProperties, "Edit Properties");

    auto* n = getNode();

    // Offers one direction at most: a restorable node can be unfrozen, and another needs a stored
    // frozen id or path before it can be replaced.
    if (n != nullptr && n->getAsRestorableNode() != nullptr)
        m.addItem (unfreeze, "Unfreeze hardcoded node");
    else if (dataReference.hasProperty (FreezedId) || dataReference.hasProperty (FreezedPath))
        m.addItem (freeze, "Replace with hardcoded version");

    m.addSectionHeader ("Wrap into container");
    m.addItem (wrapIntoChain, "Chain");
    m.addItem (wrapIntoSplit, "Split");
    m.addItem (wrapIntoMulti, "Multi");
    m.addItem (wrapIntoFrame, "Frame");
    m.addItem (wrapIntoOversample, "Oversample(4x)");

    m.addSectionHeader ("Surround with nodes");
    m.addItem (surroundWithFeedback, "send / receive");
    m.addItem (surroundWithMidSide, "ms_encode / ms_decode");
}

void NodeComponent::handlePopupMenuResult (int result)
{
    using namespace NodeActions;

    auto* n = getNode();

    if (n == nullptr)
        return;

    switch (result)
    {
        case exportAsCustomClass:
            exportAsClass (*n, CodeExport::getGlobalNodeFolder(), true);
            break;

        case exportAsProjectClass:
            exportAsClass (*n, CodeExport::getProjectCodeFolder(), false);
            break;

        case copyAsSnippet:
            juce::SystemClipboard::copyTextToClipboard (createSnippet (dataReference));
            orva::showMessageWindow ("Copied to clipboard", "The node was copied to the clipboard", 0);
            break;

        case screenshot:
            // Without a repository folder the item does nothing and shows no message.
            if (const auto folder = findDocRepository (*this); folder != juce::File())
                writeScreenshot (*this, folder);
            break;

        case editProperties:
            NodePopupEditor::showFor (*this);
            break;

        case unfreeze:
            DspNetworkGraph::Actions::replaceWithEditable (n);
            break;

        case freeze:
            DspNetworkGraph::Actions::replaceWithFrozen (n);
            break;

        case wrapIntoChain:
        case wrapIntoSplit:
        case wrapIntoMulti:
        case wrapIntoFrame:
        case wrapIntoOversample:
            // The five cases share this call; the result still tells which container was picked.
            wrapIntoContainer (*n, getContainerPath (result, *n));
            break;

        case surroundWithFeedback:
            // The receive stands before the node and the send after it, so the signal leaving the
            // node is led back to its input.
            surround (*n, "routing.receive", "routing.send");
            break;

        case surroundWithMidSide:
            surround (*n, "routing.ms_decode", "routing.ms_encode");
            break;

        default:
            break;
    }
}

// A popup click on the header goes straight to the property editor by passing its item id to the
// dispatcher, without showing a menu.
void NodeComponent::Header::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        parent.handlePopupMenuResult (NodeActions::editProperties);
}

} // namespace nodeloom
