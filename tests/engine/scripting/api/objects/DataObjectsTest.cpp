// The script's table and slider-pack data objects and the Engine calls that
// make them, driven by scripts of a scripted MIDI processor in an engine
// rendered block by block on a thread of its own: reads, edits, resizes,
// pooled change messages, the calls on the audio thread (counted through the
// replaced global operators of this program) and the registered objects.

#include "tests/AllocationCounter.h"

#include "engine/scripting/api/ScriptDataObjects.h"
#include "engine/scripting/api/ScriptingApiEngine.h"
#include "engine/script_processors/hardcoded/Arpeggiator.h"
#include "tests/MessageLoop.h"
#include "tests/engine/scripting/NoteOnRefusals.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

#include <cfloat>
#include <cmath>
#include <mutex>

namespace orva
{
namespace
{

using test::Script;
using ScriptingObjects::ScriptSliderPackData;
using ScriptingObjects::ScriptTableData;

/** Counts change messages and whether each came on the message thread. */
struct CountingListener : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster*) override
    {
        ++count;
        // Once false it stays false, so a single message on a wrong thread shows up however many
        // correct ones follow.
        allOnMessageThread = allOnMessageThread && test::isMessageThread();
    }

    int count = 0;
    bool allOnMessageThread = true;
};

/** Keeps the texts that script objects report while it lives. */
struct ReportRecorder
{
    // There is one observer for all script objects, so only one recorder may live at a time: the
    // end of a second one would also stop the first from recording.
    ReportRecorder() { ScriptingObject::setReportObserver (&record); }
    // Only the recording stops here. The texts stay until the fixture's destructor clears them.
    ~ReportRecorder() { ScriptingObject::setReportObserver (nullptr); }

    // Static because the observer is a bare function with no object to go with it, which is why
    // the texts are static too. The lock is needed since reports can come from the audio thread
    // while the test reads them.
    static void record (const juce::String& text)
    {
        const std::lock_guard<std::mutex> l (lock());
        texts().add (text);
    }

    // Returns a copy made under the lock, so the caller can go through it while more reports
    // arrive.
    static juce::StringArray get()
    {
        const std::lock_guard<std::mutex> l (lock());
        return texts();
    }

    // A static inside a function is made on first use, and the language makes that first use safe
    // from several threads.
    static std::mutex& lock() { static std::mutex m; return m; }
    static juce::StringArray& texts() { static juce::StringArray t; return t; }
};

struct ScriptDataObjects : public test::ScriptMidiRig
{
    // The texts outlive each test, so without this the counts of reports in the next test would
    // start too high.
    ~ScriptDataObjects() override { ReportRecorder::texts().clear(); }

    /** Compiles onInit (and onNoteOn) and expects it to succeed. */
    void compileOk (const juce::String& onInit, const juce::String& onNoteOn = {})
    {
        // A failed ASSERT leaves only this function; the calling test goes on, and its own checks
        // for null objects stop it.
        const auto r = compile (Script (onInit, onNoteOn));
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    }

    double number (const juce::String& expression) { return (double) evaluate (expression); }

    /** Runs statements (evaluate() takes one expression), under the script lock. */
    void run (const juce::String& code)
    {
        const juce::ScopedLock sl (JavascriptThreadPool::of (controller).getLock());
        const auto r = processor->getScriptEngine()->execute (code);
        EXPECT_TRUE (r.wasOk()) << code << ": " << r.getErrorMessage();
    }

    // Gives null if the expression is no table. The var from evaluate() is gone on return, so the
    // pointer lasts only as long as the script or its processor holds the object.
    ScriptTableData* tableObject (const juce::String& expression)
    {
        return dynamic_cast<ScriptTableData*> (evaluate (expression).getObject());
    }

    ScriptSliderPackData* sliderObject (const juce::String& expression)
    {
        return dynamic_cast<ScriptSliderPackData*> (evaluate (expression).getObject());
    }

    /** One tick of the pooled updater, as its timer gives it on the message thread. */
    void tick() { controller.getGlobalUIUpdater()->timerCallback(); }
};

