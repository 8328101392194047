#pragma once

#include <atomic>
#include <memory>
#include <juce_core/juce_core.h>

namespace orva {

/** The engine's one background thread for sample loading, "Sample Loading Thread".

    Jobs are queued without locking (also from the audio thread) and run one
    at a time in queue order; a job that asks for it runs again behind every
    job added meanwhile. A job has at most one entry: adding a job that waits
    changes nothing, adding one that runs makes it run once more after that.
    A job deleted while queued is skipped.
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

        /** True from addJob() until a run returns Finished with no addJob() during it. */
        bool isQueued() const noexcept { return state.load() != idle; }
        bool isRunning() const noexcept { return running.load(); }

        /** True after the pool cleared the job or signalJobShouldExit(); long jobs poll it. */
        bool shouldExit() const noexcept { return stopRequested.load(); }
        void signalJobShouldExit() noexcept { stopRequested.store (true); }

        /** Back to idle: not queued, not running, no stop request. */
        void resetJobState() noexcept;

        const juce::String& getName() const noexcept { return name; }

        /** What the job does now, for the log of a thread that did not stop; its name by default. */
        virtual juce::String describeWork() const { return name; }
        juce::Thread* getCurrentThread() const noexcept { return currentThread.load(); }

    private:
        friend class SampleThreadPool;

        enum State
        {
            idle,
            waiting,       // one entry in the queue
            taken,         // running, no entry
            takenAndAdded  // running, and added again meanwhile: queued again when it returns
        };

        std::atomic<int> state { idle };
        std::atomic<bool> running { false };
        std::atomic<bool> stopRequested { false };
        std::atomic<juce::Thread*> currentThread { nullptr };
        bool detached = false; // set by detachJob() under the pool's currentJobLock
        const juce::String name;

        /** What a queue entry holds: the job until it is detached or deleted. */
        struct Handle : juce::ReferenceCountedObject
        {
            explicit Handle (Job* j) : job (j) {}
            std::atomic<Job*> job;
        };

        const juce::ReferenceCountedObjectPtr<Handle> handle;

        JUCE_DECLARE_NON_COPYABLE (Job)
    };

    /** Creates the thread and starts it at the highest priority below time-critical. */
    SampleThreadPool();

    /** The longest a closing engine waits for the thread. */
    static constexpr int stopTimeoutMs = 2000;

    /** Stops the thread (see stop()). A pool whose thread did not stop must not be destroyed. */
    ~SampleThreadPool() override;

    /** Asks the running job and the thread to stop and waits at most timeoutMs.
        When the job still runs, the log names it, the pool counts as
        abandoned and false is returned: the thread is left to end on its own,
        and the owner must keep the pool (and what the job uses) alive
        (ThreadStop::keepForever). The thread touches nothing of the job or
        the engine once the job returns. False at once for an abandoned pool.
    */
    bool stop (int timeoutMs = stopTimeoutMs);

    /** True once stop() gave up on the thread. Any thread. */
    bool isAbandoned() const noexcept { return abandoned.load(); }

    /** Queues a job unless it waits already; a running job runs again after it returns.
        Any thread, also a new one: lock-free and without allocation unless 8192
        entries are waiting already. */
    void addJob (Job* job);

    /** Takes every queued job off the queue: none of them runs; each gets its stop flag.
        Waits for a running job to finish. Not on the audio thread.
    */
    void clearPendingTasks();

    /** Makes sure the job never starts again and waits until it isn't running: call it
        before deleting a job that may be queued or running (a job is forgotten only
        by its own destructor, after the deriving class's members are gone). Not on
        the audio thread.
    */
    void detachJob (Job& job);

    /** About how many entries wait to be taken (the running job's is taken). Any thread. */
    int getNumWaitingJobs() const noexcept;

    /** The job running now, or nullptr. */
    Job* getCurrentJob() const noexcept { return currentJob.load(); }

    /** Counts of what the streaming voices met; lock-free, any thread (also the audio thread). */
    struct StreamingCounts
    {
        int lateBuffers = 0;  ///< blocks that needed a chunk the loader had not filled yet
        int refusedFills = 0; ///< fills that could not be queued because the previous one had not run
        int deepestQueue = 0; ///< the most entries waiting at once
    };

    void countLateBuffer() noexcept { lateBuffers.fetch_add (1, std::memory_order_relaxed); }
    void countRefusedFill() noexcept { refusedFills.fetch_add (1, std::memory_order_relaxed); }
    StreamingCounts getStreamingCounts() const noexcept;
    void resetStreamingCounts() noexcept;

    void run() override;

private:
    struct Pimpl;
    std::unique_ptr<Pimpl> pimpl;
    std::atomic<Job*> currentJob { nullptr };
    juce::SpinLock currentJobLock; // held while the current job is set or cleared, and while stop() reads it
    std::atomic<bool> abandoned { false };
    std::atomic<int> lateBuffers { 0 }, refusedFills { 0 }, deepestQueue { 0 };

    JUCE_DECLARE_NON_COPYABLE (SampleThreadPool)
};

} // namespace orva
