/*
 * Looks up the script processor of the surrounding interface once, on construction, and from then
 * on stores properties and lays out columns. The special property ids continue the base class's
 * numbering, so the property methods pass lower indexes on to the base class and answer the rest
 * themselves.
 */
#include "components/floating_tiles/panels/SampleMapBrowser.h"

#include "components/floating_tiles/FloatingTile.h"

namespace orva {

SampleMapBrowser::SampleMapBrowser (FloatingTile* parent) : FloatingTileContent (parent)
{
    // Starts at the tile itself and stops at the nearest host, even if that one returns nullptr.
    // The tile must already sit inside the interface, as the search is not repeated.
    for (juce::Component* c = parent; c != nullptr; c = c->getParentComponent())
    {
        if (auto* host = dynamic_cast<ScriptInterfaceHost*> (c))
        {
            connectedProcessor = host->getInterfaceProcessor();
            break;
        }
    }

    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xf8000000));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xff90ffb1));
}

SampleMapBrowser::~SampleMapBrowser() = default;

juce::var SampleMapBrowser::toDynamicObject() const
{
    auto obj = FloatingTileContent::toDynamicObject();

    if (samplerId.isNotEmpty())
        storePropertyInObject (obj, SamplerId, samplerId);

    if (! sampleList.isEmpty())
        storePropertyInObject (obj, SampleList, juce::var (sampleList));

    return obj;
}

juce::var SampleMapBrowser::getDefaultProperty (int index) const
{
    if (index < (int) numPropertyIds)
        return FloatingTileContent::getDefaultProperty (index);

    switch (index)
    {
        case SamplerId: return juce::String();
        case SampleList: return juce::var (juce::Array<juce::var>());
        default: return {};
    }
}

juce::Identifier SampleMapBrowser::getDefaultablePropertyId (int index) const
{
    if (index < (int) numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    switch (index)
    {
        case SamplerId: return "SamplerId";
        case SampleList: return "SampleList";
        default: return {};
    }
}

void SampleMapBrowser::resized()
{
    const auto n = columns.size();

    if (n == 0)
        return;

    // The division drops the remainder: a width of 400 with three columns gives w = 133, so they
    // start at 3, 136 and 269, each 127 wide. Below w = 6 the width is held at 0.
    const auto w = getWidth() / n;

    for (int i = 0; i < n; ++i)
        columns[i]->setBounds (3 + i * w, 3, juce::jmax (0, w - 6), juce::jmax (0, getHeight() - 6));
}

void SampleMapBrowser::paint (juce::Graphics& g)
{
    g.fillAll (getColourHolder().getColour (ColourHolder::bgColour));
}

} // namespace orva
