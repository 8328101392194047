/*
 * Builds the strip-and-editor popup for one node box and routes its clicks and keys. Buttons and
 * letter keys meet in buttonClicked, which posts the menu request to the message loop; the "o" key
 * posts a code editor request the same way. Posted work holds only safe pointers, because the
 * popup, the box or the window can be deleted before it runs. What finally opens is decided by two
 * replaceable static handlers shared by every popup.
 */
#include "interface/node_editor/NodePopupEditor.h"

#include "engine/node_graph/JitNode.h"
#include "engine/node_graph/NodeGraph.h"
#include "interface/tamo_playground/TamoPlayground.h"
#include "interface/node_editor/ExpressionPropertyEditor.h"
#include "interface/node_editor/NodeComponent.h"
#include "interface/node_editor/ScrollableGraphWindow.h"
#include "interface/node_editor/NodePropertyPanel.h"

namespace nodeloom
{

namespace
{
// These names must match both the branches in makeIcon and the names given to the three buttons in
// the constructor.
const char* const iconNames[] = { "export", "wrap", "surround" };

// Shapes are laid out in a square of about 100 by 100 units. A name without a branch gives an
// empty path.
juce::Path makeIcon (const juce::String& name)
{
    juce::Path p;

    if (name == "export")
    {
        // A tray with an arrow leaving it upwards.
        p.startNewSubPath (10.0f, 60.0f);
        p.lineTo (10.0f, 90.0f);
        p.lineTo (90.0f, 90.0f);
        p.lineTo (90.0f, 60.0f);
        p.lineTo (80.0f, 60.0f);
        p.lineTo (80.0f, 80.0f);
        p.lineTo (20.0f, 80.0f);
        p.lineTo (20.0f, 60.0f);
        p.closeSubPath();
        p.addTriangle (50.0f, 5.0f, 25.0f, 35.0f, 75.0f, 35.0f);
        p.addRectangle (44.0f, 35.0f, 12.0f, 35.0f);
    }
    else if (name == "wrap")
    {
        // A box around a smaller filled box.
        p.addRectangle (5.0f, 5.0f, 90.0f, 90.0f);
        p.addRectangle (15.0f, 15.0f, 70.0f, 70.0f);
        p.addRectangle (32.0f, 32.0f, 36.0f, 36.0f);
        // Even-odd filling makes the 70 unit square a hole in the 90 unit one and fills the 36
        // unit square again. With non-zero winding, the three rectangles would merge into one
        // solid block.
        p.setUsingNonZeroWinding (false);
    }
    else if (name == "surround")
    {
        // A box between two brackets.
        p.addRectangle (35.0f, 30.0f, 30.0f, 40.0f);
        for (auto x : { 5.0f, 80.0f })
        {
            // The upright sits on the outer edge of each bracket: for x = 5 it covers 5 to 13, for
            // x = 80 it starts at 80 + 7 = 87 and ends at 95, level with the ends of the arms.
            const auto inner = x < 50.0f ? x + 15.0f : x;
            p.addRectangle (x, 10.0f, 15.0f, 8.0f);
            p.addRectangle (x, 82.0f, 15.0f, 8.0f);
            p.addRectangle (x < 50.0f ? x : inner + 7.0f, 10.0f, 8.0f, 80.0f);
        }
    }

    return p;
}
} // namespace

//==============================================================================
NodePopupEditor::Factory::Factory()
{
    for (auto* n : iconNames)
        addToIdList (n);
}

juce::Path NodePopupEditor::Factory::createPath (const juce::String& name)
{
    return makeIcon (name);
}

//==============================================================================
NodePopupEditor::NodePopupEditor (NodeComponent* nc)
    : nodeComponent (nc),
      exportButton ("export", this, factory),
      wrapButton ("wrap", this, factory),
      surroundButton ("surround", this, factory)
{
    // Without a box or a node an empty component takes the editor's place, so propertyEditor is
    // never null and the other methods can use it unchecked.
    if (auto* node = nc != nullptr ? nc->getNode() : nullptr)
        propertyEditor = std::make_unique<PropertyEditor> (node, false, node->getValueTree());
    else
        propertyEditor = std::make_unique<juce::Component>();

    setName ("Edit Node Properties");

    addAndMakeVisible (*propertyEditor);
    addAndMakeVisible (exportButton);
    addAndMakeVisible (wrapButton);
    addAndMakeVisible (surroundButton);
    setWantsKeyboardFocus (true);

    // Must stay last: setSize triggers resized, which needs the editor and the buttons. A node
    // with four 25 pixel rows gives 400 by 100 + 50.
    setSize (propertyEditor->getWidth(), propertyEditor->getHeight() + stripHeight);
}

NodePopupEditor::~NodePopupEditor() = default;

NodeComponent* NodePopupEditor::getNodeComponent() const
{
    // Gives null once the box has been deleted, since the safe pointer clears itself.
    return dynamic_cast<NodeComponent*> (nodeComponent.getComponent());
}

orva::OrvaShapeButton& NodePopupEditor::getButton (MenuKind kind) noexcept
{
    return kind == wrapMenu ? wrapButton : (kind == surroundMenu ? surroundButton : exportButton);
}

void NodePopupEditor::resized()
{
    // At width 400 each third is 133, so the buttons start at x = 50, 183 and 316, with y = (50 -
    // 32) / 2 = 9. A popup lower than the strip leaves the editor a height of 0.
    const auto w = getWidth(), h = getHeight();
    const auto third = w / 3;
    const auto strip = juce::jmin (h, stripHeight);
    const auto y = (strip - buttonSize) / 2;
    const auto s1 = juce::jmin (w, third);
    const auto s2 = juce::jmin (w - s1, third);
    const auto s3 = juce::jmin (w - s1 - s2, third);

    wrapButton.setBounds ((s1 - buttonSize) / 2, y, buttonSize, buttonSize);
    surroundButton.setBounds (s1 + (s2 - buttonSize) / 2, y, buttonSize, buttonSize);
    exportButton.setBounds (s1 + s2 + (s3 - buttonSize) / 2, y, buttonSize, buttonSize);
    propertyEditor->setBounds (0, strip, w, h - strip);
}

void NodePopupEditor::buttonClicked (juce::Button* b)
{
    // Any button other than surround or wrap counts as export. The button travels along so that
    // the menu can be placed at it, also when a key was pressed.
    postActionMenu (b == &surroundButton ? surroundMenu : (b == &wrapButton ? wrapMenu : exportMenu), b);
}

// Returning false leaves the key unconsumed, so JUCE can offer it to the parent components.
bool NodePopupEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto c = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());
    // Shift is left out on purpose of this test: together with the lower-casing above, "E" and "e"
    // do the same.
    const bool plain = ! (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());

    if (key.getKeyCode() == juce::KeyPress::tabKey)
    {
        if (mods.isShiftDown() || ! plain)
            return false;

        // For a real node the first child is the PropertyEditor's panel. The empty replacement has
        // no child, so Tab is then consumed without moving the focus.
        if (auto* first = propertyEditor->getChildComponent (0))
            first->grabKeyboardFocus();

        return true;
    }

    if (! plain)
        return false;

    switch (c)
    {
        case 'e': buttonClicked (&exportButton); return true;
        case 'w': buttonClicked (&wrapButton); return true;
        case 's': buttonClicked (&surroundButton); return true;
        case 'o':
            if (auto* window = findParentComponentOfClass<DspNetworkGraph::ScrollableParent>())
            {
                postCodeEditor (*window);
                return true;
            }

            return false;
        default: return false;
    }
}

