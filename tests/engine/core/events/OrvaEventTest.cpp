/*
 * Checks a 16-byte event type and the fixed-size buffer that holds it. The event tests convert to
 * and from juce::MidiMessage and probe the edges of the timestamp, flag and value fields. The
 * buffer tests rest on two rules: addEvent() keeps time order with ties in arrival order, and
 * slots behind the used count are all zero. To follow single events through a buffer, they tag
 * them with eventAt() and read the order back with timeStampsOf() and idsOf(). Equality takes in
 * flags and timestamps, so comparing with a default event also shows that no stamp or flag is
 * left.
 */
#include "engine/core/events/OrvaEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using orva::OrvaEvent;
using orva::OrvaEventBuffer;
using Type = OrvaEvent::Type;

namespace {

// The tag travels as the event id, so a test can tell apart events that share a timestamp.
OrvaEvent eventAt (int timeStamp, uint16_t tag = 0, Type type = Type::NoteOn)
{
    OrvaEvent e (type, 60, 100, 1);
    e.setTimeStamp (timeStamp);
    e.setEventId (tag);
    return e;
}

std::vector<int> timeStampsOf (const OrvaEventBuffer& b)
{
    std::vector<int> result;

    for (const auto& e : b)
        result.push_back (e.getTimeStamp());

    return result;
}

std::vector<uint16_t> idsOf (const OrvaEventBuffer& b)
{
    std::vector<uint16_t> result;

    for (const auto& e : b)
        result.push_back (e.getEventId());

    return result;
}

std::vector<uint8_t> bytesOf (const juce::MidiMessage& m)
{
    return { m.getRawData(), m.getRawData() + m.getRawDataSize() };
}

// Every slot from the count up must stay all-zero.
void expectUnusedSlotsZero (const OrvaEventBuffer& b)
{
    // Reads past end() on purpose: begin() points into storage of bufferSize slots, and those
    // behind the used count must equal the default event. The ASSERT leaves this helper only, so
    // the calling test goes on.
    const OrvaEvent* slots = b.begin();

    for (int i = b.getNumUsed(); i < OrvaEventBuffer::bufferSize; ++i)
        ASSERT_EQ (slots[i], OrvaEvent()) << "slot " << i;
}

} // namespace

//==============================================================================
TEST (OrvaEvent, IsSixteenBytesAndDefaultsToZero)
{
    OrvaEvent e;
    // Looks at the raw bytes, so a nonzero default in a field without a getter, or in padding,
    // would be seen too.
    const auto* bytes = reinterpret_cast<const uint8_t*> (&e);

    EXPECT_EQ (sizeof (OrvaEvent), 16u);
    EXPECT_TRUE (std::all_of (bytes, bytes + 16, [] (uint8_t b) { return b == 0; }));
    EXPECT_TRUE (e.isEmpty());
}

struct MidiConversionCase
{
    const char* name;
    std::vector<uint8_t> bytes;
    Type type;
    int channel, number, value;
};

