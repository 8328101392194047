/*
 * Binds a slider to a module attribute and shows its value according to a mode. During a drag,
 * sliderValueChanged() sends each value to the macro and writes it to the attribute, and the end
 * of the drag records one undoable change. Typed values take another path, through the inline
 * editor and getValueFromText(). modeValues remembers the last value of each mode, and normRange
 * mirrors the slider's range for the macro conversion.
 */
#include "interface/controls/OvSlider.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/look/PanelLookAndFeels.h"
#include "engine/core/modulation/TempoSyncTable.h"
#include "engine/core/processors/Processor.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"

#include <cmath>

namespace orva
{

OvSlider::OvSlider (const juce::String& name)
    : juce::Slider (name)
{
    addListener (this);
    setWantsKeyboardFocus (false);

    setColour (0xff123533, juce::Colour (0x66333333));
    setColour (0xff123534, juce::Colour (0xfb111111));
    setColour (0xff123535, juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x7f90ffb1));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff90ffb1));

    addChildComponent (getNumberTag());
}

OvSlider::~OvSlider()
{
    removeChildComponent (getNumberTag());

    if (inputLabel != nullptr)
        inputLabel->removeListener (this);

    inputLabel = nullptr;
    removeListener (this);
    // ownedLookAndFeel is destroyed before the slider base class, so the slider has to let go of
    // it here.
    setLookAndFeel (nullptr);
}

void OvSlider::setup (Processor* p, int parameterIndex, const juce::String& parameterName)
{
    MacroControlWithBadge::setup (p, parameterIndex, parameterName);

    if (p == nullptr)
        return;

    applyGlobalLookAndFeel (*p->getMainController(), *this);

    // The remembered values belong to the previous parameter, so a mode switch must not bring them
    // back.
    for (auto& v : modeValues)
        v = 0.0;

    // Double-click and Alt-click both return to the default.
    setDoubleClickReturnValue (true, (double) p->getDefaultValue (parameterIndex), juce::ModifierKeys::altModifier);
    setName (parameterName);
}

juce::NormalisableRange<double> OvSlider::getRangeForMode (int m)
{
    // Picks the skew that puts centre at half travel. For Frequency, log(0.5) / log(1480 / 19980)
    // is about 0.27, so the middle of the slider is 1500 Hz instead of 10010 Hz.
    const auto centred = [] (double start, double end, double interval, double centre)
    {
        juce::NormalisableRange<double> r (start, end, interval);
        r.setSkewForCentre (centre);
        return r;
    };

    switch (m)
    {
        case Frequency: return centred (20.0, 20000.0, 1.0, 1500.0);
        case Decibel: return centred (-100.0, 0.0, 0.1, -18.0);
        case Time: return centred (0.0, 20000.0, 1.0, 1000.0);
        case TempoSync: return { 0.0, (double) (TempoSyncTable::numValues - 1), 1.0, 1.0 };
        case Linear: return { 0.0, 1.0, 0.01, 1.0 };
        case Discrete: return { 0.0, 1.0, 1.0, 1.0 };
        case Pan: return { -100.0, 100.0, 1.0, 1.0 };
        case NormalizedPercentage: return { 0.0, 1.0, 0.01, 1.0 };
        default: return { 0.0, 1.0, 0.0, 1.0 };
    }
}

// Gives normRange and the slider the same limits and one-sided skew, so that the macro value
// computed from normRange follows the slider's travel.
void OvSlider::applyRange (juce::NormalisableRange<double> r)
{
    r.symmetricSkew = false;
    normRange = r;
    setRange (r.start, r.end, r.interval);
    setSkewFactor (r.skew, false);
}

void OvSlider::enterMode (int newMode)
{
    // The mode is set first, as the calls below can refresh the text through getTextFromValue(),
    // which reads it. numModes has no stored value, so the slider then keeps its current one.
    mode = newMode;
    setTextValueSuffix (getSuffixForMode (mode, modeValues[Pan]));

    if (juce::isPositiveAndBelow (mode, (int) numModes))
        setValue (modeValues[mode], juce::dontSendNotification);

    repaint();
}

void OvSlider::setMode (int newMode)
{
    if (newMode == mode)
        return;

    // The range has to change before enterMode() restores the stored value: 440 set while the
    // range is still 0 to 1 would be clamped to 1.
    applyRange (getRangeForMode (newMode));
    enterMode (newMode);
}

