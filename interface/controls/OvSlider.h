#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>

#include "interface/controls/MacroControlMenu.h"
#include "interface/controls/MacroControlWithBadge.h"
#include "interface/controls/TouchAndHoldComponent.h"
#include "engine/core/main_controller/MacroManager.h"

namespace orva
{

/** The engine's slider: a framework slider bound to a module attribute.

    Drags write the attribute live and leave one undo step; a right-click (or
    Ctrl-click) opens the MIDI-learn menu, Shift-click an inline value editor,
    double-click or Alt-click returns to the attribute's default. Values are
    shown and read by mode (frequency, decibel, time, tempo sync, ...); a
    value forwarded to the macro the attribute is a target of moves the macro.
    Message thread.
    @see OvToggleButton, OvComboBox
*/
class OvSlider : public juce::Slider,
                 public MacroControlWithBadge,
                 public juce::Slider::Listener,
                 public TouchAndHoldComponent,
                 public juce::TextEditor::Listener
{
public:
    enum Mode
    {
        Frequency = 0,
        Decibel,
        Time,
        TempoSync,
        Linear,
        Discrete,
        Pan,
        NormalizedPercentage,
        numModes
    };

    explicit OvSlider (const juce::String& name);
    ~OvSlider() override;

    /** The base set-up, the global look-and-feel, the default value for
        double-click and Alt-click, and the component name. */
    void setup (Processor* p, int parameterIndex, const juce::String& parameterName) override;

    /** Shows the attribute's value without notification. */
    void updateValue() override;

    juce::NormalisableRange<double> getRange() const override { return normRange; }

    /** "Not given" for the middle and the step of setMode(). */
    static constexpr double notGiven = std::numeric_limits<double>::max();

    /** The default range of a mode (0 to 1 for no mode). */
    static juce::NormalisableRange<double> getRangeForMode (int mode);

    /** Switches to the mode with its default range and the value the slider
        last had in it; nothing when the mode is the current one. */
    void setMode (int newMode);

    /** Switches to the mode with the range min to max (middle at the centre
        and interval step, 0.01 when not given); in the current mode only the
        range changes. */
    void setMode (int newMode, double min, double max, double mid = notGiven, double step = notGiven);

    int getMode() const noexcept { return mode; }
    double getValueForMode (int m) const noexcept { return juce::isPositiveAndBelow (m, (int) numModes) ? modeValues[m] : 0.0; }

    /** Replaces and deletes the previously owned look-and-feel. */
    void setOwnedLookAndFeel (juce::LookAndFeel* laf);

    static juce::String getSuffixForMode (int mode, double value);
    static juce::String getFrequencyString (float value);

    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;

    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void sliderValueChanged (juce::Slider* s) override;
    void sliderDragStarted (juce::Slider* s) override;
    void sliderDragEnded (juce::Slider* s) override;

    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    void touchAndHold (juce::Point<int>) override { showLearnMenu (*this); }

    /** The inline value editor while it is shown, else null. */
    juce::TextEditor* getValueEditor() const noexcept { return inputLabel.get(); }

private:
    void showValueEditor();
    void closeValueEditor (bool commit);
    void storeModeValue (double v) noexcept;
    void applyRange (juce::NormalisableRange<double> r);
    void enterMode (int newMode);

    std::unique_ptr<juce::TextEditor> inputLabel;
    int mode = numModes;
    double modeValues[numModes] = {};
    juce::NormalisableRange<double> normRange { 0.0, 1.0, 0.0, 1.0 };
    double dragStartValue = 0.0;
    std::unique_ptr<juce::LookAndFeel> ownedLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvSlider)
};

} // namespace orva
