#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orva {

/** Reading wavetable bank files (".owt"): a value tree in the framework's
    binary stream form, one child per sound.

    The bytes come from outside, so they are read within limits
    (BoundedParsing): a damaged file gives an invalid tree, never a huge
    allocation or a read past the end. Any thread.
*/
struct WavetableBank
{
    /** Files larger than this are not read. */
    static constexpr juce::int64 maxFileSize = 64 * 1024 * 1024;

    /** Deeper trees are refused (a bank needs two levels). */
    static constexpr int maxDepth = 8;

    /** The tree stored in the bytes, or an invalid tree (with the reason in
        error, when given) when they don't hold one. */
    static juce::ValueTree readTree (const void* data, size_t numBytes, juce::String* error = nullptr);

    /** readTree() of the file's content; invalid when the file is missing,
        and invalid with the reason logged when it can't be read, is too large
        or is damaged. */
    static juce::ValueTree readFile (const juce::File& file);
};

} // namespace orva
