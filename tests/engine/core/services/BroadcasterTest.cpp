#include "tests/TestHelpers.h"
#include "tests/MessageLoop.h"
#include "engine/core/services/SafeChangeBroadcaster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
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

// Counts callbacks per broadcaster; only ever touched on the message thread.
struct RecordingListener : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster* b) override
    {
        ++calls[b];
        ++total;
        offMessageThread += isMessageThread() ? 0 : 1;

        if (onChange)
            onChange (b);
    }

    int callsFor (SafeChangeBroadcaster* b) const
    {
        auto it = calls.find (b);
        return it == calls.end() ? 0 : it->second;
    }

    std::map<SafeChangeBroadcaster*, int> calls;
    int total = 0;
    int offMessageThread = 0;
    std::function<void (SafeChangeBroadcaster*)> onChange;
};

// Counts the updater's ticks (simple timers run at the start of every tick).
struct TickCounter : public PooledUIUpdater::SimpleTimer
{
    using SimpleTimer::SimpleTimer;
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

// Runs a function on several threads at once, each as often as it can until stopped.
struct Posters
{
    Posters (int numThreads, std::function<void (int threadIndex)> post)
    {
        for (int t = 0; t < numThreads; ++t)
            threads.emplace_back ([this, t, post]
            {
                while (! stopFlag.load())
                {
                    post (t);
                    ++posts;
                    std::this_thread::sleep_for (std::chrono::microseconds (100));
                }
            });
    }

    ~Posters() { stop(); }

    void stop()
    {
        stopFlag = true;

        for (auto& t : threads)
            if (t.joinable())
                t.join();
    }

    std::atomic<bool> stopFlag { false };
    std::atomic<int> posts { 0 };
    std::vector<std::thread> threads;
};

using test::runOnThreads;

//==============================================================================
TEST (PooledChangeMessages, PostsFromSeveralThreadsArriveCoalescedAtTheTicks)
{
    PooledUIUpdater updater;
    TickCounter tickCounter (&updater);

    constexpr int numBroadcasters = 8;
    std::vector<std::unique_ptr<SafeChangeBroadcaster>> broadcasters;
    RecordingListener first, second;

    // The tick in which each broadcaster was delivered, per round.
    std::map<SafeChangeBroadcaster*, int> deliveryTick;
    first.onChange = [&] (SafeChangeBroadcaster* b) { deliveryTick[b] = tickCounter.ticks; };

    for (int i = 0; i < numBroadcasters; ++i)
    {
        broadcasters.push_back (std::make_unique<SafeChangeBroadcaster> ("b" + juce::String (i)));
        broadcasters.back()->enablePooledUpdate (&updater);
        broadcasters.back()->addChangeListener (&first);
        broadcasters.back()->addChangeListener (&second);
    }

    updater.startTimer (30);

    // Bursts: while the message thread is busy here, four threads post every
    // broadcaster 200 times; the next tick delivers each one once.
    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE (round);

        runOnThreads (4, [&] (int)
        {
            for (int n = 0; n < 200; ++n)
                for (auto& b : broadcasters)
                    b->sendPooledChangeMessage();
        });

        const auto ticksBefore = tickCounter.ticks;
        ASSERT_TRUE (pumpUntil ([&] { return first.total == round * numBroadcasters; }));
        pump (100);

        for (auto& b : broadcasters)
        {
            EXPECT_EQ (first.callsFor (b.get()), round);
            EXPECT_EQ (second.callsFor (b.get()), round);
            EXPECT_FALSE (b->isPooledMessagePending());

            // All in one tick: the first after the burst.
            EXPECT_EQ (deliveryTick[b.get()], ticksBefore + 1);
        }
    }

    // Continuous posting while the ticks run: every broadcaster keeps
    // arriving, far less often than it is posted.
    first.calls.clear();
    const auto ticksBefore = tickCounter.ticks;

