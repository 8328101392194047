// What a data file's module entry may change: only the values of a module it
// names that is registered and of the stored type; never a script, a chain's
// children or the root.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/presets/DataFileRestore.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

namespace orva {
namespace {

// The fixture builds a small live tree: a TestModule "Filter" under the main chain and a compiled
// script "Interface" in its MIDI chain. Tests export a processor's state, edit the exported tree,
// feed it back and compare both the live processors and the returned report lines. The script has
// a single component, which gives the count of 1 checked later.
struct DataFileRestoreFixture : ::testing::Test
{
    DataFileRestoreFixture()
    {
        module = new test::TestModule (&tc, "Filter");
        tc.getChain().getHandler()->add (module, nullptr);

        script = new test::TestScriptProcessor (&tc, "Interface");
        tc.getChain().getMidiProcessorChain()->getHandler()->add (script, nullptr);
        EXPECT_TRUE (script->parseSnippetsFromString ("const var v = Content.addTestComponent(\"Volume\", 0, 0);\n"
                                                  "function onControl(number, value)\n{\n}\n"));
        script->compileScript();
        // Fatal gtest assertions can't be used in a constructor, so a failed compile is recorded
        // here and the test body still runs.
        EXPECT_TRUE (script->wasLastCompileOK());
    }

    // Wraps a single entry in the "Modules" tree that restoreModules reads and returns its report
    // lines. "Test" is the label that refusals are expected to start with, as "Test: ...". A
    // ValueTree has one parent at a time, so pass a freshly exported or built entry, not one still
    // sitting in another tree.
    juce::StringArray restore (const juce::ValueTree& entry, const juce::StringArray& registered)
    {
        juce::ValueTree modules ("Modules");
        modules.appendChild (entry, nullptr);
        return DataFileRestore::restoreModules (tc.getChain(), modules, registered, "Test");
    }

    // Starts from the module's real export, so everything except "Gain" is what the module itself
    // would store. Gain is a var because its type matters: the number 0.75 and the text "0.5" must
    // both be accepted.
    juce::ValueTree filterEntry (const juce::var& gain) const
    {
        auto v = module->exportAsValueTree();
        v.setProperty ("Gain", gain, nullptr);
        return v;
    }

