// The script's Timer object in a scripted MIDI processor of a rendered
// engine: its set-up and errors, ticks that reach the callback on the
// scripting thread, merged ticks behind a slow callback, a failing callback,
// timers released or gone with their processor while they tick, and the
// refusals of a note callback. Waits are on conditions with generous bounds;
// counts, never times, are compared.

#include "engine/scripting/api/objects/TimerObject.h"
#include "tests/MessageLoop.h"
#include "tests/engine/scripting/NoteOnRefusals.h"
#include "tests/engine/scripting/ReportCatcher.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace orva
{
namespace timer_object_test
{

using test::Script;
using ScriptingObjects::TimerObject;

/** Probe.record(tag) counts the call and whether it ran on the scripting
    thread; Probe.block() waits, on its first call only, until the test opens it. */
struct Probe : public ApiClass
{
    // The id is fixed at construction, so record() compares against a constant and needs no access
    // to the pool.
    explicit Probe (juce::Thread::ThreadID scripting) : ApiClass (0), scriptingThread (scripting)
    {
        addFunction1 ("record", notOnAudioThread, [] (ApiClass* a, juce::var tag)
        {
            auto& p = *static_cast<Probe*> (a);
            // The tags grow on the thread that runs the script while the test polls count() from
            // its own, so both sides take the same mutex.
            const std::lock_guard<std::mutex> l (p.lock);
            p.tags.add (tag.toString());

            // A call on a wrong thread is counted, not asserted here; the test reads the sum
            // through numOffThread() once enough calls came in.
            if (juce::Thread::getCurrentThreadId() != p.scriptingThread)
                ++p.offThread;

            return juce::var();
        });

        addFunction ("block", notOnAudioThread, [] (ApiClass* a)
        {
            auto& p = *static_cast<Probe*> (a);
            std::unique_lock<std::mutex> l (p.lock);

            // Nothing resets the flag, so a callback that calls block() in each run holds its
            // thread in the first run and passes straight through in the later ones.
            if (p.blockedOnce)
                return juce::var();

            p.blockedOnce = true;
            p.blocking = true;
            p.wake.notify_all();
            // The wait gives up the mutex, which lets isBlocking() and open() in while the script
            // thread is held. The predicate covers an open() that came first and spurious
            // wake-ups; the bound of 30 seconds frees the thread if a test ends early and never
            // opens it.
            p.wake.wait_for (l, std::chrono::seconds (30), [&] { return p.opened; });
            p.blocking = false;
            return juce::var();
        });
    }

    juce::Identifier objectTypeId() const override { return "Probe"; }

    int count (const juce::String& tag) const
    {
        const std::lock_guard<std::mutex> l (lock);
        int n = 0;

        for (auto& t : tags)
            n += t == tag ? 1 : 0;

        return n;
    }

    int numOffThread() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return offThread;
    }

    bool isBlocking() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return blocking;
    }

    void open()
    {
        {
            // Set under the mutex, or the change could fall between the predicate's check and the
            // start of the wait, and the notification would be lost. The inner block ends before
            // notify_all(), so the woken thread doesn't find the mutex still taken.
            const std::lock_guard<std::mutex> l (lock);
            opened = true;
        }

        wake.notify_all();
    }

    const juce::Thread::ThreadID scriptingThread;
    // Mutable because the const readers lock it too.
    mutable std::mutex lock;
    std::condition_variable wake;
    juce::StringArray tags;
    int offThread = 0;
    bool blockedOnce = false, blocking = false, opened = false;
};

class ProbedProcessor : public JavascriptMidiProcessor
{
public:
    using JavascriptMidiProcessor::JavascriptMidiProcessor;

    void registerApiClasses() override
    {
        // The base registers its own classes first; the probe is added to the same engine.
        JavascriptMidiProcessor::registerApiClasses();

        // Made on the first call and kept for later ones, so the counts carry over when a
        // recompilation registers the classes again. Tests that compare counts before and after a
        // compilation depend on this.
        if (probe == nullptr)
            probe = new Probe (JavascriptThreadPool::of (*getMainController()).getScriptingThreadId());

        getScriptEngine()->addApiClass (probe.get());
    }

