/*
 * Drives the pool's single loading thread through ordering, repeated adds, deletion, detaching,
 * clearing, wake-up and its streaming counts. Most tests add a gate job that blocks inside runJob,
 * wait until it runs, and queue other jobs behind it while the thread is held. Clearing the gate's
 * block flag lets the queue drain, and the ids collected by the recorder show what ran and in
 * which order. Results are awaited by polling with a time limit, since jobs finish on the pool's
 * thread and not on the test's.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/threads/SampleThreadPool.h"

using namespace orva;

namespace {

/** Records the order in which jobs ran; a job may block until released or ask to run again. */
struct JobRecorder
{
    // Runs on the pool's thread while the test polls get() from its own, hence the mutex.
    void add (int id)
    {
        const std::lock_guard<std::mutex> lg (mutex);
        order.push_back (id);
    }

    // Returns a copy made under the lock, so the caller can compare it while jobs go on recording.
    std::vector<int> get()
    {
        const std::lock_guard<std::mutex> lg (mutex);
        return order;
    }

    std::mutex mutex;
    std::vector<int> order;
};

struct TestJob : SampleThreadPool::Job
{
    TestJob (JobRecorder& r, int jobId) : Job ("Test"), recorder (r), id (jobId) {}

    JobStatus runJob() override
    {
        // This wait does not look at shouldExit(), so only clearing block ends it. A test must do
        // that before anything that waits for the job.
        while (block.load())
            juce::Thread::sleep (1);

        // Recorded before the job returns, so the list can be complete while the job still counts
        // as queued. Tests therefore also wait for isQueued() to turn false.
        recorder.add (id);
        // fetch_sub gives the value before the subtraction: with runsLeft at 2 the first run sees
        // 2 and asks again, the second sees 1 and finishes. A further run sees 0 and finishes too.
        return runsLeft.fetch_sub (1) > 1 ? RunAgain : Finished;
    }

    JobRecorder& recorder;
    const int id;
    std::atomic<bool> block { false };
    std::atomic<int> runsLeft { 1 };
};

// Checks the condition about once a millisecond and gives false on time-out, so a stuck pool fails
// the test instead of hanging it.
bool waitFor (const std::function<bool()>& pred, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! pred())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

} // namespace

TEST (SampleThreadPool, RunsJobsInOrderAndAJobAskingToRunAgainGoesBehindTheOthers)
{
    SampleThreadPool pool;
    EXPECT_EQ (pool.getThreadName(), "Sample Loading Thread");

    JobRecorder recorder;
    TestJob gate (recorder, 0), again (recorder, 1), b (recorder, 2), c (recorder, 3);
    gate.block = true;
    again.runsLeft = 2;

    pool.addJob (&gate);
    // The gate must be running before the others are added, so that all three are waiting together
    // when it is released.
    ASSERT_TRUE (waitFor ([&] { return gate.isRunning(); }));
    pool.addJob (&again);
    pool.addJob (&b);
    pool.addJob (&c);
    EXPECT_TRUE (again.isQueued());
    gate.block = false;

    ASSERT_TRUE (waitFor ([&] { return recorder.get().size() == 5; }));
    // Behind the gate wait 1, 2, 3. Job 1 asks to run again and is put behind 3, which gives 1, 2,
    // 3, 1.
    EXPECT_EQ (recorder.get(), (std::vector<int> { 0, 1, 2, 3, 1 }));
    ASSERT_TRUE (waitFor ([&] { return ! again.isQueued(); }));
    EXPECT_FALSE (c.isQueued());
}

