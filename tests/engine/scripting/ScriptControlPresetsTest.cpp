// Control values in "Content" trees and preset files: export, restore,
// recompilation and storeAllControlsAsPreset.

#include "tests/engine/scripting/ControlsFixture.h"

#include <thread>

#include "engine/files/FileHandler.h"
#include "engine/core/services/BoundedParsing.h"
#include "tests/ScopedAppDataFolder.h"

namespace orva
{
namespace
{

using test::ControlsFixture;
using ScriptingApi::ScriptLabel;
using ScriptingApi::ScriptSlider;

// Checks how the values of script controls survive being exported to a tree, written to a preset
// file, read back and carried over a recompile. The tests compile a small script, set values
// through it or through the control objects, and then compare what an export, a restore or a file
// on disk holds. Most of them share the script below, whose five controls cover a saved number, a
// saved text, a button holding an array, and a knob and a label that stay out of presets. The
// tests with preset files work in an app data folder held by their own fixture.
const char* const controlsScript = "const var k = Content.addKnob(\"Knob\");\n"
                                   "k.set(\"defaultValue\", 0.5);\n"
                                   "const var l = Content.addLabel(\"Name\");\n"
                                   "l.set(\"saveInPreset\", true);\n"
                                   "const var a = Content.addButton(\"List\");\n"
                                   "const var u = Content.addKnob(\"Unsaved\");\n"
                                   "u.set(\"saveInPreset\", false);\n"
                                   "const var c = Content.addLabel(\"Caption\");\n"
                                   "c.set(\"text\", \"A caption\");\n";

using ControlPresetTest = ControlsFixture;

// Follows one value of each kind through export, XML text and restore. The two controls that
// aren't exported show what a restore does to them.
TEST_F (ControlPresetTest, ValuesExportAndRestoreByKind)
{
    compile (controlsScript);
    EXPECT_EQ (run ("k.setValue(0.25); l.setValue(\"abc\"); a.setValue([1, 2, [3]]); u.setValue(0.9);"), "");

    const auto exported = content().exportAsValueTree();
    EXPECT_TRUE (exported.hasType ("Content"));
    // Knob, Name and List make up the three. Caption is missing as well: it is a label whose
    // script never sets saveInPreset.
    EXPECT_EQ (exported.getNumChildren(), 3) << "the knob that isn't saved is left out";
    EXPECT_FALSE (exported.getChildWithProperty ("id", "Unsaved").isValid());
    EXPECT_EQ (exported.getChildWithProperty ("id", "Knob").getProperty ("type").toString(), "ScriptSlider");
    EXPECT_EQ ((double) exported.getChildWithProperty ("id", "Knob").getProperty ("value"), 0.25);
    EXPECT_EQ (exported.getChildWithProperty ("id", "Name").getProperty ("value").toString(), "abc");

    const auto list = exported.getChildWithProperty ("id", "List").getProperty ("value").toString();
    // An array can't be an XML attribute, so it is stored as text with the prefix JSON directly
    // before the opening bracket.
    EXPECT_TRUE (list.startsWith ("JSON[")) << list;

    // Through text, as a preset file holds it.
    const auto stored = juce::ValueTree::fromXml (exported.toXmlString());
    // Overwrites the saved values first, so that the checks below can pass only through the
    // restore. Unsaved is left at 0.9 to show that the restore itself moves it.
    EXPECT_EQ (run ("k.setValue(0.0); l.setValue(\"\"); a.setValue(0);"), "");
    content().restoreAllControlsFromPreset (stored);

    EXPECT_EQ ((double) get ("Knob")->getValue(), 0.25);
    EXPECT_EQ (get ("Name")->getValue().toString(), "abc") << "a label keeps its text";
    const auto restored = get ("List")->getValue();
    ASSERT_TRUE (restored.isArray());
    EXPECT_EQ (juce::JSON::toString (restored, true), "[1, 2, [3]]");
    EXPECT_EQ ((double) get ("Unsaved")->getValue(), 0.0) << "not saved: back to its default";
    EXPECT_EQ (get ("Caption")->getValue().toString(), "A caption") << "a label not saved keeps the text the script wrote";
}

// A control without a child and a control whose child lacks a type are treated differently: the
// first goes to its default, the second is left alone.
TEST_F (ControlPresetTest, MissingChildrenAndEmptyTypes)
{
    compile (controlsScript);
    EXPECT_EQ (run ("k.setValue(0.25); l.setValue(\"abc\"); a.setValue(1); u.setValue(0.9);"), "");

    juce::ValueTree tree ("Content");
    juce::ValueTree untyped ("Control");
    untyped.setProperty ("id", "List", nullptr);
    // The value 0 differs from the 1 that List holds, so a restore that applied this child would
    // show.
    untyped.setProperty ("value", 0, nullptr);
    tree.appendChild (untyped, nullptr);

    // This call leaves Unsaved at 0.9, while restoreAllControlsFromPreset in the test above takes
    // it back to 0.0.
    content().restoreFromValueTree (tree);

    EXPECT_EQ ((double) get ("Knob")->getValue(), 0.5) << "no child: the default value";
    EXPECT_EQ (get ("Name")->getValue().toString(), "") << "a label's default is the empty text";
    EXPECT_EQ ((int) get ("List")->getValue(), 1) << "a child without type leaves it";
    EXPECT_EQ ((double) get ("Unsaved")->getValue(), 0.9);
}

// Controls that a restore doesn't find go back to their defaults as doubles,
// the type a restore gives every number: export, restore and export again
// give the same bytes (a whole default was an int and came back as a double).
TEST_F (ControlPresetTest, DefaultsExportRestoreAndExportToTheSameBytes)
{
    // Button has the default 1.9 but is expected to export 1.0. Combo gets a whole number, the
    // case where an int and a double could be mixed up.
    compile ("const var k = Content.addKnob(\"Knob\");\n"
             "k.set(\"defaultValue\", 0.5);\n"
             "const var b = Content.addButton(\"Button\");\n"
             "b.set(\"defaultValue\", 1.9);\n"
             "const var c = Content.addComboBox(\"Combo\");\n"
             "c.set(\"items\", \"a\\nb\\nc\");\n"
             "c.set(\"defaultValue\", 2);\n"
             "const var i = Content.addImage(\"Image\");\n"
             "i.set(\"saveInPreset\", true);\n");

    // The binary form of a tree records the type of each property, so an int 2 and a double 2.0
    // give different bytes although they compare equal as numbers.
    const auto bytesOf = [] (const juce::ValueTree& v) {
        juce::MemoryOutputStream out;
        v.writeToStream (out);
        return out.getMemoryBlock();
    };

    // A tree without children matches no control, which sends all four to their defaults.
    content().restoreFromValueTree (juce::ValueTree ("Content"));
    const auto exported = content().exportAsValueTree();
    ASSERT_EQ (exported.getNumChildren(), 4);

    const std::pair<const char*, double> defaults[] = { { "Knob", 0.5 }, { "Button", 1.0 }, { "Combo", 2.0 }, { "Image", 0.0 } };

    for (const auto& [id, expected] : defaults)
    {
        const auto value = exported.getChildWithProperty ("id", id).getProperty ("value");
        // The type is checked apart from the value, because the cast in the next check would turn
        // an int 2 into 2.0 and hide the difference.
        EXPECT_TRUE (value.isDouble()) << id;
        EXPECT_EQ ((double) value, expected) << id;
    }

    content().restoreFromValueTree (exported);
    EXPECT_EQ (bytesOf (content().exportAsValueTree()), bytesOf (exported));
}

// Calls the conversion directly, without a script or a control, so each kind of stored value is
// seen on its own.
TEST_F (ControlPresetTest, StoredValuesReadWithBoundedJson)
{
    struct Case
    {
        juce::var stored;
        // True hands plain text back unchanged, as a label needs; false reads it as a number, so
        // "label text" gives 0.0.
        bool keepText;
        // A null pointer stands for a refused value, which comes back as undefined. The text
        // "null" is something else: the void result of JSON that doesn't parse or is nested too
        // deeply.
        const char* expected; // the JSON text of the result
    };

    // 100000 nested arrays are well-formed JSON, but a parser that recurses without a limit would
    // run out of stack on them.
    const auto deep = "JSON" + juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    // Numbers pass through single precision: 0.1 becomes the nearest float, which reads
    // 0.1000000014901161 as a double, while 0.5 is exact and stays as it is. 1e39 is finite as a
    // double but lies above the largest float, about 3.4e38, so it is refused like an infinity.
    const Case cases[] = {
        { "JSON{\"a\": [1, 2]}", false, "{\"a\": [1, 2]}" },
        { "JSON{broken", false, "null" },
        { deep, false, "null" },
        { "0.5", false, "0.5" },
        { "label text", true, "\"label text\"" },
        { "label text", false, "0.0" },
        { 0.1, false, "0.1000000014901161" },
        // refused: no finite single-precision number
        { std::numeric_limits<double>::quiet_NaN(), false, nullptr },
        { std::numeric_limits<double>::infinity(), false, nullptr },
        { 1e39, false, nullptr },
        { -1e39, false, nullptr },
        { "nan", false, nullptr },
        { " -Infinity", false, nullptr },
        { "inf", false, nullptr },
        { "1e39", false, nullptr },
        { "1e400", false, nullptr },
        { "nan", true, "\"nan\"" }, // a label's text
    };

    for (const auto& c : cases)
    {
        const auto v = Content::valueFromPresetData (c.stored, c.keepText);

        // The failure text is cut to 40 characters because the nested case is 200004 characters
        // long.
        if (c.expected == nullptr)
            EXPECT_TRUE (v.isUndefined()) << c.stored.toString() << " gave " << v.toString();
        else
            EXPECT_EQ (juce::JSON::toString (v, true), c.expected) << c.stored.toString().substring (0, 40);
    }
}

// Every stored value passes one boundary: a refused one leaves its control as
// it was and is reported by name; a number is limited to the control's range.
TEST_F (ControlPresetTest, StoredValuesOutsideTheirRangeAreRefusedOrLimited)
{
    compile ("const var k = Content.addKnob(\"Knob\");\n"
             "k.setRange(-10, 10, 0.01);\n"
             "const var b = Content.addButton(\"Button\");\n"
             "const var r = Content.addKnob(\"Range\");\n"
             "r.set(\"style\", \"Range\");\n");
    EXPECT_EQ (run ("k.setValue(2.5); b.setValue(1); r.setMinValue(0.25); r.setMaxValue(0.75);"), "");
    // The script is compiled once, before the loop, so this pointer serves all the cases.
    auto* range = get<ScriptSlider> ("Range");

    const struct
    {
        const char* name;
        // The id of the control whose exported element is altered; the others are restored from
        // what they already hold.
        const char* control;
        std::initializer_list<std::pair<const char*, juce::var>> stored;
        // The state expected of all three controls after the restore, so a bad value that
        // disturbed a neighbour would show too.
        double knob, button, rangeMin, rangeMax;
        // A part of the single message expected. In the case "range NaN" one bad end refuses the
        // pair: rangeMax 0.6 is valid, yet the range stays at 0.25 to 0.75.
        const char* report; // empty: nothing reported
    } cases[] {
        { "in range", "Knob", { { "value", -4.0 } }, -4.0, 1.0, 0.25, 0.75, "" },
        { "NaN", "Knob", { { "value", std::numeric_limits<double>::quiet_NaN() } }, 2.5, 1.0, 0.25, 0.75, "\"Knob\": the stored value" },
        { "inf text", "Knob", { { "value", "inf" } }, 2.5, 1.0, 0.25, 0.75, "no finite number" },
        { "1e39", "Knob", { { "value", 1e39 } }, 2.5, 1.0, 0.25, 0.75, "no finite number" },
        { "above the range", "Knob", { { "value", 20.0 } }, 10.0, 1.0, 0.25, 0.75, "limited to 10" },
        { "button at 5", "Button", { { "value", 5.0 } }, 2.5, 1.0, 0.25, 0.75, "\"Button\"" },
        { "stored range", "Range", { { "value", 0.5 }, { "rangeMin", 0.4 }, { "rangeMax", 0.6 } }, 2.5, 1.0, 0.4, 0.6, "" },
        { "range NaN", "Range", { { "value", 0.5 }, { "rangeMin", "nan" }, { "rangeMax", 0.6 } }, 2.5, 1.0, 0.25, 0.75, "stored range" },
        { "range reversed", "Range", { { "value", 0.5 }, { "rangeMin", 0.8 }, { "rangeMax", 0.2 } }, 2.5, 1.0, 0.25, 0.75, "in order" },
        { "range text", "Range", { { "value", 0.5 }, { "rangeMin", "0.3" }, { "rangeMax", "0.6" } }, 2.5, 1.0, 0.3, 0.6, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from the same values, since the one before may have moved them. This
        // has to come before the export, which copies them into the tree.
        EXPECT_EQ (run ("k.setValue(2.5); b.setValue(1);"), "");
        range->setMinValue (0.25);
        range->setMaxValue (0.75);

        // The other controls' elements hold their current values.
        auto tree = content().exportAsValueTree();
        // A ValueTree is a handle to shared data, so setting properties on this element changes
        // the tree that is restored below.
        auto element = tree.getChildWithProperty ("id", c.control);

        for (const auto& [name, value] : c.stored)
            element.setProperty (name, value, nullptr);

        // Given a tree, the call returns a list of messages; given a name, as in the file tests,
        // it returns a Result.
        const auto report = content().restoreAllControlsFromPreset (tree);

        EXPECT_EQ ((double) get ("Knob")->getValue(), c.knob);
        EXPECT_EQ ((double) get ("Button")->getValue(), c.button);
        // The ends are compared exactly, and 0.4 or 0.6 would fail here if they had passed through
        // single precision.
        EXPECT_EQ (range->getMinValue(), c.rangeMin);
        EXPECT_EQ (range->getMaxValue(), c.rangeMax);

        if (juce::String (c.report).isEmpty())
            EXPECT_TRUE (report.isEmpty()) << report.joinIntoString ("\n");
        else
            EXPECT_TRUE (report.size() == 1 && report[0].contains (c.report)) << report.joinIntoString ("\n");
    }
}

// No restore is called here: compiling itself carries the values over. The second recompile shows
// that what the first one brought back can be carried on again.
TEST_F (ControlPresetTest, RecompilingTwiceKeepsEverySavedValue)
{
    compile (controlsScript);
    EXPECT_EQ (run ("k.setValue(0.25); l.setValue(\"abc\"); a.setValue([4, 5]); u.setValue(0.9);"), "");

    compile (controlsScript);
    compile (controlsScript);

    // The script sets the default 0.5 on every run, and the carried value still wins over it.
    EXPECT_EQ ((double) get ("Knob")->getValue(), 0.25);
    EXPECT_EQ (get ("Name")->getValue().toString(), "abc");
    EXPECT_EQ (juce::JSON::toString (get ("List")->getValue(), true), "[4, 5]");
    EXPECT_EQ ((double) get ("Unsaved")->getValue(), 0.0) << "a control not saved starts each run at its default";
}

//==============================================================================
struct PresetFileTest : public ControlsFixture
{
    // Only builds the path; a test that needs the folder before anything is stored has to create
    // it.
    juce::File userPresets() const { return FrontendHandler::getAppDataDirectory().getChildFile ("User Presets"); }

    // Lives as long as one test. As a member of the derived fixture it is built after the
    // ControlsFixture part and destroyed before it.
    test::ScopedAppDataFolder appData { "controls" };
};

// Stores to one file three times, twice from the first processor and once from a second, and reads
// the file again after each.
TEST_F (PresetFileTest, StoringWritesOneElementPerProcessor)
{
    compile (controlsScript);
    EXPECT_EQ (run ("k.setValue(0.25); Content.storeAllControlsAsPreset(\"t.xml\");"), "");

    const auto file = userPresets().getChildFile ("t.xml");
    ASSERT_TRUE (file.existsAsFile());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    // With every CR LF pair removed, a line feed that is left would be a bare one.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "every line ends with CR LF";

    // Parses the file anew on each call. If parsing fails it returns an invalid tree, so the
    // checks on type and child count fail instead of a null pointer being followed.
    auto read = [&file]
    {
        auto parsed = BoundedParsing::parseXmlFile (file);
        return parsed.xml != nullptr ? juce::ValueTree::fromXml (*parsed.xml) : juce::ValueTree();
    };

    auto root = read();
    EXPECT_TRUE (root.hasType ("Preset"));
    ASSERT_EQ (root.getNumChildren(), 1);
    EXPECT_TRUE (root.getChild (0).hasType ("Content"));
    EXPECT_EQ (root.getChild (0).getProperty ("Processor").toString(), "Interface");
    EXPECT_EQ ((double) root.getChild (0).getChildWithProperty ("id", "Knob").getProperty ("value"), 0.25);

    EXPECT_EQ (run ("k.setValue(0.75); Content.storeAllControlsAsPreset(\"t.xml\");"), "");
    root = read();
    ASSERT_EQ (root.getNumChildren(), 1) << "the processor's element is replaced";
    EXPECT_EQ ((double) root.getChild (0).getChildWithProperty ("id", "Knob").getProperty ("value"), 0.75);

    auto* other = addProcessor ("Other");
    // The store call is at the top level of the script, so it runs during the compile and writes
    // under the name of the processor being compiled.
    compile ("const var k = Content.addKnob(\"Knob\");\nContent.storeAllControlsAsPreset(\"t.xml\");", other);
    root = read();
    ASSERT_EQ (root.getNumChildren(), 2) << "another processor's element goes beside it";
    EXPECT_EQ (root.getChild (1).getProperty ("Processor").toString(), "Other");
}

// Goes through the cases in which storing must leave the disk as it was: an existing file that
// doesn't parse, a call on the audio thread, a name that isn't plain, and a link.
TEST_F (PresetFileTest, NothingIsWrittenOverNoXmlFromTheAudioThreadNorOutsideTheFolder)
{
    compile (controlsScript);

    userPresets().createDirectory();
    const auto broken = userPresets().getChildFile ("broken.xml");
    // Breaks off inside a tag, so there is no root element into which the processor's values could
    // be merged.
    ASSERT_TRUE (broken.replaceWithText ("<Preset><Content"));
    EXPECT_EQ (run ("Content.storeAllControlsAsPreset(\"broken.xml\");"), "");
    EXPECT_EQ (broken.loadFileAsString(), "<Preset><Content");

    const auto absolute = appData.getFolder().getChildFile ("absolute.xml");
    juce::Result restored = juce::Result::ok();
    // processBlock runs first on this thread, and the store and restore that follow on it are
    // expected to be refused as audio thread calls. The join comes before the checks, so restored
    // is read only after the thread has finished writing it.
    std::thread ([&]
    {
        juce::AudioSampleBuffer b (2, 256);
        juce::MidiBuffer m;
        controller.processBlock (b, m);
        content().storeAllControlsAsPreset (absolute.getFullPathName());
        restored = content().restoreAllControlsFromPreset ("broken.xml");
    }).join();

    EXPECT_FALSE (absolute.exists()) << "refused on the audio thread";
    EXPECT_EQ (restored.getErrorMessage(), "Content.restoreAllControlsFromPreset can't be called on the audio thread")
        << "no file is read there";

    // Only a plain name inside the user-preset folder is taken.
    for (const auto& name : { absolute.getFullPathName(), juce::String ("../outside.xml"), juce::String ("Sub/t.xml"),
                              juce::String (".hidden.xml"), juce::String ("..") })
    {
        // Storing and restoring follow the same rule for names. "Sub/t.xml" would stay below the
        // preset folder and is still refused, because it names a path and not just a file.
        const auto stored = content().storeAllControlsAsPreset (name);
        EXPECT_TRUE (stored.failed()) << name;
        EXPECT_TRUE (stored.getErrorMessage().contains ("refused")) << stored.getErrorMessage();
        EXPECT_TRUE (content().restoreAllControlsFromPreset (name).failed()) << name;
    }

    EXPECT_FALSE (absolute.exists());
    EXPECT_FALSE (userPresets().getSiblingFile ("outside.xml").exists());
    EXPECT_FALSE (userPresets().getChildFile (".hidden.xml").exists());

    // A link in the folder is not written through.
    const auto target = appData.getFolder().getChildFile ("target.xml");
    ASSERT_TRUE (target.replaceWithText ("kept"));
    // Creates link.xml inside the preset folder, pointing at a file outside it. The name is plain,
    // so it is the link that makes the store fail.
    ASSERT_TRUE (target.createSymbolicLink (userPresets().getChildFile ("link.xml"), true));
    EXPECT_TRUE (content().storeAllControlsAsPreset ("link.xml").failed());
    EXPECT_EQ (target.loadFileAsString(), "kept");
}

// Here the presets come from a tree held by the handler, and no preset file is written.
TEST_F (PresetFileTest, RestoringByNameUsesTheProductsPresets)
{
    FrontendHandler handler (&controller);
    controller.setProjectFileHandler (&handler);

    compile (controlsScript);
    EXPECT_EQ (run ("k.setValue(0.25); l.setValue(\"abc\");"), "");

    // Builds one preset in the shape the lookup expects: FileName is matched against the name
    // asked for, and Processor says whose controls the Content child belongs to.
    auto presetWith = [] (const char* fileName, double knob)
    {
        juce::ValueTree preset ("PresetFile");
        preset.setProperty ("FileName", fileName, nullptr);
        juce::ValueTree values ("Content");
        values.setProperty ("Processor", "Interface", nullptr);
        juce::ValueTree control ("Control");
        control.setProperty ("type", "ScriptSlider", nullptr);
        control.setProperty ("id", "Knob", nullptr);
        control.setProperty ("value", knob, nullptr);
        values.appendChild (control, nullptr);
        preset.appendChild (values, nullptr);
        return preset;
    };

    juce::ValueTree presets ("Presets");
    // Two presets share a name on purpose. 0.125 and 0.375 are both exact in single precision, so
    // the result tells clearly which one was applied.
    presets.appendChild (presetWith ("Warm", 0.125), nullptr);
    presets.appendChild (presetWith ("Warm", 0.375), nullptr);
    handler.setPresetTree (presets);

    EXPECT_EQ (run ("Content.restoreAllControlsFromPreset(\"Warm\");"), "");
    EXPECT_EQ ((double) get ("Knob")->getValue(), 0.375) << "the last match decides";
    EXPECT_EQ (get ("Name")->getValue().toString(), "") << "a stored control without a child goes to its default";

    // Moves the knob off 0.375 first; its return to 0.5 then comes from the script's default and
    // not from the preset applied before.
    EXPECT_EQ (run ("k.setValue(0.25); Content.restoreAllControlsFromPreset(\"Cold\");"), "");
    EXPECT_EQ ((double) get ("Knob")->getValue(), 0.5) << "an unknown name resets every stored control";

    // The handler is a local of this test while the controller belongs to the fixture and outlives
    // it, so it is detached before it goes out of scope.
    controller.setProjectFileHandler (nullptr);
}

} // namespace
} // namespace orva
