#include "platform/CycleClock.h"

#include <cmath>

#if OV_HAS_TIME_STAMP_COUNTER
 #include <cpuid.h>
#endif

namespace orva
{
namespace platform
{

bool CycleCounter::hasInvariantTimeStampCounter() noexcept
{
   #if OV_HAS_TIME_STAMP_COUNTER
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;

    // Advanced power management leaf: bit 8 of edx is the invariant counter.
    if (__get_cpuid (0x80000007u, &eax, &ebx, &ecx, &edx) == 0)
        return false;

    return (edx & (1u << 8)) != 0;
   #else
    return false;
   #endif
}

void CycleClock::calibrate (std::uint64_t t, double s) noexcept
{
    const auto restartAt = [this] (std::uint64_t ticks, double seconds)
    {
        hasAnchor = true;
        anchorTicks = ticks;
        anchorSeconds = seconds;
    };

    if (! hasAnchor || t < anchorTicks)
    {
        // A counter behind the anchor is another core's: same rate, other origin.
        restartAt (t, s);
        return;
    }

    const double span = s - anchorSeconds;

    if (t == anchorTicks || span < minCalibrationSeconds)
    {
        // Too short to measure: the stretch grows from the same anchor. With a
        // rate known, the counter ran far ahead of the clock: measure anew.
        if (secondsPerTick > 0.0)
        {
            secondsPerTick = 0.0;
            restartAt (t, s);
        }

        return;
    }

    const double rate = span / (double) (t - anchorTicks);
    const bool agrees = secondsPerTick <= 0.0 || std::abs (rate - secondsPerTick) <= 0.01 * secondsPerTick;

    secondsPerTick = agrees ? rate : 0.0;
    refreshTicks = agrees ? (std::uint64_t) (refreshSeconds / rate) : 0;
    restartAt (t, s);
}

} // namespace platform
} // namespace orva
