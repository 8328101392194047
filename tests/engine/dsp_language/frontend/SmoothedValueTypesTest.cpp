// The language's smoothed values: ramps, jumps and counts that give no ramp,
// in both precisions, and the declarations the type library binds.

#include "engine/dsp_language/frontend/SmoothedValueTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tamo
{
namespace
{

template <typename T>
class SmoothedValueTest : public ::testing::Test
{
};

using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE (SmoothedValueTest, Precisions);

TYPED_TEST (SmoothedValueTest, RampMovesInEqualStepsAndStopsAtItsCount)
{
    using T = TypeParam;
    using S = SmoothedValue<T>;
    S s;

    S::prepare (&s, 1000.0, 4.0); // (1000 / 1000) * 4
    EXPECT_EQ (s.numSteps, 4);
    EXPECT_EQ (s.stepDivider, T (0.25));

    S::set (&s, T (2));
    EXPECT_EQ (s.targetValue, T (2));
    EXPECT_EQ (s.delta, T (0.5));
    EXPECT_EQ (s.stepsToDo, 4);

    // The first step gives the value from before set().
    const std::vector<T> expected { T (0), T (0.5), T (1), T (1.5), T (2), T (2), T (2) };

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (S::advance (&s), expected[i]) << i;

    EXPECT_EQ (S::get (&s), T (2));
    EXPECT_EQ (s.stepsToDo, 0);

    // 1000 is divided by the first argument: 500 and 3 give 6 steps.
    S::prepare (&s, 500.0, 3.0);
    EXPECT_EQ (s.numSteps, 6);
    EXPECT_EQ (s.stepDivider, T (1) / T (6));

    // Three steps of a third in the type's precision, not snapped to the target.
    S::prepare (&s, 1000.0, 3.0);
    S::set (&s, T (3));
    T sum = T (2);

    for (int i = 0; i < 3; ++i)
    {
        S::advance (&s);
        sum += (T (3) - T (2)) * (T (1) / T (3));
    }

    EXPECT_EQ (S::get (&s), sum);
    EXPECT_EQ (S::advance (&s), sum);
}

TYPED_TEST (SmoothedValueTest, ResetEndsTheRampAtItsTarget)
{
    using T = TypeParam;
    using S = SmoothedValue<T>;
    S s;

    S::prepare (&s, 1000.0, 8.0);
    S::set (&s, T (4));
    S::advance (&s);
    S::advance (&s);
    EXPECT_EQ (S::get (&s), T (1));

    S::reset (&s);
    EXPECT_EQ (S::get (&s), T (4));
    EXPECT_EQ (s.delta, T (0));
    EXPECT_EQ (s.stepsToDo, 0);
    EXPECT_EQ (S::advance (&s), T (4));
    EXPECT_EQ (S::get (&s), T (4));
}

// Objects that never ramp, ramp nowhere or keep their divider: after
// prepare(first, second) on a fresh object (prepared once with 1000, 4 when
// primed), set(3) from 1 and two advances.
TYPED_TEST (SmoothedValueTest, CountsThatGiveNoRamp)
{
    using T = TypeParam;
    using S = SmoothedValue<T>;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        const char* name;
        bool prepared, primed;
        double first, second;
        int numSteps;
        T divider, afterSet, afterAdvances;
    };

    const Case cases[] = {
        // never prepared: set() jumps
        { "never prepared", false, false, 0, 0, 0, T (0), T (3), T (3) },
        // a second argument of 0: no steps, the divider stays
        { "0 steps", true, true, 1000.0, 0.0, 0, T (0.25), T (3), T (3) },
        // a negative count: the target is recorded, the value never moves
        { "negative steps", true, true, -1000.0, 4.0, -4, T (0.25), T (1), T (1) },
        { "negative, truncated", true, false, 1000.0, -2.5, -2, T (0), T (1), T (1) },
        // a count that truncates to 0
        { "below one step", true, true, 1000.0, 0.5, 0, T (0.25), T (3), T (3) },
        // counts no int32 holds: no ramp
        { "first argument 0", true, true, 0.0, 5.0, 0, T (0.25), T (3), T (3) },
        { "both 0 (NaN)", true, true, 0.0, 0.0, 0, T (0.25), T (3), T (3) },
        { "infinite second", true, true, 1000.0, inf, 0, T (0.25), T (3), T (3) },
        { "NaN argument", true, true, nan, 4.0, 0, T (0.25), T (3), T (3) },
        { "above int32", true, true, 1000.0, 3.0e9, 0, T (0.25), T (3), T (3) },
        { "below int32", true, true, 1000.0, -3.0e9, 0, T (0.25), T (3), T (3) },
        { "int32 largest", true, false, 1000.0, 2147483647.0, 2147483647, T (1) / T (2147483647.0), T (1), T (1) },
    };

    for (const auto& c : cases)
    {
        S s;
        s.value = s.targetValue = T (1);

        if (c.primed)
        {
            S::prepare (&s, 1000.0, 4.0);
            s.targetValue = T (1);
        }

        if (c.prepared)
            S::prepare (&s, c.first, c.second);

        EXPECT_EQ (s.numSteps, c.numSteps) << c.name;
        EXPECT_EQ (s.stepDivider, c.divider) << c.name;

        S::set (&s, T (3));
        EXPECT_EQ (S::get (&s), c.afterSet) << c.name;

        if (c.numSteps < 0)
        {
            EXPECT_EQ (s.targetValue, T (3)) << c.name;
            EXPECT_EQ (s.stepsToDo, c.numSteps) << c.name;
        }

        // A real ramp moves by its steps.
        const T expectedAfter = c.numSteps > 0 ? (c.afterSet + s.delta) + s.delta : c.afterAdvances;
        S::advance (&s);
        S::advance (&s);
        EXPECT_EQ (S::get (&s), expectedAfter) << c.name;
    }
}

TEST (SmoothedValueTypes, DeclarationsGiveNamesOffsetsAndTheNativeMethods)
{
    struct Expected
    {
        const char* name;
        int type;
        size_t size;
        size_t offsets[6];
    };

    const Expected expected[] = {
        { "sfloat", Types::Float, 24, { 0, 4, 8, 12, 16, 20 } },
        { "sdouble", Types::Double, 40, { 0, 8, 16, 24, 32, 36 } },
    };

    const char* memberNames[] = { "value", "targetValue", "delta", "stepDivider", "numSteps", "stepsToDo" };
    const char* methodNames[] = { "prepare", "reset", "set", "advance", "get" };

    for (int i = 0; i < SmoothedTypes::numTypes; ++i)
    {
        const auto& d = SmoothedTypes::get (i);
        const auto& e = expected[i];
        EXPECT_STREQ (d.typeName, e.name);
        EXPECT_EQ (d.size, e.size);
        EXPECT_EQ (SmoothedTypes::find (e.name), &d);

        for (int m = 0; m < 6; ++m)
        {
            EXPECT_STREQ (d.members[m].name, memberNames[m]);
            EXPECT_EQ (d.members[m].offset, e.offsets[m]) << memberNames[m];
            EXPECT_EQ (d.members[m].type, m < 4 ? e.type : (int) Types::Integer) << memberNames[m];
        }

        for (int m = 0; m < 5; ++m)
            EXPECT_STREQ (d.methods[m].name, methodNames[m]);

        EXPECT_EQ (d.methods[0].numArguments, 2);
        EXPECT_EQ (d.methods[0].argumentTypes[0], (int) Types::Double);
        EXPECT_EQ (d.methods[2].argumentTypes[0], e.type);
        EXPECT_EQ (d.methods[3].returnType, e.type);
        EXPECT_EQ (d.methods[4].returnType, e.type);
    }

    EXPECT_EQ (SmoothedTypes::find ("float"), nullptr);
    EXPECT_EQ (SmoothedTypes::find (""), nullptr);

    // The bound functions are the native methods: a ramp through them.
    const auto& f = *SmoothedTypes::find ("sfloat");
    SmoothedFloat s;
    reinterpret_cast<void (*) (void*, double, double)> (f.methods[0].function) (&s, 1000.0, 2.0);
    reinterpret_cast<void (*) (void*, float)> (f.methods[2].function) (&s, 1.0f);
    const auto advance = reinterpret_cast<float (*) (void*)> (f.methods[3].function);
    EXPECT_EQ (advance (&s), 0.0f);
    EXPECT_EQ (advance (&s), 0.5f);
    EXPECT_EQ (reinterpret_cast<float (*) (void*)> (f.methods[4].function) (&s), 1.0f);
    reinterpret_cast<void (*) (void*)> (f.methods[1].function) (&s);
    EXPECT_EQ (s.stepsToDo, 0);
}

} // namespace
} // namespace tamo
