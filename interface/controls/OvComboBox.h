#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/controls/MacroControlMenu.h"
#include "interface/controls/MacroControlWithBadge.h"
#include "interface/controls/TouchAndHoldComponent.h"
#include "engine/core/main_controller/MacroManager.h"

namespace orva
{

/** The engine's combo box: a framework combo box bound to a module attribute
    whose value is the selected item id (1 to the number of items). A
    selection is one undo step; a right-click opens the MIDI-learn menu.
    Message thread.
    @see OvSlider, OvToggleButton
*/
class OvComboBox : public juce::ComboBox,
                   public juce::ComboBox::Listener,
                   public MacroControlWithBadge,
                   public TouchAndHoldComponent
{
public:
    explicit OvComboBox (const juce::String& name);
    ~OvComboBox() override;

    /** The base set-up, the colours and the global look-and-feel. */
    void setup (Processor* p, int parameterIndex, const juce::String& parameterName) override;

    /** Selects the item of the attribute's rounded value, without notification. */
    void updateValue() override;

    juce::NormalisableRange<double> getRange() const override;

    void comboBoxChanged (juce::ComboBox* c) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override;

    void touchAndHold (juce::Point<int>) override { showLearnMenu (*this); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvComboBox)
};

} // namespace orva
