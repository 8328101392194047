/*
 * Compares what the value-tree watchers report with tables of expected texts. In the table tests a
 * Recorder collects the reports, changeOnWorker() makes the row's change, and
 * dispatchWaitingMessages() lets queued reports arrive. Taking the reports after each of these
 * steps shows not only what was reported but when and on which thread. The remaining tests cover
 * moving a listener to another tree, syncing two trees and walking through a tree.
 */
#include "tests/MessageLoop.h"
#include "tests/engine/core/services/ValueTreeEvents.h"
#include "engine/core/services/ValueTreeHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

// One table of cases per watcher. Every row registers on the message thread,
// then makes its change on a worker thread: what a synchronous watcher reports
// comes at once on that thread, what a queueing one reports comes on the
// message thread when it runs.

namespace orva
{
namespace
{

using test::dispatchWaitingMessages;
using valuetree::AsyncMode;

using test::Events;
using test::childEvent;
using test::text;
using test::withChildren;
using Change = std::function<void (juce::ValueTree&)>;

/** What a watcher reported, with the thread each report came on. */
struct Recorder
{
    // Runs on whichever thread the watcher reports from. It needs no lock, as the worker has been
    // joined before the test reads or dispatches anything.
    void add (const juce::String& event)
    {
        events.push_back (event);
        onMessageThread.push_back (test::isMessageThread());
    }

    /** The reports so far; each must have come on the message thread or not. */
    Events take (bool expectMessageThread)
    {
        for (size_t i = 0; i < events.size(); ++i)
            EXPECT_EQ (onMessageThread[i], expectMessageThread) << events[i];

        // Both lists are emptied together so that their indexes keep matching, and the next take()
        // sees only what came since this one.
        onMessageThread.clear();
        return std::exchange (events, {});
    }

