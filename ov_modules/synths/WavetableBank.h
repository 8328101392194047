#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orva {

/** Reading wavetable bank files (".owt"): a value tree in the framework's
    binary stream form, one child per sound.

    The bytes come from outside, so the reader walks them itself with every
    count bounded by the bytes that are left: a damaged file gives an invalid
    tree, never a huge allocation or a read past the end. Any thread.
*/
struct WavetableBank
{
    /** Files larger than this are not read. */
    static constexpr juce::int64 maxFileSize = 64 * 1024 * 1024;

    /** Deeper trees are refused (a bank needs two levels). */
    static constexpr int maxDepth = 8;

    /** The tree stored in the bytes, or an invalid tree when they don't hold one. */
    static juce::ValueTree readTree (const void* data, size_t numBytes);

    /** readTree() of the file's content; invalid when the file can't be read or is too large. */
    static juce::ValueTree readFile (const juce::File& file);
};

} // namespace orva
