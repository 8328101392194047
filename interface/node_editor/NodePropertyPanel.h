#pragma once

// The editors of one tree of a network (a node, a parameter or a connection)
// in one or two columns, the editor of one node property, and a panel that
// shows the properties of every selected node.

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/node_graph/DspNetwork.h"
#include "interface/look/PanelLookAndFeels.h"

namespace nodeloom
{

/** The property components in one column, or filling two columns row by
    row (an odd last one spans both). */
class MultiColumnPropertyPanel : public juce::Component
{
public:
    MultiColumnPropertyPanel() = default;

    /** Adds (owned) and shows the component. */
    void addProperty (juce::PropertyComponent* pc);

    /** One column: the sum of the preferred heights; two: that of the first,
        third, fifth ... visible component. */
    int getTotalContentHeight() const;

    void resized() override;

    const juce::OwnedArray<juce::PropertyComponent>& getProperties() const noexcept { return properties; }

    bool useTwoColumns = true;
    int totalHeight = 0;

private:
    juce::Array<juce::PropertyComponent*> getVisibleProperties() const;

    juce::OwnedArray<juce::PropertyComponent> properties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiColumnPropertyPanel)
};

//==============================================================================
/** The editors of a tree's properties, in the tree's order, without the
    hidden ids; in one column a node tree also gets an editor per entry of
    its node's "Properties" (one whose id contains "." only while it is
    "Public"). 400 pixels wide, as high as its editors. */
class PropertyEditor : public juce::Component
{
public:
    PropertyEditor (NodeBase* node, bool useTwoColumns, juce::ValueTree data,
                    const juce::Array<juce::Identifier>& hiddenIds = {});
    ~PropertyEditor() override;

    /** Width 400 and the panel's content height, at the same position. */
    void updateSize();

    void resized() override;

    orva::OvPropertyPanelLookAndFeel laf;
    MultiColumnPropertyPanel panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertyEditor)
};

//==============================================================================
/** The editor of one entry of a node's "Properties": its "Value" through a
    toggle, a choice, a code button or a text editor, and a "Public" toggle. */
class NodePropertyComponent : public juce::PropertyComponent
{
public:
    class Comp : public juce::Component,
                 public juce::ComboBox::Listener,
                 public juce::Value::Listener
    {
    public:
        Comp (juce::ValueTree propertyTree, NodeBase* node);
        ~Comp() override;

        void resized() override;
        void comboBoxChanged (juce::ComboBox* b) override;
        void valueChanged (juce::Value& v) override;

        juce::Value value;
        std::unique_ptr<juce::Component> editor;
        juce::TextButton publicButton { "Public" };
        orva::OvPropertyPanelLookAndFeel laf;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Comp)
    };

    NodePropertyComponent (juce::ValueTree propertyTree, NodeBase* node);

    void refresh() override {}

    Comp comp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodePropertyComponent)
};

//==============================================================================
/** The property editors of every selected node of the network, stacked in a
    scrolling view; rebuilt when the selection changes. Message thread. */
class NodePropertyContent : public juce::Component,
                            public DspNetwork::SelectionListener
{
public:
    explicit NodePropertyContent (DspNetwork* network);
    ~NodePropertyContent() override;

    void resized() override;
    void selectionChanged (const juce::Array<juce::WeakReference<NodeBase>>& selection) override;

    juce::Component& getContent() noexcept { return content; }
    const juce::OwnedArray<PropertyEditor>& getEditors() const noexcept { return editors; }

private:
    juce::WeakReference<DspNetwork> network;
    juce::Component content;
    juce::Viewport viewport;
    juce::OwnedArray<PropertyEditor> editors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodePropertyContent)
};

/** A panel that follows the network's selection; the caller owns it. */
NodePropertyContent* createNodePropertyContent (DspNetwork* network);

/** Shows the node's properties (one column) as the popup of the graph
    window around the node's box; nothing outside a graph window. */
void showNodePropertyPopup (juce::Component& nodeComponent, NodeBase* node);

} // namespace nodeloom
