// The interface model of a script processor: what a control change does, how
// stored values are applied, the component methods and the rebuild from the
// property tree.

#include <gtest/gtest.h>

#include <thread>

#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/content/ScriptComponentEditBroadcaster.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/CountingSelectionListener.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

namespace orva
{
namespace
{

using test::TestScriptComponent;
using test::TestScriptProcessor;
using Component = ScriptingApi::Content::ScriptComponent;

/** An engine before its first block with a module "Filter" ("Gain", "Mix")
    and a script processor whose onControl records "name=value". */
struct InterfaceFixture : public ::testing::Test
{
    // The controller is built before this body runs, and both objects need it. The fixture keeps
    // plain pointers to what it adds to the chains and deletes neither.
    InterfaceFixture()
    {
        filter = new test::TestModule (&controller, "Filter");
        controller.getChain().getHandler()->add (filter, nullptr);

        processor = new TestScriptProcessor (&controller, "Interface");
        controller.getChain().getMidiProcessorChain()->getHandler()->add (processor, nullptr);
    }

    // Appends the same onControl to a test's onInit code. An object is recorded as the word
    // object, so the expected text doesn't depend on how an object prints; a value of 1 set as a
    // float is recorded as 1.0.
    static juce::String script (const juce::String& onInit)
    {
        return onInit + "\nfunction onControl(number, value)\n{\n\tTest.record(number.get(\"id\") + \"=\" + (typeof value == \"object\" ? \"object\" : value));\n}\n";
    }

    // Loads and runs a script, then throws away the records of that run, so a test sees only what
    // it causes itself. The ASSERT macros leave this helper only: after a failure here the calling
    // test goes on.
    void compile (const juce::String& onInit)
    {
        ASSERT_TRUE (processor->parseSnippetsFromString (script (onInit)));
        // Starts as a failure, so a compile that never reports back is not taken for a success.
        // The result is read right after the call, which needs the callback to have run by then.
        JavascriptProcessor::SnippetResult result { juce::Result::fail ("none"), -1 };
        processor->compileScript ([&] (const JavascriptProcessor::SnippetResult& r) { result = r; });
        ASSERT_TRUE (result.r.wasOk()) << result.r.getErrorMessage();
        processor->clearRecords();
    }

    // Gives null for an unknown name or another component class. A rebuild replaces the
    // components, so look them up again after one rather than keep the pointer.
    TestScriptComponent* component (const char* name)
    {
        return dynamic_cast<TestScriptComponent*> (processor->getScriptingContent()->getComponentWithName (name).get());
    }

    // The index counts from 0, so macro (2) is the third macro, and the value is on the scale that
    // ends at 127.
    float macro (int index) { return controller.getMacroManager().getMacroChain()->getMacroControlData (index)->getCurrentValue(); }

    test::SynthController controller;
    test::TestModule* filter = nullptr;
    TestScriptProcessor* processor = nullptr;
};

//==============================================================================
TEST_F (InterfaceFixture, WhatAControlChangeReaches)
{
    // A and B share radio group 3, while C is set to group 0 and must stay untouched by their
    // switching. The last three components try three callbacks: an inline function of two
    // parameters is accepted, one of a single parameter and a function that is not inline are
    // refused. The refused ones would record never, so a wrong call would show.
    compile ("const var a = Content.addTestComponent(\"A\", 0, 0);\n"
             "const var b = Content.addTestComponent(\"B\", 0, 0);\n"
             "const var c = Content.addTestComponent(\"C\", 0, 0);\n"
             "const var d = Content.addTestComponent(\"D\", 0, 0);\n"
             "a.set(\"radioGroup\", 3); b.set(\"radioGroup\", 3); c.set(\"radioGroup\", 0);\n"
             "const var gain = Content.addTestComponent(\"GainControl\", 0, 0);\n"
             "gain.set(\"processorId\", \"Filter\"); gain.set(\"parameterId\", \"Gain\");\n"
             "const var bypass = Content.addTestComponent(\"BypassControl\", 0, 0);\n"
             "bypass.set(\"processorId\", \"Filter\"); bypass.set(\"parameterId\", \"Bypass\");\n"
             "const var m = Content.addTestComponent(\"MacroControl\", 0, 0);\n"
             "m.addToMacroControl(2);\n"
             "const var own = Content.addTestComponent(\"Own\", 0, 0);\n"
             "inline function ownCallback(component, value) { Test.record(\"own=\" + value); }\n"
             "own.setControlCallback(ownCallback);\n"
             "const var oneParameter = Content.addTestComponent(\"OneParameter\", 0, 0);\n"
             "inline function oneParameterCallback(value) { Test.record(\"never\"); }\n"
             "oneParameter.setControlCallback(oneParameterCallback);\n"
             "const var plain = Content.addTestComponent(\"Plain\", 0, 0);\n"
             "plain.setControlCallback(function(component, value) { Test.record(\"never\"); });\n");

    auto* content = processor->getScriptingContent();
    const int A = content->getComponentIndex ("A"), B = content->getComponentIndex ("B"), C = content->getComponentIndex ("C");

    // One step of the test: change runs first, then check, and the records are compared after
    // both, so a callback caused by check counts too.
    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::function<void()> check;
        juce::StringArray records;
    };

