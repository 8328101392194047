// The interface model as scripts use it: the Content's methods, the component
// properties and layout, values along links, and what the script objects tell
// the debugger.

#include <gtest/gtest.h>

#include <thread>

#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/core/effects/EffectProcessor.h"
#include "engine/core/modulation/Modulator.h"
#include "engine/modules/effects/dynamics_shaping/SaturatorEffect.h"
#include "engine/modules/effects/routing_utilities/SlotFX.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/scripting/api/ScriptDataObjects.h"
#include "tests/engine/scripting/CountingSelectionListener.h"
#include "engine/scripting/api/ScriptModuleHandles.h"
#include "interface/scripted_look/ScriptedLookAndFeel.h"
#include "engine/scripting/api/objects/MessageHolder.h"
#include "engine/scripting/api/objects/MidiList.h"
#include "engine/scripting/api/objects/ScriptAudioFile.h"
#include "engine/scripting/api/objects/ScriptFile.h"
#include "engine/scripting/api/objects/ScriptedMidiPlayer.h"
#include "engine/scripting/api/objects/ScriptingSamplerSound.h"
#include "engine/scripting/api/objects/drawing/GraphicsObject.h"
#include "engine/scripting/api/objects/drawing/PathObject.h"
#include "engine/scripting/content/ScriptComponentEditBroadcaster.h"
#include "engine/scripting/base/MessageThreadScriptLock.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

namespace orva
{
namespace
{

using test::TestScriptComponent;
using test::TestScriptProcessor;
using Content = ScriptingApi::Content;
using Component = Content::ScriptComponent;

/** An engine with a module "Filter" and a script processor whose onControl
    records "name=value". */
struct ContentFixture : public ::testing::Test
{
    // The modules are handed to the controller's chains, and the fixture keeps plain pointers that
    // it never deletes. Their ids matter: tests connect to "Filter" by name, and the handle table
    // expects "Interface".
    ContentFixture()
    {
        filter = new test::TestModule (&controller, "Filter");
        controller.getChain().getHandler()->add (filter, nullptr);

        processor = new TestScriptProcessor (&controller, "Interface");
        controller.getChain().getMidiProcessorChain()->getHandler()->add (processor, nullptr);
    }

    // Appends the recording onControl to the given onInit code, so a test must not define its own.
    // The ASSERT macros return from this helper only: after a failed compile the calling test
    // still runs on.
    void compile (const juce::String& onInit)
    {
        const auto merged = onInit + "\nfunction onControl(number, value)\n{\n\tTest.record(number.get(\"id\") + \"=\" + value);\n}\n";
        ASSERT_TRUE (processor->parseSnippetsFromString (merged));
        // Starts as a failure, so a compile that never calls back is reported as one. The callback
        // writes to this local by reference and has to run before compileScript returns.
        JavascriptProcessor::SnippetResult result { juce::Result::fail ("none"), -1 };
        processor->compileScript ([&] (const JavascriptProcessor::SnippetResult& r) { result = r; });
        ASSERT_TRUE (result.r.wasOk()) << result.r.getErrorMessage();
    }

    /** Runs code after the initialisation, as a callback would. */
    void run (const juce::String& code)
    {
        // Uses the engine of the last compile, so the script's constants such as k are still
        // there, while onInit is over and adding components is refused.
        const auto r = processor->getScriptEngine()->execute (code);
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    }

    juce::String records() { return processor->getRecordedValues().joinIntoString ("|"); }

    /** What onInit recorded: the control callbacks of the restore after it left out. */
    juce::String initRecords()
    {
        juce::StringArray values;

        // The records of onControl hold a "=", which is how they are told apart; text recorded by
        // an onInit script must therefore not contain one if a test reads it here.
        for (auto& v : processor->getRecordedValues())
            if (! v.contains ("="))
                values.add (v);

        return values.joinIntoString ("|");
    }

    Content& content() { return *processor->getScriptingContent(); }

    // Returns a pointer without a reference of its own; it is good for as long as the content
    // keeps the component. Null for an unknown name.
    Component* component (const char* name) { return content().getComponentWithName (name).get(); }

    // Tells a value of object type that holds a null pointer, which a refused add returns, from
    // void, which an unsuccessful lookup returns.
    static bool isEmptyObject (const juce::var& v) { return v.isObject() && v.getObject() == nullptr; }

