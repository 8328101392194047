#pragma once

#include <cstddef>
#include <cstdint>

namespace tamo
{
namespace jit
{

/** A zero-filled block of memory that compiled code reads and writes.

    Guarded, the block's last byte lies just before a page without access, so
    that generated code running past its end faults at once instead of
    touching other data; the start is aligned to the given alignment only.
    Unguarded, it is an ordinary aligned allocation. Any build can use both.

    Not copyable; owned by the object whose data it holds.
*/
class GuardedMemory
{
public:
    GuardedMemory() = default;
    ~GuardedMemory() { release(); }

    GuardedMemory (GuardedMemory&& other) noexcept;
    GuardedMemory& operator= (GuardedMemory&& other) noexcept;

    /** Releases what the object held, then allocates numBytes (at least one)
        aligned to the power of two alignment (1 to 4096). False when the
        memory can't be had; the object then holds nothing. */
    bool allocate (size_t numBytes, size_t alignment, bool guarded);

    void release() noexcept;

    void* getData() const noexcept { return data; }
    size_t getSize() const noexcept { return size; }
    bool isGuarded() const noexcept { return mapping != nullptr; }

    static size_t getPageSize() noexcept;

private:
    void* data = nullptr;
    size_t size = 0;
    void* mapping = nullptr;
    size_t mappingSize = 0;

    GuardedMemory (const GuardedMemory&) = delete;
    GuardedMemory& operator= (const GuardedMemory&) = delete;
};

} // namespace jit
} // namespace tamo
