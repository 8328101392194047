/*
 * Exercises how the main controller hands work between threads: jobs held for the message thread,
 * calls to modules that may be gone, and the broadcasts about overlay messages, module changes,
 * presets and removals. Tests that need rendering build a RunningEngine; the others use a bare
 * TestController, on which a job can run at once. Work is posted from the message thread or from a
 * std::thread that is joined, then waitFor or pump turns the message loop, and the results are
 * read after that. Where something must happen just once, a further pump follows the wait, so that
 * a late second delivery would show in the count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/core/processors/Processor.h"
#include "engine/presets/UserPresetHandler.h"
#include "tests/engine/core/TestEngine.h"
#include "engine/core/main_controller/MainController.h"
#include "tests/MessageLoop.h"

using namespace orva;
using orva::test::AudioDriver;
using orva::test::TestController;
using KSH = MainController::KillStateHandler;
using DStatus = Dispatchable::Status;

namespace {
void pump (int ms)
{
    orva::test::pump (ms);
}

/** A controller with a droning chain and a driver that renders it; the driver stops first. */
struct RunningEngine
{
    RunningEngine()
    {
        tc->prepareToPlay (44100.0, 256);
        tc->getChain().droneEnabled = true;
        tc->getChain().fadeBlocks = 2;
        driver->start();
        // Waits until more than three loud blocks have been rendered, so a test starts with audio
        // really running. Before the first block a job would run at once instead of being queued.
        EXPECT_TRUE (AudioDriver::waitFor ([&] { return driver->numLoudBlocks.load() > 3; }));
    }

    // The driver renders *tc, so it has to be gone before tc is.
    ~RunningEngine() { driver = nullptr; }

    // Declared before the driver, whose initialiser dereferences tc: members are built in the
    // order of their declaration.
    std::unique_ptr<TestController> tc = std::make_unique<TestController>();
    std::unique_ptr<AudioDriver> driver = std::make_unique<AudioDriver> (*tc);
};

// An empty Dispatchable: the tests need an object that a job can be tied to and that can be
// deleted before the job runs.
struct Target : Dispatchable
{
};
} // namespace

//==============================================================================
TEST (LockFreeDispatcher, AJobPostedWhileSuspendedRunsAfterResumption)
{
    RunningEngine engine;
    auto& tc = engine.tc;
    auto& ksh = tc->getKillStateHandler();
    auto& dispatcher = tc->getLockFreeDispatcher();

    // The ticket holds the engine in suspension until invalidateTicket below. The state reaches
    // Suspended some time after the request, so the test waits for it before it posts.
    const auto ticket = ksh.requestNewTicket();
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return ksh.getState() == KSH::Suspended; }));

    Target target;
    std::atomic<int> runs { 0 }, stateWhenRun { -1 };
    // The post comes from the message thread itself, yet the suspended state sends the job to the
    // queue. The result is false when the job was not finished within the call.
    const bool ranNow = dispatcher.callOnMessageThreadAfterSuspension (&target, [&] (Dispatchable*)
    {
        ++runs;
        stateWhenRun = ksh.getState();
        return DStatus::OK;
    });

    EXPECT_FALSE (ranNow);
    pump (150);
    EXPECT_EQ (runs.load(), 0) << "held back while suspended";

    ksh.invalidateTicket (ticket);
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return runs.load() == 1; }));
    // The job may start only after the engine has left suspension, not merely after the ticket was
    // given back.
    EXPECT_NE (stateWhenRun.load(), (int) KSH::Suspended);
    pump (100);
    EXPECT_EQ (runs.load(), 1);
}

