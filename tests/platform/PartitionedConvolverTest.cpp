#include "platform/PartitionedConvolver.h"
#include "tests/ConvolutionSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace orva {
namespace {

using test::directConvolution;
using test::maxError;
using test::randomImpulse;
using test::randomSignal;


/** Runs x through the convolver in chunks that cycle through the given sizes. */
template <typename Convolver>
std::vector<float> runChunks (Convolver& c, const std::vector<float>& x, const std::vector<size_t>& chunks)
{
    std::vector<float> y (x.size());
    size_t pos = 0, i = 0;

    while (pos < x.size())
    {
        const size_t n = std::min (chunks[i++ % chunks.size()], x.size() - pos);
        c.process (x.data() + pos, y.data() + pos, n);
        pos += n;
    }

    return y;
}

TEST (PartitionedConvolver, NextPowerOfTwo)
{
    const std::pair<size_t, size_t> cases[] = { { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 4 }, { 4, 4 }, { 5, 8 },
                                                { 1023, 1024 }, { 1024, 1024 }, { 1025, 2048 }, { (size_t) 1 << 40, (size_t) 1 << 40 } };

    for (const auto& [n, expected] : cases)
        EXPECT_EQ (nextPowerOfTwo (n), expected) << n;
}

TEST (NonUniformConvolver, PlansContiguousStagesThatAreHeardInTime)
{
    for (size_t head : { 1u, 16u, 64u, 512u, 4096u, 8192u, 16384u })
        for (size_t length : { 1u, 100u, 1000u, 16384u, 50000u, 240000u })
        {
            SCOPED_TRACE (::testing::Message() << "head " << head << " length " << length);
            const auto stages = NonUniformConvolver::plan (head, length);

            ASSERT_FALSE (stages.empty());
            EXPECT_EQ (stages.front().blockSize, head);
            EXPECT_EQ (stages.front().start, 0u);

            size_t end = 0;

            for (const auto& s : stages)
            {
                EXPECT_EQ (s.start, end);
                EXPECT_GT (s.numPartitions, 0u);
                EXPECT_EQ (nextPowerOfTwo (s.blockSize), s.blockSize);
                EXPECT_LE (s.blockSize, std::max (head, NonUniformConvolver::maxStageBlockSize));

                // A stage is computed when a block of its input is complete:
                // it can only hold the response from one block on.
                if (s.start > 0)
                {
                    EXPECT_GE (s.start, s.blockSize);
                }

                end = s.start + s.numPartitions * s.blockSize;
            }

            EXPECT_GE (end, length);
            EXPECT_LT (end - stages.back().blockSize, length);
        }
}

TEST (NonUniformConvolver, EqualsDirectConvolution)
{
    struct Case { size_t block, irLength, silentStart; std::vector<size_t> chunks; };

    const Case cases[] = {
        { 64, 16384, 0, { 64 } },              // three stages and more
        { 64, 5000, 0, { 100, 37, 1, 64 } },   // chunks across block ends
        { 1, 3000, 0, { 1, 3, 16 } },          // a first block of one sample
        { 512, 16384, 0, { 512 } },
        { 32, 6000, 2000, { 32 } },            // the first stages hear silence
        { 256, 200, 0, { 256 } },              // one stage
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "block " << c.block << " ir " << c.irLength << " silent " << c.silentStart);

        auto h = randomImpulse (c.irLength, 12, (float) c.irLength / 3.0f);
        std::fill (h.begin(), h.begin() + (std::ptrdiff_t) c.silentStart, 0.0f);
        const auto x = randomSignal (c.irLength + 6000, 13);
        const auto expected = directConvolution (x, h);

        NonUniformConvolver conv;
        ASSERT_TRUE (conv.init (c.block, h.data(), h.size()));
        EXPECT_FALSE (conv.isEmpty());
        EXPECT_LT (maxError (runChunks (conv, x, c.chunks), expected), 1e-5f);

        // In place, after clear(): the same output from silence again.
        conv.clear();
        auto y = x;
        conv.process (y.data(), y.data(), 700);
        conv.process (y.data() + 700, y.data() + 700, y.size() - 700);
        EXPECT_LT (maxError (y, expected), 1e-5f);
    }

