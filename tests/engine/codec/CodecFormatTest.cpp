/*
 * Covers the format object and its writer: which file names are accepted, what the metadata may
 * change, who owns a stream, and when encoded data reaches the destination. Writers hold their
 * output until they are flushed or destroyed, so the tests reset the writer before looking at the
 * result. The helper at the top walks an encoded file cycle by cycle and so also spells out the
 * layout that the encoder produces.
 */
#include "tests/engine/codec/CodecTestHelpers.h"

#include <gtest/gtest.h>

#include "engine/core/services/WholeFileWriter.h"

using namespace zorc;

namespace {

/** The file with its random check words zeroed, so two encodings can be compared. */
juce::MemoryBlock withoutCheckWords (juce::MemoryBlock data)
{
    auto* b = static_cast<uint8_t*> (data.getData());
    juce::MemoryInputStream in (data, false);
    CodecFileHeader header (&in);
    // Zeroed after the header has been parsed, because a check word of 0 is invalid and would make
    // the header read as empty. The block count and offsets used below depend on that parse.
    std::memset (b + 1, 0, 4);

    const int channels = header.getNumChannels();

    for (uint32_t block = 0; block < header.blockCount; ++block)
    {
        // walk the channel blocks of this block: normalisation word, check word, cycles
        size_t pos = header.headerSize + header.getBlockOffset (block);

        for (int c = 0; c < channels; ++c)
        {
            // The normalisation word takes the first 4 bytes and stays; the check word is the next
            // 4.
            std::memset (b + pos + 4, 0, 4);
            pos += 8;
            BitCompressorTable table;

            // A channel block stores no byte length, so the start of the next one is found by
            // adding up cycles until 4096 samples are covered.
            for (int done = 0; done < 4096;)
            {
                const uint8_t h = b[pos];
                const int w = b[pos + 1] | (b[pos + 2] << 8);
                pos += 3;

                if ((h & 0xC0) != 0)
                {
                    // For a diff cycle the low five bits of the word are an exponent. The samples
                    // split into n / 4 + 1 anchors, at the width in the head byte, and the
                    // remaining errors, at the width in the word's high byte. For n = 1024 that is
                    // 257 anchors and 767 errors, each group packed on its own.
                    const int n = 1 << (w & 0x1F);
                    pos += (size_t) table.getByteAmount (h & 0x1F, n / 4 + 1);
                    pos += (size_t) table.getByteAmount ((w >> 8) & 0x1F, n - n / 4 - 1);
                    done += n;
                }
                else
                {
                    // For a plain cycle the word is the sample count itself. A silent stretch has
                    // width 0 and adds no payload bytes.
                    pos += (size_t) table.getByteAmount (h & 0x1F, w);
                    done += w;
                }
            }
        }
    }

    return data;
}

} // namespace

TEST (CodecFormat, CanHandleFile)
{
    OrvaLosslessAudioFormat format;

    struct Case { const char* name; bool accepted; };

    // The match is case-sensitive and looks at the last extension, so "x/y.b.ch1" is accepted and
    // "a.CH1" is not.
    for (const auto& c : { Case { "a.ch3", true }, Case { "a.zorc", true }, Case { "a.chx", true }, Case { "x/y.b.ch1", true },
                           Case { "a.ZORC", false }, Case { "a.wav", false }, Case { "noextension", false }, Case { "a.CH1", false } })
        EXPECT_EQ (format.canHandleFile (juce::File::getCurrentWorkingDirectory().getChildFile (c.name)), c.accepted) << c.name;

    EXPECT_EQ (format.getFormatName(), "ZORC");
    EXPECT_EQ (format.getPossibleSampleRates(), juce::Array<int> ({ 11025, 22050, 32000, 44100, 48000, 88200, 96000 }));
    EXPECT_EQ (format.getQualityOptions(), juce::StringArray ("EncodeMode"));
}

TEST (CodecFormat, EncodeModeDoesNotChangeTheFile)
{
    const auto material = test::makeMaterial (2, 20000);
    std::vector<float> l = test::toFloat (material[0]), r = test::toFloat (material[1]);
    const float* chans[2] = { l.data(), r.data() };

    auto encodeWith = [&] (const juce::StringPairArray& metadata, int expectedMode)
    {
        OrvaLosslessAudioFormat format;
        juce::MemoryBlock block;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (block, false), 44100.0, 2, 16, metadata, 0));
        // "Block" maps to mode 0, and metadata without an entry leaves mode 2.
        EXPECT_EQ (static_cast<OrvaLosslessAudioFormatWriter*> (writer.get())->getEncodeMode(), expectedMode);
        // The writer interface takes int pointers, but the data behind them is float.
        writer->write (reinterpret_cast<const int**> (chans), 20000);
        // Destroying the writer finalises the file and deletes the stream that refers to the
        // block. Both have to happen before the block is returned.
        writer.reset();
        return block;
    };

    juce::StringPairArray block;
    block.set ("EncodeMode", "Block");

    const auto a = encodeWith (block, 0);
    const auto b = encodeWith ({}, 2);
    EXPECT_EQ (a, b);   // each writer draws the same check words: the same audio gives the same bytes
    EXPECT_EQ (withoutCheckWords (a), withoutCheckWords (b));

    OrvaLosslessAudioFormat format;
    // A refused writer leaves the stream with its caller.
    auto stream = std::make_unique<juce::MemoryOutputStream>();
    // Three channels are refused. The stream is passed with get() and not release(), so the
    // caller's pointer still deletes it after the null result.
    EXPECT_EQ (format.createWriterFor (stream.get(), 44100.0, 3, 16, {}, 0), nullptr);
}

