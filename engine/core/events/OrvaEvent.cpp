/*
 * Translates between MIDI bytes and fixed-size event records, and keeps such records by time in a
 * fixed array. Incoming messages pass through fromRawMidi(), which addEvents() uses to refill a
 * buffer; other methods then insert, shift, split or walk the events. Splitting and inserting stop
 * at the first later event, so they depend on the timestamp order. Slots from numUsed on are kept
 * all zero. Refusals go through refuse(), which raises the buffer's own count and a process-wide
 * atomic that takeUnreportedRefusals() reads.
 */
#include "engine/core/events/OrvaEvent.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace orva {

namespace {

// Takes 64 bits so that callers can add or multiply two ints first and clamp afterwards, without
// int overflow.
int clampToWritableTimeStamp (int64_t t) noexcept
{
    return static_cast<int> (juce::jlimit<int64_t> (0, OrvaEvent::maxWrittenTimeStamp, t));
}

// getEvent() returns a reference, so its out-of-range result needs an object that outlives the
// call.
const OrvaEvent emptyEvent;

} // namespace

//==============================================================================
OrvaEvent::OrvaEvent() noexcept = default;

OrvaEvent::OrvaEvent (Type t, uint8_t number_, uint8_t value_, uint8_t channel_) noexcept
    : type (static_cast<uint8_t> (t)), channel (channel_), number (number_), value (value_)
{
}

OrvaEvent::OrvaEvent (const juce::MidiMessage& m) noexcept
    : OrvaEvent (fromRawMidi (m.getRawData(), m.getRawDataSize(), m.getTimeStamp()))
{
}

OrvaEvent OrvaEvent::fromRawMidi (const uint8_t* data, int numBytes, double timeStamp) noexcept
{
    OrvaEvent e;

    if (data == nullptr || numBytes < 1)
        return e;

    const uint8_t status = data[0];
    const uint8_t kind = status & 0xF0;
    // Missing data bytes read as 0, so a truncated message never reads past numBytes.
    const uint8_t firstByte = numBytes > 1 ? data[1] : 0;
    const uint8_t secondByte = numBytes > 2 ? data[2] : 0;

    Type t = Type::Empty;

    // By MIDI convention a note-on with velocity 0 is a note-off: 0x90, 60, 0 takes the next
    // branch.
    if (kind == 0x90 && secondByte != 0)
        t = Type::NoteOn;
    else if (kind == 0x80 || kind == 0x90)
        t = Type::NoteOff;
    else if (kind == 0xE0)
        t = Type::PitchBend;
    else if (kind == 0xB0)
        t = Type::Controller;
    else if (kind == 0xD0 || kind == 0xA0)
        t = Type::Aftertouch;
    else if (kind == 0xC0)
        t = Type::ProgramChange;

    if (t == Type::Empty)
        return e;

    e.setType (t);
    e.channel = static_cast<uint8_t> ((status & 0x0F) + 1);
    // Program change and channel pressure have one data byte, so theirs ends up in number and
    // value is 0.
    e.number = firstByte;
    e.value = secondByte;

    int samples = 0;

    // the comparisons also send NaN to 0
    if (timeStamp >= static_cast<double> (maxWrittenTimeStamp))
        samples = maxWrittenTimeStamp;
    else if (timeStamp > 0.0)
        samples = static_cast<int> (timeStamp);

    // Writes the whole word: samples fits in 30 bits, so both flags start cleared.
    e.timeStampWord = static_cast<uint32_t> (samples);
    return e;
}

juce::MidiMessage OrvaEvent::toMidiMessage() const
{
    // Limited before the subtraction, because a channel outside 1..16 would spill into the status
    // bits. Channel 0 goes out as channel 1.
    const int nibble = juce::jlimit (1, 16, static_cast<int> (channel)) - 1;
    // Transpose is folded into the note, so number 120 with transpose 12 goes out as 127. Detune
    // and gain have no place in the message.
    const int note = juce::jlimit (0, 127, static_cast<int> (number) + transpose);

    switch (getType())
    {
        case Type::NoteOn:        return juce::MidiMessage (0x90 | nibble, note, juce::jmin (127, static_cast<int> (value)));
        case Type::NoteOff:       return juce::MidiMessage (0x80 | nibble, note, 0);
        case Type::Controller:    return juce::MidiMessage (0xB0 | nibble, number & 0x7F, value & 0x7F);
        case Type::PitchBend:     return juce::MidiMessage (0xE0 | nibble, number & 0x7F, value & 0x7F);
        case Type::Aftertouch:    return juce::MidiMessage (0xA0 | nibble, number & 0x7F, value & 0x7F);
        // Controller 123 is MIDI's all-notes-off message.
        case Type::AllNotesOff:   return juce::MidiMessage (0xB0 | nibble, 123, 0);
        case Type::ProgramChange: return juce::MidiMessage (0xC0 | nibble, number & 0x7F);
        case Type::Empty:
        case Type::SongPosition:
        case Type::MidiStart:
        case Type::MidiStop:
        case Type::VolumeFade:
        case Type::PitchFade:
        case Type::TimerEvent:
        default:                  return {};
    }
}

