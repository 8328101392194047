#include "ov_modules/effects/convolution_analysis/MultithreadedConvolver.h"

#include <cerrno>
#include <ctime>
#include <thread>

namespace orva {

MultithreadedConvolver::MultithreadedConvolver (int type)
    : fftType (type)
{
    sem_init (&jobsQueued, 0, 0);
}

MultithreadedConvolver::~MultithreadedConvolver()
{
    stopBackgroundThread();
    sem_destroy (&jobsQueued);
}

void MultithreadedConvolver::stopBackgroundThread()
{
    thread.signalThreadShouldExit();
    sem_post (&jobsQueued);

    // Waits for the thread to end its job: killing it would leave the tail broken.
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
        stopBackgroundThread();

        // Jobs the thread left behind are done here rather than by the caller of process().
        doBackgroundProcessing();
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

bool MultithreadedConvolver::jobsGoToThread() const noexcept
{
    return isUsingBackgroundThread() && thread.isThreadRunning();
}

void MultithreadedConvolver::startBackgroundProcessing() noexcept
{
    if (jobsGoToThread())
    {
        sem_post (&jobsQueued);
        return;
    }

    // Nothing when the thread is still at a job: the period that needs this
    // one computes it then.
    doBackgroundProcessing();
}

bool MultithreadedConvolver::waitForBackgroundProcessing() noexcept
{
    // The caller computes only what the thread isn't there for, and waits
    // without a limit only when rendering synchronously (offline).
    const bool waitForAll = synchronous.load();
    const double limit = juce::Time::getMillisecondCounterHiRes() + maxWaitMs.load();

    for (int spin = 0;; ++spin)
    {
        if (! jobsGoToThread())
            doBackgroundProcessing();

        if (isBackgroundIdle())
            return true;

        if ((spin & 15) == 15)
        {
            if (! waitForAll && juce::Time::getMillisecondCounterHiRes() > limit)
                return false;

            std::this_thread::yield();
        }
    }
}

void MultithreadedConvolver::BackgroundThread::run()
{
    while (! threadShouldExit())
    {
        // One job at a time, so that a stop request waits for one job at most.
        while (! owner.isBackgroundIdle() && ! threadShouldExit())
        {
            if (auto* hook = backgroundJobHook.load())
                hook();

            const int done = owner.doBackgroundProcessing (1);
            owner.blocksByThread.fetch_add (done);

            // The caller of process() runs them (synchronous rendering).
            if (done == 0)
                break;
        }

        // Woken by the next job or the stop; the limit is a safety net.
        timespec until {};
        clock_gettime (CLOCK_REALTIME, &until);
        until.tv_nsec += 100 * 1000 * 1000;

        if (until.tv_nsec >= 1000 * 1000 * 1000)
        {
            until.tv_nsec -= 1000 * 1000 * 1000;
            ++until.tv_sec;
        }

        while (sem_timedwait (&owner.jobsQueued, &until) != 0 && errno == EINTR)
        {
        }
    }
}

} // namespace orva
