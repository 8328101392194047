#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

#include "engine/core/threads/LockFreeQueue.h"
#include "engine/core/services/PooledUIUpdater.h"
#include "engine/core/services/SafeChangeBroadcaster.h"

namespace orva
{

class MainController;

//==============================================================================
/** Serves the asynchronous-update requests of many listeners from one 30 ms
    message-thread timer and one lock-free queue, instead of one framework
    message per request. Construct and destroy it on the message thread.
*/
class UpdateDispatcher : public juce::Timer
{
public:
    /** Something that wants handleAsyncUpdate() called on the message thread.
        A listener is queued at most once at a time. */
    class Listener
    {
    public:
        explicit Listener (UpdateDispatcher* dispatcher);
        virtual ~Listener();

        /** Called on the message thread at the dispatcher's next tick. */
        virtual void handleAsyncUpdate() = 0;

        /** Requests one call. Repeated requests before the tick give one call;
            a request after cancelPendingUpdate() revokes the cancel. Any thread
            but the audio thread (queueing may allocate). */
        void triggerAsyncUpdate();

        /** Drops a pending request. Any thread. */
        void cancelPendingUpdate() noexcept;

    private:
        friend class UpdateDispatcher;

        std::atomic<bool> cancelled { false };
        std::atomic<bool> pending { false };
        juce::WeakReference<UpdateDispatcher> dispatcher;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Listener)
    };

    /** Starts the 30 ms timer. */
    explicit UpdateDispatcher (MainController* mc);
    ~UpdateDispatcher() override;

    /** Queues the listener. Any thread but the audio thread; may allocate. */
    void addPendingListener (Listener* l);

    /** The tick: calls every listener queued when it starts. Message thread. */
    void timerCallback() override;

    MainController* getMainController() const noexcept { return mainController; }

    static constexpr int queueCapacity = 8192;

private:
    LockFreeQueue<juce::WeakReference<Listener>> queue { queueCapacity };
    MainController* const mainController;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateDispatcher)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateDispatcher)
};

//==============================================================================
/** A single object with a dirty flag that its own 30 ms suspendable timer
    polls: any number of triggers between two ticks give one
    handleAsyncUpdate() on the message thread. Triggering costs one atomic
    store and is safe on the audio thread.
*/
class LockfreeAsyncUpdater
{
public:
    /** Starts the timer at 30 ms. */
    LockfreeAsyncUpdater();
    virtual ~LockfreeAsyncUpdater();

    /** Called on the message thread after one or more triggers. */
    virtual void handleAsyncUpdate() = 0;

    /** Any thread; never allocates or blocks. */
    void triggerAsyncUpdate() noexcept;

    /** Suspends (true) or resumes the timer; triggers made meanwhile are
        served once after resumption. Message thread. */
    void suspendTimer (bool shouldBeSuspended);

private:
    struct TimerPimpl : public SuspendableTimer
    {
        explicit TimerPimpl (LockfreeAsyncUpdater& o);
        ~TimerPimpl() override;
        void timerCallback() override;

        LockfreeAsyncUpdater& owner;
        std::atomic<bool> dirty { false };
    };

    TimerPimpl timer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockfreeAsyncUpdater)
};

//==============================================================================
/** Runs a stored function on the message thread after a trigger from any
    thread: a change broadcaster that listens to itself through the pooled UI
    updater. Triggers between two updater ticks give one call.

    Construct, set the function and destroy on the message thread; trigger
    with sendPooledChangeMessage() from any thread.
*/
class LockFreeUpdater : public SafeChangeBroadcaster,
                        public SafeChangeListener
{
public:
    explicit LockFreeUpdater (PooledUIUpdater* updater);
    ~LockFreeUpdater() override;

    /** The function to run; an empty one makes triggers do nothing. Message thread. */
    void setFunction (std::function<void()> f);

    void changeListenerCallback (SafeChangeBroadcaster* b) override;

private:
    std::function<void()> function;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockFreeUpdater)
};

} // namespace orva
