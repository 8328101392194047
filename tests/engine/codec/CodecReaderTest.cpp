/*
 * Compares the ways of reading one file: from a stream, memory-mapped, and through a subsection
 * laid over either of them. Material is encoded or written in the raw layout, opened by the
 * readers, and each range read is checked against the source samples. A mapped reader has to map
 * its section before it delivers compressed data, and a subsection uses its parent for the
 * reading, so the parent must be mapped first and outlive it. The edge cases are starts before 0,
 * ranges past the end, destination offsets, and picking one channel of a stereo file.
 */
#include "engine/codec/ZorcSubSectionReader.h"
#include "tests/engine/codec/CodecTestHelpers.h"

#include <gtest/gtest.h>

using namespace zorc;

namespace {

// Owns a temporary file and a mapped reader on it. The reader can be null when the file cannot be
// opened, so tests check it before use. Nothing is mapped yet after construction.
struct MappedFile
{
    explicit MappedFile (const juce::MemoryBlock& data) : file (test::writeTempFile (data))
    {
        reader.reset (static_cast<ZorcMemoryMappedAudioFormatReader*> (format.createMemoryMappedReader (file)));
    }

    ~MappedFile()
    {
        // The reader goes first: it holds the mapping, and a mapped file cannot be deleted on some
        // platforms.
        reader.reset();
        file.deleteFile();
    }

    OrvaLosslessAudioFormat format;
    juce::File file;
    std::unique_ptr<ZorcMemoryMappedAudioFormatReader> reader;
};

// Reads all channels of the reader and returns one of them. There are two destination pointers, so
// the reader may have at most two channels. For a mono reader the right vector keeps its 0x5555
// fill.
template <typename Reader>
std::vector<int16_t> read16 (Reader& reader, int channel, juce::int64 start, int num)
{
    std::vector<int16_t> l ((size_t) num, 0x5555), r ((size_t) num, 0x5555);
    int* chans[2] = { reinterpret_cast<int*> (l.data()), reinterpret_cast<int*> (r.data()) };
    reader.readSamples (chans, (int) reader.numChannels, 0, start, num);
    return channel == 0 ? l : r;
}

} // namespace

TEST (CodecReaders, RandomAccessEqualsSequentialDecode)
{
    const int numFrames = 30000;
    const auto material = test::makeMaterial (2, numFrames, 9);
    const auto data = test::encode (material);

    OrvaLosslessAudioFormatReader streamReader (new juce::MemoryInputStream (data, false));
    streamReader.setTargetIsFloat (false);

    MappedFile mapped (data);
    ASSERT_NE (mapped.reader, nullptr);
    mapped.reader->setTargetIsFloat (false);

    // before mapping a compressed reader reads nothing
    std::vector<int> dummy (10);
    int* chans[1] = { dummy.data() };
    EXPECT_FALSE (mapped.reader->readSamples (chans, 1, 0, 0, 10));
    ASSERT_TRUE (mapped.reader->mapSectionOfFile ({ 0, mapped.reader->lengthInSamples }));

    const auto sequentialL = read16 (streamReader, 0, 0, numFrames);
    const auto sequentialR = read16 (streamReader, 1, 0, numFrames);
    // The sequential result is checked against the material first, so it can serve as the
    // reference for the random ranges.
    ASSERT_EQ (sequentialL, material[0]);
    ASSERT_EQ (sequentialR, material[1]);

    std::mt19937 rng (5);

    for (int i = 0; i < 200; ++i)
    {
        const int start = (int) (rng() % numFrames);
        // The start is at most 29999, so the modulus is at least 1 and the range ends at 30000 or
        // before. Lengths of up to 9000 cross several block borders.
        const int num = 1 + (int) (rng() % std::min (9000, numFrames - start));

        for (int c = 0; c < 2; ++c)
        {
            const auto& expected = c == 0 ? sequentialL : sequentialR;
            const std::vector<int16_t> want (expected.begin() + start, expected.begin() + start + num);
            // The range is read once for each channel, so the second read begins where the first
            // did and makes the reader go back.
            ASSERT_EQ (read16 (streamReader, c, start, num), want) << "stream " << start << " " << num;
            ASSERT_EQ (read16 (*mapped.reader, c, start, num), want) << "mapped " << start << " " << num;
        }
    }

    // consecutive ranges continue without seeking and still agree
    for (int pos = 0; pos + 777 <= numFrames; pos += 777)
        ASSERT_EQ (read16 (*mapped.reader, 0, pos, 777), std::vector<int16_t> (sequentialL.begin() + pos, sequentialL.begin() + pos + 777));

    float sample[2] = { 1.0f, 1.0f };
    // On a compressed file this call writes zeros even though the section is mapped. The initial
    // 1.0 values show that both channels are written.
    mapped.reader->getSample (100, sample);
    EXPECT_EQ (sample[0], 0.0f);
    EXPECT_EQ (sample[1], 0.0f);
}

