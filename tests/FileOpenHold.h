#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#if defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define OV_FILE_OPEN_HOLD_TSAN 1
extern "C" void AnnotateIgnoreReadsBegin (const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd (const char* file, int line);
 #endif
#endif

namespace orva::test {

/** Holds the first open of a file (by this process, or by any) inside the
    open call until released: a fanotify permission mark on the file,
    answered on a thread of its own, so that a test sees a program or a
    worker exactly there (an extraction at the archive's second part). Every
    other open passes at once. Marking needs the right to (the super-user's):
    where it is refused, isAvailable() is false and getSkipReason() says why.

    The mark is on the file's inode: hold a file of the test's own, not one a
    link shares with other tests. A held open is let through at the latest
    when the hold goes. */
class FileOpenHold
{
public:
    explicit FileOpenHold (const juce::File& file, bool onlyThisProcess = true)
        : ownProcessOnly (onlyThisProcess)
    {
        fd = ::fanotify_init (FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC | O_LARGEFILE);

        if (fd < 0)
        {
            skipReason = "file opens can't be held here (fanotify: " + juce::String (std::strerror (errno)) + ")";
            return;
        }

        if (::fanotify_mark (fd, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.getFullPathName().toRawUTF8()) != 0)
        {
            skipReason = "file opens can't be held here (fanotify mark: " + juce::String (std::strerror (errno)) + ")";
            ::close (fd);
            fd = -1;
            return;
        }

        responder = std::thread ([this] { run(); });
    }

    ~FileOpenHold()
    {
        release();
        stop = true;

        if (responder.joinable())
            responder.join();

        if (fd >= 0)
            ::close (fd);
    }

    bool isAvailable() const noexcept { return fd >= 0; }
    const juce::String& getSkipReason() const noexcept { return skipReason; }

    /** True once an open was held (a test that must pump messages meanwhile polls this). */
    bool wasHeld()
    {
        const std::lock_guard<std::mutex> l (lock);
        return held;
    }

    /** True once an open is held (within the bound). */
    bool waitUntilHeld (int timeoutMs = 60000)
    {
        std::unique_lock<std::mutex> l (lock);
        return wake.wait_for (l, std::chrono::milliseconds (timeoutMs), [this] { return held; });
    }

    /** Lets the held open (and any later one) through. */
    void release() { released = true; }

    /** Lets the held open through once the condition holds, asked on the
        responder's thread every few milliseconds until then: for a worker
        that a window's close asks to exit and then waits for. */
    void releaseWhen (std::function<bool()> condition)
    {
        const std::lock_guard<std::mutex> l (lock);
        releaseCondition = std::move (condition);
    }

private:
    void run()
    {
        alignas (fanotify_event_metadata) char buffer[4096];
        int heldFile = -1;

        while (! stop || heldFile >= 0)
        {
            if (heldFile >= 0 && (stop || released || shouldRelease()))
            {
                allow (heldFile);
                heldFile = -1;
            }

            pollfd p { fd, POLLIN, 0 };

            if (::poll (&p, 1, 5) != 1)
                continue;

            auto n = ::read (fd, buffer, sizeof (buffer));

            for (auto* e = reinterpret_cast<fanotify_event_metadata*> (buffer); n > 0 && FAN_EVENT_OK (e, n);
                 e = FAN_EVENT_NEXT (e, n))
            {
                if (e->fd < 0 || (e->mask & FAN_OPEN_PERM) == 0)
                    continue;

                const bool holdIt = ! heldOnce && ! released && ! stop && (! ownProcessOnly || e->pid == ::getpid());

                if (! holdIt)
                {
                    allow (e->fd);
                    continue;
                }

                heldOnce = true;
                heldFile = e->fd;

                {
                    const std::lock_guard<std::mutex> l (lock);
                    held = true;
                }

                wake.notify_all();
            }
        }
    }

    // The condition may read an object that another thread frees once the
    // held open goes on: the kernel orders that free after our answer, which
    // the thread checker can't see, so its reads here are not recorded.
    bool shouldRelease()
    {
        const std::lock_guard<std::mutex> l (lock);
        [[maybe_unused]] IgnoredReads ignored;
        return releaseCondition != nullptr && releaseCondition();
    }

    struct IgnoredReads
    {
       #ifdef OV_FILE_OPEN_HOLD_TSAN
        IgnoredReads() { AnnotateIgnoreReadsBegin (__FILE__, __LINE__); }
        ~IgnoredReads() { AnnotateIgnoreReadsEnd (__FILE__, __LINE__); }
       #endif
    };

    void allow (int eventFile)
    {
        fanotify_response response { eventFile, FAN_ALLOW };
        [[maybe_unused]] const auto written = ::write (fd, &response, sizeof (response));
        ::close (eventFile);
    }

    const bool ownProcessOnly;
    int fd = -1;
    juce::String skipReason;
    std::thread responder;
    std::atomic<bool> stop { false }, released { false };
    bool heldOnce = false; // the responder's
    std::mutex lock;
    std::condition_variable wake;
    bool held = false;                      // under lock
    std::function<bool()> releaseCondition; // under lock

    JUCE_DECLARE_NON_COPYABLE (FileOpenHold)
};

} // namespace orva::test
