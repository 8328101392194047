/*
 * Checks LockFreeQueue in its three producer kinds: many, one and manyInOrder. Elements go in
 * through tryPush, which refuses them when the queue is full, or push, which grows it, and come
 * out through tryPop, clear or callForEveryElementInQueue on a single consuming thread. The typed
 * tests run the same checks on all three kinds; the plain ones cover growth, ordering across
 * threads, allocation and what a drain does with its callback's answers.
 */
#include "tests/AllocationCounter.h"
#include "tests/TestHelpers.h"
#include "engine/core/threads/LockFreeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace orva
{
namespace
{

using test::runOnThreads;

// Wraps the enum value in a type, because typed tests are parameterised by types and not by
// values.
template <QueueProducers P>
struct Kind
{
    static constexpr QueueProducers producers = P;
};

template <typename K>
struct LockFreeQueueKinds : public ::testing::Test
{
    // Lets a test choose the element type while the suite sets the producer kind. The name depends
    // on a template parameter, hence the "typename TestFixture::template Queue" where it is used.
    template <typename T>
    using Queue = LockFreeQueue<T, K::producers>;
};

using AllKinds = ::testing::Types<Kind<QueueProducers::many>,
                                  Kind<QueueProducers::one>,
                                  Kind<QueueProducers::manyInOrder>>;
TYPED_TEST_SUITE (LockFreeQueueKinds, AllKinds);

//==============================================================================
// A full queue refuses the element without taking it, keeps what it holds,
// and takes elements again once it was drained.
TYPED_TEST (LockFreeQueueKinds, FullQueueRefusesWithoutTakingTheElement)
{
    constexpr size_t capacity = 64;
    typename TestFixture::template Queue<std::shared_ptr<int>> queue (capacity);

    EXPECT_FALSE (queue.hasEverBeenQueued());

    int accepted = 0;

    // The bound ends the loop should tryPush grow the queue instead of refusing.
    while (accepted < 100000 && queue.tryPush (std::make_shared<int> (accepted)))
        ++accepted;

    ASSERT_LT (accepted, 100000) << "tryPush grew the queue";
    // The capacity is a lower limit; a queue may take more than 64. The rest of the test therefore
    // works with the number really accepted.
    EXPECT_GE (accepted, (int) capacity);
    EXPECT_TRUE (queue.hasEverBeenQueued());

    auto refused = std::make_shared<int> (-1);
    // std::move is only a cast, so the pointer is emptied only if the queue takes it. A refusal
    // has to leave the caller's element whole, so that it can be tried again.
    EXPECT_FALSE (queue.tryPush (std::move (refused)));
    ASSERT_NE (refused, nullptr) << "a refused element was moved from";
    EXPECT_EQ (refused.use_count(), 1);

    std::vector<int> out;
    queue.clear ([&] (std::shared_ptr<int>& e) { out.push_back (*e); });

    ASSERT_EQ ((int) out.size(), accepted);

    for (int i = 0; i < accepted; ++i)
        EXPECT_EQ (out[(size_t) i], i);

    EXPECT_TRUE (queue.isEmpty());
    EXPECT_TRUE (queue.tryPush (std::make_shared<int> (7)));

    std::shared_ptr<int> last;
    ASSERT_TRUE (queue.tryPop (last));
    EXPECT_EQ (*last, 7);
    EXPECT_FALSE (queue.tryPop (last));
}

// Elements pushed on other threads come out on the consumer's thread, each
// producer's elements in the order it pushed them, none lost or doubled,
// while the consumer pops at the same time.
TYPED_TEST (LockFreeQueueKinds, DeliversEveryElementInEachProducersOrder)
{
    constexpr auto producers = TypeParam::producers;
    // The kind for one producer allows just one pushing thread, so it is tested with one.
    const int numProducers = producers == QueueProducers::one ? 1 : 4;
    constexpr int perThread = 20000;

    // Much smaller than the 20000 elements of each producer, so a producer that gets ahead meets a
    // full queue and has to retry.
    typename TestFixture::template Queue<int> queue (256);
    std::atomic<int> producersDone { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < numProducers; ++t)
    {
        threads.emplace_back ([&, t]
        {
            for (int i = 0; i < perThread; ++i)
                while (! queue.tryPush (t * perThread + i))
                    std::this_thread::yield();

            ++producersDone;
        });
    }

    const auto consumer = std::this_thread::get_id();
    // Starts at -1 so that the first producer's first element, 0, counts as greater.
    std::vector<int> last ((size_t) numProducers, -1);
    int count = 0;
    bool inOrder = true, onConsumerThread = true;

    auto take = [&] (int e)
    {
        // The value names its producer: 40005 / 20000 is 2, the sixth element of thread 2. The
        // strict comparison below catches an element that is doubled or out of order, and the
        // count at the end catches a lost one.
        const auto t = (size_t) (e / perThread);
        inOrder = inOrder && e > last[t];
        last[t] = e;
        onConsumerThread = onConsumerThread && std::this_thread::get_id() == consumer;
        ++count;
    };

    int e = 0;

    // The consumer has to pop while the producers run. Joining them first could hang, since they
    // spin on a full queue until somebody makes room.
    while (producersDone.load() < numProducers)
        if (queue.tryPop (e))
            take (e);

    // Each producer raises the counter after its last push, so everything not yet popped is in the
    // queue by now.
    queue.clear ([&] (int& x) { take (x); });

    for (auto& t : threads)
        t.join();

    EXPECT_TRUE (inOrder);
    EXPECT_TRUE (onConsumerThread);
    EXPECT_EQ (count, numProducers * perThread);
    EXPECT_TRUE (queue.isEmpty());
}

//==============================================================================
TEST (LockFreeQueue, InOrderQueueKeepsOneOrderForAllThreads)
{
    // Pushes made one after the other from different threads come out in
    // that order, which a queue with an order per thread does not promise.
    LockFreeQueue<int, QueueProducers::manyInOrder> queue (16);

    // Each thread is joined before the next one starts, so the pushes have one definite order
    // although they come from twelve threads.
    for (int i = 0; i < 12; ++i)
        std::thread ([&queue, i] { EXPECT_TRUE (queue.tryPush (i)); }).join();

    std::vector<int> out;
    queue.clear ([&] (int& e) { out.push_back (e); });

    EXPECT_EQ (out, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
}

TEST (LockFreeQueue, PushGrowsAFullQueue)
{
    for (auto kind : { 0, 1 })
    {
        SCOPED_TRACE (kind);
        // The two kinds are different types, so one of the pointers is set and the lambdas below
        // pick it.
        std::unique_ptr<LockFreeQueue<int>> many;
        std::unique_ptr<LockFreeQueue<int, QueueProducers::one>> one;

        if (kind == 0)
            many = std::make_unique<LockFreeQueue<int>> (32);
        else
            one = std::make_unique<LockFreeQueue<int, QueueProducers::one>> (32);

        auto tryPush = [&] (int v) { return many ? many->tryPush (v) : one->tryPush (v); };
        auto push = [&] (int v) { return many ? many->push (v) : one->push (v); };
        auto size = [&] { return many ? many->sizeApprox() : one->sizeApprox(); };

        int n = 0;

        // Fills the queue to its real limit, which may lie above 32, so that the pushes after it
        // have to grow it.
        while (tryPush (n))
            ++n;

        for (int i = 0; i < 1000; ++i)
            EXPECT_TRUE (push (n + i));

        // Exact here, despite the name, because no other thread touches the queue.
        EXPECT_EQ (size(), (size_t) (n + 1000));
    }
}

TEST (LockFreeQueue, GrowingPushesKeepEachThreadsOrder)
{
    LockFreeQueue<int> queue (64);
    constexpr int perThread = 5000;   // beyond the initial capacity: push grows the queue

    runOnThreads (4, [&] (int t)
    {
        for (int i = 0; i < perThread; ++i)
            queue.push (t * perThread + i);
    });

    std::vector<int> last (4, -1);
    int count = 0;

    queue.callForEveryElementInQueue ([&] (int& e)
    {
        const auto t = e / perThread;
        EXPECT_GT (e, last[(size_t) t]);
        last[(size_t) t] = e;
        ++count;
        return MultithreadedQueueHelpers::OK;
    });

    EXPECT_EQ (count, 4 * perThread);
    EXPECT_TRUE (queue.isEmpty());
}

// The audio thread pushes with tryPush(): it must not allocate once the
// queue exists (for many producers: once the thread has pushed before).
TEST (LockFreeQueue, TryPushDoesNotAllocate)
{
    LockFreeQueue<std::shared_ptr<int>, QueueProducers::manyInOrder> inOrder (64);
    LockFreeQueue<std::shared_ptr<int>, QueueProducers::one> one (64);
    LockFreeQueue<std::shared_ptr<int>> many (64);
    // Allocated up front. Pushing a copy only raises its reference count, so an allocation counted
    // below comes from the queue.
    auto element = std::make_shared<int> (1);

    std::thread ([&]
    {
        // Done before counting starts. This is a new thread, so its first push to the
        // many-producer queue may allocate.
        EXPECT_TRUE (many.tryPush (element)); // sets up the thread's slot
        int allocations = 0;

        {
            ScopedAllocationCounter counter;

            // 40 elements, with the one pushed before, stay below the capacity of 64, so each of
            // these pushes has to succeed.
            for (int i = 0; i < 40; ++i)
            {
                EXPECT_TRUE (inOrder.tryPush (element));
                EXPECT_TRUE (one.tryPush (element));
                EXPECT_TRUE (many.tryPush (element));
            }

            // Full: refused, still without allocating.
            while (inOrder.tryPush (element)) {}
            while (one.tryPush (element)) {}
            while (many.tryPush (element)) {}

            // Read while the counter is alive and before the expectation, whose own work should
            // not be counted.
            allocations = counter.get();
        }

        EXPECT_EQ (allocations, 0);

        // The counter does see the allocations of a growing push.
        ScopedAllocationCounter counter;
        // This queue is still full from the loop above, so the push has to grow it. A counter that
        // saw nothing would make the zero above meaningless.
        EXPECT_TRUE (many.push (element));
        EXPECT_GT (counter.get(), 0);
    }).join();
}

//==============================================================================
TEST (LockFreeQueue, DeliveryStatusTable)
{
    using namespace MultithreadedQueueHelpers;

    struct Case
    {
        const char* name;
        // -1 matches no element, so the callback answers OK throughout.
        int answerAt;               // the element that answers the status
        ReturnStatus status;
        std::vector<int> delivered;
        std::vector<int> leftQueued;
        bool result;
    };

    // In both stopping cases element 1 is delivered and gone. Skipping also takes 2, 3 and 4 out,
    // undelivered, and returns true; aborting leaves them queued and returns false.
    const Case cases[] = {
        { "OK everywhere", -1, OK, { 0, 1, 2, 3, 4 }, {}, true },
        { "skip further executions", 1, SkipFurtherExecutions, { 0, 1 }, {}, true },
        { "abort clearing", 1, AbortClearing, { 0, 1 }, { 2, 3, 4 }, false },
        { "cancelled goes on", 2, Cancelled, { 0, 1, 2, 3, 4 }, {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LockFreeQueue<int> queue (16);

        for (int i = 0; i < 5; ++i)
            queue.push (i);

        std::vector<int> delivered;
        const auto result = queue.callForEveryElementInQueue ([&] (int& e)
        {
            delivered.push_back (e);
            return e == c.answerAt ? c.status : OK;
        });

        EXPECT_EQ (result, c.result);
        EXPECT_EQ (delivered, c.delivered);

        std::vector<int> rest;
        queue.clear ([&] (int& e) { rest.push_back (e); });
        EXPECT_EQ (rest, c.leftQueued);
    }
}

TEST (LockFreeQueue, ElementsPushedDuringADrainWaitForTheNext)
{
    LockFreeQueue<int> queue (16);
    queue.push (1);
    queue.push (2);

    std::vector<int> delivered;
    auto step = [&] (int& e)
    {
        delivered.push_back (e);
        // If the drain took these too, it would not end, since each delivered element queues
        // another.
        queue.push (e + 10); // a step that queues again
        return MultithreadedQueueHelpers::OK;
    };

    queue.callForEveryElementInQueue (step);
    EXPECT_EQ (delivered, (std::vector<int> { 1, 2 }));

    queue.callForEveryElementInQueue (step);
    EXPECT_EQ (delivered, (std::vector<int> { 1, 2, 11, 12 }));
    // The second drain delivered 11 and 12, and those queued 21 and 22, which are the two left.
    EXPECT_EQ (queue.sizeApprox(), 2u);
}

} // namespace
} // namespace orva
