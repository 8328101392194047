#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace zorc
{

/** The largest audio file decodeWholeFile reads, and the most samples (of all channels) it decodes. */
constexpr juce::int64 maxWholeFileBytes = (juce::int64) 64 << 20;
constexpr juce::int64 maxWholeFileSamples = (juce::int64) 1 << 24;

/** Reads the whole audio file into memory and decodes it with the framework's
    basic formats (WAV, AIFF, FLAC, Ogg Vorbis); speed receives the decoding
    speed as a real-time factor, which also goes to the current logger as
    "PCM Decoding Performance: " + factor + "x realtime".

    Throws a juce::String: "File " + full path + " does not exist", or
    "File " + file name + " can not be opened" (no reader, more than 64
    channels, a read that fails) or " is too large" (past the limits above).
    For tools and tests on the calling thread; not for the audio thread.
*/
juce::AudioSampleBuffer decodeWholeFile (const juce::File& file, double& speed);

} // namespace zorc
