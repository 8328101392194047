#include "platform/CycleClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace orva
{
namespace platform
{
namespace
{

/** A counter at a known rate beside a steady clock that counts its reads. */
struct FakeClocks
{
    double ticksPerSecond = 3.0e9;
    double steadyOffset = 5000.0; // the steady clock's time at tick 0
    std::uint64_t ticks = 1000000000000ull;
    int numSteadyReads = 0;

    double trueSeconds() const { return steadyOffset + (double) ticks / ticksPerSecond; }
    void advance (double seconds) { ticks += (std::uint64_t) (seconds * ticksPerSecond); }

    double timeOf (CycleClock& clock)
    {
        return clock.secondsAt (ticks, [this] { ++numSteadyReads; return trueSeconds(); });
    }
};

TEST (CycleClock, ReadsTheSteadyClockUntilTheRateIsMeasuredThenOnlyOnceARefresh)
{
    FakeClocks fake;
    CycleClock clock;

    // 10 ms blocks: each is a steady read until 50 ms have been seen.
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_DOUBLE_EQ (fake.timeOf (clock), fake.trueSeconds());
        fake.advance (0.01);
    }

    EXPECT_EQ (fake.numSteadyReads, 5);
    EXPECT_EQ (clock.getSecondsPerTick(), 0.0);

    fake.timeOf (clock);
    EXPECT_EQ (fake.numSteadyReads, 6);
    EXPECT_NEAR (clock.getSecondsPerTick(), 1.0 / fake.ticksPerSecond, 1.0e-6 / fake.ticksPerSecond);

    // Then a second of blocks from the counter alone, on the steady time line.
    const int readsBefore = fake.numSteadyReads;

    for (int i = 0; i < 99; ++i)
    {
        fake.advance (0.01);
        EXPECT_NEAR (fake.timeOf (clock), fake.trueSeconds(), 1.0e-7);
    }

    EXPECT_EQ (fake.numSteadyReads, readsBefore);

    fake.advance (0.011);
    EXPECT_DOUBLE_EQ (fake.timeOf (clock), fake.trueSeconds());
    EXPECT_EQ (fake.numSteadyReads, readsBefore + 1);
}

TEST (CycleClock, DisturbedCountersFallBackToTheSteadyClock)
{
    struct Case
    {
        const char* what;
        std::int64_t tickJump; // added to the counter after calibration, the steady clock standing still
    };

    const Case cases[] = {
        // another core's counter, behind this one: same rate, other origin
        { "counter behind", -3000000000LL },
        // the counter ran on while the steady clock stood still (the machine slept)
        { "counter ahead", 9000000000LL },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeClocks fake;
        CycleClock clock;

        for (int i = 0; i < 7; ++i)
        {
            fake.timeOf (clock);
            fake.advance (0.01);
        }

        ASSERT_GT (clock.getSecondsPerTick(), 0.0);

        // The disturbance moves one clock against the other.
        fake.ticks = (std::uint64_t) ((std::int64_t) fake.ticks + c.tickJump);
        fake.steadyOffset -= (double) c.tickJump / fake.ticksPerSecond;

        // Times stay on the steady time line whatever the counter did.
        for (int i = 0; i < 120; ++i)
        {
            EXPECT_NEAR (fake.timeOf (clock), fake.trueSeconds(), 1.0e-7) << "block " << i;
            fake.advance (0.01);
        }

        EXPECT_NEAR (clock.getSecondsPerTick(), 1.0 / fake.ticksPerSecond, 1.0e-6 / fake.ticksPerSecond);
    }
}

TEST (CycleClock, TheRealCounterTracksTheSteadyClock)
{
    // A scheduler pause inside a measurement skews the rate it finds: on a
    // busy machine one of a few tries is undisturbed. A wrong rate fails them all.
    constexpr int numTries = 5;
    juce::String misses;

    for (int attempt = 0; attempt < numTries; ++attempt)
    {
        CycleClock clock;
        const auto first = CycleCounter::read();
        clock.secondsAt (first);

        std::this_thread::sleep_for (std::chrono::milliseconds (60));

        // The second time measures the rate; the third comes from the counter.
        const auto second = CycleCounter::read();
        ASSERT_GT (second, first);
        clock.secondsAt (second);
        ASSERT_GT (clock.getSecondsPerTick(), 0.0);

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        const double before = CycleClock::steadySeconds();
        const double t = clock.secondsAt (CycleCounter::read());
        const double after = CycleClock::steadySeconds();

        // A few microseconds of measuring error at most.
        if (t > before - 1.0e-3 && t < after + 1.0e-3)
            return;

        misses << juce::String (t - before, 6) << " s after the window's start (window " << juce::String (after - before, 6) << " s); ";
    }

    FAIL() << "the counter's time left the steady clock's window in every try: " << misses;
}

} // namespace
} // namespace platform
} // namespace orva