    test::SynthController controller;
    test::TestModule* filter = nullptr;
    TestScriptProcessor* processor = nullptr;
};

//==============================================================================
TEST_F (ContentFixture, AddingFindingAndSizing)
{
    // Makes fourteen records, r[0] to r[13]. The control callbacks that run after onInit append
    // theirs behind them, so the size below is checked as a minimum and the indices stay fixed.
    // Six components come out of it: A, B, Few, Knob1, MyKnob and knob.
    compile ("const var a = Content.addTestComponent(\"A\", 10, 20);\n"
             "const var again = Content.addTestComponent(\"A\", 30, 40);\n"
             "Test.record(a == again);\n"
             "Test.record(a.get(\"x\") + \",\" + a.get(\"y\"));\n"
             "const var b = Content.addTestComponent(\"B\", 10, 20);\n"
             "Test.record(Content.addOtherTestComponent(\"B\"));\n"
             "Test.record(b.get(\"x\") + \",\" + b.get(\"y\"));\n"
             "const var few = Content.addTestComponent(\"Few\", 5);\n"
             "Test.record(few.get(\"x\") + \",\" + few.get(\"y\"));\n"
             "const var k1 = Content.addTestComponent(\"Knob1\");\n"
             "const var k2 = Content.addTestComponent(\"MyKnob\");\n"
             "const var k3 = Content.addTestComponent(\"knob\");\n"
             "Test.record(Content.getAllComponents(\"Knob\").length);\n"
             "Test.record(Content.getAllComponents(\"Knob\")[1].get(\"id\"));\n"
             "Test.record(Content.getAllComponents(\"[\").length);\n"
             "Test.record(Content.getAllComponents(\"\").length);\n"
             "Test.record(typeof Content.getAllComponents());\n"
             "Test.record(typeof Content.getComponent());\n"
             "Test.record(typeof Content.getComponent(\"A\", 1));\n"
             "Test.record(typeof Content.getComponent(\"Nope\"));\n"
             "Test.record(Content.getComponent(\"MyKnob\") == k2);\n"
             "Content.setWidth(1280); Content.setHeight(800);\n"
             "Content.setWidth(1281); Content.setHeight(801);\n");

    const auto r = processor->getRecords();
    ASSERT_GE (r.size(), 15) << records();
    EXPECT_TRUE ((bool) r[0].value) << "a name added twice gives the same object";
    EXPECT_EQ (r[1].value.toString(), "30,40") << "moved by the second add";
    EXPECT_TRUE (isEmptyObject (r[2].value)) << "another kind's add: an object value without object";
    // The refused add still moved B away from (10, 20): it gave no position, and missing arguments
    // count as 0.
    EXPECT_EQ (r[3].value.toString(), "0,0") << "the first one moved to (0, 0)";
    EXPECT_EQ (r[4].value.toString(), "5,0") << "a missing argument counts as void";
    EXPECT_EQ (r[5].value, juce::var (2)) << "Knob1 and MyKnob; case matters";
    EXPECT_EQ (r[6].value.toString(), "MyKnob");
    EXPECT_EQ (r[7].value, juce::var (0)) << "a malformed expression takes none";
    EXPECT_EQ (r[8].value, juce::var (6));

    // Records 9 to 12 are the typeof results for a missing argument, twice, then one argument too
    // many, then an unknown name: each call gives void and raises no script error.
    for (int i = 9; i < 13; ++i)
        EXPECT_EQ (r[i].value.toString(), "void") << "record " << i;

    EXPECT_TRUE ((bool) r[13].value);

    // Counts stored elements, since a second add that appended another element with the same id
    // would not show in the object comparison above.
    int elementsOfA = 0;
    for (const auto& child : content().getContentProperties())
        elementsOfA += child.getProperty ("id").toString() == "A" ? 1 : 0;

    EXPECT_EQ (elementsOfA, 1);
    EXPECT_EQ (component ("B")->objectTypeId(), TestScriptComponent::getStaticObjectName()) << "B keeps its kind";
    // The second pair of calls asked for 1281 by 801 and must leave the first size in place.
    EXPECT_EQ (content().getContentWidth(), 1280);
    EXPECT_EQ (content().getContentHeight(), 800);

    // after onInit: no adds, no size changes, but the front interface takes any size
    processor->clearRecords();
    const int count = content().getNumComponents();
    run ("Test.record(Content.addTestComponent(\"Late\", 1, 1)); Content.setWidth(100); Content.setHeight(100);");
    ASSERT_EQ (processor->getRecords().size(), 1);
    EXPECT_TRUE (isEmptyObject (processor->getRecords()[0].value));
    EXPECT_EQ (content().getNumComponents(), count);
    EXPECT_EQ (content().getContentWidth(), 1280);

    run ("Content.makeFrontInterface(2000, 1000);");
    EXPECT_EQ (content().getContentWidth(), 2000);
    EXPECT_EQ (content().getContentHeight(), 1000);

    run ("Content.makeFullScreenInterface(); Content.setContentTooltip(\"Tip\"); Content.setName(\"Face\");"
         "Content.setValuePopupData({\"fontSize\": 12}); Content.setUseHighResolutionForPanels(true);"
         "Content.setColour(0, \"0xff102030\"); Content.setToolbarProperties({});");
    EXPECT_EQ (content().getContentWidth(), 1024) << "the desktop";
    EXPECT_EQ (content().getContentHeight(), 768);
    EXPECT_EQ (content().getContentTooltip(), "Tip");
    EXPECT_EQ (content().getName(), "Face");
    EXPECT_EQ ((int) content().getValuePopupData()["fontSize"], 12);
    EXPECT_TRUE (content().isUsingHighResolutionForPanels());
    EXPECT_EQ (content().getColour().getARGB(), 0xff102030u);

    // a rerun finds the components again; one the script no longer adds stays with its value
    processor->setControlValue (content().getComponentIndex ("Knob1"), 0.5f);
    compile ("const var a = Content.addTestComponent(\"A\", 1, 2);\n");
    EXPECT_EQ (content().getNumComponents(), count);
    EXPECT_FLOAT_EQ (component ("Knob1")->getValueAsFloat(), 0.5f);

    // Takes the script's methods away as well, so it has to stay the last step of the test.
    run ("Content.clear();");
    EXPECT_FALSE (content().hasMethod ("addTestComponent"));
}

// A pattern that backtracks without end over a long name gives up with no match
// instead of holding up the scripting thread; an ordinary pattern still finds it.
TEST_F (ContentFixture, SearchPatternsDoBoundedWork)
{
    // A run of 48 letters can be split into ones and twos in 7,778,742,049 ways, and an expression
    // that backtracks freely tries them before it finds that no "c" follows. The second pattern
    // has one way to match, so the same name is found.
    const auto longName = juce::String::repeatedString ("a", 48);
    compile ("const var k = Content.addTestComponent(\"" + longName + "\");\n"
             "Test.record(Content.getAllComponents(\"^(a|aa)*c$\").length);\n"
             "Test.record(Content.getAllComponents(\"^a{48}$\").length);\n");

    const auto r = processor->getRecords();
    ASSERT_GE (r.size(), 2) << records();
    EXPECT_EQ (r[0].value, juce::var (0));
    EXPECT_EQ (r[1].value, juce::var (1));
}

TEST_F (ContentFixture, SavedValuesReachOnInit)
{
    juce::ValueTree state ("Processor");
    juce::ValueTree values ("Content");

    // The id "Control" equals the element type, which would show up a lookup that goes by type
    // instead of by the id property.
    for (auto [id, value] : { std::pair<const char*, double> { "Knob", 0.25 }, { "Control", 0.75 } })
    {
        juce::ValueTree control ("Control");
        control.setProperty ("type", "TestComponent", nullptr);
        control.setProperty ("id", id, nullptr);
        control.setProperty ("value", value, nullptr);
        values.appendChild (control, nullptr);
    }

    state.appendChild (values, nullptr);
    // Restored before any component exists, so the values have to be kept until onInit adds the
    // components. Knob must read 0.25 inside onInit, not just afterwards.
    processor->restoreContent (state);

    compile ("const var k = Content.addTestComponent(\"Knob\", 0, 0);\n"
             "const var c = Content.addTestComponent(\"Other\", 0, 0);\n"
             "Test.record(k.getValue());\n"
             "Test.record(c.getValue());\n");

    EXPECT_EQ (initRecords(), "0.25|0.0") << "found by \"id\"; a Control element is no other component's value";
}

TEST (ContentColours, FromScriptValues)
{
    struct Case
    {
        juce::var value;
        juce::uint32 argb;
    };

    // Numbers keep their low 32 bits as ARGB. 99999999999 is 0x174876e7ff and leaves 0x4876e7ff;
    // -2147483649 wraps to 0x7fffffff. Text past 64 bits is first clamped: the largest value ends
    // in 0xffffffff, the smallest in 0. With a capital X the text is no hex number and reads as
    // decimal 0. Fractions, booleans and void give 0.
    const Case cases[] = {
        { (juce::int64) 0xff777777, 0xff777777u },
        { "0xff777777", 0xff777777u },
        { "0xff-77 77zz77", 0xff777777u }, // other characters are skipped
        { "0x1ff777777", 0xff777777u },    // the low 32 bits
        { "255", 255u },
        { "  -1", 0xffffffffu },
        { -1, 0xffffffffu },

        // Decimal texts, integers and "0x" texts of one value give one colour,
        // below and above 2^31: the low 32 bits of the number.
        { "2147483647", 0x7fffffffu },
        { (juce::int64) 2147483647, 0x7fffffffu },
        { "2147483648", 0x80000000u },
        { (juce::int64) 2147483648, 0x80000000u },
        { "0x80000000", 0x80000000u },
        { "4278190335", 0xff0000ffu },
        { (juce::int64) 4278190335, 0xff0000ffu },
        { "0xff0000ff", 0xff0000ffu },
        { "4294967295", 0xffffffffu },
        { (juce::int64) 4294967295, 0xffffffffu },
        { "0xffffffff", 0xffffffffu },
        { "4294967296", 0u },
        { (juce::int64) 4294967296, 0u },
        { "99999999999", 0x4876e7ffu },
        { (juce::int64) 99999999999, 0x4876e7ffu },
        { "-2147483648", 0x80000000u },
        { (juce::int64) -2147483648LL, 0x80000000u },
        { "-2147483649", 0x7fffffffu },
        { (juce::int64) -2147483649LL, 0x7fffffffu },
        { "+4278190335 trailing", 0xff0000ffu },
        // Beyond 64 bits the number is the largest (smallest) one.
        { "99999999999999999999", 0xffffffffu },
        { "-99999999999999999999", 0u },

        { "0Xff", 0u },
        { "abc", 0u },
        { 1.5, 0u },
        { true, 0u },
        { juce::var(), 0u },
        { 7, 7u },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Content::colourFromVar (c.value).getARGB(), c.argb) << c.value.toString();
}

//==============================================================================
/** A kind whose "radioGroup" is applied before the others; it records the
    order of its property writes. */
struct PriorityComponent : public TestScriptComponent
{
    PriorityComponent (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& name, int x, int y)
        : TestScriptComponent (owner, content, name, x, y)
    {
        priorityProperties.add ("radioGroup");
    }

