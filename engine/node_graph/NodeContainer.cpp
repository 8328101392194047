/*
 * Keeps a container's child list in step with its value tree and prepares the children for
 * playback. Edits go to the tree first: storeAt() adds or removes child trees, and the listeners
 * set by startListening() then update the list, the parent pointers and the macro parameters.
 * Channel changes end in prepareAgain(), which replays the specs stored by rememberSpecs() through
 * the node's own prepare(). The last part works out the canvas bounds of serial and parallel
 * containers from those of their children.
 */
#include "engine/node_graph/NodeContainer.h"

#include "engine/node_graph/DspNetwork.h"

namespace nodeloom
{

namespace
{
using namespace PropertyIds;
using NetworkWriteLock = ScopedNetworkWriteLock;
} // namespace

ScopedNetworkWriteLock::ScopedNetworkWriteLock (DspNetwork* n)
{
    // Without a network the optional stays empty, so neither construction nor destruction touches
    // a lock.
    if (n != nullptr)
        held.emplace (n->getNetworkLock());
}

//==============================================================================
NodeContainer::~NodeContainer()
{
    // The callbacks capture this, so they are cut before the members go. The derived node is
    // already destroyed here, so getContainerNode() must not be called.
    childListener.setCallback ({}, orva::valuetree::AsyncMode::Unregistered, {});
    parameterListener.setCallback ({}, orva::valuetree::AsyncMode::Unregistered, {});
    channelListener.setCallback ({}, {}, orva::valuetree::AsyncMode::Unregistered, {});
}

juce::ValueTree NodeContainer::getChildNodeTree()
{
    auto& node = getContainerNode();
    return node.getValueTree().getOrCreateChildWithName (Nodes, node.getUndoManager());
}

// Relies on getContainerNode(), which is pure virtual in this class, so the concrete container has
// to make the call, not the constructor here.
void NodeContainer::startListening()
{
    auto& node = getContainerNode();

    childListener.setCallback (getChildNodeTree(), orva::valuetree::AsyncMode::Synchronously,
                               [this] (juce::ValueTree child, bool added) { childTreeChanged (child, added); });

    auto parameters = node.getValueTree().getOrCreateChildWithName (Parameters, node.getUndoManager());
    parameterListener.setCallback (parameters, orva::valuetree::AsyncMode::Synchronously,
                                   [this] (juce::ValueTree child, bool added) { parameterTreeChanged (child, added); });

    channelListener.setCallback (node.getValueTree(), { NumChannels }, orva::valuetree::AsyncMode::Synchronously,
                                 [this] (juce::ValueTree tree, const juce::Identifier&) { channelsChanged (tree); });
}

// Edits the tree only; childTreeChanged() brings the child list up to date.
void NodeContainer::storeAt (int index, const juce::var& newValue)
{
    auto& node = getContainerNode();
    auto* network = node.getRootNetwork();
    const NetworkWriteLock sl (network);

    // A number or any other value that holds no node gives null here and leads to the removal
    // branch.
    if (auto* n = dynamic_cast<NodeBase*> (newValue.getObject()))
    {
        auto tree = n->getValueTree();

        // isAChildOf() looks at every level above, so a node can't be put into itself or into
        // anything it contains, which would close a loop in the tree.
        if (n == &node || node.getValueTree().isAChildOf (tree))
        {
            NodeBase::reportError ("a node can't be its own parent.");
            return;
        }

        // A tree can have one parent at a time, so it is detached first. The index therefore
        // counts without the moved node: storing A at 2 in A, B, C leaves B, C and then gives B,
        // C, A.
        if (auto oldParent = tree.getParent(); oldParent.isValid())
            oldParent.removeChild (tree, node.getUndoManager());

        getChildNodeTree().addChild (tree, index, node.getUndoManager());
    }
    else
    {
        auto nodes = getChildNodeTree();

        if (juce::isPositiveAndBelow (index, nodes.getNumChildren()))
            nodes.removeChild (index, node.getUndoManager());
    }
}

// An index out of range or a node that has been deleted yields a fresh empty object instead of a
// void value.
juce::var NodeContainer::loadAt (int index) const
{
    if (auto* n = getChild (index))
        return juce::var (n);

    return juce::var (new juce::DynamicObject());
}

// Climbs from parent to parent, so an override in any container on the way decides for everything
// below it. The network is asked where the parent chain ends or the parent is no container.
bool NodeContainer::isInPolyphonicNetwork() const
{
    if (auto* p = getContainerNode().getParentNode())
        if (auto* c = p->asContainer())
            return c->isInPolyphonicNetwork();

    auto* n = getContainerNode().getRootNetwork();
    return n != nullptr && n->isPolyphonic();
}

void NodeContainer::rememberSpecs (PrepareSpecs& specs)
{
    // Taken, not tried: a preparation never races the audio thread's reads.
    const NetworkWriteLock sl (getContainerNode().getRootNetwork());

    // Stored before the getters below run, because their default versions return these very
    // members.
    incomingSampleRate = specs.sampleRate;
    incomingBlockSize = specs.blockSize;
    voiceIndex = specs.voiceIndex;

    specs.sampleRate = getChildSampleRate();
    specs.blockSize = getChildBlockSize();
}

// The specs come by value, so the switch to the children's rate and block size stays invisible to
// the caller.
void NodeContainer::prepareChildren (PrepareSpecs specs)
{
    const NetworkWriteLock sl (getContainerNode().getRootNetwork());
    rememberSpecs (specs);

    forEachChild ([&] (NodeBase& n)
    {
        for (int i = 0; i < n.getNumParameters(); ++i)
            n.getParameter (i)->prepare (specs.voiceIndex);

        n.prepare (specs);
        n.reset();
    });
}

void NodeContainer::prepareAgain()
{
    // A sample rate of 0 means prepare() has not run yet, so there are no specs to replay.
    if (! isPrepared())
        return;

    // Uses the incoming specs, not the children's. If a container halves 512 to 256 for its
    // children, passing 256 back in would halve it again to 128.
    PrepareSpecs specs;
    specs.numChannels = getContainerNode().getNumChannelsToProcess();
    specs.blockSize = incomingBlockSize;
    specs.sampleRate = incomingSampleRate;
    specs.voiceIndex = voiceIndex;
    getContainerNode().prepare (specs);
}

void NodeContainer::resetChildren() noexcept
{
    forEachChild ([] (NodeBase& n) { n.reset(); });
}

juce::Array<NodeBase*> NodeContainer::collectAllChildren() const
{
    juce::Array<NodeBase*> list;

    for (auto& c : children)
    {
        if (auto* n = c.get())
        {
            list.add (n);

            if (auto* inner = n->asContainer())
                list.addArray (inner->collectAllChildren());
        }
    }

    return list;
}

// Outside a polyphonic network the answer is false, even when a child is polyphonic by itself.
bool NodeContainer::hasPolyphonicContent() const
{
    if (! isInPolyphonicNetwork())
        return false;

    for (auto& c : children)
    {
        if (auto* n = c.get())
        {
            if (auto* inner = n->asContainer(); inner != nullptr && inner->hasPolyphonicContent())
                return true;

            if (n->isPolyphonic())
                return true;
        }
    }

    return false;
}

//==============================================================================
void NodeContainer::childTreeChanged (juce::ValueTree child, bool wasAdded)
{
    auto& node = getContainerNode();
    auto* network = node.getRootNetwork();
    auto* childNode = network != nullptr ? network->findNodeForTree (child) : nullptr;

    // A tree without a node has nothing to list, so the list can be shorter than "Nodes".
    if (childNode == nullptr)
        return;

    if (wasAdded)
    {
        // A node already listed is left alone, so a repeated notification can't enter it twice.
        for (auto& c : children)
            if (c.get() == childNode)
                return;

        childNode->setParentNode (&node);
        const int position = getChildNodeTree().indexOf (child);

        const NetworkWriteLock sl (network);
        // Clamped because of trees without nodes: tree position 3 with two listed children inserts
        // at 2.
        children.insert (position < 0 ? children.size() : juce::jmin (position, children.size()), childNode);
        channelsChanged (node.getValueTree());
    }
    else
    {
        // The pointer is cleared only while it still names this container, so a parent set
        // elsewhere survives.
        if (childNode->getParentNode() == &node)
            childNode->setParentNode (nullptr);

        const NetworkWriteLock sl (network);

        // Runs backwards so that a removal doesn't shift entries still to be visited.
        for (int i = children.size(); --i >= 0;)
            if (children.getReference (i).get() == childNode)
                children.remove (i);

        channelsChanged (node.getValueTree());
    }
}

void NodeContainer::parameterTreeChanged (juce::ValueTree child, bool wasAdded)
{
    auto& node = getContainerNode();

    if (wasAdded)
    {
        if (child.hasType (Parameter))
            node.addParameter (new MacroParameter (&node, child));

        return;
    }

    for (int i = 0; i < node.getNumParameters(); ++i)
    {
        if (node.getParameter (i)->getValueTree() == child)
        {
            // Returns at once, as the indices behind the removed parameter have shifted.
            node.removeParameter (i);
            return;
        }
    }
}

void NodeContainer::channelsChanged (juce::ValueTree tree)
{
    auto& node = getContainerNode();

    // Tree comparison here means the same underlying node, not equal content.
    if (tree == node.getValueTree())
    {
        onChannelLayoutChange (nullptr);
        prepareAgain();
        return;
    }

    // Trees deeper than a direct child are left to their own container. The guard drops changes of
    // a child's "NumChannels" that onChannelLayoutChange() or the preparation itself causes, which
    // would otherwise come back here synchronously.
    if (tree.getParent() != getChildNodeTree() || channelGuard)
        return;

    auto* network = node.getRootNetwork();
    auto* childNode = network != nullptr ? network->findNodeForTree (tree) : nullptr;

    const juce::ScopedValueSetter<bool> guard (channelGuard, true);
    onChannelLayoutChange (childNode);
    prepareAgain();
}

//==============================================================================
void SerialNode::prepareAgainOnBypassChange()
{
    storeProcessingBypass();

    bypassListener.setCallback (data, { Bypassed }, orva::valuetree::AsyncMode::Synchronously,
                                [this] (const juce::Identifier&, const juce::var&)
    {
        // Must come before prepareAgain(), whose prepare() stores the state that isBypassed()
        // reports.
        readBypassFromTree();

        if (isPrepared() && incomingBlockSize > 0)
            prepareAgain();
    });
}

juce::Rectangle<int> SerialNode::getPositionInCanvas (juce::Point<int> topLeft) const
{
    // Without parameters 50 is raised to 128; with two the minimum is 250.
    return getBoundsToDisplay (getStackedBounds (topLeft, juce::jmax (128, 100 * getNumParameters() + 50)));
}

juce::Rectangle<int> SerialNode::getStackedBounds (juce::Point<int> topLeft, int minWidth) const
{
    const int header = (bool) data[ShowParameters] ? 134 : 58;
    int width = minWidth;
    int height = 0;
    juce::Point<int> position (10, 10);

    for (int i = 0; i < getNumChildren(); ++i)
    {
        if (auto* c = getChild (i))
        {
            const auto box = c->getBoundsToDisplay (c->getPositionInCanvas (position));
            width = juce::jmax (width, box.getWidth());
            height += box.getHeight() + 10;
            position = { 10, position.y + box.getHeight() };
        }
    }

    // An empty container with minimum width 128 and hidden parameters measures 148 x 82, from 128
    // + 20 and 58 + 0 + 24.
    return { topLeft.x, topLeft.y, width + 20, header + height + 24 };
}

juce::Rectangle<int> ParallelNode::getPositionInCanvas (juce::Point<int> topLeft) const
{
    const int header = (bool) data[ShowParameters] ? 134 : 58;
    int width = 0, bottom = header;
    juce::Point<int> position (10, header);

    for (int i = 0; i < getNumChildren(); ++i)
    {
        if (auto* c = getChild (i))
        {
            const auto box = c->getBoundsToDisplay (c->getPositionInCanvas (position));
            // The running width is also the next child's x: a box 100 wide at x 10 gives 120, and
            // one 80 wide after it gives 210.
            width = position.x + box.getWidth() + 10;
            bottom = juce::jmax (bottom, box.getBottom());
            position = { width, header };
        }
    }

    // Without children the width would stay 0, so 138 stands in; the height is then 58 + 34 = 92.
    return { topLeft.x, topLeft.y, getNumChildren() == 0 ? 138 : width, bottom + 34 };
}

} // namespace nodeloom
