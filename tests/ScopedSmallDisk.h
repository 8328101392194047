#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace orva::test {

/** A small disk of its own: a tmpfs of the given size mounted on a fresh
    temporary folder while it lives. Mounting needs the right to (the
    super-user's, in a namespace that allows it): where it is refused,
    isMounted() is false and getSkipReason() says why, for GTEST_SKIP.

    fill() takes every byte left with a file of its own, so the next write
    finds the disk full; makeRoom() gives the space back. */
class ScopedSmallDisk
{
public:
    explicit ScopedSmallDisk (const juce::String& prefix, int megabytes = 30)
    {
        folder = juce::File::createTempFile (prefix);
        folder.createDirectory();
        const auto options = "size=" + juce::String (megabytes) + "m,mode=0755";

        if (::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) == 0)
            mounted = true;
        else
            skipReason = "a tmpfs can't be mounted here (" + juce::String (std::strerror (errno))
                         + "): the full-disk cases need the right to mount one";
    }

    ~ScopedSmallDisk()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);

        folder.deleteRecursively();
    }

    bool isMounted() const noexcept { return mounted; }
    const juce::String& getSkipReason() const noexcept { return skipReason; }
    const juce::File& getFolder() const noexcept { return folder; }

    /** Writes the filler until the disk refuses a byte; true when it did. */
    bool fill()
    {
        const int fd = ::open (getFiller().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

        if (fd < 0)
            return false;

        std::vector<char> block (1 << 16, 'f');

        // halving the block down to the last byte that fits
        for (size_t size = block.size(); size > 0;)
        {
            const auto n = ::write (fd, block.data(), size);

            if (n > 0 || (n < 0 && errno == EINTR))
                continue;

            if (n < 0 && errno != ENOSPC)
                break;

            size /= 2;
        }

        // one byte more must be refused
        const bool full = ::write (fd, block.data(), 1) < 0 && errno == ENOSPC;
        ::close (fd);
        return full;
    }

    void makeRoom() { getFiller().deleteFile(); }

    /** Mounted again read-only (or back to writable); false when refused. */
    bool setReadOnly (bool readOnly)
    {
        return mounted && ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs",
                                   MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
    }

private:
    juce::File getFiller() const { return folder.getChildFile (".filler"); }

    juce::File folder;
    bool mounted = false;
    juce::String skipReason;

    JUCE_DECLARE_NON_COPYABLE (ScopedSmallDisk)
};

} // namespace orva::test
