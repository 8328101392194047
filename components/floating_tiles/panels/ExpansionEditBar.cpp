/*
 * Paints a bar in one flat dark grey.
 */
#include "components/floating_tiles/panels/ExpansionEditBar.h"

#include "components/floating_tiles/FloatingTile.h"

namespace orva {

ExpansionEditBar::ExpansionEditBar (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    // An opaque component gets nothing drawn behind it, so paint() has to cover its whole area.
    setOpaque (true);
}

ExpansionEditBar::~ExpansionEditBar() = default;

juce::Identifier ExpansionEditBar::getPanelId()
{
    static const juce::Identifier id ("ExpansionEditBar");
    return id;
}

void ExpansionEditBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff333333));
}

} // namespace orva
