#pragma once

// Counts heap allocations made by the thread that has counting switched on.
// Replaces the global operator new and delete, so include it in exactly one
// source file of a test program.

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool countAllocations = false;
std::atomic<int> allocationCount { 0 };

void* countedAlloc (std::size_t size)
{
    if (countAllocations)
        ++allocationCount;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

struct ScopedAllocationCounter
{
    ScopedAllocationCounter()  { allocationCount = 0; countAllocations = true; }
    ~ScopedAllocationCounter() { countAllocations = false; }
    int get() const { return allocationCount.load(); }
};
} // namespace

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
