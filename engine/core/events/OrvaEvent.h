#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace orva {

/** The engine's 16-byte event record. Every MIDI message is turned into one
    of these once per block; synths, MIDI processors and scripts work on them.

    A plain value: no allocation, no virtual operations, copied byte for byte.
    Every operation may be called from any thread (on separate instances).

    The timestamp word holds the timestamp in bits 0..29 (as written), the
    ignored flag in bit 30 and the artificial flag in bit 31. Readers see a
    28-bit timestamp (0..268,435,455).
*/
class OrvaEvent
{
public:
    enum class Type : uint8_t
    {
        Empty = 0,
        NoteOn,
        NoteOff,
        Controller,
        PitchBend,
        Aftertouch,
        AllNotesOff,
        SongPosition,
        MidiStart,
        MidiStop,
        VolumeFade,
        PitchFade,
        TimerEvent,
        ProgramChange
    };

    /** Largest value the timestamp bits can hold (2^30 - 1). */
    static constexpr int maxWrittenTimeStamp = (1 << 30) - 1;
    /** Largest timestamp a reader sees (2^28 - 1). */
    static constexpr int maxTimeStamp = (1 << 28) - 1;

    /** All 16 bytes zero: an Empty event. */
    OrvaEvent() noexcept;

    /** Sets type, number, value and channel; every other field zero. */
    OrvaEvent (Type t, uint8_t number, uint8_t value, uint8_t channel) noexcept;

    /** Converts an incoming MIDI message. Messages the engine doesn't handle
        (system messages, stray data bytes) give an all-zero Empty event. */
    explicit OrvaEvent (const juce::MidiMessage& m) noexcept;

    /** Converts back to a MIDI message (time stamp 0). Types without a MIDI
        equivalent give the default message F0 F7. */
    juce::MidiMessage toMidiMessage() const;

    /** Equal when all 16 bytes are equal, flags included. */
    bool operator== (const OrvaEvent& other) const noexcept;
    bool operator!= (const OrvaEvent& other) const noexcept;

    Type getType() const noexcept { return static_cast<Type> (type); }
    void setType (Type t) noexcept { type = static_cast<uint8_t> (t); }

    /** "Empty", "NoteOn", ... or "Undefined" for values outside the enumeration.
        Builds a juce::String, so keep it off the audio thread. */
    juce::String getTypeAsString() const noexcept;

    bool isEmpty() const noexcept         { return getType() == Type::Empty; }
    bool isNoteOn() const noexcept        { return getType() == Type::NoteOn; }
    bool isNoteOff() const noexcept       { return getType() == Type::NoteOff; }
    bool isNoteOnOrOff() const noexcept   { return isNoteOn() || isNoteOff(); }
    bool isController() const noexcept    { return getType() == Type::Controller; }
    bool isPitchWheel() const noexcept    { return getType() == Type::PitchBend; }
    bool isAftertouch() const noexcept    { return getType() == Type::Aftertouch; }
    bool isAllNotesOff() const noexcept   { return getType() == Type::AllNotesOff; }
    bool isSongPosition() const noexcept  { return getType() == Type::SongPosition; }
    bool isMidiStart() const noexcept     { return getType() == Type::MidiStart; }
    bool isMidiStop() const noexcept      { return getType() == Type::MidiStop; }
    bool isVolumeFade() const noexcept    { return getType() == Type::VolumeFade; }
    bool isPitchFade() const noexcept     { return getType() == Type::PitchFade; }
    bool isTimerEvent() const noexcept    { return getType() == Type::TimerEvent; }
    bool isProgramChange() const noexcept { return getType() == Type::ProgramChange; }

    /** The 28-bit timestamp in samples; values written above the range read
        as its maximum instead of wrapping around to a small timestamp.
        Inline: sorting a block reads it many times per event. */
    int getTimeStamp() const noexcept
    {
        const auto written = timeStampWord & timeStampMask;
        return static_cast<int> (written < static_cast<uint32_t> (maxTimeStamp) ? written : static_cast<uint32_t> (maxTimeStamp));
    }

    /** Clamps to 0..2^30-1 and replaces bits 0..29; the flags are kept. */
    void setTimeStamp (int samples) noexcept;

    /** Adds delta to the timestamp, clamped like setTimeStamp(). */
    void addToTimeStamp (int delta) noexcept;

    int getChannel() const noexcept { return channel; }
    void setChannel (int newChannel) noexcept { channel = toUnsignedByte (newChannel); }

    int getNoteNumber() const noexcept { return number; }
    void setNoteNumber (int newNumber) noexcept { number = toUnsignedByte (newNumber); }

    int getControllerNumber() const noexcept { return number; }
    int getControllerValue() const noexcept { return value; }

    int getVelocity() const noexcept { return value; }

