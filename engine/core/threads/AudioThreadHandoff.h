#pragma once

#include <atomic>
#include <memory>

namespace orva {

/** Hands objects built on other threads to the audio thread and takes back
    the objects they replace, so that the audio thread neither allocates nor
    frees them.

    Another thread builds an object and publishes it; the audio thread takes
    it in where it suits it (at the start of a block or a note) and leaves
    the object it replaced here; another thread collects that one and frees
    it. While a replaced object waits to be collected the audio thread takes
    nothing and keeps what it has, so no object is ever dropped or freed on
    it. A published object that the audio thread never took is superseded by
    the next one (or withdrawn) and freed by the publisher.

    publish(), withdraw(), collectReplaced(), isPending() and isSettled():
    any thread but the audio thread. take(): the one thread that renders the
    owner (the audio thread), a thread that holds the audio lock while the
    audio renders under it, or any thread while the owner is not rendered.
*/
template <class T>
class AudioThreadHandoff
{
public:
    AudioThreadHandoff() = default;

    ~AudioThreadHandoff()
    {
        delete pending.load();
        delete replaced.load();
    }

    /** Publishes the object; returns the one published before that the audio
        thread never took (null when it took it), for the caller to free. */
    [[nodiscard]] std::unique_ptr<T> publish (std::unique_ptr<T> next) noexcept
    {
        return std::unique_ptr<T> (pending.exchange (next.release()));
    }

    /** Takes back the published object the audio thread has not taken, or null. */
    [[nodiscard]] std::unique_ptr<T> withdraw() noexcept
    {
        return std::unique_ptr<T> (pending.exchange (nullptr));
    }

    /** The object the audio thread replaced last, or null. */
    [[nodiscard]] std::unique_ptr<T> collectReplaced() noexcept
    {
        return std::unique_ptr<T> (replaced.exchange (nullptr));
    }

    /** True while a published object waits for the audio thread. */
    bool isPending() const noexcept { return pending.load() != nullptr; }

    /** True when nothing waits for the audio thread or to be collected, and
        the audio thread is not taking an object in: nothing can come back. */
    bool isSettled() const noexcept
    {
        // In this order: an object taken in meanwhile is seen either as
        // being taken or as replaced.
        return pending.load() == nullptr && ! taking.load() && replaced.load() == nullptr;
    }

    /** When an object waits and the one replaced last was collected, calls
        swapIn (T& next), which puts the object in use and returns what it
        replaced (null for nothing, or &next itself when it swapped the
        contents), and returns true. Audio thread; never waits. */
    template <class SwapIn>
    bool take (SwapIn&& swapIn) noexcept
    {
        // Nothing published: nothing to take, and no locked instruction for it.
        if (pending.load (std::memory_order_acquire) == nullptr)
            return false;

        taking.store (true);
        T* next = replaced.load() == nullptr ? pending.exchange (nullptr) : nullptr;

        if (next != nullptr)
            replaced.store (swapIn (*next));

        taking.store (false);
        return next != nullptr;
    }

private:
    std::atomic<T*> pending { nullptr };
    std::atomic<T*> replaced { nullptr };
    std::atomic<bool> taking { false };

    AudioThreadHandoff (const AudioThreadHandoff&) = delete;
    AudioThreadHandoff& operator= (const AudioThreadHandoff&) = delete;
};

} // namespace orva