    // Counted, so a test can take a second reference and go on reading the counts after the
    // processor is gone.
    juce::ReferenceCountedObjectPtr<Probe> probe;
};

struct TimerRig : public test::ScriptMidiRig
{
    // The returned pointer is for use while the processor is in the chain; after the handler's
    // remove() it must not be touched.
    ProbedProcessor* addProbed (const juce::String& id)
    {
        auto* p = new ProbedProcessor (&controller, id);
        p->setOwnerSynth (synth);
        synth->getMidiProcessorChain()->getHandler()->add (p, nullptr);
        return p;
    }

    // addProbed() can run in the initialiser list because it uses the controller and synth of the
    // base rig, which is complete by then.
    TimerRig() : probed (addProbed ("Timers")) { render (2); }

    void run (const Script& s)
    {
        const auto r = compile (probed, s);
        // A failed ASSERT returns from this helper and not from the test, so the test's next lines
        // still run after a script that didn't compile.
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    }

    /** The script's timer "t" (the object lives while the script holds it). */
    TimerObject* timer (const juce::String& name = "t")
    {
        // The var from evaluateIn() ends with this statement, so the raw pointer is kept valid by
        // the script's own variable, not by the caller. The cast gives null when the name holds
        // something else.
        return dynamic_cast<TimerObject*> (evaluateIn (probed, name).getObject());
    }

    /** Returns once every low-priority task queued before it ran. */
    void drainLowPriorityQueue()
    {
        // The job is a marker at the end of the queue: when its flag is set, timer tasks queued
        // earlier have had their turn. The flag is atomic because the job sets it on the scripting
        // thread while this thread polls it.
        std::atomic<bool> ran { false };
        const auto r = JavascriptThreadPool::of (controller).addJob (JavascriptThreadPool::Task::LowPriorityCallbackExecution, probed,
                                                                     [&] (Processor&) { ran = true; return juce::Result::ok(); });
        // A refused job would never set the flag, so that is told apart from a wait that ran out.
        ASSERT_NE (r, JavascriptThreadPool::CallResult::refused);
        ASSERT_TRUE (test::pumpUntil ([&] { return ran.load(); }));
    }

    Probe& probe() { return *probed->probe; }

    ProbedProcessor* probed;
};

//==============================================================================
TEST_F (TimerRig, SetUpErrorsEndTheStatementWithTheirText)
{
    struct Case
    {
        const char* statement;
        const char* error; // empty: no error
    };

    // 10 is refused and 11 accepted, which pins the limit from both sides. A negative number and a
    // text that is no number end in the same message as a period that is too short.
    const Case cases[] = {
        { "t.startTimer(10);", "Go easy on the timer" },
        { "t.startTimer(-5);", "Go easy on the timer" },
        { "t.startTimer(\"abc\");", "Go easy on the timer" },
        { "t.setTimerCallback(5);", "You need to pass in a function for the timer callback" },
        { "t.setTimerCallback(\"f\");", "You need to pass in a function for the timer callback" },
        { "t.startTimer(11);", "" },
        { "t.setTimerCallback(function() {});", "" },
    };

    for (auto& c : cases)
    {
        // Each case compiles a whole script with its own "t", so a timer started or a callback set
        // by one case doesn't reach the next.
        const auto r = compile (probed, Script (juce::String ("const var t = Engine.createTimerObject();\n") + c.statement
                                                + "\nreg after = 1;\n"));
        const juce::String expected (c.error);

        if (expected.isEmpty())
        {
            EXPECT_TRUE (r.r.wasOk()) << c.statement << ": " << r.r.getErrorMessage();
        }
        else
        {
            EXPECT_TRUE (r.r.failed()) << c.statement;
            // Tested with contains(), which leaves room for other text around the message.
            EXPECT_TRUE (r.r.getErrorMessage().contains (expected)) << c.statement << ": " << r.r.getErrorMessage();
        }
    }

    // 11 ms is the shortest period; a new timer is stopped and exists.
    run (Script ("const var t = Engine.createTimerObject();\nconst var u = Engine.createTimerObject();\n"
                 "t.startTimer(11);\nreg e = u.exists();\n"));
    ASSERT_NE (timer(), nullptr);
    EXPECT_TRUE (timer()->isTimerRunning());
    EXPECT_EQ (timer()->getTimerInterval(), 11);
    EXPECT_FALSE (timer ("u")->isTimerRunning());
    EXPECT_TRUE ((bool) evaluateIn (probed, "e"));
    EXPECT_TRUE ((bool) evaluateIn (probed, "t.exists()"));
    evaluateIn (probed, "t.stopTimer()");
    EXPECT_FALSE (timer()->isTimerRunning());
}

