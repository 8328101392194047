/*
 * Delivers changes in JUCE value trees to callbacks, at once or later on the message thread.
 * Setting a callback detaches the listener, swaps its state under the lock and attaches it to the
 * new tree or its ancestor. JUCE also reports changes from the whole subtree, so handlers filter
 * by tree, parent or identifier first. In Asynchronously mode they then store an entry under the
 * lock, and handleAsyncUpdate takes the entries out and delivers them. PropertySyncer mirrors
 * properties between two trees without a callback, and forEach searches a tree.
 */
#include "ov_core/services/ValueTreeHelpers.h"

namespace orva
{
namespace valuetree
{

const juce::Identifier& PropertyListener::getCoallescatedId()
{
    static const juce::Identifier id ("Coallescated");
    return id;
}

PropertyListener::~PropertyListener()
{
    cancelPendingUpdate();
    watchedTree.removeListener (this);

    const juce::ScopedLock sl (lock);
    callback = {};
    watchedIds.clear();
    pendingIds.clear();
}

void PropertyListener::setCallback (juce::ValueTree tree, const juce::Array<juce::Identifier>& ids,
                                    AsyncMode newMode, const Callback& newCallback)
{
    // The listener is registered with this ValueTree handle, so it must come off before the handle
    // is pointed at another tree.
    watchedTree.removeListener (this);
    cancelPendingUpdate();

    {
        // Requests for the previous tree must not be answered from the new one.
        const juce::ScopedLock sl (lock);
        pendingIds.clear();
        watchedTree = tree;
        watchedIds = ids;
        callback = newCallback;
        mode = newMode;
    }

    watchedTree.addListener (this);

    switch (mode)
    {
        case AsyncMode::Synchronously:
            // Runs before setCallback returns and without the lock; a property the tree lacks
            // arrives as a void value.
            for (const auto& id : watchedIds)
                invokeCallback (id, watchedTree[id]);
            break;

        case AsyncMode::Asynchronously:
        {
            const juce::ScopedLock sl (lock);
            pendingIds = watchedIds;
            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Coallescated:
        {
            const juce::ScopedLock sl (lock);
            // One marker stands for the whole set: with three watched identifiers the callback
            // runs once, not three times.
            pendingIds.clearQuick();
            pendingIds.add (getCoallescatedId());
            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Unregistered:
            break;
    }
}

void PropertyListener::invokeCallback (const juce::Identifier& id, const juce::var& value)
{
    if (callback)
        callback (id, value);
}

void PropertyListener::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id)
{
    // Comparing handles tests for the same underlying node, so a child's property with a watched
    // name is ignored.
    if (changedTree != watchedTree || ! watchedIds.contains (id))
        return;

    switch (mode)
    {
        case AsyncMode::Synchronously:
            invokeCallback (id, watchedTree[id]);
            break;

        case AsyncMode::Asynchronously:
        {
            const juce::ScopedLock sl (lock);
            // Values are read at delivery, not here: setting one property to 1, 2 and 3 before the
            // update leaves one entry and delivers only 3.
            pendingIds.addIfNotAlreadyThere (id);
            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Coallescated:
        {
            const juce::ScopedLock sl (lock);
            pendingIds.addIfNotAlreadyThere (getCoallescatedId());
            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Unregistered:
            break;
    }
}

void PropertyListener::handleAsyncUpdate()
{
    // The lock is re-entrant, so a callback may change a watched property on this thread and queue
    // it again.
    const juce::ScopedLock sl (lock);

    // Taken out first: a change made by a callback is queued again and
    // delivered by the update it posts, not lost with this batch.
    juce::Array<juce::Identifier> ids;
    ids.swapWith (pendingIds);

    for (const auto& id : ids)
        invokeCallback (id, watchedTree[id]);
}

//==============================================================================
RecursivePropertyListener::~RecursivePropertyListener()
{
    cancelPendingUpdate();
    watchedTree.removeListener (this);

    const juce::ScopedLock sl (lock);
    callback = {};
    pending.clear();
}

// Unlike PropertyListener, attaching sends nothing: the callback first runs when a watched
// property changes.
void RecursivePropertyListener::setCallback (juce::ValueTree tree, const juce::Array<juce::Identifier>& ids,
                                             AsyncMode newMode, const Callback& newCallback)
{
    watchedTree.removeListener (this);
    cancelPendingUpdate();

    {
        const juce::ScopedLock sl (lock);
        pending.clear();
        watchedTree = tree;
        watchedIds = ids;
        callback = newCallback;
        mode = newMode;
    }

    watchedTree.addListener (this);
}

void RecursivePropertyListener::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id)
{
    // Accepts the watched tree and every level below it: watching A in A > B > C, a change on C
    // passes.
    if (! watchedIds.contains (id) || (changedTree != watchedTree && ! changedTree.isAChildOf (watchedTree)))
        return;

    if (mode == AsyncMode::Synchronously)
    {
        if (callback)
            callback (changedTree, id);
    }
    else if (mode == AsyncMode::Asynchronously)
    {
        const juce::ScopedLock sl (lock);
        // Changes are not merged: two changes of one property give two callbacks, in order. The
        // entry holds a handle that keeps the node alive but no value, so both calls read the
        // latest one.
        pending.emplace_back (changedTree, id);
        triggerAsyncUpdate();
    }
}

void RecursivePropertyListener::handleAsyncUpdate()
{
    const juce::ScopedLock sl (lock);

    decltype (pending) changes;
    changes.swap (pending);

    for (auto& c : changes)
        if (callback)
            callback (c.first, c.second);
}

//==============================================================================
ChildListener::~ChildListener()
{
    cancelPendingUpdate();
    watchedTree.removeListener (this);

    const juce::ScopedLock sl (lock);
    callback = {};
    pending.clear();
}

void ChildListener::setCallback (juce::ValueTree tree, AsyncMode newMode, const Callback& newCallback)
{
    watchedTree.removeListener (this);
    cancelPendingUpdate();

    {
        const juce::ScopedLock sl (lock);
        watchedTree = tree;
        mode = newMode;
        callback = newCallback;
    }

    watchedTree.addListener (this);
    // Reports the existing children as added, so the callback learns the starting state too. It
    // reads the tree, mode and callback, so it must come after all three are set.
    sendAddMessageForAllChildren();
}

void ChildListener::sendAddMessageForAllChildren()
{
    switch (mode)
    {
        case AsyncMode::Synchronously:
        {
            // The child list is walked live, so the callback must not add, remove or reorder
            // children of the watched tree; the protector asserts if it does.
            IterationProtector protector (watchedTree);

            for (auto child : watchedTree)
                if (callback)
                    callback (child, true);

            break;
        }

        case AsyncMode::Asynchronously:
        {
            const juce::ScopedLock sl (lock);
            pending.clear();

            for (const auto& child : watchedTree)
                queue (child, true);

            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Coallescated:
        {
            const juce::ScopedLock sl (lock);
            pending.clear();
            pending.emplace_back (watchedTree, true);
            break;
        }

        case AsyncMode::Unregistered:
            break;
    }
}

// With allowCallbacksForChildEvents set, a parent at any depth counts, since the listener hears
// only the watched subtree; otherwise only direct children of the watched tree are reported.
bool ChildListener::isWatchedParent (const juce::ValueTree& parent) const
{
    return parent == watchedTree || allowCallbacksForChildEvents;
}

// Takes no lock itself, so the caller must hold it. Tree and flag are compared together: adding a
// child twice gives one entry, an add and then a remove give two, in that order.
void ChildListener::queue (const juce::ValueTree& tree, bool wasAdded)
{
    for (const auto& p : pending)
        if (p.first == tree && p.second == wasAdded)
            return;

    pending.emplace_back (tree, wasAdded);
}

void ChildListener::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (! callback || ! isWatchedParent (parent))
        return;

    switch (mode)
    {
        case AsyncMode::Synchronously:
            callback (child, true);
            break;

        case AsyncMode::Asynchronously:
        {
            const juce::ScopedLock sl (lock);
            queue (child, true);
            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Coallescated:
        {
            const juce::ScopedLock sl (lock);
            queue (watchedTree, true);
            break;
        }

        case AsyncMode::Unregistered:
            break;
    }
}

void ChildListener::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (! callback || ! isWatchedParent (parent))
        return;

    // Both deferred modes queue the removed child itself, because walking the watched tree can no
    // longer find it. The stored handle keeps its data alive until delivery.
    if (mode == AsyncMode::Synchronously)
    {
        callback (child, false);
    }
    else if (mode != AsyncMode::Unregistered)
    {
        const juce::ScopedLock sl (lock);
        queue (child, false);
        triggerAsyncUpdate();
    }
}

void ChildListener::handleAsyncUpdate()
{
    const juce::ScopedLock sl (lock);

    decltype (pending) changes;
    changes.swap (pending);

    for (auto& c : changes)
    {
        if (! callback)
            break;

        // An entry holding the watched tree stands for all its children: with three of them the
        // callback runs three times, over the list as it is now, not as it was when queued.
        if (c.first == watchedTree)
        {
            IterationProtector protector (watchedTree);

            for (auto child : watchedTree)
                callback (child, c.second);
        }
        else
        {
            callback (c.first, c.second);
        }
    }
}

// The type tested is that of the parent that gained or lost a child, not the type of the child.
bool RecursiveTypedChildListener::isWatchedParent (const juce::ValueTree& parent) const
{
    return ChildListener::isWatchedParent (parent) && parent.getType().toString() == typeToWatch;
}

//==============================================================================
RemoveListener::~RemoveListener()
{
    // Cleared first, so that a registration still waiting in the message queue finds no object and
    // does nothing.
    masterReference.clear();
    cancelPendingUpdate();
    observedAncestor.removeListener (this);

    const juce::ScopedLock sl (lock);
    callback = {};
    pendingRemoved = {};
}

void RemoveListener::setCallback (juce::ValueTree tree, const Callback& newCallback, bool recursive, AsyncMode newMode)
{
    observedAncestor.removeListener (this);
    cancelPendingUpdate();

    // Removals are announced on the parent and above, so the listener goes on an ancestor, not on
    // the tree. Without a parent this gives an invalid tree, or the tree itself in the recursive
    // case; the test below defers both.
    const auto ancestor = recursive ? tree.getRoot() : tree.getParent();
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm != nullptr && mm->isThisTheMessageThread() && ancestor.isValid() && ancestor != tree)
    {
        registerNow (tree, newCallback, recursive, newMode);
        return;
    }

    // The tree may be given its parent before the message thread gets here.
    juce::WeakReference<RemoveListener> self (this);

    juce::MessageManager::callAsync ([self, tree, newCallback, recursive, newMode]
    {
        if (auto* l = self.get())
            l->registerNow (tree, newCallback, recursive, newMode);
    });
}

void RemoveListener::registerNow (juce::ValueTree tree, const Callback& newCallback, bool recursive, AsyncMode newMode)
{
    // Several registrations may have been posted; each one detaches what the one before it
    // attached, so the last wins.
    observedAncestor.removeListener (this);

    {
        const juce::ScopedLock sl (lock);
        isRecursive = recursive;
        mode = newMode;
        watchedTree = tree;
        observedAncestor = recursive ? tree.getRoot() : tree.getParent();
        callback = newCallback;
    }

    observedAncestor.addListener (this);
}

void RemoveListener::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    // In A > B > C with C watched, removing B from A counts as a loss only in the recursive case:
    // C still hangs below B, the removed child. Otherwise C itself must leave its direct parent.
    const bool lost = isRecursive ? (child == watchedTree || watchedTree.isAChildOf (child))
                                  : (parent == observedAncestor && child == watchedTree);

    if (! lost)
        return;

    if (mode == AsyncMode::Synchronously)
    {
        if (callback)
            callback (watchedTree);
    }
    else if (mode != AsyncMode::Unregistered)
    {
        const juce::ScopedLock sl (lock);
        pendingRemoved = watchedTree;
        triggerAsyncUpdate();
    }
}

void RemoveListener::handleAsyncUpdate()
{
    const juce::ScopedLock sl (lock);
    auto removed = std::exchange (pendingRemoved, juce::ValueTree());

    if (removed.isValid() && callback)
        callback (removed);
}

//==============================================================================
IterationProtector::IterationProtector (juce::ValueTree t)
    : tree (t)
{
    tree.addListener (this);
}

IterationProtector::~IterationProtector()
{
    tree.removeListener (this);
}

void IterationProtector::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    // Only the guarded tree's own child list matters to the walk, so changes deeper down pass. In
    // a normal release build jassert does nothing and the change goes unreported.
    jassert (parent != tree);
    juce::ignoreUnused (parent);
}

void IterationProtector::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    jassert (parent != tree);
    juce::ignoreUnused (parent);
}