// The parent window is looked up now, while the popup is still inside it. Only the node box is
// checked later, so a handler must itself cope with a null window or button.
void NodePopupEditor::postActionMenu (int kind, juce::Button* b)
{
    juce::Component::SafePointer<juce::Component> nc (nodeComponent);
    juce::Component::SafePointer<DspNetworkGraph::ScrollableParent> window (findParentComponentOfClass<DspNetworkGraph::ScrollableParent>());
    juce::Component::SafePointer<juce::Button> button (b);

    juce::MessageManager::callAsync ([nc, kind, window, button]
    {
        auto* target = dynamic_cast<NodeComponent*> (nc.getComponent());
        // Fetched when the message runs, so a handler installed after the click still applies.
        auto& handler = actionMenuHandler();

        if (target != nullptr && handler)
            handler (*target, kind, window.getComponent(), button);
    });
}

// Posted because opening the editor replaces this popup, which would otherwise be deleted inside
// its own key handler. The node is fetched again from the box when the message runs.
void NodePopupEditor::postCodeEditor (DspNetworkGraph::ScrollableParent& w)
{
    juce::Component::SafePointer<juce::Component> nc (nodeComponent);
    juce::Component::SafePointer<DspNetworkGraph::ScrollableParent> window (&w);

    juce::MessageManager::callAsync ([nc, window]
    {
        auto* target = dynamic_cast<NodeComponent*> (nc.getComponent());
        auto* node = target != nullptr ? target->getNode() : nullptr;

        if (node != nullptr && window != nullptr)
            openCodeEditor (*node, *window);
    });
}

