#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orva {

/** An object whose complete state can be written to a value tree and read
    back from one. Export and restore run on the thread that loads presets or
    states (the message thread, or the sample-loading thread while the audio
    is suspended).
*/
class RestorableObject
{
public:
    virtual ~RestorableObject() = default;

    /** Writes the whole state into a new value tree. */
    virtual juce::ValueTree exportAsValueTree() const = 0;

    /** Reads the state back from a tree written by exportAsValueTree(). */
    virtual void restoreFromValueTree (const juce::ValueTree& v) = 0;
};

} // namespace orva
