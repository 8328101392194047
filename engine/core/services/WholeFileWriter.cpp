/*
 * Replaces a file as a whole: the bytes go to a temporary beside the target, which commit()
 * flushes, syncs, closes, measures and renames over the target, so the old content stays until the
 * rename. The constructor checks the target and makes the temporary; the stream then keeps its
 * first errno, which getResult() turns into a message. A writer destroyed without a commit removes
 * its temporary. Most static helpers wrap such a writer, but moveFileOver() renames a file that is
 * already complete, and appendData() writes into the target itself and cuts it back when a write
 * fails.
 */
#include "engine/core/services/WholeFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orva {

// The X's of the template are overwritten in place, so the buffer must be writable and holds the
// real name afterwards.
int FileSystemCalls::makeTemporary (char* pathTemplate) const { return ::mkostemp (pathTemplate, O_CLOEXEC); }
long FileSystemCalls::write (int fd, const void* data, size_t numBytes) const { return (long) ::write (fd, data, numBytes); }
int FileSystemCalls::sync (int fd) const { return ::fsync (fd); }
int FileSystemCalls::close (int fd) const { return ::close (fd); }
int FileSystemCalls::rename (const char* from, const char* to) const { return ::rename (from, to); }

const FileSystemCalls& FileSystemCalls::system()
{
    // Made once at the first call and kept until the program ends, so the streams may hold a
    // reference to it.
    static const FileSystemCalls calls;
    return calls;
}

namespace {

juce::String reasonText (int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return "the disk is full";

    char buffer[256] = {};
    // the GNU form: the text may or may not be in the buffer
    return juce::String::fromUTF8 (::strerror_r (error, buffer, sizeof (buffer)));
}

/** The mode of a new file: read and write for the owner, read for the others,
    less what the process's mask takes away. The mask is read, not set:
    setting it to read it would race with other threads making files. */
mode_t newFileMode()
{
    // Worked out at the first call and then kept: a later change of the process's mask is not
    // noticed.
    static const mode_t mode = []
    {
        // Used when the status can't be read or has no mask line; new files then get 0644.
        mode_t mask = 022;
        const int fd = ::open ("/proc/self/status", O_RDONLY | O_CLOEXEC);

        if (fd >= 0)
        {
            char text[4096] = {};
            // One byte is left unread, so the text stays zero-terminated for strstr.
            const auto n = ::read (fd, text, sizeof (text) - 1);
            ::close (fd);

            if (n > 0)
                if (const char* line = std::strstr (text, "\nUmask:"))
                    mask = (mode_t) std::strtoul (line + 7, nullptr, 8) & 0777;
        }

        // A mask of 022 gives 0644, one of 077 gives 0600.
        return (mode_t) (0666 & ~mask);
    }();

    return mode;
}

/** What a target can't be: refused before anything is written. */
juce::Result checkTarget (const juce::File& target, mode_t& mode)
{
    const auto path = target.getFullPathName();

    if (path.isEmpty())
        return juce::Result::fail ("No file to write");

    struct stat info {};
    // Set first for a target that doesn't exist yet; an existing file's own mode replaces it
    // below.
    mode = newFileMode();

    // lstat looks at a link itself; stat would follow it, and the link would pass for the file it
    // points to.
    if (::lstat (path.toRawUTF8(), &info) == 0)
    {
        if (S_ISLNK (info.st_mode))
            return juce::Result::fail ("Can't write " + path + ": it is a link");

        if (S_ISDIR (info.st_mode))
            return juce::Result::fail ("Can't write " + path + ": it is a folder");

        if (! S_ISREG (info.st_mode))
            return juce::Result::fail ("Can't write " + path + ": it is not a plain file");

        // Drops the file type and keeps the permission and special bits: 0100640 becomes 0640.
        mode = info.st_mode & 07777;
    }

    const auto parent = target.getParentDirectory();

    // A folder made here stays even when the write fails later.
    if (! parent.isDirectory())
        if (auto made = parent.createDirectory(); made.failed())
            return juce::Result::fail ("Can't write " + path + ": " + made.getErrorMessage());

    return juce::Result::ok();
}

/** The temporary's name: hidden, after the target's, short enough for any
    file system however long the target's name is. */
juce::String temporaryPattern (const juce::File& target)
{
    auto name = target.getFileName();

    // Counted in bytes, as file systems limit names, but shortened by whole characters so no UTF-8
    // sequence is split. With the dot and the 11-byte ending the name has at most 212 bytes.
    while (name.getNumBytesAsUTF8() > 200)
        name = name.dropLastCharacters (1);

    // It must be in the target's folder, since a rename can't cross file systems. mkostemp needs
    // the six X's at the very end.
    return target.getParentDirectory().getChildFile ("." + name + ".tmp-XXXXXX").getFullPathName();
}

/** Makes a rename lasting: the folder's entry reaches the disk too. */
void syncFolder (const juce::File& folder)
{
    // Failures are ignored: the rename has already happened by now.
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

/** Writes all the bytes, going on after a short write; the errno of the
    failure, or 0. A write that takes nothing counts as a full disk. */
int writeAll (const FileSystemCalls& calls, int fd, const char* bytes, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto n = calls.write (fd, bytes, numBytes);

        // Interrupted before anything was taken: the same bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;

        // A result of 0 sets no errno and would loop for ever if it were retried.
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;

        // If 60 of 100 bytes were taken, the next round offers the remaining 40.
        bytes += n;
        numBytes -= (size_t) n;
    }

    return 0;
}

} // namespace