bool OrvaEvent::operator== (const OrvaEvent& other) const noexcept
{
    // The fields fill the 16 bytes without padding, so comparing them one by one covers the whole
    // record. A new field must be added here too.
    return type == other.type && channel == other.channel && number == other.number && value == other.value
        && transpose == other.transpose && gain == other.gain && coarseDetune == other.coarseDetune
        && fineDetune == other.fineDetune && eventId == other.eventId && startOffset == other.startOffset
        && timeStampWord == other.timeStampWord;
}

bool OrvaEvent::operator!= (const OrvaEvent& other) const noexcept
{
    return ! (*this == other);
}

juce::String OrvaEvent::getTypeAsString() const noexcept
{
    switch (getType())
    {
        case Type::Empty:         return "Empty";
        case Type::NoteOn:        return "NoteOn";
        case Type::NoteOff:       return "NoteOff";
        case Type::Controller:    return "Controller";
        case Type::PitchBend:     return "PitchBend";
        case Type::Aftertouch:    return "Aftertouch";
        case Type::AllNotesOff:   return "AllNotesOff";
        case Type::SongPosition:  return "SongPosition";
        case Type::MidiStart:     return "MidiStart";
        case Type::MidiStop:      return "MidiStop";
        case Type::VolumeFade:    return "VolumeFade";
        case Type::PitchFade:     return "PitchFade";
        case Type::TimerEvent:    return "TimerEvent";
        case Type::ProgramChange: return "ProgramChange";
        default:                  return "Undefined";
    }
}

void OrvaEvent::setTimeStamp (int samples) noexcept
{
    const auto clamped = static_cast<uint32_t> (clampToWritableTimeStamp (samples));
    timeStampWord = (timeStampWord & ~timeStampMask) | clamped;
}

void OrvaEvent::addToTimeStamp (int delta) noexcept
{
    // Starts from the 28-bit value a reader sees, not the raw 30 bits. A time of 100 with delta
    // -300 becomes 0.
    setTimeStamp (clampToWritableTimeStamp (static_cast<int64_t> (getTimeStamp()) + delta));
}


int OrvaEvent::getPitchWheelValue() const noexcept
{
    return value * 128 + number;
}

void OrvaEvent::setPitchWheelValue (int position) noexcept
{
    // Limited first, then split into 7-bit halves: 8192, the centre, gives number 0 and value 64,
    // and getPitchWheelValue() joins them again.
    const int p = juce::jlimit (0, 16383, position);
    number = static_cast<uint8_t> (p & 0x7F);
    value = static_cast<uint8_t> ((p >> 7) & 0x7F);
}

OrvaEvent OrvaEvent::createTimerEvent (uint8_t timerIndex, int offset) noexcept
{
    // The timer index travels in the channel field.
    OrvaEvent e (Type::TimerEvent, 0, 0, timerIndex);
    e.setTimeStamp (offset);
    e.makeArtificial();
    return e;
}

double OrvaEvent::getPitchFactorFromEvent() const noexcept
{
    if (coarseDetune == 0 && fineDetune == 0)
        return 1.0;

    // Fine detune counts in hundredths of a semitone: coarse 12 gives 2.0, and fine 50 alone about
    // 1.0293. Transpose is left out; getFrequency() adds it to the note.
    return std::pow (2.0, (coarseDetune + fineDetune / 100.0) / 12.0);
}

double OrvaEvent::getFrequency() const noexcept
{
    // Note 69 is 440 Hz, and so is note 57 with transpose 12.
    const double frequency = 440.0 * std::pow (2.0, (number + transpose - 69) / 12.0);

    if (coarseDetune != 0 || fineDetune != 0)
        return frequency * getPitchFactorFromEvent();

    return frequency;
}

//==============================================================================
namespace
{
// Lock-free on every target the engine builds for.
std::atomic<int> refusedInAllBuffers { 0 };
// The part of the total already handed out. It is only raised to totals that were read before, so
// it trails the count above.
std::atomic<int> reportedRefusals { 0 };
// addEvent() can reach the counter on the audio thread, where a hidden lock could block; a target
// without lock-free atomics fails to compile.
static_assert (std::atomic<int>::is_always_lock_free);
}

OrvaEventBuffer::OrvaEventBuffer() noexcept = default;

