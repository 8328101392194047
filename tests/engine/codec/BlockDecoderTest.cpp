/*
 * Checks the decoder against files made in two ways: real encodings of generated material, and
 * mono files put together byte by byte so that a single cycle can be malformed or carry chosen
 * normalisation shifts. The helpers stack up in that order: cycle bytes go into a channel block,
 * channel blocks go behind a header with an offset table, and the result is decoded through the
 * reader. Some tests go below the reader and drive its decoding state directly, where a seek has
 * to come before the decode. Destinations are mostly prefilled or compared sample by sample, so
 * untouched memory does not pass for silence.
 */
#include "engine/codec/BlockDecoder.h"
#include "tests/engine/codec/CodecTestHelpers.h"

#include <gtest/gtest.h>

using namespace zorc;

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first. Negative values keep their two's complement bits: -2048 is 0xF800 and is stored
// as 00 F8.
void put16 (Bytes& b, int v) { b.push_back ((uint8_t) (v & 0xFF)); b.push_back ((uint8_t) ((v >> 8) & 0xFF)); }
void put32 (Bytes& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back ((uint8_t) (v >> (8 * i))); }

/** A channel block: normalisation word, check word and the given cycle bytes. */
Bytes channelBlock (const Bytes& cycles, uint32_t normalisation = 0)
{
    Bytes b;
    put32 (b, normalisation);
    put32 (b, makeCheckWord());
    b.insert (b.end(), cycles.begin(), cycles.end());
    return b;
}

/** One plain 16-bit cycle of 4096 samples: value = base + i. */
Bytes rampCycle (int base)
{
    // The low five bits of the head byte are the bit width, so 0x30 gives 0x10 = 16 bits. The two
    // top bits are clear, which marks a plain cycle and makes the following word a sample count.
    Bytes b { 0x30 };
    put16 (b, 4096);

    for (int i = 0; i < 4096; ++i)
        put16 (b, (int16_t) (base + i));

    return b;
}

/** A version-3 mono file of the given channel blocks. */
juce::MemoryBlock monoFile (const std::vector<Bytes>& blocks)
{
    // The block count given here also fixes the size of the offset table, so it has to be known
    // before the offsets are filled in and the header is written.
    CodecFileHeader header (false, 0, 1, false, 44100.0, true, (uint32_t) blocks.size());
    uint32_t offset = 0;

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        // Offsets count from the end of the header, so the first block is at 0 and each later one
        // starts where the sizes before it add up.
        header.getBlockOffsets()[i] = offset;
        offset += (uint32_t) blocks[i].size();
    }

    juce::MemoryBlock data;
    juce::MemoryOutputStream out (data, false);
    header.write (out);

    for (auto& b : blocks)
        out.write (b.data(), b.size());

    // The stream grows the block in larger steps than it writes. The flush trims it to the bytes
    // written; the stream's destructor would do so too late, after the return value has been made.
    out.flush();
    return data;
}

std::vector<int16_t> decodeAll16 (const juce::MemoryBlock& data)
{
    OrvaLosslessAudioFormatReader reader (new juce::MemoryInputStream (data, false));
    reader.setTargetIsFloat (false);
    // The 0x5555 fill differs from silence, so a block the decoder skipped without clearing shows
    // up in a comparison with 0. The eight extra samples are slack and are cut off again below.
    std::vector<int16_t> out ((size_t) reader.lengthInSamples + 8, (int16_t) 0x5555);
    // With the float target off, the reader writes packed 16-bit samples through these int
    // pointers, so the buffer is sized in int16_t and not in int.
    int* chans[1] = { reinterpret_cast<int*> (out.data()) };
    reader.readSamples (chans, 1, 0, 0, (int) reader.lengthInSamples);
    out.resize ((size_t) reader.lengthInSamples);
    return out;
}

} // namespace

