#include "engine/modules/effects/convolution_analysis/MultithreadedConvolver.h"

#include "engine/core/threads/ThreadStop.h"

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
    // retire() keeps a convolver whose thread doesn't stop: here it has.
    stopBackgroundThread();
    sem_destroy (&jobsQueued);
}

bool MultithreadedConvolver::retire (std::unique_ptr<MultithreadedConvolver> convolver)
{
    if (convolver == nullptr || convolver->stopBackgroundThread())
        return true;

    auto& thread = convolver->thread;
    ThreadStop::keepForever (std::move (convolver), thread);
    return false;
}

bool MultithreadedConvolver::stopBackgroundThread()
{
    thread.signalThreadShouldExit();
    sem_post (&jobsQueued);

    // Never killed: that would leave the tail broken.
    return ThreadStop::stop (thread, stopTimeoutMs, [this]
    {
        return "a tail block of " + juce::String ((int) getTailBlockSize()) + " samples";
    });
}

void MultithreadedConvolver::setUseBackgroundThread (bool shouldUseThread)
{
    // A thread that was left at its job and has ended since is started again.
    if (useBackgroundThread.load() == shouldUseThread && ! (shouldUseThread && ! thread.isThreadRunning()))
        return;

    useBackgroundThread.store (shouldUseThread);

    if (shouldUseThread)
    {
        thread.startThread (juce::Thread::Priority::highest);
    }
    else if (thread.isThreadRunning())
    {
        // Still at its job: it keeps the jobs until it ends, so no two threads run them.
        if (! stopBackgroundThread())
        {
            useBackgroundThread.store (true);
            return;
        }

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
