// The scripted MIDI processor in a rendering engine: what its script does to
// the events the synth plays, its timers, deferred callbacks, hostile
// scripts, the front interface and the held keys.

#include "engine/core/modulation/ModulatorChain.h"
#include "tests/MessageLoop.h"
#include "tests/TestHelpers.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

#include <cmath>

namespace orva
{
namespace
{

using test::HandledEvent;
using test::Script;
using Type = OrvaEvent::Type;

// The tests share one pattern: compile a script, render audio, then look at synth->handled, the
// events that reached the synth, and read the script's own variables with evaluate. handled grows
// until it is cleared, so a count covers everything since the last clear, not just the last note.
struct ScriptMidi : public test::ScriptMidiRig
{
    int count (Type t) const { return (int) synth->ofType (t).size(); }

    /** The RMS of the output between the samples. */
    static double rms (const std::vector<float>& out, int from, int to)
    {
        // Summed in double, so that thousands of small float squares lose no precision. The range
        // must lie inside out and hold at least one sample: from == to would divide zero by zero.
        double sum = 0.0;

        for (int i = from; i < to; ++i)
            sum += (double) out[(size_t) i] * out[(size_t) i];

        return std::sqrt (sum / (double) (to - from));
    }
};

//==============================================================================
// What a script's onNoteOn and onNoteOff leave of a note-on at sample 96 (note
// 60, released 1000 samples later), as the synth handles it.
TEST_F (ScriptMidi, EventsAsTheSynthPlaysThem)
{
    // One row is a script and what must reach the synth. The rows run in turn on the same engine,
    // so event ids go on counting from one row to the next and checks compare ids with each other,
    // except where a row sets the counter itself.
    struct Case
    {
        const char* name;
        // The texts go by position: onInit, onNoteOn, onNoteOff, onController, onTimer. Those left
        // out at the end are empty.
        Script script;
        // Runs ahead of the compilation, for state that the script must find; empty for a row that
        // needs none.
        std::function<void (ScriptMidi&)> before;
        // base is the number of samples rendered before the note's first block, so the note-on at
        // offset 96 is expected at base + 96.
        std::function<void (ScriptMidi&, juce::int64 base)> check;
        // Must cover the last event the row expects: an event due after the last rendered block
        // would be missing from handled.
        int numBlocks = 4;
    };

    const Case cases[] = {
        { "ignored and replaced by a note an octave up: only an artificial 72 with a new id",
          { "reg original = -1;", "original = Message.getEventId(); Message.ignoreEvent(true); Synth.playNote(Message.getNoteNumber() + 12, 100);",
            "Message.ignoreEvent(true);" },
          {},
          [] (ScriptMidi& t, juce::int64 base)
          {
              // The one note-on is the script's own. Had ignoreEvent failed, the played 60 would
              // stand beside it and the size would be 2.
              const auto ons = t.synth->ofType (Type::NoteOn);
              ASSERT_EQ (ons.size(), 1u);
              EXPECT_EQ (ons[0].number, 72);
              EXPECT_TRUE (ons[0].artificial);
              // playNote gives no time of its own, so the new note takes the time of the event
              // whose callback is running. 96 is a multiple of 8, so the raster leaves it where it
              // is.
              EXPECT_EQ (ons[0].sample, base + 96);
              EXPECT_NE (ons[0].eventId, (int) t.evaluate ("original"));
          } },

        { "addNoteOn(1, 60, 100, 1000) from the event at 96 lands 1000 samples later, in a later block",
          { "", "Message.ignoreEvent(true); Synth.addNoteOn(1, 60, 100, 1000);", "Message.ignoreEvent(true);" },
          {},
          [] (ScriptMidi& t, juce::int64 base)
          {
              const auto ons = t.synth->ofType (Type::NoteOn);
              ASSERT_EQ (ons.size(), 1u);
              // The delay counts from the event, not from the block: 96 + 1000 = 1096 = 137 * 8,
              // on the raster and therefore exact.
              EXPECT_EQ (ons[0].sample, base + 96 + 1000);
              EXPECT_TRUE (ons[0].artificial);
          } },

        { "a note played from onNoteOn and ended 704 samples later by its id sounds exactly that long",
          { "", "Message.ignoreEvent(true); var id = Synth.playNote(64, 100); Synth.noteOffDelayedByEventId(id, 704);",
            "Message.ignoreEvent(true);" },
          {},
          [] (ScriptMidi& t, juce::int64 base)
          {
              const auto ons = t.synth->ofType (Type::NoteOn);
              const auto offs = t.synth->ofType (Type::NoteOff);
              ASSERT_EQ (ons.size(), 1u);
              ASSERT_EQ (offs.size(), 1u);
              EXPECT_EQ (ons[0].sample, base + 96);
              EXPECT_EQ (offs[0].eventId, ons[0].eventId);
              // Exact because both ends lie on the raster: 96 is 12 * 8 and 704 is 88 * 8.
              EXPECT_EQ (offs[0].sample - ons[0].sample, 704);
          } },

        { "addVolumeFade(id, 500, -100) fades and ends the note 22051 samples later",
          { "", "Message.ignoreEvent(true); var id = Synth.playNote(64, 100); Synth.addVolumeFade(id, 500, -100);",
            "Message.ignoreEvent(true);" },
          {},
          [] (ScriptMidi& t, juce::int64 base)
          {
              const auto ons = t.synth->ofType (Type::NoteOn);
              const auto offs = t.synth->ofType (Type::NoteOff);
              const auto fades = t.synth->ofType (Type::VolumeFade);
              // These three sizes are asserted, not expected, because the lines below index
              // element 0 of each list.
              ASSERT_EQ (ons.size(), 1u);
              ASSERT_EQ (offs.size(), 1u);
              ASSERT_EQ (fades.size(), 1u);
              EXPECT_EQ (fades[0].eventId, ons[0].eventId);
              EXPECT_EQ (fades[0].sample, base + 96);
              // The script sends no note-off for this note; the fade to -100 dB creates it, with
              // the id and the number of the note it ends.
              EXPECT_EQ (offs[0].eventId, ons[0].eventId);
              EXPECT_EQ (offs[0].number, 64);
              // the synth plays events on its 8-sample raster
              EXPECT_NEAR ((double) (offs[0].sample - ons[0].sample), 22051.0, 4.0);
          },
          50 },

        { "a fade of 20 s to -200 dB is held at -100 dB and ends the note after all 20 s",
          { "", "Message.ignoreEvent(true); var id = Synth.playNote(64, 100); Synth.addVolumeFade(id, 20000, -200);",
            "Message.ignoreEvent(true);" },
          {},
          [] (ScriptMidi& t, juce::int64)
          {
              const auto ons = t.synth->ofType (Type::NoteOn);
              const auto offs = t.synth->ofType (Type::NoteOff);
              const auto fades = t.synth->ofType (Type::VolumeFade);
              ASSERT_EQ (ons.size(), 1u);
              ASSERT_EQ (offs.size(), 1u);
              ASSERT_EQ (fades.size(), 1u);
              EXPECT_EQ (offs[0].eventId, ons[0].eventId);
              // 20 s * 44100 = 882000, plus the one sample after the fade. A target of -200 dB
              // must not shorten this. The row needs its 1730 blocks because the note-off only
              // arrives at the end of that time.
              EXPECT_NEAR ((double) (offs[0].sample - ons[0].sample), 882001.0, 4.0);
          },
          1730 },

        { "makeArtificial on a note-off whose note-on stayed real keeps the note's id and ends it",
          { "", "", "Message.makeArtificial();" },
          {},
          [] (ScriptMidi& t, juce::int64)
          {
              const auto ons = t.synth->ofType (Type::NoteOn);
              const auto offs = t.synth->ofType (Type::NoteOff);
              // The script touches only the note-off, so the note-on arrives as it was played.
              ASSERT_EQ (ons.size(), 1u);
              ASSERT_EQ (offs.size(), 1u) << "the note-off goes through";
              EXPECT_FALSE (ons[0].artificial);
              EXPECT_TRUE (offs[0].artificial);
              // The id has to stay that of the real note-on: with a fresh id the note-off would
              // match no sounding note and the note would hang.
              EXPECT_EQ (offs[0].eventId, ons[0].eventId);
          } },

        { "an id 16384 from the note's own shares its slot but neither takes nor ends that note",
          { "reg id = -1;", "Message.ignoreEvent(true); id = Synth.playNote(64, 100); Synth.noteOffByEventId(id + 16384);",
            "Message.ignoreEvent(true); Synth.noteOffByEventId(id);" },
          {},
          [] (ScriptMidi& t, juce::int64)
          {
              const auto ons = t.synth->ofType (Type::NoteOn);
              const auto offs = t.synth->ofType (Type::NoteOff);
              // The first noteOffByEventId uses a foreign id that falls into the same slot. If the
              // slot alone decided, the note would end there, or its entry would be gone when
              // onNoteOff asks for the real id. One note-off with the note's own id rules out
              // both.
              ASSERT_EQ (ons.size(), 1u);
              ASSERT_EQ (offs.size(), 1u);
              EXPECT_EQ (offs[0].eventId, ons[0].eventId) << "ended by its own id";
          } },

        { "a fade to -100 dB ends a note whose id the counter gave after wrapping (never 0)",
          { "", "Message.ignoreEvent(true); var id = Synth.playNote(64, 100); Synth.addVolumeFade(id, 10, -100);",
            "Message.ignoreEvent(true);" },
          [] (ScriptMidi& t)
          {
              // the played note takes 65535, the script's note 1
              auto& ids = t.controller.getEventHandler();

              // Steps the counter until 65535 is the next id to be given. This row's onInit is
              // empty and takes none, so the played note gets 65535, and its onNoteOn, after 0 is
              // skipped, gets 1.
              while (ids.getCurrentEventId() != 65535)
                  ids.reserveEventId();
          },
          [] (ScriptMidi& t, juce::int64)
          {
              const auto ons = t.synth->ofType (Type::NoteOn);
              const auto offs = t.synth->ofType (Type::NoteOff);
              ASSERT_EQ (ons.size(), 1u);
              ASSERT_EQ (offs.size(), 1u);
              EXPECT_EQ (ons[0].eventId, 1);
              EXPECT_EQ (offs[0].eventId, 1);
              // 10 ms are 441 samples, plus one: 442. Due at 96 + 442 = 538, played at 536, so the
              // distance is 440.
              EXPECT_NEAR ((double) (offs[0].sample - ons[0].sample), 442.0, 4.0);
          } },

        { "makeArtificial gives the note-on a new id that its note-off takes",
          { "reg original = -1;", "original = Message.getEventId(); Message.makeArtificial();", "Message.makeArtificial();" },
          {},
          [] (ScriptMidi& t, juce::int64)
          {
              const auto ons = t.synth->ofType (Type::NoteOn);
              const auto offs = t.synth->ofType (Type::NoteOff);
              ASSERT_EQ (ons.size(), 1u);
              ASSERT_EQ (offs.size(), 1u);
              EXPECT_TRUE (ons[0].artificial);
              EXPECT_TRUE (offs[0].artificial);
              // original was read before makeArtificial, so it still holds the id of the played
              // note.
              EXPECT_NE (ons[0].eventId, (int) t.evaluate ("original"));
              // The note-off calls makeArtificial by itself and must find the new id of its
              // note-on; otherwise the artificial note would never end.
              EXPECT_EQ (offs[0].eventId, ons[0].eventId);
          } },

        { "setNoteNumber(200) gives 127, setNoteNumber(300) the low byte 44",
          { "", "Message.setNoteNumber(200);", "Message.setNoteNumber(300);" },
          {},
          [] (ScriptMidi& t, juce::int64)
          {
              const auto ons = t.synth->ofType (Type::NoteOn);
              const auto offs = t.synth->ofType (Type::NoteOff);
              ASSERT_EQ (ons.size(), 1u);
              ASSERT_EQ (offs.size(), 1u);
              // The number is cut to its low byte first and then held at 127. 200 fits a byte and
              // is held at 127; 300 - 256 = 44 is already in range. Holding first would give 127
              // for both.
              EXPECT_EQ (ons[0].number, 127);
              EXPECT_EQ (offs[0].number, 44);
          } },

        { "sendController takes 0 to 127, 128 (pitch bend) and 129 (aftertouch) and refuses the rest",
          { "", "Message.ignoreEvent(true); Synth.sendController(0, 10); Synth.sendController(128, 8192); Synth.sendController(129, 5);"
                " Synth.sendController(130, 1); Synth.sendController(-1, 1); Synth.sendController(7, 128); Synth.sendController(128, 16384);",
            "Message.ignoreEvent(true);" },
          {},
          [] (ScriptMidi& t, juce::int64 base)
          {
              const auto cc = t.synth->ofType (Type::Controller);
              const auto bend = t.synth->ofType (Type::PitchBend);
              const auto touch = t.synth->ofType (Type::Aftertouch);
              // Seven calls, three events: controller numbers 130 and -1 and the values 128 for a
              // controller and 16384 for the pitch bend are one step outside their ranges and must
              // leave nothing behind, so each list holds exactly one event.
              ASSERT_EQ (cc.size(), 1u);
              EXPECT_EQ (cc[0].number, 0);
              EXPECT_EQ (cc[0].value, 10);
              EXPECT_EQ (cc[0].sample, base + 96);
              ASSERT_EQ (bend.size(), 1u);
              // A pitch bend keeps its 14 bits in two fields, the high seven in value and the low
              // seven in number: 8192 = 64 * 128 + 0.
              EXPECT_EQ (bend[0].value * 128 + bend[0].number, 8192);
              ASSERT_EQ (touch.size(), 1u);
              EXPECT_EQ (touch[0].value, 5);
          } },

        { "notes played from onInit reach the audio thread in order, at their times",
          { "const var id = Synth.addNoteOn(1, 64, 100, 200); Synth.addNoteOn(1, 62, 100, 100); Synth.noteOffDelayedByEventId(id, 400);",
            "Message.ignoreEvent(true);", "Message.ignoreEvent(true);" },
          {},
          [] (ScriptMidi& t, juce::int64 base)
          {
              // the hand-over lands in the first block rendered after the compilation
              const auto first = base;
              const auto ons = t.synth->ofType (Type::NoteOn);
              const auto offs = t.synth->ofType (Type::NoteOff);
              // onInit has no event to count from, so its three times count from the start of the
              // block that takes the events over, and that is why base alone, without 96, is the
              // origin here.
              ASSERT_EQ (ons.size(), 2u);
              ASSERT_EQ (offs.size(), 1u);
              // The note asked for second comes first, because its time is earlier: events are
              // sorted by time, not by call.
              EXPECT_EQ (ons[0].number, 62);
              EXPECT_EQ (ons[0].sample, first + 96) << "100 on the 8-sample raster";
              EXPECT_EQ (ons[1].number, 64);
              EXPECT_EQ (ons[1].sample, first + 200);
              // The 64 was asked for first and has the lower id, though it sounds later.
              EXPECT_EQ (ons[1].eventId + 1, ons[0].eventId) << "ids in call order";
              EXPECT_EQ (offs[0].eventId, ons[1].eventId);
              // The delay of 400 counts from the same origin as the note's 200, not from the
              // note-on, so the note sounds for 200 samples.
              EXPECT_EQ (offs[0].sample, first + 400);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (c.before)
            c.before (*this);

        const auto r = compile (c.script);
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
        // Drops what the compilation and the rows before it left, so that a check sees this row's
        // events alone.
        synth->handled.clear();

        // Read before playNote, because rendering moves renderedSamples on.
        const auto base = renderedSamples;
        playNote (60, 96, 1000, c.numBlocks);
        c.check (*this, base);

        // Let every voice end before the next case.
        compile ({});
        // With the empty script in place nothing new is played, and these blocks let the release
        // of the last notes run out.
        render (8);
        synth->handled.clear();
    }
}

TEST_F (ScriptMidi, MessageForgetsTheEventOnceItsCallbackEnds)
{
    // The script copies what it reads into its own variables, which outlive the callback; Message
    // itself does not keep the event.
    ASSERT_TRUE (compile ({ "reg seen = -1; reg id = -1;", "seen = Message.getNoteNumber(); id = Message.getEventId();" }).r.wasOk());
    playNote (60, 96, 100, 2);

    EXPECT_EQ ((int) evaluate ("seen"), 60);
    EXPECT_GT ((int) evaluate ("id"), 0);
    // evaluate runs after the callback, with no event set: numbers read as undefined, while
    // isArtificial gives a plain false.
    EXPECT_TRUE (evaluate ("Message.getNoteNumber()").isUndefined());
    EXPECT_TRUE (evaluate ("Message.getEventId()").isUndefined());
    EXPECT_FALSE ((bool) evaluate ("Message.isArtificial()"));
    // Message works on an event that belongs to the block being processed. A pointer kept past the
    // callback would refer to memory that is gone or used for another event.
    EXPECT_EQ (processor->getMessageObject()->getReadableEvent(), nullptr);
}

// Message on one event, as a callback would call it; then read-only, as in a
// deferred callback.
TEST_F (ScriptMidi, MessageReadsAndWritesTheFieldsOfItsEvent)
{
    // No audio is rendered here. The test plays the part of the processor: it hands an event to
    // Message, runs one statement in the interpreter, reads one expression and takes the event
    // away again.
    ASSERT_TRUE (compile ({}).r.wasOk());
    auto* message = processor->getMessageObject();

    struct Case
    {
        // The event as it is before the statement; it is never handed to Message itself, so it
        // also serves as the reference for the read-only half.
        OrvaEvent event;
        const char* statement;
        const char* expression;
        juce::var expected;
    };

    // Takes its event by value, so noteOn stays at time 0 for the other rows.
    auto at = [] (OrvaEvent e, int t) { e.setTimeStamp (t); return e; };
    const OrvaEvent noteOn (Type::NoteOn, 60, 100, 1);
    // Number 0 holds the low seven bits and 64 the high seven, the middle position: 64 * 128 + 0 =
    // 8192.
    const OrvaEvent bend (Type::PitchBend, 0, 64, 1);

    // Setters differ in how they treat values out of range. Gain is held between -100 and 36. The
    // velocity keeps its low byte, 300 - 256 = 44. The note number does so too and is then held at
    // 127: -1 gives 255, then 127. The start offset keeps 16 bits, 70000 - 65536 = 4464. A delay
    // adds to the time but stops at 0: 20 - 1000 gives 0, 20 + 100 gives 120.
    const Case cases[] = {
        { noteOn, "Message.setGain(50);", "Message.getGain()", 36 },
        { noteOn, "Message.setGain(-120);", "Message.getGain()", -100 },
        { noteOn, "Message.setNoteNumber(-1);", "Message.getNoteNumber()", 127 },
        { noteOn, "Message.setVelocity(300);", "Message.getVelocity()", 44 },
        { noteOn, "Message.setTransposeAmount(-3);", "Message.getTransposeAmount()", -3 },
        { noteOn, "Message.setStartOffset(70000);", "Message.getStartOffset()", 70000 & 0xFFFF },
        { at (noteOn, 20), "Message.delayEvent(-1000);", "Message.getTimestamp()", 0 },
        { at (noteOn, 20), "Message.delayEvent(100);", "Message.getTimestamp()", 120 },
        { bend, "", "Message.getControllerValue()", 8192 },
        { bend, "", "Message.getControllerNumber()", 128 },
        { OrvaEvent (Type::Aftertouch, 0, 9, 1), "", "Message.getControllerNumber()", 129 },
        { noteOn, "", "Message.getProgramChangeNumber()", -1 },
        { OrvaEvent (Type::ProgramChange, 5, 0, 1), "", "Message.getProgramChangeNumber()", 5 },
        { noteOn, "", "Message.getControllerNumber()", juce::var::undefined() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.statement) + " " + c.expression);
        // A copy, because the setters write into the event they are given and the row is needed
        // unchanged below.
        auto e = c.event;
        message->setEvent (e);
        ASSERT_TRUE (processor->getScriptEngine()->execute (c.statement).wasOk());
        const auto value = evaluate (c.expression);
        // Undefined is compared by kind, because as an int it would turn into 0 and look like a
        // number.
        EXPECT_TRUE (c.expected.isUndefined() ? value.isUndefined() : (int) value == (int) c.expected) << value.toString();

        // Read-only: the same statement changes nothing.
        auto untouched = c.event;
        message->setEventReadOnly (untouched);
        // The two added calls make the rows with an empty statement try to write as well. A
        // refused write is not a script error, so execute must still succeed.
        ASSERT_TRUE (processor->getScriptEngine()->execute (juce::String (c.statement) + " Message.ignoreEvent(true); Message.makeArtificial();").wasOk());
        EXPECT_TRUE (untouched == c.event);
        // e and untouched end with this pass, so Message has to let go of them first.
        message->clearEvent();
    }
}

TEST_F (ScriptMidi, StoredMessagesPlayFromAHolder)
{
    // The var owns the holder by reference count, and the raw pointer h taken from it below is
    // valid only as long as the var is.
    auto holder = juce::var (new ScriptingObjects::ScriptingMessageHolder (processor));
    // The script compiles although Holder does not exist yet: the name is looked up when onNoteOn
    // runs, so it is enough to add the object before the note is played.
    ASSERT_TRUE (compile ({ "", "Message.store(Holder); Message.ignoreEvent(true);", "Message.ignoreEvent(true);" }).r.wasOk());

    // The holder reaches the script as a global of the interpreter.
    processor->getScriptEngine()->addNativeObject ("Holder", holder);
    playNote (60, 96, 100, 2);

    auto* h = dynamic_cast<ScriptingObjects::ScriptingMessageHolder*> (holder.getObject());
    EXPECT_TRUE (h->getMessageCopy().isNoteOn());
    EXPECT_EQ (h->getMessageCopy().getNoteNumber(), 60);
    // The played note was ignored, so the note-on found at the end can only come from the holder.
    EXPECT_TRUE (synth->ofType (Type::NoteOn).empty());

    // From onInit (another thread): a copy plays as an artificial note with a new id.
    const auto played = processor->getSynthObject()->addMessageFromHolder (holder);
    // The call gives the id of the new note. Since ids are never 0, 0 can stand for a refusal, as
    // for the plain number below.
    EXPECT_GT (played, 0);
    EXPECT_NE (played, (int) h->getMessageCopy().getEventId());
    EXPECT_EQ (processor->getSynthObject()->addMessageFromHolder (juce::var (5)), 0) << "not a holder";
    // The note was added from the test's thread and reaches the synth only with the next block.
    render (1);

    const auto ons = synth->ofType (Type::NoteOn);
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].eventId, played);
    EXPECT_TRUE (ons[0].artificial);
}

//==============================================================================
TEST_F (ScriptMidi, TimersTickOnTheRasterAndFourSlotsAreAll)
{
    // Each tick sends a controller event, which makes the ticks visible in handled with their
    // sample positions.
    ASSERT_TRUE (compile ({ "Synth.startTimer(0.1);", "", "", "", "Synth.sendController(1, 0);" }).r.wasOk());
    render (130);

    const auto ticks = synth->ofType (Type::Controller);
    ASSERT_GE (ticks.size(), 12u);

    for (size_t i = 0; i < ticks.size(); ++i)
    {
        EXPECT_EQ (ticks[i].sample % 8, 0) << i;

        if (i > 0)
        {
            // 0.1 s are 4410 samples, which is no multiple of 8. Two ticks on the raster are
            // therefore 4408 or 4416 apart, both within the tolerance of 8.
            EXPECT_NEAR ((double) (ticks[i].sample - ticks[i - 1].sample), 4410.0, 8.0) << i;
        }
    }

    EXPECT_EQ (processor->getTimerSlotIndex(), 0);
    EXPECT_TRUE ((bool) evaluate ("Synth.isTimerRunning()"));
    EXPECT_DOUBLE_EQ ((double) evaluate ("Synth.getTimerInterval()"), 0.1);

    // Three more processors take the other slots; a fifth gets none.
    juce::Array<JavascriptMidiProcessor*> others;

    // The first processor holds slot 0, so the first three of these get 1, 2 and 3 and the last
    // finds them all taken.
    for (int i = 0; i < 4; ++i)
    {
        others.add (addProcessor ("Timer" + juce::String (i)));
        // Running out of slots is no script error: the fourth compilation succeeds too, just
        // without a timer.
        ASSERT_TRUE (compile (others.getLast(), { "Synth.startTimer(0.1);" }).r.wasOk());
    }

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (others[i]->getTimerSlotIndex(), i + 1);

    EXPECT_EQ (others[3]->getTimerSlotIndex(), -1);
    EXPECT_FALSE ((bool) evaluateIn (others[3], "Synth.isTimerRunning()"));

    // Stopping frees the slot for it.
    ASSERT_TRUE (compile ({ "Synth.stopTimer();" }).r.wasOk());
    // A refused startTimer is not kept for later, so the script has to be compiled again to ask
    // once more. It gets slot 0, the one just freed.
    ASSERT_TRUE (compile (others[3], { "Synth.startTimer(0.1);" }).r.wasOk());
    EXPECT_EQ (others[3]->getTimerSlotIndex(), 0);
}

// Deferred, onTimer runs on the message thread's timer; switching to deferred
// stops the synth timer the processor held.
TEST_F (ScriptMidi, DeferredTimersRunOnTheMessageThread)
{
    // The ordinary case first, so that there is a synth timer in slot 0 for the next compilation
    // to give up.
    ASSERT_TRUE (compile ({ "reg ticks = 0; Synth.startTimer(0.1);", "", "", "", "ticks = ticks + 1;" }).r.wasOk());
    ASSERT_EQ (processor->getTimerSlotIndex(), 0);

    // The timer is started before the switch to deferred, so the switch itself has to stop it.
    ASSERT_TRUE (compile ({ "reg ticks = 0; Synth.startTimer(0.1); Synth.deferCallbacks(true);", "", "", "", "ticks = ticks + 1;" }).r.wasOk());
    EXPECT_EQ (synth->getTimerInterval (0), 0.0) << "the synth timer stopped";
    // Rendering moves the synth's time only. With the synth timer still alive, these blocks would
    // have raised ticks.
    render (100);
    EXPECT_EQ ((int) evaluate ("ticks"), 0);

    // The other order: already deferred, startTimer takes the message thread's timer and no synth
    // slot, yet isTimerRunning and getTimerInterval answer for it in the same way.
    ASSERT_TRUE (compile ({ "reg ticks = 0; Synth.deferCallbacks(true); Synth.startTimer(0.02);", "", "", "", "ticks = ticks + 1;" }).r.wasOk());
    EXPECT_EQ (processor->getTimerSlotIndex(), -1);
    EXPECT_TRUE ((bool) evaluate ("Synth.isTimerRunning()"));
    EXPECT_DOUBLE_EQ ((double) evaluate ("Synth.getTimerInterval()"), 0.02);
    // The message loop has to run for this timer to fire, hence the pumping instead of rendering.
    EXPECT_TRUE (test::pumpUntil ([&] { return (int) evaluate ("ticks") >= 3; }, 5000));

    ASSERT_TRUE (compile ({ "Synth.deferCallbacks(false);" }).r.wasOk());
    // Named with its base class to ask the message thread's timer itself, not the script's view of
    // it. Switching back from deferred must stop it, or onTimer would go on there.
    EXPECT_FALSE (processor->juce::Timer::isTimerRunning());
}

TEST_F (ScriptMidi, DeferredCallbacksReadTheEventButCannotChangeIt)
{
    ASSERT_TRUE (compile ({ "Synth.deferCallbacks(true); reg seen = -1; reg thread = 0;",
                            "seen = Message.getNoteNumber(); Message.ignoreEvent(true); Message.setNoteNumber(10); Message.makeArtificial();" }).r.wasOk());
    EXPECT_TRUE (processor->isDeferred());

    // The synth gets its events during this call, before the queued callback has run on its copy.
    playNote (60, 96, 1000, 4);

    const auto ons = synth->ofType (Type::NoteOn);
    ASSERT_EQ (ons.size(), 1u);
    // A setter that reached the real event would show here as note 10, an artificial flag or a
    // missing note-on.
    EXPECT_EQ (ons[0].number, 60);
    EXPECT_FALSE (ons[0].artificial);

    ASSERT_TRUE (test::pumpUntil ([&] { return (int) evaluate ("seen") == 60; }, 5000)) << "the deferred onNoteOn ran";
    EXPECT_EQ (processor->getNumDroppedDeferredEvents(), 0);
}

// A processor ahead makes note 60 artificial and plays an artificial 74 for
// 62: the deferred processor behind it hears 62 and 64 alone, on the scripting
// thread, and its Message setters change neither the copy nor the notes.
TEST_F (ScriptMidi, DeferredNoteCallbacksRunOnTheScriptingThreadForRealNotesOnly)
{
    ASSERT_TRUE (compile ({ "", "if (Message.getNoteNumber() == 60) Message.makeArtificial();\n"
                                "if (Message.getNoteNumber() == 62) Synth.playNote(74, 90);" }).r.wasOk());

    auto* deferred = addProcessor ("Deferred");
    // Gives the script a way to report its thread. The method is added before the compilation, so
    // the callbacks find it when they run.
    deferred->getScriptingContent()->setMethod ("threadName", ApiClass::notOnAudioThread, [] (const juce::var::NativeFunctionArgs&)
    {
        // Null on a thread that the framework did not start, so a callback on the wrong thread
        // gives a readable text and not a crash.
        auto* t = juce::Thread::getCurrentThread();
        return juce::var (t != nullptr ? t->getThreadName() : juce::String ("not a framework thread"));
    });

    // Each callback reads the note, tries to change it and reads it again; after then shows
    // whether the setters reached even the copy.
    ASSERT_TRUE (compile (deferred, { "Synth.deferCallbacks(true); var ons = []; var threads = []; var after = [];",
                                      "ons.push(Message.getNoteNumber()); threads.push(Content.threadName());\n"
                                      "Message.setNoteNumber(10); Message.setVelocity(1); Message.ignoreEvent(true);\n"
                                      "after.push(Message.getNoteNumber() + \"/\" + Message.getVelocity());" }).r.wasOk());
    ASSERT_TRUE (deferred->isDeferred());
    // The processor ahead must not be deferred: its changes have to be made on the audio thread,
    // before the events reach the processor behind it.
    ASSERT_FALSE (processor->isDeferred());

    // Kept apart and captured by value, because renderedSamples moves on while the blocks are
    // rendered.
    const auto start = renderedSamples;

    render (8, [start] (juce::int64 blockStart, juce::MidiBuffer& m)
    {
        // Notes 60, 62 and 64 at the samples 10, 20 and 30 of the first block; the note-offs
        // follow four blocks later.
        if (blockStart == start)
            for (int i = 0; i < 3; ++i)
                m.addEvent (juce::MidiMessage::noteOn (1, 60 + 2 * i, (juce::uint8) 100), 10 * (i + 1));

        if (blockStart == start + 4 * blockSize)
            for (int i = 0; i < 3; ++i)
                m.addEvent (juce::MidiMessage::noteOff (1, 60 + 2 * i), i);
    });

    // after is the last of the three arrays a callback fills, so once it has two entries, ons and
    // threads are complete as well.
    ASSERT_TRUE (test::pumpUntil ([&] { return (int) evaluateIn (deferred, "after.length") == 2; }, 10000))
        << evaluateIn (deferred, "ons.join(\",\")").toString();
    test::pump (100); // an artificial note that came through would show by now

    EXPECT_EQ (evaluateIn (deferred, "ons.join(\",\")").toString(), "62,64");
    EXPECT_EQ (evaluateIn (deferred, "threads.join(\",\")").toString(), "Javascript Thread,Javascript Thread");
    EXPECT_EQ (evaluateIn (deferred, "after.join(\",\")").toString(), "62/100,64/100");

    // The synth played every note as it came, none of them changed.
    juce::StringArray played;

    for (const auto& e : synth->ofType (Type::NoteOn))
        played.add (juce::String (e.number) + (e.artificial ? "a" : "") + "/" + juce::String (e.value));

    // In the order played: 60 made artificial, 62, then the artificial 74 added at the time of 62,
    // then 64. A deferred setter that took effect would show as number 10 or velocity 1.
    EXPECT_EQ (played.joinIntoString (","), "60a/100,62/100,74a/90,64/100");

    // Outside the callbacks Message reads no event, the last copy neither.
    EXPECT_TRUE (evaluateIn (deferred, "Message.getNoteNumber()").isUndefined());
}

// More events than the deferred queue holds, before the message thread drains
// it: the rest reach no deferred callback, are counted and reported once.
TEST_F (ScriptMidi, AFullDeferredQueueCountsWhatItDropsAndSaysSoOnce)
{
    ASSERT_TRUE (compile ({ "Synth.deferCallbacks(true); reg calls = 0;", "", "", "calls = calls + 1;" }).r.wasOk());

    // Catches the log from here on, so it must exist before the queue first overflows.
    test::LogText log;
    constexpr int perBlock = 200, numBlocks = 6;

    // 200 * 6 = 1200 events with no message loop running in between, so nothing drains the queue
    // while it fills.
    render (numBlocks, [] (juce::int64, juce::MidiBuffer& m)
    {
        for (int i = 0; i < perBlock; ++i)
            m.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), i);
    });

    const int dropped = processor->getNumDroppedDeferredEvents();
    // The queue can keep no more than its size, so at least the rest is dropped; the 8 leave a
    // little room in the bound.
    EXPECT_GE (dropped, perBlock * numBlocks - JavascriptMidiProcessor::deferredQueueSize - 8);
    // A drop costs a deferred callback only. The event itself goes on to the synth whether or not
    // its copy found room.
    EXPECT_EQ (count (Type::Controller), perBlock * numBlocks) << "the events themselves pass on";

    // every event the queue took reaches the deferred onController
    const bool allCalled = test::pumpUntil ([&] { return (int) evaluate ("calls") + dropped == perBlock * numBlocks; }, 10000);
    // Calls and drops must add up to 1200: no event is lost without being counted, and none is
    // called twice.
    ASSERT_TRUE (allCalled) << (int) evaluate ("calls") << " calls, " << dropped << " dropped";

    // Once more full: counted, not said again.
    render (numBlocks, [] (juce::int64, juce::MidiBuffer& m)
    {
        for (int i = 0; i < perBlock; ++i)
            m.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), i);
    });
    // Gives a second message, if there were one, the time to reach the log before the lines are
    // counted.
    test::pump (200);

    // The counter goes on from the first overflow, so the second shows as a higher total.
    EXPECT_GT (processor->getNumDroppedDeferredEvents(), dropped);
    EXPECT_EQ (juce::StringArray::fromLines (log.get().trim()).size(), 1) << log.get();
    EXPECT_TRUE (log.get().contains ("the deferred event queue was full")) << log.get();
}

