#pragma once

#include <atomic>
#include <cmath>
#include <memory>

#include <semaphore.h>

#include <juce_core/juce_core.h>

#include "platform/PartitionedConvolver.h"

namespace orva {

/** A two-stage convolver whose long tail can be computed on a thread of its
    own ("Convolution Background Thread") instead of the thread that calls
    process().

    While the thread is on, the caller only hands tail jobs over (waking the
    thread without a lock) and never computes them itself: a result that is
    not there when its period begins is waited for at most the wait limit,
    then mixed in late or dropped and counted (see TwoStageConvolver). With
    the thread off, or while rendering synchronously, the caller computes the
    jobs itself.

    @see ConvolutionEffect, TwoStageConvolver
*/
class MultithreadedConvolver : public TwoStageConvolver
{
public:
    /** An empty convolver; the FFT type is kept for the owner. The thread is
        created but not started.
    */
    explicit MultithreadedConvolver (int fftType);

    /** Stops the thread (it ends after the job it runs), waiting at most
        stopTimeoutMs; owners that can't be sure it stops in time hand the
        convolver to retire() instead. */
    ~MultithreadedConvolver() override;

    /** Deletes the convolver once its thread has stopped; a thread still at
        its job after stopTimeoutMs is logged and the convolver, which it
        uses, is kept instead. False when it was kept. Not the audio thread. */
    static bool retire (std::unique_ptr<MultithreadedConvolver> convolver);

    /** How long stopping the thread waits for its job (milliseconds). */
    int stopTimeoutMs = 2000;

    int getFFTType() const noexcept { return fftType; }

    /** Starts (priority high) or stops the thread. Not the audio thread: it
        waits for the thread to end its job, at most stopTimeoutMs; a thread
        that is still at it then is logged and keeps the jobs (the switch
        stays on) until it ends.
    */
    void setUseBackgroundThread (bool shouldUseThread);

    /** While set, the tail is computed on the caller's thread although the
        background thread keeps running (offline rendering); the caller then
        waits for a job the thread is still running. Any thread, the audio
        thread included.
    */
    void setRenderSynchronously (bool shouldRenderSynchronously) noexcept;

    /** True while the tail goes to the background thread: the switch is on
        and synchronous rendering is off.
    */
    bool isUsingBackgroundThread() const noexcept;

    /** The longest the caller waits, when a tail period begins, for its
        result from the thread (0 by default: it doesn't wait). A negative
        time counts as 0, one that is not finite is ignored. Any thread.
    */
    void setMaxWaitMilliseconds (double ms) noexcept
    {
        if (std::isfinite (ms))
            maxWaitMs.store (ms > 0.0 ? ms : 0.0);
    }

    double getMaxWaitMilliseconds() const noexcept { return maxWaitMs.load(); }

    /** The thread that computes the tail while the switch is on. */
    const juce::Thread& getBackgroundThread() const noexcept { return thread; }

    /** Tail blocks computed on the background thread so far. Any thread. */
    int getNumTailBlocksComputedByThread() const noexcept { return blocksByThread.load(); }

    /** Called on every background thread before each job it runs (nullptr:
        nothing); for tests that make the thread late.
    */
    static void setBackgroundJobHook (void (*hook)()) noexcept { backgroundJobHook.store (hook); }

protected:
    void startBackgroundProcessing() noexcept override;
    bool waitForBackgroundProcessing() noexcept override;

private:
    class BackgroundThread : public juce::Thread
    {
    public:
        explicit BackgroundThread (MultithreadedConvolver& c) : juce::Thread ("Convolution Background Thread"), owner (c) {}
        void run() override;

    private:
        MultithreadedConvolver& owner;
    };

    /** True while the thread runs the jobs: the switch is on, synchronous
        rendering is off and the thread has started.
    */
    bool jobsGoToThread() const noexcept;

    /** False when the thread was still at its job after stopTimeoutMs. */
    bool stopBackgroundThread();

    const int fftType;

    std::atomic<bool> useBackgroundThread { false };
    std::atomic<bool> synchronous { false };
    std::atomic<double> maxWaitMs { 0.0 };
    std::atomic<int> blocksByThread { 0 };

    // Posted for every job handed over: posting takes no lock.
    sem_t jobsQueued;

    BackgroundThread thread { *this };

    static inline std::atomic<void (*)()> backgroundJobHook { nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultithreadedConvolver)
};

} // namespace orva
