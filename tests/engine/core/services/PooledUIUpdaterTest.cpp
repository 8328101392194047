/*
 * Drives one shared updater and checks what a tick does: it advances the registered timers and
 * delivers the change messages that pooled broadcasters have queued. Many tests call
 * timerCallback() directly, so one call is one tick and counts can be exact; those that start the
 * real timer pump the message loop until a condition holds. A broadcaster is first tied to the
 * updater, then a send leaves it pending until a tick delivers it. The recording helpers run a
 * hook inside their callback, which lets a test change timers, listeners or broadcasters while the
 * updater is still walking them.
 */
#include "tests/MessageLoop.h"
#include "engine/core/services/PooledUIUpdater.h"
#include "engine/core/services/SafeChangeBroadcaster.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace orva
{
namespace
{

using test::pump;
using test::pumpUntil;

// Constructing one with an updater is enough to register it; the tests get ticks without calling
// start() first.
struct CountingTimer : public PooledUIUpdater::SimpleTimer
{
    using SimpleTimer::SimpleTimer;

    void timerCallback() override
    {
        // Counted before the hook runs, so a hook that reads the count already sees the current
        // tick.
        ++ticks;

        if (onTick)
            onTick();
    }

    int ticks = 0;
    std::function<void()> onTick;
};

struct UpdaterRecordingListener : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster* b) override
    {
        ++total;

        // The broadcaster may be gone once this returns, since a hook is allowed to destroy it;
        // nothing here touches b afterwards.
        if (onChange)
            onChange (b);
    }

    int total = 0;
    std::function<void (SafeChangeBroadcaster*)> onChange;
};

struct ProbeTimer : public SuspendableTimer
{
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

//==============================================================================
TEST (SimpleTimers, TickWithTheUpdater)
{
    PooledUIUpdater updater;
    CountingTimer a (&updater), b (&updater);

    // Runs by itself every 30 ms once the updater runs.
    updater.startTimer (30);
    ASSERT_TRUE (pumpUntil ([&] { return a.ticks >= 3; }));
    // Both are advanced in the same walk, so neither can be ahead of the other.
    EXPECT_EQ (a.ticks, b.ticks);

    // Starting twice registers once; a stopped timer no longer ticks.
    updater.stopTimer();
    a.ticks = b.ticks = 0;
    // b is already registered from its constructor. A second entry would make it tick twice per
    // call, giving 8 instead of 4 below.
    b.start();
    a.stop();

    for (int i = 0; i < 4; ++i)
        updater.timerCallback();

    EXPECT_EQ (a.ticks, 0);
    EXPECT_EQ (b.ticks, 4);

    a.start();
    updater.timerCallback();
    EXPECT_EQ (a.ticks, 1);
}

// Depends on timers being visited in registration order: if second came before first, it would
// have ticked once before being stopped.
TEST (SimpleTimers, TimersChangedDuringATick)
{
    PooledUIUpdater updater;
    auto first = std::make_unique<CountingTimer> (&updater);
    auto second = std::make_unique<CountingTimer> (&updater);
    auto third = std::make_unique<CountingTimer> (&updater);
    std::unique_ptr<CountingTimer> added;

    // The first stops the second, destroys the third and starts a new one.
    first->onTick = [&]
    {
        second->stop();
        // Destroys a timer the walk hasn't reached yet. There is no count left to check; the walk
        // simply must not touch it.
        third.reset();
        added = std::make_unique<CountingTimer> (&updater);
    };

    updater.timerCallback();

    EXPECT_EQ (first->ticks, 1);
    EXPECT_EQ (second->ticks, 0);
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (added->ticks, 0);   // registered during the walk: from the next tick on

    // With the hook still set, the next tick would replace added with a fresh timer whose count is
    // 0.
    first->onTick = nullptr;
    updater.timerCallback();
    EXPECT_EQ (added->ticks, 1);
    EXPECT_EQ (second->ticks, 0);
}

TEST (SimpleTimers, OutlivedUpdaterDoesNothing)
{
    auto updater = std::make_unique<PooledUIUpdater>();
    CountingTimer t (updater.get());
    // The timer now outlives its updater, so stop(), start() and its own destructor must all cope
    // with the updater being gone.
    updater.reset();

    t.stop();
    t.start();
    EXPECT_EQ (t.ticks, 0);
}

//==============================================================================
TEST (SuspendableTimers, StateTable)
{
    enum Step { Start30, Start100, Stop, Suspend, Resume };

    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        // False while suspended, even though the interval is kept.
        bool running;
        // -1 stands for a timer that is stopped, as opposed to one that is merely suspended.
        int interval;
    };

