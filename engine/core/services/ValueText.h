#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace orva
{

/** The text of a script value: the framework's, except for NaN, which the
    framework's conversion of doubles can't take (it casts it to an int). */
inline juce::String scriptValueText (const juce::var& v)
{
    if (v.isDouble() && std::isnan ((double) v))
        return "NaN";

    return v.toString();
}

} // namespace orva
