/*
 * Checks the codec's packing of 16-bit samples into 0 to 16 bits each. A width is measured from
 * the samples, the table turns it into the packer that can hold it, and that packer states its
 * byte amount, compresses and decompresses. Fixed byte vectors pin the stored format, which a
 * round trip alone could not, because a change made to both directions would cancel out. Random
 * round trips then cover lengths around the packers' group sizes.
 */
#include "engine/codec/BitCompressors.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace zorc;

namespace {

// The width must be one the table knows, 0 to 16, as the packer is used without a null check. The
// buffer is exactly as long as the packer asks for and starts zeroed, so spare bytes compare as 0.
std::vector<uint8_t> pack (int width, const std::vector<int16_t>& values)
{
    BitCompressorTable table;
    auto* p = table.get (width);
    std::vector<uint8_t> bytes ((size_t) p->getByteAmount ((int) values.size()), 0);
    EXPECT_TRUE (p->compress (bytes.data(), values.data(), (int) values.size()));
    return bytes;
}

} // namespace

TEST (BitCompressors, MeasuredWidth)
{
    struct Case { std::vector<int16_t> values; int width; };

    // Widths from 2 up are symmetric: w bits hold ±(2^(w-1) - 1). So 127 and -127 need 8 bits but
    // -128 needs 9, and -4 needs 4 because 3 bits stop at ±3. Width 1 holds only 0 and 1, and
    // -32768 stays at 16.
    const Case cases[] = {
        { {}, 0 },
        { { 0, 0, 0 }, 0 },
        { { 0, 1, 1, 0 }, 1 },
        { { 0, -1 }, 2 },
        { { 1, -1, 0 }, 2 },
        { { 2 }, 3 },
        { { -4 }, 4 },
        { { 127 }, 8 },
        { { -127 }, 8 },
        { { -128 }, 9 },
        { { 128 }, 9 },
        { { 16383 }, 15 },
        { { -16384 }, 16 },
        { { 32767 }, 16 },
        { { -32768 }, 16 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (minimumBitWidth (c.values.data(), (int) c.values.size()), c.width) << ::testing::PrintToString (c.values);
}

TEST (BitCompressors, TableMapsMeasuredWidthToPacker)
{
    BitCompressorTable table;
    // Indexed by measured width: odd widths above 1 round up to the next even packer, for example
    // 5 to 6.
    const int expected[17] = { 0, 1, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14, 16, 16 };

    for (int w = 0; w < 17; ++w)
        EXPECT_EQ (table.get (w)->getAllowedBitRange(), expected[w]) << w;

    for (int w : { 17, 20, 31, -1 })
        EXPECT_EQ (table.get (w), nullptr) << w;
}

TEST (BitCompressors, ByteVectorsAtEveryWidth)
{
    struct Case { int width; std::vector<int16_t> values; std::vector<uint8_t> bytes; };

    // Widths 1 and 2 fill a byte from its lowest bit: 1,0,1,1,0,0,0,1 gives 0x8D. Width 4 stores
    // sign and magnitude, so -7 is 0xF. Widths 6, 10, 12 and 14 add a bias and fill little-endian
    // 16-bit words from the top bit: four zeros at width 12 are four times 0x7FF, giving the words
    // 0x7FF7, 0xFF7F and 0xF7FF.
    const Case cases[] = {
        { 0, { 0, 0, 0 }, {} },
        { 1, { 1, 0, 1, 1, 0, 0, 0, 1, 1 }, { 0x8D, 0x01 } },
        { 2, { 1, -1, 0, 1, -1 }, { 0x4D, 0x03 } },
        { 4, { 7, -7, 3 }, { 0xF7, 0x03 } },
        // SixBit: 8 values, bias 31 -> 0,62,31,32,1,61,30,33 ; one remaining value follows raw
        { 6, { -31, 31, 0, 1, -30, 30, -1, 2, 5 }, { 0xE7, 0x03, 0x07, 0xE0, 0xA1, 0xD7, 0x05, 0x00 } },
        { 8, { -127, 127, -1, 0 }, { 0x81, 0x7F, 0xFF, 0x00 } },
        // TenBit: 8 values + 1 raw, byte amount 10 + 2 + 1 spare byte
        { 10, { -511, 511, 0, 1, -1, 2, -2, 3, -5 }, { 0x3F, 0x00, 0xFE, 0xE7, 0x7F, 0x00, 0x17, 0xA0, 0x02, 0xF6, 0xFB, 0xFF, 0x00 } },
        { 12, { 0, 0, 0, 0 }, { 0xF7, 0x7F, 0x7F, 0xFF, 0xFF, 0xF7 } },
        { 12, { 0, 0, 0, 0, 1, -2 }, { 0xF7, 0x7F, 0x7F, 0xFF, 0xFF, 0xF7, 0x01, 0x00, 0xFE, 0xFF, 0x00 } },
        // FourteenBit: 8 values, bias 8191, 7 words
        { 14, { -8191, 8191, 0, 0, 0, 0, 0, 0 }, { 0x03, 0x00, 0xE7, 0xFF, 0xDF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFD, 0xFF, 0xF7, 0xFF, 0xDF } },
        { 16, { -32768, 32767, 1 }, { 0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00 } },
    };

    BitCompressorTable table;

    for (const auto& c : cases)
    {
        EXPECT_EQ (pack (c.width, c.values), c.bytes) << "width " << c.width;

        std::vector<int16_t> back (c.values.size(), 0);
        table.get (c.width)->decompress (back.data(), c.bytes.data(), (int) c.values.size());

        if (c.width > 0)
        {
            EXPECT_EQ (back, c.values) << "width " << c.width;
        }
    }
}

TEST (BitCompressors, ByteAmounts)
{
    BitCompressorTable table;

    struct Case { int width, n, bytes; };

    // Width 12 packs groups of 4, and 6, 10 and 14 groups of 8; leftovers take two bytes each,
    // mostly plus a spare one. Seven values at width 12 need 6 + 3 * 2 + 1 = 13.
    const Case cases[] = {
        { 0, 1000, 0 }, { 1, 9, 2 }, { 2, 4, 1 }, { 4, 3, 2 }, { 8, 5, 5 }, { 16, 5, 10 },
        { 12, 6, 11 }, { 12, 4, 6 }, { 12, 7, 13 },
        { 6, 8, 6 }, { 6, 9, 8 }, { 6, 10, 11 },
        { 10, 8, 10 }, { 10, 9, 13 },
        { 14, 8, 14 }, { 14, 9, 17 },
        { 16, 4096, 8192 }, { 14, 1024, 1792 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (table.getByteAmount (c.width, c.n), c.bytes) << "width " << c.width << " n " << c.n;
}

TEST (BitCompressors, RoundTripOfEveryLengthAndWidth)
{
    BitCompressorTable table;
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng (7);

    for (int width : { 1, 2, 4, 6, 8, 10, 12, 14, 16 })
    {
        const int limit = width == 1 ? 1 : (width == 16 ? 32767 : (1 << (width - 1)) - 1);
        std::uniform_int_distribution<int> dist (width == 1 ? 0 : -limit, limit);

        for (int n : { 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 1023, 1024, 4096 })
        {
            std::vector<int16_t> values ((size_t) n);

            for (auto& v : values)
                v = (int16_t) dist (rng);

            values[0] = (int16_t) (width == 1 ? 1 : -limit); // the extremes of the range
            // With n = 1 this overwrites the line before, so only the upper extreme is tested at
            // that length.
            values[(size_t) n - 1] = (int16_t) limit;

            auto* p = table.get (width);
            std::vector<uint8_t> bytes ((size_t) p->getByteAmount (n), 0);
            p->compress (bytes.data(), values.data(), n);

            std::vector<int16_t> back ((size_t) n, 0);
            p->decompress (back.data(), bytes.data(), n);
            ASSERT_EQ (back, values) << "width " << width << " n " << n;
        }
    }
}
