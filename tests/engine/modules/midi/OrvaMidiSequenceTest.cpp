/*
 * Checks a MIDI sequence from its metre and loop range through loading, cursor playback and event
 * lists to its stored form. Input comes from small builders: note pairs at 960 ticks per quarter,
 * a file with tracks that loading drops, and raw bytes that may be malformed. Lengths, bars and
 * metre depend on each other, so setting one changes what the others report. Where the sequence
 * reads or writes MIDI files by itself, JUCE's own reader and writer give the expected result.
 */
#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include "engine/files/ZCompressor.h"
#include "engine/modules/midi/OrvaMidiSequence.h"
#include "tests/TestHelpers.h"
#include "tests/engine/modules/midi/MidiTestHelpers.h"

#include <regex>
#include <zstd.h>

using orva::OrvaMidiSequence;

namespace {

// Lists only the properties that are written into the tree, so what is left out is really absent
// there. The five numbers after them are the values expected once the restore is done.
struct RestoreCase
{
    const char* name;
    std::vector<std::pair<const char*, double>> properties;
    double numBars, nominator, denominator, loopStart, loopEnd;
};

} // namespace

TEST (TimeSignatureTest, RestoreFillsDefaultsAndOrdersTheLoopRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // A missing end counts as 1, and a start above the end is pulled down to it: 0.8 with 0.5
    // gives 0.5 and 0.5, and 1.5 alone gives 1 and 1.
    const RestoreCase cases[] = {
        { "empty tree", {}, 0.0, 4.0, 4.0, 0.0, 1.0 },
        { "start above end pulls the start down", { { "LoopStart", 0.8 }, { "LoopEnd", 0.5 } }, 0.0, 4.0, 4.0, 0.5, 0.5 },
        { "start without end", { { "LoopStart", 0.2 } }, 0.0, 4.0, 4.0, 0.2, 1.0 },
        { "end without start", { { "LoopEnd", 0.3 } }, 0.0, 4.0, 4.0, 0.0, 0.3 },
        { "start above the default end", { { "LoopStart", 1.5 } }, 0.0, 4.0, 4.0, 1.0, 1.0 },
        { "all given", { { "NumBars", 8.0 }, { "Nominator", 7.0 }, { "Denominator", 8.0 }, { "LoopStart", 0.25 }, { "LoopEnd", 0.75 } },
          8.0, 7.0, 8.0, 0.25, 0.75 },
        { "values that are no numbers count as missing", { { "NumBars", nan }, { "Denominator", inf }, { "LoopStart", nan }, { "LoopEnd", -inf } },
          0.0, 4.0, 4.0, 0.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        juce::ValueTree v ("TimeSignature");
        for (const auto& [id, value] : c.properties)
            v.setProperty (id, value, nullptr);

        // Start from values that differ from every default.
        OrvaMidiSequence::TimeSignature sig;
        sig.numBars = 3.0;
        sig.nominator = 3.0;
        sig.denominator = 2.0;
        sig.loopStart = 0.4;
        sig.loopEnd = 0.6;

        // A restore that merely passed over absent properties would leave the 3.0 or 0.4 set
        // above, and the empty tree would show it.
        sig.restoreFromValueTree (v);

        EXPECT_DOUBLE_EQ (sig.numBars, c.numBars);
        EXPECT_DOUBLE_EQ (sig.nominator, c.nominator);
        EXPECT_DOUBLE_EQ (sig.denominator, c.denominator);
        EXPECT_DOUBLE_EQ (sig.loopStart, c.loopStart);
        EXPECT_DOUBLE_EQ (sig.loopEnd, c.loopEnd);
        // The rule that holds after every restore, whatever the tree said; the two ends may meet.
        EXPECT_LE (sig.loopStart, sig.loopEnd);
    }
}

TEST (TimeSignatureTest, ValuesBeyondTheirLimitsAreRefusedWithAMessage)
{
    // One property is spoiled per row, and the five numbers are the whole signature expected
    // afterwards. A refused nominator or denominator falls back to 4 and a refused bar count to 0,
    // while a loop end is moved to the nearest limit: -0.5 becomes 0 and 2 becomes 1. The value is
    // a var so that a row can also store text.
    struct Case
    {
        const char* property;
        juce::var value;
        double numBars, nominator, denominator, loopStart, loopEnd;
    };

    // Stored beside "NumBars" 2, "LoopStart" 0.25 and "LoopEnd" 0.75 of a 4/4 signature.
    const Case cases[] = {
        { "Nominator", 0.0, 2.0, 4.0, 4.0, 0.25, 0.75 },
        { "Nominator", 256.0, 2.0, 4.0, 4.0, 0.25, 0.75 },
        { "Nominator", "seven", 2.0, 4.0, 4.0, 0.25, 0.75 },
        { "Denominator", 0.0, 2.0, 4.0, 4.0, 0.25, 0.75 },
        { "Denominator", -8.0, 2.0, 4.0, 4.0, 0.25, 0.75 },
        { "Denominator", 0.5, 2.0, 4.0, 4.0, 0.25, 0.75 },
        { "Denominator", 4294967296.0, 2.0, 4.0, 4.0, 0.25, 0.75 },
        { "NumBars", -1.0, 0.0, 4.0, 4.0, 0.25, 0.75 },
        { "NumBars", 1.0e9, 0.0, 4.0, 4.0, 0.25, 0.75 },
        { "NumBars", std::numeric_limits<double>::infinity(), 0.0, 4.0, 4.0, 0.25, 0.75 },
        { "LoopStart", -0.5, 2.0, 4.0, 4.0, 0.0, 0.75 },
        { "LoopEnd", 2.0, 2.0, 4.0, 4.0, 0.25, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.property) + " " + c.value.toString());

        juce::ValueTree v ("TimeSignature");
        v.setProperty ("NumBars", 2.0, nullptr).setProperty ("LoopStart", 0.25, nullptr).setProperty ("LoopEnd", 0.75, nullptr);
        // Overwrites one of the good values above, or adds the nominator or denominator that they
        // lack.
        v.setProperty (c.property, c.value, nullptr);

        // A new logger for each row, so that the line counted below belongs to this row alone.
        orva::test::CapturingLogger log;
        OrvaMidiSequence::TimeSignature sig;
        sig.restoreFromValueTree (v);

        // One message for one bad value: the good properties beside it must not be reported.
        ASSERT_EQ (log.lines.size(), 1);
        EXPECT_TRUE (log.lines[0].contains (c.property)) << log.lines[0];

        EXPECT_DOUBLE_EQ (sig.numBars, c.numBars);
        EXPECT_DOUBLE_EQ (sig.nominator, c.nominator);
        EXPECT_DOUBLE_EQ (sig.denominator, c.denominator);
        EXPECT_DOUBLE_EQ (sig.loopStart, c.loopStart);
        EXPECT_DOUBLE_EQ (sig.loopEnd, c.loopEnd);
        // What the restore leaves behind must pass the same check that applyTimeSignature makes
        // its callers meet.
        EXPECT_TRUE (sig.isValid());
        EXPECT_TRUE (sig.findProblem().isEmpty());
    }

    // The widest metre a MIDI file gives restores as it is.
    juce::ValueTree widest ("TimeSignature");
    // A MIDI file stores the beats in one byte, so 255 is the most it can give, and the
    // denominator as a power of two. 2147483648 is 2 to the power of 31 and still accepted, while
    // the 4294967296 in the table above, one power higher, is refused.
    widest.setProperty ("NumBars", 1.0, nullptr).setProperty ("Nominator", 255.0, nullptr).setProperty ("Denominator", 2147483648.0, nullptr);
    orva::test::CapturingLogger log;
    OrvaMidiSequence::TimeSignature sig;
    sig.restoreFromValueTree (widest);
    EXPECT_TRUE (log.lines.isEmpty());
    EXPECT_DOUBLE_EQ (sig.denominator, 2147483648.0);
    EXPECT_TRUE (sig.isValid());
}

