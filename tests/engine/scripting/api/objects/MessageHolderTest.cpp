// The message holder: its fields as scripts set and read them, its type
// constants and refusals, its text, and a note-on callback that replaces the
// played note with the holder's copy, which allocates nothing on the audio
// thread. Counts allocations through replaced global operators (only on the
// thread that switches counting on).

#include "tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <mutex>

#include "engine/scripting/api/objects/MessageHolder.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

namespace orva
{
namespace
{

using ScriptingObjects::ScriptingMessageHolder;
using test::Script;

/** Collects the texts that script objects report while it lives. */
struct HolderReports
{
    // The list is emptied before this instance registers its observer, so reports left by an
    // earlier holder can't enter the counts of the next test.
    HolderReports() { texts().clear(); ScriptingObject::setReportObserver (&record); }
    ~HolderReports() { ScriptingObject::setReportObserver (nullptr); }

    // Returns a copy made under the lock, so a caller can keep one state and compare it with a
    // later one, as the unknown-type test does before and after a valid call.
    static juce::StringArray get()
    {
        const std::lock_guard<std::mutex> l (lock());
        return texts();
    }

private:
    // A static function has no instance to write to, so the mutex and the list are static too. Two
    // of these objects can't overlap: the first destructor would unregister the observer for both.
    static void record (const juce::String& text)
    {
        const std::lock_guard<std::mutex> l (lock());
        texts().add (text);
    }

