/*
 * Checks when, how often and on which thread a PropertyListener reports changes to the watched
 * properties of a value tree, in its different delivery modes. A fixture registers the listener
 * and records the calls; tests then change the tree, let the message loop run through pump() and
 * compare the record. Registering can itself cause calls with the initial values, so many tests
 * clear the record before the part they are about. Checks placed before pump() show that a
 * deferred mode has not called early.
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
using valuetree::PropertyListener;

struct Call
{
    juce::Identifier id;
    juce::var value;
    // Noted inside the callback, since the thread can't be found out later from the test.
    bool onMessageThread;
};

// A listener on a tree with properties "a", "b" (watched) and "c" (not watched).
struct Fixture
{
    explicit Fixture (AsyncMode mode)
    {
        // The properties are set before the listener is attached, so their values can only arrive
        // as initial values, not as changes.
        tree.setProperty ("a", 1, nullptr);
        tree.setProperty ("b", 2, nullptr);
        tree.setProperty ("c", 3, nullptr);
        attach (tree, mode);
    }

    // The tree is passed by value but still refers to the same node. A second call moves the one
    // listener to another tree.
    void attach (juce::ValueTree t, AsyncMode mode)
    {
        listener.setCallback (t, { juce::Identifier ("a"), juce::Identifier ("b") }, mode,
                              [this] (const juce::Identifier& id, const juce::var& v)
                              {
                                  // The call is recorded before onCall runs, so changes made by
                                  // onCall can't get ahead of it in the record.
                                  calls.push_back ({ id, v, juce::MessageManager::getInstance()->isThisTheMessageThread() });

                                  if (onCall)
                                      onCall (id, v);
                              });
    }

    std::vector<juce::String> ids() const
    {
        std::vector<juce::String> result;

        for (const auto& c : calls)
            result.push_back (c.id.toString());

        return result;
    }

    juce::ValueTree tree { "Node" };
    PropertyListener listener;
    std::vector<Call> calls;
    std::function<void (const juce::Identifier&, const juce::var&)> onCall;
};

using Ids = std::vector<juce::String>;

TEST (PropertyListener, SynchronousMode)
{
    Fixture f (AsyncMode::Synchronously);

    // The initial values arrive before setCallback returns, in array order.
    EXPECT_EQ (f.ids(), (Ids { "a", "b" }));
    EXPECT_EQ (f.calls[0].value, juce::var (1));
    EXPECT_EQ (f.calls[1].value, juce::var (2));
    f.calls.clear();

    f.tree.setProperty ("a", 10, nullptr);
    f.tree.setProperty ("c", 30, nullptr);
    ASSERT_EQ (f.ids(), (Ids { "a" }));
    EXPECT_EQ (f.calls[0].value, juce::var (10));

    // On the thread that made the change.
    f.calls.clear();
    // The thread is joined before the checks, so a synchronous call has finished by then and needs
    // no pump().
    std::thread ([&] { f.tree.setProperty ("b", 20, nullptr); }).join();
    ASSERT_EQ (f.ids(), (Ids { "b" }));
    EXPECT_FALSE (f.calls[0].onMessageThread);
    EXPECT_EQ (f.calls[0].value, juce::var (20));
}

TEST (PropertyListener, AsynchronousModeDeliversEachPropertyOnceWithItsLatestValue)
{
    Fixture f (AsyncMode::Asynchronously);

    // The initial values come later, on the message thread.
    EXPECT_TRUE (f.calls.empty());
    pump (50);
    EXPECT_EQ (f.ids(), (Ids { "a", "b" }));
    f.calls.clear();

    // Changed from a worker thread: b first, then a, b again, c.
    std::thread ([&]
    {
        // Five changes to b leave one call with the last value, 105. b keeps the place of its
        // first change, ahead of a, although both are delivered later.
        for (int i = 1; i <= 5; ++i)
            f.tree.setProperty ("b", 100 + i, nullptr);

        f.tree.setProperty ("a", 7, nullptr);
        f.tree.setProperty ("c", 8, nullptr);
    }).join();

    EXPECT_TRUE (f.calls.empty());
    pump (50);

    ASSERT_EQ (f.ids(), (Ids { "b", "a" }));
    EXPECT_EQ (f.calls[0].value, juce::var (105));
    EXPECT_EQ (f.calls[1].value, juce::var (7));

    for (const auto& c : f.calls)
        EXPECT_TRUE (c.onMessageThread);
}

TEST (PropertyListener, CoalescedModeDeliversOncePerBurst)
{
    Fixture f (AsyncMode::Coallescated);
    EXPECT_TRUE (f.calls.empty());
    pump (50);
    // This mode reports no single property: the identifier is the name of the mode and the value
    // is void, so a callback has to read the tree itself.
    ASSERT_EQ (f.ids(), (Ids { "Coallescated" }));
    EXPECT_TRUE (f.calls[0].value.isVoid());
    f.calls.clear();

    // Eight changes in a row, two in each of four rounds, end in a single call.
    for (int i = 0; i < 4; ++i)
    {
        f.tree.setProperty ("a", i, nullptr);
        f.tree.setProperty ("b", i, nullptr);
    }

    pump (50);
    ASSERT_EQ (f.ids(), (Ids { "Coallescated" }));
    EXPECT_TRUE (f.calls[0].value.isVoid());
    EXPECT_TRUE (f.calls[0].onMessageThread);
}

TEST (PropertyListener, IgnoresOtherPropertiesAndOtherTrees)
{
    for (auto mode : { AsyncMode::Synchronously, AsyncMode::Asynchronously, AsyncMode::Coallescated })
    {
        SCOPED_TRACE ((int) mode);
        Fixture f (mode);
        // Lets the deferred initial notifications arrive and drops them, so that anything recorded
        // later comes from the changes below.
        pump (50);
        f.calls.clear();

        auto child = juce::ValueTree ("Child");
        f.tree.appendChild (child, nullptr);
        child.setProperty ("a", 5, nullptr);            // a watched name on a child tree
        f.tree.setProperty ("c", 9, nullptr);           // not watched

        juce::ValueTree other ("Node");
        other.setProperty ("a", 5, nullptr);            // another tree

        pump (50);
        EXPECT_TRUE (f.calls.empty());
    }
}

TEST (PropertyListener, UnregisteredModeDeliversNothing)
{
    Fixture f (AsyncMode::Unregistered);
    f.tree.setProperty ("a", 5, nullptr);
    pump (50);
    EXPECT_TRUE (f.calls.empty());
}

TEST (PropertyListener, DestroyedBeforeDeliveryCallsNothing)
{
    juce::ValueTree tree ("Node");
    int calls = 0;

    for (auto mode : { AsyncMode::Asynchronously, AsyncMode::Coallescated })
    {
        auto l = std::make_unique<PropertyListener>();
        l->setCallback (tree, { juce::Identifier ("a") }, mode, [&] (const juce::Identifier&, const juce::var&) { ++calls; });
        // setProperty() notifies only if the value differs, so the number of the mode is used to
        // make a real change in each round.
        tree.setProperty ("a", (int) mode, nullptr);
        // At this point both the initial notification and the change are still waiting; destroying
        // the listener has to cancel the two.
        l.reset();
    }

    pump (50);
    EXPECT_EQ (calls, 0);
}

TEST (PropertyListener, MovingToAnotherTree)
{
    Fixture f (AsyncMode::Asynchronously);
    f.tree.setProperty ("a", 50, nullptr);   // queued for the first tree

    juce::ValueTree second ("Node");
    second.setProperty ("a", "second", nullptr);
    // Attaching again drops what was waiting for the first tree: its initial values and the change
    // to 50.
    f.attach (second, AsyncMode::Asynchronously);
    pump (50);

    // Only the second tree's initial values arrive.
    ASSERT_EQ (f.ids(), (Ids { "a", "b" }));
    EXPECT_EQ (f.calls[0].value, juce::var ("second"));
    // The second tree has no b, yet a watched property is still reported, with a void value.
    EXPECT_TRUE (f.calls[1].value.isVoid());
    f.calls.clear();

    // The first tree is no longer watched, so only the change to b in the second one is expected.
    f.tree.setProperty ("a", 60, nullptr);
    second.setProperty ("b", 70, nullptr);
    pump (50);
    ASSERT_EQ (f.ids(), (Ids { "b" }));
    EXPECT_EQ (f.calls[0].value, juce::var (70));
}

TEST (PropertyListener, AChangeMadeByTheCallbackIsDeliveredLater)
{
    Fixture f (AsyncMode::Asynchronously);
    pump (50);
    f.calls.clear();

    // Reacting to a by changing b: b must not be lost with a's batch.
    f.onCall = [&] (const juce::Identifier& id, const juce::var&)
    {
        // Reacts to a only; the call for b changes nothing, so the exchange ends after two calls.
        if (id == juce::Identifier ("a"))
            f.tree.setProperty ("b", 99, nullptr);
    };

    f.tree.setProperty ("a", 1234, nullptr);
    pump (50);

    ASSERT_EQ (f.ids(), (Ids { "a", "b" }));
    EXPECT_EQ (f.calls[1].value, juce::var (99));
}

} // namespace
} // namespace orva
