/*
 * Checks the platform layer against the running Linux system: the login name, the per-user data
 * folder, host detection, the CPU's denormal mode, shared library loading and file reads at given
 * positions. Expected values mostly come from the system itself, such as the passwd entry, the
 * math library already loaded into the process, or a temporary file filled by the test. The folder
 * tests share a fixture that starts each one with the three variables unset. The denormal tests
 * are built for x86-64 only, and the disk cache test skips itself where the file system keeps
 * files in memory.
 */
#include "platform/PlatformServices.h"
#include "tests/PageCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <link.h>
#include <map>
#include <vector>
#include <string>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>

namespace orva
{
namespace platform
{
namespace
{

TEST (PlatformServices, UserNameIsTheLoginName)
{
    // Looked up by the effective user id, so the test needs no USER variable and also passes where
    // the environment names nobody.
    const auto* entry = getpwuid (geteuid());
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (getUserName(), juce::String::fromUTF8 (entry->pw_name));
}

// Sets environment variables for one test and puts the old values back.
class AppDataFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only variables that exist are stored. A name absent from the map was unset, while one
        // set to an empty string is kept as an empty string, so both states can be told apart in
        // TearDown.
        for (auto* name : names)
            if (const char* value = std::getenv (name))
                saved[juce::String (name)] = value;

        // Each test starts with none of the three set, so a developer's own HOME or override can't
        // decide the outcome.
        for (auto* name : names)
            unsetenv (name);
    }

    void TearDown() override
    {
        for (auto* name : names)
        {
            if (saved.find (name) != saved.end())
                setenv (name, saved[name].c_str(), 1);
            else
                unsetenv (name);
        }
    }

