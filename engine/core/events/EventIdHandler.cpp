/*
 * Pairs note-ons with note-offs so that both carry one event id. handleEventIds() walks the bound
 * buffer, parks note-ons in a table by channel and note, and lets the matching note-off take id
 * and transpose from there; a repeated note-on of a key still held goes to an overflow list.
 * Created notes live in a separate store addressed by id. Both paths draw their ids from one
 * counter.
 */
#include "engine/core/events/EventIdHandler.h"

#include <algorithm>

namespace orva {

EventIdHandler::EventIdHandler (OrvaEventBuffer& masterBuffer)
    : buffer (masterBuffer),
      artificialNoteOns (std::make_unique<OrvaEvent[]> (static_cast<size_t> (artificialStoreSize)))
{
}

int EventIdHandler::getTableChannel (const OrvaEvent& e) noexcept
{
    return juce::jlimit (0, numChannels - 1, e.getChannel() - 1);
}

// Wraps where getTableChannel() clamps and shifts: channel 1 gives row 1 here but row 0 there, and
// channel 16 gives row 0. Indices of the two tables are not interchangeable.
int EventIdHandler::getArtificialChannel (const OrvaEvent& e) noexcept
{
    return e.getChannel() & (numChannels - 1);
}

int EventIdHandler::getNoteIndex (const OrvaEvent& e) noexcept
{
    // numbers above 127 only come from created events; keep them inside the tables
    return e.getNoteNumber() & (numNotes - 1);
}

void EventIdHandler::handleEventIds() noexcept
{
    for (auto& e : buffer)
    {
        if (e.isAllNotesOff())
        {
            clearNoteOns();
        }
        else if (e.isNoteOn())
        {
            e.setEventId (reserveEventId());

            auto& slot = realNoteOns[getTableChannel (e)][getNoteIndex (e)];

            // An all-zero event marks a free slot; a stored note-on can't equal it, since its type
            // is not zero.
            if (slot == OrvaEvent())
                slot = e;
            else
                appendOverflow (e);
        }
        else if (e.isNoteOff())
        {
            auto& slot = realNoteOns[getTableChannel (e)][getNoteIndex (e)];

            // The table goes before the overflow list: with note 60 started as ids 5 and 6, the
            // first note-off gets 5, the second 6.
            if (slot != OrvaEvent())
            {
                e.setEventId (slot.getEventId());
                e.setTransposeAmount (slot.getTransposeAmount());
                slot = OrvaEvent();
            }
            else if (const int index = findOverflow (e); index >= 0)
            {
                e.setEventId (overflowList[index].getEventId());
                e.setTransposeAmount (overflowList[index].getTransposeAmount());
                removeOverflow (index);
            }
            else
            {
                // Nothing is held for this note-off, for example after clearNoteOns(), so it is
                // flagged instead of removed.
                e.ignoreEvent (true);
            }
        }
    }
}

uint16_t EventIdHandler::getEventIdForNoteOff (const OrvaEvent& noteOff) const noexcept
{
    if (noteOff.isArtificial())
    {
        if (noteOff.getEventId() != 0)
            return noteOff.getEventId();

        // Without an id of its own, a created note-off closes the latest created note-on of its
        // key.
        return lastArtificialIds[getArtificialChannel (noteOff)][getNoteIndex (noteOff)];
    }

    const auto& slot = realNoteOns[getTableChannel (noteOff)][getNoteIndex (noteOff)];

    if (slot != OrvaEvent())
        return slot.getEventId();

    if (const int index = findOverflow (noteOff); index >= 0)
        return overflowList[index].getEventId();

    return 0;
}

void EventIdHandler::pushArtificialNoteOn (OrvaEvent& noteOn) noexcept
{
    noteOn.setEventId (reserveEventId());
    storeArtificialNoteOn (noteOn);
}

void EventIdHandler::storeArtificialNoteOn (const OrvaEvent& noteOn) noexcept
{
    const uint16_t id = noteOn.getEventId();
    // The mask works because the store size is a power of two. Id 16385 lands in slot 1 and
    // replaces a note-on still stored under id 1.
    artificialNoteOns[id & (artificialStoreSize - 1)] = noteOn;
    lastArtificialIds[getArtificialChannel (noteOn)][getNoteIndex (noteOn)] = id;
}

OrvaEvent EventIdHandler::popNoteOnFromEventId (uint16_t eventId) noexcept
{
    auto& slot = artificialNoteOns[eventId & (artificialStoreSize - 1)];

    // Ids 16384 apart share a slot: a stale or made-up id must not take the
    // note-on of another id, or that note could never be ended by its own.
    if (slot.isEmpty() || slot.getEventId() != eventId)
        return {};

    const OrvaEvent stored = slot;
    slot = OrvaEvent();
    return stored;
}

void EventIdHandler::clearNoteOns() noexcept
{
    std::fill (&realNoteOns[0][0], &realNoteOns[0][0] + numChannels * numNotes, OrvaEvent());
    std::fill (overflowList, overflowList + overflowSize, OrvaEvent());
    numOverflow = 0;
}

void EventIdHandler::appendOverflow (const OrvaEvent& noteOn) noexcept
{
    // From the 256th entry on the last slot is overwritten; the count stays
    // one below the capacity, so that slot is never matched.
    overflowList[numOverflow] = noteOn;
    numOverflow = juce::jmin (numOverflow + 1, overflowSize - 1);
}

int EventIdHandler::findOverflow (const OrvaEvent& noteOff) const noexcept
{
    for (int i = 0; i < numOverflow; ++i)
    {
        const auto& entry = overflowList[i];

        if (entry.getNoteNumber() == noteOff.getNoteNumber() && entry.getChannel() == noteOff.getChannel())
            return i;
    }

    return -1;
}

void EventIdHandler::removeOverflow (int index) noexcept
{
    const int last = numOverflow - 1;
    // The last entry fills the gap, so the list does not keep arrival order: removing A from A, B,
    // C leaves C, B. The index must come from findOverflow(), which ensures at least one entry.
    overflowList[index] = overflowList[last];
    overflowList[last] = OrvaEvent();
    numOverflow = last;
}

} // namespace orva