    test::SynthController tc;
    test::TestModule* module = nullptr;
    test::TestScriptProcessor* script = nullptr;
};

TEST_F (DataFileRestoreFixture, OnlyARegisteredModuleOfTheStoredTypeTakesItsValues)
{
    const juce::StringArray filter { "Filter" };

    // An expected value of 0 means the entry was refused, since each row starts from 0. The two
    // huge gains end differently: the text "1e400" overflows a double and is refused as not
    // finite, while 1e39 is a finite double beyond the float range and is limited to the
    // undeclared maximum.
    const struct
    {
        const char* name;
        juce::var gain;
        juce::StringArray registered;
        const char* type;
        float expected;
        const char* report; // empty: nothing reported
    } cases[] {
        { "registered", 0.75, filter, "TestModule", 0.75f, "" },
        { "registered, as file text", "0.5", filter, "TestModule", 0.5f, "" },
        { "nothing registered", 0.75, {}, "TestModule", 0.0f, "not one the interface stores" },
        { "another type", 0.75, filter, "SineSynth", 0.0f, "names a module of type \"TestModule\"" },
        { "NaN", "nan", filter, "TestModule", 0.0f, "no finite number" },
        { "infinity", std::numeric_limits<double>::infinity(), filter, "TestModule", 0.0f, "no finite number" },
        { "beyond double", "1e400", filter, "TestModule", 0.0f, "no finite number" },
        { "no number", "0.5dB", filter, "TestModule", 0.0f, "no finite number" },
        { "beyond the range", 1e39, filter, "TestModule", AttributeRanges::undeclared.maximum, "limited" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Without this reset, the 0.75 taken by the first row could still be there when a later
        // row checks that nothing was taken.
        module->setAttribute (0, 0.0f, juce::dontSendNotification);

        auto entry = filterEntry (c.gain);
        entry.setProperty ("Type", c.type, nullptr);
        const auto report = restore (entry, c.registered);

        // An exact comparison works here because 0.75, 0.5 and 0 have exact float forms and the
        // limited value is the constant itself.
        EXPECT_EQ (module->getAttribute (0), c.expected);

        if (juce::String (c.report).isEmpty())
            EXPECT_TRUE (report.isEmpty()) << report.joinIntoString ("\n");
        else
            EXPECT_TRUE (report.size() == 1 && report[0].contains (c.report) && report[0].startsWith ("Test: "))
                << report.joinIntoString ("\n");
    }
}

TEST_F (DataFileRestoreFixture, NoScriptNoChildrenNoRootEvenWhenRegistered)
{
    // Everything addressed below is listed as registered, so a refusal comes from what the entry
    // tries to change and not from a missing registration.
    const juce::StringArray all { "Interface", "Midi Processor", "Master Chain", "Filter" };
    const auto scriptBefore = script->exportAsValueTree().getProperty ("Script").toString();

    // a script processor's entry with other code
    auto scriptEntry = script->exportAsValueTree();
    scriptEntry.setProperty ("Script", "Content.addTestComponent(\"Injected\", 0, 0);", nullptr);
    // An acceptable value travels in the same entry as the foreign script, to show that refusing
    // the script text doesn't discard the rest.
    scriptEntry.setProperty ("Bypassed", true, nullptr);
    auto report = restore (scriptEntry, all);

    EXPECT_EQ (script->exportAsValueTree().getProperty ("Script").toString(), scriptBefore);
    EXPECT_EQ (script->getScriptingContent()->getNumComponents(), 1);
    EXPECT_TRUE (script->isBypassed()) << "its own values are taken";
    EXPECT_TRUE (report.joinIntoString ("\n").contains ("script text is not taken")) << report.joinIntoString ("\n");
    script->setBypassed (false);

    // the MIDI chain's entry without the script and with another module
    auto* midi = tc.getChain().getMidiProcessorChain();
    auto chainEntry = midi->exportAsValueTree();
    // A ValueTree is a handle to shared data, so editing this child list edits chainEntry too. The
    // script's entry is swapped for the Filter's, which would remove the script from the chain if
    // children were taken.
    auto children = chainEntry.getChildWithName ("ChildProcessors");
    children.removeAllChildren (nullptr);
    children.appendChild (module->exportAsValueTree(), nullptr);
    report = restore (chainEntry, all);

    EXPECT_EQ (midi->getHandler()->getNumProcessors(), 1);
    // Comparing the pointer also catches a script that was deleted and recreated under the same
    // name.
    EXPECT_EQ (midi->getHandler()->getProcessor (0), script);
    EXPECT_TRUE (report.joinIntoString ("\n").contains ("child modules are not taken")) << report.joinIntoString ("\n");

    // the root
    const auto rootBefore = tc.getChain().exportAsValueTree();
    report = restore (tc.getChain().exportAsValueTree(), all);
    EXPECT_TRUE (tc.getChain().exportAsValueTree().isEquivalentTo (rootBefore));
    EXPECT_TRUE (report.size() == 1 && report[0].contains ("not below the instrument's root")) << report.joinIntoString ("\n");

    // a bypass state that is no 0 or 1, and something that is no module state
    auto filter = filterEntry (0.25);
    // Refusal is per value: the bad bypass state is reported in one line while the gain of 0.25
    // beside it is still taken.
    filter.setProperty ("Bypassed", "yes", nullptr);
    report = restore (filter, all);
    EXPECT_FALSE (module->isBypassed());
    EXPECT_FLOAT_EQ (module->getAttribute (0), 0.25f);
    EXPECT_TRUE (report.size() == 1 && report[0].contains ("\"Bypassed\"")) << report.joinIntoString ("\n");

    report = restore (juce::ValueTree ("Content"), all);
    EXPECT_TRUE (report.size() == 1 && report[0].contains ("\"Content\"")) << report.joinIntoString ("\n");
}

// A script processor's own state from outside (a host's chunk): its bypass
// state is taken only as 0 or 1.
TEST_F (DataFileRestoreFixture, AnOutsideStateTakesAScriptsBypassOnlyAsZeroOrOne)
{
    // The resulting bypass state can't tell a stored 0 from a refused "yes", as both leave false,
    // so the refusal has its own column. The value 2 is a plain number and is refused all the
    // same.
    const struct { juce::var stored; bool bypassed; bool refused; } cases[] {
        { 1, true, false }, { 0, false, false }, { true, true, false }, { "1", true, false },
        { "yes", false, true }, { std::numeric_limits<double>::quiet_NaN(), false, true }, { 1e300, false, true }, { 2, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (BoundedParsing::describeValue (c.stored));
        // Starting from false means that a true afterwards can only come from the stored value.
        script->setBypassed (false, juce::dontSendNotification);

        juce::ValueTree state ("Processor");
        state.setProperty ("Bypassed", c.stored, nullptr);
        const auto refused = script->restoreValuesFromOutsideState (state);

        EXPECT_EQ (script->isBypassed(), c.bypassed);
        EXPECT_EQ (refused.joinIntoString ("\n").contains ("\"Bypassed\""), c.refused) << refused.joinIntoString ("\n");
    }

    script->setBypassed (false, juce::dontSendNotification);
}

// What a data file's mappings may drive: the interface's controls that offer
// MIDI learn, in their ranges, and the modules it stores with presets.
TEST_F (DataFileRestoreFixture, TheInterfaceExposesItsLearnableControlsAndItsPresetModules)
{
    auto* front = new JavascriptMidiProcessor (&tc, "Front");
    front->setOwnerSynth (&tc.getChain());
    tc.getChain().getMidiProcessorChain()->getHandler()->add (front, nullptr);
    // Each control covers a row of the table below: Quiet turns learn off, Mode and Pad turn it
    // on, Toggle, Plain and Note keep their defaults. The doubled backslashes reach the script as
    // line breaks, so Mode gets three items and the range 1 to 3.
    ASSERT_TRUE (front->parseSnippetsFromString (
        "Synth.addToFront(true);\n"
        "const var Volume = Content.addKnob(\"Volume\", 0, 0);\nVolume.setMode(\"Decibel\");\n"
        "const var Quiet = Content.addKnob(\"Quiet\", 0, 0);\nQuiet.set(\"enableMidiLearn\", false);\n"
        "const var Toggle = Content.addButton(\"Toggle\", 0, 0);\n"
        "const var Mode = Content.addComboBox(\"Mode\", 0, 0);\nMode.set(\"items\", \"A\\nB\\nC\");\nMode.set(\"enableMidiLearn\", true);\n"
        "const var Plain = Content.addComboBox(\"Plain\", 0, 0);\n"
        "const var Pad = Content.addPanel(\"Pad\", 0, 0);\nPad.set(\"enableMidiLearn\", true);\nPad.set(\"min\", 2);\nPad.set(\"max\", 5);\n"
        "const var Note = Content.addLabel(\"Note\", 0, 0);\n"
        "Engine.addModuleStateToUserPreset(\"Filter\");\n"
        "function onNoteOn()\n{\n}\nfunction onNoteOff()\n{\n}\nfunction onController()\n{\n}\n"
        "function onTimer()\n{\n}\nfunction onControl(number, value)\n{\n}\n", true));
    const auto compiled = front->compileInternal();
    ASSERT_TRUE (compiled.r.wasOk()) << compiled.r.getErrorMessage();

    // Built after the compile, because the controls and the stored module are declared by running
    // the script.
    const DataFileRestore::InterfaceBoundary boundary (&tc);
    auto* content = front->getScriptingContent();

    // A control's attribute number is its position in the content, so it is looked up by name and
    // the table doesn't depend on the order in the script. An unknown name gives -1.
    const auto control = [content] (const char* name)
    {
        for (int i = 0; i < content->getNumComponents(); ++i)
            if (content->getComponent (i)->getName().toString() == name)
                return i;

        return -1;
    };

    const auto undeclared = juce::Range<double> (AttributeRanges::undeclared.minimum, AttributeRanges::undeclared.maximum);

    const struct
    {
        const char* name;
        Processor* p;
        int attribute;
        // No value means the attribute must not be exposed.
        std::optional<juce::Range<double>> expected;
    } cases[] {
        { "a knob in its mode's range", front, control ("Volume"), juce::Range<double> (-100.0, 0.0) },
        { "a knob without learn", front, control ("Quiet"), std::nullopt },
        { "a button", front, control ("Toggle"), juce::Range<double> (0.0, 1.0) },
        { "a combo box of three items", front, control ("Mode"), juce::Range<double> (1.0, 3.0) },
        { "a combo box without learn (its default)", front, control ("Plain"), std::nullopt },
        { "a panel with learn", front, control ("Pad"), juce::Range<double> (2.0, 5.0) },
        { "a label", front, control ("Note"), std::nullopt },
        { "past the controls", front, content->getNumComponents(), std::nullopt },
        { "a module stored with presets", module, 1, undeclared },
        { "another script's control", script, 0, std::nullopt },
        { "the root", &tc.getChain(), 0, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String why;
        const auto range = boundary.getExposedRange (*c.p, c.attribute, why);
        // This has to be fatal: if only one side held a range, the comparison below would
        // dereference an empty optional. It ends the whole test, so later rows don't run.
        ASSERT_EQ (range.has_value(), c.expected.has_value());

        if (range.has_value())
        {
            EXPECT_EQ (*range, *c.expected);
        }
        else
        {
            // A refusal must come with a reason for the caller to report.
            EXPECT_TRUE (why.isNotEmpty());
        }
    }

    // The gestures: a learnable control's own ("<name>MPE") and a module stored with presets.
    for (const auto& [id, exposed] : { std::pair<const char*, bool> { "VolumeMPE", true }, { "QuietMPE", false },
                                       { "Filter", true }, { "Loose", false } })
    {
        // The four modules differ only in their id and are not added to any chain, so the answer
        // rests on the id alone. "VolumeMPE" passes through the learnable Volume, "QuietMPE" fails
        // because Quiet has learn off, and "Loose" matches neither a control nor a stored module.
        test::TestModule m (&tc, id);
        juce::String why;
        EXPECT_EQ (boundary.exposesMpeModulator (m, why), exposed) << id;
    }

    // Without a front interface nothing is exposed.
    tc.getChain().getMidiProcessorChain()->getHandler()->remove (front);
    // A new boundary is made after the removal, and the earlier one, front and content are not
    // used again. Attribute 1 of the Filter, exposed above, is now refused, which shows that the
    // exposure came from the front script and not from the module.
    const DataFileRestore::InterfaceBoundary none (&tc);
    juce::String why;
    EXPECT_FALSE (none.getExposedRange (*module, 1, why).has_value());
}

} // namespace
} // namespace orva