    static constexpr const char* names[] = { "OV_APP_DATA_DIR", "XDG_CONFIG_HOME", "HOME" };
    std::map<juce::String, std::string> saved;
    // Supplies an unused path only: nothing is written to it, so the folder test can check that
    // asking for the folder leaves the disk untouched.
    juce::TemporaryFile tempDir;
};

TEST_F (AppDataFolderTest, OverrideFolderComesFirst)
{
    const auto base = tempDir.getFile();
    // All three variables are set, each to a different place, so the result shows which one wins.
    setenv ("OV_APP_DATA_DIR", base.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", "/somewhere/else", 1);
    setenv ("HOME", "/home/nobody", 1);

    const auto folder = getAppDataFolder();
    EXPECT_EQ (folder, base.getChildFile ("Quillory").getChildFile ("Tessaro"));
    EXPECT_FALSE (base.exists());           // nothing is created
}

TEST_F (AppDataFolderTest, RelativeOverrideIsTakenFromTheWorkingFolder)
{
    setenv ("OV_APP_DATA_DIR", "rel/base", 1);
    EXPECT_EQ (getAppDataFolder(),
               juce::File::getCurrentWorkingDirectory().getChildFile ("rel/base/Quillory/Tessaro"));
}

TEST_F (AppDataFolderTest, ConfigHomeThenDotConfig)
{
    // HOME stays set for the rest of the test; each later step changes only XDG_CONFIG_HOME, and a
    // value that can't be used must lead back to this folder.
    setenv ("HOME", "/home/someone", 1);
    EXPECT_EQ (getAppDataFolder(), juce::File ("/home/someone/.config/Quillory/Tessaro"));

    setenv ("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ (getAppDataFolder(), juce::File ("/cfg/Quillory/Tessaro"));

    setenv ("XDG_CONFIG_HOME", "relative/cfg", 1);     // not absolute: ignored
    EXPECT_EQ (getAppDataFolder(), juce::File ("/home/someone/.config/Quillory/Tessaro"));

    setenv ("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ (getAppDataFolder(), juce::File ("/home/someone/.config/Quillory/Tessaro"));
}

TEST_F (AppDataFolderTest, WithoutHomeVariableUsesThePasswdHome)
{
    // SetUp has removed HOME, which leaves the passwd entry as the source of the home folder.
    const auto* entry = getpwuid (geteuid());
    ASSERT_NE (entry, nullptr);

    EXPECT_EQ (getAppDataFolder(), juce::File (entry->pw_dir).getChildFile (".config/Quillory/Tessaro"));
}

TEST (HostDetection, ByExecutableName)
{
    struct Case { const char* path; HostKind kind; };
    const Case cases[] = {
        { "", HostKind::None },
        { "C:\\Program Files\\Image-Line\\FL Studio 21\\FL64.exe", HostKind::FruityLoops },
        { "C:\\Program Files\\FL Studio\\FL.exe", HostKind::FruityLoops },
        { "/opt/hosts/fl_x64.exe", HostKind::FruityLoops },
        { "/Applications/FL Studio.app", HostKind::FruityLoops },
        { "/opt/FLStudio", HostKind::FruityLoops },
        { "/opt/old/FruityLoops.exe", HostKind::FruityLoops },
        { "/opt/old/myfruityloopsbridge", HostKind::FruityLoops },
        { "/usr/bin/reaper", HostKind::Other },
        { "/usr/bin/Reflow", HostKind::Other },                  // "fl" inside a word
        { "/usr/bin/FlowHost", HostKind::Other },
        { "/home/fl/FL Studio/bin/bitwig-studio", HostKind::Other },   // folders don't count
        { "/usr/bin/platform_tests", HostKind::Other },
    };

    for (const auto& c : cases)
        EXPECT_EQ (detectHost (c.path), c.kind) << c.path;
}

TEST (HostDetection, CurrentProcessIsNotTheFruityLoopsHost)
{
    // The process here is the test program, whose name matches no FL pattern. Other, not None, is
    // expected because an executable name is known; None goes with the empty path in the table
    // above.
    EXPECT_EQ (getCurrentHost(), HostKind::Other);
}

//==============================================================================
#if defined (__x86_64__)
float multiply (float a, float b)
{
    // The volatile copies force the multiplication to happen at run time, under the CPU mode in
    // force at that moment. A product folded by the compiler would ignore the mode.
    volatile float x = a, y = b;
    return x * y;
}

TEST (ScopedFlushDenormals, FlushesInsideAndRestoresAfter)
{
    // The product is about 1e-40, below the smallest normal float of about 1.18e-38 but above the
    // smallest denormal of about 1.4e-45, so it is non-zero unless flushed.
    constexpr float tiny = 1.0e-20f;       // tiny * tiny is a denormal
    constexpr float denormal = 1.0e-40f;

    // Precondition: if the thread were already flushing, the zeros expected below would prove
    // nothing about the scope.
    ASSERT_NE (multiply (tiny, tiny), 0.0f);
    ASSERT_NE (multiply (denormal, 1.0f), 0.0f);

    {
        ScopedFlushDenormals outer;
        EXPECT_EQ (multiply (tiny, tiny), 0.0f);        // result flushed
        EXPECT_EQ (multiply (denormal, 1.0f), 0.0f);    // input read as zero

        {
            ScopedFlushDenormals inner;
            EXPECT_EQ (multiply (tiny, tiny), 0.0f);
        }

        EXPECT_EQ (multiply (tiny, tiny), 0.0f);        // the inner scope restored the outer mode
    }

    EXPECT_NE (multiply (tiny, tiny), 0.0f);
    // The float overload is the one that matters here: 1e-40 is subnormal as a float but an
    // ordinary number as a double.
    EXPECT_TRUE (std::fpclassify (multiply (tiny, tiny)) == FP_SUBNORMAL);
}
#endif

//==============================================================================
int findLibm (dl_phdr_info* info, size_t, void* data)
{
    const juce::String name (info->dlpi_name);

    // The leading slash makes the whole file name match, so a library whose name merely ends in
    // libm.so.6 is passed over.
    if (name.endsWith ("/libm.so.6"))
    {
        *static_cast<juce::String*> (data) = name;
        // A non-zero result ends dl_iterate_phdr, so the first match is kept.
        return 1;
    }

    return 0;
}

// Takes the path from the libraries loaded in this process, which avoids guessing a distribution's
// library folder. When none matches, the empty File makes the caller's existence check or open
// fail.
juce::File libmFile()
{
    juce::String path;
    dl_iterate_phdr (findLibm, &path);
    return path.isNotEmpty() ? juce::File (path) : juce::File();
}

TEST (DynamicLibrary, LoadsAndFindsFunctions)
{
    const auto libm = libmFile();
    ASSERT_TRUE (libm.existsAsFile()) << "libm.so.6 not found";

    DynamicLibrary library;
    ASSERT_TRUE (library.open (libm)) << library.getLastError();
    EXPECT_TRUE (library.getLastError().isEmpty());

    using CosFunction = double (*) (double);
    auto cosine = reinterpret_cast<CosFunction> (library.getFunction ("cos"));
    ASSERT_NE (cosine, nullptr);
    EXPECT_DOUBLE_EQ (cosine (0.0), 1.0);
    EXPECT_DOUBLE_EQ (cosine (M_PI), -1.0);

    // A failed lookup must return null and also leave a text naming the function; the library
    // stays open for the next check.
    EXPECT_EQ (library.getFunction ("no_such_function_here"), nullptr);
    EXPECT_TRUE (library.getLastError().contains ("no_such_function_here"));

    EXPECT_EQ (library.getFunction (nullptr), nullptr);
    EXPECT_TRUE (library.getLastError().isNotEmpty());

    library.close();
    // The process had the math library loaded before this object opened it, so null here must come
    // from the closed object, not from the code having left memory.
    EXPECT_EQ (library.getFunction ("cos"), nullptr);
    EXPECT_TRUE (library.getLastError().isNotEmpty());
    library.close();    // closing twice is harmless
}

TEST (DynamicLibrary, FailuresAreReportedAsText)
{
    // One object goes through every failure and then a successful open, so state left behind by a
    // failed open would show up at the end.
    DynamicLibrary library;

    const juce::File missing ("/nonexistent/folder/libmissing_x64.so");
    EXPECT_FALSE (library.open (missing));
    EXPECT_TRUE (library.getLastError().contains ("libmissing_x64.so"));
    EXPECT_EQ (library.getFunction ("cos"), nullptr);

    // This file exists but has no library format, so the loader itself has to reject it, unlike
    // the missing path above.
    juce::TemporaryFile notALibrary (".so");
    ASSERT_TRUE (notALibrary.getFile().replaceWithText ("not a shared library"));
    EXPECT_FALSE (library.open (notALibrary.getFile()));
    EXPECT_TRUE (library.getLastError().isNotEmpty());

    EXPECT_FALSE (library.open (juce::File()));
    EXPECT_TRUE (library.getLastError().isNotEmpty());

    // A failure doesn't spoil later use.
    EXPECT_TRUE (library.open (libmFile())) << library.getLastError();
    EXPECT_NE (library.getFunction ("cos"), nullptr);
}

TEST (PositionedFileReader, ReadsRangesAtTheirPositions)
{
    juce::TemporaryFile temp (".bin");
    juce::MemoryBlock bytes (10000);

    // The second term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte
    // 256 is 1792 + 1, which is 1 modulo 256. A read from a position wrong by 256 is therefore
    // noticed.
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) (i * 7 + i / 251);

    ASSERT_TRUE (temp.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

    const PositionedFileReader reader (temp.getFile());
    ASSERT_TRUE (reader.isOpen());

    const struct { juce::int64 position; size_t wanted, expected; } cases[] = {
        { 0, 10000, 10000 },   // all of it
        { 4321, 100, 100 },    // from the middle
        { 9990, 100, 10 },     // cut at the end
        { 10000, 10, 0 },      // at the end
        { 20000, 10, 0 },      // past the end
        { -1, 10, 0 },         // before the start
        { 500, 0, 0 },         // nothing asked
    };

    // in an order that no file position could follow
    for (const auto& c : cases)
    {
        // One byte more than asked for, so there is a marker after the data even when nothing is
        // wanted. For position 9990, ten bytes are read and got[10] must still be 'x'.
        std::vector<char> got (c.wanted + 1, 'x');
        // Given the same ranges as the read, including those outside the file; it must not change
        // what the read returns.
        reader.prefetch (c.position, (juce::int64) c.wanted);
        EXPECT_EQ (reader.read (c.position, got.data(), c.wanted), c.expected) << c.position;

        // Cases that expect nothing skip this loop, so the position of -1 is never used as an
        // index.
        for (size_t i = 0; i < c.expected; ++i)
            ASSERT_EQ (got[i], bytes[(size_t) c.position + i]) << c.position << " at " << i;

        EXPECT_EQ (got[c.expected], 'x') << c.position;
    }

    const PositionedFileReader missing (juce::File ("/nonexistent/folder/monolith.ch1"));
    char b = 0;
    EXPECT_FALSE (missing.isOpen());
    EXPECT_EQ (missing.read (0, &b, 1), 0u);
    missing.prefetch (0, 1);

    EXPECT_FALSE (PositionedFileReader (juce::File()).isOpen());
}

TEST (PositionedFileReader, TellsWhetherARangeWouldWaitForTheDisk)
{
    // Ranges far apart, as the system may cache more than a page around what was read.
    constexpr juce::int64 mb = 1 << 20;
    constexpr juce::int64 fileBytes = 16 * mb;
    juce::TemporaryFile temp (".bin");
    juce::MemoryBlock bytes ((size_t) fileBytes, true);
    ASSERT_TRUE (temp.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

    const PositionedFileReader reader (temp.getFile());
    ASSERT_TRUE (reader.isOpen());
    EXPECT_TRUE (reader.isInMemory (0, fileBytes)) << "just written";

    test::dropFromCache (temp.getFile());

    // Without this check, the cases that expect missing pages would fail on a memory-backed file
    // system.
    if (test::anyPageInMemory (temp.getFile()))
        GTEST_SKIP() << "this file system keeps the file in memory";

    // 320 KB from 4 MB on read through a descriptor that reads nothing ahead
    constexpr juce::int64 readFrom = 4 * mb, readBytes = 320 * 1024;
    {
        // A separate descriptor, because the access advice belongs to the open file: the reader
        // under test keeps its own. With read-ahead off, the range read ends at a page boundary
        // and the page after it stays out of memory, which the case with one byte more depends on.
        const int fd = ::open (temp.getFile().getFullPathName().toRawUTF8(), O_RDONLY);
        ASSERT_GE (fd, 0);
        ::posix_fadvise (fd, 0, 0, POSIX_FADV_RANDOM);
        std::vector<char> got ((size_t) readBytes);
        ASSERT_EQ (::pread (fd, got.data(), got.size(), (off_t) readFrom), (ssize_t) readBytes);
        ::close (fd);
    }

    // Asking may start fetching what is missing: every range found missing starts
    // where no case asked before.
    const struct { juce::int64 position, numBytes; bool inMemory; } cases[] = {
        { readFrom, readBytes, true },                 // what was read, more than one call asks about
        { readFrom + 17, readBytes - 4096, true },     // inside it, not on a page boundary
        { readFrom, readBytes + 1, false },            // one byte more
        { readFrom - 1, 2, false },                    // from the byte before
        { 0, fileBytes, false },                       // the whole file
        { 12 * mb, 8 * mb, false },                    // on to past the end
        { fileBytes, 100, true },                      // at the end: nothing to wait for
        { 8 * mb, 0, true },                           // nothing asked
        { -1, 10, true },                              // before the start
    };

    // The ranges expected in memory at 4 MB are asked about before the ones that reach outside
    // them. The second covers bytes 17 to 323600 of the 327680 read, so both of its ends fall
    // within pages.
    for (const auto& c : cases)
        EXPECT_EQ (reader.isInMemory (c.position, c.numBytes), c.inMemory) << c.position << " + " << c.numBytes;

    // a read that waits brings it in
    char b = 0;
    // Holds whether or not the earlier question about 12 MB onwards has already started fetching
    // this page, since the read returns only once the byte is there.
    EXPECT_EQ (reader.read (14 * mb, &b, 1), 1u);
    EXPECT_TRUE (reader.isInMemory (14 * mb, 1));

    // A file that couldn't be opened counts as in memory: a read of it returns 0 without any disk
    // access to wait for.
    EXPECT_TRUE (PositionedFileReader (juce::File ("/nonexistent/folder/monolith.ch1")).isInMemory (0, 10));
}

} // namespace
} // namespace platform
} // namespace orva