TEST (OrvaEvent, ConvertsMidiMessages)
{
    // A note-on with velocity 0 becomes a note-off, as MIDI defines it. Channels count from 1, so
    // status 0x93 is channel 4. Both kinds of pressure share one type: channel pressure puts its
    // amount in the number field and leaves the value 0. Controllers 120 and 123 stay plain
    // controllers and do not turn into AllNotesOff.
    const MidiConversionCase cases[] = {
        { "note-on",                    { 0x90, 60, 100 },  Type::NoteOn,        1,  60, 100 },
        { "note-on velocity 0",         { 0x93, 60, 0 },    Type::NoteOff,       4,  60, 0 },
        { "note-off keeps velocity",    { 0x8F, 61, 64 },   Type::NoteOff,       16, 61, 64 },
        { "pitch bend",                 { 0xE1, 0x12, 0x40 }, Type::PitchBend,   2,  0x12, 0x40 },
        { "controller",                 { 0xB0, 1, 77 },    Type::Controller,    1,  1, 77 },
        { "CC 123 stays a controller",  { 0xB0, 123, 0 },   Type::Controller,    1,  123, 0 },
        { "CC 120 stays a controller",  { 0xB2, 120, 0 },   Type::Controller,    3,  120, 0 },
        { "channel pressure",           { 0xD0, 50 },       Type::Aftertouch,    1,  50, 0 },
        { "polyphonic pressure",        { 0xA4, 60, 30 },   Type::Aftertouch,    5,  60, 30 },
        { "program change",             { 0xC5, 7 },        Type::ProgramChange, 6,  7, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MidiMessage m (c.bytes.data(), (int) c.bytes.size(), 17.0);
        OrvaEvent e (m);

        EXPECT_EQ (e.getType(), c.type);
        EXPECT_EQ (e.getChannel(), c.channel);
        EXPECT_EQ (e.getNoteNumber(), c.number);
        EXPECT_EQ (e.getVelocity(), c.value);
        EXPECT_EQ (e.getTimeStamp(), 17);
        EXPECT_FALSE (e.isIgnored());
        EXPECT_FALSE (e.isArtificial());
        EXPECT_EQ (e.getEventId(), 0);
        EXPECT_EQ (e.getTransposeAmount(), 0);
    }

    // The 14-bit value is held as two 7-bit halves, the low one in the number and the high one in
    // the value: 9000 is 70 * 128 + 40.
    EXPECT_EQ (OrvaEvent (juce::MidiMessage::pitchWheel (1, 9000)).getPitchWheelValue(), 9000);
}

TEST (OrvaEvent, SystemMessagesBecomeAllZeroEmptyEvents)
{
    const uint8_t sysex[] = { 0xF0, 0x7E, 0x01, 0x02, 0xF7 };

    // The messages stamped 40 must lose that stamp as well, because the result is compared with a
    // default event, timestamp included. The last one, a default juce::MidiMessage, is an empty
    // system-exclusive message.
    const juce::MidiMessage messages[] = {
        juce::MidiMessage (sysex, (int) sizeof (sysex), 40.0),
        juce::MidiMessage::midiClock().withTimeStamp (40.0),
        juce::MidiMessage::midiStart().withTimeStamp (40.0),
        juce::MidiMessage::songPositionPointer (4).withTimeStamp (40.0),
        juce::MidiMessage::tempoMetaEvent (500000).withTimeStamp (40.0),
        juce::MidiMessage(),
    };

    for (const auto& m : messages)
    {
        SCOPED_TRACE (juce::String::toHexString (m.getRawData(), m.getRawDataSize()).toStdString());
        EXPECT_EQ (OrvaEvent (m), OrvaEvent());
    }
}

TEST (OrvaEvent, MidiTimeStampsAreTruncatedAndClamped)
{
    struct Case { double midiTime; int expectedRead; };

    // Truncation goes towards zero, so -0.5 and 0.9 both give 0. 1.0e300 and NaN are in the table
    // because casting them straight from double to int is undefined behaviour in C++.
    const Case cases[] = {
        { -5.0, 0 }, { -0.5, 0 }, { 0.9, 0 }, { 12.99, 12 }, { 268435455.0, 268435455 },
        { 2.0e9, 268435455 }, { 1.0e300, 268435455 }, { std::numeric_limits<double>::quiet_NaN(), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.midiTime);
        EXPECT_EQ (OrvaEvent (juce::MidiMessage::noteOn (1, 60, (uint8_t) 100).withTimeStamp (c.midiTime)).getTimeStamp(),
                   c.expectedRead);
    }

    // 2e9 is written as 2^30 - 1, not as the 28-bit maximum that is read back
    OrvaEvent written30 (Type::NoteOn, 60, 100, 1), written28 (Type::NoteOn, 60, 100, 1);
    written30.setTimeStamp (1073741823);
    written28.setTimeStamp (268435455);

    const OrvaEvent converted (juce::MidiMessage::noteOn (1, 60, (uint8_t) 100).withTimeStamp (2.0e9));
    // getTimeStamp() returns 268435455 for both reference events; equality sees the stored value
    // and tells them apart.
    EXPECT_EQ (converted, written30);
    EXPECT_NE (converted, written28);
}

TEST (OrvaEvent, TimeStampWriteClampsAndKeepsFlags)
{
    struct Case { int written; int read; };

    // Values between 2^28 and 2^30 - 1 read as the 28-bit maximum rather than wrapping.
    const Case cases[] = {
        { -5, 0 }, { 0, 0 }, { 1000, 1000 }, { 268435455, 268435455 }, { 268435456, 268435455 },
        { 300000000, 268435455 }, { 2000000000, 268435455 }, { std::numeric_limits<int>::max(), 268435455 },
        { std::numeric_limits<int>::min(), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        OrvaEvent e (Type::NoteOn, 60, 100, 1);
        // The flags are set before the write, so a stamp that spilled over into them would show,
        // above all at the two int limits.
        e.makeArtificial();
        e.ignoreEvent (true);
        e.setTimeStamp (c.written);

        EXPECT_EQ (e.getTimeStamp(), c.read);
        EXPECT_TRUE (e.isArtificial());
        EXPECT_TRUE (e.isIgnored());
    }

    OrvaEvent e;
    e.setTimeStamp (100);
    e.addToTimeStamp (-300);
    EXPECT_EQ (e.getTimeStamp(), 0);
    e.setTimeStamp (268435000);
    // The sum does not fit an int, so the addition has to stop at the maximum instead of wrapping
    // to a negative number, which would read as 0.
    e.addToTimeStamp (std::numeric_limits<int>::max());
    EXPECT_EQ (e.getTimeStamp(), 268435455);
}

TEST (OrvaEvent, FlagsAreIndependent)
{
    OrvaEvent e (Type::NoteOn, 60, 100, 1);
    e.setTimeStamp (123);

    e.ignoreEvent (true);
    EXPECT_TRUE (e.isIgnored());
    EXPECT_FALSE (e.isArtificial());

    e.makeArtificial();
    e.ignoreEvent (false);
    EXPECT_FALSE (e.isIgnored());
    EXPECT_TRUE (e.isArtificial());
    EXPECT_EQ (e.getTimeStamp(), 123);

    // equality covers the flags
    OrvaEvent plain (Type::NoteOn, 60, 100, 1);
    plain.setTimeStamp (123);
    EXPECT_NE (plain, e);
    // Once the same flag is set the two are equal, so switching the ignored flag on and off has
    // left no trace in the event.
    plain.makeArtificial();
    EXPECT_EQ (plain, e);
}

TEST (OrvaEvent, ConvertsBackToMidi)
{
    struct Case
    {
        const char* name;
        OrvaEvent event;
        std::vector<uint8_t> expected;
    };

    // Stamps the events with 500, which lets the loop show that toMidiMessage() does not carry the
    // time over and returns 0.
    auto make = [] (Type t, int number, int value, int channel, int transpose = 0)
    {
        OrvaEvent e (t, (uint8_t) number, (uint8_t) value, (uint8_t) channel);
        e.setTransposeAmount (transpose);
        e.setTimeStamp (500);
        return e;
    };

    // Transpose is added to the note number and the sum clamped: 120 + 12 = 132 becomes 127, and 5
    // - 12 = -7 becomes 0. Controllers are masked to 7 bits, so 200 becomes 72, whereas a note-on
    // velocity of 200 is clipped to 127. A note-off goes out with velocity 0 although it held 50.
    // Fades, timer events and empty events give an empty system-exclusive message, and pressure
    // goes out as the polyphonic kind even if it came in as channel pressure.
    const Case cases[] = {
        { "note-on transposed",         make (Type::NoteOn, 60, 100, 1, 2),      { 0x90, 62, 100 } },
        { "note-on velocity clipped",   make (Type::NoteOn, 60, 200, 2),         { 0x91, 60, 127 } },
        { "note-off transposed",        make (Type::NoteOff, 60, 50, 3, -12),    { 0x82, 48, 0 } },
        { "transpose above 127",        make (Type::NoteOn, 120, 90, 1, 12),     { 0x90, 127, 90 } },
        { "transpose below 0",          make (Type::NoteOff, 5, 0, 1, -12),      { 0x80, 0, 0 } },
        { "controller",                 make (Type::Controller, 64, 127, 10),    { 0xB9, 64, 127 } },
        { "controller masked",          make (Type::Controller, 200, 255, 1),    { 0xB0, 200 & 0x7F, 0x7F } },
        { "channel 0 as 1",             make (Type::Controller, 1, 2, 0),        { 0xB0, 1, 2 } },
        { "channel above 16 as 16",     make (Type::Controller, 1, 2, 40),       { 0xBF, 1, 2 } },
        { "pitch bend",                 make (Type::PitchBend, 0x12, 0x40, 1),   { 0xE0, 0x12, 0x40 } },
        { "aftertouch is polyphonic",   make (Type::Aftertouch, 50, 0, 1),       { 0xA0, 50, 0 } },
        { "all notes off",              make (Type::AllNotesOff, 0, 0, 4),       { 0xB3, 123, 0 } },
        { "program change",             make (Type::ProgramChange, 7, 0, 6),     { 0xC5, 7 } },
        { "volume fade",                make (Type::VolumeFade, 10, 3, 1),       { 0xF0, 0xF7 } },
        { "pitch fade",                 make (Type::PitchFade, 10, 3, 1),        { 0xF0, 0xF7 } },
        { "timer event",                make (Type::TimerEvent, 0, 0, 1),        { 0xF0, 0xF7 } },
        { "empty",                      OrvaEvent(),                             { 0xF0, 0xF7 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto m = c.event.toMidiMessage();
        EXPECT_EQ (bytesOf (m), c.expected);
        EXPECT_EQ (m.getTimeStamp(), 0.0);
    }
}

TEST (OrvaEvent, NamesEveryType)
{
    // The order is the numeric value of each type from 0, so a new type needs its name at the
    // matching index and the limit of 14 in the loop raised. Values without an enumerator must
    // still get an answer, "Undefined".
    const char* names[] = { "Empty", "NoteOn", "NoteOff", "Controller", "PitchBend", "Aftertouch", "AllNotesOff",
                            "SongPosition", "MidiStart", "MidiStop", "VolumeFade", "PitchFade", "TimerEvent",
                            "ProgramChange" };

    for (int i = 0; i < 256; ++i)
    {
        OrvaEvent e;
        e.setType (static_cast<Type> (i));
        EXPECT_EQ (e.getTypeAsString(), juce::String (i < 14 ? names[i] : "Undefined")) << i;
    }
}

TEST (OrvaEvent, ValueFieldsStoreWithinTheirRange)
{
    OrvaEvent e (Type::NoteOn, 60, 0, 1);

    for (int v : { 0, 1, 127 })
    {
        e.setVelocity ((uint8_t) v);
        EXPECT_EQ (e.getVelocity(), v);
    }

    for (int v : { 128, 200, 255 })
    {
        e.setVelocity ((uint8_t) v);
        EXPECT_EQ (e.getVelocity(), 127) << v;
    }

    struct Bend { int written, read, number, value; };
    // The value is clamped to 14 bits before it is split, so -1 gives 0 in both halves and 20000
    // gives 16383 with both halves at 127.
    const Bend bends[] = { { 0, 0, 0, 0 }, { 8192, 8192, 0, 64 }, { 0x3FFF, 0x3FFF, 127, 127 },
                           { 9000, 9000, 9000 & 127, 9000 >> 7 }, { -1, 0, 0, 0 }, { 20000, 0x3FFF, 127, 127 } };

    for (const auto& b : bends)
    {
        SCOPED_TRACE (b.written);
        OrvaEvent p (Type::PitchBend, 0, 0, 1);
        p.setPitchWheelValue (b.written);
        EXPECT_EQ (p.getPitchWheelValue(), b.read);
        EXPECT_EQ (p.getNoteNumber(), b.number);
        EXPECT_EQ (p.getVelocity(), b.value);
    }

    // Transpose and coarse detune stop at the limits of a signed 8-bit number, -128 and 127. The
    // other two values are in range for their fields and come back unchanged.
    e.setTransposeAmount (-200);
    e.setCoarseDetune (300);
    e.setFineDetune (-50);
    e.setGain (-100);
    EXPECT_EQ (e.getTransposeAmount(), -128);
    EXPECT_EQ (e.getCoarseDetune(), 127);
    EXPECT_EQ (e.getFineDetune(), -50);
    EXPECT_EQ (e.getGainDb(), -100);
}

TEST (OrvaEvent, TimerEventFactory)
{
    const auto t = OrvaEvent::createTimerEvent (3, 77);
    EXPECT_TRUE (t.isTimerEvent());
    EXPECT_EQ (t.getChannel(), 3);
    EXPECT_EQ (t.getTimeStamp(), 77);
    EXPECT_TRUE (t.isArtificial());
    EXPECT_FALSE (t.isIgnored());
    EXPECT_EQ (t.getNoteNumber(), 0);
    EXPECT_EQ (t.getEventId(), 0);
    EXPECT_EQ (t.getStartOffset(), 0);

    EXPECT_EQ (OrvaEvent::createTimerEvent (0, -10).getTimeStamp(), 0);
}

TEST (OrvaEvent, PitchFactorAndFrequency)
{
    struct Case { int number, transpose, coarse, fine; double frequency; double factor; };

    // Transpose changes the note that sounds but not the factor, while detune changes both: 57
    // with transpose 12 is 440 Hz at factor 1. Coarse counts semitones and fine counts hundredths
    // of one, so -1 and 50 make -0.5 semitones.
    const Case cases[] = {
        { 69, 0, 0, 0, 440.0, 1.0 },
        { 69, 0, 12, 0, 880.0, 2.0 },
        { 57, 0, 0, 0, 220.0, 1.0 },
        { 57, 12, 0, 0, 440.0, 1.0 },
        { 69, 0, 0, 100, 440.0 * std::pow (2.0, 1.0 / 12.0), std::pow (2.0, 1.0 / 12.0) },
        { 69, 0, -1, 50, 440.0 * std::pow (2.0, -0.5 / 12.0), std::pow (2.0, -0.5 / 12.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.number << " t" << c.transpose << " c" << c.coarse << " f" << c.fine);
        OrvaEvent e (Type::NoteOn, (uint8_t) c.number, 100, 1);
        e.setTransposeAmount (c.transpose);
        e.setCoarseDetune (c.coarse);
        e.setFineDetune (c.fine);
        EXPECT_NEAR (e.getFrequency(), c.frequency, 1e-9);
        EXPECT_NEAR (e.getPitchFactorFromEvent(), c.factor, 1e-12);
    }

    OrvaEvent a (Type::NoteOn, 69, 100, 1);
    // Compared exactly, not within a tolerance: an undetuned note 69 and a whole octave above it
    // must come out without rounding error.
    EXPECT_EQ (a.getFrequency(), 440.0);
    EXPECT_EQ (a.getPitchFactorFromEvent(), 1.0);
    a.setCoarseDetune (12);
    EXPECT_EQ (a.getFrequency(), 880.0);
}

//==============================================================================
TEST (OrvaEventBuffer, AddEventKeepsTimestampOrderAndArrivalOrderOfEqualStamps)
{
    OrvaEventBuffer b;
    const struct { int ts; uint16_t tag; } added[] = { { 10, 1 }, { 5, 2 }, { 10, 3 }, { 0, 4 }, { 5, 5 }, { 20, 6 }, { 10, 7 } };

    for (const auto& a : added)
        b.addEvent (eventAt (a.ts, a.tag));

    // Each event goes behind the last one whose stamp is not greater. Tag 7 at time 10 therefore
    // lands after 1 and 3 and before 6 at time 20.
    EXPECT_EQ (timeStampsOf (b), (std::vector<int> { 0, 5, 5, 10, 10, 10, 20 }));
    EXPECT_EQ (idsOf (b), (std::vector<uint16_t> { 4, 2, 5, 1, 3, 7, 6 }));
    expectUnusedSlotsZero (b);
}

TEST (OrvaEventBuffer, AddingToAFullBufferDropsTheEvent)
{
    OrvaEventBuffer b;

    // Stamps start at 1 to leave room in front: 0 would sort first and 1000 last, and neither may
    // push out an event already held.
    for (int i = 0; i < OrvaEventBuffer::bufferSize; ++i)
        b.addEvent (eventAt (i + 1, (uint16_t) (i + 1)));

    const OrvaEventBuffer before = b;

    b.addEvent (eventAt (0, 999));
    b.addEvent (eventAt (1000, 998));

    EXPECT_EQ (b.getNumUsed(), OrvaEventBuffer::bufferSize);
    EXPECT_TRUE (std::equal (b.begin(), b.end(), before.begin(), before.end()));
}

// Each way of adding to a full buffer refuses the event and counts it: in the
// buffer and in the count of all buffers, which the engine reports.
TEST (OrvaEventBuffer, EveryEventAFullBufferRefusesIsCounted)
{
    const auto fill = [] (OrvaEventBuffer& b, int n)
    {
        for (int i = 0; i < n; ++i)
            b.addEvent (eventAt (i, (uint16_t) i));
    };

    juce::MidiBuffer midi;

    for (int i = 0; i < 300; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, i & 127), i);

    const juce::uint8 sysex[] = { 0xF0, 0x01, 0xF7 };
    midi.addEvent (sysex, 3, 300); // no event of the engine: not refused

    // addEvents() replaces what the buffer held, so it refuses 300 - 256 = 44 and not all 300. The
    // moves refuse what their limit selects: of stamps 0 to 4, three lie below 3 and four are at
    // least 1. insertEventAt() on a full buffer counts a refusal even for an index that is out of
    // range anyway. copyFrom() also replaces the content, so nothing is refused.
    const struct
    {
        const char* way;
        std::function<void (OrvaEventBuffer& full)> add;
        int refused;
    } cases[] = {
        { "addEvent", [] (OrvaEventBuffer& b) { b.addEvent (eventAt (0, 999)); b.addEvent (eventAt (1000, 998)); }, 2 },
        { "insertEventAt", [] (OrvaEventBuffer& b) { b.insertEventAt (eventAt (0, 999), 0); b.insertEventAt (eventAt (0, 999), 256); }, 2 },
        { "a bad index on a full buffer", [] (OrvaEventBuffer& b) { b.insertEventAt (eventAt (0, 999), -1); }, 1 },
        { "addEvents", [&] (OrvaEventBuffer& b) { b.addEvents (midi); }, 300 - OrvaEventBuffer::bufferSize },
        { "moveEventsBelow", [&] (OrvaEventBuffer& b) { OrvaEventBuffer source; fill (source, 5); source.moveEventsBelow (b, 3); }, 3 },
        { "moveEventsAbove", [&] (OrvaEventBuffer& b) { OrvaEventBuffer source; fill (source, 5); source.moveEventsAbove (b, 1); }, 4 },
        { "copyFrom", [&] (OrvaEventBuffer& b) { OrvaEventBuffer other; fill (other, OrvaEventBuffer::bufferSize); b.copyFrom (other); }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.way);
        OrvaEventBuffer full;
        fill (full, OrvaEventBuffer::bufferSize);
        ASSERT_EQ (full.getNumRefused(), 0);

        // The shared count still holds refusals from earlier cases, so only the difference can be
        // checked.
        const int before = OrvaEventBuffer::getNumRefusedInAllBuffers();
        c.add (full);

        EXPECT_EQ (full.getNumUsed(), OrvaEventBuffer::bufferSize);
        EXPECT_EQ (full.getNumRefused(), c.refused);
        EXPECT_EQ (OrvaEventBuffer::getNumRefusedInAllBuffers() - before, c.refused);
    }

    // What is taken is taken once.
    OrvaEventBuffer::takeUnreportedRefusals();
    OrvaEventBuffer full;
    fill (full, OrvaEventBuffer::bufferSize + 3);
    // The first take, whose result is dropped, cleared what the cases above had left behind;
    // without it their refusals would be added to these 3.
    EXPECT_EQ (OrvaEventBuffer::takeUnreportedRefusals(), 3);
    EXPECT_EQ (OrvaEventBuffer::takeUnreportedRefusals(), 0);
}

TEST (OrvaEventBuffer, AddEventAcceptsAnEventFromTheSameBuffer)
{
    OrvaEventBuffer b;
    b.addEvent (eventAt (10, 1));
    b.addEvent (eventAt (20, 2));
    // The new event has the stamp of the one it was read from and goes behind it as a tie, so tag
    // 2 appears twice.
    b.addEvent (b.getEvent (1));

    EXPECT_EQ (idsOf (b), (std::vector<uint16_t> { 1, 2, 2 }));
}

TEST (OrvaEventBuffer, InsertEventAtShiftsTheLaterEvents)
{
    {
        OrvaEventBuffer b;
        b.addEvent (eventAt (10, 1));
        b.addEvent (eventAt (30, 2));
        // The index decides, not the stamp: 99 lands between 10 and 30, which leaves the buffer
        // out of time order.
        b.insertEventAt (eventAt (99, 3), 1);
        EXPECT_EQ (idsOf (b), (std::vector<uint16_t> { 1, 3, 2 }));
        EXPECT_EQ (b.getNumUsed(), 3);

        // An index equal to the number used is allowed and appends.
        b.insertEventAt (eventAt (5, 4), 3);
        EXPECT_EQ (idsOf (b), (std::vector<uint16_t> { 1, 3, 2, 4 }));
    }

    // Into an empty buffer at slot 0, whatever the index.
    {
        OrvaEventBuffer b;
        b.insertEventAt (eventAt (7, 1), 5);
        EXPECT_EQ (idsOf (b), (std::vector<uint16_t> { 1 }));
    }

    // Outside its preconditions it writes nothing.
    {
        OrvaEventBuffer b;
        b.addEvent (eventAt (10, 1));
        b.addEvent (eventAt (20, 2));

        // With two events held, index 2 would still append; 3 is the first one past that.
        for (int index : { -1, 3, 1000 })
            b.insertEventAt (eventAt (0, 9), index);

        EXPECT_EQ (idsOf (b), (std::vector<uint16_t> { 1, 2 }));
        expectUnusedSlotsZero (b);

        OrvaEventBuffer full;

        for (int i = 0; i < OrvaEventBuffer::bufferSize; ++i)
            full.addEvent (eventAt (i, (uint16_t) i));

        const OrvaEventBuffer before = full;
        full.insertEventAt (eventAt (0, 999), 0);
        full.insertEventAt (eventAt (0, 999), OrvaEventBuffer::bufferSize);
        EXPECT_TRUE (std::equal (full.begin(), full.end(), before.begin(), before.end()));
    }
}

TEST (OrvaEventBuffer, FillsFromMidiSkippingUnhandledMessages)
{
    juce::MidiBuffer midi;
    const uint8_t sysex[] = { 0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7 };

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (uint8_t) 100), 0);
    midi.addEvent (juce::MidiMessage (sysex, (int) sizeof (sysex)), 3);
    midi.addEvent (juce::MidiMessage::midiClock(), 4);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 123, 0), 7);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (uint8_t) 0), 9);

    // These three events must be gone afterwards. The result has three events too, so the count
    // alone would not show it; the stamps 0, 7, 9 against 1, 2, 3 do.
    OrvaEventBuffer b;
    b.addEvent (eventAt (1, 55));
    b.addEvent (eventAt (2, 56));
    b.addEvent (eventAt (3, 57));
    b.addEvents (midi);

    ASSERT_EQ (b.getNumUsed(), 3);
    EXPECT_TRUE (b.getEvent (0).isNoteOn());
    EXPECT_TRUE (b.getEvent (1).isController());
    EXPECT_EQ (b.getEvent (1).getChannel(), 2);
    EXPECT_TRUE (b.getEvent (2).isNoteOff());
    EXPECT_EQ (timeStampsOf (b), (std::vector<int> { 0, 7, 9 }));
    expectUnusedSlotsZero (b);
}

