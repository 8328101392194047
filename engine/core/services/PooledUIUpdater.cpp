#include "engine/core/services/PooledUIUpdater.h"

#include "engine/core/threads/LockFreeQueue.h"

namespace orva
{

//==============================================================================
SuspendableTimer::SuspendableTimer() = default;

SuspendableTimer::~SuspendableTimer()
{
    internal.stopTimer();
}

void SuspendableTimer::startTimer (int milliseconds)
{
    lastInterval = milliseconds;

    if (! suspended)
        internal.startTimer (milliseconds);
}

void SuspendableTimer::stopTimer()
{
    lastInterval = -1;

    if (! suspended)
        internal.stopTimer();
}

void SuspendableTimer::suspendTimer (bool shouldBeSuspended)
{
    if (suspended == shouldBeSuspended)
        return;

    suspended = shouldBeSuspended;

    if (suspended)
        internal.stopTimer();
    else if (lastInterval != -1)
        internal.startTimer (lastInterval);
}

bool SuspendableTimer::isTimerRunning() const noexcept
{
    return internal.isTimerRunning();
}

//==============================================================================
// Several threads push (audio, workers, the message thread), the tick is the
// only consumer. A push never allocates, not even the first one of a thread.
struct PooledUIUpdater::Queue
{
    LockFreeQueue<juce::WeakReference<Broadcaster>, QueueProducers::manyInOrder> entries { (size_t) queueCapacity };
};

PooledUIUpdater::PooledUIUpdater()
    : queue (std::make_unique<Queue>())
{
}

PooledUIUpdater::~PooledUIUpdater()
{
    stopTimer();
    masterReference.clear();
    simpleTimers.clear();
    queue.reset();
}

bool PooledUIUpdater::push (const juce::WeakReference<Broadcaster>& b) noexcept
{
    return queue->entries.tryPush (b);
}

void PooledUIUpdater::timerCallback()
{
    // A callback may start, stop or destroy simple timers.
    simpleTimers.callWithoutLock ([] (SimpleTimer& t) { t.timerCallback(); }, AddedDuringWalk::skipped);

    // Messages queued by the callbacks are delivered in this tick too, up to
    // the per-tick limit.
    juce::WeakReference<Broadcaster> b;

    for (int i = 0; i < maxDeliveriesPerTick && queue->entries.tryPop (b); ++i)
        Broadcaster::deliverPooledMessage (b);
}

//==============================================================================
PooledUIUpdater::Broadcaster::Broadcaster()
{
    // Made here, not on the first (possibly audio-thread) send; the anchor
    // member is only constructed once the initialisers have run.
    selfReference = this;
}

PooledUIUpdater::Broadcaster::~Broadcaster()
{
    masterReference.clear();
    updater = nullptr;
    pooledListeners.clear();
}

void PooledUIUpdater::Broadcaster::invalidatePooledReferences() noexcept
{
    masterReference.clear();
}

void PooledUIUpdater::Broadcaster::enablePooledUpdate (PooledUIUpdater* newUpdater)
{
    updater = newUpdater;
}

void PooledUIUpdater::Broadcaster::sendPooledChangeMessage() noexcept
{
    if (pending.load())
        return;

    auto* u = updater.get();

    if (u == nullptr)
        return;

    if (pending.exchange (true))
        return;

    // A full queue drops the message; the flag must not stay set for it.
    if (! u->push (selfReference))
        pending.store (false);
}

void PooledUIUpdater::Broadcaster::addPooledChangeListener (Listener* listener)
{
    pooledListeners.add (listener);
}

void PooledUIUpdater::Broadcaster::removePooledChangeListener (Listener* listener)
{
    pooledListeners.remove (listener);
}

void PooledUIUpdater::Broadcaster::deliverPooledMessage (const juce::WeakReference<Broadcaster>& ref)
{
    auto* b = ref.get();

    if (b == nullptr)
        return;

    // Cleared first: a change made during the callbacks queues a new message.
    b->pending.store (false);

    // A callback may register or remove listeners, or destroy the broadcaster.
    b->pooledListeners.callWithoutLock ([b] (Listener& l) { l.handlePooledMessage (b); }, AddedDuringWalk::skipped);
}

//==============================================================================
PooledUIUpdater::Listener::Listener() = default;

PooledUIUpdater::Listener::~Listener()
{
    masterReference.clear();
}

//==============================================================================
PooledUIUpdater::SimpleTimer::SimpleTimer (PooledUIUpdater* u, bool startNow)
    : updater (u)
{
    if (startNow)
        start();
}

PooledUIUpdater::SimpleTimer::~SimpleTimer()
{
    stop();
    updater = nullptr;
    masterReference.clear();
}

void PooledUIUpdater::SimpleTimer::start()
{
    if (auto* u = updater.get())
        u->simpleTimers.add (this);
}

void PooledUIUpdater::SimpleTimer::stop()
{
    if (auto* u = updater.get())
        u->simpleTimers.remove (this);
}

} // namespace orva
