#pragma once

#include <functional>

#include <juce_events/juce_events.h>

namespace orva
{

class MainController;

/** The script lock as the message thread takes it.

    Script code run on the message thread (look-and-feel functions, anything
    the view calls into a script) must hold the script lock, since the
    scripting thread may be inside the same interpreter (a compile, a
    callback). The message thread never waits for it: the lock is tried once.
    When it is busy the caller does its built-in fallback now and asks to be
    called again once the lock is free (callWhenFree).

    @code
    const MessageThreadScriptLock sl (mc);

    if (! sl.isLocked())
    {
        MessageThreadScriptLock::callWhenFree (mc, &component, [safe] { if (safe != nullptr) safe->repaint(); });
        return false; // draw the built-in way
    }
    // run the script function
    @endcode
*/
class MessageThreadScriptLock
{
public:
    /** Tries the script lock (lock type 1) of the engine once. A thread that
        holds it already counts as holding it (and leaves it to its owner). */
    explicit MessageThreadScriptLock (MainController* mc) noexcept;
    ~MessageThreadScriptLock();

    /** True while the calling thread may run script code. */
    bool isLocked() const noexcept { return entered || heldAlready; }

    /** Calls f on the message thread once the engine's script lock is free
        (tried every few milliseconds, never waited for). One call waits per
        key: a second request for a key that waits replaces the first. At most
        maxPending keys wait; a request beyond that is refused (false). A call
        whose engine is gone by then is dropped. Message thread. */
    static bool callWhenFree (MainController& mc, const void* key, std::function<void()> f);

    /** The number of calls that wait (for tests). Message thread. */
    static int getNumPending();

    static constexpr int maxPending = 256;
    static constexpr int retryIntervalMs = 5;

private:
    MainController* engine = nullptr;
    juce::CriticalSection* lock = nullptr;
    bool entered = false;
    bool heldAlready = false;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadScriptLock)
};

} // namespace orva
