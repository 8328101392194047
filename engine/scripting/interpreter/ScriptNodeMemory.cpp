// Memory of parse-tree nodes: blocks of 64 KiB that each thread fills in
// order; a block goes back to a shared pool when its last node is freed.
// Parsing allocates and frees nodes by the hundred thousand, which this
// makes a pointer bump and a count per run of frees in one block, on memory
// that stays mapped.

#include "engine/scripting/interpreter/RootObject.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
 #define OV_SCRIPT_NODES_POISONED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define OV_SCRIPT_NODES_POISONED 1
 #endif
#endif

#if OV_SCRIPT_NODES_POISONED
 #include <sanitizer/asan_interface.h>
 // the sanitizer sees free parts of a block as poisoned, and a poisoned gap
 // after each node catches a node's overflow into the next one
 #define OV_POISON(address, size) ASAN_POISON_MEMORY_REGION (address, size)
 #define OV_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION (address, size)
#else
 #define OV_POISON(address, size) ((void) (address), (void) (size))
 #define OV_UNPOISON(address, size) ((void) (address), (void) (size))
#endif

namespace orva
{

namespace script_node_memory
{
constexpr size_t blockSize = 1 << 16;
constexpr size_t alignment = 16;
constexpr size_t maxNodeSize = 1024;
constexpr size_t maxPooledBlocks = 128;

#if OV_SCRIPT_NODES_POISONED
constexpr size_t gapAfterNode = 16;
#else
constexpr size_t gapAfterNode = 0;
#endif

// A block's count starts this high while a thread still allocates from it, so
// that frees before then can't bring it to zero.
constexpr std::int64_t ownedBias = std::int64_t (1) << 40;

struct alignas (alignment) BlockHeader
{
    std::atomic<std::int64_t> count { ownedBias };
};

class BlockPool
{
public:
    void* take()
    {
        {
            const std::lock_guard<std::mutex> sl (lock);

            if (numBlocks > 0)
            {
                auto* b = blocks[--numBlocks];
                OV_UNPOISON (b, sizeof (BlockHeader));
                return b;
            }
        }

        if (auto* b = std::aligned_alloc (blockSize, blockSize))
        {
            OV_POISON (static_cast<char*> (b) + sizeof (BlockHeader), blockSize - sizeof (BlockHeader));
            return b;
        }

        throw std::bad_alloc();
    }

    void give (void* block) noexcept
    {
        {
            const std::lock_guard<std::mutex> sl (lock);

            if (! released && numBlocks < maxPooledBlocks)
            {
                OV_POISON (block, blockSize);
                blocks[numBlocks++] = block;
                return;
            }
        }

        OV_UNPOISON (block, blockSize);
        std::free (block);
    }

    /** Frees the pooled blocks; a block given later is freed at once. */
    void release() noexcept
    {
        const std::lock_guard<std::mutex> sl (lock);
        released = true;

        for (size_t i = 0; i < numBlocks; ++i)
        {
            OV_UNPOISON (blocks[i], blockSize);
            std::free (blocks[i]);
        }

        numBlocks = 0;
    }

private:
    std::mutex lock;
    void* blocks[maxPooledBlocks] = {};
    size_t numBlocks = 0;
    bool released = false;
};

/** At exit, or when a plug-in's library is unloaded (the pool's pointers go
    with it), the pooled blocks are freed. */
struct PoolRelease
{
    ~PoolRelease();
};

// In static storage and never destroyed: nodes of static objects may be freed during exit.
BlockPool& pool()
{
    alignas (BlockPool) static unsigned char storage[sizeof (BlockPool)];
    static auto* p = new (storage) BlockPool();
    static PoolRelease release;
    juce::ignoreUnused (release);
    return *p;
}

PoolRelease::~PoolRelease()
{
    pool().release();
}

BlockHeader& headerOf (void* block) noexcept
{
    return *static_cast<BlockHeader*> (block);
}

void dropReferences (void* block, std::int64_t n) noexcept
{
    if (headerOf (block).count.fetch_sub (n, std::memory_order_acq_rel) == n)
    {
        headerOf (block).~BlockHeader();
        pool().give (block);
    }
}

/** The block this thread allocates from. Like PendingFrees it is trivially
    destructible, so that reaching it is a plain thread-local access; a
    ThreadEnd gives both back when the thread ends. */
struct CurrentBlock
{
    void retire() noexcept
    {
        if (block != nullptr)
            dropReferences (block, ownedBias - numAllocated);

        block = nullptr;
    }

    char* block = nullptr;
    size_t used = 0;
    std::int64_t numAllocated = 0;
};

thread_local CurrentBlock currentBlock;

/** Frees of nodes in the same block, counted on this thread and given to the
    block as one decrement when a node of another block is freed or the thread
    ends (a tree is freed mostly in the order its nodes were made). */
struct PendingFrees
{
    void flush() noexcept
    {
        if (block != nullptr)
            dropReferences (block, count);

        block = nullptr;
        count = 0;
    }

    void* block = nullptr;
    std::int64_t count = 0;
    bool ended = false; // nodes freed after the thread's end go straight to their block
};

thread_local PendingFrees pendingFrees;

struct ThreadEnd
{
    ~ThreadEnd()
    {
        currentBlock.retire();
        pendingFrees.flush();
        pendingFrees.ended = true;
    }
};

/** Made when the thread first takes a block or frees a node. */
void registerThreadEnd() noexcept
{
    thread_local ThreadEnd end;
    juce::ignoreUnused (end);
}

constexpr size_t roundUp (size_t size) noexcept
{
    return (size + alignment - 1) & ~(alignment - 1);
}
} // namespace script_node_memory

void* OrvaJavascriptEngine::RootObject::Statement::operator new (size_t size)
{
    using namespace script_node_memory;
    size = roundUp (size);

    if (size > maxNodeSize)
        return ::operator new (size);

    const auto nodeSize = size;
    size += gapAfterNode;

    auto& c = currentBlock;

    if (c.block == nullptr || c.used + size > blockSize)
    {
        registerThreadEnd();
        c.retire();
        auto* block = pool().take();
        new (block) BlockHeader();
        c.block = static_cast<char*> (block);
        c.used = sizeof (BlockHeader);
        c.numAllocated = 0;
    }

    auto* node = c.block + c.used;
    c.used += size;
    ++c.numAllocated;
    OV_UNPOISON (node, nodeSize);
    return node;
}

void OrvaJavascriptEngine::RootObject::Statement::operator delete (void* node, size_t size) noexcept
{
    using namespace script_node_memory;

    if (roundUp (size) > maxNodeSize)
    {
        ::operator delete (node);
        return;
    }

    OV_POISON (node, roundUp (size));

    auto* block = reinterpret_cast<void*> (reinterpret_cast<std::uintptr_t> (node) & ~(std::uintptr_t) (blockSize - 1));
    auto& p = pendingFrees;

    if (p.block == block)
    {
        ++p.count;
    }
    else if (p.ended)
    {
        dropReferences (block, 1);
    }
    else
    {
        registerThreadEnd();
        p.flush();
        p.block = block;
        p.count = 1;
    }
}

} // namespace orva
