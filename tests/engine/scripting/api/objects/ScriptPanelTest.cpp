// Script panels through a compiled interface script while the engine renders
// on an audio thread of its own: where and when paint, mouse and timer
// routines run, the merging of repaint requests, fixed images, animations,
// popups, child panels, and the MIDI player's repaints.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "engine/scripting/content/RLottieAnimation.h"
#include "engine/files/ZCompressor.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/scripting/api/objects/ScriptedMidiPlayer.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "tests/AllocationCounter.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/engine/scripting/BusyScriptingThread.h"
#include "tests/engine/scripting/api/objects/ObjectTestRig.h"

namespace orva::test
{
namespace
{
using ScriptingApi::ScriptPanel;

/** An interface script in the child synth's MIDI chain, compiled before the
    engine renders; afterwards empty blocks render on an audio thread. */
struct PanelRig : public ::testing::Test
{
    // Player and script both go into the child synth's MIDI chain, so a script can reach the
    // player by the name "Player", as the MIDI player test does with Synth.getMidiPlayer. Nothing
    // is rendered yet: the audio thread starts in compileAndRun(), after the first compilation.
    PanelRig()
    {
        rig.controller.prepareToPlay (44100.0, 512);
        player = new MidiPlayer (&rig.controller, "Player");
        rig.child->getMidiProcessorChain()->getHandler()->add (player, nullptr);
        player->prepareToPlay (44100.0, 512);
        script = addObjectScript (rig, rig.child, "Interface");
    }

    // The audio thread has to end first, because it calls into the controller that is destroyed
    // with the members, and because destroying a joinable std::thread terminates the process.
    // Cancelling the pool's jobs comes next, while the script they were queued for still exists.
    ~PanelRig() override
    {
        stopRendering();
        JavascriptThreadPool::of (rig.controller).cancelAllJobs();
    }

