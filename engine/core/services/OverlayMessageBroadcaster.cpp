/*
 * Passes a state number and text from sending threads to listeners through one stored pair. A send
 * replaces the pair under messageLock and triggers the async updater, whose callback runs
 * deliver(). Delivery reads the stored pair, not a queue, so listeners see the newest values.
 */
#include "engine/core/services/OverlayMessageBroadcaster.h"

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

        // Tested under the lock, so no other sender can store an error between this test and the
        // writes below. A dropped message triggers no update either.
        if (currentState.load() == CustomErrorMessage)
            return;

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
    listeners.add (l);
}

void OverlayMessageBroadcaster::removeOverlayListener (Listener* l)
{
    listeners.remove (l);
}

void OverlayMessageBroadcaster::deliver()
{
    listeners.call ([this] (Listener& l)
    {
        // Copied afresh for each listener, and the lock is released before the callback: the spin
        // lock is not re-entrant, so a callback that sends or reads a message would otherwise
        // hang.
        int state;
        juce::String message;

        {
            const juce::SpinLock::ScopedLockType ml (messageLock);
            state = currentState.load();
            message = currentMessage;
        }

        l.overlayMessageSent (state, message);
    });
}

} // namespace orva