TEST (OrvaEventBuffer, FillingFromMidiStopsAt256Events)
{
    juce::MidiBuffer midi;

    for (int i = 0; i < 300; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, i & 127), i);

    OrvaEventBuffer b;
    b.addEvents (midi);

    ASSERT_EQ (b.getNumUsed(), 256);
    // The earliest 256 messages are the ones kept, with stamps 0 to 255; the 44 later ones are
    // left out.
    EXPECT_EQ (b.getEvent (255).getTimeStamp(), 255);
}

TEST (OrvaEventBuffer, CopyFromReplacesContentAndClearsTheRest)
{
    OrvaEventBuffer big, small;

    for (int i = 0; i < 10; ++i)
        big.addEvent (eventAt (i, (uint16_t) i));

    small.addEvent (eventAt (3, 42));

    // Nine slots of the longer content lie behind the new count and have to be zeroed.
    big.copyFrom (small);
    EXPECT_EQ (big.getNumUsed(), 1);
    EXPECT_EQ (big.getEvent (0), small.getEvent (0));
    expectUnusedSlotsZero (big);

    // Copying a buffer onto itself must not empty it.
    big.copyFrom (big);
    EXPECT_EQ (big.getNumUsed(), 1);

    big.clear();
    EXPECT_TRUE (big.isEmpty());
    // Slot 0 exists but is not in use, so getEventPtr() gives null and getEvent() a default event.
    EXPECT_EQ (big.getEventPtr (0), nullptr);
    EXPECT_EQ (big.getEvent (0), OrvaEvent());
    expectUnusedSlotsZero (big);
}

