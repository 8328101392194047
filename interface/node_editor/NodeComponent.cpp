/*
 * Draws a node's box from its value tree and turns mouse actions into changes of that tree, the
 * network's selection or the graph's drag state. Property listeners carry tree changes back
 * asynchronously, so buttons, tint and title follow edits made elsewhere. The box holds its node
 * weakly and looks up the graph on demand, so either may be missing. A header drag goes through
 * begin, move and end on the graph, and the box may be gone once it ends. Leaf boxes rebuild their
 * knobs when the parameter list changes and lay them out below the header and display.
 */
#include "interface/node_editor/NodeComponent.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/Processor.h"
#include "engine/node_graph/HardcodedNode.h"
#include "engine/node_graph/JitNode.h"
#include "engine/node_graph/NodeContainer.h"
#include "engine/node_graph/WrapperNode.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/node_editor/DspNetworkGraph.h"
#include "interface/node_editor/NodeColours.h"
#include "interface/node_editor/MacroPropertyEditor.h"
#include "interface/node_editor/ParameterSlider.h"

namespace nodeloom
{

namespace
{

using namespace PropertyIds;

// The shapes are laid out in a nominal square of 100 by 100 units, and whoever draws one scales it
// to the target area. An unmatched id leaves the path empty.
juce::Path makeIcon (const juce::String& id)
{
    juce::Path p;

    if (id == "on")
    {
        p.addCentredArc (50.0f, 55.0f, 35.0f, 35.0f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
        // The open arc is turned into its outline in place before the bar is added; stroking
        // afterwards would outline the bar as well.
        juce::PathStrokeType (10.0f).createStrokedPath (p, p);
        p.addRoundedRectangle (45.0f, 5.0f, 10.0f, 45.0f, 4.0f);
    }
    else if (id == "fold")
        p.addTriangle (10.0f, 25.0f, 90.0f, 25.0f, 50.0f, 75.0f);
    else if (id == "delete")
    {
        juce::Path cross;
        cross.startNewSubPath (15.0f, 15.0f);
        cross.lineTo (85.0f, 85.0f);
        cross.startNewSubPath (85.0f, 15.0f);
        cross.lineTo (15.0f, 85.0f);
        juce::PathStrokeType (14.0f).createStrokedPath (p, cross);
    }
    else if (id == "move")
    {
        p.addArrow ({ 50.0f, 50.0f, 50.0f, 5.0f }, 10.0f, 30.0f, 20.0f);
        p.addArrow ({ 50.0f, 50.0f, 50.0f, 95.0f }, 10.0f, 30.0f, 20.0f);
    }
    else if (id == "goto")
        p.addArrow ({ 10.0f, 50.0f, 90.0f, 50.0f }, 14.0f, 40.0f, 30.0f);
    else if (id == "parameter")
    {
        p.addEllipse (10.0f, 10.0f, 80.0f, 80.0f);
        // Even-odd filling makes the inner circle a hole, and the bar added inside that hole is
        // filled again. With non-zero winding the three shapes would merge into a disc.
        p.setUsingNonZeroWinding (false);
        p.addEllipse (25.0f, 25.0f, 50.0f, 50.0f);
        p.addRectangle (45.0f, 25.0f, 10.0f, 25.0f);
    }
    else if (id == "split" || id == "multi")
    {
        // Both variants span x 10 to 90: split gives two bars of 35 at 10 and 55, multi three bars
        // of 20 at 10, 40 and 70.
        for (int i = 0; i < (id == "split" ? 2 : 3); ++i)
            p.addRoundedRectangle (10.0f + (float) i * (id == "split" ? 45.0f : 30.0f), 10.0f, id == "split" ? 35.0f : 20.0f, 80.0f, 4.0f);
    }
    else if (id == "chain" || id == "midichain")
    {
        p.addRoundedRectangle (10.0f, 5.0f, 80.0f, 38.0f, 4.0f);
        p.addRoundedRectangle (10.0f, 57.0f, 80.0f, 38.0f, 4.0f);

        if (id == "midichain")
            p.addEllipse (40.0f, 40.0f, 20.0f, 20.0f);
    }
    else if (id == "modchain")
    {
        p.addRoundedRectangle (10.0f, 5.0f, 80.0f, 38.0f, 4.0f);
        p.addTriangle (20.0f, 95.0f, 50.0f, 57.0f, 80.0f, 95.0f);
    }
    else if (id.startsWith ("oversample"))
    {
        // Only the leading digits count, so "oversample4x" gives 4: bars 10, 20, 30 and 40 high,
        // all standing on y = 100. The limit keeps at least one bar when no number follows.
        const int n = id.fromFirstOccurrenceOf ("oversample", false, false).getIntValue();

        for (int i = 0; i < juce::jlimit (1, 8, n); ++i)
            p.addRectangle (10.0f + (float) i * 10.0f, 90.0f - (float) i * 10.0f, 8.0f, 10.0f + (float) i * 10.0f);
    }
    else if (id == "clipboard")
    {
        p.addRoundedRectangle (15.0f, 15.0f, 70.0f, 80.0f, 6.0f);
        p.setUsingNonZeroWinding (false);
        p.addRectangle (25.0f, 30.0f, 50.0f, 55.0f);
        p.addRoundedRectangle (35.0f, 5.0f, 30.0f, 15.0f, 4.0f);
    }
    else if (id == "newnode")
    {
        p.addRectangle (40.0f, 10.0f, 20.0f, 80.0f);
        p.addRectangle (10.0f, 40.0f, 80.0f, 20.0f);
    }
    else if (id == "oldnode")
        p.addRoundedRectangle (15.0f, 15.0f, 70.0f, 70.0f, 8.0f);

    // This test and the next stand outside the chain above, so their marks are added to whatever
    // was already drawn, and an id matching both gets both.
    if (id.startsWith ("fix"))
    {
        p.addRectangle (10.0f, 10.0f, 80.0f, 10.0f);
        p.addRectangle (10.0f, 80.0f, 80.0f, 10.0f);
    }

    if (id.contains ("frame"))
    {
        for (int i = 0; i < 4; ++i)
            p.addEllipse (10.0f + (float) i * 22.0f, 40.0f, 14.0f, 14.0f);
    }

    return p;
}

// Even-odd filling turns the two squares into a frame; the other kind of node gets a solid
// triangle. Both use the same 100-unit square as the icons, and paint() scales them.
juce::Path makeBadge (bool hardcoded)
{
    juce::Path p;

    if (hardcoded)
    {
        p.addRectangle (0.0f, 0.0f, 100.0f, 100.0f);
        p.setUsingNonZeroWinding (false);
        p.addRectangle (20.0f, 20.0f, 60.0f, 60.0f);
    }
    else
        p.addTriangle (50.0f, 0.0f, 100.0f, 100.0f, 0.0f, 100.0f);

    return p;
}

bool hasRestorable (NodeBase* n)
{
    return n != nullptr && n->getAsRestorableNode() != nullptr;
}

} // namespace

//==============================================================================
juce::Path NodeComponent::Factory::createPath (const juce::String& requested)
{
    const auto id = normaliseName (requested);
    static const char* plain[] = { "on", "fold", "delete", "move", "goto", "parameter", "split", "chain", "multi", "modchain",
                                   "midichain", "oversample2x", "oversample4x", "oversample8x", "clipboard", "newnode", "oldnode" };

    // The two families are accepted by pattern and the other names must match the list exactly.
    // Anything else returns an empty path, so callers need not handle an error.
    bool known = id.startsWith ("fix") || id.contains ("frame");

    for (auto* name : plain)
        known = known || id == name;

    if (! known)
        return {};

    return makeIcon (id);
}

//==============================================================================
std::pair<juce::String, juce::String> NodeComponent::Header::getPowerShapeNames (const juce::String& factoryPath)
{
    if (! factoryPath.startsWith ("container."))
        return { "on", "on" };

    const auto n = factoryPath.fromFirstOccurrenceOf ("container.", false, false);
    // These containers show the chain shape when switched off, the others the plain "on" shape. So
    // "container.oversample4x" gives "oversample4x" and "chain", while "container.split" gives
    // "split" and "on".
    const bool chainOff = n.contains ("frame") || n.contains ("oversample") || n.contains ("midi") || n.startsWith ("fix");
    return { n, chainOff ? "chain" : "on" };
}

// The parent is still being constructed here. Its dataReference and node are read at once, so they
// must stay declared before the header in NodeComponent.
NodeComponent::Header::Header (NodeComponent& p)
    : parent (p),
      powerButton (getPowerShapeNames (p.dataReference[FactoryPath].toString()).first, this, pathFactory,
                   getPowerShapeNames (p.dataReference[FactoryPath].toString()).second),
      deleteButton ("delete", this, pathFactory),
      parameterButton ("parameter", this, pathFactory)
{
    powerButton.enableToggleMode();

    powerButtonUpdater.setCallback (parent.dataReference, { Bypassed, DynamicBypass }, orva::valuetree::AsyncMode::Asynchronously,
                                    [this] (const juce::Identifier& id, const juce::var& v)
                                    {
                                        // A dynamic bypass only affects whether the power button
                                        // is shown. The button's state comes from Bypassed,
                                        // inverted, because a lit button means the node is
                                        // running.
                                        if (id == DynamicBypass)
                                            updatePowerButtonVisibility();
                                        else
                                        {
                                            powerButton.setToggleStateAndShape (! (bool) v);
                                            repaint();
                                        }
                                    });

    colourUpdater.setCallback (parent.dataReference, { NodeColour }, orva::valuetree::AsyncMode::Asynchronously,
                               [this] (const juce::Identifier&, const juce::var& v)
                               {
                                   // Only the node's own colour tints the header; a colour
                                   // inherited from an enclosing container is not looked up here.
                                   colour = NodeColours::colourFromVar (v);
                                   repaint();
                               });

    addAndMakeVisible (powerButton);
    addAndMakeVisible (deleteButton);
    addAndMakeVisible (parameterButton);

    parameterButton.enableToggleMode();
    parameterButton.setToggleStateAndShape ((bool) parent.dataReference[ShowParameters]);
    auto* n = parent.getNode();
    // The parameter list toggle is offered on containers only.
    parameterButton.setVisible (n != nullptr && n->asContainer() != nullptr);
    powerButton.setToggleStateAndShape (! (bool) parent.dataReference[Bypassed]);
    updatePowerButtonVisibility();
}

NodeComponent::Header::~Header() = default;

void NodeComponent::Header::updatePowerButtonVisibility()
{
    // The root can be neither bypassed nor deleted here, and a node whose bypass is driven by a
    // connection loses the manual switch. The repaint is needed because the tint bars take up the
    // room of hidden buttons.
    powerButton.setVisible (! parent.isRoot() && parent.dataReference[DynamicBypass].toString().isEmpty());
    deleteButton.setVisible (! parent.isRoot());
    repaint();
}

void NodeComponent::Header::resized()
{
    const int w = getWidth(), h = getHeight();
    const int s = juce::jmin (w, h);
    powerButton.setBounds (3, 3, juce::jmax (s - 6, 0), juce::jmax (h - 6, 0));
    // Each button gets a slot as wide as the header is high, with a margin of 3, and later slots
    // take what is left. At 200 by 24 the buttons are 18 wide at x 3, 27 and 179; at 40 by 24 the
    // parameter button shrinks to 10 and the delete button to nothing.
    const int p = juce::jmin (h, w - s);
    parameterButton.setBounds (s + 3, 3, juce::jmax (p - 6, 0), juce::jmax (h - 6, 0));
    const int d = juce::jmin (w - s - p, h);
    deleteButton.setBounds (w - d + 3, 3, juce::jmax (d - 6, 0), juce::jmax (h - 6, 0));
    updatePowerButtonVisibility();
}

void NodeComponent::Header::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (parent.getOutlineColour());

