#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <random>

namespace zorc {

/** A check word: a random low half v (2..65534) and ((v >> 8) * (v & 0xFF)) mod 65536 above it. Any thread. */
uint32_t makeCheckWord();

/** A check word drawn from the given generator: a writer that owns its generator
    writes the same bytes for the same audio every time. */
uint32_t makeCheckWord (std::minstd_rand& source);

/** True when the word is non-zero and its high half matches its low half. */
bool isValidCheckWord (uint32_t word) noexcept;

/** 44100 -> 0, 48000 -> 1, 88200 -> 2, 96000 -> 3, anything else -> 0. */
uint8_t getSampleRateIndex (double sampleRate) noexcept;

/** The header of a codec or monolith file: version, check word, compression and
    format bytes, block count and the offset of every block from the end of the
    header. Versions 0 and 1 are the raw layout (one byte, then plain samples).

    Reading never trusts the file: an invalid check word, a version above 3, a
    channel count other than 1 or 2, or a block count that the stream cannot hold
    leaves an empty, invalid record. One thread at a time.
*/
class CodecFileHeader
{
public:
    /** Largest block count a header may carry: the writer's offset table size. */
    static constexpr uint32_t maxNumBlocks = 1u << 20;

    /** Header size of a compressed file with N blocks. */
    static constexpr uint32_t getHeaderSizeForBlocks (uint32_t numBlocks) noexcept { return 11u + 4u * numBlocks; }

    /** An empty, invalid record. */
    CodecFileHeader() = default;

    /** Reads the header from a file (opened and closed here). */
    explicit CodecFileHeader (const juce::File& file);

    /** Reads the header from the stream's current position; a null stream leaves an empty record. */
    explicit CodecFileHeader (juce::InputStream* input);

    /** A version-3 header for writing, with zeroed offsets. */
    CodecFileHeader (bool flagA, uint8_t valueB, uint8_t numChannels, bool is24Bit,
                     double sampleRate, bool flagC, uint32_t numBlocks);

    CodecFileHeader (CodecFileHeader&&) noexcept = default;
    CodecFileHeader& operator= (CodecFileHeader&&) noexcept = default;

    /** Reads from the stream's current position; see the class comment. */
    void read (juce::InputStream& input);

    /** Writes the header with a fresh check word; false when an offset could not be written. */
    bool write (juce::OutputStream& output) const;

    /** Writes the header with the given check word; false when an offset could not be written. */
    bool write (juce::OutputStream& output, uint32_t checkWord) const;

    double getSampleRate() const noexcept;
    int getBitsPerSample() const noexcept;
    int getNumChannels() const noexcept;

    /** Offset of the block holding the sample (plus the header size when asked); 0 past the last block. */
    int64_t getOffsetForReadPosition (int64_t sampleIndex, bool addHeaderSize) const noexcept;

    /** Offset plus header size of the block after the one holding the sample; 0 when there is none. */
    int64_t getOffsetOfNextBlock (int64_t sampleIndex) const noexcept;

    /** Offset of block i from the end of the header, 0 past the end. */
    uint32_t getBlockOffset (uint32_t blockIndex) const noexcept
    {
        return blockIndex < blockCount ? blockOffsets[blockIndex] : 0u;
    }

    uint32_t* getBlockOffsets() noexcept { return blockOffsets.get(); }

    uint8_t version = 0;
    uint8_t compressionByte = 0;
    uint8_t formatByte = 0;
    uint32_t blockCount = 0;
    std::unique_ptr<uint32_t[]> blockOffsets;
    bool headerValid = false;
    bool isRaw = false;
    uint32_t headerSize = 0;

private:
    void makeInvalid() noexcept;

    JUCE_DECLARE_NON_COPYABLE (CodecFileHeader)
};

} // namespace zorc