    static std::mutex& lock() { static std::mutex m; return m; }
    static juce::StringArray& texts() { static juce::StringArray t; return t; }
};

struct MessageHolderScript : public test::ScriptMidiRig
{
    // Gives null when the name holds no message holder. The pointer does not own the object: the
    // script variable keeps it alive, so fetch it again after a script assigns a new holder to
    // that name.
    ScriptingMessageHolder* holder (const char* name = "h")
    {
        return dynamic_cast<ScriptingMessageHolder*> (evaluate (name).getObject());
    }
};

TEST_F (MessageHolderScript, SettersCutAndLimitAsScriptsReadBack)
{
    ASSERT_TRUE (compile (Script { "var h = Engine.createMessageHolder();" }).r.wasOk());

    struct Case
    {
        const char* call;
        const char* read;
        int expected;
    };

    // The rows separate cutting from limiting. Note number 300 becomes 300 - 256 = 44, not 127, so
    // the cut to eight bits comes before the limit. Controller numbers skip the limit, so 200
    // stays 200, and getNoteNumber reads the same field. Transpose and detune are read as signed
    // bytes: 200 - 256 = -56 and 130 - 256 = -126. Gain is limited to -100..36 instead of being
    // cut.
    const Case cases[] = {
        { "h.setNoteNumber(64)", "h.getNoteNumber()", 64 },
        { "h.setNoteNumber(200)", "h.getNoteNumber()", 127 },
        { "h.setNoteNumber(300)", "h.getNoteNumber()", 44 },     // 300 cut to eight bits is 44
        { "h.setNoteNumber(-1)", "h.getNoteNumber()", 127 },     // 255
        { "h.setNoteNumber(60.9)", "h.getNoteNumber()", 60 },
        { "h.setControllerNumber(200)", "h.getControllerNumber()", 200 },
        { "h.setControllerNumber(200)", "h.getNoteNumber()", 200 },
        { "h.setVelocity(100)", "h.getVelocity()", 100 },
        { "h.setControllerValue(300)", "h.getControllerValue()", 44 },
        { "h.setVelocity(200)", "h.getVelocity()", 127 },        // no velocity above 127 reaches the engine
        { "h.setChannel(300)", "h.getChannel()", 44 },
        { "h.setGain(-120)", "h.getGain()", -100 },
        { "h.setGain(50)", "h.getGain()", 36 },
        { "h.setGain(-6)", "h.getGain()", -6 },
        { "h.setGain(\"12\")", "h.getGain()", 12 },
        { "h.setTransposeAmount(200)", "h.getTransposeAmount()", -56 },
        { "h.setTransposeAmount(-12)", "h.getTransposeAmount()", -12 },
        { "h.setCoarseDetune(255)", "h.getCoarseDetune()", -1 },
        { "h.setFineDetune(130)", "h.getFineDetune()", -126 },
        { "h.setTimestamp(-5)", "h.getTimestamp()", 0 },
        { "h.setTimestamp(256)", "h.getTimestamp()", 256 },
        { "h.setTimestamp(268435456 + 7)", "h.getTimestamp()", 268435455 }, // kept whole, read as the last 28-bit time, not as 7
        { "h.setType(1)", "h.isNoteOn()", 1 },
        { "h.setType(2)", "h.isNoteOff()", 1 },
        { "h.setType(3)", "h.isController()", 1 },
        { "h.setType(h.ProgramChange)", "h.isNoteOn() || h.isNoteOff() || h.isController()", 0 },
    };

    for (const auto& c : cases)
    {
        // A fresh holder for each row keeps the type or number set by one row from satisfying the
        // next.
        evaluate ("h = Engine.createMessageHolder();");
        evaluate (c.call);
        const auto read = evaluate (c.read);
        // The cast turns a script's true into 1, so the type questions share the integer column
        // with the numbers.
        EXPECT_EQ ((int) read, c.expected) << c.call << " then " << c.read;
    }

    // the word takes at most 2^30 - 1, the flags apart
    evaluate ("h = Engine.createMessageHolder();");
    // The flag is set before the oversized time. 1073741823 + 5 is 2^30 + 4, so a write that was
    // not limited would reach past the time bits; the ignored flag must survive it and the
    // artificial flag must stay off.
    evaluate ("h.ignoreEvent(true);");
    evaluate ("h.setTimestamp(1073741823 + 5);");
    ASSERT_NE (holder(), nullptr);
    EXPECT_TRUE (holder()->getMessageCopy().isIgnored());
    EXPECT_FALSE (holder()->getMessageCopy().isArtificial());
    EXPECT_EQ (holder()->getTimestamp(), (1 << 28) - 1);
    evaluate ("h.ignoreEvent(false);");
    EXPECT_FALSE (holder()->getMessageCopy().isIgnored());
    EXPECT_EQ (holder()->getTimestamp(), (1 << 28) - 1) << "the timestamp stays";
}

TEST_F (MessageHolderScript, UnknownTypesAreRefusedAndTheTypeKept)
{
    // The holder starts as a NoteOn rather than Empty, so a refused call that reset the type would
    // show.
    ASSERT_TRUE (compile (Script { "var h = Engine.createMessageHolder(); h.setType(h.NoteOn);" }).r.wasOk());
    ASSERT_NE (holder(), nullptr);

    const juce::StringArray names { "Empty", "NoteOn", "NoteOff", "Controller", "PitchBend", "Aftertouch", "AllNotesOff",
                                    "SongPosition", "MidiStart", "MidiStop", "VolumeFade", "PitchFade", "TimerEvent", "ProgramChange" };
    ASSERT_EQ (holder()->getNumConstants(), 14);

    // A constant's position equals its value, which is what lets setType(13) further down mean
    // ProgramChange.
    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ (holder()->getConstantName (i).toString(), names[i]);
        EXPECT_EQ (holder()->getConstantValue (i), juce::var (i)) << names[i];
    }

    const HolderReports reports;

    // 257 cut to eight bits would be 1, the NoteOn the holder already has, so isNoteOn alone could
    // not tell a refusal from a cut. The report for the fourth entry settles it.
    for (const char* bad : { "14", "-1", "255", "257", "1e12" })
    {
        evaluate (juce::String ("h.setType(") + bad + ");");
        EXPECT_TRUE (holder()->isNoteOn()) << bad;
    }

