#pragma once

#include <juce_core/juce_core.h>

namespace orva
{
namespace platform
{

/** Hands target (an address or a path) to the desktop's opener as its one
    argument: no shell reads it, so "$(...)" in a name runs nothing. False when
    the opener can't be started. Message thread or any thread but the audio one. */
bool openWithDesktop (const juce::String& target);

/** Shows the folder of a file (or the folder itself) in the desktop's file
    browser through openWithDesktop(). False when there is no such folder. */
bool revealInFileBrowser (const juce::File& file);

/** The login name of the user running the process; empty when it can't be found.
    Any thread. */
juce::String getUserName();

/** The bytes the C heap holds for a block that malloc or realloc gave (at
    least what was asked for); 0 for null. Any thread; takes no lock. */
size_t getHeapBlockSize (const void* block) noexcept;

/** The product's application-data folder: <base>/Quillory/Tessaro, where base is
    $OV_APP_DATA_DIR when set, else $XDG_CONFIG_HOME when it is an absolute
    path, else ~/.config. Creates nothing; returns a default (invalid) File
    when no home folder can be found. Any thread. */
juce::File getAppDataFolder();

enum class HostKind
{
    None,          // not running inside a host
    FruityLoops,
    Other
};

/** Classifies a host by its executable path: an empty path is None; a file name
    (without extension) that starts with "FL" as a word or contains
    "FruityLoops", "FLStudio" or "FL Studio", ignoring case, is FruityLoops;
    anything else is Other. */
HostKind detectHost (const juce::String& hostPath);

/** detectHost() for the executable of the running process. Any thread. */
HostKind getCurrentHost();

/** Sets the flush-to-zero and denormals-are-zero modes of the calling thread's
    floating-point unit for its lifetime and restores the previous modes when it
    ends. Does nothing on processors other than x86-64. Real-time safe. */
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept;
    ~ScopedFlushDenormals() noexcept;

private:
    unsigned int previousMode = 0;

    JUCE_DECLARE_NON_COPYABLE (ScopedFlushDenormals)
};

/** A shared library loaded at run time by file. Failures (a missing file, a
    file that isn't a library, an unknown symbol) leave a text in
    getLastError() and never throw. One thread at a time; not for the audio
    thread. */
class DynamicLibrary
{
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();

    /** Closes any library already open, then loads this one. Returns true on
        success. */
    bool open (const juce::File& libraryFile);

    /** The address of an exported symbol, or nullptr when no library is open or
        it has no such symbol. */
    void* getFunction (const char* functionName);

    /** Unloads the library; does nothing when none is open. */
    void close();

    /** Text of the last failure; empty after a successful call. */
    juce::String getLastError() const { return lastError; }

private:
    void* handle = nullptr;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicLibrary)
};

/** A file opened for reads at given positions, for loads that read many scattered
    ranges of one large file: every read is one system call and moves no file
    position, so several threads may read at once, and ranges that are read soon
    can be announced, so that the system fetches them from the disk together
    instead of one read after the other. Not for the audio thread. */
class PositionedFileReader
{
public:
    /** Opens the file for reading; isOpen() tells whether that worked. */
    explicit PositionedFileReader (const juce::File& file);
    ~PositionedFileReader();

    bool isOpen() const noexcept { return handle >= 0; }

    /** Reads up to numBytes from position into destination and returns how many
        it read: fewer at the end of the file, 0 on an error. */
    size_t read (juce::int64 position, void* destination, size_t numBytes) const;

    /** A hint that the range will be read soon; returns at once. */
    void prefetch (juce::int64 position, juce::int64 numBytes) const;

    /** False when reading the range now would wait for the disk (some of it is not in
        the system's cache yet); true when it would not, or when the system can't tell.
        Returns at once; the system may start fetching what is missing. */
    bool isInMemory (juce::int64 position, juce::int64 numBytes) const noexcept;

private:
    int handle = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PositionedFileReader)
};

} // namespace platform
} // namespace orva
