/*
 * Checks that a MIDI buffer with a fixed byte capacity refuses what does not fit, counts the
 * refusals and makes no heap allocation while in use. Each test walks a table of cases, builds its
 * input before an allocation counter opens and reads the counter before the scope closes, so test
 * data and assertions stay out of the count. The kept events are then read back through get() as a
 * plain juce::MidiBuffer and compared by count and sample position.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/AllocationCounter.h"
#include "engine/core/events/BoundedMidiBuffer.h"

using namespace orva;

namespace {
// Builds a well-formed message, because juce::MidiBuffer works out an event's length from its
// bytes: the status byte decides for short messages, the closing 0xF7 for system-exclusive ones.
// The modulo keeps data bytes below 0x80, where status bytes begin.
std::vector<juce::uint8> messageOfSize (int numBytes, int i)
{
    if (numBytes == 2)
        return { 0xC0, (juce::uint8) (i % 128) };

    if (numBytes == 3)
        return { 0xB0, 1, (juce::uint8) (i % 128) };

    // A system-exclusive message of numBytes.
    std::vector<juce::uint8> sysex ((size_t) numBytes, (juce::uint8) (i % 128));
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    return sysex;
}

std::vector<int> positionsOf (const juce::MidiBuffer& midi)
{
    std::vector<int> positions;

    for (const auto metadata : midi)
        positions.push_back (metadata.samplePosition);

    return positions;
}
} // namespace

TEST (BoundedMidiBuffer, FillsItsRoomAndRefusesTheRestWithoutTouchingTheHeap)
{
    // Bytes spent on each event besides the message itself, found by taking a three-byte message
    // off the size of a stored short one.
    const int header = BoundedMidiBuffer::shortMessageBytes - 3;

    const struct
    {
        int capacity, messageBytes, numAdded;
    } cases[] = {
        { BoundedMidiBuffer::eventBufferBytes, 3, OrvaEventBuffer::bufferSize },
        { BoundedMidiBuffer::eventBufferBytes, 3, OrvaEventBuffer::bufferSize + 1 },
        { BoundedMidiBuffer::eventBufferBytes, 3, 4096 },
        { BoundedMidiBuffer::eventBufferBytes, 2, 4096 },
        { BoundedMidiBuffer::eventBufferBytes, 40, 100 },
        { header + 3999, 4000, 3 },  // a message larger than the room is refused
        { 10 * BoundedMidiBuffer::eventBufferBytes, 3, 4096 },
    };

    for (const auto& c : cases)
    {
        std::vector<std::vector<juce::uint8>> messages;

        for (int i = 0; i < c.numAdded; ++i)
            messages.push_back (messageOfSize (c.messageBytes, i));

        // Whole events only: the division drops a remainder too small for another event. In the
        // 4000-byte case the room is one byte short of a single event, so the quotient is 0 and
        // all three are refused.
        const int expectedKept = juce::jmin (c.numAdded, c.capacity / (header + c.messageBytes));

        BoundedMidiBuffer bounded (c.capacity);
        juce::MidiBuffer unbounded;
        const auto* storage = bounded.get().data.begin();
        int heapCalls = 0, heapCallsOfAPlainBuffer = 0;

        // Filled twice: a clear keeps the room.
        for (int round = 0; round < 2; ++round)
        {
            bounded.clear();
            const ScopedHeapAllocationCounter counter;

            // Descending positions: every event goes to the front, as an early event of a late source would.
            for (int i = 0; i < c.numAdded; ++i)
                bounded.addEvent (messages[(size_t) i].data(), c.messageBytes, c.numAdded - i);

            heapCalls += counter.get();
        }

        {
            const ScopedHeapAllocationCounter counter;

            for (int i = 0; i < c.numAdded; ++i)
                unbounded.addEvent (messages[(size_t) i].data(), c.messageBytes, c.numAdded - i);

            heapCallsOfAPlainBuffer = counter.get();
        }

        EXPECT_EQ (heapCalls, 0) << c.capacity << " " << c.messageBytes << " " << c.numAdded;
        EXPECT_GT (heapCallsOfAPlainBuffer, 0) << "the counter sees a framework buffer grow";
        EXPECT_EQ (bounded.get().data.begin(), storage);
        EXPECT_EQ (bounded.get().getNumEvents(), expectedKept) << c.messageBytes << " " << c.numAdded;
        // clear() leaves the refusal count alone, so both rounds add up: 257 events into room for
        // 256 give one refusal per round, 2 in total.
        EXPECT_EQ (bounded.getNumRefused(), 2 * (c.numAdded - expectedKept)) << c.messageBytes << " " << c.numAdded;
        EXPECT_LE (bounded.get().data.size(), c.capacity);

        // What it keeps is the first ones added, in time order.
        const auto positions = positionsOf (bounded.get());

        // Positions were handed out from numAdded downwards, so the refused events are the
        // earliest in time. With 257 added and 256 kept, positions 257 to 2 went in and the list
        // starts at 257 - 256 + 1 = 2.
        for (size_t i = 0; i < positions.size(); ++i)
            ASSERT_EQ (positions[i], c.numAdded - expectedKept + 1 + (int) i) << i;
    }
}

TEST (BoundedMidiBuffer, AddingAnotherBufferRefusesWhatDoesNotFitAndKeepsTheRange)
{
    juce::MidiBuffer source;

    for (int i = 0; i < 600; ++i)
        source.addEvent (juce::MidiMessage::controllerEvent (1, 7, i % 128), i);

    // A num of -1 takes everything from start onwards. The source's end cuts the range too: 512 to
    // 1023 finds only the 88 events at 512 to 599, and delta -512 moves them to 0 to 87.
    const struct
    {
        int start, num, delta, expectedKept, expectedRefused;
    } cases[] = {
        { 0, -1, 0, OrvaEventBuffer::bufferSize, 600 - OrvaEventBuffer::bufferSize },
        { 0, 100, 0, 100, 0 },
        { 512, 512, -512, 88, 0 },
        { 100, 300, -100, OrvaEventBuffer::bufferSize, 300 - OrvaEventBuffer::bufferSize },
        { 700, 10, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        BoundedMidiBuffer bounded;
        int heapCalls = 0;

        {
            const ScopedHeapAllocationCounter counter;
            bounded.addEvents (source, c.start, c.num, c.delta);
            heapCalls = counter.get();
        }

        EXPECT_EQ (heapCalls, 0) << c.start;
        EXPECT_EQ (bounded.get().getNumEvents(), c.expectedKept) << c.start;
        EXPECT_EQ (bounded.getNumRefused(), c.expectedRefused) << c.start;

        if (c.expectedKept > 0)
        {
            EXPECT_EQ (bounded.get().getFirstEventTime(), c.start + c.delta);
            EXPECT_EQ (bounded.get().getLastEventTime(), c.start + c.delta + c.expectedKept - 1);
        }
    }
}

TEST (BoundedMidiBuffer, RemovingARangeKeepsTheOtherEventsAndTheRoom)
{
    const struct
    {
        // The range runs from start up to but not including start + num and may begin before 0: {
        // -10, 11 } covers -10 to 0 and so removes just the pair at position 0.
        int start, num;
    } cases[] = { { 0, 5 }, { 10, 20 }, { 95, 10 }, { 50, 0 }, { 200, 10 }, { 0, 100 }, { -10, 11 } };

    for (const auto& c : cases)
    {
        BoundedMidiBuffer bounded;

        // Two events at each of 0..99.
        for (int i = 0; i < 100; ++i)
        {
            const juce::uint8 on[] = { 0x90, (juce::uint8) i, 100 };
            const juce::uint8 off[] = { 0x80, (juce::uint8) i, 0 };
            bounded.addEvent (on, 3, i);
            bounded.addEvent (off, 3, i);
        }

        std::vector<int> expected;

        for (int i = 0; i < 100; ++i)
            if (i < c.start || i >= c.start + c.num)
                expected.insert (expected.end(), { i, i });

        int heapCalls = 0;

        {
            const ScopedHeapAllocationCounter counter;
            bounded.removeRange (c.start, c.num);

            // The room removed is there again at once.
            while (bounded.hasRoomFor (3))
            {
                const juce::uint8 cc[] = { 0xB0, 1, 1 };
                // Position 1000 lies behind every event kept, so the fillers collect at the end
                // and resize() below can cut them off. Asking hasRoomFor() first is what keeps the
                // refusal count at 0.
                bounded.addEvent (cc, 3, 1000);
            }

            heapCalls = counter.get();
        }

        EXPECT_EQ (heapCalls, 0) << c.start << " " << c.num;
        EXPECT_EQ (bounded.getNumRefused(), 0);

        auto positions = positionsOf (bounded.get());
        // Removing { 0, 5 } leaves 190 events and the loop adds 66, so the total is the full 256
        // again.
        ASSERT_EQ ((int) positions.size(), OrvaEventBuffer::bufferSize) << c.start << " " << c.num;
        positions.resize (expected.size());
        EXPECT_EQ (positions, expected) << c.start << " " << c.num;

        // Order within a sample position stays: each note-on before its note-off.
        int index = 0;

        for (const auto metadata : bounded.get())
        {
            if (index >= (int) expected.size())
                break;

            EXPECT_EQ ((metadata.data[0] & 0xF0) == 0x90, index % 2 == 0) << index;
            ++index;
        }
    }
}