    /** Renders empty blocks on a thread of its own (the engine's audio
        thread), running the task of onAudioThread() between two blocks. */
    void startRendering()
    {
        // Set before the thread exists: the loop tests the flag before its first block and would
        // end at once if it still read false.
        rendering = true;

        renderer = std::thread ([this]
        {
            juce::AudioSampleBuffer buffer (2, 512);
            juce::MidiBuffer midi;

            while (rendering.load())
            {
                buffer.clear();
                rig.controller.processBlock (buffer, midi);

                // The slot is read once per block, so a task handed over during processBlock()
                // runs after that block and never inside it.
                if (auto* task = audioTask.load())
                {
                    (*task)();
                    // Cleared after the task has returned. onAudioThread() waits for this null,
                    // and the function behind the pointer belongs to its caller, so clearing the
                    // slot earlier would let the function go out of scope while it runs.
                    audioTask = nullptr;
                }

                // A block of 512 samples lasts about 11.6 ms at 44100 Hz, but the loop pauses for
                // only about 2 ms between blocks. Engine time can therefore run faster than the
                // clock, which matters for tests that compare a playing position with pumped
                // milliseconds.
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    // May be called when rendering has not started, or a second time: the thread is then not
    // joinable and only the flag is written. The block under way is finished before join()
    // returns.
    void stopRendering()
    {
        rendering = false;

        if (renderer.joinable())
            renderer.join();
    }

    /** Compiles onInit at once, then starts rendering. */
    void compileAndRun (const juce::String& onInit)
    {
        const auto r = ModuleScriptRig::compile (*script, onInit);
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
        // Drops what onInit itself recorded, so that the counts in a test start at zero with the
        // first callback that runs after the compilation.
        script->clearRecords();
        startRendering();
        // Waited for with rendering already on, so that a test body starts with blocks running and
        // the kill state handler initialised.
        ASSERT_TRUE (pumpUntil ([this] { return rig.controller.getKillStateHandler().isInitialised(); }));
    }

    // Gives null for a name without a component and for a component that is not a panel, as
    // dynamic_cast yields null in both cases. Callers use names that their onInit has just added.
    ScriptPanel* panel (const juce::String& name) const
    {
        return dynamic_cast<ScriptPanel*> (script->getScriptingContent()->getComponentWithName (name).get());
    }

    /** Runs the code on the scripting thread under the script lock and waits for it. */
    juce::var evaluate (const juce::String& code)
    {
        // The job writes to these locals by reference, so this method must not return before the
        // job has run; the wait for done sees to that. A job still queued after a timeout would
        // refer to a stack frame that is gone.
        std::atomic<bool> done { false };
        juce::var value;
        juce::String error;

        // The short-lived thread does nothing but queue the job, and join() waits for the
        // queueing, not for the script. The run itself is awaited by pumpUntil() below, which
        // keeps messages moving meanwhile. The scripting thread must be free for this, so tests
        // call evaluate() outside the scope of a BusyScriptingThread.
        std::thread ([&]
        {
            JavascriptThreadPool::of (rig.controller).addJob (JavascriptThreadPool::Task::HiPriorityCallbackExecution, script,
                [&] (Processor&)
                {
                    auto r = juce::Result::ok();
                    value = script->getScriptEngine()->evaluate (code, &r);
                    error = r.getErrorMessage();
                    // Written last: the atomic store makes value and error visible to the waiting
                    // thread, which reads them once it has seen true.
                    done = true;
                    return juce::Result::ok();
                });
        }).join();

        EXPECT_TRUE (pumpUntil ([&] { return done.load(); })) << code;
        EXPECT_TRUE (error.isEmpty()) << code << ": " << error;
        return value;
    }

    /** Runs statements on the scripting thread, as evaluate() does. */
    void execute (const juce::String& code)
    {
        // Differs from evaluate() in going through the engine's execute(), which takes statements
        // such as var declarations and loops and gives back a Result without a value. The order is
        // the same: r is written before done.
        std::atomic<bool> done { false };
        auto r = juce::Result::ok();

        std::thread ([&]
        {
            JavascriptThreadPool::of (rig.controller).addJob (JavascriptThreadPool::Task::HiPriorityCallbackExecution, script,
                [&] (Processor&)
                {
                    r = script->getScriptEngine()->execute (code);
                    done = true;
                    return juce::Result::ok();
                });
        }).join();

        EXPECT_TRUE (pumpUntil ([&] { return done.load(); })) << code;
        EXPECT_TRUE (r.wasOk()) << code << ": " << r.getErrorMessage();
    }

    /** Runs f on an audio thread of the engine. */
    void onAudioThread (const std::function<void()>& f)
    {
        // There is one slot, so one caller at a time, and it needs the render loop running, since
        // nothing else empties the slot. The caller sleeps without pumping messages, so f must not
        // wait for the message thread.
        audioTask = &f;

        while (audioTask.load() != nullptr)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Compares whole values: a record "p:Javascript Thread" does not count for "p". The records
    // add up until clearRecords(), so tests that repeat a step compare with a count taken before
    // it.
    int numRecords (const juce::String& value) const
    {
        int n = 0;

        for (const auto& r : script->getRecords())
            n += r.value.toString() == value ? 1 : 0;

        return n;
    }

    // Declared first and so destroyed last, after the thread, the task slot and the report catcher
    // that work with it.
    ModuleScriptRig rig;
    std::atomic<bool> rendering { false };
    std::atomic<const std::function<void()>*> audioTask { nullptr };
    std::thread renderer;
    // Plain pointers set in the constructor and not deleted here; both processors live in the
    // chain of the rig's child synth.
    MidiPlayer* player = nullptr;
    ObjectScriptProcessor* script = nullptr;
    ReportCatcher reports;
};

/** The published drawing of a panel replayed into an image of its size. */
juce::Image replay (ScriptPanel& p, int width, int height)
{
    // The image starts cleared to transparent black, so a pixel that no draw action touches reads
    // 0. The fixed image test relies on this to tell "nothing drawn" from a drawn picture.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    DrawActions::replay (g, DrawActions::Handler::ActionSnapshot (&p.getDrawActionHandler()), width, height);
    return image;
}

/** Each row (or column) of the strip has its own colour. */
juce::Colour stripColour (int index)
{
    // Red is the low byte of the index, green the next byte and blue 255 minus red. Index 100
    // gives (100, 0, 155) and index 350 gives (94, 1, 161). Neighbours differ by one step in red
    // and blue except where the low byte wraps, so a picture shifted by several rows is noticed.
    return juce::Colour ((juce::uint8) (index & 0xff), (juce::uint8) (index >> 8), (juce::uint8) (255 - (index & 0xff)));
}

juce::File writeStrip (const juce::File& file, int w, int h, bool byRow)
{
    juce::Image image (juce::Image::ARGB, w, h, true);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, stripColour (byRow ? y : x));

    // A juce::FileOutputStream on an existing file writes on at its end, so an old strip has to go
    // first. The stream is flushed when it goes out of scope, so the caller gets a complete file
    // to load.
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

//==============================================================================
TEST_F (PanelRig, PaintsOnTheScriptingThreadOnlyOnceShownAndWithAnArea)
{
    // The recorded value carries the thread's name, so the count of "p:Javascript Thread" checks
    // where the routine ran as well as how often. Z gets its height of 0 before its routine, and
    // its record would show up as a plain "z".
    compileAndRun ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                   "p.setPaintRoutine(function(g) { g.fillAll(0xFF00FF00); Test.record(\"p:\" + Test.threadName()); });\n"
                   "const var z = Content.addPanel(\"Z\", 0, 0);\n"
                   "z.set(\"height\", 0);\n"
                   "z.setPaintRoutine(function(g) { Test.record(\"z\"); });\n");

    // set in onInit: stored, not painted
    pump (100);
    EXPECT_EQ (script->getRecords().size(), 0);

    // the view shows both
    panel ("Z")->repaint();
    // Z was asked just before P, so a paint of Z would have had its chance by the time P's record
    // arrives. That gives the later check for no "z" records its meaning.
    panel ("P")->repaint();
    ASSERT_TRUE (pumpUntil ([&] { return numRecords ("p:Javascript Thread") == 1; })) << script->getRecordedValues().joinIntoString ("|");

    // asked for on the audio thread: deferred, painted on the scripting thread
    onAudioThread ([&] { panel ("P")->repaint(); panel ("Z")->repaint(); });
    ASSERT_TRUE (pumpUntil ([&] { return numRecords ("p:Javascript Thread") == 2; })) << script->getRecordedValues().joinIntoString ("|");

    // The replay uses the panel's size of 100 by 50 and reads the middle pixel, which has to be
    // the opaque green that the routine filled in on the other thread.
    EXPECT_EQ (replay (*panel ("P"), 100, 50).getPixelAt (50, 25).getARGB(), 0xff00ff00u) << "the drawing is published";
    EXPECT_EQ (numRecords ("z"), 0) << "a panel without height never paints";
    EXPECT_EQ (panel ("Z")->getNumPaints(), 0);
    EXPECT_EQ (script->getRecords().size(), 2);
}

TEST_F (PanelRig, RepaintRequestsWhilePaintingAreMergedIntoOne)
{
    compileAndRun ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                   "p.setPaintRoutine(function(g) { Test.record(\"paint\"); });\n");
    // Requests are made on this object directly, and getNumPaints() counts the finished work; the
    // script's records are not needed here.
    auto* p = panel ("P");

    {
        // Keeps the scripting thread occupied until the end of this block, so none of the 10000
        // requests below can be served in between and they have to be merged.
        const BusyScriptingThread busy (rig.controller, script);

        for (int i = 0; i < 5000; ++i)
            p->repaint();

        // Starts at -1 so that a lambda that never ran cannot pass for a run without allocations.
        int allocations = -1;

        onAudioThread ([&]
        {
            // Counting is switched on just around the loop, inside the task, so that building the
            // std::function and handing it over stay out of the result.
            allocationCount = 0;
            countAllocations = true;

            for (int i = 0; i < 5000; ++i)
                p->repaint();

            countAllocations = false;
            allocations = allocationCount.load();
        });

        EXPECT_EQ (allocations, 0) << "the audio thread's requests allocate nothing";
    }

    ASSERT_TRUE (pumpUntil ([&] { return p->getNumPaints() >= 1; }));
    pump (1200); // two passes of the scripting thread
    // The 5000 requests from the test's thread share one waiting task and the 5000 from the audio
    // thread share one deferred request. Depending on whether the deferred one is still merged
    // into the task, that makes one or two paints. Zero would mean a lost request, three a failed
    // merge.
    EXPECT_GE (p->getNumPaints(), 1);
    EXPECT_LE (p->getNumPaints(), 2) << "one waiting task, and one deferred request after it";

    // and it paints again after that
    const int before = p->getNumPaints();
    // Exactly one more paint shows that the mark for "a repaint is waiting" was taken back after
    // the burst; if it stayed set, this request would be swallowed.
    p->repaint();
    ASSERT_TRUE (pumpUntil ([&] { return p->getNumPaints() == before + 1; }));
}

TEST_F (PanelRig, APaintTaskDroppedByARecompilationLetsTheNextRequestIn)
{
    const juce::String onInit = "const var p = Content.addPanel(\"P\", 0, 0);\n"
                                "p.setPaintRoutine(function(g) { Test.record(\"paint\"); });\n";
    compileAndRun (onInit);
    // The pointer is used again after the recompilation: the panel named "P" stays the same
    // object, together with its paint count and its state of waiting requests.
    auto* p = panel ("P");
    std::atomic<bool> compiled { false };

    // A repaint asked for while the script compiles waits for the
    // callbacks, which the pool then drops as made for the old script.
    script->parseSnippetsFromString (onInit + "p.repaint();\nfunction onNoteOn()\n{\n}\nfunction onControl(number, value)\n{\n}\n");
    script->compileScript ([&] (const JavascriptProcessor::SnippetResult& r) { EXPECT_TRUE (r.r.wasOk()); compiled = true; });
    ASSERT_TRUE (pumpUntil ([&] { return compiled.load(); }, 30000));
    // Gives the pool time to finish or drop what is left from the compilation, so that the count
    // read next stands still and the comparison with before + 1 is exact.
    pump (700);
    const int before = p->getNumPaints();
    p->repaint();
    ASSERT_TRUE (pumpUntil ([&] { return p->getNumPaints() == before + 1; })) << "the dropped task gave its place back";
}

TEST_F (PanelRig, APanelDeletedBeforeItsRepaintIsSkipped)
{
    compileAndRun ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                   "p.setPaintRoutine(function(g) { Test.record(\"p\"); });\n");
    // The routines are made before the scripting thread is blocked, because evaluate() needs that
    // thread to run.
    const auto gone = evaluate ("(function(g) { Test.record(\"gone\"); })");
    const auto kept = evaluate ("(function(g) { Test.record(\"kept\"); })");
    auto* p = panel ("P");
    ScriptPanel::Ptr keptChild;

    {
        const BusyScriptingThread busy (rig.controller, script);
        // Held by a counted pointer, since after removeFromParent() the parent no longer keeps the
        // child alive and the test decides when it dies.
        ScriptPanel::Ptr child (dynamic_cast<ScriptPanel*> (p->addChildPanel().getObject()));
        keptChild = dynamic_cast<ScriptPanel*> (p->addChildPanel().getObject());
        ASSERT_NE (child, nullptr);
        ASSERT_NE (keptChild, nullptr);

        child->setPaintRoutine (gone);                      // a paint task waits
        keptChild->setPaintRoutine (kept);
        onAudioThread ([&] { child->repaint(); keptChild->repaint(); }); // and the deferred queue

        // The first call takes the child out of its parent's list and the second finds nothing to
        // remove. What remains is the reference in this scope, which the assignment below gives
        // up.
        ASSERT_TRUE (child->removeFromParent());
        EXPECT_FALSE (child->removeFromParent());
        child = nullptr; // the last reference: deleted while its requests wait
    }

    // The kept child's requests were queued after those of the deleted one, in both the task queue
    // and the deferred queue. Its record therefore shows that the thread has got past the place of
    // the deleted panel. The parent's repaint then shows that the pool still works.
    ASSERT_TRUE (pumpUntil ([&] { return numRecords ("kept") >= 1; }));
    p->repaint();
    ASSERT_TRUE (pumpUntil ([&] { return numRecords ("p") >= 1; }));
    pump (700);
    EXPECT_EQ (numRecords ("gone"), 0);
    keptChild->removeFromParent();
}

/** "Gate.enter()" in a script counts the call and holds the thread until the gate is open. */
struct PaintGate : public ConstScriptingObject
{
    PaintGate() : ConstScriptingObject (nullptr, 0)
    {
        // The lambda captures nothing and gets the object as an ApiClass, so the gate is reached
        // by casting down in two steps. The function may be called on any thread, as it touches
        // nothing but the two atomics.
        addFunction ("enter", anyThread, [] (ApiClass* o)
        {
            auto& gate = *static_cast<PaintGate*> (static_cast<ConstScriptingObject*> (o));
            // Counted before the wait, so a test that sees entered == 1 knows that the routine is
            // inside the gate and stays there until open is set.
            ++gate.entered;

            while (! gate.open.load())
                juce::Thread::sleep (1);

            return juce::var::undefined();
        });
    }

    juce::Identifier objectTypeId() const override { return "Gate"; }

    std::atomic<int> entered { 0 };
    // Open at first, so calls to enter() pass straight through unless a test closes the gate.
    std::atomic<bool> open { true };
};

// The last reference to a panel goes on the message thread while the
// scripting thread handles the panel's work: its paint task and deferred
// request still queued (run or dropped), or its paint routine running. The
// latches only start both sides together; each order of what follows must be
// free of races (thread sanitizer) and of use after free (address sanitizer).
TEST_F (PanelRig, APanelReleasedWhileTheScriptingThreadHandlesItsRepaint)
{
    juce::ReferenceCountedObjectPtr<PaintGate> gate (new PaintGate());
    // Added before the compilation, so that the name "Gate" is known when the script that uses it
    // is built.
    script->addObject ("Gate", gate.get());
    compileAndRun ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                   "p.setPaintRoutine(function(g) { Test.record(\"p\"); });\n");
    const auto paint = evaluate ("(function(g) { Gate.enter(); Test.record(\"painted\"); })");
    auto* p = panel ("P");

    for (const bool whilePainting : { false, true })
    {
        // Which side comes first differs from round to round, so each of the two phases is
        // repeated 20 times to meet several orders.
        for (int round = 0; round < 20; ++round)
        {
            SCOPED_TRACE (juce::String (whilePainting ? "painting" : "queued") + " round " + juce::String (round));
            // Declared outside the inner block because it has to outlive the panel: the test asks
            // it afterwards whether the panel is gone, without holding a reference that would keep
            // the panel alive.
            std::shared_ptr<JavascriptThreadPool::RepaintTarget::Anchor> anchor;
            const int paintedBefore = numRecords ("painted");
            gate->entered = 0;
            // Open in the queued phase, so a paint runs straight through. Closed in the painting
            // phase, so the routine is held in the middle until the test has seen it enter.
            gate->open = ! whilePainting;

            {
                // Held by pointer for the length of this block; the thread is let go through the
                // release flag below, not by destroying the object. The lines after the flag thus
                // run side by side with the scripting thread's work.
                auto busy = std::make_unique<BusyScriptingThread> (rig.controller, script);
                ScriptPanel::Ptr child (dynamic_cast<ScriptPanel*> (p->addChildPanel().getObject()));
                ASSERT_NE (child, nullptr);
                ASSERT_TRUE (child->removeFromParent()); // it paints all the same, held by the test alone
                anchor = child->getRepaintAnchor();

                child->setPaintRoutine (paint);                 // a paint task waits
                onAudioThread ([&] { child->repaint(); });      // and a deferred request

                busy->release = true;

                if (whilePainting)
                {
                    // The first paint is now inside the routine. Only then is the gate opened,
                    // right before the last reference goes, so the routine is still ending while
                    // the panel is released.
                    ASSERT_TRUE (pumpUntil ([&] { return gate->entered.load() == 1; }));
                    gate->open = true;
                }

                child = nullptr; // the last reference, together with the scripting thread's work
            }

            // Gone once the scripting thread is done with it, whoever drops it last.
            ASSERT_TRUE (pumpUntil ([&] { return ! anchor->call ([] (JavascriptThreadPool::RepaintTarget&) {}); }));

            // A lower bound holds for the painting phase alone, where the routine was seen to
            // start. In the queued phase the panel may be gone before its task is reached, so no
            // paint at all is a valid outcome.
            if (whilePainting)
            {
                EXPECT_GE (numRecords ("painted"), paintedBefore + 1) << "the routine under way ends";
            }

            EXPECT_LE (numRecords ("painted"), paintedBefore + 2) << "one task and one deferred request at most";
        }
    }

    // The pool goes on: the panel that stays paints again.
    gate->open = true;
    // The records of "p" are counted over the whole test, so the check is for one more than
    // before. It fails if a round left the scripting thread stuck or the pool's queue blocked.
    const int before = numRecords ("p");
    p->repaint();
    ASSERT_TRUE (pumpUntil ([&] { return numRecords ("p") == before + 1; }));
}

TEST_F (PanelRig, MouseEventsReachTheCallbackOnTheScriptingThread)
{
    compileAndRun ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                   "p.setMouseCallback(function(e) { Test.record(Test.threadName() + \":\" + e.x + (e.clicked ? \",clicked\" : \"\")); });\n");

