/*
 * Turns structural changes in a value tree into calls to one weakly held listener. Tree callbacks
 * meet in notifyListener(), which calls out at once, or only sets a pending flag while a
 * ScopedDelayer is open. The last scope to close sends the pending call.
 */
#include "engine/scripting/content/ValueTreeUpdateWatcher.h"

namespace orva {

ValueTreeUpdateWatcher::ValueTreeUpdateWatcher (juce::ValueTree treeToWatch, Listener* l)
    : tree (treeToWatch),
      listener (l)
{
    // JUCE ties a listener to this particular ValueTree object, not to the shared data, so
    // registration and removal both go through the member.
    tree.addListener (this);
}

ValueTreeUpdateWatcher::~ValueTreeUpdateWatcher()
{
    tree.removeListener (this);
    // Scopes still open now see a null watcher.
    masterReference.clear();
}

void ValueTreeUpdateWatcher::notifyListener()
{
    if (numOpenScopes > 0)
    {
        pending = true;
        return;
    }

    if (notifying)
        return;

    notifying = true;

    if (auto* l = listener.get())
        l->treeStructureChanged();

    notifying = false;
}

void ValueTreeUpdateWatcher::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    static const juce::Identifier idProperty ("id");
    static const juce::Identifier parentComponent ("parentComponent");

    if ((property == idProperty || property == parentComponent) && ! notifying)
        notifyListener();
}

//==============================================================================
ValueTreeUpdateWatcher::ScopedDelayer::ScopedDelayer (ValueTreeUpdateWatcher* w)
    : watcher (w)
{
    if (w != nullptr)
        ++w->numOpenScopes;
}

ValueTreeUpdateWatcher::ScopedDelayer::~ScopedDelayer()
{
    auto* w = watcher.get();

    if (w == nullptr)
        return;

    // With two nested scopes the count goes 2 to 1, which stays silent, then 1 to 0, which
    // notifies if a change is pending.
    if (--w->numOpenScopes > 0 || ! w->pending)
        return;

    // One notification per outermost scope: later scopes without changes stay quiet.
    w->pending = false;
    w->notifyListener();
}

} // namespace orva