TEST (SampleThreadPool, AJobHasOneEntryAndOneAddedWhileItRunsRunsOnceMoreAfterIt)
{
    struct Case
    {
        const char* name;
        int addsWhileWaiting;
        int addsWhileRunning;
        int runsAsked; // runs the job asks for itself (RunAgain until the last)
        std::vector<int> expected;
    };

    // Adds made during a run merge into one further entry, also with the job's own wish to run
    // again. In the last row the first run returns RunAgain and one add came in meanwhile, yet job
    // 1 runs twice, not three times.
    const Case cases[] = {
        { "added again while waiting", 2, 0, 1, { 0, 1, 2 } },
        { "added while running", 0, 1, 1, { 0, 1, 2, 1 } },
        { "added three times while running", 0, 3, 1, { 0, 1, 2, 1 } },
        { "added while running, asking to run again", 0, 1, 2, { 0, 1, 2, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SampleThreadPool pool;
        JobRecorder recorder;
        TestJob gate (recorder, 0), job (recorder, 1), behind (recorder, 2);
        gate.block = true;
        job.runsLeft = c.runsAsked;

        pool.addJob (&gate);
        ASSERT_TRUE (waitFor ([&] { return gate.isRunning(); }));
        pool.addJob (&job);

        for (int i = 0; i < c.addsWhileWaiting; ++i)
            pool.addJob (&job);

        // The running gate is not counted, and the repeated adds of a waiting job leave its one
        // entry.
        EXPECT_EQ (pool.getNumWaitingJobs(), 1);

        // Set before the gate opens, so the job is held inside its run until the adds below are
        // made.
        if (c.addsWhileRunning > 0)
            job.block = true;

        // Its id 2 between the two runs of job 1 shows that the extra run went to the back of the
        // queue.
        pool.addJob (&behind);
        gate.block = false;

        if (c.addsWhileRunning > 0)
        {
            ASSERT_TRUE (waitFor ([&] { return job.isRunning(); }));

            for (int i = 0; i < c.addsWhileRunning; ++i)
                pool.addJob (&job);

            EXPECT_TRUE (job.isQueued());
            job.block = false;
        }

        ASSERT_TRUE (waitFor ([&] { return ! job.isQueued() && ! behind.isQueued(); }));

        // runs after any entry still left of the job
        TestJob marker (recorder, 3);
        pool.addJob (&marker);
        ASSERT_TRUE (waitFor ([&] { return ! marker.isQueued(); }));

        auto expected = c.expected;
        expected.push_back (3);
        EXPECT_EQ (recorder.get(), expected);
    }
}

TEST (SampleThreadPool, ADeletedJobIsSkippedAndTheLiveJobBehindItStillRuns)
{
    SampleThreadPool pool;
    JobRecorder recorder;
    TestJob gate (recorder, 0), live (recorder, 2);
    auto doomed = std::make_unique<TestJob> (recorder, 1);
    gate.block = true;

    pool.addJob (&gate);
    ASSERT_TRUE (waitFor ([&] { return gate.isRunning(); }));
    pool.addJob (doomed.get());
    pool.addJob (&live);
    // Destroyed while the gate holds the thread, so its entry is still waiting when the job is
    // gone.
    doomed = nullptr;
    gate.block = false;

    ASSERT_TRUE (waitFor ([&] { return recorder.get().size() == 2; }));
    EXPECT_EQ (recorder.get(), (std::vector<int> { 0, 2 }));
    ASSERT_TRUE (waitFor ([&] { return ! live.isQueued(); }));
}

TEST (SampleThreadPool, ADetachedJobIsWaitedForWhileRunningAndNeverStartedAgain)
{
    SampleThreadPool pool;
    JobRecorder recorder;

    // Running: detaching waits until the job returns.
    TestJob gate (recorder, 0);
    gate.block = true;
    // With so many runs asked for, a single 0 in the final list shows that detaching cancelled the
    // repeats.
    gate.runsLeft = 1000;
    pool.addJob (&gate);
    ASSERT_TRUE (waitFor ([&] { return gate.isRunning(); }));

    std::atomic<bool> detached { false };
    std::thread releaser ([&]
    {
        juce::Thread::sleep (50);
        // The gate is still blocked at this point, so detachJob must not have returned yet.
        EXPECT_FALSE (detached.load());
        gate.block = false;
    });

    // Blocks this thread until the gate's run ends, which is why another thread has to release it.
    pool.detachJob (gate);
    detached = true;
    releaser.join();
    EXPECT_NE (pool.getCurrentJob(), &gate);

    // It asked to run again, and doesn't; a queued job detached doesn't run either.
    TestJob queued (recorder, 1), marker (recorder, 2), blocker (recorder, 3);
    blocker.block = true;
    pool.addJob (&blocker);
    ASSERT_TRUE (waitFor ([&] { return blocker.isRunning(); }));
    pool.addJob (&queued);
    pool.addJob (&marker);
    pool.detachJob (queued);
    blocker.block = false;

    ASSERT_TRUE (waitFor ([&] { return ! marker.isQueued(); }));
    // The gate ran once, then the blocker and the marker. The missing 1 is the detached job, and
    // the marker shows that the pool goes on working after a detach.
    EXPECT_EQ (recorder.get(), (std::vector<int> { 0, 3, 2 }));
}

TEST (SampleThreadPool, JobsDeletedWhileTheyRunAgainAndAgainAreNeverRunOnceGone)
{
    // A job that detaches itself in its destructor, as the sampler's streaming
    // jobs do, while the pool keeps resolving and running it (sanitizer builds
    // see any run on a job being deleted).
    struct SelfDetaching : SampleThreadPool::Job
    {
        explicit SelfDetaching (SampleThreadPool& p) : Job ("Again"), pool (p), data (64, 1) {}
        // Detaching has to happen here, while data and the runJob override still exist; in the
        // base class destructor it would be too late.
        ~SelfDetaching() override { pool.detachJob (*this); }

        JobStatus runJob() override
        {
            // Touches memory owned by the job, so a run during or after its destruction shows up
            // in a sanitizer.
            for (auto& d : data)
                d += 1;

            runs.fetch_add (1);
            return RunAgain;
        }

        SampleThreadPool& pool;
        std::vector<int> data;
        std::atomic<int> runs { 0 };
    };

    SampleThreadPool pool;
    // The fixed seed repeats the same choices in each test run, though thread timing still varies.
    juce::Random r (7);

    for (int i = 0; i < 300; ++i)
    {
        auto job = std::make_unique<SelfDetaching> (pool);
        pool.addJob (job.get());

        if (r.nextBool())
        {
            // Gives 0, 1 or 2, so the job is deleted after at least one, two or three runs. In the
            // other rounds it is deleted right after being added, perhaps before its first run.
            const int runs = r.nextInt (3);
            ASSERT_TRUE (waitFor ([&] { return job->runs.load() > runs; }));
        }

        job = nullptr;
    }
}

TEST (SampleThreadPool, ClearPendingTasksStopsQueuedJobs)
{
    SampleThreadPool pool;
    JobRecorder recorder;
    TestJob gate (recorder, 0), a (recorder, 1), b (recorder, 2), c (recorder, 3);
    gate.block = true;

    pool.addJob (&gate);
    ASSERT_TRUE (waitFor ([&] { return gate.isRunning(); }));

    for (auto* j : { &a, &b, &c })
        pool.addJob (j);

    std::thread releaser ([&] { juce::Thread::sleep (30); gate.block = false; });
    pool.clearPendingTasks();   // waits for the running job
    releaser.join();

    for (auto* j : { &a, &b, &c })
    {
        EXPECT_FALSE (j->isQueued());
        EXPECT_TRUE (j->shouldExit());
    }

    // Time for an entry that wrongly survived the clearing to run and appear in the list.
    juce::Thread::sleep (50);
    EXPECT_EQ (recorder.get(), (std::vector<int> { 0 }));

    // The exit request stays set after clearing until the job's state is reset.
    c.resetJobState();
    EXPECT_FALSE (c.shouldExit());
}

TEST (SampleThreadPool, AJobAddedWhileIdleRunsWithoutWaitingForTheTimeout)
{
    SampleThreadPool pool;
    JobRecorder recorder;
    std::vector<std::unique_ptr<TestJob>> jobs;

    // The idle thread looks again only every 500 ms. The fastest of a few
    // tries counts, so that one stall of a loaded machine does not fail it.
    auto fastest = std::numeric_limits<juce::uint32>::max();

    for (int i = 0; i < 5; ++i)
    {
        juce::Thread::sleep (20);   // the thread is waiting now
        jobs.push_back (std::make_unique<TestJob> (recorder, i));
        const auto start = juce::Time::getMillisecondCounter();
        pool.addJob (jobs.back().get());
        ASSERT_TRUE (waitFor ([&] { return recorder.get().size() == (size_t) i + 1; }));
        fastest = std::min (fastest, juce::Time::getMillisecondCounter() - start);
    }

    // Without a wake-up, a job added about 20 ms into the 500 ms wait would start some 480 ms
    // later, so even the fastest try would miss this limit.
    EXPECT_LT (fastest, 400u);
}

TEST (SampleThreadPool, ManyQueuedJobsKeepTheirOrder)
{
    SampleThreadPool pool;
    JobRecorder recorder;
    TestJob gate (recorder, -1);
    gate.block = true;
    pool.addJob (&gate);
    ASSERT_TRUE (waitFor ([&] { return gate.isRunning(); }));

    std::vector<std::unique_ptr<TestJob>> jobs;

    for (int i = 0; i < 9000; ++i)
    {
        jobs.push_back (std::make_unique<TestJob> (recorder, i));
        pool.addJob (jobs.back().get());
    }

    gate.block = false;
    ASSERT_TRUE (waitFor ([&] { return recorder.get().size() == 9001; }, 10000));

    const auto order = recorder.get();

    // The gate's -1 is at index 0, so job i is expected at index i + 1.
    for (int i = 0; i < 9000; ++i)
        ASSERT_EQ (order[(size_t) i + 1], i);

    ASSERT_TRUE (waitFor ([&] { return ! jobs.back()->isQueued(); }));
}

TEST (SampleThreadPool, TheDeepestQueueCountsTheEntriesWaitingBehindARunningJob)
{
    SampleThreadPool pool;
    JobRecorder recorder;
    TestJob gate (recorder, 0);
    std::vector<std::unique_ptr<TestJob>> waiting;
    gate.block = true;

    pool.addJob (&gate);
    ASSERT_TRUE (waitFor ([&] { return gate.isRunning(); }));
    EXPECT_LE (pool.getStreamingCounts().deepestQueue, 1) << "the gate waited alone, if at all, before it was taken";

    for (int i = 0; i < 5; ++i)
    {
        waiting.push_back (std::make_unique<TestJob> (recorder, i + 1));
        pool.addJob (waiting.back().get());
    }

    // Five entries wait while the gate runs; the gate itself is not counted.
    EXPECT_EQ (pool.getStreamingCounts().deepestQueue, 5);
    gate.block = false;
    ASSERT_TRUE (waitFor ([&] { return recorder.get().size() == 6; }));

    // one at a time again: the deepest point stays until the counts are reset
    pool.addJob (waiting.front().get());
    // The seventh run is a job added a second time, alone in the queue, so the current depth is at
    // most 1 while the recorded maximum stays 5.
    ASSERT_TRUE (waitFor ([&] { return recorder.get().size() == 7; }));
    EXPECT_EQ (pool.getStreamingCounts().deepestQueue, 5);

    pool.countLateBuffer();
    pool.countRefusedFill();
    pool.countRefusedFill();
    EXPECT_EQ (pool.getStreamingCounts().lateBuffers, 1);
    EXPECT_EQ (pool.getStreamingCounts().refusedFills, 2);

    pool.resetStreamingCounts();
    EXPECT_EQ (pool.getStreamingCounts().deepestQueue, 0);
    EXPECT_EQ (pool.getStreamingCounts().lateBuffers, 0);
    EXPECT_EQ (pool.getStreamingCounts().refusedFills, 0);
}
