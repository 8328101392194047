#pragma once

#include <juce_core/juce_core.h>

namespace orva::ScriptJson
{

/** Objects and arrays nested deeper than this are not converted. */
inline constexpr int maxNesting = 256;

/** The JSON text of a script value. Throws a text when an object or array
    contains itself (directly or through others) or nests deeper than
    maxNesting, so converting never recurses without end. */
juce::String toText (const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces);

/** Throws "Can't <verb> an object that contains itself" (or nests deeper than
    maxNesting) for a value that a deep walk would never finish. */
void checkNesting (const juce::var& value, const juce::String& verb);

} // namespace orva::ScriptJson
