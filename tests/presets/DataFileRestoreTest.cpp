// What a data file's module entry may change: only the values of a module it
// names that is registered and of the stored type; never a script, a chain's
// children or the root.

#include <gtest/gtest.h>

#include <cmath>

#include "ov_core/processors/MidiProcessorChain.h"
#include "presets/DataFileRestore.h"
#include "tests/ov_core/TestEngine.h"
#include "tests/scripting/TestScriptProcessor.h"

namespace orva {
namespace {

// A small engine with a module "Filter" in the root chain and a script processor "Interface" in
// its MIDI chain. The pointers are handed to the chains' handlers and never deleted here; the
// tests use them to look at the live modules after a restore.
struct DataFileRestoreFixture : ::testing::Test
{
    DataFileRestoreFixture()
    {
        module = new test::TestModule (&tc, "Filter");
        tc.getChain().getHandler()->add (module, nullptr);

        script = new test::TestScriptProcessor (&tc, "Interface");
        tc.getChain().getMidiProcessorChain()->getHandler()->add (script, nullptr);
        // The constructor can't use ASSERT macros, which return from the function, so a script
        // that fails to parse or compile is reported and the test body still runs.
        EXPECT_TRUE (script->parseSnippetsFromString ("const var v = Content.addTestComponent(\"Volume\", 0, 0);\n"
                                                  "function onControl(number, value)\n{\n}\n"));
        script->compileScript();
        EXPECT_TRUE (script->wasLastCompileOK());
    }

    // Wraps one entry in a "Modules" tree, restores it into the live chain and returns the report
    // lines. The entry must not have a parent yet, since a ValueTree can sit in only one tree.
    // "Test" is the prefix the report lines are checked for.
    juce::StringArray restore (const juce::ValueTree& entry, const juce::StringArray& registered)
    {
        juce::ValueTree modules ("Modules");
        modules.appendChild (entry, nullptr);
        return DataFileRestore::restoreModules (tc.getChain(), modules, registered, "Test");
    }

    // The module's current state with only "Gain" replaced. Taking a var lets a case store a
    // number or text, as a value read from a file would be.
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

    // Refused values expect 0, the value set before each case. "1e400" is too large for a double
    // and counts as not finite, whereas 1e39 is a finite double beyond float's range, so it is
    // limited and still applied. "0.5dB" is refused as a whole, not read as 0.5.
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
        // Without this reset, a value taken in an earlier case could hide a refusal or stand in
        // for a restore.
        module->setAttribute (0, 0.0f, juce::dontSendNotification);

        auto entry = filterEntry (c.gain);
        // Changes the entry only; the live module stays a TestModule, which is the type the report
        // has to name.
        entry.setProperty ("Type", c.type, nullptr);
        const auto report = restore (entry, c.registered);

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
    // Every name used below is registered, so a refusal here can't come from a missing
    // registration.
    const juce::StringArray all { "Interface", "Midi Processor", "Master Chain", "Filter" };
    const auto scriptBefore = script->exportAsValueTree().getProperty ("Script").toString();

    // a script processor's entry with other code
    auto scriptEntry = script->exportAsValueTree();
    scriptEntry.setProperty ("Script", "Content.addTestComponent(\"Injected\", 0, 0);", nullptr);
    // A value the entry may change, next to the script it may not: the entry is taken in part, not
    // rejected as a whole.
    scriptEntry.setProperty ("Bypassed", true, nullptr);
    auto report = restore (scriptEntry, all);

    EXPECT_EQ (script->exportAsValueTree().getProperty ("Script").toString(), scriptBefore);
    // Still just "Volume" from the fixture; the text comparison above covers the script itself.
    EXPECT_EQ (script->getScriptingContent()->getNumComponents(), 1);
    EXPECT_TRUE (script->isBypassed()) << "its own values are taken";
    EXPECT_TRUE (report.joinIntoString ("\n").contains ("script text is not taken")) << report.joinIntoString ("\n");
    // Undoes the one change that was taken, so the exports below start from an active script
    // processor.
    script->setBypassed (false);

    // the MIDI chain's entry without the script and with another module
    auto* midi = tc.getChain().getMidiProcessorChain();
    auto chainEntry = midi->exportAsValueTree();
    // A ValueTree refers to shared data, so editing children edits chainEntry too.
    auto children = chainEntry.getChildWithName ("ChildProcessors");
    children.removeAllChildren (nullptr);
    children.appendChild (module->exportAsValueTree(), nullptr);
    report = restore (chainEntry, all);

    // The count and the pointer together show that the script processor was neither removed nor
    // rebuilt, and that the filter was not added.
    EXPECT_EQ (midi->getHandler()->getNumProcessors(), 1);
    EXPECT_EQ (midi->getHandler()->getProcessor (0), script);
    EXPECT_TRUE (report.joinIntoString ("\n").contains ("child modules are not taken")) << report.joinIntoString ("\n");

    // the root
    const auto rootBefore = tc.getChain().exportAsValueTree();
    report = restore (tc.getChain().exportAsValueTree(), all);
    EXPECT_TRUE (tc.getChain().exportAsValueTree().isEquivalentTo (rootBefore));
    EXPECT_TRUE (report.size() == 1 && report[0].contains ("not below the instrument's root")) << report.joinIntoString ("\n");

    // a bypass state that is no 0 or 1, and something that is no module state
    auto filter = filterEntry (0.25);
    // One bad property doesn't discard the rest: the bypass state stays off and is reported, while
    // the gain of 0.25 is taken.
    filter.setProperty ("Bypassed", "yes", nullptr);
    report = restore (filter, all);
    EXPECT_FALSE (module->isBypassed());
    EXPECT_FLOAT_EQ (module->getAttribute (0), 0.25f);
    EXPECT_TRUE (report.size() == 1 && report[0].contains ("\"Bypassed\"")) << report.joinIntoString ("\n");

    report = restore (juce::ValueTree ("Content"), all);
    EXPECT_TRUE (report.size() == 1 && report[0].contains ("\"Content\"")) << report.joinIntoString ("\n");
}

} // namespace
} // namespace orva
