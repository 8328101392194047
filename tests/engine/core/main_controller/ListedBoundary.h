/*
 * Stands in for a restore boundary in tests: an attribute or MPE modulator counts as exposed only
 * if the test has put it into the public lists, and the rest is refused with the reason "not
 * listed".
 */
#pragma once

#include <vector>

#include "engine/core/processors/Processor.h"
#include "engine/core/processors/RestoreBoundary.h"

namespace orva::test {

/** Exposes the attributes and MPE modulators it lists, by module id. */
struct ListedBoundary : public RestoreBoundary
{
    struct Entry
    {
        juce::String id;
        int attribute;
        juce::Range<double> range;
    };

    std::optional<juce::Range<double>> getExposedRange (Processor& p, int attributeIndex, juce::String& why) const override
    {
        for (const auto& e : attributes)
            if (e.id == p.getId() && e.attribute == attributeIndex)
                return e.range;

        why = "not listed";
        return {};
    }

    bool exposesMpeModulator (Processor& p, juce::String& why) const override
    {
        // Written for both outcomes, so it means something only when the result is false.
        why = "not listed";
        return mpeModulators.contains (p.getId());
    }

    std::vector<Entry> attributes;
    juce::StringArray mpeModulators;
};

} // namespace orva::test
