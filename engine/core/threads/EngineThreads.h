#pragma once

#include <atomic>
#include <juce_events/juce_events.h>

#include "engine/core/threads/LockHelpers.h"

namespace orva {

/** The kinds of thread the engine tells apart, the states of its suspension
    and what a deferred tree change did (MainController::KillStateHandler). */
struct EngineThreadKinds
{
    enum State
    {
        NotStarted = 0,
        Running = 1,
        FadingOut = 2,
        Suspended = 4,
        ShutdownRequested = 5,
        ShuttingDown = 6,
        ShutDown = 7
    };

    enum TargetThread
    {
        MessageThread = 0,
        SampleLoadingThread = 1,
        AudioThread = 2,
        ScriptingThread = 3,
        UnknownThread = 5,
        Free = 6
    };

    /** What became of a request for work. */
    enum class CallResult
    {
        ran,     ///< the function ran during the call
        queued,  ///< the function waits for its thread
        refused  ///< the function will never run; the refusal was reported
    };
};

/** Which engine thread is which, the engine's checked locks and which thread
    holds each: what every thread reads around a lock. Plain data and
    functions, so that a worker still finishing while its engine is destroyed
    never calls through the engine's virtual functions. The main controller's
    suspension state machine is one, and fills it.
*/
class EngineThreads : public EngineThreadKinds
{
public:
    EngineThreads() noexcept;

    /** The kind of the calling thread. Any thread. */
    TargetThread getCurrentThread() const noexcept;

    /** The kind of the thread with that id (UnknownThread for null). Any thread. */
    TargetThread getThreadKind (juce::Thread::ThreadID id) const noexcept;

    /** "audio thread", "scripting thread", ... for a thread kind. */
    static const char* getThreadKindName (TargetThread kind) noexcept;

    bool isAudioThread (juce::Thread::ThreadID id) const noexcept;

    /** isCurrentThreadAudio(), without asking the message manager
        (which takes a lock). Any thread. */
    bool isCurrentThreadAudio() const noexcept { return isAudioThread (juce::Thread::getCurrentThreadId()); }

    /** Records (or clears) the calling thread as the holder of a lock type 0 to 4. */
    void setLockOwnership (int lockType, bool owned) noexcept;

    /** True when the calling thread holds the lock type through a SafeLock. */
    bool currentThreadHoldsLock (int lockType) const noexcept;

    /** The thread kind that holds the lock type, or Free. */
    int getLockOwner (int lockType) const noexcept;

    /** The lock of a type as its owner set it; the spare lock for any other
        type or one not set. Asking for the audio lock tells the observer. */
    juce::CriticalSection& getLockForType (int type) const noexcept;

    /** Set by the owners of the locks as they are built, before any thread takes them. */
    void setLockForType (int type, juce::CriticalSection* lock) noexcept;

    /** Told with the audio lock whenever a thread asks for it (the debug logger's lock trace). */
    using LockObserver = void (*) (void* context, juce::CriticalSection& lock);
    void setAudioLockObserver (LockObserver observer, void* context) noexcept;

    /** No lock-order checks: off in this product. */
    bool isUncheckedThreadingEnabled() const noexcept { return uncheckedThreading; }

protected:
    juce::Thread::ThreadID sampleLoadingThreadId = nullptr;
    juce::Thread::ThreadID scriptingThreadId = nullptr;

    static constexpr int maxAudioThreads = 16;
    std::atomic<juce::Thread::ThreadID> audioThreadIds[maxAudioThreads] {};
    std::atomic<int> numAudioThreads { 0 };

private:
    std::atomic<int> lockOwners[LockHelpers::numLockTypes];
    std::atomic<juce::Thread::ThreadID> lockOwnerThreads[LockHelpers::numLockTypes];
    juce::CriticalSection* locks[LockHelpers::numLockTypes] {};
    LockObserver audioLockObserver = nullptr;
    void* audioLockObserverContext = nullptr;
    const bool uncheckedThreading = false;

    JUCE_DECLARE_NON_COPYABLE (EngineThreads)
};

} // namespace orva