TEST (TimeSignatureTest, ASequenceRefusesASignatureOrLengthBeyondTheLimits)
{
    OrvaMidiSequence seq;
    seq.addEmptyTrack();
    // Gives the sequence a known length of 8 quarters, so that a refused call can be shown to
    // change nothing.
    ASSERT_TRUE (seq.setForcedLength (8.0));

    const auto inf = std::numeric_limits<double>::infinity();

    // The numbers are bars, nominator and denominator, with one of them out of range in each set.
    for (auto [bars, nominator, denominator] : { std::tuple { 2.0, 4.0, 0.0 }, { 2.0, 0.0, 4.0 }, { -1.0, 4.0, 4.0 },
                                                 { 2.0, 1.0e300, 4.0 }, { inf, 4.0, 4.0 }, { 1.0e9, 4.0, 4.0 } })
    {
        OrvaMidiSequence::TimeSignature sig;
        sig.numBars = bars;
        sig.nominator = nominator;
        sig.denominator = denominator;

        EXPECT_FALSE (sig.isValid()) << bars << " " << nominator << "/" << denominator;
        EXPECT_TRUE (sig.findProblem().isNotEmpty());
        EXPECT_FALSE (seq.applyTimeSignature (sig));
        // A refused signature must not be applied in part: length and metre are still those from
        // before the loop.
        EXPECT_DOUBLE_EQ (seq.getLengthInTicks(), 8.0 * 960.0);
        EXPECT_DOUBLE_EQ (seq.getTimeSignature().denominator, 4.0);
    }

    // Each loop end is within 0 to 1, and only their order is wrong. A restore would pull the
    // start down, but applyTimeSignature refuses the whole signature.
    OrvaMidiSequence::TimeSignature reversed;
    reversed.numBars = 1.0;
    reversed.loopStart = 0.8;
    reversed.loopEnd = 0.2;
    EXPECT_FALSE (seq.applyTimeSignature (reversed));

    for (double q : { -1.0, inf, std::numeric_limits<double>::quiet_NaN(), 1.0e12 })
        EXPECT_FALSE (seq.setForcedLength (q)) << q;

    EXPECT_DOUBLE_EQ (seq.getForcedLength(), 8.0);
}

TEST (TimeSignatureTest, ExportWritesFiveNumbersInOrderAndRoundTrips)
{
    OrvaMidiSequence::TimeSignature sig;
    // None of these is a default, so a property lost on the way would show up as a wrong number.
    sig.numBars = 12.5;
    sig.nominator = 5.0;
    sig.denominator = 16.0;
    sig.loopStart = 0.125;
    sig.loopEnd = 0.875;

    const auto v = sig.exportAsValueTree();

    EXPECT_EQ (v.getType().toString(), "TimeSignature");
    ASSERT_EQ (v.getNumProperties(), 5);
    const char* order[] = { "NumBars", "Nominator", "Denominator", "LoopStart", "LoopEnd" };
    for (int i = 0; i < 5; ++i)
    {
        // Reads the names by position, so the order in which the properties are written is fixed
        // by this test as well.
        EXPECT_EQ (v.getPropertyName (i).toString(), order[i]);
        EXPECT_TRUE (v.getProperty (order[i]).isDouble()) << order[i];
    }

    // The type of the tree plays no part in the restore.
    juce::ValueTree other ("Other");
    other.copyPropertiesFrom (v, nullptr);

    OrvaMidiSequence::TimeSignature restored;
    restored.restoreFromValueTree (other);

    EXPECT_DOUBLE_EQ (restored.numBars, 12.5);
    EXPECT_DOUBLE_EQ (restored.nominator, 5.0);
    EXPECT_DOUBLE_EQ (restored.denominator, 16.0);
    EXPECT_DOUBLE_EQ (restored.loopStart, 0.125);
    EXPECT_DOUBLE_EQ (restored.loopEnd, 0.875);
    // The new export has the type "TimeSignature" again although its source was called "Other":
    // the type comes from the export and not from what was read.
    EXPECT_TRUE (restored.exportAsValueTree().isEquivalentTo (v));
}

