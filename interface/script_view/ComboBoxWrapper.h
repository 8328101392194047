#pragma once

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/controls/OvComboBox.h"
#include "engine/scripting/content/ScriptComboBox.h"
#include "interface/script_view/ScriptCreatedComponentWrapper.h"

namespace orva::ScriptCreatedComponentWrappers
{

/** The view of a script combo box: an OvComboBox bound to the script
    processor (the selected item id, from 1, is the value; a choice reaches
    the model and the control callback through the box's attribute binding),
    filled from "items" and kept in step with the text, colours, font and
    flags. Message thread.
*/
class ComboBoxWrapper : public ScriptCreatedComponentWrapper,
                        public juce::ComboBox::Listener
{
public:
    ComboBoxWrapper (ScriptContentComponent& host, int index);
    ~ComboBoxWrapper() override;

    void applyProperty (int propertyIndex, const juce::var& newValue) override;

    // The box is filled by single property changes.
    void applyAllProperties() override {}
    void applyValue (const juce::var& newValue) override;

    void comboBoxChanged (juce::ComboBox*) override {}

    OvComboBox* getComboBox() const noexcept { return dynamic_cast<OvComboBox*> (getComponent()); }
    ScriptingApi::ScriptComboBox* getScriptComboBox() const noexcept { return dynamic_cast<ScriptingApi::ScriptComboBox*> (getScriptComponent()); }

    /** The font resolved from "fontName", "fontSize" and "fontStyle". */
    const juce::Font& getResolvedFont() const noexcept { return popupLookAndFeel.font; }

private:
    void updateColours();
    void updateItems();
    void updateFont();

    PopupLookAndFeel popupLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxWrapper)
};

} // namespace orva::ScriptCreatedComponentWrappers