    NonUniformConvolver conv;
    const auto h = randomImpulse (16384, 14, 4000.0f);
    ASSERT_TRUE (conv.init (64, h.data(), h.size()));
    EXPECT_GE (conv.getStages().size(), 3u);

    conv.reset();
    EXPECT_TRUE (conv.isEmpty());
    std::vector<float> out (64, 1.0f);
    conv.process (h.data(), out.data(), 64);

    for (auto s : out)
        ASSERT_EQ (s, 0.0f);
}

TEST (TwoStageConvolver, EqualsDirectConvolution)
{
    struct Case { size_t head, tail, irLength; std::vector<size_t> chunks; };

    const Case cases[] = {
        { 64, 1024, 9000, { 64 } },            // the caller's stages and the tail stage
        { 128, 512, 5000, { 100, 37, 300 } },  // uneven chunks across block ends
        { 64, 256, 700, { 1, 7, 64 } },        // tiny chunks
        { 512, 8192, 4096, { 512 } },          // shorter than the tail size
        { 2048, 2048, 4096, { 2048 } },        // no tail stage: the caller's stages only
        { 256, 0, 3000, { 256 } },             // no tail size
        { 16, 64, 20000, { 64 } },             // many tail partitions
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "head " << c.head << " tail " << c.tail << " ir " << c.irLength);

        const auto h = randomImpulse (c.irLength, 1, (float) c.irLength / 4.0f);
        const auto x = randomSignal (std::min<size_t> (c.irLength * 2 + 5000, 30000), 2);

        TwoStageConvolver conv;
        ASSERT_TRUE (conv.init (c.head, c.tail, h.data(), h.size()));

        const auto y = runChunks (conv, x, c.chunks);
        EXPECT_LT (maxError (y, directConvolution (x, h)), 1e-5f);
    }
}

TEST (TwoStageConvolver, ImpulseNoLongerThanTheHeadBlockConvolves)
{
    for (size_t irLength : { 1u, 100u, 512u })
    {
        SCOPED_TRACE (irLength);
        const auto h = randomSignal (irLength, 3);
        const auto x = randomSignal (3000, 4);

        TwoStageConvolver conv;
        ASSERT_TRUE (conv.init (512, 0, h.data(), h.size()));
        EXPECT_LT (maxError (runChunks (conv, x, { 512 }), directConvolution (x, h)), 1e-5f);
    }
}

TEST (TwoStageConvolver, InPlaceClearAndEmpty)
{
    const auto h = randomImpulse (3000, 5, 700.0f);
    const auto x = randomSignal (8000, 6);
    const auto expected = directConvolution (x, h);

    TwoStageConvolver conv;
    ASSERT_TRUE (conv.init (64, 256, h.data(), h.size()));

    auto y = x;
    conv.process (y.data(), y.data(), 1000);
    conv.process (y.data() + 1000, y.data() + 1000, y.size() - 1000);
    EXPECT_LT (maxError (y, expected), 1e-5f);

    // After clear() the history is gone: the same input gives the same output.
    conv.clear();
    EXPECT_LT (maxError (runChunks (conv, x, { 64 }), expected), 1e-5f);

    conv.reset();
    EXPECT_TRUE (conv.isEmpty());
    std::vector<float> out (64, 1.0f);
    conv.process (x.data(), out.data(), 64);

    for (auto s : out)
        ASSERT_EQ (s, 0.0f);

    TwoStageConvolver none;
    EXPECT_FALSE (none.init (64, 256, nullptr, 0));
    const std::vector<float> zeros (100, 0.0f);
    EXPECT_FALSE (none.init (64, 256, zeros.data(), zeros.size()));
}

/** Runs the tail jobs when they are queued, except while stalled, like a
    worker thread that doesn't get to run; runJobs() is the thread catching up.
*/
class StallingConvolver : public TwoStageConvolver
{
public:
    bool stalled = false;
    int numWaits = 0;

    void runJobs() noexcept { doBackgroundProcessing(); }

protected:
    void startBackgroundProcessing() noexcept override
    {
        if (! stalled)
            doBackgroundProcessing();
    }

    bool waitForBackgroundProcessing() noexcept override
    {
        ++numWaits;

        if (! stalled)
            doBackgroundProcessing();

        return isBackgroundIdle();
    }
};

