#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ov_core/main_controller/MacroManager.h"

namespace orva
{

/** The engine's toggle button: a framework toggle button bound to a module
    attribute as a macro-controlled object with the range 0..1 in steps of 1.
    It holds the popup description and area that a scripted button gives it.
    Message thread.
*/
class OvToggleButton : public juce::ToggleButton,
                       public MacroControlledObject,
                       public juce::Button::Listener
{
public:
    explicit OvToggleButton (const juce::String& name);
    ~OvToggleButton() override;

    /** Shows the module attribute's state, without notification. */
    void updateValue() override;

    juce::NormalisableRange<double> getRange() const override { return { 0.0, 1.0, 1.0, 1.0 }; }

    /** Sends the new state to the module attribute. */
    void buttonClicked (juce::Button* b) override;

    void setPopupData (const juce::var& data, juce::Rectangle<int> area) { popupData = data; popupArea = area; }
    const juce::var& getPopupData() const noexcept { return popupData; }
    juce::Rectangle<int> getPopupArea() const noexcept { return popupArea; }

private:
    juce::var popupData;
    juce::Rectangle<int> popupArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvToggleButton)
};

} // namespace orva
