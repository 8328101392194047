/*
 * Keeps one graph node in step with its ValueTree and offers it to scripts. Tree changes come in
 * through two listeners: a synchronous one fills the atomics that the audio thread reads, an
 * asynchronous one feeds the comment box. A bypass request goes the other way: it waits in an
 * atomic until the updater's callback writes it to the tree, and the synchronous listener then
 * publishes it. Changes to the parameter list take the network's write lock, while reparenting
 * moves the node's tree from one container's children to another's.
 */
#include "engine/node_graph/NodeBase.h"

#include <cmath>

#include "engine/core/data/VariantBuffer.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/node_graph/DspNetwork.h"
#include "engine/node_graph/NodeContainer.h"
#include "engine/node_graph/NodeParameter.h"

namespace nodeloom
{

// Falls back to the default when the stored value yields no finite number, so callers never have
// to handle NaN or infinity from a loaded tree.
double readStoredNumber (const juce::var& value, double defaultValue)
{
    const auto n = orva::BoundedParsing::readFiniteNumber (value);
    return n.has_value() ? *n : defaultValue;
}

int readStoredInt (const juce::var& value, int defaultValue, int minimum, int maximum)
{
    const auto n = orva::BoundedParsing::readFiniteNumber (value);

    if (! n.has_value())
        return defaultValue;

    // Clamped while still a double, because casting an out-of-range double to int is undefined.
    // With limits 0 and 10, 2.9 gives 2 and 1e12 gives 10.
    return (int) juce::jlimit ((double) minimum, (double) maximum, std::trunc (*n));
}

namespace
{
using namespace PropertyIds;

// Unchecked cast: it holds because the functions using it are registered by NodeBase on itself.
NodeBase& nodeOf (orva::ApiClass* o) noexcept { return *static_cast<NodeBase*> (o); }

// Shared by "createRingBuffer" and "writeModulationSignal": the second rejects a buffer of any
// other size, so both must use the same constant.
constexpr int ringBufferSize = 65536;

juce::Colour helpColourOf (const juce::var& v)
{
    // Goes through int64 because a colour may be stored as a negative number, and a negative
    // double can't be cast straight to an unsigned type. -1 becomes 0xFFFFFFFF.
    const auto c = (juce::uint32) (juce::int64) readStoredNumber (v, 0.0);
    // Below 0x1000000 the alpha byte is zero, so the colour would be invisible. The constructor's
    // default of 0 therefore shows as defaultColour, as does 0x00FF0000.
    return juce::Colour (c < 0x1000000u ? NodeBase::HelpManager::defaultColour : c);
}

// One measuring function shared by all help managers, created empty on first use.
NodeBase::HelpManager::Measure& helpMeasure()
{
    static NodeBase::HelpManager::Measure m;
    return m;
}
} // namespace

//==============================================================================
NodeBase::HelpManager::HelpManager (juce::ValueTree nodeTree)
{
    propertyListener.setCallback (nodeTree, { Comment, NodeColour, CommentWidth }, orva::valuetree::AsyncMode::Asynchronously,
                                  [this] (const juce::Identifier& id, const juce::var& value)
    {
        if (id == Comment)
        {
            text = value.toString();
            rebuild();
        }
        else if (id == CommentWidth)
        {
            width = (float) readStoredNumber (value, 300.0);
            rebuild();
        }
        else if (id == NodeColour)
        {
            // A new colour leaves the size as it was, so listeners are asked to repaint and
            // nothing is measured again.
            highlightColour = helpColourOf (value);

            for (auto& l : listeners)
                if (auto* listener = l.get())
                    listener->repaintHelp();
        }
    });
}

// Replaces the function for all nodes but measures nothing itself: a height already worked out
// stays until that node's next rebuild().
void NodeBase::HelpManager::setMeasure (Measure m)
{
    helpMeasure() = std::move (m);
}

// Tells the new listener the current size at once, so it needn't wait for the next change. The
// pointer must not be null. The reported width includes a margin of 30: a comment 300 wide is
// announced as 330.
void NodeBase::HelpManager::addHelpListener (Listener* l)
{
    listeners.addIfNotAlreadyThere (l);
    l->helpChanged (width + 30.0f, height);
}

void NodeBase::HelpManager::removeHelpListener (Listener* l)
{
    listeners.removeAllInstancesOf (l);
}

void NodeBase::HelpManager::rebuild()
{
    // The function is tested first, since calling an empty std::function throws. Height 0 means
    // "no comment box" to getBoundsToDisplay().
    height = text.isNotEmpty() && helpMeasure() ? helpMeasure() (text, width, highlightColour) : 0.0f;

    // Listeners are held weakly, so one that was deleted without removing itself reads as null and
    // is skipped.
    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->helpChanged (width + 30.0f, height);
}

//==============================================================================
NodeBase::NodeBase (DspNetwork* parentNetwork, juce::ValueTree nodeTree, int numConstants)
    : ConstScriptingObject (parentNetwork != nullptr ? parentNetwork->getScriptObjectOwner() : nullptr, numConstants),
      network (parentNetwork),
      data (nodeTree),
      knownId (nodeTree[ID].toString()),
      helpManager (nodeTree)
{
    // Fills in what the tree lacks and keeps what it has. This comes before ownPropertyListener is
    // attached, and setDefaultValue() leaves no undo step.
    setDefaultValue (NumChannels, 2);
    setDefaultValue (LockNumChannels, false);
    setDefaultValue (NodeColour, 0);
    setDefaultValue (Comment, "");
    setDefaultValue (CommentWidth, 300);

    // At once and on the thread that changes the tree: the audio thread reads the atomics.
    ownPropertyListener.setCallback (data, { Bypassed, NumChannels }, orva::valuetree::AsyncMode::Synchronously,
                                     [this] (const juce::Identifier& id, const juce::var& value)
    {
        if (id == Bypassed)
            bypassed.store (readStoredNumber (value, 0.0) != 0.0);
        else
            numChannels.store (readStoredInt (value, 2, 0, maxChannels));
    });

    // Without a network or main controller there is no updater, and setBypassed() then stores its
    // request without anything carrying it to the tree.
    if (auto* mc = parentNetwork != nullptr ? parentNetwork->getMainController() : nullptr)
    {
        bypassUpdater = std::make_unique<orva::LockFreeUpdater> (mc->getEngineUpdater());
        bypassUpdater->setFunction ([this] { writePendingBypass(); });
    }

    registerNodeMethods();

    auto properties = data.getOrCreateChildWithName (Properties, getUndoManager());

    // Offers the node's property names to scripts as constants whose value is the name itself. The
    // count stops at the number passed to the base class: with 8 constants and 10 properties, the
    // last two get none.
    for (int i = 0; i < juce::jmin (numConstants, properties.getNumChildren()); ++i)
    {
        const auto name = properties.getChild (i)[ID].toString();

        if (name.isNotEmpty())
            addConstant (name, name);
    }
}

NodeBase::~NodeBase()
{
    // The updater's callback holds a raw pointer to this node, so it goes first, while the other
    // members still exist.
    bypassUpdater.reset();
    parameters.clear();
}

juce::Identifier NodeBase::getStaticObjectName()
{
    static const juce::Identifier id ("Node");
    return id;
}

// The lambdas capture nothing and find their node through the object passed in. Arguments arrive
// as untyped script values, so each wrapper converts or checks them before calling the node.
void NodeBase::registerNodeMethods()
{
    using V = juce::var;

    addFunction ("reset", notOnAudioThread, [] (orva::ApiClass* o)
    {
        // The audio thread skips the network's blocks meanwhile.
        const ScopedNetworkWriteLock sl (nodeOf (o).getRootNetwork());
        nodeOf (o).reset();
        return V::undefined();
    });
    addFunction2 ("set", notOnAudioThread, [] (orva::ApiClass* o, V id, V value)
    {
        const auto name = id.toString();

        // An empty string is no valid juce::Identifier, so it is filtered out before the
        // conversion.
        if (name.isNotEmpty())
            nodeOf (o).setNodeProperty (name, value);

        return V::undefined();
    });
    addFunction1 ("get", notOnAudioThread, [] (orva::ApiClass* o, V id)
    {
        const auto name = id.toString();
        return name.isNotEmpty() ? nodeOf (o).getNodeProperty (name) : V::undefined();
    });
    addFunction1 ("setBypassed", notOnAudioThread, [] (orva::ApiClass* o, V b) { nodeOf (o).setBypassed ((bool) b); return V::undefined(); });
    // Reads one atomic, which is why any thread may call it. Right after "setBypassed" it can
    // still give the old state, until the change has gone through the tree.
    addFunction ("isBypassed", anyThread, [] (orva::ApiClass* o) { return V (nodeOf (o).isBypassed()); });
    addFunction2 ("setParent", notOnAudioThread, [] (orva::ApiClass* o, V parent, V index)
    {
        // An unreadable index becomes -1, which ValueTree::addChild() takes as "append at the
        // end".
        nodeOf (o).setParent (parent, readStoredInt (index, -1, -1, std::numeric_limits<int>::max()));
        return V::undefined();
    });
    addFunction ("createRingBuffer", notOnAudioThread, [] (orva::ApiClass*) { return V (new juce::VariantBuffer (ringBufferSize)); });
    addFunction1 ("writeModulationSignal", notOnAudioThread, [] (orva::ApiClass* o, V buffer)
    {
        // Gives null for a non-object argument as well as for an object of another class, so one
        // test below covers both.
        auto* b = dynamic_cast<juce::VariantBuffer*> (buffer.getObject());

        if (b == nullptr)
            reportError ("the argument is not a buffer.");
        else if (b->getSize() != ringBufferSize)
            reportError ("buffer size mismatch. Expected: " + juce::String (ringBufferSize));
        else if (! nodeOf (o).copyModulationSignal (b->getWritePointer(), ringBufferSize))
            reportError ("No modulation node");

        return V::undefined();
    });
    addFunction1 ("getParameterReference", notOnAudioThread, [] (orva::ApiClass* o, V which)
    {
        auto& n = nodeOf (o);
        // A string is looked up as an id even if it looks like a number: "1" means the parameter
        // with that id, 1 the second parameter. An unreadable value becomes -1 and ends as
        // undefined.
        auto* p = which.isString() ? n.getParameter (which.toString()) : n.getParameter (readStoredInt (which, -1, -1, 1 << 20));
        return p != nullptr ? V (p) : V::undefined();
    });
}

//==============================================================================
void NodeBase::processFrame (float* frame, int numFrameChannels) noexcept
{
    // The channel pointers point into the caller's frame, so process() works on it in place. For
    // two channels they are frame and frame + 1, each one sample long.
    float* channels[maxChannels];
    // Keeps the loop within the fixed array when the caller passes more channels than maxChannels,
    // or a negative count.
    const int n = juce::jlimit (0, maxChannels, numFrameChannels);

    for (int c = 0; c < n; ++c)
        channels[c] = frame + c;

    SignalBlock b;
    b.data = channels;
    b.numChannels = n;
    b.numSamples = 1;
    process (b);
}

juce::String NodeBase::getExportTypeName (bool) const
{
    auto name = data[FactoryPath].toString().replace (".", "::");

    if (isPolyphonic())
        name << "_poly";

    return name;
}

juce::Rectangle<int> NodeBase::getPositionInCanvas (juce::Point<int> topLeft) const
{
    return { topLeft.x + 10, topLeft.y + 10, 108, 28 };
}

DspNetwork* NodeBase::getRootNetwork() const noexcept
{
    return network.get();
}

juce::UndoManager* NodeBase::getUndoManager() const noexcept
{
    auto* n = network.get();
    return n != nullptr ? n->getUndoManager() : nullptr;
}

juce::String NodeBase::getId() const
{
    return data[ID].toString();
}

// Compares with both atomics. Suppose the node is active and true is still waiting: a call with
// false matches the published state but not the pending one, so it must go on and overwrite the
// request.
void NodeBase::setBypassed (bool shouldBeBypassed) noexcept
{
    // A change taken back before the tick must replace the one still waiting.
    if (shouldBeBypassed == bypassed.load() && shouldBeBypassed == pendingBypass.load())
        return;

    pendingBypass.store (shouldBeBypassed);

    if (bypassUpdater != nullptr)
        bypassUpdater->sendPooledChangeMessage();
}

void NodeBase::readBypassFromTree() noexcept
{
    bypassed.store (readStoredNumber (data[Bypassed], 0.0) != 0.0);
}

void NodeBase::writePendingBypass()
{
    const bool b = pendingBypass.load();

    // An unchanged state is not written again, unless the tree lacks the property; then it is
    // written even when false.
    if (b == bypassed.load() && data.hasProperty (Bypassed))
        return;

    data.setProperty (Bypassed, b, getUndoManager());
}

NodeBase* NodeBase::getParentNode() const
{
    if (auto* p = parentNode.get())
        return p;

    // A child node sits two levels below its container: "Node", then the list of nodes, then
    // "Node". For a tree without such a grandparent the type test fails and the result is null.
    auto grandParent = data.getParent().getParent();

    if (auto* n = network.get(); n != nullptr && grandParent.hasType (Node))
        return n->findNodeForTree (grandParent);

    return nullptr;
}

void NodeBase::setParentNode (NodeBase* newParent)
{
    parentNode = newParent;
}

int NodeBase::getIndexInParent() const
{
    const auto p = data.getParent();
    return p.isValid() ? p.indexOf (data) : -1;
}

bool NodeBase::isBodyShown() const
{
    // Starts at the node itself, so its own "Folded" counts too. A missing property converts to
    // false and hides nothing.
    for (const auto* n = this; n != nullptr; n = n->getParentNode())
        if ((bool) n->data[Folded])
            return false;

    return true;
}

bool NodeBase::isBeingMoved() const
{
    for (const auto* n = this; n != nullptr; n = n->getParentNode())
        if (n->moving)
            return true;

    return false;
}

bool NodeBase::hasFixedChannelAmount() const
{
    return readStoredNumber (data[LockNumChannels], 0.0) != 0.0;
}

juce::var NodeBase::getNodeProperty (const juce::Identifier& id) const
{
    // A missing "Properties" child gives an invalid tree, and searching that gives another, so one
    // validity check at the end is enough.
    const auto p = data.getChildWithName (Properties).getChildWithProperty (ID, id.toString());
    return p.isValid() ? p[Value] : juce::var::undefined();
}

void NodeBase::setNodeProperty (const juce::Identifier& id, const juce::var& value)
{
    auto p = data.getChildWithName (Properties).getChildWithProperty (ID, id.toString());

    if (p.isValid())
        p.setProperty (Value, value, getUndoManager());
}

void NodeBase::setValueTreeProperty (const juce::Identifier& id, const juce::var& value)
{
    // Writes on the node's own tree and adds the property if absent, unlike setNodeProperty(),
    // which changes existing children of "Properties".
    data.setProperty (id, value, getUndoManager());
}

void NodeBase::setDefaultValue (const juce::Identifier& id, const juce::var& value)
{
    if (! data.hasProperty (id))
        data.setProperty (id, value, nullptr);
}

juce::Value NodeBase::getCodeValue()
{
    auto p = data.getChildWithName (Properties).getChildWithProperty (ID, Code.toString());
    // The returned Value stays bound to the tree: assigning to it changes the property, and it
    // follows later edits.
    return p.isValid() ? p.getPropertyAsValue (Value, getUndoManager()) : juce::Value();
}

//==============================================================================
void NodeBase::addParameter (Parameter* p)
{
    if (p == nullptr)
        return;

    {
        // The lock sits in a pointer because it is taken conditionally: a node whose network is
        // gone has no lock to take.
        auto* n = network.get();
        std::unique_ptr<orva::SpinReadWriteLock::ScopedWriteLock> sl;

        if (n != nullptr)
            sl = std::make_unique<orva::SpinReadWriteLock::ScopedWriteLock> (n->getNetworkLock());

        parameters.add (p);
    }

    // Runs after the scope above has released the write lock, so the parameter's callback isn't
    // called while the network is locked.
    p->setValue (p->getValue());
}

NodeBase::Parameter* NodeBase::getParameter (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, parameters.size()) ? parameters.getUnchecked (index).get() : nullptr;
}

