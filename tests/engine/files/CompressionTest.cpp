/*
 * Checks that zstd frames written by ZCompressor and by the compressed streams give back exactly
 * what went in, and that bad input ends in an error message. Helpers build reproducible input from
 * seeded generators (trees, letters, random bytes) and hand-made frames. The round-trip tests run
 * once per dictionary provider; most of the later ones use a compressor without a dictionary and
 * look at refused targets, damaged frames and damaged tree data. The stream tests compress through
 * a common helper and read the result back, whole or cut short.
 */
#include "engine/files/CompressedStreams.h"
#include "engine/files/ZCompressor.h"

#include <gtest/gtest.h>

#include <set>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

namespace
{
using NoDictionary = zstd::NoDictionaryProvider<void>;

// Builds the tree by recursion, down to depth 7 at most. The root gets 1 to 3 children, so a tree
// is never a lone node; deeper nodes get 0 to 2, and nodes at depth 7 get none, which bounds the
// size.
juce::ValueTree makeTree (juce::Random& random, int depth = 0)
{
    static const char* words[] = { "Piano", "Gain", "Release", "Hammer", "Pedal", "Room" };
    juce::ValueTree tree (juce::Identifier (juce::String (words[random.nextInt (6)]) + juce::String (depth)));

    // The count is 0 to 15 and i runs down to 0: a count of 3 gives p2, p1 and p0. No name comes
    // twice within a node, so no property overwrites another.
    for (int i = random.nextInt (16); --i >= 0;)
    {
        const juce::Identifier name ("p" + juce::String (i));

        if (random.nextBool())
            tree.setProperty (name, words[random.nextInt (6)], nullptr);
        else
            tree.setProperty (name, random.nextDouble() * 100.0, nullptr);
    }

    if (depth < 7)
        for (int i = random.nextInt (3) + (depth == 0 ? 1 : 0); --i >= 0;)
            tree.appendChild (makeTree (random, depth + 1), nullptr);

    return tree;
}

// The letters are a to z, one UTF-8 byte each, so the length of the text is also its byte count.
// The file size check in the convert test relies on that.
juce::String randomLetters (juce::Random& random, int length)
{
    juce::String text;

    for (int i = 0; i < length; ++i)
        text += (juce::juce_wchar) ('a' + random.nextInt (26));

    return text;
}

juce::MemoryBlock randomBytes (juce::Random& random, size_t size)
{
    juce::MemoryBlock block (size);
    random.fillBitsRandomly (block.getData(), size);
    return block;
}

// Takes the first stored byte of each int, which is its low byte on a little-endian machine, so
// the values have to lie between 0 and 255.
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;

    for (auto v : values)
        block.append (&v, 1);

    return block;
}

/** A frame header recording the given content size, with one empty last block. */
juce::MemoryBlock frameClaiming (juce::uint64 contentSize)
{
    auto block = bytes ({ 0x28, 0xB5, 0x2F, 0xFD, 0xC0, 0x50 });
    // The size field is little-endian in the frame, so the value is swapped on big-endian machines
    // before its eight bytes are appended as they lie in memory.
    juce::uint64 le = juce::ByteOrder::swapIfBigEndian (contentSize);
    block.append (&le, 8);
    block.append (bytes ({ 0x01, 0x00, 0x00 }).getData(), 3);
    return block;
}

// Gives each test an empty folder of its own under a unique temporary name, so files of different
// tests can't meet.
class CompressionFiles : public ::testing::Test
{
protected:
    juce::TemporaryFile folderFile;
    // Initialised from the member above, so the two have to stay in this order.
    juce::File folder = folderFile.getFile();

    // A fatal failure here keeps the test body from running without its folder.
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    // The whole folder has to go here: the temporary file object deletes a single file or an empty
    // folder, not a filled one.
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
};

//==============================================================================
template <typename Provider>
class CompressionRoundTrip : public CompressionFiles
{
};

using Providers = ::testing::Types<NoDictionary, orva::PresetDictionaryProvider, orva::JavascriptDictionaryProvider,
                                   orva::SampleMapDictionaryProvider, orva::UserPresetDictionaryProvider>;
// Each typed test below runs five times, once without a dictionary and once with each of the four
// dictionaries.
TYPED_TEST_SUITE (CompressionRoundTrip, Providers);