    auto* n = parent.getNode();
    auto title = parent.dataReference[ID].toString();

    if (n != nullptr && n->isPolyphonic())
        title << " [poly]";

    const auto font = orva::GlobalOrvaLookAndFeel::getBoldFont (14.0f);
    g.setFont (font);

    // These two track the free strip between the visible buttons. For a width of 200 with three
    // 18-pixel buttons, left ends at 51 and width at 122.
    int left = 3, width = juce::jmax (w - 6, 0);

    for (auto* b : { &powerButton, &parameterButton })
    {
        if (b->isVisible())
        {
            const int used = juce::jmin (width, b->getWidth() + 6);
            left += used;
            width -= used;
        }
    }

    if (deleteButton.isVisible())
        width -= juce::jmin (width, deleteButton.getWidth() + 6);

    if (colour.getAlpha() != 0)
    {
        // The title is centred in the whole header, not in the free strip, so the bars fill what
        // remains on either side. With that strip and tw = 70, x0 is 65: the left bar runs from 51
        // to 65 and the right one from 135 to 173. A title reaching past the strip leaves a bar of
        // zero width.
        const int tw = font.getStringWidth (title) + 10;
        const int x0 = (w - tw) / 2;
        g.setColour (colour);
        g.fillRoundedRectangle ((float) juce::jmin (x0, left), 6.0f, (float) juce::jmax (x0 - left, 0), (float) juce::jmax (h - 12, 0), 2.0f);
        g.fillRoundedRectangle ((float) (x0 + tw), 6.0f, (float) juce::jmax (left + width - (x0 + tw), 0), (float) juce::jmax (h - 12, 0), 2.0f);
    }

