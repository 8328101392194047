#pragma once

// The "Edit Parameter" popup of a knob: the parameter's properties above a
// searchable list of its connections (those a macro parameter or a
// modulation source sends, or those that reach an ordinary parameter), each
// row with its own properties, a delete and a go-to button.

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/services/ValueTreeHelpers.h"
#include "engine/node_graph/NodeBase.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/node_editor/NodeComponent.h"
#include "interface/node_editor/NodePropertyPanel.h"
#include "interface/widgets/WidgetHelpers.h"

namespace nodeloom
{

class ParameterSlider;

/** Outgoing mode (a container's macro parameter, or the list id
    "ModulationTargets"): the rows are the children of the parameter's list
    and name their targets; a removed child leaves the list at once.
    Incoming mode (a parameter of any other node): the rows are the macro
    connections above the node that reach the parameter and name their
    sources; "Add connection" offers the macro parameters and modulation
    sources above the node. Message thread. */
class MacroPropertyEditor : public juce::Component,
                            public juce::TextEditor::Listener,
                            public juce::Button::Listener
{
public:
    static constexpr int rowSpacing = 10, listTop = 84, maxListHeight = 700, addButtonHeight = 32;
    static constexpr int firstMacroItem = 9000, firstModulationItem = 12000;

    /** The list area with the search box and the rows. */
    class Content : public juce::Component
    {
    public:
        explicit Content (MacroPropertyEditor& owner);

        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::TextEditor searchBox { "Search" };
    };

    /** One connection: its text between bars of the target's colour, its
        properties below (the range ends and "Enabled" disabled while it has
        an expression). */
    class ConnectionEditor : public juce::Component,
                             public juce::Button::Listener
    {
    public:
        ConnectionEditor (NodeBase* node, juce::ValueTree connection, bool showSource);
        ~ConnectionEditor() override;

        void paint (juce::Graphics& g) override;
        void resized() override;
        void buttonClicked (juce::Button* b) override;

        const juce::ValueTree& getData() const noexcept { return data; }
        PropertyEditor& getPropertyEditor() noexcept { return propertyEditor; }

        juce::Colour nodeColour { (juce::uint32) 0 };
        juce::WeakReference<NodeBase> node;
        juce::ValueTree data;
        NodeComponent::Factory icons;
        orva::OrvaShapeButton deleteButton, gotoButton;
        PropertyEditor propertyEditor;
        bool showSource = false;
        orva::valuetree::PropertyListener expressionListener;

    private:
        void expressionChanged (const juce::var& expression);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectionEditor)
    };

    MacroPropertyEditor (NodeBase* node, juce::ValueTree data, const juce::Identifier& listId);
    ~MacroPropertyEditor() override;

    /** The knob's popup: "Edit Parameter" for the knob's parameter, shown by
        the enclosing graph window; nothing outside one. */
    static void showForSlider (ParameterSlider& slider);

    /** A modulation display's popup: "Edit Modulation Targets" for the
        source's "ModulationTargets", shown by the enclosing graph window. */
    static void showForModulationSource (juce::Component& display, NodeBase* source);

    /** Source: the container's "ID" + "." + the macro parameter's "ID";
        target: "NodeId" + "." + "ParameterId". */
    static juce::String getConnectionText (const juce::ValueTree& connection, bool showSource);

    void rebuildRows();
    void updateRowLayout();

    void textEditorTextChanged (juce::TextEditor& e) override;
    void buttonClicked (juce::Button* b) override;
    void resized() override;

    /** The menu "Add connection" shows (item ids from 9000 for the macro
        parameters, from 12000 for the modulation sources); acts on a result. */
    juce::PopupMenu createAddMenu();
    void addConnectionFromMenuResult (int result);

    bool isShowingOutgoingConnections() const noexcept { return showsOutgoingConnections; }
    const juce::Array<juce::ValueTree>& getConnections() const noexcept { return connections; }
    const juce::OwnedArray<ConnectionEditor>& getRows() const noexcept { return rows; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    Content& getContent() noexcept { return content; }
    PropertyEditor& getPropertyEditor() noexcept { return *propertyEditor; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::ResizableCornerComponent& getResizer() noexcept { return *resizer; }
    juce::ComponentBoundsConstrainer& getConstrainer() noexcept { return constrainer; }

private:
    struct SourceEntry
    {
        juce::String nodeId, secondId;
    };

    void collectSources (juce::Array<SourceEntry>& macros, juce::Array<SourceEntry>& modulation) const;

    juce::String searchText;
    bool showsOutgoingConnections = false;
    juce::WeakReference<NodeBase::Parameter> parameter;
    juce::WeakReference<NodeBase> node;
    juce::ValueTree connectionTree;
    juce::Array<juce::ValueTree> connections;
    orva::valuetree::ChildListener connectionListener;
    std::unique_ptr<PropertyEditor> propertyEditor;
    juce::OwnedArray<ConnectionEditor> rows;
    juce::Viewport viewport;
    Content content;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> resizer;
    orva::BlackTextButtonLookAndFeel addButtonLaf;
    juce::TextButton addButton { "Add connection" };
    orva::PopupLookAndFeel menuLook;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MacroPropertyEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroPropertyEditor)
};

} // namespace nodeloom
