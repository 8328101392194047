#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/core/threads/ThreadStop.h"
#include "engine/modules/effects/convolution_analysis/MultithreadedConvolver.h"
#include "tests/ConvolutionSignals.h"
#include "tests/engine/modules/effects/HeldConvolutionThreads.h"

namespace orva {
namespace multithreaded_convolver_test {

using test::directConvolution;
using test::maxError;

std::vector<float> noise (size_t n, unsigned seed) { return test::randomSignal (n, seed); }
std::vector<float> impulse (size_t n, unsigned seed) { return test::randomImpulse (n, seed, (float) n / 4.0f); }

TEST (MultithreadedConvolver, TailBlocksComputedOnTheThreadComeBackInTime)
{
    struct Case
    {
        size_t head, tail, irLength, chunk;
    };

    // Chunks that fit the head block, that don't divide it, and that span tail blocks.
    const Case cases[] = { { 64, 256, 1500, 64 }, { 64, 512, 2500, 100 }, { 128, 1024, 5000, 3000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("head " + std::to_string (c.head) + ", tail " + std::to_string (c.tail) + ", chunk "
                      + std::to_string (c.chunk));

        const auto h = impulse (c.irLength, 11);
        const auto x = noise (16 * c.tail, 12);
        const auto expected = directConvolution (x, h);

        MultithreadedConvolver conv (0);
        ASSERT_TRUE (conv.init (c.head, c.tail, h.data(), h.size()));
        ASSERT_EQ (conv.getTailBlockSize(), c.tail);

        // No tail block may be dropped here.
        conv.setMaxWaitMilliseconds (10000.0);
        conv.setUseBackgroundThread (true);

        EXPECT_EQ (conv.getBackgroundThread().getThreadName(), "Convolution Background Thread");
        EXPECT_TRUE (conv.getBackgroundThread().isThreadRunning());
        EXPECT_TRUE (conv.isUsingBackgroundThread());

        std::vector<float> y (x.size());
        int handOvers = 0;

        for (size_t pos = 0; pos < x.size();)
        {
            const size_t n = std::min (c.chunk, x.size() - pos);
            conv.process (x.data() + pos, y.data() + pos, n);
            pos += n;

            // After a hand-over the thread gets the time an audio device would
            // give it: until it has computed every tail block handed over.
            if (pos % c.tail < n)
            {
                ++handOvers;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);

                while ((size_t) conv.getNumTailBlocksComputedByThread() < pos / c.tail
                       && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        }

        EXPECT_LT (maxError (y, expected), 1.0e-5);
        EXPECT_GE (conv.getNumTailBlocksComputedByThread(), handOvers);
    }
}

TEST (MultithreadedConvolver, TheWaitLimitIsAlwaysATime)
{
    // By default the caller doesn't wait for the thread at all.
    MultithreadedConvolver conv (0);
    EXPECT_EQ (conv.getMaxWaitMilliseconds(), 0.0);

    // A limit that is not a number would make the caller wait for ever.
    const std::pair<double, double> cases[] = { { 5.0, 5.0 },
                                                { std::nan (""), 5.0 },
                                                { std::numeric_limits<double>::infinity(), 5.0 },
                                                { -3.0, 0.0 } };

    for (auto [set, expected] : cases)
    {
        conv.setMaxWaitMilliseconds (set);
        EXPECT_EQ (conv.getMaxWaitMilliseconds(), expected) << set;
    }
}

TEST (MultithreadedConvolver, ALateThreadNeverHoldsTheCaller)
{
    // A tail period's job is heard two periods later; the head and second
    // stage cover the first 512 samples of the response.
    constexpr size_t tail = 256;
    const auto h = impulse (2000, 21);
    const auto x = noise (12 * tail, 22);

    auto firstStages = h, lastStage = h;
    std::fill (firstStages.begin() + 2 * tail, firstStages.end(), 0.0f);
    std::fill (lastStage.begin(), lastStage.begin() + 2 * tail, 0.0f);
    const auto direct = directConvolution (x, firstStages);
    const auto tailStage = directConvolution (x, lastStage);

    MultithreadedConvolver conv (0);
    ASSERT_TRUE (conv.init (64, tail, h.data(), h.size()));
    conv.setUseBackgroundThread (true);

    std::unique_ptr<test::HeldConvolutionThreads> held;
    std::vector<float> y (x.size());
    int handOvers = 0;

    // The thread is held from period 3 to the middle of period 5, whose
    // result (the job of period 3) comes late; otherwise it gets the time an
    // audio device would give it after each hand-over.
    for (size_t pos = 0; pos < x.size(); pos += 64)
    {
        if (pos == 5 * tail + 128)
            held = nullptr;

        if (held == nullptr)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

            while (conv.getNumTailBlocksComputedByThread() < handOvers && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        if (pos == 3 * tail)
            held = std::make_unique<test::HeldConvolutionThreads>();

        conv.process (x.data() + pos, y.data() + pos, 64);

        if ((pos + 64) % tail == 0)
            ++handOvers;
    }

    // The caller computed nothing of the tail and waited for nothing: the
    // late result is faded in from where it arrived, the rest is exact.
    EXPECT_EQ (conv.getNumLateTailBlocks(), 1);
    EXPECT_EQ (conv.getNumDroppedTailBlocks(), 0);
    EXPECT_GE (conv.getNumTailBlocksComputedByThread(), handOvers - 1);

    const size_t arrival = 5 * tail + 128, fade = 128;

    for (size_t i = 0; i < x.size(); ++i)
    {
        double weight = 1.0;

        if (i >= 5 * tail && i < arrival)
            weight = 0.0;
        else if (i >= arrival && i < arrival + fade)
            weight = (double) (i - arrival) / (double) fade;

        ASSERT_NEAR (y[i], direct[i] + weight * tailStage[i], 1.0e-5) << i;
    }
}

TEST (MultithreadedConvolver, AThreadStuckInAJobIsWaitedForWithABoundAndKeepsWhatItUses)
{
    constexpr size_t tail = 256;
    const auto h = impulse (2000, 31);
    const auto x = noise (2 * tail, 32);
    std::vector<float> y (x.size());

    for (const bool retire : { false, true })
    {
        auto conv = std::make_unique<MultithreadedConvolver> (0);
        ASSERT_TRUE (conv->init (64, tail, h.data(), h.size()));
        conv->stopTimeoutMs = 100;
        conv->setUseBackgroundThread (true);
        auto held = std::make_unique<test::HeldConvolutionThreads>();
        const auto heldBefore = test::HeldConvolutionThreads::getNumJobsHeld();

        // One tail period hands a job over; the thread is held inside it.
        for (size_t pos = 0; pos < x.size(); pos += 64)
            conv->process (x.data() + pos, y.data() + pos, 64);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (test::HeldConvolutionThreads::getNumJobsHeld() == heldBefore && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        ASSERT_GT (test::HeldConvolutionThreads::getNumJobsHeld(), heldBefore) << "the thread is inside a job";
        const auto keptBefore = ThreadStop::getNumKeptThreadsRunning();

        if (retire)
        {
            // The convolver is kept for the thread instead of being deleted under it.
            auto* kept = conv.get();
            EXPECT_FALSE (MultithreadedConvolver::retire (std::move (conv)));
            EXPECT_EQ (ThreadStop::getNumKeptThreadsRunning(), keptBefore + 1);
            held = nullptr;
            EXPECT_TRUE (kept->getBackgroundThread().waitForThreadToExit (10000));
            EXPECT_EQ (ThreadStop::getNumKeptThreadsRunning(), keptBefore);
        }
        else
        {
            // Switched off while it is stuck: it keeps the jobs, nobody else runs them.
            conv->setUseBackgroundThread (false);
            EXPECT_TRUE (conv->isUsingBackgroundThread());
            held = nullptr;
            ASSERT_TRUE (conv->getBackgroundThread().waitForThreadToExit (10000));
            conv->setUseBackgroundThread (false);
            EXPECT_FALSE (conv->isUsingBackgroundThread());
            EXPECT_TRUE (MultithreadedConvolver::retire (std::move (conv)));
        }
    }
}

TEST (MultithreadedConvolver, WithoutTheThreadTheCallerComputesTheTail)
{
    const auto h = impulse (3000, 13);
    const auto x = noise (8192, 14);

    MultithreadedConvolver conv (0);
    ASSERT_TRUE (conv.init (64, 256, h.data(), h.size()));
    EXPECT_FALSE (conv.getBackgroundThread().isThreadRunning());

    std::vector<float> y (x.size());

    for (size_t pos = 0; pos < x.size(); pos += 64)
        conv.process (x.data() + pos, y.data() + pos, 64);

    EXPECT_LT (maxError (y, directConvolution (x, h)), 1.0e-5);
    EXPECT_EQ (conv.getNumTailBlocksComputedByThread(), 0);

    // Rendering synchronously while the switch is on (offline rendering).
    conv.setUseBackgroundThread (true);
    conv.setRenderSynchronously (true);
    EXPECT_TRUE (conv.getBackgroundThread().isThreadRunning());
    EXPECT_FALSE (conv.isUsingBackgroundThread());
    conv.clear();

    for (size_t pos = 0; pos < x.size(); pos += 64)
    {
        conv.process (x.data() + pos, y.data() + pos, 64);
        std::this_thread::yield();
    }

    EXPECT_LT (maxError (y, directConvolution (x, h)), 1.0e-5);
    EXPECT_EQ (conv.getNumTailBlocksComputedByThread(), 0);
}

TEST (MultithreadedConvolver, SwitchingTheThreadWhileRenderingLosesNoTailBlock)
{
    // The render thread runs unpaced, so that hand-overs meet the thread at
    // every stage: not picked up, running, done. Another thread switches the
    // background thread on and off meanwhile.
    const auto h = impulse (2000, 15);
    const auto x = noise (600 * 64, 16);
    const auto expected = directConvolution (x, h);

    MultithreadedConvolver conv (0);
    ASSERT_TRUE (conv.init (64, 256, h.data(), h.size()));
    conv.setMaxWaitMilliseconds (10000.0);
    conv.setUseBackgroundThread (true);

    std::atomic<bool> rendering { true };
    std::atomic<int> switches { 0 };
    std::vector<float> y (x.size());

    std::thread render ([&]
    {
        for (size_t pos = 0; pos < x.size(); pos += 64)
        {
            // At least one switch per 100 blocks, however slow the machine.
            while (switches.load() < (int) (pos / 64) / 100)
                std::this_thread::yield();

            conv.process (x.data() + pos, y.data() + pos, 64);

            // Now and then a pause at different stages of a tail period.
            if ((pos / 64) % 7 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (100));
        }

        rendering = false;
    });

    while (rendering.load())
    {
        conv.setUseBackgroundThread (switches.load() % 2 == 1);
        ++switches;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    render.join();
    conv.setUseBackgroundThread (false);

    EXPECT_GT (switches.load(), 4);
    EXPECT_LT (maxError (y, expected), 1.0e-5);
}

TEST (MultithreadedConvolver, ClearWhileTheThreadComputesStartsFromSilence)
{
    const auto h = impulse (3000, 17);
    const auto first = noise (4096, 18);
    const auto second = noise (8192, 19);

    MultithreadedConvolver conv (0);
    ASSERT_TRUE (conv.init (64, 256, h.data(), h.size()));
    conv.setMaxWaitMilliseconds (10000.0);
    conv.setUseBackgroundThread (true);

    // Stop right after a hand-over, so that the thread is at work during the clear.
    std::vector<float> y (second.size());
    conv.process (first.data(), y.data(), first.size());
    conv.clear();

    for (size_t pos = 0; pos < second.size(); pos += 64)
    {
        conv.process (second.data() + pos, y.data() + pos, 64);

        if (pos % 256 == 192)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    EXPECT_LT (maxError (y, directConvolution (second, h)), 1.0e-5);

    // A new impulse while the thread runs.
    const auto h2 = impulse (2000, 20);
    ASSERT_TRUE (conv.init (64, 256, h2.data(), h2.size()));

    for (size_t pos = 0; pos < second.size(); pos += 64)
        conv.process (second.data() + pos, y.data() + pos, 64);

    EXPECT_LT (maxError (y, directConvolution (second, h2)), 1.0e-5);
}

} // namespace multithreaded_convolver_test
} // namespace orva