    const bool bypassed = (bool) parent.dataReference[Bypassed];
    // The cast selects the byte overload of withAlpha, where 127 is about half; the other overload
    // takes a float from 0 to 1.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (bypassed ? 127 : 255)));
    g.drawText (title, getLocalBounds(), juce::Justification::centred, true);

    if (isHoveringOverBypass)
    {
        g.setColour (juce::Colour (0xff90ffb1));
        g.drawRect (powerButton.getBounds().expanded (3), 1);
    }
}

void NodeComponent::Header::mouseDrag (const juce::MouseEvent& e)
{
    auto* graph = parent.getGraph();

    if (graph == nullptr || e.mods.isRightButtonDown())
        return;

    if (! isDragging)
    {
        // Below 26 pixels of travel the gesture is still a click, so a shaky press does not move
        // the node. The root never starts a drag.
        if (parent.isRoot() || juce::roundToInt (e.getDistanceFromDragStart()) < 26)
            return;

        // Set before the graph is called because getOutlineColour() depends on it. If the graph
        // refuses, the flag is taken back and the next movement tries again.
        isDragging = true;

        if (graph->beginNodeDrag (&parent))
            dragger.startDraggingComponent (&parent, e);
        else
            isDragging = false;

        return;
    }

    dragger.dragComponent (&parent, e, nullptr);

    if (auto* p = parent.getParentComponent())
        p->repaint();

    // The graph still holds the previous Alt state at this point, so the comparison has to come
    // before moveNodeDrag() is given the new one.
    const bool alt = e.mods.isAltDown();

    if (alt != graph->dragCopiesNode)
        repaint();

    // The event is relative to the header, which moves along with the box; the graph needs the
    // position in its own coordinates.
    graph->moveNodeDrag (e.getEventRelativeTo (graph).getPosition(), alt);
    parent.repaint();
}

void NodeComponent::Header::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    if (isDragging)
    {
        // The drop deletes this header's box: touch nothing afterwards.
        if (auto* graph = parent.getGraph())
            graph->endNodeDrag();

        return;
    }