    Events events;
    // Entry i tells whether events[i] came on the message thread.
    std::vector<bool> onMessageThread;
};

/** Runs the change on a worker thread and waits for it. */
void changeOnWorker (const Change& change, juce::ValueTree& tree)
{
    // The join ends the thread before the references it uses expire, and makes its reports visible
    // to the caller.
    std::thread ([&] { change (tree); }).join();
}

//==============================================================================
// T ("Node": a=1, b=2, c=3, one child "Child"), watched ids a and b unless the
// row names others.
TEST (PropertyListener, Cases)
{
    // Only the last of these changes may be reported: the others miss by tree or by id.
    const Change childAndOthers = [] (juce::ValueTree& t)
    {
        t.getChild (0).setProperty ("a", 5, nullptr);   // a watched id, on a child
        t.setProperty ("c", 9, nullptr);                // not watched
        juce::ValueTree other ("Node");
        other.setProperty ("a", 5, nullptr);            // another tree
        t.setProperty ("a", 10, nullptr);
    };

    // Sets a twice with b in between, which tells the modes apart. Reporting at once gives 5, 6,
    // 7. Queueing keeps each id once, in the order of its first change, and reads the value on
    // delivery, so a comes first but already as 7.
    const Change aba = [] (juce::ValueTree& t)
    {
        t.setProperty ("a", 5, nullptr);
        t.setProperty ("b", 6, nullptr);
        t.setProperty ("a", 7, nullptr);
    };

    // Fifty changes, even numbers to a and odd ones to b, so both watched ids are affected and
    // still share one report.
    const Change many = [] (juce::ValueTree& t)
    {
        for (int i = 0; i < 50; ++i)
            t.setProperty (i % 2 == 0 ? "a" : "b", i, nullptr);
    };

    const struct
    {
        const char* name;
        AsyncMode mode;
        std::vector<const char*> ids;
        Change change;
        // The four expected lists in the order they are taken: right after registering, after the
        // first dispatch, right after the change and after the second dispatch.
        Events atRegistration, registrationDelivered, atOnce, delivered;
    } rows[] = {
        { "a on a child: nothing; a on T: one call", AsyncMode::Synchronously, { "a", "b" }, childAndOthers,
          { "a=1", "b=2" }, {}, { "a=10" }, {} },
        { "a on a child: nothing; a on T: one call", AsyncMode::Asynchronously, { "a", "b" }, childAndOthers,
          {}, { "a=1", "b=2" }, {}, { "a=10" } },
        { "a on a child: nothing; a on T: one call", AsyncMode::Coallescated, { "a", "b" }, childAndOthers,
          {}, { "Coallescated=void" }, {}, { "Coallescated=void" } },
        { "a, b, a: a then b, each with its value at delivery", AsyncMode::Asynchronously, { "a", "b" }, aba,
          {}, { "a=1", "b=2" }, {}, { "a=7", "b=6" } },
        { "a, b, a: one call per change", AsyncMode::Synchronously, { "a", "b" }, aba,
          { "a=1", "b=2" }, {}, { "a=5", "b=6", "a=7" }, {} },
        { "any number of changes: one call, Coallescated and void", AsyncMode::Coallescated, { "a", "b" }, many,
          {}, { "Coallescated=void" }, {}, { "Coallescated=void" } },
        { "an id the tree lacks: registering reports it void", AsyncMode::Synchronously, { "missing" },
          [] (juce::ValueTree& t) { t.setProperty ("missing", 4, nullptr); },
          { "missing=void" }, {}, { "missing=4" }, {} },
        { "unregistered: nothing", AsyncMode::Unregistered, { "a", "b" }, aba, {}, {}, {}, {} },
    };

    for (const auto& row : rows)
    {
        // The mode is part of the trace because several rows share a name.
        SCOPED_TRACE (juce::String (row.name) + ", mode " + juce::String ((int) row.mode));

        // Built anew for each row, so no change carries over into the next one.
        juce::ValueTree tree ("Node");
        tree.setProperty ("a", 1, nullptr);
        tree.setProperty ("b", 2, nullptr);
        tree.setProperty ("c", 3, nullptr);
        tree.appendChild (juce::ValueTree ("Child"), nullptr);

        juce::Array<juce::Identifier> ids;

        for (auto* id : row.ids)
            ids.add (id);

        // Declared before the listener, whose callback refers to it, so that it is destroyed after
        // it.
        Recorder r;
        valuetree::PropertyListener l;
        l.setCallback (tree, ids, row.mode, [&] (const juce::Identifier& id, const juce::var& v)
        {
            r.add (id.toString() + "=" + text (v));
        });

        // Registering runs on this thread, so even reports made at once belong to the message
        // thread here.
        EXPECT_EQ (r.take (true), row.atRegistration);
        // Done for synchronous rows too: they expect an empty list, so a report that came a second
        // time through the queue would fail.
        dispatchWaitingMessages();
        EXPECT_EQ (r.take (true), row.registrationDelivered);

        changeOnWorker (row.change, tree);
        // Reports made at once now come on the worker, so the expected thread is the opposite of
        // the one at registration.
        EXPECT_EQ (r.take (false), row.atOnce);
        dispatchWaitingMessages();
        EXPECT_EQ (r.take (true), row.delivered);
    }
}

TEST (PropertyListener, MovingToAnotherTree)
{
    // The first tree has neither property and the second only a, so a report's value tells which
    // tree it came from.
    juce::ValueTree first ("Node"), second ("Node");
    second.setProperty ("a", "second", nullptr);

    Events events;
    valuetree::PropertyListener l;
    // Registers the same listener again for the given tree, which has to replace the earlier
    // registration.
    const auto attach = [&] (juce::ValueTree t)
    {
        l.setCallback (t, { juce::Identifier ("a"), juce::Identifier ("b") }, AsyncMode::Asynchronously,
                       [&] (const juce::Identifier& id, const juce::var& v) { events.push_back (id.toString() + "=" + text (v)); });
    };

    attach (first);
    first.setProperty ("a", 50, nullptr);   // queued for the first tree
    // Nothing has been dispatched yet, so the first tree's initial values are still waiting along
    // with its change to 50. Registering again must discard them all.
    attach (second);
    dispatchWaitingMessages();

    // Only the second tree's initial values arrive.
    EXPECT_EQ (events, (Events { "a=second", "b=void" }));
    events.clear();

    // The first tree is no longer watched, so only the change to the second may arrive.
    first.setProperty ("a", 60, nullptr);
    second.setProperty ("b", 70, nullptr);
    dispatchWaitingMessages();
    EXPECT_EQ (events, (Events { "b=70" }));
}

//==============================================================================
// Root (x) with child A, grandchild A1; watched id x; no initial notification.
TEST (RecursivePropertyListener, Cases)
{
    // Changes the child, the grandchild and the root in turn, so the reports show both the depth
    // reached and the order.
    const Change belowAndAt = [] (juce::ValueTree& root)
    {
        root.getChild (0).setProperty ("x", 1, nullptr);
        root.getChild (0).getChild (0).setProperty ("x", 2, nullptr);
        root.setProperty ("x", 3, nullptr);
        root.setProperty ("y", 4, nullptr);   // not watched
    };

    // Changes x on A, again on A, on the root and once more on A. The queue keeps all four in
    // order, where merging equal pairs would leave only A.x and Root.x.
    const Change twice = [] (juce::ValueTree& root)
    {
        root.getChild (0).setProperty ("x", 1, nullptr);
        root.getChild (0).setProperty ("x", 2, nullptr);
        root.setProperty ("x", 3, nullptr);
        root.getChild (0).setProperty ("x", 4, nullptr);
    };

    const struct
    {
        const char* name;
        AsyncMode mode;
        Change change;
        Events atOnce, delivered;
    } rows[] = {
        { "anywhere below the tree", AsyncMode::Synchronously, belowAndAt, { "A.x", "A1.x", "Root.x" }, {} },
        { "anywhere below the tree", AsyncMode::Asynchronously, belowAndAt, {}, { "A.x", "A1.x", "Root.x" } },
        { "asynchronous: a pair that changed twice comes twice", AsyncMode::Asynchronously, twice,
          {}, { "A.x", "A.x", "Root.x", "A.x" } },
        { "coalesced: nothing", AsyncMode::Coallescated, twice, {}, {} },
        { "unregistered: nothing", AsyncMode::Unregistered, twice, {}, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.name) + ", mode " + juce::String ((int) row.mode));
        auto root = withChildren ("Root", { "A" });
        // Puts A1 two levels below the watched root, so looking at direct children alone would
        // miss it.
        root.getChild (0).appendChild (juce::ValueTree ("A1"), nullptr);

        Recorder r;
        valuetree::RecursivePropertyListener l;
        // The callback gets the tree and the id but no value, so the texts name only these two.
        l.setCallback (root, { juce::Identifier ("x") }, row.mode, [&] (juce::ValueTree t, const juce::Identifier& id)
        {
            r.add (t.getType().toString() + "." + id.toString());
        });

        // Dispatches before the change, so that an initial report would be caught here and not be
        // mistaken for a result of the change.
        dispatchWaitingMessages();
        EXPECT_EQ (r.take (true), Events {}) << "no initial notification";

        changeOnWorker (row.change, root);
        EXPECT_EQ (r.take (false), row.atOnce);
        dispatchWaitingMessages();
        EXPECT_EQ (r.take (true), row.delivered);
    }
}

//==============================================================================
// Root with children A, B, C; A has no children at first.
TEST (ChildListener, Cases)
{
    // D goes to the end first, so index 0 is still A when it is removed. B, C and D remain.
    const Change addDRemoveA = [] (juce::ValueTree& t)
    {
        t.appendChild (juce::ValueTree ("D"), nullptr);
        t.removeChild (0, nullptr);
    };

    const Change addD = [] (juce::ValueTree& t) { t.appendChild (juce::ValueTree ("D"), nullptr); };

    // Uses one tree object throughout, as a ValueTree refers to a shared node: the same child goes
    // in, out and in again. The coalescing mode answers each addition with the list of children
    // there at delivery and the removal with a single report. That makes four, one and four
    // reports, nine in all.
    const Change addRemoveAddD = [] (juce::ValueTree& t)
    {
        juce::ValueTree d ("D");
        t.appendChild (d, nullptr);
        t.removeChild (d, nullptr);
        t.appendChild (d, nullptr);
    };

    // Adds and removes a tree below A. The root's own children stay the same, so these events
    // count only where children of children are allowed.
    const Change grandchild = [] (juce::ValueTree& t)
    {
        juce::ValueTree g ("G");
        t.getChild (0).appendChild (g, nullptr);
        t.getChild (0).removeChild (g, nullptr);
    };

    const struct
    {
        const char* name;
        AsyncMode mode;
        bool allowChildEvents;
        Change change;
        // Coalescing rows expect nothing in the first two lists, since registering announces no
        // children in that mode. The existing children come with the first later addition.
        Events atRegistration, registrationDelivered, atOnce, delivered;
    } rows[] = {
        { "registering announces the children; then each change", AsyncMode::Synchronously, false, addDRemoveA,
          { "+A", "+B", "+C" }, {}, { "+D", "-A" }, {} },
        { "registering announces the children; then each change", AsyncMode::Asynchronously, false, addDRemoveA,
          {}, { "+A", "+B", "+C" }, {}, { "+D", "-A" } },
        { "coalesced: nothing until the first later change, then every child once", AsyncMode::Coallescated, false, addD,
          {}, {}, {}, { "+A", "+B", "+C", "+D" } },
        { "coalesced: the children there at delivery, then the removal", AsyncMode::Coallescated, false, addDRemoveA,
          {}, {}, {}, { "+B", "+C", "+D", "-A" } },
        { "coalesced: a child removed and added back is reported as there", AsyncMode::Coallescated, false, addRemoveAddD,
          {}, {}, {}, { "+A", "+B", "+C", "+D", "-D", "+A", "+B", "+C", "+D" } },
        { "asynchronous: added, removed and added again comes three times", AsyncMode::Asynchronously, false, addRemoveAddD,
          {}, { "+A", "+B", "+C" }, {}, { "+D", "-D", "+D" } },
        { "children of children ignored", AsyncMode::Synchronously, false, grandchild,
          { "+A", "+B", "+C" }, {}, {}, {} },
        { "children of children reported when allowed", AsyncMode::Synchronously, true, grandchild,
          { "+A", "+B", "+C" }, {}, { "+G", "-G" }, {} },
        { "children of children reported when allowed", AsyncMode::Asynchronously, true, grandchild,
          {}, { "+A", "+B", "+C" }, {}, { "+G", "-G" } },
        { "unregistered: nothing", AsyncMode::Unregistered, true, addDRemoveA, {}, {}, {}, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.name) + ", mode " + juce::String ((int) row.mode));
        auto tree = withChildren ("Root", { "A", "B", "C" });

        Recorder r;
        valuetree::ChildListener l;
        // Set before registering, so that the choice already applies when the callback is
        // installed.
        l.allowCallbacksForChildEvents = row.allowChildEvents;
        l.setCallback (tree, row.mode, [&] (juce::ValueTree child, bool added) { r.add (childEvent (child, added)); });

        EXPECT_EQ (r.take (true), row.atRegistration);
        dispatchWaitingMessages();
        // Empties the recorder of the announced children, so that the lists below hold only
        // results of the change.
        EXPECT_EQ (r.take (true), row.registrationDelivered);

        changeOnWorker (row.change, tree);
        EXPECT_EQ (r.take (false), row.atOnce);
        dispatchWaitingMessages();
        EXPECT_EQ (r.take (true), row.delivered);
    }
}

