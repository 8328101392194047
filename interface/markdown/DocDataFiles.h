#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orva
{

/** The documentation's data files: "content.dat" (the page tree) and
    "images.dat" (the image tree), each one zstd frame (no dictionary) of a
    value tree in the framework's binary form, and "hash.json", which names a
    64-bit hash of each file's bytes ("content-hash", "image-hash").

    Files come from downloads, so reading never trusts them: the file size and
    the size its frame records are checked before anything is expanded, and
    the tree is read within nesting and count limits. Any thread but the
    audio thread; no shared state.
*/
struct DocDataFiles
{
    static constexpr const char* contentFileName = "content.dat";
    static constexpr const char* imageFileName = "images.dat";
    static constexpr const char* hashFileName = "hash.json";

    /** The largest data file read or accepted from a download. */
    static constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;

    /** The largest tree (in bytes of its binary form) a file may expand to. */
    static constexpr juce::uint64 maxTreeBytes = 192 * 1024 * 1024;

    static constexpr int maxDepth = 64;
    static constexpr size_t maxTrees = 1 << 20;

    /** The tree compressed bytes hold; invalid with the reason in error. */
    static juce::ValueTree decode (const void* data, size_t numBytes, juce::String& error);

    /** decode() of a file's bytes; a missing or too large file is refused. */
    static juce::ValueTree readFile (const juce::File& file, juce::String& error);

    /** The bytes of a data file for the tree (empty when compression failed). */
    static juce::MemoryBlock encode (const juce::ValueTree& tree);

    /** Writes the tree through a temporary file; false when that failed. */
    static bool writeFile (const juce::ValueTree& tree, const juce::File& file);

    /** 64-bit FNV-1a of the bytes. */
    static juce::int64 hashBytes (const void* data, size_t numBytes) noexcept;

    /** hashBytes of the file; 0 for a missing file or one above maxFileBytes. */
    static juce::int64 hashFile (const juce::File& file);

    /** The hash object of the data files in the folder (a missing file gives 0). */
    static juce::var createHashObject (const juce::File& folder);

    /** JSON text of a hash object: several lines, "\r\n" breaks. */
    static juce::String toHashText (const juce::var& hashObject);

    /** The value under the key of a hash object; 0 when it has none. */
    static juce::int64 getHash (const juce::var& hashObject, const char* key);

    /** The hash object that JSON text holds (read within limits); a void var
        when the text is not one. */
    static juce::var parseHashText (const juce::String& text);
};

} // namespace orva
