#pragma once

#include <cstdint>

#include "engine/core/events/OrvaEvent.h"
#include "engine/scripting/api/objects/MessageHolder.h"
#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{

namespace ScriptingApi
{

/** The script object "Message": reads and changes the event whose callback
    runs. The owning processor points it at the event before each callback
    (setEvent() for a callback that may change it, setEventReadOnly() for one
    that may only read it) and clears it afterwards (clearEvent()), so that
    nothing refers to an event once its callback has ended. Without a
    readable event the getters give undefined; without a writable one the
    setters change nothing; either refusal is reported as a script error.

    The methods run on the thread of the callback: the audio thread for the
    scripted MIDI processor, the scripting thread for its deferred callbacks
    (read-only). They never allocate or lock.
*/
class Message : public ScriptingObject,
                public ApiClass
{
public:
    explicit Message (ProcessorWithScriptingContent* owner);
    ~Message() override;

    juce::Identifier objectTypeId() const override { return "Message"; }

    /** Both pointers at the event: the callback may change it. */
    void setEvent (OrvaEvent& e) noexcept { writableEvent = &e; readableEvent = &e; }

    /** Only the readable pointer: the callback may read the event. */
    void setEventReadOnly (const OrvaEvent& e) noexcept { writableEvent = nullptr; readableEvent = &e; }

    /** Forgets the event: the callback that had it has ended. */
    void clearEvent() noexcept { writableEvent = nullptr; readableEvent = nullptr; }

    const OrvaEvent* getReadableEvent() const noexcept { return readableEvent; }
    OrvaEvent* getWritableEvent() const noexcept { return writableEvent; }

    /** The event for a script's read or change; without one the refusal is
        reported (a fixed text, formed only for a report observer). */
    const OrvaEvent* eventToRead() const noexcept;
    OrvaEvent* eventToChange() const noexcept;

    //==============================================================================
    // The methods, for native callers (the wrappers call them too)

    void setNoteNumber (int newNumber) noexcept;
    void setVelocity (int newValue) noexcept;
    void setControllerNumber (int newNumber) noexcept;
    juce::var getControllerNumber() const noexcept;
    juce::var getControllerValue() const noexcept;
    juce::var getNoteNumber() const noexcept;
    void ignoreEvent (bool shouldBeIgnored) noexcept;
    void delayEvent (int samples) noexcept;
    void setGain (int decibels) noexcept;

    /** Copies the readable event into the holder; nothing without either. */
    void store (ScriptingObjects::ScriptingMessageHolder* holder) const noexcept;

    /** Makes the writable event artificial (a note-on gets a new id that the
        following note-off of its channel and note takes); the id, 0 without
        an event. A note-off whose note-on was not made artificial here keeps
        its own id and still ends its note; one whose artificial note was
        already ended by its id is ignored. */
    int makeArtificial() noexcept;

    bool isArtificial() const noexcept { return readableEvent != nullptr && readableEvent->isArtificial(); }

private:
    OrvaEvent* writableEvent = nullptr;
    const OrvaEvent* readableEvent = nullptr;
    /** Per channel and note: the id of the note-on made artificial last, with
        bit 16 set; 0 for none. */
    uint32_t artificialNoteOnIds[16][128] = {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Message)
};

} // namespace ScriptingApi
} // namespace orva
