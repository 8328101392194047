#pragma once

// The base of the node factories, the factories every network owns and the
// one meta factory of the process.

#include <functional>

#include "engine/node_graph/NodeBase.h"

namespace nodeloom
{

/** Makes the nodes whose "FactoryPath" starts with its id: the text before
    the first "." names the factory, the text behind it one of its items.
    Items are registered by the constructor and never change afterwards, so
    any thread may ask. */
class NodeFactory
{
public:
    struct Item
    {
        /** A new node, owned by the caller. */
        std::function<NodeBase* (DspNetwork*, juce::ValueTree)> create;
        std::function<juce::Identifier()> id;
        std::function<void (NodeBase*)> postCreate;
    };

    explicit NodeFactory (DspNetwork* owner) : network (owner) {}
    virtual ~NodeFactory();

    virtual juce::Identifier getId() const = 0;

    /** Whether the factory part of a "FactoryPath" names this factory. */
    virtual bool servesFactoryId (const juce::String& factoryPart) const { return factoryPart == getId().toString(); }

    /** id + "." + item id of every mono item, in registration order. */
    juce::StringArray getFactoryPaths() const;

    /** The node of the tree's "FactoryPath", built for the network given (or
        this factory's own when none is given): the polyphonic item first when
        asked for, else the mono one; null when the factory part is not this
        factory's id or no item has the node part. */
    NodeBase* createNode (juce::ValueTree tree, bool createPolyIfAvailable, DspNetwork* forNetwork = nullptr) const;

    bool isEmpty() const noexcept { return monoNodes.isEmpty() && polyNodes.isEmpty(); }

    DspNetwork* getNetwork() const noexcept;

    /** Appends an item to the mono or the polyphonic list. */
    void registerNode (Item item) { monoNodes.add (std::move (item)); }
    void registerPolyNode (Item item) { polyNodes.add (std::move (item)); }

    /** An item whose id is made once, from the text, and kept. */
    template <class NodeType>
    static Item makeItem (const char* nodeId, std::function<void (NodeBase*)> postCreate = {})
    {
        return { [] (DspNetwork* n, juce::ValueTree t) -> NodeBase* { return new NodeType (n, t); },
                 [nodeId] { return juce::Identifier (nodeId); },
                 std::move (postCreate) };
    }

private:
    juce::Array<Item> monoNodes, polyNodes;
    juce::WeakReference<DspNetwork> network;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeFactory)
    JUCE_DECLARE_NON_COPYABLE (NodeFactory)
};

/** A factory of the fixed list with its id; its items come from the node families. */
class NamedNodeFactory : public NodeFactory
{
public:
    NamedNodeFactory (DspNetwork* owner, const char* factoryId) : NodeFactory (owner), id (factoryId) {}
    juce::Identifier getId() const override { return id; }

private:
    const juce::Identifier id;
};

namespace core { struct Factory : NamedNodeFactory { explicit Factory (DspNetwork* n); }; }
namespace math { struct Factory : NamedNodeFactory { explicit Factory (DspNetwork* n); }; }
namespace routing { struct Factory : NamedNodeFactory { explicit Factory (DspNetwork* n); }; }
namespace analyse { struct Factory : NamedNodeFactory { explicit Factory (DspNetwork* n); }; }
namespace fx { struct Factory : NamedNodeFactory { explicit Factory (DspNetwork* n); }; }
namespace dynamics { struct Factory : NamedNodeFactory { explicit Factory (DspNetwork* n); }; }
namespace filters { struct Factory : NamedNodeFactory { explicit Factory (DspNetwork* n); }; }
namespace stk { struct StkFactory : NamedNodeFactory { explicit StkFactory (DspNetwork* n); }; }

namespace meta
{
/** The one factory of the composite networks, shared by every network of
    the process: made on first use, never destroyed before the process ends.
    Its items are registered at start-up, before any network exists; it
    builds nodes for the network that asks (createNode's network). */
struct Factory : NamedNodeFactory
{
    static Factory& getInstance();

    /** "meta", and "custom" too: a network that was unfrozen names its
        pre-built parts as compiled custom nodes. */
    bool servesFactoryId (const juce::String& factoryPart) const override;

private:
    Factory();
};
} // namespace meta

/** The factories a network owns, in the order it asks them: container,
    core, math, routing, analyse, fx, dynamics, filters, stk. */
void createNetworkFactories (DspNetwork* network, juce::OwnedArray<NodeFactory>& factories);

} // namespace nodeloom