TEST (CodecReaders, StereoDestinationOffset)
{
    const auto material = test::makeMaterial (2, 5000);
    const auto data = test::encode (material);
    OrvaLosslessAudioFormatReader reader (new juce::MemoryInputStream (data, false));

    juce::AudioBuffer<float> buffer (2, 110);
    // Destination offset 10 and source position 2000 are separate; the buffer is just long enough
    // with 10 + 100 frames.
    reader.read (&buffer, 10, 100, 2000, true, true);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (buffer.getSample (c, 10 + i), material[(size_t) c][(size_t) (2000 + i)] * int16ToFloatGain);

    reader.setTargetIsFloat (false);
    std::vector<int16_t> l (110), r (110);
    int* chans[2] = { reinterpret_cast<int*> (l.data()), reinterpret_cast<int*> (r.data()) };
    // The offset of 10 counts 16-bit samples although the pointers are int. Counted in ints, the
    // data would begin at sample 20.
    reader.readSamples (chans, 2, 10, 2000, 100);

    for (int i = 0; i < 100; ++i)
    {
        ASSERT_EQ (l[(size_t) (10 + i)], material[0][(size_t) (2000 + i)]);
        ASSERT_EQ (r[(size_t) (10 + i)], material[1][(size_t) (2000 + i)]);
    }
}

TEST (CodecReaders, SubsectionReader)
{
    const auto material = test::makeMaterial (1, 12000);
    const auto data = test::encode (material);
    MappedFile mapped (data);
    // The subsection reads through this mapping, so it is set up before the subsection is used.
    mapped.reader->mapSectionOfFile ({ 0, mapped.reader->lengthInSamples });
    mapped.reader->setTargetIsFloat (false);

    // Covers parent samples 5000 to 5999.
    ZorcSubSectionReader sub (mapped.reader.get(), 5000, 1000);
    EXPECT_EQ (sub.lengthInSamples, 1000);

    // 200 samples from 900: all cleared, then 100 read from parent sample 5900
    std::vector<int16_t> out (200, 0x5555);
    int* chans[1] = { reinterpret_cast<int*> (out.data()) };
    sub.readSamples (chans, 1, 0, 900, 200);

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (out[(size_t) i], material[0][(size_t) (5900 + i)]);

    for (int i = 100; i < 200; ++i)
        ASSERT_EQ (out[(size_t) i], 0) << i;

    // negative start: leading silence, then the subsection's first samples
    SampleBuffer buffer (false, 2, 100);
    // A fill of 7 makes sure the leading silence is written by the read and is not left over from
    // the buffer's own state.
    std::fill ((int16_t*) buffer.getWritePointer (0), (int16_t*) buffer.getWritePointer (0) + 100, (int16_t) 7);
    // Position -50 for 100 samples: the first 50 lie before the subsection and are cleared, the
    // next 50 are its samples 0 to 49.
    ASSERT_TRUE (sub.readIntoSampleBuffer (buffer, 0, -50, 100));
    const auto* b = static_cast<const int16_t*> (buffer.getReadPointer (0));

    for (int i = 0; i < 50; ++i)
        ASSERT_EQ (b[i], 0);

    for (int i = 0; i < 50; ++i)
        ASSERT_EQ (b[50 + i], material[0][(size_t) (5000 + i)]);

    // The buffer was made with two channels, but reading a mono source marks it as single-channel.
    EXPECT_TRUE (buffer.isSingleChannel);

    // an offset into the buffer
    SampleBuffer offsetBuffer (false, 1, 300);
    // Writes to buffer position 100 from subsection position 10, which is parent sample 5000 + 10.
    ASSERT_TRUE (sub.readIntoSampleBuffer (offsetBuffer, 100, 10, 200));
    const auto* o = static_cast<const int16_t*> (offsetBuffer.getReadPointer (0));

    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (o[100 + i], material[0][(size_t) (5010 + i)]);

    // a subsection starting past the parent's end is empty
    EXPECT_EQ (ZorcSubSectionReader (mapped.reader.get(), 20000, 1000).lengthInSamples, 0);
}

TEST (CodecReaders, SubsectionMaxLevelsUseParentPositions)
{
    // parent sample i holds i % 2000 - 1000
    juce::MemoryBlock raw;
    raw.append ("\x01", 1);

    for (int i = 0; i < 20000; ++i)
    {
        const int16_t v = (int16_t) (i % 2000 - 1000);
        raw.append (&v, 2);
    }

    OrvaLosslessAudioFormatReader parent (new juce::MemoryInputStream (raw, false));
    ZorcSubSectionReader sub (&parent, 5000, 1000);

    juce::Range<float> level;
    // The negative start moves to 0 and the count stays 500. Parent sample 5000 holds 5000 % 2000
    // - 1000 = 0 and 5499 holds 499. Without the shift into the parent, samples 0 to 499 would
    // give levels from -1000 to -501.
    sub.readMaxLevels (-10, 500, &level, 1);
    EXPECT_NEAR (level.getStart(), 0.0f, 1.0e-6);                          // parent samples 5000..5499
    EXPECT_NEAR (level.getEnd(), 499 * int16ToFloatGain, 1.0e-6);

    sub.readMaxLevels (900, 500, &level, 1);                               // cut to 100 samples: 5900..5999
    EXPECT_NEAR (level.getStart(), 900 * int16ToFloatGain, 1.0e-6);
    EXPECT_NEAR (level.getEnd(), 999 * int16ToFloatGain, 1.0e-6);
}

