#pragma once

#include "engine/scripting/content/ScriptComponent.h"

namespace orva::ScriptingApi
{

/** The drop-down list of a scripted interface ("ScriptComboBox"): its items
    are the non-empty lines of "items", its value the number of the chosen
    item counted from 1.

    Runs on the thread that runs the script, or on the message thread when the
    view writes a value.
*/
class ScriptComboBox : public Content::ScriptComponent
{
public:
    enum Properties
    {
        Items = numBaseProperties,
        FontName,
        FontSize,
        FontStyle,
        EnableMidiLearn,
        numComboBoxProperties
    };

    /** The most characters addItem() takes of one item. */
    static constexpr int maxItemLength = 128;

    static juce::Identifier getStaticObjectName() { return "ScriptComboBox"; }

    ScriptComboBox (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& name, int x, int y);
    ~ScriptComboBox() override;

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    /** The non-empty lines of "items". */
    juce::StringArray getItemList() const;

    /** Appends a line (its first 128 characters); "max" grows by one. */
    void addItem (const juce::String& text);

    /** The chosen item's text; empty for a value outside 1 to the number of items. */
    juce::String getItemText() const;

    /** The choices of the font properties, shared with the label. */
    static juce::StringArray getFontOptions (const juce::Identifier& id, MainController* mc);

    juce::StringArray getOptionsFor (const juce::Identifier& id) override;
    void resetValueToDefault() override;
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                   juce::NotificationType notify = juce::sendNotification) override;
    bool isAutomatable() const override { return true; }
    void handleDefaultDeactivatedProperties() override;
    juce::Array<std::pair<int, juce::var>> getLinkProperties() const override;

};

} // namespace orva::ScriptingApi