//==============================================================================
// Root with children List and Other, and a tree of the empty type below Other.
TEST (RecursiveTypedChildListener, Cases)
{
    const Change everywhere = [] (juce::ValueTree& root)
    {
        // Both are handles to the nodes inside the tree, so what is done to them changes the
        // watched tree.
        auto list = root.getChild (0), other = root.getChild (1);
        list.appendChild (juce::ValueTree ("Item"), nullptr);
        // Its parent is of type Other, which neither of the watched types matches.
        other.appendChild (juce::ValueTree ("Ignored"), nullptr);

        juce::ValueTree nested ("List");
        // Adding the List itself is not reported, because its parent is Other. It is the parent's
        // type that counts, not the child's.
        other.appendChild (nested, nullptr);
        // Reported, since its parent is a List, though one that was added only after the watcher
        // was registered.
        nested.appendChild (juce::ValueTree ("Deep"), nullptr);

        // Index 0 is the tree of the empty type, which the test put below Other before the change.
        other.getChild (0).appendChild (juce::ValueTree ("InEmpty"), nullptr);
        // Removes Item, the only child of the first List. The removal is judged by the type of the
        // tree it was taken from.
        list.removeChild (0, nullptr);
    };

    const struct
    {
        const char* name;
        const char* type;   // null: never set
        AsyncMode mode;
        Events atOnce, delivered;
    } rows[] = {
        { "children of trees of the type, at any depth", "List", AsyncMode::Synchronously,
          { "+Item", "+Deep", "-Item" }, {} },
        { "children of trees of the type, at any depth", "List", AsyncMode::Asynchronously,
          {}, { "+Item", "+Deep", "-Item" } },
        { "the empty type: only children of trees of the empty type", nullptr, AsyncMode::Synchronously,
          { "+InEmpty" }, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.name) + ", mode " + juce::String ((int) row.mode));
        auto root = withChildren ("Root", { "List", "Other" });
        // Has to be the first child of Other, as the change looks it up by index 0.
        root.getChild (1).appendChild (juce::ValueTree (juce::Identifier()), nullptr);

        Recorder r;
        valuetree::RecursiveTypedChildListener l;

        // Leaves the watcher's type at its initial value in the row with null, to show that this
        // means the empty type and not every type.
        if (row.type != nullptr)
            l.setTypeToWatch (row.type);

        l.setCallback (root, row.mode, [&] (juce::ValueTree child, bool added) { r.add (childEvent (child, added)); });
        dispatchWaitingMessages();
        // Reports from registering are dropped without a check, since this test is about later
        // changes. Both lists are cleared directly because take() would also check the threads.
        r.events.clear();
        r.onMessageThread.clear();

        changeOnWorker (everywhere, root);
        EXPECT_EQ (r.take (false), row.atOnce);
        dispatchWaitingMessages();
        EXPECT_EQ (r.take (true), row.delivered);
    }
}