void OrvaEventBuffer::refuse (int numEvents) noexcept
{
    // The member is a plain int because one thread owns the buffer; the shared total is atomic.
    // Relaxed order is enough, as the count guards no other data.
    numRefused += numEvents;
    refusedInAllBuffers.fetch_add (numEvents, std::memory_order_relaxed);
}

int OrvaEventBuffer::getNumRefusedInAllBuffers() noexcept
{
    return refusedInAllBuffers.load (std::memory_order_relaxed);
}

int OrvaEventBuffer::takeUnreportedRefusals() noexcept
{
    const int total = refusedInAllBuffers.load (std::memory_order_relaxed);
    int reported = reportedRefusals.load (std::memory_order_relaxed);

    // Only raised: a caller that read an older total takes nothing twice.
    while (reported < total && ! reportedRefusals.compare_exchange_weak (reported, total, std::memory_order_relaxed))
    {
    }

    // A successful exchange leaves reported at its old value, so with 9 reported of 12 this caller
    // gets 3 and the next one 0. A failed exchange reloads it, and the loop tests again.
    return reported < total ? total - reported : 0;
}

void OrvaEventBuffer::clear() noexcept
{
    truncate (0);
}

void OrvaEventBuffer::addEvent (const OrvaEvent& e) noexcept
{
    if (numUsed >= bufferSize)
    {
        refuse (1);
        return;
    }

    const int timeStamp = e.getTimeStamp();
    int position = numUsed;

    // The strict comparison puts the new event behind those of equal time: adding 64 to 0, 64, 64,
    // 128 gives position 3.
    for (int i = 0; i < numUsed; ++i)
    {
        if (buffer[i].getTimeStamp() > timeStamp)
        {
            position = i;
            break;
        }
    }

    insertEventAt (e, position);
}

void OrvaEventBuffer::insertEventAt (const OrvaEvent& e, int index) noexcept
{
    if (numUsed >= bufferSize)
    {
        refuse (1);
        return;
    }

    if (numUsed == 0)
        index = 0;
    else if (index < 0 || index > numUsed)
        return;

    // e may live in this buffer, so copy it before shifting
    const OrvaEvent newEvent = e;

    // Source and target overlap, so the copy runs from the back; from the front it would overwrite
    // events not yet moved. The index decides the place, so keeping time order is up to the
    // caller.
    std::copy_backward (buffer + index, buffer + numUsed, buffer + numUsed + 1);
    buffer[index] = newEvent;
    ++numUsed;
}

void OrvaEventBuffer::addEvents (const juce::MidiBuffer& midiBuffer) noexcept
{
    clear();

    int numLeftOut = 0;

    for (const auto metadata : midiBuffer)
    {
        auto e = OrvaEvent::fromRawMidi (metadata.data, metadata.numBytes, 0.0);

        if (e.isEmpty())
            continue;

        // The loop goes on when full just to count what is left out: 300 handled messages store
        // 256 and refuse 44, reported in one call below.
        if (numUsed >= bufferSize)
        {
            ++numLeftOut;
            continue;
        }

        // No sorting is needed here, as a juce::MidiBuffer keeps its events ordered by sample
        // position.
        e.setTimeStamp (metadata.samplePosition);
        buffer[numUsed++] = e;
    }

    if (numLeftOut > 0)
        refuse (numLeftOut);
}

void OrvaEventBuffer::copyFrom (const OrvaEventBuffer& other) noexcept
{
    if (&other == this)
        return;

    const int numToCopy = juce::jlimit (0, bufferSize, other.numUsed);
    std::copy (other.buffer, other.buffer + numToCopy, buffer);

    // Zeroes what a longer earlier content leaves behind: 4 events copied over 10 clear slots 4 to
    // 9. The refusal count is not copied.
    if (numUsed > numToCopy)
        std::fill (buffer + numToCopy, buffer + numUsed, OrvaEvent());

    numUsed = numToCopy;
}

const OrvaEvent& OrvaEventBuffer::getEvent (int i) const noexcept
{
    if (juce::isPositiveAndBelow (i, numUsed))
        return buffer[i];

    jassertfalse;
    return emptyEvent;
}