    // Notes the id first and then forwards the write, so the property is really stored and the
    // test can read it back.
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& v, juce::NotificationType n) override
    {
        order.add (id.toString());
        TestScriptComponent::setScriptObjectPropertyWithChangeMessage (id, v, n);
    }

    juce::StringArray order;
};

struct LevelListener : public Component::ZLevelListener
{
    void zLevelChanged (int level) override
    {
        heard.add (level);

        // Removes itself in the middle of the broadcast; owner has to be set whenever leaveOn
        // names a level that can occur.
        if (leaveOn == level)
            owner->removeZLevelListener (this);
    }

    juce::Array<int> heard;
    Component* owner = nullptr;
    // No level in these tests is -2, so by default the listener stays; -1 would not do, as it is
    // the level given for an unknown name.
    int leaveOn = -2;
};

// Reads the child's name during the call, so the child must still be alive when the message is
// delivered.
struct ChildListener : public Component::SubComponentListener
{
    void subComponentAdded (Component* c) override { heard.add ("+" + c->getName().toString()); }
    void subComponentRemoved (Component* c) override { heard.add ("-" + c->getName().toString()); }
    juce::StringArray heard;
};

TEST_F (ContentFixture, PropertiesAndLayout)
{
    // Nests Inner in Middle in Outer, then tries three parents for Outer that must be refused: its
    // own descendant, which would close a ring, itself, and a name that does not exist.
    compile ("const var outer = Content.addTestComponent(\"Outer\", 30, 0);\n"
             "const var middle = Content.addTestComponent(\"Middle\", 20, 0);\n"
             "const var inner = Content.addTestComponent(\"Inner\", 10, 0);\n"
             "middle.set(\"parentComponent\", \"Outer\");\n"
             "inner.set(\"parentComponent\", \"Middle\");\n"
             "Test.record(inner.getGlobalPositionX());\n"
             "outer.set(\"parentComponent\", \"Inner\");\n"
             "outer.set(\"parentComponent\", \"Outer\");\n"
             "outer.set(\"parentComponent\", \"Nowhere\");\n"
             "Test.record(outer.getGlobalPositionX());\n"
             "const var k = Content.addTestComponent(\"Knob\", 0, 0);\n"
             "k.set(\"tooltip\", \"Tip\"); k.set(\"tooltip\", \"\");\n"
             "Test.record(\"[\" + k.get(\"tooltip\") + \"]\");\n"
             "k.set(\"x\", 0);\n"
             "k.set(\"processorId\", \"\");\n"
             "const var j = Content.addTestComponent(\"Other\", 0, 0);\n"
             "j.set(\"processorId\", \"Filter\"); j.set(\"processorId\", \" \");\n"
             "k.set(\"nope\", 1); k.set(\"\", 1);\n"
             "Test.record(typeof k.get(\"nope\"));\n");

    // Inner's global x is 10 + 20 + 30 = 60. Outer stays at its own 30, which shows that none of
    // the refused parents added an offset.
    EXPECT_EQ (initRecords(), "60|30|[]|void") << "refused parents leave the outer one at the top";

    const auto& root = content().getContentProperties();
    // Comparing two ValueTrees with == asks whether they refer to the same node, not whether their
    // contents are alike.
    EXPECT_EQ (component ("Outer")->getPropertyValueTree().getParent(), root) << "neither a descendant nor itself is a parent";
    EXPECT_FALSE (component ("Outer")->getPropertyValueTree().hasProperty ("parentComponent"));
    EXPECT_EQ (component ("Inner")->getParentScriptComponent(), component ("Middle"));
    EXPECT_TRUE (component ("Inner")->hasParentComponent());
    EXPECT_FALSE (component ("Outer")->hasParentComponent());

    // Properties at their default are left out of the tree, positions excepted, so a missing
    // property has to be read as the default value.
    const auto knob = component ("Knob")->getPropertyValueTree();
    EXPECT_FALSE (knob.hasProperty ("tooltip")) << "the default leaves the tree";
    EXPECT_TRUE (knob.hasProperty ("x")) << "a position stays at its default";
    EXPECT_TRUE (knob.hasProperty ("processorId") && knob.getProperty ("processorId").toString().isEmpty())
        << "the empty text is not the default blank";
    EXPECT_FALSE (component ("Other")->getPropertyValueTree().hasProperty ("processorId")) << "the blank is the default";
    EXPECT_FALSE (knob.hasProperty ("nope"));
    EXPECT_FALSE (knob.hasProperty (juce::Identifier ("-")));

    // a tooltip set after the initialisation reaches the views
    struct ViewOf : public SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster*) override { ++changes; }
        int changes = 0;
    } view;

    component ("Knob")->addChangeListener (&view);
    run ("k.setTooltip(\"Later\");");
    ASSERT_TRUE (test::pumpUntil ([&] { return view.changes > 0; }));
    EXPECT_EQ (component ("Knob")->getPropertyValueTree().getProperty ("tooltip").toString(), "Later");
    component ("Knob")->removeChangeListener (&view);

    // invisible parents hide their children
    component ("Middle")->setScriptObjectPropertyWithChangeMessage ("visible", false);
    // With true the parents count as well, with false just Inner's own visible property, which
    // nobody changed.
    EXPECT_FALSE (component ("Inner")->isShowing (true));
    EXPECT_TRUE (component ("Inner")->isShowing (false));

    // the empty parent text moves the element back under the root
    component ("Inner")->setScriptObjectPropertyWithChangeMessage ("parentComponent", "");
    EXPECT_EQ (component ("Inner")->getPropertyValueTree().getParent(), root);
    // Inner keeps its x of 10, so its global position drops from 60 to 10 once no parent adds to
    // it.
    EXPECT_EQ (component ("Inner")->getGlobalPositionX(), 10);

    // z-levels: the listeners hear a change only
    LevelListener levels;
    auto* k = component ("Knob");
    k->addZLevelListener (&levels);
    k->addZLevelListener (&levels);

    // The component starts at level 1, so "Default" is no change. Then Front gives 2, the unknown
    // "front" -1, AlwaysOnTop 3 once although set twice, and Back 0: four calls for six settings.
    // The listener was added twice and still hears each change once.
    for (auto name : { "Default", "Front", "front", "AlwaysOnTop", "AlwaysOnTop", "Back" })
        k->setZLevel (name);

    EXPECT_EQ (levels.heard, juce::Array<int> ({ 2, -1, 3, 0 }));
    k->removeZLevelListener (&levels);
    k->setZLevel ("Front");
    EXPECT_EQ (levels.heard.size(), 4);

    // a listener that leaves while it is told: the next one is still told, once
    LevelListener leaving, staying;
    leaving.owner = k;
    leaving.leaveOn = 1;
    k->addZLevelListener (&leaving);
    k->addZLevelListener (&staying);
    // Goes from 2 to 1, the level at which leaving removes itself. The following change to 0 then
    // reaches staying alone, and leaving needs no removal at the end.
    k->setZLevel ("Default");
    k->setZLevel ("Back");
    EXPECT_EQ (leaving.heard, juce::Array<int> ({ 1 }));
    EXPECT_EQ (staying.heard, juce::Array<int> ({ 1, 0 }));
    k->removeZLevelListener (&staying);

    // the sub-component message arrives later on the message thread, and not when the child is gone
    ChildListener children;
    auto* outer = component ("Outer");
    outer->addSubComponentListener (&children);
    outer->sendSubComponentChangeMessage (component ("Middle"), true);
    outer->sendSubComponentChangeMessage (component ("Middle"), false);
    EXPECT_TRUE (children.heard.isEmpty());

    {
        // The one counted pointer held here goes at the end of this block, so the component is
        // destroyed after its change was queued and before the message loop runs.
        Component::Ptr doomed (new TestScriptComponent (processor, content(), "Detached", 0, 0));
        EXPECT_FALSE (doomed->getPropertyValueTree().getParent().isValid()) << "no element of that name: none";
        outer->sendSubComponentChangeMessage (doomed.get(), true);
    }

    // Pumps for a fixed time instead of until a condition, because the point is also that no third
    // message arrives.
    test::pump (50);
    EXPECT_EQ (children.heard, juce::StringArray ({ "+Middle", "-Middle" }));
    outer->removeSubComponentListener (&children);
}

