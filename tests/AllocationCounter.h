#pragma once

// Counts heap allocations and frees made by the thread that has counting switched on.
// Replaces the global operator new and delete, so include it in exactly one
// source file of a test program.

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool countAllocations = false;
std::atomic<int> allocationCount { 0 };
std::atomic<int> freeCount { 0 };
std::atomic<std::size_t> largestAllocation { 0 };   // by any thread, since the last reset

void noteSize (std::size_t size) noexcept
{
    auto largest = largestAllocation.load (std::memory_order_relaxed);

    while (size > largest && ! largestAllocation.compare_exchange_weak (largest, size, std::memory_order_relaxed))
    {
    }
}

void* countedAlloc (std::size_t size)
{
    noteSize (size);

    if (countAllocations)
        ++allocationCount;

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
    align = align < sizeof (void*) ? sizeof (void*) : align;
    void* p = nullptr;

    if (posix_memalign (&p, align, size == 0 ? 1 : size) == 0)
        return p;

    throw std::bad_alloc();
}

void countedFree (void* p) noexcept
{
    if (countAllocations && p != nullptr)
        ++freeCount;

    std::free (p);
}

struct ScopedAllocationCounter
{
    ScopedAllocationCounter()  { allocationCount = 0; countAllocations = true; }
    ~ScopedAllocationCounter() { countAllocations = false; }
    int get() const { return allocationCount.load(); }
};
} // namespace

// Every form is replaced, so that each new is paired with the matching free.
void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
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
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree (p); }
