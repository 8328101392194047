#include "engine/core/threads/SpinReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace orva
{
namespace
{

using ReadLock = SpinReadWriteLock::ScopedReadLock;
using WriteLock = SpinReadWriteLock::ScopedWriteLock;
using TryReadLock = SpinReadWriteLock::ScopedTryReadLock;

// Waits (bounded) until the condition holds; false on time-out.
template <typename Condition>
bool waitFor (Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::yield();
    }

    return true;
}

TEST (SpinReadWriteLockTest, WriteLockIsReentrantAndAllowsReading)
{
    SpinReadWriteLock lock;
    EXPECT_FALSE (lock.isWriteLockedByCurrentThread());

    {
        WriteLock outer (lock);
        EXPECT_TRUE (outer.tookLock());
        EXPECT_TRUE (lock.isWriteLockedByCurrentThread());

        {
            WriteLock inner (lock, true);
            EXPECT_FALSE (inner.tookLock());

            ReadLock read (lock, true);
            EXPECT_EQ (lock.getNumReaders(), 0);
        }

        // The inner scope must not have released the outer one.
        EXPECT_TRUE (lock.isWriteLockedByCurrentThread());
    }

    EXPECT_FALSE (lock.isWriteLockedByCurrentThread());

    {
        ReadLock a (lock);
        ReadLock b (lock, true);
        EXPECT_EQ (lock.getNumReaders(), 2);
    }

    EXPECT_EQ (lock.getNumReaders(), 0);
}

TEST (SpinReadWriteLockTest, ReadersShareTheLock)
{
    SpinReadWriteLock lock;
    constexpr int numReaders = 4;
    std::atomic<int> inside { 0 };
    std::atomic<bool> allInside { false };

    std::vector<std::thread> threads;

    for (int i = 0; i < numReaders; ++i)
    {
        threads.emplace_back ([&, i]
        {
            ReadLock sl (lock, (i % 2) == 0);
            ++inside;
            waitFor ([&] { return allInside.load(); });
        });
    }

    EXPECT_TRUE (waitFor ([&] { return inside.load() == numReaders; }));
    EXPECT_EQ (lock.getNumReaders(), numReaders);
    allInside = true;

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (lock.getNumReaders(), 0);
}

TEST (SpinReadWriteLockTest, TryReadLockSkipsWhileAWriterHoldsTheLock)
{
    SpinReadWriteLock lock;

    {
        TryReadLock a (lock);
        TryReadLock b (lock);
        EXPECT_TRUE (a.isHeld() && b.isHeld());
        EXPECT_EQ (lock.getNumReaders(), 2);
    }

    EXPECT_EQ (lock.getNumReaders(), 0);

    std::atomic<bool> release { false };

    std::thread writer ([&]
    {
        WriteLock sl (lock);
        waitFor ([&] { return release.load(); });
    });

    ASSERT_TRUE (waitFor ([&] { return lock.isWriterSlotClaimed(); }));

    {
        TryReadLock t (lock);
        EXPECT_FALSE (t.isHeld());
        EXPECT_EQ (lock.getNumReaders(), 0);
    }

    EXPECT_EQ (lock.getNumReaders(), 0);

    // An exception leaving the scope gives the count back.
    release = true;
    writer.join();

    try
    {
        TryReadLock t (lock);
        EXPECT_TRUE (t.isHeld());
        throw 1;
    }
    catch (int) {}

    EXPECT_EQ (lock.getNumReaders(), 0);

    // The writer's own thread counts as a writer.
    WriteLock own (lock);
    TryReadLock t (lock);
    EXPECT_FALSE (t.isHeld());
}

// A try-reader that tested for a writer before it counted itself would let a
// writer in between: the reader would then read beside it. Writers keep two
// counters equal; a held try-reader must never see them differ (and the
// thread sanitizer sees the race on them).
TEST (SpinReadWriteLockTest, TryReadersNeverReadBesideAWriter)
{
    SpinReadWriteLock lock;
    long first = 0, second = 0;
    std::atomic<bool> done { false };
    std::atomic<int> mismatches { 0 }, held { 0 }, readersStarved { 0 };

    std::vector<std::thread> threads;

    for (int w = 0; w < 2; ++w)
    {
        threads.emplace_back ([&]
        {
            for (int i = 0; i < 20000; ++i)
            {
                // Now and then the writers let a reader in, however few cores
                // there are: otherwise they may finish before any reader runs.
                if (i % 1000 == 0)
                {
                    const auto seen = held.load();

                    if (! waitFor ([&] { return held.load() > seen; }))
                        ++readersStarved;
                }

                WriteLock sl (lock, true);
                ++first;
                ++second;
            }
        });
    }

    for (int r = 0; r < 3; ++r)
    {
        threads.emplace_back ([&]
        {
            while (! done.load())
            {
                TryReadLock sl (lock);

                if (sl.isHeld())
                {
                    ++held;
                    mismatches += (first != second) ? 1 : 0;
                }
            }
        });
    }

    threads[0].join();
    threads[1].join();
    done = true;

    for (size_t i = 2; i < threads.size(); ++i)
        threads[i].join();

    EXPECT_EQ (mismatches.load(), 0);
    EXPECT_EQ (readersStarved.load(), 0);
    EXPECT_GT (held.load(), 0);
    EXPECT_EQ (lock.getNumReaders(), 0);
}

TEST (SpinReadWriteLockTest, WriterWaitsForReadersAndNewReadersWaitForWriter)
{
    SpinReadWriteLock lock;
    std::atomic<bool> writerStarted { false }, writerIn { false }, lateReaderIn { false }, releaseReader { false };

    std::thread reader ([&]
    {
        ReadLock sl (lock);
        waitFor ([&] { return releaseReader.load(); });
    });

    ASSERT_TRUE (waitFor ([&] { return lock.getNumReaders() == 1; }));

    std::thread writer ([&]
    {
        writerStarted = true;
        WriteLock sl (lock);
        writerIn = true;
        EXPECT_EQ (lock.getNumReaders(), 0);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        EXPECT_FALSE (lateReaderIn.load());
        writerIn = false;
    });

    // The writer claims its slot before it waits for the reader; a reader
    // arriving after that must wait behind it instead of keeping it out.
    ASSERT_TRUE (waitFor ([&] { return writerStarted.load() && lock.isWriterSlotClaimed(); }));
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (writerIn.load());

    std::thread lateReader ([&]
    {
        ReadLock sl (lock, true);
        lateReaderIn = true;
        EXPECT_FALSE (writerIn.load());
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (lateReaderIn.load());

    releaseReader = true;
    reader.join();
    writer.join();
    lateReader.join();

    EXPECT_TRUE (lateReaderIn.load());
    EXPECT_EQ (lock.getNumReaders(), 0);
}

// Writers keep two plain counters equal; readers must never see them differ.
// Under ThreadSanitizer a lock that lets a reader in beside a writer (or two
// writers in at once) shows up as a data race on the counters.
TEST (SpinReadWriteLockTest, ExcludesUnderContention)
{
    struct Config { const char* name; int numWriters; int numReaders; bool busyWait; };

    const Config configs[] = {
        { "one writer, busy readers", 1, 3, true },
        { "two writers, yielding", 2, 2, false },
        { "four writers, one reader", 4, 1, true },
    };

    for (const auto& config : configs)
    {
        SCOPED_TRACE (config.name);

        SpinReadWriteLock lock;
        long first = 0, second = 0;
        constexpr int writesPerWriter = 20000;
        std::atomic<int> writersDone { 0 }, mismatches { 0 };

        std::vector<std::thread> threads;

        for (int w = 0; w < config.numWriters; ++w)
        {
            threads.emplace_back ([&]
            {
                for (int i = 0; i < writesPerWriter; ++i)
                {
                    WriteLock sl (lock, config.busyWait);
                    ++first;

                    WriteLock nested (lock);
                    ++second;
                }

                ++writersDone;
            });
        }

        for (int r = 0; r < config.numReaders; ++r)
        {
            threads.emplace_back ([&]
            {
                while (writersDone.load() < config.numWriters)
                {
                    ReadLock sl (lock, config.busyWait);
                    mismatches += (first != second) ? 1 : 0;
                }
            });
        }

        for (auto& t : threads)
            t.join();

        EXPECT_EQ (mismatches.load(), 0);
        EXPECT_EQ (first, (long) config.numWriters * writesPerWriter);
        EXPECT_EQ (second, first);
        EXPECT_EQ (lock.getNumReaders(), 0);
    }
}

} // namespace
} // namespace orva
