/*
 * Checks the vectorised decode kernels against plain references at each level that the processor
 * supports. Unpacking is compared with the packers' own decompress, and rebuilding a diff cycle
 * with interpolateAnchors plus a scalar loop. A last test sends encoded audio through the reader
 * with its decoder forced to each level and expects the original samples back. Random input comes
 * from fixed seeds, so a failure can be repeated.
 */
#include "engine/codec/DecodeKernels.h"
#include "engine/codec/DiffInterpolation.h"
#include "tests/engine/codec/CodecTestHelpers.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace zorc;

namespace {

using Level = DecodeKernels::Level;

const char* nameOf (Level level)
{
    switch (level)
    {
        case Level::plain: return "plain";
        case Level::sse2:  return "sse2";
        case Level::avx2:  return "avx2";
        default:           return "?";
    }
}

/** The levels this build and processor run; the others are reported once. */
std::vector<Level> supportedLevels()
{
    std::vector<Level> levels;

    for (auto level : { Level::plain, Level::sse2, Level::avx2 })
    {
        if (DecodeKernels::isSupported (level))
            levels.push_back (level);
        else
            std::printf ("decode kernels: %s not run here\n", nameOf (level));
    }

    return levels;
}

/** interpolateAnchors, then each sample that is neither the first of its four nor the last takes the next error. */
std::vector<int16_t> referenceCycle (const std::vector<int16_t>& anchors, const std::vector<int16_t>& errors, int n)
{
    std::vector<int16_t> y ((size_t) n);
    interpolateAnchors (anchors.data(), y.data(), n);
    size_t e = 0;

    // Every fourth sample is an anchor and takes no error, and neither does the last sample. For n
    // = 8 the errors go to samples 1, 2, 3, 5 and 6, five in all, and sample 7 stays as
    // interpolated.
    for (int i = 0; i < n - 1; ++i)
        if (i % 4 != 0)
            y[(size_t) i] = (int16_t) (y[(size_t) i] - errors[e++]);

    // Using up the errors exactly shows that getNumDiffErrors, which sized the vector, counts the
    // same samples as this loop.
    EXPECT_EQ (e, errors.size());
    return y;
}

} // namespace

// Random payload bytes (every bit pattern, not only what the packers write) in
// buffers of exactly the payload's size, so a kernel reading or writing past it
// trips the address sanitizer.
TEST (DecodeKernels, EveryLevelUnpacksLikeThePackers)
{
    BitCompressorTable table;
    std::mt19937 rng (48);

    std::vector<int> lengths;

    // Every short length is tried, then lengths around larger powers of two, because a vector
    // loop's leftover values at the end are where it can differ from the plain one.
    for (int n = 0; n <= 70; ++n)
        lengths.push_back (n);

    for (int n : { 95, 96, 97, 127, 128, 129, 255, 256, 257, 1000, 1023, 1024, 1025, 3071, 3072, 4095, 4096 })
        lengths.push_back (n);

    for (auto level : supportedLevels())
    {
        const auto& kernels = DecodeKernels::get (level);
        // If get fell back to another level, the comparisons below would pass without testing the
        // one named.
        ASSERT_EQ (kernels.level, level);

        for (int width = 0; width < BitCompressorTable::numEntries; ++width)
        {
            for (int n : lengths)
            {
                std::vector<uint8_t> payload ((size_t) table.getByteAmount (width, n));

                for (auto& b : payload)
                    b = (uint8_t) rng();

                std::vector<int16_t> expected ((size_t) n, 0), actual ((size_t) n, 0);
                table.get (width)->decompress (expected.data(), payload.data(), n);
                kernels.unpack[width] (actual.data(), payload.data(), n);
                ASSERT_EQ (actual, expected) << nameOf (level) << ", width " << width << ", " << n << " values";
            }
        }
    }
}

TEST (DecodeKernels, EveryLevelRebuildsDiffCyclesLikeTheInterpolation)
{
    std::mt19937 rng (4096);
    std::uniform_int_distribution<int> any (-32768, 32767), small (-40, 40);

    // random anchors and errors over the whole range (sums that wrap), near the ends, and smooth
    const auto fill = [&] (std::vector<int16_t>& v, int kind)
    {
        for (size_t i = 0; i < v.size(); ++i)
        {
            switch (kind)
            {
                case 0:  v[i] = (int16_t) any (rng); break;
                // Values lie within three steps of either end: 32765 to 32767 or -32768 to -32766.
                // Neighbours at opposite ends differ by up to 65535, more than 16 bits hold.
                case 1:  v[i] = (int16_t) (rng() & 1 ? 32767 - (int) (rng() % 3) : -32768 + (int) (rng() % 3)); break;
                default: v[i] = (int16_t) (i == 0 ? small (rng) : v[i - 1] + small (rng)); break;
            }
        }
    };

    for (auto level : supportedLevels())
    {
        const auto& kernels = DecodeKernels::get (level);

        for (int n = 4; n <= 4096; n *= 2)
        {
            for (int kind = 0; kind < 3; ++kind)
            {
                // There is one anchor more than there are groups of four: n = 8 takes 3 anchors
                // and 5 errors.
                std::vector<int16_t> anchors ((size_t) (n / 4 + 1)), errors ((size_t) getNumDiffErrors (n));
                fill (anchors, kind);
                // Smooth anchors still get errors over the full range, so the subtraction wraps
                // there too.
                fill (errors, kind == 2 ? 0 : kind);

                // The fill pattern makes a sample that the kernel leaves unwritten show up in the
                // comparison.
                std::vector<int16_t> y ((size_t) n, 0x5555);
                kernels.rebuildDiffCycle (anchors.data(), errors.data(), y.data(), n);
                ASSERT_EQ (y, referenceCycle (anchors, errors, n)) << nameOf (level) << ", " << n << " samples, kind " << kind;
            }
        }
    }
}

// The decoder's own choice of level: the same samples through each.
TEST (DecodeKernels, DecoderGivesTheSameSamplesAtEveryLevel)
{
    const auto material = test::makeMaterial (2, 30000, 5);
    const auto data = test::encode (material);

    for (auto level : supportedLevels())
    {
        OrvaLosslessAudioFormatReader reader (new juce::MemoryInputStream (data, false));
        // The output buffers below hold int16_t behind int pointers, so the reader must be set to
        // 16-bit output before it reads.
        reader.setTargetIsFloat (false);
        reader.getDecodingState().decoder.setKernelLevel (level);
        ASSERT_EQ (reader.getDecodingState().decoder.getKernelLevel(), level);

        test::Channels out (2, std::vector<int16_t> (30000));
        int* chans[2] = { reinterpret_cast<int*> (out[0].data()), reinterpret_cast<int*> (out[1].data()) };
        reader.readSamples (chans, 2, 0, 0, 30000);
        EXPECT_EQ (out, material) << nameOf (level);
    }
}
