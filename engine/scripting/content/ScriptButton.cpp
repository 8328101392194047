// The button of a scripted interface: filmstrip, radio groups and popup data.

#include "engine/scripting/content/ScriptButton.h"

#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/content/PropertyEditorRegistry.h"
#include "engine/scripting/content/ScriptImage.h"

namespace orva::ScriptingApi
{

namespace
{
// Adds a filmstrip, popup data and a fixed choice of visible properties to the component base. A
// filmstrip name passes through setScriptObjectPropertyWithChangeMessage(), which swaps the pool
// image held here, and then on to the base, which stores it. Popup data takes another way: it is
// kept in members, outside the property tree, so it isn't stored with the interface.
const char* const buttonDefaultSkin = "Use default skin";
}

// The ids go in first, in the order of the enum, since hiding a property and setting a default
// both look the id up by its index.
ScriptButton::ScriptButton (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, content, componentName)
{
    addPropertyId ("filmstripImage", FileEditor);
    addPropertyId ("numStrips");
    addPropertyId ("isVertical", ToggleEditor);
    addPropertyId ("scaleFactor");
    addPropertyId ("radioGroup");
    addPropertyId ("isMomentary", ToggleEditor);
    addPropertyId ("enableMidiLearn", ToggleEditor);

    handleDefaultDeactivatedProperties();

    setDefaultValue (X, x);
    setDefaultValue (Y, y);
    setDefaultValue (Width, 128);
    setDefaultValue (Height, 28);
    setDefaultValue (FilmstripImage, "");
    setDefaultValue (NumStrips, "2");
    setDefaultValue (IsVertical, true);
    setDefaultValue (ScaleFactor, 1.0);
    setDefaultValue (RadioGroup, 0);
    setDefaultValue (IsMomentary, 0);
    setDefaultValue (EnableMidiLearn, true);

    // Sends a stored file name through the setter once, so that the image is loaded for a button
    // made from a stored interface.
    initInternalPropertyFromValueTreeOrDefault (FilmstripImage);

    addFunction2 ("setPopupData", notOnAudioThread, [] (ApiClass* o, juce::var layout, juce::var position)
    {
        static_cast<ScriptButton*> (static_cast<ConstScriptingObject*> (o))->setPopupData (layout, position);
        return juce::var::undefined();
    });
}

ScriptButton::~ScriptButton()
{
    image.clear();
}

void ScriptButton::setPopupData (const juce::var& layout, const juce::var& position)
{
    // A deep copy, so later changes the script makes to its own object don't reach the popup. It
    // is taken before the position is checked and stays even when the position is refused.
    popupLayout = layout.clone();

    auto result = juce::Result::ok();
    popupPosition = ApiHelpers::getIntRectangleFromVar (position, &result);

    if (result.failed())
        throw juce::String ("position must be an array with this structure: [x, y, w, h]");
}

juce::StringArray ScriptButton::getOptionsFor (const juce::Identifier& id)
{
    if (id == getIdFor (FilmstripImage))
    {
        juce::StringArray options { "Load new File", buttonDefaultSkin };
        options.addArray (ScriptImage::getImagePoolReferences (getScriptProcessor()));
        return options;
    }

    return ScriptComponent::getOptionsFor (id);
}

void ScriptButton::resetValueToDefault()
{
    setValue ((double) ApiHelpers::toInt (getScriptObjectPropertyByIndex (DefaultValue))); // whole, but a double as restored
}

void ScriptButton::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    if (id == getIdFor (FilmstripImage))
    {
        const auto text = newValue.toString();
        // The old image is released before the new one is requested, so a name that can't be
        // loaded doesn't leave the previous filmstrip showing.
        image.clear();

        if (text.isNotEmpty() && text != buttonDefaultSkin)
        {
            setScriptObjectProperty (FilmstripImage, newValue, juce::dontSendNotification);
            image = ScriptImage::loadPoolImage (getScriptProcessor(), text);
        }
        else
        {
            setScriptObjectProperty (FilmstripImage, "", juce::dontSendNotification);
        }
    }

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue, notify);
}

void ScriptButton::handleDefaultDeactivatedProperties()
{
    // The base hides "isPluginParameter", so its call has to come before the removal below. This
    // runs again whenever a link is removed, hence addIfNotAlreadyThere().
    ScriptComponent::handleDefaultDeactivatedProperties();
    deactivatedProperties.addIfNotAlreadyThere (getIdFor (Min));
    deactivatedProperties.addIfNotAlreadyThere (getIdFor (Max));
    deactivatedProperties.removeAllInstancesOf (getIdFor (IsPluginParameter));
}

} // namespace orva::ScriptingApi
