// The lock of one interpreter.

#include "scripting/engine/ScriptRunLock.h"

#include "ov_core/threads/EngineThreads.h"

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
    if (isAudioThread())
        return tryEnterBounded();

    const auto self = juce::Thread::getCurrentThreadId();

    // not inside a run of this thread: a turned-away audio thread goes first
    if (owner.load (std::memory_order_acquire) != self && audioTurnedAway.load (std::memory_order_acquire))
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + maxYieldMs;

        while (audioTurnedAway.load (std::memory_order_acquire) && juce::Time::getMillisecondCounterHiRes() < end)
            std::this_thread::yield();
    }

    lock.enter();
    entered();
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
    if (--depth == 0)
        owner.store (nullptr, std::memory_order_release);

    lock.exit();
}

} // namespace orva
