#include "engine/files/PoolResourceFile.h"

#include "engine/files/ZCompressor.h"
#include "engine/core/services/DebugLogger.h"
#include "engine/core/main_controller/MainController.h"
#include "platform/ImageLoading.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace orva
{

namespace
{

using MetadataCompressor = zstd::ZCompressor<zstd::NoDictionaryProvider<void>>;
using SampleMapCompressor = zstd::ZCompressor<SampleMapDictionaryProvider>;

// Audio chunks are FLAC at this header rate; the real rate is in the metadata.
constexpr double chunkSampleRate = 44100.0;

// Decoded audio is refused beyond these, whatever the chunk's header claims.
constexpr int maxChunkChannels = 64;
constexpr juce::int64 maxSamplesPerChunkByte = 16384;

// A stored 64-bit integer: whole numbers only, no NaN, nothing out of range.
bool readStoredInt64 (const juce::var& v, juce::int64& result)
{
    if (v.isInt() || v.isInt64())
    {
        result = (juce::int64) v;
        return true;
    }

    if (v.isDouble())
    {
        const auto d = (double) v;

        // 2^63 itself doesn't fit, so the upper bound is exclusive.
        if (std::isfinite (d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::floor (d))
        {
            result = (juce::int64) d;
            return true;
        }
    }

    return false;
}

void logPoolMessage (PoolBase* pool, const juce::String& message)
{
    if (auto* mc = pool != nullptr ? pool->getMainController() : nullptr)
        mc->getDebugLogger().logMessage (message);
}

// An additional-data object as an "Item" tree: properties stay properties,
// nested objects become child trees named after their property.
void writeObjectToTree (const juce::var& object, juce::ValueTree& tree)
{
    auto* dynamicObject = object.getDynamicObject();

    if (dynamicObject == nullptr)
        return;

    for (const auto& property : dynamicObject->getProperties())
    {
        if (property.value.getDynamicObject() != nullptr)
        {
            juce::ValueTree child (property.name);
            writeObjectToTree (property.value, child);
            tree.appendChild (child, nullptr);
        }
        else
        {
            tree.setProperty (property.name, property.value, nullptr);
        }
    }
}

juce::var createObjectFromTree (const juce::ValueTree& tree)
{
    auto* object = new juce::DynamicObject();

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        object->setProperty (name, tree.getProperty (name));
    }

    for (const auto& child : tree)
        object->setProperty (child.getType(), createObjectFromTree (child));

    return juce::var (object);
}

std::unique_ptr<juce::Image> decodeImage (juce::InputStream& stream)
{
    auto image = images::loadFrom (stream);
    return image.isValid() ? std::make_unique<juce::Image> (image) : nullptr;
}

} // namespace

//==============================================================================
void PoolBase::DataProvider::Compressor::write (juce::OutputStream& output, const SharedFileReference<juce::String>& data, const juce::File&) const
{
    const auto& text = data.getData();
    output.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    output.writeByte (0);
}

void PoolBase::DataProvider::Compressor::write (juce::OutputStream& output, const SharedFileReference<juce::MidiFile>& data, const juce::File&) const
{
    data.getData().writeTo (output, 1);
}

void PoolBase::DataProvider::Compressor::write (juce::OutputStream& output, const juce::AudioBuffer<float>& data, const juce::File&) const
{
    if (data.getNumChannels() <= 0 || data.getNumSamples() <= 0)
        return;

    juce::MemoryBlock bytes;
    auto* stream = new juce::MemoryOutputStream (bytes, false);

    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, chunkSampleRate, (unsigned int) data.getNumChannels(), 24, {}, 9));

    if (writer == nullptr)
    {
        delete stream;
        return;
    }

    if (! writer->writeFromFloatArrays (data.getArrayOfReadPointers(), data.getNumChannels(), data.getNumSamples()))
        return;

    writer.reset();
    output.write (bytes.getData(), bytes.getSize());
}

void PoolBase::DataProvider::Compressor::write (juce::OutputStream& output, const juce::Image& data, const juce::File& source) const
{
    juce::MemoryOutputStream png;

    if (data.isValid())
        juce::PNGImageFormat().writeImageToStream (data, png);

    juce::MemoryBlock sourceBytes;

    if (source.existsAsFile() && source.loadFileAsData (sourceBytes))
    {
        juce::MemoryInputStream sourceStream (sourceBytes, false);
        const auto sourceDecodes = decodeImage (sourceStream) != nullptr;

        if (sourceDecodes && (png.getDataSize() == 0 || sourceBytes.getSize() < png.getDataSize()))
        {
            output.write (sourceBytes.getData(), sourceBytes.getSize());
            return;
        }
    }

    output.write (png.getData(), png.getDataSize());
}

