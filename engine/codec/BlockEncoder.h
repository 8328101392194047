#pragma once

#include "engine/codec/BitCompressors.h"
#include "engine/codec/CodecFileHeader.h"

#include <juce_core/juce_core.h>
#include <cstdint>

namespace zorc {

/** Settings of the block encoder. Every configuration of the engine uses the values below. */
struct EncoderOptions
{
    bool useCompression = true;
    int16_t fixedCycleLength = 1024;
    uint8_t normalisationMode = 0;
    uint8_t normalisationThreshold = 4;
    int32_t blockBitRateThreshold = 4;
    bool useDiffEncoding = true;
};

/** Turns float audio of one or two channels into the data area of a codec file:
    blocks of 4096 frames, each channel block as cycles of 1024 samples packed at
    the smallest width, plain or as diff cycles (every fourth sample plus the
    errors of an interpolation between them).

    Owned by one writer and driven by one thread; it keeps the running byte count
    and the number of recorded blocks across writes.
*/
class BlockEncoder
{
public:
    static constexpr int blockSize = 4096;
    static constexpr int cycleLength = 1024;

    BlockEncoder();

    void setOptions (const EncoderOptions& newOptions) noexcept { options = newOptions; }

    /** Encodes numFrames frames. Every block start (bytes written so far) goes to
        offsetTable; false when the table is full or the output refuses data.
        A write that is not a multiple of 4096 frames ends with a block padded with silence.
    */
    bool encode (const float* const* channels, int numChannels, int numFrames,
                 juce::OutputStream& output, uint32_t* offsetTable, uint32_t offsetTableSize);

    uint32_t getBytesWritten() const noexcept { return bytesWritten; }
    uint32_t getNumBlocks() const noexcept { return blockCount; }

    /** Float to 16-bit: round (clamp (x * 32767, -32767, 32767)), ties to even; NaN gives 0. */
    static int16_t toInt16 (float x) noexcept;

    /** The next check word of this encoder's sequence (the writer's header takes one). */
    uint32_t nextCheckWord() noexcept { return makeCheckWord (checkWords); }

    /** The encoder's estimate of a diff cycle's payload for n samples. */
    int estimateDiffSize (const int16_t* cycle, int n) const noexcept;

private:
    bool encodeBlock (const float* input, juce::OutputStream& output);
    bool encodeLastBlock (const float* input, int numFrames, juce::OutputStream& output);
    void writePlainCycle (const int16_t* samples, int n);
    void writeDiffCycle (const int16_t* x, int n);
    void writeCycleHeader (uint8_t h, uint16_t w);
    void writePayload (const BitCompressors::Base& packer, const int16_t* values, int n);

    BitCompressorTable table;
    EncoderOptions options;

    const int16_t* currentTemplate = nullptr;
    int templateCount = 0;
    int templateWidth = 0;

    int16_t work[blockSize] {};
    int16_t scratch[blockSize] {};
    uint8_t blockBuffer[4 * blockSize] {};
    int blockBytes = 0;

    uint32_t bytesWritten = 0;
    uint32_t blockCount = 0;

    // Every encoder draws the same sequence: the same audio gives the same bytes.
    std::minstd_rand checkWords { 0x2f6b };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlockEncoder)
};

} // namespace zorc