//==============================================================================
// Scripts that never end or fail at once in onNoteOn: each error names its
// place, the note sounds as without the script, and an endless loop costs
// one stall: the callbacks stop until the script compiles again.
TEST_F (ScriptMidi, HostileScriptsCostOneStallAndKeepTheNotes)
{
    constexpr int numNotes = 5;
    // Four of the six blocks that playNote renders per note; the other two let the release fade
    // before the next note.
    constexpr int noteLength = 4 * blockSize;

    // Appends to out, so note i begins at block i * 6 of the whole recording. The windows below
    // rely on this.
    auto playNotes = [&] (std::vector<float>& out)
    {
        for (int i = 0; i < numNotes; ++i)
            playNote (60 + i, 96, noteLength, 6, &out);
    };

    // The same notes with an empty script are the reference each hostile script is measured
    // against.
    ASSERT_TRUE (compile ({}).r.wasOk());
    std::vector<float> clean;
    playNotes (clean);

    struct Case
    {
        const char* name;
        Script script;
        // True for the script that ends at the time limit. Only that one halts the callbacks; the
        // others fail quickly and may fail again with each note.
        bool endless;
    };

    const Case cases[] = {
        { "an endless loop", { "", "while (true) {}" }, true },
        { "runaway recursion", { "inline function f(x) { return f(x + 1) + 1; }", "f(0);" }, false },
        { "a huge array index", { "const var a = [];", "a[1e9] = 1;" }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (compile (c.script).r.wasOk());
        // The counter runs on through all cases, so each one looks at the difference.
        const int runsBefore = processor->getNumCallbacksRun();

        std::vector<float> out;
        playNotes (out);

        const auto error = processor->getLastErrorMessage();
        EXPECT_TRUE (error.contains ("Line ") && error.contains ("column")) << error;
        EXPECT_EQ (processor->areCallbacksHalted(), c.endless);
        // The endless loop is entered once for five notes: the first timeout halts the callbacks.
        // The other two scripts enter onNoteOn for each of the five and fail each time.
        EXPECT_EQ (processor->getNumCallbacksRun() - runsBefore, c.endless ? 1 : numNotes);

        // Asserted because the windows below are read from both recordings without a check of
        // their own.
        ASSERT_EQ (out.size(), clean.size());

        for (int i = 0; i < numNotes; ++i)
        {
            // Two blocks from inside the note, clear of its start at 96 and, as the note lasts
            // four blocks, of its end.
            const int from = i * 6 * blockSize + 512, to = from + 2 * blockSize;
            // The difference of two levels in dB is their ratio; 0.1 dB allows about 1.2 % in
            // amplitude.
            const auto db = juce::Decibels::gainToDecibels (rms (out, from, to)) - juce::Decibels::gainToDecibels (rms (clean, from, to));
            EXPECT_NEAR (db, 0.0, 0.1) << "note " << i;
        }
    }

    // A good compilation lets the callbacks run again.
    ASSERT_TRUE (compile ({ "reg n = 0;", "n = n + 1;" }).r.wasOk());
    // Compiling is what lifts the halt; the callback count below shows that onNoteOn is really
    // entered again.
    EXPECT_FALSE (processor->areCallbacksHalted());
    playNote (60, 96, 100, 2);
    EXPECT_EQ ((int) evaluate ("n"), 1);
}

TEST_F (ScriptMidi, AnEndlessOnInitFailsAfterTheCompileTimeoutAndTheSoundGoesOn)
{
    std::vector<float> clean;
    playNote (60, 96, 4 * blockSize, 4, &clean);

    // The setting in seconds, but never less than 2, the shortest limit expected here.
    const double limit = juce::jmax (2.0, (double) controller.getCompilerSetting ("CompileTimeout"));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto r = compile ({ "while (true) {}" });
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    EXPECT_TRUE (r.r.failed());
    EXPECT_TRUE (r.r.getErrorMessage().contains ("Execution timed out")) << r.r.getErrorMessage();
    EXPECT_TRUE (r.r.getErrorMessage().contains ("Line 1, column")) << r.r.getErrorMessage();
    // A lower bound only: elapsed covers the whole compilation and may be longer on a busy
    // machine. The 0.05 s allow for the two clocks differing slightly.
    EXPECT_GE (elapsed, limit - 0.05);

    std::vector<float> out;
    playNote (60, 96, 4 * blockSize, 4, &out);
    // handled was not cleared in between, so this is the note before the failed compilation and
    // the one after it.
    EXPECT_EQ (count (Type::NoteOn), 2);
    // Rules out silence first: gainToDecibels gives the same floor for two silent recordings, and
    // the comparison below would pass.
    EXPECT_GT (rms (out, blockSize, 3 * blockSize), 0.1);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rms (out, blockSize, 3 * blockSize)),
                 juce::Decibels::gainToDecibels (rms (clean, blockSize, 3 * blockSize)), 0.1);
}

