#pragma once

#include "engine/scripting/content/ScriptComponent.h"

namespace orva::ScriptingApi
{

/** A text of a scripted interface ("ScriptLabel"), editable on screen when
    "editable" is set: its value is its text, and a value that is no text is
    ignored. Not saved in presets unless the script asks for it.

    Runs on the thread that runs the script, or on the message thread when the
    view writes a value; the view hears of a new text through the update
    dispatcher.
*/
class ScriptLabel : public Content::ScriptComponent
{
public:
    enum Properties
    {
        FontName = numBaseProperties,
        FontSize,
        FontStyle,
        Alignment,
        Editable,
        Multiline,
        numLabelProperties
    };

    static juce::Identifier getStaticObjectName() { return "ScriptLabel"; }

    ScriptLabel (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& name, int x, int y);
    ~ScriptLabel() override;

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    /** Only while the interface is being built; refused afterwards. */
    void setEditable (bool shouldBeEditable);

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    juce::StringArray getOptionsFor (const juce::Identifier& id) override;
    void resetValueToDefault() override;
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                   juce::NotificationType notify = juce::sendNotification) override;
    bool isClickable() const override;
    void handleDefaultDeactivatedProperties() override;
    juce::var getValue() const override;
    void setValue (const juce::var& newValue) override;
    bool hasTextValue() const override { return true; }

};

} // namespace orva::ScriptingApi
