// Components built from a stored property tree: kinds, nesting, depth,
// sanitised numbers and the rebuild message.

#include "tests/engine/scripting/ControlsFixture.h"

#include <cmath>
#include <limits>
#include <thread>

#include "tests/MessageLoop.h"

namespace orva
{
namespace
{

using test::ControlsFixture;
using ScriptingApi::ScriptSlider;

// Makes a detached element. The fixed x of 1 and y of 2 let a test see that a position was read
// from the tree. The returned ValueTree is a counted handle, so a caller can go on adding
// properties and children even after appending it.
juce::ValueTree element (const char* type, const char* id)
{
    juce::ValueTree e ("Component");
    e.setProperty ("type", type, nullptr);
    e.setProperty ("id", id, nullptr);
    e.setProperty ("x", 1, nullptr);
    e.setProperty ("y", 2, nullptr);
    return e;
}

// Follows the content's own index order, so one string comparison checks the set, the order and
// the kinds of the built components together.
juce::StringArray namesOf (const ScriptingApi::Content& content)
{
    juce::StringArray names;

    for (int i = 0; i < content.getNumComponents(); ++i)
        names.add (content.getComponent (i)->getName().toString() + ":" + content.getComponent (i)->objectTypeId().toString());

    return names;
}

using ComponentTreeTest = ControlsFixture;

// Under is of a known kind and is missing from the expected names only because its holder could
// not be built; B and Own show that the walk carries on after the unknown element.
TEST_F (ComponentTreeTest, AnUnknownKindBuildsNothingBelowIt)
{
    juce::ValueTree tree ("ContentProperties");
    tree.appendChild (element ("ScriptSlider", "A"), nullptr);
    auto unknown = element ("ScriptTelescope", "X");
    unknown.appendChild (element ("ScriptButton", "Under"), nullptr);
    tree.appendChild (unknown, nullptr);
    auto b = element ("ScriptButton", "B");
    b.appendChild (element ("ScriptLabel", "Inner"), nullptr);
    tree.appendChild (b, nullptr);
    auto own = element ("ScriptComboBox", "Own");
    // Sets the empty text explicitly, which differs from leaving the property out as Inner does: a
    // present value is kept, an absent one is filled in from the holder.
    own.setProperty ("parentComponent", "", nullptr);
    tree.appendChild (own, nullptr);

    content().setContentPropertyData (tree, true);

    EXPECT_EQ (namesOf (content()).joinIntoString (" "), "A:ScriptSlider B:ScriptButton Inner:ScriptLabel Own:ScriptComboBox");
    EXPECT_EQ (property (get ("Inner"), "parentComponent").toString(), "B") << "a nested element takes its holder's id";
    EXPECT_EQ (get ("Inner")->getParentScriptComponent(), get ("B"));
    EXPECT_EQ (property (get ("Own"), "parentComponent").toString(), "") << "its own property wins";
    EXPECT_EQ (get ("A")->getPosition().getTopLeft(), juce::Point<int> (1, 2));
}

TEST_F (ComponentTreeTest, ComponentsNestedWithoutEndStopAtTheDepthLimit)
{
    juce::ValueTree tree ("ContentProperties");
    // A second handle to the same tree, not a copy, so the first append lands in the root; each
    // reassignment then moves the handle one level down.
    auto parent = tree;

    for (int i = 0; i < 1000; ++i)
    {
        auto e = element ("ScriptButton", ("B" + juce::String (i)).toRawUTF8());
        parent.appendChild (e, nullptr);
        parent = e;
    }

    tree.appendChild (element ("ScriptSlider", "After"), nullptr);
    content().setContentPropertyData (tree, true);

    // The chain yields B0 to B63, which is 64 components for a limit of 64, and After adds one
    // more: 65 of the 1001 elements.
    EXPECT_EQ (content().getNumComponents(), Content::maxComponentDepth + 1);
    EXPECT_NE (content().getComponentWithName ("B63"), nullptr);
    EXPECT_EQ (content().getComponentWithName ("B64"), nullptr);
    EXPECT_NE (content().getComponentWithName ("After"), nullptr) << "the walk goes on with the next sibling";
}

// A move during the walk could make an element be met twice or its next sibling be passed over.
// The expected lists therefore name each component once, in the order in which the tree was stored
// before the move.
TEST_F (ComponentTreeTest, AnElementMovedByItsParentComponentIsBuiltOnce)
{
    // Inner names a holder other than the one it is stored in: building it
    // moves its element there while the tree is walked.
    struct Case
    {
        const char* name;
        const char* holder;
        const char* expected;
    };

    const Case cases[] = {
        { "to a later element", "Later", "Outer Inner Deep Sibling Later" },
        { "to an earlier element", "Earlier", "Earlier Outer Inner Deep Sibling Later" },
        { "to the root", "", "Outer Inner Deep Sibling Later" },
    };

    // The cases share one content, so each call must also drop the components of the case before:
    // the last list has no Earlier although the second case built it.
    for (const auto& c : cases)
    {
        juce::ValueTree tree ("ContentProperties");

        if (juce::String (c.holder) == "Earlier")
            tree.appendChild (element ("ScriptPanel", "Earlier"), nullptr);

        auto outer = element ("ScriptPanel", "Outer");
        auto inner = element ("ScriptPanel", "Inner");
        inner.setProperty ("parentComponent", c.holder, nullptr);
        inner.appendChild (element ("ScriptButton", "Deep"), nullptr);
        outer.appendChild (inner, nullptr);
        outer.appendChild (element ("ScriptButton", "Sibling"), nullptr);
        tree.appendChild (outer, nullptr);
        tree.appendChild (element ("ScriptSlider", "Later"), nullptr);

        Content::sanitiseNumericProperties (tree);
        content().setContentPropertyData (tree, true);

        juce::StringArray names;

        for (int i = 0; i < content().getNumComponents(); ++i)
            names.add (content().getComponent (i)->getName().toString());

        ASSERT_EQ (names.joinIntoString (" "), c.expected) << c.name;

        // A component directly under the root has no parent component; null is turned into the
        // empty name that the root case expects.
        const auto* holder = get ("Inner")->getParentScriptComponent();
        EXPECT_EQ (holder != nullptr ? holder->getName().toString() : juce::String(), c.holder) << c.name;
        EXPECT_EQ (get ("Deep")->getParentScriptComponent(), get ("Inner")) << "its children move with it: " << c.name;
        EXPECT_EQ (get ("Sibling")->getParentScriptComponent(), get ("Outer")) << c.name;
    }
}

TEST_F (ComponentTreeTest, SanitisingKeepsOnlyNormalSinglePrecisionNumbers)
{
    // The smallest normal float is about 1.18e-38 and the largest about 3.4e38, so 1e-40 and 1e39
    // become 0 like infinity and NaN. 0.1 comes back as the nearest float widened to double, while
    // 10 and -3.5 are exact.
    const std::pair<double, double> cases[] = {
        { std::numeric_limits<double>::infinity(), 0.0 }, { std::nan (""), 0.0 }, { 1e-40, 0.0 }, { 1e39, 0.0 },
        { 0.1, 0.100000001490116 }, { 10.0, 10.0 }, { -3.5, -3.5 },
    };

    for (const auto& [given, expected] : cases)
    {
        juce::ValueTree tree ("ContentProperties");
        auto e = element ("ScriptSlider", "K");
        e.setProperty ("x", given, nullptr);
        e.setProperty ("text", "0.1", nullptr);
        auto inner = element ("ScriptButton", "In");
        inner.setProperty ("alpha", given, nullptr);
        e.appendChild (inner, nullptr);
        tree.appendChild (e, nullptr);

        Content::sanitiseNumericProperties (tree);

        EXPECT_NEAR ((double) e.getProperty ("x"), expected, 1e-15) << given;
        EXPECT_TRUE (e.getProperty ("x").isDouble()) << given;
        EXPECT_NEAR ((double) inner.getProperty ("alpha"), expected, 1e-15) << "children too: " << given;
        EXPECT_EQ (e.getProperty ("text"), juce::var ("0.1")) << "texts stay";
    }
}

TEST_F (ComponentTreeTest, TwoRebuildsFromAWorkerGiveOneMessage)
{
    struct Counter : public Content::RebuildListener
    {
        void contentWasRebuilt() override { ++count; }
        int count = 0;
    } counter;

    juce::ValueTree tree ("ContentProperties");
    tree.appendChild (element ("ScriptSlider", "A"), nullptr);
    content().setContentPropertyData (tree, false);
    content().addRebuildListener (&counter);

    // The join keeps the message thread busy until both requests are made. No message can be
    // dispatched between them, which makes the counts of 0 and then 1 repeatable.
    std::thread ([this]
    {
        content().rebuildComponentsFromPropertyData();
        content().rebuildComponentsFromPropertyData();
    }).join();

    EXPECT_EQ (counter.count, 0) << "only on the message thread";
    test::dispatchWaitingMessages();
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (content().getNumComponents(), 1);

    content().rebuildComponentsFromPropertyData();
    EXPECT_EQ (counter.count, 2) << "at once on the message thread";
    // counter lives on this stack while the content belongs to the fixture, so it has to be taken
    // off before the test returns.
    content().removeRebuildListener (&counter);
}

TEST_F (ComponentTreeTest, AStoredTreeRebuildsKnobsWithTheirModeAndValue)
{
    // The 0.1 and 0.3 of Fine have no exact single-precision form, so the tree comparison at the
    // end would notice if just one side had been rounded.
    const juce::String script = "const var k = Content.addKnob(\"Release\", 5, 6);\nk.setMode(\"Time\");\nk.set(\"defaultValue\", 400);\n"
                                "const var f = Content.addKnob(\"Fine\", 0, 0);\nf.set(\"stepSize\", 0.1);\nf.setMidPoint(0.3);";
    compile (script);
    // Differs from the default of 400, so a restored 250 must come from the stored value.
    get ("Release")->setValue (250.0);
    const auto state = processor->exportAsValueTree();

    auto* second = addProcessor ("Second");
    // A deep copy: renaming it leaves state as exported, which the last comparison needs.
    auto copy = state.createCopy();
    copy.setProperty ("ID", "Second", nullptr);
    second->restoreFromValueTree (copy);
    compile (script, second);

    auto* k = get<ScriptSlider> ("Release", second);
    ASSERT_NE (k, nullptr);
    EXPECT_EQ (property (k, "mode").toString(), "Time");
    EXPECT_EQ (k->getModeNumber(), 2);
    // The script sets no max; this one comes with the Time mode.
    EXPECT_EQ ((double) property (k, "max"), 20000.0);
    EXPECT_EQ ((double) property (k, "defaultValue"), 400.0);
    EXPECT_EQ ((double) k->getValue(), 250.0);
    EXPECT_EQ (k->getPosition().getTopLeft(), juce::Point<int> (5, 6));

    // The stored interface comes back as it was: no defaults written on one
    // side only, and numbers as the restore's sanitiser keeps them.
    const auto before = state.getChildWithName ("UIData");
    const auto after = second->exportAsValueTree().getChildWithName ("UIData");
    EXPECT_TRUE (after.isEquivalentTo (before)) << before.toXmlString() << after.toXmlString();
}

} // namespace
} // namespace orva
