/*
 * Checks how ZorcMonolithInfo turns monolith channel files plus a sample map into sample lists and
 * readers, and that its ways of reading frames agree with one another. The fixture writes encoded
 * material to a temporary folder, a test builds an info from the files, and fillMetadataInfo must
 * run on it before lists or readers are asked for. What comes back is compared either with the
 * source material or with what the subsection reader delivers for the same frames. The later tests
 * cover reads that bypass the mapping, streaming reads that carry a decoded block from one call to
 * the next, and the errors thrown for maps that do not fit the files.
 */
#include "engine/sampler/ZorcMonolithInfo.h"
#include "tests/AllocationCounter.h"
#include "tests/engine/codec/CodecTestHelpers.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <limits>

using namespace orva;

namespace {

/** A folder with monolith channel files; each holds three samples back to back. */
struct MonolithFixture : public ::testing::Test
{
    // The lengths add up to the 10500 frames of the material, and each offset is the sum of the
    // lengths before it: 3000 + 5000 = 8000. Changing one value means changing the offsets after
    // it and the frame count in SetUp.
    static constexpr int lengths[3] = { 3000, 5000, 2500 };
    static constexpr int offsets[3] = { 0, 3000, 8000 };

    // createTempFile only picks an unused name, so the folder has to be created before files can
    // be written into it.
    void SetUp() override
    {
        folder = juce::File::createTempFile ("monolith");
        folder.createDirectory();
        material = zorc::test::makeMaterial (1, 10500, 11);
    }

    // Runs after the test body has returned, when the info objects and readers local to it are
    // already gone and no longer hold files in the folder.
    void TearDown() override { folder.deleteRecursively(); }

    // Encodes the mono material, or for any channel count other than 1 the same channel twice, so
    // left and right of such a file are identical. Tests that must tell the channels apart encode
    // material of their own.
    juce::File writeChannelFile (const juce::String& name, int numChannels = 1)
    {
        auto data = zorc::test::encode (numChannels == 1 ? material : zorc::test::Channels { material[0], material[0] });
        auto f = folder.getChildFile (name);
        f.replaceWithData (data.getData(), data.getSize());
        return f;
    }

    // Builds the map the way fillMetadataInfo reads it. With numMics at 0 the samples get no
    // children and go by their own FileName; otherwise they get one child per microphone.
    // numSamples must not exceed 3, the size of the tables above.
    static juce::ValueTree sampleMap (int numMics, int numSamples = 3)
    {
        juce::ValueTree map ("samplemap");

        for (int i = 0; i < numSamples; ++i)
        {
            juce::ValueTree s ("sample");
            s.setProperty ("FileName", "sample" + juce::String (i) + ".wav", nullptr);
            // The rate differs from sample to sample (44100, 44101, 44102), so metadata attached
            // to the wrong sample shows up.
            s.setProperty ("SampleRate", 44100.0 + i, nullptr);
            s.setProperty ("MonolithLength", lengths[i], nullptr);
            s.setProperty ("MonolithOffset", offsets[i], nullptr);

            // The third sample gets one child fewer than the others, to cover a map with a missing
            // microphone entry. With numMics at 0 the limit becomes -1 and the loop simply does
            // not run.
            for (int m = 0; m < (i == 2 ? numMics - 1 : numMics); ++m)
            {
                juce::ValueTree f ("file");
                f.setProperty ("FileName", "mic" + juce::String (m) + "_" + juce::String (i) + ".wav", nullptr);
                s.appendChild (f, nullptr);
            }

            map.appendChild (s, nullptr);
        }

        return map;
    }

    juce::File folder;
    zorc::test::Channels material;
};

} // namespace