void OvSlider::setMode (int newMode, double min, double max, double mid, double step)
{
    // A range must run somewhere: an empty or reversed one keeps the old.
    if (! (std::isfinite (min) && std::isfinite (max) && min < max))
        return;

    juce::NormalisableRange<double> r (min, max, step == notGiven ? 0.01 : juce::jlimit (0.0, max - min, step));

    // A middle outside min and max is ignored and the range stays linear. For 100 to 1100 with
    // middle 350, the skew is log(0.5) / log(0.25) = 0.5.
    if (mid != notGiven && mid > min && mid < max)
        r.setSkewForCentre (mid);

    applyRange (r);

    if (newMode != mode)
        enterMode (newMode);
}

void OvSlider::setOwnedLookAndFeel (juce::LookAndFeel* laf)
{
    std::unique_ptr<juce::LookAndFeel> newOne (laf);

    // The slider must switch to the new look-and-feel before the move below deletes the old one.
    if (&getLookAndFeel() != laf)
        setLookAndFeel (laf);

    ownedLookAndFeel = std::move (newOne);
}

void OvSlider::storeModeValue (double v) noexcept
{
    if (juce::isPositiveAndBelow (mode, (int) numModes))
        modeValues[mode] = v;
}

void OvSlider::updateValue()
{
    const bool readOnly = isReadOnly();
    setEnabled (! readOnly);
    // The tag shows macros counted from 1, so macro index 0 appears as 1; 0 stands for no macro.
    getNumberTag()->setNumber (readOnly ? getMacroIndex() + 1 : 0);

    auto* p = getProcessor();

    if (p == nullptr)
        return;

    const auto v = (double) p->getAttribute (getParameter());
    storeModeValue (v);

    // A two-value slider has separate minimum and maximum thumbs, so there is no single value to
    // set.
    if (getSliderStyle() != juce::Slider::TwoValueHorizontal)
        setValue (v, juce::dontSendNotification);
}

//==============================================================================
juce::String OvSlider::getSuffixForMode (int m, double value)
{
    switch (m)
    {
        case Frequency: return " Hz";
        case Decibel: return " dB";
        case Time: return " ms";
        case Pan: return value > 0.0 ? "R" : "L";
        case NormalizedPercentage: return "%";
        default: return {};
    }
}

// Gives "29.5 Hz", "440 Hz" and "1.5 kHz" for 29.5, 440 and 1500.
juce::String OvSlider::getFrequencyString (float value)
{
    if (value < 30.0f)
        return juce::String (value, 1) + " Hz";

    if (value < 1000.0f)
        return juce::String (juce::roundToInt (value)) + " Hz";

    return juce::String (value / 1000.0f, 1) + " kHz";
}

juce::String OvSlider::getTextFromValue (double value)
{
    if (mode == Pan)
        setTextValueSuffix (getSuffixForMode (Pan, modeValues[Pan]));

    switch (mode)
    {
        case Frequency: return getFrequencyString ((float) value);
        case TempoSync: return TempoSyncTable::getName ((int) value);
        case NormalizedPercentage: return juce::String ((int) (value * 100.0)) + "%";
        default: return juce::Slider::getTextFromValue (value);
    }
}

double OvSlider::getValueFromText (const juce::String& text)
{
    switch (mode)
    {
        case Frequency:
        {
            // Only the leading number is read, so "2.5 kHz" gives 2500 and "440 Hz" gives 440. The
            // unit match is case-sensitive.
            const auto v = text.trim().getDoubleValue();
            return text.contains ("kHz") ? v * 1000.0 : v;
        }
        case TempoSync:
        {
            // The names are the only link back to an index, so text that matches none of them
            // selects the default entry.
            for (int i = 0; i < TempoSyncTable::numValues; ++i)
                if (TempoSyncTable::getName (i) == text.trim())
                    return (double) i;

            return (double) TempoSyncTable::defaultIndex;
        }
        case NormalizedPercentage: return text.trim().getDoubleValue() / 100.0;
        default: return juce::Slider::getValueFromText (text);
    }
}

//==============================================================================
void OvSlider::resized()
{
    juce::Slider::resized();
    getNumberTag()->setBounds (getLocalBounds());
    getNumberTag()->toFront (false);
}