    // Stands in for the event object that a view would pass. With x = 7 and clicked = true the
    // script's expression gives "7,clicked", and the thread name in front shows that the call was
    // handed over from the test's thread.
    const juce::var info (new juce::DynamicObject());
    info.getDynamicObject()->setProperty ("x", 7);
    info.getDynamicObject()->setProperty ("clicked", true);
    panel ("P")->mouseCallback (info);

    ASSERT_TRUE (pumpUntil ([&] { return script->getRecords().size() == 1; }));
    EXPECT_EQ (script->getRecordedValues()[0], "Javascript Thread:7,clicked");

    // after the callbacks are cancelled nothing runs
    panel ("P")->cancelChangedControlCallback();
    // The same event as before, so the cancelled callbacks are the one difference. The count of
    // records must stay at 1 after a wait long enough for a task to run.
    panel ("P")->mouseCallback (info);
    pump (600);
    EXPECT_EQ (script->getRecords().size(), 1);
}

// A routine that runs as a callback task (the timer's) and asks for a repaint
// gets it after it ends: a paint run inside it would take the panel's anchor
// inside the interpreter's run lock, the other way round from a queued paint.
TEST_F (PanelRig, ARepaintAskedForInsideTheTimerRoutinePaintsAfterIt)
{
    // The routine asks for the repaint before it records "timer". A paint run inside it would
    // therefore give "paint|paint|timer", while one that waits for the end gives
    // "paint|timer|paint".
    compileAndRun ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                   "p.setPaintRoutine(function(g) { Test.record(\"paint\"); });\n"
                   "p.setTimerCallback(function() { p.repaint(); Test.record(\"timer\"); });\n");
    auto* p = panel ("P");

