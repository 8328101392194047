/*
 * Pins down how SampleBuffer treats 16-bit data and the shift ranges that go with it: reversing,
 * clearing, copying, adding, ramps and conversion to float. Samples are written straight into the
 * buffer, one operation is run, and exact values are expected back.
 */
#include "engine/codec/SampleBuffer.h"

#include <gtest/gtest.h>

using namespace zorc;

namespace {

// For buffers made with false as the first argument, whose samples are 16-bit; float ones are
// reached through getFloatBuffer.
int16_t* data16 (SampleBuffer& b, int channel = 0) { return static_cast<int16_t*> (b.getWritePointer (channel)); }

} // namespace

TEST (SampleBuffer, ReverseFadesTheEnd)
{
    SampleBuffer b (false, 1, 3);
    data16 (b)[0] = 1000;
    data16 (b)[1] = 2000;
    data16 (b)[2] = 3000;
    b.reverse (3);
    EXPECT_EQ (data16 (b)[0], 3000);
    EXPECT_EQ (data16 (b)[1], 2000);
    // Reversed, the last sample would be 1000; the fade takes it to zero and leaves the middle one
    // alone.
    EXPECT_EQ (data16 (b)[2], 0);

    // two samples: a fade of one sample keeps it (no division by zero)
    SampleBuffer two (false, 1, 2);
    data16 (two)[0] = 100;
    data16 (two)[1] = 200;
    two.reverse (2);
    EXPECT_EQ (data16 (two)[0], 200);
    EXPECT_EQ (data16 (two)[1], 100);
}

TEST (SampleBuffer, ShiftRangesFollowClearAndCopy)
{
    SampleBuffer b (false, 2, 4096);
    b.getShiftRanges().add ({ 1, 1, 0, 1024 }, true);
    // Clearing 50 frames from 100 cuts the range 0..1024 in two. Ends are exclusive, so the pieces
    // are 0..100 and 150..1024.
    b.clear (100, 50);

    const auto& r = b.getShiftRanges();
    ASSERT_EQ (r.size(), 2);
    EXPECT_EQ (r[0].start, 0);
    EXPECT_EQ (r[0].end, 100);
    EXPECT_EQ (r[1].start, 150);
    EXPECT_EQ (r[1].end, 1024);

    // copying moves the source's ranges to the destination positions and merges equal neighbours
    SampleBuffer dest (false, 2, 4096);
    dest.getShiftRanges().add ({ 1, 1, 1000, 2000 }, true);
    dest.copyFrom (b, 1100, 0, 100);
    // The copied piece has the same shifts as the range it lands in and joins one of the two
    // remainders, so there are two ranges, not three.
    ASSERT_EQ (dest.getShiftRanges().size(), 2);

    int covered = 0;

    for (int i = 0; i < dest.getShiftRanges().size(); ++i)
        covered += dest.getShiftRanges()[i].end - dest.getShiftRanges()[i].start;

    EXPECT_EQ (covered, 1000);   // 1000..1100 kept, 1100..1200 from the source, 1200..2000 kept

    // conversion honours the shifts per range
    data16 (dest)[1150] = 1000;
    data16 (dest)[3000] = 1000;
    std::vector<float> l (4096), rr (4096);
    float* chans[2] = { l.data(), rr.data() };
    dest.convertToFloat (chans, 2, 0, 4096);
    // Frame 1150 lies in a range with shift 1, which halves it; frame 3000 lies in none.
    EXPECT_FLOAT_EQ (l[1150], 1000 * int16ToFloatGain / 2);
    EXPECT_FLOAT_EQ (l[3000], 1000 * int16ToFloatGain);
}

TEST (SampleBuffer, MixedModesDoNotCopy)
{
    SampleBuffer f (true, 1, 10);
    SampleBuffer i (false, 1, 10);
    data16 (i)[3] = 500;
    f.getFloatBuffer().setSample (0, 3, 0.25f);

    f.copyFrom (i, 0, 0, 10);
    // A copy between float and 16-bit buffers leaves the destination as it was, in both
    // directions.
    EXPECT_EQ (f.getFloatBuffer().getSample (0, 3), 0.25f);

    i.copyFrom (f, 0, 0, 10);
    EXPECT_EQ (data16 (i)[3], 500);

    // 16-bit addition wraps
    SampleBuffer a (false, 1, 4), b (false, 1, 4);
    data16 (a)[0] = 32767;
    data16 (b)[0] = 1;
    a.addFrom (b, 4);
    EXPECT_EQ (data16 (a)[0], -32768);
}

TEST (SampleBuffer, FlattenShiftsAndGainRamp)
{
    SampleBuffer b (false, 1, 2048);
    data16 (b)[10] = 2000;
    data16 (b)[1500] = 2000;
    b.getShiftRanges().add ({ 2, 0, 0, 1024 }, true);
    b.flattenShifts();
    // The shift is now part of the samples (2000 >> 2 = 500), so the range has to go or it would
    // be applied twice.
    EXPECT_EQ (b.getShiftRanges().size(), 0);
    EXPECT_EQ (data16 (b)[10], 500);
    EXPECT_EQ (data16 (b)[1500], 2000);

    SampleBuffer ramp (false, 1, 5);

    for (int i = 0; i < 5; ++i)
        data16 (ramp)[i] = 1000;

    ramp.applyGainRamp (0, 5, 1.0f, 0.0f);
    EXPECT_EQ (data16 (ramp)[0], 1000);
    EXPECT_EQ (data16 (ramp)[2], 500);
    // The end gain is reached on the last sample itself: five samples take 1, 0.75, 0.5, 0.25 and
    // 0.
    EXPECT_EQ (data16 (ramp)[4], 0);
}
