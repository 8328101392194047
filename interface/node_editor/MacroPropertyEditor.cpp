/*
 * Builds the popup that edits a parameter's or modulation source's properties together with its
 * connections, one row per connection. The constructor picks one of two modes: outgoing
 * connections, read from a child list of the given tree, or incoming ones, gathered from the macro
 * parameters of the containers above the node. Both fill the connections array, from which
 * rebuildRows makes the rows that pass the search; updateRowLayout stacks them and resized places
 * the outer parts. Edits that could destroy a row are posted to the message queue, and in outgoing
 * mode the tree listener then drops the removed connection and rebuilds the rows. Incoming mode
 * adds a button whose menu offers the sources above the node.
 */
#include "interface/node_editor/MacroPropertyEditor.h"

#include "engine/node_graph/DspNetwork.h"
#include "engine/node_graph/ModulationSourceNode.h"
#include "engine/node_graph/NodeContainer.h"
#include "engine/node_graph/NodeParameter.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/node_editor/DspNetworkGraph.h"
#include "interface/node_editor/NodeColours.h"
#include "interface/node_editor/ParameterSlider.h"
#include "interface/node_editor/ScrollableGraphWindow.h"

namespace nodeloom
{
namespace
{

constexpr int rowHeaderHeight = 24;

// Parameter IDs are unique only within a node, so both the node ID and the parameter ID have to
// match.
bool isConnectionTo (const juce::ValueTree& connection, const NodeBase& node, const NodeBase::Parameter& p)
{
    return connection[PropertyIds::NodeId].toString() == node.getValueTree()[PropertyIds::ID].toString()
           && connection[PropertyIds::ParameterId].toString() == p.getId();
}

/** Every macro connection of the containers above the node that reaches the parameter, nearest container first. */
juce::Array<juce::ValueTree> incomingConnections (const NodeBase& node, const NodeBase::Parameter& p)
{
    juce::Array<juce::ValueTree> result;

    // The walk starts at the parent, so the node's own parameters are not searched.
    for (auto* ancestor = node.getParentNode(); ancestor != nullptr; ancestor = ancestor->getParentNode())
    {
        for (int i = 0; i < ancestor->getNumParameters(); ++i)
        {
            if (dynamic_cast<NodeContainer::MacroParameter*> (ancestor->getParameter (i)) == nullptr)
                continue;

            // A parameter without a connection list yields an invalid tree, and looping over that
            // does nothing.
            for (const auto& c : ancestor->getParameter (i)->getValueTree().getChildWithName (PropertyIds::Connections))
                if (isConnectionTo (c, node, p))
                    result.add (c);
        }
    }

    return result;
}

DspNetwork* networkOf (NodeBase* n) { return n != nullptr ? n->getRootNetwork() : nullptr; }

/** The search icon: a lens with its handle. */
juce::Path createSearchIcon()
{
    juce::Path p;
    p.addEllipse (4.0f, 4.0f, 10.0f, 10.0f);
    p.addEllipse (5.5f, 5.5f, 7.0f, 7.0f);
    // Even-odd filling turns the inner circle into a hole: widths of 10 and 7 leave a ring 1.5
    // thick.
    p.setUsingNonZeroWinding (false);
    juce::Path handle;
    handle.addRoundedRectangle (12.0f, 12.0f, 6.0f, 2.5f, 1.0f);
    handle.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi * 0.25f, 12.0f, 12.0f));
    p.addPath (handle);
    return p;
}

} // namespace

//==============================================================================
MacroPropertyEditor::Content::Content (MacroPropertyEditor& owner)
{
    addAndMakeVisible (searchBox);
    searchBox.setPasswordCharacter (0);
    // The owner is still being constructed when this runs, so it may only be registered here, not
    // called.
    searchBox.addListener (&owner);
    searchBox.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x33ffffffu));
    searchBox.setFont (orva::PopupLookAndFeel::getRegularFont (13.0f));
    searchBox.applyFontToAllText (orva::PopupLookAndFeel::getRegularFont (13.0f));
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff90ffb1));
}

