#pragma once

// The node class of everything that is not a container: one implementation
// object does its DSP work; the wrapper gives it its box and its type name.

#include "engine/node_graph/ModulationSourceNode.h"
#include "engine/node_graph/OrvaDspBase.h"

namespace nodeloom
{

/** A leaf node. Subclasses give the DSP operations (usually by forwarding
    them to an implementation object) and the size of their extra display. */
class WrapperNode : public ModulationSourceNode
{
public:
    WrapperNode (DspNetwork* parentNetwork, juce::ValueTree nodeTree) : ModulationSourceNode (parentNetwork, nodeTree) {}

    /** The node base's name; "wrap::mod<" name ">" once "ModulationTargets" has a child. */
    juce::String getExportTypeName (bool outerClass = false) const override;

    /** The parameter knobs in columns (5, 4, 3, 2 or 1 when it divides their
        count) below the extra display; an empty box for a count without a
        column rule (7, 11, ...). */
    juce::Rectangle<int> getPositionInCanvas (juce::Point<int> topLeft) const override;

    virtual int getExtraWidth() const { return 0; }
    virtual int getExtraHeight() const { return 0; }

    /** The display below the knobs, owned by the caller; null without one. Message thread. */
    virtual ExtraDisplay* createExtraComponent() { return nullptr; }
};

} // namespace nodeloom