NodeBase::Parameter* NodeBase::getParameter (const juce::String& id) const
{
    // With duplicate ids the first in the list wins.
    for (auto* p : parameters)
        if (p->getId() == id)
            return p;

    return nullptr;
}

void NodeBase::removeParameter (int index)
{
    if (! juce::isPositiveAndBelow (index, parameters.size()))
        return;

    // Holds a reference past the locked scope, so that taking the parameter off the list can't run
    // its destructor under the lock.
    Parameter::Ptr removed;

    {
        auto* n = network.get();
        std::unique_ptr<orva::SpinReadWriteLock::ScopedWriteLock> sl;

        if (n != nullptr)
            sl = std::make_unique<orva::SpinReadWriteLock::ScopedWriteLock> (n->getNetworkLock());

        removed = parameters[index];
        // Later parameters move down by one, so an index kept from before the call may now mean
        // another parameter.
        parameters.remove (index);
    }

    // released here, outside the lock
}

juce::Rectangle<int> NodeBase::getBoundsToDisplay (juce::Rectangle<int> r) const
{
    if ((bool) data[Folded])
        return { r.getX(), r.getY(), 128, 24 };

    const auto helpHeight = helpManager.getHeight();
    // Example: a 200 x 100 node with a comment 300 wide and 120 high becomes 530 x 140. With no
    // comment the extra width is 0 and the node's own height wins over the 20 of margin.
    const auto extraWidth = helpHeight > 0.0f ? helpManager.getWidth() + 30.0f : 0.0f;
    const auto w = juce::roundToInt ((float) r.getWidth() + extraWidth);
    const auto h = juce::jmax (r.getHeight(), juce::roundToInt (helpHeight + 20.0f));
    return { r.getX(), r.getY(), w, h };
}

