#pragma once

#include "engine/codec/BlockDecoder.h"
#include "engine/codec/CodecFileHeader.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace zorc {

/** What every codec reader keeps to decode: the stream it decodes from, the block
    decoder, the file header and the target sample type. Shared with subsection
    readers through a pointer; used by one thread at a time.
*/
struct DecodingState
{
    /** Re-reads nothing; points the decoder at the header's block offsets. */
    void prepare (juce::InputStream* streamToUse, bool addHeaderSizeToOffsets, int64_t extraOffset = 0) noexcept;

    /** Decodes into the buffer from the stream; clears what the file cannot give. */
    int decode (SampleBuffer& buffer, int64_t startSample, int numSamples);

    juce::InputStream* stream = nullptr;
    BlockDecoder decoder;
    CodecFileHeader header;
    bool targetIsFloat = true;
    bool addHeaderSize = true;
};

/** Plain interleaved 16-bit sample bytes (the raw layout) to float or 16-bit destination channels. */
void convertRawFrames (const uint8_t* source, int numFileChannels, int numFrames,
                       void* const* destination, int numDestChannels, int destOffset, bool toFloat) noexcept;

/** Reads raw-layout frames from a stream in 5760-byte chunks, zero where the stream ends. */
void readRawFrames (juce::InputStream& input, int numFileChannels, int64_t startFrame, int numFrames,
                    void* const* destination, int numDestChannels, int destOffset, bool toFloat);

/** The stream reader of codec and monolith files. It owns its stream; decoding
    continues without seeking when reads follow each other. Float output unless
    setTargetIsFloat (false) asks for 16-bit, in which case the destination arrays
    are taken as 16-bit sample arrays.

    One thread at a time (the thread that opened it or the sample loading thread).
*/
class OrvaLosslessAudioFormatReader : public juce::AudioFormatReader
{
public:
    /** Reads the header; a null stream or a bad header gives a reader of length 0 and no channels. */
    explicit OrvaLosslessAudioFormatReader (juce::InputStream* input);
    ~OrvaLosslessAudioFormatReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Float output, or 16-bit samples into destination arrays taken as 16-bit arrays. */
    void setTargetIsFloat (bool shouldBeFloat) noexcept { state.targetIsFloat = shouldBeFloat; }

    bool isRawLayout() const noexcept { return isRaw; }
    DecodingState& getDecodingState() noexcept { return state; }
    const CodecFileHeader& getHeader() const noexcept { return state.header; }

private:
    DecodingState state;
    bool isRaw = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaLosslessAudioFormatReader)
};

/** Shared body of the compressed readSamples of the stream and the memory-mapped reader. */
void decodeIntoChannels (DecodingState& state, int numFileChannels, int* const* destChannels, int numDestChannels,
                         int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples);

/** Clears numSamples destination samples of the target type (4 bytes for float, 2 for 16-bit). */
void clearDestination (int* const* destChannels, int numDestChannels, int offset, int numSamples, bool isFloat) noexcept;

} // namespace zorc
