/*
 * Drives an EventIdHandler block by block and checks how it numbers note-ons and hands the same
 * number to the matching note-offs. The handler is bound to one event buffer at construction: a
 * test fills that buffer, calls handleEventIds() and reads the changed events back from it. Held
 * notes and the id counter live in the handler, so they outlast the clearing of the buffer between
 * blocks, and expected ids depend on what the same handler has seen before. Artificial note-ons
 * take another path, pushed and popped directly by id, yet draw from the same counter.
 */
#include "engine/core/events/EventIdHandler.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using orva::EventIdHandler;
using orva::OrvaEvent;
using orva::OrvaEventBuffer;
using Type = OrvaEvent::Type;

namespace {

OrvaEvent noteOn (int channel, int note, int transpose = 0)
{
    OrvaEvent e (Type::NoteOn, (uint8_t) note, 100, (uint8_t) channel);
    e.setTransposeAmount (transpose);
    return e;
}

OrvaEvent noteOff (int channel, int note)
{
    return OrvaEvent (Type::NoteOff, (uint8_t) note, 0, (uint8_t) channel);
}

OrvaEvent allNotesOff()
{
    return OrvaEvent (Type::AllNotesOff, 0, 0, 1);
}

// expectedId is 0 for events that get no id, which covers unmatched note-offs and all-notes-off.
struct Step
{
    OrvaEvent event;
    uint16_t expectedId;
    bool expectIgnored = false;
};

// Runs every step in a block of its own and checks its id and ignored flag.
void runSteps (OrvaEventBuffer& buffer, EventIdHandler& handler, const std::vector<Step>& steps)
{
    for (size_t i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE (::testing::Message() << "step " << i << " " << steps[i].event.getTypeAsString());
        // Clearing first leaves the event under test in slot 0, while held notes carry over inside
        // the handler from step to step.
        buffer.clear();
        buffer.addEvent (steps[i].event);
        handler.handleEventIds();
        EXPECT_EQ (buffer.getEvent (0).getEventId(), steps[i].expectedId);
        EXPECT_EQ (buffer.getEvent (0).isIgnored(), steps[i].expectIgnored);
    }
}

struct Fixture : public ::testing::Test
{
    // Must stay declared above the handler: members are constructed in this order and the
    // handler's constructor takes the buffer.
    OrvaEventBuffer buffer;
    EventIdHandler handler { buffer };

    // Runs one block holding the given events; returns the handled events.
    std::vector<OrvaEvent> runBlock (const std::vector<OrvaEvent>& events)
    {
        buffer.clear();

        for (const auto& e : events)
            buffer.addEvent (e);

        handler.handleEventIds();
        return { buffer.begin(), buffer.end() };
    }
};

using EventIdHandlerTest = Fixture;

} // namespace

