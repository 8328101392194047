/*
 * Drives the value tree watchers through the cases where delivery can go wrong: a watcher or its
 * owner that disappears, trees changed from other threads, and callbacks that act on what they are
 * watching. Most single-threaded tests run over one table of watchers. Each row builds a watcher
 * on a fresh set of trees, makes numbered changes and turns every callback into a short text, so
 * one test body serves several listener classes. Queued notifications arrive only when a test
 * pumps the message loop, so the place of each dispatch call decides what is still pending at that
 * point. The threaded test instead gives each worker its own trees and listeners, and compares the
 * totals once the workers have been joined.
 */
#include "tests/MessageLoop.h"
#include "tests/engine/core/services/ValueTreeEvents.h"
#include "engine/core/services/ValueTreeHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

// The watchers' lifetime, threads and re-entrance: removal and destruction,
// changes from worker threads while the message thread delivers, and
// callbacks that change the watched tree or wait for a thread that does.

namespace orva
{
namespace
{

using test::dispatchWaitingMessages;
using valuetree::AsyncMode;

using test::Events;
using test::childEvent;
using test::text;
using OnEvent = std::function<void (const juce::String&)>;

/** Root > (Node with properties p and q, List, Parent > Watched). */
struct Trees
{
    Trees()
    {
        // A ValueTree is a handle to shared, reference-counted data, so the members stay usable as
        // shortcuts into the tree after being appended, and copies of them in callbacks see the
        // same nodes.
        root.appendChild (node, nullptr);
        root.appendChild (list, nullptr);
        root.appendChild (parent, nullptr);
        parent.appendChild (watched, nullptr);
    }

    juce::ValueTree root { "Root" }, node { "Node" }, list { "List" }, parent { "Parent" }, watched { "Watched" };
};

/** A queueing watcher set up on the trees, and its n-th change (n from 1). */
struct WatcherRow
{
    const char* name;
    // The returned pointer is the only owner of the watcher, so resetting it destroys the
    // listener. The event function is copied into the listener's callback because that callback
    // outlives the call to make.
    std::function<std::unique_ptr<valuetree::Base> (Trees&, OnEvent)> make;
    // Each n must make a real change. ValueTree sends no notification when a property is set to
    // the value it already has, and the event would then be missing.
    std::function<void (Trees&, int)> change;

