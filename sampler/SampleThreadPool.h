#pragma once

#include <atomic>
#include <memory>
#include <juce_core/juce_core.h>

namespace orva {

/** The engine's one background thread for sample loading, "Sample Loading Thread".

    Jobs are queued without locking (also from the audio thread) and run one
    at a time in queue order; a job that asks for it runs again behind every
    job added meanwhile. A job deleted while queued is skipped.
*/
class SampleThreadPool : public juce::Thread
{
public:
    /** Base of every job of the pool. */
    class Job
    {
    public:
        enum JobStatus
        {
            Finished = 0,
            RunAgain = 1
        };

        explicit Job (const juce::String& name);
        virtual ~Job();

        /** Runs on the loading thread. */
        virtual JobStatus runJob() = 0;

        bool isQueued() const noexcept { return queued.load(); }
        bool isRunning() const noexcept { return running.load(); }

        /** True after the pool cleared the job or signalJobShouldExit(); long jobs poll it. */
        bool shouldExit() const noexcept { return stopRequested.load(); }
        void signalJobShouldExit() noexcept { stopRequested.store (true); }

        /** Back to idle: not queued, not running, no stop request. */
        void resetJobState() noexcept;

        const juce::String& getName() const noexcept { return name; }
        juce::Thread* getCurrentThread() const noexcept { return currentThread.load(); }

    private:
        friend class SampleThreadPool;

        std::atomic<bool> queued { false };
        std::atomic<bool> running { false };
        std::atomic<bool> stopRequested { false };
        std::atomic<juce::Thread*> currentThread { nullptr };
        const juce::String name;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Job)
        JUCE_DECLARE_NON_COPYABLE (Job)
    };

    /** Creates the thread and starts it at the highest priority below time-critical. */
    SampleThreadPool();

    /** Stops the thread, waiting at most 1000 ms. */
    ~SampleThreadPool() override;

    /** Queues a job. Any thread, also a new one: lock-free and without allocation
        unless 8192 entries are waiting already. */
    void addJob (Job* job);

    /** Takes every queued job off the queue: none of them runs; each gets its stop flag.
        Waits for a running job to finish. Not on the audio thread.
    */
    void clearPendingTasks();

    /** The job running now, or nullptr. */
    Job* getCurrentJob() const noexcept { return currentJob.load(); }

    void run() override;

private:
    struct Pimpl;
    std::unique_ptr<Pimpl> pimpl;
    std::atomic<Job*> currentJob { nullptr };

    JUCE_DECLARE_NON_COPYABLE (SampleThreadPool)
};

} // namespace orva
