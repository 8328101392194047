#pragma once

// The system's page cache as tests of disk reads see it.

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace orva::test {

/** Writes the file's pages to the disk and lets the system drop them from its cache. */
inline void dropFromCache (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (fd, 0);
    ::fdatasync (fd);
    ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close (fd);
}

/** Whether any page of the file is in the system's cache, asked without fetching anything. */
inline bool anyPageInMemory (const juce::File& file)
{
    const auto size = (size_t) file.getSize();
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);

    if (fd < 0 || size == 0)
        return true;

    void* p = ::mmap (nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close (fd);

    if (p == MAP_FAILED)
        return true;

    std::vector<unsigned char> pages ((size + 4095) / 4096);
    const bool told = ::mincore (p, size, pages.data()) == 0;
    ::munmap (p, size);
    return ! told || std::any_of (pages.begin(), pages.end(), [] (unsigned char c) { return (c & 1) != 0; });
}

} // namespace orva::test