//==============================================================================
TEST_F (ScriptMidi, TheFrontInterfaceStartsTheDispatcher)
{
    auto& dispatcher = processor->getScriptingContent()->getUpdateDispatcher();

    // Two calls with the same effect, one on Content and one on Synth; both have to pass the same
    // checks.
    for (const char* onInit : { "Content.makeFrontInterface(600, 400);", "Synth.addToFront(true);" })
    {
        SCOPED_TRACE (onInit);
        // Stopped first, so that a timer left running by the pass before cannot stand in for one
        // this script started.
        dispatcher.stopTimer();
        ASSERT_TRUE (compile ({ onInit }).r.wasOk());
        EXPECT_TRUE (processor->isFront());
        EXPECT_TRUE (dispatcher.isTimerRunning());
        EXPECT_EQ (dispatcher.getTimerInterval(), 30);
        EXPECT_EQ (controller.getFrontInterfaceScript(), processor);
    }

    // A script that no longer says so is no longer the front one.
    ASSERT_TRUE (compile ({ "" }).r.wasOk());
    // Being the front interface is decided anew by each compilation, and the controller has to
    // forget the processor as well.
    EXPECT_FALSE (processor->isFront());
    EXPECT_EQ (controller.getFrontInterfaceScript(), nullptr);
}

