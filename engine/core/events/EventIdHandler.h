#pragma once

#include "engine/core/events/OrvaEvent.h"

#include <atomic>
#include <memory>

namespace orva {

/** Gives every note-on of a block a fresh event id and every note-off the id
    (and transpose) of the note-on it closes. Also keeps the note-ons that
    scripts and the MIDI player create, addressable by their id.

    One instance, bound to the main controller's event buffer. Every operation
    runs on the audio thread; nothing here allocates after construction.
*/
class EventIdHandler
{
public:
    static constexpr int numChannels = 16;
    static constexpr int numNotes = 128;
    static constexpr int overflowSize = 256;
    static constexpr int artificialStoreSize = 16384;

    /** Allocates the artificial store (message thread, once). */
    explicit EventIdHandler (OrvaEventBuffer& masterBuffer);

    /** Assigns ids in the bound buffer; call once per block after it was
        filled from MIDI. Audio thread. */
    void handleEventIds() noexcept;

    /** The id of the note-on that the note-off closes, or 0. Audio thread. */
    uint16_t getEventIdForNoteOff (const OrvaEvent& noteOff) const noexcept;

    /** Gives a created note-on the next id and stores it under that id.
        Audio thread. */
    void pushArtificialNoteOn (OrvaEvent& noteOn) noexcept;

    /** Takes the next id without storing anything, for a note-on that reaches
        the audio thread later (storeArtificialNoteOn()). Any thread.

        Ids run from 1 to 65535 and start again at 1: 0 is no note's (a
        note-off that closes nothing has it, and a script's fade refuses it). */
    uint16_t reserveEventId() noexcept
    {
        const auto id = currentEventId.fetch_add (1, std::memory_order_relaxed);
        return id != 0 ? id : currentEventId.fetch_add (1, std::memory_order_relaxed);
    }

    /** Stores a created note-on under the id it already holds. Audio thread. */
    void storeArtificialNoteOn (const OrvaEvent& noteOn) noexcept;

    /** Returns the note-on stored under the id and empties its slot. When
        the slot is empty or holds a note-on of another id (ids 16384 apart
        share a slot) the slot is left as it is and an Empty event returned.
        Audio thread. */
    OrvaEvent popNoteOnFromEventId (uint16_t eventId) noexcept;

    /** The id the next note-on will get. Audio thread. */
    uint16_t getCurrentEventId() const noexcept
    {
        const auto id = currentEventId.load (std::memory_order_relaxed);
        return id != 0 ? id : (uint16_t) 1;
    }

private:
    static int getTableChannel (const OrvaEvent& e) noexcept;
    static int getArtificialChannel (const OrvaEvent& e) noexcept;
    static int getNoteIndex (const OrvaEvent& e) noexcept;

    void clearNoteOns() noexcept;
    void appendOverflow (const OrvaEvent& noteOn) noexcept;
    int findOverflow (const OrvaEvent& noteOff) const noexcept;
    void removeOverflow (int index) noexcept;

    OrvaEventBuffer& buffer;

    OrvaEvent realNoteOns[numChannels][numNotes];
    OrvaEvent overflowList[overflowSize];
    int numOverflow = 0;

    // Taken by the audio thread and, through reserveEventId(), by script calls elsewhere.
    std::atomic<uint16_t> currentEventId { 1 };

    uint16_t lastArtificialIds[numChannels][numNotes] = {};
    std::unique_ptr<OrvaEvent[]> artificialNoteOns;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EventIdHandler)
};

} // namespace orva