// Follows one mono file through the whole path: id, lists, then both kinds of reader for each of
// the three samples, compared with the slice of the material that the sample covers.
TEST_F (MonolithFixture, OneChannelFileReadsEverySample)
{
    ZorcMonolithInfo::Ptr info = new ZorcMonolithInfo (juce::Array<juce::File> { writeChannelFile ("a_b_c.ch1") });
    // The id is the file name without its extension, with underscores turned into slashes.
    EXPECT_EQ (info->getId().toString(), "a/b/c");
    EXPECT_TRUE (info->isMonoChannel (0));

    info->fillMetadataInfo (sampleMap (0));
    ASSERT_EQ (info->getNumSampleLists(), 1);
    ASSERT_EQ (info->getSampleList (0).size(), 3u);
    EXPECT_EQ (info->getSampleList (0)[1].fileName, "sample1.wav");
    EXPECT_EQ (info->getSampleList (0)[1].offset, 3000);
    EXPECT_EQ (info->getSampleList (0)[2].sampleRate, 44102.0);
    EXPECT_EQ (info->getDummyReader().numChannels, 1u);

    for (int s = 0; s < 3; ++s)
    {
        // The create methods hand over ownership of a raw pointer, so the result goes straight
        // into a unique_ptr.
        std::unique_ptr<zorc::ZorcSubSectionReader> reader (info->createZorcSubsectionReader (s, 0));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, lengths[s]);
        EXPECT_FALSE (reader->usesFloatingPointData);

        zorc::SampleBuffer buffer (false, 2, lengths[s]);
        ASSERT_TRUE (reader->readIntoSampleBuffer (buffer, 0, 0, lengths[s]));
        const auto* d = static_cast<const int16_t*> (buffer.getReadPointer (0));
        // Reader positions count from the sample's start, not the file's: frame 0 of sample 1 is
        // frame 3000 of the material.
        EXPECT_TRUE (std::equal (d, d + lengths[s], material[0].begin() + offsets[s])) << s;
        EXPECT_TRUE (buffer.isSingleChannel);

        std::unique_ptr<juce::AudioSubsectionReader> preview (info->createSubsectionReader (s, 0));
        ASSERT_NE (preview, nullptr);
        EXPECT_EQ (preview->sampleRate, 44100.0 + s);
        juce::AudioBuffer<float> floats (1, 100);
        preview->read (&floats, 0, 100, 50, true, false);
        // The preview read started at sample frame 50, so buffer frame 10 is sample frame 60; for
        // sample 1 that is material frame 3060. The gain scales the 16-bit value to the float
        // range the preview reader delivers.
        EXPECT_EQ (floats.getSample (0, 10), material[0][(size_t) (offsets[s] + 60)] * zorc::int16ToFloatGain);
    }

    // Indices one past the last sample or the last channel file give a null reader instead of an
    // error.
    EXPECT_EQ (info->createSubsectionReader (3, 0), nullptr);
    EXPECT_EQ (info->createZorcSubsectionReader (3, 0), nullptr);
    EXPECT_EQ (info->createZorcSubsectionReader (0, 1), nullptr);
}

// With file children in the map there is one list per channel file, and list j takes its names
// from child j while lengths and offsets are shared by all microphones.
TEST_F (MonolithFixture, OneListPerMicrophone)
{
    ZorcMonolithInfo::Ptr info = new ZorcMonolithInfo (juce::Array<juce::File> { writeChannelFile ("x.ch1"), writeChannelFile ("x.ch2", 2), writeChannelFile ("x.ch3") });
    EXPECT_EQ (info->getId().toString(), "x");
    EXPECT_FALSE (info->isMonoChannel (1));

    info->fillMetadataInfo (sampleMap (3));
    ASSERT_EQ (info->getNumSampleLists(), 3);

    for (int j = 0; j < 3; ++j)
    {
        ASSERT_EQ (info->getSampleList (j).size(), 3u);
        EXPECT_EQ (info->getSampleList (j)[0].fileName, "mic" + juce::String (j) + "_0.wav");
        EXPECT_EQ (info->getSampleList (j)[1].offset, 3000);
    }

    // the third sample has only two children
    EXPECT_EQ (info->getSampleList (2)[2].fileName, "");
    EXPECT_EQ (info->getSampleList (1)[2].fileName, "mic1_2.wav");

    std::unique_ptr<zorc::ZorcSubSectionReader> stereo (info->createZorcSubsectionReader (1, 1));
    ASSERT_NE (stereo, nullptr);
    EXPECT_EQ (stereo->numChannels, 2u);
}