TEST_F (ScriptMidi, HeldKeysCountPlayedNotesNotArtificialOnes)
{
    // The first processor makes note 61 artificial; the second counts.
    ASSERT_TRUE (compile ({ "", "if (Message.getNoteNumber() == 61) Message.makeArtificial();",
                            "if (Message.getNoteNumber() == 61) Message.makeArtificial();" }).r.wasOk());
    // Added behind the first processor, so it sees note 61 when that is already artificial.
    auto* counting = addProcessor ("Counting");
    ASSERT_TRUE (compile (counting, { "reg calls = 0; reg held = -1;", "calls = calls + 1; held = Synth.getNumPressedKeys();",
                                      "held = Synth.getNumPressedKeys();" }).r.wasOk());

    render (1, [] (juce::int64, juce::MidiBuffer& m)
    {
        m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 8);
        m.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100), 16);
    });

    auto* keys = counting->getSynthObject();
    EXPECT_EQ ((int) evaluateIn (counting, "calls"), 2) << "onNoteOn runs for the artificial note too";
    // Two notes arrived but one counts: 61 was artificial by the time this processor saw it.
    EXPECT_EQ (keys->getNumPressedKeys(), 1);
    EXPECT_TRUE (keys->isKeyDown (60));
    EXPECT_FALSE (keys->isKeyDown (61));
    // 200 and -1 are no MIDI notes; they answer false like a key that is up.
    EXPECT_FALSE (keys->isKeyDown (200));
    EXPECT_FALSE (keys->isKeyDown (-1));
    EXPECT_FALSE (keys->isLegatoInterval());

    // Note-offs without their note-ons never make the count negative.
    render (1, [] (juce::int64, juce::MidiBuffer& m)
    {
        // One key is held and three note-offs follow. Counted plainly that would give 1 - 3 = -2;
        // the count stops at 0.
        m.addEvent (juce::MidiMessage::noteOff (1, 60), 8);
        m.addEvent (juce::MidiMessage::noteOff (1, 62), 16);
        m.addEvent (juce::MidiMessage::noteOff (1, 63), 24);
        // Controller 64 is the sustain pedal, and the value 65 lies in the upper half that MIDI
        // reads as pressed.
        m.addEvent (juce::MidiMessage::controllerEvent (1, 64, 65), 32);
    });

    EXPECT_EQ (keys->getNumPressedKeys(), 0);
    EXPECT_FALSE (keys->isKeyDown (60));
    // True with no key held and false above with one: the answer means that the count is not one,
    // so it does not prove that two notes overlap.
    EXPECT_TRUE (keys->isLegatoInterval());
    EXPECT_TRUE (keys->isSustainPedalDown());
}