void PoolBase::DataProvider::Compressor::write (juce::OutputStream& output, const juce::ValueTree& data, const juce::File&) const
{
    if (! data.isValid())
        return;

    SampleMapCompressor compressor;
    juce::MemoryBlock bytes;

    if (compressor.compress (data, bytes).wasOk())
        output.write (bytes.getData(), bytes.getSize());
}

void PoolBase::DataProvider::Compressor::create (juce::InputStream* ownedStream, SharedFileReference<juce::String>& data) const
{
    std::unique_ptr<juce::InputStream> stream (ownedStream);

    if (stream != nullptr)
        data.getData() = stream->readString();
}

void PoolBase::DataProvider::Compressor::create (juce::InputStream* ownedStream, SharedFileReference<juce::MidiFile>& data) const
{
    std::unique_ptr<juce::InputStream> stream (ownedStream);

    if (stream != nullptr)
        data.getData().readFrom (*stream);
}

void PoolBase::DataProvider::Compressor::create (juce::InputStream* ownedStream, juce::AudioBuffer<float>& data) const
{
    if (ownedStream == nullptr)
        return;

    const auto streamLength = ownedStream->getTotalLength();

    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (ownedStream, true));

    if (reader == nullptr || ! (reader->sampleRate > 0.0))
        return;

    // A header that claims more than the chunk can hold is refused before
    // anything is allocated.
    const auto numChannels = (int) reader->numChannels;
    const auto length = reader->lengthInSamples;

    if (numChannels <= 0 || numChannels > maxChunkChannels || length <= 0
        || length > std::numeric_limits<int>::max() || streamLength <= 0
        || length * numChannels > streamLength * maxSamplesPerChunkByte)
        return;

    juce::AudioBuffer<float> decoded (numChannels, (int) length);

    if (reader->read (&decoded, 0, (int) length, 0, true, true))
        data = std::move (decoded);
}

void PoolBase::DataProvider::Compressor::create (juce::InputStream* ownedStream, juce::Image& data) const
{
    std::unique_ptr<juce::InputStream> stream (ownedStream);

    if (stream == nullptr)
        return;

    if (auto image = decodeImage (*stream))
        data = *image;
}

/** The sample maps expanded so far, by their compressed bytes, with the one
    decompressor for them: expanding and parsing a map is most of what a second
    engine's start would spend on it. */
class PoolBase::DataProvider::Compressor::ExpandedSampleMaps
{
public:
    static std::shared_ptr<ExpandedSampleMaps> acquire()
    {
        static std::mutex instanceMutex;
        static std::weak_ptr<ExpandedSampleMaps> instance;

        const std::lock_guard<std::mutex> lg (instanceMutex);
        auto maps = instance.lock();

        if (maps == nullptr)
        {
            maps = std::make_shared<ExpandedSampleMaps>();
            instance = maps;
        }

        return maps;
    }

    /** The tree of these bytes, or an invalid tree when they don't expand to one;
        again expands them even when a tree of them is known, and keeps the new one. */
    juce::ValueTree expand (const juce::MemoryBlock& bytes, bool again)
    {
        const std::lock_guard<std::mutex> lg (mutex);

        // A tree held by nothing but this list belongs to no engine any more.
        entries.erase (std::remove_if (entries.begin(), entries.end(),
                                       [&bytes, again] (const Entry& e)
                                       { return e.tree.getReferenceCount() <= 1 || (again && e.bytes == bytes); }),
                       entries.end());

        for (const auto& e : entries)
            if (e.bytes == bytes)
                return e.tree;

        juce::ValueTree tree;

        if (! decompressor.expand (bytes, tree).wasOk() || ! tree.isValid())
            return {};

        entries.push_back ({ bytes, tree });
        return tree;
    }

private:
    struct Entry
    {
        juce::MemoryBlock bytes;
        juce::ValueTree tree;
    };

    std::mutex mutex;
    SampleMapCompressor decompressor;
    std::vector<Entry> entries;
};

