/*
 * Keeps a locked list of weakly held listeners and calls them synchronously on the message thread;
 * a request from elsewhere is turned into an asynchronous update. Listeners are also registered
 * for pooled updates, which end in the same changeListenerCallback(). Deliveries in progress form
 * a chain of positions on the stack, so a callback may add or remove listeners or start another
 * delivery.
 */
#include "ov_core/SafeChangeBroadcaster.h"

namespace orva
{

SafeChangeListener::SafeChangeListener() = default;

SafeChangeListener::~SafeChangeListener()
{
    masterReference.clear();
}

void SafeChangeListener::handlePooledMessage (PooledUIUpdater::Broadcaster* b)
{
    // The callback receives nullptr when b is not a SafeChangeBroadcaster.
    changeListenerCallback (dynamic_cast<SafeChangeBroadcaster*> (b));
}

//==============================================================================
SafeChangeBroadcaster::SafeChangeBroadcaster (const juce::String& n)
    : name (n)
{
}

SafeChangeBroadcaster::~SafeChangeBroadcaster()
{
    asyncBroadcaster.cancelPendingUpdate();

    // Queued pooled references resolve to nothing from here on.
    masterReference.clear();
    invalidatePooledReferences();

    {
        const juce::ScopedLock sl (listenerLock);
        listeners.clear();
    }

    name = {};
}

void SafeChangeBroadcaster::addChangeListener (SafeChangeListener* listener)
{
    if (listener == nullptr)
        return;

    const juce::ScopedLock sl (listenerLock);

    bool present = false;

    for (const auto& l : listeners)
        present = present || l.get() == listener;

    if (! present)
        listeners.add (listener);

    addPooledChangeListener (listener);
}

void SafeChangeBroadcaster::removeChangeListener (SafeChangeListener* listener)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == listener)
            removeListenerAt (i);

    removePooledChangeListener (listener);
}

void SafeChangeBroadcaster::removeAllChangeListeners()
{
    asyncBroadcaster.cancelPendingUpdate();

    const juce::ScopedLock sl (listenerLock);
    listeners.clear();

    // Rewinding lets listeners added after the clear, which start at index 0 again, still be
    // reached by a running delivery.
    for (auto* d = activeDeliveries; d != nullptr; d = d->outer)
        d->nextIndex = 0;
}

void SafeChangeBroadcaster::removeListenerAt (int index)
{
    listeners.remove (index);

    // Example: while the listener at index 0 runs, nextIndex is 1. If it removes itself, nextIndex
    // drops to 0, where the former second listener now sits; without this it would be skipped.
    for (auto* d = activeDeliveries; d != nullptr; d = d->outer)
        if (index < d->nextIndex)
            --d->nextIndex;
}

void SafeChangeBroadcaster::sendChangeMessage()
{
    // The framework's updater posts at most one message and clears its mark
    // again when the post fails.
    asyncBroadcaster.triggerAsyncUpdate();
}

void SafeChangeBroadcaster::sendSynchronousChangeMessage()
{
    if (! juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        sendChangeMessage();
        return;
    }

    // The lock is re-entrant, so callbacks can change the list on this thread, while other threads
    // wait until the delivery ends.
    const juce::ScopedLock sl (listenerLock);

    DeliveryPosition position;
    position.outer = activeDeliveries;
    activeDeliveries = &position;

    while (position.nextIndex < listeners.size())
    {
        const auto index = position.nextIndex;
        const auto ref = listeners.getReference (index);

        if (auto* l = ref.get())
        {
            // Advanced before the call, so that removeListenerAt() counts the current listener as
            // already visited.
            position.nextIndex = index + 1;
            l->changeListenerCallback (this);
        }
        else
        {
            // This position stays put because index equals nextIndex; the next entry slides into
            // the gap.
            removeListenerAt (index);
        }
    }

    activeDeliveries = position.outer;
}

} // namespace orva
