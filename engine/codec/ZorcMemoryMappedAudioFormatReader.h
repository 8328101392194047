#pragma once

#include "engine/codec/OrvaLosslessAudioFormatReader.h"

namespace zorc {

/** A memory-mapped codec reader: the sampler maps each monolith file once, whole,
    and every streaming voice decodes straight from the mapped bytes. A compressed
    file maps its data area (header skipped), a raw one its frames.

    One thread at a time; reads before a mapping, or outside it, return false.
*/
class ZorcMemoryMappedAudioFormatReader : public juce::MemoryMappedAudioFormatReader
{
public:
    /** Takes the format details of the stream reader (which the caller deletes) and reads the header again from the file. */
    ZorcMemoryMappedAudioFormatReader (const juce::File& file, const OrvaLosslessAudioFormatReader& details);
    ~ZorcMemoryMappedAudioFormatReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** A compressed file maps its whole data area whatever the range; replaces an earlier mapping. */
    bool mapSectionOfFile (juce::Range<juce::int64> samplesToMap) override;

    /** Always 0 for every channel. */
    void getSample (juce::int64 sampleIndex, float* result) const noexcept override;

    void setTargetIsFloat (bool shouldBeFloat) noexcept { state.targetIsFloat = shouldBeFloat; }

    bool isRawLayout() const noexcept { return isRaw; }
    DecodingState& getDecodingState() noexcept { return state; }

    /** Raw layout: the mapped bytes of a frame, or nullptr outside the mapping. */
    const uint8_t* getRawFramePointer (juce::int64 frame, int numFrames) const noexcept;

private:
    std::unique_ptr<juce::MemoryInputStream> mappedStream;
    DecodingState state;
    bool isRaw = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZorcMemoryMappedAudioFormatReader)
};

} // namespace zorc
