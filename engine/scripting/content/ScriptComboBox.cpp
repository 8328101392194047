// The drop-down list of a scripted interface.

#include "engine/scripting/content/ScriptComboBox.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/content/PropertyEditorRegistry.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingApi
{

// Keeps the choices of a drop-down list as one text with a line per item, and derives the rest
// from it. getItemList() splits the text anew on each call, and getItemText() uses the value as a
// position in that list, counted from 1. Whoever changes the text must keep "max" in step: the
// property setter counts the lines, addItem() adds one.
ScriptComboBox::ScriptComboBox (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, content, componentName)
{
    addPropertyId ("items", MultilineEditor);
    addPropertyId ("fontName", ChoiceEditor);
    addPropertyId ("fontSize", SliderEditor, 1.0, 200.0, 1.0);
    addPropertyId ("fontStyle", ChoiceEditor);
    addPropertyId ("enableMidiLearn", ToggleEditor);
    // Makes setPropertiesFromJSON() apply "items" before the other properties. Setting it
    // overwrites "max", so a "max" in the same JSON has to come later to win.
    priorityProperties.add (getIdFor (Items));

    setDefaultValue (X, x);
    setDefaultValue (Y, y);
    setDefaultValue (Width, 128);
    setDefaultValue (Height, 32);
    setDefaultValue (Items, "");
    setDefaultValue (FontStyle, "plain");
    setDefaultValue (FontSize, 13.0);
    setDefaultValue (FontName, "Default");
    setDefaultValue (DefaultValue, 1);
    setDefaultValue (Min, 1.0);
    setDefaultValue (EnableMidiLearn, false);

    handleDefaultDeactivatedProperties();
    // Runs the setter on the stored items once, so that "max" fits them from the start.
    initInternalPropertyFromValueTreeOrDefault (Items);

    addFunction1 ("addItem", notOnAudioThread, [] (ApiClass* o, juce::var text)
    {
        static_cast<ScriptComboBox*> (static_cast<ConstScriptingObject*> (o))->addItem (text.toString());
        return juce::var::undefined();
    });
    addFunction ("getItemText", notOnAudioThread, [] (ApiClass* o) { return juce::var (static_cast<ScriptComboBox*> (static_cast<ConstScriptingObject*> (o))->getItemText()); });
}

ScriptComboBox::~ScriptComboBox() = default;

juce::StringArray ScriptComboBox::getItemList() const
{
    juce::StringArray items;
    items.addTokens (getScriptObjectPropertyByIndex (Items).toString(), "\n", "");
    // Empty lines go, but lines of spaces stay: "A", an empty line and "B" make two items. This
    // also drops the leading break that addItem() writes when the text was empty.
    items.removeEmptyStrings (false);
    return items;
}

void ScriptComboBox::addItem (const juce::String& text)
{
    // With the item "A" and a "max" of 1, adding "B" gives two lines and a "max" of 2.
    const auto items = getScriptObjectPropertyByIndex (Items).toString() + "\n" + text.substring (0, maxItemLength);
    const int previousMax = ApiHelpers::toInt (getScriptObjectPropertyByIndex (Max));

    setScriptObjectProperty (Items, items, juce::sendNotification);
    setScriptObjectProperty (Min, 1, juce::dontSendNotification);
    setScriptObjectProperty (Max, previousMax + 1, juce::dontSendNotification);
}

juce::String ScriptComboBox::getItemText() const
{
    const auto items = getItemList();
    const int v = ApiHelpers::toInt (getValue());
    // For the items "A" and "B", the value 2 reads items[1], "B"; 0 and 3 are outside the list and
    // give an empty text.
    return v >= 1 && v <= items.size() ? items[v - 1] : juce::String();
}

juce::StringArray ScriptComboBox::getFontOptions (const juce::Identifier& id, MainController* mc)
{
    juce::StringArray options;

    // Compares with the property name rather than with an index of this class, because another
    // component type has its own index for the same property.
    if (id == juce::Identifier ("fontName"))
    {
        options.addArray ({ "Default", "Oxygen", "Source Code Pro" });

        // Without a main controller the list holds just the built-in names and the fonts of the
        // system.
        if (mc != nullptr)
            mc->fillWithCustomFonts (options);

        options.addArray (juce::Font::findAllTypefaceNames());
    }
    else if (id == juce::Identifier ("fontStyle"))
    {
        options = juce::Font ("Arial", 13.0f, juce::Font::plain).getAvailableStyles();
    }

    return options;
}

juce::StringArray ScriptComboBox::getOptionsFor (const juce::Identifier& id)
{
    if (id == getIdFor (FontName) || id == getIdFor (FontStyle))
    {
        auto* owner = getScriptProcessor();
        return getFontOptions (id, owner != nullptr ? owner->getMainControllerForScripting() : nullptr);
    }

    return ScriptComponent::getOptionsFor (id);
}

void ScriptComboBox::resetValueToDefault()
{
    setValue ((double) ApiHelpers::toInt (getScriptObjectPropertyByIndex (DefaultValue))); // whole, but a double as restored
}

void ScriptComboBox::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    if (id == getIdFor (Items))
    {
        // Stored before the count, since getItemList() reads the property back and would otherwise
        // count the old lines.
        setScriptObjectProperty (Items, newValue, juce::dontSendNotification);
        setScriptObjectProperty (Max, getItemList().size(), juce::dontSendNotification);
    }

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue, notify);
}

void ScriptComboBox::handleDefaultDeactivatedProperties()
{
    ScriptComponent::handleDefaultDeactivatedProperties();
    // Both limits follow from the items, so they aren't offered for editing. The base call comes
    // first because it hides "isPluginParameter", which is shown again below.
    deactivatedProperties.addIfNotAlreadyThere (getIdFor (Max));
    deactivatedProperties.addIfNotAlreadyThere (getIdFor (Min));
    deactivatedProperties.removeAllInstancesOf (getIdFor (IsPluginParameter));
}

juce::Array<std::pair<int, juce::var>> ScriptComboBox::getLinkProperties() const
{
    auto list = ScriptComponent::getLinkProperties();
    // Undefined stands for "copy from the target", so a linked list takes over the target's items
    // as well as its limits.
    list.add ({ Items, juce::var::undefined() });
    return list;
}

} // namespace orva::ScriptingApi
