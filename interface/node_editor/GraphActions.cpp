/*
 * Turns key presses on the graph into edits of the network and moves of its selection. handleKey()
 * picks one action per key; the action reads the network's selection and changes node trees or
 * properties, not the boxes on screen. Editing actions first call beginAction(), which separates
 * their undo step from the one before. Swapping a node for its frozen or editable form is posted
 * to the message loop, so the tree is still unchanged when those methods return.
 */
#include "interface/node_editor/GraphActions.h"

#include "engine/core/processors/ProcessorState.h"
#include "engine/node_graph/HardcodedNode.h"
#include "engine/node_graph/NodeContainer.h"
#include "interface/node_editor/EditorComponents.h"
#include "interface/node_editor/KeyboardPopup.h"
#include "interface/node_editor/NodeActions.h"
#include "interface/node_editor/ScrollableGraphWindow.h"

namespace nodeloom
{

using namespace PropertyIds;

namespace
{

NodeBase* nodeOf (const juce::var& v)
{
    return dynamic_cast<NodeBase*> (v.getObject());
}

/** The manager for a new action, which starts a transaction of its own. */
juce::UndoManager* beginAction (DspNetwork* n)
{
    auto* um = n != nullptr ? n->getUndoManager() : nullptr;

    if (um != nullptr)
        um->beginNewTransaction();

    // Can be null; the ValueTree calls that get it then change the tree without recording an undo
    // step.
    return um;
}

// The selection holds weak references, so entries whose node is gone are skipped; null when none
// is left.
NodeBase* firstSelected (DspNetwork* n)
{
    if (n == nullptr)
        return nullptr;

    for (const auto& s : n->getSelection())
        if (auto* node = s.get())
            return node;

    return nullptr;
}

NodeBase* lastSelected (DspNetwork* n)
{
    if (n == nullptr)
        return nullptr;

    const auto& selection = n->getSelection();

    for (int i = selection.size(); --i >= 0;)
        if (auto* node = selection[i].get())
            return node;

    return nullptr;
}

// Returns a separate list, so a caller can loop over it while the network's selection changes. The
// pointers are raw and are not meant to be kept beyond the action.
juce::Array<NodeBase*> selectedNodes (DspNetwork* n)
{
    juce::Array<NodeBase*> list;

    if (n != nullptr)
        for (const auto& s : n->getSelection())
            if (auto* node = s.get())
                list.add (node);

    return list;
}

/** A node inside the root: the root's own tree hangs in the network's tree
    and is never removed, copied or swapped. */
bool isBelowRoot (const NodeBase* n)
{
    return n != nullptr && n->getParentNode() != nullptr;
}

NodeContainer* containerOf (NodeBase* n)
{
    return n != nullptr ? n->asContainer() : nullptr;
}

} // namespace

bool DspNetworkGraph::keyPressed (const juce::KeyPress& key)
{
    return Actions::handleKey (*this, key);
}

// True means the key is used up; on false JUCE offers it to the parent components.
bool DspNetworkGraph::Actions::handleKey (DspNetworkGraph& g, const juce::KeyPress& k)
{
    const auto mods = k.getModifiers();
    const bool none = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
    const bool ctrl = mods.isCtrlDown();
    const int code = k.getKeyCode();
    // Accepts both cases of a letter: for 'Z' the second test is 90 - 65 + 97 = 122, which is 'z'.
    const auto is = [code] (char upper) { return code == upper || code == upper - 'A' + 'a'; };

    if (code == juce::KeyPress::escapeKey && none)
        return clearSelection (g);

    if ((code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey) && none)
        return removeSelectedNodes (g);

    if (is ('Z') && ctrl)
        return undo (g);

    // Only the upper-case key code: Ctrl with a lower-case y is no redo.
    if (code == 'Y' && ctrl)
        return redo (g);

    if (is ('D') && ctrl)
        return cloneSelectedNodes (g);

    // N, F, U, P and Q are matched with or without modifiers; the Ctrl shortcuts carry their own
    // test.
    if (is ('N'))
        return openCreationPopup (g);

    if (is ('F'))
        return flipFoldOfSelection (g);

    if (is ('U'))
        return switchFrozenState (g);

    if (is ('P'))
        return editLastSelected (g);

    if (is ('Q'))
        return flipBypassOfSelection (g);

    if (is ('C') && ctrl)
        return copyLastSelectedToClipboard (g);

    if ((code == juce::KeyPress::upKey || code == juce::KeyPress::downKey) && none)
        return stepSelection (g, k);

    return false;
}

bool DspNetworkGraph::Actions::removeSelectedNodes (DspNetworkGraph& g)
{
    auto* network = g.getNetwork();

    if (network == nullptr)
        return true;

    auto* um = beginAction (network);

    for (auto* n : selectedNodes (network))
    {
        auto t = n->getValueTree();
        auto p = t.getParent();

        if (p.isValid() && isBelowRoot (n))
            p.removeChild (t, um);
    }

    // Runs even if nothing could be removed: with only the root selected, the tree stays as it is
    // and the selection is emptied.
    network->deselectAll();
    return true;
}

bool DspNetworkGraph::Actions::cloneSelectedNodes (DspNetworkGraph& g)
{
    auto* network = g.getNetwork();

    if (network == nullptr)
        return false;

    auto nodes = selectedNodes (network);
    nodes.removeIf ([] (NodeBase* n) { return ! isBelowRoot (n); });
    int index = 0;

    for (auto* n : nodes)
    {
        const auto t = n->getValueTree();
        // The highest place that a selected node has in its own parent; the first copy is inserted
        // there.
        index = juce::jmax (index, t.getParent().indexOf (t));
    }

    auto* um = beginAction (network);

    for (auto* n : nodes)
    {
        const auto t = n->getValueTree();
        auto copy = network->copyTreeWithFreshIds (t);
        network->createNodeFromTree (true, copy, true);
        // Each copy goes into the parent of its own original, so a selection across several
        // containers stays spread over them.
        auto parent = t.getParent();

        if (parent.isValid())
        {
            // With one node at index 2 the copy takes 2 and the original moves to 3. An index
            // beyond the end of a shorter parent appends, so the place actually taken is read back
            // for the next copy.
            parent.addChild (copy, index, um);
            index = parent.indexOf (copy);
        }
        else
            index = -1;
    }

    return true;
}

bool DspNetworkGraph::Actions::clearSelection (DspNetworkGraph& g)
{
    if (auto* network = g.getNetwork())
        network->deselectAll();

    return true;
}

bool DspNetworkGraph::Actions::undo (DspNetworkGraph& g)
{
    auto* network = g.getNetwork();
    auto* um = network != nullptr ? network->getUndoManager() : nullptr;
    // Also false when there is no step to undo, which leaves the key unhandled.
    return um != nullptr && um->undo();
}

bool DspNetworkGraph::Actions::redo (DspNetworkGraph& g)
{
    auto* network = g.getNetwork();
    auto* um = network != nullptr ? network->getUndoManager() : nullptr;
    return um != nullptr && um->redo();
}

bool DspNetworkGraph::Actions::flipFoldOfSelection (DspNetworkGraph& g)
{
    auto* network = g.getNetwork();
    auto* first = firstSelected (network);

    if (first == nullptr)
        return false;

    // The first selected node decides for all: if it is folded and the second is open, fold is
    // false and both end up open.
    const bool fold = ! (bool) first->getValueTree()[Folded];
    beginAction (network);

    for (auto* n : selectedNodes (network))
        n->setValueTreeProperty (Folded, fold);

    return true;
}

bool DspNetworkGraph::Actions::flipBypassOfSelection (DspNetworkGraph& g)
{
    auto* network = g.getNetwork();
    auto* first = firstSelected (network);

    if (first == nullptr)
        return false;

    // As with folding, the first node's state sets the target, so a mixed selection comes out
    // uniform.
    const bool bypass = ! first->isBypassed();
    beginAction (network);

    for (auto* n : selectedNodes (network))
        n->setBypassed (bypass);

    return true;
}

bool DspNetworkGraph::Actions::switchFrozenState (DspNetworkGraph& g)
{
    auto* first = firstSelected (g.getNetwork());

    if (first == nullptr)
        return false;

    // A node that can be restored is in its frozen form and goes back to the editable one; any
    // other is frozen. Only the first selected node is switched.
    if (first->getAsRestorableNode() != nullptr)
    {
        replaceWithEditable (first);
        return true;
    }

    return replaceWithFrozen (first);
}

void DspNetworkGraph::Actions::postSwap (DspNetwork* network, const juce::ValueTree& oldTree, const juce::ValueTree& newTree)
{
    // The trees are captured as handles that keep their data alive until the message runs; the
    // network is held weakly, as it may be deleted before that.
    juce::WeakReference<DspNetwork> weak (network);

    juce::MessageManager::callAsync ([weak, oldTree, newTree]
    {
        auto* n = weak.get();
        // The state is read when the message runs, not when it was posted. If the same swap is
        // posted twice, the second finds the old tree without a parent and does nothing. The type
        // test lets through only trees held in another node's list, which keeps out the root.
        auto parent = oldTree.getParent();

        // Only a detached tree comes in, and never one the old tree lies in.
        if (n == nullptr || ! parent.isValid() || newTree.getParent().isValid() || oldTree.isAChildOf (newTree)
            || newTree == oldTree || ! parent.getParent().hasType (Node))
            return;

        auto* um = beginAction (n);
        // Read before the removal, so that the new tree takes the same place: in A, B, C, swapping
        // B removes index 1 and inserts at 1 between A and C. Both changes share a transaction and
        // are undone together.
        const int index = parent.indexOf (oldTree);
        parent.removeChild (index, um);
        parent.addChild (newTree, index, um);
    });

    // Posted after the swap and so run after it; the new node can only be selected once it can be
    // found for its tree.
    juce::MessageManager::callAsync ([weak, newTree]
    {
        if (auto* n = weak.get())
        {
            if (auto* node = n->findNodeForTree (newTree))
            {
                n->deselectAll();
                n->selectNode (node);
            }
        }
    });
}

bool DspNetworkGraph::Actions::replaceWithFrozen (NodeBase* n)
{
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;

    if (network == nullptr || ! isBelowRoot (n))
        return false;

    const auto tree = n->getValueTree();
    // There are two ways to a frozen form: a node already in the network, named by this id, or a
    // new one created from FreezedPath. The id comes first, so switching back and forth reuses the
    // same node.
    const auto frozenId = tree[FreezedId].toString();

    if (frozenId.isNotEmpty())
    {
        // Only a detached node: an id from a stored tree moves nothing else.
        if (auto* frozen = network->findNodeById (frozenId); frozen != nullptr && frozen != n
                                                              && ! frozen->getValueTree().getParent().isValid())
        {
            network->deselect (frozen);
            postSwap (network, tree, frozen->getValueTree());
        }

        // The key counts as handled even if the id led to no usable node.
        return true;
    }

    const auto path = tree[FreezedPath].toString();

    if (path.isEmpty())
        return false;

    // A node with the id gain asks for gain_freezed. nodeOf() gives null when no node was created,
    // and nothing is swapped.
    if (auto* frozen = nodeOf (network->create (path, n->getId() + "_freezed")))
        postSwap (network, tree, frozen->getValueTree());

    return true;
}

bool DspNetworkGraph::Actions::replaceWithEditable (NodeBase* n)
{
    auto* restorable = n != nullptr ? n->getAsRestorableNode() : nullptr;
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;

    if (restorable == nullptr || network == nullptr || ! isBelowRoot (n))
        return false;

    const auto tree = n->getValueTree();
    const auto id = tree[ID].toString();

    // An editable node that was swapped out earlier is detached and names this node in its
    // FreezedId. It is preferred to the stored snippet because it still has the changes made to
    // it.
    for (const auto& d : network->getDetachedNodes())
    {
        if (auto* detached = d.get(); detached != nullptr && detached != n && detached->getValueTree()[FreezedId].toString() == id)
        {
            postSwap (network, tree, detached->getValueTree());
            return true;
        }
    }

    const auto text = restorable->getSnippetText();

    if (text.isEmpty())
        return true;

    const auto stored = orva::compressedBase64ToValueTree (text);

    if (! stored.isValid())
        return true;

    auto copy = network->copyTreeWithFreshIds (stored);
    // These two properties lead back: if this node's id is lp, the copy carries FreezedId lp, and
    // replaceWithFrozen() on the copy later finds the detached lp. No undo manager is passed,
    // since the copy is not part of the network's tree yet.
    copy.setProperty (FreezedPath, tree[FactoryPath], nullptr);
    copy.setProperty (FreezedId, id, nullptr);

    if (network->createNodeFromTree (true, copy, true) != nullptr)
        postSwap (network, tree, copy);

    return true;
}

bool DspNetworkGraph::Actions::stepSelection (DspNetworkGraph& g, const juce::KeyPress& k)
{
    auto* network = g.getNetwork();

    // Stepping needs one clear starting point, so an empty or multiple selection is left alone.
    if (network == nullptr || network->getSelection().size() != 1)
        return false;

    auto* n = firstSelected (network);

    if (n == nullptr)
        return false;

    const int i = n->getIndexInParent();
    auto* parentNode = n->getParentNode();
    auto* p = containerOf (parentNode);

    if (k.getKeyCode() == juce::KeyPress::upKey)
    {
        if (p == nullptr)
            return false;

        // Up goes to the previous sibling, or to its last child if it is a container with
        // children; from a first child it goes to the parent. With A, C (x, y) and B in one
        // container, B leads to y, C to A and x to C.
        if (i > 0)
        {
            auto* before = p->getChild (i - 1);
            auto* c = containerOf (before);
            focusOnNode (g, c != nullptr && c->getNumChildren() > 0 ? c->getChild (c->getNumChildren() - 1) : before);
        }
        else
            focusOnNode (g, parentNode);

        return true;
    }

    // Down enters a container only while its body is shown; a folded one is passed over like a
    // plain node.
    if (auto* c = containerOf (n); c != nullptr && n->isBodyShown() && c->getNumChildren() > 0)
    {
        focusOnNode (g, c->getChild (0));
        return true;
    }

    if (p != nullptr && i + 1 < p->getNumChildren())
    {
        focusOnNode (g, p->getChild (i + 1));
        return true;
    }

    auto* grandParentNode = parentNode != nullptr ? parentNode->getParentNode() : nullptr;

    // Climbs a single level: from y, the last child of C, down reaches B behind C. If C is itself
    // the last child, the result is false.
    if (auto* gp = containerOf (grandParentNode))
    {
        const int pi = parentNode->getIndexInParent();

        if (pi + 1 < gp->getNumChildren())
        {
            focusOnNode (g, gp->getChild (pi + 1));
            return true;
        }
    }

    return false;
}

void DspNetworkGraph::Actions::focusOnNode (DspNetworkGraph& g, NodeBase* n)
{
    auto* network = g.getNetwork();

    if (network == nullptr || n == nullptr)
        return;

    // Selecting comes first and does not depend on a box; without one, only the scrolling is left
    // out.
    network->selectNode (n);

    auto* box = findComponentForNode (g, n);
    auto* viewport = g.findParentComponentOfClass<juce::Viewport>();

    if (box == nullptr || viewport == nullptr)
        return;

    auto* viewed = viewport->getViewedComponent();
    auto* holder = viewed != nullptr ? viewed->getParentComponent() : nullptr;

    if (holder == nullptr)
        return;

    // The view area is in the holder's coordinates shifted by the view position.
    const auto v = viewport->getViewArea();
    // Relative to the holder, a box 30 pixels below the visible top has y = 30; with the view
    // scrolled to 200 this becomes 230, which can be compared with the view area.
    const auto a = holder->getLocalArea (box, box->getLocalBounds()) + v.getPosition();

    if (v.contains (a))
        return;

    // The smallest shift that brings a range into view. For a view of 100..300, a box at 80..120
    // gives -20 and one at 350..400 gives 100. One at 250..500 is longer than the view and gives
    // 0, so its start stays visible.
    const auto delta = [] (int start, int end, int viewStart, int viewEnd)
    {
        if (start < viewStart)
            return start - viewStart;

        if (end > viewEnd && viewEnd - viewStart > end - start)
            return end - viewEnd;

        return 0;
    };

    viewport->setViewPosition (v.getX() + delta (a.getX(), a.getRight(), v.getX(), v.getRight()),
                               v.getY() + delta (a.getY(), a.getBottom(), v.getY(), v.getBottom()));
}

bool DspNetworkGraph::Actions::copyLastSelectedToClipboard (DspNetworkGraph& g)
{
    auto* n = lastSelected (g.getNetwork());

    if (n == nullptr)
        return false;

    // Uses the box's own menu command, so the key and the menu do the same. Without a showing box
    // nothing is copied, yet the key counts as handled.
    if (auto* box = findComponentForNode (g, n))
        box->handlePopupMenuResult (NodeActions::copyAsSnippet);

    return true;
}

bool DspNetworkGraph::Actions::editLastSelected (DspNetworkGraph& g)
{
    auto* n = lastSelected (g.getNetwork());

    if (n == nullptr)
        return false;

    if (auto* box = findComponentForNode (g, n))
        box->handlePopupMenuResult (NodeActions::editProperties);

    return true;
}

bool DspNetworkGraph::Actions::openCreationPopup (DspNetworkGraph& g)
{
    // The namespace is needed: the bare name would find this member and call itself without end.
    return nodeloom::openCreationPopup (g);
}

std::unique_ptr<juce::MouseListener> DspNetworkGraph::Actions::createTransactionStarter (DspNetworkGraph& g)
{
    struct Starter : public juce::MouseListener
    {
        // The true flag also reports clicks on nested child components, so a press on any box or
        // knob in the graph starts a new transaction and its changes are kept apart from earlier
        // ones.
        explicit Starter (DspNetworkGraph& view) : graph (view) { graph.addMouseListener (this, true); }
        ~Starter() override { graph.removeMouseListener (this); }

        void mouseDown (const juce::MouseEvent&) override { beginAction (graph.getNetwork()); }

        // The graph has to outlive the starter, whose destructor still calls it. A member of the
        // graph meets this, since members are destroyed before the juce::Component base.
        DspNetworkGraph& graph;
    };

    return std::make_unique<Starter> (g);
}

NodeComponent* DspNetworkGraph::Actions::findComponentForNode (DspNetworkGraph& g, NodeBase* n)
{
    return findNodeComponent (g, n);
}

} // namespace nodeloom