TEST (TimeSignatureTest, NewSequenceDefaultsAndPlayerTexts)
{
    const OrvaMidiSequence::TimeSignature sig;
    juce::ValueTree expected ("TimeSignature");
    expected.setProperty ("NumBars", 0.0, nullptr);
    expected.setProperty ("Nominator", 4.0, nullptr);
    expected.setProperty ("Denominator", 4.0, nullptr);
    expected.setProperty ("LoopStart", 0.0, nullptr);
    expected.setProperty ("LoopEnd", 1.0, nullptr);
    // The comparison covers the type and the properties together, so a further property in the
    // export would fail here too.
    EXPECT_TRUE (sig.exportAsValueTree().isEquivalentTo (expected));

    EXPECT_STREQ (orva::MidiPlayerTexts::name, "MIDI Player");
    EXPECT_STREQ (orva::MidiPlayerTexts::description, "A player for MIDI sequences.");
}

//==============================================================================
namespace {

using namespace orva::test::midi;

// Takes the complete message, from the status byte 0xFF on, and passes it on as it is. A test can
// so build a metre that makes no musical sense.
juce::MidiMessage meta (std::initializer_list<juce::uint8> bytes, double tick)
{
    const juce::Array<juce::uint8> data (bytes);
    return juce::MidiMessage (data.getRawDataPointer(), data.size(), tick);
}

/** 480 PPQ: a track of meta events only, a track of system-exclusive events
    only, one with both and a 3/4 time signature, and one note track. */
juce::MidiFile makeFileWithMetaTracks()
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);

    juce::MidiMessageSequence tempo;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    tempo.addEvent (juce::MidiMessage::textMetaEvent (3, "Tempo"), 0.0);
    file.addTrack (tempo);

    juce::MidiMessageSequence sysex;
    const juce::uint8 gmOn[] = { 0x7E, 0x7F, 0x09, 0x01 };
    sysex.addEvent (juce::MidiMessage::createSysExMessage (gmOn, 4), 0.0);
    file.addTrack (sysex);

    // The track has no notes and is dropped on loading, yet its time signatures count. The 3/4 at
    // tick 20 comes after the 4/4 and is the one that the sequence takes.
    juce::MidiMessageSequence both;
    both.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    both.addEvent (juce::MidiMessage::createSysExMessage (gmOn, 4), 10.0);
    both.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 20.0);
    file.addTrack (both);

    // Loading doubles these ticks, from 480 to 960 per quarter, so the last note ends at 2880
    // instead of 1440.
    file.addTrack (makeTrack ({ { 60, 0.0, 240.0 }, { 64, 480.0, 960.0 }, { 67, 1200.0, 1440.0 } }));
    return file;
}

// Writes the file as type 1 and reads it back, so that a test starts from what a reader delivers
// and not from hand-built tracks.
juce::MidiFile roundTripThroughBytes (const juce::MidiFile& file)
{
    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    // The stream reads the memory of out without a copy, so out has to live until the reading is
    // done.
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    juce::MidiFile read;
    read.readFrom (in);
    return read;
}

// The file has the sequence's own 960 ticks per quarter, so the notes keep their ticks. The
// default of -1 leaves the length to the file; 0 is already a forced length.
OrvaMidiSequence::Ptr sequenceWith (const std::vector<Note>& notes, double forcedQuarters = -1.0)
{
    OrvaMidiSequence::Ptr seq (new OrvaMidiSequence());
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (makeTrack (notes));
    seq->loadFromMidiFile (file);

    if (forcedQuarters >= 0.0)
        seq->setForcedLength (forcedQuarters);

    return seq;
}

} // namespace

TEST (OrvaMidiSequenceTest, LoadingKeepsNoteTracksScalesTicksAndReadsTheLastTimeSignature)
{
    OrvaMidiSequence seq;
    seq.loadFromMidiFile (roundTripThroughBytes (makeFileWithMetaTracks()));

    // Four tracks go in and one is left: those with nothing but meta or system-exclusive events
    // are dropped.
    ASSERT_EQ (seq.getNumTracks(), 1);
    EXPECT_EQ (notesOf (*seq.getTrack (0)), (std::vector<std::tuple<int, double, double>> {
                                                { 60, 0.0, 480.0 }, { 64, 960.0, 1920.0 }, { 67, 2400.0, 2880.0 } }));
    EXPECT_DOUBLE_EQ (seq.getTimeSignature().nominator, 3.0);
    EXPECT_DOUBLE_EQ (seq.getTimeSignature().denominator, 4.0);
    // 2880 ticks are 3 quarters: one bar of 3/4.
    EXPECT_DOUBLE_EQ (seq.getTimeSignature().numBars, 1.0);
    EXPECT_DOUBLE_EQ (seq.getLengthInTicks(), 2880.0);
    EXPECT_DOUBLE_EQ (seq.lengthInQuarters(), 3.0);
    // -1 means that no length is forced. After loading, the length comes from the bars of the
    // file.
    EXPECT_DOUBLE_EQ (seq.getForcedLength(), -1.0);

    // Timecode formats are taken as ticks already.
    juce::MidiFile smpte;
    // The time format is left alone here, because it is patched into the written bytes below.
    smpte.addTrack (makeTrack ({ { 60, 100.0, 300.0 } }));
    {
        // 25 frames of 40 ticks, written into the header (the framework's setter shifts a negative value).
        juce::MemoryOutputStream out;
        smpte.writeTo (out, 1);
        auto bytes = out.getMemoryBlock();
        // The header has 8 bytes for type and length, then 2 for the format and 2 for the track
        // count, so the time division starts at byte 12. As a signed byte 0xE7 is -25.
        bytes[12] = (char) 0xE7;
        bytes[13] = (char) 40;
        juce::MemoryInputStream in (bytes, false);
        ASSERT_TRUE (smpte.readFrom (in));
        // Makes sure that the patch worked: a negative time format is what marks timecode.
        ASSERT_LT (smpte.getTimeFormat(), 0);
    }
    seq.loadFromMidiFile (smpte);
    ASSERT_EQ (seq.getNumTracks(), 1);
    EXPECT_EQ (notesOf (*seq.getTrack (0)), (std::vector<std::tuple<int, double, double>> { { 60, 100.0, 300.0 } }));
    // The sequence held 3/4 from the file before, so loading a file without a time signature goes
    // back to 4/4 and keeps nothing old.
    EXPECT_DOUBLE_EQ (seq.getTimeSignature().nominator, 4.0);

    // A metre of 0 beats would make the length infinite: that event is passed over.
    juce::MidiFile zeroBeats;
    zeroBeats.setTicksPerQuarterNote (960);
    auto track = makeTrack ({ { 60, 0.0, 960.0 } });
    // Added after the track was sorted and paired; the round trip below writes it out and reads it
    // in with the rest.
    track.addEvent (meta ({ 0xFF, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08 }, 0.0));
    zeroBeats.addTrack (track);
    seq.loadFromMidiFile (roundTripThroughBytes (zeroBeats));
    EXPECT_DOUBLE_EQ (seq.getTimeSignature().nominator, 4.0);
    EXPECT_TRUE (std::isfinite (seq.getLengthInTicks()));

    // No channel events at all: no tracks.
    juce::MidiFile onlyMeta;
    juce::MidiMessageSequence m;
    m.addEvent (juce::MidiMessage::tempoMetaEvent (400000), 0.0);
    onlyMeta.addTrack (m);
    seq.loadFromMidiFile (onlyMeta);
    // The track of the last file is gone as well: a load without usable tracks empties the
    // sequence and does not leave the old content in place.
    EXPECT_EQ (seq.getNumTracks(), 0);
    EXPECT_DOUBLE_EQ (seq.getLengthInTicks(), 0.0);
    // With no track at all the cursor has nothing to read and must give null.
    EXPECT_EQ (seq.nextEventInRange (0.0, 100.0), nullptr);
}

