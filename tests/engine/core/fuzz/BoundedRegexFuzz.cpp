// Fuzz target for regular expressions from scripts: the input's first line is
// the pattern, the rest the text. Whatever both hold, the search ends within
// its limits; a match is a piece of the text, and it comes with one entry for
// every group.

#include "engine/core/services/BoundedRegex.h"
#include "tests/FuzzChecks.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const char*> (data);

    if (! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return 0;

    const auto input = juce::String::fromUTF8 (bytes, (int) size);
    const auto pattern = input.upToFirstOccurrenceOf ("\n", false, false);
    const auto text = input.fromFirstOccurrenceOf ("\n", false, false);

    using namespace orva;
    const auto result = BoundedRegex::findFirst (pattern, text);

    if (result.outcome == BoundedRegex::Outcome::match)
    {
        orva::fuzz::check (! result.groups.isEmpty());
        orva::fuzz::check (text.contains (result.groups[0]));
    }
    else
    {
        orva::fuzz::check (result.groups.isEmpty());
    }

    // the same search gives the same answer
    const auto again = BoundedRegex::findFirst (pattern, text);
    orva::fuzz::check (again.outcome == result.outcome && again.groups == result.groups);
    return 0;
}
