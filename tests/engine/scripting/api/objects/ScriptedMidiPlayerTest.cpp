// The script's MIDI player object over a real player module: its fallbacks
// without sequence or module, created sequences, edits as message holders
// with undo, time signatures, selection, MIDI files in and out, the commands
// (also from the audio thread) and its debug texts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/files/FileHandler.h"
#include "tests/engine/scripting/api/objects/MidiPlayerObjectRig.h"

namespace orva
{
namespace
{

using test::describeAll;
using test::noteEvent;
using MidiPlayerObject = test::MidiPlayerObjectRig;

// Joins what the script passed to Test.record, in call order. A void value leaves an empty place
// between the bars, so refused calls stay visible in the text.
juce::String recordsOf (test::ModuleScriptProcessor& p)
{
    return p.getRecordedValues().joinIntoString ("|");
}

/** Two note pairs at 44.1 kHz and 120 bpm, off the sixteenth grid. The
    note-offs carry no velocity: a sequence's MIDI note-offs keep none. */
juce::Array<OrvaEvent> twoNotePairs()
{
    // In time order, with ids 0 and 1 tying each note-off to its note-on, so the list can be
    // compared directly with what getEventList returns.
    return { noteEvent (true, 60, 100, 1000, 0), noteEvent (false, 60, 0, 12000, 0),
             noteEvent (true, 67, 90, 30000, 1), noteEvent (false, 67, 0, 41000, 1) };
}

//==============================================================================
// Without a sequence, without a module and after the module was deleted,
// every method falls back; nothing is created and nothing crashes (ASan).
TEST_F (MidiPlayerObject, FallsBackWithoutSequenceOrModule)
{
    // Each method's answer sits at a fixed index of one array, and the checks below go by that
    // index. A method added in the middle shifts the ones after it.
    const char* probe =
        "[mp.isEmpty(), mp.getEventList(), mp.getTimeSignature(), mp.getPlaybackPosition(), mp.getNumTracks(),"
        " mp.getNumSequences(), mp.getNoteRectangleList([0, 0, 100, 100]), mp.play(0), mp.stop(0), mp.record(0),"
        " mp.setTimeSignature({\"Nominator\": 3, \"Denominator\": 4, \"NumBars\": 2})]";

    // Used for two states, the player without sequences and the deleted player, which must look
    // the same to a script.
    const auto expectFallbacks = [&] (const juce::String& where)
    {
        SCOPED_TRACE (where.toStdString());
        const auto values = run (probe);
        ASSERT_EQ (values.size(), 11);
        EXPECT_TRUE ((bool) values[0]);

        // The event list, the time signature and the note rectangles are void rather than empty,
        // so a script can tell "no sequence" from "a sequence without notes".
        for (int i : { 1, 2, 6 })
            EXPECT_TRUE (values[i].isVoid()) << i;

        EXPECT_EQ ((double) values[3], 0.0);
        EXPECT_EQ ((int) values[4], 0);
        EXPECT_EQ ((int) values[5], 0);

        // play, stop, record and setTimeSignature report that they did nothing.
        for (int i : { 7, 8, 9, 10 })
            EXPECT_FALSE ((bool) values[i]) << i;

        EXPECT_EQ (object().valueText(), "");
        EXPECT_EQ (object().displayName(), "");
        EXPECT_FALSE (object().hasSequence());
        EXPECT_EQ (object().getSequence(), nullptr);
    };

    // A player without sequences.
    expectFallbacks ("empty player");
    EXPECT_EQ (player->getPlayState(), MidiPlayer::Stop) << "record() without a sequence starts nothing";

    // A handle to a module that is no MIDI player, and one to none.
    exec ("var notAPlayer = Synth.getMidiPlayer(\"Child\"); var none = Synth.getMidiPlayer(\"Nope\");");

    // One handle refers to an existing module of another type, the other to a name that isn't
    // there; both must answer alike.
    for (const char* name : { "notAPlayer", "none" })
    {
        const auto values = run (juce::String ("[") + name + ".isEmpty(), " + name + ".getNumSequences(), " + name
                                 + ".play(0), " + name + ".setFile(\"x.mid\", true, true), " + name + ".saveAsMidiFile(\"{PROJECT_FOLDER}a.mid\", 0)]");
        EXPECT_EQ (juce::JSON::toString (values, true), "[true, 0, false, false, false]") << name;
        // create gives no value to compare. The call only has to get through without a target to
        // create in.
        run (juce::String (name) + ".create(4, 4, 1)");
    }

    // The module deleted under a handle that had a sequence.
    exec ("mp.create(4, 4, 1);");
    ASSERT_EQ (player->getNumSequences(), 1);
    EXPECT_TRUE (object().isTargetValid());

    rig.child->getMidiProcessorChain()->getHandler()->remove (player);
    // The module may outlive the remove call for a while, so the test waits until the handle sees
    // it gone, for up to 10 seconds, before checking the fallbacks.
    ASSERT_TRUE (test::AudioDriver::waitFor ([&] { return ! object().targetExists(); }, 10000));
    // The fixture's pointer dangles from here on; null makes a later use by mistake obvious.
    player = nullptr;

    EXPECT_TRUE (object().wasTargetDeleted());
    expectFallbacks ("deleted player");

    // With a player the empty file name answers true; without one even that is false. The file
    // list is still an array, with length 0, and not void.
    const auto values = run ("[mp.setFile(\"\", false, true), mp.saveAsMidiFile(\"{PROJECT_FOLDER}a.mid\", 0), mp.getMidiFileList().length]");
    EXPECT_EQ (juce::JSON::toString (values, true), "[false, false, 0]");
    // Methods without an answer to check, called on the deleted module.
    exec ("mp.create(4, 4, 1); mp.setTrack(2); mp.setSequence(1); mp.setPlaybackPosition(0.5); mp.flushMessageList([]); mp.undo(); mp.reset();");
}

//==============================================================================
TEST_F (MidiPlayerObject, CreateAppendsAndSelectsAnEmptySequenceOfThatLength)
{
    exec ("mp.create(4, 4, 8);");

    ASSERT_EQ (player->getNumSequences(), 1);
    auto seq = object().getSequence();
    ASSERT_NE (seq, nullptr);
    EXPECT_EQ (seq, player->getCurrentSequence());
    // The length is bars * nominator * 4 / denominator in quarters: 8 * 4 * 4 / 4 = 32. It holds
    // although the sequence has no events yet.
    EXPECT_EQ (seq->getForcedLength(), 32.0);
    EXPECT_EQ (seq->lengthInQuarters(), 32.0);
    // create makes no track; the first flush adds it, as the undo test below shows.
    EXPECT_EQ (seq->getNumTracks(), 0);
    EXPECT_EQ (seq->getId(), juce::Identifier());
    // The loop points are fractions of the sequence's length, so a new sequence loops over its
    // whole range from 0 to 1.
    EXPECT_EQ (juce::JSON::toString (run ("mp.getTimeSignature()"), true),
               "{\"Nominator\": 4.0, \"Denominator\": 4.0, \"NumBars\": 8.0, \"LoopStart\": 0.0, \"LoopEnd\": 1.0}");
    EXPECT_FALSE ((bool) run ("mp.isEmpty()"));

    // Each new one is appended and selected: 2 bars of 3/8 are 3 quarters.
    exec ("mp.create(3, 8, 2);");
    EXPECT_EQ (player->getNumSequences(), 2);
    EXPECT_EQ (player->getAttribute (MidiPlayer::CurrentSequence), 2.0f);
    EXPECT_EQ (player->getCurrentSequence()->getForcedLength(), 3.0);
    EXPECT_TRUE (reports.get().isEmpty()) << reports.get().joinIntoString ("\n");

    // A signature the sequence can't take creates nothing: no division by a
    // zero nominator or denominator, no negative or huge lengths.
    for (const char* call : { "mp.create(0, 4, 8)", "mp.create(4, 0, 8)", "mp.create(-3, 4, 1)", "mp.create(4, -4, 1)",
                              "mp.create(4, 4, -1)", "mp.create(256, 4, 1)", "mp.create(4, 4, 2147483647)" })
    {
        // Cleared for each call, so that the size check below proves exactly one report per
        // refused signature.
        reports.clear();
        run (call);
        EXPECT_EQ (player->getNumSequences(), 2) << call;
        // A refused create must leave the selection alone too, not only the number of sequences.
        EXPECT_EQ (player->getAttribute (MidiPlayer::CurrentSequence), 2.0f) << call;
        ASSERT_EQ (reports.get().size(), 1) << call;
        EXPECT_TRUE (reports.get()[0].startsWith ("No sequence was created: ")) << reports.get()[0];
    }
}

//==============================================================================
// The must-show edit: two note pairs flushed come back equal from
// getEventList; undo brings back what the track held, redo the edit.
TEST_F (MidiPlayerObject, FlushedNotesComeBackEqualAndUndoRestores)
{
    // Has to come before the edits: a player without undo reports "Undo is deactivated" when asked
    // to undo.
    player->setUndoEnabled (true);
    exec ("mp.create(4, 4, 8);");
    auto& mp = object();

    const auto pairs = twoNotePairs();
    // A flush replaces the track's content and counts as one undoable edit, however many events it
    // holds.
    mp.flushMessageList (holdersOf (pairs));

    const auto afterFlush = eventsOf (run ("mp.getEventList()"));
    EXPECT_EQ (describeAll (afterFlush), describeAll (pairs));
    EXPECT_EQ (player->getCurrentSequence()->getNumTracks(), 1);

    // The list is made of new holders, each the script's own.
    exec ("var list = mp.getEventList();");
    const auto list = run ("list");
    ASSERT_EQ (list.size(), 4);
    // Two calls give different holder objects, so a script that changes a holder from one list
    // doesn't alter the list of another call.
    EXPECT_NE (list[0].getObject(), run ("mp.getEventList()")[0].getObject());

    // Flushing what getEventList gave changes nothing; the empty list empties
    // the track as one more edit.
    exec ("mp.flushMessageList(list);");
    // Equal content, yet this flush is still an edit of its own, which matters for the number of
    // undos below.
    EXPECT_EQ (describeAll (eventsOf (run ("mp.getEventList()"))), describeAll (pairs));
    exec ("mp.flushMessageList([]);");
    EXPECT_EQ (eventsOf (run ("mp.getEventList()")).size(), 0);

    // Three edits were made: the pairs, the same list again and the empty list. This takes back
    // only the last, so the pairs are there again.
    exec ("mp.undo();");
    EXPECT_EQ (describeAll (eventsOf (run ("mp.getEventList()"))), describeAll (pairs));
    // The first undo takes back the repeated list, which changes nothing visible; the second takes
    // back the original flush and leaves the track empty.
    exec ("mp.undo(); mp.undo();");
    EXPECT_EQ (eventsOf (run ("mp.getEventList()")).size(), 0) << "undone to the empty track created";
    // Redoes the original flush only. The repeated list and the empty one remain to be redone.
    exec ("mp.redo();");
    EXPECT_EQ (describeAll (eventsOf (run ("mp.getEventList()"))), describeAll (pairs));
    EXPECT_TRUE (reports.get().isEmpty()) << reports.get().joinIntoString ("\n");

    // The time signature survives every edit.
    EXPECT_EQ (player->getCurrentSequence()->lengthInQuarters(), 32.0);
}

TEST_F (MidiPlayerObject, FlushSkipsWhatIsNoHolderAndRefusesWhatIsNoArray)
{
    exec ("mp.create(4, 4, 1);");
    auto& mp = object();
    const auto pairs = twoNotePairs();

    // The foreign items stand between and after the holders, to show that skipping one doesn't end
    // the flush: both events arrive, and each foreign item gets its own report.
    juce::Array<juce::var> mixed { holderWith (pairs[0]), juce::var (5), holderWith (pairs[1]), juce::var ("text") };
    mp.flushMessageList (juce::var (mixed));
    EXPECT_EQ (describeAll (eventsOf (run ("mp.getEventList()"))), describeAll ({ pairs[0], pairs[1] }));
    EXPECT_EQ (reports.get(), juce::StringArray ({ "Illegal item in message list: 5", "Illegal item in message list: text" }));

    reports.clear();

    for (const char* notAList : { "mp.flushMessageList(5)", "mp.flushMessageList(\"list\")", "mp.flushMessageList({})" })
        run (notAList);

    // An object is refused like a number or a text, with one report for each call. A refusal
    // differs from flushing [], which would have emptied the track.
    EXPECT_EQ (reports.get(), juce::StringArray ({ "Input is not an array", "Input is not an array", "Input is not an array" }));
    EXPECT_EQ (eventsOf (run ("mp.getEventList()")).size(), 2) << "nothing changed";

    // The player keeps no undo manager unless it is switched on.
    reports.clear();
    exec ("mp.undo(); mp.redo();");
    EXPECT_EQ (reports.get(), juce::StringArray ({ "Undo is deactivated", "Undo is deactivated" }));
    EXPECT_EQ (eventsOf (run ("mp.getEventList()")).size(), 2);
}

//==============================================================================
TEST_F (MidiPlayerObject, SetTimeSignatureTakesOnlyWholeValidSignatures)
{
    // The values expected after the call. A refused signature keeps those of the fresh 4/4 bar: 4
    // quarters and a loop from 0 to 1.
    struct Case
    {
        const char* signature;
        bool applied;
        double quarters, loopStart, loopEnd;
    };

    // Nominator, denominator and number of bars are required, while the loop points may be left
    // out. A loop start of 1.5 refuses the whole signature, but a loop end before the start is
    // raised to it: 0.5 and 0.25 become 0.5 and 0.5. The 6/8 case lasts 4 * 6 * 4 / 8 = 12
    // quarters.
    const Case cases[] = {
        { "{\"Nominator\": 3, \"Denominator\": 4, \"NumBars\": 2}", true, 6.0, 0.0, 1.0 },
        { "{\"Nominator\": 3, \"Denominator\": 4}", false, 4.0, 0.0, 1.0 },                       // no bars
        { "{\"Nominator\": 0, \"Denominator\": 4, \"NumBars\": 2}", false, 4.0, 0.0, 1.0 },
        { "{\"Nominator\": 4, \"Denominator\": -4, \"NumBars\": 2}", false, 4.0, 0.0, 1.0 },
        { "{\"Nominator\": 300, \"Denominator\": 4, \"NumBars\": 2}", false, 4.0, 0.0, 1.0 },     // beyond a MIDI metre
        { "{\"Nominator\": 4, \"Denominator\": 4, \"NumBars\": 1, \"LoopStart\": 1.5}", false, 4.0, 0.0, 1.0 },
        { "{\"Nominator\": 6, \"Denominator\": 8, \"NumBars\": 4, \"LoopStart\": 0.5, \"LoopEnd\": 0.25}", true, 12.0, 0.5, 0.5 },
        { "{\"Nominator\": 4, \"Denominator\": 4, \"NumBars\": 2, \"LoopStart\": 0.25, \"LoopEnd\": 0.75}", true, 8.0, 0.25, 0.75 },
        { "5", false, 4.0, 0.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.signature);
        // Each case starts from one new sequence, so a signature applied by an earlier case can't
        // pass for this one's result.
        player->clearSequences();
        exec ("mp.create(4, 4, 1);");

        EXPECT_EQ ((bool) run (juce::String ("mp.setTimeSignature(") + c.signature + ")"), c.applied);

        auto seq = player->getCurrentSequence();
        ASSERT_NE (seq, nullptr);
        EXPECT_EQ (seq->lengthInQuarters(), c.quarters);
        EXPECT_EQ (seq->getTimeSignature().loopStart, c.loopStart);
        EXPECT_EQ (seq->getTimeSignature().loopEnd, c.loopEnd);
    }

    // What getTimeSignature gives, setTimeSignature takes back unchanged.
    player->clearSequences();
    // The loop points 0.125 and 0.5 are exact in binary, and differ from the defaults so that
    // losing them on the way would show in the text.
    exec ("mp.create(7, 8, 3); mp.setTimeSignature({\"Nominator\": 7, \"Denominator\": 8, \"NumBars\": 3, \"LoopStart\": 0.125, \"LoopEnd\": 0.5});");
    const auto before = juce::JSON::toString (run ("mp.getTimeSignature()"), true);
    EXPECT_TRUE ((bool) run ("mp.setTimeSignature(mp.getTimeSignature())"));
    EXPECT_EQ (juce::JSON::toString (run ("mp.getTimeSignature()"), true), before);
}

//==============================================================================
TEST_F (MidiPlayerObject, PositionSequenceAndTrackSelectionAndDebugTexts)
{
    // The second sequence ends up selected, so the name set next belongs to it and the first stays
    // unnamed.
    exec ("mp.create(4, 4, 8); mp.create(4, 4, 4);");
    player->getCurrentSequence()->setSequenceId ("Second");

    struct Case { const char* call; double position; };

    // The order matters, as each call starts from the position before it. The refused value is
    // expected to leave 0.75, which differs from both ends, so it can't be confused with a reset
    // to 0.
    const Case positions[] = {
        { "mp.setPlaybackPosition(0.25)", 0.25 },
        { "mp.setPlaybackPosition(-1)", 0.0 },
        { "mp.setPlaybackPosition(0.75)", 0.75 },
        { "mp.setPlaybackPosition(Math.sqrt(-1))", 0.75 },   // no number: refused
        { "mp.setPlaybackPosition(1.5)", 0.0 },              // limited to the end, which is the start again
    };

    for (const auto& c : positions)
    {
        run (c.call);
        EXPECT_DOUBLE_EQ ((double) run ("mp.getPlaybackPosition()"), c.position) << c.call;
    }

    exec ("mp.setPlaybackPosition(0.5)");
    EXPECT_EQ (object().valueText(), "0.50");
    EXPECT_EQ (object().displayName(), "Second");
    EXPECT_EQ (object().dataTypeText(), "Second");

    struct Selection { const char* call; float sequence; bool empty; };

    // Sequences are counted from 1, and 0 selects none. Numbers past the end are limited to the
    // last sequence, negative ones to 0. With nothing selected mp.isEmpty() is true, although the
    // player still holds two sequences.
    const Selection selections[] = {
        { "mp.setSequence(1)", 1.0f, false },
        { "mp.setSequence(0)", 0.0f, true },    // none
        { "mp.setSequence(99)", 2.0f, false },  // the last
        { "mp.setSequence(-5)", 0.0f, true },
    };

    for (const auto& s : selections)
    {
        run (s.call);
        EXPECT_EQ (player->getAttribute (MidiPlayer::CurrentSequence), s.sequence) << s.call;
        EXPECT_EQ ((bool) run ("mp.isEmpty()"), s.empty) << s.call;
    }

    exec ("mp.setSequence(1); mp.setTrack(3);");
    EXPECT_EQ (player->getAttribute (MidiPlayer::CurrentTrack), 3.0f);
    exec ("mp.setTrack(0);");
    // The current track counts from 1 as well, so a script's 0 becomes 1 and not "no track".
    EXPECT_EQ (player->getAttribute (MidiPlayer::CurrentTrack), 1.0f) << "the track index is at least 0";
}

TEST_F (MidiPlayerObject, NoteRectanglesAreScaledIntoTheArea)
{
    exec ("mp.create(4, 4, 1);");   // 4 quarters: 88200 samples at 120 bpm
    object().flushMessageList (holdersOf ({ noteEvent (true, 60, 100, 0, 0), noteEvent (false, 60, 0, 22050, 0),
                                            noteEvent (true, 127, 100, 44100, 1), noteEvent (false, 127, 0, 88200, 1) }));

    // Time runs along x: 22050 of 88200 samples is a quarter of 400, so the first note is 100
    // wide. Pitch runs downwards over 128 rows: note 60 lies at 127 - 60 = 67 and note 127 at 0,
    // each one row high.
    EXPECT_EQ (juce::JSON::toString (run ("mp.getNoteRectangleList([0, 0, 400, 128])"), true),
               "[[0.0, 67.0, 100.0, 1.0], [200.0, 0.0, 200.0, 1.0]]");

    // Not an area: the notes normalised.
    EXPECT_EQ (juce::JSON::toString (run ("mp.getNoteRectangleList(5)"), true),
               "[[0.0, 0.5234375, 0.25, 0.0078125], [0.5, 0.0, 0.5, 0.0078125]]");
}

//==============================================================================
// record() answers whether it acted, like play() and stop().
TEST_F (MidiPlayerObject, CommandsAnswerWhetherTheyActed)
{
    exec ("mp.create(4, 4, 1);");

    struct Case { const char* call; bool result; MidiPlayer::PlayState state; };

    // The calls run in this order on one player, so each starts from the state the one before
    // left. Both stops therefore have something to stop, first playback and then recording.
    const Case cases[] = {
        { "mp.play(0)", true, MidiPlayer::Play },
        { "mp.stop(0)", true, MidiPlayer::Stop },
        { "mp.record(0)", true, MidiPlayer::Record },
        { "mp.stop(10)", true, MidiPlayer::Stop },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ ((bool) run (c.call), c.result) << c.call;
        EXPECT_EQ (player->getPlayState(), c.state) << c.call;
    }

    // Deselecting is enough for the commands to do nothing, even though the sequence still exists.
    // stop answers false as well.
    exec ("mp.setSequence(0);");
    EXPECT_EQ (juce::JSON::toString (run ("[mp.play(0), mp.record(0), mp.stop(0)]"), true), "[false, false, false]");
    EXPECT_EQ (player->getPlayState(), MidiPlayer::Stop);
}

// In a MIDI callback on the audio thread the commands run; what edits, loads,
// saves or copies the events is refused with a report and gives void.
TEST_F (MidiPlayerObject, OnTheAudioThreadOnlyCommandsAndReadsRun)
{
    exec ("mp.create(4, 4, 1);");
    object().flushMessageList (holdersOf (twoNotePairs()));
    reports.clear();

    // Compiles the script anew with a note-on callback as its second part. The sequence and its
    // notes belong to the player, so they are still there for the new mp.
    ASSERT_TRUE (test::ModuleScriptRig::compile (*script, "const var mp = Synth.getMidiPlayer(\"Player\");",
        "Test.record(mp.play(0));\n"
        "Test.record(mp.getEventList().length);\n"
        "Test.record(mp.getNumSequences());\n"
        "mp.create(4, 4, 2);\n"
        "mp.flushMessageList([]);\n"
        "Test.record(mp.setFile(\"\", true, true));\n"
        "Test.record(mp.saveAsMidiFile(\"{PROJECT_FOLDER}a.mid\", 0));\n"
        "Test.record(mp.setTimeSignature({\"Nominator\": 3, \"Denominator\": 4, \"NumBars\": 2}));\n"
        "Test.record(mp.getNumSequences());\n").wasOk());
    // Drops what compiling may have reported or recorded, so the checks below see only the
    // callback's output.
    reports.clear();
    script->clearRecords();

    ASSERT_TRUE (rig.renderNoteOn (*script));
    // A refused call must not end the callback with an error; otherwise the lines after it would
    // never run and their records would be missing.
    ASSERT_TRUE (script->noteOnResult.wasOk()) << script->noteOnResult.getErrorMessage();

    // Seven records: play answers 1, the refused event list is void, so its length is undefined,
    // and there is one sequence. Then come three empty places for setFile, saveAsMidiFile and
    // setTimeSignature. The last 1 shows that create added no sequence and that setFile didn't
    // clear the existing one.
    EXPECT_EQ (recordsOf (*script), "1|undefined|1||||1");
    EXPECT_EQ (eventsOf (run ("mp.getEventList()")).size(), 4) << "the flush was refused";
    // Still one bar of 4/4. An applied setTimeSignature would have made it 6 quarters, and a new
    // sequence from create 8.
    EXPECT_EQ (player->getCurrentSequence()->lengthInQuarters(), 4.0);

    const auto texts = reports.get();

    for (const char* method : { "getEventList", "create", "flushMessageList", "setFile", "saveAsMidiFile", "setTimeSignature" })
        EXPECT_TRUE (texts.contains (juce::String ("MidiPlayer.") + method + " can't be called on the audio thread")) << method;
}

//==============================================================================
TEST_F (MidiPlayerObject, PanelsAreRefusedAndThePositionTimerRunsOnlyWhenAsked)
{
    // Neither a number nor another scripting object, here the player itself, is accepted as a
    // panel.
    exec ("mp.connectToPanel(5); mp.connectToPanel(mp);");
    EXPECT_EQ (reports.get(), juce::StringArray ({ "Invalid panel", "Invalid panel" }));

    auto& mp = object();
    EXPECT_FALSE (mp.isTimerRunning());

    exec ("mp.setRepaintOnPositionChange(true);");
    EXPECT_TRUE (mp.isTimerRunning());
    // The interval is in milliseconds, so the position is looked at about 20 times a second.
    EXPECT_EQ (mp.getTimerInterval(), 50);

    // The tick notes the position when it moved.
    exec ("mp.create(4, 4, 1); mp.setPlaybackPosition(0.25);");
    // Calls the tick by hand, so the check doesn't depend on when the timer fires.
    mp.timerCallback();
    EXPECT_DOUBLE_EQ (mp.getLastPosition(), 0.25);

    exec ("mp.setRepaintOnPositionChange(false);");
    EXPECT_FALSE (mp.isTimerRunning());
    EXPECT_EQ (mp.getTimerInterval(), -1);

    exec ("mp.setPlaybackPosition(0.5);");
    // A tick after switching off must not take up the new position: the last one stays at 0.25
    // while the player stands at 0.5.
    mp.timerCallback();
    EXPECT_DOUBLE_EQ (mp.getLastPosition(), 0.25) << "no longer asked for";
}

} // namespace
} // namespace orva