TEST_F (TimerRig, TicksRunTheCallbackOnTheScriptingThreadUntilStopped)
{
    // Three ways to set up: "t" has a function given to the setter, "u" an inline function
    // assigned to its callback property, and "idle" has none. "t" records "tick" only if "this"
    // inside the callback answers exists() with true, otherwise "no".
    run (Script ("const var t = Engine.createTimerObject();\n"
                 "t.setTimerCallback(function() { Probe.record(this.exists() ? \"tick\" : \"no\"); });\n"
                 "const var u = Engine.createTimerObject();\n"
                 "inline function onU() { Probe.record(\"inline\"); }\n"
                 "u.callback = onU;\n"
                 "const var idle = Engine.createTimerObject();\n"
                 "t.startTimer(15);\nu.startTimer(15);\nidle.startTimer(15);\n"));

    ASSERT_TRUE (test::pumpUntil ([&] { return probe().count ("tick") >= 3 && probe().count ("inline") >= 3; }));
    EXPECT_EQ (probe().numOffThread(), 0);
    EXPECT_EQ (probe().count ("no"), 0);

    // A timer without a callback ticks but queues nothing.
    EXPECT_GT (timer ("idle")->getNumTicks(), 0);
    EXPECT_EQ (timer ("idle")->getNumQueuedTasks(), 0);

    // Stopped: a task queued before still runs, then nothing more.
    evaluateIn (probed, "t.stopTimer()");
    evaluateIn (probed, "u.stopTimer()");
    drainLowPriorityQueue();
    // Read after the drain, since a task queued before the stop may still add one run.
    const int ticks = probe().count ("tick"), inlineTicks = probe().count ("inline");
    test::pump (150);
    // A task queued wrongly during the pump would still be waiting; draining again brings it to
    // the probe before the counts are compared.
    drainLowPriorityQueue();
    EXPECT_EQ (probe().count ("tick"), ticks);
    EXPECT_EQ (probe().count ("inline"), inlineTicks);
    EXPECT_FALSE (timer()->isTimerRunning());

    // And started again.
    evaluateIn (probed, "t.startTimer(12);");
    ASSERT_TRUE (test::pumpUntil ([&] { return probe().count ("tick") >= ticks + 2; }));
    EXPECT_EQ (probe().numOffThread(), 0);
}

TEST_F (TimerRig, ASlowCallbackLeavesAtMostOnePendingTick)
{
    run (Script ("const var t = Engine.createTimerObject();\n"
                 "t.setTimerCallback(function() { Probe.record(\"run\"); Probe.block(); });\n"
                 "t.startTimer(20);\n"));

    // Fetched before the callback blocks. From then on the test asks the C++ object directly,
    // because evaluating "t" would need the script that the callback is holding.
    auto* t = timer();
    ASSERT_NE (t, nullptr);

    // The first run holds the scripting thread while the ticks go on.
    ASSERT_TRUE (test::pumpUntil ([&] { return probe().isBlocking(); }));
    const int ticksBefore = t->getNumTicks();
    // The ticks are counted even when they queue nothing, so twelve more of them prove that the
    // timer kept going behind the blocked run.
    ASSERT_TRUE (test::pumpUntil ([&] { return t->getNumTicks() >= ticksBefore + 12; }));

    EXPECT_TRUE (t->hasPendingTask());
    // The first task is running and no longer pending, so the next tick queues a second one. The
    // ticks after that find it pending and merge into it: the count stays at 2 however many ticks
    // follow.
    EXPECT_EQ (t->getNumQueuedTasks(), 2) << "the running task and one waiting";

    // Stopped before the probe opens, or a tick after the second task starts could queue a third
    // and make the expected 2 runs uncertain. The waiting task still calls the callback, and its
    // block() returns at once.
    t->stopTimer();
    probe().open();
    drainLowPriorityQueue();

    EXPECT_EQ (probe().count ("run"), 2);
    EXPECT_FALSE (t->hasPendingTask());
}