// Two ways a map can lack file children: a split amount that gives the number of lists, and a map
// with no samples at all.
TEST_F (MonolithFixture, SplitAmountAndEmptyMaps)
{
    {
        ZorcMonolithInfo::Ptr info = new ZorcMonolithInfo (juce::Array<juce::File> { writeChannelFile ("s.ch1"), writeChannelFile ("s.ch2"),
                                                            writeChannelFile ("s.ch3"), writeChannelFile ("s.ch4") });
        auto map = sampleMap (0);
        // The samples have no children here, so this property is what asks for four lists,
        // matching the four files.
        map.setProperty ("MonolithSplitAmount", 4, nullptr);
        info->fillMetadataInfo (map);
        ASSERT_EQ (info->getNumSampleLists(), 4);

        for (int j = 0; j < 4; ++j)
            EXPECT_EQ (info->getSampleList (j).size(), 3u);
    }

    {
        ZorcMonolithInfo::Ptr info = new ZorcMonolithInfo (juce::Array<juce::File> { writeChannelFile ("e.ch1") });
        info->fillMetadataInfo (juce::ValueTree ("samplemap"));
        // Even without samples the list for the channel file exists and can be asked for its size,
        // and the dummy reader reports 44100 as its rate.
        EXPECT_EQ (info->getSampleList (0).size(), 0u);
        EXPECT_EQ (info->getDummyReader().sampleRate, 44100.0);
        EXPECT_EQ (info->createZorcSubsectionReader (0, 0), nullptr);
    }
}

// Lengths and offsets in the map may reach beyond the file. The reader's length is then limited to
// the frames that are there, and never goes below zero.
TEST_F (MonolithFixture, SamplesPastTheEndAreCut)
{
    ZorcMonolithInfo::Ptr info = new ZorcMonolithInfo (juce::Array<juce::File> { writeChannelFile ("c.ch1") });
    auto map = sampleMap (0);
    // getChild returns a handle to the shared node, so setting a property on the temporary changes
    // the map itself.
    map.getChild (2).setProperty ("MonolithLength", 100000, nullptr);   // file holds 12288 frames
    map.getChild (1).setProperty ("MonolithOffset", 50000, nullptr);
    info->fillMetadataInfo (map);

    std::unique_ptr<zorc::ZorcSubSectionReader> longOne (info->createZorcSubsectionReader (2, 0));
    // The sample starts at 8000 and the file ends at 12288, which leaves 4288 of the 100000 frames
    // asked for. The file is longer than the 10500 frames encoded because it is stored in whole
    // blocks, three of 4096.
    EXPECT_EQ (longOne->lengthInSamples, 12288 - 8000);

    std::unique_ptr<zorc::ZorcSubSectionReader> beyond (info->createZorcSubsectionReader (1, 0));
    // The offset 50000 lies behind the end of the file; a reader is still created, with no frames
    // in it.
    EXPECT_EQ (beyond->lengthInSamples, 0);
}