PoolBase::DataProvider::Compressor::Compressor() : expandedSampleMaps (ExpandedSampleMaps::acquire()) {}

PoolBase::DataProvider::Compressor::~Compressor() = default;

void PoolBase::DataProvider::Compressor::create (juce::InputStream* ownedStream, juce::ValueTree& data) const
{
    std::unique_ptr<juce::InputStream> stream (ownedStream);

    if (stream == nullptr)
        return;

    juce::MemoryBlock bytes;
    stream->readIntoMemoryBlock (bytes);

    if (auto tree = expandedSampleMaps->expand (bytes, false); tree.isValid())
        data = tree;
}

void PoolBase::DataProvider::Compressor::reload (juce::InputStream* ownedStream, juce::ValueTree& data) const
{
    std::unique_ptr<juce::InputStream> stream (ownedStream);

    if (stream == nullptr)
        return;

    juce::MemoryBlock bytes;
    stream->readIntoMemoryBlock (bytes);

    if (auto tree = expandedSampleMaps->expand (bytes, true); tree.isValid())
        data = tree;
}

//==============================================================================
PoolBase::DataProvider::DataProvider (PoolBase* owner)
    : pool (owner),
      compressor (std::make_unique<Compressor>())
{
}

PoolBase::DataProvider::~DataProvider() = default;

juce::Result PoolBase::DataProvider::restorePool (juce::InputStream* ownedInput)
{
    pool->clearData();

    input.reset (ownedInput);
    metadata = {};
    metadataOffset = -1;
    hashCodes.clearQuick();
    totalSize = 0;

    if (input == nullptr)
        return juce::Result::ok();

    totalSize = input->getTotalLength();

    char header[8] = {};
    const auto headerBytes = input->read (header, (int) sizeof (header));

    if (headerBytes <= 0)
        return juce::Result::ok();

    if (headerBytes < (int) sizeof (header))
        return juce::Result::fail ("The resource file is truncated: its header is incomplete");

    const auto metadataLength = (juce::int64) juce::ByteOrder::littleEndianInt64 (header);

    if (metadataLength == 0)
        return juce::Result::ok();

    if (metadataLength < 0 || totalSize < 0 || metadataLength > totalSize - (juce::int64) sizeof (header))
        return juce::Result::fail ("The resource file is damaged: its metadata block doesn't fit the file");

    juce::MemoryBlock block;
    block.setSize ((size_t) metadataLength);

    if (input->read (block.getData(), (int) block.getSize()) != (int) block.getSize())
        return juce::Result::fail ("The resource file is truncated: its metadata block is incomplete");

    juce::ValueTree tree;
    MetadataCompressor decompressor;

    if (! decompressor.expand (block, tree).wasOk() || ! tree.hasType ("PoolData"))
        return juce::Result::fail ("The resource file is damaged: its metadata can't be read");

    metadataOffset = input->getPosition();
    const auto dataSize = totalSize - metadataOffset;

    juce::StringArray dropped;

    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        const auto& id = child.getProperty ("ID");
        juce::int64 start = 0, end = 0, hash = 0;

        const bool valid = child.hasType ("Item") && id.isString()
                           && readStoredInt64 (child.getProperty ("ChunkStart"), start)
                           && readStoredInt64 (child.getProperty ("ChunkEnd"), end)
                           && readStoredInt64 (child.getProperty ("HashCode"), hash)
                           && start >= 0 && end >= start && end <= dataSize;

        if (! valid)
        {
            dropped.insert (0, id.isString() ? id.toString() : "#" + juce::String (i + 1));
            tree.removeChild (i, nullptr);
        }
    }

    metadata = tree;

    for (const auto& child : metadata)
        hashCodes.add ((juce::int64) child.getProperty ("HashCode"));

    if (! dropped.isEmpty())
        return juce::Result::fail ("The resource file is damaged: these items lie outside the file or are unreadable and were left out: "
                                   + dropped.joinIntoString (", "));

    return juce::Result::ok();
}

juce::ValueTree PoolBase::DataProvider::findItem (const juce::String& id) const
{
    for (const auto& child : metadata)
        if (child.getProperty ("ID").toString() == id)
            return child;

    return {};
}

