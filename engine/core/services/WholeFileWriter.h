#pragma once

#include <cstddef>
#include <memory>

#include <juce_core/juce_core.h>

namespace orva {

/** The calls a whole-file write makes of the file system. The product uses
    the system's (system()); a test may hand in calls that fail where it
    wants them to, to see that nothing is lost. Each returns what its POSIX
    namesake returns and sets errno alike. */
struct FileSystemCalls
{
    virtual ~FileSystemCalls() = default;

    virtual int makeTemporary (char* pathTemplate) const;                     // mkstemp
    virtual long write (int fd, const void* data, size_t numBytes) const;    // write
    virtual int sync (int fd) const;                                          // fsync
    virtual int close (int fd) const;                                         // close
    virtual int rename (const char* from, const char* to) const;              // rename

    /** The calls of the system. */
    static const FileSystemCalls& system();
};

/** Writes a file whole or not at all.

    The bytes go to a temporary file beside the target; every write, the
    flush to the disk and the size are checked, and only then is the
    temporary renamed over the target. On any failure the target keeps its
    old bytes (or stays missing), the temporary is removed and the result
    says why, naming the file. A target that is a folder or a link is
    refused before anything is written; a missing parent folder is created.
    A replaced file keeps its permissions; a new one gets the usual ones.

    Use the one-call helpers for what fits in memory, or open a writer, write
    to its stream and commit() for what is streamed (extracted samples). The
    stream is buffered and can seek (an audio file's header is written last).
    A writer that is not committed removes its temporary when it goes, so an
    uncommitted writer also serves as a scratch file beside the target
    (getTemporaryFile() after flush()).

    Blocks on the disk: never call on the audio thread. One writer belongs to
    one thread; writers of different files may run on any threads.
*/
class WholeFileWriter
{
public:
    /** Opens a temporary file beside target; check getResult() before writing. */
    explicit WholeFileWriter (const juce::File& target,
                              const FileSystemCalls& calls = FileSystemCalls::system());

    /** Removes the temporary file unless it was committed. */
    ~WholeFileWriter();

    /** Whether the temporary file is open and every write so far succeeded,
        or the reason it is not. */
    juce::Result getResult() const;

    /** The stream to the temporary file; writes fail once one has failed. */
    juce::OutputStream& getStream();

    /** A stream that passes everything to getStream() and may be deleted
        without touching the writer: for an audio format writer, which owns
        the stream it is given. It must go before the writer. */
    std::unique_ptr<juce::OutputStream> createUnownedStream();

    /** Writes what the stream buffered to the temporary file; false once a
        write failed. */
    bool flush();

    const juce::File& getTargetFile() const noexcept { return target; }

    /** The temporary file the bytes go to until the commit (none once
        committed or failed). */
    juce::File getTemporaryFile() const;

    /** Flushes, checks and renames the temporary file over the target. The
        result is ok only when the target now holds every byte written. */
    juce::Result commit();

    /** The target of a writer whose stream (or unowned stream) this is; an
        empty File for any other stream. */
    static juce::File getTargetOf (const juce::OutputStream& stream);

    /** Writes bytes as the whole content of target. */
    static juce::Result writeData (const juce::File& target, const void* data, size_t numBytes,
                                   const FileSystemCalls& calls = FileSystemCalls::system());

    static juce::Result writeData (const juce::File& target, const juce::MemoryBlock& data,
                                   const FileSystemCalls& calls = FileSystemCalls::system());

    /** Writes text as UTF-8, without a byte-order mark; with lineFeedsAsCrLf
        every line break is written as CR LF. */
    static juce::Result writeText (const juce::File& target, const juce::String& text,
                                   bool lineFeedsAsCrLf = false,
                                   const FileSystemCalls& calls = FileSystemCalls::system());

    /** Writes an XML document as the framework's XmlElement::writeTo would. */
    static juce::Result writeXml (const juce::File& target, const juce::XmlElement& xml,
                                  const juce::XmlElement::TextFormat& format = {},
                                  const FileSystemCalls& calls = FileSystemCalls::system());

    /** Copies source's bytes as the whole content of target. */
    static juce::Result copyFile (const juce::File& source, const juce::File& target,
                                  const FileSystemCalls& calls = FileSystemCalls::system());

    /** Makes a complete file that was written beside target (a finished
        download) target's content: flushed to the disk, then renamed over
        it in one step. A target that is a folder or a link is refused; on a
        failure the target keeps its old bytes and complete stays. */
    static juce::Result moveFileOver (const juce::File& complete, const juce::File& target,
                                      const FileSystemCalls& calls = FileSystemCalls::system());

    /** Adds bytes at the end of target (made when missing), all of them or
        none: after a failed write the file is cut back to its old length. A
        log's lines go this way. Not flushed to the disk. */
    static juce::Result appendData (const juce::File& target, const void* data, size_t numBytes,
                                    const FileSystemCalls& calls = FileSystemCalls::system());

private:
    class Stream;
    class UnownedStream;

    juce::Result fail (const juce::String& what, int error);
    void removeTemporary();

    juce::File target;
    const FileSystemCalls& calls;
    juce::String temporaryPath;
    std::unique_ptr<Stream> stream;
    juce::Result result { juce::Result::ok() };
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (WholeFileWriter)
};

} // namespace orva