// Runs the same reads through the mapped reader and through readWithoutMapping, for a mono and a
// true stereo file, and expects the same samples, shift ranges and channel flag.
TEST_F (MonolithFixture, ReadsPastTheMappingWhatTheMappedReadersRead)
{
    const auto stereoMaterial = zorc::test::makeMaterial (2, 10500, 12);
    const auto stereoData = zorc::test::encode (stereoMaterial);
    const auto stereoFile = folder.getChildFile ("st.ch1");
    stereoFile.replaceWithData (stereoData.getData(), stereoData.getSize());

    // Starts count from the sample's first frame and may be negative. Sample 2 from -300 for 1000
    // frames is 300 frames of silence, then its frames 0 to 699, which are file frames 8000 to
    // 8699. Sample 2 from 2000 for 3000 frames would end at file frame 13000, beyond the 12288
    // stored.
    const struct { int sample, destOffset; juce::int64 start; int count; } cases[] = {
        { 0, 0, 0, 3000 },       // a whole sample inside the first block
        { 1, 0, 0, 5000 },       // across two block seams
        { 1, 100, 1000, 2500 },  // into the buffer at an offset, from inside the sample
        { 0, 0, 1000, 10 },      // continuing inside the block a read before ended in
        { 2, 0, -300, 1000 },    // leading silence
        { 2, 0, 2000, 3000 },    // on past the sample's end and the file's
        { 0, 0, 4000, 500 },     // outside the sample, inside the file
        { 1, 0, 0, 0 },          // nothing
    };

    for (const auto& file : { writeChannelFile ("mo.ch1"), stereoFile })
    {
        ZorcMonolithInfo::Ptr info = new ZorcMonolithInfo (juce::Array<juce::File> { file });
        info->fillMetadataInfo (sampleMap (0));
        info->prefetchSampleStarts (2048);

        for (const auto& c : cases)
        {
            zorc::SampleBuffer mapped (false, 2, 6000), unmapped (false, 2, 6000);
            std::unique_ptr<zorc::ZorcSubSectionReader> reader (info->createZorcSubsectionReader (c.sample, 0));
            ASSERT_TRUE (reader->readIntoSampleBuffer (mapped, c.destOffset, c.start, c.count));
            ASSERT_TRUE (info->readWithoutMapping (unmapped, c.destOffset, c.sample, 0, c.start, c.count));

            const auto where = file.getFileName() + ", sample " + juce::String (c.sample) + " from " + juce::String (c.start);

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto* m = static_cast<const int16_t*> (mapped.getReadPointer (ch));
                const auto* u = static_cast<const int16_t*> (unmapped.getReadPointer (ch));
                // All 6000 frames are compared, not just those asked for, so a write before
                // destOffset or after the last frame of the read is caught too.
                EXPECT_TRUE (std::equal (m, m + 6000, u)) << where << ", channel " << ch;
            }

            // Must stop the test on a mismatch, because the loop below indexes both lists by the
            // size of the first.
            ASSERT_EQ (mapped.getShiftRanges().size(), unmapped.getShiftRanges().size()) << where;

            for (int i = 0; i < mapped.getShiftRanges().size(); ++i)
            {
                const auto& m = mapped.getShiftRanges()[i];
                const auto& u = unmapped.getShiftRanges()[i];
                EXPECT_TRUE (m.start == u.start && m.end == u.end && m.leftShift == u.leftShift && m.rightShift == u.rightShift) << where;
            }

            EXPECT_EQ (mapped.isSingleChannel, unmapped.isSingleChannel) << where;
        }

        // what was read is the sample, not just the same as the other reader
        zorc::SampleBuffer second (false, 2, 5000);
        ASSERT_TRUE (info->readWithoutMapping (second, 0, 1, 0, 0, 5000));
        // For the stereo file the right channel is checked, as its material differs from the left;
        // a reader that copied the left channel would fail here.
        const auto& source = file == stereoFile ? stereoMaterial[1] : material[0];
        const auto* d = static_cast<const int16_t*> (second.getReadPointer (file == stereoFile ? 1 : 0));
        EXPECT_TRUE (std::equal (d, d + 5000, source.begin() + offsets[1])) << file.getFileName();

        zorc::SampleBuffer unused (false, 2, 10);
        // An unknown sample index or channel file index is reported by the return value.
        EXPECT_FALSE (info->readWithoutMapping (unused, 0, 3, 0, 0, 10));
        EXPECT_FALSE (info->readWithoutMapping (unused, 0, 0, 1, 0, 10));
    }
}