/** A component the scripting thread takes a while to destroy. */
struct SlowToDestroy : public TestScriptComponent
{
    SlowToDestroy (ProcessorWithScriptingContent* owner, Content& c, juce::WaitableEvent& entered)
        : TestScriptComponent (owner, c, "Doomed", 0, 0), inDestructor (entered) {}

    // Runs before the base destructors, so the TestScriptComponent part still exists while the
    // reference count is already zero. The signal comes before the sleep: the test thread is
    // released at the start of a window of 200 ms in which the child is half destroyed.
    ~SlowToDestroy() override
    {
        inDestructor.signal();
        juce::Thread::sleep (200);
    }

    // Must outlive the component, since the destructor uses it; in the test the event is declared
    // before the pointer and so goes last.
    juce::WaitableEvent& inDestructor;
};

TEST_F (ContentFixture, SubComponentChangesWaitWhileTheScriptingThreadDestroysTheChild)
{
    compile ("const var outer = Content.addTestComponent(\"Outer\", 0, 0);\n");
    ChildListener children;
    auto* outer = component ("Outer");
    outer->addSubComponentListener (&children);

    juce::WaitableEvent inDestructor;
    Component::Ptr doomed (new SlowToDestroy (processor, content(), inDestructor));
    // Queued while the child is whole, and not delivered yet because the message loop does not run
    // before the destructor has begun.
    outer->sendSubComponentChangeMessage (doomed.get(), true);

    // The child dies on the scripting thread under the script lock while the
    // message thread runs: its change must neither reach the listener nor
    // take a reference to the half-destroyed child.
    std::thread scripting ([&]
    {
        // The lock is taken first and is held through the whole destructor, because dropping the
        // last reference destroys the child on this thread.
        const juce::ScopedLock sl (LockHelpers::getLockForType (&controller, LockHelpers::ScriptLock));
        doomed = nullptr;
    });

    ASSERT_TRUE (inDestructor.wait (2000));
    // 100 ms is shorter than the 200 ms sleep, so the message thread meets the queued change while
    // the child is going away.
    test::pump (100);
    scripting.join();
    // With the lock free again, a delivery that had been put off gets its chance to run, and must
    // then find the child gone.
    test::pump (50);

    EXPECT_TRUE (children.heard.isEmpty());
    EXPECT_EQ (MessageThreadScriptLock::getNumPending(), 0);

    // Later changes still arrive, in order.
    outer->sendSubComponentChangeMessage (outer, true);
    outer->sendSubComponentChangeMessage (outer, false);
    test::pump (50);
    EXPECT_EQ (children.heard, juce::StringArray ({ "+Outer", "-Outer" }));
    outer->removeSubComponentListener (&children);
}

