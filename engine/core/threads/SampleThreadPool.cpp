#include "engine/core/threads/SampleThreadPool.h"

#include "engine/core/threads/LockFreeQueue.h"
#include "engine/core/threads/ThreadStop.h"

#include <queue>
#include <vector>

namespace orva {

// The handle exists before any thread queues the job, so queueing allocates nothing.
SampleThreadPool::Job::Job (const juce::String& jobName) : name (jobName), handle (new Handle (this))
{
}

SampleThreadPool::Job::~Job()
{
    handle->job.store (nullptr);
}

void SampleThreadPool::Job::resetJobState() noexcept
{
    state.store (idle);
    running.store (false);
    stopRequested.store (false);
    currentThread.store (nullptr);
}

//==============================================================================
/** Producers (the audio thread among them) claim slots of a preallocated ring
    without locks, so that no thread, not even a new one, allocates to queue a
    job. Only when the ring is full does an entry go to a locked overflow list.
    Every entry carries a stamp taken when it was added, and the loading thread
    runs the entries it has taken in stamp order.
*/
struct SampleThreadPool::Pimpl
{
    struct Entry
    {
        std::uint64_t stamp = 0;
        juce::ReferenceCountedObjectPtr<Job::Handle> job;

        bool operator> (const Entry& other) const noexcept { return stamp > other.stamp; }
    };

    void push (Job* job)
    {
        Entry e { nextStamp.fetch_add (1), job->handle };

        if (queue.tryPush (std::move (e)))
            return;

        const juce::SpinLock::ScopedLockType sl (overflowLock);
        overflow.push_back (std::move (e));
    }

    /** Moves every visible entry into the ordered store. Under the lock. */
    void collect()
    {
        Entry e;

        while (queue.tryPop (e))
            ordered.push (std::move (e));

        {
            const juce::SpinLock::ScopedLockType sl (overflowLock);
            spilled.swap (overflow);
        }

        for (auto& s : spilled)
            ordered.push (std::move (s));

        // Cleared, not freed: the two lists trade their reserved room.
        spilled.clear();
    }

    static std::vector<Entry> reserved()
    {
        std::vector<Entry> v;
        v.reserve (256);
        return v;
    }

    /** The oldest entry, or false. Under the lock. */
    bool takeNext (Entry& e)
    {
        collect();

        if (ordered.empty())
            return false;

        e = ordered.top();
        ordered.pop();
        taken.fetch_add (1, std::memory_order_relaxed);
        return true;
    }