void MacroPropertyEditor::Content::paint (juce::Graphics& g)
{
    const int x = juce::jmin (getWidth(), 16), y = juce::jmin (getHeight(), 5);
    g.setColour (juce::Colours::white);
    g.setFont (orva::PopupLookAndFeel::getBoldFont (15.0f));
    g.drawText ("Connections", juce::Rectangle<int> (x, y, getWidth() - x, juce::jmin (getHeight() - y, 30)),
                juce::Justification::centred, true);

    auto icon = createSearchIcon();
    // Half a turn moves the handle from the lower right to the upper left. The fit that follows
    // must come second, because the rotation is about the origin and moves the path out of view.
    icon.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi));
    icon.applyTransform (icon.getTransformToScaleToFit (juce::Rectangle<float> (4.0f, 44.0f, 16.0f, 16.0f), true));
    g.setColour (juce::Colour (0x99ffffffu));
    g.fillPath (icon);
}

void MacroPropertyEditor::Content::resized()
{
    // Capping the offsets keeps the sizes from going negative: a width of 10 gives x = 10 and a
    // box 0 wide. At full size the box spans y 40 to 64, so its centre at 52 lines up with the
    // icon's, 44 + 8.
    const int x = juce::jmin (getWidth(), 24), y = juce::jmin (getHeight(), 40);
    searchBox.setBounds (x, y, getWidth() - x, juce::jmin (getHeight() - y, 24));
}

//==============================================================================
MacroPropertyEditor::ConnectionEditor::ConnectionEditor (NodeBase* n, juce::ValueTree connection, bool shouldShowSource)
    : node (n),
      data (connection),
      deleteButton ("delete", this, icons),
      gotoButton ("goto", this, icons),
      propertyEditor (n, true, connection,
                      { PropertyIds::NodeId, PropertyIds::ParameterId, PropertyIds::UpperLimit, PropertyIds::LowerLimit,
                        PropertyIds::Inverted }),
      showSource (shouldShowSource)
{
    // The colour is that of the node the connection leads to, also when the title names the
    // source. If the node isn't found, the colour keeps its initial value.
    if (auto* network = networkOf (n))
        if (auto* target = network->findNodeById (data[PropertyIds::NodeId].toString()))
            nodeColour = NodeColours::findNodeColour (target->getValueTree());

    addAndMakeVisible (propertyEditor);
    addAndMakeVisible (deleteButton);
    addAndMakeVisible (gotoButton);

    expressionListener.setCallback (data, { PropertyIds::Expression }, orva::valuetree::AsyncMode::Asynchronously,
                                    [this] (const juce::Identifier&, const juce::var& v) { expressionChanged (v); });

    setSize (propertyEditor.getWidth(), propertyEditor.getHeight() + rowHeaderHeight);
}

MacroPropertyEditor::ConnectionEditor::~ConnectionEditor() = default;

// While a connection has an expression, its range properties and the Enabled property can't be
// edited; clearing the expression unlocks them. Properties are matched by the name of their
// component, so that name has to equal the property's identifier.
void MacroPropertyEditor::ConnectionEditor::expressionChanged (const juce::var& expression)
{
    auto ids = RangeHelpers::getRangeIds();
    ids.add (PropertyIds::Enabled);
    const bool enabled = expression.toString().isEmpty();

    for (auto* pc : propertyEditor.panel.getProperties())
        if (ids.contains (juce::Identifier (pc->getName())))
            pc->setEnabled (enabled);

    // There is no owner to find until the row has been added to an editor's content.
    if (auto* owner = findParentComponentOfClass<MacroPropertyEditor>())
        owner->updateRowLayout();
}

