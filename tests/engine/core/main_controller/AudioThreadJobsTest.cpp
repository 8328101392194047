// Jobs that an audio thread posts for the message thread: the posts allocate
// nothing, a full ring refuses and the refusals are reported once, and the
// message thread runs each job once, in the order of the posts. Counts
// allocations through the replaced global operators.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "tests/AllocationCounter.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/MessageLoop.h"

namespace orva
{
namespace
{

using test::AudioDriver;
using test::TestChain;
using test::TestController;
using Dispatcher = MainController::LockFreeDispatcher;
using DStatus = Dispatchable::Status;

/** What the jobs and the listeners did on the message thread, in order. */
std::vector<juce::String> runLog;
int offMessageThread = 0;

DStatus recordJob (Dispatchable*, std::int64_t argument)
{
    offMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
    runLog.push_back ("job " + juce::String (argument));
    return DStatus::OK;
}

struct ChangeListener : Processor::DeleteListener
{
    void processorDeleted (Processor*) override {}
    void childListChanged (bool) override { runLog.push_back ("children changed"); }
};

struct Target : Dispatchable
{
};

/** A controller that has rendered, with a chain whose children-changed
    listener writes into the run log. */
struct AudioThreadJobs : public ::testing::Test
{
    AudioThreadJobs()
    {
        runLog.clear();
        runLog.reserve (4 * Dispatcher::audioJobCapacity);
        offMessageThread = 0;
        tc.prepareToPlay (44100.0, 256);
        chain.addDeleteListener (&listener);
    }

    ~AudioThreadJobs() override { chain.removeDeleteListener (&listener); }

    /** Runs f on a thread the engine counts as an audio thread (it renders a
        block first), counting what f allocates; returns the count. */
    int onAudioThread (const std::function<void()>& f)
    {
        int allocations = -1;

        std::thread ([&]
        {
            juce::AudioSampleBuffer buffer (2, 256);
            juce::MidiBuffer midi;
            tc.processBlock (buffer, midi);
            ASSERT_TRUE (tc.isCurrentThreadAudio());

            ScopedAllocationCounter counter;
            f();
            allocations = counter.get();
        }).join();

        return allocations;
    }

    /** Turns the message loop until the log holds n entries, then a while longer. */
    void runJobs (size_t n)
    {
        EXPECT_TRUE (AudioDriver::waitFor ([&] { return runLog.size() >= n; }));
        orva::test::pump (100);
    }

    Dispatcher& dispatcher() { return tc.getLockFreeDispatcher(); }

