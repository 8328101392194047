#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <utility>

namespace orva
{
namespace valuetree
{

/** How a value-tree listener delivers changes. */
enum class AsyncMode
{
    Unregistered = 0,    ///< not attached: nothing is delivered
    Synchronously = 1,   ///< at once, on the thread that made the change
    Asynchronously = 2,  ///< later on the message thread, once per changed identifier
    Coallescated = 3     ///< later on the message thread, once per burst of changes
};

/** Common base of the value-tree listener helpers: the framework's value-tree
    listener and asynchronous updater, a lock for the subclass's pending list
    and the delivery mode.

    A queueing watcher takes its pending list out under the lock and calls
    back outside it, so a callback may change the watched tree, wait for a
    thread that does, set the watcher to another callback or destroy it: a
    delivery stops as soon as the watcher is destroyed or set anew.
*/
class Base : public juce::ValueTree::Listener,
             public juce::AsyncUpdater
{
public:
    Base();
    ~Base() override;

    AsyncMode getMode() const noexcept { return mode; }

protected:
    /** A weak handle on the watcher and on the callback it has now: stale once
        the watcher is destroyed or its callback is set anew. Message thread. */
    class Registration
    {
    public:
        explicit Registration (Base& watcher) : base (&watcher), generation (watcher.generation) {}

        /** The watcher while the registration still holds, else null. */
        Base* get() const noexcept
        {
            auto* b = base.get();
            return b != nullptr && b->generation == generation ? b : nullptr;
        }

        bool isCurrent() const noexcept { return get() != nullptr; }

    private:
        juce::WeakReference<Base> base;
        juce::uint32 generation;
    };

    /** Called by setCallback before anything else: deliveries and deferred
        registrations begun before belong to the old callback. */
    void startNewRegistration() noexcept { ++generation; }

    juce::CriticalSection lock;
    AsyncMode mode = AsyncMode::Unregistered;

private:
    juce::uint32 generation = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Base)
    JUCE_DECLARE_NON_COPYABLE (Base)
};

/** Calls a function when chosen properties of one value tree change: at once
    (Synchronously), once per changed property on the message thread
    (Asynchronously), or once per burst with the identifier "Coallescated" and
    a void value (Coallescated; the callback reads what it needs from the tree).

    Attach and destroy it on the message thread. Changes may come from any
    thread (the tree itself is not thread-safe: whoever changes it elsewhere
    keeps the message thread from reading it meanwhile, e.g. with a
    juce::MessageManagerLock, since a delivery reads the value it passes).
    The asynchronous callbacks run on the message thread without the lock
    held, in the order the identifiers were first queued, each with the value
    it last changed to (read on the thread that changed it: a delivery never
    reads the tree).
*/
class PropertyListener : public Base
{
public:
    using Callback = std::function<void (const juce::Identifier&, const juce::var&)>;

    PropertyListener() = default;
    ~PropertyListener() override;

    /** Watches the tree's properties with these identifiers (moving off a tree
        watched before) and sends the current values: at once in the
        synchronous mode, later on the message thread in the asynchronous
        ones. Message thread. */
    void setCallback (juce::ValueTree tree, const juce::Array<juce::Identifier>& ids,
                      AsyncMode newMode, const Callback& newCallback);

    /** Calls the stored callback (if any) with the identifier and value. */
    void invokeCallback (const juce::Identifier& id, const juce::var& value);

    /** The identifier that Coallescated mode delivers. */
    static const juce::Identifier& getCoallescatedId();

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id) override;
    void handleAsyncUpdate() override;

private:
    void sendMessageForAllProperties();

    Callback callback;
    juce::ValueTree watchedTree;
    juce::Array<juce::Identifier> watchedIds;
    juce::Array<juce::Identifier> pendingIds;
    juce::Array<juce::var> pendingValues; // beside pendingIds: each one's value as it last changed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertyListener)
};

//==============================================================================
/** Calls a function when chosen properties of a tree or of any tree below it
    change: at once with (changed tree, id) in the synchronous mode, or once
    per change (a pair that changed twice comes twice) on the message thread
    in the asynchronous mode. The coalesced mode delivers nothing. No initial
    notification. A delivery reads nothing of the trees. Threads as for
    PropertyListener.
*/
class RecursivePropertyListener : public Base
{
public:
    using Callback = std::function<void (juce::ValueTree, const juce::Identifier&)>;

    RecursivePropertyListener() = default;
    ~RecursivePropertyListener() override;

    /** Watches the tree and everything below it (moving off a tree watched
        before). Message thread. */
    void setCallback (juce::ValueTree tree, const juce::Array<juce::Identifier>& ids,
                      AsyncMode newMode, const Callback& newCallback);

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id) override;
    void handleAsyncUpdate() override;

private:
    juce::ValueTree watchedTree;
    Callback callback;
    juce::Array<juce::Identifier> watchedIds;
    std::vector<std::pair<juce::ValueTree, juce::Identifier>> pending;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecursivePropertyListener)
};

