// A text of a scripted interface: its value is its text.

#include "engine/scripting/content/ScriptLabel.h"

#include "engine/scripting/content/PropertyEditorRegistry.h"
#include "engine/scripting/content/ScriptComboBox.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingApi
{

// Makes the "text" property of a label serve as its value, so that reading, writing, resetting,
// exporting and restoring the value all end at that property. setValue() is the gate: it takes
// strings, stores them silently and triggers an asynchronous update; resets, restores and changes
// of the property pass through it. The constructor has to add the property ids in the order of the
// Properties enum before it sets their defaults, because the defaults are addressed by index.
ScriptLabel::ScriptLabel (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, content, componentName)
{
    addPropertyId ("fontName", ChoiceEditor);
    addPropertyId ("fontSize", SliderEditor, 1.0, 200.0, 1.0);
    addPropertyId ("fontStyle", ChoiceEditor);
    addPropertyId ("alignment", ChoiceEditor);
    addPropertyId ("editable", ToggleEditor);
    addPropertyId ("multiline", ToggleEditor);

    setDefaultValue (X, x);
    setDefaultValue (Y, y);
    setDefaultValue (Width, 128);
    setDefaultValue (Height, 28);
    setDefaultValue (SaveInPreset, false);
    // A new label shows its own component name until a text is set.
    setDefaultValue (Text, componentName.toString());
    setDefaultValue (BgColour, (juce::int64) 0);
    setDefaultValue (ItemColour, (juce::int64) 0);
    setDefaultValue (TextColour, (juce::int64) 0xFFFFFFFF);
    setDefaultValue (FontName, "Arial");
    setDefaultValue (FontSize, 13.0);
    setDefaultValue (FontStyle, "plain");
    setDefaultValue (Alignment, "centred");
    setDefaultValue (Editable, true);
    setDefaultValue (Multiline, false);

    handleDefaultDeactivatedProperties();
    initInternalPropertyFromValueTreeOrDefault (Text);

    // The base's value is never read: a label's value is its text.
    ScriptComponent::setValue ("internal");

    addFunction1 ("setEditable", notOnAudioThread, [] (ApiClass* o, juce::var editable)
    {
        static_cast<ScriptLabel*> (static_cast<ConstScriptingObject*> (o))->setEditable ((bool) editable);
        return juce::var::undefined();
    });
}

ScriptLabel::~ScriptLabel() = default;

void ScriptLabel::setEditable (bool shouldBeEditable)
{
    auto* content = getParentContent();

    // A missing content counts as closed: the call reports an error and leaves the property as it
    // was.
    if (content == nullptr || ! content->isAllowedToCreateComponents())
        return reportScriptError ("the editable state of a label can't be changed after onInit()");

    setScriptObjectProperty (Editable, shouldBeEditable, juce::dontSendNotification);
}

juce::var ScriptLabel::getValue() const
{
    return getScriptObjectPropertyByIndex (Text);
}

// Numbers, objects and void are dropped without an error, and the old text stays. The text is
// stored silently because the asynchronous update, not a property message, tells of it.
void ScriptLabel::setValue (const juce::var& newValue)
{
    if (! newValue.isString())
        return;

    setScriptObjectProperty (Text, newValue, juce::dontSendNotification);
    triggerAsyncUpdate();
}

void ScriptLabel::resetValueToDefault()
{
    // The reset gives an empty text, not the component name that the constructor set as the
    // default.
    setValue (juce::String());
}

void ScriptLabel::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify)
{
    // toString() comes first, so a number given as the property becomes text: 12 is shown as "12",
    // whereas setValue (12) would be ignored. The base then stores and announces what it was
    // given.
    if (id == getIdFor (Text))
        setValue (newValue.toString());

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue, notify);
}

juce::ValueTree ScriptLabel::exportAsValueTree() const
{
    auto v = ScriptComponent::exportAsValueTree();
    // Written after the base's export, so the text replaces whatever "value" the base put there.
    v.setProperty ("value", getValue().toString(), nullptr);
    return v;
}

void ScriptLabel::restoreFromValueTree (const juce::ValueTree& v)
{
    // A tree without "value" clears the label; a stored value that is no string leaves the text
    // alone.
    setValue (v.getProperty ("value", juce::String()));
}

juce::StringArray ScriptLabel::getOptionsFor (const juce::Identifier& id)
{
    if (id == getIdFor (FontName) || id == getIdFor (FontStyle))
    {
        auto* owner = getScriptProcessor();
        auto options = ScriptComboBox::getFontOptions (id, owner != nullptr ? owner->getMainControllerForScripting() : nullptr);

        // Offered for labels on top of the styles shared with the combo box; the list of font
        // names doesn't get it.
        if (id == getIdFor (FontStyle))
            options.add ("Password");

        return options;
    }

    if (id == getIdFor (Alignment))
        return { "left", "right", "top", "bottom", "centred", "centredTop", "centredBottom", "topLeft", "topRight", "bottomLeft", "bottomRight" };

    return ScriptComponent::getOptionsFor (id);
}

bool ScriptLabel::isClickable() const
{
    // A label that can't be edited takes no clicks, whatever the base says.
    return (bool) getScriptObjectPropertyByIndex (Editable) && ScriptComponent::isClickable();
}

void ScriptLabel::handleDefaultDeactivatedProperties()
{
    ScriptComponent::handleDefaultDeactivatedProperties();

    for (int index : { (int) DefaultValue, (int) Min, (int) Max })
        deactivatedProperties.addIfNotAlreadyThere (getIdFor (index));
}

} // namespace orva::ScriptingApi
