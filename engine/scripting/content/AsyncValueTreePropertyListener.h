#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "engine/core/services/UpdateDispatcher.h"

namespace orva
{

/** Listens to one value tree (a script component's properties) and hands its
    property changes, made on any thread, one by one to
    asyncValueTreePropertyChanged() on the message thread through the update
    dispatcher: each (tree, property) once, in the order of its first change
    since the last delivery, to be read with the value the tree holds then.

    Producers take only the queue's lock; the queue is reserved for 1024
    pairs, so up to that many pending changes allocate nothing here.
    Construct and destroy it on the message thread.
*/
class AsyncValueTreePropertyListener : public juce::ValueTree::Listener
{
public:
    static constexpr int reservedChanges = 1024;

    AsyncValueTreePropertyListener (juce::ValueTree state, UpdateDispatcher* dispatcher);
    ~AsyncValueTreePropertyListener() override;

    /** Queues the change (once) and asks the dispatcher for a delivery. Any thread. */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) final;

    /** One queued change, on the message thread. Changes made here are
        delivered in the same round. */
    virtual void asyncValueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) = 0;

protected:
    juce::ValueTree state;

private:
    struct PropertyChange
    {
        juce::ValueTree tree;
        juce::Identifier id;

        bool operator== (const PropertyChange& other) const noexcept { return tree == other.tree && id == other.id; }
    };

    struct AsyncHandler : public UpdateDispatcher::Listener
    {
        AsyncHandler (AsyncValueTreePropertyListener& o, UpdateDispatcher* d) : UpdateDispatcher::Listener (d), owner (o) {}
        void handleAsyncUpdate() override;

        AsyncValueTreePropertyListener& owner;
    };

    juce::CriticalSection queueLock;
    juce::Array<PropertyChange> pendingPropertyChanges;
    AsyncHandler asyncHandler;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsyncValueTreePropertyListener)
};

} // namespace orva
