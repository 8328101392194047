/*
 * Watches juce value trees and hands property changes, added or removed children, and the loss of
 * a tree to the callback of each listener. Setting a callback takes the listener off its old tree,
 * makes earlier registrations stale and drops what was queued before it listens to the new tree. A
 * change then either runs the callback at once, on the thread that made the change, or is queued
 * under the lock for handleAsyncUpdate(), which swaps the queue out and calls without holding the
 * lock. Delivery loops stop once a callback has set its listener anew or destroyed it. Beside the
 * listeners stand a debug check for loops over children, a two-way property mirror and a
 * depth-first tree walk.
 */
#include "engine/core/services/ValueTreeHelpers.h"

namespace orva
{
namespace valuetree
{

Base::Base()
{
    // Made here, so that a weak reference taken later on any thread only reads it.
    masterReference.getSharedPointer (this);
}

Base::~Base()
{
    masterReference.clear();
}

//==============================================================================
const juce::Identifier& PropertyListener::getCoallescatedId()
{
    // One shared id, made on the first call. It stands in the queue for "something changed" and is
    // compared against there, so it must not be the name of a watched property.
    static const juce::Identifier id ("Coallescated");
    return id;
}

PropertyListener::~PropertyListener()
{
    cancelPendingUpdate();
    // Off the tree before the queue is emptied below, so that a later change of the tree can't
    // fill it again.
    watchedTree.removeListener (this);

    const juce::ScopedLock sl (lock);
    callback = {};
    watchedIds.clear();
    pendingIds.clear();
    pendingValues.clear();
}

void PropertyListener::setCallback (juce::ValueTree tree, const juce::Array<juce::Identifier>& ids,
                                    AsyncMode newMode, const Callback& newCallback)
{
    // Done while watchedTree still refers to the old tree: juce keeps listeners per ValueTree
    // object, and assigning another tree to one that still has listeners would send them a
    // redirect call.
    watchedTree.removeListener (this);
    cancelPendingUpdate();
    // A delivery loop that is running further up the stack, because its callback called this
    // method, sees its registration go stale and stops instead of reporting ids of the old tree.
    startNewRegistration();

    {
        // Requests for the previous tree must not be answered from the new one.
        const juce::ScopedLock sl (lock);
        pendingIds.clear();
        pendingValues.clear();
        watchedTree = tree;
        watchedIds = ids;
        callback = newCallback;
        mode = newMode;
    }

    watchedTree.addListener (this);
    // Comes after addListener(), so that a change made in between is heard as well. It must stay
    // the last statement: in Synchronously mode the callback runs inside this call and may destroy
    // the listener.
    sendMessageForAllProperties();
}

void PropertyListener::sendMessageForAllProperties()
{
    switch (mode)
    {
        case AsyncMode::Synchronously:
        {
            // Copies: the callback may set this listener anew or destroy it.
            const Registration registration (*this);
            const auto cb = callback;
            const auto ids = watchedIds;
            const auto tree = watchedTree;

            for (const auto& id : ids)
            {
                // Tested before each id, not once: the previous call may have ended this
                // registration. An id the tree doesn't have is still reported, with a void value.
                if (! cb || ! registration.isCurrent())
                    break;

                cb (id, tree[id]);
            }

            break;
        }

        case AsyncMode::Asynchronously:
        {
            const juce::ScopedLock sl (lock);
            // pendingIds and pendingValues run in parallel, the value at an index belonging to the
            // id at that index. Watching a and b on a tree with only a = 1 gives the ids {a, b}
            // and the values {1, void}. What was queued before is replaced, since the present
            // values are newer.
            pendingIds = watchedIds;
            pendingValues.clearQuick();

            for (const auto& id : watchedIds)
                pendingValues.add (watchedTree[id]);

            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Coallescated:
        {
            const juce::ScopedLock sl (lock);
            pendingIds.clearQuick();
            pendingIds.add (getCoallescatedId());
            pendingValues.clearQuick();
            // An empty value for the marker id, to keep both arrays the same length.
            pendingValues.add ({});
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
    // A juce listener also hears of property changes in all trees below the one it was added to;
    // those are dropped here.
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
            // The value as it changed, read on the thread that changed it: the
            // delivery never reads the tree, which that thread may change meanwhile.
            if (const auto index = pendingIds.indexOf (id); index >= 0)
            {
                // Keeps one entry per id, at its first position. With {a, b} queued as {1, void},
                // setting a to 2 and then to 3 leaves {3, void}: the callback runs once for a,
                // with 3, and still before b.
                pendingValues.set (index, watchedTree[id]);
            }
            else
            {
                pendingIds.add (id);
                pendingValues.add (watchedTree[id]);
            }

            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Coallescated:
        {
            const juce::ScopedLock sl (lock);
            // Changing a, b and a again before the delivery leaves one entry, so the callback runs
            // once, with the marker id and a void value.
            if (! pendingIds.contains (getCoallescatedId()))
            {
                pendingIds.add (getCoallescatedId());
                pendingValues.add ({});
            }

            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Unregistered:
            break;
    }
}

void PropertyListener::handleAsyncUpdate()
{
    // Taken out under the lock and delivered outside it: a change made
    // meanwhile, also by a callback or by a thread it waits for, is queued
    // again and delivered by the update it posts.
    juce::Array<juce::Identifier> ids;
    juce::Array<juce::var> values;
    Callback cb;

    {
        const juce::ScopedLock sl (lock);
        ids.swapWith (pendingIds);
        values.swapWith (pendingValues);
        cb = callback;
    }

    const Registration registration (*this);

    for (int i = 0; i < ids.size(); ++i)
    {
        // Must come before mode is read below: the previous callback may have destroyed this
        // listener, and only the local copies are usable then.
        if (! cb || ! registration.isCurrent())
            return;

        // The last value queued for it; the coalesced id is no property.
        cb (ids.getReference (i), mode == AsyncMode::Coallescated ? juce::var() : values[i]);
    }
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

void RecursivePropertyListener::setCallback (juce::ValueTree tree, const juce::Array<juce::Identifier>& ids,
                                             AsyncMode newMode, const Callback& newCallback)
{
    watchedTree.removeListener (this);
    cancelPendingUpdate();
    startNewRegistration();

    {
        const juce::ScopedLock sl (lock);
        pending.clear();
        watchedTree = tree;
        watchedIds = ids;
        callback = newCallback;
        mode = newMode;
    }

    // Unlike the other property listener, this one reports no present values: the callback first
    // runs at the next change.
    watchedTree.addListener (this);
}

void RecursivePropertyListener::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id)
{
    // Passes the watched tree and anything below it, at any depth. With root > A > B and root
    // watched, a listed property changing on B passes because B is a child of root through A.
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
        // Changes are not merged, and the value isn't stored. Setting a property to 1 and then to
        // 2 before the delivery gives two calls, and a callback that reads the tree finds 2 both
        // times.
        pending.emplace_back (changedTree, id);
        triggerAsyncUpdate();
    }
}

void RecursivePropertyListener::handleAsyncUpdate()
{
    decltype (pending) changes;
    Callback cb;

    {
        const juce::ScopedLock sl (lock);
        changes.swap (pending);
        cb = callback;
    }

    const Registration registration (*this);

    for (auto& c : changes)
    {
        if (! cb || ! registration.isCurrent())
            return;

        cb (c.first, c.second);
    }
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
    startNewRegistration();

    {
        const juce::ScopedLock sl (lock);
        pending.clear();
        watchedTree = tree;
        mode = newMode;
        callback = newCallback;
    }

    watchedTree.addListener (this);
    // Last for the same reason as in PropertyListener: a synchronous callback may destroy this
    // listener during the call.
    sendAddMessageForAllChildren();
}

void ChildListener::sendAddMessageForAllChildren()
{
    switch (mode)
    {
        case AsyncMode::Synchronously:
        {
            const Registration registration (*this);
            const auto cb = callback;
            const auto tree = watchedTree;
            // The loop below walks the live child list, so the callback must not add, remove or
            // reorder direct children of this tree; debug builds assert on it.
            IterationProtector protector (tree);

            for (auto child : tree)
            {
                if (! cb || ! registration.isCurrent())
                    break;

                cb (child, true);
            }

            break;
        }

        case AsyncMode::Asynchronously:
        {
            const juce::ScopedLock sl (lock);
            pending.clear();

            for (const auto& child : watchedTree)
                pending.emplace_back (child, true);

            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Coallescated:
        {
            // Only queued: delivered with the update of the next change.
            const juce::ScopedLock sl (lock);
            pending.clear();
            // An entry holding the watched tree itself is a marker for "all its children";
            // handleAsyncUpdate() expands it. Entries with another tree name one child.
            pending.emplace_back (watchedTree, true);
            break;
        }

        case AsyncMode::Unregistered:
            break;
    }
}

// juce reports child changes from the whole subtree. Without allowCallbacksForChildEvents only
// direct children of the watched tree count; with it, children of any tree below it count too.
bool ChildListener::isWatchedParent (const juce::ValueTree& parent) const
{
    return parent == watchedTree || allowCallbacksForChildEvents;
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
            pending.emplace_back (child, true);
            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Coallescated:
        {
            // One entry for a burst of additions; one after a removal again,
            // so that a child removed and added back is reported as there.
            const juce::ScopedLock sl (lock);

            // Adding x and y, removing x and adding z leaves three entries: marker, x removed,
            // marker. Each marker is expanded to the children present at delivery, so y and z are
            // both reported as added twice; a callback in this mode has to accept repeats.
            if (pending.empty() || pending.back().first != watchedTree || ! pending.back().second)
                pending.emplace_back (watchedTree, true);

            triggerAsyncUpdate();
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

    if (mode == AsyncMode::Synchronously)
    {
        callback (child, false);
    }
    else if (mode != AsyncMode::Unregistered)
    {
        const juce::ScopedLock sl (lock);
        // Queued one by one even in Coallescated mode: a removed child is no longer among the
        // watched tree's children, so a marker could not name it.
        pending.emplace_back (child, false);
        triggerAsyncUpdate();
    }
}

void ChildListener::handleAsyncUpdate()
{
    decltype (pending) changes;
    Callback cb;

    {
        const juce::ScopedLock sl (lock);
        changes.swap (pending);
        cb = callback;
    }

    const Registration registration (*this);

    for (auto& c : changes)
    {
        if (! cb || ! registration.isCurrent())
            return;

        if (c.first != watchedTree)
        {
            cb (c.first, c.second);
            continue;
        }

        // The children it has now, taken before the first call: a callback
        // may change them (queueing that change) or wait for a thread that does.
        std::vector<juce::ValueTree> children;
        children.reserve ((size_t) watchedTree.getNumChildren());

        for (const auto& child : watchedTree)
            children.push_back (child);

        for (auto& child : children)
        {
            // Tested for each child, because any of these calls may end the registration; the
            // local vector stays valid even then.
            if (! registration.isCurrent())
                return;

            cb (child, c.second);
        }
    }
}

// Adds the parent's type to the base test, so both conditions must hold before an addition or
// removal is reported.
bool RecursiveTypedChildListener::isWatchedParent (const juce::ValueTree& parent) const
{
    return ChildListener::isWatchedParent (parent) && parent.getType() == parentType;
}

//==============================================================================
RemoveListener::~RemoveListener()
{
    cancelPendingUpdate();
    observedAncestor.removeListener (this);

    const juce::ScopedLock sl (lock);
    callback = {};
    pendingRemoved = {};
}

void RemoveListener::setCallback (juce::ValueTree tree, const Callback& newCallback, bool recursive, AsyncMode newMode)
{
    // From here until registerNow() runs, at once or later, the listener observes no tree and
    // reports no loss.
    observedAncestor.removeListener (this);
    cancelPendingUpdate();
    startNewRegistration();

    {
        const juce::ScopedLock sl (lock);
        pendingRemoved = {};
    }

    const auto ancestor = recursive ? tree.getRoot() : tree.getParent();
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    // A tree without a parent is its own root, so the recursive case needs the test against tree;
    // in the other case getParent() gives an invalid tree. Both go the delayed way below, as does
    // a call from another thread.
    if (mm != nullptr && mm->isThisTheMessageThread() && ancestor.isValid() && ancestor != tree)
    {
        registerNow (tree, newCallback, recursive, newMode);
        return;
    }

    // The tree may be given its parent before the message thread gets here.
    // A later setCallback, or the destructor, makes this step stale.
    juce::MessageManager::callAsync ([registration = Registration (*this), tree, newCallback, recursive, newMode]
    {
        // A stale registration gives null here, and the delayed step then does nothing.
        if (auto* l = static_cast<RemoveListener*> (registration.get()))
            l->registerNow (tree, newCallback, recursive, newMode);
    });
}

void RemoveListener::registerNow (juce::ValueTree tree, const Callback& newCallback, bool recursive, AsyncMode newMode)
{
    observedAncestor.removeListener (this);

    {
        const juce::ScopedLock sl (lock);
        isRecursive = recursive;
        mode = newMode;
        watchedTree = tree;
        // Looked up again, since the tree may have been given a parent after setCallback() was
        // called.
        observedAncestor = recursive ? tree.getRoot() : tree.getParent();
        callback = newCallback;
    }

    observedAncestor.addListener (this);
}

void RemoveListener::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    // With root > A > B and B watched recursively, removing A from root counts as a loss, because
    // B is still below the removed A. Without recursion only the removal of B from A counts.
    const bool lost = isRecursive ? (child == watchedTree || watchedTree.isAChildOf (child))
                                  : (parent == observedAncestor && child == watchedTree);

    if (! lost)
        return;

    if (mode == AsyncMode::Synchronously)
    {
        // A copy: the callback may destroy this listener (its owner goes with the tree).
        if (const auto cb = callback)
            cb (watchedTree);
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
    juce::ValueTree removed;
    Callback cb;

    {
        const juce::ScopedLock sl (lock);
        // Empties the slot, so one loss is delivered once. No member is used after the callback,
        // which is why no registration is tested here.
        removed = std::exchange (pendingRemoved, juce::ValueTree());
        cb = callback;
    }

    if (removed.isValid() && cb)
        cb (removed);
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
    // Changes further down the subtree arrive here too and are allowed: only the tree's own child
    // list is being walked. jassert is active in debug builds only, hence ignoreUnused() for the
    // others.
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
    // Nothing is copied here: values that already differ stay different until one of them changes.
    first.addListener (this);
    second.addListener (this);
}

PropertySyncer::~PropertySyncer()
{
    first.removeListener (this);
    second.removeListener (this);
}

// Copies the new value to the other tree while leaving this listener out of the notification, so
// the copy doesn't come back as another change. Other listeners of that tree still hear of it.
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

    // The function takes a non-const reference; this copy refers to the same underlying tree, so
    // edits made through it are real.
    auto t = tree;

    if (function (t))
        return true;

    // Parents come before their children: root with A (holding a1) and B is visited as root, A,
    // a1, B. If the function returns true for A, then a1 and B are skipped and true passes up
    // through all levels. The function must not change the child list of a tree being walked.
    for (const auto& child : tree)
        if (forEach (child, function))
            return true;

    return false;
}

} // namespace valuetree
} // namespace orva
