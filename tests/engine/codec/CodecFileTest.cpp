/*
 * Pins down the bytes of the file format and how a reader treats files that break its rules. Most
 * tests encode known material, check single bytes or sizes at fixed positions, and then open the
 * same bytes with a reader to compare length, channels and rate. Versions 0 and 1 are raw samples
 * behind one version byte, while version 3 has a check word, format byte, block count and offset
 * table in front of its blocks. Damaged headers are made by patching a valid file or by building a
 * short one, and they have to open as an empty reader that still clears its destination.
 */
#include "engine/codec/CodecFileHeader.h"
#include "tests/engine/codec/CodecTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zorc;

namespace {

// The stream keeps its own copy of the bytes, so the returned reader may outlive the block passed
// in.
std::unique_ptr<OrvaLosslessAudioFormatReader> readerFor (const juce::MemoryBlock& data)
{
    // Copied from pointer and size: the framework's block copy passes an empty
    // block's null data to memcpy.
    return std::make_unique<OrvaLosslessAudioFormatReader> (new juce::MemoryInputStream (data.getData(), data.getSize(), true));
}

// Takes any byte position. Fields in the header sit at odd positions such as 1, 7 and 11, so
// reading them through an aligned integer pointer would not do.
uint32_t readLE32 (const juce::MemoryBlock& b, size_t pos)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + pos);
}

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock b;

    // Appends the first byte in memory of each int, which is its low byte on a little-endian
    // machine.
    for (int v : values)
        b.append (&v, 1);

    return b;
}

} // namespace

TEST (CodecFile, HeaderOfTenThousandStereoFrames)
{
    const auto data = test::encode (test::makeMaterial (2, 10000));
    const auto* b = static_cast<const uint8_t*> (data.getData());

    EXPECT_EQ (b[0], 3);
    EXPECT_TRUE (isValidCheckWord (readLE32 (data, 1)));
    EXPECT_EQ (b[5], 0);          // compression byte
    // 0x09 is binary 1001: bit 0 is set and the channel count starts at bit 2, giving 2. The two
    // top bits hold the sample rate index, here 0.
    EXPECT_EQ (b[6], 0x09);       // 44100 Hz, two channels, 16 bits, bit 0 set
    EXPECT_EQ (readLE32 (data, 7), 3u);
    EXPECT_EQ (readLE32 (data, 11), 0u);

    juce::MemoryInputStream in (data, false);
    CodecFileHeader header (&in);
    EXPECT_TRUE (header.headerValid);
    // 11 fixed bytes and three offsets of 4 bytes each.
    EXPECT_EQ (header.headerSize, 23u);
    EXPECT_EQ (header.blockCount, 3u);

    auto reader = readerFor (data);
    EXPECT_EQ (reader->lengthInSamples, 12288);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);

    // six channel blocks, each opening with a zero normalisation word and a valid check word
    for (uint32_t block = 0; block < 3; ++block)
    {
        // Block offsets are relative to the end of the header, so its 23 bytes are added to get a
        // file position. That position is the first channel block of each block.
        const auto start = 23u + header.getBlockOffset (block);
        EXPECT_EQ (readLE32 (data, start), 0u);
        EXPECT_TRUE (isValidCheckWord (readLE32 (data, start + 4)));
    }
}

TEST (CodecFile, CheckWordRules)
{
    // Check words vary from call to call, so the range and the product rule are tested over many
    // draws.
    for (int i = 0; i < 1000; ++i)
    {
        const auto w = makeCheckWord();
        const auto v = w & 0xFFFFu;
        ASSERT_TRUE (v >= 2 && v <= 65534);
        ASSERT_TRUE (isValidCheckWord (w));
    }

    const uint32_t v = 0x1234;
    // The high half is the product of the two low bytes: 0x12 * 0x34 = 936 = 0x03A8, so the word
    // is 0x03A81234. Flipping bit 16 breaks the product and must be noticed.
    const uint32_t good = v | ((((v >> 8) * (v & 0xFF)) & 0xFFFF) << 16);
    EXPECT_TRUE (isValidCheckWord (good));
    EXPECT_FALSE (isValidCheckWord (good ^ 0x10000u));
    EXPECT_FALSE (isValidCheckWord (0));          // satisfies the product rule but is not allowed
    EXPECT_FALSE (isValidCheckWord (0x00010000)); // low half 0, high half not

    // a file whose header check word is 0 reads as empty
    auto data = test::encode (test::makeMaterial (1, 5000));
    // Bytes 1 to 4 are the check word; the rest of the file stays valid, so the check word alone
    // causes the rejection.
    std::memset (static_cast<char*> (data.getData()) + 1, 0, 4);
    auto reader = readerFor (data);
    EXPECT_EQ (reader->lengthInSamples, 0);
    EXPECT_EQ (reader->numChannels, 0u);
}

