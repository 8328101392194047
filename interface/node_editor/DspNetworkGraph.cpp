/*
 * Shows a node network as nested boxes on a grid, draws the cables between them and carries boxes
 * from one container to another. The boxes are built from the network's root node; watchers on its
 * value tree then rebuild, refit or repaint the view when the tree changes. Cables are not stored:
 * paintOverChildren() works them out from the visible components and the tree at each paint. A
 * node drag runs through beginNodeDrag(), moveNodeDrag() and endNodeDrag() in that order, sharing
 * the dragged box, the drop target and the copy flag.
 */
#include "interface/node_editor/DspNetworkGraph.h"

#include "engine/node_graph/ModulationSourceNode.h"
#include "engine/node_graph/NodeContainer.h"
#include "interface/node_editor/EditorComponents.h"
#include "interface/node_editor/GraphActions.h"
#include "interface/node_editor/ModulationDisplays.h"
#include "interface/node_editor/ParameterSlider.h"

namespace nodeloom
{

using namespace PropertyIds;

namespace
{

/** Folded, or inside a folded container: no pin, no cable. */
bool isHidden (const NodeBase* n)
{
    // Null counts as hidden, so callers can pass an unchecked node and use it once this returns
    // false.
    if (n == nullptr)
        return true;

    if ((bool) n->getValueTree()[Folded])
        return true;

    // A node without a parent, such as the root, is judged by its own Folded alone.
    auto* parent = n->getParentNode();
    return parent != nullptr && ! parent->isBodyShown();
}

bool isLive (ParameterSlider* s)
{
    // True means that both the parameter and the node are non-null; the cable loops dereference
    // them on the strength of this.
    return s->parameterToControl.get() != nullptr && ! isHidden (s->getNode());
}

void drawPin (juce::Graphics& g, juce::Rectangle<float> pin)
{
    g.setColour (juce::Colours::black);
    g.fillEllipse (pin);
    g.setColour (juce::Colour (0xffaaaaaa));
    g.drawEllipse (pin, 2.0f);
}

} // namespace

DspNetworkGraph::DspNetworkGraph (DspNetwork* n)
    : networkTree (n != nullptr ? n->getValueTree() : juce::ValueTree()),
      network (n)
{
    if (n != nullptr)
    {
        n->addSelectionListener (this);
        n->setUndoEnabled (true);
    }

    transactionStarter = Actions::createTransactionStarter (*this);

    rebuildNodes();
    setWantsKeyboardFocus (true);

    // The cable into a power button takes its colour from Bypassed, so a node without a
    // DynamicBypass source needs no repaint of the graph here.
    bypassWatcher.setCallback (networkTree, { Bypassed }, orva::valuetree::AsyncMode::Asynchronously,
                               [this] (juce::ValueTree t, const juce::Identifier&)
                               {
                                   if (t[DynamicBypass].toString().isNotEmpty())
                                       repaint();
                               });

    nodeListWatcher.allowCallbacksForChildEvents = true;
    // Called in the middle of the tree change, so it just posts an update. Several nodes added in
    // one go share the one pending update.
    nodeListWatcher.setCallback (networkTree, orva::valuetree::AsyncMode::Synchronously,
                                 [this] (juce::ValueTree child, bool)
                                 {
                                     if (child.hasType (Node))
                                         triggerAsyncUpdate();
                                 });

    parameterListWatcher.setTypeToWatch (Parameters);
    // (Registering announces the network's own children: no parameters, no rebuild.)
    parameterListWatcher.setCallback (networkTree, orva::valuetree::AsyncMode::Asynchronously,
                                      [this] (juce::ValueTree child, bool)
                                      {
                                          if (child.hasType (PropertyIds::Parameter))
                                              rebuildNodes();
                                      });

    // Folding changes the sizes of boxes, and containers rebuild their own children for it, so
    // here the view is refitted and not rebuilt.
    foldWatcher.setCallback (networkTree, { Folded, ShowParameters }, orva::valuetree::AsyncMode::Asynchronously,
                             [this] (juce::ValueTree, const juce::Identifier&) { fitToRootLayout(); });

    // paint() fills the whole area, as JUCE requires of an opaque component.
    setOpaque (true);

    // The node watcher announced the root it was registered with: the boxes are new already.
    cancelPendingUpdate();
}

DspNetworkGraph::~DspNetworkGraph()
{
    cancelPendingUpdate();

    if (auto* n = network.get())
        n->removeSelectionListener (this);

    // The drop target points to a box below rootComponent, so it is cleared before those boxes are
    // deleted.
    network = nullptr;
    draggedComponent.reset();
    dropTarget = nullptr;
    rootComponent.reset();
}

DspNetwork* DspNetworkGraph::getNetwork() const { return network.get(); }

void DspNetworkGraph::rebuildNodes()
{
    auto* n = network.get();
    auto* root = n != nullptr ? n->getRootNode() : nullptr;

    // The new boxes are made before reset() deletes the old ones, which leave this view as they
    // are destroyed. Null leaves the view without a root box.
    rootComponent.reset (createEditorComponent (root));

    if (rootComponent != nullptr)
        addAndMakeVisible (*rootComponent);

    fitToRootLayout();
}

void DspNetworkGraph::fitToRootLayout()
{
    auto* n = network.get();
    auto* root = n != nullptr ? n->getRootNode() : nullptr;

    if (root != nullptr)
    {
        // A margin of 10 on each side: a root of 300 x 200 makes the view 320 x 220, and resized()
        // gives the root box its 300 x 200 back.
        const auto b = root->getPositionInCanvas ({ 10, 10 });
        setSize (b.getWidth() + 20, b.getHeight() + 20);
    }

    // setSize() calls resized() only when the size changes. After a rebuild to the same size the
    // new root box would be left without bounds but for this call.
    resized();
}

void DspNetworkGraph::resized()
{
    if (rootComponent != nullptr)
        rootComponent->setBounds (10, 10, juce::jmax (getWidth() - 20, 0), juce::jmax (getHeight() - 20, 0));
}

void DspNetworkGraph::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff444444));

    // Lines are 10 apart from 15 on; those at 105, 205 and so on are brighter, since (105 - 5) %
    // 100 is 0.
    const auto lineColour = [] (int p) { return juce::Colours::white.withAlpha ((p - 5) % 100 == 0 ? 0.12f : 0.05f); };

    for (int x = 15; x < getWidth(); x += 10)
    {
        g.setColour (lineColour (x));
        g.fillRect (x, 0, 1, getHeight());
    }

    for (int y = 15; y < getHeight(); y += 10)
    {
        g.setColour (lineColour (y));
        g.fillRect (0, y, getWidth(), 1);
    }
}