TEST (OrvaMidiSequenceTest, LengthRulesAndEmptyTrack)
{
    OrvaMidiSequence seq;
    seq.addEmptyTrack();
    EXPECT_EQ (seq.getNumTracks(), 1);
    EXPECT_DOUBLE_EQ (seq.getLengthInTicks(), 0.0);
    EXPECT_DOUBLE_EQ (seq.lengthInQuarters(), 0.0);
    EXPECT_EQ (seq.nextEventInRange (0.0, 1000.0), nullptr);

    auto s = sequenceWith ({ { 60, 0.0, 1000.0 } });
    // The length takes a detour over the bars: 1000 ticks are about 0.26 bars of 4/4, and those
    // give 1000 ticks again. The bar count is therefore a fraction and is not rounded up to a
    // whole bar.
    EXPECT_DOUBLE_EQ (s->getLengthInTicks(), 1000.0 / 960.0 * 960.0); // from the bars of the file

    s->setForcedLength (8.0);
    EXPECT_DOUBLE_EQ (s->getLengthInTicks(), 8.0 * 960.0);
    // A forced length is also turned into bars of the current metre: 8 quarters are 2 bars of 4/4.
    EXPECT_DOUBLE_EQ (s->getTimeSignature().numBars, 2.0);

    OrvaMidiSequence::TimeSignature sig;
    sig.numBars = 3.0;
    sig.nominator = 6.0;
    sig.denominator = 8.0;
    s->applyTimeSignature (sig);
    // Three bars of 6/8 are 18 eighths, so 9 quarters. Applying a signature sets the forced length
    // too and replaces the 8 from before.
    EXPECT_DOUBLE_EQ (s->lengthInQuarters(), 9.0);
    EXPECT_DOUBLE_EQ (s->getForcedLength(), 9.0);
}

TEST (OrvaMidiSequenceTest, EventListsConvertPairsAndKeepTheirIds)
{
    // 120 bpm at 48 kHz: 24000 samples per quarter.
    auto seq = sequenceWith ({ { 60, 0.0, 960.0 }, { 62, 1920.0, 1920.0 }, { 64, 1920.0, 2880.0 }, { 65, 3840.0, 4800.0 } }, 4.0);
    // A copy to work on; the sequence gets a new object of its own two lines further down.
    auto track = *seq->getTrack (0);
    track.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 100.0);
    track.updateMatchedPairs();
    seq->replaceCurrentTrack (new juce::MidiMessageSequence (track));

    const auto events = seq->toEventList (48000.0, 120.0);

    // The pair on one tick is skipped but still counted; the note beyond the
    // end is limited to the last tick and so falls on one tick too. The
    // controller comes along with id 0.
    struct Expected { orva::OrvaEvent::Type type; int number, timeStamp, id; };
    // A quarter of 24000 samples has 960 ticks, so one tick is 25 samples: the controller at tick
    // 100 falls on 2500 and the end at 2880 on 72000. Ids count the note pairs, so the skipped
    // note 62 uses up id 1 and note 64 gets 2.
    const Expected expected[] = {
        { orva::OrvaEvent::Type::NoteOn, 60, 0, 0 },
        { orva::OrvaEvent::Type::Controller, 1, 2500, 0 },
        { orva::OrvaEvent::Type::NoteOff, 60, 24000, 0 },
        { orva::OrvaEvent::Type::NoteOn, 64, 48000, 2 },
        { orva::OrvaEvent::Type::NoteOff, 64, 72000, 2 },
    };

    ASSERT_EQ (events.size(), (int) std::size (expected));

    for (int i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (events[i].getType(), expected[i].type);
        EXPECT_EQ (events[i].getNoteNumber(), expected[i].number);
        EXPECT_EQ (events[i].getTimeStamp(), expected[i].timeStamp);
        EXPECT_EQ (events[i].getEventId(), expected[i].id);
    }

    // Back again: a transposed note-on hands its transpose to its note-off,
    // and the controller keeps its place.
    juce::Array<orva::OrvaEvent> list (events);
    list.getReference (0).setTransposeAmount (2);
    // The arguments are in the other order than in toEventList: here the tempo comes first and the
    // sample rate second. Swapped by mistake, they would still compile.
    seq->fromEventList (list, 120.0, 48000.0);

    // The list is changed in place: its third entry is the note-off with the id of the first, and
    // it takes over the transpose of 2.
    EXPECT_EQ (list[2].getTransposeAmount(), 2);
    // The track stores the pitch that sounds, 60 + 2 = 62. Sample 24000 becomes tick 960 again.
    EXPECT_EQ (notesOf (*seq->getTrack (0)), (std::vector<std::tuple<int, double, double>> { { 62, 0.0, 960.0 }, { 64, 1920.0, 2880.0 } }));
    EXPECT_EQ (seq->getNumTracks(), 1);
    // The five events of the list and no more: the two notes that were skipped on the way out are
    // not brought back.
    ASSERT_EQ (seq->getTrack (0)->getNumEvents(), 5);
    EXPECT_TRUE (seq->getTrack (0)->getEventPointer (1)->message.isController());
    EXPECT_DOUBLE_EQ (seq->getTrack (0)->getEventTime (1), 100.0);
}

