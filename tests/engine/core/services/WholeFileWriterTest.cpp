/*
 * Checks that a file written through WholeFileWriter is either replaced completely or keeps its
 * old bytes, with no temporary file left beside it. Failures are provoked in two ways: by
 * FailingCalls, which is handed to the writer and fails one chosen step, and by a small real disk
 * that is filled and later made read-only. Most tests work in a Folder of their own and list it
 * afterwards to see what remained. The last test writes nothing; it scans the product's sources,
 * comments stripped, for other ways of writing a file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/services/WholeFileWriter.h"
#include "tests/ScopedSmallDisk.h"

using namespace orva;

namespace {

/** The system's calls, with one of them failing as a full or broken disk
    would: the write after `writesBefore` bytes, the flush, the close, the
    rename or the temporary file's creation. */
struct FailingCalls : FileSystemCalls
{
    enum class Step { none, create, write, sync, close, rename };

    // With none, the overrides all pass through to the system's calls. One object fails one step,
    // so an error can be traced to it.
    Step step = Step::none;
    // The errno value set right before the chosen step returns -1.
    int error = ENOSPC;
    // A budget in bytes over all write calls together, not a number of calls. It is read only when
    // step is write; 0 refuses the very first write.
    size_t writesBefore = 0;
    // Mutable because the overrides are const. It is not reset, so a test that wants the full
    // budget again needs a new object.
    mutable size_t written = 0;

    int makeTemporary (char* t) const override
    {
        // Fails before the system is asked, so no temporary file exists at this point.
        if (step == Step::create) { errno = error; return -1; }
        return FileSystemCalls::makeTemporary (t);
    }

    long write (int fd, const void* data, size_t n) const override
    {
        if (step == Step::write)
        {
            // This check comes first so that the unsigned subtraction below cannot wrap. A call
            // that crosses the limit is cut short rather than refused: with a limit of 10 and 16
            // bytes in one call, 10 are written, and the error comes when the writer returns for
            // the other 6.
            if (written >= writesBefore) { errno = error; return -1; }
            n = std::min (n, writesBefore - written);
        }

        auto done = FileSystemCalls::write (fd, data, n);
        // A real failure returns -1, which as a size_t would be a huge count, so it adds 0
        // instead.
        written += (size_t) std::max (0L, done);
        return done;
    }

    int sync (int fd) const override
    {
        // The bytes have been handed to the system by now; only the promise that they reached the
        // disk is missing.
        if (step == Step::sync) { errno = error; return -1; }
        return FileSystemCalls::sync (fd);
    }

    int close (int fd) const override
    {
        // The descriptor is really closed even when a failure is reported, so the test leaks none.
        // Setting errno after the real call keeps that call from overwriting it.
        auto r = FileSystemCalls::close (fd);
        if (step == Step::close) { errno = error; return -1; }
        return r;
    }

    int rename (const char* from, const char* to) const override
    {
        // Neither name is touched, so the finished temporary file still exists and the writer has
        // to remove it.
        if (step == Step::rename) { errno = error; return -1; }
        return FileSystemCalls::rename (from, to);
    }
};

// A directory that lives as long as the test's scope. The destructor also runs when an ASSERT
// returns from the test early, so a failed test cleans up too.
struct Folder
{
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }

    /** Every file of the folder, hidden ones too. */
    juce::StringArray names() const
    {
        juce::StringArray n;
        for (auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            n.add (f.getFileName());
        // Sorted with case counted, so capitals come before small letters and the result does not
        // depend on the order the system lists files in.
        n.sort (false);
        return n;
    }

    // createTempFile only picks an unused name. The constructor's body, which runs after this
    // initialiser, makes the directory.
    juce::File dir = juce::File::createTempFile ("whole_file");
};

// Fills a block with a pattern that steps by 7 and wraps at 256: bytes (3, 'a') holds 97, 104,
// 111. Since 7 and 256 share no factor, the pattern repeats only every 256 bytes, so lost or
// shifted data shows in a comparison unless the shift is a multiple of 256.
juce::MemoryBlock bytes (size_t n, char seed)
{
    juce::MemoryBlock m (n);
    for (size_t i = 0; i < n; ++i)
        static_cast<char*> (m.getData())[i] = (char) (seed + (char) (i * 7));
    return m;
}

} // namespace