//==============================================================================
/** Calls a function with (child, true) when a child is added to a tree and
    (child, false) when one is removed; with allowCallbacksForChildEvents
    also for children of trees below it.

    - Synchronously: at once, on the changing thread;
    - Asynchronously: every change queued in order (a child added, removed
      and added again comes three times) and delivered on the message thread;
    - Coallescated: a burst of additions queues one entry for the watched
      tree itself, delivered as one "added" call for every child it has at
      delivery; a removal is queued as it is. Both trigger the update.

    Registering announces every current child as added: at once, queued, or
    (coalesced) as the single entry for the watched tree, which only waits
    for the next change to be delivered.

    Threads as for PropertyListener; only the coalesced delivery reads the
    watched tree (its children), so only its writers must keep the message
    thread out.
*/
class ChildListener : public Base
{
public:
    using Callback = std::function<void (juce::ValueTree, bool wasAdded)>;

    ChildListener() = default;
    ~ChildListener() override;

    /** Watches the tree (moving off a tree watched before). Message thread. */
    void setCallback (juce::ValueTree tree, AsyncMode newMode, const Callback& newCallback);

    /** Whether children added to or removed from trees below the watched one count. */
    bool allowCallbacksForChildEvents = false;

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void handleAsyncUpdate() override;

protected:
    /** Whether an event of a child of this parent counts. */
    virtual bool isWatchedParent (const juce::ValueTree& parent) const;

    juce::ValueTree watchedTree;

private:
    void sendAddMessageForAllChildren();

    Callback callback;
    std::vector<std::pair<juce::ValueTree, bool>> pending;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChildListener)
};

//==============================================================================
/** A ChildListener for the children of trees of one type anywhere below the
    watched tree. */
class RecursiveTypedChildListener : public ChildListener
{
public:
    RecursiveTypedChildListener() { allowCallbacksForChildEvents = true; }

    /** Only children of trees of this type count (empty at first: only trees
        of the empty type). */
    void setTypeToWatch (const juce::Identifier& newType) { parentType = newType; }

protected:
    bool isWatchedParent (const juce::ValueTree& parent) const override;

private:
    juce::Identifier parentType;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecursiveTypedChildListener)
};

//==============================================================================
/** Calls a function with a tree when it is taken out of its parent (in the
    recursive mode: when it, or any tree that contains it, is taken out of
    the tree's root). Synchronously at once on the changing thread, or
    asynchronously on the message thread. The callback may destroy the
    listener (its owner going with the tree).

    The registration is made on the message thread: at once when set there on
    a tree that has a parent (recursive: one below a root), otherwise later,
    once the tree may have been given its parent; a listener destroyed or set
    anew before then registers nothing.
*/
class RemoveListener : public Base
{
public:
    using Callback = std::function<void (juce::ValueTree removedTree)>;

    RemoveListener() = default;
    ~RemoveListener() override;

    void setCallback (juce::ValueTree tree, const Callback& newCallback, bool recursive = false,
                      AsyncMode newMode = AsyncMode::Synchronously);

    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void handleAsyncUpdate() override;

private:
    void registerNow (juce::ValueTree tree, const Callback& newCallback, bool recursive, AsyncMode newMode);

    juce::ValueTree watchedTree;
    juce::ValueTree observedAncestor;
    bool isRecursive = false;
    Callback callback;
    juce::ValueTree pendingRemoved;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoveListener)
};

//==============================================================================
/** Attached to a tree while its children are visited: a child added, removed
    or moved meanwhile is an error of the caller (asserted). */
class IterationProtector : public Base
{
public:
    explicit IterationProtector (juce::ValueTree t);
    ~IterationProtector() override;

    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void handleAsyncUpdate() override {}

private:
    juce::ValueTree tree;

    JUCE_DECLARE_NON_COPYABLE (IterationProtector)
};

//==============================================================================
/** Keeps chosen properties of two trees equal: a change of one of them on
    either tree is written to the other (with the undo manager), which does
    not come back. Listens to both trees for its lifetime. */
class PropertySyncer : public juce::ValueTree::Listener
{
public:
    PropertySyncer (juce::ValueTree first, juce::ValueTree second, const juce::Array<juce::Identifier>& ids,
                    juce::UndoManager* undoManager = nullptr);
    ~PropertySyncer() override;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id) override;

private:
    juce::Array<juce::Identifier> syncedIds;
    juce::UndoManager* undoManager;
    juce::ValueTree first, second;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertySyncer)
};

//==============================================================================
/** Calls the function for the tree, then depth-first for its children in
    order, until it returns true; returns whether it stopped the walk. An
    empty function throws std::bad_function_call. */
bool forEach (const juce::ValueTree& tree, const std::function<bool (juce::ValueTree&)>& function);

} // namespace valuetree
} // namespace orva