// The index has to exist: unlike operator[], getReference() has no default value to fall back on.
const Table::GraphPoint& point (ScriptTableData* t, int index)
{
    return t->getTable().getGraphPoints().getReference (index);
}

//==============================================================================
TEST_F (ScriptDataObjects, ANewTableReadsTheStraightLineAndNeverLeavesItsValues)
{
    compileOk ("const var t = Engine.createAndRegisterTableData(0);");

    struct Case { const char* input; double expected, tolerance; };

    // Inputs are script text, so Math.sqrt(-1) supplies not-a-number. The tolerance of 0.002 is
    // just over one step of the 512 values: the last one is rendered at 511 / 512, about 0.998,
    // and that is what 1.0 and everything above it reads. At or below the start the match must be
    // exact.
    const Case straight[] = {
        { "0", 0.0, 0.0 }, { "0.5", 0.5, 0.002 }, { "1.0", 1.0, 0.002 }, { "7.0", 1.0, 0.002 },
        { "-0.5", 0.0, 0.0 }, { "Math.sqrt(-1)", 0.0, 0.0 }, { "-1.0e300", 0.0, 0.0 }, { "1.0e300", 1.0, 0.002 },
    };

    for (const auto& c : straight)
        EXPECT_NEAR (number (juce::String ("t.getTableValueNormalised(") + c.input + ")"), c.expected, c.tolerance) << c.input;

    // Raised at the start: the reads below the table and not-a-number give
    // the first value, not 0 and not a value outside the 512.
    run ("t.setTablePoint(0, 0, 0.25, 0.5);");

    for (const auto* input : { "0", "-0.5", "Math.sqrt(-1)", "-1.0e300" })
        EXPECT_NEAR (number (juce::String ("t.getTableValueNormalised(") + input + ")"), 0.25, 0.0005) << input;
}

TEST_F (ScriptDataObjects, TablePointEditsKeepTheEndsAndLimitEveryValue)
{
    compileOk ("const var t = Engine.createAndRegisterTableData(0);");
    auto* t = tableObject ("t");
    ASSERT_NE (t, nullptr);

    struct Case
    {
        const char* call;
        int pointIndex;
        Table::GraphPoint expected;
    };

    // The end points ignore the x of 0.3 and stay at 0 and 1, so the table always covers its whole
    // width. Height and curve are limited to 0 to 1: 2.0 becomes 1, -1.0 becomes 0, 7 becomes 1,
    // and not-a-number becomes 0.
    const Case cases[] = {
        { "t.setTablePoint(0, 0.3, 0.2, 0.9)", 0, { 0.0f, 0.2f, 0.9f } },
        { "t.setTablePoint(1, 0.3, 2.0, -1.0)", 1, { 1.0f, 1.0f, 0.0f } },
        { "t.setTablePoint(0, 0.3, Math.sqrt(-1), 7)", 0, { 0.0f, 0.0f, 1.0f } },
    };

    for (const auto& c : cases)
    {
        // Goes back to the two-point line, so that no case builds on the edit before it.
        run ("t.reset();");
        run (c.call);
        ASSERT_EQ (t->getTable().getGraphPoints().size(), 2) << c.call;
        const auto& p = point (t, c.pointIndex);
        EXPECT_FLOAT_EQ (p.x, c.expected.x) << c.call;
        EXPECT_FLOAT_EQ (p.y, c.expected.y) << c.call;
        EXPECT_FLOAT_EQ (p.curve, c.expected.curve) << c.call;
    }

    // A middle point moves in x, limited to the table.
    run ("t.reset(); t.addTablePoint(0.5, 0.5); t.setTablePoint(1, 3.0, 0.5, 0.5);");
    EXPECT_FLOAT_EQ (point (t, 1).x, 1.0f);

    // addTablePoint(0.5, 0.0): three points, in order of x; flat at 0 up to
    // the middle, then rising to 1.
    run ("t.reset(); t.addTablePoint(0.5, 0.0);");
    ASSERT_EQ (t->getTable().getGraphPoints().size(), 3);
    EXPECT_FLOAT_EQ (point (t, 1).x, 0.5f);
    EXPECT_FLOAT_EQ (point (t, 1).y, 0.0f);
    // addTablePoint() takes no curve; a new point gets 0.5.
    EXPECT_FLOAT_EQ (point (t, 1).curve, 0.5f);

    for (const auto* flat : { "0.1", "0.25", "0.45" })
        EXPECT_NEAR (number (juce::String ("t.getTableValueNormalised(") + flat + ")"), 0.0, 0.002) << flat;

    // 0.75 lies halfway along the rising part from 0.5 to 1.0, so the value is about half of the
    // height.
    EXPECT_NEAR (number ("t.getTableValueNormalised(0.75)"), 0.5, 0.01);
    EXPECT_NEAR (number ("t.getTableValueNormalised(1.0)"), 1.0, 0.005) << "the last value, rendered at 511 / 512";

    run ("t.reset();");
    EXPECT_EQ (t->getTable().getGraphPoints().size(), 2);
    EXPECT_NEAR (number ("t.getTableValueNormalised(0.25)"), 0.25, 0.002);
}

