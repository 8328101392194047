#include "platform/PageArena.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#if defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #define OV_PAGE_ARENA_USES_HEAP 1
 #endif
#endif

#if defined (__SANITIZE_ADDRESS__) || defined (_WIN32)
 #define OV_PAGE_ARENA_USES_HEAP 1
#endif

#if ! defined (OV_PAGE_ARENA_USES_HEAP)
 #include <sys/mman.h>
#endif

namespace orva {
namespace platform {

namespace {

constexpr size_t blockAlignment = 64;

constexpr size_t roundUp (size_t n, size_t multiple) noexcept
{
    return (n + multiple - 1) / multiple * multiple;
}

#if defined (OV_PAGE_ARENA_USES_HEAP)

// Under the address sanitizer every block is its own heap block, so that its
// bounds are checked (and elsewhere without mappings to carve).
void* allocateBlock (size_t numBytes)
{
    return ::operator new (roundUp (numBytes, blockAlignment), std::align_val_t (blockAlignment));
}

void releaseBlock (void* block) noexcept
{
    ::operator delete (block, std::align_val_t (blockAlignment));
}

#else

/** At the start of each mapping, which is aligned to mappingSize: a block finds
    its mapping from its own address. */
struct alignas (blockAlignment) MappingHeader
{
    std::atomic<size_t> holds;   // the blocks not released, and the arena's own while it carves from it
    size_t mappedBytes;
};

static_assert (sizeof (MappingHeader) == blockAlignment);

MappingHeader* map (size_t numBytes)
{
    constexpr auto alignment = PageArena::mappingSize;
    numBytes = roundUp (numBytes, alignment);

    // twice the alignment, then the ends that lie outside the aligned range go back
    void* raw = mmap (nullptr, numBytes + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (raw == MAP_FAILED)
        throw std::bad_alloc();

    const auto start = reinterpret_cast<uintptr_t> (raw);
    const auto aligned = roundUp (start, alignment);

    if (aligned > start)
        munmap (raw, aligned - start);

    if (const auto tail = start + numBytes + alignment - (aligned + numBytes); tail > 0)
        munmap (reinterpret_cast<void*> (aligned + numBytes), tail);

   #if defined (MADV_HUGEPAGE)
    madvise (reinterpret_cast<void*> (aligned), numBytes, MADV_HUGEPAGE);
   #endif

    return new (reinterpret_cast<void*> (aligned)) MappingHeader { { 1 }, numBytes };
}

void drop (MappingHeader* mapping) noexcept
{
    if (mapping->holds.fetch_sub (1, std::memory_order_acq_rel) == 1)
    {
        const auto numBytes = mapping->mappedBytes;
        mapping->~MappingHeader();
        munmap (mapping, numBytes);
    }
}

std::mutex carveLock;
MappingHeader* carving = nullptr;   // the mapping blocks are carved from
size_t carved = 0;                  // bytes of it handed out, the header's among them

void* allocateBlock (size_t numBytes)
{
    numBytes = roundUp (std::max (numBytes, (size_t) 1), blockAlignment);

    if (numBytes > PageArena::mappingSize / 4)
    {
        auto* own = map (sizeof (MappingHeader) + numBytes);
        return own + 1;
    }

    const std::lock_guard<std::mutex> sl (carveLock);

    if (carving == nullptr || carved + numBytes > carving->mappedBytes)
    {
        auto* next = map (PageArena::mappingSize);

        if (carving != nullptr)
            drop (carving);

        carving = next;
        carved = sizeof (MappingHeader);
    }

    auto* block = reinterpret_cast<char*> (carving) + carved;
    carved += numBytes;
    carving->holds.fetch_add (1, std::memory_order_relaxed);
    return block;
}

void releaseBlock (void* block) noexcept
{
    const auto address = reinterpret_cast<uintptr_t> (block);
    drop (reinterpret_cast<MappingHeader*> (address & ~(uintptr_t) (PageArena::mappingSize - 1)));
}

#endif

} // namespace

void* PageArena::allocate (size_t numBytes)
{
    return allocateBlock (numBytes);
}

void PageArena::release (void* block) noexcept
{
    if (block != nullptr)
        releaseBlock (block);
}

} // namespace platform
} // namespace orva
