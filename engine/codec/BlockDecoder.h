#pragma once

#include "engine/codec/BitCompressors.h"
#include "engine/codec/DecodeKernels.h"
#include "engine/codec/SampleBuffer.h"

#include <juce_core/juce_core.h>
#include <cstdint>

namespace zorc {

class CodecFileHeader;

/** Reads the data area of a codec file back into a SampleBuffer, sequentially
    from a block start, dropping the samples before the requested start.

    Damaged data never reads or writes out of bounds: a cycle with an unknown
    width, a count that overruns its 4096-sample block or a truncated payload turns
    the rest of that block into silence and decoding goes on at the next block's
    offset; destination samples that nothing could be decoded for are cleared.

    Lives in one reader and is used by one thread at a time (the sample loading
    thread while streaming); decode() allocates nothing.
*/
class BlockDecoder
{
public:
    static constexpr int blockSize = 4096;
    static constexpr int readBufferSize = 8192;

    BlockDecoder();

    /** Zeroes the buffers and the position and takes the file's version byte. */
    void setup (uint8_t version) noexcept;

    /** Where the blocks lie: stream position of block i = offset i + positionOffset. */
    void setBlockLayout (const CodecFileHeader* header, int64_t positionOffset) noexcept;

    /** Positions the stream at the block holding startSample unless a sequential read continues there. */
    void seek (juce::InputStream& input, int64_t startSample);

    /** Decodes numSamples (< 0: the buffer's length) from startSample; returns the samples read from the file. */
    int decode (SampleBuffer& buffer, bool isStereo, juce::InputStream& input, int64_t startSample, int numSamples);

    int64_t getDecodedPosition() const noexcept { return decodedPosition; }

    /** The instruction set level of the inner loops: the best the processor runs
        unless set (tests compare the levels). Not while decoding. */
    void setKernelLevel (DecodeKernels::Level level) noexcept { kernels = &DecodeKernels::get (level); }
    DecodeKernels::Level getKernelLevel() const noexcept { return kernels->level; }

private:
    enum class Status { ok, damaged, exhausted };

    struct Source;

    Status decodeBlock (Source& source, SampleBuffer& buffer, int channel);
    void emit (SampleBuffer& buffer, const int16_t* samples, int channel, int n) noexcept;
    void resyncAfterDamage (Source& source);

    BitCompressorTable table;
    const DecodeKernels* kernels;

    juce::HeapBlock<int16_t> templateBuffer, workBuffer, anchorBuffer, errorBuffer;
    juce::HeapBlock<uint8_t> readBuffer;

    const CodecFileHeader* layout = nullptr;
    int64_t layoutOffset = 0;

    int64_t decodedPosition = 0;
    uint8_t version = 3;

    int64_t skip[2] {};
    int written[2] {};
    uint16_t decodedInBlock = 0;
    int64_t samplesRead = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlockDecoder)
};

} // namespace zorc
