#pragma once

#include <cstdint>

#include "engine/core/events/OrvaEvent.h"
#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{

class ProcessorWithScriptingContent;

namespace ScriptingObjects
{

/** "MessageHolder": a script object that owns one event as a value, all zero
    (an Empty event) when made. Message.store() copies the current event into
    it, Synth.addMessageFromHolder() plays a copy of it, and scripts read and
    change its fields through its methods, which never depend on a running
    callback.

    Used by the thread of the script that holds it (the audio thread inside
    MIDI callbacks); no lock. Every method but dump() and a refused setType()
    reads or writes one field and allocates nothing.
    @see ScriptingApi::Message, MidiList
*/
class ScriptingMessageHolder : public ConstScriptingObject
{
public:
    explicit ScriptingMessageHolder (ProcessorWithScriptingContent* owner);
    ~ScriptingMessageHolder() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }
    juce::String valueText() const override { return dump(); }
    juce::String displayName() const override { return getStaticObjectName().toString(); }

    /** The whole event, read and written by engine code on the script's thread. */
    const OrvaEvent& getMessageCopy() const noexcept { return event; }
    void setMessage (const OrvaEvent& e) noexcept { event = e; }

    //==============================================================================
    // The script methods. Byte fields take the low eight bits of the value.

    /** A number of 128 .. 255 (after the cut to eight bits) is stored as 127. */
    void setNoteNumber (int number) noexcept;

    /** The value field; like every velocity of the engine, at most 127. */
    void setVelocity (int value) noexcept;

    /** The number field, without a limit. */
    void setControllerNumber (int number) noexcept;

    int getNoteNumber() const noexcept { return event.getNoteNumber(); }
    int getVelocity() const noexcept { return event.getVelocity(); }
    int getControllerNumber() const noexcept { return event.getControllerNumber(); }
    int getControllerValue() const noexcept { return event.getControllerValue(); }

    void ignoreEvent (bool shouldBeIgnored) noexcept { event.ignoreEvent (shouldBeIgnored); }

    int getEventId() const noexcept { return (int) event.getEventId(); }

    int getChannel() const noexcept { return event.getChannel(); }
    void setChannel (int channel) noexcept;

    int getGain() const noexcept { return event.getGainDb(); }

    /** Limited to -100 .. 36 dB. */
    void setGain (int decibels) noexcept;

    /** A type of 0 .. 13; any other value is refused with "Unknown Type: "
        and the value (a non-fatal report, which forms a text), the type kept. */
    void setType (int type);

    int getTransposeAmount() const noexcept { return event.getTransposeAmount(); }
    void setTransposeAmount (int semitones) noexcept;

    int getCoarseDetune() const noexcept { return event.getCoarseDetune(); }
    void setCoarseDetune (int semitones) noexcept;

    int getFineDetune() const noexcept { return event.getFineDetune(); }
    void setFineDetune (int cents) noexcept;

    /** The low 28 bits of the timestamp word. */
    int getTimestamp() const noexcept { return event.getTimeStamp(); }

    /** Limited to 0 .. 2^30 - 1 into the low 30 bits; the flags stay. */
    void setTimestamp (int samples) noexcept { event.setTimeStamp (samples); }

    bool isNoteOn() const noexcept { return event.isNoteOn(); }
    bool isNoteOff() const noexcept { return event.isNoteOff(); }
    bool isController() const noexcept { return event.isController(); }

    /** "Type: NoteOn, Channel: 1, Number: 60, Value: 100, EventId: 7, Timestamp: 256, ".
        Builds a string. */
    juce::String dump() const;

private:
    OrvaEvent event;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptingMessageHolder)
};

} // namespace ScriptingObjects
} // namespace orva
