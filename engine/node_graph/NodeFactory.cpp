/*
 * Turns the "FactoryPath" of a node tree into a node. Each factory fills its item lists in its
 * constructor, and createNode() splits the path, checks the factory part and searches the lists
 * for the rest. createNetworkFactories() gives a network its own set, while the meta factory is a
 * single shared instance that has no network and depends on the one passed to createNode().
 */
#include "engine/node_graph/NodeFactory.h"

#include "engine/node_graph/AnalyserNodes.h"
#include "engine/node_graph/Containers.h"
#include "engine/node_graph/CoreNodes.h"
#include "engine/node_graph/DspNetwork.h"
#include "engine/node_graph/DynamicsNodes.h"
#include "engine/node_graph/EffectNodes.h"
#include "engine/node_graph/FilterNodes.h"
#include "engine/node_graph/MathNodes.h"
#include "engine/node_graph/MetaNodes.h"
#include "engine/node_graph/RoutingNodes.h"

namespace nodeloom
{

// JUCE's weak references need the master cleared while the object still exists, so that
// outstanding ones read null.
NodeFactory::~NodeFactory()
{
    masterReference.clear();
}

// Null once the network is gone, and for a factory made without one.
DspNetwork* NodeFactory::getNetwork() const noexcept
{
    return network.get();
}

// An item registered only as polyphonic does not appear here, though createNode() can still build
// it.
juce::StringArray NodeFactory::getFactoryPaths() const
{
    juce::StringArray paths;
    const auto prefix = getId().toString() + ".";

    for (const auto& item : monoNodes)
        paths.add (prefix + item.id().toString());

    return paths;
}

NodeBase* NodeFactory::createNode (juce::ValueTree tree, bool createPolyIfAvailable, DspNetwork* forNetwork) const
{
    const auto path = tree[PropertyIds::FactoryPath].toString();

    // Split at the first dot, so "core.a.b" asks factory "core" for the item "a.b".
    if (! path.containsChar ('.') || ! servesFactoryId (path.upToFirstOccurrenceOf (".", false, false)))
        return nullptr;

    const auto nodePart = path.fromFirstOccurrenceOf (".", false, false);

    // Catches a path such as "core." before an Identifier is made, since JUCE asserts on an empty
    // one.
    if (nodePart.isEmpty())
        return nullptr;

    const juce::Identifier nodeId (nodePart);
    auto* target = forNetwork != nullptr ? forNetwork : network.get();

    const auto build = [&] (const Item& item) -> NodeBase*
    {
        auto* node = item.create (target, tree);

        if (node != nullptr && item.postCreate)
            item.postCreate (node);

        return node;
    };

    // Falls through to the mono list when no polyphonic item matches. Within a list the first item
    // with the id wins, and its result is returned even if it is null.
    if (createPolyIfAvailable)
        for (const auto& item : polyNodes)
            if (item.id() == nodeId)
                return build (item);

    for (const auto& item : monoNodes)
        if (item.id() == nodeId)
            return build (item);

    return nullptr;
}

//==============================================================================
// The node families register their items here as they come.

core::Factory::Factory (DspNetwork* n) : NamedNodeFactory (n, "core") { registerCoreNodes (*this); }
// The base class is complete before the body runs, so the lists are ready to be filled.
math::Factory::Factory (DspNetwork* n) : NamedNodeFactory (n, "math") { math::registerMathNodes (*this); }
routing::Factory::Factory (DspNetwork* n) : NamedNodeFactory (n, "routing") { routing::registerRoutingNodes (*this); }
analyse::Factory::Factory (DspNetwork* n) : NamedNodeFactory (n, "analyse") { registerAnalyserNodes (*this); }
fx::Factory::Factory (DspNetwork* n) : NamedNodeFactory (n, "fx") { fx::registerFxNodes (*this); }
dynamics::Factory::Factory (DspNetwork* n) : NamedNodeFactory (n, "dynamics") { dynamics::registerDynamicsNodes (*this); }
filters::Factory::Factory (DspNetwork* n) : NamedNodeFactory (n, "filters") { registerFilterNodes (*this); }

// The pre-built networks are registered with the one instance, before any network can ask.
meta::Factory::Factory() : NamedNodeFactory (nullptr, "meta") { registerMetaNodes (*this); }

// createNode() looks up the node part alone, so "custom.x" and "meta.x" reach the same item;
// getFactoryPaths() lists it under "meta".
bool meta::Factory::servesFactoryId (const juce::String& factoryPart) const
{
    return factoryPart == "meta" || factoryPart == "custom";
}

meta::Factory& meta::Factory::getInstance()
{
    // A local static is initialised once, even if several threads make the first call together.
    static Factory instance;
    return instance;
}

// The array owns and deletes what is added, which is why the shared meta factory must stay out of
// it.
void createNetworkFactories (DspNetwork* network, juce::OwnedArray<NodeFactory>& factories)
{
    factories.add (new NodeContainerFactory (network));
    factories.add (new core::Factory (network));
    factories.add (new math::Factory (network));
    factories.add (new routing::Factory (network));
    factories.add (new analyse::Factory (network));
    factories.add (new fx::Factory (network));
    factories.add (new dynamics::Factory (network));
    factories.add (new filters::Factory (network));
    factories.add (new stk::StkFactory (network));
}

} // namespace nodeloom
