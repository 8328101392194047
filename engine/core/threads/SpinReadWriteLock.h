#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace orva
{

/** A readers-writer lock that never sleeps in the operating system while a
    reader waits, so the audio thread can read data that another thread edits.

    Any number of readers, or one writer. A writer first claims the writer slot
    (new readers then wait), then waits for the readers inside to leave: a
    stream of readers can't keep a writer out. A thread that holds the write
    lock may take it again and may read; a thread that holds a read lock must
    not take the write lock (it would wait for itself).

    Waiting first spins a fixed number of rounds; after that a waiter either
    keeps spinning (busyWait, for the audio thread) or yields the processor
    with a zero-length sleep between tests. Hold either lock only for short,
    non-allocating work. Any thread.
*/
class SpinReadWriteLock
{
public:
    /** Rounds a reader spins while a writer is in before it starts yielding. */
    static constexpr int readerSpinRounds = 2000;

    /** Rounds a writer spins for readers to leave before it starts yielding. */
    static constexpr int writerSpinRounds = 100;

    SpinReadWriteLock() noexcept = default;
    ~SpinReadWriteLock() = default;

    //==============================================================================
    /** Shares the lock with other readers for its lifetime. On the thread that
        holds the write lock it takes nothing. */
    class ScopedReadLock
    {
    public:
        explicit ScopedReadLock (SpinReadWriteLock& l, bool busyWait = false) noexcept
            : lock (l)
        {
            const auto self = getCurrentThreadId();

            if (lock.writer.load() == self)
                return;

            int rounds = 0;

            for (;;)
            {
                while (lock.writer.load() != 0)
                    wait (rounds, readerSpinRounds, busyWait);

                // Counted first, then checked: a writer that claimed the slot in
                // between sees this reader and waits for it, and this reader
                // backs off for the writer.
                lock.numReaders.fetch_add (1);

                if (lock.writer.load() == 0)
                    break;

                lock.numReaders.fetch_sub (1);
            }

            counted = true;
        }

        ~ScopedReadLock() noexcept
        {
            if (counted)
                lock.numReaders.fetch_sub (1);
        }

    private:
        SpinReadWriteLock& lock;
        bool counted = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedReadLock)
    };

    //==============================================================================
    /** Shares the lock with other readers for its lifetime when no writer holds
        it, and is not held otherwise: it never waits. The guarded work is
        skipped when isHeld() is false. The thread that holds the write lock
        is a writer here too. */
    class ScopedTryReadLock
    {
    public:
        explicit ScopedTryReadLock (SpinReadWriteLock& l) noexcept
            : lock (l)
        {
            if (lock.writer.load() != 0)
                return;

            // Counted, then checked again, as the blocking reader does: a
            // writer claiming the slot between the two tests sees this reader
            // and waits, or this reader sees the writer and backs out.
            lock.numReaders.fetch_add (1);

            if (lock.writer.load() == 0)
                held = true;
            else
                lock.numReaders.fetch_sub (1);
        }

        ~ScopedTryReadLock() noexcept
        {
            if (held)
                lock.numReaders.fetch_sub (1);
        }

        bool isHeld() const noexcept { return held; }

    private:
        SpinReadWriteLock& lock;
        bool held = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedTryReadLock)
    };

    //==============================================================================
    /** Holds the lock alone for its lifetime. Re-entrant: on the thread that
        already holds it, it takes nothing and leaves the lock held. */
    class ScopedWriteLock
    {
    public:
        explicit ScopedWriteLock (SpinReadWriteLock& l, bool busyWait = false) noexcept
            : lock (l)
        {
            const auto self = getCurrentThreadId();

            if (lock.writer.load() == self)
                return;

            int rounds = 0;
            int64_t expected = 0;

            // Claimed in one step, so two writers can't both take a free slot.
            while (! lock.writer.compare_exchange_weak (expected, self))
            {
                expected = 0;
                wait (rounds, writerSpinRounds, busyWait);
            }

            rounds = 0;

            while (lock.numReaders.load() > 0)
                wait (rounds, writerSpinRounds, busyWait);

            claimed = true;
        }

        ~ScopedWriteLock() noexcept
        {
            // Release order is all that leaving needs (no second locked instruction).
            if (claimed)
                lock.writer.store (0, std::memory_order_release);
        }

        /** True when this scope took the lock (false inside an outer write lock
            of the same thread). */
        bool tookLock() const noexcept { return claimed; }

    private:
        SpinReadWriteLock& lock;
        bool claimed = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedWriteLock)
    };

    //==============================================================================
    /** Readers inside the lock right now (a reader that is backing off for a
        writer may be counted for a moment). */
    int getNumReaders() const noexcept { return numReaders.load(); }

    /** True while some thread holds the writer slot (waiting for readers or writing). */
    bool isWriterSlotClaimed() const noexcept { return writer.load() != 0; }

    /** True while the calling thread holds the write lock. */
    bool isWriteLockedByCurrentThread() const noexcept { return writer.load() == getCurrentThreadId(); }

private:
    static int64_t getCurrentThreadId() noexcept
    {
        return (int64_t) reinterpret_cast<intptr_t> (juce::Thread::getCurrentThreadId());
    }

    static void wait (int& rounds, int spinRounds, bool busyWait) noexcept
    {
        if (rounds < spinRounds)
            ++rounds;
        else if (! busyWait)
            juce::Thread::sleep (0);
    }

    std::atomic<int> numReaders { 0 };
    std::atomic<int64_t> writer { 0 };   // thread id of the writer, 0 when free

    JUCE_DECLARE_NON_COPYABLE (SpinReadWriteLock)
};

} // namespace orva