    const auto texts = reports.get();
    // An assertion rather than an expectation, because the lines below index into the array.
    ASSERT_EQ (texts.size(), 5) << texts.joinIntoString ("|");
    EXPECT_EQ (texts[0], "Unknown Type: 14");
    EXPECT_EQ (texts[1], "Unknown Type: -1");
    EXPECT_EQ (texts[3], "Unknown Type: 257") << "no cut to a valid type";

    evaluate ("h.setType(13);");
    EXPECT_EQ (holder()->getMessageCopy().getType(), OrvaEvent::Type::ProgramChange);
    EXPECT_EQ (reports.get().size(), 5);
}

TEST (MessageHolder, DumpsTheSixFieldsInOrder)
{
    // The holder works without a script processor, so its text can be tested without an engine.
    ScriptingMessageHolder h (nullptr);
    EXPECT_EQ (h.dump(), "Type: Empty, Channel: 0, Number: 0, Value: 0, EventId: 0, Timestamp: 0, ");
    EXPECT_EQ (h.objectTypeId().toString(), "MessageHolder");
    EXPECT_EQ (h.displayName(), "MessageHolder");

    OrvaEvent e (OrvaEvent::Type::NoteOn, 60, 100, 1);
    e.setEventId (7);
    e.setTimeStamp (256);
    h.setMessage (e);
    EXPECT_EQ (h.dump(), "Type: NoteOn, Channel: 1, Number: 60, Value: 100, EventId: 7, Timestamp: 256, ");
    EXPECT_EQ (h.valueText(), h.dump()) << "the debugger shows the event";

    // flags stay out of the text, a time beyond 28 bits reads as the last one; a type outside the list is named so
    e.setTimeStamp (1 << 29);
    e.ignoreEvent (true);
    e.makeArtificial();
    // 20 lies past the last listed type, 13, and setMessage takes the event as it is; the refusal
    // of unknown types belongs to the script's setType.
    e.setType (static_cast<OrvaEvent::Type> (20));
    e.setEventId (65535);
    h.setMessage (e);
    EXPECT_EQ (h.dump(), "Type: Undefined, Channel: 1, Number: 60, Value: 100, EventId: 65535, Timestamp: 268435455, ");
    EXPECT_EQ (h.getMessageCopy(), e) << "the whole event, flags included";
}

//==============================================================================
/** The note-on is stored, ignored and replaced by the holder's copy on 67;
    the note-off ends the copy by its id. Every other holder method runs too. */
const Script replaceWithG {
    "const var h = Engine.createMessageHolder();\n"
    "reg lastId = -1; reg sum = 0;",
    "Message.store(h);\n"
    "Message.ignoreEvent(true);\n"
    "h.setNoteNumber(67);\n"
    "lastId = Synth.addMessageFromHolder(h);\n",
    "Message.ignoreEvent(true);\n"
    "Synth.noteOffByEventId(lastId);\n" };

// Message.store comes before Message.ignoreEvent, so h receives the event as it arrived. The sum
// reads back what the calls wrote, and 1000 is added only when the three type questions answer
// correctly, so one number checks the getters of both holders.
const Script everyHolderCall {
    "const var h = Engine.createMessageHolder();\n"
    "const var c = Engine.createMessageHolder();\n"
    "reg lastId = -1; reg sum = 0;",
    "Message.store(h);\n"
    "Message.ignoreEvent(true);\n"
    "h.setNoteNumber(67); h.setVelocity(90); h.setChannel(1); h.setGain(-3);\n"
    "h.setTransposeAmount(0); h.setCoarseDetune(0); h.setFineDetune(0);\n"
    "h.setTimestamp(h.getTimestamp()); h.ignoreEvent(false); h.setType(h.NoteOn);\n"
    "c.setType(c.Controller); c.setControllerNumber(1); c.setControllerValue(64);\n"
    "sum = h.getNoteNumber() + h.getVelocity() + h.getChannel() + h.getGain() + h.getEventId()\n"
    "    + h.getTransposeAmount() + h.getCoarseDetune() + h.getFineDetune() + h.getTimestamp()\n"
    "    + c.getControllerNumber() + c.getControllerValue();\n"
    "if (h.isNoteOn() && ! h.isNoteOff() && c.isController()) sum = sum + 1000;\n"
    "lastId = Synth.addMessageFromHolder(h);\n",
    "Message.ignoreEvent(true);\n"
    "Synth.noteOffByEventId(lastId);\n" };

TEST_F (MessageHolderScript, ANoteOnReplacedByTheHoldersCopyPlaysOnlyTheCopy)
{
    const auto r = compile (replaceWithG);
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();

    // Event positions are counted from the start of rendering, so the expected samples are
    // relative to this: the note-on at 96 and the note-off at 96 + 2000 = 2096.
    const auto start = renderedSamples;
    playNote (60, 96, 2000, 12);

    const auto ons = synth->ofType (OrvaEvent::Type::NoteOn);
    // One note-on in total means that the ignored original did not reach the synth next to the
    // copy.
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].number, 67);
    EXPECT_EQ (ons[0].value, 100) << "the stored velocity";
    EXPECT_TRUE (ons[0].artificial);
    EXPECT_EQ (ons[0].sample, start + 96) << "at the stored note's time";

    const auto offs = synth->ofType (OrvaEvent::Type::NoteOff);
    ASSERT_EQ (offs.size(), 1u);
    EXPECT_EQ (offs[0].eventId, ons[0].eventId);
    EXPECT_EQ (offs[0].sample, start + 2096);
    EXPECT_EQ (synth->getNumActiveVoices(), 0);

    auto* h = holder();
    ASSERT_NE (h, nullptr);
    EXPECT_EQ (h->getNoteNumber(), 67);
    EXPECT_FALSE (h->getMessageCopy().isArtificial()) << "the holder keeps its own copy";
}