    juce::CriticalSection lock;
    std::atomic<std::uint64_t> nextStamp { 0 };
    std::atomic<std::uint64_t> taken { 0 };
    LockFreeQueue<Entry, QueueProducers::manyInOrder> queue { 8192 };
    juce::SpinLock overflowLock;
    std::vector<Entry> overflow = reserved();
    std::vector<Entry> spilled = reserved(); // loading thread, under the lock
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> ordered; // loading thread, under the lock
};

SampleThreadPool::SampleThreadPool()
    : juce::Thread ("Sample Loading Thread"), pimpl (std::make_unique<Pimpl>())
{
    startThread (juce::Thread::Priority::highest);
}

SampleThreadPool::~SampleThreadPool()
{
    // Never killed: that would leave its locks and data broken.
    stop();
}

bool SampleThreadPool::stop (int timeoutMs)
{
    if (abandoned.load())
        return false;

    {
        const juce::SpinLock::ScopedLockType sl (currentJobLock);

        if (auto* job = currentJob.load())
            job->signalJobShouldExit();
    }

    const bool stopped = ThreadStop::stop (*this, timeoutMs, [this]
    {
        const juce::SpinLock::ScopedLockType sl (currentJobLock);
        auto* job = currentJob.load();
        return job != nullptr ? job->describeWork() : juce::String();
    });

    if (! stopped)
        abandoned.store (true);

    return stopped;
}

void SampleThreadPool::addJob (Job* job)
{
    if (job == nullptr)
        return;

    int s = job->state.load();

    for (;;)
    {
        if (s == Job::waiting || s == Job::takenAndAdded)
        {
            notify();
            return;
        }

        if (job->state.compare_exchange_weak (s, s == Job::idle ? Job::waiting : Job::takenAndAdded))
            break;
    }

    // A running job is queued again by the loading thread when it returns.
    if (s == Job::idle)
        pimpl->push (job);

    const int waiting = getNumWaitingJobs();
    int deepest = deepestQueue.load (std::memory_order_relaxed);

    while (waiting > deepest && ! deepestQueue.compare_exchange_weak (deepest, waiting, std::memory_order_relaxed))
    {
    }

    notify();
}

int SampleThreadPool::getNumWaitingJobs() const noexcept
{
    // Entries added but not yet taken; the two counters are read apart, so keep it non-negative.
    const auto added = pimpl->nextStamp.load (std::memory_order_relaxed);
    const auto takenSoFar = pimpl->taken.load (std::memory_order_relaxed);
    return added > takenSoFar ? (int) juce::jmin<std::uint64_t> (added - takenSoFar, 1u << 30) : 0;
}

SampleThreadPool::StreamingCounts SampleThreadPool::getStreamingCounts() const noexcept
{
    return { lateBuffers.load (std::memory_order_relaxed), refusedFills.load (std::memory_order_relaxed),
             deepestQueue.load (std::memory_order_relaxed) };
}

void SampleThreadPool::resetStreamingCounts() noexcept
{
    lateBuffers.store (0, std::memory_order_relaxed);
    refusedFills.store (0, std::memory_order_relaxed);
    deepestQueue.store (0, std::memory_order_relaxed);
}

void SampleThreadPool::clearPendingTasks()
{
    const juce::ScopedLock sl (pimpl->lock);
    Pimpl::Entry entry;

    while (pimpl->takeNext (entry))
    {
        const juce::SpinLock::ScopedLockType jl (currentJobLock);

        if (auto* job = entry.job->job.load())
        {
            job->state.store (Job::idle);
            job->stopRequested.store (true);
        }
    }
}

void SampleThreadPool::detachJob (Job& job)
{
    {
        const juce::SpinLock::ScopedLockType jl (currentJobLock);
        job.detached = true;
        job.handle->job.store (nullptr);
    }

    // The loading thread resolves a job and makes it current under the same lock,
    // so the job is either current now or never started again.
    if (juce::Thread::getCurrentThread() == this)
        return;

    while (currentJob.load() == &job)
        juce::Thread::sleep (1);
}

void SampleThreadPool::run()
{
    while (! threadShouldExit())
    {
        bool tookEntry = false;

        {
            // Taking an entry and running its job is one step under the lock, so that
            // clearPendingTasks either clears an entry or waits for its job to finish.
            const juce::ScopedLock sl (pimpl->lock);
            Pimpl::Entry entry;

            if (pimpl->takeNext (entry))
            {
                tookEntry = true;

                Job* job = nullptr;

                {
                    // Resolved and made current in one step, so that detachJob()
                    // either sees the job current or keeps it from starting.
                    const juce::SpinLock::ScopedLockType jl (currentJobLock);
                    job = entry.job->job.load();
                    currentJob.store (job);
                }

                // A dead entry is dropped on its own; the entry behind it stays queued.
                if (job != nullptr)
                {
                    job->state.store (Job::taken);
                    job->currentThread.store (this);
                    job->running.store (true);

                    const auto status = job->runJob();

                    // Given up on by a closing engine: the job may be gone.
                    if (abandoned.load())
                        return;

                    job->running.store (false);

                    const juce::SpinLock::ScopedLockType jl (currentJobLock);

                    // Added again while it ran: the run may have missed what the adder asked for.
                    int expected = Job::taken;

                    if (status == Job::RunAgain || ! job->state.compare_exchange_strong (expected, Job::idle))
                    {
                        if (job->detached)
                        {
                            job->state.store (Job::idle);
                        }
                        else
                        {
                            job->state.store (Job::waiting);
                            pimpl->push (job);
                        }
                    }

                    currentJob.store (nullptr);
                }
            }
        }

        if (! tookEntry)
            wait (500);
    }
}

} // namespace orva
