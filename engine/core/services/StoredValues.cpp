#include "engine/core/services/StoredValues.h"

#include <cmath>

namespace orva {

namespace {

/** A double from a text, without the framework's integer parsing (which overflows on long digit runs). */
bool parseNumber (const juce::String& text, double& result) noexcept
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return false;

    // A number starts the text (after an optional sign); otherwise there is none.
    auto t = trimmed.getCharPointer();
    auto first = *t;

    if (first == '-' || first == '+')
        first = *(t + 1);

    if (! (juce::CharacterFunctions::isDigit (first) || first == '.'))
        return false;

    result = trimmed.getDoubleValue();
    return true;
}

} // namespace

double StoredValues::readDouble (const juce::var& v, double defaultValue, double minimum, double maximum) noexcept
{
    double d = 0.0;

    if (v.isInt() || v.isInt64() || v.isBool())
        d = (double) (juce::int64) v;
    else if (v.isDouble())
        d = (double) v;
    else if (! v.isString() || ! parseNumber (v.toString(), d))
        return defaultValue;

    if (! std::isfinite (d))
        return defaultValue;

    return juce::jlimit (minimum, maximum, d);
}

int StoredValues::readInt (const juce::var& v, int defaultValue, int minimum, int maximum) noexcept
{
    if (v.isInt() || v.isBool())
        return juce::jlimit (minimum, maximum, (int) v);

    if (v.isInt64())
        return (int) juce::jlimit ((juce::int64) minimum, (juce::int64) maximum, (juce::int64) v);

    const double d = readDouble (v, std::numeric_limits<double>::quiet_NaN(), (double) minimum, (double) maximum);
    return std::isfinite (d) ? (int) d : defaultValue;
}

} // namespace orva
