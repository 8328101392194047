#pragma once

#include <atomic>

#include "engine/core/events/OrvaEvent.h"
#include "engine/scripting/api/SynthModules.h"
#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{

class ModulatorSynth;
class ScriptBaseMidiProcessor;

namespace ScriptingObjects
{
class ScriptingMessageHolder;
}

namespace ScriptingApi
{

/** The script object "Synth": plays and stops notes of the synth that owns
    the script processor, adds fades and controllers, runs its timers and
    knows which keys are held.

    Most event methods need a MIDI processor as the script processor and
    refuse otherwise. Every refusal (a value out of range, no MIDI processor,
    no free timer) is reported as a script error with a fixed text, formed
    only for a report observer, and the method returns its refusal result. Events go through the processor's
    performEventCall(): at once on the audio thread, handed over in order
    from any other thread (see ScriptBaseMidiProcessor).

    The methods run on the thread of the calling callback and never lock;
    the event methods never allocate.
*/
class Synth : public ScriptingObject,
              public ApiClass
{
public:
    /** p: the script processor; ownerSynth: the synth whose chain holds it. */
    Synth (ProcessorWithScriptingContent* p, ModulatorSynth* ownerSynth);
    ~Synth() override;

    juce::Identifier objectTypeId() const override { return "Synth"; }

    ModulatorSynth* getOwnerSynth() const noexcept { return owner; }

    /** The methods on the modules below the owner and in the whole tree. */
    SynthModules& getModuleMethods() noexcept { return moduleMethods; }

    /** The script processor as a MIDI processor, or null. */
    ScriptBaseMidiProcessor* getParentMidiProcessor() const noexcept { return parentMidiProcessor; }

    //==============================================================================
    // Notes (the result of the note-on methods: the event id, -1 when refused)

    int addNoteOn (int channel, int noteNumber, int velocity, int timestamp, int startOffset = 0) noexcept;
    int playNote (int noteNumber, int velocity) noexcept;
    int playNoteWithStartOffset (int channel, int noteNumber, int velocity, int offset) noexcept;
    void addNoteOff (int channel, int noteNumber, int timestamp) noexcept;
    void noteOff (int noteNumber) noexcept { addNoteOff (1, noteNumber, 0); }
    void noteOffDelayedByEventId (int eventId, int timestamp) noexcept;
    void noteOffByEventId (int eventId) noexcept { noteOffDelayedByEventId (eventId, 0); }

    //==============================================================================
    // Other events

    void addController (int channel, int number, int value, int timestamp) noexcept;

    /** Number 0 to 127: a controller; 128: pitch bend (value 0 to 16383);
        129: aftertouch. Anything else, or a value out of range, is refused. */
    void sendController (int number, int value) noexcept;

    /** Event ids are 16-bit (0 to 65535), as the id counter gives them. */
    void addVolumeFade (int eventId, int fadeTimeMilliseconds, int targetVolume) noexcept;
    void addPitchFade (int eventId, int fadeTimeMilliseconds, int targetCoarsePitch, int targetFinePitch) noexcept;

    /** The note-on's new id, the note-off's timestamp, 0 for others and refusals. */
    int addMessageFromHolder (const juce::var& holder) noexcept;

    //==============================================================================
    // Voices, timers and switches

    void setVoiceGainValue (int voiceIndex, float gainValue) noexcept;
    void setVoicePitchValue (int voiceIndex, double pitchValue) noexcept;

    void startTimer (double intervalInSeconds);

    /** startTimer() with its next callback at the given engine uptime in
        seconds instead of one interval after the current event. For native
        callers (the arpeggiator); not offered to scripts. */
    void startTimerAt (double intervalInSeconds, double nextCallbackSeconds);
    void stopTimer();
    bool isTimerRunning() const;
    double getTimerInterval() const;

    void setClockSpeed (int clockSpeed) noexcept;
    void deferCallbacks (bool makeAsynchronous);
    void addToFront (bool shouldBeFront);
    void setShouldKillRetriggeredNote (bool killNote) noexcept;

    //==============================================================================
    // Keyboard state: note-ons and note-offs that are not artificial count.

    /** Before the callbacks of a note-on (not for artificial ones). */
    void handleNoteOn (int noteNumber) noexcept;
    /** Before the callbacks of a note-off (not for artificial ones). */
    void handleNoteOff (int noteNumber) noexcept;
    void setSustainPedal (bool isDown) noexcept { sustainState = isDown; }
    /** For an all-notes-off: no key counts as held. */
    void clearKeyboardState() noexcept;

    int getNumPressedKeys() const noexcept { return numPressedKeys.load (std::memory_order_acquire); }
    bool isLegatoInterval() const noexcept { return getNumPressedKeys() != 1; }
    bool isSustainPedalDown() const noexcept { return sustainState; }
    bool isKeyDown (int noteNumber) const noexcept;

private:
    /** The timer slot of the MIDI processor, claiming a free one if it has none; false when all are used. */
    bool claimTimerSlot() noexcept;

    /** The current timestamp plus t, clamped to the written range: the chain
        takes the events below the block's end into this block and keeps the
        others for later blocks, so t counts from the current event. */
    int offsetFromCurrent (juce::int64 t) const noexcept;

    ModulatorSynth* const owner;
    std::atomic<int> numPressedKeys { 0 };
    // One bit per key; written only by the thread that runs the callbacks.
    std::atomic<juce::uint64> keyDown[2] {};
    ScriptBaseMidiProcessor* const parentMidiProcessor;
    ScriptBaseMidiProcessor* const scriptMidiProcessor; // the parent when it runs a MIDI script
    SynthModules moduleMethods;
    bool sustainState = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Synth)
};

} // namespace ScriptingApi
} // namespace orva