TEST (CodecFile, RawLayout)
{
    juce::MemoryBlock mono;
    // Version 1 is mono and has no header beyond this byte. No sample rate is stored, so the
    // reader reports 44100, and the length follows from the size: (2001 - 1) / 2 = 1000.
    mono.append ("\x01", 1);

    for (int i = 0; i < 1000; ++i)
    {
        const int16_t v = (int16_t) (i * 30 - 15000);
        mono.append (&v, 2);
    }

    ASSERT_EQ (mono.getSize(), 2001u);

    auto reader = readerFor (mono);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->lengthInSamples, 1000);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->bitsPerSample, 16u);

    reader->setTargetIsFloat (false);
    // The 200 samples take up just the first 100 ints, since 16-bit values are written packed. The
    // fill of -1 sets all bits, so cleared samples stand out.
    std::vector<int> dest (1100, -1);   // read past the end: the rest is cleared
    int* chans[1] = { dest.data() };
    reader->readSamples (chans, 1, 0, 900, 200);
    const auto* v16 = reinterpret_cast<const int16_t*> (dest.data());

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (v16[i], (int16_t) ((900 + i) * 30 - 15000));

    for (int i = 100; i < 200; ++i)
        ASSERT_EQ (v16[i], 0);

    // version 0 is stereo, frame f of channel c at 1 + (2f + c) * 2
    juce::MemoryBlock stereo;
    // The length is passed explicitly because the version byte is itself a zero byte.
    stereo.append ("\x00", 1);

    for (int i = 0; i < 10; ++i)
    {
        const int16_t frame[2] = { (int16_t) i, (int16_t) -i };
        stereo.append (frame, 4);
    }

    auto stereoReader = readerFor (stereo);
    EXPECT_EQ (stereoReader->numChannels, 2u);
    EXPECT_EQ (stereoReader->lengthInSamples, 10);

    juce::AudioBuffer<float> buffer (2, 10);
    stereoReader->read (&buffer, 0, 10, 0, true, true);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 7), 7 * int16ToFloatGain);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 7), -7 * int16ToFloatGain);
}

TEST (CodecFile, SampleRateIndex)
{
    struct Case { double rate; int index; double readBack; };

    // Just four rates have an index. Others are stored as index 0, so a file written at 22050 or
    // 192000 reads back as 44100.
    for (const auto& c : { Case { 44100.0, 0, 44100.0 }, Case { 48000.0, 1, 48000.0 }, Case { 88200.0, 2, 88200.0 },
                           Case { 96000.0, 3, 96000.0 }, Case { 22050.0, 0, 44100.0 }, Case { 192000.0, 0, 44100.0 } })
    {
        EXPECT_EQ (getSampleRateIndex (c.rate), c.index);
        const auto data = test::encode (test::makeMaterial (1, 100), c.rate);
        EXPECT_EQ (static_cast<const uint8_t*> (data.getData())[6] >> 6, c.index);
        EXPECT_EQ (readerFor (data)->sampleRate, c.readBack) << c.rate;
    }
}