TEST_F (ContentFixture, PriorityPropertiesComeFirst)
{
    // Adding is refused outside initialisation, so C++ code that adds a component has to open and
    // close one itself.
    content().beginInitialization();
    auto* p = content().addComponent<PriorityComponent> ("Priority", 0, 0);
    content().endInitialization();
    ASSERT_NE (p, nullptr);

    auto* json = new juce::DynamicObject();
    json->setProperty ("text", "T");
    json->setProperty ("unknown", 1);
    json->setProperty ("radioGroup", 2);
    json->setProperty ("min", 1.0);
    p->setPropertiesFromJSON (juce::var (json));

    // radioGroup jumps ahead, the others keep the object's order, and "unknown" reaches no write
    // because the component has no such property.
    EXPECT_EQ (p->order, juce::StringArray ({ "radioGroup", "text", "min" }));

    p->order.clear();
    auto* again = new juce::DynamicObject();
    again->setProperty ("max", 3.0);
    content().setPropertiesFromJSON ("Priority", juce::var (again));
    EXPECT_EQ (p->order, juce::StringArray ({ "max" }));
    EXPECT_EQ ((double) p->getScriptObjectProperty ("max"), 3.0);
}

//==============================================================================
TEST_F (ContentFixture, ValuesAlongLinks)
{
    // B follows A by a plain link. C and D link to each other, which is a ring the value must not
    // run round for ever, and Lost names a component that does not exist.
    compile ("const var a = Content.addTestComponent(\"A\", 0, 0);\n"
             "const var b = Content.addTestComponent(\"B\", 0, 0);\n"
             "b.set(\"linkedTo\", \"A\");\n"
             "const var c = Content.addTestComponent(\"C\", 0, 0);\n"
             "const var d = Content.addTestComponent(\"D\", 0, 0);\n"
             "c.set(\"linkedTo\", \"D\");\n"
             "d.set(\"linkedTo\", \"C\");\n"
             "const var lost = Content.addTestComponent(\"Lost\", 0, 0);\n"
             "lost.set(\"linkedTo\", \"Nobody\");\n");

    processor->clearRecords();
    // c.setValue(0.25) passes the value on to D and has to stop on coming back to C;
    // d.setValue(0.125) then does the same the other way, so both end at 0.125.
    run ("a.setValue(0.5); c.setValue(0.25); d.setValue(0.125);");

    EXPECT_EQ ((double) component ("B")->getValue(), 0.5) << "B follows A";
    EXPECT_EQ ((double) component ("C")->getValue(), 0.125) << "a cycle of links ends";
    EXPECT_EQ ((double) component ("D")->getValue(), 0.125);
    EXPECT_EQ (records(), "") << "setValue runs no callback";

    // a user's change in a view reaches the callback but not the mirrors
    component ("A")->setValueFromView (0.75);
    EXPECT_EQ ((double) component ("B")->getValue(), 0.5);
    ASSERT_TRUE (test::pumpUntil ([&] { return processor->getRecords().size() == 1; }));
    EXPECT_EQ (records(), "A=0.75");

    EXPECT_EQ (component ("Lost")->getLinkedComponent(), nullptr);
    // A linked component such as B leaves min out of its editable properties; a link that finds
    // nothing must not keep it hidden.
    EXPECT_TRUE (component ("Lost")->getAllPropertyNames().contains ("min")) << "unlinked: min editable again";
    EXPECT_FALSE (component ("B")->getAllPropertyNames().contains ("min"));
}

