/*
 * Replaces a file as a whole: the bytes go into a temporary file in the same folder, which takes
 * the target's name only once it is complete. The constructor checks the target and opens the
 * temporary, getStream takes the data, and commit syncs, closes, compares the size and renames.
 * Without a successful commit the temporary is deleted and the target keeps its content. The
 * stream keeps the first write error, which getResult and commit turn into a message.
 */
#include "ov_core/services/WholeFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva {

int FileSystemCalls::makeTemporary (char* pathTemplate) const { return ::mkstemp (pathTemplate); }
long FileSystemCalls::write (int fd, const void* data, size_t numBytes) const { return (long) ::write (fd, data, numBytes); }
int FileSystemCalls::sync (int fd) const { return ::fsync (fd); }
int FileSystemCalls::close (int fd) const { return ::close (fd); }
int FileSystemCalls::rename (const char* from, const char* to) const { return ::rename (from, to); }

const FileSystemCalls& FileSystemCalls::system()
{
    static const FileSystemCalls calls;
    return calls;
}

/** The temporary file's stream: counts what it wrote and stops at the first
    failure, keeping its errno. */
class WholeFileWriter::Stream : public juce::OutputStream
{
public:
    Stream (int fdToUse, const FileSystemCalls& c) : fd (fdToUse), calls (c) {}

    ~Stream() override
    {
        if (fd >= 0)
            ::close (fd);
    }

    void flush() override {}
    // Seeking is refused, so the count of written bytes is also the expected file length that
    // commit checks.
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return written; }

    bool write (const void* data, size_t numBytes) override
    {
        if (error != 0 || fd < 0)
            return false;

        auto* bytes = static_cast<const char*> (data);

        // A write may take fewer bytes than asked: if 4 of 10 are taken, the loop goes on with the
        // other 6. EINTR means nothing was written, so the same piece is tried again.
        while (numBytes > 0)
        {
            auto n = calls.write (fd, bytes, numBytes);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
            {
                // A return of 0 sets no errno, so it is recorded as a full disk.
                error = n < 0 ? errno : ENOSPC;
                return false;
            }

            bytes += n;
            numBytes -= (size_t) n;
            written += n;
        }

        return true;
    }

    /** Closes the file; the errno of a failed close, or 0. */
    int closeFile()
    {
        // The descriptor is given up even if the close fails; closing it again in the destructor
        // could hit another file that has since received the same number.
        auto toClose = std::exchange (fd, -1);
        return calls.close (toClose) == 0 ? 0 : errno;
    }

    int fd;
    const FileSystemCalls& calls;
    juce::int64 written = 0;
    int error = 0;
};

static juce::String reasonText (int error)
{
    return error == ENOSPC ? juce::String ("the disk is full") : juce::String (std::strerror (error));
}

WholeFileWriter::WholeFileWriter (const juce::File& t, const FileSystemCalls& c)
    : target (t), calls (c)
{
    const auto path = target.getFullPathName();
    struct stat info {};

    if (path.isEmpty())
    {
        result = juce::Result::fail ("No file to write");
        return;
    }

    mode_t mode = 0644;

    // lstat looks at a link itself, where stat would follow it and the later rename would replace
    // the link with a plain file. If the call fails, the target is treated as new and gets 0644.
    if (::lstat (path.toRawUTF8(), &info) == 0)
    {
        if (S_ISLNK (info.st_mode))
        {
            result = juce::Result::fail ("Can't write " + path + ": it is a link");
            return;
        }

        if (S_ISDIR (info.st_mode))
        {
            result = juce::Result::fail ("Can't write " + path + ": it is a folder");
            return;
        }

        if (! S_ISREG (info.st_mode))
        {
            result = juce::Result::fail ("Can't write " + path + ": it is not a plain file");
            return;
        }

        // Carries over the permission bits of the replaced file; mkstemp gives its file to the
        // owner alone, so the mode is set explicitly after it.
        mode = info.st_mode & 07777;
    }

    auto parent = target.getParentDirectory();

    if (! parent.isDirectory())
    {
        auto made = parent.createDirectory();

        if (made.failed())
        {
            result = juce::Result::fail ("Can't write " + path + ": " + made.getErrorMessage());
            return;
        }
    }

    // The same folder keeps the rename within one file system. For notes.txt the pattern ends in
    // .notes.txt.tmp-XXXXXX; mkstemp overwrites the six X in place, hence the writable copy.
    juce::String pattern = parent.getChildFile ("." + target.getFileName() + ".tmp-XXXXXX").getFullPathName();
    juce::HeapBlock<char> buffer (strlen (pattern.toRawUTF8()) + 1);
    std::strcpy (buffer.get(), pattern.toRawUTF8());

    auto fd = calls.makeTemporary (buffer.get());

    if (fd < 0)
    {
        fail ("can't create a file beside it", errno);
        return;
    }

    temporaryPath = juce::String::fromUTF8 (buffer.get());
    ::fchmod (fd, mode);
    stream = std::make_unique<Stream> (fd, calls);
}

