#include "ov_modules/effects/MultithreadedConvolver.h"

#include <thread>

namespace orva {

MultithreadedConvolver::MultithreadedConvolver (int type)
    : fftType (type)
{
}

MultithreadedConvolver::~MultithreadedConvolver()
{
    // Waits for the thread to end: killing it would leave its locks and data broken.
    thread.stopThread (-1);
}

void MultithreadedConvolver::setUseBackgroundThread (bool shouldUseThread)
{
    if (useBackgroundThread.load() == shouldUseThread)
        return;

    useBackgroundThread.store (shouldUseThread);

    if (shouldUseThread)
    {
        thread.startThread (juce::Thread::Priority::highest);
    }
    else if (thread.isThreadRunning())
    {
        thread.stopThread (-1);

        // A job the thread left behind must not hold up the caller of process().
        runPendingJob();
    }
}

void MultithreadedConvolver::setRenderSynchronously (bool shouldRenderSynchronously) noexcept
{
    synchronous.store (shouldRenderSynchronously);
}

bool MultithreadedConvolver::isUsingBackgroundThread() const noexcept
{
    return useBackgroundThread.load() && ! synchronous.load();
}

bool MultithreadedConvolver::runPendingJob() noexcept
{
    int expected = Pending;

    if (! jobState.compare_exchange_strong (expected, Running, std::memory_order_acq_rel))
        return false;

    doBackgroundProcessing();
    jobState.store (Idle, std::memory_order_release);
    return true;
}

void MultithreadedConvolver::startBackgroundProcessing() noexcept
{
    if (! isUsingBackgroundThread())
    {
        doBackgroundProcessing();
        return;
    }

    // The job's input was written before this store; the thread reads it after
    // its exchange of the state.
    jobState.store (Pending, std::memory_order_release);
    thread.notify();
}

bool MultithreadedConvolver::waitForBackgroundProcessing() noexcept
{
    if (jobState.load (std::memory_order_acquire) == Idle)
        return true;

    // Not picked up yet: cheaper to compute it here than to wait for it.
    if (runPendingJob())
        return true;

    const auto limit = juce::Time::getMillisecondCounterHiRes() + maxWaitMs.load();

    for (int spin = 0;; ++spin)
    {
        if (jobState.load (std::memory_order_acquire) == Idle)
            return true;

        // The thread went away before it started the job.
        if (runPendingJob())
            return true;

        if ((spin & 15) == 15)
        {
            if (juce::Time::getMillisecondCounterHiRes() > limit)
                return false;

            std::this_thread::yield();
        }
    }
}

void MultithreadedConvolver::BackgroundThread::run()
{
    while (! threadShouldExit())
    {
        if (owner.runPendingJob())
            owner.blocksByThread.fetch_add (1);

        if (threadShouldExit())
            return;

        wait (500);
    }
}

} // namespace orva