    // The cases share one processor and build on each other. The first ends with A on, B off and C
    // on; B going off through the group leaves no B=0.0 in the records. The second turns B on,
    // which takes A to 0, then B off, and A stays at 0. Reordering them changes the starting
    // values.
    const Case cases[] = {
        { "switching a radio button on turns the others of its group off",
          [&] { processor->setControlValue (B, 1.0f); processor->setControlValue (C, 1.0f); processor->setControlValue (A, 1.0f); },
          [&] { EXPECT_EQ (processor->getControlValue (B), 0.0f); EXPECT_EQ (processor->getControlValue (C), 1.0f); },
          { "B=1.0", "C=1.0", "A=1.0" } },
        { "switching it off changes no other",
          [&] { processor->setControlValue (B, 1.0f); processor->setControlValue (B, 0.0f); },
          [&] { EXPECT_EQ (processor->getControlValue (A), 0.0f); EXPECT_EQ (processor->getControlValue (C), 1.0f); },
          { "B=1.0", "B=0.0" } },
        { "a connected attribute is set and no callback runs",
          [&] { processor->setControlValue (content->getComponentIndex ("GainControl"), 0.25f); },
          [&] { EXPECT_FLOAT_EQ (filter->getAttribute (0), 0.25f); },
          {} },
        { "\"Bypass\" bypasses above 0.5 and activates below",
          [&] { processor->setControlValue (content->getComponentIndex ("BypassControl"), 0.7f); },
          [&] { EXPECT_TRUE (filter->isBypassed()); processor->setControlValue (content->getComponentIndex ("BypassControl"), 0.3f); EXPECT_FALSE (filter->isBypassed()); },
          {} },
        { "a macro takes the value limited to 127, and onControl doesn't run",
          [&] { processor->setControlValue (content->getComponentIndex ("MacroControl"), 300.0f); },
          [&] { EXPECT_FLOAT_EQ (macro (2), 127.0f); },
          {} },
        { "the own callback runs instead of onControl",
          [&] { processor->setControlValue (content->getComponentIndex ("Own"), 2.0f); },
          [] {},
          { "own=2.0" } },
        { "a callback of one parameter was refused: onControl runs",
          [&] { processor->setControlValue (content->getComponentIndex ("OneParameter"), 1.0f); },
          [] {},
          { "OneParameter=1.0" } },
        { "so was a function that is not inline",
          [&] { processor->setControlValue (content->getComponentIndex ("Plain"), 1.0f); },
          [] {},
          { "Plain=1.0" } },
        { "an index beyond the last control: nothing, and its value reads 1.0",
          [&] { processor->setControlValue (content->getNumComponents(), 0.0f); },
          [&] { EXPECT_EQ (processor->getControlValue (content->getNumComponents()), 1.0f); },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor->clearRecords();
        c.change();
        c.check();
        // Joined into one text, so number, order and values are checked together, and an empty
        // list asserts that no callback was recorded.
        EXPECT_EQ (processor->getRecordedValues().joinIntoString ("|"), c.records.joinIntoString ("|"));
    }
}

TEST_F (InterfaceFixture, StoredValuesAreAppliedWithTheirCallbacksAndMacros)
{
    compile ("const var knob = Content.addTestComponent(\"Knob\", 0, 0);\n"
             "knob.set(\"max\", 10); knob.set(\"macroControl\", \"Macro 3\");\n"
             "const var missing = Content.addTestComponent(\"Missing\", 0, 0);\n"
             "const var notSaved = Content.addTestComponent(\"NotSaved\", 0, 0);\n"
             "notSaved.set(\"saveInPreset\", false);\n"
             "const var data = Content.addTestComponent(\"Data\", 0, 0);\n");

    auto* content = processor->getScriptingContent();
    // Both get values away from their default 0, so that going back to it can be seen.
    processor->setControlValue (content->getComponentIndex ("Missing"), 4.0f);
    processor->setControlValue (content->getComponentIndex ("NotSaved"), 9.0f);
    processor->clearRecords();

    juce::ValueTree stored ("Content");
    // Adds one stored control to the tree. It is not called for Missing, which is the case of a
    // saved control without a stored value.
    auto control = [&] (const char* id, const juce::var& value)
    {
        juce::ValueTree c ("Control");
        c.setProperty ("type", "TestComponent", nullptr);
        c.setProperty ("id", id, nullptr);
        c.setProperty ("value", value, nullptr);
        stored.appendChild (c, nullptr);
    };

    control ("Knob", 5.0);
    control ("NotSaved", 3.0);
    control ("Data", "JSON{\"a\": [1, 2]}");

    content->restoreAllControlsFromPreset (stored);

    EXPECT_FLOAT_EQ (component ("Knob")->getValueAsFloat(), 5.0f);
    EXPECT_FLOAT_EQ (macro (2), 63.5f) << "the fourth choice is the third macro; 5 of 0 to 10 is half of 127";
    EXPECT_EQ (component ("Missing")->getValue(), juce::var (0.0)) << "a saved control without a stored value returns to its default";
    EXPECT_EQ (component ("NotSaved")->getValue(), juce::var (0.0)) << "a control not saved goes back to its default, whatever the tree holds";
    EXPECT_EQ (component ("Data")->getValue()["a"][1], juce::var (2)) << "a stored JSON object arrives as an object";

    // every callback ran, in list order, the one of the control not saved too;
    // the knob drives its macro instead of onControl
    EXPECT_EQ (processor->getRecordedValues().joinIntoString ("|"), "Missing=0.0|NotSaved=0.0|Data=object");

    // the export writes the object as "JSON" and its text, and gives it back equal
    const auto exported = content->exportAsValueTree();
    const auto dataValue = exported.getChildWithProperty ("id", "Data").getProperty ("value").toString();
    EXPECT_TRUE (dataValue.startsWith ("JSON{")) << dataValue;
    EXPECT_FALSE (exported.getChildWithProperty ("id", "NotSaved").isValid());
    // A text that begins with JSON but doesn't parse gives an empty value, not the raw text.
    // Numbers pass through single precision: 0.1 comes back as 0.1f, about 0.10000000149, which
    // differs from the double 0.1. Text that is no number reads 0.
    EXPECT_EQ (ScriptingApi::Content::valueFromPresetData ("JSONnot json", false), juce::var());
    EXPECT_EQ ((double) ScriptingApi::Content::valueFromPresetData (0.1, false), (double) 0.1f);
    EXPECT_EQ ((double) ScriptingApi::Content::valueFromPresetData ("abc", false), 0.0);

    // the saved value a new component takes is the "Control" whose "id" is its name, never one of that element type
    juce::ValueTree byType ("Content");
    // An element of type Knob without an id: a search by type would find its 2, the search by id
    // finds nothing.
    byType.appendChild (juce::ValueTree ("Knob").setProperty ("value", 2, nullptr), nullptr);
    processor->setRestoredValues (byType);
    EXPECT_TRUE (processor->getSavedValue ("Knob").isUndefined());
    // With the real ids 5.0 is found for Knob, and the data comes back as the stored text, not yet
    // parsed into an object.
    processor->setRestoredValues (stored);
    EXPECT_EQ (processor->getSavedValue ("Knob"), juce::var (5.0));
    EXPECT_EQ (processor->getSavedValue ("Data").toString(), "JSON{\"a\": [1, 2]}");
    EXPECT_TRUE (processor->getSavedValue ("Control").isUndefined()) << "a component named Control takes no other's value";
}

TEST_F (InterfaceFixture, TheComponentMethods)
{
    // Parent is added first, so Knob has index 1 below. Its x of 10 counts from its parent at 30,
    // which makes the global x 40.
    compile ("const var p = Content.addTestComponent(\"Parent\", 30, 0);\n"
             "const var k = Content.addTestComponent(\"Knob\", 10, 0);\n"
             "k.set(\"parentComponent\", \"Parent\");\n"
             "k.setPosition(10, 5, 120.7, 40);\n"
             "k.setColour(1, 0xff112233); k.setColour(4, 0x12345678);\n"
             "k.setTooltip(\"Tip\");\n"
             "k.set(\"text\", \"Gain\");\n"
             "k.set(\"nothing\", 1);\n"
             "Test.record(k.get(\"text\"));\n"
             "Test.record(k.get(\"tooltip\"));\n"
             "Test.record(typeof k.get(\"nothing\"));\n"
             "Test.record(k.getWidth());\n"
             "Test.record(k.getGlobalPositionX());\n"
             "Test.record(k.getAllProperties().indexOf(\"isPluginParameter\"));\n"
             "Test.record(k.getAllProperties().indexOf(\"saveInPreset\") >= 0 ? \"listed\" : \"hidden\");\n"
             "k.showControl(false);\n"
             "Test.record(k.get(\"visible\") ? \"shown\" : \"not shown\");\n"
             "k.setZLevel(\"front\");\n"
             "k.changed();\n"
             "Test.record(\"end\");\n");

    // compile() cleared the records: run the same script body again as a recompile
    processor->compileScript();

    // The width 120.7 is cut to 120, and reading the unknown property gives void although it was
    // set a moment before. The last two records come from applying the stored values, in list
    // order.
    EXPECT_EQ (processor->getRecordedValues().joinIntoString ("|"), "Gain|Tip|void|120|40|-1|listed|not shown|end|Parent=0.0|Knob=0.0")
        << "changed() in onInit does nothing; the stored values are applied after the run";

    auto* k = component ("Knob");
    const auto tree = k->getPropertyValueTree();
    // As a 32-bit number with its top bit set 0xff112233 is negative, so the tree holds -15654349
    // and not 4279312947. A comparison with the unsigned colour would fail.
    EXPECT_EQ ((juce::int64) tree.getProperty ("itemColour"), (juce::int64) (juce::int32) 0xff112233) << "sign-extended";
    EXPECT_FALSE (tree.hasProperty ("textColour")) << "colour index 4 changes nothing";
    // Setting parentComponent moved the child's element below the parent's; the nesting of the
    // tree is the hierarchy.
    EXPECT_EQ (tree.getParent().getProperty ("id").toString(), "Parent");
    EXPECT_EQ (k->getZLevel(), -1) << "case matters";
    EXPECT_FALSE (k->isShowing (true));

    // a property equal to its default leaves the tree; x stays once written
    k->setScriptObjectProperty (Component::Tooltip, "", juce::dontSendNotification);
    EXPECT_FALSE (k->getPropertyValueTree().hasProperty ("tooltip"));
    k->setScriptObjectProperty (Component::X, 0, juce::dontSendNotification);
    EXPECT_TRUE (k->getPropertyValueTree().hasProperty ("x"));

    // the subscript of a hidden property finds no index
    EXPECT_EQ (k->indexForKey ("isPluginParameter"), -1);
    EXPECT_EQ (k->indexForKey ("tooltip"), (int) Component::Tooltip);

    // setValueWithUndo: undone to the old value at single precision
    auto* undo = controller.getControlUndoManager();
    // The value before the change is 0.1f. The new transaction keeps earlier changes out of the
    // undo below.
    processor->setControlValue (1, 0.1f);
    undo->beginNewTransaction();
    ASSERT_TRUE (processor->getScriptEngine()->execute ("k.setValueWithUndo(0.7);").wasOk());
    EXPECT_FLOAT_EQ (k->getValueAsFloat(), 0.7f);
    undo->undo();
    // Compared as doubles, so exactly 0.1f is wanted; a value kept as the double 0.1 would fail.
    EXPECT_EQ ((double) k->getValue(), (double) 0.1f);
}

// From the message thread changed() is put off and merged, so two calls give one callback; on the
// scripting thread the callback runs at each call, which gives two.
TEST_F (InterfaceFixture, ChangedRunsOnceForAnyNumberOfCallsOffTheScriptingThread)
{
    compile ("const var k = Content.addTestComponent(\"Knob\", 0, 0);\n");
    auto* k = component ("Knob");
    processor->setControlValue (0, 0.5f);
    processor->clearRecords();

    struct Case
    {
        const char* name;
        bool onScriptingThread;
        int expected;
    };

    for (const auto c : { Case { "the message thread", false, 1 }, Case { "the scripting thread", true, 2 } })
    {
        SCOPED_TRACE (c.name);
        processor->clearRecords();

        if (c.onScriptingThread)
        {
            // Written by the job and polled by the test's own thread, hence atomic.
            std::atomic<bool> done { false };
            // The job is added from a thread of its own. The join waits for addJob to return,
            // which doesn't mean the job has run; the wait on done below covers that.
            std::thread ([&]
            {
                JavascriptThreadPool::of (controller).addJob (JavascriptThreadPool::Task::LowPriorityCallbackExecution, processor,
                                                            [&] (Processor&)
                                                            {
                                                                k->changed();
                                                                k->changed();
                                                                // Set last, so both calls have returned by the time
                                                                // the test reads the records.
                                                                done = true;
                                                                return juce::Result::ok();
                                                            });
            }).join();

            ASSERT_TRUE (test::pumpUntil ([&] { return done.load(); }));
        }
        else
        {
            k->changed();
            k->changed();
            EXPECT_TRUE (processor->getRecords().isEmpty()) << "not before the dispatcher's tick";
            // Ticks the dispatcher by hand, so the test waits for no timer; the tick delivers the
            // two pending calls as one.
            processor->getScriptingContent()->getUpdateDispatcher().timerCallback();
        }

        EXPECT_EQ (processor->getRecords().size(), c.expected);
        EXPECT_EQ (processor->getRecordedValues()[0], "Knob=0.5");
    }
}

TEST_F (InterfaceFixture, TheComponentsAreRebuiltFromThePropertyTreeWithTheirValues)
{
    compile ("const var k = Content.addTestComponent(\"Knob\", 0, 0);\n");
    // A value away from the default shows whether the rebuild carries it over to the new
    // component.
    processor->setControlValue (0, 0.75f);

    // A ValueTree is a handle on shared data: appending to it here changes the tree that the
    // content rebuilds from.
    auto properties = processor->getScriptingContent()->getContentProperties();
    juce::ValueTree unknown ("Component");
    unknown.setProperty ("type", "NoSuchKind", nullptr);
    unknown.setProperty ("id", "Unknown", nullptr);
    // Has a valid type, so only its place under the unknown kind can keep it out of the list.
    juce::ValueTree below ("Component");
    below.setProperty ("type", "TestComponent", nullptr);
    below.setProperty ("id", "Below", nullptr);
    unknown.appendChild (below, nullptr);
    properties.appendChild (unknown, nullptr);

    // The nesting alone makes Inner a child: no parentComponent is set on it, yet the rebuilt
    // component reports Outer.
    juce::ValueTree outer ("Component");
    outer.setProperty ("type", "TestComponent", nullptr);
    outer.setProperty ("id", "Outer", nullptr);
    juce::ValueTree inner ("Component");
    inner.setProperty ("type", "TestComponent", nullptr);
    inner.setProperty ("id", "Inner", nullptr);
    outer.appendChild (inner, nullptr);
    properties.appendChild (outer, nullptr);

    auto* content = processor->getScriptingContent();
    content->rebuildComponentsFromPropertyData();

    juce::StringArray names;
    for (int i = 0; i < content->getNumComponents(); ++i)
        names.add (content->getComponent (i)->getName().toString());

    EXPECT_EQ (names, juce::StringArray ({ "Knob", "Outer", "Inner" })) << "nothing below a kind without a class";
    EXPECT_FLOAT_EQ (processor->getControlValue (0), 0.75f);
    EXPECT_EQ (component ("Inner")->getScriptObjectProperty ("parentComponent").toString(), "Outer");
    EXPECT_EQ (component ("Inner")->getParentScriptComponent(), component ("Outer"));
    EXPECT_EQ (content->getComponent (-1), nullptr);
    EXPECT_EQ (content->getComponentIndex ("Unknown"), -1);

    // the sanitiser
    juce::ValueTree numbers ("Component");
    // Numbers that single precision can't hold become 0: infinity, 1e39, which is beyond the
    // largest float of about 3.4e38, and 1e-40, which is below the smallest normal one of about
    // 1.2e-38. 0.1 is only rounded to 0.1f, and the text 1e39 stays a text.
    numbers.setProperty ("x", std::numeric_limits<double>::infinity(), nullptr);
    numbers.setProperty ("y", 1e39, nullptr);
    numbers.setProperty ("width", 1e-40, nullptr);
    numbers.setProperty ("height", 0.1, nullptr);
    numbers.setProperty ("text", "1e39", nullptr);
    numbers.setProperty ("data", juce::var (juce::MemoryBlock()), nullptr);
    numbers.setProperty ("min", juce::var (juce::MemoryBlock ("ab", 2)), nullptr);
    ScriptingApi::Content::sanitiseNumericProperties (numbers);
    // hasProperty is needed next to isVoid: getProperty gives a void value for a missing property
    // as well, and this one must still be there.
    EXPECT_TRUE (numbers.hasProperty ("data") && numbers.getProperty ("data").isVoid()) << "no binary values";
    EXPECT_EQ (numbers.getProperty ("min"), juce::var (0.0));
    EXPECT_EQ ((double) numbers.getProperty ("x"), 0.0);
    EXPECT_EQ ((double) numbers.getProperty ("y"), 0.0);
    EXPECT_EQ ((double) numbers.getProperty ("width"), 0.0);
    EXPECT_EQ ((double) numbers.getProperty ("height"), (double) 0.1f);
    EXPECT_EQ (numbers.getProperty ("text").toString(), "1e39");

    // the shared selection: a child of a selected parent changes nothing, a parent replaces its children
    auto& selection = ScriptComponentEditBroadcaster::of (controller);
    // Inner is inside Outer, so adding Outer takes Inner out, and adding Inner again is ignored.
    selection.setSelection (component ("Inner"));
    selection.addToSelection (component ("Outer"));
    EXPECT_EQ (selection.getNumSelected(), 1);
    EXPECT_EQ (selection.getSelected (0), component ("Outer"));
    selection.addToSelection (component ("Inner"));
    EXPECT_EQ (selection.getNumSelected(), 1);

    // a rebuild empties the selection (it held the old components) and tells
    // the views of the selection's processor, once
    test::CountingSelectionListener listener (processor);
    selection.addListener (&listener);
    content->rebuildComponentsFromPropertyData();
    // The notice comes through the message loop, which has to be pumped before the count is read.
    ASSERT_TRUE (test::pumpUntil ([&] { return listener.changes > 0; }));
    EXPECT_EQ (selection.getNumSelected(), 0);
    EXPECT_EQ (listener.changes, 1);
    EXPECT_EQ (content->getComponentIndex ("Outer"), 1) << "the rebuilt list has the components again";
    // The listener is a local object, so it must be taken off the broadcaster before the test
    // returns.
    selection.removeListener (&listener);

    selection.setSelection (component ("Outer"));
    // Null empties the selection instead of adding an entry without a component.
    selection.setSelection (nullptr);
    EXPECT_EQ (selection.getNumSelected(), 0);
}

} // namespace
} // namespace orva