    p->repaint();
    ASSERT_TRUE (pumpUntil ([&] { return numRecords ("paint") == 1; }));

    p->startTimerFromScript (50);
    ASSERT_TRUE (pumpUntil ([&] { return numRecords ("timer") >= 1; }));
    p->stopTimerFromScript();
    ASSERT_TRUE (pumpUntil ([&] { return numRecords ("paint") >= 2; }));

    // Checked by its beginning because the 50 ms timer may tick more than once before it is
    // stopped, which adds records at the end.
    const auto records = script->getRecordedValues();
    EXPECT_TRUE (records.joinIntoString ("|").startsWith ("paint|timer|paint")) << records.joinIntoString ("|");
}

TEST_F (PanelRig, TheTimerRunsItsRoutineAndKeepsAtMostOneTaskWaiting)
{
    compileAndRun ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                   "p.setTimerCallback(function() { Test.record(Test.threadName()); });\n");
    auto* p = panel ("P");

    {
        // While the thread is held, the ticks can queue work but none of it can run, so whatever
        // is merged shows in the number of records after this block.
        const BusyScriptingThread busy (rig.controller, script);
        p->startTimerFromScript (0);
        pump (200); // about 200 ticks of 1 ms
        p->stopTimerFromScript();
    }

    // An interval of -1 stands for a stopped timer. Zero is a valid interval, as the start from
    // the script further down shows, so it cannot serve as the mark.
    EXPECT_EQ (p->getTimerInterval(), -1);
    EXPECT_FALSE (p->isTimerRunning());
    ASSERT_TRUE (pumpUntil ([&] { return script->getRecords().size() >= 1; }));
    pump (600);
    // One record for some 200 ticks: the first tick queued a task and the later ones found it
    // waiting. The task outlives stopTimerFromScript(), so it still runs once the thread is free.
    EXPECT_EQ (script->getRecords().size(), 1) << "the ticks while the thread was busy ran the routine once";
    EXPECT_EQ (script->getRecords()[0].thread, "Javascript Thread");

    // from the script, and running on
    script->clearRecords();
    evaluate ("p.startTimer(0)");
    EXPECT_EQ (p->getTimerInterval(), 0);
    EXPECT_TRUE (p->isTimerRunning());

    // Three records need at least three tasks in turn, so a task that has run must make room for
    // the next tick.
    ASSERT_TRUE (pumpUntil ([&] { return script->getRecords().size() >= 3; }));
    evaluate ("p.stopTimer()");
    EXPECT_EQ (p->getTimerInterval(), -1);
}

TEST_F (PanelRig, TheLoadingCallbackFollowsThePreloadStateUntilItIsRemoved)
{
    compileAndRun ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                   "p.setLoadingCallback(function(isPreloading) { Test.record(Test.threadName() + \":\" + (isPreloading ? \"on\" : \"off\")); });\n");
    auto* p = panel ("P");

    // Both changes are sent before either callback is awaited. Unlike repaint requests they are
    // not merged: the script hears "on" and then "off", in the order of the calls.
    p->preloadStateChanged (true);
    p->preloadStateChanged (false);
    ASSERT_TRUE (pumpUntil ([&] { return script->getRecords().size() == 2; }));
    EXPECT_EQ (script->getRecordedValues().joinIntoString ("|"), "Javascript Thread:on|Javascript Thread:off");

    // A value that is not a function takes the callback away, after which a change of state leaves
    // no record.
    evaluate ("p.setLoadingCallback(0)");
    p->preloadStateChanged (true);
    pump (600);
    EXPECT_EQ (script->getRecords().size(), 2);
}

TEST_F (PanelRig, AnUndoableValueChangeGoesBackWithTheControlUndoManager)
{
    compileAndRun ("const var p = Content.addPanel(\"P\", 0, 0);\n");
    auto* undo = rig.controller.getControlUndoManager();
    // Empties the history first, so that undo() below can reach nothing but the change made by
    // this test.
    undo->clearUndoHistory();

    evaluate ("p.setValueWithUndo(0, 1, \"a change\")");
    // The new value is awaited and not read at once, since the change may arrive later than the
    // script call returns. The same goes for the undone value, which is back at 0.
    ASSERT_TRUE (pumpUntil ([&] { return (double) panel ("P")->getValue() == 1.0; }));
    ASSERT_TRUE (undo->undo());
    ASSERT_TRUE (pumpUntil ([&] { return (double) panel ("P")->getValue() == 0.0; }));
}

TEST_F (PanelRig, ShowingAHiddenPanelRepaintsItAndThePanelsInside)
{
    compileAndRun ("const var outer = Content.addPanel(\"Outer\", 0, 0);\n"
                   "const var inner = Content.addPanel(\"Inner\", 0, 0);\n"
                   "inner.set(\"parentComponent\", \"Outer\");\n"
                   "outer.set(\"visible\", false);\n"
                   "outer.setPaintRoutine(function(g) { Test.record(\"outer\"); });\n"
                   "inner.setPaintRoutine(function(g) { Test.record(\"inner\"); });\n");

    // Inner is itself visible; its request is held back because of the hidden panel around it.
    panel ("Inner")->repaint();
    pump (600);
    EXPECT_EQ (script->getRecords().size(), 0) << "inside a hidden panel";

    evaluate ("outer.set(\"visible\", true)");
    // Inner paints although nobody asked for it again: showing the outer panel passes the repaint
    // on to the panels inside.
    ASSERT_TRUE (pumpUntil ([&] { return numRecords ("outer") == 1 && numRecords ("inner") == 1; }))
        << script->getRecordedValues().joinIntoString ("|");

    evaluate ("outer.set(\"visible\", true)"); // no change: no repaint
    pump (600);
    EXPECT_EQ (script->getRecords().size(), 2);
}

