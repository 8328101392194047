// The lock of one interpreter.

#include "engine/scripting/interpreter/ScriptRunLock.h"

#include "engine/core/threads/EngineThreads.h"
#include "engine/core/threads/LockHelpers.h"

#include <thread>

#if JUCE_INTEL
 #include <immintrin.h>
#endif

namespace orva
{

namespace
{
// Without JUCE_INTEL this does nothing, so the tries follow each other directly.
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
        // The critical section is re-entrant, so this returns at once for its owner. It still has
        // to be counted, because every successful entry is paired with one exit().
        lock.enter();
        entered();
        return true;
    }

    // the engine's script lock first, as every path takes them
    bool tookScript = false;

    if (threads != nullptr && ! threads->currentThreadHoldsLock (LockHelpers::ScriptLock))
    {
        // Blocking here is allowed because this thread does not hold the run lock yet. Taking the
        // two in the other order could deadlock with a thread that holds the script lock and waits
        // for this one.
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

        // Checked again under the lock, since the audio thread may have been turned away while
        // this thread waited in lock.enter(). Past the deadline the loop ends even if the flag is
        // still set.
        if (! audioTurnedAway.load (std::memory_order_acquire) || juce::Time::getMillisecondCounterHiRes() >= end)
            break;

        lock.exit();
    }

    entered();
    // Set after entered() and under the lock, as exit() of the outermost level reads it. Nested
    // entries leave it alone.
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

bool ScriptRunLock::tryEnter() noexcept
{
    if (isAudioThread())
        return tryEnterBounded();

    if (owner.load (std::memory_order_acquire) == juce::Thread::getCurrentThreadId())
    {
        lock.enter();
        entered();
        return true;
    }

    bool tookScript = false;

    if (threads != nullptr && ! threads->currentThreadHoldsLock (LockHelpers::ScriptLock))
    {
        if (! threads->getLockForType (LockHelpers::ScriptLock).tryEnter())
            return false;

        threads->setLockOwnership (LockHelpers::ScriptLock, true);
        tookScript = true;
    }

    if (! lock.tryEnter())
    {
        // Undo only what this call took: a caller that already held the script lock keeps it.
        if (tookScript)
        {
            threads->setLockOwnership (LockHelpers::ScriptLock, false);
            threads->getLockForType (LockHelpers::ScriptLock).exit();
        }

        return false;
    }

    entered();
    tookScriptLock = tookScript;
    return true;
}

bool ScriptRunLock::enterWithin (double maxMs) noexcept
{
    if (isAudioThread())
        return tryEnterBounded();

    const auto self = juce::Thread::getCurrentThreadId();

    if (owner.load (std::memory_order_acquire) == self)
    {
        lock.enter();
        entered();
        return true;
    }

    const auto end = juce::Time::getMillisecondCounterHiRes() + maxMs;

    for (int attempt = 0;; ++attempt)
    {
        // The try comes before the clock is read, so a maxMs of 0 still makes one attempt.
        if (lock.tryEnter())
        {
            entered();
            return true;
        }

        // Counted on the first failed try only, so a call adds at most one however long it loops.
        if (attempt == 0)
            numBoundedWaits.fetch_add (1, std::memory_order_relaxed);

        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;

        // a holder runs script code: yield first, then sleep in steps of a millisecond
        if (attempt < 64)
            std::this_thread::yield();
        else
            juce::Thread::sleep (1);
    }
}

juce::String ScriptRunLock::holderDescription() const
{
    // Loaded once, so that the kind and the id describe the same thread even if the holder changes
    // meanwhile.
    const auto holder = owner.load (std::memory_order_acquire);

    if (holder == nullptr)
        return EngineThreads::getThreadKindName (EngineThreads::Free);

    const auto kind = threads != nullptr ? threads->getThreadKind (holder) : EngineThreads::UnknownThread;
    return juce::String (EngineThreads::getThreadKindName (kind)) + " (id " + juce::String::toHexString ((juce::pointer_sized_int) holder) + ")";
}

void ScriptRunLock::entered() noexcept
{
    // Call with the lock held, which is what protects the plain depth. Only the step from 0 to 1
    // stores the owner.
    if (depth++ == 0)
        owner.store (juce::Thread::getCurrentThreadId(), std::memory_order_release);
}

void ScriptRunLock::exit() noexcept
{
    // Read before the count drops and the lock is released, after which another holder may change
    // both fields. With depth 2 this is false and the script lock stays; the next call sees depth
    // 1 and releases it.
    const bool releaseScriptLock = depth == 1 && tookScriptLock;

    if (--depth == 0)
    {
        // Cleared while the lock is still held; afterwards it could wipe out the id of the next
        // holder.
        owner.store (nullptr, std::memory_order_release);
        tookScriptLock = false;
    }

    lock.exit();

    if (releaseScriptLock)
    {
        // threads is not null here, as tookScriptLock is set only after the script lock was taken
        // through it. The ownership mark goes before the lock itself, the reverse of entering.
        threads->setLockOwnership (LockHelpers::ScriptLock, false);
        threads->getLockForType (LockHelpers::ScriptLock).exit();
    }
}

} // namespace orva
