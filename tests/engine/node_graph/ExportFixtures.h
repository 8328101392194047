/*
 * Builds a fixed list of small node networks as value trees, in memory and without a running
 * engine. exportNode makes one node with its parameters and children, exportLink makes the entry
 * that ties a modulation source or macro to a parameter, and exportFixtures nests their results
 * into complete roots. The test walks the list, restores a copy of a root as a live network and
 * looks up the exported class by the fixture's id.
 */
#pragma once

// The networks that are exported as source at build time, compiled against
// the node library rig (test-tools/export-rig) and rendered beside the
// networks themselves. The root's id names the exported class.

#include <vector>

#include "engine/node_graph/NodeGraph.h"

namespace orva::test::exported
{

namespace ids = nodeloom::PropertyIds;

// The id is written twice by hand, here and as the root's ID, and the two have to agree. The
// polyphonic flag makes the test host the network in a synthesiser and render eight voices instead
// of one.
struct Fixture
{
    juce::String id;
    juce::ValueTree root;
    bool polyphonic = false;
};

// Values become Parameter children that carry just ID and Value, with no range, while properties
// such as NumChannels go on the node itself. An empty list leaves its group out altogether.
inline juce::ValueTree exportNode (const juce::String& path, const juce::String& id, std::initializer_list<juce::ValueTree> children = {},
                                   std::initializer_list<std::pair<const char*, double>> values = {},
                                   std::initializer_list<std::pair<const char*, juce::var>> properties = {})
{
    juce::ValueTree t (ids::Node);
    t.setProperty (ids::ID, id, nullptr);
    t.setProperty (ids::FactoryPath, path, nullptr);

    for (const auto& [name, value] : properties)
        t.setProperty (name, value, nullptr);

    if (values.size() > 0)
    {
        juce::ValueTree parameters (ids::Parameters);

        for (const auto& [name, value] : values)
        {
            juce::ValueTree p (ids::Parameter);
            p.setProperty (ids::ID, name, nullptr);
            p.setProperty (ids::Value, value, nullptr);
            parameters.appendChild (p, nullptr);
        }

        t.appendChild (parameters, nullptr);
    }

    if (children.size() > 0)
    {
        juce::ValueTree nodes (ids::Nodes);

        // A value tree is a shared handle with one parent, so a child passed in must not belong to
        // another tree yet.
        for (const auto& c : children)
            nodes.appendChild (c, nullptr);

        t.appendChild (nodes, nullptr);
    }

    return t;
}

// The type decides the role: ModulationTarget under a modulation source, Connection under a macro
// parameter.
inline juce::ValueTree exportLink (const juce::Identifier& type, const juce::String& nodeId, const juce::String& parameterId,
                                   double min, double max, const juce::String& converter = {})
{
    juce::ValueTree c (type);
    c.setProperty (ids::NodeId, nodeId, nullptr);
    c.setProperty (ids::ParameterId, parameterId, nullptr);
    c.setProperty (ids::MinValue, min, nullptr);
    c.setProperty (ids::MaxValue, max, nullptr);
    c.setProperty (ids::OpType, "SetValue", nullptr);

    if (converter.isNotEmpty())
        c.setProperty (ids::Converter, converter, nullptr);

    return c;
}

inline std::vector<Fixture> exportFixtures()
{
    std::vector<Fixture> list;

    list.push_back ({ "chain_gains", exportNode ("container.chain", "chain_gains", {
        exportNode ("core.gain", "g1", {}, { { "Gain", -6.0 } }),
        exportNode ("core.gain", "g2", {}, { { "Gain", -3.5 }, { "Smoothing", 0.0 } }) }) });

    list.push_back ({ "split_gains", exportNode ("container.split", "split_gains", {
        exportNode ("core.gain", "a", {}, { { "Gain", -6.0 } }),
        exportNode ("core.gain", "b", {}, { { "Gain", -12.0 } }) }) });

    list.push_back ({ "multi_gains", exportNode ("container.multi", "multi_gains", {
        exportNode ("core.gain", "left", {}, { { "Gain", -6.0 } }, { { "NumChannels", 1 } }),
        exportNode ("core.gain", "right", {}, { { "Gain", -1.0 } }, { { "NumChannels", 1 } }) }) });

    // A ramp of 50 ms in a modulation chain drives the gain after it.
    auto ramp = exportNode ("core.ramp", "lfo", {}, { { "PeriodTime", 50.0 } });
    juce::ValueTree targets (ids::ModulationTargets);
    // The link finds its target by id alone, so "level" can be named before that gain is made
    // below. Rename both together.
    targets.appendChild (exportLink (ids::ModulationTarget, "level", "Gain", -24.0, 0.0), nullptr);
    ramp.appendChild (targets, nullptr);
    list.push_back ({ "modchain_ramp", exportNode ("container.chain", "modchain_ramp", {
        exportNode ("container.modchain", "mods", { ramp }),
        exportNode ("core.gain", "level", {}, { { "Smoothing", 0.0 } }) }) });

    // A macro at 0.5 sets one gain through a converter and another through its range.
    auto macro = exportNode ("container.chain", "macro_converter", {
        exportNode ("core.gain", "vol", {}, { { "Smoothing", 0.0 } }),
        exportNode ("core.gain", "trim", {}, { { "Smoothing", 5.0 } }) });
    // Built by hand because a macro needs its own range and connections, which exportNode does not
    // write.
    juce::ValueTree p (ids::Parameter), connections (ids::Connections);
    p.setProperty (ids::ID, "Volume", nullptr);
    p.setProperty (ids::MinValue, 0.0, nullptr);
    p.setProperty (ids::MaxValue, 1.0, nullptr);
    p.setProperty (ids::Value, 0.5, nullptr);
    connections.appendChild (exportLink (ids::Connection, "vol", "Gain", -100.0, 0.0, "Gain2Decibel"), nullptr);
    connections.appendChild (exportLink (ids::Connection, "trim", "Gain", -12.0, 0.0), nullptr);
    p.appendChild (connections, nullptr);
    // No values were passed for this root, so the Parameters group does not exist until this call
    // creates it.
    macro.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (p, nullptr);
    list.push_back ({ "macro_converter", macro });

    // In tree order 0.4 becomes 0.4 * 0.5 + 0.1 = 0.3. The other order would give 0.25, so a swap
    // shows in the samples.
    list.push_back ({ "frame_math", exportNode ("container.chain", "frame_math", {
        exportNode ("container.frame2_block", "frame", {
            exportNode ("math.mul", "half", {}, { { "Value", 0.5 } }),
            exportNode ("math.add", "offset", {}, { { "Value", 0.1 } }) }) }) });

    list.push_back ({ "poly_gain", exportNode ("container.chain", "poly_gain", {
        exportNode ("core.gain", "voice_gain", {}, { { "Gain", -3.0 } }) }), true });

    return list;
}

} // namespace orva::test::exported