TEST (LockFreeDispatcher, JobsFromWorkersRunOnceOnTheMessageThread)
{
    RunningEngine engine;
    auto& tc = engine.tc;
    auto& dispatcher = tc->getLockFreeDispatcher();

    Target target;
    std::atomic<int> runs { 0 }, onMessageThread { 0 };
    constexpr int numThreads = 4, perThread = 50;

    std::vector<std::thread> posters;

    for (int t = 0; t < numThreads; ++t)
        posters.emplace_back ([&]
        {
            // Off the message thread the call only queues, so each of the 4 * 50 = 200 posts
            // returns false. The jobs refer to locals of the test, which therefore has to wait for
            // them below.
            for (int i = 0; i < perThread; ++i)
                EXPECT_FALSE (dispatcher.callOnMessageThreadAfterSuspension (&target, [&] (Dispatchable*)
                {
                    ++runs;
                    onMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 1 : 0;
                    return DStatus::OK;
                }));
        });

    // The message thread turns no loop while it waits here, so the 200 jobs from four competing
    // threads pile up in the queue before the first one runs.
    for (auto& p : posters)
        p.join();

    ASSERT_TRUE (AudioDriver::waitFor ([&] { return runs.load() == numThreads * perThread; }));
    pump (100);
    EXPECT_EQ (runs.load(), numThreads * perThread);
    EXPECT_EQ (onMessageThread.load(), numThreads * perThread);
}

TEST (LockFreeDispatcher, ResultsOfDirectAndQueuedRuns)
{
    TestController tc;
    auto& dispatcher = tc.getLockFreeDispatcher();
    Target target;

    // Before the first audio block a job runs at once on the message thread.
    int runs = 0;
    // The controller has rendered nothing and the caller is the message thread, so the job runs
    // inside the call and true reports it as done. That makes a plain int enough for the counter.
    EXPECT_TRUE (dispatcher.callOnMessageThreadAfterSuspension (&target, [&] (Dispatchable*) { ++runs; return DStatus::OK; }));
    EXPECT_EQ (runs, 1);

    // Not done yet: runs again from the queue.
    runs = 0;
    // The direct run raises runs to 1 and answers notExecuted, so the call returns false and keeps
    // the job. The run from the queue raises it to 2 and answers OK, which ends it.
    EXPECT_FALSE (dispatcher.callOnMessageThreadAfterSuspension (&target, [&] (Dispatchable*)
    {
        return ++runs == 1 ? DStatus::notExecuted : DStatus::OK;
    }));
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return runs == 2; }));

    // A target deleted before the tick is skipped.
    auto doomed = std::make_unique<Target>();
    bool doomedRan = false;
    // Posted from a worker, because on the message thread the job would run at once, while its
    // target still exists.
    std::thread ([&]
    {
        dispatcher.callOnMessageThreadAfterSuspension (doomed.get(), [&] (Dispatchable*) { doomedRan = true; return DStatus::OK; });
    }).join();
    // The message loop has not turned since the post, so the target goes while its job is still
    // queued.
    doomed = nullptr;
    pump (100);
    EXPECT_FALSE (doomedRan);

    // An aborting job stops the draining for this tick; the rest runs on a later tick.
    std::atomic<int> order { 0 }, laterRanAt { -1 };
    // One worker posts both jobs, which puts the aborting one ahead of the other.
    std::thread ([&]
    {
        // The body throws and returns nothing, so the return type has to be spelled out for the
        // lambda to fit the expected signature.
        dispatcher.callOnMessageThreadAfterSuspension (&target, [&] (Dispatchable*) -> DStatus
        {
            ++order;
            throw MainController::LockFreeDispatcher::AbortSignal();
        });
        dispatcher.callOnMessageThreadAfterSuspension (&target, [&] (Dispatchable*)
        {
            laterRanAt = ++order;
            return DStatus::OK;
        });
    }).join();
    // The aborting job counts order to 1 before it throws and the second job counts it to 2, so a
    // 2 here shows that the first ran once before the second and did not take it down with it.
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return laterRanAt.load() == 2; }));
}