WholeFileWriter::~WholeFileWriter()
{
    if (! committed)
        removeTemporary();
}

juce::Result WholeFileWriter::getResult() const
{
    if (result.wasOk() && stream != nullptr && stream->error != 0)
        return juce::Result::fail ("Can't write " + target.getFullPathName() + ": " + reasonText (stream->error));

    return result;
}

juce::OutputStream& WholeFileWriter::getStream()
{
    if (stream == nullptr)
    {
        // A failed open: a stream that takes nothing.
        stream = std::make_unique<Stream> (-1, calls);
        // With an error already set, each write returns false at once, so a caller may write
        // without checking and learn of the failure from commit.
        stream->error = EBADF;
    }

    return *stream;
}

juce::Result WholeFileWriter::fail (const juce::String& what, int error)
{
    // The error comes in as a value because closing and unlinking in removeTemporary may change
    // errno.
    result = juce::Result::fail ("Can't write " + target.getFullPathName() + ": " + what + " (" + reasonText (error) + ")");
    removeTemporary();
    return result;
}

void WholeFileWriter::removeTemporary()
{
    stream.reset();

    if (temporaryPath.isNotEmpty())
        ::unlink (temporaryPath.toRawUTF8());

    temporaryPath = {};
}

juce::Result WholeFileWriter::commit()
{
    if (committed)
        return result;

    // A failed open ends here, so the stream used below is never null.
    auto r = getResult();

    if (r.failed())
    {
        result = r;
        removeTemporary();
        return result;
    }

    // Some write errors show up only when the data is forced out, so this precedes the rename and
    // needs the descriptor still open.
    if (calls.sync (stream->fd) != 0)
        return fail ("the data could not be flushed to the disk", errno);

    const auto written = stream->written;

    if (auto error = stream->closeFile(); error != 0)
        return fail ("the file could not be closed", error);

    struct stat info {};

    if (::stat (temporaryPath.toRawUTF8(), &info) != 0)
        return fail ("the written file is gone", errno);

    // With 4096 bytes counted and 1000 found, the message says the file holds 1000 of 4096 bytes,
    // and the target stays untouched.
    if ((juce::int64) info.st_size != written)
        return fail ("the written file holds " + juce::String ((juce::int64) info.st_size) + " of "
                         + juce::String (written) + " bytes",
                     EIO);

    // POSIX rename swaps the name in one step: a program opening the target gets the old file or
    // the new one, never a part.
    if (calls.rename (temporaryPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return fail ("the new file could not replace it", errno);

    stream.reset();
    temporaryPath = {};
    committed = true;
    return result;
}

juce::Result WholeFileWriter::writeData (const juce::File& target, const void* data, size_t numBytes,
                                         const FileSystemCalls& calls)
{
    WholeFileWriter writer (target, calls);

    if (writer.getResult().failed())
        return writer.getResult();

    // Empty input still commits and leaves an empty file. The result of write can be ignored
    // because commit reads the stream's stored error.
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

    // Existing CR LF pairs are reduced first, so they don't gain a second CR: "a\r\nb\n" becomes
    // "a\nb\n" and then "a\r\nb\r\n".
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

} // namespace orva
