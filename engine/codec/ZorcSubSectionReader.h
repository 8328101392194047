#pragma once

#include "engine/codec/ZorcMemoryMappedAudioFormatReader.h"

namespace zorc {

/** Presents one sample of a monolith file as a file of its own: positions are
    counted from the sample's start and reads are cut at its length. The parent
    (memory-mapped or stream reader) is not owned and must outlive it.

    One thread at a time, and not at the same time as other readers over the same parent.
*/
class ZorcSubSectionReader : public juce::AudioFormatReader
{
public:
    ZorcSubSectionReader (juce::AudioFormatReader* parent, juce::int64 startSample, juce::int64 length);
    ~ZorcSubSectionReader() override;

    /** Clears past the subsection's end, then forwards with parent positions. */
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    void readMaxLevels (juce::int64 startSample, juce::int64 numSamples,
                        juce::Range<float>* results, int numChannelsToRead) override;

    /** The sampler's 16-bit path into a 16-bit SampleBuffer; startSample counts from
        the subsection start and may be negative (leading silence). Sample loading thread.
    */
    bool readIntoSampleBuffer (SampleBuffer& buffer, int startOffsetInBuffer, juce::int64 startSample, int numSamples);

    juce::int64 getStartSample() const noexcept { return start; }

private:
    ZorcMemoryMappedAudioFormatReader* mappedParent = nullptr;
    OrvaLosslessAudioFormatReader* streamParent = nullptr;
    DecodingState* state = nullptr;
    bool isRaw = false;
    juce::int64 start = 0;
    juce::int64 length = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZorcSubSectionReader)
};

} // namespace zorc
