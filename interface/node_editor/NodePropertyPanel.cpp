/*
 * Turns value trees into rows of editors that write straight back to the tree, through the node's
 * undo manager when there is a node. PropertyEditor collects the rows, hands them to its
 * MultiColumnPropertyPanel, which owns them and works out the height, and then sizes itself to
 * fit. NodePropertyComponent picks the control for each entry of a node's "Properties".
 * NodePropertyContent listens to the network's selection and stacks one PropertyEditor per
 * selected node. The look and feel objects are members of the editors, so destructors detach them
 * first.
 */
#include "interface/node_editor/NodePropertyPanel.h"

#include "engine/node_graph/NodeBase.h"
#include "engine/node_graph/NodeContainer.h"
#include "engine/node_graph/NodeGraph.h"
#include "engine/script_processors/JavascriptProcessor.h"
#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"
#include "interface/node_editor/NodePopupEditor.h"
#include "interface/node_editor/PropertyEditors.h"
#include "interface/node_editor/ScrollableGraphWindow.h"

namespace nodeloom
{
namespace
{

constexpr juce::uint32 twoColumnLabelColour = 0xffaaaaaa;

// A null node gives a null undo manager; edits then still reach the tree but can't be undone.
juce::UndoManager* undoManagerOf (NodeBase* node)
{
    return node != nullptr ? node->getUndoManager() : nullptr;
}

// Follows the chain from node to script engine, where any link may be null. A break in the chain,
// or a processor that isn't a JavascriptProcessor, gives an empty list.
juce::StringArray callbackNames (NodeBase* node)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    auto* holder = network != nullptr ? network->getHolder() : nullptr;
    auto* sp = holder != nullptr ? holder->getNetworkScriptProcessor() : nullptr;

    if (auto* jp = dynamic_cast<orva::JavascriptProcessor*> (sp))
        if (auto* engine = jp->getScriptEngine())
            return engine->listOneParameterInlineFunctions();

    return {};
}

// Collects the ids of the nodes below the root whose factory path is exactly "routing.receive";
// these are the choices of a "Connection" property.
juce::StringArray receiveNames (NodeBase* node)
{
    juce::StringArray result;
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    auto* root = network != nullptr ? network->getRootNode() : nullptr;
    auto* container = root != nullptr ? dynamic_cast<NodeContainer*> (root) : nullptr;

    if (container == nullptr)
        return result;

    for (auto* n : container->collectAllChildren())
        if (n->getValueTree()[PropertyIds::FactoryPath].toString() == "routing.receive")
            result.add (n->getId());

    return result;
}

} // namespace

//==============================================================================
void MultiColumnPropertyPanel::addProperty (juce::PropertyComponent* pc)
{
    addAndMakeVisible (pc);
    properties.add (pc);
    // Kept as a running sum, so the one-column height needs no pass over the components.
    // Components must therefore be added through this method.
    totalHeight += pc->getPreferredHeight();
}

juce::Array<juce::PropertyComponent*> MultiColumnPropertyPanel::getVisibleProperties() const
{
    juce::Array<juce::PropertyComponent*> result;

    for (auto* p : properties)
        if (p->isVisible())
            result.add (p);

    return result;
}

int MultiColumnPropertyPanel::getTotalContentHeight() const
{
    if (! useTwoColumns)
        return totalHeight;

    // The left component sets the height of its row. Three visible components of 25 pixels make
    // two rows: indices 0 and 2 are counted, giving 50.
    int h = 0;
    const auto visible = getVisibleProperties();

    for (int i = 0; i < visible.size(); i += 2)
        h += visible[i]->getPreferredHeight();

    return h;
}

void MultiColumnPropertyPanel::resized()
{
    const auto visible = getVisibleProperties();
    int y = 0;

    if (! useTwoColumns)
    {
        for (auto* p : visible)
        {
            p->setBounds (0, y, getWidth(), p->getPreferredHeight());
            y += p->getPreferredHeight();
        }

        return;
    }

    const int half = getWidth() / 2;

    // Even indices go left, odd ones right, and y advances only after a right one. At width 400,
    // three 25 pixel components land at (0, 0), (200, 0) and (0, 25).
    for (int i = 0; i < visible.size(); ++i)
    {
        auto* p = visible[i];

        if (i % 2 == 0)
        {
            p->setBounds (0, y, half, p->getPreferredHeight());
        }
        else
        {
            p->setBounds (half, y, half, p->getPreferredHeight());
            y += p->getPreferredHeight();
        }
    }

    // An odd count also means that the list isn't empty, so getLast is valid here.
    if (visible.size() % 2 == 1)
        visible.getLast()->setSize (getWidth(), visible.getLast()->getHeight());
}