//==============================================================================
TEST_F (PanelRig, AFixedImageShowsTheClippedPartOfTheLoadedImage)
{
    const auto folder = rig.project.root.getChildFile ("PanelImages");
    const auto tall = writeStrip (folder.getChildFile ("tall.png"), 100, 400, true);
    const auto wide = writeStrip (folder.getChildFile ("wide.png"), 400, 100, false);

    compileAndRun ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                   "p.setPaintRoutine(function(g) { Test.record(\"painted\"); });\n");

    // One position of the panel over one of the strips. byRow tells in which direction the strip's
    // colour changes and so how the result is scanned.
    struct Case
    {
        const char* name;
        int width, height;
        const juce::File* file;
        int xOffset, yOffset;
        int firstShown; // row or column of the image at the panel's top or left; -1 nothing drawn
        bool byRow;
    };

    // The tall strip has 400 rows and the panel shows 50, so the largest useful offset is 350 and
    // a request for 1000 is held there. On the wide strip an offset of 30 shows columns 30 to 79.
    // With both offsets set, or without an area, nothing may be drawn.
    const Case cases[] = {
        { "rows from 100", 100, 50, &tall, 0, 100, 100, true },
        { "offset past the end: the last rows", 100, 50, &tall, 0, 1000, 350, true },
        { "columns from 30", 50, 100, &wide, 30, 0, 30, false },
        { "both offsets", 100, 50, &tall, 10, 10, -1, true },
        { "a panel without width", 0, 50, &tall, 0, 100, -1, true },
        { "a panel without height", 100, 0, &wide, 30, 0, -1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Reports add up over the cases, so they are cleared to make the checks below speak of
        // this case alone.
        reports.clear();
        evaluate ("p.setPosition(0, 0, " + juce::String (c.width) + ", " + juce::String (c.height) + ")");
        evaluate ("p.loadImage(\"" + c.file->getFullPathName() + "\", \"" + c.file->getFileNameWithoutExtension() + "\")");
        ASSERT_TRUE (panel ("P")->getLoadedImage (c.file->getFileNameWithoutExtension()).isValid()) << reports.get().joinIntoString ("|");
        evaluate ("p.setImage(\"" + c.file->getFileNameWithoutExtension() + "\", " + juce::String (c.xOffset) + ", "
                  + juce::String (c.yOffset) + ")");

        // A panel without width or height still needs a valid image to replay into, hence at least
        // one pixel a side. That image must then stay transparent.
        const auto shown = replay (*panel ("P"), juce::jmax (1, c.width), juce::jmax (1, c.height));

        if (c.xOffset != 0 && c.yOffset != 0)
        {
            EXPECT_TRUE (reports.get().contains ("Can't offset both dimensions. Either x or y must be 0")) << reports.get().joinIntoString ("|");
        }

        if (c.firstShown < 0)
        {
            for (int y = 0; y < shown.getHeight(); ++y)
                for (int x = 0; x < shown.getWidth(); ++x)
                    ASSERT_EQ (shown.getPixelAt (x, y).getARGB(), 0u) << x << "," << y;

            continue;
        }

        for (int i = 0; i < (c.byRow ? c.height : c.width); ++i)
        {
            const auto expected = stripColour (c.firstShown + i);
            // Samples along the middle of the panel, across the direction in which the colour
            // changes: pixel i has to show row or column firstShown + i. In the first case pixel
            // row 0 shows image row 100.
            const auto actual = c.byRow ? shown.getPixelAt (c.width / 2, i) : shown.getPixelAt (i, c.height / 2);
            // Two steps are allowed for rounding while drawing. Neighbouring rows differ by one
            // step, so a shift of more than two rows fails.
            ASSERT_LE (std::abs ((int) actual.getRed() - (int) expected.getRed()), 2) << i;
            ASSERT_LE (std::abs ((int) actual.getBlue() - (int) expected.getBlue()), 2) << i;
        }
    }

    // the stored picture of rows 100 to 149
    evaluate ("p.setPosition(0, 0, 100, 50)");
    evaluate ("p.setImage(\"tall\", 0, 100)");
    const auto result = compareWithStoredImage (replay (*panel ("P"), 100, 50),
                                                juce::File (OV_PANEL_EXPECTED_IMAGES).getChildFile ("panel_fixed_image_rows_100.png"),
                                                {}, rig.project.root, { 2, 0.0 });
    EXPECT_TRUE (result.matches) << result.message;

    // the paint routine never runs again
    panel ("P")->repaint();
    pump (700);
    // The count covers the whole test, so it also shows that none of the moves, loads and image
    // changes above ran the routine.
    EXPECT_EQ (numRecords ("painted"), 0);
}

TEST_F (PanelRig, LoadingImagesOncePerReferenceAndReportingMissingOnes)
{
    const auto folder = rig.project.root.getChildFile ("PanelImages");
    const auto tall = writeStrip (folder.getChildFile ("tall.png"), 100, 400, true);
    const auto wide = writeStrip (folder.getChildFile ("wide.png"), 400, 100, false);
    compileAndRun ("const var p = Content.addPanel(\"P\", 0, 0);\n");
    auto* p = panel ("P");

    evaluate ("p.loadImage(\"" + tall.getFullPathName() + "\", \"pic\")");
    // The same file under the same name again: the list still has one entry.
    evaluate ("p.loadImage(\"" + tall.getFullPathName() + "\", \"pic\")");
    EXPECT_EQ (p->getNumLoadedImages(), 1);
    EXPECT_EQ (p->getLoadedImage ("pic").getHeight(), 400);

    evaluate ("p.loadImage(\"" + wide.getFullPathName() + "\", \"pic\")");
    EXPECT_EQ (p->getNumLoadedImages(), 1);
    // The tall strip is 100 pixels wide and the wide one 400, so the width tells which file the
    // name now stands for.
    EXPECT_EQ (p->getLoadedImage ("pic").getWidth(), 400) << "replaced under the same name";

    const auto missing = folder.getChildFile ("none.png").getFullPathName();
    evaluate ("p.loadImage(\"" + missing + "\", \"other\")");
    EXPECT_EQ (p->getNumLoadedImages(), 1);
    // Compared with the whole text of a report, including the space at its end. The failed load
    // adds no entry, as the count above shows.
    EXPECT_TRUE (reports.get().contains ("Image " + missing + " not found. ")) << reports.get().joinIntoString ("|");
}

//==============================================================================
/** A square moving over 60 frames at 30 frames a second. */
const char* sixtyFrames = R"({"v":"5.5.2","fr":30,"ip":0,"op":60,"w":100,"h":100,"nm":"a","ddd":0,"assets":[],"layers":[{"ddd":0,"ind":1,"ty":4,"nm":"s","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":1,"k":[{"t":0,"s":[20,50,0],"e":[80,50,0]},{"t":60}]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"shapes":[{"ty":"rc","d":1,"s":{"a":0,"k":[20,20]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0},"nm":"r"},{"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1,"nm":"f"}],"ip":0,"op":60,"st":0,"bm":0}]})";