    // Reached only when no drag began, so this is a plain click. The modifiers go along for the
    // network to decide how the selection changes.
    if (auto* n = parent.getNode())
        if (auto* network = n->getRootNetwork())
            network->selectNode (n, { e.mods.isShiftDown(), e.mods.isCommandDown(), e.mods.isAltDown() });
}

void NodeComponent::Header::mouseDoubleClick (const juce::MouseEvent&)
{
    auto t = parent.dataReference;
    // The local tree is a handle on the same shared data. Passing no undo manager keeps folding,
    // like the parameter toggle, out of the undo history, unlike deleting a node.
    t.setProperty (Folded, ! (bool) t[Folded], nullptr);

    if (auto* p = parent.getParentComponent())
        p->repaint();
}

void NodeComponent::Header::buttonClicked (juce::Button* b)
{
    auto* n = parent.getNode();

    if (n == nullptr)
        return;

    // On means not bypassed, the same inversion as in powerButtonUpdater, which then updates the
    // button's shape from the tree.
    if (b == &powerButton)
        n->setValueTreeProperty (Bypassed, ! powerButton.getToggleState());
    else if (b == &deleteButton)
    {
        auto* network = n->getRootNetwork();

        // Deselected first, while the node is still part of the network, so that the selection
        // does not keep a removed node.
        if (network != nullptr)
            network->deselect (n);

        // Local handles keep both trees alive during the removal, whatever it does to this box. A
        // tree without a parent has nothing to be removed from.
        auto t = parent.dataReference;
        auto p = t.getParent();

        if (p.isValid())
            p.removeChild (t, network != nullptr ? network->getUndoManager() : nullptr);
    }
    else if (b == &parameterButton)
        parent.dataReference.setProperty (ShowParameters, parameterButton.getToggleState(), nullptr);
}

