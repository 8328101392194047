/*
 * Turns bank bytes, from memory or a file, into a value tree under limits on size and depth;
 * failures come back as an invalid tree.
 */
#include "engine/modules/synths/WavetableBank.h"

#include "engine/core/services/BoundedParsing.h"

namespace orva {

juce::ValueTree WavetableBank::readTree (const void* data, size_t numBytes, juce::String* error)
{
    auto result = BoundedParsing::readValueTree (data, numBytes, { (size_t) maxFileSize, maxDepth });

    if (error != nullptr)
        *error = result.error;

    return result.tree;
}

juce::ValueTree WavetableBank::readFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    juce::String error;
    juce::ValueTree tree;

    // The size is tested before the load, so that an oversized file never gets into memory; one of
    // exactly the limit still passes.
    if (file.getSize() > maxFileSize)
        error = "it is larger than " + BoundedParsing::describeSize ((size_t) maxFileSize);
    else
    {
        juce::MemoryBlock mb;

        if (! file.loadFileAsData (mb))
            error = "it can't be read";
        else
            tree = readTree (mb.getData(), mb.getSize(), &error);
    }

    if (! tree.isValid())
        juce::Logger::writeToLog ("The wavetable bank " + file.getFullPathName().quoted() + " was not loaded: " + error);

    return tree;
}

} // namespace orva