TEST (WholeFileWriter, WritesAndReplacesWhole)
{
    Folder folder;
    auto target = folder.dir.getChildFile ("sub/Settings.xml");

    // A missing parent is made; a new file, then a shorter one over it.
    ASSERT_TRUE (WholeFileWriter::writeData (target, bytes (100000, 'a')).wasOk());
    EXPECT_EQ (target.getSize(), 100000);
    // The last argument asks for CR LF line ends, so these 8 characters become 10 bytes. The file
    // shrinks from 100000 bytes, and a tail left over from the old content would show in the
    // comparison below.
    ASSERT_TRUE (WholeFileWriter::writeText (target, "one\ntwo\n", true).wasOk());
    EXPECT_EQ (target.loadFileAsString(), "one\r\ntwo\r\n");

    // Empty content is a valid file; nothing else is left in the folder.
    ASSERT_TRUE (WholeFileWriter::writeData (target, nullptr, 0).wasOk());
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (target.getSize(), 0);
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);

    // The old file's permissions stay.
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (WholeFileWriter::writeText (target, "x").wasOk());
    struct stat info {};
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    // st_mode also holds the file type, so the mask keeps only the nine permission bits: 0100600 &
    // 0777 is 0600.
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    juce::XmlElement xml ("GLOBAL_SETTINGS");
    xml.setAttribute ("SCALE_FACTOR", 1.5);
    ASSERT_TRUE (WholeFileWriter::writeXml (target, xml).wasOk());
    // 1.5 has an exact binary form, so comparing the doubles for equality is sound after the trip
    // through text.
    EXPECT_EQ (juce::parseXML (target)->getDoubleAttribute ("SCALE_FACTOR"), 1.5);
}

