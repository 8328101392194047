#pragma once

#include <juce_core/juce_core.h>

namespace orva
{

/** Regular expressions whose pattern and text come from scripts: the search
    does a bounded amount of work, whatever the pattern, so a pattern that
    backtracks without end can't hold up the thread that runs it.

    ECMAScript-like syntax (groups, classes, quantifiers, lazy and possessive
    repeats, look-around, back references, \\uHHHH), matched over the texts'
    characters. A pattern longer than maxPatternLength characters, a text
    longer than maxTextLength characters and a search that needs more than
    maxMatchSteps backtracking steps or deeper than maxDepth give
    Outcome::beyondLimits. Any thread but the audio thread (it allocates);
    no shared state.
*/
namespace BoundedRegex
{

constexpr int maxPatternLength = 2000;
constexpr int maxTextLength = 1 << 20;
constexpr juce::uint32 maxMatchSteps = 1000000;
constexpr juce::uint32 maxDepth = 5000;
constexpr juce::uint32 maxNesting = 64;

enum class Outcome
{
    match,
    noMatch,
    invalidPattern,
    beyondLimits
};

struct Result
{
    Outcome outcome = Outcome::noMatch;

    /** With a match: the whole match, then each group ("" for a group that took no part). */
    juce::StringArray groups;

    /** Why the pattern didn't compile or which limit the search reached. */
    juce::String error;
};

/** The first match of the pattern anywhere in the text. */
Result findFirst (const juce::String& pattern, const juce::String& text);

} // namespace BoundedRegex

} // namespace orva
