/*
 * Turns blocks, texts, files and value trees into plain bytes and back, and compresses such bytes
 * into zstd frames with an optional dictionary. CompressorState keeps the contexts, both
 * dictionary forms and one work buffer that its calls reuse, so a state must serve one thread at a
 * time. zstd failures leave as thrown juce::String messages, while the conversions report failure
 * by returning false. Value-tree bytes are walked by a checker before the framework parses them.
 * The providers at the end supply the dictionary bytes.
 */
#include "files/ZCompressor.h"

#include "OvDictionaryData.h"

#define ZSTD_STATIC_LINKING_ONLY // ZSTD_decompressBound
#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>

namespace zstd
{

void throwIfError (size_t code)
{
    if (ZSTD_isError (code))
        throw juce::String (ZSTD_getErrorName (code));
}

ZDictionary<juce::MemoryBlock>::ZDictionary (const juce::MemoryBlock& bytes, bool forCompression)
    : data (bytes)
{
    // Only one of the two forms is built per object. Compression level 19 is fixed into the
    // dictionary here, so its setup cost falls once per dictionary and not on every block.
    if (forCompression)
        compressionDictionary = ZSTD_createCDict (data.getData(), data.getSize(), 19);
    else
        decompressionDictionary = ZSTD_createDDict (data.getData(), data.getSize());
}

ZDictionary<juce::MemoryBlock>::~ZDictionary()
{
    // The constructor built only one of the two, so this relies on the other pointer being null,
    // which zstd's free functions accept.
    ZSTD_freeCDict (compressionDictionary);
    ZSTD_freeDDict (decompressionDictionary);
}

namespace detail
{
namespace
{
/** Walks value-tree stream data exactly as the framework's reader will, refusing
    counts the remaining bytes can't hold and nesting deeper than any real tree,
    so that damaged data can't make the reader loop or allocate without bound. */
class TreeDataCheck
{
public:
    TreeDataCheck (const juce::MemoryBlock& block)
        : data (static_cast<const juce::uint8*> (block.getData())), size (block.getSize())
    {
    }

    bool check() { return checkTree (0); }

private:
    static constexpr int maxDepth = 256;

    size_t remaining() const { return size - pos; }

    // Stops at the end of the data, so that pos never passes size and the unsigned subtraction in
    // remaining() can't wrap round.
    void skip (size_t n) { pos += juce::jmin (n, remaining()); }

    // True when the string has at least one character: the bytes 'A' and 0 move pos by 2 and give
    // true, a lone 0 moves it by 1 and gives false. Text cut off by the end of the data counts if
    // it has a byte.
    bool readString()
    {
        const auto start = pos;

        while (pos < size)
            if (data[pos++] == 0)
                return pos - start > 1;

        return pos > start;
    }

    // The first byte holds the number of value bytes in its low seven bits and the sign in its top
    // bit; the value follows, lowest byte first. The bytes 2, 44, 1 give 44 + 256 = 300, and 130,
    // 44, 1 give -300.
    int readCompressedInt()
    {
        if (pos >= size)
            return 0;

        const auto sizeByte = data[pos++];

        if (sizeByte == 0)
            return 0;

        const auto numBytes = (size_t) (sizeByte & 0x7f);

        if (numBytes > 4)
            return 0;

        if (numBytes > remaining())
        {
            pos = size;
            return 0;
        }

        juce::uint32 value = 0;

        for (size_t i = 0; i < numBytes; ++i)
            value |= (juce::uint32) data[pos++] << (8 * i);

        const auto num = (int) value;
        return (sizeByte & 0x80) != 0 ? -num : num;
    }

    bool checkVar (int depth)
    {
        if (depth > maxDepth)
            return false;

        const auto numBytes = readCompressedInt();

        if (numBytes <= 0)
            return true;

        const auto marker = pos < size ? data[pos] : 0;
        skip (1);

        // numBytes counts the marker too, so the payload is one byte shorter.
        if ((size_t) numBytes - 1 > remaining())
            return false;

        switch (marker)
        {
            case 1: skip (4); return true;
            case 2: case 3: return true;
            case 4: case 6: skip (8); return true;
            case 7:
            {
                const auto count = readCompressedInt();

                // An element takes at least one byte for its own size, so a count above the
                // remaining bytes can't be genuine.
                if (count > 0 && (size_t) count > remaining())
                    return false;

                for (int i = 0; i < count; ++i)
                    if (! checkVar (depth + 1))
                        return false;

                return true;
            }
            default: skip ((size_t) numBytes - 1); return true;
        }
    }

    bool checkTree (int depth)
    {
        if (depth > maxDepth)
            return false;

        // An empty type name stands for an invalid tree, with nothing more to read; that ends this
        // branch but doesn't count as damage.
        if (! readString())
            return true;

        const auto numProps = readCompressedInt();

        if (numProps < 0)
            return true;

        if ((size_t) numProps > remaining())
            return false;

        for (int i = 0; i < numProps; ++i)
            if (readString() && ! checkVar (depth + 1))
                return false;

        const auto numChildren = readCompressedInt();

        if (numChildren > 0 && (size_t) numChildren > remaining())
            return false;

        for (int i = 0; i < numChildren; ++i)
        {
            const auto start = pos;

            if (! checkTree (depth + 1))
                return false;

            // No progress means the data ran out; a zero first byte is an empty type name.
            if (pos == start || data[start] == 0)
                break; // the reader stops at the first invalid child
        }

        return true;
    }

