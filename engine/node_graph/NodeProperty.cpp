#include "engine/node_graph/NodeProperty.h"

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

    auto* n = node.get();

    if (n == nullptr)
        return false;

    id = juce::Identifier (baseId);

    auto properties = n->getValueTree().getOrCreateChildWithName (Properties, n->getUndoManager());
    auto existing = properties.getChildWithProperty (ID, baseId);

    if (! existing.isValid())
    {
        existing = juce::ValueTree (Property);
        existing.setProperty (ID, baseId, nullptr);
        existing.setProperty (Value, defaultValue, nullptr);
        existing.setProperty (Public, publicFlag, nullptr);
        properties.appendChild (existing, n->getUndoManager());
    }

    tree = existing;
    postInit (n);
    return true;
}

void NodeProperty::storeValue (const juce::var& newValue, juce::UndoManager* um)
{
    if (tree.isValid())
        tree.setProperty (Value, newValue, um);
}

} // namespace nodeloom