// A text or an array is a counted object: a copy racing a write could free it.
TEST_F (ContentFixture, TheViewAndTheScriptingThreadWriteOneValue)
{
    // Connects Knob to a module parameter, so a value from the view also has to reach the Filter
    // module, which the last check reads.
    compile ("const var k = Content.addTestComponent(\"Knob\", 0, 0);\n"
             "k.set(\"processorId\", \"Filter\"); k.set(\"parameterId\", \"Gain\");\n");

    auto* k = component ("Knob");
    // Shared by the scripting job and this thread, hence atomic. The job refers to them by
    // reference and must have finished before they go out of scope.
    std::atomic<bool> done { false }, viewWrites { false };

    // Queues the job from a thread other than the message thread. The view's first write comes
    // after the join, so the job waits for it, for at most 10000 sleeps of about 1 ms, and cannot
    // hang.
    std::thread ([&]
    {
        JavascriptThreadPool::of (controller).addJob (JavascriptThreadPool::Task::LowPriorityCallbackExecution, processor,
                                                    [&] (Processor&)
                                                    {
                                                        // Writes only once the view writes too.
                                                        for (int i = 0; i < 10000 && ! viewWrites.load(); ++i)
                                                            juce::Thread::sleep (1);

                                                        // Text and arrays take turns, so each write releases
                                                        // a counted object that the other thread may be
                                                        // copying at that moment.
                                                        for (int i = 0; i < 2000; ++i)
                                                        {
                                                            k->setValue (juce::String ("text ") + juce::String (i));
                                                            k->setValue (juce::Array<juce::var> { i, "element" });
                                                        }

                                                        done = true;
                                                        return juce::Result::ok();
                                                    });
    }).join();

    int reads = 0;

    do
    {
        // Writes first and raises the flag after, so the job starts its writes while this loop is
        // running.
        k->setValueFromView (0.5);
        viewWrites = true;
        const auto v = k->getValue();
        // The copy may come from either writer and has to be whole: 0.5 is a double, the job's
        // values are text or arrays.
        EXPECT_TRUE (v.isDouble() || v.isString() || v.isArray());
        ++reads;
    }
    while (! done.load() && reads < 1000000);

    // The loop can also end at its limit of 1000000 reads, so the job's end is awaited once more.
    ASSERT_TRUE (test::pumpUntil ([&] { return done.load(); }));
    // The drive may wait for the scripting thread's queue.
    EXPECT_TRUE (test::pumpUntil ([&] { return filter->getAttribute (0) == 0.5f; }, 5000)) << "the view's value drove the module";
}