    /** What the first change gives, and a second one made while the first is delivered. */
    Events bothChanges;
};

// Odd n writes p and even n writes q: n = 1 gives p=1 and n = 2 gives q=2. Using two properties
// keeps both changes visible, because an asynchronous property listener merges repeated changes of
// one property into its current value.
void setPOrQ (Trees& t, int n)
{
    t.node.setProperty (n % 2 == 1 ? "p" : "q", n, nullptr);
}

// Each n adds a child of a different type, Item1 and then Item2, so the event text alone tells
// which child was reported.
void addItem (Trees& t, int n)
{
    t.list.appendChild (juce::ValueTree (juce::Identifier ("Item" + juce::String (n))), nullptr);
}

const juce::Array<juce::Identifier>& pq()
{
    // Built once, on first use. The order matters: the last test expects p to be reported before q
    // when a listener is registered.
    static const juce::Array<juce::Identifier> ids { juce::Identifier ("p"), juce::Identifier ("q") };
    return ids;
}

std::vector<WatcherRow> queueingWatchers()
{
    return {
        { "PropertyListener, asynchronous",
          [] (Trees& t, OnEvent on) -> std::unique_ptr<valuetree::Base>
          {
              auto l = std::make_unique<valuetree::PropertyListener>();
              l->setCallback (t.node, pq(), AsyncMode::Asynchronously,
                              [on] (const juce::Identifier& id, const juce::var& v) { on (id.toString() + "=" + text (v)); });
              return l;
          },
          setPOrQ, { "p=1", "q=2" } },

        { "PropertyListener, coalesced",
          [] (Trees& t, OnEvent on) -> std::unique_ptr<valuetree::Base>
          {
              auto l = std::make_unique<valuetree::PropertyListener>();
              // The coalesced call carries neither a property nor a value, so the callback reads
              // both from its own handle to the node. After change 1, q is still unset and the
              // text is "p=1 q=void"; after change 2 it is "p=1 q=2".
              auto node = t.node;
              l->setCallback (t.node, pq(), AsyncMode::Coallescated, [on, node] (const juce::Identifier& id, const juce::var& v)
              {
                  EXPECT_EQ (id, valuetree::PropertyListener::getCoallescatedId());
                  EXPECT_TRUE (v.isVoid());
                  on ("p=" + text (node["p"]) + " q=" + text (node["q"]));
              });
              return l;
          },
          setPOrQ, { "p=1 q=void", "p=1 q=2" } },

        { "RecursivePropertyListener, asynchronous",
          [] (Trees& t, OnEvent on) -> std::unique_ptr<valuetree::Base>
          {
              auto l = std::make_unique<valuetree::RecursivePropertyListener>();
              // Registered on the root although the change happens in its child Node, so the
              // callback is handed the tree that changed. The value is not passed and is read from
              // that tree at delivery.
              l->setCallback (t.root, pq(), AsyncMode::Asynchronously, [on] (juce::ValueTree tree, const juce::Identifier& id)
              {
                  on (tree.getType().toString() + "." + id.toString() + "=" + text (tree[id]));
              });
              return l;
          },
          setPOrQ, { "Node.p=1", "Node.q=2" } },

        { "ChildListener, asynchronous",
          [] (Trees& t, OnEvent on) -> std::unique_ptr<valuetree::Base>
          {
              auto l = std::make_unique<valuetree::ChildListener>();
              l->setCallback (t.list, AsyncMode::Asynchronously, [on] (juce::ValueTree c, bool added) { on (childEvent (c, added)); });
              return l;
          },
          addItem, { "+Item1", "+Item2" } },

        // Every child at each delivery: the first is reported again with the second.
        { "ChildListener, coalesced",
          [] (Trees& t, OnEvent on) -> std::unique_ptr<valuetree::Base>
          {
              auto l = std::make_unique<valuetree::ChildListener>();
              l->setCallback (t.list, AsyncMode::Coallescated, [on] (juce::ValueTree c, bool added) { on (childEvent (c, added)); });
              return l;
          },
          addItem, { "+Item1", "+Item1", "+Item2" } },

        { "RecursiveTypedChildListener, asynchronous",
          [] (Trees& t, OnEvent on) -> std::unique_ptr<valuetree::Base>
          {
              auto l = std::make_unique<valuetree::RecursiveTypedChildListener>();
              // The type is that of the parent whose children are reported, not of the children:
              // Item1 and Item2 match because they are added to a List.
              l->setTypeToWatch ("List");
              l->setCallback (t.root, AsyncMode::Asynchronously, [on] (juce::ValueTree c, bool added) { on (childEvent (c, added)); });
              return l;
          },
          addItem, { "+Item1", "+Item2" } },

        { "RemoveListener, asynchronous",
          [] (Trees& t, OnEvent on) -> std::unique_ptr<valuetree::Base>
          {
              auto l = std::make_unique<valuetree::RemoveListener>();
              l->setCallback (t.watched, [on] (juce::ValueTree removed) { on ("-" + removed.getType().toString()); },
                              false, AsyncMode::Asynchronously);
              return l;
          },
          [] (Trees& t, int)
          {
              // A removal needs a parent to remove from. Change 1 finds the tree attached and just
              // removes it; change 2 finds it detached, so it is put back first. That is why n is
              // not used and both events read the same.
              if (! t.watched.getParent().isValid())
                  t.parent.appendChild (t.watched, nullptr);

              t.parent.removeChild (t.watched, nullptr);
          },
          { "-Watched", "-Watched" } },
    };
}

/** Sets the row's watcher up and delivers what registering queued. */
std::unique_ptr<valuetree::Base> makeWatcher (const WatcherRow& row, Trees& trees, Events& events)
{
    // The callback keeps a reference to events, so the caller's vector must outlive the watcher.
    // Registering may report the current state, such as p=void for an unset property; dispatching
    // and then clearing leaves only events caused by later changes.
    auto watcher = row.make (trees, [&events] (const juce::String& e) { events.push_back (e); });
    dispatchWaitingMessages();
    events.clear();
    return watcher;
}

//==============================================================================
TEST (WatcherRemoval, ATreeGivenItsParentBeforeTheLoopRunsReportsItsRemovalOnce)
{
    juce::ValueTree watched ("Watched"), parent ("Parent");
    std::vector<juce::ValueTree> removed;

    valuetree::RemoveListener l;
    l.setCallback (watched, [&] (juce::ValueTree t) { removed.push_back (t); });
    // A tree without a parent has nothing to register on yet, so the registration is posted to the
    // message loop and the listener stays Unregistered until then.
    EXPECT_EQ (l.getMode(), AsyncMode::Unregistered);

    // The parent has to be there before the loop runs, so that the posted registration finds it.
    parent.appendChild (watched, nullptr);
    dispatchWaitingMessages();
    EXPECT_EQ (l.getMode(), AsyncMode::Synchronously);

    parent.removeChild (watched, nullptr);
    // The callback has already run inside removeChild. Dispatching again gives a duplicate, queued
    // report the chance to show up before the count is checked.
    dispatchWaitingMessages();
    ASSERT_EQ (removed.size(), 1u);
    EXPECT_EQ (removed[0], watched);
}

TEST (WatcherRemoval, AnOwnerDestroyedBeforeTheRegistrationRunsGetsNothing)
{
    juce::ValueTree orphan ("Orphan"), parent ("Parent");
    int calls = 0;

    struct Owner
    {
        valuetree::RemoveListener listener;
        int* calls;
    };

    auto owner = std::make_unique<Owner>();
    owner->calls = &calls;
    // The callback holds a plain pointer to the owner, so running it after the reset below would
    // touch a destroyed object.
    owner->listener.setCallback (orphan, [o = owner.get()] (juce::ValueTree) { ++*o->calls; });
    owner.reset();

    // With a parent in place, a registration that outlived its listener would take hold here, and
    // the removal below would then raise the count.
    parent.appendChild (orphan, nullptr);
    dispatchWaitingMessages();
    parent.removeChild (orphan, nullptr);
    dispatchWaitingMessages();
    EXPECT_EQ (calls, 0);
}

TEST (WatcherRemoval, ALaterCallbackWinsOverARegistrationStillPosted)
{
    juce::ValueTree first ("First"), second ("Second"), parent ("Parent");
    // Unlike the first tree, this one has a parent when its callback is set, so it is registered
    // at once and nothing has to be posted for it.
    parent.appendChild (second, nullptr);
    Events removed;

    valuetree::RemoveListener l;
    l.setCallback (first, [&] (juce::ValueTree t) { removed.push_back ("stale " + t.getType().toString()); });
    l.setCallback (second, [&] (juce::ValueTree t) { removed.push_back (t.getType().toString()); });

    parent.appendChild (first, nullptr);
    dispatchWaitingMessages();   // runs the first, posted registration
    parent.removeChild (first, nullptr);
    parent.removeChild (second, nullptr);
    // No dispatch comes between the removals and this check: the default mode is synchronous, so
    // the event is recorded inside removeChild.
    EXPECT_EQ (removed, Events { "Second" });
}

TEST (WatcherRemoval, ARemoveCallbackMayDestroyItsOwner)
{
    // A panel that closes when its tree is taken away.
    struct Panel
    {
        valuetree::RemoveListener listener;
    };

    // The callback runs inside removeChild in the synchronous mode and inside the dispatch in the
    // asynchronous one, so the listener is destroyed beneath a different caller each time.
    for (auto mode : { AsyncMode::Synchronously, AsyncMode::Asynchronously })
    {
        SCOPED_TRACE ((int) mode);
        juce::ValueTree parent ("Parent"), watched ("Watched");
        parent.appendChild (watched, nullptr);
        int calls = 0;

        auto panel = std::make_unique<Panel>();
        // The count is raised before the reset, so the callback uses nothing it captured once its
        // listener is gone.
        panel->listener.setCallback (watched, [&] (juce::ValueTree) { ++calls; panel.reset(); }, false, mode);

        parent.removeChild (watched, nullptr);
        dispatchWaitingMessages();
        EXPECT_EQ (calls, 1);
        EXPECT_TRUE (panel == nullptr);
    }
}

TEST (WatcherRemoval, AWatcherDestroyedWithAnUpdateQueuedIsNeverCalledBack)
{
    for (const auto& row : queueingWatchers())
    {
        SCOPED_TRACE (row.name);
        Trees trees;
        Events events;
        auto watcher = makeWatcher (row, trees, events);

        row.change (trees, 1);
        row.change (trees, 2);
        // Nothing has been dispatched since the changes, so both are still pending when the
        // watcher goes.
        watcher.reset();
        dispatchWaitingMessages();
        EXPECT_EQ (events, Events {});
    }
}

TEST (WatcherRemoval, ACallbackThatDestroysItsWatcherEndsTheDelivery)
{
    for (const auto& row : queueingWatchers())
    {
        SCOPED_TRACE (row.name);
        Trees trees;
        Events events;
        // Stays false until the initial notifications are through; otherwise one of them would
        // destroy the watcher before any change was made.
        bool armed = false;
        std::unique_ptr<valuetree::Base> watcher;

        // Registers directly instead of through makeWatcher, because the callback has to reach the
        // pointer that owns its own watcher.
        watcher = row.make (trees, [&] (const juce::String& e)
        {
            events.push_back (e);

            if (armed)
                watcher.reset();
        });

        dispatchWaitingMessages();
        events.clear();
        armed = true;

        // Two changes queued: the delivery ends after the first call.
        row.change (trees, 1);
        row.change (trees, 2);
        dispatchWaitingMessages();
        EXPECT_TRUE (watcher == nullptr);
        // The asynchronous property listener, for example, has p=1 and q=2 pending; p=1 destroys
        // it and q=2 must not follow.
        EXPECT_EQ (events.size(), 1u);
    }
}

//==============================================================================
// What one worker changes, and what its watchers got. The trees whose watchers
// read them when delivering (the property listener's values, the coalesced
// child listener's children) are changed under the message manager's lock, as
// the watchers require; the others are changed freely while the message
// thread delivers.
struct Rig
{
    Rig()
    {
        root.appendChild (props, nullptr);
        root.appendChild (a, nullptr);
        root.appendChild (b, nullptr);
        root.appendChild (list, nullptr);
        root.appendChild (shown, nullptr);
        root.appendChild (parent, nullptr);
        parent.appendChild (watched, nullptr);
        props.setProperty ("a", 0, nullptr);
        props.setProperty ("b", 0, nullptr);

        const juce::Array<juce::Identifier> ab { juce::Identifier ("a"), juce::Identifier ("b") };
        // The callbacks capture this, so a Rig must stay at one address; the test holds each one
        // through a unique_ptr.
        values.setCallback (props, ab, AsyncMode::Asynchronously, [this] (const juce::Identifier& id, const juce::var& v)
        {
            (id == juce::Identifier ("a") ? aValues : bValues).push_back ((int) v);
        });

        coalesced.setCallback (props, ab, AsyncMode::Coallescated, [this] (const juce::Identifier& id, const juce::var& v)
        {
            // Adds 1 for a call with another id or with a value, so the total stays 0 when every
            // call has the coalesced form.
            wrongCoalescedCalls += id != valuetree::PropertyListener::getCoallescatedId() || ! v.isVoid();
            lastCoalescedA = (int) props["a"];
            ++coalescedCalls;
        });

        recursive.setCallback (root, { juce::Identifier ("x") }, AsyncMode::Asynchronously,
                               [this] (juce::ValueTree t, const juce::Identifier&) { recursiveOrder.push_back (t == a ? 0 : t == b ? 1 : -1); });
        // Synchronous callbacks run on the thread that makes the change. Each call on the message
        // thread adds 1 to offWorker, which must end at 0.
        recursiveSync.setCallback (root, { juce::Identifier ("x") }, AsyncMode::Synchronously,
                                   [this] (juce::ValueTree, const juce::Identifier&) { ++recursiveSyncCalls; offWorker += test::isMessageThread(); });

        children.setCallback (list, AsyncMode::Asynchronously, [this] (juce::ValueTree c, bool added)
        {
            // The sign tells the direction: item 5 gives 5 when added and -5 when removed. Rounds
            // count from 1, so no item is 0 and the sign is never lost.
            childEvents.push_back (added ? (int) c["n"] : -(int) c["n"]);
        });

        typed.setTypeToWatch ("List");
        typed.setCallback (root, AsyncMode::Asynchronously, [this] (juce::ValueTree c, bool added)
        {
            typedEvents.push_back (added ? (int) c["n"] : -(int) c["n"]);
        });

        childrenSync.setCallback (list, AsyncMode::Synchronously, [this] (juce::ValueTree, bool)
        {
            ++childSyncCalls;
            offWorker += test::isMessageThread();
        });

        // Each delivery reports the children present, including ones reported before. The set
        // absorbs the repeats, while removals are counted so that a lost or doubled one shows.
        view.setCallback (shown, AsyncMode::Coallescated, [this] (juce::ValueTree c, bool added)
        {
            if (added)
                viewed.insert ((int) c["n"]);
            else
            {
                viewed.erase ((int) c["n"]);
                ++viewRemovals;
            }
        });

        removed.setCallback (watched, [this] (juce::ValueTree) { ++removedCalls; offWorker += test::isMessageThread(); });
        removedLater.setCallback (watched, [this] (juce::ValueTree) { ++removedLaterCalls; }, false, AsyncMode::Asynchronously);
    }

