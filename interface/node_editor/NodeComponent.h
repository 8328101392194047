#pragma once

// The box of one node in the graph editor: a header with the node's id, the
// power, parameter and delete buttons, and a body; the grey placeholder a
// dragged node leaves behind; the box of a leaf node with its knobs and
// display.

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/services/ValueTreeHelpers.h"
#include "engine/node_graph/DspNetwork.h"
#include "engine/node_graph/NodeBase.h"
#include "interface/look/PanelLookAndFeels.h"
#include "interface/markdown/MarkdownLink.h"
#include "interface/paths/PathFactory.h"

namespace nodeloom
{

class DspNetworkGraph;
class ParameterSlider;

/** The editor's box of a node. Message thread. */
class NodeComponent : public juce::Component,
                      public DspNetwork::SelectionListener
{
public:
    /** The header's icons: "on", "fold", "delete", "move", "goto",
        "parameter", the container names, "clipboard", "newnode", "oldnode". */
    class Factory : public orva::PathFactory
    {
    public:
        juce::String getId() const override { return "Nodeloom"; }
        juce::Path createPath (const juce::String& id) override;
    };

    /** The title bar: id, power button, parameter-list toggle, delete
        button; drags the node into another place, takes a parameter
        dropped on the power button. */
    class Header : public juce::Component,
                   public juce::Button::Listener,
                   public juce::DragAndDropTarget
    {
    public:
        explicit Header (NodeComponent& parent);
        ~Header() override;

        void resized() override;
        void paint (juce::Graphics& g) override;

        void mouseDown (const juce::MouseEvent& e) override; // right button: the node's properties
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;

        void buttonClicked (juce::Button* b) override;

        bool isInterestedInDragSource (const SourceDetails&) override { return true; }
        void itemDragEnter (const SourceDetails& details) override;
        void itemDragMove (const SourceDetails& details) override;
        void itemDragExit (const SourceDetails& details) override;
        void itemDropped (const SourceDetails& details) override;
        bool shouldDrawDragImageWhenOver() override { return true; }

        /** The power button's on and off shape names for a factory path. */
        static std::pair<juce::String, juce::String> getPowerShapeNames (const juce::String& factoryPath);

        NodeComponent& parent;
        Factory pathFactory;
        juce::Colour colour { (juce::uint32) 0 };
        orva::valuetree::PropertyListener powerButtonUpdater, colourUpdater;
        orva::OrvaShapeButton powerButton, deleteButton, parameterButton;
        bool isDragging = false;
        juce::ComponentDragger dragger;
        bool isHoveringOverBypass = false;

    private:
        void updatePowerButtonVisibility();
        void setHoverFromPosition (juce::Point<int> p);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Header)
    };

    explicit NodeComponent (NodeBase* n);
    ~NodeComponent() override;

    NodeBase* getNode() const noexcept { return node.get(); }
    const juce::ValueTree& getDataReference() const noexcept { return dataReference; }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void selectionChanged (const juce::Array<juce::WeakReference<NodeBase>>& selection) override;

    /** 0xff555555 (0x88444444 while dragged) for a node, the owning
        processor's colour for the network's root. */
    juce::Colour getOutlineColour() const;

    /** The node's page: "nodeloom/list/" + the factory path as folders; empty once the node is gone. */
    orva::MarkdownLink getLink() const;

    bool isRoot() const;
    bool isSelected() const;
    bool isFolded() const;

    /** The graph view this box is in, or null. */
    DspNetworkGraph* getGraph() const;

    bool selected = false;
    juce::ValueTree dataReference;

protected:
    juce::WeakReference<NodeBase> node;

public:
    Header header;

private:
    orva::valuetree::PropertyListener repaintListener;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodeComponent)
};

/** The grey box a node being dragged leaves in its container. */
class DeactivatedComponent : public NodeComponent
{
public:
    explicit DeactivatedComponent (NodeBase* n);

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics&) override {}
    void resized() override {}
};

/** The box of a leaf node: its display (when it has one) and one knob per
    parameter, in rows of as many 100-pixel columns as the width holds. */
class DefaultParameterNodeComponent : public NodeComponent
{
public:
    explicit DefaultParameterNodeComponent (NodeBase* n);
    ~DefaultParameterNodeComponent() override;

    /** The node's display, sized to its extra width and height (owned). */
    void setExtraComponent (juce::Component* c);
    juce::Component* getExtraComponent() const noexcept { return extraComponent.get(); }

    void rebuildSliders();
    void resized() override;

    const juce::OwnedArray<ParameterSlider>& getSliders() const noexcept { return sliders; }

private:
    std::unique_ptr<juce::Component> extraComponent;
    int extraHeight = 0; // the display's own height, kept however small the box was laid out
    juce::OwnedArray<ParameterSlider> sliders;
    orva::valuetree::ChildListener parameterListener;
};

/** The box the node shows itself in: a container's component for a
    container, a leaf node's box with its display for the others. The caller
    owns it. Message thread. */
NodeComponent* createEditorComponent (NodeBase* n);

} // namespace nodeloom