TEST (OrvaMidiSequenceTest, PlayCursorWrapsAtTheLoopEndAndPassesOverNoteOffs)
{
    // Four quarters; a note-off of a held note stands at the very start.
    OrvaMidiSequence::Ptr seq (new OrvaMidiSequence());
    // Built by hand, because makeTrack can only write pairs and the first event here is a note-off
    // without a note-on.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOff (1, 50), 0.0);
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);
    track.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 3700.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 62), 3840.0);
    track.updateMatchedPairs();
    // Supplies the current track that the next line replaces.
    seq->addEmptyTrack();
    seq->replaceCurrentTrack (new juce::MidiMessageSequence (track));
    seq->setForcedLength (4.0);

    // Note number and tick of each event, with the number negated for a note-off.
    std::vector<std::pair<int, double>> got;
    // Asks for the same range until nothing is left, which works because each event returned moves
    // the cursor on. The limit of 20 ends the loop if a wrapping range should never run dry.
    const auto walk = [&] (double start, double end)
    {
        while (auto* e = seq->nextEventInRange (start, end))
        {
            got.emplace_back (e->message.getNoteNumber() * (e->message.isNoteOn() ? 1 : -1), e->message.getTimeStamp());

            if (got.size() > 20)
                break;
        }
    };

    walk (0.0, 1000.0);
    // The note-offs are returned here, even the unpaired one at tick 0. They are passed over only
    // when the range wraps, as below.
    EXPECT_EQ (got, (std::vector<std::pair<int, double>> { { -50, 0.0 }, { 60, 0.0 }, { -60, 960.0 } }));

    got.clear();
    seq->seekToPosition (3600.0 / 3840.0);
    // Index 2 is the note-off at 960, the last event before tick 3600. The next one to come is
    // note 62 at index 3.
    EXPECT_EQ (seq->getLastPlayedIndex(), 2);

    // [3600, 3900) wraps at 3840 into [0, 60): the last note-on before the end,
    // then the first note-on; the note-off at the end and the one at the start
    // are passed over.
    walk (3600.0, 3900.0);
    EXPECT_EQ (got, (std::vector<std::pair<int, double>> { { 62, 3700.0 }, { 60, 0.0 } }));

    // A range that starts a rounding error after an event that the range
    // before ended on still has it; one that starts later does not.
    for (const auto& [after, returned] : { std::pair<double, bool> { 1.0e-9, true }, { 0.01, false } })
    {
        // Sets the cursor back for each pass, since the event returned in the first one has moved
        // it on.
        seq->seekToPosition (3600.0 / 3840.0);
        EXPECT_EQ (seq->nextEventInRange (3700.0 + after, 3720.0) != nullptr, returned) << after;
    }

    // A loop of the second half: an event exactly at the loop end is never returned.
    got.clear();
    // The loop runs from tick 1920 to 3700, exactly where note 62 starts. The range [3600, 3720)
    // therefore wraps at 3700 and goes on with [1920, 1940), where the track has no events.
    seq->getTimeSignature().loopStart = 0.5;
    seq->getTimeSignature().loopEnd = 3700.0 / 3840.0;
    seq->seekToPosition (0.9);
    walk (3600.0, 3720.0);
    EXPECT_TRUE (got.empty()) << got.size();
}

TEST (OrvaMidiSequenceTest, SelectingATrackKeepsTheCursorTick)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (makeTrack ({ { 60, 0.0, 100.0 }, { 61, 500.0, 600.0 } }));
    file.addTrack (makeTrack ({ { 70, 0.0, 50.0 }, { 71, 400.0, 450.0 }, { 72, 700.0, 800.0 } }));

    OrvaMidiSequence seq;
    seq.loadFromMidiFile (file);
    ASSERT_EQ (seq.getNumTracks(), 2);

    // The position is a fraction of the longest track, whose last note ends at 800, and not of the
    // current one, which ends at 600.
    seq.seekToPosition (500.0 / 800.0); // before the note-on at 500 (index 2)
    ASSERT_EQ (seq.getLastPlayedIndex(), 1);
    seq.selectTrack (1);
    EXPECT_EQ (seq.getCurrentTrackIndex(), 1);
    // The second track has events at 0, 50 and 400, which makes the one at 400 index 2.
    EXPECT_EQ (seq.getLastPlayedIndex(), 2); // first event at or after tick 100 is at 400

    // -1 and 2 name no track and 1 is selected already, so none of them may change the selection.
    for (int invalid : { -1, 2, 1 })
    {
        seq.selectTrack (invalid);
        EXPECT_EQ (seq.getCurrentTrackIndex(), 1);
    }

    EXPECT_EQ (seq.getTrack (5), nullptr);
    // For getTrack, -1 stands for the current track, although selectTrack ignores it. An index
    // past the end gives null.
    EXPECT_EQ (seq.getTrack (-1), seq.getTrack (1));
}

