#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace zorc {

/** Told the share of the work done (0 to 1) now and then; returning false
    stops the work, which then throws ArchiveWriteCancelled. */
using ArchiveWriteProgress = std::function<bool (double)>;

/** Thrown when an ArchiveWriteProgress asked to stop. */
struct ArchiveWriteCancelled : std::runtime_error
{
    ArchiveWriteCancelled() : std::runtime_error ("cancelled") {}
};

/** The archive's primitives, for writing archives (and damaged ones in tests):
    flags as 32-bit and lengths as 64-bit little-endian integers, texts as UTF-8
    followed by a zero byte. */
void writeFlag (juce::OutputStream& out, int32_t flag);
void writeLength (juce::OutputStream& out, juce::int64 length);
void writeText (juce::OutputStream& out, const juce::String& text);

/** Encodes 16-bit frames (one vector per channel, 1 or 2 channels of equal
    length) as a FLAC file through libFLAC, with the stream's length and MD5
    signature in its header. Throws std::runtime_error on failure. */
void writeFlacFile (const std::vector<std::vector<int16_t>>& channels, unsigned sampleRate, const juce::File& target);

/** Encodes a codec or monolith file as a FLAC file of the same 16-bit sample
    values, a block at a time. The file's stored length is rounded up to whole
    codec blocks: numFrames gives the length written (the sum of its samples'
    lengths for a monolith; -1 for the stored length). Throws std::runtime_error
    on failure. */
void encodeMonolithAsFlac (const juce::File& monolith, const juce::File& target, juce::int64 numFrames = -1,
                           const ArchiveWriteProgress& progress = {});

/** One file entry of an archive: the name it is extracted to and its FLAC data. */
struct ArchiveEntry
{
    juce::String name;
    juce::File flacFile;
    juce::Time time = juce::Time::getCurrentTime();
};

/** What an archive holds. */
struct ArchiveSpec
{
    juce::String metadata = "{}";           // a JSON text; extraction doesn't interpret it
    juce::MemoryBlock header;               // extracted as "header.dat"; none when empty
    std::vector<ArchiveEntry> entries;
    juce::int64 maxPartBytes = 0;           // entry data beyond this size per part goes to the next part; 0: one file
};

/** Writes the archive: firstFile (ending in ".or1") and, when the entries'
    data doesn't fit into maxPartBytes, the part files beside it (".or2", ...).
    Every file is written under a temporary name and all are renamed into
    place once the last is complete: until then an earlier archive of that
    name stays as it was, and a failed or cancelled write leaves nothing
    behind. Part files of an earlier archive of that name that are not needed
    are deleted. Returns every file written, first file first. Throws
    std::runtime_error when a file can't be read or written. Not on the audio
    thread. */
juce::Array<juce::File> writeArchive (const ArchiveSpec& spec, const juce::File& firstFile,
                                      const ArchiveWriteProgress& progress = {});

/** The name of an archive's part file (1 is firstFile itself). */
juce::File getArchivePartFile (const juce::File& firstFile, int partNumber);

} // namespace zorc