    static juce::ValueTree item (int n)
    {
        juce::ValueTree t ("Item");
        t.setProperty ("n", n, nullptr);
        return t;
    }

    /** One round of changes; every eighth also changes the trees that need
        the lock (taking it every round would keep the worker in step with
        the message thread). */
    void round (int n)
    {
        // True for rounds 1, 9, 17 and so on, so the first round takes the lock and 17 rounds make
        // 3 locked ones.
        if (n % 8 == 1)
        {
            // Waits until the message thread grants the lock, and gives it back at the end of this
            // block, so the changes further down run without it.
            const juce::MessageManagerLock mml;
            const int m = ++lockedRounds;
            props.setProperty ("a", m, nullptr);
            props.setProperty ("b", m, nullptr);
            shown.appendChild (item (m), nullptr);

            // Keeps just the newest child. The first locked round leaves child 1; the second adds
            // 2 and removes 1. After m locked rounds there have been m - 1 removals and child m is
            // left.
            if (shown.getNumChildren() > 1)
                shown.removeChild (0, nullptr);
        }

        // The order of a and b is checked later as 0, 1 for each round, and n differs every time,
        // so each call is a real change.
        a.setProperty ("x", n, nullptr);
        b.setProperty ("x", n, nullptr);

        auto i = item (n);
        list.appendChild (i, nullptr);
        list.removeChild (i, nullptr);

        parent.removeChild (watched, nullptr);
        // Puts the tree back so that the next round can remove it again.
        parent.appendChild (watched, nullptr);
    }

