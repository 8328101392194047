// The stack limit of script nesting, per thread.

#include "engine/scripting/interpreter/ScriptStack.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__linux__)
 #include <pthread.h>
#elif defined(__APPLE__)
 #include <pthread.h>
#endif

namespace orva::ScriptStack
{

namespace
{
/** The lowest address and the size of this thread's stack; false when unknown. */
bool findStack (const char*& lowest, std::size_t& size) noexcept
{
   #if defined(__linux__)
    pthread_attr_t attributes;

    if (pthread_getattr_np (pthread_self(), &attributes) != 0)
        return false;

    void* address = nullptr;
    std::size_t bytes = 0;
    const bool found = pthread_attr_getstack (&attributes, &address, &bytes) == 0 && address != nullptr && bytes > 0;
    pthread_attr_destroy (&attributes);

    lowest = static_cast<const char*> (address);
    size = bytes;
    return found;
   #elif defined(__APPLE__)
    auto* top = static_cast<const char*> (pthread_get_stackaddr_np (pthread_self()));
    size = pthread_get_stacksize_np (pthread_self());
    lowest = top - size;
    return top != nullptr && size > 0;
   #else
    lowest = nullptr;
    size = 0;
    return false;
   #endif
}
} // namespace

const char* computeLimit() noexcept
{
    const auto* here = static_cast<const char*> (__builtin_frame_address (0));
    const char* lowest = nullptr;
    std::size_t size = 0;

    // a stack that can't be found counts as a small one, from here down
    constexpr std::size_t assumedBelowHere = 512 * 1024;

    if (! findStack (lowest, size) || here < lowest || here >= lowest + size)
    {
        const auto position = reinterpret_cast<std::uintptr_t> (here);
        size = std::min<std::size_t> (assumedBelowHere, position);
        lowest = here - size;
    }

    // at least half of a small stack stays free for native code
    const auto reserve = std::min<std::size_t> (reserveBytes, size / 2);
    limit = lowest + reserve;
    return limit;
}

} // namespace orva::ScriptStack