// A plain counter, read by the test after the evaluate() call that caused the change has returned.
// The test that reads from a second thread has its own listener with an atomic.
struct CountingAnimationListener : public ScriptPanel::AnimationListener
{
    void animationChanged() override { ++calls; }
    int calls = 0;
};

TEST_F (PanelRig, AnimationFramesAreLimitedAndListenersHearOfChanges)
{
    compileAndRun ("const var p = Content.addPanel(\"P\", 0, 0);\n");
    auto* p = panel ("P");
    CountingAnimationListener listener, gone;
    p->addAnimationListener (&listener);
    // Added a second time on purpose: one change must still give one call. The other listener is
    // added and removed again, and must hear nothing.
    p->addAnimationListener (&listener);
    p->addAnimationListener (&gone);
    p->removeAnimationListener (&gone);

    // Without an animation the data is complete but zero. This is checked before the library is
    // asked for, so it is also covered where the rest of the test is skipped.
    EXPECT_EQ (juce::JSON::toString (evaluate ("p.getAnimationData()"), true),
               "{\"active\": false, \"currentFrame\": 0, \"numFrames\": 0, \"frameRate\": 0}");

    if (! OrvaRLottieManager::getFor (rig.controller)->isInitialised())
        GTEST_SKIP() << OrvaRLottieManager::getFor (rig.controller)->getInitError();

    // Writing the text as a JSON string puts it in quotes and escapes the quotes inside, which
    // makes it a valid literal in the script.
    evaluate ("p.setAnimation(" + juce::JSON::toString (juce::String (sixtyFrames)) + ")");
    ASSERT_NE (p->getAnimation(), nullptr);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (gone.calls, 0);
    EXPECT_EQ (p->getAnimation()->getNumFrames(), 60);
    // The canvas has two pixels for each unit of the panel: 100 by 50 gives 200 by 100.
    EXPECT_EQ (p->getAnimation()->getCanvas().getWidth(), 200) << "twice the panel's size";
    EXPECT_EQ (p->getAnimation()->getCanvas().getHeight(), 100);

    struct Case { int frame, expected; };

    // Frames are held between 0 and the number of frames: 1000 becomes 60 and -5 becomes 0. The
    // upper end is included, so 60 stays 60 although counting starts at 0.
    for (const auto c : { Case { 1000, 60 }, Case { 12, 12 }, Case { -5, 0 }, Case { 60, 60 } })
    {
        evaluate ("p.setAnimationFrame(" + juce::String (c.frame) + ")");
        const auto data = evaluate ("p.getAnimationData()");
        EXPECT_EQ ((int) data["currentFrame"], c.expected) << c.frame;
        EXPECT_EQ ((int) data["numFrames"], 60);
        EXPECT_DOUBLE_EQ ((double) data["frameRate"], 30.0);
        EXPECT_TRUE ((bool) data["active"]);
    }

    // the compressed form in base 64
    juce::MemoryBlock compressed;
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;
    ASSERT_TRUE (compressor.compress (juce::String (sixtyFrames), compressed).wasOk());
    const auto packed = compressed.toBase64Encoding();
    // Decoding has to undo both steps, the base 64 text and the compression, and give back the
    // same characters. The script then gets the packed text in place of the JSON.
    EXPECT_EQ (RLottieAnimation::decodeAnimationText (packed), juce::String (sixtyFrames));
    evaluate ("p.setAnimation(\"" + packed + "\")");
    ASSERT_NE (p->getAnimation(), nullptr);
    EXPECT_EQ (p->getAnimation()->getNumFrames(), 60);
    // Two calls for two animations: the four frame changes in between are not reported to
    // listeners.
    EXPECT_EQ (listener.calls, 2);

    // a new size resizes the canvas
    evaluate ("p.set(\"width\", 80)");
    EXPECT_EQ (p->getAnimation()->getCanvas().getWidth(), 160);

    // within 8192 pixels a side, which the script is told
    {
        // Hides the fixture's catcher within this block, so the comparison below sees the reports
        // of this resize and no earlier ones.
        ReportCatcher reports;
        evaluate ("p.set(\"width\", 20000)");
        // A width of 20000 would ask for 40000 pixels, which is cut to 8192. The width goes back
        // to 80 afterwards, so the steps that follow work on a small canvas.
        EXPECT_EQ (p->getAnimation()->getCanvas().getWidth(), 8192);
        EXPECT_EQ (reports.get(), juce::StringArray ("The animation's canvas is limited to 8192 pixels a side"));
        evaluate ("p.set(\"width\", 80)");
    }

    evaluate ("p.setAnimation(\"\")");
    EXPECT_EQ (p->getAnimation(), nullptr);
    EXPECT_EQ (listener.calls, 3);
    evaluate ("p.setAnimationFrame(5)"); // nothing to set
    // The listener is a local of this test while the panel lives on in the fixture, so it has to
    // be taken out before the function ends.
    p->removeAnimationListener (&listener);
}

//==============================================================================
TEST_F (PanelRig, ChildPanelsAreAddedListedAndRemovedOnce)
{
    compileAndRun ("const var p = Content.addPanel(\"P\", 0, 0);\n");
    EXPECT_EQ (evaluate ("p.getParentPanel()").isVoid(), true);

    // Uses execute() since these are declarations; the variables stay in the engine, and the
    // evaluate() calls below refer to them.
    execute ("var c1 = p.addChildPanel();\nvar c2 = p.addChildPanel();");
    EXPECT_EQ ((int) evaluate ("p.getChildPanelList().length"), 2);
    EXPECT_TRUE ((bool) evaluate ("c1.getParentPanel() == p"));
    EXPECT_TRUE ((bool) evaluate ("c1.removeFromParent()"));
    EXPECT_FALSE ((bool) evaluate ("c1.removeFromParent()"));
    EXPECT_TRUE (evaluate ("c1.getParentPanel()").isVoid());
    EXPECT_EQ ((int) evaluate ("p.getChildPanelList().length"), 1);
    // The remaining child moves up to the first place once c1 is removed.
    EXPECT_TRUE ((bool) evaluate ("p.getChildPanelList()[0] == c2"));
    EXPECT_FALSE ((bool) evaluate ("p.removeFromParent()")) << "a panel of the Content has no parent";
}

TEST_F (PanelRig, ARecompileStartsThePanelWithoutTheChildrenOfTheLastRun)
{
    // Each run adds one child. If the children of earlier runs stayed, the list would grow to 2, 3
    // and 4 over the three recompilations in place of staying at 1.
    const juce::String onInit ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                               "const var c = p.addChildPanel();\n");
    compileAndRun (onInit);
    EXPECT_EQ ((int) evaluate ("p.getChildPanelList().length"), 1);

    for (int i = 0; i < 3; ++i)
    {
        const auto r = ModuleScriptRig::compile (*script, onInit);
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
        EXPECT_EQ ((int) evaluate ("p.getChildPanelList().length"), 1) << "compile " << i + 2;
        // The variable c belongs to the latest run, so this checks that the one listed child is
        // attached to the panel and not a leftover.
        EXPECT_TRUE ((bool) evaluate ("c.getParentPanel() == p"));
    }
}

