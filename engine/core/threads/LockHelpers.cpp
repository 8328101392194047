#include "engine/core/threads/LockHelpers.h"

#include "engine/core/threads/EngineServices.h"

namespace orva {

namespace {
bool holdsMessageManagerLockOffMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && ! mm->isThisTheMessageThread() && mm->currentThreadHasLockedMessageManager();
}
} // namespace

juce::CriticalSection& LockHelpers::getSpareLock()
{
    static juce::CriticalSection spare;
    return spare;
}

juce::CriticalSection& LockHelpers::getLockForType (EngineServices* engine, int type)
{
    return engine->getLockForType (type);
}

//==============================================================================
LockHelpers::SafeLock::SafeLock (EngineServices* engineToUse, int lockType, bool useRealLock)
    : engine (engineToUse), type (lockType)
{
    if (! useRealLock || engine == nullptr)
        return;

    auto& ksh = *engine;
    const bool recorded = juce::isPositiveAndBelow (type, (int) numLockTypes);

    if (recorded && ksh.currentThreadHoldsLock (type))
        return;

    // The audio thread never waits: it takes a lock it already holds (the
    // render entry holds the audio lock) or a free one, and goes without
    // otherwise. Asking the framework which thread this is would lock too.
    if (ksh.isCurrentThreadAudio())
    {
        if (type == MessageLock || ! engine->getLockForType (type).tryEnter())
        {
            refused = true;
            return;
        }

        lock = &engine->getLockForType (type);

        if (recorded)
            ksh.setLockOwnership (type, true);

        locked = true;
        return;
    }

    try
    {
        if (! engine->isUncheckedThreadingEnabled())
        {
            if (type == MessageLock)
                throw BadLockException { type };

            if (holdsMessageManagerLockOffMessageThread())
                throw BadLockException { type };

            for (int higher = juce::jmax (type + 1, 1); higher < (int) numLockTypes; ++higher)
                if (ksh.currentThreadHoldsLock (higher))
                    throw BadLockException { type };

            if (type == IteratorLock && ksh.currentThreadHoldsLock (SampleLock))
                throw BadLockException { type };
        }

        lock = &engine->getLockForType (type);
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
        engine->setLockOwnership (type, false);

    lock->exit();
}

} // namespace orva