    /** Values 128..255 are stored as 127. */
    void setVelocity (uint8_t newVelocity) noexcept { value = newVelocity > 127 ? 127 : newVelocity; }

    /** 14-bit position: value * 128 + number. */
    int getPitchWheelValue() const noexcept;
    void setPitchWheelValue (int position) noexcept;

    /** Semitones added to the note number when the note is played or converted to MIDI. */
    int getTransposeAmount() const noexcept { return transpose; }
    void setTransposeAmount (int semitones) noexcept { transpose = toSignedByte (semitones); }

    int getCoarseDetune() const noexcept { return coarseDetune; }
    void setCoarseDetune (int semitones) noexcept { coarseDetune = toSignedByte (semitones); }

    int getFineDetune() const noexcept { return fineDetune; }
    void setFineDetune (int cents) noexcept { fineDetune = toSignedByte (cents); }

    int getGainDb() const noexcept { return gain; }
    void setGain (int decibels) noexcept { gain = toSignedByte (decibels); }

    uint16_t getEventId() const noexcept { return eventId; }
    void setEventId (uint16_t newId) noexcept { eventId = newId; }

    /** Longest fade time a volume or pitch fade carries, in milliseconds. */
    static constexpr int maxFadeTime = 600000;

    /** A fade's time in milliseconds: the low 14 bits as a pitch-bend
        position (value * 128 + number), the bits above in the start-offset
        field, which a fade has no other use for. Limited to 0..maxFadeTime. */
    void setFadeTime (int milliseconds) noexcept
    {
        const int t = milliseconds < 0 ? 0 : (milliseconds > maxFadeTime ? maxFadeTime : milliseconds);
        number = static_cast<uint8_t> (t & 0x7F);
        value = static_cast<uint8_t> ((t >> 7) & 0x7F);
        startOffset = static_cast<uint16_t> (t >> 14);
    }

    int getFadeTime() const noexcept { return (static_cast<int> (startOffset) << 14) | (static_cast<int> (value & 0x7F) << 7) | (number & 0x7F); }

    uint16_t getStartOffset() const noexcept { return startOffset; }
    void setStartOffset (uint16_t samples) noexcept { startOffset = samples; }

    /** True for events created by the engine or a script rather than received as MIDI. */
    bool isArtificial() const noexcept { return (timeStampWord & artificialFlag) != 0; }
    void makeArtificial() noexcept { timeStampWord |= artificialFlag; }

    /** Ignored events are skipped by processors. */
    bool isIgnored() const noexcept { return (timeStampWord & ignoredFlag) != 0; }
    void ignoreEvent (bool shouldBeIgnored) noexcept { timeStampWord = shouldBeIgnored ? (timeStampWord | ignoredFlag) : (timeStampWord & ~ignoredFlag); }

    /** A TimerEvent for the given timer index at the given timestamp, flagged artificial. */
    static OrvaEvent createTimerEvent (uint8_t timerIndex, int offset) noexcept;

    /** 2^((coarse + fine / 100) / 12); exactly 1.0 without detune. */
    double getPitchFactorFromEvent() const noexcept;

    /** Frequency of the (transposed, detuned) note in Hz. */
    double getFrequency() const noexcept;

private:
    friend class OrvaEventBuffer;
    friend struct OrvaEventLayout;

    /** Converts raw MIDI bytes without building a juce::MidiMessage. */
    static OrvaEvent fromRawMidi (const uint8_t* data, int numBytes, double timeStamp) noexcept;

    static constexpr uint32_t timeStampMask = 0x3FFFFFFFu;
    static constexpr uint32_t ignoredFlag = 1u << 30;
    static constexpr uint32_t artificialFlag = 1u << 31;

    static int8_t toSignedByte (int v) noexcept { return static_cast<int8_t> (v < -128 ? -128 : (v > 127 ? 127 : v)); }
    static uint8_t toUnsignedByte (int v) noexcept { return static_cast<uint8_t> (v < 0 ? 0 : (v > 255 ? 255 : v)); }

    uint8_t type = 0;
    uint8_t channel = 0;
    uint8_t number = 0;
    uint8_t value = 0;
    int8_t transpose = 0;
    int8_t gain = 0;
    int8_t coarseDetune = 0;
    int8_t fineDetune = 0;
    uint16_t eventId = 0;
    uint16_t startOffset = 0;
    uint32_t timeStampWord = 0;
};

static_assert (sizeof (OrvaEvent) == 16, "OrvaEvent must stay 16 bytes");
static_assert (std::is_trivially_copyable<OrvaEvent>::value, "OrvaEvent is copied byte for byte");

/** The byte offsets of the fields that code outside C++ addresses in place
    (the DSP language's event type reads and writes these bytes). */
struct OrvaEventLayout
{
    static constexpr int channel = 1;
    static constexpr int number = 2;
    static constexpr int value = 3;