// Sends a tree, a text and a file through one compressor, first by way of memory, then by way of
// files, and last a block in place. The same compressor serves all calls, so nothing left over
// from one call may show in the next.
TYPED_TEST (CompressionRoundTrip, EveryCompressAndExpandPairRestoresTheSource)
{
    zstd::ZCompressor<TypeParam> compressor;
    juce::Random random (7);
    const auto tree = makeTree (random);
    const auto text = randomLetters (random, 2048);
    auto textFile = this->file ("source.txt");
    ASSERT_TRUE (textFile.replaceWithText ("A text file\nwith two lines"));

    // Into and out of memory blocks.
    {
        // This block is the target of three compressions in a row; each has to replace the earlier
        // frame, or the following expansion would meet the old content first.
        juce::MemoryBlock frame;
        juce::ValueTree treeBack;
        ASSERT_TRUE (compressor.compress (tree, frame).wasOk());
        ASSERT_TRUE (compressor.expand (frame, treeBack).wasOk());
        EXPECT_TRUE (treeBack.isEquivalentTo (tree));

        juce::String textBack;
        ASSERT_TRUE (compressor.compress (text, frame).wasOk());
        ASSERT_TRUE (compressor.expand (frame, textBack).wasOk());
        EXPECT_EQ (textBack, text);

        // The folders "deep" and "er" don't exist yet, so the expansion has to create the target's
        // parent folders itself.
        auto fileBack = this->file ("deep/er/back.txt");
        ASSERT_TRUE (compressor.compress (textFile, frame).wasOk());
        ASSERT_TRUE (compressor.expand (frame, fileBack).wasOk());
        // Both sides are read from disk, so the check doesn't depend on the line endings that
        // replaceWithText stores.
        EXPECT_EQ (fileBack.loadFileAsString(), textFile.loadFileAsString());
    }

    // Into and out of files.
    {
        auto treeFrame = this->file ("tree.z");
        juce::ValueTree treeBack;
        ASSERT_TRUE (compressor.compress (tree, treeFrame).wasOk());
        ASSERT_TRUE (compressor.expand (treeFrame, treeBack).wasOk());
        EXPECT_TRUE (treeBack.isEquivalentTo (tree));

        auto textFrame = this->file ("text.z");
        juce::String textBack;
        ASSERT_TRUE (compressor.compress (text, textFrame).wasOk());
        ASSERT_TRUE (compressor.expand (textFrame, textBack).wasOk());
        EXPECT_EQ (textBack, text);

        auto fileFrame = this->file ("file.z");
        auto third = this->file ("third.txt");
        ASSERT_TRUE (compressor.compress (textFile, fileFrame).wasOk());
        ASSERT_TRUE (compressor.expand (fileFrame, third).wasOk());
        EXPECT_EQ (third.loadFileAsString(), textFile.loadFileAsString());
    }

    // In place.
    auto block = randomBytes (random, 3000);
    block.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // The in-place calls overwrite their argument, so the comparison needs a copy taken
    // beforehand.
    const auto original = block;
    ASSERT_TRUE (compressor.compressInPlace (block).wasOk());
    EXPECT_NE (block, original);
    ASSERT_TRUE (compressor.expandInPlace (block).wasOk());
    EXPECT_EQ (block, original);
}

// Random bytes can't be made smaller, so the frame is the content plus its headers and ends up
// larger than the source. A target buffer sized to the source alone would be too small. One
// megabyte also exceeds zstd's block limit of 128 KB, so that frame consists of several blocks.
TYPED_TEST (CompressionRoundTrip, IncompressibleDataCompressesAndExpands)
{
    zstd::ZCompressor<TypeParam> compressor;
    juce::Random random (11);

    for (size_t size : { (size_t) 200, (size_t) 4096, (size_t) 1024 * 1024 })
    {
        const auto data = randomBytes (random, size);
        juce::MemoryBlock frame, back;
        ASSERT_TRUE (compressor.compress (data, frame).wasOk()) << size;
        EXPECT_GT (frame.getSize(), size);
        ASSERT_TRUE (compressor.expand (frame, back).wasOk()) << size;
        EXPECT_EQ (back, data);
    }
}

