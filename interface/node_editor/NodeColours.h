#pragma once

// The colour a node is tinted with: its own "NodeColour", else that of the
// nearest enclosing container that has a visible one.

#include <juce_graphics/juce_graphics.h>

namespace nodeloom
{
namespace NodeColours
{

/** A stored colour: an integer as it is, "0x..." text by its hexadecimal
    digits, other text by its leading decimal number; anything else 0. The
    scripts' colour reading (orva::ScriptingApi::Content::colourFromVar) is the same rule. */
juce::Colour colourFromVar (const juce::var& value);

/** The first colour with a non-zero alpha on the node's tree or the trees
    above it; the network's own tree (and anything above it) is never read.
    Transparent black when none has one. */
juce::Colour findNodeColour (const juce::ValueTree& nodeTree);

} // namespace NodeColours
} // namespace nodeloom