//==============================================================================
/** The temporary file's stream: buffers, counts what it wrote and stops at
    the first failure, keeping its errno. */
class WholeFileWriter::Stream : public juce::OutputStream
{
public:
    static constexpr size_t bufferSize = 1 << 16;

    Stream (int fdToUse, const FileSystemCalls& c, const juce::File& t) : fd (fdToUse), calls (c), target (t) {}

    ~Stream() override
    {
        // Only for a file that closeFile() has not closed already.
        if (fd >= 0)
            ::close (fd);
    }

    void flush() override { flushBuffer(); }

    bool flushBuffer()
    {
        if (error != 0 || fd < 0)
            return false;

        if (buffer.empty())
            return true;

        error = writeAll (calls, fd, buffer.data(), buffer.size());

        if (error == 0)
        {
            position += (juce::int64) buffer.size();
            // The extent never shrinks: after 1000 bytes, going back to 4 and writing 8 leaves
            // position at 12 and end at 1000.
            end = juce::jmax (end, position);
        }

        // Emptied after a failure too; the error that stays set refuses all later writes.
        buffer.clear();
        return error == 0;
    }

    bool setPosition (juce::int64 newPosition) override
    {
        // The waiting bytes belong to the old position, so they must be written before the seek.
        if (newPosition < 0 || ! flushBuffer())
            return false;

        if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
        {
            error = errno;
            return false;
        }

        position = newPosition;
        return true;
    }

    // Includes the bytes still waiting: 65536 written and 100 buffered give 65636.
    juce::int64 getPosition() override { return position + (juce::int64) buffer.size(); }

    bool write (const void* data, size_t numBytes) override
    {
        if (error != 0 || fd < 0)
            return false;

        auto* bytes = static_cast<const char*> (data);

        // With 65000 bytes waiting, 1000 more would pass 65536, so the waiting ones go out first.
        if (buffer.size() + numBytes > bufferSize && ! flushBuffer())
            return false;

        // A block this large skips the buffer. The order holds because the buffer is empty here:
        // had it held even one byte, the sum above would have exceeded the limit and flushed it.
        if (numBytes >= bufferSize)
        {
            error = writeAll (calls, fd, bytes, numBytes);

            if (error != 0)
                return false;

            position += (juce::int64) numBytes;
            end = juce::jmax (end, position);
            return true;
        }

        // Reserved at the first small write, so later inserts don't reallocate and a stream of
        // large blocks needs no buffer.
        if (buffer.capacity() == 0)
            buffer.reserve (bufferSize);

        buffer.insert (buffer.end(), bytes, bytes + numBytes);
        return true;
    }

