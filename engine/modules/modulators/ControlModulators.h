/*
 * Declares three monophonic modulators that differ in where their input comes from and share the
 * way they smooth it. Each owns one curve and one SmoothedControlValue: the input side writes
 * inputValue and value.target, computeBlock() writes value.current. The controller and pitch wheel
 * types get their input as events and listen for MPE mode changes, while the macro type gets it as
 * an attribute and ignores events.
 */
#pragma once

#include <memory>

#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/modulation/Modulator.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/modules/dsp/DspHelpers.h"

namespace orva {

/** The target, current value and smoother that the controller, pitch wheel
    and macro modulators share: a block that starts more than 0.001 away from
    the target glides to it value by value, otherwise it is filled with it.
*/
struct SmoothedControlValue
{
    /** Writes numValues values from startIndex. Audio thread. */
    void computeBlock (float* values, int startIndex, int numValues) noexcept;

    /** The smoother runs at the control rate; the time is applied again. */
    void prepare (double controlRate) noexcept;

    // Keeps the time beside handing it on, so prepare() can apply it again and readAttribute() can
    // report it.
    void setSmoothingTime (float ms) noexcept { smoothingTime = ms; smoother.setSmoothingTime (ms); }

    float smoothingTime = 200.0f;
    Smoother smoother;
    // Target and current start equal, so the first block is filled with 1 and not glided, unless
    // an input arrives first.
    float target = 1.0f;
    float current = 1.0f;
};

//==============================================================================
/** Follows a MIDI controller (or aftertouch with number 128, the pitch wheel
    with 129), through an optional curve, optionally inverted, smoothed. */
class ControlModulator : public TimeVariantModulator,
                         public LookupTableProcessor,
                         public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    // The numbers are the attribute indices, in the order the constructor adds them. numParameters
    // has to stay last to equal their count.
    enum Parameters { Inverted = 0, UseTable, ControllerNumber, SmoothTime, DefaultValue, numParameters };

    // MIDI controller numbers end at 127, so 128 and 129 cannot clash with one. They also still
    // fit the single byte in which the DefaultValue event carries its number.
    static constexpr int aftertouchNumber = 128;
    static constexpr int pitchWheelNumber = 129;

    ControlModulator (MainController* mc, const juce::String& id, Modulation::Mode m);
    ~ControlModulator() override;