//==============================================================================
// The processor's script sees every namespace, each working on this engine
// and on the synth that holds the processor.
TEST_F (ScriptMidi, EveryNamespaceAnswersForItsEngineAndSynth)
{
    juce::StringArray reports;
    // The observer is a lambda without captures and can reach the local list only through a static
    // pointer. It is set on a line of its own because a static is initialised once.
    static juce::StringArray* caught = nullptr;
    caught = &reports;
    ScriptingObject::setReportObserver ([] (const juce::String& text) { caught->add (text); });

    // At 120 beats a minute a quarter lasts half a second, 22050 samples at 44100 Hz, as the first
    // row expects.
    controller.setBpm (120.0);
    ASSERT_TRUE (compile ({ "const var trem = Synth.addModulator(1, \"LFO\", \"Trem\");\n"
                            "reg uptimeAt = -1;",
                            "uptimeAt = Engine.getUptime();" }).r.wasOk());

    struct Case
    {
        const char* expression;
        juce::var expected;
        // A text the call must report; null where the row makes no claim about reports.
        const char* report;
    };

    // G8 is 127 when note 0 is C-2: 127 = 10 * 12 + 7, the G of octave 10 - 2. The alpha 0.5
    // becomes 0x7F in the top byte of red. The last two rows ask for things this synth is not:
    // they give -1 or 0 with a report, not a script error.
    const Case cases[] = {
        { "Engine.getSamplesForQuarterBeats(1)", 22050, nullptr },
        { "Engine.getMidiNoteFromName(\"G8\")", 127, nullptr },
        { "Colours.withAlpha(Colours.red, 0.5)", 0x7FFF0000, nullptr },
        { "ModuleIds.LFO", "LFO", nullptr },
        { "ModuleIds.ScriptProcessor", "ScriptProcessor", nullptr },
        { "trem.getId()", "Trem", nullptr },
        { "Synth.getModulator(\"Trem\").getId()", "", nullptr }, // outside onInit: an invalid handle
        { "Synth.getNumChildSynths()", -1, "getNumChildSynths() can only be called on Chains!" },
        { "Sampler.getRRGroupsForMessage(60, 100)", 0, "getRRGroupsForMessage() only works with Samplers." },
    };

    for (const auto& c : cases)
    {
        // Cleared per row, so that a report from an earlier expression cannot satisfy this one.
        reports.clear();
        const auto v = evaluate (c.expression);
        if (c.expected.isString())
            EXPECT_EQ (v.toString(), c.expected.toString()) << c.expression;
        else
            EXPECT_EQ ((double) v, (double) c.expected) << c.expression;

        if (c.report != nullptr)
        {
            EXPECT_TRUE (reports.contains (c.report)) << c.expression << ": " << reports.joinIntoString (" | ");
        }
    }

    // Removed before the test ends: reports is a local, and a later report would be written
    // through a pointer to a list that no longer exists.
    ScriptingObject::setReportObserver (nullptr);

    // The modulator joins the synth's gain chain on the scripting thread.
    const auto gainChainIds = [this]
    {
        // The scripting thread inserts into this chain, so the lock is held for as long as it is
        // walked.
        const juce::ScopedLock sl (controller.getIteratorLock());
        juce::StringArray ids;
        auto* h = synth->getGainChain()->getHandler();

        for (int i = 0; i < h->getNumProcessors(); ++i)
            ids.add (h->getProcessor (i)->getId());

        return ids;
    };

    // The block after the insertion may still be suspended: a note-on played
    // then never reaches the script, so the audio must run again first.
    auto& ksh = controller.getKillStateHandler();

    // Waits for three things: the modulator is in the chain, no suspension is pending and the
    // audio is running. Rendering in the loop lets the state move on, and the sleep gives the
    // scripting thread time; after 400 passes the check below decides.
    for (int i = 0; i < 400 && (gainChainIds().isEmpty() || ! ksh.hasNoPendingTickets() || ksh.getState() != MainController::KillStateHandler::Running); ++i)
    {
        render (1);
        juce::Thread::sleep (2);
    }

    EXPECT_EQ (gainChainIds(), juce::StringArray ("Trem"));

    // The uptime a note-on's callback reads counts the event's place in its block.
    const auto blockStart = controller.getUptime();
    render (1, [] (juce::int64, juce::MidiBuffer& m) { m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 440); });
    // 440 is 55 * 8, so the raster does not move the event, and the uptime is the block's start
    // plus 440 / 44100, nearly 10 ms. An uptime taken per block would miss by that much.
    EXPECT_NEAR ((double) evaluate ("uptimeAt"), blockStart + 440.0 / sampleRate, 1.0e-9) << processor->getLastErrorMessage();
}

} // namespace
} // namespace orva