    TestController tc;
    TestChain chain { &tc, "Chain" };
    ChangeListener listener;
};

// The thread's first posts, of plain jobs and of deferred updates, mixed.
TEST_F (AudioThreadJobs, PostsAllocateNothingAndRunOnceInTheirOrder)
{
    std::vector<bool> accepted;
    accepted.reserve (8);

    const int allocations = onAudioThread ([&]
    {
        accepted.push_back (dispatcher().callOnMessageThreadLater (&chain, recordJob, 1));
        chain.requestDeferredUpdate();
        chain.requestDeferredUpdate(); // covered by the pending one
        accepted.push_back (tc.callOnMessageThreadLater (&chain, recordJob, 2));
        accepted.push_back (dispatcher().callOnMessageThreadLater (&chain, recordJob, 3));
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (accepted, (std::vector<bool> { true, true, true }));
    EXPECT_TRUE (chain.isDeferredUpdatePending());
    EXPECT_TRUE (runLog.empty()) << "nothing runs before the message thread does";

    runJobs (4);
    EXPECT_EQ (runLog, (std::vector<juce::String> { "job 1", "children changed", "job 2", "job 3" }));
    EXPECT_EQ (offMessageThread, 0);
    EXPECT_FALSE (chain.isDeferredUpdatePending());
    EXPECT_EQ (dispatcher().getNumRefusedAudioJobs(), 0);

    // Off the audio thread a plain job takes the queue of the other jobs, as before.
    runLog.clear();
    std::thread ([&] { EXPECT_TRUE (dispatcher().callOnMessageThreadLater (&chain, recordJob, 4)); }).join();
    runJobs (1);
    EXPECT_EQ (runLog, (std::vector<juce::String> { "job 4" }));
}

// A full ring refuses without allocating; the message thread runs what it
// took, in order, and logs the refusals in one line; a refused deferred
// update leaves no pending flag behind.
TEST_F (AudioThreadJobs, AFullRingRefusesAndTheRefusalsAreReportedOnce)
{
    constexpr int capacity = Dispatcher::audioJobCapacity;
    test::LogText log;
    int numAccepted = 0, numRefused = 0;
    bool pendingAfterRefusal = true;

    const int allocations = onAudioThread ([&]
    {
        for (int i = 0; i < capacity + 3; ++i)
            ++(dispatcher().callOnMessageThreadLater (&chain, recordJob, i) ? numAccepted : numRefused);

        chain.requestDeferredUpdate();
        pendingAfterRefusal = chain.isDeferredUpdatePending();
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (numAccepted, capacity);
    EXPECT_EQ (numRefused, 3);
    EXPECT_FALSE (pendingAfterRefusal);
    EXPECT_EQ (dispatcher().getNumRefusedAudioJobs(), 4);

    runJobs ((size_t) capacity);
    ASSERT_EQ (runLog.size(), (size_t) capacity);

    for (int i = 0; i < capacity; ++i)
        EXPECT_EQ (runLog[(size_t) i], "job " + juce::String (i));

    const juce::String line = "4 jobs posted on the audio thread were refused";
    orva::test::pump (100);
    const auto text = log.get();
    EXPECT_TRUE (text.contains (line)) << text;
    EXPECT_EQ (text.indexOf (line), text.lastIndexOf (line)) << "reported once: " << text;

    // With room again the next request goes through.
    runLog.clear();
    EXPECT_EQ (onAudioThread ([&] { chain.requestDeferredUpdate(); }), 0);
    runJobs (1);
    EXPECT_EQ (runLog, (std::vector<juce::String> { "children changed" }));
    EXPECT_EQ (dispatcher().getNumRefusedAudioJobs(), 4);
}

// An audio thread posts while the message thread drains: every job runs
// once, in order; a refused post is tried again once the ring has room.
TEST_F (AudioThreadJobs, PostsRacingTheDrainRunOnceInOrder)
{
    constexpr int numJobs = 4 * Dispatcher::audioJobCapacity;
    std::atomic<bool> posted { false };

    std::thread poster ([&]
    {
        juce::AudioSampleBuffer buffer (2, 256);
        juce::MidiBuffer midi;
        tc.processBlock (buffer, midi);

        for (int i = 0; i < numJobs; ++i)
            while (! dispatcher().callOnMessageThreadLater (&chain, recordJob, i))
                std::this_thread::yield();

        posted = true;
    });

    const bool allRan = AudioDriver::waitFor ([&] { return posted.load() && runLog.size() >= (size_t) numJobs; });
    poster.join();
    ASSERT_TRUE (allRan) << runLog.size();
    orva::test::pump (100);
    ASSERT_EQ (runLog.size(), (size_t) numJobs);

    for (int i = 0; i < numJobs; ++i)
        ASSERT_EQ (runLog[(size_t) i], "job " + juce::String (i));

    EXPECT_EQ (offMessageThread, 0);
}

TEST_F (AudioThreadJobs, AGoneTargetIsSkippedAndClearingDropsTheJobs)
{
    auto doomed = std::make_unique<Target>();

    onAudioThread ([&]
    {
        dispatcher().callOnMessageThreadLater (doomed.get(), recordJob, 1);
        dispatcher().callOnMessageThreadLater (&chain, recordJob, 2);
    });

    doomed = nullptr;
    runJobs (1);
    EXPECT_EQ (runLog, (std::vector<juce::String> { "job 2" }));

    runLog.clear();
    onAudioThread ([&]
    {
        dispatcher().callOnMessageThreadLater (&chain, recordJob, 3);
        dispatcher().callOnMessageThreadLater (&chain, recordJob, 4);
    });

    dispatcher().clearQueue();
    orva::test::pump (150);
    EXPECT_TRUE (runLog.empty());
}

} // namespace
} // namespace orva