//==============================================================================
TEST (CompressionDictionaries, EachIsAZstdDictionaryWithItsOwnId)
{
    const juce::MemoryBlock dictionaries[] = { orva::PresetDictionaryProvider().createDictionary(),
                                               orva::JavascriptDictionaryProvider().createDictionary(),
                                               orva::SampleMapDictionaryProvider().createDictionary(),
                                               orva::UserPresetDictionaryProvider().createDictionary() };
    std::set<unsigned> ids;

    for (const auto& dictionary : dictionaries)
    {
        // Makes sure there is a header to read before the next lines look into it.
        ASSERT_GT (dictionary.getSize(), 8u);
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (dictionary.getData()), 0xEC30A437u);
        // zstd returns 0 for data that isn't a dictionary in its own format, so an ID other than 0
        // also confirms that zstd accepts the header.
        const auto id = ZSTD_getDictID_fromDict (dictionary.getData(), dictionary.getSize());
        EXPECT_NE (id, 0u);
        ids.insert (id);
    }

    // The set drops duplicates, so a size of 4 means that no two dictionaries share an ID. With a
    // shared ID, a frame could pass the mismatch check with the wrong dictionary.
    EXPECT_EQ (ids.size(), 4u);
    EXPECT_NE (dictionaries[2], dictionaries[3]);
}

// zstd writes the dictionary's ID into the frame header. That lets an expansion with another
// dictionary, or with none, be refused by name instead of failing somewhere in the data.
TEST (CompressionDictionaries, AFrameNeedsTheDictionaryThatMadeIt)
{
    zstd::ZCompressor<orva::SampleMapDictionaryProvider> sampleMaps;
    zstd::ZCompressor<orva::UserPresetDictionaryProvider> userPresets;
    zstd::ZCompressor<NoDictionary> plain;

    juce::ValueTree map ("samplemap");
    map.appendChild (juce::ValueTree ("sample", { { "Root", 60 }, { "FileName", "{PROJECT_FOLDER}a.wav" } }), nullptr);

    juce::MemoryBlock frame;
    ASSERT_TRUE (sampleMaps.compress (map, frame).wasOk());

    const auto dictionary = orva::SampleMapDictionaryProvider().createDictionary();
    EXPECT_EQ (ZSTD_getDictID_fromFrame (frame.getData(), frame.getSize()),
               ZSTD_getDictID_fromDict (dictionary.getData(), dictionary.getSize()));

    juce::ValueTree back;
    EXPECT_EQ (plain.expand (frame, back).getErrorMessage(), "Dictionary mismatch");
    EXPECT_EQ (userPresets.expand (frame, back).getErrorMessage(), "Dictionary mismatch");
    // The two refusals above leave the frame usable: the matching compressor still restores the
    // tree from it.
    ASSERT_TRUE (sampleMaps.expand (frame, back).wasOk());
    EXPECT_TRUE (back.isEquivalentTo (map));
}

//==============================================================================
using Compressor = zstd::ZCompressor<NoDictionary>;

// Covers convert, which stores or loads an object as it is, with no frame around it. It is called
// without a compressor object.
TEST_F (CompressionFiles, ConvertMovesObjectsWithoutCompressing)
{
    juce::Random random (3);
    const auto tree = makeTree (random);
    const auto text = randomLetters (random, 300);
    auto treeFile = file ("tree.bin");
    auto textFile = file ("text.bin");

    juce::ValueTree treeBack;
    ASSERT_TRUE (Compressor::convert (tree, treeFile).wasOk());
    ASSERT_TRUE (Compressor::convert (treeFile, treeBack).wasOk());
    EXPECT_TRUE (treeBack.isEquivalentTo (tree));

    juce::String textBack;
    ASSERT_TRUE (Compressor::convert (text, textFile).wasOk());
    // 300 letters give a file of 301 bytes.
    EXPECT_EQ (textFile.getSize(), text.length() + 1); // the closing zero byte
    ASSERT_TRUE (Compressor::convert (textFile, textBack).wasOk());
    EXPECT_EQ (textBack, text);

    auto copy = file ("copy.bin");
    ASSERT_TRUE (Compressor::convert (textBack, copy).wasOk());
    EXPECT_EQ (copy.loadFileAsString(), textFile.loadFileAsString());

    juce::String sameText;
    juce::ValueTree sameTree;
    juce::File sameFile;
    ASSERT_TRUE (Compressor::convert (text, sameText).wasOk());
    ASSERT_TRUE (Compressor::convert (tree, sameTree).wasOk());
    ASSERT_TRUE (Compressor::convert (textFile, sameFile).wasOk());
    EXPECT_EQ (sameText, text);
    EXPECT_TRUE (sameTree.isEquivalentTo (tree));
    // File objects compare by path, so converting a file to a file hands over the path and doesn't
    // copy the content.
    EXPECT_EQ (sameFile, textFile);
}

