/*
 * Changes a small content tree and counts how often a ValueTreeUpdateWatcher calls its listener.
 * WatchedContent builds the tree before it attaches the watcher, so counting starts at 0 with the
 * tree complete. Outside a ScopedDelayer a relevant change is reported at once; inside one it
 * stays pending until the outermost scope ends. The last two tests cover a listener that changes
 * the tree itself, and watchers or listeners deleted before a notification reaches them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/scripting/content/ValueTreeUpdateWatcher.h"

using namespace orva;

namespace {

struct CountingListener : ValueTreeUpdateWatcher::Listener
{
    void treeStructureChanged() override
    {
        // Counted before the reaction runs, so the reaction already sees the number of the current
        // notification.
        ++count;

        if (reaction)
            reaction();
    }

    int count = 0;
    // Stays empty in tests that only count. Calling an empty std::function throws, which is why it
    // is tested first.
    std::function<void()> reaction;
};

juce::ValueTree component (const juce::String& id)
{
    juce::ValueTree c ("Component");
    c.setProperty ("id", id, nullptr);
    return c;
}

/** A content tree with one panel that holds one knob. */
struct WatchedContent
{
    // Appending doesn't copy: panel and knob remain handles to the nodes inside the returned tree.
    // The tests can therefore change a node deep in the tree through these members.
    static juce::ValueTree build (juce::ValueTree& panel, juce::ValueTree& knob)
    {
        juce::ValueTree r ("ContentProperties");
        panel.appendChild (knob, nullptr);
        r.appendChild (panel, nullptr);
        return r;
    }

    // The order of these members matters. build() needs panel and knob to exist, and the watcher
    // needs root and listener. On destruction the order is reversed, so the watcher goes first.
    juce::ValueTree panel = component ("Panel");
    juce::ValueTree knob = component ("Knob");
    juce::ValueTree root = build (panel, knob);
    CountingListener listener;
    ValueTreeUpdateWatcher watcher { root, &listener };
};

} // namespace

TEST (ValueTreeUpdateWatcher, StructureChangesNotifyAndOtherPropertiesDoNot)
{
    struct Case
    {
        const char* what;
        std::function<void (WatchedContent&)> change;
        int expected;
    };

    // The reordering case expects 2 because its append and its move each notify. Setting "id" to
    // the value it already has expects 0, as juce sends no change message for an equal value.
    const Case cases[] = {
        { "child added", [] (WatchedContent& c) { c.root.appendChild (component ("New"), nullptr); }, 1 },
        { "grandchild added", [] (WatchedContent& c) { c.panel.appendChild (component ("New"), nullptr); }, 1 },
        { "child removed", [] (WatchedContent& c) { c.panel.removeChild (c.knob, nullptr); }, 1 },
        { "children reordered", [] (WatchedContent& c) { c.root.appendChild (component ("B"), nullptr); c.root.moveChild (1, 0, nullptr); }, 2 },
        { "id changed", [] (WatchedContent& c) { c.knob.setProperty ("id", "Renamed", nullptr); }, 1 },
        { "parentComponent changed", [] (WatchedContent& c) { c.knob.setProperty ("parentComponent", "Other", nullptr); }, 1 },
        { "tooltip changed", [] (WatchedContent& c) { c.knob.setProperty ("tooltip", "Turn me", nullptr); }, 0 },
        { "same id again", [] (WatchedContent& c) { c.knob.setProperty ("id", "Knob", nullptr); }, 0 },
    };

    for (const auto& c : cases)
    {
        // A fresh tree and listener for each case, so no count or change is carried over to the
        // next one.
        WatchedContent content;
        c.change (content);
        EXPECT_EQ (content.listener.count, c.expected) << c.what;
    }
}

