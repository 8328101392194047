#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orva::fuzz {

/** Stops the fuzzer where a property of the target fails. */
inline void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

/** A tree in its binary stored form, for comparing two trees byte by byte. */
inline juce::MemoryBlock toBytes (const juce::ValueTree& v)
{
    juce::MemoryBlock mb;
    juce::MemoryOutputStream out (mb, false);
    v.writeToStream (out);
    out.flush();
    return mb;
}

} // namespace orva::fuzz