void NodeBase::setParent (const juce::var& parent, int index)
{
    auto* n = network.get();

    if (n == nullptr)
        return;

    // Restored on every return below. Listeners that run during the removal and the insertion
    // therefore see isBeingMoved() as true, for this node and those inside it.
    const juce::ScopedValueSetter<bool> movingNow (moving, true);

    if (this == n->getRootNode())
    {
        reportError ("the root node has no parent.");
        return;
    }

    // The network itself stands for its root.
    auto target = parent;

    if (dynamic_cast<DspNetwork*> (parent.getObject()) == n)
        target = juce::var (n->getRootNode());

    // Looked up first: a parent that can't take the node leaves it where it is.
    auto* targetNode = dynamic_cast<NodeBase*> (n->get (target).getObject());
    auto* container = targetNode != nullptr ? targetNode->asContainer() : nullptr;

    if (container != nullptr)
    {
        // Putting a node into itself or into one of its descendants would make the tree a loop, so
        // this is refused before anything is detached.
        if (targetNode == this || targetNode->data.isAChildOf (data))
        {
            reportError ("a node can't be its own parent.");
            return;
        }

        auto oldParent = data.getParent();

        // A ValueTree has one parent at a time, and addChild() ignores a child it already holds,
        // so removal must come first even for a reorder. The index counts after the removal: in A,
        // B, C, moving A to 1 gives B, A, C.
        if (oldParent.isValid())
            oldParent.removeChild (data, getUndoManager());

        container->getChildNodeTree().addChild (data, index, getUndoManager());
        return;
    }

    // Objects give an empty text, so a non-container object detaches the node silently, as an
    // empty value does. An unknown id is reported, and the node is still detached below.
    const auto text = target.isObject() ? juce::String() : target.toString();

    if (text.isNotEmpty())
        reportError ("parent node " + text + " not found.");

    if (auto* p = getParentNode(); p != nullptr && p->asContainer() != nullptr)
        p->asContainer()->getChildNodeTree().removeChild (data, getUndoManager());
}

} // namespace nodeloom