    {
        Posters posters (4, [&] (int t)
        {
            for (int i = t; i < numBroadcasters; i += 2)
                broadcasters[(size_t) i]->sendPooledChangeMessage();
        });

        // Ticks keep coming while the posters run (however slowly a loaded
        // machine serves the timer), and every broadcaster is delivered.
        pump (400);
        EXPECT_TRUE (pumpUntil ([&] { return tickCounter.ticks - ticksBefore >= 3; }));
        posters.stop();
        ASSERT_TRUE (pumpUntil ([&]
        {
            for (auto& b : broadcasters)
                if (first.callsFor (b.get()) == 0)
                    return false;

            return true;
        }));

        for (auto& b : broadcasters)
        {
            // A post made after a tick cleared the flag may queue one more
            // delivery in the same tick, so only the ratio is fixed.
            EXPECT_GE (first.callsFor (b.get()), 1);
            EXPECT_LT (first.callsFor (b.get()), posters.posts.load() / 4);
        }
    }

    EXPECT_EQ (first.offMessageThread, 0);
    EXPECT_EQ (second.offMessageThread, 0);
}

TEST (PooledChangeMessages, WithoutUpdaterNothingIsSentAndNothingStaysPending)
{
    PooledUIUpdater updater;
    SafeChangeBroadcaster b;
    RecordingListener l;
    b.addChangeListener (&l);

    b.sendPooledChangeMessage();
    b.sendPooledChangeMessage();
    EXPECT_FALSE (b.isPooledMessagePending());
    updater.timerCallback();
    EXPECT_EQ (l.total, 0);

    // Had the flag stayed set, this send would be swallowed.
    b.enablePooledUpdate (&updater);
    b.sendPooledChangeMessage();
    updater.timerCallback();
    EXPECT_EQ (l.total, 1);

    // An updater that is gone drops the send the same way.
    {
        PooledUIUpdater shortLived;
        b.enablePooledUpdate (&shortLived);
    }

    b.sendPooledChangeMessage();
    EXPECT_FALSE (b.isPooledMessagePending());
}

TEST (PooledChangeMessages, GoneListenersAndBroadcastersAreSkipped)
{
    PooledUIUpdater updater;

    // A listener destroyed after the send and before the tick is not called;
    // the others are.
    {
        SafeChangeBroadcaster b;
        b.enablePooledUpdate (&updater);
        RecordingListener before, after;
        auto doomed = std::make_unique<RecordingListener>();
        b.addChangeListener (&before);
        b.addChangeListener (doomed.get());
        b.addChangeListener (&after);

        b.sendPooledChangeMessage();
        doomed.reset();
        updater.timerCallback();

        EXPECT_EQ (before.total, 1);
        EXPECT_EQ (after.total, 1);
    }

    // A broadcaster destroyed while its message is queued causes no callback.
    {
        RecordingListener l;
        auto b = std::make_unique<SafeChangeBroadcaster>();
        b->enablePooledUpdate (&updater);
        b->addChangeListener (&l);

        b->sendPooledChangeMessage();
        b.reset();
        updater.timerCallback();

        EXPECT_EQ (l.total, 0);
    }
}

TEST (PooledChangeMessages, AFullQueueDropsTheMessageWithoutLeavingItPending)
{
    PooledUIUpdater updater;
    RecordingListener l;

    // More broadcasters than the queue holds, all pending at once.
    constexpr int numBroadcasters = PooledUIUpdater::queueCapacity + 2000;
    std::vector<std::unique_ptr<SafeChangeBroadcaster>> broadcasters;

    for (int i = 0; i < numBroadcasters; ++i)
    {
        broadcasters.push_back (std::make_unique<SafeChangeBroadcaster>());
        broadcasters.back()->enablePooledUpdate (&updater);
        broadcasters.back()->addChangeListener (&l);
    }

    for (auto& b : broadcasters)
        b->sendPooledChangeMessage();

    int numPending = 0;

    for (auto& b : broadcasters)
        numPending += b->isPooledMessagePending() ? 1 : 0;

    EXPECT_GE (numPending, PooledUIUpdater::queueCapacity);
    EXPECT_LT (numPending, numBroadcasters);

    // One tick delivers at most its limit; the rest waits for the next.
    updater.timerCallback();
    EXPECT_EQ (l.total, PooledUIUpdater::maxDeliveriesPerTick);
    updater.timerCallback();
    EXPECT_EQ (l.total, numPending);

    // The dropped ones can send again.
    for (auto& b : broadcasters)
        if (l.callsFor (b.get()) == 0)
            b->sendPooledChangeMessage();

    updater.timerCallback();

    for (auto& b : broadcasters)
        ASSERT_EQ (l.callsFor (b.get()), 1);
}