TEST (TwoStageConvolver, LateTailResultsAreFadedInOrDroppedAndCounted)
{
    // The caller's stages cover [0, 512); the tail stage the rest, in 6
    // partitions. A tail period's job is heard two periods later.
    constexpr size_t tail = 256, numPeriods = 20;
    const auto h = randomImpulse (2000, 7, 500.0f);
    const auto x = randomSignal (numPeriods * tail, 8);

    auto firstStages = h, lastStage = h;
    std::fill (firstStages.begin() + 2 * tail, firstStages.end(), 0.0f);
    std::fill (lastStage.begin(), lastStage.begin() + 2 * tail, 0.0f);
    const auto direct = directConvolution (x, firstStages);

    struct Case
    {
        const char* what;
        size_t releasePeriod, releaseOffset;   // where the worker catches up
        size_t arrival;                        // the first sample of the tail stage heard again
        size_t firstGap, lastGap;              // tail periods whose input the tail stage never sees
        int late, dropped;
    };

    // The worker stalls from the start of period 3: the result for period 5
    // is the first one late.
    const Case cases[] = {
        { "arrives within its period", 5, 128, 5 * tail + 128, 0, 0, 1, 0 },
        { "misses its period", 6, 64, 6 * tail + 64, 0, 0, 2, 1 },
        { "queue full", 9, 0, 11 * tail, 6, 8, 3, 6 },
        { "queue full longer than the tail", 15, 0, 17 * tail, 6, 14, 3, 12 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        StallingConvolver conv;
        ASSERT_TRUE (conv.init (64, tail, h.data(), h.size()));
        std::vector<float> y (x.size());

        for (size_t pos = 0; pos < x.size(); pos += 64)
        {
            if (pos == 3 * tail)
                conv.stalled = true;

            if (pos == c.releasePeriod * tail + c.releaseOffset)
            {
                conv.stalled = false;
                conv.runJobs();
            }

            conv.process (x.data() + pos, y.data() + pos, 64);
        }

        EXPECT_EQ (conv.getNumLateTailBlocks(), c.late);
        EXPECT_EQ (conv.getNumDroppedTailBlocks(), c.dropped);

        // The first stages play on; the tail stage is silent from period 5
        // until the result arrives, then faded in; it never heard the input
        // of the periods dropped from a full queue.
        auto gapped = x;

        if (c.lastGap > 0)
            std::fill (gapped.begin() + (std::ptrdiff_t) (c.firstGap * tail),
                       gapped.begin() + (std::ptrdiff_t) ((c.lastGap + 1) * tail), 0.0f);

        const auto tailStage = directConvolution (gapped, lastStage);
        const size_t fade = std::min (TwoStageConvolver::lateFadeLength, tail - c.arrival % tail);

        for (size_t i = 0; i < x.size(); ++i)
        {
            double weight = 1.0;

            if (i >= 5 * tail && i < c.arrival)
                weight = 0.0;
            else if (i >= c.arrival && i < c.arrival + fade)
                weight = (double) (i - c.arrival) / (double) fade;

            ASSERT_NEAR (y[i], direct[i] + weight * tailStage[i], 1e-5) << i;
        }
    }
}

TEST (TwoStageConvolver, ClearNeverWaitsAndForgetsTheQueuedJobs)
{
    const auto h = randomImpulse (2000, 9, 500.0f);
    const auto first = randomSignal (1500, 10);
    const auto second = randomSignal (4000, 11);

    StallingConvolver conv;
    ASSERT_TRUE (conv.init (64, 256, h.data(), h.size()));

    std::vector<float> y (second.size());
    conv.stalled = true;
    conv.process (first.data(), y.data(), first.size());

    const int waits = conv.numWaits;
    const int dropped = conv.getNumDroppedTailBlocks();
    conv.clear();
    EXPECT_EQ (conv.numWaits, waits);

    // The jobs queued before run to their end, unheard.
    conv.stalled = false;
    conv.runJobs();
    conv.process (second.data(), y.data(), second.size());

    // Results passed over after a clear are not counted as dropped.
    EXPECT_LT (maxError (y, directConvolution (second, h)), 1e-5f);
    EXPECT_EQ (conv.getNumDroppedTailBlocks(), dropped);
}

} // namespace
} // namespace orva
