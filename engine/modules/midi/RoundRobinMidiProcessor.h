#pragma once

#include "engine/core/processors/MidiProcessor.h"
#include "engine/modules/synths/SynthGroup.h"

namespace orva {

/** A MIDI processor ("RoundRobin") that makes the children of a synth group
    take turns: each note-on sounds in the next child only. It works only in
    the MIDI chain of a synth group, which admits one when a stored state asks
    for it; nothing offers it for creation.

    Every note of a block gets its own turn, so fast repeats within one block
    still alternate. Removing the processor lets every child play every note
    again.

    @see ModulatorSynthGroup, ModulatorSynthGroupChildTurns
*/
class RoundRobinMidiProcessor : public MidiProcessor
{
public:
    RoundRobinMidiProcessor (MainController* mc, const juce::String& id);

    /** Every child of the group plays every note again. */
    ~RoundRobinMidiProcessor() override;

    static juce::Identifier getClassType() { return "RoundRobin"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Round Robin"; }
    juce::String getDescription() const override { return "deprecated"; }

    // No attributes: every index reads 0 and ignores what is written.
    float readAttribute (int) const override { return 0.0f; }
    float getDefaultValue (int) const override { return 1.0f; }
    void applyAttribute (int, float) override {}

    /** Takes turns in the synth when it is a synth group; message thread,
        before the processor joins the chain. */
    void setOwnerSynth (ModulatorSynth* synth) noexcept override;

    /** A note-on advances the turn and is given that child. Audio thread. */
    void processOrvaEvent (OrvaEvent& e) noexcept override;

    /** The position of the child the last note-on went to (0 before any). */
    int getTurnCounter() const noexcept { return counter; }

private:
    ModulatorSynthGroup* getGroup() const noexcept;

    ModulatorSynthGroupChildTurns::Ptr turns;
    int counter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoundRobinMidiProcessor)
};

} // namespace orva
