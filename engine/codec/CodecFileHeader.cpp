/*
 * Fills, checks and stores the header record of a codec file and turns sample positions into byte
 * offsets through its block table. A record gets its content either from read, which refuses bad
 * input step by step, or from the version-3 constructor, whose zeroed offsets the caller fills in
 * before write. The two packed bytes stay as stored and the getters unpack them on each call,
 * except for raw records, whose format follows from the version alone.
 */
#include "engine/codec/CodecFileHeader.h"

#include <chrono>
#include <random>

namespace zorc {

namespace {

// For a 16-bit input both factors are at most 255, so the product fits the upper half: 0x1234
// gives 0x12 * 0x34 = 0x03A8, making the check word 0x03A81234.
uint32_t checkHalf (uint32_t low) noexcept
{
    return ((low >> 8) * (low & 0xFFu)) & 0xFFFFu;
}

uint8_t readByte (juce::InputStream& in) noexcept
{
    // Stays 0 when the stream has ended; a missing format byte then means 0 channels, which read
    // refuses.
    uint8_t b = 0;
    in.read (&b, 1);
    return b;
}

uint32_t readUint32 (juce::InputStream& in) noexcept
{
    uint8_t b[4] = {};
    in.read (b, 4);
    return juce::ByteOrder::littleEndianInt (b);
}

} // namespace

uint32_t makeCheckWord()
{
    // One generator per thread, so no lock is needed.
    static thread_local std::minstd_rand rng ((unsigned) std::chrono::high_resolution_clock::now().time_since_epoch().count());
    return makeCheckWord (rng);
}

uint32_t makeCheckWord (std::minstd_rand& source)
{
    std::uniform_int_distribution<uint32_t> dist (2, 65534);
    const auto v = dist (source);
    return v | (checkHalf (v) << 16);
}

bool isValidCheckWord (uint32_t word) noexcept
{
    // Zero needs its own test because its halves match: checkHalf (0) is 0.
    return word != 0 && (word >> 16) == checkHalf (word & 0xFFFFu);
}

uint8_t getSampleRateIndex (double sampleRate) noexcept
{
    if (sampleRate == 48000.0) return 1;
    if (sampleRate == 88200.0) return 2;
    if (sampleRate == 96000.0) return 3;
    return 0;
}

CodecFileHeader::CodecFileHeader (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (in.openedOk())
        read (in);
}

CodecFileHeader::CodecFileHeader (juce::InputStream* input)
{
    if (input != nullptr)
        read (*input);
}

// Stereo, 24 bit, 48000 Hz with flagC off packs to 8 + 2 + 64 = 0x4A. The table has at least one
// entry, so its pointer is never null here.
CodecFileHeader::CodecFileHeader (bool flagA, uint8_t valueB, uint8_t numChannels, bool is24Bit,
                                  double sampleRate, bool flagC, uint32_t numBlocks)
    : version (3),
      compressionByte ((uint8_t) ((flagA ? 0x80 : 0) | (valueB & 0x0F))),
      formatByte ((uint8_t) (((numChannels << 2) & 0x3C) | (is24Bit ? 2 : 0) | (getSampleRateIndex (sampleRate) << 6) | (flagC ? 1 : 0))),
      blockCount (numBlocks),
      blockOffsets (new uint32_t[numBlocks > 0 ? numBlocks : 1]()),
      headerValid (true),
      headerSize (getHeaderSizeForBlocks (numBlocks))
{
}

// Leaves version and isRaw as they are. The count is cleared along with the table, so offset
// lookups return 0 before they reach the null pointer.
void CodecFileHeader::makeInvalid() noexcept
{
    compressionByte = 0;
    formatByte = 0;
    blockCount = 0;
    blockOffsets.reset();
    headerValid = false;
    headerSize = 0;
}

void CodecFileHeader::read (juce::InputStream& input)
{
    makeInvalid();
    isRaw = false;

    if (input.read (&version, 1) != 1)
    {
        version = 0;
        return;
    }

    if (version < 2)
    {
        isRaw = true;
        headerValid = true;
        headerSize = (uint32_t) input.getPosition();
        return;
    }

    if (version > 3 || ! isValidCheckWord (readUint32 (input)))
        return;

    compressionByte = readByte (input);
    formatByte = readByte (input);
    const auto count = readUint32 (input);

    const auto channels = (formatByte >> 2) & 0x0F;
    const auto total = input.getTotalLength();
    // A stream of unknown length passes the size test below with any allowed count; the table read
    // then catches a short one.
    const auto remaining = total >= 0 ? total - input.getPosition() : (int64_t) 4 * maxNumBlocks;

    // a damaged count must not turn into a huge allocation or a header that the file cannot hold
    if ((channels != 1 && channels != 2) || count > maxNumBlocks || (int64_t) count * 4 > remaining)
    {
        makeInvalid();
        return;
    }

    blockCount = count;

    // the read below writes every offset: only an empty table's one entry is set here
    blockOffsets.reset (count > 0 ? new uint32_t[count] : new uint32_t[1]());

    // one read for the whole table: the stream may be an unbuffered file
    if (count > 0)
    {
        // Cannot overflow: maxNumBlocks entries take 4 MiB.
        const auto bytes = (int) (count * 4);

        if (input.read (blockOffsets.get(), bytes) != bytes)
        {
            makeInvalid();
            return;
        }

        for (uint32_t i = 0; i < count; ++i)
            blockOffsets[i] = juce::ByteOrder::swapIfBigEndian (blockOffsets[i]);
    }

    headerValid = true;
    // This is a stream position, not a length: a two-block header read from position 100 gives
    // 119, so offsets plus headerSize are positions in the stream.
    headerSize = (uint32_t) input.getPosition();
}

bool CodecFileHeader::write (juce::OutputStream& output) const
{
    return write (output, makeCheckWord());
}

bool CodecFileHeader::write (juce::OutputStream& output, uint32_t checkWord) const
{
    output.writeByte ((char) version);

    if (version < 2)
        return true;

    output.writeInt ((int) checkWord);
    output.writeByte ((char) compressionByte);
    output.writeByte ((char) formatByte);
    output.writeInt ((int) blockCount);

    for (uint32_t i = 0; i < blockCount; ++i)
        if (! output.writeInt ((int) blockOffsets[i]))
            return false;

    return true;
}

double CodecFileHeader::getSampleRate() const noexcept
{
    if (isRaw)
        return 44100.0;

    static constexpr double rates[4] = { 44100.0, 48000.0, 88200.0, 96000.0 };
    return rates[(formatByte >> 6) & 3];
}

int CodecFileHeader::getBitsPerSample() const noexcept
{
    if (isRaw)
        return 16;

    return (formatByte & 2) != 0 ? 24 : 16;
}

int CodecFileHeader::getNumChannels() const noexcept
{
    if (isRaw)
        return version == 0 ? 2 : 1;

    return (formatByte >> 2) & 0x0F;
}

int64_t CodecFileHeader::getOffsetForReadPosition (int64_t sampleIndex, bool addHeaderSize) const noexcept
{
    // Blocks span 4096 samples, so sample 5000 lies in block 1.
    const auto block = sampleIndex >> 12;

    if (block < 0 || block >= (int64_t) blockCount)
        return 0;

    return (int64_t) blockOffsets[(size_t) block] + (addHeaderSize ? (int64_t) headerSize : 0);
}

int64_t CodecFileHeader::getOffsetOfNextBlock (int64_t sampleIndex) const noexcept
{
    const auto next = (sampleIndex >> 12) + 1;

    if (next < 0 || next >= (int64_t) blockCount)
        return 0;

    return (int64_t) blockOffsets[(size_t) next] + (int64_t) headerSize;
}

} // namespace zorc
