/*
 * Wraps the POSIX and glibc calls the program needs: desktop opening, heap block sizes, user and
 * settings folder lookup, host detection, the floating point mode, shared libraries and file reads
 * at a given position. The folder and name lookups try several sources in a fixed order and move
 * on when one gives nothing usable. The classes tie a resource to an object's lifetime: the
 * denormal mode, the library and the file descriptor are restored or released in the destructors.
 * Failures come back as return values, and the library class also keeps a text of its last error.
 */
#include "platform/PlatformServices.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#if JUCE_WINDOWS
 #error "This platform layer is written for POSIX systems."
#endif

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined (__x86_64__) || defined (_M_X64)
 #include <xmmintrin.h>
 #define OV_HAS_MXCSR 1
#else
 #define OV_HAS_MXCSR 0
#endif

namespace orva
{
namespace platform
{

namespace
{

juce::String getEnv (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

// The passwd entry of the effective user: its name or its home folder.
juce::String getPasswdField (bool wantHome)
{
    // sysconf() gives -1 when the system states no limit, so the size is tested before it becomes
    // a buffer length.
    long size = sysconf (_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer ((size_t) (size > 0 ? size : 16384));

    passwd entry {};
    passwd* found = nullptr;

    // A user without an entry is reported as success with found left null, so both are tested. The
    // fields of the entry point into buffer and must be copied into a String before it goes out of
    // scope.
    if (getpwuid_r (geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return {};

    const char* field = wantHome ? found->pw_dir : found->pw_name;
    return field != nullptr ? juce::String::fromUTF8 (field) : juce::String();
}

juce::File toAbsoluteFolder (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path)
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

} // namespace

bool openWithDesktop (const juce::String& target)
{
    juce::ChildProcess opener;
    // True means only that the helper process was started, not that the desktop could open the
    // target.
    return opener.start (juce::StringArray { "xdg-open", target }, 0);
}

bool revealInFileBrowser (const juce::File& file)
{
    const auto folder = file.isDirectory() ? file : file.getParentDirectory();

    if (file == juce::File() || ! folder.isDirectory())
        return false;

    return openWithDesktop (folder.getFullPathName());
}

size_t getHeapBlockSize (const void* block) noexcept
{
    // The block must come from malloc. The result can be larger than the size that was requested.
    return block != nullptr ? malloc_usable_size (const_cast<void*> (block)) : 0;
}

juce::String getUserName()
{
    auto name = getPasswdField (false);

    if (name.isEmpty())
        name = getEnv ("USER");

    if (name.isEmpty())
        name = getEnv ("LOGNAME");

    return name;
}

// An empty File is returned when no absolute home folder can be found. The folder is only named
// here, not created.
juce::File getAppDataFolder()
{
    juce::File base;

    if (const auto overridden = getEnv ("OV_APP_DATA_DIR"); overridden.isNotEmpty())
    {
        // Unlike XDG_CONFIG_HOME, this variable may be relative; it then depends on the working
        // directory at the time of the call.
        base = toAbsoluteFolder (overridden);
    }
    else if (const auto xdg = getEnv ("XDG_CONFIG_HOME"); juce::File::isAbsolutePath (xdg))
    {
        // Relative values are invalid for this variable and are ignored.
        base = juce::File (xdg);
    }
    else
    {
        auto home = getEnv ("HOME");

        if (! juce::File::isAbsolutePath (home))
            home = getPasswdField (true);

        if (! juce::File::isAbsolutePath (home))
            return {};

        base = juce::File (home).getChildFile (".config");
    }

    return base.getChildFile ("Quillory").getChildFile ("Tessaro");
}

HostKind detectHost (const juce::String& hostPath)
{
    if (hostPath.trim().isEmpty())
        return HostKind::None;

    // Only the last path element; any folder name is irrelevant.
    const auto fileName = hostPath.fromLastOccurrenceOf ("/", false, false)
                                  .fromLastOccurrenceOf ("\\", false, false);
    const auto name = (fileName.containsChar ('.') ? fileName.upToLastOccurrenceOf (".", false, false)
                                                   : fileName).toLowerCase();

    if (name.contains ("fruityloops") || name.contains ("flstudio") || name.contains ("fl studio"))
        return HostKind::FruityLoops;

    // "FL", "FL64", "FL_x64", "FL-Bridge": "fl" not followed by a letter.
    if (name.startsWith ("fl") && (name.length() == 2 || ! juce::CharacterFunctions::isLetter (name[2])))
        return HostKind::FruityLoops;

    // Names such as "flux.exe" end here: the stem "flux" has a letter at index 2, while "fl64" has
    // a digit there and matched above.
    return HostKind::Other;
}

HostKind getCurrentHost()
{
    return detectHost (juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName());
}

//==============================================================================
#if OV_HAS_MXCSR
namespace
{
constexpr unsigned int flushToZeroBit = 0x8000;
constexpr unsigned int denormalsAreZeroBit = 0x0040;
}

// Writing the control register costs far more than reading it: a mode that
// is already set (many hosts set it) is left alone.
ScopedFlushDenormals::ScopedFlushDenormals() noexcept : previousMode (_mm_getcsr())
{
    // Or-ing the two bits in keeps the rounding mode and exception masks as the thread had them.
    const unsigned int wanted = previousMode | flushToZeroBit | denormalsAreZeroBit;

    if (wanted != previousMode)
        _mm_setcsr (wanted);
}

// The register belongs to the thread, so the object must be destroyed on the thread that made it.
ScopedFlushDenormals::~ScopedFlushDenormals() noexcept
{
    if (_mm_getcsr() != previousMode)
        _mm_setcsr (previousMode);
}
#else
ScopedFlushDenormals::ScopedFlushDenormals() noexcept {}
ScopedFlushDenormals::~ScopedFlushDenormals() noexcept {}
#endif

//==============================================================================
DynamicLibrary::~DynamicLibrary()
{
    close();
}

// The old library is closed before the path is checked, so a failed open leaves none loaded.
bool DynamicLibrary::open (const juce::File& libraryFile)
{
    close();

    const auto path = libraryFile.getFullPathName();

    if (path.isEmpty())
    {
        lastError = "No library file given";
        return false;
    }

    // Clears any older error, so that the text read after a failure belongs to this call.
    dlerror();
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps
    // the library's symbols from resolving those of libraries loaded later.
    handle = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        const char* reason = dlerror();
        lastError = "Can't load " + path + (reason != nullptr ? ": " + juce::String::fromUTF8 (reason) : juce::String());
        return false;
    }

    lastError.clear();
    return true;
}

void* DynamicLibrary::getFunction (const char* functionName)
{
    if (handle == nullptr)
    {
        lastError = "No library is open";
        return nullptr;
    }

    if (functionName == nullptr || *functionName == 0)
    {
        lastError = "No function name given";
        return nullptr;
    }

    dlerror();
    void* symbol = dlsym (handle, functionName);

    if (symbol == nullptr)
    {
        const char* reason = dlerror();
        lastError = "Can't find " + juce::String::fromUTF8 (functionName)
                      + (reason != nullptr ? ": " + juce::String::fromUTF8 (reason) : juce::String());
        return nullptr;
    }

    lastError.clear();
    return symbol;
}

// Can be called repeatedly. Pointers obtained from getFunction() must not be used afterwards.
void DynamicLibrary::close()
{
    if (handle != nullptr)
    {
        dlclose (handle);
        handle = nullptr;
    }
}

//==============================================================================
PositionedFileReader::PositionedFileReader (const juce::File& file)
{
    if (file.getFullPathName().isNotEmpty())
        handle = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
}

PositionedFileReader::~PositionedFileReader()
{
    if (handle >= 0)
        ::close (handle);
}

// pread() leaves the descriptor's offset alone, so reads don't disturb each other's position. A
// count below numBytes means the file ended; an error gives 0 even if earlier passes already
// filled part of destination.
size_t PositionedFileReader::read (juce::int64 position, void* destination, size_t numBytes) const
{
    if (handle < 0 || position < 0 || destination == nullptr)
        return 0;

    size_t done = 0;

    while (done < numBytes)
    {
        const auto n = ::pread (handle, static_cast<char*> (destination) + done, numBytes - done, (off_t) (position + (juce::int64) done));

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return 0;

        if (n == 0)
            break;

        done += (size_t) n;
    }

    return done;
}

void PositionedFileReader::prefetch (juce::int64 position, juce::int64 numBytes) const
{
    if (handle >= 0 && position >= 0 && numBytes > 0)
        ::posix_fadvise (handle, (off_t) position, (off_t) numBytes, POSIX_FADV_WILLNEED);
}

bool PositionedFileReader::isInMemory (juce::int64 position, juce::int64 numBytes) const noexcept
{
#if defined (RWF_NOWAIT)
    if (handle < 0 || position < 0 || numBytes <= 0)
        return true;

    // A read that must not wait, of every page into one page of scratch: it stops
    // short (or fails) at the first byte that is not in memory.
    constexpr juce::int64 pageBytes = 4096;
    constexpr int partsPerCall = 64;
    char page[pageBytes];
    iovec parts[partsPerCall];

    while (numBytes > 0)
    {
        const auto want = std::min (numBytes, pageBytes * partsPerCall);
        // Rounds up to whole pages: 10000 bytes need 3 parts, of 4096, 4096 and 1808 bytes.
        const int count = (int) ((want + pageBytes - 1) / pageBytes);

        for (int i = 0; i < count; ++i)
            parts[i] = { page, (size_t) std::min (pageBytes, want - i * pageBytes) };

        const auto n = ::preadv2 (handle, parts, count, (off_t) position, RWF_NOWAIT);

        // EAGAIN means that the first byte would have to be waited for. Any other error, such as a
        // file system without this kind of read, counts as in memory.
        if (n < 0)
            return errno != EAGAIN;

        if (n == 0)
            return true; // the end of the file

        if (n < want)
            return false;

        position += n;
        numBytes -= n;
    }
#else
    juce::ignoreUnused (position, numBytes);
#endif

    // Also the answer for every range where RWF_NOWAIT is not defined.
    return true;
}

} // namespace platform
} // namespace orva
