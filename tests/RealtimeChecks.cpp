// The wrappers of the C calls that tests/RealtimeChecks.h counts.

#include "tests/RealtimeChecks.h"

// Relies on the linker's --wrap option: calls of name arrive at __wrap_name, and __real_name leads
// to the original function. Each name wrapped here therefore has to be in the link's list of
// wrapped symbols too, or its __real_ symbol stays unresolved. Counting comes before the real
// call, so a call that blocks for long, or fails, is counted already. params holds the typed
// parameter list and args the same names alone, both with their parentheses.
#define OV_WRAP_COUNTED(counter, ret, name, params, args)            \
    extern "C" ret __real_##name params;                              \
    extern "C" ret __wrap_##name params                               \
    {                                                                 \
        realtime_checks::count (realtime_checks::counter, #name);     \
        return __real_##name args;                                    \
    }

// The counter is passed as a bare name because OV_WRAP_COUNTED puts the namespace before it. For
// example, the access line below defines __wrap_access, which adds one to fileAccesses on a
// watching thread and stores "access" as the last call.
#define OV_WRAP_BLOCKING(ret, name, params, args) OV_WRAP_COUNTED (blockingCalls, ret, name, params, args)
#define OV_WRAP_FILE(ret, name, params, args) OV_WRAP_COUNTED (fileAccesses, ret, name, params, args)

// Entering a recursive mutex the thread holds already can't wait: not counted.
extern "C" int __real_pthread_mutex_lock (pthread_mutex_t* m);
// Written out because the macro can't express the condition on the owner. A lock that happens to
// be free is still counted, since it could have been held by another thread.
extern "C" int __wrap_pthread_mutex_lock (pthread_mutex_t* m)
{
    // glibc keeps the holder's kernel thread id in the mutex, so the comparison needs gettid and
    // not pthread_self(). It is kept per thread, so the system call is made only at a thread's
    // first lock.
    static thread_local const int self = (int) syscall (SYS_gettid);

    // The owner is read before the mutex is held and may change meanwhile, but only this thread
    // can put its own id there, so the comparison with self still holds.
    if (m->__data.__owner != self)
        realtime_checks::count (realtime_checks::blockingCalls, "pthread_mutex_lock");

    return __real_pthread_mutex_lock (m);
}

// The timed waits count as blocking whatever their timeout. This one goes through the macro, so
// unlike the plain lock it is counted even when the thread holds the mutex already.
OV_WRAP_BLOCKING (int, pthread_mutex_timedlock, (pthread_mutex_t* m, const struct timespec* t), (m, t))
OV_WRAP_BLOCKING (int, pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l))
OV_WRAP_BLOCKING (int, pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l))
OV_WRAP_BLOCKING (int, pthread_cond_wait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m))
OV_WRAP_BLOCKING (int, pthread_cond_timedwait, (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
OV_WRAP_BLOCKING (int, sem_wait, (sem_t* s), (s))
OV_WRAP_BLOCKING (int, sem_timedwait, (sem_t* s, const struct timespec* t), (s, t))
OV_WRAP_BLOCKING (int, pthread_create, (pthread_t* t, const pthread_attr_t* a, void* (*f) (void*), void* arg), (t, a, f, arg))
OV_WRAP_BLOCKING (int, pthread_join, (pthread_t t, void** r), (t, r))
OV_WRAP_BLOCKING (int, usleep, (useconds_t u), (u))
OV_WRAP_BLOCKING (int, nanosleep, (const struct timespec* a, struct timespec* b), (a, b))

OV_WRAP_FILE (FILE*, fopen, (const char* p, const char* m), (p, m))
OV_WRAP_FILE (FILE*, fopen64, (const char* p, const char* m), (p, m))
OV_WRAP_FILE (DIR*, opendir, (const char* p), (p))
OV_WRAP_FILE (int, stat, (const char* p, struct stat* s), (p, s))
OV_WRAP_FILE (int, stat64, (const char* p, struct stat64* s), (p, s))
OV_WRAP_FILE (int, lstat, (const char* p, struct stat* s), (p, s))
OV_WRAP_FILE (int, lstat64, (const char* p, struct stat64* s), (p, s))
OV_WRAP_FILE (int, access, (const char* p, int m), (p, m))

// open() and its relatives take a mode only when they create.
#define OV_WRAP_OPEN(name)                                              \
    extern "C" int __real_##name (const char* p, int flags, ...);       \
    extern "C" int __wrap_##name (const char* p, int flags, ...)        \
    {                                                                   \
        realtime_checks::count (realtime_checks::fileAccesses, #name);  \
        va_list args;                                                   \
        va_start (args, flags);                                         \
        const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t) va_arg (args, int) : 0; \
        va_end (args);                                                  \
        return __real_##name (p, flags, mode);                          \
    }

OV_WRAP_OPEN (open)
OV_WRAP_OPEN (open64)

#define OV_WRAP_OPENAT(name)                                            \
    extern "C" int __real_##name (int d, const char* p, int flags, ...); \
    extern "C" int __wrap_##name (int d, const char* p, int flags, ...) \
    {                                                                   \
        realtime_checks::count (realtime_checks::fileAccesses, #name);  \
        va_list args;                                                   \
        va_start (args, flags);                                         \
        const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t) va_arg (args, int) : 0; \
        va_end (args);                                                  \
        return __real_##name (d, p, flags, mode);                       \
    }

OV_WRAP_OPENAT (openat)
OV_WRAP_OPENAT (openat64)