TEST_F (ScriptDataObjects, AnEditOfAPointThatDoesNotExistStillRendersAndNotifies)
{
    compileOk ("const var t = Engine.createAndRegisterTableData(0);");
    auto* t = tableObject ("t");
    ASSERT_NE (t, nullptr);

    // Points changed natively, not rendered yet: the lookup is still the line.
    juce::Array<Table::GraphPoint> falling;
    // Falls from 1 to 0, the reverse of the default line, so entry 0 tells at once which of the
    // two has been rendered.
    falling.add ({ 0.0f, 1.0f, 0.5f });
    falling.add ({ 1.0f, 0.0f, 0.5f });
    t->getTable().setGraphPoints (falling, -1);
    // Uses up the message of the native change. A message pending at the end of the test can then
    // only stem from the script's edit.
    tick();
    ASSERT_FALSE (t->getTable().isPooledMessagePending());
    EXPECT_NEAR (t->getTable().getEntry (0), 0.0f, 0.002f);

    // The table has points 0 and 1 only. The call still goes through the whole edit, which renders
    // the points set natively above.
    run ("t.setTablePoint(5, 0.5, 0.5, 0.5);");

    EXPECT_EQ (t->getTable().getGraphPoints(), falling) << "no point changed";
    EXPECT_NEAR (t->getTable().getEntry (0), 1.0f, 0.002f) << "rendered";
    EXPECT_TRUE (t->getTable().isPooledMessagePending()) << "notified";
}

TEST_F (ScriptDataObjects, ReadsPublishTheirPositionThroughTheOwner)
{
    compileOk ("const var t = Engine.createAndRegisterTableData(0);");
    auto* t = tableObject ("t");
    ASSERT_NE (t, nullptr);

    // The position shown is the limited one that the read used, not the raw input: 7.0 shows as 1
    // and -3 as 0.
    struct Case { const char* input; float shown; };

    for (auto c : { Case { "0.25", 0.25f }, Case { "7.0", 1.0f }, Case { "-3", 0.0f }, Case { "Math.sqrt(-1)", 0.0f } })
    {
        run (juce::String ("t.getTableValueNormalised(") + c.input + ");");
        EXPECT_EQ (processor->getLastDisplayedTable(), &t->getTable()) << c.input;
        EXPECT_FLOAT_EQ (processor->getLastDisplayedIndex(), c.shown) << c.input;
    }
}

