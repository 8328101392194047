#pragma once

#include <limits>
#include <juce_core/juce_core.h>

namespace orva {

/** Numbers read from outside (stored states, presets, host chunks, files).

    A property may hold anything: a double that is not a number or beyond
    int's range, a huge text. Converting those with a plain cast is undefined;
    these read them safely.
*/
namespace StoredValues
{
/** The integer a value holds, limited to minimum … maximum; the default when
    it is missing, not a number, or a text without a number. Texts and doubles
    beyond the limits are limited, not wrapped. */
int readInt (const juce::var& v, int defaultValue,
             int minimum = std::numeric_limits<int>::min(),
             int maximum = std::numeric_limits<int>::max()) noexcept;

/** The number a value holds, limited to minimum … maximum; the default when it
    is missing or not a finite number. */
double readDouble (const juce::var& v, double defaultValue,
                   double minimum = -std::numeric_limits<double>::max(),
                   double maximum = std::numeric_limits<double>::max()) noexcept;
} // namespace StoredValues

} // namespace orva
