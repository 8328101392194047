/*
 * Ties a node's persistent setting to one record in the node's value tree. initialise() works out
 * the record's id, finds or creates the record and lets the subclass attach to it in postInit().
 * storeValue() later writes to that same record.
 */
#include "engine/node_graph/NodeProperty.h"

#include "engine/node_graph/HardcodedNode.h"

namespace nodeloom
{

using namespace PropertyIds;

NodeProperty::NodeProperty (const juce::String& id_, const juce::var& defaultValue_, bool isPublic)
    : baseId (id_), defaultValue (defaultValue_), publicFlag (isPublic)
{
}

NodeProperty::~NodeProperty() = default;

bool NodeProperty::initialise (NodeBase* newNode, OrvaDspBase* newImplementation)
{
    if (newNode != nullptr)
        node = newNode;

    if (newImplementation != nullptr)
        implementation = newImplementation;

    // The reference is weak, so a node stored by an earlier call reads as null once it is deleted.
    auto* n = node.get();

    if (n == nullptr)
        return false;

    // Inside a pre-built network the record is the child's: its id gets the
    // child id in front, and a child not registered yet binds later.
    auto recordId = baseId;

    if (auto* registry = n->getAsHardcodedNode(); registry != nullptr && implementation != nullptr)
    {
        const auto childId = registry->getChildId (implementation);

        // Nothing is written to the tree yet and both pointers are kept, so a later call with two
        // nulls can retry.
        if (childId.isEmpty())
            return false;

        // Child "osc1" with base id "Mode" gives "osc1.Mode", so children sharing a base id get
        // separate records.
        recordId = childId + "." + baseId;
    }

    id = juce::Identifier (recordId);

    auto properties = n->getValueTree().getOrCreateChildWithName (Properties, n->getUndoManager());
    auto existing = properties.getChildWithProperty (ID, recordId);

    if (! existing.isValid())
    {
        existing = juce::ValueTree (Property);
        // Filled while still detached and without undo; only the append is undoable, so one undo
        // removes the whole record.
        existing.setProperty (ID, recordId, nullptr);
        existing.setProperty (Value, defaultValue, nullptr);
        existing.setProperty (Public, publicFlag, nullptr);
        properties.appendChild (existing, n->getUndoManager());
    }

    // Must precede postInit(), where NodePropertyT attaches its listener to this tree.
    tree = existing;
    postInit (n);
    return true;
}

void NodeProperty::storeValue (const juce::var& newValue, juce::UndoManager* um)
{
    // Before the first binding the value is dropped, not kept for later.
    if (tree.isValid())
        tree.setProperty (Value, newValue, um);
}

} // namespace nodeloom
