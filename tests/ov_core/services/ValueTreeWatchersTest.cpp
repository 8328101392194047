/*
 * Checks the value-tree listeners for children, properties at any depth and removal, along with
 * the syncer that keeps two trees equal and the forEach() walk. Callbacks write short strings into
 * a list, so that one comparison covers both what was reported and in which order. Where a
 * listener works in several modes, a test runs the same steps for each and uses pump() to let
 * deferred calls arrive. Lists are emptied between steps, so each check covers only what happened
 * since the last one.
 */
#include "tests/MessageLoop.h"
#include "ov_core/services/ValueTreeHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace orva
{
namespace
{

using test::pump;
using valuetree::AsyncMode;

// Builds a tree one level deep; the children are empty and keep the order of the list, which tests
// rely on when they use an index.
juce::ValueTree withChildren (const char* type, std::initializer_list<const char*> children)
{
    juce::ValueTree t (type);

    for (auto* c : children)
        t.appendChild (juce::ValueTree (c), nullptr);

    return t;
}

using Events = std::vector<juce::String>;

/** "+Type" for an added child, "-Type" for a removed one. */
struct ChildRecorder
{
    // The callback keeps a pointer to this recorder, so the recorder has to outlive the listener.
    // The tests declare it first for that reason to hold.
    valuetree::ChildListener::Callback callback()
    {
        return [this] (juce::ValueTree child, bool added)
        {
            events.push_back ((added ? "+" : "-") + child.getType().toString());
        };
    }

    // Hands over the events and leaves the list empty, so the next check starts from nothing.
    // Tests also call it just to drop the initial notifications.
    Events take() { return std::exchange (events, {}); }

    Events events;
};

// Per mode: what registering on [A, B, C] reports before and after the
// message thread runs, and what adding D then removing A reports.
TEST (ChildListener, ModesAndInitialNotification)
{
    const struct
    {
        AsyncMode mode;
        // The coalesced row has no history to replay: A was there at registration but has gone by
        // delivery, so it appears only as removed, after the children that remain.
        Events atRegistration, afterPump, afterAddAndRemove;
    } cases[] = {
        { AsyncMode::Synchronously, { "+A", "+B", "+C" }, {}, { "+D", "-A" } },
        { AsyncMode::Asynchronously, {}, { "+A", "+B", "+C" }, { "+D", "-A" } },
        // Nothing until a later change triggers: then every current child once.
        { AsyncMode::Coallescated, {}, {}, { "+B", "+C", "+D", "-A" } },
        { AsyncMode::Unregistered, {}, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.mode);
        auto tree = withChildren ("Root", { "A", "B", "C" });
        ChildRecorder r;
        valuetree::ChildListener l;
        l.setCallback (tree, c.mode, r.callback());

        EXPECT_EQ (r.take(), c.atRegistration);
        pump (60);
        EXPECT_EQ (r.take(), c.afterPump);

        tree.appendChild (juce::ValueTree ("D"), nullptr);
        // D was appended at the end, so index 0 is still A.
        tree.removeChild (0, nullptr);
        pump (60);
        EXPECT_EQ (r.take(), c.afterAddAndRemove);
    }
}

TEST (ChildListener, ChildrenOfChildrenCountOnlyWhenAllowed)
{
    for (bool allow : { false, true })
    {
        SCOPED_TRACE (allow);
        auto tree = withChildren ("Root", { "A" });
        ChildRecorder r;
        valuetree::ChildListener l;
        // Set before setCallback(), so it is in force from the first notification on.
        l.allowCallbacksForChildEvents = allow;
        l.setCallback (tree, AsyncMode::Synchronously, r.callback());
        r.take();

        tree.getChild (0).appendChild (juce::ValueTree ("Grandchild"), nullptr);
        EXPECT_EQ (r.take(), allow ? Events { "+Grandchild" } : Events {});
    }

    // The typed listener: children of trees of one type, at any depth.
    auto tree = withChildren ("Root", { "List", "Other" });
    ChildRecorder r;
    valuetree::RecursiveTypedChildListener typed;
    typed.setTypeToWatch ("List");
    typed.setCallback (tree, AsyncMode::Synchronously, r.callback());
    r.take();

    tree.getChild (0).appendChild (juce::ValueTree ("Item"), nullptr);
    // The type of the parent decides, not that of the new child: Item is under a List and counts,
    // Ignored is under Other and doesn't.
    tree.getChild (1).appendChild (juce::ValueTree ("Ignored"), nullptr);
    auto nested = juce::ValueTree ("List");
    // The nested List is itself a child of Other, so adding it isn't reported, but Deep inside it
    // is.
    tree.getChild (1).appendChild (nested, nullptr);
    nested.appendChild (juce::ValueTree ("Deep"), nullptr);
    EXPECT_EQ (r.take(), (Events { "+Item", "+Deep" }));
}

TEST (PropertyListener, SynchronousInitialValueOfAMissingProperty)
{
    juce::ValueTree tree ("Node");
    std::vector<juce::var> values;
    valuetree::PropertyListener l;
    l.setCallback (tree, { juce::Identifier ("missing") }, AsyncMode::Synchronously,
                   [&] (const juce::Identifier&, const juce::var& v) { values.push_back (v); });

    // A missing property still gives one initial call; the void value is how the callback can tell
    // that it is missing.
    ASSERT_EQ (values.size(), 1u);
    EXPECT_TRUE (values[0].isVoid());
}

TEST (RecursivePropertyListener, ChangesAnywhereBelowTheTree)
{
    for (auto mode : { AsyncMode::Synchronously, AsyncMode::Asynchronously })
    {
        SCOPED_TRACE ((int) mode);
        auto tree = withChildren ("Root", { "A" });
        auto child = tree.getChild (0);
        Events events;
        valuetree::RecursivePropertyListener l;
        l.setCallback (tree, { juce::Identifier ("x") }, mode, [&] (juce::ValueTree t, const juce::Identifier& id)
        {
            // The changes are made on a worker thread, so a synchronous call must be off the
            // message thread and a deferred one on it.
            EXPECT_EQ (mode == AsyncMode::Asynchronously, test::isMessageThread());
            events.push_back (t.getType().toString() + "." + id.toString());
        });

        EXPECT_TRUE (events.empty()) << "no initial notification";

        std::thread ([&]
        {
            child.setProperty ("x", 1, nullptr);
            child.setProperty ("x", 2, nullptr);
            tree.setProperty ("x", 3, nullptr);
            // y is not in the watched list and must leave no entry.
            tree.setProperty ("y", 4, nullptr);
        }).join();

        pump (60);
        // A pair that changed twice is delivered twice.
        EXPECT_EQ (events, (Events { "A.x", "A.x", "Root.x" }));
    }
}

TEST (RemoveListener, RemovalFromTheParentOrAnyAncestor)
{
    // The last column tells whether the listener fires when the parent is taken out with the
    // watched tree still inside. Only the recursive listener follows ancestors.
    const struct { bool recursive; AsyncMode mode; bool firesForParentRemoval; } cases[] = {
        { false, AsyncMode::Synchronously, false },
        { true, AsyncMode::Synchronously, true },
        { false, AsyncMode::Asynchronously, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.recursive) + " " + juce::String ((int) c.mode));
        auto root = withChildren ("Root", { "Parent" });
        auto parent = root.getChild (0);
        juce::ValueTree watched ("Watched");
        parent.appendChild (watched, nullptr);

        Events removed;
        valuetree::RemoveListener l;
        l.setCallback (watched, [&] (juce::ValueTree t) { removed.push_back (t.getType().toString()); }, c.recursive, c.mode);

        // The parent (with the watched tree in it) leaves the root.
        root.removeChild (parent, nullptr);
        pump (60);
        EXPECT_EQ (removed, c.firesForParentRemoval ? Events { "Watched" } : Events {});
        removed.clear();

        if (! c.firesForParentRemoval)
        {
            // The direct removal is tried only where the first step was silent, because the
            // recursive listener has already reported its removal.
            parent.removeChild (watched, nullptr);

            if (c.mode == AsyncMode::Asynchronously)
            {
                // An asynchronous removal must not be reported until the message loop has run.
                EXPECT_TRUE (removed.empty());
            }

            pump (60);
            EXPECT_EQ (removed, Events { "Watched" });
        }
    }
}

TEST (RemoveListener, ATreeWithoutParentRegistersLaterOnTheMessageThread)
{
    juce::ValueTree watched ("Watched");
    juce::ValueTree parent ("Parent");
    int calls = 0;

    valuetree::RemoveListener l;
    l.setCallback (watched, [&] (juce::ValueTree) { ++calls; });
    // The parent is added before pump(), so the waiting registration finds one when it runs.
    parent.appendChild (watched, nullptr);
    pump (60);

    parent.removeChild (watched, nullptr);
    // There is no pump() before this check: with the default arguments the removal is reported at
    // once.
    EXPECT_EQ (calls, 1);

    // Destroyed before its registration ran: nothing happens.
    juce::ValueTree orphan ("Orphan");
    {
        valuetree::RemoveListener gone;
        gone.setCallback (orphan, [&] (juce::ValueTree) { ++calls; });
    }

    // The orphan now has a parent, so a registration that had outlived its listener would take
    // effect in pump() and raise the count at the removal.
    parent.appendChild (orphan, nullptr);
    pump (60);
    parent.removeChild (orphan, nullptr);
    EXPECT_EQ (calls, 1);
}

TEST (PropertySyncer, SyncsBothWaysWithoutEcho)
{
    juce::ValueTree first ("First"), second ("Second");
    // Declared before the syncer, which keeps using it, so it is destroyed after it.
    juce::UndoManager um;
    valuetree::PropertySyncer syncer (first, second, { juce::Identifier ("value") }, &um);

    // Counts what reaches each tree's other listeners: one change each, no echo.
    struct Counter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }
        int count = 0;
    } firstCount, secondCount;

    first.addListener (&firstCount);
    second.addListener (&secondCount);

    // The test writes with no undo manager, so the history holds only the copies made by the
    // syncer: 1 into second, and later 2 into first.
    first.setProperty ("value", 1, nullptr);
    EXPECT_EQ (second["value"], juce::var (1));
    EXPECT_EQ (firstCount.count, 1);
    EXPECT_EQ (secondCount.count, 1);

    second.setProperty ("value", 2, nullptr);
    EXPECT_EQ (first["value"], juce::var (2));
    EXPECT_EQ (firstCount.count, 2);
    EXPECT_EQ (secondCount.count, 2);

    first.setProperty ("other", 3, nullptr);
    EXPECT_FALSE (second.hasProperty ("other"));

    // The synced writes went through the undo manager.
    um.undo();
    // Undo takes back the copied 2, and first returns to the 1 that was written to it directly.
    EXPECT_EQ (first["value"], juce::var (1));

    // The counters are destroyed before the trees, so they have to be taken off first.
    first.removeListener (&firstCount);
    second.removeListener (&secondCount);
}

