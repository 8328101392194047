/*
 * Checks that ZeroedPages reads as zero, occupies no memory before its first use, and passes its
 * block on by move without copying. The kernel's own page residency report, read through mincore,
 * shows whether memory is taken.
 */
#include "platform/ZeroedPages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <sys/mman.h>
#include <utility>
#include <vector>

namespace orva
{
namespace platform
{
namespace
{

/** How many pages of the range are in memory. */
size_t residentPages (const void* start, size_t numBytes)
{
    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    // One flag per page, rounded up: 12305 bytes on 4096-byte pages need 4. mincore fails unless
    // start lies on a page boundary.
    std::vector<unsigned char> flags ((numBytes + page - 1) / page);
    EXPECT_EQ (0, mincore (const_cast<void*> (start), numBytes, flags.data()));

    size_t n = 0;

    for (auto f : flags)
        n += (f & 1) != 0 ? 1 : 0;

    return n;
}

TEST (ZeroedPages, ReadsZeroTakesNoPageUntilWrittenAndKeepsWhatIsWritten)
{
    struct Case { size_t bytes; };

    for (const auto c : { Case { 1 }, Case { 4096 * 3 + 17 }, Case { 64 * 1024 }, Case { (size_t) 5 << 20 } })
    {
        SCOPED_TRACE (testing::Message() << c.bytes << " bytes");
        ZeroedPages pages (c.bytes);
        ASSERT_NE (nullptr, pages.get());
        EXPECT_EQ (c.bytes, pages.getSize());

        // Has to come before the reads below, since touching a page can bring it into memory.
        EXPECT_EQ (0u, residentPages (pages.get(), c.bytes));

        const auto* bytes = static_cast<const unsigned char*> (pages.get());
        size_t nonZero = 0;

        for (size_t i = 0; i < c.bytes; i += 997)
            nonZero += bytes[i] != 0 ? 1 : 0;

        EXPECT_EQ (0u, nonZero);

        auto* last = static_cast<unsigned char*> (pages.get()) + c.bytes - 1;
        *last = 42;
        EXPECT_EQ (42, *last);
    }
}

TEST (ZeroedPages, AMoveHandsTheMemoryOverAndAnEmptyOneHasNone)
{
    ZeroedPages empty;
    EXPECT_EQ (nullptr, empty.get());
    EXPECT_EQ (0u, ZeroedPages (0).getSize());

    ZeroedPages a (8192);
    auto* memory = static_cast<char*> (a.get());
    // Five bytes include the terminator that EXPECT_STREQ relies on.
    std::memcpy (memory, "held", 5);

    ZeroedPages b (std::move (a));
    EXPECT_EQ (nullptr, a.get());
    EXPECT_EQ (memory, b.get());

    ZeroedPages c (4096);
    // The target already holds 4096 bytes, so this covers replacing a block, with its size.
    c = std::move (b);
    EXPECT_EQ (memory, c.get());
    EXPECT_EQ (8192u, c.getSize());
    EXPECT_STREQ ("held", static_cast<const char*> (c.get()));
}

} // namespace
} // namespace platform
} // namespace orva
