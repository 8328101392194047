/*
 * Turns memory blocks, texts, files and value trees into bytes, compresses those into single zstd
 * frames and expands them back, with an optional dictionary. The templates in the header first
 * flatten the source with writeToMemory, pass the bytes through CompressorState, then build the
 * target with createFromMemory. zstd errors travel as thrown juce::String values, which the
 * templates turn into failed results. The two block operations share one work buffer and return
 * copies of it, so their calls must not overlap.
 */
#include "engine/files/ZCompressor.h"

#include "OvDictionaryData.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/services/WholeFileWriter.h"

#define ZSTD_STATIC_LINKING_ONLY // ZSTD_decompressBound
#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>

namespace zstd
{

// zstd returns byte counts and error codes in the same size_t, so a result must pass through here
// before it is used as a length.
void throwIfError (size_t code)
{
    if (ZSTD_isError (code))
        throw juce::String (ZSTD_getErrorName (code));
}

ZDictionary<juce::MemoryBlock>::ZDictionary (const juce::MemoryBlock& bytes, bool forCompression)
    : data (bytes)
{
    if (forCompression)
        compressionDictionary = ZSTD_createCDict (data.getData(), data.getSize(), 19);
    else
        decompressionDictionary = ZSTD_createDDict (data.getData(), data.getSize());
}

// Just one of the two pointers was created and the other is still null, which zstd's free
// functions accept.
ZDictionary<juce::MemoryBlock>::~ZDictionary()
{
    ZSTD_freeCDict (compressionDictionary);
    ZSTD_freeDDict (decompressionDictionary);
}

namespace detail
{

bool writeToMemory (const juce::MemoryBlock& source, juce::MemoryBlock& dest)
{
    juce::MemoryOutputStream out (256);

    if (source.getSize() > 0 && ! out.write (source.getData(), source.getSize()))
        return false;

    dest = out.getMemoryBlock();
    return true;
}

bool writeToMemory (const juce::String& source, juce::MemoryBlock& dest)
{
    juce::MemoryOutputStream out (256);

    // The terminating zero is stored too: "abc" becomes 4 bytes, and reading stops at that zero
    // and restores 3.
    if (! out.write (source.toRawUTF8(), source.getNumBytesAsUTF8() + 1))
        return false;

    dest = out.getMemoryBlock();
    return true;
}

bool writeToMemory (const juce::File& source, juce::MemoryBlock& dest)
{
    juce::MemoryOutputStream out (256);
    const auto fileSize = source.getSize();

    // An empty file skips the stream and gives an empty block with true. A short read returns
    // false and leaves dest as it was.
    if (fileSize > 0)
    {
        juce::FileInputStream in (source);

        if (! in.openedOk() || out.writeFromInputStream (in, fileSize) != fileSize)
            return false;
    }

    dest = out.getMemoryBlock();
    return true;
}

bool writeToMemory (const juce::ValueTree& source, juce::MemoryBlock& dest)
{
    juce::MemoryOutputStream out (256);
    source.writeToStream (out);
    dest = out.getMemoryBlock();
    return true;
}

bool createFromMemory (const juce::MemoryBlock& source, juce::MemoryBlock& target)
{
    copyBlock (source, target);
    return true;
}

bool createFromMemory (const juce::MemoryBlock& source, juce::String& target)
{
    const auto* text = static_cast<const char*> (source.getData());
    // An empty block can have a null data pointer, which must not reach strnlen. The block's size
    // limits the search when the bytes hold no terminating zero.
    const auto length = text != nullptr ? strnlen (text, source.getSize()) : 0;

    // Damaged bytes give no text rather than a half-decoded one.
    if (length == 0 || ! orva::BoundedParsing::isValidUtf8 (text, length))
    {
        target = {};
        return false;
    }

    target = juce::String::fromUTF8 (text, (int) length);
    return target.isNotEmpty();
}

bool createFromMemory (const juce::MemoryBlock& source, juce::File& target)
{
    // Only success or failure is passed on, so a failed file write reaches the caller as the
    // general creation message.
    return orva::WholeFileWriter::writeData (target, source).wasOk();
}

bool createFromMemory (const juce::MemoryBlock& source, juce::ValueTree& target, juce::String& error)
{
    auto result = orva::BoundedParsing::readValueTree (source.getData(), source.getSize(), { maxContentSize, orva::BoundedParsing::defaultMaxDepth });
    target = result.tree;
    error = result.error;
    return target.isValid();
}

// The bytes are kept after the expanding dictionary is built, because prepareCompression needs
// them later for the other direction. Both sides thus use the same dictionary.
CompressorState::CompressorState (juce::MemoryBlock dictionary)
    : dictionaryBytes (std::move (dictionary))
{
    decompressionContext = ZSTD_createDCtx();

    if (! dictionaryBytes.isEmpty())
        decompressionDictionary = new ZDictionary<juce::MemoryBlock> (dictionaryBytes, false);
}

void CompressorState::prepareCompression()
{
    if (compressionContext == nullptr)
        compressionContext = ZSTD_createCCtx();

    if (compressionDictionary == nullptr && ! dictionaryBytes.isEmpty())
        compressionDictionary = new ZDictionary<juce::MemoryBlock> (dictionaryBytes, true);
}

CompressorState::~CompressorState()
{
    ZSTD_freeCCtx (compressionContext);
    ZSTD_freeDCtx (decompressionContext);
    compressionDictionary = nullptr;
    decompressionDictionary = nullptr;
}

juce::MemoryBlock CompressorState::compressBlock (const juce::MemoryBlock& input)
{
    prepareCompression();

    // zstd's bound, so that data which doesn't shrink still fits its frame.
    const auto capacity = juce::jmax ((size_t) 256, ZSTD_compressBound (input.getSize()));

    if (workBuffer.getSize() < capacity)
        workBuffer.setSize (capacity, true);

    size_t result;

    // With a dictionary, the level given when it was built applies; compressionLevel counts only
    // in the other branch.
    if (compressionDictionary != nullptr)
        result = ZSTD_compress_usingCDict (compressionContext, workBuffer.getData(), workBuffer.getSize(),
                                           input.getData(), input.getSize(), compressionDictionary->compressionDictionary);
    else
        result = ZSTD_compressCCtx (compressionContext, workBuffer.getData(), workBuffer.getSize(),
                                    input.getData(), input.getSize(), compressionLevel);

    throwIfError (result);
    // Cuts the buffer to the frame's length so that the returned copy holds no trailing bytes. The
    // next call has to grow it again.
    workBuffer.setSize (result);
    return workBuffer;
}

namespace
{
size_t getContentSize (const juce::MemoryBlock& block)
{
    const auto size = ZSTD_getFrameContentSize (block.getData(), block.getSize());

    if (block.isEmpty() || size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
        throw juce::String ("Can't resolve content size");

    // The header comes from outside: a size beyond the limit, or beyond what the
    // frame's blocks could possibly hold, is refused before anything is allocated.
    if (size > maxContentSize)
        throw juce::String ("Content size too large");

    const auto bound = ZSTD_decompressBound (block.getData(), block.getSize());

    if (bound == ZSTD_CONTENTSIZE_ERROR || size > bound)
        throw juce::String (ZSTD_getErrorString (ZSTD_error_corruption_detected));

    // The limit checked above keeps this cast from losing bits, even where size_t has 32 bits.
    return (size_t) size;
}
} // namespace

juce::MemoryBlock CompressorState::decompressBlock (const juce::MemoryBlock& input)
{
    const auto size = getContentSize (input);

    if (workBuffer.getSize() < size)
        workBuffer.setSize (size);

    const auto* dictionary = decompressionDictionary != nullptr ? decompressionDictionary->decompressionDictionary : nullptr;
    // The capacity given is the recorded size, not the buffer's, which may be larger from an
    // earlier call. With a 5000-byte buffer and a frame recording 1000, zstd may write 1000 bytes
    // and just those are copied out.
    const auto result = ZSTD_decompress_usingDDict (decompressionContext, workBuffer.getData(), size,
                                                    input.getData(), input.getSize(), dictionary);
    throwIfError (result);

    return juce::MemoryBlock (workBuffer.getData(), size);
}
} // namespace detail
} // namespace zstd

namespace orva
{

// The returned block owns a copy of the embedded bytes, so it outlives the temporary provider that
// ZCompressor creates in its constructor.
juce::MemoryBlock PresetDictionaryProvider::createDictionary()
{
    return { OvDictionaryData::preset_dict, (size_t) OvDictionaryData::preset_dictSize };
}

juce::MemoryBlock JavascriptDictionaryProvider::createDictionary()
{
    return { OvDictionaryData::javascript_dict, (size_t) OvDictionaryData::javascript_dictSize };
}

juce::MemoryBlock SampleMapDictionaryProvider::createDictionary()
{
    return { OvDictionaryData::samplemap_dict, (size_t) OvDictionaryData::samplemap_dictSize };
}

// Frames compressed with a dictionary can need the same bytes to expand, so replacing the embedded
// data can make stored frames unreadable.
juce::MemoryBlock UserPresetDictionaryProvider::createDictionary()
{
    return { OvDictionaryData::userpreset_dict, (size_t) OvDictionaryData::userpreset_dictSize };
}

} // namespace orva