// A processor compiled before it is live (a restored tree) reserves a deferred
// slot per control, so that each control can be automated on the audio thread.
TEST_F (ContentFixture, EveryControlHasADeferredSlot)
{
    // Held by the test itself and, being added to no chain, not live.
    std::unique_ptr<TestScriptProcessor> restored (new TestScriptProcessor (&controller, "Restored"));
    ASSERT_FALSE (restored->isLive());

    // Goes straight to the restored processor instead of through compile(), which would use the
    // fixture's own, so it brings its own onControl.
    juce::String script ("for (i = 0; i < 20; i++) Content.addTestComponent(\"K\" + i, 0, 0);\n"
                         "function onControl(number, value) {}\n");
    ASSERT_TRUE (restored->setScriptAndCompile (script).r.wasOk());
    EXPECT_EQ (restored->getScriptingContent()->getNumComponents(), 20);
    EXPECT_EQ (restored->getNumPendingAttributeSlots(), 20);
}

//==============================================================================
// Name, debug value, type text and validity of each script object kind.
TEST_F (ContentFixture, WhatScriptObjectsTellTheDebugger)
{
    compile ("const var k = Content.addTestComponent(\"Knob\", 0, 0);\n");
    component ("Knob")->setValue (0.5);

    using namespace ScriptingObjects;

    auto* sliders = new ScriptSliderPackData (processor);
    sliders->getSliderPackData().setNumSliders (16);

    auto* path = new PathObject (processor);
    // The bounds of this rectangle are the value text expected below, "10 20 100 50": x, y, width,
    // height.
    path->setPath ([] { juce::Path p; p.addRectangle (10.0f, 20.0f, 100.0f, 50.0f); return p; }());

    // Only the path is used and no file is created. The table keeps a raw pointer into it, so this
    // has to live as long as rows.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("debugged.txt");

    // A synth in the tree with three voices sounding.
    auto* voices = new test::ConstantSynth (&controller, "Voices", 8);
    controller.getChain().getHandler()->add (voices, nullptr);
    // Follows the adding of voices, so that the new synth is prepared along with the rest; 512 is
    // also the size of the buffers processed below.
    controller.prepareToPlay (44100.0, 512);

    std::thread ([&]
    {
        juce::AudioSampleBuffer buffer (2, 512);
        juce::MidiBuffer midi;

        for (int n : { 60, 64, 67 })
            midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);

        controller.processBlock (buffer, midi);
    }).join();

    ASSERT_EQ (voices->getNumActiveVoices(), 3);

    // Modules that are deleted once their handles are made.
    std::unique_ptr<Processor> goneFx (new SaturatorEffect (&controller, "GoneFx"));
    std::unique_ptr<Processor> goneSlot (new SlotFX (&controller, "GoneSlot"));
    std::unique_ptr<Processor> goneLfo (new LfoModulator (&controller, "GoneLfo", Modulation::GainMode));
    std::unique_ptr<Processor> goneSynth (new test::ConstantSynth (&controller, "GoneSynth", 2));

    // Kept by name for the check after the loop; the table's counted pointer keeps the handle
    // alive until then.
    auto* childSynth = new ScriptingSynth (processor, voices);

    struct Row
    {
        juce::ReferenceCountedObjectPtr<ConstScriptingObject> object;
        const char* objectName;
        // A null value leaves the text unchecked, as for the message holder; an empty string is
        // still compared.
        const char* value;
        const char* name;
        const char* type;       // the type text
        juce::String validity;  // empty: valid
    };

    // Validity texts follow one pattern, the kind, then the instance name, then "does not exist.":
    // kind Effect and instance GoneFx give "Effect GoneFx does not exist." A handle made with no
    // module carries an "Invalid ..." name in that place.
    const Row rows[] = {
        { sliders, "SliderPackData", "16", "SliderPackData", "SliderPackData", "SliderPackData SliderPackData does not exist." },
        { new ScriptTableData (processor), "TableData", "Table", "Table", "Table", "TableData TableData does not exist." },
        { new ScriptAudioFile (processor), "AudioFile", "AudioFile", "AudioFile", "AudioFile", "AudioFile AudioFile does not exist." },
        { component ("Knob"), "TestComponent", "0.5", "Knob", "Knob", "TestComponent Knob does not exist." },
        { new MidiList (processor), "MidiList", "", "MidiList", "MidiList", "MidiList MidiList does not exist." },
        { new ScriptFile (processor, file), "File", file.getFullPathName().toRawUTF8(), "File", "File", "File File does not exist." },
        { new ScriptingMessageHolder (processor), "MessageHolder", nullptr, "MessageHolder", "MessageHolder", "MessageHolder MessageHolder does not exist." },
        { path, "Path", "10 20 100 50", "Path", "Path", "Path Path does not exist." },
        { new ScriptedLookAndFeel (processor), "ScriptLookAndFeel", "", "ScriptLookAndFeel", "ScriptLookAndFeel", "ScriptLookAndFeel ScriptLookAndFeel does not exist." },
        { new ScriptingEffect::FilterModeObject (processor), "FilterModes", "", "FilterModes", "FilterModes", "FilterModes FilterModes does not exist." },
        { new GraphicsObject (processor, path), "Graphics", "", "Graphics", "Graphics", "Graphics Graphics does not exist." },
        { new ScriptingSamplerSound (processor, nullptr, nullptr), "Sample", "", "Sample", "Sample", "Sample Sample does not exist." },
        { new ScriptedMidiPlayer (processor, nullptr), "MidiPlayer", "", "", "", "MidiPlayer Invalid MidiPlayer does not exist." },

        // Module handles: the module's id while it lives; the effect, slot,
        // matrix, modulator and child-synth handles answer their kind as type text.
        { childSynth, "ChildSynth", "3 voices", "Voices", "ChildSynth", {} },
        { new ScriptRoutingMatrix (processor, voices), "RoutingMatrix", "", "Voices", "RoutingMatrix", {} },
        { new ScriptingMidiProcessor (processor, processor), "MidiProcessor", "", "Interface", "Interface", {} },
        { new ScriptingAudioSampleProcessor (processor, nullptr), "AudioSampleProcessor", "", "AudioSampleProcessor", "AudioSampleProcessor", "AudioSampleProcessor Invalid Processor does not exist." },
        { new ScriptingTableProcessor (processor, nullptr), "TableProcessor", "", "TableProcessor", "TableProcessor", "TableProcessor Invalid Processor does not exist." },
        { new ScriptingSynth (processor, nullptr), "ChildSynth", "0 voices", "Invalid", "ChildSynth", "ChildSynth Invalid Effect does not exist." },
        { new ScriptingMidiProcessor (processor, nullptr), "MidiProcessor", "", "Invalid", "Invalid", "MidiProcessor Invalid MidiProcessor does not exist." },

        // Handles whose module was deleted: the instance name stays, the name is "Invalid".
        { new ScriptingEffect (processor, dynamic_cast<EffectProcessor*> (goneFx.get())), "Effect", "", "Invalid", "Effect", "Effect GoneFx does not exist." },
        { new ScriptingSlotFX (processor, goneSlot.get()), "SlotFX", "", "Invalid", "SlotFX", "SlotFX GoneSlot does not exist." },
        { new ScriptingModulator (processor, dynamic_cast<Modulator*> (goneLfo.get())), "Modulator", "0.0", "Invalid", "Modulator", "Modulator GoneLfo does not exist." },
        { new ScriptingSynth (processor, goneSynth.get()), "ChildSynth", "0 voices", "Invalid", "ChildSynth", "ChildSynth GoneSynth does not exist." },
        { new ScriptRoutingMatrix (processor, goneSynth.get()), "RoutingMatrix", "", "Invalid", "RoutingMatrix", "RoutingMatrix RoutingMatrix does not exist." },
    };

    // Deleted after the handles are made and before they are asked, so each handle has to notice
    // that its module is gone. goneSynth is shared by two rows.
    goneFx = nullptr;
    goneSlot = nullptr;
    goneLfo = nullptr;
    goneSynth = nullptr;

    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.objectName) + " " + r.object->instanceId().toString());
        EXPECT_EQ (r.object->objectTypeId().toString(), r.objectName);

        if (r.value != nullptr)
        {
            EXPECT_EQ (r.object->valueText(), r.value);
        }

        EXPECT_EQ (r.object->displayName(), r.name);
        EXPECT_EQ (r.object->dataTypeText(), r.type);
        EXPECT_EQ (r.object->getValidityText(), r.validity);
        EXPECT_EQ (r.object->checkValidObject(), r.validity.isEmpty());
    }

    // The value text follows the voices as they end.
    std::thread ([&]
    {
        juce::AudioSampleBuffer buffer (2, 512);
        juce::MidiBuffer midi;
        // Ends one of the three notes, 64; its voice has to be gone after this one block.
        midi.addEvent (juce::MidiMessage::noteOff (1, 64), 0);
        controller.processBlock (buffer, midi);
    }).join();

    EXPECT_EQ (childSynth->valueText(), "2 voices");
}