TEST (ForEach, DepthFirstUntilTheFunctionStops)
{
    auto tree = withChildren ("Root", { "A", "B" });
    tree.getChild (0).appendChild (juce::ValueTree ("A1"), nullptr);

    Events visited;
    // Returns what forEach() returns: true if the function stopped the walk, false if it went
    // through the whole tree.
    const auto visit = [&] (const char* stopAt)
    {
        visited.clear();
        return valuetree::forEach (tree, [&] (juce::ValueTree& t)
        {
            visited.push_back (t.getType().toString());
            return t.getType().toString() == stopAt;
        });
    };

    EXPECT_FALSE (visit ("none"));
    EXPECT_EQ (visited, (Events { "Root", "A", "A1", "B" }));
    EXPECT_TRUE (visit ("Root"));
    EXPECT_EQ (visited, (Events { "Root" }));
    EXPECT_TRUE (visit ("A1"));
    // The walk goes down into A before it reaches B, so stopping at A1 leaves B unvisited.
    EXPECT_EQ (visited, (Events { "Root", "A", "A1" }));

    // An empty function isn't skipped: calling it throws the standard exception, which forEach()
    // lets through.
    EXPECT_THROW (valuetree::forEach (tree, {}), std::bad_function_call);
}

} // namespace
} // namespace orva