void MacroPropertyEditor::ConnectionEditor::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0x0cffffffu));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);

    const auto text = getConnectionText (data, showSource);
    const auto font = orva::PopupLookAndFeel::getCodeFont (15.0f);
    const int h24 = juce::jmin (getHeight(), rowHeaderHeight);

    if (! nodeColour.isTransparent())
    {
        auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) h24).reduced (3.0f).reduced (0.0f, 1.0f);
        // This is the space on each side of the centred title, with 15 pixels of padding around
        // the text. A row 300 wide with a title of 85 leaves (300 - 100) / 2 = 100 per side. A
        // title too long for the row gives zero or less, and no bars are drawn.
        const float free = ((float) getWidth() - (font.getStringWidthFloat (text) + 15.0f)) * 0.5f;

        if (free > 0.0f)
        {
            auto left = area.removeFromLeft (juce::jmin (area.getWidth(), free));
            // The first 20 pixels are cut off to keep the bar clear of the goto button, which ends
            // at x = 18.
            left.removeFromLeft (juce::jmin (left.getWidth(), 20.0f));
            auto right = area.removeFromRight (juce::jmin (area.getWidth(), free));

            g.setColour (nodeColour);
            g.fillRoundedRectangle (left, 3.0f);
            g.fillRoundedRectangle (right, 3.0f);
        }
    }

    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<int> (0, 0, getWidth(), h24), juce::Justification::centred, true);
}

void MacroPropertyEditor::ConnectionEditor::resized()
{
    // The delete button sits 4 pixels inside a square at the right end of the header: in a row 300
    // wide it covers x 280 to 296. The limits keep its size at zero or more in a tiny row.
    const int h24 = juce::jmin (getHeight(), rowHeaderHeight), s = juce::jmin (getWidth(), rowHeaderHeight);
    deleteButton.setBounds (getWidth() - s + 4, 4, juce::jmax (s - 8, 0), juce::jmax (h24 - 8, 0));
    gotoButton.setBounds (2, 2, 16, 16);
    propertyEditor.setBounds (0, h24, getWidth(), getHeight() - h24);
}

// Both actions run after the click has been handled, because either may lead to this row being
// deleted while its button is still in its callback. The lambdas therefore capture trees and weak
// pointers, never this.
void MacroPropertyEditor::ConnectionEditor::buttonClicked (juce::Button* b)
{
    auto* network = networkOf (node.get());

    if (b == &deleteButton)
    {
        juce::WeakReference<DspNetwork> weakNetwork (network);
        auto connection = data;

        juce::MessageManager::callAsync ([weakNetwork, connection]() mutable
        {
            auto parent = connection.getParent();

            // The connection may have been removed in the meantime, in which case it has no
            // parent. If the network is gone, the removal happens without undo.
            if (parent.isValid())
                parent.removeChild (connection, weakNetwork != nullptr ? weakNetwork->getUndoManager() : nullptr);
        });
    }
    else if (b == &gotoButton)
    {
        auto* target = network != nullptr ? network->findNodeById (data[PropertyIds::NodeId].toString()) : nullptr;

        if (target == nullptr)
            return;

        juce::Component::SafePointer<DspNetworkGraph::ScrollableParent> frame (
            findParentComponentOfClass<DspNetworkGraph::ScrollableParent>());
        juce::WeakReference<NodeBase> weakTarget (target);
        juce::WeakReference<DspNetwork> weakNetwork (network);

        juce::MessageManager::callAsync ([frame, weakTarget, weakNetwork]
        {
            if (auto* f = frame.getComponent())
            {
                // This row lives inside the popup being replaced here, so nothing after this call
                // may touch the row. The focus is set afterwards, on the target's component in the
                // graph.
                f->showPopup (nullptr, {});

                if (auto* graph = f->getGraph(); graph != nullptr && weakTarget != nullptr)
                    if (auto* c = findNodeComponent (*graph, weakTarget.get()))
                        c->grabKeyboardFocus();
            }

            // The target is checked again because the steps above may have run other code.
            // Selection doesn't depend on the frame, so it happens even if the window has closed.
            // Deselecting first leaves the target as the only selected node.
            if (auto* n = weakNetwork.get(); n != nullptr && weakTarget != nullptr)
            {
                n->deselectAll();
                n->selectNode (weakTarget.get());
            }
        });
    }
}