// Activating a debugger entry that holds a script component selects that
// component; an entry of any other value leaves the selection alone.
TEST_F (ContentFixture, ActivatingAComponentsDebuggerEntrySelectsIt)
{
    compile ("const var k = Content.addTestComponent(\"Knob\", 0, 0);\n"
             "const var other = Content.addTestComponent(\"Other\", 0, 0);\n"
             "const var n = 5;\n");

    auto& selection = ScriptComponentEditBroadcaster::of (controller);

    test::CountingSelectionListener listener (processor);
    selection.addListener (&listener);
    // Starts with Other selected, so an entry that selects nothing can be seen to leave it in
    // place.
    selection.setSelection (component ("Other"));
    // The selection just made may have counted as a change; the totals below start from here.
    listener.changes = 0;

    // Walks the engine's rows anew on each call and skips rows that are null. Gives back a counted
    // pointer, null if no row has the name.
    auto rowNamed = [&] (const juce::String& name)
    {
        auto* engine = processor->getScriptEngine();

        for (int i = 0; i < engine->rowCount(); ++i)
            if (auto row = engine->rowAt (i); row != nullptr && row->nameText() == name)
                return row;

        return DebugInformationBase::Ptr();
    };


    // changes is a running total and the order matters: n leaves it at 0, k raises it to 1, other
    // to 2. Each component entry picks one that is not selected yet.
    const struct
    {
        const char* entry;
        const char* selected;
        int changes;
    } cases[] = { { "n", "Other", 0 }, { "k", "Knob", 1 }, { "other", "Other", 2 } };

    for (const auto& e : cases)
    {
        SCOPED_TRACE (e.entry);
        auto row = rowNamed (e.entry);
        ASSERT_NE (row, nullptr);
        row->onDoubleClick();

        ASSERT_EQ (selection.getNumSelected(), 1);
        EXPECT_EQ (selection.getSelected (0), component (e.selected));
        EXPECT_EQ (selection.getSelectionProcessor(), processor);
        EXPECT_EQ (listener.changes, e.changes);
    }

    // The listener is a local while the broadcaster is reached through the controller, so it must
    // be taken off before the test returns.
    selection.removeListener (&listener);
    selection.clearSelection();
}

} // namespace
} // namespace orva
