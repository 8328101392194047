/*
 * Stacks the displays of chosen child nodes into one component and registers a maker that creates
 * it for a node. The constructor creates the displays and fixes every size; resized() only moves
 * them, so the height summed there stays right.
 */
#include "interface/node_editor/HardcodedNodeComponent.h"

#include "engine/node_graph/HardcodedNode.h"

namespace nodeloom
{

HardcodedNodeComponent::HardcodedNodeComponent (HardcodedNode& node, const juce::StringArray& displayIds,
                                                orva::PooledUIUpdater* updater)
{
    int totalHeight = 0;

    for (const auto& id : displayIds)
    {
        auto* child = node.findChild (id);

        if (child == nullptr)
            continue;

        auto* made = child->createExtraComponent (updater);

        if (made == nullptr)
            continue;

        // The pointer made by the child is owned here: a display that is no component is deleted,
        // the others go to the owned array.
        auto* c = dynamic_cast<juce::Component*> (made);

        if (c == nullptr)
        {
            delete made;
            continue;
        }

        c->setSize (width, c->getHeight());
        displays.add (c);
        addAndMakeVisible (c);
        totalHeight += c->getHeight();
    }

    // Comes last, because it triggers resized() with every display in place. Heights 40 and 60
    // give tops 0 and 40 and a total of 100.
    setSize (width, totalHeight);
}

HardcodedNodeComponent::~HardcodedNodeComponent()
{
    displays.clear();
}

void HardcodedNodeComponent::resized()
{
    int y = 0;

    for (auto* c : displays)
    {
        c->setTopLeftPosition (0, y);
        y += c->getHeight();
    }
}

void installHardcodedNodeDisplays()
{
    HardcodedNodeDisplays::setMaker ([] (HardcodedNode& node, const juce::StringArray& ids, orva::PooledUIUpdater* updater,
                                         juce::Point<int>& size) -> ExtraDisplay*
    {
        auto* c = new HardcodedNodeComponent (node, ids, updater);
        size = { c->getWidth(), c->getHeight() };
        return c;
    });
}

} // namespace nodeloom
