/*
 * Hands a piece of work to the message thread and blocks until it has run. One atomic state
 * decides which thread runs it: both try to move it on from waiting, and just one can succeed.
 */
#include "frontend/MessageThreadCall.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace orva
{

namespace
{
struct PendingCall
{
    enum State { waiting, running, taken };

    explicit PendingCall (const std::function<void()>& w) : work (w) {}

    // A reference, not a copy: the caller stays in runAsMessageThreadWork until the work has run,
    // and a callback that comes later finds the state taken and doesn't touch it.
    const std::function<void()>& work;
    std::atomic<int> state { waiting };
    juce::WaitableEvent done { true };
};
} // namespace

void runAsMessageThreadWork (const std::function<void()>& work, int boundMs)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager())
    {
        work();
        return;
    }

    // Shared, because such a late callback may run after this function has returned.
    auto call = std::make_shared<PendingCall> (work);

    const bool posted = juce::MessageManager::callAsync ([call]
    {
        int expected = PendingCall::waiting;

        if (! call->state.compare_exchange_strong (expected, PendingCall::running))
            return;

        call->work();
        call->done.signal();
    });

    if (posted && call->done.wait (boundMs))
        return;

    int expected = PendingCall::waiting;

    if (! posted || call->state.compare_exchange_strong (expected, PendingCall::taken))
    {
        DBG ("The message thread didn't take a host's call: it runs on the host's thread");
        work();
        return;
    }

    // Taken by the message thread meanwhile: it finishes.
    call->done.wait (-1);
}

} // namespace orva
