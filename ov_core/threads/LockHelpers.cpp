/*
 * Holds one of the controller's locks for the lifetime of a SafeLock and refuses requests that
 * break the locking order. The constructor checks the thread and the locks it already holds,
 * enters the lock and records the ownership with the kill state handler; the destructor undoes
 * both. A refusal is not thrown to the caller but kept in the object.
 */
#include "ov_core/threads/LockHelpers.h"

#include "ov_core/main_controller/MainController.h"
#include "ov_core/main_controller/SampleManager.h"
#include "scripting/JavascriptThreadPool.h"

namespace orva {

namespace {
juce::CriticalSection& getSpareLock()
{
    static juce::CriticalSection spare;
    return spare;
}

// Holding that lock stalls the message thread, so waiting for another lock could mean waiting for
// the stalled thread.
bool holdsMessageManagerLockOffMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && ! mm->isThisTheMessageThread() && mm->currentThreadHasLockedMessageManager();
}
} // namespace

juce::CriticalSection& LockHelpers::getLockForType (MainController* mc, int type)
{
    switch (type)
    {
        case ScriptLock:   return mc->getJavascriptThreadPool().getLock();
        case SampleLock:   return mc->getSampleManager().getSampleLock();
        case IteratorLock: return mc->getIteratorLock();
        case AudioLock:    return mc->getLock();
        default:           return getSpareLock();
    }
}

//==============================================================================
LockHelpers::SafeLock::SafeLock (MainController* mainController, int lockType, bool useRealLock)
    : mc (mainController), type (lockType)
{
    if (! useRealLock || mc == nullptr)
        return;

    auto& ksh = mc->getKillStateHandler();
    const bool recorded = juce::isPositiveAndBelow (type, (int) numLockTypes);

    // Nested use does nothing: locked stays false, so the inner destructor leaves the lock to the
    // outer object.
    if (recorded && ksh.currentThreadHoldsLock (type))
        return;

    // The audio thread never waits: it takes a lock it already holds (the
    // render entry holds the audio lock) or a free one, and goes without
    // otherwise. Asking the framework which thread this is would lock too.
    if (ksh.getCurrentThread() == MainController::KillStateHandler::AudioThread)
    {
        if (type == MessageLock || ! getLockForType (mc, type).tryEnter())
        {
            refused = true;
            return;
        }

        lock = &getLockForType (mc, type);

        if (recorded)
            ksh.setLockOwnership (type, true);

        locked = true;
        return;
    }

    try
    {
        if (! mc->isUncheckedThreadingEnabled())
        {
            if (type == MessageLock)
                throw BadLockException { type };

            if (holdsMessageManagerLockOffMessageThread())
                throw BadLockException { type };

            // Locks are taken in rising order of type: a thread holding type 3 is refused type 2.
            // Threads that share one order can't wait for each other in a circle.
            for (int higher = juce::jmax (type + 1, 1); higher < (int) numLockTypes; ++higher)
                if (ksh.currentThreadHoldsLock (higher))
                    throw BadLockException { type };

            // This pair is barred whatever the order of the two numbers.
            if (type == IteratorLock && ksh.currentThreadHoldsLock (SampleLock))
                throw BadLockException { type };
        }

        // Ownership is recorded only after entering, so a waiting thread can't overwrite the
        // holder's record.
        lock = &getLockForType (mc, type);
        lock->enter();

        if (recorded)
            ksh.setLockOwnership (type, true);

        locked = true;
    }
    catch (const BadLockException&)
    {
        refused = true;
        lock = nullptr;
    }
}

LockHelpers::SafeLock::~SafeLock()
{
    if (! locked)
        return;

    // Free the slot before leaving, so that the next owner's record is never overwritten.
    if (juce::isPositiveAndBelow (type, (int) numLockTypes))
        mc->getKillStateHandler().setLockOwnership (type, false);

    lock->exit();
}

} // namespace orva
