#pragma once

// The graph view of one node network: the root node's box with every box
// nested in it, a grid behind and the cables of macro, modulation and
// bypass connections over them. It follows the network's tree and holds the
// box the user drags into another container.

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/services/ValueTreeHelpers.h"
#include "engine/node_graph/DspNetwork.h"
#include "interface/node_editor/ContainerComponent.h"

namespace nodeloom
{

/** Message thread. */
class DspNetworkGraph : public juce::Component,
                        public juce::AsyncUpdater,
                        public DspNetwork::SelectionListener
{
public:
    class ScrollableParent; // ScrollableGraphWindow.h
    struct Actions;         // GraphActions.h

    explicit DspNetworkGraph (DspNetwork* network);
    ~DspNetworkGraph() override;

    DspNetwork* getNetwork() const;

    /** Rebuilds the boxes and sets the size to the root box's layout. */
    void rebuildNodes();

    /** The size of the root's layout at (10, 10), 10 pixels around it. */
    void fitToRootLayout();

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void handleAsyncUpdate() override { rebuildNodes(); }

    /** The key table of Actions (GraphActions.cpp). */
    bool keyPressed (const juce::KeyPress& key) override;
    void selectionChanged (const juce::Array<juce::WeakReference<NodeBase>>&) override {}

    /** The 6 x 6 pin of a box (at its bottom) or of a knob (66 pixels
        down), in this view's coordinates; empty outside a graph view. */
    static juce::Rectangle<float> getPinArea (juce::Component* c, bool forParameterSlider);

    static void drawCable (juce::Graphics& g, juce::Rectangle<float> start, juce::Rectangle<float> end, juce::Colour colour);

    /** A box starts being dragged: it leaves its container (a placeholder
        stays) and becomes this view's child at the same place on screen.
        False when it is in no container. */
    bool beginNodeDrag (NodeComponent* n);

    /** The pointer moved to the point (this view's coordinates): the
        container under it shows where the box would go. */
    void moveNodeDrag (juce::Point<int> positionInGraph, bool copyNode);

    /** The drop: the container last under the pointer takes the node (a
        copy with fresh ids when copying). */
    void endNodeDrag();

    NodeComponent* getRootComponent() const noexcept { return rootComponent.get(); }
    NodeComponent* getDraggedComponent() const noexcept { return draggedComponent.get(); }
    ContainerComponent* getDropTarget() const noexcept { return dynamic_cast<ContainerComponent*> (dropTarget.get()); }

    juce::ValueTree networkTree;
    bool dragCopiesNode = false;

private:
    orva::valuetree::RecursivePropertyListener bypassWatcher;
    orva::valuetree::ChildListener nodeListWatcher;
    orva::valuetree::RecursivePropertyListener foldWatcher;
    orva::valuetree::RecursiveTypedChildListener parameterListWatcher;
    std::unique_ptr<NodeComponent> rootComponent;
    juce::WeakReference<NodeComponent> dropTarget;
    std::unique_ptr<NodeComponent> draggedComponent;
    juce::WeakReference<DspNetwork> network;
    std::unique_ptr<juce::MouseListener> transactionStarter; // GraphActions.cpp

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DspNetworkGraph)
};

/** The first showing box in the graph whose node is that node, or null. */
NodeComponent* findNodeComponent (DspNetworkGraph& graph, const NodeBase* node);

} // namespace nodeloom