TEST_F (TimerRig, AFailingCallbackStopsItsTimerUntilStartedAgain)
{
    // The first run is held until a tick has queued the next one, then fails:
    // the run queued meanwhile calls nothing.
    run (Script ("const var t = Engine.createTimerObject();\n"
                 "t.setTimerCallback(function() { Probe.record(\"run\"); Probe.block(); this.startTimer(5); });\n"
                 "const var other = Engine.createTimerObject();\n"
                 "other.setTimerCallback(function() { Probe.record(\"other\"); });\n"
                 "other.startTimer(15);\n"));

    // Found before it runs: the script can't be asked while its run is held.
    auto* t = timer();
    ASSERT_NE (t, nullptr);
    evaluateIn (probed, "t.startTimer(15);");

    ASSERT_TRUE (test::pumpUntil ([&] { return probe().isBlocking(); }));
    // With the first run still held, a pending task can only be the next one, which is the task
    // that must call nothing later.
    ASSERT_TRUE (test::pumpUntil ([&] { return t->hasPendingTask(); }));
    probe().open();

    ASSERT_TRUE (test::pumpUntil ([&] { return ! t->isTimerRunning(); }));
    drainLowPriorityQueue();
    // Unlike after a plain stopTimer(), where the waiting task still runs the callback, the
    // failure makes it do nothing: 1 run and not 2.
    EXPECT_EQ (probe().count ("run"), 1);

    // The other timer goes on.
    const int others = probe().count ("other");
    ASSERT_TRUE (test::pumpUntil ([&] { return probe().count ("other") >= others + 2; }));
    EXPECT_EQ (probe().count ("run"), 1);

    evaluateIn (probed, "t.startTimer(15);");
    // The restarted timer runs the callback once more. block() passes through this time,
    // startTimer(5) fails again, and the timer is stopped with the count at 2.
    ASSERT_TRUE (test::pumpUntil ([&] { return probe().count ("run") == 2 && ! timer()->isTimerRunning(); }));
}

TEST_F (TimerRig, AReleasedTimerStopsAndItsQueuedTaskCallsNothing)
{
    run (Script ("const var t = Engine.createTimerObject();\n"
                 "t.setTimerCallback(function() { Probe.record(\"run\"); });\n"
                 "t.startTimer(15);\n"));

    ASSERT_TRUE (test::pumpUntil ([&] { return probe().count ("run") >= 1; }));

    {
        // Holding the script lock keeps the next task waiting while the
        // recompilation releases the timer on this thread.
        const juce::ScopedLock sl (JavascriptThreadPool::of (controller).getLock());
        auto* t = timer();
        ASSERT_NE (t, nullptr);
        ASSERT_TRUE (test::pumpUntil ([&] { return t->hasPendingTask(); }));
        // The new script has no "t", so the timer loses the script's reference while its task is
        // still waiting. The local pointer must not be used after this.
        run (Script ("reg nothing = 0;\n"));
    }

    // Read before the drain, not after it as for a stopped timer: here the task that was waiting
    // must not record a run either.
    const int runs = probe().count ("run");
    drainLowPriorityQueue();
    test::pump (150);
    drainLowPriorityQueue();
    EXPECT_EQ (probe().count ("run"), runs);
}

