#include "platform/ZeroedPages.h"

#include <cstdint>
#include <new>
#include <utility>

#if defined (_WIN32)
 #include <windows.h>
#else
 #include <sys/mman.h>
#endif

namespace orva {
namespace platform {

ZeroedPages::ZeroedPages (size_t numBytes, bool preferLargePages)
{
    if (numBytes == 0)
        return;

   #if defined (_WIN32)
    (void) preferLargePages;
    mapping = VirtualAlloc (nullptr, numBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    mappingSize = numBytes;
    data = mapping;
   #else
    // a large page is 2 MB here; the unused head and tail of the mapping take no memory
    constexpr size_t largePage = (size_t) 2 << 20;
    mappingSize = preferLargePages ? numBytes + largePage : numBytes;
    mapping = mmap (nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (mapping == MAP_FAILED)
        mapping = nullptr;

    data = mapping;

    if (mapping != nullptr && preferLargePages)
    {
        const auto start = ((uintptr_t) mapping + largePage - 1) & ~(uintptr_t) (largePage - 1);
        data = reinterpret_cast<void*> (start);

       #if defined (MADV_HUGEPAGE)
        madvise (data, numBytes, MADV_HUGEPAGE);
       #endif
    }
   #endif

    if (mapping == nullptr)
    {
        data = nullptr;
        mappingSize = 0;
        throw std::bad_alloc();
    }

    size = numBytes;
}

ZeroedPages::~ZeroedPages()
{
    release();
}

ZeroedPages::ZeroedPages (ZeroedPages&& other) noexcept
    : data (std::exchange (other.data, nullptr)),
      mapping (std::exchange (other.mapping, nullptr)),
      size (std::exchange (other.size, (size_t) 0)),
      mappingSize (std::exchange (other.mappingSize, (size_t) 0))
{
}

ZeroedPages& ZeroedPages::operator= (ZeroedPages&& other) noexcept
{
    if (this != &other)
    {
        release();
        data = std::exchange (other.data, nullptr);
        mapping = std::exchange (other.mapping, nullptr);
        size = std::exchange (other.size, (size_t) 0);
        mappingSize = std::exchange (other.mappingSize, (size_t) 0);
    }

    return *this;
}

void ZeroedPages::release() noexcept
{
    if (mapping == nullptr)
        return;

   #if defined (_WIN32)
    VirtualFree (mapping, 0, MEM_RELEASE);
   #else
    munmap (mapping, mappingSize);
   #endif

    data = mapping = nullptr;
    size = mappingSize = 0;
}

} // namespace platform
} // namespace orva
