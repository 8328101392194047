#pragma once

#include <atomic>
#include <juce_events/juce_events.h>

#include "engine/core/services/WeakListenerList.h"

namespace orva {

/** Carries overlay messages (a state number and a text) from any thread to
    its listeners on the message thread, in practice the editor's overlay.

    A custom error (state 8) is sticky: once sent, later messages are dropped
    for the life of the object. Messages sent before one delivery reach the
    listeners as one call with the last state and text.
*/
class OverlayMessageBroadcaster
{
public:
    enum State
    {
        CustomErrorMessage = 8,
        SamplesNotFound = 10,
        CustomInformation = 11,
        CustomScriptMessage = 12
    };

    /** Receives overlay messages on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }
        virtual void overlayMessageSent (int state, const juce::String& message) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    OverlayMessageBroadcaster();
    virtual ~OverlayMessageBroadcaster();

    /** Stores the state and text and posts one delivery. Any thread but the audio thread. */
    void sendOverlayMessage (int state, const juce::String& message);

    /** Adds a listener unless it is already there. Any thread. */
    void addOverlayListener (Listener* l);

    /** Removes every entry of the listener. Any thread; also from its own callback. */
    void removeOverlayListener (Listener* l);

    int getCurrentOverlayState() const noexcept { return currentState.load(); }
    juce::String getCurrentOverlayMessage() const;

private:
    struct InternalAsyncUpdater : public juce::AsyncUpdater
    {
        explicit InternalAsyncUpdater (OverlayMessageBroadcaster& o) : owner (o) {}
        ~InternalAsyncUpdater() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { owner.deliver(); }
        OverlayMessageBroadcaster& owner;
    };

    void deliver();

    std::atomic<int> currentState { 0 };
    mutable juce::SpinLock messageLock;
    juce::String currentMessage;
    WeakListenerList<Listener, juce::CriticalSection> listeners;
    InternalAsyncUpdater internalUpdater { *this };

    JUCE_DECLARE_NON_COPYABLE (OverlayMessageBroadcaster)
};

} // namespace orva