juce::InputStream* PoolBase::DataProvider::createInputStream (const PoolReference& ref)
{
    if (! metadata.isValid() || input == nullptr)
        return nullptr;

    auto item = findItem (ref.getReferenceString());

    if (! item.isValid())
        return nullptr;

    const auto start = (juce::int64) item.getProperty ("ChunkStart");
    const auto end = (juce::int64) item.getProperty ("ChunkEnd");

    if (start < 0 || end < start || start + metadataOffset >= totalSize || end + metadataOffset > totalSize)
        return nullptr;

    // An empty item has no bytes to read (and an empty block has no buffer
    // to read them into or copy them from).
    if (end == start)
    {
        static const char nothing = 0;
        return new juce::MemoryInputStream (&nothing, 0, false);
    }

    if (! input->setPosition (start + metadataOffset))
        return nullptr;

    juce::MemoryBlock bytes;
    bytes.setSize ((size_t) (end - start));

    if (input->read (bytes.getData(), (int) bytes.getSize()) != (int) bytes.getSize())
        return nullptr;

    return new juce::MemoryInputStream (bytes, true);
}

juce::Result PoolBase::DataProvider::writePool (juce::OutputStream* ownedOutput, double* progress)
{
    std::unique_ptr<juce::OutputStream> output (ownedOutput);

    if (output == nullptr)
        return juce::Result::fail ("No output stream to write the resource file to");

    metadata = juce::ValueTree ("PoolData");
    juce::MemoryOutputStream data (256);

    const auto numItems = pool->getNumLoadedFiles();

    for (int i = 0; i < numItems; ++i)
    {
        if (progress != nullptr)
            *progress = (double) i / (double) numItems;

        if (juce::Thread::currentThreadShouldExit())
            return juce::Result::fail ("Aborted");

        const auto ref = pool->getReference (i);

        juce::ValueTree item ("Item");
        writeObjectToTree (pool->getAdditionalData (ref), item);

        logPoolMessage (pool, "Writing " + ref.getReferenceString() + " ... " + juce::String ((juce::int64) data.getDataSize() / 1024) + " kB");

        item.setProperty ("ID", ref.getReferenceString(), nullptr);
        item.setProperty ("HashCode", ref.getHashCode(), nullptr);

        juce::MemoryOutputStream chunk (256);
        pool->writeItemToOutput (chunk, ref);

        // An empty chunk would restore as an item without data.
        if (chunk.getDataSize() == 0)
            return juce::Result::fail ("Can't write " + ref.getReferenceString() + ": its data couldn't be encoded");

        item.setProperty ("ChunkStart", (juce::int64) data.getDataSize(), nullptr);
        data.write (chunk.getData(), chunk.getDataSize());
        item.setProperty ("ChunkEnd", (juce::int64) data.getDataSize(), nullptr);

        metadata.appendChild (item, nullptr);
    }

    if (juce::Thread::currentThreadShouldExit())
        return juce::Result::fail ("Aborted");

    juce::MemoryBlock compressedMetadata;
    MetadataCompressor metadataCompressor;

    auto result = metadataCompressor.compress (metadata, compressedMetadata);

    if (! result.wasOk())
        return result;

    output->writeInt64 ((juce::int64) compressedMetadata.getSize());
    output->write (compressedMetadata.getData(), compressedMetadata.getSize());
    output->write (data.getData(), data.getDataSize());
    output->flush();

    return juce::Result::ok();
}

juce::Array<PoolReference> PoolBase::DataProvider::getListOfAllEmbeddedReferences() const
{
    juce::Array<PoolReference> references;

    for (const auto& child : metadata)
        references.add (PoolReference (pool, child.getProperty ("ID").toString(), pool->getFileType()));

    return references;
}

juce::var PoolBase::DataProvider::createAdditionalData (PoolReference ref) const
{
    auto item = findItem (ref.getReferenceString());

    if (! item.isValid())
        return {};

    auto data = createObjectFromTree (item);
    auto* object = data.getDynamicObject();
    object->removeProperty ("ID");
    object->removeProperty ("HashCode");
    return data;
}

PoolReference PoolBase::DataProvider::createEmbeddedReference (PoolReference ref) const
{
    return PoolReference (pool, ref.getReferenceString(), ref.getFileType());
}

bool PoolBase::DataProvider::isEmbeddedReference (PoolReference ref) const
{
    return ref.isEmbeddedReference() || hashCodes.contains (ref.getHashCode());
}

} // namespace orva
