// The global operator new and delete of the test programs that count
// allocations (tests/AllocationCounter.h).

#include "tests/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
// Raises the shared maximum without a lock, and for any thread, since it doesn't look at
// countAllocations. It records the size asked for, before padding or rounding.
void noteSize (std::size_t size) noexcept
{
    auto largest = largestAllocation.load (std::memory_order_relaxed);

    // A failed exchange reloads largest, so the test runs again on the current value: with 64
    // stored and 100 asked, a thread that meanwhile stores 200 ends this loop and 200 stays.
    while (size > largest && ! largestAllocation.compare_exchange_weak (largest, size, std::memory_order_relaxed))
    {
    }
}

void* countedAlloc (std::size_t size)
{
    noteSize (size);

    // Counted before malloc runs, so a request that then fails is included.
    if (countAllocations)
        ++allocationCount;

    // malloc (0) may return null, which would be taken for a failure here; one byte gives a unique
    // pointer instead.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* countedAlignedAlloc (std::size_t size, std::align_val_t alignment)
{
    noteSize (size);

    if (countAllocations)
        ++allocationCount;

    auto align = static_cast<std::size_t> (alignment);
    // posix_memalign rejects alignments below a pointer's size: with 8-byte pointers, 4 becomes 8
    // and 32 stays.
    align = align < sizeof (void*) ? sizeof (void*) : align;
    void* p = nullptr;

    if (posix_memalign (&p, align, size == 0 ? 1 : size) == 0)
        return p;

    throw std::bad_alloc();
}

// Serves plain and aligned blocks alike, since memory from posix_memalign is also released with
// free.
void countedFree (void* p) noexcept
{
    // Deleting null is legal and releases nothing, so it isn't counted.
    if (countAllocations && p != nullptr)
        ++freeCount;

    std::free (p);
}
} // namespace

// Every form is replaced, so that each new is paired with the matching free.
void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The exception must not leave a noexcept function, which would terminate the program; failure
    // becomes null.
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return countedAlignedAlloc (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return countedAlignedAlloc (size, a); } catch (...) { return nullptr; }
}

void operator delete (void* p) noexcept { countedFree (p); }
void operator delete[] (void* p) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { countedFree (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { countedFree (p); }
void operator delete (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { countedFree (p); }
// Size and alignment are ignored: free needs only the pointer.
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree (p); }
