/*
 * Gathers one record per math operation, sorts the records by id and moves their items into the
 * factory, so the order of the push_back calls doesn't decide the order of registration.
 */
#include "engine/node_graph/MathNodes.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/OrvaDspNodeBase.h"

namespace nodeloom
{
namespace math
{

namespace
{
struct Registration
{
    juce::String id;
    NodeFactory::Item mono;
    // Empty for an operation without a 256-voice item; registration then adds the mono item alone.
    std::optional<NodeFactory::Item> poly;
};

template <class Op>
Registration monoOnly()
{
    return { Op::id, NodeFactory::makeItem<OrvaDspNodeBase<OpNode<Op, 1>>> (Op::id), std::nullopt };
}

template <class Op>
Registration monoAndVoices()
{
    auto r = monoOnly<Op>();
    // Takes the same id as the mono item; the two differ in the voice count given to OpNode.
    r.poly = NodeFactory::makeItem<OrvaDspNodeBase<OpNode<Op, numPolyVoices>>> (Op::id);
    return r;
}
} // namespace

void registerMathNodes (NodeFactory& f)
{
    using namespace Operations;

    // Collected before anything is registered, because the sort needs every id first.
    std::vector<Registration> list;
    list.push_back (monoAndVoices<mul>());
    list.push_back (monoAndVoices<add>());
    list.push_back (monoOnly<clear>());
    list.push_back (monoAndVoices<sub>());
    list.push_back (monoAndVoices<div>());
    list.push_back (monoAndVoices<tanh>());
    list.push_back (monoAndVoices<clip>());
    list.push_back (monoOnly<sin>());
    list.push_back (monoOnly<pi>());
    list.push_back (monoOnly<sig2mod>());
    list.push_back (monoOnly<abs>());
    list.push_back (monoOnly<square>());
    list.push_back (monoOnly<sqrt>());
    list.push_back (monoOnly<pow>());

    // Listed by id, case-blind, digit runs by their number.
    std::sort (list.begin(), list.end(), [] (const Registration& a, const Registration& b) { return a.id.compareNatural (b.id, false) < 0; });

    // A non-const reference, since the items are moved out and the records are spent afterwards.
    for (auto& r : list)
    {
        // Six of the fourteen operations hold a 256-voice item, so the loop makes 6 + 14 = 20
        // registrations.
        if (r.poly.has_value())
            f.registerPolyNode (std::move (*r.poly));

        f.registerNode (std::move (r.mono));
    }
}

} // namespace math
} // namespace nodeloom
