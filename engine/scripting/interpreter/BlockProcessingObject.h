#pragma once

#include <juce_core/juce_core.h>

namespace orva
{

/** An object that the shift operators hand data to: "object << data" and
    "object >> data" process the data (a buffer or an array of buffers) in
    place and give the object. */
class BlockProcessingObject
{
public:
    virtual ~BlockProcessingObject() = default;

    /** Fails with a thrown text, as a script method does. */
    virtual void processScriptData (const juce::var& data) = 0;
};

} // namespace orva
