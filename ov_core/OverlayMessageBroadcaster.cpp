/*
 * Holds one overlay state with its text and passes both to listeners. Sending stores the pair
 * under a spin lock and triggers an asynchronous update; delivery reads the pair afresh for each
 * listener. A separate lock guards the listener list.
 */
#include "ov_core/OverlayMessageBroadcaster.h"

namespace orva {

OverlayMessageBroadcaster::OverlayMessageBroadcaster() = default;

OverlayMessageBroadcaster::~OverlayMessageBroadcaster()
{
    internalUpdater.cancelPendingUpdate();
}

void OverlayMessageBroadcaster::sendOverlayMessage (int state, const juce::String& message)
{
    {
        juce::String old; // released after the lock
        const juce::SpinLock::ScopedLockType sl (messageLock);

        // A custom error is final: later messages are dropped and trigger no update.
        if (currentState.load() == CustomErrorMessage)
            return;

        // Swapping moves the old text out without freeing it while other threads may be spinning
        // on the lock.
        std::swap (old, currentMessage);
        currentMessage = message;
        currentState.store (state);
    }

    internalUpdater.triggerAsyncUpdate();
}

juce::String OverlayMessageBroadcaster::getCurrentOverlayMessage() const
{
    const juce::SpinLock::ScopedLockType sl (messageLock);
    return currentMessage;
}

void OverlayMessageBroadcaster::addOverlayListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

void OverlayMessageBroadcaster::removeOverlayListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);
}

void OverlayMessageBroadcaster::deliver()
{
    const juce::ScopedLock sl (listenerLock);

    // The index advances only past live listeners; removing a dead entry moves the next one into
    // its place.
    for (int i = 0; i < listeners.size();)
    {
        if (auto* l = listeners.getReference (i).get())
        {
            int state;
            juce::String message;

            {
                // The lock ends before the callback, since a spin lock is not re-entrant and a
                // listener may ask for the current message.
                const juce::SpinLock::ScopedLockType ml (messageLock);
                state = currentState.load();
                message = currentMessage;
            }

            l->overlayMessageSent (state, message);
            ++i;
        }
        else
        {
            listeners.remove (i);
        }
    }
}

} // namespace orva