// A preload is read into a buffer that nobody cleared: every frame the read is
// given, in every channel, is written, and holds what a read into a cleared
// buffer holds (coded and raw files, one or two channels into one or two,
// damaged data, silence before the sample and past the file's end).
TEST_F (MonolithFixture, ReadsWithoutMappingWriteEveryFrameOfABufferNotCleared)
{
    const auto stereoMaterial = zorc::test::makeMaterial (2, 10500, 12);
    const auto writeData = [this] (const juce::String& name, const void* data, size_t size)
    {
        auto f = folder.getChildFile (name);
        f.replaceWithData (data, size);
        return f;
    };

    // raw files: a version byte (0 two channels, 1 one) and the interleaved frames
    const auto raw = [&] (const juce::String& name, const zorc::test::Channels& c)
    {
        // The loops write one value per channel before moving to the next frame, which gives the
        // interleaved order.
        juce::MemoryOutputStream out;
        out.writeByte ((char) (c.size() == 2 ? 0 : 1));

        for (size_t i = 0; i < c[0].size(); ++i)
            for (const auto& channel : c)
                out.writeShort (channel[i]);

        return writeData (name, out.getData(), out.getDataSize());
    };

    const auto coded = zorc::test::encode (stereoMaterial);
    juce::MemoryBlock damaged (coded);
    // Works on a copy, so the intact stereo file and the cut one still come from unharmed data.
    // The XOR with a nonzero value is certain to change the byte.
    static_cast<char*> (damaged.getData())[damaged.getSize() / 2] ^= 0x5a;

    const juce::File files[] = {
        writeChannelFile ("mono.ch1"),
        writeData ("stereo.ch1", coded.getData(), coded.getSize()),
        writeData ("damaged.ch1", damaged.getData(), damaged.getSize()),
        writeData ("cut.ch1", coded.getData(), coded.getSize() * 2 / 3),
        raw ("rawmono.ch1", material),
        raw ("rawstereo.ch1", stereoMaterial),
    };

    const struct { int sample, destOffset; juce::int64 start; int count; } cases[] = {
        { 0, 0, 0, 3000 },
        { 1, 100, 1000, 4500 },    // across block seams, into the buffer at an offset
        { 2, 0, -300, 1000 },      // leading silence
        { 2, 50, 2000, 3000 },     // past the sample's end and the file's
        { 1, 5900, 0, 500 },       // past the buffer's end
    };

    // A frame the read skips keeps this value, while the cleared buffer holds 0 at the same place,
    // so the comparison fails.
    constexpr int16_t unset = 0x5a5a;
    constexpr int size = 6000;

    for (const auto& file : files)
    {
        ZorcMonolithInfo::Ptr info = new ZorcMonolithInfo (juce::Array<juce::File> { file });
        info->fillMetadataInfo (sampleMap (0));

        for (const auto& c : cases)
            for (int numChannels = 1; numChannels <= 2; ++numChannels)
            {
                zorc::SampleBuffer cleared (false, numChannels, size);
                auto notCleared = zorc::SampleBuffer::withoutZeroing16Bit (numChannels, size);

                for (int ch = 0; ch < numChannels; ++ch)
                    std::fill_n (static_cast<int16_t*> (notCleared.getWritePointer (ch)), size, unset);

                // Both reads must report success for the damaged and the cut file as well; what
                // they deliver in place of the lost data has to be the same in both buffers.
                ASSERT_TRUE (info->readWithoutMapping (cleared, c.destOffset, c.sample, 0, c.start, c.count));
                ASSERT_TRUE (info->readWithoutMapping (notCleared, c.destOffset, c.sample, 0, c.start, c.count));

                const auto where = file.getFileName() + ", sample " + juce::String (c.sample) + " from " + juce::String (c.start)
                                   + " into " + juce::String (numChannels);
                // Frames past the buffer's end are dropped. The last case, 500 frames at 5900,
                // would end at 6400, so only the 100 frames up to 6000 are compared.
                const auto end = std::min (size, c.destOffset + c.count);

                for (int ch = 0; ch < numChannels; ++ch)
                {
                    const auto* expected = static_cast<const int16_t*> (cleared.getReadPointer (ch));
                    const auto* written = static_cast<const int16_t*> (notCleared.getReadPointer (ch));
                    // Limited to the range of the read, since outside it one buffer still holds
                    // zeros and the other the fill value.
                    EXPECT_TRUE (std::equal (expected + c.destOffset, expected + end, written + c.destOffset)) << where << ", channel " << ch;
                }

                EXPECT_EQ (cleared.getShiftRanges().size(), notCleared.getShiftRanges().size()) << where;
                EXPECT_EQ (cleared.isSingleChannel, notCleared.isSingleChannel) << where;
            }
    }
}

