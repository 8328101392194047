#pragma once

#include <atomic>
#include <cmath>

#include <juce_core/juce_core.h>

#include "platform/PartitionedConvolver.h"

namespace orva {

/** A two-stage convolver whose long tail can be computed on a thread of its
    own ("Convolution Background Thread") instead of the thread that calls
    process().

    When a tail block of input is complete the job is handed to the thread;
    its result is needed one tail period later. Should the thread not have
    picked the job up by then, the caller computes it itself; should the
    thread still be busy with it, the caller waits at most the wait limit and
    then drops that tail block (see TwoStageConvolver). The caller never waits
    without a bound.

    @see ConvolutionEffect, TwoStageConvolver
*/
class MultithreadedConvolver : public TwoStageConvolver
{
public:
    /** An empty convolver; the FFT type is kept for the owner. The thread is
        created but not started.
    */
    explicit MultithreadedConvolver (int fftType);

    /** Stops the thread (waiting up to 1000 ms). */
    ~MultithreadedConvolver() override;

    int getFFTType() const noexcept { return fftType; }

    /** Starts (priority high) or stops the thread. Not the audio thread: it
        may wait up to 1000 ms for the thread to end.
    */
    void setUseBackgroundThread (bool shouldUseThread);

    /** While set, the tail is computed on the caller's thread although the
        background thread keeps running (offline rendering). Any thread, the
        audio thread included.
    */
    void setRenderSynchronously (bool shouldRenderSynchronously) noexcept;

    /** True while the tail goes to the background thread: the switch is on
        and synchronous rendering is off.
    */
    bool isUsingBackgroundThread() const noexcept;

    /** The longest the caller waits for a tail computation that the thread is
        running; a negative time counts as 0, one that is not finite is
        ignored (the wait would never end). Any thread.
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

protected:
    void startBackgroundProcessing() noexcept override;
    bool waitForBackgroundProcessing() noexcept override;

private:
    enum JobState
    {
        Idle = 0,
        Pending,
        Running
    };

    class BackgroundThread : public juce::Thread
    {
    public:
        explicit BackgroundThread (MultithreadedConvolver& c) : juce::Thread ("Convolution Background Thread"), owner (c) {}
        void run() override;

    private:
        MultithreadedConvolver& owner;
    };

    /** Runs the job when it is still pending; true when this call ran it. */
    bool runPendingJob() noexcept;

    const int fftType;

    std::atomic<bool> useBackgroundThread { false };
    std::atomic<bool> synchronous { false };
    std::atomic<int> jobState { Idle };
    std::atomic<double> maxWaitMs { 20.0 };
    std::atomic<int> blocksByThread { 0 };

    BackgroundThread thread { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultithreadedConvolver)
};

} // namespace orva