TEST (WholeFileWriter, AFailureAnywhereLeavesTheOldBytesAndSaysWhy)
{
    using Step = FailingCalls::Step;
    const auto oldBytes = bytes (3000, 'o');
    // Longer than both the old content and the 65536 byte limit used below, so the mid-file case
    // stops with part of the new data written.
    const auto newBytes = bytes (200000, 'n');

    // The reason is a fragment the message must contain. For failed writes it is the full disk;
    // for the other steps it is a word about the step, which is why ENOSPC at the rename expects
    // "replace".
    const struct { const char* name; Step step; size_t writesBefore; int error; const char* reason; } cases[] = {
        { "disk full at the first byte", Step::write, 0, ENOSPC, "disk is full" },
        { "disk full mid-file", Step::write, 65536, ENOSPC, "disk is full" },
        { "flush fails", Step::sync, 0, EIO, "flushed" },
        { "close fails", Step::close, 0, EIO, "closed" },
        { "disk full at the rename", Step::rename, 0, ENOSPC, "replace" },
        { "read-only folder", Step::create, 0, EROFS, "beside it" },
        { "no permission", Step::create, 0, EACCES, "beside it" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Folder folder;
        auto target = folder.dir.getChildFile ("LinkWindows");
        // The old file is made by JUCE itself, so the setup does not lean on the writer under
        // test.
        ASSERT_TRUE (target.replaceWithData (oldBytes.getData(), oldBytes.getSize()));

        // Made anew for each case, since the count of written bytes carries on for as long as the
        // object lives.
        FailingCalls calls;
        calls.step = c.step;
        calls.writesBefore = c.writesBefore;
        calls.error = c.error;

        auto r = WholeFileWriter::writeData (target, newBytes, calls);

        ASSERT_TRUE (r.failed());
        // The path has to be in the message so that a user can tell which file was not saved.
        EXPECT_TRUE (r.getErrorMessage().contains (target.getFullPathName())) << r.getErrorMessage();
        EXPECT_TRUE (r.getErrorMessage().contains (c.reason)) << r.getErrorMessage();

        juce::MemoryBlock now;
        ASSERT_TRUE (target.loadFileAsData (now));
        EXPECT_EQ (now, oldBytes);
        // The listing includes hidden files, so a temporary file with a leading dot would be
        // caught as well.
        EXPECT_EQ (folder.names(), juce::StringArray ("LinkWindows")) << "the temporary file stays";
    }
}

TEST (WholeFileWriter, RefusesWhatIsNotAPlainFile)
{
    Folder folder;
    auto real = folder.dir.getChildFile ("real.xml");
    ASSERT_TRUE (real.replaceWithText ("old"));
    auto link = folder.dir.getChildFile ("link.xml");
    // Renaming a file onto a symbolic link replaces the link and not the file it points to, so a
    // whole-file replace cannot simply go ahead here.
    ASSERT_EQ (::symlink (real.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    auto sub = folder.dir.getChildFile ("Presets");
    ASSERT_TRUE (sub.createDirectory().wasOk());
    // A path below a regular file: its parent exists but is no directory, so the folder cannot be
    // created either.
    auto underFile = real.getChildFile ("inside.xml");

    const struct { juce::File target; const char* reason; } cases[] = {
        { link, "link" }, { sub, "folder" }, { underFile, "" }, { juce::File(), "No file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target.getFullPathName());
        auto r = WholeFileWriter::writeText (c.target, "new");
        ASSERT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().contains (c.reason)) << r.getErrorMessage();
    }

    // The link was refused and not followed, so the file behind it keeps its text. The listing
    // below shows that the link is still there and that no refused write left a file.
    EXPECT_EQ (real.loadFileAsString(), "old");
    EXPECT_TRUE (sub.isDirectory());
    EXPECT_EQ (folder.names(), juce::StringArray ({ "Presets", "link.xml", "real.xml" }));
}

TEST (WholeFileWriter, AStreamedFileAppearsOnlyWhenCommitted)
{
    Folder folder;
    auto target = folder.dir.getChildFile ("Samples.ch1");
    ASSERT_TRUE (target.replaceWithText ("old"));

    {
        // The writer needs this inner block: its destructor runs at the closing brace and has to
        // remove the temporary file before the folder is listed.
        WholeFileWriter writer (target);
        ASSERT_TRUE (writer.getResult().wasOk());
        writer.getStream() << "part of a sample";
        EXPECT_EQ (target.loadFileAsString(), "old");
        // Dropped uncommitted: a cancelled extraction.
    }

    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (folder.names(), juce::StringArray ("Samples.ch1"));

    WholeFileWriter writer (target);
    for (int i = 0; i < 1000; ++i)
        writer.getStream() << "block " << i << "\n";
    // The last of the 1000 lines is the one most likely to be still in a buffer, so finding it in
    // the target shows that commit writes out what is pending.
    ASSERT_TRUE (writer.commit().wasOk());
    EXPECT_TRUE (target.loadFileAsString().endsWith ("block 999\n"));

    // A failed write stays failed: once it reached the disk, later writes
    // take nothing, and the commit says why.
    FailingCalls calls;
    calls.step = FailingCalls::Step::write;
    calls.writesBefore = 10;
    WholeFileWriter failing (target, calls);
    // The result is not checked, because a buffering stream may accept all 16 bytes before any
    // reach the disk. The flush forces them out: 10 fit the budget, the rest is refused.
    failing.getStream().write ("0123456789abcdef", 16);
    EXPECT_FALSE (failing.flush());
    EXPECT_FALSE (failing.getStream().write ("x", 1));
    EXPECT_TRUE (failing.getResult().failed());
    EXPECT_TRUE (failing.commit().failed());
    EXPECT_TRUE (target.loadFileAsString().endsWith ("block 999\n"));
}

TEST (WholeFileWriter, SeeksBackAndCountsTheFileAsItsFurthestByte)
{
    Folder folder;
    auto target = folder.dir.getChildFile ("Dump.wav");

    // An audio writer's way: a header to be filled in, the data, then the header.
    WholeFileWriter writer (target);
    // For code that takes ownership of the stream it writes to and deletes it when done. The file
    // stays with the writer.
    auto stream = writer.createUnownedStream();
    EXPECT_EQ (WholeFileWriter::getTargetOf (*stream), target);
    EXPECT_EQ (WholeFileWriter::getTargetOf (writer.getStream()), target);
    stream->writeInt (0);
    const auto data = bytes (300000, 'd');
    stream->write (data.getData(), data.getSize());
    ASSERT_TRUE (stream->setPosition (0));
    // Four different byte values, so a swapped or partly written header would be noticed.
    stream->writeInt (0x01020304);
    EXPECT_EQ (stream->getPosition(), 4);
    // Deleting the stream must neither commit nor discard the file: the temporary is still there
    // below, and commit still succeeds.
    stream = nullptr;

    EXPECT_TRUE (writer.getTemporaryFile().existsAsFile());
    ASSERT_TRUE (writer.commit().wasOk());
    // 4 bytes of header and 300000 of data. The position was 4 at the end, so a length taken from
    // the position would have cut the file.
    EXPECT_EQ (target.getSize(), 300004);

    juce::FileInputStream in (target);
    // Reading the header moves the stream to byte 4, so the block read next is exactly the data.
    EXPECT_EQ (in.readInt(), 0x01020304);
    juce::MemoryBlock rest;
    in.readIntoMemoryBlock (rest);
    EXPECT_EQ (rest, data);

    juce::MemoryOutputStream other;
    // A stream that no WholeFileWriter made has no target, and the answer is an invalid File.
    EXPECT_EQ (WholeFileWriter::getTargetOf (other), juce::File());
}

TEST (WholeFileWriter, CopiesAndAppendsWholeOrNotAtAll)
{
    Folder folder;
    const auto source = folder.dir.getChildFile ("Settings.xml");
    const auto copy = folder.dir.getChildFile ("Settings.xml.bak");
    ASSERT_TRUE (WholeFileWriter::writeData (source, bytes (70000, 's')).wasOk());
    ASSERT_TRUE (WholeFileWriter::copyFile (source, copy).wasOk());
    EXPECT_TRUE (copy.hasIdenticalContentTo (source));
    // A missing source has to fail without harming the copy that is already there.
    EXPECT_TRUE (WholeFileWriter::copyFile (folder.dir.getChildFile ("missing"), copy).failed());
    EXPECT_TRUE (copy.hasIdenticalContentTo (source));

    // A log grows by whole appends; one that fails half-way leaves the old bytes.
    const auto log = folder.dir.getChildFile ("Log.txt");
    ASSERT_TRUE (WholeFileWriter::appendData (log, "one\n", 4).wasOk());
    ASSERT_TRUE (WholeFileWriter::appendData (log, "two\n", 4).wasOk());
    EXPECT_EQ (log.loadFileAsString(), "one\ntwo\n");

    FailingCalls calls;
    calls.step = FailingCalls::Step::write;
    // The append has to write at least the 6 new bytes and gets 3, so it stops part way.
    calls.writesBefore = 3;
    auto r = WholeFileWriter::appendData (log, "three\n", 6, calls);
    ASSERT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("disk is full")) << r.getErrorMessage();
    EXPECT_EQ (log.loadFileAsString(), "one\ntwo\n");

    auto link = folder.dir.getChildFile ("link.txt");
    ASSERT_EQ (::symlink (log.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    // Appending refuses a link as writing does; the log it points to must not grow through it.
    EXPECT_TRUE (WholeFileWriter::appendData (link, "x", 1).failed());
    EXPECT_EQ (log.loadFileAsString(), "one\ntwo\n");
}

TEST (WholeFileWriter, ANameAsLongAsTheSystemAllowsGetsATemporary)
{
    Folder folder;
    // 250 + 4 makes 254 characters, while common file systems allow 255 bytes for a name. A
    // temporary named by adding a longer suffix to the target's name would not fit.
    const auto target = folder.dir.getChildFile (juce::String::repeatedString ("n", 250) + ".xml");
    ASSERT_TRUE (WholeFileWriter::writeText (target, "long").wasOk());
    EXPECT_EQ (target.loadFileAsString(), "long");
    EXPECT_EQ (folder.names().size(), 1);
}

// The same on a real disk that is full, then read-only: a tmpfs of its own.
TEST (WholeFileWriter, ARealFullOrReadOnlyDiskLeavesTheOldBytes)
{
    test::ScopedSmallDisk disk ("whole_file_disk", 1);

    // Mounting may not be possible where the tests run. GTEST_SKIP returns from the test, so
    // nothing below runs without the disk.
    if (! disk.isMounted())
        GTEST_SKIP() << disk.getSkipReason().toStdString();

    const auto target = disk.getFolder().getChildFile ("GeneralSettings.xml");
    const auto log = disk.getFolder().getChildFile ("Log.txt");
    const auto oldBytes = bytes (5000, 'o');
    // Both files have to be written before fill() takes the remaining room.
    ASSERT_TRUE (WholeFileWriter::writeData (target, oldBytes).wasOk());
    ASSERT_TRUE (WholeFileWriter::writeText (log, "old\n").wasOk());
    ASSERT_TRUE (disk.fill());

    // Run after each group of failures. It uses EXPECT throughout, since an ASSERT would return
    // from the lambda only and not from the test. Besides the two files, just the disk's own
    // filler may be present.
    const auto expectOld = [&]
    {
        juce::MemoryBlock now;
        EXPECT_TRUE (target.loadFileAsData (now));
        EXPECT_EQ (now, oldBytes);
        EXPECT_EQ (log.loadFileAsString(), "old\n");

        for (const auto& f : disk.getFolder().findChildFiles (juce::File::findFiles, false, "*"))
            EXPECT_TRUE (f == target || f == log || f.getFileName() == ".filler") << f.getFileName() << " was left";
    };

    {
        SCOPED_TRACE ("full");

        // One byte has to fail as surely as 200000, because a new file needs room of its own
        // however short it is.
        for (const size_t size : { (size_t) 1, (size_t) 200000 })
        {
            auto r = WholeFileWriter::writeData (target, bytes (size, 'n'));
            ASSERT_TRUE (r.failed());
            EXPECT_TRUE (r.getErrorMessage().contains ("disk is full")) << r.getErrorMessage();
        }

        // streamed: the failure shows at the latest when it is committed
        WholeFileWriter streamed (target);

        // 100 lines of 26 characters are 2600 bytes, few enough to stay in a buffer, so the stream
        // itself may report nothing yet.
        for (int i = 0; i < 100; ++i)
            streamed.getStream() << "a line of a streamed file\n";

        EXPECT_TRUE (streamed.commit().failed());

        // more than the log's last page has room for
        const auto lines = bytes (20000, 'l');
        // tmpfs hands out whole pages. With pages of 4096 bytes the 4 byte log has 4092 left in
        // its page, which a short append could use even on a full disk; 20000 bytes cannot fit.
        EXPECT_TRUE (WholeFileWriter::appendData (log, lines.getData(), lines.getSize()).failed());
        // The streamed writer is still alive here, so the failed commit itself must have removed
        // its temporary file.
        expectOld();
    }

    // With room again, the read-only state is the one reason left for the next writes to fail.
    disk.makeRoom();

    {
        SCOPED_TRACE ("read-only");
        ASSERT_TRUE (disk.setReadOnly (true));
        auto r = WholeFileWriter::writeData (target, bytes (10, 'n'));
        EXPECT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().contains (target.getFullPathName())) << r.getErrorMessage();
        EXPECT_TRUE (WholeFileWriter::appendData (log, "new line\n", 9).failed());
        expectOld();
        ASSERT_TRUE (disk.setReadOnly (false));
    }

    // The same target can be written once the disk allows it, so the earlier failures left nothing
    // in the way.
    ASSERT_TRUE (WholeFileWriter::writeText (target, "new").wasOk());
    EXPECT_EQ (target.loadFileAsString(), "new");
}

namespace {

/** The text without its comments, line breaks kept, so a hit's line number
    stays the source's. Strings are not told apart: a "//" in one hides the
    rest of its line, which no write route needs. */
std::string withoutComments (const std::string& source)
{
    std::string out;
    out.reserve (source.size());
    bool inBlock = false;

    for (size_t i = 0; i < source.size(); ++i)
    {
        const auto c = source[i];
        // The last character has no successor; the zero stands in so that it cannot form a pair.
        const auto next = i + 1 < source.size() ? source[i + 1] : '\0';

        if (inBlock)
        {
            if (c == '*' && next == '/')
            {
                inBlock = false;
                ++i;
            }
            else if (c == '\n')
            {
                out += '\n';
            }
        }
        else if (c == '/' && next == '/')
        {
            // Stops in front of the line break, which the next round copies: "a // b\nc" becomes
            // "a \nc".
            while (i + 1 < source.size() && source[i + 1] != '\n')
                ++i;
        }
        else if (c == '/' && next == '*')
        {
            inBlock = true;
            ++i;
        }
        else
        {
            out += c;
        }
    }

    return out;
}

} // namespace

// Every file the product writes goes through the writer: no other way to
// write one appears in the product's sources (the tests, tools and
// benchmarks may use what they like).
TEST (WholeFileWriter, IsTheProductsOnlyWayToWriteAFile)
{
    const juce::File root (OV_SOURCE_DIR);
    // A wrong root would find no sources and so no hits; this stops the test before that could
    // pass for success.
    ASSERT_TRUE (root.getChildFile ("engine/core/services/WholeFileWriter.cpp").existsAsFile()) << OV_SOURCE_DIR;

    const juce::StringArray productFolders { "app", "content", "engine", "frontend", "interface", "platform" };

    // What writes a file other than whole: the framework's file writers and
    // copies, the C and POSIX ways to open a file for writing, libFLAC's own file.
    const std::regex writeRoutes (R"(replaceWithText\s*\(|replaceWithData\s*\(|FileOutputStream|createOutputStream\s*\()"
                                  R"(|[.>]appendText\s*\(|[.>]appendData\s*\(|\bTemporaryFile\b|overwriteTargetFileWithTemporary)"
                                  R"(|copyFileTo\s*\(|copyDirectoryTo\s*\(|downloadToFile\s*\(|\bfopen\s*\(|ofstream)"
                                  R"(|O_WRONLY|O_RDWR|O_CREAT|\bcreat\s*\(|stream_encoder_init_(file|FILE))"
                                  R"(|\bwriteTo\s*\()");

    // writeTo into a stream, which is no file: each use is named here.
    const std::map<juce::String, int> streamWrites { { "engine/files/PoolResourceFile.cpp", 1 }, { "engine/modules/midi/MidiPlayer.cpp", 1 } };

    // A line is matched only when it holds one of these: the expression alone is slow.
    const char* const words[] = { "replaceWith", "FileOutputStream", "createOutputStream", "append", "TemporaryFile", "overwriteTarget",
                                  "copyFileTo", "copyDirectoryTo", "downloadToFile", "fopen", "ofstream", "O_WRONLY",
                                  "O_RDWR", "O_CREAT", "creat", "stream_encoder_init_", "writeTo" };

    juce::StringArray hits;
    int numFiles = 0;

    for (const auto& folder : productFolders)
    {
        for (const auto& f : root.getChildFile (folder).findChildFiles (juce::File::findFiles, true, "*.cpp;*.h"))
        {
            // Paths are compared and looked up with forward slashes, whatever the platform's
            // separator is.
            const auto relative = f.getRelativePathFrom (root).replaceCharacter ('\\', '/');

            // The writer itself has to open files by one of these routes.
            if (relative == "engine/core/services/WholeFileWriter.cpp")
                continue;

            ++numFiles;
            const auto text = withoutComments (f.loadFileAsString().toStdString());
            // Both counts start again for each file, so the allowance for writeTo is per file.
            int writeTos = 0, lineNumber = 0;

            // Walks the lines without needing a final line break. For "a\nb" start goes 0, 2, 4
            // and the loop ends, as 4 is past the size 3. The line number advances in the loop
            // header, so the continues below cannot skip it.
            for (size_t start = 0; start <= text.size(); ++lineNumber)
            {
                const auto end = std::min (text.find ('\n', start), text.size());
                const auto line = text.substr (start, end - start);
                start = end + 1;

                // Each alternative of the expression needs a word of its own in this list. One
                // added only to the expression would never be tried, and the test would pass
                // without looking for it.
                if (std::none_of (std::begin (words), std::end (words), [&] (const char* w) { return line.find (w) != std::string::npos; }))
                    continue;

                std::smatch match;

                if (! std::regex_search (line, match, writeRoutes))
                    continue;

                // The order of the conditions matters: the counter goes up only for a writeTo in a
                // named file. With an allowance of 1 the first use is passed over and the second,
                // 2 <= 1 being false, is reported.
                if (match.str().rfind ("writeTo", 0) == 0 && streamWrites.count (relative) > 0 && ++writeTos <= streamWrites.at (relative))
                    continue;

                hits.add (relative + ":" + juce::String (lineNumber + 1) + ": " + juce::String (line).trim());
            }
        }
    }

    // Guards against an empty scan, which would have no hits either.
    EXPECT_GT (numFiles, 500) << "the product's sources were not found";
    EXPECT_TRUE (hits.isEmpty()) << "write a file through orva::WholeFileWriter instead:\n" << hits.joinIntoString ("\n");
}