// The check of the target's kind has to come before any write to it: both targets still hold their
// old values after the calls. The messages call a ValueTree "Value".
TEST (Compression, RefusedTargetsAreLeftUntouched)
{
    Compressor compressor;
    juce::String text ("untouched");
    juce::ValueTree tree ("Untouched");

    EXPECT_EQ (compressor.compress (juce::String ("abc"), text).getErrorMessage(), "Can't use String as target for compression");
    EXPECT_EQ (compressor.compress (juce::String ("abc"), tree).getErrorMessage(), "Can't use Value as target for compression");
    EXPECT_EQ (Compressor::convert (juce::ValueTree ("T"), text).getErrorMessage(), "Can't use String as target for Value");
    EXPECT_EQ (text, "untouched");
    EXPECT_EQ (tree.getType().toString(), "Untouched");
}

// An expansion takes the size of its target from the frame header, so input whose header doesn't
// tell the size is refused, even when zstd itself could decode it.
TEST_F (CompressionFiles, DataWithoutAReadableContentSizeIsRefused)
{
    Compressor compressor;

    // Room for the worst case of 100 source bytes; the text below has 39 with its closing zero.
    juce::MemoryBlock unsizedFrame (ZSTD_compressBound (100));
    {
        auto* context = ZSTD_createCCtx();
        // zstd records the size by default when it knows it, as it does in a one-shot compression,
        // so the flag has to be cleared to get a frame without it.
        ZSTD_CCtx_setParameter (context, ZSTD_c_contentSizeFlag, 0);
        const char text[] = "no content size in this frame's header";
        // The buffer is cut to the real length of the frame after compression; the arguments are
        // evaluated before the block shrinks.
        unsizedFrame.setSize (ZSTD_compress2 (context, unsizedFrame.getData(), unsizedFrame.getSize(), text, sizeof (text)));
        ZSTD_freeCCtx (context);
        ASSERT_EQ (ZSTD_getFrameContentSize (unsizedFrame.getData(), unsizedFrame.getSize()), ZSTD_CONTENTSIZE_UNKNOWN);
    }

    juce::MemoryBlock valid;
    ASSERT_TRUE (compressor.compress (juce::String ("abc"), valid).wasOk());

    // In order: nothing at all, a header cut after 3 bytes, bytes that are no frame, and a
    // complete frame that doesn't record its size.
    const juce::MemoryBlock cases[] = { {}, juce::MemoryBlock (valid.getData(), 3), bytes ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }), unsizedFrame };

    for (const auto& input : cases)
    {
        juce::MemoryBlock target;
        EXPECT_EQ (compressor.expand (input, target).getErrorMessage(), "Can't resolve content size") << input.getSize();

        auto inPlace = input;
        EXPECT_EQ (compressor.expandInPlace (inPlace).getErrorMessage(), "Can't resolve content size");
        // (The framework's comparison passes an empty block's null data to memcmp.)
        EXPECT_EQ (inPlace.toString(), input.toString());
    }

    // A missing file counts as empty.
    auto missing = file ("missing.z");
    juce::MemoryBlock frame;
    juce::String text;
    // Compressing a missing file succeeds with a frame of no content, whereas expanding one fails,
    // since an empty input has no header.
    EXPECT_TRUE (compressor.compress (missing, frame).wasOk());
    EXPECT_EQ (compressor.expand (missing, text).getErrorMessage(), "Can't resolve content size");
}