void IterationProtector::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    jassert (parent != tree);
    juce::ignoreUnused (parent);
}

//==============================================================================
PropertySyncer::PropertySyncer (juce::ValueTree a, juce::ValueTree b, const juce::Array<juce::Identifier>& ids,
                                juce::UndoManager* um)
    : syncedIds (ids), undoManager (um), first (a), second (b)
{
    // Only changes made from now on are copied; values that differ already stay different until
    // one side changes.
    first.addListener (this);
    second.addListener (this);
}

PropertySyncer::~PropertySyncer()
{
    first.removeListener (this);
    second.removeListener (this);
}

// Each write leaves this listener out of the notification. Otherwise the copy would call back here
// and be written to the tree it came from. Other listeners still hear it.
void PropertySyncer::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id)
{
    if (! syncedIds.contains (id))
        return;

    // Changes of trees below the two reach this listener too.
    if (changedTree == first)
        second.setPropertyExcludingListener (this, id, changedTree[id], undoManager);
    else if (changedTree == second)
        first.setPropertyExcludingListener (this, id, changedTree[id], undoManager);
}

//==============================================================================
bool forEach (const juce::ValueTree& tree, const std::function<bool (juce::ValueTree&)>& function)
{
    if (! function)
        throw std::bad_function_call();

    auto t = tree;

    // Visits a parent before its children and stops at the first true: for A(B(C), D) the order is
    // A, B, C, D, and true at C skips D. The function may alter the children of t, which are read
    // afterwards, but not the list t belongs to, which the caller is still walking.
    if (function (t))
        return true;

    for (const auto& child : tree)
        if (forEach (child, function))
            return true;

    return false;
}

} // namespace valuetree
} // namespace orva