    static_assert (std::is_standard_layout<OrvaEvent>::value, "the fields are addressed by offset");
    static_assert (offsetof (OrvaEvent, channel) == channel, "channel byte");
    static_assert (offsetof (OrvaEvent, number) == number, "number byte");
    static_assert (offsetof (OrvaEvent, value) == value, "value byte");
};

/** A fixed buffer of 256 events kept in non-decreasing timestamp order; events
    with equal timestamps keep their order of arrival. An event added to a
    full buffer is refused and counted: by the buffer and in a count of all
    buffers, which the engine reads and logs on the message thread.

    A plain value: never allocates or locks. Not synchronised; each instance
    belongs to one thread at a time (normally the audio thread).
*/
class OrvaEventBuffer
{
public:
    static constexpr int bufferSize = 256;

    /** All slots zero, no events. */
    OrvaEventBuffer() noexcept;

    /** Zeroes the used slots. */
    void clear() noexcept;

    /** Inserts after every held event with a timestamp not greater than the
        new one. Refused (and counted) when the buffer is full. */
    void addEvent (const OrvaEvent& e) noexcept;

    /** Stores a copy of the event at slot index, moving the events from there
        on up by one. Into an empty buffer the event goes to slot 0 whatever
        the index. Does nothing when the index is negative or above the number
        of events; refused (and counted) while the buffer is full. */
    void insertEventAt (const OrvaEvent& e, int index) noexcept;

    /** Clears, then appends every message the engine handles with its sample
        position as timestamp, in the MIDI buffer's order, up to 256 events;
        the ones past that are refused (and counted). */
    void addEvents (const juce::MidiBuffer& midiBuffer) noexcept;

    /** Copies the other buffer's events and count. */
    void copyFrom (const OrvaEventBuffer& other) noexcept;

    bool isEmpty() const noexcept { return numUsed == 0; }

    /** Events this buffer refused because it was full, since it was made. */
    int getNumRefused() const noexcept { return numRefused; }

    /** Events refused by every buffer of the process since it started. Any thread. */
    static int getNumRefusedInAllBuffers() noexcept;

    /** The refusals not yet taken by an earlier call (of any engine), so that
        each is reported once. Any thread; never locks. */
    static int takeUnreportedRefusals() noexcept;
    int getNumUsed() const noexcept { return numUsed; }

    /** i must be below getNumUsed(); outside the buffer an empty event is returned. */
    const OrvaEvent& getEvent (int i) const noexcept;

    /** nullptr when i is outside 0..getNumUsed()-1. */
    OrvaEvent* getEventPtr (int i) noexcept { return juce::isPositiveAndBelow (i, numUsed) ? buffer + i : nullptr; }

    OrvaEvent* begin() noexcept { return buffer; }
    OrvaEvent* end() noexcept { return buffer + numUsed; }
    const OrvaEvent* begin() const noexcept { return buffer; }
    const OrvaEvent* end() const noexcept { return buffer + numUsed; }

    /** Orders by timestamp; events of equal timestamps keep their order. */
    void sortByTimestamp() noexcept;

    /** Timestamps times factor, clamped to 0..2^30-1, flags kept. */
    void multiplyTimestamps (int factor) noexcept;

    /** Timestamps minus delta, not below 0, flags kept. */
    void subtractFromTimeStamps (int delta) noexcept;

    /** Moves the leading events with a timestamp below limit into target. */
    void moveEventsBelow (OrvaEventBuffer& target, int limit) noexcept;

    /** Moves every event from the first one with a timestamp at or above
        limit into target. */
    void moveEventsAbove (OrvaEventBuffer& target, int limit) noexcept;

    /** Rounds every timestamp to a multiple of 8 (remainder 5..7 up, 1..4
        down); a result at or beyond blockLength goes back by 8, never below 0.
        Flags kept. */
    void alignEventsToRaster (int blockLength) noexcept;

    /** Walks a buffer's events in order. */
    class Iterator
    {
    public:
        Iterator (const OrvaEventBuffer& b) noexcept;

        /** The next event, or nullptr at the end. */
        const OrvaEvent* getNextConstEventPointer (bool skipIgnoredEvents = false) noexcept;

        /** Copies the next event and its timestamp; false at the end. */
        bool getNextEvent (OrvaEvent& e, int& samplePosition, bool skipIgnoredEvents = false) noexcept;

    private:
        const OrvaEventBuffer& buffer;
        int index = 0;
    };

private:
    void removeFirst (int numToRemove) noexcept;
    void truncate (int newNumUsed) noexcept;
    void refuse (int numEvents) noexcept;

    OrvaEvent buffer[bufferSize];
    int numUsed = 0;
    int numRefused = 0;
};

} // namespace orva
