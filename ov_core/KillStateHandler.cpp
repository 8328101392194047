/*
 * Decides whether a block may render and what kind of thread is calling. The render entry
 * registers its thread and starts the state machine on the first block; the queries then read
 * these atomics without locking.
 */
#include "ov_core/MainController.h"

namespace orva {

MainController::KillStateHandler::KillStateHandler (MainController& mc) : controller (mc)
{
}

bool MainController::KillStateHandler::isAudioThread (juce::Thread::ThreadID id) const noexcept
{
    const int n = numAudioThreads.load();

    for (int i = 0; i < n; ++i)
        if (audioThreadIds[i].load() == id)
            return true;

    return false;
}

MainController::KillStateHandler::TargetThread MainController::KillStateHandler::getCurrentThread() const noexcept
{
    if (isAudioThread (juce::Thread::getCurrentThreadId()))
        return AudioThread;

    if (juce::MessageManager::existsAndIsCurrentThread())
        return MessageThread;

    return UnknownThread;
}

bool MainController::KillStateHandler::isAudioRunning() const noexcept
{
    const int s = state.load();
    return audioStarted.load() && ! restoreInProgress.load() && s != ShutDown && s <= FadingOut;
}

bool MainController::KillStateHandler::isInitialised() const noexcept
{
    return audioStarted.load() && ! restoreInProgress.load() && state.load() != ShutDown;
}

bool MainController::KillStateHandler::handleKillState() noexcept
{
    const auto id = juce::Thread::getCurrentThreadId();

    // The message thread is never registered: getCurrentThread() checks the audio list first and
    // would report it as AudioThread.
    if (! juce::MessageManager::existsAndIsCurrentThread() && ! isAudioThread (id))
    {
        const int slot = numAudioThreads.load();

        if (slot < maxAudioThreads)
        {
            // The id is written before the count grows, so a reader never scans an unfilled slot.
            audioThreadIds[slot].store (id);
            numAudioThreads.store (slot + 1);
        }
    }

    if (! audioStarted.load())
    {
        int expected = NotStarted;
        // Only NotStarted becomes Running; if Suspended (4) was set before the first block, it
        // stays and the call returns false.
        state.compare_exchange_strong (expected, Running);
        audioStarted.store (true);
    }

    return state.load() == Running;
}

} // namespace orva