//==============================================================================
// Root > Parent > (Watched, Sibling), registered while Watched has its parent.
TEST (RemoveListener, Cases)
{
    // The plain case: Watched is the first child of Parent.
    const Change watchedFromParent = [] (juce::ValueTree& root)
    {
        root.getChild (0).removeChild (0, nullptr);
    };

    // Watched never leaves Parent here. Only the second step cuts it off from the root, which
    // matters to a recursive listener and not to the others.
    const Change othersAndParent = [] (juce::ValueTree& root)
    {
        root.getChild (0).removeChild (1, nullptr);   // the sibling
        root.removeChild (0, nullptr);                // the parent, with Watched in it
    };

    // Takes the tree out, puts it back and takes it out again, so the listener has to follow the
    // tree into its parent a second time.
    const Change twice = [] (juce::ValueTree& root)
    {
        auto parent = root.getChild (0);
        // This handle keeps the node alive while it has no parent, so the same one can be put
        // back.
        auto watched = parent.getChild (0);
        parent.removeChild (watched, nullptr);
        parent.appendChild (watched, nullptr);
        parent.removeChild (watched, nullptr);
    };

    const struct
    {
        const char* name;
        bool recursive;
        AsyncMode mode;
        Change change;
        Events atOnce, delivered;
    } rows[] = {
        { "taken out of its parent", false, AsyncMode::Synchronously, watchedFromParent, { "Watched" }, {} },
        { "a sibling or the parent taken out: nothing", false, AsyncMode::Synchronously, othersAndParent, {}, {} },
        { "taken out twice: twice", false, AsyncMode::Synchronously, twice, { "Watched", "Watched" }, {} },
        { "recursive: taken out of its parent", true, AsyncMode::Synchronously, watchedFromParent, { "Watched" }, {} },
        { "recursive: an ancestor taken out", true, AsyncMode::Synchronously, othersAndParent, { "Watched" }, {} },
        { "asynchronous: on the message thread", false, AsyncMode::Asynchronously, watchedFromParent, {}, { "Watched" } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.name) + ", mode " + juce::String ((int) row.mode));
        auto root = withChildren ("Root", { "Parent" });
        auto parent = root.getChild (0);
        juce::ValueTree watched ("Watched");
        // Added before the listener is registered, and ahead of Sibling, because the changes rely
        // on Watched at index 0 and Sibling at 1.
        parent.appendChild (watched, nullptr);
        parent.appendChild (juce::ValueTree ("Sibling"), nullptr);

        Recorder r;
        valuetree::RemoveListener l;
        l.setCallback (watched, [&] (juce::ValueTree t)
        {
            // Comparing two ValueTrees asks whether they refer to the same node, so an equal copy
            // would not pass.
            EXPECT_EQ (t, watched);
            r.add (t.getType().toString());
        }, row.recursive, row.mode);

        changeOnWorker (row.change, root);
        EXPECT_EQ (r.take (false), row.atOnce);
        // A queued report arrives after the tree has already left its parent, and must still name
        // the right tree.
        dispatchWaitingMessages();
        EXPECT_EQ (r.take (true), row.delivered);
    }
}

