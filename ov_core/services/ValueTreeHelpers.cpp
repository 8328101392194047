#include "ov_core/services/ValueTreeHelpers.h"

namespace orva
{
namespace valuetree
{

const juce::Identifier& PropertyListener::getCoallescatedId()
{
    static const juce::Identifier id ("Coallescated");
    return id;
}

PropertyListener::~PropertyListener()
{
    cancelPendingUpdate();
    watchedTree.removeListener (this);

    const juce::ScopedLock sl (lock);
    callback = {};
    watchedIds.clear();
    pendingIds.clear();
}

void PropertyListener::setCallback (juce::ValueTree tree, const juce::Array<juce::Identifier>& ids,
                                    AsyncMode newMode, const Callback& newCallback)
{
    watchedTree.removeListener (this);
    cancelPendingUpdate();

    {
        // Requests for the previous tree must not be answered from the new one.
        const juce::ScopedLock sl (lock);
        pendingIds.clear();
        watchedTree = tree;
        watchedIds = ids;
        callback = newCallback;
        mode = newMode;
    }

    watchedTree.addListener (this);

    switch (mode)
    {
        case AsyncMode::Synchronously:
            for (const auto& id : watchedIds)
                invokeCallback (id, watchedTree[id]);
            break;

        case AsyncMode::Asynchronously:
        {
            const juce::ScopedLock sl (lock);
            pendingIds = watchedIds;
            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Coallescated:
        {
            const juce::ScopedLock sl (lock);
            pendingIds.clearQuick();
            pendingIds.add (getCoallescatedId());
            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Unregistered:
            break;
    }
}

void PropertyListener::invokeCallback (const juce::Identifier& id, const juce::var& value)
{
    if (callback)
        callback (id, value);
}

void PropertyListener::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id)
{
    if (changedTree != watchedTree || ! watchedIds.contains (id))
        return;

    switch (mode)
    {
        case AsyncMode::Synchronously:
            invokeCallback (id, watchedTree[id]);
            break;

        case AsyncMode::Asynchronously:
        {
            const juce::ScopedLock sl (lock);
            pendingIds.addIfNotAlreadyThere (id);
            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Coallescated:
        {
            const juce::ScopedLock sl (lock);
            pendingIds.addIfNotAlreadyThere (getCoallescatedId());
            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Unregistered:
            break;
    }
}

void PropertyListener::handleAsyncUpdate()
{
    const juce::ScopedLock sl (lock);

    // Taken out first: a change made by a callback is queued again and
    // delivered by the update it posts, not lost with this batch.
    juce::Array<juce::Identifier> ids;
    ids.swapWith (pendingIds);

    for (const auto& id : ids)
        invokeCallback (id, watchedTree[id]);
}

} // namespace valuetree
} // namespace orva
