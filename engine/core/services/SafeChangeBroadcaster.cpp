#include "engine/core/services/SafeChangeBroadcaster.h"

namespace orva
{

SafeChangeListener::SafeChangeListener() = default;

SafeChangeListener::~SafeChangeListener()
{
    masterReference.clear();
}

void SafeChangeListener::handlePooledMessage (PooledUIUpdater::Broadcaster* b)
{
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

    listeners.clear();
    numListeners.store (0);
    name = {};
}

void SafeChangeBroadcaster::addChangeListener (SafeChangeListener* listener)
{
    if (listener == nullptr)
        return;

    const juce::ScopedLock sl (listeners.getLock());
    listeners.add (listener);
    numListeners.store (listeners.size());
    addPooledChangeListener (listener);
}

void SafeChangeBroadcaster::removeChangeListener (SafeChangeListener* listener)
{
    const juce::ScopedLock sl (listeners.getLock());
    listeners.remove (listener);
    numListeners.store (listeners.size());
    removePooledChangeListener (listener);
}

void SafeChangeBroadcaster::removeAllChangeListeners()
{
    asyncBroadcaster.cancelPendingUpdate();

    const juce::ScopedLock sl (listeners.getLock());
    listeners.clear();
    numListeners.store (0);
}

void SafeChangeBroadcaster::sendChangeMessage()
{
    // Nobody to tell: nothing is posted (objects made by the thousand, such
    // as a restored state's slider packs, would flood the message queue).
    if (numListeners.load() == 0)
        return;

    // The framework's updater posts at most one message and clears its mark
    // again when the post fails. A message already posted is not asked again.
    if (! asyncBroadcaster.isUpdatePending())
        asyncBroadcaster.triggerAsyncUpdate();
}

void SafeChangeBroadcaster::sendSynchronousChangeMessage()
{
    // Nobody to tell: not even the message manager is asked.
    if (numListeners.load() == 0)
        return;

    if (! juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        sendChangeMessage();
        return;
    }

    listeners.call ([this] (SafeChangeListener& l) { l.changeListenerCallback (this); });
}

} // namespace orva