    const juce::uint8* data;
    size_t size;
    size_t pos = 0;
};
} // namespace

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

    // The terminating zero is stored with the text, so even an empty string gives one byte; the
    // reading side stops at it.
    if (! out.write (source.toRawUTF8(), source.getNumBytesAsUTF8() + 1))
        return false;

    dest = out.getMemoryBlock();
    return true;
}

bool writeToMemory (const juce::File& source, juce::MemoryBlock& dest)
{
    juce::MemoryOutputStream out (256);
    const auto fileSize = source.getSize();

    if (fileSize > 0)
    {
        juce::FileInputStream in (source);

        // A short copy, as from a file that shrank after its size was taken, fails and leaves dest
        // untouched.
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
    // Stops at the first zero byte, or at the end of the block when there is none, so the bytes
    // need no terminator.
    const auto length = text != nullptr ? strnlen (text, source.getSize()) : 0;

    // Damaged bytes give no text rather than a half-decoded one.
    if (length == 0 || ! juce::CharPointer_UTF8::isValidString (text, (int) juce::jmin (length, (size_t) std::numeric_limits<int>::max())))
    {
        target = {};
        return false;
    }

    target = juce::String::fromUTF8 (text, (int) length);
    return target.isNotEmpty();
}

bool createFromMemory (const juce::MemoryBlock& source, juce::File& target)
{
    target.getParentDirectory().createDirectory();
    return target.replaceWithData (source.getData(), source.getSize());
}

bool createFromMemory (const juce::MemoryBlock& source, juce::ValueTree& target)
{
    if (TreeDataCheck (source).check())
        target = juce::ValueTree::readFromData (source.getData(), source.getSize());
    else
        target = {};

    return target.isValid();
}

CompressorState::CompressorState (juce::MemoryBlock dictionary)
{
    compressionContext = ZSTD_createCCtx();

    if (! dictionary.isEmpty())
        compressionDictionary = new ZDictionary<juce::MemoryBlock> (dictionary, true);

    decompressionContext = ZSTD_createDCtx();

    if (! dictionary.isEmpty())
        decompressionDictionary = new ZDictionary<juce::MemoryBlock> (dictionary, false);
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
    // zstd's bound, so that data which doesn't shrink still fits its frame.
    const auto capacity = juce::jmax ((size_t) 256, ZSTD_compressBound (input.getSize()));

    if (workBuffer.getSize() < capacity)
        workBuffer.setSize (capacity, true);

    size_t result;

    // With a dictionary the level was fixed when it was built, so compressionLevel matters only in
    // the second branch.
    if (compressionDictionary != nullptr)
        result = ZSTD_compress_usingCDict (compressionContext, workBuffer.getData(), workBuffer.getSize(),
                                           input.getData(), input.getSize(), compressionDictionary->compressionDictionary);
    else
        result = ZSTD_compressCCtx (compressionContext, workBuffer.getData(), workBuffer.getSize(),
                                    input.getData(), input.getSize(), compressionLevel);

    throwIfError (result);
    // Shrinks the buffer to the frame, so that the returned copy holds nothing else; the next call
    // grows it again if needed.
    workBuffer.setSize (result);
    return workBuffer;
}

namespace
{
size_t getContentSize (const juce::MemoryBlock& block)
{
    const auto size = ZSTD_getFrameContentSize (block.getData(), block.getSize());

    // zstd reports both failures as huge sizes, so they are tested before the limit, which would
    // otherwise catch them with the wrong message.
    if (block.isEmpty() || size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
        throw juce::String ("Can't resolve content size");

    // The header comes from outside: a size beyond the limit, or beyond what the
    // frame's blocks could possibly hold, is refused before anything is allocated.
    if (size > maxContentSize)
        throw juce::String ("Content size too large");

    const auto bound = ZSTD_decompressBound (block.getData(), block.getSize());

    if (bound == ZSTD_CONTENTSIZE_ERROR || size > bound)
        throw juce::String (ZSTD_getErrorString (ZSTD_error_corruption_detected));

    return (size_t) size;
}
} // namespace

juce::MemoryBlock CompressorState::decompressBlock (const juce::MemoryBlock& input)
{
    const auto size = getContentSize (input);

    if (workBuffer.getSize() < size)
        workBuffer.setSize (size);

    const auto* dictionary = decompressionDictionary != nullptr ? decompressionDictionary->decompressionDictionary : nullptr;
    // The declared size is passed as the capacity, not the buffer's own size, which may be larger
    // after an earlier block: output beyond the header's claim becomes an error.
    const auto result = ZSTD_decompress_usingDDict (decompressionContext, workBuffer.getData(), size,
                                                    input.getData(), input.getSize(), dictionary);
    throwIfError (result);

    return juce::MemoryBlock (workBuffer.getData(), size);
}
} // namespace detail
} // namespace zstd

namespace orva
{

juce::MemoryBlock PresetDictionaryProvider::createDictionary()
{
    // A frame made with a dictionary needs the same bytes to be decompressed, so changing them
    // makes data stored earlier unreadable.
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

juce::MemoryBlock UserPresetDictionaryProvider::createDictionary()
{
    return { OvDictionaryData::userpreset_dict, (size_t) OvDictionaryData::userpreset_dictSize };
}

} // namespace orva