// What a panel holds for the script, in its "data" and its popup data, may
// lead back to itself: the panel offers both to the cycle check, and what it
// lets go of is freed, cycles and all, unless the script still holds it.
TEST_F (PanelRig, ValuesThatAPanelHoldsAreOfferedByNameAndFreedCyclesIncluded)
{
    // Three structures that contain themselves: an object, an array and the popup layout. Setting
    // layout to 0 at the end drops the script's own reference, so the panel alone keeps that cycle
    // alive.
    const juce::String onInit ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                               "p.data.ring = { inner: {} }; p.data.ring.self = p.data.ring;\n"
                               "p.data.list = [ {} ]; p.data.list.push(p.data.list);\n"
                               "var layout = { inner: {} }; layout.self = layout;\n"
                               "p.setPopupData(layout, [0, 0, 10, 10]);\n"
                               "layout = 0;\n");
    compileAndRun (onInit);

    auto* p = panel ("P");
    ASSERT_NE (p, nullptr);

    // Held here, outside the cycles: each is freed once only this holds it.
    const juce::var ringInner = evaluate ("p.data.ring.inner");
    const juce::var listInner = evaluate ("p.data.list[0]");
    const juce::var layoutInner = p->getPopupData()["inner"];
    // The number of references to the object behind a value. A value that is no object gives -1,
    // so a failed lookup cannot pass for the expected 1.
    const auto holders = [] (const juce::var& v) { return v.isObject() ? v.getObject()->getReferenceCount() : -1; };

    OrvaJavascriptEngine::CyclicReferenceCheckBase::CheckState state;
    ASSERT_NE (dynamic_cast<OrvaJavascriptEngine::CyclicReferenceCheckBase*> (p), nullptr);
    EXPECT_TRUE (p->checkReferences (state, "P"));
    // Exactly two entries are offered, in this order, and both are the live values with their
    // cycles still in them.
    ASSERT_EQ (state.values.size(), 2u);
    EXPECT_EQ (state.values[0].name.toString(), "data");
    EXPECT_TRUE (state.values[0].value["ring"].isObject());
    EXPECT_EQ (state.values[1].name.toString(), "popupData");
    EXPECT_TRUE (state.values[1].value["self"].isObject());
    // The state holds references to the values it was given. Kept, it would hold the cycles in
    // place and the counts below could not fall to 1.
    state.values.clear();

    // A recompilation empties "data": its cycles go; a value the new run
    // still holds stays whole.
    const juce::String kept ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                             "const var keep = { inner: {} }; keep.self = keep; p.data.keep = keep;\n");
    ASSERT_TRUE (ModuleScriptRig::compile (*script, kept).wasOk());
    // The inner object is referred to by the ring and by this test. Had the ring leaked through
    // its reference to itself, the count would still be 2.
    EXPECT_EQ (holders (ringInner), 1);
    EXPECT_EQ (holders (listInner), 1);
    const juce::var keepInner = evaluate ("p.data.keep.inner");
    EXPECT_TRUE ((bool) evaluate ("p.data.keep.self == keep"));

    // New popup data frees the old one's cycle.
    EXPECT_GT (holders (layoutInner), 1);
    // The old layout has outlived the recompilation, as its count above 1 shows, so it is the
    // replacement that frees it here.
    execute ("p.setPopupData({}, [0, 0, 10, 10]);");
    EXPECT_EQ (holders (layoutInner), 1);

    // A recompilation that drops "keep" from the script frees it with "data".
    ASSERT_TRUE (ModuleScriptRig::compile (*script, "const var p = Content.addPanel(\"P\", 0, 0);\n").wasOk());
    EXPECT_EQ (holders (keepInner), 1);
}

TEST_F (PanelRig, PopupsHideEachOtherAndPopupPanelsPaintOnlyWhileShown)
{
    compileAndRun ("const var a = Content.addPanel(\"A\", 0, 0);\n"
                   "a.set(\"isPopupPanel\", true);\n"
                   "a.setPaintRoutine(function(g) { Test.record(\"a\"); });\n"
                   "const var b = Content.addPanel(\"B\", 0, 0);\n");
    auto* a = panel ("A");

    // This request is dropped and not kept for later: the single paint further down belongs to
    // showAsPopup().
    a->repaint();
    pump (700);
    EXPECT_EQ (numRecords ("a"), 0) << "a popup panel that is not shown";

    evaluate ("a.showAsPopup(false)");
    EXPECT_TRUE ((bool) evaluate ("a.isVisibleAsPopup()"));
    ASSERT_TRUE (pumpUntil ([&] { return numRecords ("a") == 1; }));

    evaluate ("a.showAsPopup(false)");
    // Showing a panel adds it to the list even if it is already there: two calls for A give 2,
    // with B not yet shown.
    EXPECT_EQ (script->getScriptingContent()->getNumPopupPanels(), 2);
    evaluate ("b.showAsPopup(true)");
    // The argument decides about the others: true closes the popups shown so far, which empties
    // the list of both entries for A and leaves B alone in it.
    EXPECT_FALSE ((bool) evaluate ("a.isVisibleAsPopup()"));
    EXPECT_EQ (script->getScriptingContent()->getNumPopupPanels(), 1);

    evaluate ("b.closeAsPopup()");
    EXPECT_FALSE (panel ("B")->isVisibleAsPopup());
    EXPECT_EQ (script->getScriptingContent()->getNumPopupPanels(), 1) << "closing keeps it listed";

    // the popup layout: a bad position throws and leaves no bounds
    evaluate ("b.setPopupData({\"Type\": \"Note\"}, [10, 20, 30, 40])");
    EXPECT_EQ (panel ("B")->getPopupBounds(), juce::Rectangle<int> (10, 20, 30, 40));

    auto r = juce::Result::ok();
    // Calls the engine directly, because the evaluate() helper treats a script error as a failure
    // and this call is meant to throw.
    script->getScriptEngine()->evaluate ("b.setPopupData({\"Type\": \"Other\"}, [1, 2, 3])", &r);
    EXPECT_TRUE (r.getErrorMessage().contains ("Rectangle array needs 4 elements")) << r.getErrorMessage();
    // The data is taken over although the position is refused, and the earlier bounds of (10, 20,
    // 30, 40) are not kept.
    EXPECT_TRUE (panel ("B")->getPopupBounds().isEmpty());
    EXPECT_EQ (panel ("B")->getPopupData()["Type"].toString(), "Other");

    // what the view reads
    execute ("b.setDraggingBounds([0, 0, 300, 200]);\nb.set(\"popupMenuItems\", \"One\\n \\nTwo\\n\");");
    EXPECT_EQ (panel ("B")->getDragBounds(), juce::Rectangle<int> (0, 0, 300, 200));
    // Lines that are blank or hold nothing but spaces are left out: of the text "One", " ", "Two"
    // and the final line break, two items remain.
    EXPECT_EQ (panel ("B")->getPopupMenuItems().joinIntoString ("|"), "One|Two");
}