TEST (Compression, FramesClaimingMoreThanTheyHoldAreRefusedBeforeAllocating)
{
    Compressor compressor;
    juce::MemoryBlock target;

    // 16 GB would not be allocated in a sane time; the refusal comes from the header.
    EXPECT_EQ (compressor.expand (frameClaiming ((juce::uint64) 16 << 30), target).getErrorMessage(), "Content size too large");
    // One byte above the limit, the smallest claim that has to be refused for its size.
    EXPECT_EQ (compressor.expand (frameClaiming (Compressor::maxContentSize + 1), target).getErrorMessage(), "Content size too large");

    // Within the limit, but more than an empty block can hold.
    auto claim = frameClaiming (100 * 1024 * 1024);
    // The claim of 104,857,600 bytes passes the size check, so the error comes from decoding: the
    // only block is empty and can't deliver them.
    EXPECT_EQ (compressor.expandInPlace (claim).getErrorMessage(), "Data corruption detected");
    EXPECT_TRUE (target.isEmpty());
}

TEST (Compression, EdgesOfExpansion)
{
    Compressor compressor;

    // The empty text still puts its closing zero byte into the frame.
    juce::MemoryBlock emptyTextFrame;
    ASSERT_TRUE (compressor.compress (juce::String(), emptyTextFrame).wasOk());
    juce::String text ("before");
    // The content is one zero byte, which reads as an empty text, and that counts as a failure.
    // Unlike a refused header, this failure clears the target: "before" is gone.
    EXPECT_EQ (compressor.expand (emptyTextFrame, text).getErrorMessage(), "Creation from memory failed");
    EXPECT_TRUE (text.isEmpty());
    juce::MemoryBlock zero;
    ASSERT_TRUE (compressor.expand (emptyTextFrame, zero).wasOk());
    EXPECT_EQ (zero, bytes ({ 0 }));

    // A large frame, then a small one: exactly the small content comes back.
    juce::Random random (5);
    juce::MemoryBlock large, small, target;
    ASSERT_TRUE (compressor.compress (randomBytes (random, 50000), large).wasOk());
    ASSERT_TRUE (compressor.compress (juce::String ("small"), small).wasOk());
    ASSERT_TRUE (compressor.expand (large, target).wasOk());
    ASSERT_TRUE (compressor.expand (small, target).wasOk());
    EXPECT_EQ (target.toString(), juce::String ("small"));
    // Five letters and the closing zero byte; nothing of the earlier 50000 bytes may remain in the
    // reused target.
    EXPECT_EQ (target.getSize(), 6u);

    // A skippable frame holds nothing.
    auto skippable = bytes ({ 0x50, 0x2A, 0x4D, 0x18, 4, 0, 0, 0, 9, 9, 9, 9 });
    // Success with an emptied block, in contrast to an empty input, which is refused because its
    // size can't be resolved.
    ASSERT_TRUE (compressor.expandInPlace (skippable).wasOk());
    EXPECT_TRUE (skippable.isEmpty());

    // A corrupted frame fails with zstd's text and leaves the block alone.
    auto damaged = large;
    const auto headerSize = ZSTD_frameHeaderSize (damaged.getData(), damaged.getSize());
    // The first block header follows the frame header directly. Setting bits 1 and 2 turns
    // whatever block type stood there into the reserved one and leaves the last-block flag in bit
    // 0 as it was.
    static_cast<juce::uint8*> (damaged.getData())[headerSize] |= 0x06; // reserved block type
    const auto before = damaged;
    EXPECT_EQ (compressor.expandInPlace (damaged).getErrorMessage(), "Data corruption detected");
    EXPECT_EQ (damaged, before);
}