TEST (LockFreeDispatcher, ClearQueueDropsEverything)
{
    TestController tc;
    auto& dispatcher = tc.getLockFreeDispatcher();
    Target target;
    std::atomic<int> runs { 0 };

    // From a worker the ten jobs are queued; posted here they would run at once and leave nothing
    // to clear.
    std::thread ([&]
    {
        for (int i = 0; i < 10; ++i)
            dispatcher.callOnMessageThreadAfterSuspension (&target, [&] (Dispatchable*) { ++runs; return DStatus::OK; });
    }).join();

    // Has to come before the message loop turns again, or the jobs would have run already.
    dispatcher.clearQueue();
    pump (100);
    EXPECT_EQ (runs.load(), 0);
}

TEST (LockFreeDispatcher, ModulesRemovedJustBeforeShutdownAreFreed)
{
    // Counts its own destruction in a counter outside the engine, since the modules go while the
    // engine is being destroyed.
    struct CountedModule : test::TestProcessor
    {
        CountedModule (MainController* mc, std::atomic<int>& d) : TestProcessor (mc, "Removed", 1), deleted (d) {}
        ~CountedModule() override { ++deleted; }
        std::atomic<int>& deleted;
    };

    // Declared before the controller so that it outlives it: the modules' destructors still write
    // to it.
    std::atomic<int> deleted { 0 };
    auto tc = std::make_unique<TestController>();

    // Removed from a worker, the deletion waits for the message thread's
    // dispatcher, which never runs before the engine goes.
    std::thread ([&]
    {
        // The raw pointer is handed over: from here on the removal is responsible for deleting the
        // module. The empty function means there is nothing to run before the deletion.
        tc->removeModuleAsync (new CountedModule (tc.get(), deleted), {});
        tc->removeModuleAsync (new CountedModule (tc.get(), deleted), {});
    }).join();

    EXPECT_EQ (deleted.load(), 0);
    // The queue still holds both deletions, so taking the controller down has to carry them out;
    // otherwise the two modules would leak and the count stay at 0.
    tc = nullptr;
    EXPECT_EQ (deleted.load(), 2);
}

//==============================================================================
TEST (SafeFunctionCall, ResultsForGoneCancelledAndAbortingCalls)
{
    TestController tc;
    bool called = false;
    auto f = [&] (Processor*) { called = true; return SafeFunctionCall::Status::OK; };

    // A call without a processor counts as cancelled, whether it was built empty or with a null
    // pointer. That differs from a processor that existed and was deleted later, which is checked
    // next.
    EXPECT_EQ (SafeFunctionCall().call(), SafeFunctionCall::Status::cancelled);
    EXPECT_EQ (SafeFunctionCall (nullptr, f).call(), SafeFunctionCall::Status::cancelled);

    auto p = std::make_unique<test::TestProcessor> (&tc, "P", 1);
    // Built while the processor is alive; the deletion is noticed when the call is made, not when
    // it is set up.
    SafeFunctionCall forDeleted (p.get(), f);
    p = nullptr;
    EXPECT_EQ (forDeleted.call(), SafeFunctionCall::Status::processorWasDeleted);

    test::TestProcessor waiting (&tc, "W", 1);
    // The object still exists here, but one marked for deletion must no longer be called.
    waiting.setIsWaitingForDeletion();
    EXPECT_EQ (SafeFunctionCall (&waiting, f).call(), SafeFunctionCall::Status::cancelled);
    EXPECT_FALSE (called);

    test::TestProcessor live (&tc, "L", 1);
    EXPECT_EQ (SafeFunctionCall (&live, f).call(), SafeFunctionCall::Status::OK);
    EXPECT_TRUE (called);

    SafeFunctionCall aborting (&live, [] (Processor*) -> SafeFunctionCall::Status
    {
        throw MainController::LockFreeDispatcher::AbortSignal();
    });
    // call() catches the signal and turns it into a status, so the exception does not reach the
    // caller.
    EXPECT_EQ (aborting.call(), SafeFunctionCall::Status::aborted);
}

