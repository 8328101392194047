#pragma once

#include "engine/core/events/OrvaEvent.h"
#include "engine/core/processors/Processor.h"

namespace orva {

class ModulatorSynth;
class MidiProcessorChain;

/** Base of the modules that change a sound generator's events before its
    voices see them (scripts, the transposer, the MIDI player, the built-in
    script processors). They sit in the generator's MidiProcessorChain, which
    hands each of them every event of a block in order; processors that work
    on the whole block (processesWholeBuffer()) see the buffer first.

    @see MidiProcessorChain
*/
class MidiProcessor : public Processor
{
public:
    /** Message thread or the loading thread while suspended. */
    MidiProcessor (MainController* mc, const juce::String& id);
    ~MidiProcessor() override;

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Colour getColour() const override { return juce::Colour (0xFFC65638); }

    /** The "midi" icon. */
    juce::Path getSpecialSymbol() const override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    /** True for processors that act on the whole block before any event is
        processed (the MIDI player).
    */
    virtual bool processesWholeBuffer() const noexcept { return false; }

    /** Called for each event that reaches the processor. Audio thread. */
    virtual void processOrvaEvent (OrvaEvent& e) noexcept = 0;

    /** Called once per block for whole-buffer processors before any event is
        processed. Audio thread.
    */
    virtual void preprocessBuffer (OrvaEventBuffer& buffer, int numSamples) noexcept;

    /** Called once per block before any event is processed, bypassed or not:
        work handed over from other threads comes in here. Audio thread. */
    virtual void startBlock (int numSamples) noexcept { juce::ignoreUnused (numSamples); }

    /** Events this processor held back in an earlier block (it could not run
        them then); the chain runs them first in the next block, from this
        processor on, and empties the buffer. Null for a processor that never
        holds events. Audio thread. */
    virtual OrvaEventBuffer* getHeldEvents() noexcept { return nullptr; }

    /** Stores the sound generator whose chain holds the processor. */
    virtual void setOwnerSynth (ModulatorSynth* synth) noexcept { ownerSynth = synth; }
    ModulatorSynth* getOwnerSynth() const noexcept { return ownerSynth; }

    /** Schedules an event of a later block: its timestamp counts from the start
        of the next block. Dropped when the future buffer is full or the
        processor is in no MIDI processor chain. Audio thread.
    */
    void addEventToFutureBuffer (const OrvaEvent& e) noexcept;

    /** The events the future buffer still takes (0 in no chain). Audio thread. */
    int getFutureBufferRoom() const noexcept;

    /** Sets the timestamp of the first scheduled event with this id; false when
        there is none. Audio thread.
    */
    bool setFutureEventTimestamp (uint16_t eventId, int timestamp) noexcept;

    /** The synth timer (0 to 3) that this processor started, -1 when none. */
    int getTimerSlotIndex() const noexcept { return timerSlotIndex; }
    void setTimerSlotIndex (int newIndex) noexcept { timerSlotIndex = newIndex; }

private:
    friend class MidiProcessorChain;

    int timerSlotIndex = -1;
    ModulatorSynth* ownerSynth = nullptr;

    /** The chain that holds the processor; set by the chain's handler under its locks. */
    MidiProcessorChain* chain = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiProcessor)
};

} // namespace orva
