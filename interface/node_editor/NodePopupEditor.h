#pragma once

// The popup "Edit Node Properties" of a node box: the node's property editor
// under a strip of three icon buttons that open the node's export, wrap and
// surround menus; single letters reach the same menus.

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/look/PanelLookAndFeels.h"
#include "interface/node_editor/DspNetworkGraph.h"
#include "interface/paths/PathFactory.h"

namespace nodeloom
{

class NodeComponent;

/** Shown in the graph window's popup holder, which owns it. Message thread. */
class NodePopupEditor : public juce::Component,
                        public juce::Button::Listener
{
public:
    /** The strip's icons "export", "wrap" and "surround". */
    class Factory : public orva::PathFactory
    {
    public:
        Factory();
        juce::String getId() const override { return "edit"; }
        juce::Path createPath (const juce::String& name) override;
    };

    /** The action menus the buttons and keys open (the node's action menu kinds). */
    enum MenuKind
    {
        exportMenu = 0,
        wrapMenu = 1,
        surroundMenu = 2
    };

    static constexpr int buttonSize = 32, stripHeight = 50;
    static constexpr int minPlaygroundWidth = 400, minPlaygroundHeight = 300;

    explicit NodePopupEditor (NodeComponent* nodeComponent);
    ~NodePopupEditor() override;

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void buttonClicked (juce::Button* b) override;

    /** Shows a new popup for the node box in its graph window, with the
        box's bounds as target area; false when the box is in no window. */
    static bool showFor (NodeComponent& nodeComponent);

    /** Opens the node box's action menu of the kind at the button. Runs the
        installed handler; nothing without one. */
    using ActionMenuHandler = std::function<void (NodeComponent& nodeComponent, int kind,
                                                  DspNetworkGraph::ScrollableParent* window,
                                                  juce::Component::SafePointer<juce::Button> button)>;
    static ActionMenuHandler& actionMenuHandler();

    /** Opens the code editor on the "Value" of the node's "Code" property
        (bound through the node's undo manager), shown in the window; with a
        buffer handler for the processor that owns the network when asked.
        Runs the installed handler, which is openPlayground unless replaced;
        nothing without one. */
    using CodeEditorHandler = std::function<void (NodeBase& node, juce::Value code,
                                                  DspNetworkGraph::ScrollableParent& window,
                                                  bool withBufferHandler)>;
    static CodeEditorHandler& codeEditorHandler();

    /** The one way to the code editor, for the "O" key (with the buffer
        handler) and the code property's "Edit Code" button (without): runs
        the handler on the node's "Code" property; false, opening nothing,
        without that property or without a handler. */
    static bool openCodeEditor (NodeBase& node, DspNetworkGraph::ScrollableParent& window,
                                bool withBufferHandler = true);

    /** The language's playground on the code, as the window's popup at the
        overlay's target area, sized min (1280, width - 200) by min (800,
        height - 200), at least the minimum size above. Closing the popup writes the edited text back into
        the code value. */
    static void openPlayground (NodeBase& node, juce::Value code, DspNetworkGraph::ScrollableParent& window,
                                bool withBufferHandler);

    /** The node's "Code" property tree (a child of its "Properties"), or an invalid tree. */
    static juce::ValueTree findCodeProperty (NodeBase& node);

    NodeComponent* getNodeComponent() const;
    juce::Component* getPropertyEditor() const noexcept { return propertyEditor.get(); }
    orva::OrvaShapeButton& getButton (MenuKind kind) noexcept;

private:
    void postActionMenu (int kind, juce::Button* b);
    void postCodeEditor (DspNetworkGraph::ScrollableParent& window);

    Factory factory;
    juce::Component::SafePointer<juce::Component> nodeComponent;
    std::unique_ptr<juce::Component> propertyEditor;
    orva::OrvaShapeButton exportButton, wrapButton, surroundButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodePopupEditor)
};

} // namespace nodeloom
