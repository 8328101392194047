/*
 * Checks how stored property values become numbers: a value that is no finite number gives the
 * default, a finite one is held within the limits.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/core/services/StoredValues.h"

using namespace orva;

TEST (StoredValues, IntegersFromAnythingAPropertyHolds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // The default is 7 and the limits are 0 to 127. Infinity gives 7 while the finite 1e300 gives
    // 127, and "1e30" has its exponent read, as its leading digit alone would give 1.
    const struct { juce::var stored; int expected; } cases[] = {
        { juce::var(), 7 }, { 12, 12 }, { -5, 0 }, { 300, 127 }, { (juce::int64) 1 << 40, 127 },
        { 3.9, 3 }, { nan, 7 }, { inf, 7 }, { -inf, 7 }, { 1.0e300, 127 }, { -1.0e300, 0 },
        { "42", 42 }, { " -3 ", 0 }, { "99999999999999999999999999", 127 }, { "1e30", 127 },
        { "nan", 7 }, { "abc", 7 }, { "", 7 }, { true, 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StoredValues::readInt (c.stored, 7, 0, 127), c.expected) << c.stored.toString();

    // Without limits: int's own range.
    EXPECT_EQ (StoredValues::readInt (1.0e30, 0), std::numeric_limits<int>::max());
    // Limited rather than wrapped around.
    EXPECT_EQ (StoredValues::readInt ("-1e30", 0), std::numeric_limits<int>::min());
    EXPECT_EQ (StoredValues::readInt ("-12", 0), -12);
}

TEST (StoredValues, NumbersAreFiniteAndLimited)
{
    EXPECT_EQ (StoredValues::readDouble (juce::var(), 0.5, 0.0, 1.0), 0.5);
    EXPECT_EQ (StoredValues::readDouble (std::numeric_limits<double>::quiet_NaN(), 0.5), 0.5);
    EXPECT_EQ (StoredValues::readDouble ("inf", 0.5), 0.5);
    // Above the upper limit of 1, so the limit is returned and not the default 0.5.
    EXPECT_EQ (StoredValues::readDouble (2.5, 0.5, 0.0, 1.0), 1.0);
    EXPECT_EQ (StoredValues::readDouble ("0.25", 0.5, 0.0, 1.0), 0.25);
    EXPECT_EQ (StoredValues::readDouble (-3, 0.5), -3.0);
}
