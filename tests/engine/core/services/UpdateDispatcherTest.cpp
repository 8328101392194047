/*
 * Checks the classes that gather update requests from several threads and answer them with one
 * call on a timer tick. Where exact counts matter the tests call timerCallback() themselves;
 * elsewhere they run the message loop and let the real timers fire. The listeners count their
 * calls and how many came off the message thread. Other tests cover cancelling, requests made from
 * inside a callback, and objects destroyed while a request is waiting.
 */
#include "tests/TestHelpers.h"
#include "tests/MessageLoop.h"
#include "engine/core/services/UpdateDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace orva
{
namespace
{

using test::isMessageThread;
using test::pump;
using test::pumpUntil;

using test::runOnThreads;

// Counts its calls and can run a test's own code in each. The inherited constructor takes the
// dispatcher to attach to.
struct DispatchCountingListener : public UpdateDispatcher::Listener
{
    using Listener::Listener;

    void handleAsyncUpdate() override
    {
        ++calls;
        // Counted here and checked at the end of the test, where the total is compared with 0.
        offMessageThread += isMessageThread() ? 0 : 1;

        if (onUpdate)
            onUpdate();
    }

    // A plain int is enough, as the calls are expected on the same thread that reads the count.
    int calls = 0;
    int offMessageThread = 0;
    // Optional extra work for a test, run after the call has been counted.
    std::function<void()> onUpdate;
};

//==============================================================================
TEST (UpdateDispatcher, RequestsBetweenTwoTicksGiveOneCall)
{
    UpdateDispatcher dispatcher (nullptr);
    dispatcher.stopTimer();   // the test drives the ticks

    DispatchCountingListener l (&dispatcher);

    for (int i = 0; i < 100; ++i)
        l.triggerAsyncUpdate();

    // The first tick serves the hundred requests with one call. The second finds nothing left,
    // which shows that serving a request also clears it.
    dispatcher.timerCallback();
    EXPECT_EQ (l.calls, 1);
    dispatcher.timerCallback();
    EXPECT_EQ (l.calls, 1);

    // From several threads at once, for several listeners.
    std::vector<std::unique_ptr<DispatchCountingListener>> listeners;

    for (int i = 0; i < 16; ++i)
        listeners.push_back (std::make_unique<DispatchCountingListener> (&dispatcher));

    // Each listener gets 4 x 200 = 800 requests from competing threads. The tick below counts on
    // the threads having finished, or late requests would be left for another tick.
    runOnThreads (4, [&] (int)
    {
        for (int n = 0; n < 200; ++n)
            for (auto& x : listeners)
                x->triggerAsyncUpdate();
    });

    dispatcher.timerCallback();

    for (auto& x : listeners)
        EXPECT_EQ (x->calls, 1);
}

TEST (UpdateDispatcher, ServesThreadsFromItsOwnTimer)
{
    UpdateDispatcher dispatcher (nullptr);
    std::vector<std::unique_ptr<DispatchCountingListener>> listeners;

    for (int i = 0; i < 8; ++i)
        listeners.push_back (std::make_unique<DispatchCountingListener> (&dispatcher));

    // Shared by the three threads and this one, hence atomic, unlike the listeners' counts.
    std::atomic<bool> stop { false };
    std::atomic<int> triggers { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < 3; ++t)
        threads.emplace_back ([&]
        {
            while (! stop.load())
            {
                for (auto& x : listeners)
                    x->triggerAsyncUpdate();

                // Counts once per round over the listeners, so the total is the number of requests
                // each single listener received.
                ++triggers;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

    // Runs the message loop while the threads keep requesting, so ticks and requests overlap.
    pump (300);
    stop = true;

    // The threads use the listeners and both atomics by reference, so they have to end before
    // those are read for the checks or destroyed.
    for (auto& t : threads)
        t.join();

    // A loaded machine may serve the timer late: wait for every listener's call.
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (auto& x : listeners)
            if (x->calls == 0)
                return false;

        return true;
    }));
    pump (100);

    for (auto& x : listeners)
    {
        EXPECT_GE (x->calls, 1);
        // Fewer calls than requests shows that requests were merged. Equality would mean one call
        // for each request.
        EXPECT_LT (x->calls, triggers.load());
        EXPECT_EQ (x->offMessageThread, 0);
    }
}

TEST (UpdateDispatcher, CancelTable)
{
    enum Step { Trigger, Cancel };

    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        int calls;
    };

    // A cancel withdraws the waiting request but not later ones, so the last step decides: a
    // trigger at the end gives one call, a cancel at the end none.
    const Case cases[] = {
        { "trigger", { Trigger }, 1 },
        { "trigger, cancel", { Trigger, Cancel }, 0 },
        { "trigger, cancel, trigger", { Trigger, Cancel, Trigger }, 1 },
        { "cancel without request, trigger", { Cancel, Trigger }, 1 },
        { "trigger, cancel, trigger, cancel", { Trigger, Cancel, Trigger, Cancel }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UpdateDispatcher dispatcher (nullptr);
        dispatcher.stopTimer();
        DispatchCountingListener l (&dispatcher);

        for (auto s : c.steps)
        {
            if (s == Trigger)
                l.triggerAsyncUpdate();
            else
                l.cancelPendingUpdate();
        }

        dispatcher.timerCallback();
        // A second tick, as a listener queued twice by trigger, cancel, trigger might get its
        // extra call only here.
        dispatcher.timerCallback();
        EXPECT_EQ (l.calls, c.calls);

        // Whatever happened, the listener can be triggered again.
        l.triggerAsyncUpdate();
        dispatcher.timerCallback();
        EXPECT_EQ (l.calls, c.calls + 1);
    }
}

TEST (UpdateDispatcher, ATriggerFromTheCallbackIsServedAtTheNextTick)
{
    UpdateDispatcher dispatcher (nullptr);
    dispatcher.stopTimer();
    DispatchCountingListener l (&dispatcher);
    // Requests again from inside every call. A tick that went on until nothing was waiting would
    // never return.
    l.onUpdate = [&] { l.triggerAsyncUpdate(); };

    l.triggerAsyncUpdate();
    dispatcher.timerCallback();
    EXPECT_EQ (l.calls, 1);
    dispatcher.timerCallback();
    EXPECT_EQ (l.calls, 2);
}

TEST (UpdateDispatcher, GoneListenersAndDispatchers)
{
    // A listener destroyed between request and tick is not called.
    {
        UpdateDispatcher dispatcher (nullptr);
        dispatcher.stopTimer();
        DispatchCountingListener survivor (&dispatcher);
        auto doomed = std::make_unique<DispatchCountingListener> (&dispatcher);
        // Kept outside the listener, whose own count is gone once it is destroyed.
        int doomedCalls = 0;
        doomed->onUpdate = [&] { ++doomedCalls; };

        // Requested before the survivor, so the vanished listener stands ahead of it and must not
        // keep it from being served.
        doomed->triggerAsyncUpdate();
        survivor.triggerAsyncUpdate();
        doomed.reset();
        dispatcher.timerCallback();

        EXPECT_EQ (doomedCalls, 0);
        EXPECT_EQ (survivor.calls, 1);
    }

    // Destroying a dispatcher with queued requests calls none of them; the
    // listeners' later requests go nowhere.
    {
        // Held by pointer so that it can be destroyed before its listener, the reverse of the
        // usual order.
        auto dispatcher = std::make_unique<UpdateDispatcher> (nullptr);
        DispatchCountingListener l (dispatcher.get());
        l.triggerAsyncUpdate();
        dispatcher.reset();
        // This dispatcher's timer was not stopped, so running the loop gives a late tick the
        // chance to show itself.
        pump (100);
        EXPECT_EQ (l.calls, 0);

        // The listener now has no dispatcher, and both requesting and cancelling must cope with
        // that.
        l.triggerAsyncUpdate();
        l.cancelPendingUpdate();
        l.triggerAsyncUpdate();
        pump (50);
        EXPECT_EQ (l.calls, 0);
    }
}

//==============================================================================
struct CountingAsyncUpdater : public LockfreeAsyncUpdater
{
    void handleAsyncUpdate() override
    {
        ++calls;
        offMessageThread += isMessageThread() ? 0 : 1;
    }

    int calls = 0;
    int offMessageThread = 0;
};

TEST (LockfreeAsyncUpdater, TriggersBetweenTwoTicksGiveOneCall)
{
    // Takes no dispatcher and has no tick the test calls by hand, so this test has to run the
    // message loop.
    CountingAsyncUpdater u;
    pump (100);
    EXPECT_EQ (u.calls, 0);

    runOnThreads (2, [&] (int) { for (int i = 0; i < 1000; ++i) u.triggerAsyncUpdate(); });
    ASSERT_TRUE (pumpUntil ([&] { return u.calls > 0; }));
    // More time after the first call, in which a second one for the same 2000 triggers would show
    // up.
    pump (100);
    EXPECT_EQ (u.calls, 1);
    EXPECT_EQ (u.offMessageThread, 0);

    // Suspended: triggers wait in the flag and are served once on resumption.
    u.suspendTimer (true);
    runOnThreads (2, [&] (int) { for (int i = 0; i < 100; ++i) u.triggerAsyncUpdate(); });
    pump (150);
    EXPECT_EQ (u.calls, 1);

    u.suspendTimer (false);
    // The 200 triggers made while suspended add a single call to the earlier one.
    ASSERT_TRUE (pumpUntil ([&] { return u.calls > 1; }));
    pump (100);
    EXPECT_EQ (u.calls, 2);
}

TEST (LockfreeAsyncUpdater, DestroyedWithATriggerPendingCallsNothing)
{
    // Lives outside the updater, which refers to it, so it can still be read after the updater is
    // gone.
    int callsAfterDestruction = 0;

    struct Flagging : public LockfreeAsyncUpdater
    {
        explicit Flagging (int& c) : counter (c) {}
        void handleAsyncUpdate() override { ++counter; }
        int& counter;
    };

    {
        Flagging u (callsAfterDestruction);
        u.triggerAsyncUpdate();
    }

    pump (100);
    EXPECT_EQ (callsAfterDestruction, 0);
}

//==============================================================================
TEST (LockFreeUpdater, RunsItsFunctionOncePerTick)
{
    // Declared before the object that gets a pointer to it, so that it is destroyed last. The test
    // calls its ticks by hand until it starts the timer.
    PooledUIUpdater updater;
    LockFreeUpdater u (&updater);

    // Without a function a trigger does nothing.
    u.sendPooledChangeMessage();
    updater.timerCallback();

    int calls = 0;
    int offMessageThread = 0;
    u.setFunction ([&]
    {
        ++calls;
        offMessageThread += isMessageThread() ? 0 : 1;
    });

    runOnThreads (4, [&] (int) { for (int i = 0; i < 500; ++i) u.sendPooledChangeMessage(); });
    updater.timerCallback();
    // Must find nothing to do: the 2000 messages were used up by the tick before.
    updater.timerCallback();
    EXPECT_EQ (calls, 1);

    // With the real 30 ms timer.
    updater.startTimer (30);
    runOnThreads (2, [&] (int) { for (int i = 0; i < 500; ++i) u.sendPooledChangeMessage(); });
    // The count goes on from the 1 reached by hand, so these 1000 messages may add only one.
    ASSERT_TRUE (pumpUntil ([&] { return calls == 2; }));
    pump (100);
    EXPECT_EQ (calls, 2);
    EXPECT_EQ (offMessageThread, 0);
}

TEST (LockFreeUpdater, DestroyedWhileQueuedRunsNothing)
{
    PooledUIUpdater updater;
    int calls = 0;

    {
        LockFreeUpdater u (&updater);
        u.setFunction ([&] { ++calls; });
        u.sendPooledChangeMessage();
    }

    // The tick comes after the queued object is gone, so its destructor must have withdrawn it
    // from the updater.
    updater.timerCallback();
    EXPECT_EQ (calls, 0);
}

} // namespace
} // namespace orva
