/*
 * Shows a script floating tile by handing the component's whole description to a FloatingTile.
 * Construction, the property changes that matter to the panel and an enabled value update end in
 * setContentFromDescription, which reads the description from the model and sets the content anew.
 * checkData stands beside that path: it writes to the console about bad data and doesn't stop the
 * rebuild.
 */
#include "interface/script_view/FloatingTileWrapper.h"

#include "interface/floating_tiles/FloatingTileContainer.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "interface/script_view/ScriptContentComponent.h"

namespace orva::ScriptCreatedComponentWrappers
{

namespace
{

using SFT = ScriptingApi::ScriptFloatingTile;
using SC = ScriptingApi::Content::ScriptComponent;

// A tile outside a container has no layout to refresh, so null is an ordinary case here.
void refreshParentContainer (FloatingTile& tile)
{
    if (auto* container = tile.getParentContainer())
        container->refreshLayout();
}

} // namespace

FloatingTileWrapper::FloatingTileWrapper (ScriptContentComponent& h, int i) : ScriptCreatedComponentWrapper (h, i)
{
    auto* sft = getScriptFloatingTile();

    if (sft == nullptr)
        return;

    auto* tile = new FloatingTile (getHost().getEngine(), nullptr, juce::var::undefined());
    // Set first, because setContentFromDescription gets the tile through getFloatingTile and would
    // otherwise return without building a panel.
    setComponent (tile);
    tile->setName (sft->getName().toString());
    tile->setOpaque (false);

    checkData (sft->getScriptObjectPropertyByIndex (SFT::Data));
    setContentFromDescription();
    refreshParentContainer (*tile);
}

void FloatingTileWrapper::setContentFromDescription()
{
    auto* tile = getFloatingTile();
    auto* sft = getScriptFloatingTile();

    if (tile == nullptr || sft == nullptr)
        return;

    const auto description = sft->getDescriptionForView();
    const auto type = description.getProperty ("Type", {}).toString();

    tile->setContent (description);

    // The factory shows a spacer for a type it doesn't know.
    auto* panel = tile->getCurrentFloatingPanel();

    // Compared after the content is set, since a panel with another identifier is the sign of the
    // spacer. The validity test comes before an Identifier is made from the script's text.
    if (type.isNotEmpty() && juce::Identifier::isValidIdentifier (type) && panel != nullptr
        && panel->getIdentifierForBaseClass() != juce::Identifier (type))
        getHost().writeToConsole (sft->getName().toString() + ": \"" + type.substring (0, 100)
                                  + "\" is no panel type, so the tile shows a spacer");
}

void FloatingTileWrapper::checkData (const juce::var& data)
{
    auto* sft = getScriptFloatingTile();

    if (sft == nullptr || ! data.isString())
        return;

    const auto parsed = BoundedParsing::parseJson (data.toString());

    // The text "[1, 2]" parses without an error but is an array, so it has no dynamic object and
    // is reported too. A value that isn't a string has left above unchecked.
    if (parsed.error.isNotEmpty() || parsed.value.getDynamicObject() == nullptr)
        getHost().writeToConsole (sft->getName().toString() + ": the \"Data\" of the tile is no JSON object ("
                                  + (parsed.error.isNotEmpty() ? parsed.error.substring (0, 200) : juce::String ("not an object"))
                                  + "), so the panel keeps its description");
}

void FloatingTileWrapper::applyProperty (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::applyProperty (propertyIndex, newValue);

    auto* tile = getFloatingTile();

    if (tile == nullptr || tile->getCurrentFloatingPanel() == nullptr)
        return;

    switch (propertyIndex)
    {
        case SFT::Data:
            // The check uses newValue while the rebuild reads the model, so the model must hold
            // the new data already.
            checkData (newValue);
            setContentFromDescription();
            break;
        case SC::BgColour:
        case SC::ItemColour:
        case SC::ItemColour2:
        case SC::TextColour:
        case SFT::ContentType:
        case SFT::Font:
        case SFT::FontSize:
            setContentFromDescription();
            break;
        default:
            break;
    }
}

void FloatingTileWrapper::applyValue (const juce::var&)
{
    auto* tile = getFloatingTile();
    auto* sft = getScriptFloatingTile();

    // The value itself isn't used: it serves as a signal to rebuild the panel, and with
    // UpdateAfterInit off it is ignored.
    if (tile == nullptr || sft == nullptr || ! (bool) sft->getScriptObjectPropertyByIndex (SFT::UpdateAfterInit))
        return;

    setContentFromDescription();
    refreshParentContainer (*tile);
}

} // namespace orva::ScriptCreatedComponentWrappers
