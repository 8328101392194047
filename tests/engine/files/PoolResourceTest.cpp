/*
 * Writes pools into resource files, restores them into other pools and compares what comes back. A
 * file is an 8-byte length N, N bytes of compressed metadata tree and then the data section, in
 * which each item's ChunkStart and ChunkEnd mark its bytes. The first group drives the data
 * provider through a small in-memory image pool and hand-built files, including damaged ones. The
 * next checks the compressor and the metadata functions alone. The last writes real folders of
 * images, audio, sample maps and MIDI files and loads them through the typed pools.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include "engine/files/PoolMetadata.h"
#include "engine/files/PoolResourceFile.h"
#include "engine/files/ZCompressor.h"
#include "test-tools/pool-resources/PoolResourceFolders.h"

using namespace orva;

namespace
{

using Type = FileHandlerBase::SubDirectories;
using Provider = PoolBase::DataProvider;

// Builds an object var from name and value pairs. The var counts references to the DynamicObject,
// so the raw new needs no delete; a repeated name keeps its last value.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();

    for (const auto& [name, value] : properties)
        o->setProperty (name, value);

    return juce::var (o);
}

// An in-memory pool of images, for the provider's own behaviour.
class ImageListPool : public PoolBase
{
public:
    ImageListPool() : PoolBase (nullptr, nullptr) {}

    // Appends without looking for an equal text, so one pool can hold the same reference twice.
    // The optional data becomes the item's stored metadata.
    void add (const juce::String& text, const juce::Image& image, juce::var data = {})
    {
        items.push_back ({ PoolReference (this, text, FileHandlerBase::Images), image, data });
    }

    int getNumLoadedFiles() const override { return (int) items.size(); }
    // The index isn't checked: callers stay below getNumLoadedFiles().
    PoolReference getReference (int i) const override { return items[(size_t) i].ref; }
    // Counts its calls, so the tests can see that a restore empties the pool exactly once.
    void clearData() override { ++numClears; items.clear(); }
    juce::StringArray getTableRowText (int) const override { return {}; }
    juce::Identifier getDirectoryId() const override { return "Images"; }
    FileHandlerBase::SubDirectories getFileType() const override { return FileHandlerBase::Images; }

    // Gives a void var for an item added without data as well as for an unknown reference.
    juce::var getAdditionalData (const PoolReference& ref) const override
    {
        for (const auto& item : items)
            if (item.ref == ref)
                return item.data;

        return {};
    }

    // Encodes the first item whose reference is equal and writes nothing for an unknown one. The
    // empty last argument is the source file: there is none, so the image is always encoded from
    // its pixels.
    void writeItemToOutput (juce::OutputStream& output, const PoolReference& ref) override
    {
        for (const auto& item : items)
            if (item.ref == ref)
                return getDataProvider()->getCompressor()->write (output, item.image, {});
    }

    int numClears = 0;

private:
    struct Item
    {
        PoolReference ref;
        juce::Image image;
        juce::var data;
    };

    std::vector<Item> items;
};

// The diagonal line keeps the picture from being one flat colour, so rows, columns or chunks that
// get mixed up show in a pixel comparison.
juce::Image makeImage (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (colour);
    g.setColour (juce::Colours::black);
    g.drawLine (0.0f, 0.0f, (float) w, (float) h);
    return image;
}

// The provider takes over the stream, which writes into bytes from their start. The second
// argument is an optional progress value. EXPECT is used because the ASSERT macros only work in
// functions returning void; on failure the bytes are still returned.
juce::MemoryBlock writePool (PoolBase& pool)
{
    juce::MemoryBlock bytes;
    const auto result = pool.getDataProvider()->writePool (new juce::MemoryOutputStream (bytes, false), nullptr);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    return bytes;
}

// The stream keeps its own copy of the bytes. Items are read from it long after this call, and
// callers often pass the temporary that writePool returns.
juce::Result restore (PoolBase& pool, const juce::MemoryBlock& bytes)
{
    return pool.getDataProvider()->restorePool (new juce::MemoryInputStream (bytes, true));
}

// Gives an empty block both for an item that isn't there and for one with an empty chunk. A test
// that has to tell the two apart must open the stream itself.
juce::MemoryBlock readItem (PoolBase& pool, const juce::String& text)
{
    std::unique_ptr<juce::InputStream> stream (pool.getDataProvider()->createInputStream (PoolReference (&pool, text, Type::Images)));
    juce::MemoryBlock bytes;

    if (stream != nullptr)
        stream->readIntoMemoryBlock (bytes);

    return bytes;
}

// Sizes come first, since the pixel loops only use the first image's bounds. Two invalid images
// are 0 by 0 and count as the same, so a caller has to make sure that something was decoded.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// A resource file with the given metadata children and data section.
juce::MemoryBlock makeFile (const juce::ValueTree& poolData, const juce::MemoryBlock& dataSection)
{
    // Compressed into its own block first, because the header needs its size before anything else
    // can be written.
    juce::MemoryBlock frame;
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;
    EXPECT_TRUE (compressor.compress (poolData, frame).wasOk());

    juce::MemoryOutputStream out;
    out.writeInt64 ((juce::int64) frame.getSize());
    // The order is the file format: a chunk that starts at 4 is found at 8 + frame size + 4. Chunk
    // positions count from the data section, so they don't depend on how well the metadata
    // compresses.
    out << frame << dataSection;
    return out.getMemoryBlock();
}

// Describes one item the way the metadata tree stores it. The end is exclusive: 0 to 4 in
// "0123456789" is "0123". The numbers go in unchecked, so that tests can write negative or
// reversed chunks.
juce::ValueTree item (const juce::String& id, juce::int64 start, juce::int64 end)
{
    juce::ValueTree t ("Item");
    t.setProperty ("ID", id, nullptr);
    t.setProperty ("HashCode", PoolReference::hashReferenceText (id), nullptr);
    t.setProperty ("ChunkStart", start, nullptr);
    t.setProperty ("ChunkEnd", end, nullptr);
    return t;
}

} // namespace

//==============================================================================
TEST (PoolResourceFile, EmptyPoolWritesHeaderAndEmptyTree)
{
    ImageListPool pool;
    const auto bytes = writePool (pool);

    juce::MemoryInputStream in (bytes, false);
    const auto n = in.readInt64();
    // 8 header bytes plus N metadata bytes are the whole file: an empty pool still has a metadata
    // tree, just no chunks.
    EXPECT_EQ (n + 8, (juce::int64) bytes.getSize()); // no data section

    ImageListPool restored;
    EXPECT_TRUE (restore (restored, bytes).wasOk());
    // Restoring clears the pool even when the file brings no items.
    EXPECT_EQ (restored.numClears, 1);
    EXPECT_TRUE (restored.getDataProvider()->getListOfAllEmbeddedReferences().isEmpty());
    EXPECT_FALSE (restored.getDataProvider()->isEmbeddedReference (PoolReference (static_cast<MainController*> (nullptr), "/tmp/a.png", Type::Images)));
}

TEST (PoolResourceFile, ItemsRoundTripWithTheirMetadataAndOffsets)
{
    ImageListPool pool;
    const auto a = makeImage (8, 6, juce::Colours::red);
    const auto b = makeImage (5, 7, juce::Colours::blue);
    pool.add ("{PROJECT_FOLDER}a.png", a, object ({ { "Size", "8 px x 6 px" }, { "Nested", object ({ { "k", 3 } }) } }));
    pool.add ("{PROJECT_FOLDER}b.png", b);

    const auto bytes = writePool (pool);

    ImageListPool restored;
    auto* provider = restored.getDataProvider();
    ASSERT_TRUE (restore (restored, bytes).wasOk());

    // The references come back in the order in which the items were added.
    const auto refs = provider->getListOfAllEmbeddedReferences();
    ASSERT_EQ (refs.size(), 2);
    EXPECT_EQ (refs[0].getReferenceString(), "{PROJECT_FOLDER}a.png");
    EXPECT_EQ (refs[1].getReferenceString(), "{PROJECT_FOLDER}b.png");
    EXPECT_TRUE (refs[0].isEmbeddedReference());
    EXPECT_EQ (refs[0].getFileType(), FileHandlerBase::Images);
    EXPECT_EQ (refs[0].getHashCode(), PoolReference::hashReferenceText ("{PROJECT_FOLDER}a.png"));

    // Additional data comes back without ID and HashCode, nested objects included.
    const auto data = provider->createAdditionalData (refs[0]);
    EXPECT_EQ (data["Size"].toString(), "8 px x 6 px");
    EXPECT_EQ ((int) data["Nested"]["k"], 3);
    EXPECT_FALSE (data.hasProperty ("ID"));
    EXPECT_FALSE (data.hasProperty ("HashCode"));
    EXPECT_EQ ((juce::int64) data["ChunkStart"], 0);
    // An unknown item gives a void var, not an empty object.
    EXPECT_TRUE (provider->createAdditionalData (PoolReference (&restored, "missing", Type::Images)).isVoid());

    // Chunks follow each other; item k sits at 8 + N + ChunkStart.
    const auto second = provider->createAdditionalData (refs[1]);
    // No gap and no overlap: the second chunk starts at the first one's exclusive end.
    EXPECT_EQ ((juce::int64) second["ChunkStart"], (juce::int64) data["ChunkEnd"]);
    juce::MemoryInputStream in (bytes, false);
    const auto n = in.readInt64();
    // The last chunk ends exactly where the file ends, which ties the stored offsets to the real
    // byte count.
    EXPECT_EQ (8 + n + (juce::int64) second["ChunkEnd"], (juce::int64) bytes.getSize());

    juce::Image decoded;
    // create takes over the stream it is given, so nothing is deleted here.
    provider->getCompressor()->create (provider->createInputStream (refs[1]), decoded);
    EXPECT_TRUE (samePixels (decoded, b));

    // A reference naming a file is embedded when its hash is in the file.
    const PoolReference byText (static_cast<MainController*> (nullptr), "{PROJECT_FOLDER}a.png", Type::Images);
    EXPECT_TRUE (provider->isEmbeddedReference (byText));
    EXPECT_EQ (provider->createEmbeddedReference (byText).getMode(), PoolReference::EmbeddedResource);
    // An absolute path whose hash isn't in the file stays an ordinary file reference.
    EXPECT_FALSE (provider->isEmbeddedReference (PoolReference (static_cast<MainController*> (nullptr), "/tmp/x.png", Type::Images)));
}

TEST (PoolResourceFile, EmbeddedReferencesReadTheirItemThroughTheirPool)
{
    ImageListPool pool;
    const auto a = makeImage (8, 6, juce::Colours::red);
    pool.add ("{PROJECT_FOLDER}a.png", a);
    pool.add ("{PROJECT_FOLDER}b.png", makeImage (5, 7, juce::Colours::blue));

    ImageListPool restored;
    // The written bytes are a temporary that is gone after this line; the items read below come
    // from the restored pool's own copy.
    ASSERT_TRUE (restore (restored, writePool (pool)).wasOk());
    const auto refs = restored.getDataProvider()->getListOfAllEmbeddedReferences();
    ASSERT_EQ (refs.size(), 2);

    // The reference's own stream holds the same bytes as the provider's.
    std::unique_ptr<juce::InputStream> stream (refs[0].createInputStream());
    ASSERT_NE (stream, nullptr);
    juce::MemoryBlock bytes;
    stream->readIntoMemoryBlock (bytes);
    EXPECT_EQ (bytes, readItem (restored, "{PROJECT_FOLDER}a.png"));

    juce::Image decoded;
    restored.getDataProvider()->getCompressor()->create (refs[0].createInputStream(), decoded);
    EXPECT_TRUE (samePixels (decoded, a));

    // No item of that text, or no pool to ask: no stream.
    const PoolReference missing (&restored, "{PROJECT_FOLDER}c.png", Type::Images);
    // The text does exist in the restored pool, but this reference was built from a null
    // controller and knows no pool to ask.
    const PoolReference byText (static_cast<MainController*> (nullptr), "{PROJECT_FOLDER}a.png", Type::Images);
    EXPECT_EQ (std::unique_ptr<juce::InputStream> (missing.createInputStream()), nullptr);
    EXPECT_EQ (std::unique_ptr<juce::InputStream> (byText.createInputStream()), nullptr);
}

TEST (PoolResourceFile, DuplicateIdsFindTheFirst)
{
    ImageListPool pool;
    pool.add ("same", makeImage (4, 4, juce::Colours::red));
    pool.add ("same", makeImage (9, 9, juce::Colours::green));

    ImageListPool restored;
    // A repeated ID doesn't count as damage: the restore still reports success.
    ASSERT_TRUE (restore (restored, writePool (pool)).wasOk());

    juce::Image decoded;
    restored.getDataProvider()->getCompressor()->create (restored.getDataProvider()->createInputStream (PoolReference (&restored, "same", Type::Images)), decoded);
    EXPECT_EQ (decoded.getWidth(), 4);
}

TEST (PoolResourceFile, AnItemThatCantBeEncodedFailsTheWrite)
{
    ImageListPool pool;
    pool.add ("good", makeImage (4, 4, juce::Colours::red));
    // A default Image has no pixels at all, so there is nothing to encode.
    pool.add ("{PROJECT_FOLDER}broken.png", juce::Image());

    juce::MemoryBlock bytes;
    const auto result = pool.getDataProvider()->writePool (new juce::MemoryOutputStream (bytes, false), nullptr);

    // The good item comes first and can be encoded, yet the whole write fails. The message names
    // the item that stopped it, and the output stays empty instead of holding half a file.
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("{PROJECT_FOLDER}broken.png"));
    EXPECT_EQ (bytes.getSize(), 0u); // nothing written
}

TEST (PoolResourceFile, WritingOnAStoppedThreadIsAborted)
{
    ImageListPool pool;
    pool.add ("a", makeImage (4, 4, juce::Colours::red));

    juce::MemoryBlock bytes;
    // The starting values differ from the expected ones, so "Aborted" and a progress of 0 can only
    // come from the call itself.
    juce::Result result = juce::Result::ok();
    double progress = -1.0;

    // Asks itself to stop before running the job, so the write finds the request at its first
    // check. That makes the test independent of timing.
    struct Writer : juce::Thread
    {
        Writer (std::function<void()> f) : juce::Thread ("writer"), job (std::move (f)) {}
        void run() override
        {
            signalThreadShouldExit();
            job();
        }
        std::function<void()> job;
    };

    Writer writer ([&] { result = pool.getDataProvider()->writePool (new juce::MemoryOutputStream (bytes, false), &progress); });
    writer.startThread();
    // The job writes into local variables by reference, so the thread has to finish before they
    // are read.
    ASSERT_TRUE (writer.waitForThreadToExit (10000));

    EXPECT_EQ (result.getErrorMessage(), "Aborted");
    EXPECT_EQ (progress, 0.0);
    EXPECT_EQ (bytes.getSize(), 0u);
}

TEST (PoolResourceFile, RestoringAgainReplacesTheItems)
{
    // Items named by file paths: only the hash list makes them embedded.
    const PoolReference fileA (static_cast<MainController*> (nullptr), "/data/a.png", Type::Images);
    const PoolReference fileB (static_cast<MainController*> (nullptr), "/data/b.png", Type::Images);
    // Makes sure the checks below test the hash list: for a reference that was already in embedded
    // mode, the mode alone could settle the answer.
    ASSERT_EQ (fileA.getMode(), PoolReference::AbsoluteFile);

    ImageListPool first, second;
    first.add ("/data/a.png", makeImage (4, 4, juce::Colours::red));
    second.add ("/data/b.png", makeImage (4, 4, juce::Colours::red));

    ImageListPool restored;
    auto* provider = restored.getDataProvider();
    ASSERT_TRUE (restore (restored, writePool (first)).wasOk());
    EXPECT_TRUE (provider->isEmbeddedReference (fileA));

    ASSERT_TRUE (restore (restored, writePool (second)).wasOk());
    EXPECT_EQ (restored.numClears, 2);
    // The hashes of the first file have to go along with its items, or this path would still be
    // taken for embedded.
    EXPECT_FALSE (provider->isEmbeddedReference (fileA));
    EXPECT_TRUE (provider->isEmbeddedReference (fileB));
    EXPECT_TRUE (readItem (restored, "/data/a.png").isEmpty());
    EXPECT_FALSE (readItem (restored, "/data/b.png").isEmpty());

    // An empty file after a full one leaves nothing of the full one behind.
    juce::MemoryBlock zeros (8, true);
    // Eight zero bytes are a length of 0 with no metadata and no data. This is accepted as an
    // empty file, not reported as damage.
    EXPECT_TRUE (restore (restored, zeros).wasOk());
    EXPECT_TRUE (readItem (restored, "/data/b.png").isEmpty());
    EXPECT_FALSE (provider->isEmbeddedReference (fileB));
    EXPECT_TRUE (provider->getListOfAllEmbeddedReferences().isEmpty());
}

TEST (PoolResourceFile, DamagedFilesGiveAMessageAndKeepWhatIsSound)
{
    ImageListPool pool;
    pool.add ("a", makeImage (4, 4, juce::Colours::red));
    pool.add ("b", makeImage (6, 6, juce::Colours::green));
    const auto good = writePool (pool);

    juce::MemoryInputStream in (good, false);
    const auto n = (size_t) in.readInt64();

    // Replaces the length and leaves the rest alone. The header is little-endian, so the value is
    // swapped on big-endian machines before its bytes are copied over.
    auto withHeader = [&] (juce::int64 value)
    {
        auto bytes = good;
        const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint64) value);
        memcpy (bytes.getData(), &le, 8);
        return bytes;
    };

    // Keeps the first size bytes. With 8 + n the header and the metadata remain whole and the data
    // section is empty.
    auto truncated = [&] (size_t size)
    {
        return juce::MemoryBlock (good.getData(), size);
    };

    auto flipped = good;
    // Overwrites exactly the N metadata bytes. The length and the data section stay right, so the
    // failure has to be noticed while expanding the metadata.
    memset (static_cast<char*> (flipped.getData()) + 8, 0x5a, n);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        // How many items the restored pool may still list. Where it is 1, the survivor is "a",
        // whose chunk comes first.
        int usableItems;
    };

    // Using the file size as length is 8 too many, as the header itself isn't part of the
    // metadata. With the largest 64-bit value, adding those 8 bytes would overflow. Cutting one
    // byte at the end harms "b" only, since its chunk is the last; cutting at 8 + n leaves
    // readable metadata but no room for either chunk.
    const std::vector<Case> cases {
        { "short header", truncated (5), 0 },
        { "negative length", withHeader (-3), 0 },
        { "length beyond the file", withHeader ((juce::int64) good.getSize()), 0 },
        { "huge length", withHeader (std::numeric_limits<juce::int64>::max()), 0 },
        { "metadata cut", truncated (8 + n / 2), 0 },
        { "damaged metadata", flipped, 0 },
        { "last chunk cut", truncated (good.getSize() - 1), 1 },
        { "every chunk cut", truncated (8 + n), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ImageListPool restored;
        const auto result = restore (restored, c.bytes);

        // The restore reports a failure even when an item could be kept, so a failed result
        // doesn't mean that the pool is empty.
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith ("The resource file is"));
        EXPECT_EQ (restored.getDataProvider()->getListOfAllEmbeddedReferences().size(), c.usableItems);

        juce::Image decoded;
        // When "a" has been dropped, decoding must leave the image invalid without failing in some
        // other way.
        restored.getDataProvider()->getCompressor()->create (restored.getDataProvider()->createInputStream (PoolReference (&restored, "a", Type::Images)), decoded);
        EXPECT_EQ (decoded.isValid(), c.usableItems > 0);
        EXPECT_TRUE (readItem (restored, "b").isEmpty());
    }
}

TEST (PoolResourceFile, ChunksOutsideTheDataSectionAreDropped)
{
    juce::MemoryBlock data ("0123456789", 10);
    juce::ValueTree poolData ("PoolData");
    // A chunk is usable when 0 <= start <= end <= 10, the size of the data section. "beyond" ends
    // one byte too late at 11, while "tail" ends at exactly 10 and is kept.
    poolData.appendChild (item ("ok", 0, 4), nullptr);
    poolData.appendChild (item ("negative", -4, 2), nullptr);
    poolData.appendChild (item ("reversed", 6, 2), nullptr);
    poolData.appendChild (item ("/data/beyond.png", 4, 11), nullptr);
    poolData.appendChild (item ("tail", 4, 10), nullptr);

    ImageListPool restored;
    const auto result = restore (restored, makeFile (poolData, data));

    EXPECT_TRUE (result.failed());
    // The dropped items are listed by ID in file order, so one message covers them all.
    EXPECT_TRUE (result.getErrorMessage().contains ("negative, reversed, /data/beyond.png"));

    const auto refs = restored.getDataProvider()->getListOfAllEmbeddedReferences();
    ASSERT_EQ (refs.size(), 2);
    EXPECT_EQ (readItem (restored, "ok").toString(), "0123");
    EXPECT_EQ (readItem (restored, "tail").toString(), "456789");
    // Also drops the hash of a discarded item. An absolute path is used for this because its mode
    // doesn't already make it embedded.
    EXPECT_FALSE (restored.getDataProvider()->isEmbeddedReference (PoolReference (static_cast<MainController*> (nullptr), "/data/beyond.png", Type::Images)));
}

// An item whose chunk is empty (ChunkStart == ChunkEnd) reads as an empty
// stream; reading it copied zero bytes into a buffer that didn't exist.
TEST (PoolResourceFile, EmptyChunksReadAsEmptyStreams)
{
    juce::MemoryBlock data ("0123", 4);
    juce::ValueTree poolData ("PoolData");
    // One empty chunk lies in the middle of the data and the next at its very start, where no byte
    // comes before it.
    poolData.appendChild (item ("empty", 2, 2), nullptr);
    poolData.appendChild (item ("first", 0, 0), nullptr);
    poolData.appendChild (item ("ok", 0, 4), nullptr);

    ImageListPool restored;
    ASSERT_TRUE (restore (restored, makeFile (poolData, data)).wasOk());

    for (const auto* id : { "empty", "first" })
    {
        std::unique_ptr<juce::InputStream> stream (restored.getDataProvider()->createInputStream (PoolReference (&restored, id, Type::Images)));
        // An empty item has a stream of length 0. No stream at all would mean that the item is
        // missing.
        ASSERT_NE (stream, nullptr) << id;
        EXPECT_EQ (stream->getTotalLength(), 0) << id;
    }

    EXPECT_EQ (readItem (restored, "ok").toString(), "0123");
}

TEST (PoolResourceFile, ItemsWithUnreadableNumbersOrIdsAreDropped)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    // One damaged property of the second item. A void value means that the property is removed,
    // and listedAs is how the error message must name the item.
    struct Case
    {
        const char* name;
        const char* property;
        juce::var value;
        const char* listedAs;
    };

    // 1.0e19 lies above the largest signed 64-bit value of about 9.2e18. The text "0" is turned
    // down although it could be converted to a number. Without a usable ID the item is named by
    // its position counted from 1, so the second one is "#2".
    const std::vector<Case> cases {
        { "NaN start", "ChunkStart", nan, "bad" },
        { "infinite end", "ChunkEnd", inf, "bad" },
        { "end beyond 64 bits", "ChunkEnd", 1.0e19, "bad" },
        { "fractional start", "ChunkStart", 0.5, "bad" },
        { "text start", "ChunkStart", "0", "bad" },
        { "NaN hash", "HashCode", nan, "bad" },
        { "missing hash", "HashCode", juce::var(), "bad" },
        { "number as ID", "ID", nan, "#2" },
        { "missing ID", "ID", juce::var(), "#2" },
    };

    juce::MemoryBlock data ("0123456789", 10);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree poolData ("PoolData");
        poolData.appendChild (item ("ok", 0, 4), nullptr);
        auto bad = item ("bad", 4, 10);

        // Setting a void var would leave the property in place with an empty value; removing it
        // tests a property that really isn't there.
        if (c.value.isVoid())
            bad.removeProperty (c.property, nullptr);
        else
            bad.setProperty (c.property, c.value, nullptr);

        poolData.appendChild (bad, nullptr);

        ImageListPool restored;
        const auto result = restore (restored, makeFile (poolData, data));

        EXPECT_TRUE (result.failed());
        // The message ends with the bad item's name alone, so the sound item isn't listed with it.
        EXPECT_TRUE (result.getErrorMessage().endsWith (juce::String (": ") + c.listedAs)) << result.getErrorMessage();

        const auto refs = restored.getDataProvider()->getListOfAllEmbeddedReferences();
        ASSERT_EQ (refs.size(), 1);
        EXPECT_EQ (refs.getFirst().getReferenceString(), "ok");
        EXPECT_EQ (readItem (restored, "ok").toString(), "0123");
    }

    // Whole numbers stored as doubles still read.
    juce::ValueTree poolData ("PoolData");
    auto asDoubles = item ("doubles", 0, 4);
    asDoubles.setProperty ("ChunkStart", 0.0, nullptr);
    asDoubles.setProperty ("ChunkEnd", 4.0, nullptr);
    poolData.appendChild (asDoubles, nullptr);

    ImageListPool restored;
    // 0.0 and 4.0 hold whole numbers, so unlike 0.5 above they are accepted and give the same
    // chunk as integers would.
    EXPECT_TRUE (restore (restored, makeFile (poolData, data)).wasOk());
    EXPECT_EQ (readItem (restored, "doubles").toString(), "0123");
}

TEST (PoolResourceFile, CompressorDecodersLeaveDataAloneOnBadInput)
{
    Provider::Compressor compressor;
    const juce::MemoryBlock junk ("not a thing at all", 18);

    // Starts with three samples so that an untouched buffer can be told from one that was cleared
    // or resized.
    juce::AudioBuffer<float> audio (1, 3);
    compressor.create (new juce::MemoryInputStream (junk, true), audio);
    EXPECT_EQ (audio.getNumSamples(), 3);

    juce::Image image;
    compressor.create (new juce::MemoryInputStream (junk, true), image);
    EXPECT_FALSE (image.isValid());

    juce::ValueTree tree;
    compressor.create (new juce::MemoryInputStream (junk, true), tree);
    EXPECT_FALSE (tree.isValid());

    // Text and value trees survive a trip through their chunks.
    SharedFileReference<juce::String> text, textBack;
    text.getData() = juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9"));
    juce::MemoryOutputStream textChunk;
    compressor.write (textChunk, text, {});
    // Three plain letters and a two-byte one make 5 bytes of UTF-8, and the chunk holds one byte
    // more than that.
    EXPECT_EQ (textChunk.getDataSize(), 6u);
    compressor.create (new juce::MemoryInputStream (textChunk.getMemoryBlock(), true), textBack);
    EXPECT_EQ (textBack.getData(), text.getData());

    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "Keys", nullptr);
    map.appendChild (juce::ValueTree ("sample"), nullptr);
    juce::MemoryOutputStream mapChunk;
    compressor.write (mapChunk, map, {});
    juce::ValueTree mapBack;
    compressor.create (new juce::MemoryInputStream (mapChunk.getMemoryBlock(), true), mapBack);
    EXPECT_TRUE (mapBack.isEquivalentTo (map));

    // Audio chunks carry 44100 in their header whatever the source rate.
    juce::AudioBuffer<float> source (2, 100);
    // The values are multiples of 1/128 and 1/256, which 24-bit samples hold exactly. That is why
    // the comparison below can ask for equal floats. The two channels differ in sign and scale, so
    // swapped channels would show.
    for (int i = 0; i < 100; ++i)
    {
        source.setSample (0, i, (float) (i - 50) / 128.0f);
        source.setSample (1, i, (float) (50 - i) / 256.0f);
    }
    juce::MemoryOutputStream audioChunk;
    // An AudioBuffer carries no sample rate, so the real one isn't known here. It travels in the
    // item's metadata as SampleRate.
    compressor.write (audioChunk, source, {});
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (new juce::MemoryInputStream (audioChunk.getMemoryBlock(), true), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->bitsPerSample, 24u);

    juce::AudioBuffer<float> back;
    compressor.create (new juce::MemoryInputStream (audioChunk.getMemoryBlock(), true), back);
    ASSERT_EQ (back.getNumChannels(), 2);
    ASSERT_EQ (back.getNumSamples(), 100);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ (back.getSample (c, i), source.getSample (c, i));

    // An empty buffer has no chunk.
    juce::MemoryOutputStream none;
    compressor.write (none, juce::AudioBuffer<float>(), {});
    EXPECT_EQ (none.getDataSize(), 0u);
}

TEST (PoolResourceFile, EachCompressedMapExpandsToItsOwnTreeSharedByEveryCompressor)
{
    // Three separate objects: sharing between first and second shows that the expanded trees
    // aren't kept per compressor.
    Provider::Compressor writer, first, second;

    const auto chunkOf = [&writer] (const juce::ValueTree& map)
    {
        juce::MemoryOutputStream chunk;
        writer.write (chunk, map, {});
        return chunk.getMemoryBlock();
    };

    const auto expand = [] (const Provider::Compressor& compressor, const juce::MemoryBlock& chunk)
    {
        juce::ValueTree tree;
        compressor.create (new juce::MemoryInputStream (chunk, true), tree);
        return tree;
    };

    juce::ValueTree keys ("samplemap"), strings ("samplemap");
    keys.setProperty ("ID", "Keys", nullptr);
    strings.setProperty ("ID", "Strings", nullptr);
    const auto keysChunk = chunkOf (keys), stringsChunk = chunkOf (strings);

    // The same bytes go to two compressors, and other bytes to one of them again, so both sharing
    // and keeping apart are covered.
    const auto keysA = expand (first, keysChunk), keysB = expand (second, keysChunk);
    const auto stringsA = expand (first, stringsChunk);

    EXPECT_TRUE (keysA.isEquivalentTo (keys));
    EXPECT_TRUE (stringsA.isEquivalentTo (strings));
    // Equality of ValueTrees asks whether both handles refer to one shared tree, while
    // isEquivalentTo compares contents. Loading the same bytes twice has to give the same tree,
    // not just an equal one.
    EXPECT_TRUE (keysA == keysB);
    EXPECT_FALSE (keysA == stringsA);

    // A reload expands the bytes anew, whatever the shared tree holds now, and later loads share that.
    auto changed = keysA;
    // Copying a ValueTree copies the handle, so this changes the tree that keysA and keysB refer
    // to. Code that edits a loaded map edits it for everybody who shares it.
    changed.setProperty ("ID", "changed", nullptr);
    juce::ValueTree reloaded;
    second.reload (new juce::MemoryInputStream (keysChunk, true), reloaded);
    EXPECT_TRUE (reloaded.isEquivalentTo (keys));
    // The reload makes a new tree and leaves the old one, changed ID included, to those who still
    // hold it.
    EXPECT_FALSE (reloaded == keysA);
    EXPECT_TRUE (expand (first, keysChunk) == reloaded);

    // Bytes that don't expand leave the target as it was, also once a map is known.
    auto target = keysA;
    const juce::MemoryBlock junk ("not a thing at all", 18);
    first.create (new juce::MemoryInputStream (junk, true), target);
    // Compares the handle, not the contents: the failed create must not even swap the target for
    // an equal copy.
    EXPECT_TRUE (target == keysA);
}

TEST (PoolResourceFile, ImagesKeepTheirSourceFileWhenItIsSmaller)
{
    juce::TemporaryFile temp (".png");

    // Noise compresses badly as PNG and well as a rough JPEG.
    juce::Image image (juce::Image::ARGB, 64, 64, false);
    // A fixed seed gives the same noise on every run, so the size comparison between the formats
    // can't change from run to run.
    juce::Random random (7);
    // Each pixel is forced to full opacity, so the noise is in the colours only; JPEG couldn't
    // store transparency.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xFF000000u));

    // A source that decodes and is smaller than the PNG: stored as it is.
    {
        // Scoped so that the stream is closed, and everything is on disk, before the file is read
        // back below.
        juce::FileOutputStream out (temp.getFile());
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.1f);
        jpeg.writeImageToStream (image, out);
    }

    juce::MemoryBlock source;
    temp.getFile().loadFileAsData (source);

    Provider::Compressor compressor;
    juce::MemoryOutputStream chunk;
    compressor.write (chunk, image, temp.getFile());
    // Byte for byte the JPEG, so the source is copied and not encoded a second time, which would
    // lose quality again.
    EXPECT_EQ (chunk.getMemoryBlock(), source);

    // A source that doesn't decode: the PNG encoding.
    temp.getFile().replaceWithText ("tiny");
    // The file now has 4 bytes, fewer than any PNG. Choosing by size alone would store it, so the
    // source has to be decoded before it is accepted.
    juce::MemoryOutputStream pngChunk;
    compressor.write (pngChunk, image, temp.getFile());
    const auto pngBytes = pngChunk.getMemoryBlock();
    juce::MemoryInputStream pngStream (pngBytes, false);
    EXPECT_TRUE (juce::PNGImageFormat().canUnderstand (pngStream));
}

//==============================================================================
namespace
{

// Stands in for an audio file: it carries just the rate, length and metadata table and has no
// stream. readSamples fails, so the loop metadata has to be worked out without reading audio.
struct MetadataReader : juce::AudioFormatReader
{
    MetadataReader (const juce::StringPairArray& values, juce::int64 length) : juce::AudioFormatReader (nullptr, "test")
    {
        sampleRate = 48000.0;
        numChannels = 1;
        lengthInSamples = length;
        metadataValues = values;
    }

    bool readSamples (int* const*, int, int, juce::int64, int) override { return false; }
};

// Builds the metadata table of a reader from pairs; a repeated key keeps its last value.
juce::StringPairArray values (std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    juce::StringPairArray v;

    for (const auto& [k, value] : pairs)
        v.set (k, value);

    return v;
}

} // namespace

TEST (PoolMetadata, AudioLoopsFollowTheFormatRules)
{
    // One metadata table, the file's length in samples, and the loop that must come out of it.
    // Values that can't be used come out as 0.
    struct Case
    {
        const char* name;
        juce::StringPairArray values;
        juce::int64 length;
        bool enabled;
        int start, end;
    };

    // WAV loops are read from Loop0Start and Loop0End and limited to the file, so 50000 in 40000
    // samples becomes 40000. AIFF loops name cues: in "two cues", identifier 1 belongs to the
    // second cue, giving start 30, and identifier 2 to the first, giving end 80. Loop type 1 keeps
    // the positions but leaves the loop off. Equal identifiers give start 40 and end 0. For other
    // sources the loop keys are ignored.
    const std::vector<Case> cases {
        { "wav without loop", values ({ { "MetaDataSource", "WAV" } }), 1000, false, 0, 0 },
        { "wav clamped to the file", values ({ { "MetaDataSource", "WAV" }, { "Loop0Start", "100" }, { "Loop0End", "50000" } }), 40000, true, 100, 40000 },
        { "wav negative and junk", values ({ { "MetaDataSource", "WAV" }, { "Loop0Start", "-7" }, { "Loop0End", "x12" } }), 40000, false, 0, 0 },
        { "wav in an empty file", values ({ { "MetaDataSource", "WAV" }, { "Loop0Start", "5" }, { "Loop0End", "9" } }), 0, false, 0, 0 },
        { "aiff forward loop type", values ({ { "MetaDataSource", "AIFF" }, { "Loop0Type", "1" }, { "Loop0StartIdentifier", "1" }, { "Loop0EndIdentifier", "2" }, { "NumCuePoints", "2" }, { "CueLabel0Identifier", "1" }, { "Cue0Offset", "10" }, { "CueLabel1Identifier", "2" }, { "Cue1Offset", "20" } }), 100, false, 10, 20 },
        { "aiff two cues", values ({ { "MetaDataSource", "AIFF" }, { "Loop0Type", "0" }, { "Loop0StartIdentifier", "1" }, { "Loop0EndIdentifier", "2" }, { "NumCuePoints", "2" }, { "CueLabel0Identifier", "2" }, { "Cue0Offset", "80" }, { "CueLabel1Identifier", "1" }, { "Cue1Offset", "30" } }), 100, true, 30, 80 },
        { "aiff equal identifiers", values ({ { "MetaDataSource", "AIFF" }, { "Loop0StartIdentifier", "3" }, { "Loop0EndIdentifier", "3" }, { "NumCuePoints", "1" }, { "CueLabel0Identifier", "3" }, { "Cue0Offset", "40" } }), 100, true, 40, 0 },
        { "aiff without cues", values ({ { "MetaDataSource", "AIFF" } }), 100, false, 0, 0 },
        { "other format", values ({ { "MetaDataSource", "FLAC" }, { "Loop0Start", "1" }, { "Loop0End", "5" } }), 100, false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MetadataReader reader (c.values, c.length);
        // Starts with a property of its own, so the check for Kept shows that the audio version
        // adds to an existing object instead of replacing it.
        juce::var data = object ({ { "Kept", 1 } });
        fillMetadata (reader, &data);

        EXPECT_EQ ((double) data["SampleRate"], 48000.0);
        EXPECT_EQ ((bool) data["LoopEnabled"], c.enabled);
        EXPECT_EQ ((int) data["LoopStart"], c.start);
        EXPECT_EQ ((int) data["LoopEnd"], c.end);
        EXPECT_EQ ((int) data["Kept"], 1);
    }
}

TEST (PoolMetadata, ImagesSampleMapsMidiAndTexts)
{
    // Both start as void vars, so fillMetadata has to create the object itself.
    juce::var odd, even;
    fillMetadata (juce::Image (juce::Image::ARGB, 201, 400, true), &odd);
    fillMetadata (juce::Image (juce::Image::ARGB, 200, 400, true), &even);
    EXPECT_EQ (odd["Size"].toString(), "201 px x 400 px");
    // The height is even in both images, so the odd width of 201 alone rules out the halved size.
    // For 200 x 400 it is 100 x 200. The property name includes the colon and the space at its
    // end, and readers have to use it exactly so.
    EXPECT_FALSE (odd.hasProperty ("Non-retina size: "));
    EXPECT_EQ (even["Size"].toString(), "200 px x 400 px");
    EXPECT_EQ (even["Non-retina size: "].toString(), "100 px x 200 px");

    // A void mode stands for a map without a SaveMode. Only 2 gives "Monolith"; 0, 1 and a missing
    // value all mean single files.
    for (const auto& [mode, text] : std::vector<std::pair<juce::var, const char*>> { { 2, "Monolith" }, { 0, "Single files" }, { 1, "Single files" }, { juce::var(), "Single files" } })
    {
        juce::ValueTree map ("samplemap");
        map.setProperty ("ID", "Keys", nullptr);
        map.setProperty ("RRGroupAmount", 3, nullptr);
        if (! mode.isVoid())
            map.setProperty ("SaveMode", mode, nullptr);
        map.appendChild (juce::ValueTree ("sample"), nullptr);
        map.appendChild (juce::ValueTree ("sample"), nullptr);

        juce::var data;
        fillMetadata (map, &data);
        EXPECT_EQ (data["Sample Mode"].toString(), text);
        EXPECT_EQ (data["ID"].toString(), "Keys");
        EXPECT_EQ ((int) data["Round Robin Groups"], 3);
        EXPECT_TRUE (data["Mic Positions"].isVoid());
        // The map has no mic positions, yet the property must exist with a void value. Checking
        // for void alone would also pass if it were left out.
        EXPECT_TRUE (data.hasProperty ("Mic Positions"));
        EXPECT_EQ ((int) data["Samples"], 2);
        // For a sample map the size is the number of its child samples, not a number of bytes.
        EXPECT_EQ (getDataSize (&map), 2);
    }

    SharedFileReference<juce::MidiFile> midi;
    juce::var midiData;
    fillMetadata (midi, &midiData);
    EXPECT_EQ (midiData["ID"].toString(), "");

    juce::var textData = object ({ { "Old", 1 } });
    fillMetadata (SharedFileReference<juce::String>(), &textData);
    // For texts the existing object is emptied, unlike the audio version, which keeps what it
    // finds.
    EXPECT_EQ (textData.getDynamicObject()->getProperties().size(), 0);
}

TEST (PoolMetadata, SizesAndMidiLength)
{
    juce::AudioBuffer<float> buffer (2, 10);
    // 2 channels x 10 samples x 4 bytes = 80. The image below works the same way: 3 x 5 pixels x 4
    // bytes = 60. The unit depends on the type, so sizes of different types can't be compared.
    EXPECT_EQ (getDataSize (&buffer), 80);
    EXPECT_EQ (getDataSize (static_cast<juce::AudioBuffer<float>*> (nullptr)), 0);

    juce::Image image (juce::Image::ARGB, 3, 5, true), none;
    EXPECT_EQ (getDataSize (&image), 60);
    EXPECT_EQ (getDataSize (&none), 0);

    SharedFileReference<juce::String> text;
    text.getData() = "hello";
    EXPECT_EQ (getDataSize (&text), 5);

    EXPECT_EQ (getSubDirectoryType (buffer), FileHandlerBase::AudioFiles);
    EXPECT_EQ (getSubDirectoryType (image), FileHandlerBase::Images);
    EXPECT_EQ (getSubDirectoryType (juce::ValueTree()), FileHandlerBase::SampleMaps);
    EXPECT_EQ (getSubDirectoryType (SharedFileReference<juce::MidiFile>()), FileHandlerBase::MidiFiles);
    EXPECT_EQ (getSubDirectoryType (text), FileHandlerBase::AdditionalSourceCode);

    struct Case
    {
        short timeFormat;
        double lastEvent;
        int sixteenths;
    };

    // 3840 ticks at 960 per quarter note are 4 quarters, or 16 sixteenths. A time format of 0
    // works out as 96 ticks per quarter: 960 / 96 = 10 quarters, or 40. In the last case 100.7 /
    // 96 * 4 is about 4.2 and is cut to 4.
    for (const auto& c : { Case { 960, 3840.0, 16 }, Case { 0, 960.0, 40 }, Case { 96, 100.7, 4 } })
    {
        SharedFileReference<juce::MidiFile> midi;
        midi.getData().setTicksPerQuarterNote (c.timeFormat);
        juce::MidiMessageSequence track, shorter;
        track.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (1, 60), c.lastEvent);
        shorter.addEvent (juce::MidiMessage::noteOn (1, 62, 0.5f), 1.0);
        // The shorter track goes in first, so a length taken from the first track alone would be
        // wrong.
        midi.getData().addTrack (shorter);
        midi.getData().addTrack (track);

        EXPECT_EQ (getMidiFileLengthInSixteenths (midi.getData()), c.sixteenths) << c.timeFormat;
        EXPECT_EQ (getDataSize (&midi), c.sixteenths);
    }
}

TEST (PoolMetadata, MissingImagePlaceholder)
{
    const auto image = createMissingImagePlaceholder (80, 30);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xFF000000));
    EXPECT_EQ (image.getPixelAt (79, 29), juce::Colour (0xFF000000));
    // Three pixels in from the corner the fill is grey, so the black frame has to be thinner than
    // that.
    EXPECT_EQ (image.getPixelAt (3, 3), juce::Colour (0xFF808080));

    // Only looks 2 or more pixels inside the edge. The black frame is left out this way, and any
    // dark pixel found must belong to the text.
    int dark = 0;
    for (int y = 2; y < 28; ++y)
        for (int x = 2; x < 78; ++x)
            dark += image.getPixelAt (x, y).getBrightness() < 0.3f ? 1 : 0;
    EXPECT_GT (dark, 0); // the text is drawn

    const auto tiny = createMissingImagePlaceholder (2, 2);
    ASSERT_TRUE (tiny.isValid());
    // At 2 x 2 each pixel lies on the edge, so the frame covers the whole image and no room is
    // left for fill or text.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ (tiny.getPixelAt (x, y), juce::Colour (0xFF000000));

    // With no area there is nothing to draw, and the result is an invalid image.
    EXPECT_FALSE (createMissingImagePlaceholder (0, 10).isValid());
}

//==============================================================================
namespace
{

// Folders of generated content as the product keeps them.
class PoolResourceFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only a path so far, with nothing on disk. The folders below it appear as the files are
        // created.
        root = juce::File::createTempFile ("pool-resources");
        source = root.getChildFile ("source");
        target = root.getChildFile ("target");

        // An even size gives this image a "Non-retina size: " entry, and the odd width of the next
        // one doesn't. The second also lies in a subfolder, so its reference contains a path.
        writePng (folder (Type::Images).getChildFile ("keys.png"), makeImage (200, 400, juce::Colours::orange));
        writePng (folder (Type::Images).getChildFile ("sub/knob.png"), makeImage (201, 3, juce::Colours::teal));

        juce::StringPairArray loop;
        loop.set ("NumSampleLoops", "1");
        // Both points lie inside the 40000 samples written below, so they have to come back
        // unchanged by any limit.
        loop.set ("Loop0Start", "100");
        loop.set ("Loop0End", "30000");
        writeWav (folder (Type::AudioFiles).getChildFile ("loop.wav"), 48000.0, 1, 40000, loop);
        writeWav (folder (Type::AudioFiles).getChildFile ("stereo.wav"), 44100.0, 2, 1234, {});

        juce::ValueTree map ("samplemap");
        map.setProperty ("ID", "Keys", nullptr);
        map.setProperty ("SaveMode", 2, nullptr);
        map.setProperty ("RRGroupAmount", 2, nullptr);
        for (int i = 0; i < 3; ++i)
        {
            juce::ValueTree sample ("sample");
            sample.setProperty ("FileName", "{PROJECT_FOLDER}s" + juce::String (i) + ".wav", nullptr);
            map.appendChild (sample, nullptr);
        }
        // Creates the Piano folder along with the file, as writing the XML needs the folder to be
        // there.
        folder (Type::SampleMaps).getChildFile ("Piano/Keys.xml").create();
        map.createXml()->writeTo (folder (Type::SampleMaps).getChildFile ("Piano/Keys.xml"));

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        // The tracks differ in pitch and length: the first ends at tick 480 and the second at 960.
        for (int t = 0; t < 2; ++t)
        {
            juce::MidiMessageSequence track;
            track.addEvent (juce::MidiMessage::noteOn (1, 60 + t, 0.5f), 0.0);
            track.addEvent (juce::MidiMessage::noteOff (1, 60 + t), 480.0 * (t + 1));
            midi.addTrack (track);
        }
        auto midiFile = folder (Type::MidiFiles).getChildFile ("song.mid");
        midiFile.create();
        juce::FileOutputStream out (midiFile);
        // Type 1 stores separate tracks, so both can be compared one by one later. The stream is
        // closed when SetUp returns, before a test reads the file.
        midi.writeTo (out, 1);
    }

    void TearDown() override { root.deleteRecursively(); }

    // Takes the folder name from the same function the engine uses, so the source layout follows
    // it if a name changes.
    juce::File folder (Type type) const { return source.getChildFile (FileHandlerBase::getSubDirectoryName (type)); }

    static void writePng (const juce::File& file, const juce::Image& image)
    {
        // Also creates missing parent folders such as "sub", which the output stream wouldn't do.
        file.create();
        juce::FileOutputStream out (file);
        out.setPosition (0);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // Fills the file with noise whose seed is the length, so each run writes the same samples.
    // They are whole steps of 1/32768 and fit the 16-bit format. The writer takes over the file
    // stream and completes the file when it is deleted at the end.
    static void writeWav (const juce::File& file, double rate, int channels, int length, const juce::StringPairArray& metadata)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        juce::Random random (length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, (float) (random.nextInt (65536) - 32768) / 32768.0f);

        file.create();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) channels, 16, metadata, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
    }

    // Restores a typed pool from one of the written files. A missing file only ends this helper
    // and not the calling test, though the test is marked as failed.
    template <typename DataType>
    void restore (SharedPoolBase<DataType>& pool, const char* fileName)
    {
        const auto file = target.getChildFile (fileName);
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_TRUE (pool.getDataProvider()->restorePool (new juce::FileInputStream (file)).wasOk());
    }

    juce::File root, source, target;
};

} // namespace

TEST_F (PoolResourceFolderTest, TheFourFilesRestoreToTheOriginals)
{
    const auto result = PoolResourceFolders::writeAll (source, target);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    {
        // Each file type gets its own scope, so one pool with its stream and items is gone before
        // the next is made.
        ImagePool pool (nullptr, nullptr);
        restore (pool, "ImageResources.dat");
        EXPECT_EQ (pool.getDataProvider()->getListOfAllEmbeddedReferences().size(), 2);

        for (const auto* name : { "keys.png", "sub/knob.png" })
        {
            // The reference is built without a pool, as code that only knows the text would do it;
            // loadEntry has to find the stored item by it.
            const auto handle = pool.loadEntry (PoolReference (static_cast<MainController*> (nullptr), juce::String ("{PROJECT_FOLDER}") + name, Type::Images));
            ASSERT_NE (handle.getData(), nullptr) << name;
            EXPECT_TRUE (samePixels (*handle.getData(), juce::ImageFileFormat::loadFrom (folder (Type::Images).getChildFile (name)))) << name;
        }

        const auto keys = pool.loadEntry (PoolReference (static_cast<MainController*> (nullptr), "{PROJECT_FOLDER}keys.png", Type::Images));
        EXPECT_EQ (keys.getAdditionalData()["Non-retina size: "].toString(), "100 px x 200 px");
    }

    {
        AudioSampleBufferPool pool (nullptr, nullptr);
        restore (pool, "AudioResources.dat");

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        for (const auto* name : { "loop.wav", "stereo.wav" })
        {
            const auto handle = pool.loadEntry (PoolReference (static_cast<MainController*> (nullptr), juce::String ("{PROJECT_FOLDER}") + name, Type::AudioFiles));
            ASSERT_NE (handle.getData(), nullptr) << name;

            // The original is decoded straight from the source folder, so the expected samples
            // don't pass through the resource file at all.
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (folder (Type::AudioFiles).getChildFile (name)));
            juce::AudioBuffer<float> original ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&original, 0, original.getNumSamples(), 0, true, true);

            const auto& loaded = *handle.getData();
            ASSERT_EQ (loaded.getNumChannels(), original.getNumChannels());
            ASSERT_EQ (loaded.getNumSamples(), original.getNumSamples());

            // 16-bit sources survive the 24-bit chunks up to float rounding.
            int differences = 0;
            // Differences are counted and checked once, as a check per sample could print tens of
            // thousands of failures.
            for (int c = 0; c < original.getNumChannels(); ++c)
                for (int i = 0; i < original.getNumSamples(); ++i)
                    differences += std::abs (loaded.getSample (c, i) - original.getSample (c, i)) > 1.0e-6f ? 1 : 0;
            EXPECT_EQ (differences, 0) << name;
        }

        // The metadata table of a WAV with a loop, as stored with the item.
        const PoolReference loopRef (static_cast<MainController*> (nullptr), "{PROJECT_FOLDER}loop.wav", Type::AudioFiles);
        const auto data = pool.loadEntry (loopRef).getAdditionalData();
        EXPECT_EQ ((double) data["SampleRate"], 48000.0);
        EXPECT_TRUE ((bool) data["LoopEnabled"]);
        EXPECT_EQ ((int) data["LoopStart"], 100);
        EXPECT_EQ ((int) data["LoopEnd"], 30000);
        // The chunk position stays in the metadata that a loaded item hands out, while HashCode is
        // taken out.
        EXPECT_TRUE (data.hasProperty ("ChunkStart"));
        EXPECT_FALSE (data.hasProperty ("HashCode"));

        // Reference counts release the item: once the pool and the last
        // handle let go, a weak handle finds nothing.
        auto handle = pool.loadEntry (loopRef);
        const auto weak = pool.getWeakItem (loopRef);
        ASSERT_NE (weak.get(), nullptr);
        // The pool lets go of its reference here. The strong handle is then the only one left,
        // hence the count of 1, and clearing the pool can't pull the data away from somebody still
        // using it.
        pool.clearData();
        EXPECT_NE (weak.get(), nullptr);
        EXPECT_EQ (weak.get()->getReferenceCount(), 1);
        // Dropping the last strong handle deletes the item. The weak handle notices and gives null
        // instead of a dangling pointer.
        handle = {};
        EXPECT_EQ (weak.get(), nullptr);
    }

    {
        SampleMapPool pool (nullptr, nullptr);
        restore (pool, "SampleMapResources.dat");

        // Sample maps are named by their path below the sample-map folder, without a wildcard and
        // without ".xml".
        const auto handle = pool.loadEntry (PoolReference (static_cast<MainController*> (nullptr), "Piano/Keys", Type::SampleMaps));
        ASSERT_NE (handle.getData(), nullptr);
        const auto original = juce::ValueTree::fromXml (*juce::parseXML (folder (Type::SampleMaps).getChildFile ("Piano/Keys.xml")));
        EXPECT_TRUE (handle.getData()->isEquivalentTo (original));

        const auto data = handle.getAdditionalData();
        EXPECT_EQ (data["Sample Mode"].toString(), "Monolith");
        EXPECT_EQ ((int) data["Samples"], 3);
    }

    {
        MidiFilePool pool (nullptr, nullptr);
        restore (pool, "MidiFilesResources.dat");

        const auto handle = pool.loadEntry (PoolReference (static_cast<MainController*> (nullptr), "{PROJECT_FOLDER}song.mid", Type::MidiFiles));
        ASSERT_NE (handle.getData(), nullptr);

        juce::FileInputStream in (folder (Type::MidiFiles).getChildFile ("song.mid"));
        juce::MidiFile original;
        ASSERT_TRUE (original.readFrom (in));

        const auto& loaded = handle.getData()->getData();
        ASSERT_EQ (loaded.getNumTracks(), original.getNumTracks());
        EXPECT_EQ (loaded.getTimeFormat(), original.getTimeFormat());
        for (int t = 0; t < original.getNumTracks(); ++t)
        {
            // The counts have to match first, since the loop below reads both tracks with the same
            // index.
            ASSERT_EQ (loaded.getTrack (t)->getNumEvents(), original.getTrack (t)->getNumEvents());
            for (int e = 0; e < original.getTrack (t)->getNumEvents(); ++e)
            {
                const auto& a = loaded.getTrack (t)->getEventPointer (e)->message;
                const auto& b = original.getTrack (t)->getEventPointer (e)->message;
                EXPECT_EQ (a.getTimeStamp(), b.getTimeStamp());
                // Compares the raw MIDI bytes, which covers the kind of event, channel, note and
                // velocity at once. The time isn't part of them and is checked separately above.
                EXPECT_EQ (juce::MemoryBlock (a.getRawData(), (size_t) a.getRawDataSize()), juce::MemoryBlock (b.getRawData(), (size_t) b.getRawDataSize()));
            }
        }
    }
}

// Engines of one process that embed the same map hold one tree of it.
TEST_F (PoolResourceFolderTest, PoolsOfTheSameFileShareOneSampleMapTreeWhileAnyPoolLives)
{
    ASSERT_TRUE (PoolResourceFolders::writeAll (source, target).wasOk());
    const PoolReference keys (static_cast<MainController*> (nullptr), "Piano/Keys", Type::SampleMaps);
    const auto original = juce::ValueTree::fromXml (*juce::parseXML (folder (Type::SampleMaps).getChildFile ("Piano/Keys.xml")));
    // Outlives the first two pools on purpose. While it holds the old tree, a new one can't get
    // the same address, so the last comparison can't come out equal by chance.
    juce::ValueTree kept;

    {
        SampleMapPool a (nullptr, nullptr), b (nullptr, nullptr);
        restore (a, "SampleMapResources.dat");
        restore (b, "SampleMapResources.dat");

        // both load at once, each on its own thread
        SampleMapPool::ItemPtr fromA, fromB;
        std::atomic<int> arrived { 0 };
        // A small barrier: each thread reports in and waits for the other, so both loads start
        // together. Otherwise one would probably be finished before the other began, and the
        // shared tree would not be tested under contention.
        const auto load = [&] (SampleMapPool& pool, SampleMapPool::ItemPtr& item)
        {
            arrived.fetch_add (1);

            while (arrived.load() < 2)
                std::this_thread::yield();

            item = pool.loadEntry (keys);
        };

        std::thread other ([&] { load (a, fromA); });
        load (b, fromB);
        // Has to come before fromA is read, as the other thread writes it.
        other.join();

        ASSERT_NE (fromA.getData(), nullptr);
        ASSERT_NE (fromB.getData(), nullptr);
        EXPECT_TRUE (fromA.getData()->isEquivalentTo (original));
        // One tree and not two equal ones, although each pool restored the file for itself.
        EXPECT_TRUE (*fromA.getData() == *fromB.getData());
        kept = *fromA.getData();

        fromA = {};
        fromB = {};
    }

    // No pool is left: the next one expands the map anew.
    SampleMapPool c (nullptr, nullptr);
    restore (c, "SampleMapResources.dat");
    const auto fromC = c.loadEntry (keys);
    ASSERT_NE (fromC.getData(), nullptr);
    EXPECT_TRUE (fromC.getData()->isEquivalentTo (original));
    // The old tree is still alive in kept, but holding a tree doesn't keep the sharing going: once
    // both pools are gone, a new pool makes its own.
    EXPECT_FALSE (*fromC.getData() == kept);
}

TEST_F (PoolResourceFolderTest, AFileThatDoesNotDecodeFailsTheRunByName)
{
    // The name says PNG but the content isn't one, next to two images in the same folder that are
    // fine.
    folder (Type::Images).getChildFile ("broken.png").replaceWithText ("not an image");

    const auto result = PoolResourceFolders::writeAll (source, target);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("broken.png"));
    // No image file is left behind for the sound images, so an incomplete file can't be mistaken
    // for a finished one.
    EXPECT_FALSE (target.getChildFile ("ImageResources.dat").existsAsFile());
}

TEST_F (PoolResourceFolderTest, AMissingFolderGivesAnEmptyFile)
{
    folder (Type::MidiFiles).deleteRecursively();
    ASSERT_TRUE (PoolResourceFolders::writeAll (source, target).wasOk());

    MidiFilePool pool (nullptr, nullptr);
    // Also checks that the file exists: a folder that isn't there still produces a file, which
    // restores without an error and lists nothing.
    restore (pool, "MidiFilesResources.dat");
    EXPECT_TRUE (pool.getDataProvider()->getListOfAllEmbeddedReferences().isEmpty());
}
