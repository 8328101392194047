/*
 * Stores MIDI events within a fixed number of bytes, so that adding and removing them needs no
 * allocation after setCapacity(). Events that don't fit are refused and counted, and range removal
 * copies what is kept into a second buffer of equal capacity, then swaps the two.
 */
#include "engine/core/events/BoundedMidiBuffer.h"

#include <cstring>

namespace orva {

namespace {
// Each stored event has a 4-byte time and a 2-byte length before its data, so a 3-byte note takes
// 9 bytes.
constexpr int headerBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
}

BoundedMidiBuffer::BoundedMidiBuffer (int capacityInBytes)
{
    setCapacity (capacityInBytes);
}

// Drops the stored events and allocates, so it belongs outside the audio thread. Both buffers need
// the full size because removeRange() swaps them.
void BoundedMidiBuffer::setCapacity (int capacityInBytes)
{
    capacity = juce::jmax (0, capacityInBytes);
    midi.clear();
    spare.clear();
    midi.ensureSize ((size_t) capacity);
    spare.ensureSize ((size_t) capacity);
}

bool BoundedMidiBuffer::hasRoomFor (int numBytes) const noexcept
{
    return midi.data.size() + headerBytes + numBytes <= capacity;
}

bool BoundedMidiBuffer::addEvent (const juce::uint8* data, int numBytes, int samplePosition) noexcept
{
    // An empty event has nothing to store and doesn't count as refused.
    if (numBytes <= 0)
        return true;

    if (! hasRoomFor (numBytes))
    {
        // Relaxed order is enough for a plain tally that guards no other data.
        numRefused.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    return midi.addEvent (data, numBytes, samplePosition);
}

void BoundedMidiBuffer::addEvents (const juce::MidiBuffer& src, int startSample, int numSamples, int delta) noexcept
{
    for (auto i = src.findNextSamplePosition (startSample); i != src.cend(); ++i)
    {
        const auto metadata = *i;

        // Events are sorted, so the first one past the range ends the copy; a negative numSamples
        // means no end. With start 64, length 32 and delta -64, an event at 95 lands at 31 and one
        // at 96 stops the loop.
        if (numSamples >= 0 && metadata.samplePosition >= startSample + numSamples)
            break;

        // A refusal doesn't end the loop, as a shorter event further on may still fit.
        addEvent (metadata.data, metadata.numBytes, metadata.samplePosition + delta);
    }
}

void BoundedMidiBuffer::removeRange (int startSample, int numSamples) noexcept
{
    // The framework's own range removal gives back room (and takes it again
    // on the next add); the events stay sorted, so what is kept is the bytes
    // before the range and after it, copied into the spare buffer.
    if (numSamples <= 0 || midi.isEmpty())
        return;

    const auto* begin = midi.data.begin();
    const int size = midi.data.size();

    const auto offsetOfFirstFrom = [&] (int sample)
    {
        int offset = 0;

        while (offset < size)
        {
            juce::int32 time;
            juce::uint16 length;
            // Records are packed without alignment, so the fields are copied out instead of being
            // read through a cast pointer.
            std::memcpy (&time, begin + offset, sizeof (time));
            std::memcpy (&length, begin + offset + sizeof (time), sizeof (length));

            if (time >= sample)
                break;

            offset += headerBytes + (int) length;
        }

        return offset;
    };

    // Byte offsets of a range whose end is excluded. With 3-byte events at 0, 10 and 20, removing
    // 10 samples from 10 gives 9 and 18, so just the middle event goes.
    const int from = offsetOfFirstFrom (startSample);
    const int to = offsetOfFirstFrom (startSample + numSamples);

    if (from == to)
        return;

    // Keeps the storage, and the kept bytes can't exceed what midi held, so nothing is allocated
    // here.
    spare.data.clearQuick();
    spare.data.addArray (begin, from);
    spare.data.addArray (begin + to, size - to);
    midi.swapWith (spare);
}

} // namespace orva