// Sends a series of streaming reads through one DecodedBlockRemainder and compares every read with
// a fresh subsection reader. The remainder keeps the block a read ended in, so a read that follows
// on can start from it without decoding again.
TEST_F (MonolithFixture, StreamingReadsDecodeEachBlockOnceAndReadWhatTheSubsectionReaderReads)
{
    // the first channel's blocks stored normalised: chunk shifts the conversion to float applies
    const auto withShifts = [] (const juce::File& f)
    {
        juce::MemoryBlock data;
        f.loadFileAsData (data);
        // The stream refers to the block's memory without copying it, so data has to outlive it.
        juce::MemoryInputStream in (data, false);
        const zorc::CodecFileHeader header (&in);
        const uint32_t words[] = { 0x00020001u, 0x01000300u, 0x02010000u };

        // Stops at the number of blocks in the file or at the three words there are, whichever
        // comes first.
        for (uint32_t block = 0; block < header.blockCount && block < 3; ++block)
        {
            // Block offsets count from the end of the header, so its size is added to get the
            // position in the file.
            const auto pos = (size_t) header.headerSize + (size_t) header.getBlockOffset (block);
            std::memcpy (static_cast<uint8_t*> (data.getData()) + pos, &words[block], 4);
        }

        f.replaceWithData (data.getData(), data.getSize());
        return f;
    };

    ZorcMonolithInfo::Ptr mono = new ZorcMonolithInfo (juce::Array<juce::File> { withShifts (writeChannelFile ("mo.ch1")) });
    const auto stereoData = zorc::test::encode (zorc::test::makeMaterial (2, 10500, 12));
    const auto stereoFile = folder.getChildFile ("st.ch1");
    stereoFile.replaceWithData (stereoData.getData(), stereoData.getSize());
    ZorcMonolithInfo::Ptr stereo = new ZorcMonolithInfo (juce::Array<juce::File> { withShifts (stereoFile) });

    for (auto* info : { mono.get(), stereo.get() })
    {
        info->fillMetadataInfo (sampleMap (0));
        info->prefetchSampleStarts (2048);
    }

    // one loader's fills in turn: following a voice, a second voice, another monolith at the same frames
    const struct { ZorcMonolithInfo* info; int sample, destOffset; juce::int64 start; int count; } reads[] = {
        { mono.get(), 1, 0, 0, 1000 },      // ends inside the first block
        { mono.get(), 1, 0, 1000, 1000 },   // its rest, then into the next block
        { mono.get(), 1, 0, 2000, 1000 },
        { mono.get(), 1, 200, 3000, 1000 }, // at an offset in the buffer
        { mono.get(), 1, 0, 4000, 1000 },   // up to the sample's end
        { mono.get(), 1, 0, 5000, 1000 },   // past it, into the next sample
        { mono.get(), 0, 0, 0, 9000 },      // whole blocks straight into the buffer
        { mono.get(), 2, 0, -300, 1000 },   // leading silence, then across a seam
        { stereo.get(), 2, 0, 300, 1000 },  // inside the block the last read left, but of another monolith
        { stereo.get(), 1, 500, 1500, 4000 },
        { mono.get(), 1, 0, 1000, 3000 },   // back to a block read long ago
    };

    // One remainder serves both monoliths. A kept block must therefore be matched by its monolith
    // as well as its position, or the first stereo read would get mono frames from the same block
    // number.
    DecodedBlockRemainder remainder;
    // Big enough for the longest read, 9000 frames at offset 0. The buffers are reused without
    // clearing, so frames of earlier reads stay in them outside the current range.
    zorc::SampleBuffer ours (false, 2, 9500), theirs (false, 2, 9500);
    std::vector<float> oursFloat[2], theirsFloat[2];
    int numShifted = 0;

    for (auto& f : oursFloat)
        f.resize (9500);

    for (auto& f : theirsFloat)
        f.resize (9500);

    for (size_t i = 0; i < std::size (reads); ++i)
    {
        const auto& r = reads[i];
        std::unique_ptr<zorc::ZorcSubSectionReader> reader (r.info->createZorcSubsectionReader (r.sample, 0));
        ASSERT_TRUE (reader->readIntoSampleBuffer (theirs, r.destOffset, r.start, r.count));
        ASSERT_TRUE (r.info->readStreamingFrames (ours, r.destOffset, r.sample, 0, r.start, r.count, remainder));

        // The first five reads cover file frames 3000 to 7999, which lie in blocks 0 and 1.
        // Decoding afresh for each read would take six blocks instead of two.
        if (i == 4)
        {
            EXPECT_EQ (remainder.getNumDecodedFrames(), 2 * zorc::BlockDecoder::blockSize) << "the first two blocks, once each";
        }

        // what a read defines: its frames, the right channel only when it is not a copy of the left
        EXPECT_EQ (ours.isSingleChannel, theirs.isSingleChannel) << "read " << i;
        const int from = r.destOffset, count = r.count;

        for (int ch = 0; ch < (theirs.isSingleChannel ? 1 : 2); ++ch)
        {
            const auto* o = static_cast<const int16_t*> (ours.getReadPointer (ch, from));
            const auto* t = static_cast<const int16_t*> (theirs.getReadPointer (ch, from));
            EXPECT_TRUE (std::equal (o, o + count, t)) << "read " << i << ", channel " << ch;
        }

        float* o[2] = { oursFloat[0].data(), oursFloat[1].data() };
        float* t[2] = { theirsFloat[0].data(), theirsFloat[1].data() };
        // The 16-bit comparison above cannot see a lost or misplaced shift range, because shifts
        // take effect only in this conversion.
        ours.convertToFloat (o, 2, from, count);
        theirs.convertToFloat (t, 2, from, count);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (std::equal (o[ch], o[ch] + count, t[ch])) << "read " << i << ", channel " << ch << ": the shifts differ";

        // Counts the reads that had shift ranges at all; if there were none, the float comparison
        // would pass without having tested any shifts.
        numShifted += theirs.getShiftRanges().size() > 0 ? 1 : 0;
    }

    EXPECT_GT (numShifted, 0) << "the material has quiet chunks, stored shifted";

    // what it cannot read through the remainder it leaves alone
    zorc::SampleBuffer floats (true, 2, 100);
    EXPECT_FALSE (mono->readStreamingFrames (floats, 0, 0, 0, 0, 100, remainder));
    EXPECT_FALSE (mono->readStreamingFrames (ours, 0, 3, 0, 0, 100, remainder));
    EXPECT_FALSE (mono->readStreamingFrames (ours, 0, 0, 1, 0, 100, remainder));
}

