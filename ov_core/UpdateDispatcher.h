#pragma once

#include <juce_events/juce_events.h>

#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <functional>

#include "ov_core/PooledUIUpdater.h"
#include "ov_core/SafeChangeBroadcaster.h"

namespace orva
{

class MainController;

namespace MultithreadedQueueHelpers
{

/** What a queue's delivery step answers for each element it is handed. */
enum ReturnStatus
{
    OK = 0,                      ///< go on with the next element
    SkipFurtherExecutions = 1,   ///< discard the remaining elements of this drain without delivering them
    AbortClearing = 2,           ///< stop the drain; the remaining elements stay queued
    Cancelled = 3                ///< the element was discarded; go on
};

} // namespace MultithreadedQueueHelpers

//==============================================================================
/** A lock-free queue that any number of threads push into and one consumer
    (usually a message-thread timer) drains. Elements come out in the order
    each thread pushed them; between threads no order holds.

    push() may be called from any thread and may allocate (the queue grows
    beyond its initial capacity); drains belong to the single consumer.
*/
template <typename ElementType>
class MultithreadedLockfreeQueue
{
public:
    using ReturnStatus = MultithreadedQueueHelpers::ReturnStatus;

    /** Preallocates room for the given number of elements. */
    explicit MultithreadedLockfreeQueue (int capacity)
        : queue ((size_t) juce::jmax (1, capacity))
    {
    }

    /** Queues an element. Any thread; may allocate. */
    bool push (ElementType&& element)
    {
        everQueued.store (true);
        return queue.enqueue (std::move (element));
    }

    bool push (const ElementType& element)
    {
        everQueued.store (true);
        return queue.enqueue (element);
    }

    /** Takes out as many elements as were queued when the drain starts and
        hands them to the delivery step; elements pushed meanwhile wait for the
        next drain, so a step that pushes again can't keep the drain going.
        Returns false when the step answered AbortClearing. Consumer only. */
    template <typename DeliveryStep>
    bool callForEveryElementInQueue (DeliveryStep&& deliver)
    {
        auto remaining = queue.size_approx();
        bool skipping = false;
        ElementType element;

        while (remaining-- > 0 && queue.try_dequeue (element))
        {
            if (skipping)
                continue;

            const auto status = deliver (element);

            if (status == MultithreadedQueueHelpers::SkipFurtherExecutions)
                skipping = true;
            else if (status == MultithreadedQueueHelpers::AbortClearing)
                return false;
        }

        return true;
    }

    /** Takes every element out, also those pushed during the call, and hands
        each to the step (which may be empty). Consumer only. */
    void clear (const std::function<void (ElementType&)>& step = {})
    {
        ElementType element;

        while (queue.try_dequeue (element))
            if (step)
                step (element);
    }

    /** True once anything was pushed. */
    bool hasEverBeenQueued() const noexcept { return everQueued.load(); }

    /** Approximate: exact only while no thread pushes or drains. */
    bool isEmpty() const noexcept { return queue.size_approx() == 0; }

private:
    moodycamel::ConcurrentQueue<ElementType> queue;
    std::atomic<bool> everQueued { false };

    JUCE_DECLARE_NON_COPYABLE (MultithreadedLockfreeQueue)
};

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
    MultithreadedLockfreeQueue<juce::WeakReference<Listener>> queue { queueCapacity };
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
