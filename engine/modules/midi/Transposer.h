#pragma once

#include <atomic>

#include "engine/core/processors/MidiProcessor.h"

namespace orva {

/** A MIDI processor ("Transposer") that shifts every note-on of its synth's
    MIDI chain by a fixed number of semitones. Only note-ons are changed: a
    note-off closes its note by event id, so a note held across a change of
    the amount still ends.

    The amount is written on the message thread and read on the audio thread.

    @see MidiProcessorFactoryType
*/
class Transposer : public MidiProcessor
{
public:
    enum Attributes
    {
        TransposeAmount = 0,
        numAttributes
    };

    /** The largest amount either way, in semitones. */
    static constexpr int maxAmount = 1024;

    Transposer (MainController* mc, const juce::String& id);
    ~Transposer() override;

    static juce::Identifier getClassType() { return "Transposer"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Transposer"; }
    juce::String getDescription() const override { return "Transposes all midi note messages by the specified amount."; }

    /** The amount in semitones, whatever the index. */
    float readAttribute (int index) const override;

    /** 1 for every index. */
    float getDefaultValue (int index) const override;

    /** Sets the amount to the value truncated toward zero, whatever the index. */
    void applyAttribute (int index, float newValue) override;

    /** -maxAmount to maxAmount for every index, as every index writes the amount. */
    AttributeRange getAttributeRange (int index) const override;

    /** The base properties, then "TransposeAmount". */
    juce::ValueTree exportAsValueTree() const override;

    /** The base, then "TransposeAmount" (0 when missing). */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Adds the amount's low byte, wrapping, to a note-on's transpose. Audio thread. */
    void processOrvaEvent (OrvaEvent& e) noexcept override;

    int getTransposeAmount() const noexcept { return amount.load (std::memory_order_relaxed); }

private:
    std::atomic<int> amount { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Transposer)
};

} // namespace orva