//==============================================================================
PropertyEditor::PropertyEditor (NodeBase* node, bool useTwoColumns, juce::ValueTree data,
                                const juce::Array<juce::Identifier>& hiddenIds)
{
    laf.propertyBgColour = juce::Colours::transparentBlack;

    auto* um = undoManagerOf (node);
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    // Collects the components in display order; they have no owner until addProperty passes them
    // to the panel.
    juce::Array<juce::PropertyComponent*> made;

    for (int i = 0; i < data.getNumProperties(); ++i)
    {
        const auto id = data.getPropertyName (i);

        if (hiddenIds.contains (id))
            continue;

        // A null result means that the property gets no row.
        if (auto* pc = createPropertyComponent (data, id, um, network))
            made.add (pc);
    }

    // Two-column editors show only the properties of the tree itself. If the node has no
    // "Properties" child, the tree is invalid and the loop below does nothing.
    if (! useTwoColumns && node != nullptr)
    {
        // Read only: opening an editor never adds a child to the stored tree.
        auto properties = node->getValueTree().getChildWithName (PropertyIds::Properties);

        for (auto p : properties)
        {
            // With "Public" off, an entry called "filter.Mode" is skipped, while one called "Mode"
            // is shown either way.
            if (! (bool) p[PropertyIds::Public] && p[PropertyIds::ID].toString().containsChar ('.'))
                continue;

            made.add (new NodePropertyComponent (p, node));
        }
    }

    // Has to be set before updateSize, because the content height depends on the number of
    // columns.
    panel.useTwoColumns = useTwoColumns;

    for (auto* pc : made)
    {
        panel.addProperty (pc);

        if (useTwoColumns)
        {
            pc->setColour (juce::PropertyComponent::labelTextColourId, juce::Colour (twoColumnLabelColour));

            // The first child may be something other than a combo box; the colour is then merely
            // stored under an id which that control doesn't use.
            if (auto* first = pc->getChildComponent (0))
                first->setColour (juce::ComboBox::backgroundColourId, juce::Colour (twoColumnLabelColour));
        }
    }

    addAndMakeVisible (panel);
    // Set on the panel, from where it reaches the child components that have no look and feel of
    // their own.
    panel.setLookAndFeel (&laf);
    updateSize();
}

// The panel must let go of laf before laf is destroyed together with this editor.
PropertyEditor::~PropertyEditor() { panel.setLookAndFeel (nullptr); }

void PropertyEditor::updateSize()
{
    setSize (400, panel.getTotalContentHeight());
    // setSize calls resized only when the size really changes, so the layout is run explicitly for
    // the case where it stays the same.
    resized();
}

void PropertyEditor::resized() { panel.setBounds (getLocalBounds()); }

//==============================================================================
NodePropertyComponent::Comp::Comp (juce::ValueTree propertyTree, NodeBase* node)
{
    auto* um = undoManagerOf (node);
    // The last argument asks for synchronous updates: a change in the tree reaches the listeners
    // of this value at once rather than in a later message.
    value.referTo (propertyTree.getPropertyAsValue (PropertyIds::Value, um, true));

    publicButton.setClickingTogglesState (true);
    // The button's toggle state is the "Public" property itself, so a click needs no listener to
    // store it.
    publicButton.getToggleStateValue().referTo (propertyTree.getPropertyAsValue (PropertyIds::Public, um, true));
    publicButton.setLookAndFeel (&laf);
    addAndMakeVisible (publicButton);

    auto fullId = propertyTree[PropertyIds::ID].toString();
    // The control is chosen by the part after the last dot: "a.b.Code" gives "Code" and gets the
    // same button as a plain "Code".
    const auto leafId = fullId.containsChar ('.') ? fullId.fromLastOccurrenceOf (".", false, false) : fullId;

    // Item ids start at 1 because 0 means "nothing selected" in a combo box. The stored text is
    // set without notification, so building the box doesn't write to the tree. A name missing from
    // the list still shows as text.
    auto makeCombo = [this] (const juce::StringArray& items)
    {
        auto box = std::make_unique<juce::ComboBox>();
        box->addItemList (items, 1);
        box->addListener (this);
        box->setText (value.toString(), juce::dontSendNotification);
        value.addListener (this);
        return box;
    };

    if (leafId == "FillMode" || leafId == "UseMidi" || leafId == "UseResetValue" || leafId == "UseFreqDomain")
    {
        auto b = std::make_unique<juce::TextButton> ("Enabled");
        b->setClickingTogglesState (true);
        b->getToggleStateValue().referTo (value);
        b->setLookAndFeel (&laf);
        editor = std::move (b);
    }
    else if (leafId == "Callback")
    {
        editor = makeCombo (callbackNames (node));
    }
    else if (leafId == "Connection")
    {
        editor = makeCombo (receiveNames (node));
    }
    else if (leafId == "Code")
    {
        // The code editor opens in the first graph window among the button's parents.
        auto b = std::make_unique<juce::TextButton> ("Edit Code");
        b->setLookAndFeel (&laf);
        // Posted: the playground replaces the popup that holds this button.
        b->onClick = [this, weakNode = juce::WeakReference<NodeBase> (node)]
        {
            // Looked up before posting, since this button may no longer exist when the message
            // runs. The inner lambda therefore captures the window and the node weakly, and not
            // "this".
            juce::Component::SafePointer<DspNetworkGraph::ScrollableParent> window (
                findParentComponentOfClass<DspNetworkGraph::ScrollableParent>());

            juce::MessageManager::callAsync ([window, weakNode]
            {
                if (auto* n = weakNode.get(); n != nullptr && window != nullptr)
                    NodePopupEditor::openCodeEditor (*n, *window, false);
            });
        };
        editor = std::move (b);
    }
    else
    {
        auto t = std::make_unique<juce::TextEditor>();
        // The text and the property share one value, so typing changes the tree and outside
        // changes show up in the text without a listener.
        t->getTextValue().referTo (value);
        t->setLookAndFeel (&laf);
        editor = std::move (t);
    }

    addAndMakeVisible (*editor);
}

