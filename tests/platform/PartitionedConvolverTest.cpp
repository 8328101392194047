#include "platform/PartitionedConvolver.h"
#include "tests/ConvolutionSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace orva {
namespace {

using test::directConvolution;
using test::maxError;
using test::randomImpulse;
using test::randomSignal;


/** Runs x through the convolver in chunks that cycle through the given sizes. */
std::vector<float> runChunks (TwoStageConvolver& c, const std::vector<float>& x, const std::vector<size_t>& chunks)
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

TEST (TwoStageConvolver, EqualsDirectConvolution)
{
    struct Case { size_t head, tail, irLength; std::vector<size_t> chunks; };

    const Case cases[] = {
        { 64, 1024, 9000, { 64 } },            // all three stages
        { 128, 512, 5000, { 100, 37, 300 } },  // uneven chunks across block ends
        { 64, 256, 700, { 1, 7, 64 } },        // tiny chunks
        { 512, 8192, 4096, { 512 } },          // head stage only
        { 2048, 2048, 4096, { 2048 } },        // head and second stage
        { 256, 0, 3000, { 256 } },             // no tail size: one uniform stage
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

/** Gives up waiting for the tail computation while stalled, like a worker
    thread that doesn't get to run; computes it when the stall ends. */
class StallingConvolver : public TwoStageConvolver
{
public:
    bool stalled = false;
    bool jobWaiting = false;
    int waitsRefused = 0;

protected:
    void startBackgroundProcessing() noexcept override { jobWaiting = true; }

    bool waitForBackgroundProcessing() noexcept override
    {
        if (jobWaiting && stalled)
        {
            ++waitsRefused;
            return false;
        }

        if (jobWaiting)
            doBackgroundProcessing();

        jobWaiting = false;
        return true;
    }
};

TEST (TwoStageConvolver, LateTailDropsItsBlocksAndKeepsTheRestInTime)
{
    // Head and second stage cover [0, 512); the tail stage the rest.
    const size_t tailSize = 256;
    const auto h = randomImpulse (2000, 7, 500.0f);
    auto x = randomSignal (12 * tailSize, 8);

    StallingConvolver conv;
    ASSERT_TRUE (conv.init (64, tailSize, h.data(), h.size()));

    std::vector<float> y (x.size());

    for (size_t block = 0; block < x.size() / tailSize; ++block)
    {
        // Blocks 3 and 4 end while the worker is stalled.
        conv.stalled = (block == 3 || block == 4);
        conv.process (x.data() + block * tailSize, y.data() + block * tailSize, tailSize);
    }

    EXPECT_EQ (conv.waitsRefused, 2);

    // The tail of blocks 2 to 4 is lost: long after them, the output is the
    // convolution of the input with those blocks silenced.
    auto gapped = x;
    std::fill (gapped.begin() + 2 * tailSize, gapped.begin() + 5 * tailSize, 0.0f);
    const auto expected = directConvolution (gapped, h);

    for (size_t i = 5 * tailSize + h.size(); i < x.size(); ++i)
        ASSERT_NEAR (y[i], expected[i], 1e-5) << i;

    // The first stages never stopped: up to block 4 nothing differs from
    // the full convolution before the lost tail would have been heard.
    const auto full = directConvolution (x, h);

    for (size_t i = 0; i < 4 * tailSize; ++i)
        ASSERT_NEAR (y[i], full[i], 1e-5) << i;
}

} // namespace
} // namespace orva