TEST (CodecFile, BlockLayoutOfTheEncoder)
{
    // 5000 mono frames: a full block and one of 904 frames plus a zero-width cycle of 3192
    {
        const auto data = test::encode (test::makeMaterial (1, 5000));
        juce::MemoryInputStream in (data, false);
        CodecFileHeader header (&in);
        ASSERT_EQ (header.blockCount, 2u);
        EXPECT_EQ (readerFor (data)->lengthInSamples, 8192);

        // A zero-width cycle has no payload, so its three head bytes are the end of the file. The
        // count 3192 fills the block: 904 + 3192 = 4096.
        const auto* last = static_cast<const uint8_t*> (data.getData()) + data.getSize() - 3;
        EXPECT_EQ (last[0], 0x20);
        EXPECT_EQ (last[1] | (last[2] << 8), 3192);
    }

    // a silent block is four zero-width cycles: 20 bytes
    {
        const auto data = test::encode (test::Channels (1, std::vector<int16_t> (4096, 0)));
        // 15 header bytes, then 8 for the two words of the channel block and 4 * 3 for the cycle
        // heads.
        EXPECT_EQ (data.getSize(), 15u + 20u);
    }

    // full-scale noise is stored as one plain 16-bit cycle: 8203 bytes
    {
        test::Channels noise (1, std::vector<int16_t> (4096));
        std::mt19937 rng (3);

        // The remainder runs from 0 to 65534, so values lie between -32767 and 32767 and -32768
        // does not occur.
        for (auto& v : noise[0])
            v = (int16_t) ((int) (rng() % 65535) - 32767);

        const auto data = test::encode (noise);
        // 8 bytes for the words, 3 for the cycle head and 4096 * 2 of samples make 8203.
        ASSERT_EQ (data.getSize(), 15u + 8203u);
        const auto* b = static_cast<const uint8_t*> (data.getData()) + 15 + 8;
        EXPECT_EQ (b[0], 0x30);
        EXPECT_EQ (b[1] | (b[2] << 8), 4096);
    }

    // an empty write adds nothing
    {
        OrvaLosslessAudioFormat format;
        juce::MemoryBlock block;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (block, false), 44100.0, 1, 16, {}, 0));
        const float* chans[1] = { nullptr };
        float dummy = 0.0f;
        chans[0] = &dummy;
        // Passes a valid pointer with a count of 0. The file then has the 11 fixed header bytes
        // and no offset table, unlike a writer that was never written to, which leaves 0 bytes.
        writer->write (reinterpret_cast<const int**> (chans), 0);
        writer.reset();
        EXPECT_EQ (block.getSize(), 11u);
    }
}

TEST (CodecFile, DamagedHeadersReadAsEmpty)
{
    const auto valid = test::encode (test::makeMaterial (2, 9000));
    const uint32_t check = readLE32 (valid, 1);

    // Builds the 11 fixed bytes with a valid check word and no offset table, so the block count is
    // the one thing that can be wrong.
    auto withCount = [&] (uint32_t n)
    {
        auto b = bytes ({ 3 });
        b.append (&check, 4);
        b.append ("\x00\x09", 2);
        b.append (&n, 4);
        return b;
    };

    auto withFormat = [&] (int formatByte)
    {
        auto b = valid;
        static_cast<uint8_t*> (b.getData())[6] = (uint8_t) formatByte;
        return b;
    };

    auto withVersion = [&] (int version)
    {
        auto b = valid;
        static_cast<uint8_t*> (b.getData())[0] = (uint8_t) version;
        return b;
    };

    struct Case { const char* name; juce::MemoryBlock data; };

    // A count of 0xFFFFFFFF would need a table of about 16 GiB, more than 32 bits can express, and
    // 1000 would need 4000 bytes where none follow. Format 0x01 has a channel count of 0, and 0x0D
    // has 3.
    const Case cases[] = {
        { "empty", juce::MemoryBlock() },
        { "only the version", bytes ({ 3 }) },
        { "truncated check word", bytes ({ 3, 0x34, 0x12 }) },
        { "huge block count", withCount (0xFFFFFFFFu) },
        { "block count past the end", withCount (1000) },
        { "no channels", withFormat (0x01) },
        { "three channels", withFormat (0x0D) },
        { "unknown version", withVersion (7) },
    };

    for (const auto& c : cases)
    {
        auto reader = readerFor (c.data);
        EXPECT_EQ (reader->lengthInSamples, 0) << c.name;
        EXPECT_EQ (reader->numChannels, 0u) << c.name;

        // Reading gives silence: the destination is cleared, never left as it was.
        std::vector<float> dest (100, 1.0f);
        int* chans[1] = { reinterpret_cast<int*> (dest.data()) };
        // The reader has no channels, yet the call succeeds and clears the one destination it is
        // given.
        EXPECT_TRUE (reader->readSamples (chans, 1, 0, 0, 100)) << c.name;
        EXPECT_EQ (std::count (dest.begin(), dest.end(), 0.0f), 100) << c.name;
    }
}