TEST (OrvaMidiSequenceTest, NoteRectanglesAreNormalisedAndScaled)
{
    auto seq = sequenceWith ({ { 127, 0.0, 960.0 }, { 0, 1920.0, 3840.0 } }, 4.0);

    // Bounds without a width ask for normalised coordinates from 0 to 1, even though a height is
    // given.
    const auto normalised = seq->noteRectangles ({ 0.0f, 0.0f, 0.0f, 10.0f });
    ASSERT_EQ (normalised.getNumRectangles(), 2);
    // The highest note, 127, is at the top. Each key is 1/128 high, and 960 of 3840 ticks give a
    // quarter of the width.
    EXPECT_EQ (normalised.getRectangle (0), juce::Rectangle<float> (0.0f, 0.0f, 0.25f, 1.0f / 128.0f));
    EXPECT_EQ (normalised.getRectangle (1), juce::Rectangle<float> (0.5f, 127.0f / 128.0f, 0.5f, 1.0f / 128.0f));

    const auto scaled = seq->noteRectangles ({ 5.0f, 5.0f, 400.0f, 128.0f });
    ASSERT_EQ (scaled.getNumRectangles(), 2);
    // Only the size of the bounds counts: with their origin at 5, 5 the note still starts at half
    // of 400 and not at 205.
    EXPECT_EQ (scaled.getRectangle (1), juce::Rectangle<float> (200.0f, 127.0f, 200.0f, 1.0f));

    // A note starting at the very end ends the list.
    seq->setForcedLength (2.0);
    // Two quarters are 1920 ticks, just where the second note begins.
    EXPECT_EQ (seq->noteRectangles ({}).getNumRectangles(), 1);
}

TEST (OrvaMidiSequenceTest, StoredDataIsACompressedType1FileAndRestoresTheNotes)
{
    OrvaMidiSequence seq;
    seq.loadFromMidiFile (roundTripThroughBytes (makeFileWithMetaTracks()));
    seq.setSequenceId ("Groove");
    // Written through the reference that getTimeSignature returns, so it reaches the sequence
    // without a call to applyTimeSignature.
    seq.getTimeSignature().loopStart = 0.25;

    const auto v = seq.exportAsValueTree();
    EXPECT_EQ (v.getType().toString(), "MidiFile");
    EXPECT_EQ (v.getProperty ("ID").toString(), "Groove");
    ASSERT_TRUE (v.getChildWithName ("TimeSignature").isValid());

    const auto data = v.getProperty ("Data").toString();
    // JUCE's own Base64 text starts with the byte count and a dot, so an ordinary Base64 decoder
    // can't read it.
    EXPECT_TRUE (std::regex_search (data.toStdString(), std::regex ("^\\d+\\.")));

    juce::MemoryBlock frame;
    ASSERT_TRUE (frame.fromBase64Encoding (data));
    // The next check reads four bytes, so the block must have at least as many.
    ASSERT_GE (frame.getSize(), 4u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (frame.getData()), (juce::uint32) ZSTD_MAGICNUMBER);

    // The buffer takes its size from the frame header, so the compressor has to store the content
    // size there.
    juce::MemoryBlock smf (ZSTD_getFrameContentSize (frame.getData(), frame.getSize()));
    ASSERT_FALSE (ZSTD_isError (ZSTD_decompress (smf.getData(), smf.getSize(), frame.getData(), frame.getSize())));
    const auto* bytes = static_cast<const juce::uint8*> (smf.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "MThd");
    // Header fields are big-endian and stand behind the 8 bytes of chunk type and length.
    EXPECT_EQ (juce::ByteOrder::bigEndianShort (bytes + 8), 1);      // format 1
    EXPECT_EQ (juce::ByteOrder::bigEndianShort (bytes + 10), 1);     // one track
    EXPECT_EQ (juce::ByteOrder::bigEndianShort (bytes + 12), 0xE728); // the framework's default time format

    OrvaMidiSequence restored;
    restored.restoreFromValueTree (v);
    EXPECT_EQ (restored.getId().toString(), "Groove");
    ASSERT_EQ (restored.getNumTracks(), 1);
    EXPECT_EQ (notesOf (*restored.getTrack (0)), notesOf (*seq.getTrack (0)));
    EXPECT_DOUBLE_EQ (restored.getTimeSignature().nominator, 3.0);
    EXPECT_DOUBLE_EQ (restored.getTimeSignature().loopStart, 0.25);
    // The loaded source has -1 here, while the restored one has 3 quarters, made from its one bar
    // of 3/4. The lengths are still equal, as the next line shows.
    EXPECT_DOUBLE_EQ (restored.getForcedLength(), 3.0); // a restored sequence always has one
    EXPECT_DOUBLE_EQ (restored.getLengthInTicks(), seq.getLengthInTicks());
}

TEST (OrvaMidiSequenceTest, RestoreOfDamagedDataNeverInventsTracks)
{
    OrvaMidiSequence source;
    source.loadFromMidiFile (roundTripThroughBytes (makeFileWithMetaTracks()));
    const auto good = source.exportAsValueTree();

    // Restores a good state with other data into a sequence that already has a note 40 and a
    // nominator of 7. Those two marks tell whether a restore replaced the old content or left it
    // alone.
    const auto restoredWith = [&] (const juce::String& data, const juce::String& id = {})
    {
        auto v = good.createCopy();
        v.setProperty ("Data", data, nullptr);
        v.setProperty ("ID", id, nullptr);

        auto seq = sequenceWith ({ { 40, 0.0, 480.0 } });
        seq->getTimeSignature().nominator = 7.0;
        seq->restoreFromValueTree (v);
        return seq;
    };

    // Not Base64: tracks and time signature stay, the id is taken.
    {
        auto seq = restoredWith ("not base64 at all", "Other");
        EXPECT_EQ (seq->getId().toString(), "Other");
        ASSERT_EQ (seq->getNumTracks(), 1);
        EXPECT_EQ (std::get<0> (notesOf (*seq->getTrack (0)).front()), 40);
        // 7 and not the 3 of the stored signature: with unreadable text the time signature in the
        // tree isn't applied either, although it is intact.
        EXPECT_DOUBLE_EQ (seq->getTimeSignature().nominator, 7.0);
    }

    // Uses the same text form as the export, so these cases get past the decoding and fail, if at
    // all, at the bytes inside.
    const auto base64Of = [] (const juce::MemoryBlock& b) { return b.toBase64Encoding(); };

    // Bytes that are no frame, and a frame header that claims 1 TB: no tracks.
    {
        const char text[] = "definitely not compressed";
        juce::MemoryBlock junk (text, sizeof (text));
        EXPECT_EQ (restoredWith (base64Of (junk))->getNumTracks(), 0);

        zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;
        // A copy, so that junk can show below that a failed expansion leaves the bytes as they
        // were.
        auto failing = junk;
        const auto r = compressor.expandInPlace (failing);
        EXPECT_EQ (r.getErrorMessage(), "Can't resolve content size");
        EXPECT_EQ (failing, junk);

        // Magic, a descriptor with an 8-byte content size, the size, then a truncated block.
        juce::MemoryOutputStream huge;
        huge.writeInt ((int) ZSTD_MAGICNUMBER);
        huge.writeByte ((char) 0xE0);
        // The cast comes before the shift, since an int can't hold 1 << 40. A reader that trusted
        // this size and allocated it first would ask for a terabyte.
        huge.writeInt64 ((juce::int64) 1 << 40);
        huge.writeInt (0x00000001);
        EXPECT_EQ (restoredWith (base64Of (huge.getMemoryBlock()))->getNumTracks(), 0);
    }

    // A file stored without compression (its compression failed) is read as it is.
    {
        // Writes the same notes as a plain MIDI file and skips the compression.
        juce::MemoryOutputStream smf;
        source.createMidiFile().writeTo (smf, 1);
        auto seq = restoredWith (base64Of (smf.getMemoryBlock()));
        ASSERT_EQ (seq->getNumTracks(), 1);
        EXPECT_EQ (notesOf (*seq->getTrack (0)), notesOf (*source.getTrack (0)));
    }

    // "NumBars" 0: a forced length of 0, so length 0.
    {
        auto v = good.createCopy();
        // The child is a handle into v, so the change lands in v; good is not touched, because
        // createCopy copies the children too.
        v.getChildWithName ("TimeSignature").setProperty ("NumBars", 0.0, nullptr);
        OrvaMidiSequence seq;
        seq.restoreFromValueTree (v);
        // A forced length of 0 is a real length and must not be taken for -1, which means none.
        EXPECT_DOUBLE_EQ (seq.getForcedLength(), 0.0);
        EXPECT_DOUBLE_EQ (seq.getLengthInTicks(), 0.0);
    }
}

