/*
 * Checks that property changes on a value tree reach the listener later, on the message thread,
 * merged per property and in the order of their first change. The tests attach a Recorder or a
 * small counting listener to the tree and dispatcher of a Fixture, change properties and then pump
 * the message loop to let the deliveries through. The Fixture is declared before the listener in
 * each test, so the dispatcher outlives the listener that holds a pointer to it.
 */
#include "tests/AllocationCounter.h"
#include "tests/MessageLoop.h"
#include "engine/scripting/content/AsyncValueTreePropertyListener.h"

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

struct Delivery
{
    juce::String id;
    juce::var value;
    bool onMessageThread;
};

struct Recorder : public AsyncValueTreePropertyListener
{
    Recorder (juce::ValueTree t, UpdateDispatcher* d) : AsyncValueTreePropertyListener (t, d) {}

    void asyncValueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override
    {
        // The value is read from the tree at delivery, so it is the latest one and not the one
        // that queued the change.
        deliveries.push_back ({ id.toString(), tree[id], test::isMessageThread() });

        if (onDelivery)
            onDelivery (tree, id);
    }

    std::vector<Delivery> deliveries;
    std::function<void (juce::ValueTree&, const juce::Identifier&)> onDelivery;
};

struct Fixture
{
    UpdateDispatcher dispatcher { nullptr };
    juce::ValueTree tree { "Component" };
};

TEST (AsyncPropertyListener, EachChangeOnceInFirstOrderWithTheLatestValue)
{
    Fixture f;
    Recorder r (f.tree, &f.dispatcher);

    // The thread is joined before the first pump, so x = 1, 2, 3 and y are all pending together
    // and must merge into two deliveries.
    std::thread ([&]
    {
        for (int i = 1; i <= 3; ++i)
            f.tree.setProperty ("x", i, nullptr);

        f.tree.setProperty ("y", "why", nullptr);
    }).join();

    EXPECT_TRUE (r.deliveries.empty());
    ASSERT_TRUE (test::pumpUntil ([&] { return r.deliveries.size() >= 2; }));
    // Keeps pumping after the second delivery, so that a surplus third one would break the exact
    // count below.
    test::pump (80);

    ASSERT_EQ (r.deliveries.size(), 2u);
    EXPECT_EQ (r.deliveries[0].id, "x");
    EXPECT_EQ (r.deliveries[0].value, juce::var (3));
    EXPECT_EQ (r.deliveries[1].id, "y");
    EXPECT_EQ (r.deliveries[1].value, juce::var ("why"));
    EXPECT_TRUE (r.deliveries[0].onMessageThread && r.deliveries[1].onMessageThread);
}

TEST (AsyncPropertyListener, AChangeMadeWhileDeliveringComesInTheSameRound)
{
    Fixture f;
    Recorder r (f.tree, &f.dispatcher);

    r.onDelivery = [&] (juce::ValueTree& t, const juce::Identifier& id)
    {
        if (id == juce::Identifier ("x"))
            t.setProperty ("z", 1, nullptr);
    };

    f.tree.setProperty ("x", 1, nullptr);

    // Delivered by one tick: x and then z, with nothing left over.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! r.deliveries.empty(); }));
    // There is no further pumping before this count, so z must have arrived along with x.
    ASSERT_EQ (r.deliveries.size(), 2u);
    EXPECT_EQ (r.deliveries[1].id, "z");
}

TEST (AsyncPropertyListener, DestroyedBeforeTheTickDeliversNothing)
{
    Fixture f;
    int deliveries = 0;

    struct Counting : AsyncValueTreePropertyListener
    {
        Counting (juce::ValueTree t, UpdateDispatcher* d, int& n) : AsyncValueTreePropertyListener (t, d), count (n) {}
        void asyncValueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }
        int& count;
    };

    auto l = std::make_unique<Counting> (f.tree, &f.dispatcher, deliveries);
    f.tree.setProperty ("x", 1, nullptr);
    l.reset();
    test::pump (100);
    EXPECT_EQ (deliveries, 0);
}

// Below 1024 pending pairs a change allocates nothing on the changing thread
// (existing properties: the tree itself allocates nothing for a new value).
TEST (AsyncPropertyListener, QueueingAllocatesNothingBelowItsReserve)
{
    Fixture f;
    std::vector<juce::Identifier> ids;

    for (int i = 0; i < AsyncValueTreePropertyListener::reservedChanges; ++i)
    {
        ids.emplace_back ("p" + juce::String (i));
        f.tree.setProperty (ids.back(), 0, nullptr);
    }

    // Attached only now, so that creating the properties above queues nothing.
    Recorder r (f.tree, &f.dispatcher);
    std::atomic<int> allocations { -1 };
    std::atomic<bool> warmedUp { false }, delivered { false };

    std::thread worker ([&]
    {
        // The dispatcher's queue makes its bookkeeping for a new thread once.
        f.tree.setProperty (ids[0], 1, nullptr);
        warmedUp = true;

        while (! delivered.load())
            std::this_thread::yield();

        ScopedAllocationCounter counter;

        for (int round = 0; round < 3; ++round)
            for (const auto& id : ids)
                f.tree.setProperty (id, round + 2, nullptr);

        allocations = counter.get();
    });

    ASSERT_TRUE (test::pumpUntil ([&] { return warmedUp.load() && r.deliveries.size() == 1; }));
    // Lets late ticks pass, then drops the warm-up delivery, so that the final count is exactly
    // one per id.
    test::pump (60);
    r.deliveries.clear();
    delivered = true;
    worker.join();

    EXPECT_EQ (allocations, 0);
    ASSERT_TRUE (test::pumpUntil ([&] { return r.deliveries.size() == ids.size(); }));
    // The rounds write 2, 3 and 4 while join() keeps this thread from pumping, so each id is
    // delivered once, with 4.
    EXPECT_EQ (r.deliveries.back().value, juce::var (4));
}

} // namespace
} // namespace orva
