/*
 * Allocates, moves and frees a zeroed block that is either a page mapping with an inaccessible
 * page behind it or a heap block. A non-null mapping tells the two apart: release picks munmap or
 * free by it, then clears the fields, so a second release does nothing. allocate and the move
 * assignment call release first, so an earlier block is given back before its pointers are
 * overwritten.
 */
#include "engine/dsp_language/compiler/GuardedMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace tamo
{
namespace jit
{

namespace
{
size_t roundUpToMultiple (size_t value, size_t alignment) noexcept
{
    return (value + alignment - 1) / alignment * alignment;
}

bool isPowerOfTwoSize (size_t v) noexcept { return v != 0 && (v & (v - 1)) == 0; }
} // namespace

GuardedMemory::GuardedMemory (GuardedMemory&& other) noexcept
{
    *this = std::move (other);
}

GuardedMemory& GuardedMemory::operator= (GuardedMemory&& other) noexcept
{
    if (this != &other)
    {
        // Once released, this object's fields are null and zero, so the swaps leave other empty
        // and its destructor frees nothing.
        release();
        std::swap (data, other.data);
        std::swap (size, other.size);
        std::swap (mapping, other.mapping);
        std::swap (mappingSize, other.mappingSize);
    }

    return *this;
}

size_t GuardedMemory::getPageSize() noexcept
{
    const auto page = sysconf (_SC_PAGESIZE);
    return page > 0 ? (size_t) page : 4096;
}

bool GuardedMemory::allocate (size_t numBytes, size_t alignment, bool guarded)
{
    release();

    if (! isPowerOfTwoSize (alignment) || alignment > 4096)
        return false;

    const auto page = getPageSize();
    const auto bytes = roundUpToMultiple (numBytes == 0 ? 1 : numBytes, alignment);

    if (bytes > ((size_t) 1 << 40))
        return false;

    if (guarded)
    {
        const auto usable = roundUpToMultiple (bytes, page);
        auto* m = mmap (nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

        if (m == MAP_FAILED)
            return false;

        if (mprotect (static_cast<uint8_t*> (m) + usable, page, PROT_NONE) != 0)
        {
            munmap (m, usable + page);
            return false;
        }

        mapping = m;
        mappingSize = usable + page;
        // With 4096-byte pages, 100 bytes aligned to 16 become 112, so data starts at offset 3984,
        // still a multiple of 16, and ends at 4096, where the inaccessible page begins.
        data = static_cast<uint8_t*> (m) + usable - bytes;
    }
    else
    {
        // aligned_alloc wants a size that is a multiple of the alignment, hence the second
        // rounding to the raised alignment.
        const auto a = std::max (alignment, sizeof (void*));
        data = std::aligned_alloc (a, roundUpToMultiple (bytes, a));

        if (data == nullptr)
            return false;
    }

    std::memset (data, 0, bytes);
    size = bytes;
    return true;
}

void GuardedMemory::release() noexcept
{
    if (mapping != nullptr)
        munmap (mapping, mappingSize);
    else
        std::free (data);

    data = nullptr;
    size = 0;
    mapping = nullptr;
    mappingSize = 0;
}

} // namespace jit
} // namespace tamo
