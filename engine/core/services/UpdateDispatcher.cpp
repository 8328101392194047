#include "engine/core/services/UpdateDispatcher.h"

namespace orva
{

UpdateDispatcher::Listener::Listener (UpdateDispatcher* d)
    : dispatcher (d)
{
    // The anchor exists before any thread can ask for a reference to it.
    masterReference.getSharedPointer (this);
}

UpdateDispatcher::Listener::~Listener()
{
    masterReference.clear();
}

void UpdateDispatcher::Listener::triggerAsyncUpdate()
{
    // Cleared before the pending test, so that a trigger after a cancel
    // delivers even while the cancelled request is still queued. Both are
    // read first: a request already queued (the common case while values
    // change) costs no locked write.
    if (cancelled.load())
        cancelled.store (false);

    if (pending.load() || pending.exchange (true))
        return;

    if (auto* d = dispatcher.get())
        d->addPendingListener (this);
}

void UpdateDispatcher::Listener::cancelPendingUpdate() noexcept
{
    if (pending.load())
        cancelled.store (true);
}

//==============================================================================
UpdateDispatcher::UpdateDispatcher (MainController* mc)
    : mainController (mc)
{
    startTimer (30);
}

UpdateDispatcher::~UpdateDispatcher()
{
    stopTimer();
    masterReference.clear();
    queue.clear();
}

void UpdateDispatcher::addPendingListener (Listener* l)
{
    queue.push (juce::WeakReference<Listener> (l));
}

void UpdateDispatcher::timerCallback()
{
    if (! queue.hasEverBeenQueued())
        return;

    // A listener triggered again from its own callback is served at the next
    // tick, not in this drain.
    queue.callForEveryElementInQueue ([] (juce::WeakReference<Listener>& ref)
    {
        if (auto* l = ref.get())
        {
            l->pending.store (false);

            if (! l->cancelled.load())
                l->handleAsyncUpdate();
        }

        return MultithreadedQueueHelpers::OK;
    });
}

//==============================================================================
LockfreeAsyncUpdater::TimerPimpl::TimerPimpl (LockfreeAsyncUpdater& o)
    : owner (o)
{
}

LockfreeAsyncUpdater::TimerPimpl::~TimerPimpl()
{
    dirty.store (false);
    stopTimer();
}

void LockfreeAsyncUpdater::TimerPimpl::timerCallback()
{
    bool expected = true;

    if (dirty.compare_exchange_strong (expected, false))
        owner.handleAsyncUpdate();
}

LockfreeAsyncUpdater::LockfreeAsyncUpdater()
{
    timer.dirty.store (false);
    timer.startTimer (30);
}

LockfreeAsyncUpdater::~LockfreeAsyncUpdater()
{
    // The subclass is already gone: no tick may reach handleAsyncUpdate().
    timer.dirty.store (false);
    timer.stopTimer();
}

void LockfreeAsyncUpdater::triggerAsyncUpdate() noexcept
{
    timer.dirty.store (true);
}

void LockfreeAsyncUpdater::suspendTimer (bool shouldBeSuspended)
{
    timer.suspendTimer (shouldBeSuspended);
}

//==============================================================================
LockFreeUpdater::LockFreeUpdater (PooledUIUpdater* updater)
    : SafeChangeBroadcaster (juce::String())
{
    enablePooledUpdate (updater);
    addChangeListener (this);
}

LockFreeUpdater::~LockFreeUpdater()
{
    removeChangeListener (this);
    function = {};
}

void LockFreeUpdater::setFunction (std::function<void()> f)
{
    function = std::move (f);
}

void LockFreeUpdater::changeListenerCallback (SafeChangeBroadcaster*)
{
    if (function)
        function();
}

} // namespace orva
