#pragma once

#include "interface/controls/OvToggleButton.h"
#include "engine/scripting/content/ScriptButton.h"
#include "interface/script_view/ScriptCreatedComponentWrapper.h"

namespace orva::ScriptCreatedComponentWrappers
{

/** The view of a script button: an OvToggleButton bound to the script
    processor (a click reaches the model and the control callback through the
    button's attribute binding), kept in step with the text, colours,
    filmstrip, radio group and flags. Message thread.
*/
class ButtonWrapper : public ScriptCreatedComponentWrapper,
                      public juce::Button::Listener
{
public:
    ButtonWrapper (ScriptContentComponent& host, int index);
    ~ButtonWrapper() override;

    void applyProperty (int propertyIndex, const juce::var& newValue) override;
    void applyAllProperties() override;
    void applyValue (const juce::var& newValue) override;

    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button*) override {}

    OvToggleButton* getButton() const noexcept { return dynamic_cast<OvToggleButton*> (getComponent()); }
    ScriptingApi::ScriptButton* getScriptButton() const noexcept { return dynamic_cast<ScriptingApi::ScriptButton*> (getScriptComponent()); }

private:
    void updateColours();
    void updateFilmstrip();
    void updateRadioGroup();

    juce::String lastFilmstripError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonWrapper)
};

} // namespace orva::ScriptCreatedComponentWrappers