TEST_F (MessageHolderScript, HolderCallsInNoteCallbacksAllocateNothing)
{
    const auto r = compile (everyHolderCall);
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();

    constexpr int numPairs = 2000;
    // Starts at -1, so the check for zero fails if the block on the audio thread does not run to
    // its end.
    int allocations = -1;
    const int runsBefore = processor->getNumCallbacksRun();

    audio.call ([&]
    {
        juce::AudioSampleBuffer buffer (2, blockSize);
        juce::MidiBuffer midi;
        // Room for the events is reserved up front, because addEvent would otherwise allocate in
        // the counted blocks.
        midi.ensureSize (1024);

        // Runs 2001 blocks: block 0 warms up and blocks 1 to 2000 are counted.
        for (int b = 0; b <= numPairs; ++b)
        {
            const int note = 40 + b % 40;
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 64);
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 320);
            buffer.clear();
            // The synth's record of events is emptied per block; left to grow over 2000 pairs it
            // would allocate and spoil the count.
            synth->handled.clear();

            // the first block runs every callback once before counting
            if (b == 1)
            {
                // Counting is switched on inside the lambda because it applies to the thread that
                // switches it on, here the audio thread.
                allocationCount = 0;
                countAllocations = true;
            }

            controller.processBlock (buffer, midi);
        }

        countAllocations = false;
        allocations = allocationCount.load();
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (processor->getLastErrorMessage().isEmpty()) << processor->getLastErrorMessage();
    EXPECT_GE (processor->getNumCallbacksRun() - runsBefore, 2 * numPairs);
    const int eventId = (int) evaluate ("h.getEventId()");
    EXPECT_GT (eventId, 0) << "the stored note-on's id";
    // The three tuning values are 0 and the timestamp is the note-on's position, 64. The sum is
    // therefore 67 + 90 + 1 - 3 = 155, plus 64, plus controller 1 and value 64, plus 1000, which
    // makes 1284 and the event id.
    EXPECT_EQ ((int) evaluate ("sum"), 67 + 90 + 1 - 3 + eventId + 64 + 1 + 64 + 1000) << "the last note's fields";
    EXPECT_EQ (synth->getNumActiveVoices(), 0);
}

} // namespace
} // namespace orva