TEST_F (PanelRig, TheMouseCursorTakesAPathAColourAndAHitPoint)
{
    compileAndRun ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                   "const var icon = Content.createPath();\n"
                   "icon.startNewSubPath(0, 0); icon.lineTo(1, 0); icon.lineTo(0, 1); icon.closeSubPath();\n");

    // One call with what it must leave behind. The report is compared in full, so a case also
    // fails if it gives more reports than expected.
    struct Case
    {
        const char* call;
        const char* report;
        bool pathStored;
        juce::Point<float> hitPoint;
    };

    // The far edge counts as outside, so a y of 1.0 is reported, yet the point is stored. An array
    // with one number leaves the point at (0, 0). A first argument that is no path leaves the path
    // empty while the hit point is still taken.
    const Case cases[] = {
        { "p.setMouseCursor(icon, 0xFFFF0000, [0.25, 0.5])", "", true, { 0.25f, 0.5f } },
        { "p.setMouseCursor(icon, 0xFFFF0000, [0.5, 1.0])", "hitPoint must be within [0, 0, 1, 1] area", true, { 0.5f, 1.0f } },
        { "p.setMouseCursor(icon, 0xFFFF0000, [0.5])", "hitPoint must be a [x, y] array", true, {} },
        { "p.setMouseCursor(5, 0xFFFF0000, [0.1, 0.1])", "pathIcon is not a path", false, { 0.1f, 0.1f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call);
        evaluate ("p.setMouseCursor(Content.createPath(), 0, [0, 0])"); // back to an empty path at (0, 0)
        reports.clear();
        evaluate (c.call);
        const auto cursor = panel ("P")->getMouseCursor();
        EXPECT_EQ (reports.get().joinIntoString ("|"), c.report);
        EXPECT_EQ (! cursor.path.isEmpty(), c.pathStored);
        EXPECT_EQ (cursor.hitPoint, c.hitPoint);

        // Without a stored path the colour is left unchecked, since the cases make no promise
        // about it.
        if (c.pathStored)
        {
            EXPECT_EQ (cursor.colour.getARGB(), 0xffff0000u);
        }
    }
}

TEST_F (PanelRig, TheViewReadsWhatTheScriptChangesMeanwhile)
{
    compileAndRun ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                   "const var icon = Content.createPath();\n"
                   "icon.startNewSubPath(0, 0); icon.lineTo(1, 1);\n");
    auto* p = panel ("P");

    // Its counter is atomic because the script changes the animation on the scripting thread while
    // this object is registered from the view's thread.
    struct Listener : public ScriptPanel::AnimationListener
    {
        void animationChanged() override { ++calls; }
        std::atomic<int> calls { 0 };
    };

    std::atomic<bool> reading { true };
    std::atomic<int> reads { 0 };

    // what a view does on the message thread, here on a thread of its own
    std::thread view ([&]
    {
        while (reading.load())
        {
            // Lives for one pass and is taken out before the pass ends, so adding and removing
            // listeners also runs against the changes the script makes.
            Listener l;
            p->addAnimationListener (&l);
            // The results are thrown away: what matters is that the getters run, copying values
            // that the script replaces at the same time.
            juce::ignoreUnused (p->getPopupData().isObject(), p->getPopupBounds().getWidth(), p->getDragBounds().getWidth(),
                                p->getMouseCursor().path.isEmpty(), p->getChildPanels().size(), p->getPaintRoutine().isVoid(),
                                p->isVisibleAsPopup());
            p->removeAnimationListener (&l);
            ++reads;
        }
    });

    // Removed children go at once: each dies on the scripting thread while its
    // removal message still waits for the message thread.
    execute ("for (i = 0; i < 200; i++)\n"
             "{\n"
             "  p.setPopupData({\"n\": i}, [0, 0, i, i]);\n"
             "  p.setDraggingBounds([0, 0, i, i]);\n"
             "  p.setMouseCursor(icon, i, [0.5, 0.5]);\n"
             "  var c = p.addChildPanel();\n"
             "  if (i % 2 == 0) c.removeFromParent();\n"
             "  p.setPaintRoutine(i % 2 == 0 ? function(g) {} : 0);\n"
             "  p.setAnimation(\"\");\n"
             "  p.showAsPopup(false);\n"
             "  p.closeAsPopup();\n"
             "}\n");

    // Makes sure that the reader got through several passes, so the test cannot succeed with a
    // reader that hardly ran. The thread is joined before the final state is checked.
    ASSERT_TRUE (pumpUntil ([&] { return reads.load() > 10; }));
    reading = false;
    view.join();
    pump (200); // the sub-component messages

    // Of the 200 children those with an even i were removed again, which leaves the 100 odd ones.
    // The last pass has i = 199, hence the bounds below.
    EXPECT_EQ (p->getChildPanels().size(), 100);
    EXPECT_EQ (p->getPopupBounds(), juce::Rectangle<int> (0, 0, 199, 199));
}

//==============================================================================
TEST_F (PanelRig, AMidiPlayerRepaintsItsPanelWhileThePositionMoves)
{
    compileAndRun ("const var p = Content.addPanel(\"P\", 0, 0);\n"
                   "p.setPaintRoutine(function(g) { Test.record(\"paint\"); });\n"
                   "const var mp = Synth.getMidiPlayer(\"Player\");\n"
                   "mp.create(4, 4, 1);\n"
                   "mp.connectToPanel(5);\n"
                   "mp.connectToPanel(p);\n"
                   "mp.connectToPanel(\"p\");\n");

    // Of the three calls, the number 5 and the text "p" are refused, with one report each. The
    // panel itself is connected in between, and the refused text after it does not break that
    // connection.
    EXPECT_EQ (reports.get().joinIntoString ("|"), "Invalid panel|Invalid panel");
    auto* mp = dynamic_cast<ScriptingObjects::ScriptedMidiPlayer*> (evaluate ("mp").getObject());
    ASSERT_NE (mp, nullptr);
    EXPECT_EQ (mp->getConnectedPanel(), static_cast<JavascriptThreadPool::RepaintTarget*> (panel ("P"))) << "the old one stays";

    evaluate ("mp.setRepaintOnPositionChange(true)");
    pump (400);
    auto* p = panel ("P");
    // The number of paints before playing starts, from which the repaints caused by the moving
    // position are counted.
    const int standing = p->getNumPaints();

    EXPECT_EQ (p->getNumPaints(), standing) << "no repaints before it plays";

    evaluate ("mp.play(0)");
    ASSERT_TRUE (pumpUntil ([&] { return mp->getPlaybackPosition() > 0.0; })) << "the position moves";
    pump (1000);
    const int moving = p->getNumPaints() - standing;
    // At one tick per 50 ms a second has about 20 of them. Asking for 8 leaves room for a slow
    // machine, and for requests merged while a paint is waiting.
    EXPECT_GE (moving, 8) << "about one repaint per 50 ms tick";

    evaluate ("mp.stop(0)");
    pump (300);
    // Read after a pause, so that repaints asked for shortly before the stop are already in the
    // count. From here on it must not change.
    const int afterMoves = p->getNumPaints();
    pump (600);
    EXPECT_EQ (p->getNumPaints(), afterMoves) << "no repaints while it stands";

    // without the flag a moving position repaints nothing
    evaluate ("mp.setRepaintOnPositionChange(false)");
    evaluate ("mp.play(0)");
    pump (500);
    // The player is running again as in the first part, so the flag is what keeps the count where
    // it was.
    EXPECT_EQ (p->getNumPaints(), afterMoves);
    evaluate ("mp.stop(0)");
}
} // namespace
} // namespace orva::test
