#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace orva
{

class EngineThreads;

/** The lock of one interpreter: a thread runs the interpreter's code only
    while it holds it (see OrvaJavascriptEngine). Recursive: a run that calls
    back into its own interpreter holds it already.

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
    void setThreads (const EngineThreads* engineThreads) noexcept { threads = engineThreads; }

    /** True on the audio thread of the engine that was set. */
    bool isAudioThread() const noexcept;

    /** Waits on any thread but the audio thread, which tries (tryEnterBounded()).
        False only when the audio thread did not get it. */
    bool enter() noexcept;

    /** At most maxAudioTries tries; never waits on the lock. */
    bool tryEnterBounded() noexcept;

    void exit() noexcept;

    /** The longest a thread waits for a turned-away audio thread before it enters anyway. */
    static constexpr double maxYieldMs = 20.0;

    /** Holds the lock while it lives, when enter() got it. */
    class Scoped
    {
    public:
        explicit Scoped (ScriptRunLock* l) noexcept : lock (l != nullptr && l->enter() ? l : nullptr), entered (l == nullptr || lock != nullptr) {}
        ~Scoped() { if (lock != nullptr) lock->exit(); }

        /** False when the audio thread did not get the lock: run nothing. */
        bool isEntered() const noexcept { return entered; }

    private:
        ScriptRunLock* const lock;
        const bool entered;

        JUCE_DECLARE_NON_COPYABLE (Scoped)
    };

private:
    void entered() noexcept;

    juce::CriticalSection lock;
    const EngineThreads* threads = nullptr;
    std::atomic<juce::Thread::ThreadID> owner { nullptr };
    int depth = 0;                              // written by the holder only
    std::atomic<bool> audioTurnedAway { false };

    JUCE_DECLARE_NON_COPYABLE (ScriptRunLock)
};

} // namespace orva
