#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

#include "engine/core/events/OrvaEvent.h"

namespace orva {

/** A MIDI buffer whose room is made beforehand and never grows: an event that
    would not fit is refused and counted. The engine's render path gathers a
    block's MIDI in these, so that no host block, however full, makes the
    audio thread allocate.

    setCapacity() allocates (never on the audio thread); every other member
    is noexcept and allocates nothing. One thread adds at a time; the count of
    refusals may be read from any thread.

    @see OrvaEventBuffer
*/
class BoundedMidiBuffer
{
public:
    /** Bytes a short message (up to three bytes) takes in a juce::MidiBuffer, with its header. */
    static constexpr int shortMessageBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + 3;

    /** Room for as many short messages as the event buffer takes in a block. */
    static constexpr int eventBufferBytes = OrvaEventBuffer::bufferSize * shortMessageBytes;

    explicit BoundedMidiBuffer (int capacityInBytes = eventBufferBytes);

    /** Empties the buffer and makes room for this many bytes. Allocates: not on the audio thread. */
    void setCapacity (int capacityInBytes);

    int getCapacity() const noexcept { return capacity; }

    /** True when an event of this many bytes still fits. */
    bool hasRoomFor (int numBytes) const noexcept;

    /** Adds the event where it fits, or refuses and counts it. */
    bool addEvent (const juce::uint8* data, int numBytes, int samplePosition) noexcept;

    /** Adds the events of src from startSample on (numSamples of them, or all
        when negative), moved by delta; what does not fit is refused and counted. */
    void addEvents (const juce::MidiBuffer& src, int startSample, int numSamples, int delta) noexcept;

    /** Removes the events from startSample on (numSamples of them) and keeps the room. */
    void removeRange (int startSample, int numSamples) noexcept;

    void clear() noexcept { midi.clear(); }
    bool isEmpty() const noexcept { return midi.isEmpty(); }

    /** The events, for reading or for code that only removes or replaces
        them (never adds more bytes than it removed). */
    juce::MidiBuffer& get() noexcept { return midi; }
    const juce::MidiBuffer& get() const noexcept { return midi; }

    /** Events refused since construction. Any thread. */
    int getNumRefused() const noexcept { return numRefused.load (std::memory_order_relaxed); }

private:
    juce::MidiBuffer midi;
    juce::MidiBuffer spare; // what removeRange() keeps, swapped in
    int capacity = 0;
    std::atomic<int> numRefused { 0 };

    JUCE_DECLARE_NON_COPYABLE (BoundedMidiBuffer)
};

} // namespace orva