TEST (PooledChangeMessages, OtherSendersReachSafeChangeListenersAsNull)
{
    struct PlainBroadcaster : public PooledUIUpdater::Broadcaster {};

    PooledUIUpdater updater;
    PlainBroadcaster b;
    RecordingListener l;
    b.enablePooledUpdate (&updater);
    b.addPooledChangeListener (&l);
    b.addPooledChangeListener (&l);

    b.sendPooledChangeMessage();
    updater.timerCallback();

    EXPECT_EQ (l.total, 1);
    EXPECT_EQ (l.callsFor (nullptr), 1);
}

//==============================================================================
TEST (AsyncChangeMessages, ArriveOnceOnTheMessageThread)
{
    SafeChangeBroadcaster b;
    RecordingListener l;
    b.addChangeListener (&l);
    b.addChangeListener (&l);

    // From worker threads, both ways of sending post one delivery.
    runOnThreads (4, [&] (int t)
    {
        for (int n = 0; n < 100; ++n)
        {
            if (t % 2 == 0)
                b.sendChangeMessage();
            else
                b.sendSynchronousChangeMessage();
        }
    });

    EXPECT_EQ (l.total, 0);
    ASSERT_TRUE (pumpUntil ([&] { return l.total > 0; }));
    pump (50);
    EXPECT_EQ (l.total, 1);
    EXPECT_EQ (l.offMessageThread, 0);

    // On the message thread: asynchronous waits for the loop, synchronous doesn't.
    for (int n = 0; n < 10; ++n)
        b.sendChangeMessage();

    EXPECT_EQ (l.total, 1);
    b.sendSynchronousChangeMessage();
    EXPECT_EQ (l.total, 2);
    pump (50);
    EXPECT_EQ (l.total, 3);
}

TEST (AsyncChangeMessages, DestroyingTheBroadcasterCancelsAPostedMessage)
{
    RecordingListener l;

    {
        SafeChangeBroadcaster b;
        b.addChangeListener (&l);
        b.sendChangeMessage();
    }

    pump (50);
    EXPECT_EQ (l.total, 0);
}

// A broadcaster nobody listens to posts nothing: a thousand of them made at
// once (a restored state's slider packs) would fill the message queue.
TEST (AsyncChangeMessages, OnlyABroadcasterWithListenersPosts)
{
    for (const int numListeners : { 0, 1, 2 })
    {
        test::dispatchWaitingMessages();

        std::vector<std::unique_ptr<RecordingListener>> ls;
        std::vector<std::unique_ptr<SafeChangeBroadcaster>> bs;

        for (int i = 0; i < numListeners; ++i)
            ls.push_back (std::make_unique<RecordingListener>());

        for (int i = 0; i < 100; ++i)
        {
            bs.push_back (std::make_unique<SafeChangeBroadcaster>());

            for (auto& l : ls)
                bs.back()->addChangeListener (l.get());

            bs.back()->sendChangeMessage();
            bs.back()->sendChangeMessage();
        }

        // The framework hands every waiting message over in one step.
        EXPECT_EQ (juce::dispatchNextMessageOnSystemQueue (true), numListeners > 0) << numListeners << " listeners";
        test::dispatchWaitingMessages();

        for (auto& l : ls)
            EXPECT_EQ (l->total, 100) << numListeners << " listeners";
    }
}