void NodeComponent::Header::setHoverFromPosition (juce::Point<int> p)
{
    // A hidden power button never counts as hovered, so a drop on the root, or on a node whose
    // bypass is already connected, changes nothing.
    isHoveringOverBypass = powerButton.isVisible() && powerButton.getBounds().contains (p);
    repaint();
}

void NodeComponent::Header::itemDragEnter (const SourceDetails& details) { setHoverFromPosition (details.localPosition); }
void NodeComponent::Header::itemDragMove (const SourceDetails& details) { setHoverFromPosition (details.localPosition); }

void NodeComponent::Header::itemDragExit (const SourceDetails&)
{
    isHoveringOverBypass = false;
    repaint();
}

void NodeComponent::Header::itemDropped (const SourceDetails& details)
{
    if (isHoveringOverBypass)
        NodeContainer::MacroParameter::connectToBypass (parent.getNode(), details.description);

    // Cleared after every drop, whether or not it made a connection, so the green frame does not
    // stay behind.
    isHoveringOverBypass = false;
    repaint();
}

//==============================================================================
NodeComponent::NodeComponent (NodeBase* n)
    : dataReference (n != nullptr ? n->getValueTree() : juce::ValueTree()),
      node (n),
      header (*this)
{
    // The destructor undoes this registration. A null node is accepted: the box then has an empty
    // tree and no selection to follow.
    if (n != nullptr)
        if (auto* network = n->getRootNetwork())
            network->addSelectionListener (this);

    setName (dataReference[ID].toString());
    addAndMakeVisible (header);
    // An opaque component must cover its whole area itself, as nothing is painted behind it. Every
    // paint() override of a box therefore has to start with a full fill.
    setOpaque (true);

    repaintListener.setCallback (dataReference, { ID, NumChannels }, orva::valuetree::AsyncMode::Asynchronously,
                                 [this] (const juce::Identifier& id, const juce::var&)
                                 {
                                     repaint();

                                     // The surroundings of the box belong to the parent, and
                                     // repainting the box alone would not refresh them after a
                                     // change of the channel count.
                                     if (id == NumChannels)
                                         if (auto* p = getParentComponent())
                                             p->repaint();
                                 });
}