//==============================================================================
TEST_F (ScriptDataObjects, SliderPacksResizeKeepAndRangeAsTold)
{
    // The variable i is declared here for the loop that run() executes further down.
    compileOk ("const var s = Engine.createSliderPackData();\nreg i = 0;");
    auto* s = sliderObject ("s");
    ASSERT_NE (s, nullptr);
    auto& data = s->getSliderPackData();

    EXPECT_EQ ((int) evaluate ("s.getNumSliders()"), 16);

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (number ("s.getValue(" + juce::String (i) + ")"), 1.0) << i;

    // Outside the pack a read gives 0, which can't be mistaken for an untouched slider, since
    // those hold 1.
    EXPECT_EQ (number ("s.getValue(16)"), 0.0);
    EXPECT_EQ (number ("s.getValue(-1)"), 0.0);

    // The values run from 0 to 1.5, so every slider differs and a kept value can be told from a
    // refilled one.
    run ("for (i = 0; i < 16; i++) s.setValue(i, 0.1 * i);");
    // Shrinking to 4 throws away the sliders above; growing to 8 gives them the default again.
    // Slider 3 keeps its 0.3, but slider 4 comes back as 1.0 and not as its former 0.4.
    run ("s.setNumSliders(4); s.setNumSliders(8);");
    ASSERT_EQ ((int) evaluate ("s.getNumSliders()"), 8);

    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (number ("s.getValue(" + juce::String (i) + ")"), i < 4 ? 0.1 * i : 1.0, 1.0e-6) << i;

    // Out of range writes and counts change nothing (the counts are reported).
    const ReportRecorder reports;
    // Four calls, two reports: a write to slider 8 or -1 is dropped silently, while a count of -1
    // or 100000000 is refused with a message.
    run ("s.setValue(8, 3); s.setValue(-1, 3); s.setNumSliders(-1); s.setNumSliders(100000000);");
    EXPECT_EQ (data.getNumSliders(), 8);
    EXPECT_EQ (ReportRecorder::get().size(), 2) << ReportRecorder::get().joinIntoString ("|");

    // The range end is raised to the start; values are stored as given.
    run ("s.setRange(1, 0, 0.1); s.setValue(0, 5);");
    EXPECT_EQ (data.getRange(), juce::Range<double> (1.0, 1.0));
    EXPECT_DOUBLE_EQ (data.getStepSize(), 0.1);
    EXPECT_EQ (number ("s.getValue(0)"), 5.0);

    // A value that is not a number would reach the audio code: stored as 0;
    // one beyond the float range is limited to it.
    run ("s.setValue(1, Math.sqrt(-1)); s.setValue(2, 1.0e300);");
    EXPECT_EQ (number ("s.getValue(1)"), 0.0);
    // Read from the object and not through the script, so the float is compared exactly as stored.
    EXPECT_EQ (s->getValue (2), FLT_MAX);
}

TEST_F (ScriptDataObjects, SwappedDataReplacesTheValuesAndTellsItsListeners)
{
    ScriptSliderPackData s (processor);
    CountingListener listener;
    s.getSliderPackData().addChangeListener (&listener);

    juce::Array<juce::var> values { 0.1, 0.2, 0.3 };
    values.add (std::sqrt (-1.0));
    s.getSliderPackData().swapData (values);

    ASSERT_EQ (s.getNumSliders(), 4);
    EXPECT_FLOAT_EQ (s.getValue (2), 0.3f);
    EXPECT_EQ (s.getValue (3), 0.0f) << "not a number stored as 0";
    // The message arrives through the message loop, not inside swapData(), so the loop has to run
    // before the count can change.
    EXPECT_TRUE (test::pumpUntil ([&] { return listener.count > 0; }, 5000));
    // Four new values make one message, not one for each slider.
    EXPECT_EQ (listener.count, 1);

    // The listener is declared after the pack and so is destroyed before it; it has to be taken
    // off while it still exists.
    s.getSliderPackData().removeChangeListener (&listener);
}

