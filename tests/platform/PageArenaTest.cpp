#include "platform/PageArena.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <sys/mman.h>
#include <vector>

#if defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #define OV_TEST_ARENA_ON_HEAP 1
 #endif
#endif

#if defined (__SANITIZE_ADDRESS__)
 #define OV_TEST_ARENA_ON_HEAP 1
#endif

namespace orva
{
namespace platform
{
namespace
{

struct Block
{
    unsigned char* data;
    size_t size;
    unsigned char pattern;
};

void fill (const Block& b)
{
    std::memset (b.data, b.pattern, b.size);
}

bool holdsItsPattern (const Block& b)
{
    return b.data[0] == b.pattern && std::memcmp (b.data, b.data + 1, b.size - 1) == 0;
}

// Blocks of every size, small ones carved from a shared mapping and large
// ones mapped on their own, are aligned and written whole without one
// reaching into another.
TEST (PageArena, BlocksAreAlignedAndApart)
{
    const size_t sizes[] = { 1, 63, 64, 65, 16 * 1024, 300 * 1024, PageArena::mappingSize / 4, PageArena::mappingSize / 4 + 1,
                             PageArena::mappingSize, 3 * PageArena::mappingSize + 5 };
    std::vector<Block> blocks;

    // enough small ones that the carving goes on in a second mapping
    for (int round = 0; round < 3; ++round)
        for (auto size : sizes)
        {
            Block b { static_cast<unsigned char*> (PageArena::allocate (size)), size, (unsigned char) (blocks.size() + 1) };
            ASSERT_NE (nullptr, b.data);
            EXPECT_EQ (0u, reinterpret_cast<uintptr_t> (b.data) % 64) << size;
            fill (b);
            blocks.push_back (b);
        }

    for (auto& b : blocks)
        EXPECT_TRUE (holdsItsPattern (b)) << b.size << " bytes";

    for (auto& b : blocks)
        PageArena::release (b.data);

    PageArena::release (nullptr);
}

// Blocks released on several threads at once while another thread carves
// new ones: each keeps what was written into it until it is released.
TEST (PageArena, BlocksReleasedOnManyThreadsWhileOthersAreCarved)
{
    constexpr int numThreads = 4, perThread = 200;
    std::vector<std::vector<Block>> owned (numThreads);

    for (int t = 0; t < numThreads; ++t)
        for (int i = 0; i < perThread; ++i)
        {
            Block b { static_cast<unsigned char*> (PageArena::allocate (16 * 1024 + 64 * (size_t) i)), 16 * 1024 + 64 * (size_t) i,
                      (unsigned char) (t * 31 + i + 1) };
            fill (b);
            owned[(size_t) t].push_back (b);
        }

    std::atomic<int> ready { 0 }, intact { 0 };
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t]
        {
            ++ready;

            while (! go.load())
                std::this_thread::yield();

            for (auto& b : owned[(size_t) t])
            {
                intact += holdsItsPattern (b) ? 1 : 0;
                PageArena::release (b.data);
            }
        });

    std::vector<Block> carved;

    while (ready.load() < numThreads)
        std::this_thread::yield();

    go = true;

    for (int i = 0; i < perThread; ++i)
    {
        Block b { static_cast<unsigned char*> (PageArena::allocate (40 * 1024)), 40 * 1024, (unsigned char) (i + 1) };
        fill (b);
        carved.push_back (b);
    }

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (numThreads * perThread, intact.load());

    for (auto& b : carved)
    {
        EXPECT_TRUE (holdsItsPattern (b));
        PageArena::release (b.data);
    }
}

#if ! defined (OV_TEST_ARENA_ON_HEAP)

bool isMapped (const void* address)
{
    const auto page = (uintptr_t) sysconf (_SC_PAGESIZE);
    unsigned char flag = 0;
    auto* start = reinterpret_cast<void*> (reinterpret_cast<uintptr_t> (address) / page * page);
    return mincore (start, 1, &flag) == 0 || errno != ENOMEM;
}

// A mapping goes back to the system with its last block, one carved from
// as well as one of its own.
TEST (PageArena, AMappingGoesBackWithItsLastBlock)
{
    auto* large = static_cast<unsigned char*> (PageArena::allocate (PageArena::mappingSize));
    ASSERT_TRUE (isMapped (large));
    PageArena::release (large);
    EXPECT_FALSE (isMapped (large));

    // more than a mapping's worth: the first mapping is carved full and left
    constexpr size_t blockSize = 64 * 1024;
    std::vector<unsigned char*> blocks;

    for (size_t carved = 0; carved < 2 * PageArena::mappingSize; carved += blockSize)
        blocks.push_back (static_cast<unsigned char*> (PageArena::allocate (blockSize)));

    auto* first = blocks.front();
    blocks.front()[0] = 1;

    for (size_t i = 1; i < blocks.size(); ++i)
        if (i % 2 == 0)
            PageArena::release (blocks[i]);

    EXPECT_TRUE (isMapped (first));

    for (size_t i = 0; i < blocks.size(); ++i)
        if (i % 2 != 0 || i == 0)
            PageArena::release (blocks[i]);

    EXPECT_FALSE (isMapped (first));
}

#endif

} // namespace
} // namespace platform
} // namespace orva
