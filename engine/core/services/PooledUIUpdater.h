#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

#include "engine/core/services/WeakListenerList.h"

namespace orva
{

/** A message-thread timer that can be switched off and on again as a group
    (while no editor is shown) without losing its period.

    Three states: stopped (interval -1), running, suspended. While suspended,
    startTimer() and stopTimer() only record the interval; resuming starts the
    timer with the last interval unless it is -1.

    Start, stop and suspend it on the message thread (the first start may also
    happen in a constructor on another thread). The callback always runs on
    the message thread.
*/
class SuspendableTimer
{
public:
    /** Owner of suspendable timers that suspends or resumes them as a group. */
    class Manager
    {
    public:
        virtual ~Manager() = default;

        /** Suspends (true) or resumes (false) the implementer's own timers. */
        virtual void suspendStateChanged (bool shouldBeSuspended) = 0;
    };

    SuspendableTimer();
    virtual ~SuspendableTimer();

    virtual void timerCallback() = 0;

    /** Stores the interval; starts ticking at once unless suspended. */
    void startTimer (int milliseconds);

    /** Forgets the interval; stops ticking unless suspended (then it stays stopped). */
    void stopTimer();

    /** Suspends (true) or resumes (false). Resuming restarts the last interval
        unless the timer was stopped. Setting the current state again does nothing. */
    void suspendTimer (bool shouldBeSuspended);

    bool isSuspended() const noexcept { return suspended; }

    /** True while the framework timer underneath ticks. */
    bool isTimerRunning() const noexcept;

    /** The last interval given to startTimer(), or -1 when stopped. */
    int getTimerInterval() const noexcept { return lastInterval; }

private:
    struct Internal : public juce::Timer
    {
        explicit Internal (SuspendableTimer& o) : owner (o) {}
        void timerCallback() override { owner.timerCallback(); }
        SuspendableTimer& owner;
    };

    Internal internal { *this };
    bool suspended = false;
    int lastInterval = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SuspendableTimer)
};

//==============================================================================
/** The engine's single interface timer (the main controller owns one and
    starts it at 30 ms). Each tick first calls every registered SimpleTimer,
    then delivers every pooled change message queued since the last tick.

    Broadcasters on any thread, the audio thread included, queue a weak
    reference to themselves (Broadcaster::sendPooledChangeMessage()); the queue
    takes several producers at once, is preallocated for 8192 entries and a
    push never blocks. The tick, listener registration and simple timers
    belong to the message thread.
*/
class PooledUIUpdater : public SuspendableTimer
{
public:
    class Listener;

    //==============================================================================
    /** Base of everything that can send pooled change messages. At most one
        message per broadcaster is queued at a time.
    */
    class Broadcaster
    {
    public:
        Broadcaster();
        virtual ~Broadcaster();

        /** Pooled messages go to this updater from now on. Message thread. */
        void enablePooledUpdate (PooledUIUpdater* updater);

        /** Queues one pooled message unless one is already queued. Without an
            updater (or when it is gone) the call does nothing. Any thread;
            takes no lock and allocates nothing (the queue may allocate its
            bookkeeping once for each new sending thread). */
        void sendPooledChangeMessage() noexcept;

        /** Appends the listener unless present. Message thread. */
        void addPooledChangeListener (Listener* listener);

        /** Removes every entry of the listener and gives back storage when less
            than half of it is used. Takes no lock of its own. Message thread. */
        void removePooledChangeListener (Listener* listener);

        /** True while a pooled message of this broadcaster is queued. */
        bool isPooledMessagePending() const noexcept { return pending.load(); }

    protected:
        /** Makes queued references to this broadcaster resolve to nothing. */
        void invalidatePooledReferences() noexcept;

    private:
        friend class PooledUIUpdater;

        /** Called by the updater's tick: clears the pending flag, then tells
            every live pooled listener. */
        static void deliverPooledMessage (const juce::WeakReference<Broadcaster>& b);

        std::atomic<bool> pending { false };
        WeakListenerList<Listener> pooledListeners;
        juce::WeakReference<PooledUIUpdater> updater;
        juce::WeakReference<Broadcaster> selfReference;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Broadcaster)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Broadcaster)
    };

    //==============================================================================
    /** Receives pooled change messages on the message thread. */
    class Listener
    {
    public:
        Listener();
        virtual ~Listener();

        /** Called by the updater's tick for each pooled message of a
            broadcaster this listener is registered with. Message thread. */
        virtual void handlePooledMessage (Broadcaster* b) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    //==============================================================================
    /** A lightweight interface timer driven by the updater's tick. Create,
        start, stop and destroy it on the message thread; it must not outlive
        its updater (once the updater is gone it does nothing).
    */
    class SimpleTimer
    {
    public:
        /** Registers with the updater at once, unless startNow is false:
            then start() registers it. */
        explicit SimpleTimer (PooledUIUpdater* updater, bool startNow = true);
        virtual ~SimpleTimer();

        /** Called on every tick of the updater while registered. */
        virtual void timerCallback() = 0;

        /** Registers with the updater unless already registered. */
        void start();

        /** Unregisters; no further callbacks. */
        void stop();

    private:
        juce::WeakReference<PooledUIUpdater> updater;

        JUCE_DECLARE_WEAK_REFERENCEABLE (SimpleTimer)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleTimer)
    };

    //==============================================================================
    /** Not started: the owner calls startTimer (30). */
    PooledUIUpdater();
    ~PooledUIUpdater() override;

    /** The tick. Message thread. */
    void timerCallback() override;

    /** Entries the queue holds without allocating. */
    static constexpr int queueCapacity = 8192;

    /** A tick delivers at most this many queued messages; the rest wait for
        the next tick, so a listener that answers every message with a new one
        can't keep the message thread in the tick forever. */
    static constexpr int maxDeliveriesPerTick = queueCapacity;

private:
    struct Queue;

    bool push (const juce::WeakReference<Broadcaster>& b) noexcept;

    WeakListenerList<SimpleTimer> simpleTimers;
    std::unique_ptr<Queue> queue;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PooledUIUpdater)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PooledUIUpdater)
};

} // namespace orva
