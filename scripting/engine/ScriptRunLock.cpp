// The lock of one interpreter.

#include "scripting/engine/ScriptRunLock.h"

#include "ov_core/threads/EngineThreads.h"
#include "ov_core/threads/LockHelpers.h"

#include <thread>

#if JUCE_INTEL
 #include <immintrin.h>
#endif

namespace orva
{

namespace
{
void pauseProcessor() noexcept
{
   #if JUCE_INTEL
    _mm_pause();
   #endif
}
} // namespace

bool ScriptRunLock::isAudioThread() const noexcept
{
    return threads != nullptr && threads->isCurrentThreadAudio();
}

bool ScriptRunLock::enter() noexcept
{
    // the render entry's lock makes a thread the audio thread's stand-in (preparation)
    if (isAudioThread() || (threads != nullptr && threads->currentThreadHoldsLock (LockHelpers::AudioLock)))
        return tryEnterBounded();

    const auto self = juce::Thread::getCurrentThreadId();

    // inside a run of this thread already: no wait
    if (owner.load (std::memory_order_acquire) == self)
    {
        lock.enter();
        entered();
        return true;
    }

    // the engine's script lock first, as every path takes them
    bool tookScript = false;

    if (threads != nullptr && ! threads->currentThreadHoldsLock (LockHelpers::ScriptLock))
    {
        threads->getLockForType (LockHelpers::ScriptLock).enter();
        threads->setLockOwnership (LockHelpers::ScriptLock, true);
        tookScript = true;
    }

    // A turned-away audio thread goes first, also over a thread that got the
    // lock in the meantime (it lets go again), for at most maxYieldMs.
    const auto end = juce::Time::getMillisecondCounterHiRes() + maxYieldMs;

    for (;;)
    {
        while (audioTurnedAway.load (std::memory_order_acquire) && juce::Time::getMillisecondCounterHiRes() < end)
            std::this_thread::yield();

        lock.enter();

        if (! audioTurnedAway.load (std::memory_order_acquire) || juce::Time::getMillisecondCounterHiRes() >= end)
            break;

        lock.exit();
    }

    entered();
    tookScriptLock = tookScript;
    return true;
}

bool ScriptRunLock::tryEnterBounded() noexcept
{
    for (int i = 0; i < maxAudioTries; ++i)
    {
        if (lock.tryEnter())
        {
            entered();

            if (isAudioThread())
                audioTurnedAway.store (false, std::memory_order_release);

            return true;
        }

        pauseProcessor();
    }

    if (isAudioThread())
        audioTurnedAway.store (true, std::memory_order_release);

    return false;
}

void ScriptRunLock::entered() noexcept
{
    if (depth++ == 0)
        owner.store (juce::Thread::getCurrentThreadId(), std::memory_order_release);
}

void ScriptRunLock::exit() noexcept
{
    const bool releaseScriptLock = depth == 1 && tookScriptLock;

    if (--depth == 0)
    {
        owner.store (nullptr, std::memory_order_release);
        tookScriptLock = false;
    }

    lock.exit();

    if (releaseScriptLock)
    {
        threads->setLockOwnership (LockHelpers::ScriptLock, false);
        threads->getLockForType (LockHelpers::ScriptLock).exit();
    }
}

} // namespace orva
