#pragma once

// What the graph view's keys do to the network's selection: delete,
// duplicate, undo and redo, fold, bypass, freeze and unfreeze, moving the
// selection to the neighbouring node, copying and editing a node, opening
// the creation popup. Every change goes through the network's tree and its
// undo manager.

#include <functional>
#include <memory>

#include "interface/node_editor/DspNetworkGraph.h"

namespace nodeloom
{

/** Stateless; each action takes the graph view and answers whether it
    handled the key. Message thread. */
struct DspNetworkGraph::Actions
{
    /** The key table of the graph view. */
    static bool handleKey (DspNetworkGraph& g, const juce::KeyPress& k);

    static bool removeSelectedNodes (DspNetworkGraph& g);
    static bool cloneSelectedNodes (DspNetworkGraph& g);
    static bool clearSelection (DspNetworkGraph& g);
    static bool undo (DspNetworkGraph& g);
    static bool redo (DspNetworkGraph& g);

    static bool flipFoldOfSelection (DspNetworkGraph& g);
    static bool flipBypassOfSelection (DspNetworkGraph& g);

    /** Unfreezes the first selected node when it is a pre-built network, freezes it otherwise. */
    static bool switchFrozenState (DspNetworkGraph& g);

    /** Swaps the node for the one its "FreezedId" names, or for a new node
        of its "FreezedPath" with the id + "_freezed"; false without either. */
    static bool replaceWithFrozen (NodeBase* n);

    /** Swaps a pre-built network for the detached node that remembers it in
        "FreezedId", or for a fresh copy of the network it was built from. */
    static bool replaceWithEditable (NodeBase* n);

    /** Up and Down: the node before or after the only selected one. */
    static bool stepSelection (DspNetworkGraph& g, const juce::KeyPress& k);

    /** Selects only the node and scrolls its box into the viewport's view. */
    static void focusOnNode (DspNetworkGraph& g, NodeBase* n);

    static bool copyLastSelectedToClipboard (DspNetworkGraph& g);
    static bool editLastSelected (DspNetworkGraph& g);

    /** The creation popup (KeyboardPopup.h) for the target container and
        index, in the window's popup holder at the container's insert marker. */
    static bool openCreationPopup (DspNetworkGraph& g);

    /** Starts a new undo transaction at every press of a mouse button in the
        view or its boxes, so that one gesture is one undo step. */
    static std::unique_ptr<juce::MouseListener> createTransactionStarter (DspNetworkGraph& g);

    static NodeComponent* findComponentForNode (DspNetworkGraph& g, NodeBase* n);

    /** Posts the swap of the old tree for the new one (at its index in the
        old one's parent, with the undo manager) and then the selection of
        the new tree's node. */
    static void postSwap (DspNetwork* network, const juce::ValueTree& oldTree, const juce::ValueTree& newTree);
};

} // namespace nodeloom
