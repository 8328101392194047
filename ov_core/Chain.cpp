/*
 * Empties a chain and tells its listeners about processor changes. Clearing first takes the owner
 * out of the live state, then detaches each processor before handing it to the main controller for
 * removal. The listener list holds weak references and is guarded by its own lock.
 */
#include "ov_core/Chain.h"

#include "ov_core/LockHelpers.h"
#include "ov_core/Processor.h"

namespace orva {

Chain::Handler::~Handler()
{
    const juce::ScopedLock sl (listenerLock);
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
        auto* mc = owner->getMainController();
        const bool useLocks = owner->isLive();

        // The iterator lock comes before the audio lock; taking both in the opposite order
        // elsewhere could deadlock.
        LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock, useLocks);
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock, useLocks);
        owner->setLive (false);
    }

    // Index 0 is read each time because removal moves the next processor to the front.
    for (int i = 0; i < numToRemove; ++i)
    {
        auto* p = getProcessor (0);

        if (p == nullptr)
            break;

        const int numBefore = getNumProcessors();
        remove (p, false);

        // If nothing was removed, going on would fetch the same processor again, so it is not
        // handed over.
        if (getNumProcessors() >= numBefore)
            break;

        p->getMainController()->removeModuleAsync (p, {});
    }
}

void Chain::Handler::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (const auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

void Chain::Handler::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);
}

void Chain::Handler::notifyListeners (EventType type, Processor* processor)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = 0; i < listeners.size(); ++i)
    {
        const auto strong = listeners.getReference (i);

        if (auto* l = strong.get())
            l->processorChanged (type, processor);
    }
}

} // namespace orva
