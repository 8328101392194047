#pragma once

#include "engine/core/main_controller/MainController.h"
#include "engine/core/main_controller/SuspendHelpers.h"
#include "engine/core/services/WeakListenerList.h"
#include "engine/core/threads/SampleThreadPool.h"

namespace orva {

/** A module whose preload refresh waits while the sample manager defers
    refreshes (the samplers); the sample manager runs it afterwards. Its
    preload and streaming buffers follow the disk mode. */
class DeferredRefreshTarget
{
public:
    virtual ~DeferredRefreshTarget() = default;

    /** The disk mode's multiplier of preload and streaming buffer sizes (1 or 2).
        A change resizes them with the voices killed. Message thread. */
    virtual void setPreloadScaleFactor (int factor) = 0;

    virtual bool isRefreshPending() const noexcept = 0;

    /** Runs the refresh with the voices killed (on the loading thread, or at
        once where the suspension rules allow it). Message or loading thread. */
    virtual void runPendingRefresh() = 0;
};

/** The main controller's service for everything that loads samples.

    Owns the "Sample Loading Thread" and runs on it, one after another, the
    functions that the suspension state machine defers to that thread, each
    while the audio is suspended; tells preload listeners when preloading
    starts and ends; keeps the disk mode and the non-realtime flag; holds the
    sample lock (lock type 2).
*/
class MainController::SampleManager
{
public:
    /** Told on the message thread when preloading starts and ends. */
    class PreloadListener
    {
    public:
        explicit PreloadListener (SampleManager& sm) : manager (&sm) {}
        virtual ~PreloadListener();

        virtual void preloadStateChanged (bool isPreloading) = 0;

    private:
        friend class SampleManager;

        SampleManager* manager; // cleared when the manager goes first
        JUCE_DECLARE_WEAK_REFERENCEABLE (PreloadListener)
    };

    /** Starts the loading thread and the listener timer. Message thread. */
    explicit SampleManager (MainController* mc);

    /** Stops the loading thread (at most 2000 ms) and returns every queued ticket. */
    ~SampleManager();

    /** Queues f for p under a suspension ticket and starts the preload job. Any thread but the audio thread. */
    void addPreloadFunction (Processor* p, const SafeFunctionCall::Function& f);

    /** Marks preloading and starts the preload job unless it is queued or running. */
    void triggerPreloading();

    /** True while a preload function for p is queued and not finished. Any thread. */
    bool isProcessorPending (Processor* p) const;

    /** 0 "Fast - SSD" or 1 "Slow - HDD"; a change requests all-notes-off and
        doubles (mode 1) or restores the preload and streaming buffers of every
        sampler of the tree. */
    void setDiskMode (int mode);
    bool isUsingHddMode() const noexcept { return specialDiskMode.load(); }

    /** While set, samplers only mark their preload refresh as pending. */
    void setDeferSamplerRefresh (bool shouldDefer) noexcept { deferSamplerRefresh.store (shouldDefer); }
    bool isSamplerRefreshDeferred() const noexcept { return deferSamplerRefresh.load(); }

    /** Runs the sampler refreshes deferred meanwhile; nothing when nothing was deferred. */
    void processPendingSamplers();

    /** Set from the host's non-realtime flag; applied at the start of the next block. */
    void setNonRealtime (bool shouldBeNonRealtime) noexcept { nonRealtimeRequested.store (shouldBeNonRealtime); }
    bool isNonRealtime() const noexcept { return nonRealtimeRequested.load(); }

    /** Applies a changed non-realtime request. Audio thread, before each block. */
    void handleNonRealtimeState() noexcept
    {
        if (nonRealtimeRequested.load() != nonRealtimeApplied)
            applyNonRealtimeState();
    }

    void addPreloadListener (PreloadListener* l);
    void removePreloadListener (PreloadListener* l);

    /** Stops the preload job and the loading thread, waiting at most
        SampleThreadPool::stopTimeoutMs: a job that does not stop is named in
        the log and left to end on its own. Message thread. */
    void cancelAllJobs();

    juce::CriticalSection& getSampleLock() const noexcept { return sampleLock; }
    SampleThreadPool& getGlobalSampleThreadPool() noexcept { return *threadPool; }

    bool isPreloading() const noexcept { return preloading.load(); }
    bool hasFirstPreloadBeenDone() const noexcept { return firstPreloadDone.load(); }

    double getPreloadProgress() const noexcept { return preloadProgress.load(); }
    void setPreloadProgress (double p) noexcept { preloadProgress.store (p); }

    juce::String getPreloadMessage() const;
    void setPreloadMessage (const juce::String& message);

private:
    class PreloadJob;
    struct PreloadListenerUpdater;
    struct Queue;

    using QueuedCall = SuspendHelpers::Suspended<SafeFunctionCall, SuspendHelpers::ScopedTicket>;

    void removePendingProcessor (Processor* p);

    MainController* mc;

    void applyNonRealtimeState() noexcept;

    std::atomic<bool> nonRealtimeRequested { false };
    bool nonRealtimeApplied = false;

    mutable juce::CriticalSection messageLock;
    juce::String preloadMessage;

    std::unique_ptr<PreloadListenerUpdater> listenerUpdater;

    mutable juce::CriticalSection sampleLock;
    std::unique_ptr<SampleThreadPool> threadPool;

    std::atomic<bool> specialDiskMode { false };
    std::atomic<bool> deferSamplerRefresh { false };

    std::unique_ptr<PreloadJob> preloadJob;
    std::atomic<bool> jobScheduled { false }; // set until the job has seen an empty queue
    std::atomic<double> preloadProgress { 0.0 };
    std::atomic<bool> preloading { false };
    std::atomic<bool> firstPreloadDone { false };

    WeakListenerList<PreloadListener, juce::CriticalSection> preloadListeners;

    std::unique_ptr<Queue> queue;

    mutable juce::CriticalSection pendingLock;
    juce::Array<juce::WeakReference<Processor>> pendingProcessors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleManager)
};

} // namespace orva
