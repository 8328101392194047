// The wrappers of the C heap calls that tests/AllocationCounter.h counts with
// ScopedHeapAllocationCounter (linked by ov_count_heap_allocations()).

#include "tests/AllocationCounter.h"

#include <cstddef>

extern "C" {
void* __real_malloc (std::size_t size);
void* __real_calloc (std::size_t n, std::size_t size);
void* __real_realloc (void* p, std::size_t size);

void* __wrap_malloc (std::size_t size)
{
    if (countHeapAllocations)
        ++heapAllocationCount;

    return __real_malloc (size);
}

void* __wrap_calloc (std::size_t n, std::size_t size)
{
    if (countHeapAllocations)
        ++heapAllocationCount;

    return __real_calloc (n, size);
}

void* __wrap_realloc (void* p, std::size_t size)
{
    if (countHeapAllocations)
        ++heapAllocationCount;

    return __real_realloc (p, size);
}
}
