/*
 * Maps whole anonymous pages on construction and gives them back on destruction; a move passes
 * address and size on together and empties the source, so exactly one object releases each
 * mapping.
 */
#include "platform/ZeroedPages.h"

#include <new>
#include <utility>

#if defined (_WIN32)
 #include <windows.h>
#else
 #include <sys/mman.h>
#endif

namespace orva {
namespace platform {

ZeroedPages::ZeroedPages (size_t numBytes)
{
    if (numBytes == 0)
        return;

   #if defined (_WIN32)
    data = VirtualAlloc (nullptr, numBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
   #else
    data = mmap (nullptr, numBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    // mmap reports failure as MAP_FAILED, not as null; turning it into null lets the one check
    // below serve both systems.
    if (data == MAP_FAILED)
        data = nullptr;
   #endif

    if (data == nullptr)
        throw std::bad_alloc();

    size = numBytes;
}

ZeroedPages::~ZeroedPages()
{
    release();
}

ZeroedPages::ZeroedPages (ZeroedPages&& other) noexcept
    : data (std::exchange (other.data, nullptr)), size (std::exchange (other.size, (size_t) 0))
{
}

ZeroedPages& ZeroedPages::operator= (ZeroedPages&& other) noexcept
{
    if (this != &other)
    {
        release();
        data = std::exchange (other.data, nullptr);
        size = std::exchange (other.size, (size_t) 0);
    }

    return *this;
}

void ZeroedPages::release() noexcept
{
    if (data == nullptr)
        return;

   #if defined (_WIN32)
    // MEM_RELEASE demands a size of 0 and frees the whole reservation, while munmap needs the
    // length: size must stay intact until then.
    VirtualFree (data, 0, MEM_RELEASE);
   #else
    munmap (data, size);
   #endif

    data = nullptr;
    size = 0;
}

} // namespace platform
} // namespace orva