    const Case cases[] = {
        { "start while suspended begins on resume", { Suspend, Start100, Resume }, true, 100 },
        { "stop while suspended stays stopped", { Start30, Suspend, Stop, Resume }, false, -1 },
        { "suspend twice, resume once", { Start30, Suspend, Suspend, Resume }, true, 30 },
        { "suspended keeps its interval", { Start30, Suspend }, false, 30 },
        { "resume without suspend changes nothing", { Start30, Resume }, true, 30 },
        { "never started stays stopped", { Suspend, Resume }, false, -1 },
        { "restart while suspended takes the new interval", { Start30, Suspend, Start100, Resume }, true, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProbeTimer t;

        for (auto s : c.steps)
        {
            switch (s)
            {
                case Start30:  t.startTimer (30); break;
                case Start100: t.startTimer (100); break;
                case Stop:     t.stopTimer(); break;
                // Suspension is a state and not a count: two suspends are undone by one resume.
                case Suspend:  t.suspendTimer (true); break;
                case Resume:   t.suspendTimer (false); break;
            }
        }

        EXPECT_EQ (t.isTimerRunning(), c.running);
        EXPECT_EQ (t.getTimerInterval(), c.interval);
    }
}

TEST (SuspendableTimers, SuspendedUpdaterHoldsTimersAndMessagesUntilResumed)
{
    PooledUIUpdater updater;
    CountingTimer timer (&updater);
    SafeChangeBroadcaster b;
    b.enablePooledUpdate (&updater);
    UpdaterRecordingListener l;
    b.addChangeListener (&l);

    updater.startTimer (30);
    ASSERT_TRUE (pumpUntil ([&] { return timer.ticks >= 2; }));

    updater.suspendTimer (true);
    const auto ticksWhenSuspended = timer.ticks;

    // Posted from another thread while suspended: it waits.
    std::thread ([&] { for (int i = 0; i < 10; ++i) b.sendPooledChangeMessage(); }).join();
    // Gives a timer that wrongly kept running the chance to tick; without the wait the next checks
    // would prove nothing.
    pump (200);

    EXPECT_EQ (timer.ticks, ticksWhenSuspended);
    EXPECT_EQ (l.total, 0);
    EXPECT_TRUE (b.isPooledMessagePending());

    // Delivered once, at the first tick after resumption.
    updater.suspendTimer (false);
    ASSERT_TRUE (pumpUntil ([&] { return l.total > 0; }));
    // Only one tick has passed when the message arrives, so delivery didn't need a second one.
    EXPECT_EQ (timer.ticks, ticksWhenSuspended + 1);
    // Waits for at least three ticks since the suspension, so that a duplicate delivery would have
    // shown up. The ten sends must have merged into one.
    ASSERT_TRUE (pumpUntil ([&] { return timer.ticks > ticksWhenSuspended + 2; }));
    EXPECT_EQ (l.total, 1);
}

//==============================================================================
TEST (PooledDelivery, MessagesSentDuringTheDrainArriveInTheSameTick)
{
    PooledUIUpdater updater;
    SafeChangeBroadcaster a, b;
    a.enablePooledUpdate (&updater);
    b.enablePooledUpdate (&updater);
    UpdaterRecordingListener la, lb;
    a.addChangeListener (&la);
    b.addChangeListener (&lb);

    // a's first callback sends a again (its flag is already clear) and b.
    la.onChange = [&] (SafeChangeBroadcaster*)
    {
        // Resends only from the first call. One tick then delivers a, a again and b, giving totals
        // of 2 and 1.
        if (la.total == 1)
        {
            a.sendPooledChangeMessage();
            b.sendPooledChangeMessage();
        }
    };

    a.sendPooledChangeMessage();
    updater.timerCallback();

    EXPECT_EQ (la.total, 2);
    EXPECT_EQ (lb.total, 1);
}

TEST (PooledDelivery, ASelfResendingListenerCannotHoldTheTickForever)
{
    PooledUIUpdater updater;
    SafeChangeBroadcaster b;
    b.enablePooledUpdate (&updater);
    UpdaterRecordingListener l;
    b.addChangeListener (&l);
    // Every delivery queues the next one, so only the updater's limit per tick ends the drain.
    l.onChange = [&] (SafeChangeBroadcaster*) { b.sendPooledChangeMessage(); };

    b.sendPooledChangeMessage();
    updater.timerCallback();
    EXPECT_EQ (l.total, PooledUIUpdater::maxDeliveriesPerTick);

    // The next message waits for the next tick.
    EXPECT_TRUE (b.isPooledMessagePending());
    // Stops the resending, so the one message left over is the last: the limit plus one in total.
    l.onChange = nullptr;
    updater.timerCallback();
    EXPECT_EQ (l.total, PooledUIUpdater::maxDeliveriesPerTick + 1);
}

TEST (PooledDelivery, ListenersAndBroadcastersChangedDuringDelivery)
{
    PooledUIUpdater updater;

    // A listener removed by an earlier one's callback is not called.
    {
        SafeChangeBroadcaster b;
        b.enablePooledUpdate (&updater);
        UpdaterRecordingListener first, second;
        b.addChangeListener (&first);
        b.addChangeListener (&second);
        // Runs while b is still going through its listeners, and relies on first being called
        // before second.
        first.onChange = [&] (SafeChangeBroadcaster*) { b.removeChangeListener (&second); };

        b.sendPooledChangeMessage();
        updater.timerCallback();
        EXPECT_EQ (first.total, 1);
        EXPECT_EQ (second.total, 0);
    }

    // A broadcaster destroyed by a callback tells nobody else, and the queue
    // goes on with the next broadcaster.
    {
        auto doomed = std::make_unique<SafeChangeBroadcaster>();
        SafeChangeBroadcaster other;
        doomed->enablePooledUpdate (&updater);
        other.enablePooledUpdate (&updater);
        UpdaterRecordingListener first, second, otherListener;
        doomed->addChangeListener (&first);
        doomed->addChangeListener (&second);
        other.addChangeListener (&otherListener);
        // Destroys the broadcaster in the middle of its own delivery, which therefore must not use
        // it again after the callback returns.
        first.onChange = [&] (SafeChangeBroadcaster*) { doomed.reset(); };

        doomed->sendPooledChangeMessage();
        other.sendPooledChangeMessage();
        updater.timerCallback();

        EXPECT_EQ (first.total, 1);
        EXPECT_EQ (second.total, 0);
        EXPECT_EQ (otherListener.total, 1);
    }
}

} // namespace
} // namespace orva
