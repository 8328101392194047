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
    explicit ZeroedPages (size_t numBytes);
    ~ZeroedPages();

    ZeroedPages (ZeroedPages&& other) noexcept;
    ZeroedPages& operator= (ZeroedPages&& other) noexcept;
    ZeroedPages (const ZeroedPages&) = delete;
    ZeroedPages& operator= (const ZeroedPages&) = delete;

    void* get() const noexcept { return data; }
    size_t getSize() const noexcept { return size; }

private:
    void release() noexcept;

    void* data = nullptr;
    size_t size = 0;
};

} // namespace platform
} // namespace orva
