/*
 * Keeps the parameter registry of a pre-built network and routes values into its children.
 * registerNode() copies a child's declarations into a flat list; getParameter() and
 * getCombinedParameter() look paths up there and hand out either a copied record for callRecord()
 * or a shared combiner for setInput() and update(). Both copy the record as it stands, so children
 * have to be registered, and defaults set, before connections are made. Displays come from one
 * process-wide maker function.
 */
#include "engine/node_graph/HardcodedNode.h"

#include "engine/node_graph/Connections.h"
#include "engine/node_graph/NodeParameter.h"

namespace nodeloom
{

//==============================================================================
ParameterCombiner::ParameterCombiner (const juce::String& parameterId, ParameterData::Callback targetCallback, double initialSetValue)
    : target (std::move (targetCallback)), id (parameterId)
{
    // With Multiply at 1 and Add at 0 the combiner starts as a pass-through: an initial 0.5 gives
    // 0.5 * 1 + 0 = 0.5.
    inputs[SetValue].value.store (initialSetValue, std::memory_order_relaxed);
    inputs[Multiply].value.store (1.0, std::memory_order_relaxed);
    inputs[Add].value.store (0.0, std::memory_order_relaxed);
}

int ParameterCombiner::getInputIndex (const juce::Identifier& inputId) noexcept
{
    static const juce::Identifier setValue ("SetValue"), multiply ("Multiply"), add ("Add");

    if (inputId == setValue) return SetValue;
    if (inputId == multiply) return Multiply;
    if (inputId == add)      return Add;
    return -1;
}

// Stores the value without calling the target, so update() has to follow. A bad index or a NaN or
// infinite value is dropped and the input keeps what it had.
void ParameterCombiner::setInput (int input, double value) noexcept
{
    if (juce::isPositiveAndBelow (input, (int) numInputs) && std::isfinite (value))
        inputs[input].value.store (value, std::memory_order_relaxed);
}

double ParameterCombiner::getInput (int input) const noexcept
{
    return juce::isPositiveAndBelow (input, (int) numInputs) ? inputs[input].value.load (std::memory_order_relaxed) : 0.0;
}

bool ParameterCombiner::isUsingRange (int input) const noexcept
{
    return juce::isPositiveAndBelow (input, (int) numInputs) && inputs[input].useRange;
}

// The converter runs before the range, as the range expects a value in 0..1; the clamp catches
// results outside it. With a range of 0..10 and skew 1, 0.25 becomes 2.5 and 1.7 becomes 10.
double ParameterCombiner::read (int input) const noexcept
{
    const auto& in = inputs[input];
    double v = in.value.load (std::memory_order_relaxed);

    if (in.converter != nullptr)
        v = in.converter (v);

    if (in.useRange)
        v = in.range.convertFrom0to1 (juce::jlimit (0.0, 1.0, v));

    return v;
}

// The three inputs are loaded one after another, so a setInput() on another thread may fall
// between them. The result isn't clamped: inputs that read as 5, 2 and 1 give 5 * 2 + 1 = 11.
void ParameterCombiner::update() noexcept
{
    if (target)
        target (read (SetValue) * read (Multiply) + read (Add));
}

void ParameterCombiner::addConversion (const juce::Identifier& conversionId, const juce::Identifier& inputId)
{
    const int input = getInputIndex (inputId);

    if (input >= 0)
        inputs[input].converter = ConnectionBase::getConverterFunction (conversionId.toString());
}

void ParameterCombiner::setInputRange (const juce::Identifier& inputId, const juce::NormalisableRange<double>& range)
{
    const int input = getInputIndex (inputId);

    if (input < 0)
        return;

    inputs[input].range = range;
    inputs[input].useRange = ! RangeHelpers::isIdentity (range);
}

//==============================================================================
HardcodedNode::HardcodedNode() = default;

HardcodedNode::~HardcodedNode()
{
    combiners.clear();
}

juce::Array<ParameterData> HardcodedNode::getPrefixedParameters (OrvaDspBase* child, const juce::String& prefix)
{
    juce::Array<ParameterData> list;

    if (child == nullptr)
        return list;

    child->createParameters (list);

    if (prefix.isNotEmpty())
        for (auto& p : list)
            p.id = prefix + "." + p.id;

    return list;
}

void HardcodedNode::addPrefixedParameters (OrvaDspBase* child, const juce::String& prefix)
{
    internalParameterList.addArray (getPrefixedParameters (child, prefix));
}

void HardcodedNode::appendChildren (const HardcodedNode& other)
{
    children.addArray (other.children);
}

void HardcodedNode::registerNode (OrvaDspBase* child, const juce::String& id)
{
    if (child == nullptr)
        return;

    // A nested network adds its own parameters to its own list under the new id, then its child
    // entries are copied here. They come ahead of the network itself and keep their ids
    // unprefixed, so of two equal ids findChild() returns the one added first.
    if (auto* nested = child->getAsHardcodedNode())
    {
        nested->addPrefixedParameters (child, id);
        appendChildren (*nested);
    }

    children.add ({ child, id });
    addPrefixedParameters (child, id);
}

void HardcodedNode::setParameterDefault (const juce::String& path, double value)
{
    for (auto& p : internalParameterList)
    {
        if (p.id == path)
        {
            p.defaultValue = value;

            // The child is told at once, so its state and the recorded default agree. A combiner
            // made earlier keeps the value it was seeded with.
            if (p.callback)
                p.callback (value);

            return;
        }
    }
}

ParameterData HardcodedNode::getParameter (const juce::String& path, const juce::NormalisableRange<double>& range) const
{
    ParameterData result ("undefined");

    for (const auto& p : internalParameterList)
    {
        if (p.id == path)
        {
            result = p;
            break;
        }
    }

    result.range = range;
    result.isUsingRange = ! RangeHelpers::isIdentity (range);
    return result;
}

ParameterCombiner* HardcodedNode::getCombinedParameter (const juce::String& path, const juce::NormalisableRange<double>& range,
                                                        const juce::Identifier& inputId)
{
    // Unknown paths yield the same "undefined" record, so they share one combiner whose update()
    // has no target to call.
    const auto record = getParameter (path, range);

    for (auto* c : combiners)
    {
        if (c->getId() == record.id)
        {
            // A second connection to the same input replaces its range; the input values stay.
            c->setInputRange (inputId, range);
            return c;
        }
    }

    auto* c = combiners.add (new ParameterCombiner (record.id, record.callback, record.defaultValue));
    c->setInputRange (inputId, range);
    return c;
}

void HardcodedNode::setNodeProperty (const juce::String& id, const juce::var& value)
{
    // Before setWrappingNode() the tree is invalid, the lookups return invalid trees and nothing
    // is written.
    auto p = nodeTree.getChildWithName (PropertyIds::Properties).getChildWithProperty (PropertyIds::ID, id);

    if (p.isValid())
    {
        p.setProperty (PropertyIds::Value, value, undoManager);
        p.setProperty (PropertyIds::Public, false, undoManager);
    }
}

OrvaDspBase* HardcodedNode::findChild (const juce::String& id) const
{
    for (const auto& c : children)
        if (c.id == id)
            return c.child;

    return nullptr;
}

juce::String HardcodedNode::getChildId (const OrvaDspBase* child) const
{
    for (const auto& c : children)
        if (c.child == child)
            return c.id;

    return {};
}

void HardcodedNode::callRecord (const ParameterData& record, double x)
{
    if (! record.callback)
        return;

    if (record.isUsingRange)
        x = record.range.convertFrom0to1 (juce::jlimit (0.0, 1.0, x));

    record.callback (x);
}

void HardcodedNode::setWrappingNode (NodeBase* node)
{
    if (node == nullptr)
        return;

    nodeTree = node->getValueTree();
    undoManager = node->getUndoManager();
}

//==============================================================================
namespace
{
HardcodedNodeDisplays::Maker& hardcodedDisplayMaker()
{
    // A function-local static exists from its first use, so setMaker() works even while other
    // statics are being initialised.
    static HardcodedNodeDisplays::Maker maker;
    return maker;
}
} // namespace

void HardcodedNodeDisplays::setMaker (Maker m)
{
    hardcodedDisplayMaker() = std::move (m);
}

ExtraDisplay* HardcodedNodeDisplays::create (HardcodedNode& node, const juce::StringArray& ids, orva::PooledUIUpdater* updater,
                                             juce::Point<int>& size)
{
    auto& maker = hardcodedDisplayMaker();
    return maker ? maker (node, ids, updater, size) : nullptr;
}

ExtraDisplay* hardcoded_base::createExtraComponent (orva::PooledUIUpdater* updater)
{
    // Back to -1 first, so that the size getters report 0 when no display comes out of this call.
    extraHeight = -1;
    extraWidth = -1;

    const auto ids = displayIds;

    if (ids.isEmpty())
        return nullptr;

    juce::Point<int> size;
    auto* display = HardcodedNodeDisplays::create (*this, ids, updater, size);

    if (display != nullptr)
    {
        extraWidth = size.x;
        extraHeight = size.y;
    }

    return display;
}

} // namespace nodeloom