TEST (ValueTreeUpdateWatcher, AScopeGivesOneNotificationAtItsEnd)
{
    WatchedContent c;

    {
        ValueTreeUpdateWatcher::ScopedDelayer scope (&c.watcher);

        for (auto id : { "A", "B", "C" })
            c.root.appendChild (component (id), nullptr);

        EXPECT_EQ (c.listener.count, 0);
        // The three changes are remembered as one pending notification, which is sent when the
        // scope closes.
        EXPECT_TRUE (c.watcher.isNotificationPending());
    }

    EXPECT_EQ (c.listener.count, 1);

    // A later scope without changes notifies nothing.
    {
        ValueTreeUpdateWatcher::ScopedDelayer scope (&c.watcher);
    }

    EXPECT_EQ (c.listener.count, 1);

    // Nested scopes: one notification when the outermost one ends.
    {
        ValueTreeUpdateWatcher::ScopedDelayer outer (&c.watcher);

        {
            ValueTreeUpdateWatcher::ScopedDelayer inner (&c.watcher);
            c.knob.setProperty ("id", "Renamed", nullptr);
        }

        // The inner scope has ended with a change pending, yet the count is still the 1 from
        // before: only the outermost scope delivers.
        EXPECT_EQ (c.listener.count, 1);
        c.root.appendChild (component ("D"), nullptr);
    }

    // The rename in the inner scope and the append in the outer one together add a single
    // notification, from 1 to 2.
    EXPECT_EQ (c.listener.count, 2);

    // Outside a scope every change notifies at once again.
    c.root.removeChild (0, nullptr);
    // The removal adds exactly one to the 2 from before, with no scope needed to deliver it.
    EXPECT_EQ (c.listener.count, 3);
}

TEST (ValueTreeUpdateWatcher, ChangesMadeByTheListenerAreNotReportedBack)
{
    WatchedContent c;
    // Both lines are changes that would notify if a test made them. If the watcher reported them
    // back, each notification would cause the next and the calls would never end. The count in the
    // id makes it a new value each time, so the property change is a real one.
    c.listener.reaction = [&]
    {
        c.root.appendChild (component ("Added by listener"), nullptr);
        c.knob.setProperty ("id", "Renamed by listener " + juce::String (c.listener.count), nullptr);
    };

    c.panel.setProperty ("id", "Renamed", nullptr);
    EXPECT_EQ (c.listener.count, 1);
    // The panel and the child added by the listener: this proves that the reaction did run and
    // that its change was kept, just not reported.
    EXPECT_EQ (c.root.getNumChildren(), 2);

    // Also for the notification at the end of a scope.
    {
        ValueTreeUpdateWatcher::ScopedDelayer scope (&c.watcher);
        c.root.appendChild (component ("X"), nullptr);
    }

    EXPECT_EQ (c.listener.count, 2);
    // The changes made during the notification must not be left pending either, or a later scope
    // would report them.
    EXPECT_FALSE (c.watcher.isNotificationPending());
}

TEST (ValueTreeUpdateWatcher, GoneWatchersAndListenersAreSkipped)
{
    juce::ValueTree root ("ContentProperties");
    auto listener = std::make_unique<CountingListener>();
    // The watcher gets a plain pointer, while the test keeps ownership and can delete either side
    // first.
    auto watcher = std::make_unique<ValueTreeUpdateWatcher> (root, listener.get());

    {
        ValueTreeUpdateWatcher::ScopedDelayer scope (watcher.get());
        root.appendChild (component ("A"), nullptr);
        // Deletes the watcher while the scope still refers to it and a change is pending. The
        // scope's end must notice this instead of reaching into the deleted object.
        watcher = nullptr;   // the scope ends without effect
    }

    EXPECT_EQ (listener->count, 0);
    root.appendChild (component ("B"), nullptr);   // nobody listens any more
    EXPECT_EQ (listener->count, 0);

    // A scope without a watcher is allowed, so callers needn't test for null; its destructor runs
    // at the end of this test.
    ValueTreeUpdateWatcher::ScopedDelayer noWatcher (nullptr);

    ValueTreeUpdateWatcher orphan (root, listener.get());
    listener = nullptr;
    root.appendChild (component ("C"), nullptr);   // the listener is gone: nothing to call
    // With no listener left, the change is dropped and not kept for later.
    EXPECT_FALSE (orphan.isNotificationPending());
}