bool NodePopupEditor::openCodeEditor (NodeBase& node, DspNetworkGraph::ScrollableParent& window, bool withBufferHandler)
{
    auto code = findCodeProperty (node);
    auto& handler = codeEditorHandler();

    if (! code.isValid() || ! handler)
        return false;

    // The value stays linked to the tree, so writes through it change the node's property and can
    // be undone.
    handler (node, code.getPropertyAsValue (PropertyIds::Value, node.getUndoManager()), window, withBufferHandler);
    return true;
}

// The node serves only to find the processor for the buffer handler. A 1000 by 700 window gives an
// 800 by 500 playground, and a 500 by 400 window gives the minimum of 400 by 300.
void NodePopupEditor::openPlayground (NodeBase& node, juce::Value code, DspNetworkGraph::ScrollableParent& window,
                                      bool withBufferHandler)
{
    tamo::jit::BufferHandler* buffers = nullptr;

    if (withBufferHandler)
        buffers = new OrvaBufferHandler (dynamic_cast<orva::Processor*> (node.getScriptObjectOwner()));

    // The playground owns the handler from here on.
    auto playground = std::make_unique<tamo::jit::TamoPlayground> (code, buffers);
    // A window smaller than the margins still gets a playground one can use.
    playground->setSize (juce::jmax (minPlaygroundWidth, juce::jmin (1280, window.getWidth() - 200)),
                         juce::jmax (minPlaygroundHeight, juce::jmin (800, window.getHeight() - 200)));
    window.showPopup (playground.release(), window.getOverlay().targetMark.getSmallestIntegerContainer());
}

juce::ValueTree NodePopupEditor::findCodeProperty (NodeBase& node)
{
    // A missing "Properties" child needs no check, because looking up a child in an invalid tree
    // just gives another invalid tree.
    return node.getValueTree().getChildWithName (PropertyIds::Properties).getChildWithProperty (PropertyIds::ID, PropertyIds::Code.toString());
}

bool NodePopupEditor::showFor (NodeComponent& nc)
{
    auto* window = nc.findParentComponentOfClass<DspNetworkGraph::ScrollableParent>();

    if (window == nullptr)
        return false;

    // The popup holder takes over the raw pointer. The box's bounds are converted to window
    // coordinates, which the target area is given in.
    window->showPopup (new NodePopupEditor (&nc), window->getLocalArea (&nc, nc.getLocalBounds()));
    return true;
}

NodePopupEditor::ActionMenuHandler& NodePopupEditor::actionMenuHandler()
{
    // Starts empty, so clicks and letter keys open no menu until a handler has been assigned
    // through the returned reference.
    static ActionMenuHandler handler;
    return handler;
}

NodePopupEditor::CodeEditorHandler& NodePopupEditor::codeEditorHandler()
{
    // Assigning an empty function here turns the code editor off: openCodeEditor then returns
    // false.
    static CodeEditorHandler handler = &NodePopupEditor::openPlayground;
    return handler;
}

} // namespace nodeloom
