/*
 * Queues property changes under a lock and drains them in the dispatcher's callback. Only the tree
 * and the property are kept, not the value, so several quick changes of one property lead to a
 * single delivery.
 */
#include "engine/scripting/content/AsyncValueTreePropertyListener.h"

namespace orva
{

AsyncValueTreePropertyListener::AsyncValueTreePropertyListener (juce::ValueTree s, UpdateDispatcher* dispatcher)
    : state (s), asyncHandler (*this, dispatcher)
{
    pendingPropertyChanges.ensureStorageAllocated (reservedChanges);
    state.addListener (this);
}

AsyncValueTreePropertyListener::~AsyncValueTreePropertyListener()
{
    // Listening stops first, as a change arriving after the cancel would request an update again.
    state.removeListener (this);
    asyncHandler.cancelPendingUpdate();
}

void AsyncValueTreePropertyListener::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id)
{
    {
        const juce::ScopedLock sl (queueLock);
        pendingPropertyChanges.addIfNotAlreadyThere ({ tree, id });
    }

    // At most one entry in the dispatcher's queue: a pending request covers this change.
    asyncHandler.triggerAsyncUpdate();
}

void AsyncValueTreePropertyListener::AsyncHandler::handleAsyncUpdate()
{
    for (;;)
    {
        PropertyChange change;

        {
            const juce::ScopedLock sl (owner.queueLock);

            if (owner.pendingPropertyChanges.isEmpty())
                return;

            change = owner.pendingPropertyChanges.removeAndReturn (0);
        }

        // Called with the lock released, so producers never wait for the callback; the loop then
        // looks for changes it queued.
        owner.asyncValueTreePropertyChanged (change.tree, change.id);
    }
}

} // namespace orva
