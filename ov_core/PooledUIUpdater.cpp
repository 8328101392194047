#include "ov_core/PooledUIUpdater.h"

#include "ov_core/LockFreeQueue.h"

#include <algorithm>

namespace orva
{

namespace
{

// Removes every entry that refers to the object, scanning from the back, and
// gives storage back when less than half of it is in use (keeping room for 8).
template <typename Ref, typename Object>
void removeAllEntries (std::vector<Ref>& list, Object* object)
{
    for (auto i = (int) list.size(); --i >= 0;)
        if (list[(size_t) i].get() == object)
            list.erase (list.begin() + i);

    const auto target = std::max<size_t> (list.size(), 8);

    if (list.size() * 2 < list.capacity() && target < list.capacity())
    {
        std::vector<Ref> smaller;
        smaller.reserve (target);
        std::move (list.begin(), list.end(), std::back_inserter (smaller));
        list.swap (smaller);
    }
}

template <typename Ref, typename Object>
bool containsEntry (const std::vector<Ref>& list, Object* object)
{
    return std::any_of (list.begin(), list.end(), [object] (const Ref& r) { return r.get() == object; });
}

} // namespace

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
    // Walk a copy: a callback may start, stop or destroy simple timers.
    const auto timers = simpleTimers;

    for (const auto& t : timers)
        if (auto* st = t.get())
            if (containsEntry (simpleTimers, st))
                st->timerCallback();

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
    if (listener != nullptr && ! containsEntry (pooledListeners, listener))
        pooledListeners.emplace_back (listener);
}

void PooledUIUpdater::Broadcaster::removePooledChangeListener (Listener* listener)
{
    removeAllEntries (pooledListeners, listener);
}

void PooledUIUpdater::Broadcaster::deliverPooledMessage (const juce::WeakReference<Broadcaster>& ref)
{
    auto* b = ref.get();

    if (b == nullptr)
        return;

    // Cleared first: a change made during the callbacks queues a new message.
    b->pending.store (false);

    // A callback may register or remove listeners, or destroy the broadcaster.
    const auto listeners = b->pooledListeners;

    for (const auto& l : listeners)
    {
        if (ref.get() == nullptr)
            return;

        if (auto* listener = l.get())
            if (containsEntry (b->pooledListeners, listener))
                listener->handlePooledMessage (b);
    }
}

//==============================================================================
PooledUIUpdater::Listener::Listener() = default;

PooledUIUpdater::Listener::~Listener()
{
    masterReference.clear();
}

//==============================================================================
PooledUIUpdater::SimpleTimer::SimpleTimer (PooledUIUpdater* u)
    : updater (u)
{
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
        if (! containsEntry (u->simpleTimers, this))
            u->simpleTimers.emplace_back (this);
}

void PooledUIUpdater::SimpleTimer::stop()
{
    if (auto* u = updater.get())
        removeAllEntries (u->simpleTimers, this);
}

} // namespace orva
