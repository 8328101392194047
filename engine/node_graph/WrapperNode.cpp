/*
 * Builds a node's exported type name and works out the box it takes on the canvas from its
 * parameter count and the size of its extra display.
 */
#include "engine/node_graph/WrapperNode.h"

namespace nodeloom
{

juce::String WrapperNode::getExportTypeName (bool outerClass) const
{
    auto name = NodeBase::getExportTypeName (outerClass);

    if (data.getChildWithName (PropertyIds::ModulationTargets).getNumChildren() > 0)
        return "wrap::mod<" + name + ">";

    return name;
}

juce::Rectangle<int> WrapperNode::getPositionInCanvas (juce::Point<int> topLeft) const
{
    const int n = getNumParameters();
    const int extraWidth = getExtraWidth();
    const int extraHeight = getExtraHeight();

    int columns = 0;

    if (n > 0)
    {
        // The largest divisor up to 5 wins, so every row is full: 6 parameters give 3 columns,
        // while 7 give an empty box.
        if (n % 5 == 0)      columns = 5;
        else if (n % 4 == 0) columns = 4;
        else if (n % 3 == 0) columns = 3;
        else if (n % 2 == 0) columns = 2;
        else if (n == 1)     columns = 1;
        else                 return {};
    }

    int width = 0, height = 0;

    if (columns == 0)
    {
        width = juce::jmax (extraWidth, 256) + 20;
        height = extraHeight + 44;
    }
    else
    {
        // With 6 parameters and no extra display there are 2 rows, so width is 320 and height 24 +
        // 132 + 20 = 176.
        const int rows = (n + columns - 1) / columns;
        width = juce::jmax (juce::jmin (n, columns) * 100, extraWidth) + 20;
        height = extraHeight + 24 + rows * 66 + 20;
    }

    width = juce::jmax (0, width);
    height = juce::jmax (0, height);

    const auto bounds = getBoundsToDisplay ({ -10, -10, width, height });
    return { topLeft.x, topLeft.y, bounds.getWidth(), bounds.getHeight() };
}

} // namespace nodeloom