// Checks which name and text a LoadingError carries for each kind of bad input. The infos are
// built outside expectError, so the error has to come from fillMetadataInfo and not from the
// constructor.
TEST_F (MonolithFixture, LoadingErrors)
{
    // The failure line is reached only if fn returns normally. An exception of another type is not
    // caught here and fails the test through the framework.
    auto expectError = [] (const std::function<void()>& fn, const juce::String& file, const juce::String& description)
    {
        try
        {
            fn();
            ADD_FAILURE() << "no error for " << description;
        }
        catch (const StreamingSamplerSound::LoadingError& e)
        {
            EXPECT_EQ (e.fileName, file);
            EXPECT_EQ (e.errorDescription, description);
        }
    };

    {
        ZorcMonolithInfo::Ptr info = new ZorcMonolithInfo (juce::Array<juce::File> { writeChannelFile ("m.ch1") });
        auto map = sampleMap (0);
        map.getChild (1).removeProperty ("MonolithOffset", nullptr);
        // The error names the sample whose offset is missing, not the channel file.
        expectError ([&] { info->fillMetadataInfo (map); }, "sample1.wav", "\nhas no monolith metadata (probably an export error)");
    }

    {
        auto empty = folder.getChildFile ("z.ch1");
        empty.create();
        ZorcMonolithInfo::Ptr info = new ZorcMonolithInfo (juce::Array<juce::File> { empty });
        // An empty file can be passed to the constructor; it is refused when the metadata is
        // filled in, and reported with its full path.
        expectError ([&] { info->fillMetadataInfo (sampleMap (0)); }, empty.getFullPathName(), "File is corrupt");
    }

    {
        // the map asks for two channel files, only one is there
        ZorcMonolithInfo::Ptr info = new ZorcMonolithInfo (juce::Array<juce::File> { writeChannelFile ("t.ch1") });
        // Here the error carries the monolith's id, the file name without extension, since the
        // file that is missing has no entry to name.
        expectError ([&] { info->fillMetadataInfo (sampleMap (2)); }, "t", "Can't find monolith");
    }

    // a split amount beyond the channel files is refused before the lists are allocated
    for (int amount : { 2, 1000000, std::numeric_limits<int>::max() })
    {
        SCOPED_TRACE (amount);
        ZorcMonolithInfo::Ptr info = new ZorcMonolithInfo (juce::Array<juce::File> { writeChannelFile ("s.ch1") });
        auto map = sampleMap (0);
        map.setProperty ("MonolithSplitAmount", amount, nullptr);

        int allocations = 0;

        expectError ([&]
                     {
                         // Starts inside the callback so that building the map, the info and the
                         // callback itself is not counted.
                         ScopedAllocationCounter counter;

                         try
                         {
                             info->fillMetadataInfo (map);
                         }
                         catch (...)
                         {
                             // The count has to be taken before the rethrow, because the counter
                             // is destroyed as the exception leaves this scope.
                             allocations = counter.get();
                             throw;
                         }
                     },
                     "s", "Can't find monolith");

        // Leaves room for the strings and the exception itself, but not for work that grows with
        // the amount, such as a list for each of 1000000 channels.
        EXPECT_LT (allocations, 10);
    }
}
