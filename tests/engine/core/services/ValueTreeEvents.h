#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <initializer_list>
#include <vector>

// What the value-tree watcher tests record: reports as short texts.
namespace orva::test {

using Events = std::vector<juce::String>;

/** A value as text; "void" for the void value. */
inline juce::String text (const juce::var& v)
{
    return v.isVoid() ? "void" : v.toString();
}

/** "+Type" for an added child, "-Type" for a removed one. */
inline juce::String childEvent (const juce::ValueTree& child, bool added)
{
    return (added ? "+" : "-") + child.getType().toString();
}

/** A tree with children of the given types. */
inline juce::ValueTree withChildren (const char* type, std::initializer_list<const char*> children)
{
    juce::ValueTree t (type);

    for (auto* c : children)
        t.appendChild (juce::ValueTree (c), nullptr);

    return t;
}

} // namespace orva::test
