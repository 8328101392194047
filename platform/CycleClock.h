#pragma once

#include <chrono>
#include <cstdint>

#if defined (__x86_64__)
 #include <x86intrin.h>
 #define OV_HAS_TIME_STAMP_COUNTER 1
#else
 #define OV_HAS_TIME_STAMP_COUNTER 0
#endif

namespace orva
{
namespace platform
{

/** A counter that grows at a constant rate and is far cheaper to read than
    the steady clock: the processor's time-stamp counter where the processor
    reports it invariant (x86-64), else the steady clock in nanoseconds. Its
    rate is not known here; CycleClock scales it. Any thread; real-time safe. */
struct CycleCounter
{
    static std::uint64_t read() noexcept
    {
       #if OV_HAS_TIME_STAMP_COUNTER
        if (isTimeStampCounter())
            return __rdtsc();
       #endif

        return steadyNanoseconds();
    }

    /** True when read() gives the time-stamp counter. Decided once per process. */
    static bool isTimeStampCounter() noexcept
    {
        static const bool invariant = hasInvariantTimeStampCounter();
        return invariant;
    }

    static std::uint64_t steadyNanoseconds() noexcept
    {
        return (std::uint64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (
                   std::chrono::steady_clock::now().time_since_epoch()).count();
    }

private:
    static bool hasInvariantTimeStampCounter() noexcept;
};

/** Times on the steady clock's time line (in seconds) from readings of a
    cheap counter. Until the counter's rate is known, and once every
    refreshSeconds after that, a time costs a read of the steady clock; the
    two latest steady readings give the counter's rate. In between a time is
    the last steady reading plus the counter's advance since, scaled. A
    counter that runs backwards (another core's counter) or a rate far from
    the last one (the machine slept) costs a fresh start of the measurement.
    One thread at a time. */
class CycleClock
{
public:
    /** Shortest stretch between two steady readings that measures the rate. */
    static constexpr double minCalibrationSeconds = 0.05;

    /** Longest stretch that times are extrapolated from one steady reading. */
    static constexpr double refreshSeconds = 1.0;

    /** The time of the counter reading t. */
    double secondsAt (std::uint64_t t) noexcept
    {
        return secondsAt (t, [] { return steadySeconds(); });
    }

    /** secondsAt() with the steady clock given as a function returning seconds. */
    template <typename SteadyClock>
    double secondsAt (std::uint64_t t, SteadyClock&& readSteady) noexcept
    {
        if (secondsPerTick > 0.0 && t >= anchorTicks && t - anchorTicks < refreshTicks)
            return anchorSeconds + (double) (t - anchorTicks) * secondsPerTick;

        const double s = readSteady();
        calibrate (t, s);
        return s;
    }

    /** The rate found, in seconds per tick; 0 while not yet measured. */
    double getSecondsPerTick() const noexcept { return secondsPerTick; }

    static double steadySeconds() noexcept
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

private:
    void calibrate (std::uint64_t t, double s) noexcept;

    bool hasAnchor = false;
    std::uint64_t anchorTicks = 0;
    double anchorSeconds = 0.0;
    double secondsPerTick = 0.0;
    std::uint64_t refreshTicks = 0;
};

} // namespace platform
} // namespace orva
