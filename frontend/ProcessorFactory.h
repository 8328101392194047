#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

namespace orva {

class FrontendProcessor;

/** The instrument data the deliverable carries, by type: 0 audio-file pool,
    1 image pool, 2 sample-map pool, 3 MIDI-file pool, 4 factory user presets,
    6 external files, 8 module-tree preset. A new stream over the block that
    the caller owns, or null for any other type. Any thread.
*/
juce::InputStream* getEmbeddedData (int type);

/** Builds the frontend processor from the embedded instrument data, extracts
    the factory user presets (a failure is logged, and shown as overlay
    information when no other message is shown), restores the global settings and starts or
    suspends the audio by whether the samples are there. The caller owns the
    result. The program passes its device manager and player; the plug-in
    passes neither. Message thread (the host's thread in the plug-in).
*/
FrontendProcessor* createProcessorFromEmbeddedData (juce::AudioDeviceManager* deviceManager = nullptr,
                                                    juce::AudioProcessorPlayer* player = nullptr);

} // namespace orva