TEST (OrvaMidiSequenceTest, TemporaryFileNameIsAPlainNameInsideTheTemporaryFolder)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);

    // The id becomes part of the file name, so these ids try separators, parent folders and an
    // absolute path.
    for (const char* id : { "Groove", "", "../../escape", "/etc/passwd", "..", "a/b\\c:d" })
    {
        SCOPED_TRACE (id);
        auto seq = sequenceWith ({ { 60, 0.0, 480.0 } });
        juce::String idText (id);

        if (idText.isNotEmpty())
            seq->setSequenceId (juce::Identifier (idText));

        const auto f = seq->saveToTemporaryFile();
        // Equality with the temporary folder is the main check: an id used as a path would put the
        // file into another folder.
        EXPECT_EQ (f.getParentDirectory(), temp);
        EXPECT_TRUE (f.existsAsFile());
        EXPECT_TRUE (f.hasFileExtension (".mid"));

        if (idText.isEmpty())
        {
            // Without an id the name starts with "temp".
            EXPECT_TRUE (f.getFileName().startsWith ("temp"));
        }

        juce::FileInputStream in (f);
        juce::MidiFile read;
        ASSERT_TRUE (read.readFrom (in));
        // A temporary file is written with 960 ticks per quarter, unlike the stored form, which
        // has the framework's default time format.
        EXPECT_EQ (read.getTimeFormat(), 960);
        EXPECT_EQ (read.getNumTracks(), 1);

        f.deleteFile();
    }
}

TEST (OrvaMidiSequenceTest, WrittenFilesMatchTheFrameworkWriterByteForByte)
{
    // Notes, controllers, running status across channels, a sysex and meta events.
    juce::MidiMessageSequence mixed = makeTrack ({ { 60, 0.0, 480.0 }, { 62, 10.0, 20.0, 90, 2 }, { 64, 300.5, 70000.0 } });
    // Joins notes chosen for the number format: one starts at the fractional tick 300.5, so
    // rounding must agree, and the gap up to 70000 is above 16383 and so needs a third byte for
    // its time.
    mixed.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 5.0);
    const juce::uint8 sysex[] = { 0x41, 0x10, 0x42 };
    mixed.addEvent (juce::MidiMessage::createSysExMessage (sysex, 3), 6.0);
    mixed.addEvent (juce::MidiMessage::tempoMetaEvent (400000), 7.0);
    mixed.addEvent (juce::MidiMessage::endOfTrack(), 80000.0);

    OrvaMidiSequence seq;
    // addEmptyTrack makes the new track the current one, and the replace after it fills that one.
    // The mixed events so become track 0 and the single note track 1.
    seq.addEmptyTrack();
    seq.replaceCurrentTrack (new juce::MidiMessageSequence (mixed));
    seq.addEmptyTrack();
    seq.replaceCurrentTrack (new juce::MidiMessageSequence (makeTrack ({ { 40, 0.0, 1.0 } })));

    for (int timeFormat : { 960, 480, OrvaMidiSequence::storedTimeFormat })
    {
        SCOPED_TRACE (timeFormat);
        juce::MemoryOutputStream ours, theirs;
        ASSERT_TRUE (seq.writeMidiFile (ours, timeFormat));

        juce::MidiFile file;
        file.setTicksPerQuarterNote (960);
        file.addTrack (mixed);
        file.addTrack (*seq.getTrack (1));

        // Setting a time format changes only the header and not the ticks of the events. The
        // stored format is reached by leaving a new file at its default, because the setter would
        // alter a negative value.
        if (timeFormat != OrvaMidiSequence::storedTimeFormat)
            file.setTicksPerQuarterNote (timeFormat);
        else
            file = [&] { juce::MidiFile f; f.addTrack (mixed); f.addTrack (*seq.getTrack (1)); return f; }();

        file.writeTo (theirs, 1);
        // Compares whole files, so a different but equally valid encoding of the same notes would
        // fail as well.
        EXPECT_EQ (ours.getMemoryBlock(), theirs.getMemoryBlock());
    }
}

