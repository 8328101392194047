#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace orva
{

class EngineThreads;

/** The lock of one interpreter: a thread runs the interpreter's code only
    while it holds it (see OrvaJavascriptEngine). Recursive: a run that calls
    back into its own interpreter holds it already.

    Any other thread holds the engine's script lock first (taken here when
    it does not hold it yet): the script lock always comes before a run lock.
    The engine's audio thread only tries it, a bounded number of times with a
    processor pause between the tries (tens of microseconds, counted in tries,
    never in sleeps); every other thread waits for it. After the audio thread
    was turned away, the other threads let it go first: a thread that is not
    inside a run yet waits (at most maxYieldMs) until the audio thread had
    the lock again, so a burst of short runs on other threads delays the
    audio thread's events by one block, not by many.
*/
class ScriptRunLock
{
public:
    /** How often the audio thread tries before it gives up for this block. */
    static constexpr int maxAudioTries = 512;

    ScriptRunLock() = default;

    /** The engine whose audio thread only tries; none: every thread waits. */
    void setThreads (EngineThreads* engineThreads) noexcept { threads = engineThreads; }

    /** True on the audio thread of the engine that was set. */
    bool isAudioThread() const noexcept;

    /** Waits on any thread but the audio thread, which tries (tryEnterBounded()).
        False only when the audio thread did not get it. */
    bool enter() noexcept;

    /** At most maxAudioTries tries; never waits on the lock. */
    bool tryEnterBounded() noexcept;

    /** One try of the engine's script lock (when the thread does not hold it
        yet) and of this lock; never waits on either. For a reader on the
        message thread that keeps what it has when the script is busy. */
    bool tryEnter() noexcept;

    /** For work that must not be skipped but may run under the render
        entry's lock (a module's preparation): on the audio thread the same
        as tryEnterBounded(); on any other thread it tries again and again
        for at most maxMs, taking no other lock (so it can't close a cycle
        with a holder that waits for the render lock). False when the lock
        was still held then: holderDescription() says by whom. */
    bool enterWithin (double maxMs) noexcept;

    /** How many calls of enterWithin() found the lock held by another thread and waited. Any thread. */
    int getNumBoundedWaits() const noexcept { return numBoundedWaits.load (std::memory_order_relaxed); }

    /** The kind of thread that holds the lock now ("scripting thread",
        "message thread", ...; "no thread" when it is free). Any thread. */
    juce::String holderDescription() const;

    void exit() noexcept;

    /** True while the calling thread holds it (inside a script run). Any thread. */
    bool isHeldByCurrentThread() const noexcept { return owner.load (std::memory_order_acquire) == juce::Thread::getCurrentThreadId(); }

    /** True while no thread holds it. Any thread; a snapshot. */
    bool isFree() const noexcept { return owner.load (std::memory_order_acquire) == nullptr; }

    /** The longest a thread waits for a turned-away audio thread before it enters anyway. */
    static constexpr double maxYieldMs = 20.0;

    /** Holds the lock while it lives, when enter() (or, for the render path
        on whatever thread renders, tryEnterBounded(); for a reader that must
        not wait, tryEnter()) got it. */
    class Scoped
    {
    public:
        enum class Mode { wait, tryBounded, tryOnce };

        explicit Scoped (ScriptRunLock* l, bool onlyTry = false) noexcept
            : Scoped (l, onlyTry ? Mode::tryBounded : Mode::wait)
        {
        }

        Scoped (ScriptRunLock* l, Mode mode) noexcept
            : lock (l != nullptr && enterIn (*l, mode) ? l : nullptr),
              entered (l == nullptr || lock != nullptr)
        {
        }
        ~Scoped() { if (lock != nullptr) lock->exit(); }

        /** False when the audio thread did not get the lock: run nothing. */
        bool isEntered() const noexcept { return entered; }

    private:
        static bool enterIn (ScriptRunLock& l, Mode mode) noexcept
        {
            switch (mode)
            {
                case Mode::tryBounded: return l.tryEnterBounded();
                case Mode::tryOnce:    return l.tryEnter();
                case Mode::wait:       break;
            }

            return l.enter();
        }

        ScriptRunLock* const lock;
        const bool entered;

        JUCE_DECLARE_NON_COPYABLE (Scoped)
    };

private:
    void entered() noexcept;

    juce::CriticalSection lock;
    EngineThreads* threads = nullptr;
    std::atomic<juce::Thread::ThreadID> owner { nullptr };
    int depth = 0;                              // written by the holder only
    bool tookScriptLock = false;                // by the outermost entry; the holder only
    std::atomic<bool> audioTurnedAway { false };
    std::atomic<int> numBoundedWaits { 0 };

    JUCE_DECLARE_NON_COPYABLE (ScriptRunLock)
};

} // namespace orva