juce::Rectangle<float> DspNetworkGraph::getPinArea (juce::Component* c, bool forParameterSlider)
{
    auto* graph = c != nullptr ? c->findParentComponentOfClass<DspNetworkGraph>() : nullptr;

    if (graph == nullptr)
        return {};

    // In the component's own coordinates, centred in x: a width of 128 puts the pin at x 61. A
    // knob's pin sits at y 66, another component's right below its bottom edge. The conversion to
    // graph coordinates lets pins from different depths be joined.
    const juce::Rectangle<int> pin (juce::roundToInt ((float) c->getWidth() * 0.5f - 3.0f), forParameterSlider ? 66 : c->getHeight(), 6, 6);
    return graph->getLocalArea (c, pin).toFloat();
}

void DspNetworkGraph::drawCable (juce::Graphics& g, juce::Rectangle<float> start, juce::Rectangle<float> end, juce::Colour colour)
{
    drawPin (g, start);
    drawPin (g, end);

    juce::Path p;
    p.startNewSubPath (start.getCentre());
    // The control point lies halfway in x and 100 below the end, so the cable sags: from (0, 0) to
    // (200, 50) it is pulled towards about (100, 150).
    p.quadraticTo (start.getX() + (end.getX() - start.getX()) * 0.5f, end.getY() + 100.0f, end.getCentreX(), end.getCentreY());

    // The black stroke goes first and is 1 wider, which leaves an edge of half a pixel on both
    // sides of the colour.
    const juce::PathStrokeType outer (3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    const juce::PathStrokeType inner (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    g.setColour (juce::Colours::black);
    g.strokePath (p, outer);
    g.setColour (colour);
    g.strokePath (p, inner);
}

void DspNetworkGraph::paintOverChildren (juce::Graphics& g)
{
    juce::Array<ModulationSourceBaseComponent*> sources;
    collectShowingChildren (sources, this);

    for (auto* s : sources)
        if (! isHidden (s->getSourceNodeFromParent()))
            drawPin (g, getPinArea (s, false));

    juce::Array<ParameterSlider*> sliders;
    collectShowingChildren (sliders, this);

    for (auto* s : sliders)
    {
        // Just macro parameters have connections to follow; for other parameters, and for a knob
        // whose parameter is gone, the cast gives null.
        auto* macro = dynamic_cast<NodeContainer::MacroParameter*> (s->parameterToControl.get());

        if (macro == nullptr)
            continue;

        for (int i = 0; i < macro->getNumConnections(); ++i)
        {
            auto* c = macro->getConnection (i);
            auto* target = c != nullptr ? c->getTargetParameter() : nullptr;

            if (target == nullptr)
                continue;

            // Matched by parameter pointer and without a break, so every live knob showing the
            // target gets a cable.
            for (auto* v : sliders)
                if (isLive (v) && v->parameterToControl.get() == target)
                    drawCable (g, getPinArea (s, true), getPinArea (v, true), juce::Colour (0xffc65638));
        }
    }

    for (auto* s : sources)
    {
        auto* source = s->getSourceNodeFromParent();

        if (isHidden (source))
            continue;

        // Modulation targets are stored as ids in the source's tree, so they are matched by node
        // and parameter id. A target with no live knob gets no cable.
        const auto targets = source->getValueTree().getChildWithName (ModulationTargets);

        for (const auto& t : targets)
        {
            for (auto* v : sliders)
            {
                if (isLive (v) && v->getNode()->getId() == t[NodeId].toString()
                    && v->parameterToControl->getId() == t[ParameterId].toString())
                {
                    drawCable (g, getPinArea (s, false), getPinArea (v, true), juce::Colour (0xffbe952c));
                    break;
                }
            }
        }
    }

    juce::Array<NodeComponent::Header*> headers;
    collectShowingChildren (headers, this);

    for (auto* h : headers)
    {
        const auto text = h->parent.dataReference[DynamicBypass].toString();

        if (text.isEmpty())
            continue;

        // The text is split at the first dot: "a.b" gives node "a" and parameter "b". Without a
        // dot the parameter id is empty.
        const auto nodeId = text.upToFirstOccurrenceOf (".", false, false);
        const auto parameterId = text.fromFirstOccurrenceOf (".", false, false);

        for (auto* v : sliders)
        {
            if (isLive (v) && v->parameterToControl->getId() == parameterId && v->getNode()->getId() == nodeId)
            {
                const bool bypassed = (bool) h->parent.dataReference[Bypassed];
                // The knob pin's y of 66, moved up by 60, lands 6 pixels below the top of the
                // button.
                drawCable (g, getPinArea (v, true), getPinArea (&h->powerButton, true).translated (0.0f, -60.0f),
                           bypassed ? juce::Colour (0xff808080) : juce::Colour (0xff90ffb1).withAlpha (0.8f));
                break;
            }
        }
    }
}

bool DspNetworkGraph::beginNodeDrag (NodeComponent* n)
{
    // The root box has this view as its parent, not a container, so it can't be dragged.
    auto* container = n != nullptr ? dynamic_cast<ContainerComponent*> (n->getParentComponent()) : nullptr;

    if (container == nullptr || ! container->childNodeComponents.contains (n))
        return false;

    // The box stays where it is on the screen: its place in this view's coordinates.
    const auto position = getLocalPoint (container, n->getPosition());

    n->setBufferedToImage (true);
    // The container gives up ownership here, so draggedComponent takes the box at once. Its
    // position was read before, while it still had its old parent.
    container->removeDraggedNode (n);
    draggedComponent.reset (n);
    addAndMakeVisible (n);
    n->setTopLeftPosition (position);
    return true;
}

void DspNetworkGraph::moveNodeDrag (juce::Point<int> positionInGraph, bool copyNode)
{
    dragCopiesNode = copyNode;

    auto* root = dynamic_cast<ContainerComponent*> (rootComponent.get());

    if (root == nullptr)
        return;

    // The hit test takes the point in the root box's own coordinates. Off
    // every container, the last target keeps its marker and takes the drop.
    ContainerComponent* hit = nullptr;

    // Starts at the deepest component under the point and climbs to the nearest container. The
    // dragged box is a child of this view, not of the root, so it can't be hit itself.
    for (auto* c = root->getComponentAt (root->getLocalPoint (this, positionInGraph)); c != nullptr && c != this; c = c->getParentComponent())
    {
        if ((hit = dynamic_cast<ContainerComponent*> (c)) != nullptr)
            break;
    }

    if (hit == nullptr)
        return;

    // Clearing comes first: the hit can be the root itself, and clearing it afterwards would wipe
    // the position just set.
    root->clearDropTarget();
    dropTarget = hit;
    hit->setDropTarget (hit->getLocalPoint (this, positionInGraph));
}

void DspNetworkGraph::endNodeDrag()
{
    auto* target = getDropTarget();

    if (target == nullptr)
        return;

    // The box is moved to a local, so draggedComponent is already null while the insertion changes
    // the tree, yet the box lives until both calls on the target are done.
    auto dragged = std::move (draggedComponent);
    target->insertDraggedNode (dragged.get(), dragCopiesNode);
    target->clearDropTarget();
    dragged.reset();
}

NodeComponent* findNodeComponent (DspNetworkGraph& graph, const NodeBase* node)
{
    juce::Array<NodeComponent*> boxes;
    collectShowingChildren (boxes, &graph);

    // A null node finds nothing, even if some box has no node.
    for (auto* b : boxes)
        if (b->getNode() == node && node != nullptr)
            return b;

    return nullptr;
}

} // namespace nodeloom
