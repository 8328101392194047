#pragma once

// Counts calls that may block (locks, condition and semaphore waits, thread
// starts and joins) and file accesses made by the threads that switch
// watching on. The program's link wraps the C functions (ov_realtime_checks()
// in tests/CMakeLists.txt, which links the wrappers of RealtimeChecks.cpp);
// they count nothing until a thread switches watching on. Set
// OV_REALTIME_TRACE=1 to print a stack trace at each counted call.

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace realtime_checks {

inline thread_local bool watching = false;
inline std::atomic<int> blockingCalls { 0 };
inline std::atomic<int> fileAccesses { 0 };
inline std::atomic<const char*> lastCall { "" };

inline void count (std::atomic<int>& counter, const char* name) noexcept
{
    if (! watching)
        return;

    ++counter;
    lastCall.store (name);

    static const bool trace = std::getenv ("OV_REALTIME_TRACE") != nullptr;

    if (trace)
    {
        watching = false;
        void* frames[48];
        const int n = backtrace (frames, 48);
        fprintf (stderr, "== realtime check: %s\n", name);
        backtrace_symbols_fd (frames, n, 2);
        watching = true;
    }
}

/** Switches watching on for the calling thread while it lives and resets the counters. */
struct ScopedWatch
{
    ScopedWatch() noexcept
    {
        blockingCalls = 0;
        fileAccesses = 0;
        lastCall = "";
        watching = true;
    }

    ~ScopedWatch() { watching = false; }
};

} // namespace realtime_checks