void OrvaEventBuffer::sortByTimestamp() noexcept
{
    if (numUsed < 2)
        return;

    if (numUsed == 2)
    {
        if (buffer[1].getTimeStamp() < buffer[0].getTimeStamp())
            std::swap (buffer[0], buffer[1]);

        return;
    }

    const auto earlier = [] (const OrvaEvent& a, const OrvaEvent& b)
    {
        return a.getTimeStamp() < b.getTimeStamp();
    };

    // a block in order (the common case) is left as it came, ties included
    if (std::is_sorted (begin(), end(), earlier))
        return;

    // stable and without allocation: events of one time keep their order
    for (int i = 1; i < numUsed; ++i)
    {
        const auto e = buffer[i];
        int j = i;

        // Shifts later events up until one is not later than e. Stopping at equal times is what
        // keeps ties in order: 5, 3, 5, 1 becomes 1, 3, 5, 5.
        for (; j > 0 && earlier (e, buffer[j - 1]); --j)
            buffer[j] = buffer[j - 1];

        buffer[j] = e;
    }
}

void OrvaEventBuffer::multiplyTimestamps (int factor) noexcept
{
    // The 64-bit product is clamped, so a large factor can't wrap round to a small time. A
    // negative factor sends all times to 0.
    for (auto& e : *this)
        e.setTimeStamp (clampToWritableTimeStamp (static_cast<int64_t> (e.getTimeStamp()) * factor));
}

void OrvaEventBuffer::subtractFromTimeStamps (int delta) noexcept
{
    // Events earlier than delta gather at 0: with delta 512, times 100 and 600 become 0 and 88.
    for (auto& e : *this)
        e.setTimeStamp (clampToWritableTimeStamp (static_cast<int64_t> (e.getTimeStamp()) - delta));
}

void OrvaEventBuffer::moveEventsBelow (OrvaEventBuffer& target, int limit) noexcept
{
    if (&target == this)
        return;

    int numMoved = 0;

    // Stops at the first event at or past the limit, which finds all earlier ones only while the
    // buffer is in order. An event that a full target refuses is counted there and still leaves
    // this buffer.
    while (numMoved < numUsed && buffer[numMoved].getTimeStamp() < limit)
        target.addEvent (buffer[numMoved++]);

    removeFirst (numMoved);
}

void OrvaEventBuffer::moveEventsAbove (OrvaEventBuffer& target, int limit) noexcept
{
    // The last event has the latest time, so if it lies below the limit there is nothing to move.
    // Passing this test also means the search below finds an event and needs no bound of its own.
    if (&target == this || numUsed == 0 || buffer[numUsed - 1].getTimeStamp() < limit)
        return;

    int first = 0;

    while (buffer[first].getTimeStamp() < limit)
        ++first;

    for (int i = first; i < numUsed; ++i)
        target.addEvent (buffer[i]);

    truncate (first);
}

void OrvaEventBuffer::alignEventsToRaster (int blockLength) noexcept
{
    for (auto& e : *this)
    {
        const int t = e.getTimeStamp();
        const int remainder = t % 8;
        // Time 12 has remainder 4 and goes down to 8; 13 goes up to 16.
        int aligned = t - remainder + (remainder > 4 ? 8 : 0);

        // In a block of 512, time 510 rounds to 512, outside the block, and comes back to 504. It
        // is a single step, not a clamp to the block.
        if (aligned >= blockLength)
            aligned -= 8;

        e.setTimeStamp (juce::jmax (0, aligned));
    }
}

void OrvaEventBuffer::removeFirst (int numToRemove) noexcept
{
    if (numToRemove <= 0)
        return;

    // Copying front to back suits this overlap, since the target lies before the source.
    // numToRemove must not exceed numUsed.
    std::copy (buffer + numToRemove, buffer + numUsed, buffer);
    truncate (numUsed - numToRemove);
}

void OrvaEventBuffer::truncate (int newNumUsed) noexcept
{
    // Only for shrinking: a newNumUsed above numUsed would give std::fill a reversed range.
    std::fill (buffer + newNumUsed, buffer + numUsed, OrvaEvent());
    numUsed = newNumUsed;
}

//==============================================================================
OrvaEventBuffer::Iterator::Iterator (const OrvaEventBuffer& b) noexcept
    : buffer (b)
{
}

const OrvaEvent* OrvaEventBuffer::Iterator::getNextConstEventPointer (bool skipIgnoredEvents) noexcept
{
    if (skipIgnoredEvents)
    {
        // Skipping comes before the end test, so a buffer whose remaining events are all ignored
        // gives nullptr.
        while (index < buffer.numUsed && buffer.buffer[index].isIgnored())
            ++index;
    }

    if (index < buffer.numUsed)
        return buffer.buffer + index++;

    return nullptr;
}

bool OrvaEventBuffer::Iterator::getNextEvent (OrvaEvent& e, int& samplePosition, bool skipIgnoredEvents) noexcept
{
    if (const auto* next = getNextConstEventPointer (skipIgnoredEvents))
    {
        e = *next;
        samplePosition = next->getTimeStamp();
        return true;
    }

    // At the end, e and samplePosition keep what the caller had in them.
    return false;
}

} // namespace orva