//==============================================================================
TEST_F (ScriptDataObjects, RegisteredObjectsAreTheHoldersOwnAndFreeOnesAreNot)
{
    // Covers the same index twice, one object of each registered kind, two packs that are not
    // registered, and two indices that are refused: one below 0 and one too large.
    compileOk ("const var a = Engine.createAndRegisterTableData(2);\n"
               "const var b = Engine.createAndRegisterTableData(2);\n"
               "const var p = Engine.createAndRegisterSliderPackData(0);\n"
               "const var f = Engine.createAndRegisterAudioFile(0);\n"
               "const var s1 = Engine.createSliderPackData();\n"
               "const var s2 = Engine.createSliderPackData();\n"
               "const var none = [Engine.createAndRegisterTableData(-1), Engine.createAndRegisterSliderPackData(5000)];");

    auto* a = tableObject ("a");
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a, tableObject ("b")) << "the same object for the same index";
    EXPECT_EQ (processor->getTable (2), &a->getTable());
    // Index 2 alone makes the count 3, since the slots are counted up to the highest one in use.
    // Code that walks the tables has to expect null in between.
    EXPECT_EQ (processor->getNumTables(), 3);
    EXPECT_EQ (processor->getTable (0), nullptr) << "the slots below stay empty";

    auto* p = sliderObject ("p");
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (processor->getSliderPackData (0), &p->getSliderPackData());
    EXPECT_EQ (evaluate ("f").getObject(), processor->getOrCreateAudioFile (0));

    auto* s1 = sliderObject ("s1");
    ASSERT_NE (s1, nullptr);
    EXPECT_NE (s1, sliderObject ("s2"));
    // Only p is counted. The refused index 5000 has left no trace either: accepting it would have
    // made the count 5001.
    EXPECT_EQ (processor->getNumSliderPacks(), 1) << "free-standing packs are not registered";
    EXPECT_TRUE (evaluate ("none[0]").isVoid());
    EXPECT_TRUE (evaluate ("none[1]").isVoid());

    // A recompiled script gets the same object with its data.
    run ("a.setTablePoint(0, 0, 0.75, 0.5);");
    // The new script doesn't mention the old variable, so the object lives on because the
    // processor holds it, and the pointer taken before the recompile may still be compared.
    compileOk ("const var again = Engine.createAndRegisterTableData(2);");
    EXPECT_EQ (tableObject ("again"), a);
    EXPECT_NEAR (number ("again.getTableValueNormalised(0)"), 0.75, 0.0005);
}

TEST_F (ScriptDataObjects, AnOwnerThatIsNoScriptProcessorGetsNoRegisteredObjects)
{
    // A processor with scripting content that isn't a script processor, and so has no place to
    // register tables, packs or files.
    auto* arp = new Arpeggiator (&controller, "Arp", synth);
    synth->getMidiProcessorChain()->getHandler()->add (arp, nullptr);

    const ReportRecorder reports;

    // A null owner has to give the same answers as an owner of the wrong kind.
    for (auto* owner : { static_cast<ProcessorWithScriptingContent*> (arp), static_cast<ProcessorWithScriptingContent*> (nullptr) })
    {
        juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engine (new ScriptingApi::Engine (owner));
        EXPECT_TRUE (engine->createAndRegisterTableData (0).isVoid());
        EXPECT_TRUE (engine->createAndRegisterSliderPackData (0).isVoid());
        EXPECT_TRUE (engine->createAndRegisterAudioFile (0).isVoid());
        EXPECT_NE (dynamic_cast<ScriptSliderPackData*> (engine->createSliderPackData().getObject()), nullptr)
            << "a free-standing pack needs no holder";
    }

    // Two owners times three registering calls; the free-standing pack reports nothing.
    EXPECT_EQ (ReportRecorder::get().size(), 6) << ReportRecorder::get().joinIntoString ("|");
}