void OvSlider::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown() || e.mods.isCtrlDown())
    {
        showLearnMenu (*this);
        return;
    }

    // On a slider 25 px wide or less, Shift-click falls through to a normal press.
    if (e.mods.isShiftDown() && getWidth() > 25)
    {
        showValueEditor();
        return;
    }

    checkLearnMode();

    // When a global modulator is found for this parameter, the press ends here, after learn mode
    // was served: neither the touch timer nor a drag starts.
    if (auto* p = getProcessor())
        if (GlobalModulatorContainer::findModulatorForControlledParameter (p->getMainController(), p, getParameter()) != nullptr)
            return;

    startTouch (e);
    juce::Slider::mouseDown (e);
}

void OvSlider::mouseDrag (const juce::MouseEvent& e)
{
    updateTouch (e);
    juce::Slider::mouseDrag (e);
}

void OvSlider::mouseUp (const juce::MouseEvent& e)
{
    abortTouch();
    juce::Slider::mouseUp (e);
}

//==============================================================================
void OvSlider::sliderDragStarted (juce::Slider*)
{
    // The framework announces a drag before it moves the value, so this is still the value to undo
    // to.
    dragStartValue = getValue();
}

void OvSlider::sliderDragEnded (juce::Slider*)
{
    // The attribute already changed during the drag, so the value from before it has to be passed
    // along for the undo step.
    setAttributeWithUndo ((float) getValue(), true, (float) dragStartValue);
}

void OvSlider::sliderValueChanged (juce::Slider*)
{
    const auto v = getValue();

    // Pan at 50 in the range -100 to 100 becomes 0.75 and is sent as 95.25. The limit is there
    // because the conversion expects a value inside the range.
    forwardToMacro ((float) (normRange.convertTo0to1 (juce::jlimit (normRange.start, normRange.end, v)) * 127.0));

    // In learn mode the movement still reaches the macro call above, but neither the stored mode
    // value nor the attribute changes.
    if (checkLearnMode() || getSliderStyle() == juce::Slider::TwoValueHorizontal)
        return;

    storeModeValue (v);

    if (auto* p = getProcessor())
        p->setAttribute (getParameter(), (float) v, juce::sendNotification);
}

//==============================================================================
void OvSlider::showValueEditor()
{
    if (inputLabel != nullptr)
        return;

    inputLabel = std::make_unique<juce::TextEditor>();
    auto& ed = *inputLabel;
    addAndMakeVisible (ed);
    ed.setBounds (0, 0, getWidth(), 20);
    ed.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    ed.setColour (juce::TextEditor::textColourId, juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    ed.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black);
    ed.setColour (juce::TextEditor::highlightColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x7f));
    ed.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    ed.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    ed.setFont (GlobalOrvaLookAndFeel::getRegularFont (14.0f));
    ed.setJustification (juce::Justification::centred);
    ed.addListener (this);

    ed.setText (getTextFromValue (getValue()), juce::dontSendNotification);
    ed.selectAll();
    ed.grabKeyboardFocus();
}

void OvSlider::closeValueEditor (bool commit)
{
    if (inputLabel == nullptr)
        return;

    // This must come first: removing a focused editor reports lost focus, which would enter this
    // method again with commit set, even after Escape.
    inputLabel->removeListener (this);

    if (commit)
    {
        const auto v = getValueFromText (inputLabel->getText());
        const auto start = normRange.start;
        // The test below excludes the end of the range but accepts the slider's maximum
        // explicitly: with 0 to 1, typing 1 commits and typing 1.2 does not.
        const auto end = juce::jmax (normRange.end, normRange.start);

        // Outside the range, the typed value is dropped.
        if (std::isfinite (v) && ((start <= v && v < end) || v == getMaximum()))
            setAttributeWithUndo ((float) v, false, -1.0f);
    }

    // The editor may be inside its own callback: it goes once that returned.
    removeChildComponent (inputLabel.get());
    // Releasing empties inputLabel at once, so a new editor can open before the old one is
    // deleted. The lambda captures only the editor, so it does not depend on the slider still
    // existing.
    auto* editor = inputLabel.release();
    juce::MessageManager::callAsync ([editor] { delete editor; });
}

void OvSlider::textEditorReturnKeyPressed (juce::TextEditor&) { closeValueEditor (true); }
void OvSlider::textEditorFocusLost (juce::TextEditor&) { closeValueEditor (true); }
void OvSlider::textEditorEscapeKeyPressed (juce::TextEditor&) { closeValueEditor (false); }

} // namespace orva
