/*
 * Lets the message thread use the script lock without waiting for it, and postpones work while the
 * lock is busy. A MessageThreadScriptLock tries the lock once in its constructor and gives back in
 * its destructor what it took itself. callWhenFree() puts a function into one shared list, whose
 * timer probes each entry's engine and runs the function after finding the lock free. The list has
 * no lock of its own and is used on the message thread alone, where the timer fires too.
 */
#include "engine/scripting/base/MessageThreadScriptLock.h"

#include "engine/core/main_controller/MainController.h"

#include <algorithm>
#include <vector>

namespace orva
{

namespace
{

/** The calls that wait for a free script lock, and the timer that tries it. */
class PendingScriptCalls : private juce::Timer,
                           private juce::DeletedAtShutdown
{
public:
    ~PendingScriptCalls() override
    {
        stopTimer();
        // JUCE's singleton must forget its pointer here, or a later getInstance() would return the
        // deleted object.
        clearSingletonInstance();
    }

    bool add (MainController& mc, const void* key, std::function<void()> f)
    {
        // Calls of engines that are gone make room.
        pending.erase (std::remove_if (pending.begin(), pending.end(), [] (const Entry& e) { return e.engine.get() == nullptr; }),
                       pending.end());

        for (auto& p : pending)
        {
            if (p.key == key && p.engine.get() == &mc)
            {
                // A replacement keeps the entry's place in the list. It comes before the size
                // test, so a waiting key can still be updated when the list is full.
                p.function = std::move (f);
                return true;
            }
        }

        if ((int) pending.size() >= MessageThreadScriptLock::maxPending)
            return false;

        if (pending.capacity() == 0)
            pending.reserve ((size_t) MessageThreadScriptLock::maxPending);

        pending.push_back ({ juce::WeakReference<MainController> (&mc), key, std::move (f) });

        if (! isTimerRunning())
            startTimer (MessageThreadScriptLock::retryIntervalMs);

        return true;
    }

    int size() const noexcept { return (int) pending.size(); }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (PendingScriptCalls)

private:
    struct Entry
    {
        juce::WeakReference<MainController> engine;
        const void* key;
        std::function<void()> function;
    };

    // Entries are tested one by one, so a busy engine does not hold up the calls of another.
    void timerCallback() override
    {
        // The calls may ask for new ones: take the due ones out first.
        std::vector<std::function<void()>> due;

        for (auto it = pending.begin(); it != pending.end();)
        {
            auto* mc = it->engine.get();

            if (mc == nullptr)
            {
                it = pending.erase (it);
                continue;
            }

            auto& l = LockHelpers::getLockForType (mc, LockHelpers::ScriptLock);

            if (l.tryEnter())
            {
                // The lock is only probed and released at once. The function has to try it again
                // itself, and may find it busy once more.
                l.exit();
                due.push_back (std::move (it->function));
                it = pending.erase (it);
            }
            else
            {
                ++it;
            }
        }

        // Must come before the calls run: one that asks for another call goes through add(), which
        // starts the timer again.
        if (pending.empty())
            stopTimer();

        for (auto& f : due)
            if (f)
                f();
    }

    std::vector<Entry> pending;
};

JUCE_IMPLEMENT_SINGLETON (PendingScriptCalls)

} // namespace

MessageThreadScriptLock::MessageThreadScriptLock (MainController* mc) noexcept
    : engine (mc)
{
    if (engine == nullptr)
        return;

    // Without this test the lock, which is re-entrant, would be entered a second time, and the
    // destructor would clear the ownership its outer holder still relies on.
    if (engine->currentThreadHoldsLock (LockHelpers::ScriptLock))
    {
        heldAlready = true;
        return;
    }

    lock = &LockHelpers::getLockForType (engine, LockHelpers::ScriptLock);

    if (lock->tryEnter())
    {
        engine->setLockOwnership (LockHelpers::ScriptLock, true);
        entered = true;
    }
}

MessageThreadScriptLock::~MessageThreadScriptLock()
{
    if (! entered)
        return;

    // The ownership is cleared while the lock is still held. After exit() another thread could
    // have set its own already, and this would wipe it out.
    engine->setLockOwnership (LockHelpers::ScriptLock, false);
    lock->exit();
}

bool MessageThreadScriptLock::callWhenFree (MainController& mc, const void* key, std::function<void()> f)
{
    JUCE_ASSERT_MESSAGE_THREAD
    return PendingScriptCalls::getInstance()->add (mc, key, std::move (f));
}

int MessageThreadScriptLock::getNumPending()
{
    // Asking for the number does not create the list or its timer.
    auto* instance = PendingScriptCalls::getInstanceWithoutCreating();
    return instance != nullptr ? instance->size() : 0;
}

} // namespace orva
