/*
 * Merges processor changes into one callback on the message thread: the sending side overwrites a
 * single slot, a weak reference and an event type, under a spin lock and triggers the async
 * update, which empties the slot and calls the listeners.
 */
#include "engine/core/processors/ProcessorChangeHandler.h"

#include "engine/core/processors/Processor.h"

namespace orva {

ProcessorChangeHandler::ProcessorChangeHandler() = default;

ProcessorChangeHandler::~ProcessorChangeHandler()
{
    cancelPendingUpdate();
}

void ProcessorChangeHandler::sendProcessorChangeMessage (Processor* changed, int newEventType)
{
    {
        juce::WeakReference<Processor> ref (changed);
        const juce::SpinLock::ScopedLockType sl (changeLock);
        // Swapped rather than assigned: ref was declared before the lock, so the old reference it
        // now holds is released after the lock is given up.
        std::swap (changedProcessor, ref);
        eventType = newEventType;
    }

    triggerAsyncUpdate();
}

void ProcessorChangeHandler::addProcessorChangeListener (Listener* l)
{
    listeners.add (l);
}

void ProcessorChangeHandler::removeProcessorChangeListener (Listener* l)
{
    listeners.remove (l);
}

void ProcessorChangeHandler::handleAsyncUpdate()
{
    juce::WeakReference<Processor> ref;
    int kind = NoChange;

    {
        const juce::SpinLock::ScopedLockType sl (changeLock);
        std::swap (ref, changedProcessor);
        kind = eventType;
        eventType = NoChange;
    }

    // A module deleted before the delivery is not handed to the panels.
    auto* p = ref.get();

    if (p == nullptr)
        return;

    listeners.call ([p, kind] (Listener& l) { l.onModuleChanged (p, kind); });
}

} // namespace orva
