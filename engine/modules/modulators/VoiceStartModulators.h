/*
 * Turns the start of a note into one modulation value, taken from a constant, the velocity, the
 * note number, a random draw or a slider pack. Each of the five classes receives the event in
 * computeVoiceStartValue() and returns a float; what shapes that value is set beforehand through
 * applyAttribute(), a table or the slider pack. Tables and packs belong to their modulator and are
 * handed out as raw pointers. The four classes with settings also override the export and restore
 * pair, whose two halves have to agree on what is stored. None has child processors or supplies an
 * editor.
 */
#pragma once

#include <memory>

#include "engine/core/modulation/Modulator.h"
#include "engine/core/processors/ProcessorWithData.h"

namespace orva {

/** A voice-start value of 0 in gain mode (so the voice is scaled by
    1 - intensity) and 1 in every other mode. */
class ConstantModulator : public VoiceStartModulator
{
public:
    // The mode settles which constant a voice gets: in gain mode it is 0, which at an intensity of
    // 0.25 scales the voice by 1 - 0.25 = 0.75.
    ConstantModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);

    // Static, so the type can be asked for without an instance; getType() forwards to it, which
    // keeps the two identical.
    static juce::Identifier getClassType() { return "Constant"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Constant"; }
    juce::String getDescription() const override { return "creates a constant modulation signal (1.0)."; }

    // There are no attributes: every index reads 0 and a write is dropped.
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    float computeVoiceStartValue (const OrvaEvent& e) noexcept override;
};

//==============================================================================
/** The note's velocity, optionally inverted, through a table or in decibels. */
class VelocityModulator : public VoiceStartModulator,
                          public LookupTableProcessor
{
public:
    // These are the attribute indices: Inverted is 0, UseTable 1 and DecibelMode 2, which makes
    // numParameters 3. A new entry belongs directly before numParameters; placed earlier, it would
    // shift the indices behind it.
    enum Parameters { Inverted = 0, UseTable, DecibelMode, numParameters };

    VelocityModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~VelocityModulator() override;

    static juce::Identifier getClassType() { return "Velocity"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Velocity Modulator"; }
    juce::String getDescription() const override { return "Creates a modulation value from the velocity of a incoming message."; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    // The index is ignored because there is a single table. The modulator keeps ownership, so a
    // caller must neither delete the pointer nor use it after the modulator is gone.
    Table* getTable (int) const override { return table.get(); }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float computeVoiceStartValue (const OrvaEvent& e) noexcept override;

private:
    bool inverted = false;
    bool useTable = false;
    bool decibelMode = false;
    std::unique_ptr<MidiTable> table;
};

//==============================================================================
/** The note number through a discrete table (key mode) or a curve (number mode). */
class KeyModulator : public VoiceStartModulator,
                     public LookupTableProcessor
{
public:
    enum Parameters { KeyMode = 0, NumberMode, numParameters };

    KeyModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~KeyModulator() override;

    static juce::Identifier getClassType() { return "KeyNumber"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Notenumber Modulator"; }
    juce::String getDescription() const override { return "Creates a modulation value based on the note-number."; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    /** 0 the discrete table, 1 the curve, 2 the table of the current mode. */
    Table* getTable (int index) const override;
    // Two, although getTable() also takes index 2: that one is an alias for whichever table the
    // mode uses, so a loop over 0 and 1 meets each table once.
    int getNumTables() const override { return 2; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    // A note-off starts no voice, so the negative value that getDisplayedKey() reports after one
    // needs an event path apart from computeVoiceStartValue().
    void handleOrvaEvent (const OrvaEvent& e) noexcept override;
    float computeVoiceStartValue (const OrvaEvent& e) noexcept override;

    /** The last note number in key mode (negative after its note-off). */
    int getDisplayedKey() const noexcept { return displayedKey.load(); }

private:
    // One number holds the choice, so key mode and number mode can't both be active.
    int mode = 0;
    // Atomic, so a display can poll it without a lock while events change it on another thread.
    std::atomic<int> displayedKey { 0 };
    // Each mode has its own table object, so edits to one don't touch the other.
    std::unique_ptr<DiscreteTable> keyTable;
    std::unique_ptr<MidiTable> midiTable;
};

//==============================================================================
/** A random value at each voice start, optionally through a table. */
class RandomModulator : public VoiceStartModulator,
                        public LookupTableProcessor
{
public:
    enum Parameters { UseTable = 0, numParameters };

    RandomModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~RandomModulator() override;

    static juce::Identifier getClassType() { return "Random"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Random Modulator"; }
    juce::String getDescription() const override { return "Creates a random modulation value at voice start."; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    Table* getTable (int) const override { return table.get(); }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float computeVoiceStartValue (const OrvaEvent& e) noexcept override;

    // The same seed gives the same sequence of draws, so results repeat as long as voices start in
    // the same order. The generator isn't synchronised: don't call this while a voice start on
    // another thread may be drawing from it.
    void setSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

private:
    bool useTable = false;
    std::unique_ptr<MidiTable> table;
    juce::Random random;
};

//==============================================================================
/** One value per note number, edited as a slider pack of 128 sliders. */
class ArrayModulator : public VoiceStartModulator,
                       public SliderPackProcessor
{
public:
    // One slider for each MIDI note number, 0 to 127; the last valid index is numValues - 1.
    static constexpr int numValues = 128;

    ArrayModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~ArrayModulator() override;

    static juce::Identifier getClassType() { return "ArrayModulator"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Array Modulator"; }
    juce::String getDescription() const override { return "Creates a modulation signal from an array (note-number based)."; }

    // There is no Parameters enum here, as the index itself is the slider number: attribute 60 is
    // slider 60.
    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;

    /** Attribute i (no identifier) is slider i, 0 to 1. */
    AttributeRange getAttributeRange (int index) const override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    SliderPackData* getSliderPackData (int) override { return data.get(); }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float computeVoiceStartValue (const OrvaEvent& e) noexcept override;

private:
    std::unique_ptr<SliderPackData> data;
};

} // namespace orva