    /** Closes the file; the errno of a failed close, or 0. */
    int closeFile()
    {
        // Given up before the close, even one that fails, so the destructor can't close a number
        // the system may have reused.
        auto toClose = std::exchange (fd, -1);
        return calls.close (toClose) == 0 ? 0 : errno;
    }

    int fd;
    const FileSystemCalls& calls;
    const juce::File target;
    std::vector<char> buffer;
    juce::int64 position = 0, end = 0; // what reached the file: the write position, the file's extent
    // The first failure's errno; it is never reset, and writing, seeking and flushing return false
    // once it is set.
    int error = 0;
};

/** Everything to the writer's stream, which it does not own. */
class WholeFileWriter::UnownedStream : public juce::OutputStream
{
public:
    // Valid only as long as the writer keeps its stream: commit() and a failure destroy it.
    // Destroying this object flushes nothing; the bytes stay in the writer's buffer.
    explicit UnownedStream (Stream& s) : stream (s) {}

    void flush() override { stream.flush(); }
    bool setPosition (juce::int64 p) override { return stream.setPosition (p); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return stream.write (data, numBytes); }

    Stream& stream;
};

//==============================================================================
WholeFileWriter::WholeFileWriter (const juce::File& t, const FileSystemCalls& c)
    : target (t), calls (c)
{
    mode_t mode = 0;
    result = checkTarget (target, mode);

    if (result.failed())
        return;

    const auto pattern = temporaryPattern (target);
    // A writable copy for mkostemp; the extra byte is the terminating zero.
    std::vector<char> buffer ((size_t) pattern.getNumBytesAsUTF8() + 1, 0);
    std::memcpy (buffer.data(), pattern.toRawUTF8(), buffer.size() - 1);

    const auto fd = calls.makeTemporary (buffer.data());

    if (fd < 0)
    {
        // errno is read here, before fail() makes calls that may change it.
        fail ("can't create a file beside it", errno);
        return;
    }

    // The real name, from here on the one removeTemporary() unlinks. The file was created for the
    // owner alone, so fchmod gives it the target's mode.
    temporaryPath = juce::String::fromUTF8 (buffer.data());
    ::fchmod (fd, mode);
    stream = std::make_unique<Stream> (fd, calls, target);
}

WholeFileWriter::~WholeFileWriter()
{
    if (! committed)
        removeTemporary();
}

juce::Result WholeFileWriter::getResult() const
{
    // Write errors stay in the stream until commit(), so they are looked up here.
    if (result.wasOk() && stream != nullptr && stream->error != 0)
        return juce::Result::fail ("Can't write " + target.getFullPathName() + ": " + reasonText (stream->error));

    return result;
}

juce::OutputStream& WholeFileWriter::getStream()
{
    if (stream == nullptr)
    {
        // A failed open or a done writer: a stream that takes nothing.
        stream = std::make_unique<Stream> (-1, calls, target);
        stream->error = EBADF;
    }

    return *stream;
}

std::unique_ptr<juce::OutputStream> WholeFileWriter::createUnownedStream()
{
    // Makes sure there is a stream to refer to, if only one that refuses everything.
    getStream();
    return std::make_unique<UnownedStream> (*stream);
}

bool WholeFileWriter::flush()
{
    // Hands the bytes to the system only; the sync to disk happens in commit().
    return stream != nullptr && stream->flushBuffer();
}

juce::File WholeFileWriter::getTemporaryFile() const
{
    return temporaryPath.isNotEmpty() ? juce::File (temporaryPath) : juce::File();
}