// The frames here are intact and the damage sits in the tree data inside them. Counts and sizes in
// that data must be checked against the bytes that are left before memory is reserved or a level
// is entered.
TEST (Compression, DamagedTreeDataGivesNoTree)
{
    Compressor compressor;

    // Writes a tree of type "a" with no properties and the given child count, but no children. The
    // text takes 2 bytes, the zero 1, and the largest count 5 (a length byte and four more), so
    // the error is found at byte 8.
    const auto childCount = [] (int count) {
        juce::MemoryOutputStream out;
        out.writeString ("a");
        out.writeCompressedInt (0);
        out.writeCompressedInt (count);
        return out.getMemoryBlock();
    };

    juce::MemoryOutputStream arrayCount;
    arrayCount.writeString ("a");
    arrayCount.writeCompressedInt (1);
    arrayCount.writeString ("p");
    arrayCount.writeCompressedInt (3);
    arrayCount.writeByte (7); // array marker
    // 2 bytes for "a", 2 for the property count, 2 for "p", 2 for the value size, 1 for the marker
    // and 5 for this count make 14, the position in the expected error.
    arrayCount.writeCompressedInt (0x7fffffff);

    juce::MemoryOutputStream binarySize;
    binarySize.writeString ("a");
    binarySize.writeCompressedInt (1);
    binarySize.writeString ("p");
    // The size ends at byte 11 (2 + 2 + 2 + 5), and the error is reported there, before the marker
    // is looked at.
    binarySize.writeCompressedInt (0x7ffffff0);
    binarySize.writeByte (8); // binary marker

    juce::MemoryOutputStream deep;
    // Each level takes 5 bytes: 2 for the type, 1 for no properties, 2 for one child. The limit of
    // 256 levels is therefore hit at byte 1280, long before the 5000 levels end.
    for (int i = 0; i < 5000; ++i)
    {
        deep.writeString ("a");
        deep.writeCompressedInt (0);
        deep.writeCompressedInt (1);
    }

    // The error says what is wrong, and where.
    const std::pair<juce::MemoryBlock, const char*> cases[] = {
        { childCount (0x7fffffff), "tree data error at byte 8: more children than the data holds" },
        { arrayCount.getMemoryBlock(), "tree data error at byte 14: more array elements than the value holds" },
        { binarySize.getMemoryBlock(), "tree data error at byte 11: a value is longer than the data" },
        { deep.getMemoryBlock(), "tree data error at byte 1280: the trees nest deeper than 256 levels" },
    };

    for (const auto& [data, error] : cases)
    {
        juce::MemoryBlock frame;
        ASSERT_TRUE (compressor.compress (data, frame).wasOk());
        juce::ValueTree tree ("before");
        EXPECT_EQ (compressor.expand (frame, tree).getErrorMessage(), "Creation from memory failed: " + juce::String (error));
        // The failed expansion replaces the old tree with an invalid one, so a caller can't
        // mistake the earlier content for the result.
        EXPECT_FALSE (tree.isValid());
    }

    // A child count the data does hold still reads.
    juce::ValueTree tree;
    auto fine = childCount (0);
    juce::MemoryBlock frame;
    ASSERT_TRUE (compressor.compress (fine, frame).wasOk());
    EXPECT_TRUE (compressor.expand (frame, tree).wasOk());
    EXPECT_EQ (tree.getType().toString(), "a");
}

//==============================================================================
/** A target whose writes fail once it has taken a given number of bytes. */
class LimitedOutput : public juce::MemoryOutputStream
{
public:
    explicit LimitedOutput (size_t limitToUse) : limit (limitToUse) {}

    // A write that would pass the limit is refused as a whole and stores nothing. A later, smaller
    // write could still fit, so this target doesn't stay failed by itself.
    bool write (const void* data, size_t size) override
    {
        return getDataSize() + size <= limit && juce::MemoryOutputStream::write (data, size);
    }

    size_t limit;
};

// Compresses the content through a ZstdOutputStream, taking the write sizes in turn and starting
// over at the end of the list. The list must not be empty and needs a size above 0, or the loop
// wouldn't end.
juce::MemoryBlock writeStream (const juce::MemoryBlock& content, std::initializer_list<size_t> writeSizes)
{
    juce::MemoryBlock compressed;
    zstd::ZstdOutputStream out (std::make_unique<juce::MemoryOutputStream> (compressed, false));
    size_t pos = 0;
    auto size = writeSizes.begin();

    while (pos < content.getSize())
    {
        // The last write is cut to what is left: 100000 bytes in writes of 5000 make exactly 20
        // calls.
        const auto num = juce::jmin (*size, content.getSize() - pos);
        EXPECT_TRUE (out.write (static_cast<const char*> (content.getData()) + pos, num));
        pos += num;

        if (++size == writeSizes.end())
            size = writeSizes.begin();
    }

    EXPECT_FALSE (out.setPosition (0));
    // Completes the frame. Without it, data still held by the stream would be missing from the
    // block, and the size check below would compare an unfinished state.
    out.flush();
    EXPECT_TRUE (out.getStatus().wasOk());
    // The position counts compressed bytes in the target, not the bytes passed to write.
    EXPECT_EQ (out.getPosition(), (juce::int64) compressed.getSize());
    return compressed;
}