TEST (BlockDecoder, RoundTripMonoAndStereoFloatAndInt16)
{
    for (int numChannels : { 1, 2 })
    {
        // The lengths cover part of a block, exactly one block, and several blocks with a partly
        // filled last one.
        for (int numFrames : { 1, 1000, 4096, 10000, 40000 })
        {
            const auto material = test::makeMaterial (numChannels, numFrames, (unsigned) numFrames);
            const auto data = test::encode (material);

            OrvaLosslessAudioFormatReader reader (new juce::MemoryInputStream (data, false));
            ASSERT_EQ (reader.numChannels, (unsigned) numChannels);
            // The length is rounded up to whole blocks of 4096: 10000 frames give 14095 / 4096 = 3
            // blocks, so 12288 samples.
            ASSERT_EQ (reader.lengthInSamples, (numFrames + 4095) / 4096 * 4096);

            // 16-bit, the sampler's path
            reader.setTargetIsFloat (false);
            test::Channels out ((size_t) numChannels, std::vector<int16_t> ((size_t) numFrames));
            int* chans16[2] = { reinterpret_cast<int*> (out[0].data()), numChannels > 1 ? reinterpret_cast<int*> (out[1].data()) : nullptr };
            reader.readSamples (chans16, numChannels, 0, 0, numFrames);
            EXPECT_EQ (out, material) << numChannels << " channels, " << numFrames << " frames";

            // float, through the framework's read
            reader.setTargetIsFloat (true);
            juce::AudioBuffer<float> buffer (numChannels, numFrames);
            reader.read (&buffer, 0, numFrames, 0, true, true);

            // Compared without a tolerance: the reader has to scale by the very same factor as the
            // expectation.
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < numFrames; ++i)
                    ASSERT_EQ (buffer.getSample (c, i), material[(size_t) c][(size_t) i] * int16ToFloatGain);
        }
    }
}

TEST (BlockDecoder, WritesAreSplitIntoBlocksWithOffsets)
{
    const auto material = test::makeMaterial (1, 9192);
    const auto data = test::encode (material, 44100.0, 4096);   // writes of 4096, 4096 and 1000

    juce::MemoryInputStream in (data, false);
    CodecFileHeader header (&in);
    ASSERT_EQ (header.blockCount, 3u);

    // The expected offsets come from encoding the prefixes alone. A one-block file has 11 + 4 = 15
    // header bytes and a two-block file 11 + 8 = 19, so the size minus the header is where the
    // next block begins.
    const auto first = test::encode (test::Channels { std::vector<int16_t> (material[0].begin(), material[0].begin() + 4096) });
    const auto two = test::encode (test::Channels { std::vector<int16_t> (material[0].begin(), material[0].begin() + 8192) });
    EXPECT_EQ (header.getBlockOffset (0), 0u);
    EXPECT_EQ (header.getBlockOffset (1), (uint32_t) first.getSize() - 15u);
    EXPECT_EQ (header.getBlockOffset (2), (uint32_t) two.getSize() - 19u);

    const auto decoded = decodeAll16 (data);
    // The last write of 1000 is padded to a full block, so 12288 samples come back and just the
    // first 9192 belong to the material.
    EXPECT_EQ (std::vector<int16_t> (decoded.begin(), decoded.begin() + 9192), material[0]);
}

TEST (BlockDecoder, ShortDestinationAndSkippedStart)
{
    const auto material = test::makeMaterial (1, 9000);
    const auto data = test::encode (material);

    OrvaLosslessAudioFormatReader reader (new juce::MemoryInputStream (data, false));
    auto& state = reader.getDecodingState();

    // 100 samples from 5000: seek to block 1, skip 904
    std::vector<int16_t> out (100);
    SampleBuffer view (out.data(), nullptr, 1, 100);
    // A seek lands on a block start: 5000 / 4096 is block 1, hence position 4096. The decode call
    // gets 5000 again, because the gap of 904 samples is what it has to drop.
    state.decoder.seek (*state.stream, 5000);
    EXPECT_EQ (state.decoder.getDecodedPosition(), 4096);
    state.decoder.decode (view, false, *state.stream, 5000, 100);
    EXPECT_EQ (out, std::vector<int16_t> (material[0].begin() + 5000, material[0].begin() + 5100));

    // a destination shorter than the request: filled, then one more block finds no room
    std::vector<int16_t> small (100);
    SampleBuffer smallView (small.data(), nullptr, 1, 100);
    state.decoder.seek (*state.stream, 0);
    // The result counts whole blocks decoded, 2 * 4096, and not the 100 samples stored or the 9000
    // asked for.
    EXPECT_EQ (state.decoder.decode (smallView, false, *state.stream, 0, 9000), 8192);
    EXPECT_EQ (small, std::vector<int16_t> (material[0].begin(), material[0].begin() + 100));
}