//==============================================================================
MacroPropertyEditor::MacroPropertyEditor (NodeBase* n, juce::ValueTree data, const juce::Identifier& listId)
    : showsOutgoingConnections (dynamic_cast<NodeContainer*> (n) != nullptr || listId == PropertyIds::ModulationTargets),
      node (n),
      content (*this)
{
    // The property editor and the resizer must exist before setBounds below, because that call
    // runs resized(), which uses both without a check.
    propertyEditor = std::make_unique<PropertyEditor> (n, false, data);
    resizer = std::make_unique<juce::ResizableCornerComponent> (this, &constrainer);

    if (showsOutgoingConnections)
    {
        connectionTree = data.getChildWithName (listId);
        // Only outgoing mode has a single list to listen to; incoming connections are spread over
        // the lists of several containers.
        connectionListener.setCallback (connectionTree, orva::valuetree::AsyncMode::Asynchronously,
                                        [this] (juce::ValueTree child, bool wasAdded)
        {
            // The list keeps the connections it was opened with: only removals
            // change it (the listener also reports every present child as added).
            if (wasAdded)
                return;

            connections.removeAllInstancesOf (child);
            rebuildRows();
        });

        for (const auto& c : connectionTree)
            connections.add (c);
    }
    else if (n != nullptr)
    {
        for (int i = 0; i < n->getNumParameters() && parameter == nullptr; ++i)
            if (n->getParameter (i)->getValueTree() == data)
                parameter = n->getParameter (i);

        // Without a matching parameter the list stays empty and the add button does nothing.
        if (auto* p = parameter.get())
            connections = incomingConnections (*n, *p);
    }

    addAndMakeVisible (*propertyEditor);
    addAndMakeVisible (viewport);
    // False leaves the content out of the viewport's ownership, as it is a member of this editor.
    viewport.setViewedComponent (&content, false);

    // The initial height allows 110 pixels per connection plus 100, so two connections ask for
    // 320, capped at maxListHeight. An empty list only gets a gap of 10.
    int listHeight = connections.isEmpty() ? 10 : juce::jmin (maxListHeight, connections.size() * 110 + 100);

    if (! showsOutgoingConnections)
    {
        addAndMakeVisible (addButton);
        addButton.setLookAndFeel (&addButtonLaf);
        addButton.addListener (this);
        listHeight += addButtonHeight;
    }

    // The scroll bar's thickness is added so that it doesn't cover the rows. Equal minimum and
    // maximum widths mean the corner can change only the height.
    const int width = propertyEditor->getWidth() + viewport.getScrollBarThickness();
    setBounds (getX(), getY(), width, listHeight + propertyEditor->getHeight());
    constrainer.setMinimumWidth (width);
    constrainer.setMaximumWidth (width);

    // Added last, the resizer lies above the viewport and the add button, which it overlaps.
    addAndMakeVisible (*resizer);
    rebuildRows();
}

// The button has to let go of its look-and-feel, and the viewport of the content, before those
// members are destroyed. In outgoing mode the button was never set up, and its two calls do
// nothing.
MacroPropertyEditor::~MacroPropertyEditor()
{
    addButton.removeListener (this);
    addButton.setLookAndFeel (nullptr);
    content.searchBox.removeListener (this);
    rows.clear();
    viewport.setViewedComponent (nullptr, false);
}

// The constructor picks the mode from the node: a knob on a container shows where its macro leads,
// a knob on another node shows what drives it. Nothing opens unless the knob sits inside a
// scrollable graph window.
void MacroPropertyEditor::showForSlider (ParameterSlider& slider)
{
    auto* n = slider.getNode();
    auto* frame = slider.findParentComponentOfClass<DspNetworkGraph::ScrollableParent>();

    if (n == nullptr || frame == nullptr)
        return;

    auto* editor = new MacroPropertyEditor (n, slider.pTree, PropertyIds::Connections);
    editor->setName ("Edit Parameter");
    frame->showPopup (editor, frame->getLocalArea (&slider, slider.getLocalBounds()));
}