//==============================================================================
TEST_F (ScriptDataObjects, ChangesBetweenTwoTicksGiveOneMessageOnTheMessageThread)
{
    // The note callback writes to the pack but only reads the table. The table still sends a
    // message, because a read publishes its position.
    compileOk ("const var t = Engine.createAndRegisterTableData(0);\n"
               "const var s = Engine.createAndRegisterSliderPackData(0);",
               "s.setValue(1, 0.5); s.setValue(2, 0.25); s.setValue(3, 0.125);\n"
               "t.getTableValueNormalised(0.5); t.getTableValueNormalised(0.75);");

    auto* t = tableObject ("t");
    auto* s = sliderObject ("s");
    ASSERT_NE (t, nullptr);
    ASSERT_NE (s, nullptr);
    // Uses up whatever the compile left pending, before any listener is there to count it.
    tick();

    CountingListener tableListener, packListener;
    t->getTable().addChangeListener (&tableListener);
    s->getSliderPackData().addChangeListener (&packListener);

    // On the audio thread: three notes, each with several changes.
    playNote (60, 10, 100, 1);
    playNote (62, 10, 100, 1);
    playNote (64, 10, 100, 1);
    ASSERT_TRUE (processor->getLastErrorMessage().isEmpty()) << processor->getLastErrorMessage();
    // The value itself is changed at once on the audio thread; only the message waits for the
    // tick.
    EXPECT_FLOAT_EQ (s->getValue (3), 0.125f);
    EXPECT_EQ (tableListener.count + packListener.count, 0) << "nothing before the tick";

    tick();
    EXPECT_EQ (tableListener.count, 1);
    EXPECT_EQ (packListener.count, 1);
    tick();
    EXPECT_EQ (tableListener.count, 1) << "nothing is left for the next tick";
    EXPECT_EQ (packListener.count, 1);

    // Changes made on the message thread go the same way.
    run ("t.setTablePoint(0, 0, 0.1, 0.5); t.addTablePoint(0.5, 0.5); t.reset(); s.setValue(0, 0.5);");
    // Being on the message thread already is no shortcut: these edits wait for the tick too, and
    // three table edits again give one message.
    EXPECT_EQ (tableListener.count, 1);
    tick();
    EXPECT_EQ (tableListener.count, 2);
    EXPECT_EQ (packListener.count, 2);
    EXPECT_TRUE (tableListener.allOnMessageThread && packListener.allOnMessageThread);

    // Both listeners live on the stack and are gone when the test returns, while the table and the
    // pack belong to the processor.
    t->getTable().removeChangeListener (&tableListener);
    s->getSliderPackData().removeChangeListener (&packListener);
}

TEST_F (ScriptDataObjects, OnTheAudioThreadTheCallsAllocateNothingAndEditsWaitForTheMessageThread)
{
    // The variable made starts as 0, so finding it void at the end shows that the callback ran and
    // got nothing back.
    compileOk ("const var t = Engine.createAndRegisterTableData(0);\n"
               "const var s = Engine.createAndRegisterSliderPackData(0);\n"
               "reg sum = 0; reg n = 0; reg made = 0;",
               "n = n + 1;\n"
               "made = Engine.createSliderPackData();\n"
               "s.setValue(n % 16, 0.5); sum = sum + s.getValue(n % 16) + s.getNumSliders();\n"
               "sum = sum + t.getTableValueNormalised(Message.getVelocity() / 127.0);\n"
               "t.reset(); t.addTablePoint(0.5, 0.5); t.setTablePoint(0, 0, 0.5, 0.5);\n"
               "s.setNumSliders(20);");

    auto* t = tableObject ("t");
    auto* s = sliderObject ("s");
    ASSERT_NE (t, nullptr);
    ASSERT_NE (s, nullptr);

    // Starts at -1 so that a block function that never ran can't pass for one without allocations.
    int allocations = -1;

    audio.call ([&]
    {
        // Buffers are made and the MIDI buffer gets its room before counting starts; otherwise the
        // test's own memory would be counted against the script.
        juce::AudioSampleBuffer buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        // Sixteen blocks with one note each. They ask for 16 times 3, or 48, table edits, which
        // stays below the 64 that the edit queue holds.
        for (int b = 0; b <= 15; ++b)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 64);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 320);
            buffer.clear();
            synth->handled.clear();

            // The first block runs uncounted, so that one-time work on the first note isn't held
            // against the calls. The counter is set to 0 before counting is switched on.
            if (b == 1)
            {
                allocationCount = 0;
                countAllocations = true;
            }

            controller.processBlock (buffer, midi);
        }

        // Counting stops before the result is read, so that nothing after the last block is
        // included.
        countAllocations = false;
        allocations = allocationCount.load();
    });

    ASSERT_TRUE (processor->getLastErrorMessage().isEmpty()) << processor->getLastErrorMessage();
    // One per block, the uncounted first one included: every callback ran to this line.
    EXPECT_EQ ((int) evaluate ("n"), 16);
    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (evaluate ("made").isVoid()) << "no object is made on the audio thread";
    EXPECT_EQ (s->getNumSliders(), 16) << "the resize waits for the message thread";

    // The deferred work is done on the message thread, in the order asked.
    ASSERT_TRUE (test::pumpUntil ([&] { return s->getNumSliders() == 20; }, 5000));
    // Each note resets the table to two points and adds one, so however often this is repeated it
    // ends at three.
    ASSERT_TRUE (test::pumpUntil ([&] { return t->getTable().getGraphPoints().size() == 3; }, 5000));
    EXPECT_FLOAT_EQ (point (t, 0).y, 0.5f);
    EXPECT_NEAR (t->getTable().getEntry (0), 0.5f, 0.002f);
}