//==============================================================================
TEST_F (EventIdHandlerTest, PairsNoteOffsWithTheirNoteOns)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };

    // A note-off takes the note held in the table first and then searches the overflow list from
    // the front, so a note struck three times is released as 1, 2, 3. In the removal case, freeing
    // 60:2 turns the list into [60:6, 61:4, 60:5], which is why 6 is released before 5.
    // All-notes-off empties table and list but not the counter, so the next note-on there gets 4.
    const Case cases[] = {
        { "single note",
          { { noteOn (1, 60), 1 }, { noteOff (1, 60), 1 } } },
        { "interleaved notes",
          { { noteOn (1, 60), 1 }, { noteOn (1, 64), 2 }, { noteOff (1, 60), 1 }, { noteOff (1, 64), 2 } } },
        { "same note on another channel",
          { { noteOn (1, 60), 1 }, { noteOn (2, 60), 2 }, { noteOff (2, 60), 2 }, { noteOff (1, 60), 1 } } },
        { "retriggered note goes to the overflow list",
          { { noteOn (1, 60), 1 }, { noteOn (1, 60), 2 }, { noteOn (1, 60), 3 },
            { noteOff (1, 60), 1 }, { noteOff (1, 60), 2 }, { noteOff (1, 60), 3 } } },
        { "overflow entries match on the channel byte",
          { { noteOn (1, 60), 1 }, { noteOn (1, 60), 2 }, { noteOn (2, 60), 3 }, { noteOn (2, 60), 4 },
            { noteOff (2, 60), 3 }, { noteOff (2, 60), 4 }, { noteOff (1, 60), 1 }, { noteOff (1, 60), 2 } } },
        { "removal moves the last overflow entry into the freed slot",
          // overflow list: [60:2, 61:4, 60:5, 60:6]; removing 60:2 moves 60:6 to the front
          { { noteOn (1, 60), 1 }, { noteOn (1, 60), 2 }, { noteOn (1, 61), 3 }, { noteOn (1, 61), 4 },
            { noteOn (1, 60), 5 }, { noteOn (1, 60), 6 },
            { noteOff (1, 60), 1 }, { noteOff (1, 60), 2 }, { noteOff (1, 60), 6 }, { noteOff (1, 60), 5 },
            { noteOff (1, 61), 3 }, { noteOff (1, 61), 4 } } },
        { "unmatched note-off is ignored",
          { { noteOff (1, 60), 0, true }, { noteOn (1, 60), 1 }, { noteOff (1, 61), 0, true },
            { noteOff (1, 60), 1 }, { noteOff (1, 60), 0, true } } },
        { "all-notes-off forgets held notes",
          { { noteOn (1, 60), 1 }, { noteOn (1, 60), 2 }, { noteOn (3, 70), 3 }, { allNotesOff(), 0 },
            { noteOff (1, 60), 0, true }, { noteOff (1, 60), 0, true }, { noteOff (3, 70), 0, true },
            { noteOn (1, 60), 4 }, { noteOff (1, 60), 4 } } },
        { "channel 0 shares the table row of channel 1",
          { { noteOn (0, 60), 1 }, { noteOff (1, 60), 1 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // a fresh handler per case, so ids start at 1
        OrvaEventBuffer b;
        EventIdHandler h (b);
        runSteps (b, h, c.steps);
    }
}

TEST_F (EventIdHandlerTest, HandlesAWholeBlockInOrder)
{
    auto cc = OrvaEvent (Type::Controller, 64, 127, 1);
    auto bend = OrvaEvent (Type::PitchBend, 0, 64, 1);

    std::vector<OrvaEvent> block = { noteOn (1, 60), cc, noteOn (1, 60), bend, noteOff (1, 60), noteOff (1, 60), noteOff (1, 60) };

    // Rising stamps keep the events in this order, since addEvent() sorts them in by time. Index
    // times 8 gives the controller 8 and the bend 24.
    for (size_t i = 0; i < block.size(); ++i)
        block[i].setTimeStamp ((int) i * 8);

    const auto handled = runBlock (block);

    EXPECT_EQ (handled[0].getEventId(), 1);
    EXPECT_EQ (handled[2].getEventId(), 2);
    EXPECT_EQ (handled[4].getEventId(), 1);
    EXPECT_EQ (handled[5].getEventId(), 2);
    EXPECT_TRUE (handled[6].isIgnored());

    // other events pass unchanged
    cc.setTimeStamp (8);
    bend.setTimeStamp (24);
    // Equality covers the timestamp, and only the copies in the block were stamped, hence the two
    // stamps set on the originals just before.
    EXPECT_EQ (handled[1], cc);
    EXPECT_EQ (handled[3], bend);
    EXPECT_EQ (handler.getCurrentEventId(), 3);
}

TEST_F (EventIdHandlerTest, NoteOffTakesTheTransposeOfItsNoteOn)
{
    runSteps (buffer, handler, { { noteOn (1, 60, 5), 1 }, { noteOn (1, 60, -3), 2 } });

    // The note-offs are built without a transpose. The first is matched in the table and takes 5,
    // the second in the overflow list and takes -3, so 60 leaves as 65 and 57.
    const auto handled = runBlock ({ noteOff (1, 60), noteOff (1, 60) });
    EXPECT_EQ (handled[0].getTransposeAmount(), 5);
    EXPECT_EQ (handled[1].getTransposeAmount(), -3);
    EXPECT_EQ (handled[0].toMidiMessage().getNoteNumber(), 65);
    EXPECT_EQ (handled[1].toMidiMessage().getNoteNumber(), 57);
}

TEST_F (EventIdHandlerTest, OverflowListHolds255EntriesAndLaterOnesOverwriteTheLastSlot)
{
    // note 60 held in the table, then 257 more note-ons: 255 fit the list,
    // the 256th and 257th land in its last slot, which is never matched.
    std::vector<OrvaEvent> ons (258, noteOn (1, 60));
    std::vector<OrvaEvent> offs (259, noteOff (1, 60));

    std::vector<OrvaEvent> handledOffs;

    // Split in two because one buffer holds at most 256 events. The first note-on takes the table
    // slot with id 1 and the rest get 2 to 258, so the counter stands at 259.
    runBlock ({ ons.begin(), ons.begin() + 200 });
    runBlock ({ ons.begin() + 200, ons.end() });
    EXPECT_EQ (handler.getCurrentEventId(), 259);

    for (auto chunk : { std::make_pair (0, 200), std::make_pair (200, 259) })
    {
        const auto handled = runBlock ({ offs.begin() + chunk.first, offs.begin() + chunk.second });
        handledOffs.insert (handledOffs.end(), handled.begin(), handled.end());
    }

    EXPECT_EQ (handledOffs[0].getEventId(), 1);

    // Collected as a set, since removals move the last entry forward and the list is not released
    // in id order. All 255 ids from 2 to 256 must appear, so a duplicate would show as a missing
    // id.
    std::set<int> matched;

    for (int i = 1; i <= 255; ++i)
    {
        EXPECT_FALSE (handledOffs[(size_t) i].isIgnored()) << i;
        matched.insert (handledOffs[(size_t) i].getEventId());
    }

    std::set<int> expected;

    for (int id = 2; id <= 256; ++id)
        expected.insert (id);

    EXPECT_EQ (matched, expected);

    // 259 note-offs, less one for the table and 255 for the list, leave three without a match, at
    // indexes 256 to 258.
    for (size_t i = 256; i < handledOffs.size(); ++i)
    {
        EXPECT_TRUE (handledOffs[i].isIgnored()) << i;
        EXPECT_EQ (handledOffs[i].getEventId(), 0) << i;
    }
}

TEST_F (EventIdHandlerTest, LooksUpNoteOffIds)
{
    runBlock ({ noteOn (1, 60), noteOn (1, 60), noteOn (2, 61) });    // ids 1, 2 (overflow), 3

    auto artificialOn = noteOn (5, 72);
    handler.pushArtificialNoteOn (artificialOn);                        // id 4
    auto aliasedOn = noteOn (16, 40);
    handler.pushArtificialNoteOn (aliasedOn);                           // id 5, row 16 & 15 = 0

    auto artificialOff = [] (int channel, int note, uint16_t id)
    {
        auto e = noteOff (channel, note);
        e.makeArtificial();
        e.setEventId (id);
        return e;
    };

    struct Case { const char* name; OrvaEvent noteOff; uint16_t expected; };

    // A real note-off is looked up among the held notes. An artificial one returns its own id if
    // it has one, registered or not (999), and with id 0 falls back to the artificial note-on
    // pushed for that channel and note.
    const Case cases[] = {
        { "real, held in the table",              noteOff (1, 60),               1 },
        { "real, other channel",                  noteOff (2, 61),               3 },
        { "real, nothing held",                   noteOff (3, 60),               0 },
        { "artificial with its own id",           artificialOff (5, 72, 999),    999 },
        { "artificial without id",                artificialOff (5, 72, 0),      4 },
        { "artificial, channel masked to 4 bits", artificialOff (0, 40, 0),      5 },
        { "artificial, nothing registered",       artificialOff (5, 73, 0),      0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (handler.getEventIdForNoteOff (c.noteOff), c.expected);
    }

    // the lookup doesn't consume anything; once the table slot is freed the
    // overflow entry answers
    EXPECT_EQ (handler.getEventIdForNoteOff (noteOff (1, 60)), 1);
    runBlock ({ noteOff (1, 60) });
    EXPECT_EQ (handler.getEventIdForNoteOff (noteOff (1, 60)), 2);
    runBlock ({ noteOff (1, 60) });
    EXPECT_EQ (handler.getEventIdForNoteOff (noteOff (1, 60)), 0);
}

TEST_F (EventIdHandlerTest, StoresAndReturnsArtificialNoteOns)
{
    // Before any push, the lowest id and the highest slot index both give a default event.
    EXPECT_EQ (handler.popNoteOnFromEventId (1), OrvaEvent());
    EXPECT_EQ (handler.popNoteOnFromEventId (16383), OrvaEvent());

    auto first = noteOn (1, 60);
    first.setTimeStamp (37);
    first.makeArtificial();
    handler.pushArtificialNoteOn (first);

    auto second = noteOn (1, 62);
    handler.pushArtificialNoteOn (second);

    // pushArtificialNoteOn() writes the id into the event passed in, which is why these variables
    // can be read here and compared with the popped events later.
    EXPECT_EQ (first.getEventId(), 1);
    EXPECT_EQ (second.getEventId(), 2);

    // a real note-on takes the next id of the same counter
    EXPECT_EQ (runBlock ({ noteOn (1, 64) }).front().getEventId(), 3);

    auto third = noteOn (2, 60);
    handler.pushArtificialNoteOn (third);
    EXPECT_EQ (third.getEventId(), 4);

    // slots are addressed by id & 16383 and emptied when taken; an id that
    // shares the slot (stale, or 0 from a made-up note-off) takes nothing
    for (const uint16_t other : { (uint16_t) (1 + 16384), (uint16_t) (1 + 3 * 16384) })
        EXPECT_EQ (handler.popNoteOnFromEventId (other), OrvaEvent()) << other;

    // Still there after the two failed tries: 16385 and 49153 both give slot 1 under & 16383, but
    // the stored id is 1, so nothing was taken or cleared.
    EXPECT_EQ (handler.popNoteOnFromEventId (1), first);
    EXPECT_EQ (handler.popNoteOnFromEventId (1), OrvaEvent());
    EXPECT_EQ (handler.popNoteOnFromEventId (2), second);
    // Id 3 went to a real note-on, which is not kept among the artificial ones.
    EXPECT_EQ (handler.popNoteOnFromEventId (3), OrvaEvent());
    EXPECT_EQ (handler.popNoteOnFromEventId (4), third);
}

// 0 is no note's id: after 65535 the counter starts again at 1.
TEST_F (EventIdHandlerTest, CounterWrapsFromMaxToOneForRealAndArtificialNoteOns)
{
    EXPECT_EQ (handler.getCurrentEventId(), 1);

    // Starting at 1, 65534 pushes use up ids 1 to 65534. Masking with 127 keeps i a valid note
    // number.
    for (int i = 1; i < 65535; ++i)
    {
        auto e = noteOn (1, i & 127);
        handler.pushArtificialNoteOn (e);
    }

    EXPECT_EQ (handler.getCurrentEventId(), 65535);

    const auto handled = runBlock ({ noteOn (1, 60), noteOn (1, 61) });
    EXPECT_EQ (handled[0].getEventId(), 65535);
    EXPECT_EQ (handled[1].getEventId(), 1);
    EXPECT_EQ (handler.getCurrentEventId(), 2);

    auto artificial = noteOn (4, 10);
    handler.pushArtificialNoteOn (artificial);
    EXPECT_EQ (artificial.getEventId(), 2);
    EXPECT_EQ (handler.getCurrentEventId(), 3);

    // the note-off finds the note-on whose id came after the wrap
    const auto off = runBlock ({ noteOff (1, 61) }).front();
    EXPECT_FALSE (off.isIgnored());
    EXPECT_EQ (off.getEventId(), 1);

    // the next id is 1 while the counter stands at 0
    for (int i = 3; i <= 65535; ++i)
        handler.reserveEventId();

    // The loop used up ids 3 to 65535 in 65533 calls, which leaves the counter at 0. Asking for
    // the current id then already answers 1, and reserving returns the same 1.
    EXPECT_EQ (handler.getCurrentEventId(), 1);
    EXPECT_EQ (handler.reserveEventId(), 1);
}
