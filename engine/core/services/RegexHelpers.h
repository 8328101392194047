#pragma once

#include <juce_core/juce_core.h>

namespace orva
{

/** Regular expressions over the engine's texts: ECMAScript grammar, pattern
    and text taken as their UTF-8 bytes, compiled anew on every call. Both
    searches look for the first match anywhere in the text. A pattern that
    doesn't compile gives false or an empty list.

    Both functions may be called from any thread except the audio thread
    (they allocate); they share no state. A search that could need a deep
    stack (long texts) runs on a short-lived helper thread that the call
    waits for.
*/
namespace RegexHelpers
{

/** True when the pattern matches somewhere in the text. */
bool matchesPattern (const juce::String& pattern, const juce::String& text);

/** The first match: the whole matched text, then one entry per capture group
    of the pattern (empty for a group that took no part). Empty when nothing
    matches. A match that ends inside a multi-byte character yields U+FFFD for
    the incomplete bytes. */
juce::StringArray getMatches (const juce::String& pattern, const juce::String& text);

/** Group groupIndex (0: the whole match) of every match, left to right; a
    match without that group adds nothing and an empty match moves on by one
    character. Empty for a pattern that doesn't compile. */
juce::StringArray search (const juce::String& pattern, const juce::String& text, int groupIndex);

} // namespace RegexHelpers

} // namespace orva
