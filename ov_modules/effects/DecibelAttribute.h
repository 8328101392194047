#pragma once

#include <cmath>

namespace orva {

/** Decibel attributes are held as linear gain: 10^(dB / 20) above -100 dB,
    0 at -100 dB and below.
*/
struct DecibelAttribute
{
    static float toGain (float dB) noexcept
    {
        return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
    }

    /** 20 log10(gain), floored at -100 (and -100 for a gain of 0). */
    static float toDecibels (float gain) noexcept
    {
        if (! (gain > 0.0f))
            return -100.0f;

        const float dB = 20.0f * std::log10 (gain);
        return dB > -100.0f ? dB : -100.0f;
    }
};

} // namespace orva
