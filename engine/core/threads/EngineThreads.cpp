/*
 * Sorts threads into kinds by comparing their ids with the ones recorded in the object, and keeps
 * for each lock type the lock itself and its current holder. The holder is stored twice, as a
 * thread kind for reporting and as a thread id for the ownership test. Nothing here acquires a
 * lock of the table: callers fetch one, lock it and record the ownership themselves.
 */
#include "engine/core/threads/EngineThreads.h"

namespace orva {

EngineThreads::EngineThreads() noexcept
{
    // Free is 6, so a zeroed entry would read as MessageThread (0) and name a holder.
    for (auto& o : lockOwners)
        o.store (Free);

    for (auto& t : lockOwnerThreads)
        t.store (nullptr);
}

bool EngineThreads::isAudioThread (juce::Thread::ThreadID id) const noexcept
{
    const int n = numAudioThreads.load();

    for (int i = 0; i < n; ++i)
        if (audioThreadIds[i].load() == id)
            return true;

    return false;
}

EngineThreads::TargetThread EngineThreads::getThreadKind (juce::Thread::ThreadID id) const noexcept
{
    // Ids not yet set are null too, so a null id would otherwise match the sample-loading thread.
    if (id == nullptr)
        return UnknownThread;

    // The audio test comes first, so a message thread that is also listed as an audio thread
    // counts as audio.
    if (isAudioThread (id))
        return AudioThread;

    if (id == sampleLoadingThreadId)
        return SampleLoadingThread;

    if (id == scriptingThreadId)
        return ScriptingThread;

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->getCurrentMessageThread() == id)
        return MessageThread;

    return UnknownThread;
}

const char* EngineThreads::getThreadKindName (TargetThread kind) noexcept
{
    switch (kind)
    {
        case MessageThread:       return "message thread";
        case SampleLoadingThread: return "sample-loading thread";
        case AudioThread:         return "audio thread";
        case ScriptingThread:     return "scripting thread";
        case Free:                return "no thread";
        case UnknownThread:
        default:                  return "unknown thread";
    }
}

EngineThreads::TargetThread EngineThreads::getCurrentThread() const noexcept
{
    return getThreadKind (juce::Thread::getCurrentThreadId());
}

void EngineThreads::setLockOwnership (int lockType, bool owned) noexcept
{
    if (! juce::isPositiveAndBelow (lockType, (int) LockHelpers::numLockTypes))
        return;

    if (owned)
    {
        lockOwnerThreads[lockType].store (juce::Thread::getCurrentThreadId());
        lockOwners[lockType].store (getCurrentThread());
    }
    else
    {
        // Reverse order of the claim above: a kind other than Free is only stored while the id is
        // in place.
        lockOwners[lockType].store (Free);
        lockOwnerThreads[lockType].store (nullptr);
    }
}

bool EngineThreads::currentThreadHoldsLock (int lockType) const noexcept
{
    if (! juce::isPositiveAndBelow (lockType, (int) LockHelpers::numLockTypes))
        return false;

    // Compares ids, not kinds, because several audio threads share one kind.
    return lockOwnerThreads[lockType].load() == juce::Thread::getCurrentThreadId();
}

int EngineThreads::getLockOwner (int lockType) const noexcept
{
    if (! juce::isPositiveAndBelow (lockType, (int) LockHelpers::numLockTypes))
        return Free;

    return lockOwners[lockType].load();
}

juce::CriticalSection& EngineThreads::getLockForType (int type) const noexcept
{
    if (! juce::isPositiveAndBelow (type, (int) LockHelpers::numLockTypes) || type == LockHelpers::MessageLock
        || locks[type] == nullptr)
        return LockHelpers::getSpareLock();

    // The observer runs on the asking thread, before the caller can lock.
    if (type == LockHelpers::AudioLock && audioLockObserver != nullptr)
        audioLockObserver (audioLockObserverContext, *locks[type]);

    return *locks[type];
}

void EngineThreads::setLockForType (int type, juce::CriticalSection* lock) noexcept
{
    if (juce::isPositiveAndBelow (type, (int) LockHelpers::numLockTypes))
        locks[type] = lock;
}

void EngineThreads::setAudioLockObserver (LockObserver observer, void* context) noexcept
{
    audioLockObserverContext = context;
    audioLockObserver = observer;
}

} // namespace orva
