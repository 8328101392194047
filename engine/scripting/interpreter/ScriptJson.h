#pragma once

#include <juce_core/juce_core.h>

namespace orva::ScriptJson
{

/** Objects and arrays nested deeper than this are not converted. */
inline constexpr int maxNesting = 256;

/** Objects and arrays that, written out in full (a part they share once for
    each place it appears), hold more values than this are not converted or
    copied. */
inline constexpr int maxValues = 1 << 21;

/** The JSON text of a script value. Throws a text when an object or array
    contains itself (directly or through others) or nests deeper than
    maxNesting, so converting never recurses without end. */
juce::String toText (const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces);

/** Throws "Can't <verb> an object that contains itself" (or nests deeper than
    maxNesting, or holds more than maxValues values written out) for a value
    that a deep walk would never finish. Each array and object is walked once;
    the running script's time limit is checked on the way. */
void checkNesting (const juce::var& value, const juce::String& verb);

} // namespace orva::ScriptJson