TEST (CompressedStreams, WrittenFramesReadBackWhateverTheWriteAndReadSizes)
{
    juce::Random random (9);
    juce::MemoryBlock content;

    for (int i = 0; i < 20000; ++i)
        content.append (("line " + juce::String (random.nextInt (500)) + "\n").toRawUTF8(), 9);

    content.append (randomBytes (random, 300000).getData(), 300000);

    // Writes larger than the staging buffer, single bytes, odd sizes.
    const auto compressed = writeStream (content, { 1, 700000, 3, 4096, 131073 });
    EXPECT_LT (compressed.getSize(), content.getSize());
    // The first frame spans the whole output, so all the writes went into a single frame with
    // nothing after it.
    EXPECT_EQ (ZSTD_findFrameCompressedSize (compressed.getData(), compressed.getSize()), compressed.getSize());

    {
        // The memory stream refers to the compressed block without copying it, so the block has to
        // outlive the reader.
        zstd::ZstdInputStream in (std::make_unique<juce::MemoryInputStream> (compressed, false));
        juce::MemoryBlock back;
        in.readIntoMemoryBlock (back);
        EXPECT_EQ (back, content);
        EXPECT_TRUE (in.isExhausted());
        EXPECT_TRUE (in.getStatus().wasOk());
        EXPECT_EQ (in.getPosition(), (juce::int64) content.getSize());
        // The length isn't known before everything is decoded, and the stream can't go back, hence
        // -1 here and the refused seek below.
        EXPECT_EQ (in.getTotalLength(), -1);
        EXPECT_FALSE (in.setPosition (0));
    }

    {
        zstd::ZstdInputStream in (std::make_unique<juce::MemoryInputStream> (compressed, false));
        juce::MemoryOutputStream back;
        char buffer[777 + 13]; // the read sizes run up to 789

        // The sizes run 1, 14, 27 and so on up to 781, then continue with 781 % 777 + 13 = 17, so
        // reads end at ever-changing places within the decoded data.
        for (int size = 1; ! in.isExhausted(); size = size % 777 + 13)
            back.write (buffer, (size_t) in.read (buffer, size));

        EXPECT_EQ (back.getMemoryBlock(), content);
    }
}

TEST (CompressedStreams, FailuresAreReportedNotThrown)
{
    juce::Random random (13);
    const auto content = randomBytes (random, 100000);
    const auto compressed = writeStream (content, { 5000 });

    // Truncated: everything present comes out, then the stream reports the cut.
    {
        // Leaves out the last 10 bytes, so the end of the frame never arrives.
        zstd::ZstdInputStream in (std::make_unique<juce::MemoryInputStream> (compressed.getData(), compressed.getSize() - 10, false));
        juce::MemoryBlock back;
        in.readIntoMemoryBlock (back);
        EXPECT_LE (back.getSize(), content.getSize());
        EXPECT_EQ (in.getStatus().getErrorMessage(), "Truncated frame");
        // A failed stream has to count as exhausted, or a loop that reads until the end would
        // never finish.
        EXPECT_TRUE (in.isExhausted());
    }

    // Not a frame at all.
    {
        const auto junk = randomBytes (random, 5000);
        zstd::ZstdInputStream in (std::make_unique<juce::MemoryInputStream> (junk, false));
        char buffer[100];
        EXPECT_EQ (in.read (buffer, sizeof (buffer)), 0);
        EXPECT_EQ (in.getStatus().getErrorMessage(), "Unknown frame descriptor");
        EXPECT_TRUE (in.isExhausted());
    }

    // A target that stops taking bytes.
    {
        auto target = std::make_unique<LimitedOutput> (1000);
        zstd::ZstdOutputStream out (std::move (target));
        // 100000 random bytes can't shrink to the 1000 the target takes, so the failure shows
        // during this write and needs no flush.
        EXPECT_FALSE (out.write (content.getData(), content.getSize()));
        // One byte might still fit into the target; the write fails because the stream remembers
        // its earlier error.
        EXPECT_FALSE (out.write ("x", 1));
        EXPECT_EQ (out.getStatus().getErrorMessage(), "Writing to the target failed");
    }
}
} // namespace