TEST_F (ScriptDataObjects, TheFactoriesRefuseTheAudioThreadAndSaySo)
{
    const test::NoteOnRefusals refusals ({ "Engine.createSliderPackData()", "Engine.createAndRegisterTableData(0)",
                                           "Engine.createAndRegisterSliderPackData(0)", "Engine.createAndRegisterAudioFile(0)" });
    // The script already owns table 0 when the note arrives, so the refusal also covers an index
    // whose object exists and would only have to be looked up.
    compileOk ("const var t = Engine.createAndRegisterTableData(0);\n" + refusals.onInit(), refusals.onNoteOn());

    const ReportRecorder reports;
    playNote (60, 10, 100, 1);
    ASSERT_TRUE (processor->getLastErrorMessage().isEmpty()) << processor->getLastErrorMessage();
    refusals.check ([this] (const juce::String& e) { return evaluate (e); }, ReportRecorder::get(),
                    test::NoteOnRefusals::OtherReports::none);
    // Tables aren't counted here, as onInit made one; for packs and audio files the refused calls
    // must leave no slot behind.
    EXPECT_EQ (processor->getNumSliderPacks(), 0);
    EXPECT_EQ (processor->getNumAudioFiles(), 0);
}

TEST_F (ScriptDataObjects, AFullEditQueueRefusesFurtherEditsAndSaysSo)
{
    // One note asks for 100 edits of the middle point, which onInit adds as point 1, with heights
    // from 0 to 0.99 in steps of 0.01.
    compileOk ("const var t = Engine.createAndRegisterTableData(0);\nt.addTablePoint(0.5, 0.5);\nreg i = 0;",
               "for (i = 0; i < 100; i++) t.setTablePoint(1, 0.5, i / 100.0, 0.5);");

    auto* t = tableObject ("t");
    ASSERT_NE (t, nullptr);
    const ReportRecorder reports;

    playNote (60, 10, 100, 1);
    ASSERT_TRUE (processor->getLastErrorMessage().isEmpty()) << processor->getLastErrorMessage();

    // One report for each refused edit, 36 with a queue of 64. The queue isn't emptied meanwhile,
    // because the message loop doesn't run until the wait below.
    EXPECT_EQ (ReportRecorder::get().size(), 100 - ScriptTableData::editQueueSize);
    // When the queue is full it is the new edits that are lost, not the old ones: i from 0 to 63
    // got in, so the height ends at 0.63 and not at 0.99.
    ASSERT_TRUE (test::pumpUntil ([&] { return std::abs (point (t, 1).y - 0.63f) < 1.0e-6f; }, 5000))
        << "the first 64 edits were applied, the last of them at 0.63; y is " << point (t, 1).y;
}

// The settings window opens on the message thread; the audio thread is refused.
TEST_F (ScriptDataObjects, TheSettingsWindowIsRefusedOnTheAudioThread)
{
    // The assignment after the call shows that a refusal is only reported: the callback goes on
    // and no script error is raised.
    compileOk ("reg asked = 0;", "Engine.showSettingsWindow();\nasked = 1;");

    const ReportRecorder reports;
    playNote (60, 10, 100, 1);
    ASSERT_TRUE (processor->getLastErrorMessage().isEmpty()) << processor->getLastErrorMessage();
    EXPECT_EQ ((int) evaluate ("asked"), 1);

    const auto texts = ReportRecorder::get();
    ASSERT_EQ (texts.size(), 1) << texts.joinIntoString ("|");
    EXPECT_EQ (texts[0], "Engine.showSettingsWindow can't be called on the audio thread");
}

} // namespace
} // namespace orva