TEST (BlockDecoder, DamagedBlocksBecomeSilence)
{
    // The payload filler is 0x55 rather than 0, so a payload decoded by mistake would not look
    // like the silence the test expects.
    auto cycle = [] (std::initializer_list<uint8_t> head, int payloadBytes = 0)
    {
        Bytes b (head);
        b.insert (b.end(), (size_t) payloadBytes, 0x55);
        return b;
    };

    struct Case { const char* name; Bytes cycles; };

    // Words are little-endian. 0x2C 0x88 0x13 means width 12 and 0x1388 = 5000 samples, more than
    // a block holds. With the top bits set, the low five bits of the word are an exponent: 0x0D
    // gives 1 << 13 = 8192 samples, 0x01 gives 2. The word's high byte is the error width, so 0x19
    // is 25. In the last case neither count is too large alone, but 1024 + 4096 passes 4096.
    const Case cases[] = {
        { "plain width 17", cycle ({ 0x31, 0x00, 0x04 }, 2048) },
        { "plain width 31", cycle ({ 0x3F, 0x00, 0x04 }, 2048) },
        { "delta width 20", cycle ({ 0x14, 0x00, 0x04 }, 2048) },
        { "count past the block", cycle ({ 0x2C, 0x88, 0x13 }, 7500) },
        { "count of 65535", cycle ({ 0x30, 0xFF, 0xFF }, 8192) },
        { "diff of 8192 samples", cycle ({ 0xD0, 0x0D, 0x00 }, 4096) },
        { "diff of 2^31 samples", cycle ({ 0xD0, 0x1F, 0x00 }, 4096) },
        { "diff of 2 samples", cycle ({ 0xC8, 0x01, 0x00 }, 16) },
        { "diff anchor width 20", cycle ({ 0xD4, 0x0A, 0x00 }, 600) },
        { "diff error width 25", cycle ({ 0xC8, 0x0A, 0x19 }, 3000) },
        { "second cycle overruns", [] { Bytes b { 0x20, 0x00, 0x04 }; b.push_back (0x30); b.push_back (0x00); b.push_back (0x10); b.insert (b.end(), 8192, 0x11); return b; }() },
    };

    for (const auto& c : cases)
    {
        // The damaged block sits between two good ones, so the test also shows that the damage
        // stays inside its block and that decoding picks up again at the next offset.
        const auto data = monoFile ({ channelBlock (rampCycle (0)), channelBlock (c.cycles), channelBlock (rampCycle (-2000)) });
        const auto out = decodeAll16 (data);
        ASSERT_EQ (out.size(), 3u * 4096u) << c.name;

        for (int i = 0; i < 4096; ++i)
        {
            ASSERT_EQ (out[(size_t) i], (int16_t) i) << c.name;
            ASSERT_EQ (out[(size_t) (4096 + i)], 0) << c.name;
            ASSERT_EQ (out[(size_t) (8192 + i)], (int16_t) (i - 2000)) << c.name;
        }
    }
}

