#pragma once

#include <atomic>

#include <juce_events/juce_events.h>

#include "engine/core/services/PooledUIUpdater.h"
#include "engine/core/services/WeakListenerList.h"

namespace orva
{

class SafeChangeBroadcaster;

/** Receives change messages of SafeChangeBroadcasters on the message thread,
    whichever way they were sent (synchronous, asynchronous or pooled).
    Broadcasters hold it by weak reference, so it may be destroyed at any time
    on the message thread.
*/
class SafeChangeListener : public PooledUIUpdater::Listener
{
public:
    SafeChangeListener();
    ~SafeChangeListener() override;

    /** Turns a pooled message into changeListenerCallback(); the argument is
        nullptr when the sender is not a SafeChangeBroadcaster. */
    void handlePooledMessage (PooledUIUpdater::Broadcaster* b) override;

    /** Called on the message thread for every delivered change message. */
    virtual void changeListenerCallback (SafeChangeBroadcaster* b) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (SafeChangeListener)
};

//==============================================================================
/** Tells listeners that this object changed, from any thread.

    - sendSynchronousChangeMessage(): calls the listeners at once when called
      on the message thread (or with the message-thread lock held);
    - sendChangeMessage(): posts one framework message; any number of calls
      before it is delivered give one delivery;
    - sendPooledChangeMessage(): queues this broadcaster in the pooled UI
      updater, which calls the listeners at its next tick; safe on the audio
      thread.

    Listeners are held by weak reference; a listener that is gone is skipped.
    Register and remove listeners on the message thread. Callbacks run with
    the listener lock held; they may add or remove listeners but must not
    destroy the broadcaster that is calling them.
*/
class SafeChangeBroadcaster : public PooledUIUpdater::Broadcaster
{
public:
    explicit SafeChangeBroadcaster (const juce::String& name = {});
    ~SafeChangeBroadcaster() override;

    /** Appends the listener (and its pooled side) unless already present. Message thread. */
    void addChangeListener (SafeChangeListener* listener);

    /** Removes every entry of the listener from both lists. Message thread;
        may be called from a change callback. */
    void removeChangeListener (SafeChangeListener* listener);

    /** Cancels a posted message and empties the listener list. Pooled
        listeners stay registered. Message thread. */
    void removeAllChangeListeners();

    /** Posts one asynchronous delivery unless one is already posted or no
        listener is registered. Any thread but the audio thread (posting may
        lock and allocate). */
    void sendChangeMessage();

    /** Calls every listener now. From a thread other than the message thread
        it behaves like sendChangeMessage(). */
    void sendSynchronousChangeMessage();

    const juce::String& getBroadcasterName() const noexcept { return name; }

private:
    struct AsyncBroadcaster : public juce::AsyncUpdater
    {
        explicit AsyncBroadcaster (SafeChangeBroadcaster& o) : owner (o) {}
        void handleAsyncUpdate() override { owner.sendSynchronousChangeMessage(); }
        SafeChangeBroadcaster& owner;
    };

    juce::String name;
    AsyncBroadcaster asyncBroadcaster { *this };
    WeakListenerList<SafeChangeListener, juce::CriticalSection> listeners;
    std::atomic<int> numListeners { 0 }; // entries of the list, read without its lock

    JUCE_DECLARE_WEAK_REFERENCEABLE (SafeChangeBroadcaster)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SafeChangeBroadcaster)
};

} // namespace orva