// The node's own tree is passed as the data, since the ModulationTargets list is a direct child of
// it, not of a parameter.
void MacroPropertyEditor::showForModulationSource (juce::Component& display, NodeBase* source)
{
    auto* frame = display.findParentComponentOfClass<DspNetworkGraph::ScrollableParent>();

    if (source == nullptr || frame == nullptr)
        return;

    auto* editor = new MacroPropertyEditor (source, source->getValueTree(), PropertyIds::ModulationTargets);
    editor->setName ("Edit Modulation Targets");
    frame->showPopup (editor, frame->getLocalArea (&display, display.getLocalBounds()));
}

// Names the end of the connection that the user isn't already editing. For the source it climbs
// from the connection over its list to the macro, then over the parameter list to the container,
// giving for example "chain1.Macro1". A connection that has been taken out of its tree has no such
// parents and gives just ".".
juce::String MacroPropertyEditor::getConnectionText (const juce::ValueTree& connection, bool showSource)
{
    if (showSource)
    {
        const auto macro = connection.getParent().getParent();
        const auto container = macro.getParent().getParent();
        return container[PropertyIds::ID].toString() + "." + macro[PropertyIds::ID].toString();
    }

    return connection[PropertyIds::NodeId].toString() + "." + connection[PropertyIds::ParameterId].toString();
}

// Deletes the current rows and makes new ones, so pointers to rows don't survive a call. The
// connections array is left as it is: the search only hides entries.
void MacroPropertyEditor::rebuildRows()
{
    rows.clear();

    for (const auto& c : connections)
    {
        // The search text is stored in lower case, so the title has to be lowered as well: "gain"
        // then finds "osc1.Gain".
        if (searchText.isNotEmpty()
            && ! getConnectionText (c, ! showsOutgoingConnections).toLowerCase().contains (searchText))
            continue;

        auto* row = new ConnectionEditor (node.get(), c, ! showsOutgoingConnections);
        content.addAndMakeVisible (row);
        rows.add (row);
    }

    updateRowLayout();
    // The editor's own size hasn't changed, so JUCE won't call this by itself, yet the visibility
    // of the viewport and resizer depends on the number of connections.
    resized();
}

// Runs after a rebuild and whenever a row's expression changes. Each panel is asked to update its
// size first, because the row's height is taken from it: a panel of 80 gives a row of 104 with its
// header.
void MacroPropertyEditor::updateRowLayout()
{
    int y = listTop;

    for (auto* row : rows)
    {
        row->getPropertyEditor().updateSize();
        row->setBounds (0, y, row->getPropertyEditor().getWidth(), row->getPropertyEditor().getHeight() + rowHeaderHeight);
        y += row->getHeight() + rowSpacing;
    }

    // The content is as tall as all the rows together, whether or not they fit, which is what
    // makes the viewport scroll.
    content.setBounds (content.getX(), content.getY(), propertyEditor->getWidth(), y);
}

void MacroPropertyEditor::textEditorTextChanged (juce::TextEditor& e)
{
    searchText = e.getText().toLowerCase();
    rebuildRows();
}

// Lists are filled from the nearest container outwards. createAddMenu and
// addConnectionFromMenuResult both call this and link a menu item to its entry by index alone, so
// the order must depend on nothing but the graph.
void MacroPropertyEditor::collectSources (juce::Array<SourceEntry>& macros, juce::Array<SourceEntry>& modulation) const
{
    auto* n = node.get();

    for (auto* up = n != nullptr ? n->getParentNode() : nullptr; up != nullptr; up = up->getParentNode())
    {
        const auto upId = up->getValueTree()[PropertyIds::ID].toString();

        for (int i = 0; i < up->getNumParameters(); ++i)
            macros.add ({ upId, up->getParameter (i)->getId() });

        if (auto* container = dynamic_cast<NodeContainer*> (up))
        {
            // Only direct children of each container above the node are looked at; sources nested
            // deeper in a sibling container aren't offered.
            for (int i = 0; i < container->getNumChildren(); ++i)
                if (auto* source = dynamic_cast<ModulationSourceNode*> (container->getChild (i)))
                    if (source->isUsingModulation())
                        modulation.add ({ upId, source->getValueTree()[PropertyIds::ID].toString() });
        }
    }
}

