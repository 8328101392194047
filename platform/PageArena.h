#pragma once

#include <cstddef>

namespace orva {
namespace platform {

/** Blocks for buffers that are written before they are read, carved one after
    another out of large mappings that the system may back with huge pages: a
    buffer's first writes then take one page fault for every 2 MB instead of
    one for every 4 KB. A block's memory is not cleared and is never handed out
    twice; a mapping goes back to the system when the last of its blocks is
    released. Blocks are aligned to 64 bytes.

    allocate() throws std::bad_alloc when the system refuses; any thread but the
    audio thread. release() takes no lock; any thread.
*/
class PageArena
{
public:
    static void* allocate (size_t numBytes);
    static void release (void* block) noexcept;

    /** The size of the mappings that blocks are carved from: a block larger than
        a quarter of it gets a mapping of its own. */
    static constexpr size_t mappingSize = (size_t) 4 << 20;

    PageArena() = delete;
};

} // namespace platform
} // namespace orva
