#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace orva
{

/** Whether a walk over a WeakListenerList calls the listeners added during it. */
enum class AddedDuringWalk
{
    called,   ///< appended to the list, they are called in this walk too
    skipped   ///< they wait for the next walk
};

//==============================================================================
/** A list of listeners held by weak reference, so a listener that dies
    without removing itself is skipped instead of called.

    Each listener is held once: adding it again does nothing, removing it
    removes it. Entries of dead listeners are dropped when a listener is added
    or removed.

    Listeners are called on the thread that walks the list, in the order they
    were added. During a walk a callback may add and remove listeners, itself
    included: a listener removed before its turn is not called, none is
    skipped because another one left; one added during the walk is called in
    it or not, as the walk is asked (AddedDuringWalk). Walks never allocate.

    The lock guards the list; with the default dummy lock the list belongs to
    one thread (or to a lock its owner holds).
*/
template <typename ListenerType, typename LockType = juce::DummyCriticalSection>
class WeakListenerList
{
public:
    using ScopedLockType = typename LockType::ScopedLockType;

    WeakListenerList() = default;

    ~WeakListenerList()
    {
        const ScopedLockType sl (lock);

        for (auto* w = walks; w != nullptr; w = w->outer)
            w->listGone.store (true);
    }

    /** Adds the listener; false for null or one already in the list. */
    bool add (ListenerType* listener)
    {
        if (listener == nullptr)
            return false;

        const ScopedLockType sl (lock);

        if (indexOf (listener) >= 0)
            return false;

        for (int i = entries.size(); --i >= 0;)
            if (entries.getReference (i).get() == nullptr)
                removeAt (i);

        entries.add (listener);
        return true;
    }

    /** Removes the listener (nothing when it isn't in the list); null
        removes only the entries of dead listeners. */
    void remove (ListenerType* listener)
    {
        const ScopedLockType sl (lock);

        for (int i = entries.size(); --i >= 0;)
        {
            auto* l = entries.getReference (i).get();

            if (l == listener || l == nullptr)
                removeAt (i);
        }
    }

    /** Removes every listener; a walk in progress calls no one after this. */
    void clear()
    {
        const ScopedLockType sl (lock);
        entries.clear();

        for (auto* w = walks; w != nullptr; w = w->outer)
            w->nextIndex = w->endIndex = w->reverse ? -1 : 0;
    }

    bool contains (ListenerType* listener) const
    {
        const ScopedLockType sl (lock);
        return listener != nullptr && indexOf (listener) >= 0;
    }

    /** The number of entries, those of dead listeners still held included. */
    int size() const
    {
        const ScopedLockType sl (lock);
        return entries.size();
    }

    bool isEmpty() const { return size() == 0; }

    /** Calls callback (listener) for every live listener with the lock held,
        so remove() on another thread waits until the walk is over. The list
        must outlive the walk.
    */
    template <typename Callback>
    void call (Callback&& callback, AddedDuringWalk added = AddedDuringWalk::called)
    {
        const ScopedLockType sl (lock);

        Walk walk;
        walk.endIndex = entries.size();
        walk.includeAdded = added == AddedDuringWalk::called;
        link (walk);

        while (walk.nextIndex < walk.getEnd (entries.size()))
            if (auto* l = entries.getReference (walk.nextIndex++).get())
                callback (*l);

        unlink (walk);
    }

    /** Like call(), but the last added listener comes first; listeners added
        during the walk are not called in it. */
    template <typename Callback>
    void callLastAddedFirst (Callback&& callback)
    {
        const ScopedLockType sl (lock);

        Walk walk;
        walk.reverse = true;
        walk.nextIndex = entries.size() - 1;
        link (walk);

        while (walk.nextIndex >= 0)
            if (auto* l = entries.getReference (walk.nextIndex--).get())
                callback (*l);

        unlink (walk);
    }

    /** Like call(), but the lock is held only while an entry is read, never
        during a callback: a listener may take locks that other threads hold
        while they add listeners. The list may be destroyed by a callback: the
        walk ends there.
    */
    template <typename Callback>
    void callWithoutLock (Callback&& callback, AddedDuringWalk added = AddedDuringWalk::called)
    {
        Walk walk;

        {
            const ScopedLockType sl (lock);
            walk.endIndex = entries.size();
            walk.includeAdded = added == AddedDuringWalk::called;
            link (walk);
        }

        for (;;)
        {
            juce::WeakReference<ListenerType> next;

            {
                const ScopedLockType sl (lock);

                if (walk.nextIndex >= walk.getEnd (entries.size()))
                {
                    unlink (walk);
                    return;
                }

                next = entries.getReference (walk.nextIndex++);
            }

            if (auto* l = next.get())
                callback (*l);

            if (walk.listGone.load())
                return;
        }
    }

    /** The lock that guards the list. */
    LockType& getLock() const noexcept { return lock; }

private:
    // A running walk: the index it visits next and the end of the entries it
    // visits, kept right while entries are removed.
    struct Walk
    {
        int nextIndex = 0;
        int endIndex = 0;
        bool includeAdded = false;
        bool reverse = false;

        int getEnd (int numEntries) const noexcept { return includeAdded ? numEntries : endIndex; }
        std::atomic<bool> listGone { false };
        Walk* outer = nullptr;
    };

    int indexOf (ListenerType* listener) const
    {
        for (int i = 0; i < entries.size(); ++i)
            if (entries.getReference (i).get() == listener)
                return i;

        return -1;
    }

    void removeAt (int index)
    {
        entries.remove (index);

        for (auto* w = walks; w != nullptr; w = w->outer)
        {
            if (w->reverse ? index <= w->nextIndex : index < w->nextIndex)
                --w->nextIndex;

            if (index < w->endIndex)
                --w->endIndex;
        }
    }

    void link (Walk& walk) noexcept
    {
        walk.outer = walks;
        walks = &walk;
    }

    void unlink (Walk& walk) noexcept
    {
        for (auto** w = &walks; *w != nullptr; w = &(*w)->outer)
        {
            if (*w == &walk)
            {
                *w = walk.outer;
                return;
            }
        }
    }

    mutable LockType lock;
    juce::Array<juce::WeakReference<ListenerType>> entries;
    Walk* walks = nullptr;

    JUCE_DECLARE_NON_COPYABLE (WeakListenerList)
};

} // namespace orva
