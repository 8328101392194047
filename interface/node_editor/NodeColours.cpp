/*
 * Resolves a node's tint by climbing its tree until a stored colour is visible, with the parsing
 * left to the script API.
 */
#include "interface/node_editor/NodeColours.h"

#include "engine/node_graph/NodeGraph.h"
#include "engine/scripting/content/ScriptingContent.h"

namespace nodeloom
{
namespace NodeColours
{

juce::Colour colourFromVar (const juce::var& value)
{
    return orva::ScriptingApi::Content::colourFromVar (value);
}

juce::Colour findNodeColour (const juce::ValueTree& nodeTree)
{
    // The parent check also ends the walk on a detached tree, whose own colour is not read.
    for (auto t = nodeTree; t.isValid() && t.getParent().isValid() && ! t.hasType (PropertyIds::Network); t = t.getParent())
    {
        if (t.hasProperty (PropertyIds::NodeColour))
        {
            const auto c = colourFromVar (t[PropertyIds::NodeColour]);

            if (c.getAlpha() != 0)
                return c;
        }
    }

    return juce::Colour ((juce::uint32) 0);
}

} // namespace NodeColours
} // namespace nodeloom
