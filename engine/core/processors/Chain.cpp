/*
 * Holds the parts of a chain handler that don't depend on the kind of chain: emptying it for
 * deferred deletion, and passing events to its listeners.
 */
#include "engine/core/processors/Chain.h"

#include "engine/core/threads/LockHelpers.h"
#include "engine/core/processors/Processor.h"

namespace orva {

Chain::Handler::~Handler()
{
    listeners.clear();
}

void Chain::Handler::moveProcessor (Processor*, int)
{
}

void Chain::Handler::clearAsync (Processor* owner)
{
    const int numToRemove = getNumProcessors();

    if (owner != nullptr)
    {
        auto* mc = owner->getEngine();
        const bool useLocks = owner->isLive();

        // The iterator lock is taken before the audio lock; both are released at the end of this
        // block, before any processor is removed.
        LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock, useLocks);
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock, useLocks);
        owner->setLive (false);
    }

    for (int i = 0; i < numToRemove; ++i)
    {
        auto* p = getProcessor (0);

        if (p == nullptr)
            break;

        const int numBefore = getNumProcessors();
        remove (p, false);

        // Stops when remove() has left the count unchanged, since the same processor would
        // otherwise be handed over for deletion twice.
        if (getNumProcessors() >= numBefore)
            break;

        p->getEngine()->removeModuleAsync (p, {});
    }
}

void Chain::Handler::addListener (Listener* l)
{
    listeners.add (l);
}

void Chain::Handler::removeListener (Listener* l)
{
    listeners.remove (l);
}

void Chain::Handler::notifyListeners (EventType type, Processor* processor)
{
    listeners.call ([type, processor] (Listener& l) { l.processorChanged (type, processor); });
}

} // namespace orva