NodeComponent::~NodeComponent()
{
    // The node may have been deleted before its box; the weak reference is then null and there is
    // nothing to unregister from.
    if (auto* n = node.get())
        if (auto* network = n->getRootNetwork())
            network->removeSelectionListener (this);

    // From here on weak references to this box read as null, before any of its members are
    // destroyed.
    masterReference.clear();
}

// Searched on each call, because the box can be moved between parents; null while it is in no
// graph, which callers have to check.
DspNetworkGraph* NodeComponent::getGraph() const
{
    return findParentComponentOfClass<DspNetworkGraph>();
}

// Also false when the node is gone or belongs to no network, so a true result guarantees that both
// exist.
bool NodeComponent::isRoot() const
{
    auto* n = node.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    return network != nullptr && network->getRootNode() == n;
}

bool NodeComponent::isSelected() const
{
    auto* n = node.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    return network != nullptr && network->isSelected (n);
}

orva::MarkdownLink NodeComponent::getLink() const
{
    if (node.get() == nullptr)
        return {};

    // For example, "container.chain" becomes "nodeloom/list/container/chain/".
    return { juce::File(), "nodeloom/list/" + dataReference[FactoryPath].toString().replaceCharacter ('.', '/') + "/" };
}

bool NodeComponent::isFolded() const { return (bool) dataReference[Folded]; }

juce::Colour NodeComponent::getOutlineColour() const
{
    if (isRoot())
    {
        // Used without null checks because isRoot() has just established both the node and its
        // network.
        auto* network = node->getRootNetwork();

        if (auto* holder = network->getHolder())
            if (auto* p = holder->getNetworkProcessor())
                return p->getColour();

        return juce::Colour (0xff555555);
    }

    return header.isDragging ? juce::Colour (0x88444444) : juce::Colour (0xff555555);
}

void NodeComponent::resized()
{
    header.setBounds (0, 0, getWidth(), juce::jmin (getHeight(), 24));
}

void NodeComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff444444));
    g.setColour (getOutlineColour());
    g.drawRect (getLocalBounds(), 1);

    auto* n = node.get();
    const bool hardcoded = hasRestorable (n);

    if (hardcoded || dynamic_cast<JitNodeBase*> (n) != nullptr)
    {
        const int s = juce::jmin (getWidth(), 22), t = juce::jmin (getHeight(), 22);
        auto badge = makeBadge (hardcoded);
        // The badge sits in the bottom right corner, 3 pixels from the edges: in a box of 200 by
        // 100 it covers 16 by 16 pixels from (181, 81). In very small boxes the size stops at
        // zero.
        const juce::Rectangle<float> area ((float) (getWidth() - s + 3), (float) (getHeight() - t + 3),
                                           (float) juce::jmax (s - 6, 0), (float) juce::jmax (t - 6, 0));
        badge.applyTransform (badge.getTransformToScaleToFit (area, true));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
        g.fillPath (badge);
    }
}

void NodeComponent::paintOverChildren (juce::Graphics& g)
{
    // Drawn after the children so that neither the header nor the knobs cover the selection frame.
    if (selected)
    {
        g.setColour (juce::Colour (0xff90ffb1));
        g.drawRect (getLocalBounds(), 1);
    }

    if (auto* graph = getGraph())
    {
        // The plus sign appears on the dragged box alone, and only while the drop would make a
        // copy.
        if (graph->getDraggedComponent() == this && graph->dragCopiesNode)
        {
            auto p = header.pathFactory.createPath ("newnode");
            const juce::Rectangle<float> area ((float) (getWidth() - 32) / 2.0f, (float) (getHeight() - 32) / 2.0f, 32.0f, 32.0f);
            p.applyTransform (p.getTransformToScaleToFit (area, true));
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
            g.fillPath (p);
        }
    }
}

