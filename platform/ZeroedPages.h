#pragma once

#include <cstddef>

namespace orva {
namespace platform {

/** Memory straight from the system's page allocator: it reads as zero and takes
    no physical page until a page is first written, so large buffers that may
    stay unused, or are filled a piece at a time, cost nothing up front. Throws
    std::bad_alloc when the system refuses. Owned by one thread at a time. */
class ZeroedPages
{
public:
    ZeroedPages() noexcept = default;

    /** With preferLargePages, the memory starts on a large-page boundary and asks the
        system for large pages (fewer, larger page faults), where it has them. */
    explicit ZeroedPages (size_t numBytes, bool preferLargePages = false);
    ~ZeroedPages();

    ZeroedPages (ZeroedPages&& other) noexcept;
    ZeroedPages& operator= (ZeroedPages&& other) noexcept;
    ZeroedPages (const ZeroedPages&) = delete;
    ZeroedPages& operator= (const ZeroedPages&) = delete;

    void* get() const noexcept { return data; }
    size_t getSize() const noexcept { return size; }

private:
    void release() noexcept;

    void* data = nullptr; // the usable memory
    void* mapping = nullptr;
    size_t size = 0, mappingSize = 0;
};

} // namespace platform
} // namespace orva
