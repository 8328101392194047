#pragma once

#include <juce_core/juce_core.h>

namespace orva {

/** A sample played from its preloaded start and streamed from disk.
    So far only its loading error lives here.
*/
class StreamingSamplerSound
{
public:
    /** Thrown by the sample loading code and caught by the sound pool and the sampler. */
    struct LoadingError
    {
        LoadingError (const juce::String& file, const juce::String& description)
            : fileName (file), errorDescription (description)
        {
        }

        juce::String fileName;
        juce::String errorDescription;
    };
};

} // namespace orva