//==============================================================================
TEST (PropertySyncer, SyncsBothWaysWithoutEcho)
{
    juce::ValueTree first ("First"), second ("Second");
    juce::UndoManager um;
    // Only the listed property is synced, and the undo manager is meant for the syncer's own
    // writes. The trees start without the property, so there is nothing to copy yet.
    valuetree::PropertySyncer syncer (first, second, { juce::Identifier ("value") }, &um);

    // Counts what reaches each tree's other listeners: one change each, no echo.
    struct Counter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }
        int count = 0;
    } firstCount, secondCount;

    // The syncer is already listening when the counters are added, so they see the test's write to
    // one tree and the copy made in the other.
    first.addListener (&firstCount);
    second.addListener (&secondCount);

    // Passes no undo manager, so this write cannot be undone. Only the copy that the syncer makes
    // can be.
    first.setProperty ("value", 1, nullptr);
    EXPECT_EQ (second["value"], juce::var (1));
    EXPECT_EQ (firstCount.count, 1);
    EXPECT_EQ (secondCount.count, 1);

    second.setProperty ("value", 2, nullptr);
    EXPECT_EQ (first["value"], juce::var (2));
    // Second has gone from 1 to 2 by the test, and first by the copy. A copy that was sent back
    // would raise one of the counts above 2.
    EXPECT_EQ (firstCount.count, 2);
    EXPECT_EQ (secondCount.count, 2);

    first.setProperty ("other", 3, nullptr);
    EXPECT_FALSE (second.hasProperty ("other"));

    // The synced writes went through the undo manager.
    um.undo();
    // The value 2 came to this tree only as a copy, so finding 1 again shows that the copy was
    // recorded.
    EXPECT_EQ (first["value"], juce::var (1));

    // The trees would otherwise still hold pointers to the counters, which are destroyed before
    // them.
    first.removeListener (&firstCount);
    second.removeListener (&secondCount);
}