// Knows the streams of getStream() and createUnownedStream(); another kind gives an empty file.
juce::File WholeFileWriter::getTargetOf (const juce::OutputStream& s)
{
    if (auto* unowned = dynamic_cast<const UnownedStream*> (&s))
        return unowned->stream.target;

    if (auto* own = dynamic_cast<const Stream*> (&s))
        return own->target;

    return {};
}

juce::Result WholeFileWriter::fail (const juce::String& what, int error)
{
    // Kept as well as returned, so later calls of getResult() and commit() report the same
    // failure.
    result = juce::Result::fail ("Can't write " + target.getFullPathName() + ": " + what + " (" + reasonText (error) + ")");
    removeTemporary();
    return result;
}

void WholeFileWriter::removeTemporary()
{
    // Closes the descriptor before the name is unlinked.
    stream.reset();

    if (temporaryPath.isNotEmpty())
        ::unlink (temporaryPath.toRawUTF8());

    // Forgotten, so a second call can't delete a file that has since taken the name.
    temporaryPath = {};
}

juce::Result WholeFileWriter::commit()
{
    if (committed)
        return result;

    // The return value isn't needed: a failure stays in the stream and getResult() finds it.
    if (stream != nullptr)
        stream->flushBuffer();

    if (auto r = getResult(); r.failed() || stream == nullptr || stream->fd < 0)
    {
        // Stored before removeTemporary() destroys the stream that holds the error.
        result = r.failed() ? r : juce::Result::fail ("Can't write " + target.getFullPathName() + ": it was not opened");
        removeTemporary();
        return result;
    }

    // Must come before the rename, or a crash could leave the target's name on a file whose data
    // never reached the disk.
    if (calls.sync (stream->fd) != 0)
        return fail ("the data could not be flushed to the disk", errno);

    // The extent, not the position, which lies lower after going back to rewrite a header.
    const auto written = stream->end;

    // Some file systems report a failed write only at the close, so it is checked while the old
    // file is still in place.
    if (auto error = stream->closeFile(); error != 0)
        return fail ("the file could not be closed", error);

    struct stat info {};

    if (::stat (temporaryPath.toRawUTF8(), &info) != 0)
        return fail ("the written file is gone", errno);

    // No call failed here, so EIO stands in as the reason.
    if ((juce::int64) info.st_size != written)
        return fail ("the written file holds " + juce::String ((juce::int64) info.st_size) + " of "
                         + juce::String (written) + " bytes",
                     EIO);

    // The replacement is atomic: a reader opening the target gets the whole old file or the whole
    // new one.
    if (calls.rename (temporaryPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return fail ("the new file could not replace it", errno);

    stream.reset();
    // Cleared so that nothing later unlinks that name.
    temporaryPath = {};
    committed = true;
    syncFolder (target.getParentDirectory());
    return result;
}

//==============================================================================
juce::Result WholeFileWriter::writeData (const juce::File& target, const void* data, size_t numBytes,
                                         const FileSystemCalls& calls)
{
    WholeFileWriter writer (target, calls);

    if (writer.getResult().failed())
        return writer.getResult();

    // Without data the write is skipped, and commit() still makes an empty file. A failed write
    // shows up in commit().
    if (numBytes > 0)
        writer.getStream().write (data, numBytes);

    return writer.commit();
}

juce::Result WholeFileWriter::writeData (const juce::File& target, const juce::MemoryBlock& data,
                                         const FileSystemCalls& calls)
{
    return writeData (target, data.getData(), data.getSize(), calls);
}

juce::Result WholeFileWriter::writeText (const juce::File& target, const juce::String& text,
                                         bool lineFeedsAsCrLf, const FileSystemCalls& calls)
{
    auto t = text;

    // Going through plain line feeds first keeps existing pairs from doubling: "a\r\nb\n" becomes
    // "a\nb\n", then "a\r\nb\r\n".
    if (lineFeedsAsCrLf)
        t = t.replace ("\r\n", "\n").replace ("\n", "\r\n");

    return writeData (target, t.toRawUTF8(), t.getNumBytesAsUTF8(), calls);
}

juce::Result WholeFileWriter::writeXml (const juce::File& target, const juce::XmlElement& xml,
                                        const juce::XmlElement::TextFormat& format,
                                        const FileSystemCalls& calls)
{
    juce::MemoryOutputStream out;
    xml.writeTo (out, format);
    return writeData (target, out.getData(), out.getDataSize(), calls);
}

juce::Result WholeFileWriter::copyFile (const juce::File& source, const juce::File& target,
                                        const FileSystemCalls& calls)
{
    // Opened before the writer, so an unreadable source leaves no temporary behind.
    juce::FileInputStream in (source);

    if (in.failedToOpen() || source.isDirectory())
        return juce::Result::fail ("Can't copy " + source.getFullPathName() + ": it can't be read");

    WholeFileWriter writer (target, calls);

    if (writer.getResult().failed())
        return writer.getResult();

    const auto length = in.getTotalLength();

    // A short copy has two possible causes. If the writer is fine, the source is to blame, and the
    // early return lets the destructor remove the temporary; otherwise commit() below reports the
    // writer's error.
    if (writer.getStream().writeFromInputStream (in, -1) != length || ! in.isExhausted())
        if (writer.getResult().wasOk())
            return juce::Result::fail ("Can't copy " + source.getFullPathName() + ": it could not be read whole");

    return writer.commit();
}

juce::Result WholeFileWriter::moveFileOver (const juce::File& complete, const juce::File& target,
                                            const FileSystemCalls& calls)
{
    mode_t mode = 0;

    if (auto r = checkTarget (target, mode); r.failed())
        return r;

    const auto path = target.getFullPathName();
    // Reading access is enough for a sync; O_NOFOLLOW refuses a link as the source.
    const int fd = ::open (complete.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);

    if (fd < 0)
        return juce::Result::fail ("Can't write " + path + ": " + complete.getFullPathName() + " can't be opened ("
                                   + reasonText (errno) + ")");

    // Synced before the rename for the same reason as in commit(). Both files must be on one file
    // system, or the rename fails and the source stays where it is.
    auto error = calls.sync (fd) == 0 ? 0 : errno;

    if (calls.close (fd) != 0 && error == 0)
        error = errno;

    if (error != 0)
        return juce::Result::fail ("Can't write " + path + ": the data could not be flushed to the disk (" + reasonText (error) + ")");

    if (calls.rename (complete.getFullPathName().toRawUTF8(), path.toRawUTF8()) != 0)
        return juce::Result::fail ("Can't write " + path + ": the new file could not replace it (" + reasonText (errno) + ")");

    syncFolder (target.getParentDirectory());
    return juce::Result::ok();
}

juce::Result WholeFileWriter::appendData (const juce::File& target, const void* data, size_t numBytes,
                                          const FileSystemCalls& calls)
{
    mode_t mode = 0;

    if (auto r = checkTarget (target, mode); r.failed())
        return r;

    const auto path = target.getFullPathName();
    // The mode matters only when the file is created here; an existing one keeps its own.
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);

    if (fd < 0)
        return juce::Result::fail ("Can't write " + path + ": it can't be opened (" + reasonText (errno) + ")");

    struct stat info {};
    // The length to return to: if 60 of 100 bytes reach a file of 500, it is cut back to 500. When
    // the length can't be read, nothing is written.
    const auto oldSize = ::fstat (fd, &info) == 0 ? (off_t) info.st_size : (off_t) -1;
    auto error = oldSize < 0 ? errno : writeAll (calls, fd, static_cast<const char*> (data), numBytes);

    // nothing of a failed append stays
    if (error != 0 && oldSize >= 0)
        if (::ftruncate (fd, oldSize) != 0)
            error = errno;

    if (calls.close (fd) != 0 && error == 0)
        error = errno;

    if (error != 0)
        return juce::Result::fail ("Can't write " + path + ": " + reasonText (error));

    return juce::Result::ok();
}

} // namespace orva