//==============================================================================
// A listener list changed from inside a synchronous callback: every listener
// still registered when its turn comes is called once, new ones included.
TEST (SynchronousDelivery, ListenersChangedDuringTheWalk)
{
    enum Action { RemoveSelf, RemoveFirst, RemoveSelfAndFirst, RemoveNext, AddNew, DestroyNext };

    struct Case
    {
        const char* name;
        Action action;
        std::vector<int> expectedCalls;   // listeners 0..3, then the added one
        int expectedSizeAfter;            // listeners registered after the pass
    };

    const Case cases[] = {
        { "removes itself", RemoveSelf, { 1, 1, 1, 1, 0 }, 3 },
        { "removes an earlier listener", RemoveFirst, { 1, 1, 1, 1, 0 }, 3 },
        { "removes itself and an earlier one", RemoveSelfAndFirst, { 1, 1, 1, 1, 0 }, 2 },
        { "removes the next listener", RemoveNext, { 1, 1, 0, 1, 0 }, 3 },
        { "adds a listener", AddNew, { 1, 1, 1, 1, 1 }, 5 },
        { "destroys the next listener", DestroyNext, { 1, 1, 0, 1, 0 }, 3 },   // its dead entry is dropped
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        SafeChangeBroadcaster b;
        std::vector<std::unique_ptr<RecordingListener>> ls;

        for (int i = 0; i < 5; ++i)
            ls.push_back (std::make_unique<RecordingListener>());

        for (int i = 0; i < 4; ++i)
            b.addChangeListener (ls[(size_t) i].get());

        ls[1]->onChange = [&] (SafeChangeBroadcaster*)
        {
            switch (c.action)
            {
                case RemoveSelf:         b.removeChangeListener (ls[1].get()); break;
                case RemoveFirst:        b.removeChangeListener (ls[0].get()); break;
                case RemoveSelfAndFirst: b.removeChangeListener (ls[0].get()); b.removeChangeListener (ls[1].get()); break;
                case RemoveNext:         b.removeChangeListener (ls[2].get()); break;
                case AddNew:             b.addChangeListener (ls[4].get()); break;
                case DestroyNext:        ls[2].reset(); break;
            }
        };

        b.sendSynchronousChangeMessage();

        for (size_t i = 0; i < ls.size(); ++i)
        {
            if (ls[i] == nullptr)
                continue;

            EXPECT_EQ (ls[i]->total, c.expectedCalls[i]) << "listener " << i;
        }

        // Count who is still registered with a second pass.
        for (auto& l : ls)
            if (l != nullptr)
                l->onChange = nullptr;

        int before = 0, after = 0;

        for (auto& l : ls)
            before += l != nullptr ? l->total : 0;

        b.sendSynchronousChangeMessage();

        for (auto& l : ls)
            after += l != nullptr ? l->total : 0;

        EXPECT_EQ (after - before, c.expectedSizeAfter);
    }
}

TEST (SynchronousDelivery, AThreadHoldingTheMessageThreadLockDeliversAtOnce)
{
    SafeChangeBroadcaster b;
    RecordingListener l;
    b.addChangeListener (&l);

    std::atomic<int> callsSeenByWorker { -1 };
    std::atomic<bool> done { false };

    std::thread worker ([&]
    {
        const juce::MessageManagerLock mml;

        if (mml.lockWasGained())
        {
            b.sendSynchronousChangeMessage();
            callsSeenByWorker = l.total;
        }

        done = true;
    });

    pumpUntil ([&] { return done.load(); });
    worker.join();

    EXPECT_EQ (callsSeenByWorker.load(), 1);
    EXPECT_EQ (l.offMessageThread, 1);
    pump (50);
    EXPECT_EQ (l.total, 1);
}

TEST (SynchronousDelivery, RemoveAllLeavesThePooledListeners)
{
    PooledUIUpdater updater;
    SafeChangeBroadcaster b;
    b.enablePooledUpdate (&updater);
    RecordingListener l;
    b.addChangeListener (&l);

    b.sendChangeMessage();
    b.removeAllChangeListeners();

    b.sendSynchronousChangeMessage();
    b.sendChangeMessage();
    pump (50);
    EXPECT_EQ (l.total, 0);

    b.sendPooledChangeMessage();
    updater.timerCallback();
    EXPECT_EQ (l.total, 1);

    // removeChangeListener takes it off both lists.
    b.addChangeListener (&l);
    b.removeChangeListener (&l);
    b.sendSynchronousChangeMessage();
    b.sendPooledChangeMessage();
    updater.timerCallback();
    EXPECT_EQ (l.total, 1);
}

} // namespace
} // namespace orva