TEST (OrvaEventBuffer, SortByTimestamp)
{
    struct Case
    {
        const char* name;
        std::vector<int> stamps;
        std::vector<uint16_t> expectedTags;    // empty: only check the order of timestamps
    };

    // a block in order, note-on and note-off of each key at one time: past the
    // size where a general sort may swap equal elements
    std::vector<int> pairedStamps;
    std::vector<uint16_t> pairedTags;

    // Stamps run 0, 0, 8, 8, 16, 16 and so on, with tags 1 to 48 in the same order, so a sort that
    // swaps a tie breaks the tag order.
    for (int i = 0; i < 48; ++i)
    {
        pairedStamps.push_back ((i / 2) * 8);
        pairedTags.push_back ((uint16_t) (i + 1));
    }

    // The last case holds 3 twice but gives no tags, so the order of that tie is left open.
    const Case cases[] = {
        { "one", { 5 }, { 1 } },
        { "many in order with ties keep order", pairedStamps, pairedTags },
        { "two equal keep order", { 5, 5 }, { 1, 2 } },
        { "two reversed", { 9, 2 }, { 2, 1 } },
        { "two in order", { 2, 9 }, { 1, 2 } },
        { "many", { 40, 3, 17, 3, 0, 256, 99, 1, 64 }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrvaEventBuffer b;

        // write stamps in place so the buffer starts out of order
        for (size_t i = 0; i < c.stamps.size(); ++i)
            b.addEvent (eventAt (0, (uint16_t) (i + 1)));

        // Editing through the pointer goes past addEvent(), which would have sorted the events in
        // as they came.
        for (size_t i = 0; i < c.stamps.size(); ++i)
            b.getEventPtr ((int) i)->setTimeStamp (c.stamps[i]);

        b.sortByTimestamp();

        auto sorted = c.stamps;
        std::sort (sorted.begin(), sorted.end());
        EXPECT_EQ (timeStampsOf (b), sorted);

        if (! c.expectedTags.empty())
        {
            EXPECT_EQ (idsOf (b), c.expectedTags);
        }
    }
}

TEST (OrvaEventBuffer, MultiplyAndSubtractKeepFlags)
{
    struct Case
    {
        const char* name;
        bool multiply;
        int amount;
        std::vector<int> expected;
    };

    const std::vector<int> start = { 0, 3, 100, 200000000 };

    // Results meet the same limits as a timestamp write: 200000000 * 2 exceeds 2^28 - 1 and reads
    // 268435455, and 3 - 50 becomes 0. Subtracting -10 adds 10.
    const Case cases[] = {
        { "times 2",       true,  2,   { 0, 6, 200, 268435455 } },
        { "times 0",       true,  0,   { 0, 0, 0, 0 } },
        { "times -1",      true,  -1,  { 0, 0, 0, 0 } },
        { "minus 50",      false, 50,  { 0, 0, 50, 199999950 } },
        { "minus -10",     false, -10, { 10, 13, 110, 200000010 } },
        { "minus huge",    false, std::numeric_limits<int>::max(), { 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrvaEventBuffer b;

        for (size_t i = 0; i < start.size(); ++i)
        {
            auto e = eventAt (start[i], (uint16_t) i);
            // With the second flag set from index 2 on, the four events carry ignored only, none,
            // both and artificial only, so every combination goes through the arithmetic.
            e.ignoreEvent (i % 2 == 0);

            if (i >= 2)
                e.makeArtificial();

            b.addEvent (e);
        }

        if (c.multiply)
            b.multiplyTimestamps (c.amount);
        else
            b.subtractFromTimeStamps (c.amount);

        EXPECT_EQ (timeStampsOf (b), c.expected);

        for (int i = 0; i < b.getNumUsed(); ++i)
        {
            EXPECT_EQ (b.getEvent (i).isIgnored(), i % 2 == 0) << i;
            EXPECT_EQ (b.getEvent (i).isArtificial(), i >= 2) << i;
        }
    }
}

TEST (OrvaEventBuffer, MoveEventsBelowAndAbove)
{
    struct Case
    {
        const char* name;
        bool below;
        int limit;
        std::vector<int> remaining;
        std::vector<int> target;    // holds 12 and 40 beforehand
    };

    const std::vector<int> start = { 0, 8, 8, 16, 32 };

    // An event exactly at the limit stays under "below" and moves under "above": at 8, the first
    // moves only the event at 0, the second moves both events at 8 and all later ones. Called with
    // one limit, the two split a buffer without overlap or gap.
    const Case cases[] = {
        { "below 8",            true,  8,   { 8, 8, 16, 32 },    { 0, 12, 40 } },
        { "below 9",            true,  9,   { 16, 32 },          { 0, 8, 8, 12, 40 } },
        { "below 0",            true,  0,   { 0, 8, 8, 16, 32 }, { 12, 40 } },
        { "below everything",   true,  100, {},                  { 0, 8, 8, 12, 16, 32, 40 } },
        { "above 8",            false, 8,   { 0 },               { 8, 8, 12, 16, 32, 40 } },
        { "above 17",           false, 17,  { 0, 8, 8, 16 },     { 12, 32, 40 } },
        { "above 32",           false, 32,  { 0, 8, 8, 16 },     { 12, 32, 40 } },
        { "above 33",           false, 33,  { 0, 8, 8, 16, 32 }, { 12, 40 } },
        { "above 0",            false, 0,   {},                  { 0, 8, 8, 12, 16, 32, 40 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrvaEventBuffer source, target;

        for (int ts : start)
            source.addEvent (eventAt (ts));

        target.addEvent (eventAt (12));
        target.addEvent (eventAt (40));

        if (c.below)
            source.moveEventsBelow (target, c.limit);
        else
            source.moveEventsAbove (target, c.limit);

        EXPECT_EQ (timeStampsOf (source), c.remaining);
        EXPECT_EQ (timeStampsOf (target), c.target);
        expectUnusedSlotsZero (source);
    }

    // moved events with the same timestamp as held ones go after them
    OrvaEventBuffer source, target;
    source.addEvent (eventAt (12, 1));
    target.addEvent (eventAt (12, 2));
    source.moveEventsBelow (target, 20);
    EXPECT_EQ (idsOf (target), (std::vector<uint16_t> { 2, 1 }));

    OrvaEventBuffer empty;
    empty.moveEventsAbove (target, 0);
    EXPECT_EQ (target.getNumUsed(), 2);
}

TEST (OrvaEventBuffer, AlignsTimestampsToTheRaster)
{
    struct Case { int blockLength, in, out; };

    // Stamps round to the nearest multiple of 8, with a tie going down: 4 gives 0, 5 gives 8, 12
    // gives 8. A result at or past the block length steps back by 8, but not below 0: 510 rounds
    // to 512 and ends at 504, and 13 in a block of 10 rounds to 16 and ends at 8. The step is
    // taken once, so 600 gives 592 in a block of 512.
    const Case cases[] = {
        { 512, 0, 0 },   { 512, 1, 0 },   { 512, 3, 0 },   { 512, 4, 0 },   { 512, 5, 8 },
        { 512, 7, 8 },   { 512, 8, 8 },   { 512, 12, 8 },  { 512, 13, 16 }, { 512, 503, 504 },
        { 512, 504, 504 }, { 512, 507, 504 }, { 512, 508, 504 }, { 512, 510, 504 }, { 512, 511, 504 },
        { 512, 512, 504 }, { 512, 600, 592 },
        { 8, 5, 0 },     { 8, 7, 0 },     { 8, 3, 0 },
        { 10, 7, 8 },    { 10, 9, 8 },    { 10, 13, 8 },
        { 0, 0, 0 },     { 0, 5, 0 },     { 4, 6, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "block " << c.blockLength << ", timestamp " << c.in);
        OrvaEventBuffer b;
        auto e = eventAt (c.in);
        e.ignoreEvent (true);
        e.makeArtificial();
        b.addEvent (e);

        b.alignEventsToRaster (c.blockLength);

        EXPECT_EQ (b.getEvent (0).getTimeStamp(), c.out);
        EXPECT_TRUE (b.getEvent (0).isIgnored());
        EXPECT_TRUE (b.getEvent (0).isArtificial());
    }
}

TEST (OrvaEventBuffer, IteratorWalksInOrderAndCanSkipIgnoredEvents)
{
    OrvaEventBuffer b;

    for (int i = 0; i < 5; ++i)
    {
        auto e = eventAt (i * 10, (uint16_t) (i + 1));
        // Ignored events sit at the start, in the middle and at the end, so skipping is tried at
        // both ends of the walk.
        e.ignoreEvent (i == 0 || i == 2 || i == 4);
        b.addEvent (e);
    }

    auto collect = [&b] (bool skip)
    {
        std::vector<uint16_t> ids;
        OrvaEventBuffer::Iterator it (b);

        while (const auto* e = it.getNextConstEventPointer (skip))
            ids.push_back (e->getEventId());

        return ids;
    };

    EXPECT_EQ (collect (false), (std::vector<uint16_t> { 1, 2, 3, 4, 5 }));
    EXPECT_EQ (collect (true), (std::vector<uint16_t> { 2, 4 }));

    OrvaEventBuffer::Iterator it (b);
    OrvaEvent e;
    int position = -1;

    // The skip flag counts for one call, and the iterator keeps its place between calls. Skipping
    // passes 0 and returns 10, the plain call then returns the ignored event at 20, the next skip
    // returns 30, and the last one finds just the ignored event at 40 and fails.
    ASSERT_TRUE (it.getNextEvent (e, position, true));
    EXPECT_EQ (e, b.getEvent (1));
    EXPECT_EQ (position, 10);
    ASSERT_TRUE (it.getNextEvent (e, position));
    EXPECT_EQ (position, 20);
    ASSERT_TRUE (it.getNextEvent (e, position, true));
    EXPECT_EQ (position, 30);
    EXPECT_FALSE (it.getNextEvent (e, position, true));

    OrvaEventBuffer empty;
    OrvaEventBuffer::Iterator none (empty);
    EXPECT_EQ (none.getNextConstEventPointer(), nullptr);
}
