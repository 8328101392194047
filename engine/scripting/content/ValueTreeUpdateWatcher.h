#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orva {

/** Watches the property tree of an interface's components and tells one
    listener when their structure changes: a child added, removed or moved
    anywhere below the tree, or an "id" or "parentComponent" property changed.
    Other property changes are ignored.

    A ScopedDelayer holds the notifications back while an interface is
    rebuilt; when the outermost open scope ends, one notification covers
    everything that changed in it.

    No lock: use it on the thread that changes the tree.
*/
class ValueTreeUpdateWatcher : private juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }

        /** The structure of the watched components changed. */
        virtual void treeStructureChanged() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Holds the watcher's notifications back for its lifetime. Scopes may
        nest; a scope that outlives its watcher ends without effect. */
    class ScopedDelayer
    {
    public:
        explicit ScopedDelayer (ValueTreeUpdateWatcher* watcher);
        ~ScopedDelayer();

    private:
        juce::WeakReference<ValueTreeUpdateWatcher> watcher;

        JUCE_DECLARE_NON_COPYABLE (ScopedDelayer)
    };

    /** Listens to the tree from now on; the listener is held weakly. */
    ValueTreeUpdateWatcher (juce::ValueTree treeToWatch, Listener* listener);
    ~ValueTreeUpdateWatcher() override;

    /** Calls the listener, or marks the change pending while a scope is open.
        A change made by the listener while it is being called is not
        reported back to it. */
    void notifyListener();

    bool isDelayed() const noexcept { return numOpenScopes > 0; }
    bool isNotificationPending() const noexcept { return pending; }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { notifyListener(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { notifyListener(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { notifyListener(); }
    void valueTreeParentChanged (juce::ValueTree&) override {}

    juce::ValueTree tree;
    juce::WeakReference<Listener> listener;
    int numOpenScopes = 0;
    bool pending = false;
    bool notifying = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ValueTreeUpdateWatcher)
    JUCE_DECLARE_NON_COPYABLE (ValueTreeUpdateWatcher)
};

} // namespace orva
