/*
 * Turns value trees into compressed data files and back, and computes the hashes that tell whether
 * a file changed. Reading runs from readFile() through decode() to BoundedParsing, with sizes
 * tested along the way; writing runs from writeFile() through encode(). The file hashes feed
 * createHashObject(), whose text form parseHashText() and getHash() read back. Failures come back
 * as an invalid tree, an empty block, false or 0.
 */
#include "interface/markdown/DocDataFiles.h"

#include "engine/core/services/WholeFileWriter.h"
#include "engine/files/ZCompressor.h"
#include "engine/core/services/BoundedParsing.h"

#include <zstd.h>

namespace orva
{

juce::ValueTree DocDataFiles::decode (const void* data, size_t numBytes, juce::String& error)
{
    error = {};

    if (data == nullptr || numBytes == 0)
    {
        error = "empty data";
        return {};
    }

    if (numBytes > (size_t) maxFileBytes)
    {
        error = "the data is too large";
        return {};
    }

    // The frame must record its size, and the size must be within bounds,
    // before anything is expanded.
    const auto contentSize = ZSTD_getFrameContentSize (data, numBytes);

    // Both constants are the top values of the 64-bit range, so the limit below would refuse them
    // too; testing them first gives the fitting reason.
    if (contentSize == ZSTD_CONTENTSIZE_ERROR || contentSize == ZSTD_CONTENTSIZE_UNKNOWN)
    {
        error = "not a frame of known size";
        return {};
    }

    // The limit itself passes: 192 * 1024 * 1024 is 201326592, so 201326593 is the first recorded
    // size refused.
    if (contentSize > maxTreeBytes)
    {
        error = "the frame claims " + juce::String ((juce::int64) contentSize) + " bytes";
        return {};
    }

    juce::MemoryBlock frame (data, numBytes), expanded;
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;
    const auto r = compressor.expand (frame, expanded);

    if (r.failed())
    {
        error = r.getErrorMessage();
        return {};
    }

    ParseLimits limits;
    limits.maxBytes = (size_t) maxTreeBytes;
    limits.maxDepth = maxDepth;
    limits.maxTrees = maxTrees;

    auto result = BoundedParsing::readValueTree (expanded.getData(), expanded.getSize(), limits);

    if (result.error.isNotEmpty())
    {
        error = result.error;
        return {};
    }

    if (! result.tree.isValid())
        error = "no tree";

    return result.tree;
}

juce::ValueTree DocDataFiles::readFile (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "missing file";
        return {};
    }

    if (file.getSize() > maxFileBytes)
    {
        error = "the file is too large";
        return {};
    }

    juce::MemoryBlock bytes;

    // The size is tested again on the loaded bytes, as the file can grow between the query above
    // and the read.
    if (! file.loadFileAsData (bytes) || bytes.getSize() > (size_t) maxFileBytes)
    {
        error = "the file can't be read";
        return {};
    }

    return decode (bytes.getData(), bytes.getSize(), error);
}

juce::MemoryBlock DocDataFiles::encode (const juce::ValueTree& tree)
{
    juce::MemoryBlock frame;
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;

    if (! tree.isValid() || compressor.compress (tree, frame).failed())
        return {};

    return frame;
}

bool DocDataFiles::writeFile (const juce::ValueTree& tree, const juce::File& file)
{
    const auto bytes = encode (tree);

    // An invalid tree or a failed compression stops here, so the file on disk stays as it was.
    if (bytes.isEmpty())
        return false;

    return orva::WholeFileWriter::writeData (file, bytes).wasOk();
}

// Each byte is XORed in before the multiplication, which wraps modulo 2^64. With no bytes the
// start value comes back, -3750763034362895579 once cast to signed, so an empty file doesn't share
// the 0 of a missing one.
juce::int64 DocDataFiles::hashBytes (const void* data, size_t numBytes) noexcept
{
    auto h = (juce::uint64) 14695981039346656037ull;
    const auto* b = static_cast<const juce::uint8*> (data);

    for (size_t i = 0; i < numBytes; ++i)
    {
        h ^= b[i];
        h *= 1099511628211ull;
    }

    return (juce::int64) h;
}

juce::int64 DocDataFiles::hashFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxFileBytes)
        return 0;

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return 0;

    return hashBytes (bytes.getData(), bytes.getSize());
}

juce::var DocDataFiles::createHashObject (const juce::File& folder)
{
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("content-hash", hashFile (folder.getChildFile (contentFileName)));
    obj->setProperty ("image-hash", hashFile (folder.getChildFile (imageFileName)));
    return juce::var (obj);
}

juce::String DocDataFiles::toHashText (const juce::var& hashObject)
{
    // Breaks are reduced to "\n" first, or an existing "\r\n" would end up as "\r\r\n".
    return juce::JSON::toString (hashObject, false, 15).replace ("\r\n", "\n").replace ("\n", "\r\n");
}

juce::int64 DocDataFiles::getHash (const juce::var& hashObject, const char* key)
{
    const auto& v = hashObject[juce::Identifier (key)];
    // A number parsed as a double counts as absent, since a double can't hold every 64-bit hash
    // exactly.
    return (v.isInt() || v.isInt64()) ? (juce::int64) v : 0;
}

juce::var DocDataFiles::parseHashText (const juce::String& text)
{
    ParseLimits limits;
    limits.maxBytes = 64 * 1024;
    limits.maxDepth = 4;

    auto result = BoundedParsing::parseJson (text, limits);

    if (result.error.isNotEmpty() || ! result.value.isObject())
        return {};

    return result.value;
}

} // namespace orva