//==============================================================================
namespace {

using Bytes = std::vector<juce::uint8>;

// Writes the four letters of the type, the length of the body with the high byte first, and the
// body. Six bytes of header give the length 0, 0, 0, 6. The type must have at least four
// characters.
Bytes chunk (const char* type, const Bytes& body)
{
    Bytes b (type, type + 4);
    const auto n = (juce::uint32) body.size();
    b.insert (b.end(), { (juce::uint8) (n >> 24), (juce::uint8) (n >> 16), (juce::uint8) (n >> 8), (juce::uint8) n });
    b.insert (b.end(), body.begin(), body.end());
    return b;
}

/** A file of the given type and division word with raw track bodies. */
Bytes smf (int type, int division, const std::vector<Bytes>& tracks, int headerLength = 6)
{
    // The track count goes into one byte, so a file made here can have at most 255 tracks. The
    // division is split high byte first: 0xE728 becomes 0xE7 and 0x28.
    Bytes header { 0, (juce::uint8) type, 0, (juce::uint8) tracks.size(), (juce::uint8) (division >> 8), (juce::uint8) division };
    // A length above 6 pads the header with zeros, and the chunk then states the longer size
    // itself.
    header.resize ((size_t) headerLength, 0);
    auto b = chunk ("MThd", header);

    for (const auto& t : tracks)
    {
        const auto c = chunk ("MTrk", t);
        b.insert (b.end(), c.begin(), c.end());
    }

    return b;
}

Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST (OrvaMidiSequenceTest, ReadingTheBytesDirectlyGivesWhatTheFrameworkReaderGives)
{
    // Starts with its own delta time of 0, so it can be appended to a track body that ends on a
    // complete event.
    const Bytes endOfTrack { 0x00, 0xFF, 0x2F, 0x00 };

    juce::MemoryOutputStream written;
    makeFileWithMetaTracks().writeTo (written, 1);
    const Bytes framework ((const juce::uint8*) written.getData(), (const juce::uint8*) written.getData() + written.getDataSize());

    // The delta 0x60 is 96 ticks, one quarter at this division. Several damaged cases below are
    // made from this file.
    const auto notes = smf (1, 96, { Bytes { 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0 } + endOfTrack });
    const auto riffBody = Bytes { 'R', 'M', 'I', 'D' } + chunk ("data", notes);

    struct Case { const char* name; Bytes bytes; int tracks; };
    // Times are stored in groups of 7 bits: 0x83, 0x60 is 3 * 128 + 96 = 480, one quarter at 480
    // ticks. The last number is the count of tracks after loading, which is 0 for files that are
    // refused and also for one without notes.
    const Case cases[] = {
        { "written by the framework: meta and system-exclusive tracks, 3/4", framework, 1 },
        // On one tick: a note-on, a controller of the same number, the note-off, a note-on again.
        { "one tick, several kinds", smf (1, 480, { Bytes { 0x00, 0x90, 60, 100, 0x00, 0xB0, 60, 16, 0x00, 0x80, 60, 0, 0x00, 0x90, 60, 100,
                                                            0x83, 0x60, 0x80, 60, 0 } + endOfTrack }), 1 },
        { "running status, a note-on of velocity 0 ends a note", smf (1, 960, { Bytes { 0x00, 0x90, 60, 100, 0x10, 60, 0, 0x00, 62, 90, 0x10, 62, 0 } + endOfTrack }), 1 },
        // The framework adds a note-off where a note starts again without one.
        { "a note started twice", smf (1, 960, { Bytes { 0x00, 0x90, 64, 100, 0x40, 0x90, 64, 80, 0x40, 0x80, 64, 0 } + endOfTrack }), 1 },
        { "system exclusive, text and notes on two channels",
          smf (1, 240, { Bytes { 0x00, 0xF0, 0x03, 0x41, 0x10, 0xF7, 0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c', 0x00, 0x91, 60, 100,
                                 0x00, 0x90, 60, 100, 0x30, 0x81, 60, 0, 0x10, 0x80, 60, 0 } + endOfTrack,
                         Bytes { 0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08, 0x00, 0xC0, 0x05 } + endOfTrack }), 2 },
        { "inside a RIFF wrapper", chunk ("RIFF", riffBody), 1 },
        { "an unknown chunk counted among the tracks",
          chunk ("MThd", { 0, 1, 0, 2, 0, 96 }) + chunk ("XFIH", { 1, 2, 3 }) + chunk ("MTrk", Bytes { 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0 } + endOfTrack), 1 },
        { "timecode division: ticks as they are", smf (1, 0xE728, { Bytes { 0x00, 0x90, 60, 100, 0x64, 0x80, 60, 0 } + endOfTrack }), 1 },
        { "a track cut inside a length", smf (1, 96, { Bytes { 0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF } }), 1 },
        { "a longer header", smf (1, 96, { endOfTrack }, 8), 0 },
        { "a byte after the last track", notes + Bytes { 0 }, 0 },
        { "a track cut short", Bytes (notes.begin(), notes.end() - 3), 0 },
        { "type 0 with two tracks", smf (0, 96, { endOfTrack, endOfTrack }), 0 },
        { "a wrong file type", smf (3, 96, { endOfTrack }), 0 },
        { "not a file", Bytes { 'M', 'T' }, 0 },
        { "nothing", {}, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        juce::MemoryInputStream in (c.bytes.data(), c.bytes.size(), false);
        juce::MidiFile file;

        // A failed read may leave tracks that were read before the fault, so the file is emptied.
        // The direct reader must likewise end up with no tracks at all.
        if (! file.readFrom (in))
            file.clear();

        OrvaMidiSequence throughTheFramework, direct;
        throughTheFramework.loadFromMidiFile (file);
        direct.loadFromMidiData (c.bytes.data(), c.bytes.size());

        // Compares texts and not a yes or no, so a failure names the first event that differs.
        EXPECT_EQ (differenceBetween (direct, throughTheFramework), "");
        // Without this the comparison above would also pass if both ways lost the same tracks.
        EXPECT_EQ (direct.getNumTracks(), c.tracks);
    }

    // The stored form reads the same way.
    OrvaMidiSequence source;
    source.loadFromMidiData (notes.data(), notes.size());
    OrvaMidiSequence restored;
    restored.restoreFromValueTree (source.exportAsValueTree());
    EXPECT_EQ (notesOf (*restored.getTrack (0)), notesOf (*source.getTrack (0)));
}
