#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "engine/core/threads/ThreadStop.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"

using namespace orva;
using orva::test::AudioDriver;
using orva::test::TestController;

namespace {

/** Work that blocks for 30 s unless released, and touches nothing but itself. */
struct Blocker
{
    void block()
    {
        started = true;
        release.wait (30000);
        returned = true;
    }

    juce::WaitableEvent release;
    std::atomic<bool> started { false }, returned { false };
};

/** A job of the loading thread that blocks. */
struct BlockingJob : SampleThreadPool::Job
{
    explicit BlockingJob (std::shared_ptr<Blocker> b) : Job ("Slow disk read"), blocker (std::move (b)) {}

    JobStatus runJob() override
    {
        blocker->block();
        return Finished;
    }

    std::shared_ptr<Blocker> blocker;
};

} // namespace

// A job that blocks (a hung file read, a script that loops) must neither hang
// the host that closes the engine nor be killed: the close returns within the
// bound, the log names the job, and the job, once it returns, finds nothing of
// the engine to touch (the sanitizers watch the thread until it ends).
TEST (ThreadStop, ClosingAnEngineWhoseJobBlocksReturnsInTimeAndNamesTheJob)
{
    struct Case
    {
        const char* name;
        std::function<void (TestController&, std::shared_ptr<Blocker>, std::shared_ptr<BlockingJob>&)> start;
        const char* logLine;
    };

    const Case cases[] = {
        { "a job of the loading thread",
          [] (TestController& tc, std::shared_ptr<Blocker> b, std::shared_ptr<BlockingJob>& job)
          {
              job = std::make_shared<BlockingJob> (b);
              tc.getSampleManager().getGlobalSampleThreadPool().addJob (job.get());
          },
          "Sample Loading Thread: the job \"Slow disk read\" did not stop within" },
        { "a loading function",
          [] (TestController& tc, std::shared_ptr<Blocker> b, std::shared_ptr<BlockingJob>&)
          {
              tc.getSampleManager().addPreloadFunction (&tc.getChain(), [b] (Processor*)
              {
                  b->block();
                  return SafeFunctionCall::Status::OK;
              });
          },
          "Sample Loading Thread: the job \"Internal Preloading: a function for Master Chain\" did not stop within" },
        { "a script task",
          [] (TestController& tc, std::shared_ptr<Blocker> b, std::shared_ptr<BlockingJob>&)
          {
              // From a thread of no kind: queued for the scripting thread.
              std::thread ([&tc, b]
              {
                  JavascriptThreadPool::of (tc).addJob (JavascriptThreadPool::Task::LowPriorityCallbackExecution, &tc.getChain(),
                                                       [b] (Processor&)
                                                       {
                                                           b->block();
                                                           return juce::Result::ok();
                                                       });
              }).join();
          },
          "Javascript Thread: the job \"script callback of Master Chain\" did not stop within" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto blocker = std::make_shared<Blocker>();
        std::shared_ptr<BlockingJob> job;
        test::LogText log;

        auto tc = std::make_unique<TestController>();
        tc->prepareToPlay (44100.0, 256);
        c.start (*tc, blocker, job);
        ASSERT_TRUE (AudioDriver::waitFor ([&] { return blocker->started.load(); }));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        tc = nullptr;
        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;

        EXPECT_LT (elapsedMs, 5000.0);
        EXPECT_TRUE (log.get().contains (c.logLine)) << log.get();
        EXPECT_FALSE (blocker->returned.load()) << "the job still runs: it was not killed";

        // The job returns after the engine is gone; its thread then ends without touching it.
        blocker->release.signal();
        EXPECT_TRUE (AudioDriver::waitFor ([&] { return blocker->returned.load() && ThreadStop::getNumKeptThreadsRunning() == 0; }));
    }
}

TEST (ThreadStop, AThreadThatStopsInTimeIsNotReported)
{
    test::LogText log;
    auto blocker = std::make_shared<Blocker>();

    {
        SampleThreadPool pool;
        BlockingJob job (blocker);
        pool.addJob (&job);
        ASSERT_TRUE (AudioDriver::waitFor ([&] { return blocker->started.load(); }));

        // A job that ends when asked (here: released meanwhile) stops the thread in time.
        std::thread releaser ([&] { juce::Thread::sleep (50); blocker->release.signal(); });
        EXPECT_TRUE (pool.stop());
        releaser.join();
        EXPECT_FALSE (pool.isAbandoned());
        EXPECT_TRUE (job.shouldExit()) << "the running job is asked to stop";
    }

    EXPECT_FALSE (log.get().contains ("did not stop"));
}