TEST (CodecReaders, RawFilesMemoryMapped)
{
    juce::MemoryBlock raw;
    raw.append ("\x00", 1);

    for (int i = 0; i < 3000; ++i)
    {
        // The right channel is the negated left one, so swapped channels or a wrong stride show up
        // in a single value.
        const int16_t frame[2] = { (int16_t) i, (int16_t) -i };
        raw.append (frame, 4);
    }

    MappedFile mapped (raw);
    ASSERT_NE (mapped.reader, nullptr);
    EXPECT_EQ (mapped.reader->lengthInSamples, 3000);
    mapped.reader->setTargetIsFloat (false);
    ASSERT_TRUE (mapped.reader->mapSectionOfFile ({ 0, 3000 }));

    const auto r = read16 (*mapped.reader, 1, 1234, 10);
    EXPECT_EQ (r[0], -1234);

    // Asks for 100 samples where the parent has just 10 left, 2990 to 2999. Reading from position
    // 5 therefore yields 5 samples, 2995 to 2999, and then silence.
    ZorcSubSectionReader sub (mapped.reader.get(), 2990, 100);
    SampleBuffer buffer (false, 2, 20);
    ASSERT_TRUE (sub.readIntoSampleBuffer (buffer, 0, 5, 20));
    const auto* l = static_cast<const int16_t*> (buffer.getReadPointer (0));
    const auto* rr = static_cast<const int16_t*> (buffer.getReadPointer (1));
    EXPECT_EQ (l[0], 2995);
    EXPECT_EQ (rr[0], -2995);
    EXPECT_EQ (l[4], 2999);
    EXPECT_EQ (l[5], 0);      // past the mapping: silence, never a read beyond it
    EXPECT_EQ (l[19], 0);
}

TEST (CodecReaders, OneChannelOfAStereoFileThroughEveryReader)
{
    const int numFrames = 12000;
    const auto material = test::makeMaterial (2, numFrames, 21);

    // the raw layout holds the same frames interleaved
    juce::MemoryBlock raw;
    raw.append ("\x00", 1);

    for (int i = 0; i < numFrames; ++i)
    {
        const int16_t frame[2] = { material[0][(size_t) i], material[1][(size_t) i] };
        raw.append (frame, 4);
    }

    struct Layout { const char* name; juce::MemoryBlock data; };
    // Both layouts hold the same frames, so one set of expected values serves for all readers. The
    // compressed file is longer, 12288 instead of 12000, but the range read ends before either
    // end.
    const Layout layouts[] = { { "compressed", test::encode (material) }, { "raw", raw } };

    constexpr juce::int64 start = 5000;
    constexpr int num = 3000;

    for (const auto& layout : layouts)
    {
        OrvaLosslessAudioFormatReader streamReader (new juce::MemoryInputStream (layout.data, false));
        MappedFile mapped (layout.data);
        ASSERT_NE (mapped.reader, nullptr);
        ASSERT_TRUE (mapped.reader->mapSectionOfFile ({ 0, mapped.reader->lengthInSamples }));

        ZorcSubSectionReader overMapped (mapped.reader.get(), 1000, 9000);
        // This subsection and the plain stream case share one reader and its stream, so a read
        // must not rely on where the last one stopped.
        ZorcSubSectionReader overStream (&streamReader, 1000, 9000);

        // The offset is where the reader's position 0 lies in the file. A subsection starting at
        // 1000 is read from 5000 - 1000 = 4000 to reach the same frames.
        struct ReaderCase { const char* name; juce::AudioFormatReader* reader; juce::int64 offset; };
        const ReaderCase readers[] = {
            { "stream", &streamReader, 0 },
            { "memory-mapped", mapped.reader.get(), 0 },
            { "subsection of memory-mapped", &overMapped, 1000 },
            { "subsection of stream", &overStream, 1000 },
        };

        for (const auto& rc : readers)
        {
            for (int useRight = 0; useRight < 2; ++useRight)
            {
                for (int numDest : { 1, 2 })
                {
                    SCOPED_TRACE (juce::String (layout.name) + ", " + rc.name + (useRight ? ", right" : ", left")
                                  + ", destination channels " + juce::String (numDest));

                    juce::AudioBuffer<float> buffer (numDest, num);
                    buffer.clear();
                    // Exactly one of the two channel flags is set, so the right channel must also
                    // arrive when the destination has a single channel.
                    ASSERT_TRUE (rc.reader->read (&buffer, 0, num, start - rc.offset, useRight == 0, useRight == 1));

                    const auto& expected = material[(size_t) useRight];

                    // With two destination channels and one source channel chosen, both have to
                    // hold that channel, so the same expectation applies to each.
                    for (int c = 0; c < numDest; ++c)
                        for (int i = 0; i < num; ++i)
                            ASSERT_EQ (buffer.getSample (c, i), expected[(size_t) (start + i)] * int16ToFloatGain) << "channel " << c << " frame " << i;
                }
            }
        }
    }
}