TEST (ForEach, DepthFirstUntilTheFunctionStops)
{
    auto tree = withChildren ("Root", { "A", "B" });
    // Puts a child below A but none below B, so going deep first gives A, A1, B and going level by
    // level would give A, B, A1.
    tree.getChild (0).appendChild (juce::ValueTree ("A1"), nullptr);

    Events visited;
    // Walks the tree until the named type is reached and returns what forEach() returned. The
    // names visited by this walk alone are left in the list.
    const auto visit = [&] (const char* stopAt)
    {
        visited.clear();
        return valuetree::forEach (tree, [&] (juce::ValueTree& t)
        {
            visited.push_back (t.getType().toString());
            // Returning true stops the walk.
            return t.getType().toString() == stopAt;
        });
    };

    // No tree has this type, so the walk covers the whole tree and the result is false.
    EXPECT_FALSE (visit ("none"));
    EXPECT_EQ (visited, (Events { "Root", "A", "A1", "B" }));
    // The root itself is visited first, so stopping there leaves everything below it out.
    EXPECT_TRUE (visit ("Root"));
    EXPECT_EQ (visited, (Events { "Root" }));
    // Stopping two levels down has to end the outer levels as well, or B would still be visited.
    EXPECT_TRUE (visit ("A1"));
    EXPECT_EQ (visited, (Events { "Root", "A", "A1" }));

    // An empty function is not treated as nothing to do: calling it throws, and the exception
    // reaches the caller.
    EXPECT_THROW (valuetree::forEach (tree, {}), std::bad_function_call);
}

} // namespace
} // namespace orva
