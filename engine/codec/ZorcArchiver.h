#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>

namespace zorc {

/** Extracts a sample archive into a folder, re-encoding every entry into the
    engine's codec.

    An archive is a first file ending in ".or1", optionally followed by part
    files named like it (".or2", ".or3", ...) in the same folder. It holds a
    metadata text (JSON), an optional header file (written as "header.dat") and
    file entries whose audio is stored as FLAC data, possibly split over parts.

    Each entry is written under a temporary name beside its target and moved into
    place only when it is complete, so a damaged, truncated or cancelled archive
    never leaves a half-written file under a final name. Entry names that would
    land outside the target folder ("..", absolute paths, symbolic links on the
    way) are refused.

    An archiver serves one extraction at a time and is driven by one worker
    thread (never the audio thread: it does file I/O and allocates). The
    extraction stops, returning false, when that thread is asked to exit.

    @see ZorcArchiver::Listener, ZorcArchiver::ExtractionRequest
*/
class ZorcArchiver
{
public:
    /** The archive's flags, 32-bit little-endian. */
    enum Flag : int32_t
    {
        BeginMetadata = 0,
        EndMetadata,
        BeginName,
        EndName,
        BeginTime,
        EndTime,
        BeginMonolithLength,
        EndMonolithLength,
        BeginMonolith,
        EndMonolith,
        SplitMonolith,
        ResumeMonolith,
        EndOfArchive,
        BeginHeader,
        EndHeader
    };

    /** The three entries of the installer's "Overwrite existing samples" choice. */
    enum OverwriteMode : int
    {
        OverwriteIfNewer = 0,
        LeaveExistingFiles = 1,
        ForceOverwrite = 2
    };

    /** Receives the reports of an extraction, on the extracting thread: hand
        texts meant for the interface to the message thread yourself. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A short status for a progress window. */
        virtual void reportStatus (const juce::String& status) = 0;

        /** Log lines. */
        virtual void reportDetail (const juce::String& detail) = 0;

        /** Errors that end the extraction. */
        virtual void reportError (const juce::String& error) = 0;
    };

    /** What to extract, where to, and where to put the progress. The three
        doubles belong to the caller; extraction only writes them, with relaxed
        atomic stores (read them with __atomic_load from another thread), and
        sets all three to 1.0 when it succeeds. */
    struct ExtractionRequest
    {
        int overwriteMode = OverwriteIfNewer;
        juce::File sourceFile;       // the first archive file (".or1")
        juce::File targetDirectory;  // created with its parents when missing
        double* fileProgress = nullptr;
        double* partProgress = nullptr;
        double* totalProgress = nullptr;
    };

    /** The listener (not owned, may be null) gets the reports; the extraction
        is cancelled when thread is asked to exit. A null thread means the thread
        that calls extractArchive (when it is a framework thread). */
    explicit ZorcArchiver (Listener* listener = nullptr, juce::Thread* thread = nullptr) noexcept;

    /** Extracts the archive; blocks until done. True when the archive was read
        to its end; false on a read error, a damaged entry, a refused entry name,
        a write error or cancellation (each but cancellation is reported through
        reportError). Entries completed before a failure stay in place; nothing
        half-written does. */
    bool extractArchive (const ExtractionRequest& request);

    /** Reads a flag (0 when it cannot be read in full), reporting "    R " and its name. */
    int32_t readFlag (juce::InputStream& input);

    /** Reports "    R " and the expected flag's name, reads a flag and tells whether it matches. */
    bool expectFlag (juce::InputStream* input, Flag expected);

    /** The part file of the given number (1 is the first file itself); reports "New Part " and its name. */
    juce::File getNextPartFile (const juce::File& firstFile, int partNumber);

    /** The parsed metadata of an archive, without extracting it; void when the
        file can't be opened or doesn't start with metadata in JSON (JSON that
        doesn't parse, or nests deeper than maxMetadataDepth, is reported as an
        error to the listener). */
    juce::var readMetadata (const juce::File& archive);

    /** The zero-terminated UTF-8 text at the very start of a file (empty for an archive). */
    static juce::String readLeadingText (const juce::File& file);

    /** The flag's name as the extraction log prints it ("Undefined" for unknown values). */
    static juce::String getFlagName (int32_t flag);

    /** Where an entry of this name lands inside targetDirectory, or an empty
        File when the name is refused: empty, not strict UTF-8, absolute, with a drive letter,
        with "." or ".." or empty components or one starting with "~" (a home
        folder to the framework), or passing through a symbolic link below
        targetDirectory. */
    static juce::File resolveEntryName (const juce::File& targetDirectory, const juce::String& name);

    /** The longest metadata text, entry name and time stamp read before the
        archive counts as damaged. */
    static constexpr int maxMetadataBytes = 16 * 1024 * 1024;
    static constexpr int maxMetadataDepth = 64;
    static constexpr int maxNameBytes = 4096;
    static constexpr int maxNameDepth = 64; // folder levels of an entry name
    static constexpr int maxTimeBytes = 256;

    /** Frames decoded and encoded at a time: at most blockFrames, and no more
        than an entry declares (but at least minBlockFrames). */
    static constexpr int blockFrames = 262144;
    static constexpr int minBlockFrames = 4096;

private:
    struct Extraction;

    bool shouldExit() const noexcept;
    void status (const juce::String& text);
    void detail (const juce::String& text);
    bool error (const juce::String& text);

    Listener* listener = nullptr;
    juce::Thread* thread = nullptr;
    int32_t currentFlag = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZorcArchiver)
};

} // namespace zorc
