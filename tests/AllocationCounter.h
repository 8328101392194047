#pragma once

// Counts heap allocations and frees made by the thread that has counting switched on.
// The global operator new and delete are replaced in AllocationCounter.cpp
// (the object library ov_allocation_counter, linked into the test programs
// with sources that include this header); they count nothing until a thread
// switches counting on.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

inline thread_local bool countAllocations = false;
inline std::atomic<int> allocationCount { 0 };
inline std::atomic<int> freeCount { 0 };
inline std::atomic<std::size_t> largestAllocation { 0 };   // by any thread, since the last reset

// The C heap calls (malloc, calloc, realloc: the framework's own heap blocks
// grow through them, past the operators above) are counted as well in the
// programs whose link wraps them (ov_count_heap_allocations() in
// tests/CMakeLists.txt), by a thread that switches heap counting on.
inline thread_local bool countHeapAllocations = false;
inline std::atomic<int> heapAllocationCount { 0 };

namespace {
/** Counts the calling thread's heap calls, operator new among them, while it lives. */
struct ScopedHeapAllocationCounter
{
    ScopedHeapAllocationCounter()  { heapAllocationCount = 0; countHeapAllocations = true; }
    ~ScopedHeapAllocationCounter() { countHeapAllocations = false; }
    int get() const { return heapAllocationCount.load(); }
};

struct ScopedAllocationCounter
{
    ScopedAllocationCounter()  { allocationCount = 0; countAllocations = true; }
    ~ScopedAllocationCounter() { countAllocations = false; }
    int get() const { return allocationCount.load(); }
};
} // namespace
