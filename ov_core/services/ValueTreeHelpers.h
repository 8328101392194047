#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace orva
{
namespace valuetree
{

/** How a value-tree listener delivers changes. */
enum class AsyncMode
{
    Unregistered = 0,    ///< not attached: nothing is delivered
    Synchronously = 1,   ///< at once, on the thread that made the change
    Asynchronously = 2,  ///< later on the message thread, once per changed identifier
    Coallescated = 3     ///< later on the message thread, once per burst of changes
};

/** Common base of the value-tree listener helpers: the framework's value-tree
    listener and asynchronous updater, a lock for the subclass's pending list
    and the delivery mode.
*/
class Base : public juce::ValueTree::Listener,
             public juce::AsyncUpdater
{
public:
    Base() = default;
    ~Base() override = default;

    AsyncMode getMode() const noexcept { return mode; }

protected:
    juce::CriticalSection lock;
    AsyncMode mode = AsyncMode::Unregistered;

    JUCE_DECLARE_NON_COPYABLE (Base)
};

/** Calls a function when chosen properties of one value tree change: at once
    (Synchronously), once per changed property on the message thread
    (Asynchronously), or once per burst with the identifier "Coallescated" and
    a void value (Coallescated; the callback reads what it needs from the tree).

    Attach and destroy it on the message thread. Changes may come from any
    thread (the tree itself is not thread-safe: whoever changes it elsewhere
    keeps the message thread from reading it meanwhile); the asynchronous
    callbacks run on the message thread with the lock held, so a callback must
    not wait for a thread that changes the watched tree.
*/
class PropertyListener : public Base
{
public:
    using Callback = std::function<void (const juce::Identifier&, const juce::var&)>;

    PropertyListener() = default;
    ~PropertyListener() override;

    /** Watches the tree's properties with these identifiers (moving off a tree
        watched before) and sends the current values: at once in the
        synchronous mode, later on the message thread in the asynchronous
        ones. Message thread. */
    void setCallback (juce::ValueTree tree, const juce::Array<juce::Identifier>& ids,
                      AsyncMode newMode, const Callback& newCallback);

    /** Calls the stored callback (if any) with the identifier and value. */
    void invokeCallback (const juce::Identifier& id, const juce::var& value);

    /** The identifier that Coallescated mode delivers. */
    static const juce::Identifier& getCoallescatedId();

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id) override;
    void handleAsyncUpdate() override;

private:
    Callback callback;
    juce::ValueTree watchedTree;
    juce::Array<juce::Identifier> watchedIds;
    juce::Array<juce::Identifier> pendingIds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertyListener)
};

} // namespace valuetree
} // namespace orva