    static juce::Identifier getClassType() { return "MidiController"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Midi Controller"; }
    juce::String getDescription() const override { return "Creates a modulation signal from MIDI-CC messages."; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    // There is one curve, so the index is ignored. The modulator keeps ownership of the pointer.
    Table* getTable (int) const override { return table.get(); }

    void prepareToPlay (double sampleRate, int blockSize) override;
    void handleOrvaEvent (const OrvaEvent& e) noexcept override;
    void computeBlock (int startIndex, int numValues) noexcept override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    // Only stores the flag; handleOrvaEvent() reads it from the next event on, and the present
    // target stays.
    void onMpeModeChanged (bool enabled) override { mpeEnabled = enabled; }
    void onMpeConnectionChanged (MPEModulator*, bool) override {}
    void onMpeDataRestored() override {}

    // The input before curve and inversion, in 0..1. The target includes both, and the current
    // value is where the glide has got to.
    float getInputValue() const noexcept { return inputValue; }
    float getTargetValue() const noexcept { return value.target; }
    float getCurrentValue() const noexcept { return value.current; }

    /** The value per note number (-1: none). */
    float getNoteValue (int note) const noexcept { return juce::isPositiveAndBelow (note, 128) ? noteValues[note] : -1.0f; }

private:
    bool mpeEnabled = false;
    // Until it is set otherwise, the modulator follows controller 1.
    int controllerNumber = 1;
    float defaultValue = 0.0f;
    bool inverted = false;
    bool useTable = false;
    // The last accepted input, written by the event handler and compared with lastDisplayedInput
    // in computeBlock().
    float inputValue = 0.0f;
    // -1 lies outside the input range of 0..1, so the first block with the curve on always differs
    // and sends its position to the display.
    float lastDisplayedInput = -1.0f;
    float noteValues[128];
    SmoothedControlValue value;
    std::unique_ptr<SampleLookupTable> table;
};

//==============================================================================
/** Follows the pitch wheel, through an optional curve, optionally inverted, smoothed. */
class PitchwheelModulator : public TimeVariantModulator,
                            public LookupTableProcessor,
                            public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    // This enum has no ControllerNumber or DefaultValue, so SmoothTime is index 2 here but 3 in
    // ControlModulator. Indices cannot be shared between the two.
    enum Parameters { Inverted = 0, UseTable, SmoothTime, numParameters };

    PitchwheelModulator (MainController* mc, const juce::String& id, Modulation::Mode m);
    ~PitchwheelModulator() override;

    static juce::Identifier getClassType() { return "PitchWheel"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Pitch Wheel Modulator"; }
    juce::String getDescription() const override { return "Creates a monophonic modulation signal from the pitch-wheel"; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    // Any index gives the same curve, which stays owned by this object.
    Table* getTable (int) const override { return table.get(); }

    void prepareToPlay (double sampleRate, int blockSize) override;
    void handleOrvaEvent (const OrvaEvent& e) noexcept override;
    void computeBlock (int startIndex, int numValues) noexcept override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    // Takes effect with the next event; a target set before the change stays.
    void onMpeModeChanged (bool enabled) override { mpeEnabled = enabled; }
    void onMpeConnectionChanged (MPEModulator*, bool) override {}
    void onMpeDataRestored() override {}

    float getInputValue() const noexcept { return inputValue; }
    float getTargetValue() const noexcept { return value.target; }

private:
    bool mpeEnabled = false;
    bool inverted = false;
    bool useTable = false;
    // The middle of the range, matching the target and current value that the constructor sets for
    // a wheel at rest.
    float inputValue = 0.5f;
    SmoothedControlValue value;
    std::unique_ptr<MidiTable> table;
};

//==============================================================================
/** Turns one macro control into a smoothed modulation value: its MacroValue
    attribute is a target of the chosen macro. */
class MacroModulator : public TimeVariantModulator,
                       public MacroControlledObject,
                       public LookupTableProcessor
{
public:
    // MacroValue is the index under which setMacroIndex() registers with the macro, so the macro's
    // values arrive at that case of applyAttribute().
    enum Parameters { MacroIndex = 0, SmoothTime, UseTable, MacroValue, numParameters };

    MacroModulator (MainController* mc, const juce::String& id, Modulation::Mode m);
    ~MacroModulator() override;

    static juce::Identifier getClassType() { return "MacroModulator"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Macro Control Modulator"; }
    juce::String getDescription() const override { return "A Modulator that enhances the macro control system."; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    Table* getTable (int) const override { return table.get(); }

    void prepareToPlay (double sampleRate, int blockSize) override;
    // Input comes from the macro through MacroValue, so events are of no use here.
    void handleOrvaEvent (const OrvaEvent&) noexcept override {}
    void computeBlock (int startIndex, int numValues) noexcept override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Connects MacroValue to macro index (removing it from every other macro); -1 connects it to none. */
    void setMacroIndex (int index);

    /** A reported connection of MacroValue to another macro makes it that macro. */
    void showMacroBadge (int index) override;
    void updateValue() override {}
    // Has to agree with the range setMacroIndex() passes when it registers MacroValue; change both
    // together.
    juce::NormalisableRange<double> getRange() const override { return { 0.0, 1.0 }; }

    // The macro last chosen or reported, or -1 for none. It can hold an index even when no macro
    // set was there to connect to.
    int getConnectedMacro() const noexcept { return connectedMacro; }
    float getInputValue() const noexcept { return inputValue; }
    float getTargetValue() const noexcept { return value.target; }

private:
    int connectedMacro = -1;
    // True while this object makes its own connection. showMacroBadge() then only passes the index
    // to its base class, so the flag must fall back to false or later choices would go unnoticed.
    bool connecting = false;
    bool useTable = false;
    // Limited to 0..1 when it is stored, so it can serve as a position in the curve.
    float inputValue = 0.0f;
    SmoothedControlValue value;
    std::unique_ptr<MidiTable> table;
};

} // namespace orva