// The item ID carries the list and the index: firstMacroItem + 2 is the third macro. An ID from
// firstModulationItem upwards is read back as modulation, so the macro IDs have to stay below it.
juce::PopupMenu MacroPropertyEditor::createAddMenu()
{
    juce::Array<SourceEntry> macros, modulation;
    collectSources (macros, modulation);
    juce::PopupMenu m;

    if (! macros.isEmpty())
    {
        m.addSectionHeader ("Connect to Macro Parameter");

        for (int i = 0; i < macros.size(); ++i)
            m.addItem (firstMacroItem + i, macros[i].nodeId + macros[i].secondId);
    }

    if (! modulation.isEmpty())
    {
        m.addSectionHeader ("Connect to Modulation");

        for (int i = 0; i < modulation.size(); ++i)
            m.addItem (firstModulationItem + i, modulation[i].nodeId + modulation[i].secondId);
    }

    return m;
}

void MacroPropertyEditor::addConnectionFromMenuResult (int result)
{
    auto* p = parameter.get();

    // Dismissing the menu reports 0, which is below any item's ID.
    if (p == nullptr || result < firstMacroItem)
        return;

    // The lists are collected afresh, since the graph may have changed while the menu was open;
    // the index checks below catch a list that has become shorter.
    juce::Array<SourceEntry> macros, modulation;
    collectSources (macros, modulation);
    auto description = new juce::DynamicObject();

    if (result >= firstModulationItem)
    {
        const int index = result - firstModulationItem;

        if (! juce::isPositiveAndBelow (index, modulation.size()))
            return;

        // A modulation source is named by its own node ID with no parameter, while a macro needs
        // its container's ID and the parameter's. These are the same three properties that
        // MacroParameterSlider::createDragDescription fills in.
        description->setProperty (PropertyIds::ModulationTarget, true);
        description->setProperty (PropertyIds::ID, modulation[index].secondId);
        description->setProperty (PropertyIds::ParameterId, juce::String());
    }
    else
    {
        const int index = result - firstMacroItem;

        if (! juce::isPositiveAndBelow (index, macros.size()))
            return;

        description->setProperty (PropertyIds::ModulationTarget, false);
        description->setProperty (PropertyIds::ID, macros[index].nodeId);
        description->setProperty (PropertyIds::ParameterId, macros[index].secondId);
    }

    p->addConnectionFrom (juce::var (description));
}

void MacroPropertyEditor::buttonClicked (juce::Button* b)
{
    if (b != &addButton || parameter == nullptr)
        return;

    auto menu = createAddMenu();
    menu.setLookAndFeel (&menuLook);

    // The menu returns at once and reports later, by which time this editor may have been closed.
    juce::Component::SafePointer<MacroPropertyEditor> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addButton),
                        [safeThis] (int result)
    {
        if (auto* editor = safeThis.getComponent())
            editor->addConnectionFromMenuResult (result);
    });
}

void MacroPropertyEditor::resized()
{
    // This tests the connections rather than the rows: a search without hits must not hide the
    // viewport, because the search box is inside it.
    viewport.setVisible (! connections.isEmpty());
    resizer->setVisible (connections.size() > 2);

    propertyEditor->setTopLeftPosition (0, 0);
    const int top = juce::jmin (getHeight(), propertyEditor->getBottom());
    int remaining = getHeight() - top;

    if (! showsOutgoingConnections)
    {
        // The add button takes its height from the bottom and the list gets what is left. With a
        // height of 400, properties of 120 and a button of 20, the list has 260. In a very low
        // window the button shrinks before any size goes negative.
        const int h = juce::jmin (remaining, addButtonHeight);
        addButton.setBounds (0, getHeight() - h, getWidth(), h);
        remaining -= h;
    }

    viewport.setBounds (0, top, getWidth(), remaining);

    const int t = viewport.getScrollBarThickness();
    const int rw = juce::jmin (t, getWidth()), rh = juce::jmin (t, getHeight());
    resizer->setBounds (getWidth() - rw, getHeight() - rh, rw, rh);
}

} // namespace nodeloom