//==============================================================================
namespace {
struct OverlayListener : OverlayMessageBroadcaster::Listener
{
    void overlayMessageSent (int s, const juce::String& m) override
    {
        ++calls;
        state = s;
        message = m;
    }

    int calls = 0, state = -1;
    juce::String message;
};
} // namespace

TEST (OverlayMessageBroadcaster, MessagesCoalesceAndACustomErrorSticks)
{
    TestController tc;
    OverlayListener l;
    tc.addOverlayListener (&l);
    // Registering the same listener again must not bring it a second call: calls is expected to be
    // 1 after the first delivery.
    tc.addOverlayListener (&l);

    {
        // Destroyed while still registered, so the broadcaster has to pass over it by itself.
        OverlayListener gone;
        tc.addOverlayListener (&gone);
    }

    // Both messages are sent before the loop turns, so they merge into one call that carries the
    // later one, 12 with "second".
    tc.sendOverlayMessage (11, "first");
    std::thread ([&] { tc.sendOverlayMessage (12, "second"); }).join();
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return l.calls > 0; }));
    pump (50);
    EXPECT_EQ (l.calls, 1);
    EXPECT_EQ (l.state, 12);
    EXPECT_EQ (l.message, "second");

    // State 8 holds against the 11 sent after it, whereas 12 replaced 11 above. The pair still
    // costs one call, which takes calls from 1 to 2.
    tc.sendOverlayMessage (8, "broken");
    tc.sendOverlayMessage (11, "warning");
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return l.calls == 2; }));
    pump (50);
    EXPECT_EQ (l.calls, 2);
    EXPECT_EQ (l.state, 8);
    EXPECT_EQ (l.message, "broken");
    EXPECT_EQ (tc.getCurrentOverlayState(), 8);

    tc.removeOverlayListener (&l);
}

//==============================================================================
namespace {
struct ChangeListener : MainController::ProcessorChangeHandler::Listener
{
    // Keeps the bare pointer for comparison only; the module may be gone by the time a test looks
    // at it.
    void onModuleChanged (Processor* p, int kind) override { seen.push_back ({ p, kind }); }
    std::vector<std::pair<Processor*, int>> seen;
};
} // namespace

TEST (ProcessorChangeHandler, TheLastChangeIsDeliveredAndAGoneModuleIsNot)
{
    TestController tc;
    auto& handler = tc.getProcessorChangeHandler();
    ChangeListener l;
    handler.addProcessorChangeListener (&l);

    test::TestProcessor a (&tc, "A", 1), b (&tc, "B", 1);
    handler.sendProcessorChangeMessage (&a, MainController::ProcessorChangeHandler::ProcessorBypassed);
    // Sent before the loop turns, this change takes the place of the one for a, so the listener
    // hears of b alone.
    std::thread ([&] { handler.sendProcessorChangeMessage (&b, MainController::ProcessorChangeHandler::TreeCleared); }).join();
    pump (50);

    ASSERT_EQ (l.seen.size(), 1u);
    EXPECT_EQ (l.seen[0].first, &b);
    // The kind arrives as a plain int; TreeCleared has the value 3.
    EXPECT_EQ (l.seen[0].second, 3);

    auto doomed = std::make_unique<test::TestProcessor> (&tc, "D", 1);
    handler.sendProcessorChangeMessage (doomed.get(), 4);
    doomed = nullptr;
    pump (50);
    EXPECT_EQ (l.seen.size(), 1u) << "a deleted module never reaches the panels";

    handler.removeProcessorChangeListener (&l);
}

//==============================================================================
namespace {
struct PresetListener : MainController::UserPresetHandler::Listener
{
    explicit PresetListener (MainController::UserPresetHandler& h) : handler (h) {}

    void currentPresetChanged (const juce::File& f) override { loaded.push_back (f); }

    void presetListChanged() override
    {
        ++listChanges;

        // Leaves the list while the handler is still walking through it.
        if (removeSelf)
            handler.removeListener (this);
    }

