#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace orva
{

/** A readers-writer lock that never waits: a scope either gets it at once or
    is not held, and its caller skips the guarded work.

    Readers and the writer share one word: the lowest bit is the writer, the
    bits above count the readers. Every entry is one compare-and-swap from
    the value it saw, so a reader and the writer can never both hold it: a
    reader enters only over a word without the writer bit, the writer only
    over a word of 0.

    Users of the guarded data take read scopes (also the thread that writes
    the data's contents); only what reallocates the data takes a write scope
    and retries later when refused. Any thread; allocation-free.
*/
class TryReadWriteLock
{
public:
    TryReadWriteLock() noexcept = default;

    /** Held when no writer holds the lock; see isHeld(). */
    class ScopedTryReadLock
    {
    public:
        explicit ScopedTryReadLock (TryReadWriteLock& l) noexcept : lock (&l)
        {
            auto seen = lock->state.load (std::memory_order_relaxed);

            // Retried only while other readers change the count: a writer ends the attempt.
            while ((seen & writerBit) == 0)
            {
                if (lock->state.compare_exchange_weak (seen, seen + readerUnit, std::memory_order_acquire,
                                                       std::memory_order_relaxed))
                {
                    held = true;
                    return;
                }
            }
        }

        ~ScopedTryReadLock() noexcept
        {
            if (held)
                lock->state.fetch_sub (readerUnit, std::memory_order_release);
        }

        bool isHeld() const noexcept { return held; }

    private:
        TryReadWriteLock* lock;
        bool held = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedTryReadLock)
    };

    /** Held when nobody holds the lock, reader or writer; see isHeld(). */
    class ScopedTryWriteLock
    {
    public:
        explicit ScopedTryWriteLock (TryReadWriteLock& l) noexcept : lock (&l)
        {
            std::uint32_t expected = 0;
            held = lock->state.compare_exchange_strong (expected, writerBit, std::memory_order_acquire,
                                                        std::memory_order_relaxed);
        }

        ~ScopedTryWriteLock() noexcept
        {
            if (held)
                lock->state.fetch_and (~writerBit, std::memory_order_release);
        }

        bool isHeld() const noexcept { return held; }

    private:
        TryReadWriteLock* lock;
        bool held = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedTryWriteLock)
    };

    int getNumReaders() const noexcept { return (int) (state.load (std::memory_order_relaxed) / readerUnit); }
    bool isWriteLocked() const noexcept { return (state.load (std::memory_order_relaxed) & writerBit) != 0; }

private:
    static constexpr std::uint32_t writerBit = 1;
    static constexpr std::uint32_t readerUnit = 2;

    std::atomic<std::uint32_t> state { 0 };

    JUCE_DECLARE_NON_COPYABLE (TryReadWriteLock)
};

} // namespace orva
