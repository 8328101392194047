#pragma once

#include <memory>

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

/** The most steps all the searches of one Search take together. */
constexpr juce::uint64 maxSearchSteps = (juce::uint64) maxMatchSteps * 16;

/** One pattern compiled once and looked for in many texts (the names of every
    sound of a sampler), each text within the limits of findFirst() and all of
    them together within maxSearchSteps: a pattern that costs a little on each
    of many texts ends like one that costs much on one. Every step the matcher
    takes through the pattern counts. One thread at a time.
*/
class Search
{
public:
    explicit Search (const juce::String& pattern);
    ~Search();

    /** invalidPattern (with the reason in getError()) when the pattern didn't
        compile, else noMatch until a search reaches a limit. */
    Outcome getStatus() const noexcept { return status; }
    const juce::String& getError() const noexcept { return error; }

    /** Whether the pattern is found anywhere in the text: match or noMatch;
        beyondLimits (this search and every later one) once a limit is
        reached; invalidPattern when the pattern didn't compile. */
    Outcome findIn (const juce::String& text);

    /** The steps taken so far. */
    juce::uint64 getStepsTaken() const noexcept { return steps; }

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled;
    Outcome status = Outcome::noMatch;
    juce::String error;
    juce::uint64 steps = 0;

    JUCE_DECLARE_NON_COPYABLE (Search)
};

} // namespace BoundedRegex

} // namespace orva