NodePropertyComponent::Comp::~Comp()
{
    value.removeListener (this);

    if (auto* box = dynamic_cast<juce::ComboBox*> (editor.get()))
        box->removeListener (this);

    // laf is declared after the editor and the public button and is thus destroyed before them, so
    // both must drop it here.
    editor->setLookAndFeel (nullptr);
    editor.reset();
    publicButton.setLookAndFeel (nullptr);
}

void NodePropertyComponent::Comp::resized()
{
    auto b = getLocalBounds();
    // The "Public" toggle takes 40 pixels at the right and the editor gets the rest: at width 200
    // that is 160. Below 40 pixels the toggle takes everything.
    publicButton.setBounds (b.removeFromRight (juce::jmin (getWidth(), 40)));
    editor->setBounds (b);
}

void NodePropertyComponent::Comp::comboBoxChanged (juce::ComboBox* b) { value = b->getText(); }

void NodePropertyComponent::Comp::valueChanged (juce::Value& v)
{
    // Reached for combo boxes, also after their own change in comboBoxChanged. Setting the text
    // without notification keeps the two callbacks from triggering each other.
    if (auto* box = dynamic_cast<juce::ComboBox*> (editor.get()))
        box->setText (v.toString(), juce::dontSendNotification);
}

NodePropertyComponent::NodePropertyComponent (juce::ValueTree propertyTree, NodeBase* node)
    : juce::PropertyComponent (propertyTree[PropertyIds::ID].toString(), 25),
      comp (propertyTree, node)
{
    // As the first child, comp is placed beside the label by the PropertyComponent base class.
    addAndMakeVisible (comp);
}

//==============================================================================
NodePropertyContent::NodePropertyContent (DspNetwork* n)
    : network (n)
{
    addAndMakeVisible (viewport);
    // Passing false leaves ownership here: content is a member, so the viewport must not delete
    // it.
    viewport.setViewedComponent (&content, false);

    if (n != nullptr)
        n->addSelectionListener (this);
}

NodePropertyContent::~NodePropertyContent()
{
    // The network may be deleted before this panel; the weak reference is then null and there is
    // nothing to unregister from.
    if (auto* n = network.get())
        n->removeSelectionListener (this);

    viewport.setViewedComponent (nullptr, false);
}

void NodePropertyContent::resized()
{
    viewport.setBounds (getLocalBounds());
    // Leaves room for the vertical scroll bar at the right. The height is kept, because
    // selectionChanged derives it from the editors.
    content.setBounds (content.getX(), content.getY(), viewport.getWidth() - viewport.getScrollBarThickness(),
                       content.getHeight());
}

void NodePropertyContent::selectionChanged (const juce::Array<juce::WeakReference<NodeBase>>& selection)
{
    // Deleting the old editors also removes them from content.
    editors.clear();
    int y = 0;

    for (const auto& s : selection)
    {
        auto* node = s.get();

        // A node deleted since it was selected is skipped and leaves no gap in the stack.
        if (node == nullptr)
            continue;

        auto* e = editors.add (new PropertyEditor (node, false, node->getValueTree()));
        e->setTopLeftPosition (0, y);
        // Replaces the editor's default width of 400 with the content's and keeps its height.
        // Editors 100 and 75 pixels high end up at y = 0 and y = 100, with a content height of
        // 175.
        e->setSize (content.getWidth(), e->getHeight());
        content.addAndMakeVisible (e);
        y += e->getHeight();
    }

    content.setSize (content.getWidth(), y);
}

NodePropertyContent* createNodePropertyContent (DspNetwork* network) { return new NodePropertyContent (network); }

void showNodePropertyPopup (juce::Component& nodeComponent, NodeBase* node)
{
    if (node == nullptr)
        return;

    if (auto* parent = nodeComponent.findParentComponentOfClass<DspNetworkGraph::ScrollableParent>())
    {
        // Created only once a window is found, because showPopup hands the editor to its owner.
        auto* editor = new PropertyEditor (node, false, node->getValueTree());
        editor->setName ("Node Properties");
        parent->showPopup (editor, parent->getLocalArea (&nodeComponent, nodeComponent.getLocalBounds()));
    }
}

} // namespace nodeloom
