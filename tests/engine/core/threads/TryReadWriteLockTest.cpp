#include "engine/core/threads/TryReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace orva
{
namespace
{

using TryRead = TryReadWriteLock::ScopedTryReadLock;
using TryWrite = TryReadWriteLock::ScopedTryWriteLock;

TEST (TryReadWriteLock, ScopesRefuseEachOtherAndReleaseOnlyWhatTheyHold)
{
    TryReadWriteLock lock;

    {
        TryRead a (lock), b (lock);
        EXPECT_TRUE (a.isHeld());
        EXPECT_TRUE (b.isHeld());
        EXPECT_EQ (lock.getNumReaders(), 2);

        TryWrite w (lock);
        EXPECT_FALSE (w.isHeld());
    }

    EXPECT_EQ (lock.getNumReaders(), 0);

    {
        TryWrite w (lock);
        ASSERT_TRUE (w.isHeld());

        TryWrite second (lock);
        EXPECT_FALSE (second.isHeld());

        {
            // refused while the writer holds it; its release changes nothing
            TryRead r (lock);
            EXPECT_FALSE (r.isHeld());
        }

        EXPECT_EQ (lock.getNumReaders(), 0);
        EXPECT_TRUE (lock.isWriteLocked());
    }

    EXPECT_FALSE (lock.isWriteLocked());
    TryRead after (lock);
    EXPECT_TRUE (after.isHeld());
}

// Readers and a writer try the lock at once on as many threads; the data
// they guard is a plain vector that the writer reallocates. A reader and
// the writer inside at once show as a count, and to the thread sanitizer
// as a race on the vector.
TEST (TryReadWriteLock, NeverAdmitsAReaderAndTheWriterAtOnce)
{
    TryReadWriteLock lock;
    std::vector<int> data (64, 0);
    std::atomic<int> readersInside { 0 }, writersInside { 0 }, overlaps { 0 };
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    std::atomic<int> readsDone { 0 }, writesDone { 0 };
    constexpr int numReaders = 3, rounds = 100000;

    std::vector<std::thread> threads;

    for (int t = 0; t < numReaders; ++t)
    {
        threads.emplace_back ([&]
        {
            ++ready;

            while (! go.load())
                std::this_thread::yield();

            for (int i = 0; i < rounds; ++i)
            {
                TryRead r (lock);

                if (! r.isHeld())
                    continue;

                ++readersInside;

                if (writersInside.load() != 0)
                    ++overlaps;

                volatile int sum = 0;

                for (auto x : data)
                    sum = sum + x;

                --readersInside;
                ++readsDone;
            }
        });
    }

    threads.emplace_back ([&]
    {
        ++ready;

        while (! go.load())
            std::this_thread::yield();

        for (int i = 0; i < rounds; ++i)
        {
            TryWrite w (lock);

            if (! w.isHeld())
                continue;

            ++writersInside;

            if (readersInside.load() != 0)
                ++overlaps;

            data.assign ((size_t) (64 + i % 7), i);
            --writersInside;
            ++writesDone;
        }
    });

    while (ready.load() < numReaders + 1)
        std::this_thread::yield();

    go = true;

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (overlaps.load(), 0);
    EXPECT_GT (readsDone.load() + writesDone.load(), 0);
    EXPECT_EQ (lock.getNumReaders(), 0);
    EXPECT_FALSE (lock.isWriteLocked());
}

} // namespace
} // namespace orva