TEST (CodecFormat, WriterFinalisesOnce)
{
    OrvaLosslessAudioFormat format;

    // no write: nothing reaches the destination
    {
        juce::MemoryBlock block;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (block, false), 44100.0, 1, 16, {}, 0));
        // Without a write, not even a header is produced.
        writer.reset();
        EXPECT_EQ (block.getSize(), 0u);
    }

    // flush, then destruction: written once
    {
        juce::MemoryBlock block;
        auto* out = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out, 44100.0, 1, 16, {}, 0));
        const auto material = test::toFloat (test::makeMaterial (1, 5000)[0]);
        const float* chans[1] = { material.data() };
        writer->write (reinterpret_cast<const int**> (chans), 5000);
        EXPECT_EQ (out->getDataSize(), 0u);   // held until finalising
        EXPECT_TRUE (writer->flush());
        // Read before the reset, because the writer owns the stream and deletes it; afterwards the
        // raw pointer dangles.
        const auto size = out->getDataSize();
        // 5000 samples make two blocks, whose header is 11 + 8 = 19 bytes, so anything larger
        // contains block data.
        EXPECT_GT (size, 19u);
        writer.reset();
        EXPECT_EQ (block.getSize(), size);
    }
}

TEST (CodecFormat, PreallocationAndTemporaryFile)
{
    OrvaLosslessAudioFormat format;
    const auto target = juce::File::createTempFile (".ch1");
    orva::WholeFileWriter file (target);
    // The writer takes over and deletes the stream it is given, while the file object stays with
    // the test and is committed later.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (file.createUnownedStream().release(), 44100.0, 1, 16, {}, 0));
    auto* w = static_cast<OrvaLosslessAudioFormatWriter*> (writer.get());

    w->preallocateMemory ((juce::int64) 1 << 28, 2);
    EXPECT_FALSE (w->isUsingTemporaryFile());
    // 2^28 samples in 2 channels of 4-byte floats are 2^31 bytes, and a third of that is reserved:
    // 715827882 bytes.
    EXPECT_EQ (w->getReservedBytes(), ((juce::int64) 1 << 31) / 3);

    w->preallocateMemory ((juce::int64) 1 << 30, 2);   // 8 GiB of float data
    EXPECT_TRUE (w->isUsingTemporaryFile());

    // the data still arrives in the destination through the temporary file
    const auto material = test::makeMaterial (1, 8192);
    const auto f = test::toFloat (material[0]);
    const float* chans[1] = { f.data() };
    writer->write (reinterpret_cast<const int**> (chans), 8192);
    // The temporary file sits next to the target under a hidden name. Exactly one exists while the
    // writer is alive.
    EXPECT_EQ (target.getParentDirectory().findChildFiles (juce::File::findFiles, false, "." + target.getFileName() + ".scratch.tmp-*").size(), 1);
    writer.reset();
    // The commit has to follow the writer's reset, because the encoded data reaches the
    // destination stream when the writer finalises.
    ASSERT_TRUE (file.commit().wasOk());
    EXPECT_TRUE (target.getParentDirectory().findChildFiles (juce::File::findFiles, false, "." + target.getFileName() + ".scratch.tmp-*").isEmpty());

    OrvaLosslessAudioFormatReader reader (target.createInputStream().release());
    reader.setTargetIsFloat (false);
    std::vector<int16_t> back (8192);
    int* dest[1] = { reinterpret_cast<int*> (back.data()) };
    reader.readSamples (dest, 1, 0, 0, 8192);
    EXPECT_EQ (back, material[0]);
    target.deleteFile();
}

TEST (CodecFormat, MemoryMappedReaderFromStreamDeletesTheStream)
{
    struct TrackedStream : public juce::FileInputStream
    {
        // The flag is held by reference and set in the destructor, so it has to outlive the
        // stream.
        TrackedStream (const juce::File& f, bool& flag) : juce::FileInputStream (f), deleted (flag) {}
        ~TrackedStream() override { deleted = true; }
        bool& deleted;
    };

    const auto file = test::writeTempFile (test::encode (test::makeMaterial (1, 5000)));
    OrvaLosslessAudioFormat format;
    bool deleted = false;
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader (format.createMemoryMappedReader (new TrackedStream (file, deleted)));

    // The stream is already gone here, so the mapped reader returned cannot depend on it.
    EXPECT_TRUE (deleted);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 8192);
    EXPECT_EQ (reader->numChannels, 1u);
    // Released before the file is deleted, since an open mapping can keep a file from being
    // removed on some platforms.
    reader.reset();
    file.deleteFile();
}