    MainController::UserPresetHandler& handler;
    std::vector<juce::File> loaded;
    int listChanges = 0;
    bool removeSelf = false;
};
} // namespace

TEST (UserPresetHandler, ALoadWhileAudioRunsIsAppliedWhileSuspendedThenListenersHear)
{
    RunningEngine engine;
    auto& tc = engine.tc;
    auto& handler = tc->getUserPresetHandler();
    PresetListener l (handler);
    handler.addListener (&l);
    // Set before the load, since this is the file that the listeners are given once the preset has
    // been applied.
    handler.setCurrentFile (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("x.preset"));

    juce::ValueTree preset ("Preset");
    preset.setProperty ("Name", "Late", nullptr);
    // False because audio is running: the preset is applied later, during a suspension, and not
    // within this call.
    EXPECT_FALSE (handler.loadUserPresetFromValueTree (preset, false));

    ASSERT_TRUE (AudioDriver::waitFor ([&] { return ! l.loaded.empty(); }));
    EXPECT_EQ (l.loaded[0].getFileName(), "x.preset");
    EXPECT_EQ (handler.getLastAppliedPreset()["Name"].toString(), "Late");
    EXPECT_FALSE (tc->getSampleManager().isSamplerRefreshDeferred());
    handler.removeListener (&l);
}

TEST (UserPresetHandler, PresetListWalkSurvivesListenersLeaving)
{
    TestController tc;
    auto& handler = tc.getUserPresetHandler();
    PresetListener first (handler), second (handler), third (handler);
    auto gone = std::make_unique<PresetListener> (handler);

    // With first at index 0 and second at 1, the removal moves second to 0. A walk that simply
    // went on to index 1 would skip it.
    first.removeSelf = true;
    handler.addListener (&first);
    handler.addListener (&second);
    handler.addListener (gone.get());
    handler.addListener (&third);
    // Leaves an entry for a deleted listener between second and third, which the walk has to step
    // over to reach third.
    gone = nullptr;

    // From a worker: delivered on the message thread.
    std::thread ([&] { handler.sendPresetListChanged(); }).join();
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return third.listChanges == 1; }));

    EXPECT_EQ (first.listChanges, 1);
    EXPECT_EQ (second.listChanges, 1) << "the entry that moved into the leaver's index is still called";
    EXPECT_EQ (third.listChanges, 1);
}

//==============================================================================
TEST (ModuleRemoval, TheFunctionRunsSuspendedThenListenersHearAndTheModuleIsDeleted)
{
    struct Watcher : Processor::DeleteListener
    {
        void processorDeleted (Processor* p) override { deleted = p; }
        void childListChanged (bool) override {}
        Processor* deleted = nullptr;
    };

    RunningEngine engine;
    auto& tc = engine.tc;
    auto& ksh = tc->getKillStateHandler();

    auto* module = new test::TestProcessor (tc.get(), "Module", 1);
    // Becomes null when the module is deleted, which is how the test notices the end of the
    // removal without touching the module.
    juce::WeakReference<Processor> ref (module);
    Watcher watcher;
    module->addDeleteListener (&watcher);

    std::atomic<int> stateDuringRemoval { -1 }, kind { -1 };
    // Takes over the module. The function gets its turn before the deletion and records the
    // engine's state and the kind of thread it runs on.
    tc->removeModuleAsync (module, [&] (Processor*)
    {
        stateDuringRemoval = ksh.getState();
        kind = ksh.getCurrentThread();
        return SafeFunctionCall::Status::OK;
    });

    ASSERT_TRUE (AudioDriver::waitFor ([&] { return ref.get() == nullptr; }));
    EXPECT_EQ (stateDuringRemoval.load(), (int) KSH::Suspended);
    EXPECT_EQ (kind.load(), (int) KSH::SampleLoadingThread);
    // Compares addresses only, as the module no longer exists.
    EXPECT_EQ (watcher.deleted, module);
}
