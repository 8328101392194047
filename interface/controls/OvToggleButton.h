#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/controls/MacroControlMenu.h"
#include "interface/controls/MacroControlWithBadge.h"
#include "interface/controls/TouchAndHoldComponent.h"
#include "engine/core/main_controller/MacroManager.h"

namespace orva
{


/** The engine's toggle button: a framework toggle button bound to a module
    attribute (range 0..1 in steps of 1) with undo, the MIDI-learn menu on a
    right-click and an optional popup: a floating-tile description that a click
    shows in the root tile's popup and the next click hides. A momentary button
    is on only while held. Message thread.
    @see OvSlider, OvComboBox
*/
class OvToggleButton : public juce::ToggleButton,
                       public juce::Button::Listener,
                       public MacroControlWithBadge,
                       public TouchAndHoldComponent
{
public:
    explicit OvToggleButton (const juce::String& name);
    ~OvToggleButton() override;

    /** The base set-up and the global look-and-feel. */
    void setup (Processor* p, int parameterIndex, const juce::String& parameterName) override;

    /** Shows the module attribute's state with the stored notification mode, when it differs. */
    void updateValue() override;

    juce::NormalisableRange<double> getRange() const override { return { 0.0, 1.0, 1.0, 1.0 }; }

    /** Sends the new state to the macro it drives and to the attribute (one undo step). */
    void buttonClicked (juce::Button* b) override;

    void setPopupData (const juce::var& data, juce::Rectangle<int> area) { popupData = data; popupArea = area; }
    const juce::var& getPopupData() const noexcept { return popupData; }
    juce::Rectangle<int> getPopupArea() const noexcept { return popupArea; }

    /** The popup this button shows, or null. */
    juce::Component* getShownPopup() const noexcept;

    /** Shows the popup of the data, or hides the one shown (no data: nothing). */
    void togglePopup();

    void setIsMomentary (bool shouldBeMomentary) noexcept { momentary = shouldBeMomentary; }
    bool isMomentary() const noexcept { return momentary; }

    /** How an attribute change reaches the button's listeners (0: not at all). */
    void setNotificationMode (int m) noexcept { notificationMode = m; }

    /** Replaces and deletes the previously owned look-and-feel. */
    void setOwnedLookAndFeel (juce::LookAndFeel* laf);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override;

    void touchAndHold (juce::Point<int>) override { showLearnMenu (*this); }

private:
    juce::var popupData;
    juce::Rectangle<int> popupArea;
    juce::Component::SafePointer<juce::Component> currentPopup;
    bool momentary = false;
    int notificationMode = 0;
    std::unique_ptr<juce::LookAndFeel> ownedLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvToggleButton)
};

} // namespace orva