    // The trees are declared before the listeners, so the listeners are destroyed first.
    juce::ValueTree root { "Root" }, props { "Props" }, a { "A" }, b { "B" }, list { "List" }, shown { "Shown" },
        parent { "Parent" }, watched { "Watched" };

    valuetree::PropertyListener values, coalesced;
    valuetree::RecursivePropertyListener recursive, recursiveSync;
    valuetree::ChildListener children, childrenSync, view;
    valuetree::RecursiveTypedChildListener typed;
    valuetree::RemoveListener removed, removedLater;

    // Written on the message thread.
    std::vector<int> aValues, bValues, recursiveOrder, childEvents, typedEvents;
    int coalescedCalls = 0, wrongCoalescedCalls = 0, lastCoalescedA = -1, viewRemovals = 0, removedLaterCalls = 0;
    std::set<int> viewed;

    // Written on the worker.
    int rounds = 0, lockedRounds = 0, recursiveSyncCalls = 0, childSyncCalls = 0, removedCalls = 0, offWorker = 0;
};

TEST (WatcherThreads, FourThreadsChangeWatchedTreesWhileTheMessageThreadDelivers)
{
    constexpr int numThreads = 4;
    std::vector<std::unique_ptr<Rig>> rigs;

    for (int i = 0; i < numThreads; ++i)
        rigs.push_back (std::make_unique<Rig>());

    // The initial notifications.
    dispatchWaitingMessages();

    for (auto& rig : rigs)
    {
        // Registering reported the starting value 0. Left in, it would allow one value more than
        // there were locked rounds.
        rig->aValues.clear();
        rig->bValues.clear();
        rig->coalescedCalls = 0;
        rig->typedEvents.clear();
    }

    // Starts at the full count, before any thread exists, so the wait below cannot take a late
    // start for the end.
    std::atomic<int> running { numThreads };
    std::vector<std::thread> threads;
    const auto end = juce::Time::getMillisecondCounter() + 2000;

    for (auto& rig : rigs)
    {
        threads.emplace_back ([&running, end, r = rig.get()]
        {
            while (juce::Time::getMillisecondCounter() < end)
                r->round (++r->rounds);

            --running;
        });
    }

    size_t deliveredWhileRunning = 0;
    // The message loop has to keep running while the workers do, because a worker waiting for the
    // message manager's lock gets it only from there. Joining first could block both sides for
    // good.
    EXPECT_TRUE (test::pumpUntil ([&]
    {
        deliveredWhileRunning = rigs[0]->recursiveOrder.size();
        return running == 0;
    }));

    for (auto& t : threads)
        t.join();

    // Delivers what the workers queued after the last pass of the loop; the exact totals below
    // depend on it.
    dispatchWaitingMessages();
    EXPECT_GT (deliveredWhileRunning, 0u);

    for (auto& rig : rigs)
    {
        const auto& r = *rig;
        const int n = r.rounds, locked = r.lockedRounds;
        SCOPED_TRACE (juce::String (n) + " rounds, " + juce::String (locked) + " locked");
        // At least two locked rounds, so that a removal from the shown tree took place.
        ASSERT_GT (locked, 1);

        // Asynchronous property listener: each id in the order first queued,
        // with the value current at delivery: never stale, the last one last.
        for (const auto* values : { &r.aValues, &r.bValues })
        {
            ASSERT_FALSE (values->empty());
            // Changes made before a delivery merge: with locked rounds 1, 2 and 3 and deliveries
            // after 1 and 3, the list is 1, 3.
            EXPECT_LE ((int) values->size(), locked);
            // Looks for a neighbour pair whose left value is not smaller than the right, so
            // finding none means strictly rising: 1, 3 passes and 1, 3, 3 does not.
            EXPECT_EQ (std::adjacent_find (values->begin(), values->end(), std::greater_equal<int>()), values->end())
                << "a value delivered twice or older than one before";
            EXPECT_EQ (values->back(), locked);
        }

        // Coalesced: one void "Coallescated" call per burst, the last after the last change.
        EXPECT_GE (r.coalescedCalls, 1);
        EXPECT_LE (r.coalescedCalls, locked);
        EXPECT_EQ (r.wrongCoalescedCalls, 0);
        EXPECT_EQ (r.lastCoalescedA, locked);

        // Recursive asynchronous: every change, in order.
        std::vector<int> expectedOrder;

        for (int i = 0; i < n; ++i)
        {
            expectedOrder.push_back (0);
            expectedOrder.push_back (1);
        }

        EXPECT_EQ (r.recursiveOrder, expectedOrder);

        // Child listeners, plain and typed: every addition and removal, in order.
        std::vector<int> expectedChildren;

        for (int i = 1; i <= n; ++i)
        {
            expectedChildren.push_back (i);
            expectedChildren.push_back (-i);
        }

        EXPECT_EQ (r.childEvents, expectedChildren);
        EXPECT_EQ (r.typedEvents, expectedChildren);

        // Coalesced child listener: every removal once, and the view shows what is there.
        EXPECT_EQ (r.viewRemovals, locked - 1);
        EXPECT_EQ (r.viewed, std::set<int> { locked });

        // Synchronous ones: every change, on the worker.
        EXPECT_EQ (r.recursiveSyncCalls, 2 * n);
        // Two per round: the item added and the same item removed.
        EXPECT_EQ (r.childSyncCalls, 2 * n);
        EXPECT_EQ (r.removedCalls, n);
        EXPECT_EQ (r.offWorker, 0);

        // The asynchronous remove listener keeps the last removal: at least one call.
        EXPECT_GE (r.removedLaterCalls, 1);
        EXPECT_LE (r.removedLaterCalls, n);
    }
}

//==============================================================================
// The first callback makes the second change itself, or starts a writer that
// makes it and waits for that writer: both finish within a second, and the
// second change is delivered too.
TEST (WatcherReentrance, ACallbackMayChangeTheWatchedTreeOrWaitForAThreadThatDoes)
{
    for (bool waitForWriter : { false, true })
    {
        for (const auto& row : queueingWatchers())
        {
            SCOPED_TRACE (juce::String (row.name) + (waitForWriter ? ", waiting for a writer" : ", changing it itself"));
            Trees trees;
            Events events;
            std::thread writer;
            bool armed = false, reacted = false, writerInTime = false;
            double longestCall = 0;

            auto watcher = row.make (trees, [&] (const juce::String& e)
            {
                events.push_back (e);

                // Initial notifications stop at the first test and leave reacted alone. After
                // arming, exchange returns false just once, so the first delivery makes the second
                // change and later ones are only recorded.
                if (! armed || std::exchange (reacted, true))
                    return;

                const auto start = juce::Time::getMillisecondCounterHiRes();

                if (waitForWriter)
                {
                    juce::WaitableEvent written;
                    // The thread is kept outside the callback and joined after the dispatch. If
                    // the watcher blocked the writer during delivery, a join in here would hang,
                    // whereas the timed wait gives up and leaves writerInTime false.
                    writer = std::thread ([&] { row.change (trees, 2); written.signal(); });
                    writerInTime = written.wait (1000);
                }
                else
                {
                    row.change (trees, 2);
                }

                longestCall = juce::jmax (longestCall, juce::Time::getMillisecondCounterHiRes() - start);
            });

            dispatchWaitingMessages();
            events.clear();
            armed = true;

            row.change (trees, 1);
            dispatchWaitingMessages();

            if (writer.joinable())
                writer.join();

            // Delivers a second change that was still pending when the first dispatch returned.
            dispatchWaitingMessages();
            EXPECT_TRUE (reacted);
            // When the callback makes the change itself no writer runs and the flag stays false,
            // so one comparison covers both cases.
            EXPECT_EQ (writerInTime, waitForWriter);
            EXPECT_LT (longestCall, 1000.0);
            EXPECT_EQ (events, row.bothChanges);
        }
    }
}

TEST (WatcherReentrance, ACallbackThatMovesItsListenerEndsTheOldDelivery)
{
    juce::ValueTree first ("First"), second ("Second");
    second.setProperty ("p", 10, nullptr);
    second.setProperty ("q", 20, nullptr);
    Events events;

    valuetree::PropertyListener l;
    // A named function object, captured by reference, so that the callback can hand itself to the
    // listener again.
    std::function<void (const juce::Identifier&, const juce::var&)> callback;
    callback = [&] (const juce::Identifier& id, const juce::var& v)
    {
        events.push_back (id.toString() + "=" + text (v));

        // Moved to the second tree while p and q of the first are delivered.
        if (events.size() == 1)
            l.setCallback (second, pq(), AsyncMode::Asynchronously, callback);
    };

    // The first tree has neither property, so registering queues p=void and q=void. The call for p
    // moves the listener, which drops the pending q=void and queues p=10 and q=20 from the second
    // tree.
    l.setCallback (first, pq(), AsyncMode::Asynchronously, callback);
    dispatchWaitingMessages();

    // Only the second tree's values follow, each once.
    EXPECT_EQ (events, (Events { "p=void", "p=10", "q=20" }));
}

} // namespace
} // namespace orva