TEST (BlockDecoder, TruncatedFilesAndBadOffsetsGiveSilence)
{
    const auto material = test::makeMaterial (2, 12288);
    const auto data = test::encode (material);

    // a header cut short is an error: an empty reader
    {
        // Three blocks need a header of 11 + 3 * 4 = 23 bytes, so 20 bytes end inside the offset
        // table.
        juce::MemoryBlock truncated (data.getData(), 20);
        OrvaLosslessAudioFormatReader reader (new juce::MemoryInputStream (truncated, false));
        EXPECT_EQ (reader.lengthInSamples, 0);
    }

    // data cut short: what is missing reads as silence
    for (size_t cut : { (size_t) 30, data.getSize() / 2, data.getSize() - 1 })
    {
        juce::MemoryBlock truncated (data.getData(), cut);
        OrvaLosslessAudioFormatReader reader (new juce::MemoryInputStream (truncated, false));
        juce::AudioBuffer<float> buffer (2, 12288);
        buffer.clear();
        // The sentinel tells a sample the reader cleared from one it never touched, which the
        // cleared buffer alone would not.
        buffer.setSample (0, 12287, 5.0f);
        reader.read (&buffer, 0, 12288, 0, true, true);
        EXPECT_EQ (buffer.getSample (0, 12287), 0.0f) << cut;
    }

    // every offset points far past the end
    auto damaged = data;

    for (int i = 0; i < 3; ++i)
    {
        const uint32_t far = 0x7FFFFFF0u;
        // The offset table follows 11 fixed bytes: version 1, check word 4, compression 1, format
        // 1, block count 4.
        std::memcpy (static_cast<char*> (damaged.getData()) + 11 + 4 * i, &far, 4);
    }

    OrvaLosslessAudioFormatReader reader (new juce::MemoryInputStream (damaged, false));
    juce::AudioBuffer<float> buffer (2, 100);
    buffer.clear();
    buffer.setSample (1, 50, 1.0f);
    reader.read (&buffer, 0, 100, 5000, true, true);
    EXPECT_EQ (buffer.getMagnitude (0, 100), 0.0f);
}

TEST (BlockDecoder, NormalisationShiftsFollowTheSamples)
{
    // chunk 0 stored at 2x (shift 1), chunk 2 at 4x (shift 2)
    const auto data = monoFile ({ channelBlock (rampCycle (-2048), 0x00020001u) });

    OrvaLosslessAudioFormatReader reader (new juce::MemoryInputStream (data, false));
    juce::AudioBuffer<float> floats (1, 4096);
    reader.read (&floats, 0, 4096, 0, true, false);

    auto expected = [] (int i)
    {
        const int v = (int16_t) (-2048 + i);
        const int shift = i < 1024 ? 1 : (i >= 2048 && i < 3072 ? 2 : 0);
        // A shifted sample is divided by 32767 * 2^shift, so sample 0 becomes -2048 / 65534.
        return shift == 0 ? (float) v * int16ToFloatGain : (float) v / (32767.0f * (float) (1 << shift));
    };

    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (floats.getSample (0, i), expected (i)) << i;

    // 16-bit: the values stay, the shifts become ranges and apply on conversion
    SampleBuffer buffer (false, 1, 3000);
    auto& state = reader.getDecodingState();
    // Ranges are relative to the buffer, cut to it and end-exclusive. Decoding from 1000 turns
    // chunk 0 (0 to 1024) into 0 to 24, and chunk 2 (2048 to 3072) into 1048 to 2072.
    state.decode (buffer, 1000, 3000);

    const auto& ranges = buffer.getShiftRanges();
    ASSERT_EQ (ranges.size(), 2);
    EXPECT_EQ (ranges[0].leftShift, 1);
    EXPECT_EQ (ranges[0].start, 0);
    EXPECT_EQ (ranges[0].end, 24);
    EXPECT_EQ (ranges[1].leftShift, 2);
    EXPECT_EQ (ranges[1].start, 1048);
    EXPECT_EQ (ranges[1].end, 2072);

    std::vector<float> converted (3000);
    float* dest[1] = { converted.data() };
    buffer.convertToFloat (dest, 1, 0, 3000);

    // The small tolerance leaves room for rounding, as the shift is applied in a separate step
    // here.
    for (int i = 0; i < 3000; ++i)
        ASSERT_NEAR (converted[(size_t) i], expected (1000 + i), 2.0e-8f) << i;

    // a file with zero normalisation words leaves no ranges
    const auto plain = test::encode (test::makeMaterial (1, 5000));
    OrvaLosslessAudioFormatReader plainReader (new juce::MemoryInputStream (plain, false));
    SampleBuffer plainBuffer (false, 1, 5000);
    plainReader.getDecodingState().decode (plainBuffer, 0, 5000);
    EXPECT_EQ (plainBuffer.getShiftRanges().size(), 0);
}