TEST_F (TimerRig, TimersReleasedOnTheScriptingThreadOrWithTheirProcessorStop)
{
    // Recompiled on the scripting thread while the timer ticks here.
    run (Script ("const var t = Engine.createTimerObject();\n"
                 "t.setTimerCallback(function() { Probe.record(\"run\"); });\n"
                 "t.startTimer(11);\n"));
    ASSERT_TRUE (test::pumpUntil ([&] { return probe().count ("run") >= 2; }));

    // The compilation happens inside a job, so the release takes place on the scripting thread
    // while this thread pumps the messages that make the timer tick.
    std::atomic<bool> compiled { false };
    ASSERT_NE (JavascriptThreadPool::of (controller).addJob (JavascriptThreadPool::Task::LowPriorityCallbackExecution, probed, [&] (Processor&)
    {
        // An EXPECT, because a failed ASSERT returns void and this lambda has to return a Result.
        EXPECT_TRUE (compile (probed, Script ("reg nothing = 0;\n")).r.wasOk());
        compiled = true;
        return juce::Result::ok();
    }), JavascriptThreadPool::CallResult::refused);
    ASSERT_TRUE (test::pumpUntil ([&] { return compiled.load(); }));

    drainLowPriorityQueue();
    int runs = probe().count ("run");
    test::pump (150);
    drainLowPriorityQueue();
    EXPECT_EQ (probe().count ("run"), runs);

    // A second processor goes while its timer ticks with a task queued.
    auto* doomed = addProbed ("Doomed");
    ASSERT_TRUE (compile (doomed, Script ("const var t = Engine.createTimerObject();\n"
                                          "t.setTimerCallback(function() { Probe.record(\"doomed\"); });\n"
                                          "t.startTimer(11);\n")).r.wasOk());
    // The second processor has its own probe. This reference keeps it readable after the
    // processor, and the member that held it, are gone.
    juce::ReferenceCountedObjectPtr<Probe> doomedProbe (doomed->probe);
    ASSERT_TRUE (test::pumpUntil ([&] { return doomedProbe->count ("doomed") >= 2; }));

    {
        // Held until the processor is removed, so the pending task seen below can't start in
        // between.
        const juce::ScopedLock sl (JavascriptThreadPool::of (controller).getLock());
        auto* t = dynamic_cast<TimerObject*> (evaluateIn (doomed, "t").getObject());
        ASSERT_NE (t, nullptr);
        ASSERT_TRUE (test::pumpUntil ([&] { return t->hasPendingTask(); }));
        // From here on neither "doomed" nor "t" may be used; the checks below go through the
        // probe's own reference, and the drain queues its job for the other processor.
        synth->getMidiProcessorChain()->getHandler()->remove (doomed, true);
    }

    drainLowPriorityQueue();
    runs = doomedProbe->count ("doomed");
    test::pump (150);
    drainLowPriorityQueue();
    EXPECT_EQ (doomedProbe->count ("doomed"), runs);
}

TEST_F (TimerRig, SetUpIsRefusedInANoteCallback)
{
    test::ReportCatcher reports;
    // The refused statements name "t" and "f", so the script below has to declare both, or they
    // would fail for an unknown name instead.
    const test::NoteOnRefusals refusals ({ "Engine.createTimerObject()", "t.setTimerCallback(f)", "t.startTimer(50)", "t.stopTimer()" },
                                         { { "t", "Timer" } });
    run (Script ("const var t = Engine.createTimerObject();\n"
                 "inline function f() { Probe.record(\"run\"); }\n"
                 "reg e = false;\n" + refusals.onInit(),
                 refusals.onNoteOn() + "e = t.exists();\n"));

    // Drops what was reported up to here, so the check sees the reports of the note alone.
    test::ReportCatcher::clear();
    playNote (60, 0, 100, 1);
    refusals.check ([this] (const juce::String& x) { return evaluateIn (probed, x); }, test::ReportCatcher::get(),
                    test::NoteOnRefusals::OtherReports::none);

    // "e" starts as false and is set after the refused statements in the note callback. True
    // therefore shows that the callback went on past the refusals and that exists() is allowed
    // there.
    EXPECT_TRUE ((bool) evaluateIn (probed, "e"));
    EXPECT_FALSE (timer()->isTimerRunning());
    // The refused setter must have left no trace: the callback is still unset, not replaced by
    // "f".
    const auto callback = evaluateIn (probed, "t.callback");
    EXPECT_TRUE (callback.isVoid() || callback.isUndefined());
    test::pump (100);
    EXPECT_EQ (probe().count ("run"), 0);
}

} // namespace timer_object_test
} // namespace orva