void NodeComponent::selectionChanged (const juce::Array<juce::WeakReference<NodeBase>>& selection)
{
    bool nowSelected = false;

    // Entries of deleted nodes are null. Without the explicit test they would match a box whose
    // own node is gone and show it as selected.
    for (const auto& s : selection)
        nowSelected = nowSelected || (s.get() != nullptr && s.get() == node.get());

    if (nowSelected != selected)
    {
        selected = nowSelected;
        repaint();
    }
}

//==============================================================================
DeactivatedComponent::DeactivatedComponent (NodeBase* n) : NodeComponent (n)
{
    // The placeholder takes no header input. Since its resized() is empty the header also keeps
    // its zero size, and just the grey area shows.
    header.setEnabled (false);
}

void DeactivatedComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff555555));
    g.setColour (juce::Colour (0xff888888));
    g.drawRect (getLocalBounds(), 1);
}

//==============================================================================
DefaultParameterNodeComponent::DefaultParameterNodeComponent (NodeBase* n) : NodeComponent (n)
{
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    // Created when absent, so the listener has a tree to watch even if the node has no parameters
    // yet.
    auto parameterTree = dataReference.getOrCreateChildWithName (Parameters, network != nullptr ? network->getUndoManager() : nullptr);

    parameterListener.setCallback (parameterTree, orva::valuetree::AsyncMode::Asynchronously,
                                   [this] (juce::ValueTree, bool) { rebuildSliders(); });
    rebuildSliders();
}

DefaultParameterNodeComponent::~DefaultParameterNodeComponent()
{
    // Unregistered before anything is torn down, so that no late change calls rebuildSliders() on
    // a box being destroyed.
    parameterListener.setCallback ({}, orva::valuetree::AsyncMode::Unregistered, {});
    sliders.clear();
    extraComponent.reset();
}

void DefaultParameterNodeComponent::setExtraComponent (juce::Component* c)
{
    // Takes ownership and deletes the previous display. Null removes it, and the knobs move up in
    // the layout below.
    extraComponent.reset (c);

    if (c != nullptr)
    {
        if (auto* w = dynamic_cast<WrapperNode*> (getNode()))
            c->setSize (w->getExtraWidth(), w->getExtraHeight());

        // Read before resized() runs, since the layout may squeeze the component and its height
        // would then no longer be the wanted one.
        extraHeight = c->getHeight();
        addAndMakeVisible (c);
    }

    resized();
}

void DefaultParameterNodeComponent::rebuildSliders()
{
    // Deletes the old knobs, which also takes them off the box. The array owns the new ones;
    // adding them as children does not.
    sliders.clear();

    if (auto* n = getNode())
    {
        for (int i = 0; i < n->getNumParameters(); ++i)
        {
            auto* s = sliders.add (new ParameterSlider (n, i));
            s->onEditParameter = MacroPropertyEditor::showForSlider;
            addAndMakeVisible (s);
        }
    }

    resized();
}

void DefaultParameterNodeComponent::resized()
{
    NodeComponent::resized();

    auto area = getLocalBounds().reduced (10);
    // Content starts at y = 34: the margin of 10 plus 24, the header's full height.
    area.removeFromTop (juce::jmin (24, area.getHeight()));

    if (extraComponent != nullptr)
        extraComponent->setBounds (area.removeFromTop (juce::jmin (extraHeight, area.getHeight())));

    // At least one column, or the loop below would never advance. A width of 300 gives three
    // columns in an inner width of 280, so the knobs in a row are 100, 100 and 80 wide.
    const int columns = juce::jmax (1, getWidth() / 100);
    int index = 0;

    while (index < sliders.size())
    {
        // Rows are 66 high until the area runs out; the remaining knobs then get a height of zero
        // but are still placed, so the loop ends.
        auto row = area.removeFromTop (juce::jmin (66, area.getHeight()));
        row.setX (10);

        for (int c = 0; c < columns && index < sliders.size(); ++c)
            sliders[index++]->setBounds (row.removeFromLeft (juce::jmin (100, row.getWidth())));
    }
}

} // namespace nodeloom
