// The user preset file: what the writer puts into it byte for byte, notes
// and tags written into an existing file, module states and their type check,
// and hostile files that must be refused with the file's name and left as
// they are.

#include <gtest/gtest.h>

#include "tests/EmbeddedPiano.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/presets/PresetTestFiles.h"

#include "engine/files/Expansion.h"
#include "engine/files/ExpansionHandler.h"
#include "frontend/FrontendProcessor.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/presets/PresetMetadata.h"
#include "engine/presets/UserPresetFiles.h"
#include "engine/scripting/api/ScriptingApiEngine.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

#include <unistd.h>

namespace orva {
namespace {

// Builds a new processor from the embedded instrument for each test, so values set in one test
// can't leak into the next. A fatal failure in SetUp keeps the test body from running, which is
// why the bodies use processor and front without checking them again.
class PresetOfThePiano : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));
        front = processor->getFrontInterfaceScript();
        ASSERT_NE (front, nullptr);
    }

    // The raw pointer belongs to the interface's content and is used at once, with no null check
    // in the tests, so name has to be a control the interface script creates.
    ScriptingApi::Content::ScriptComponent* control (const char* name)
    {
        return front->getScriptingContent()->getComponentWithName (name).get();
    }

    // Declared before processor: members are destroyed in reverse order, so the data folder is
    // still there while the processor shuts down.
    test::ScopedAppDataFolder appData { "presetfile" };
    std::unique_ptr<FrontendProcessor> processor;
    // Not owned. Points into processor and is valid as long as that lives.
    JavascriptMidiProcessor* front = nullptr;
};

TEST_F (PresetOfThePiano, WrittenFileHasTheFormatAndReadsBackTheSame)
{
    control ("Volume")->setValue (0.5);
    control ("Release")->setValue (800.0);

    // Taken after both controls are set. The tree is the reference for the whole test: the file is
    // compared with it right after writing, and again once notes and tags have been added and
    // taken out.
    const auto tree = UserPresetFiles::createPresetTree (processor.get());
    ASSERT_TRUE (tree.hasType ("Preset"));

    const auto file = appData.getFolder().getChildFile ("Factory/Soft/Test.preset");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (UserPresetFiles::writePresetTree (tree, file).wasOk());

    // Read as raw bytes, since a text loader could drop a byte-order mark before the check sees
    // it.
    const auto bytes = test::bytesOf (file);
    EXPECT_TRUE (test::hasOnlyCrLfAndNoBom (bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_FALSE (text.containsIgnoreCase ("DOCTYPE"));
    EXPECT_GT (juce::StringArray::fromLines (text).size(), 5); // never all on one line

    const auto read = UserPresetFiles::readPresetFile (file);
    ASSERT_TRUE (read.preset.isValid()) << read.error;
    EXPECT_EQ (read.preset["Version"].toString(), "1.0.0");

    juce::StringArray children;

    for (const auto& c : read.preset)
        children.add (c.getType().toString());

    // One joined string checks the names, their number and their order together. No module is
    // registered and no macro enabled here, so neither of those trees may appear.
    EXPECT_EQ (children.joinIntoString (","), "Content,MidiAutomation,MPEData");

    const auto content = read.preset.getChildWithName ("Content");
    EXPECT_EQ (content["Processor"].toString(), "Interface");
    EXPECT_DOUBLE_EQ ((double) content.getChildWithProperty ("id", "Volume")["value"], 0.5);
    EXPECT_DOUBLE_EQ ((double) content.getChildWithProperty ("id", "Release")["value"], 800.0);
    // Compares types, properties and children all the way down, so it covers the controls not
    // looked up by name above.
    EXPECT_TRUE (read.preset.isEquivalentTo (tree));

    // Notes and tags go into the file afterwards, after the tree's attributes;
    // a line break in the notes still leaves only CR LF line ends.
    ASSERT_TRUE (PresetMetadata::writeNotes (file, "Soft \"hall\"\nsecond line").wasOk());
    ASSERT_TRUE (PresetMetadata::writeTags (file, { "Soft", "Warm" }).wasOk());
    // Holds a non-ASCII letter, quotes and a line break at once. CharPointer_UTF8 is needed
    // because a plain char pointer is taken as ASCII. The escape \xbc ends at the "g", which is no
    // hex digit; a letter from a to f there would be read as part of it.
    const auto notesText = juce::String (juce::CharPointer_UTF8 ("Fl\xc3\xbcgel \"hall\"\nagain"));
    ASSERT_TRUE (PresetMetadata::writeNotes (file, notesText).wasOk()); // keeps its place

    const auto withMeta = test::bytesOf (file);
    EXPECT_TRUE (test::hasOnlyCrLfAndNoBom (withMeta));
    const auto metaText = withMeta.toString();
    // The writes were notes, tags, notes. Had the second notes write removed the attribute and
    // appended it again, the order would be Version, Tags, Notes and the check would fail. A
    // missing attribute gives -1, which the chain starting at version >= 0 also rules out.
    const auto version = metaText.indexOf ("Version=\""), notes = metaText.indexOf ("Notes=\""), tags = metaText.indexOf ("Tags=\"");
    EXPECT_TRUE (version >= 0 && version < notes && notes < tags) << metaText;

    // The notes come back with their single LF, although the file has just passed the check that
    // it holds no LF without a CR.
    EXPECT_EQ (PresetMetadata::readNotes (file), notesText);
    EXPECT_EQ (PresetMetadata::scanTags (file), juce::StringArray ({ "Soft", "Warm" }));

    // With the two added attributes gone, the rest has to equal the first tree, which shows that
    // writing metadata changed nothing else in the preset.
    auto reread = UserPresetFiles::readPresetFile (file).preset;
    reread.removeProperty ("Notes", nullptr);
    reread.removeProperty ("Tags", nullptr);
    EXPECT_TRUE (reread.isEquivalentTo (tree));
}

TEST_F (PresetOfThePiano, MacrosAddTheirTreeLast)
{
    processor->getMacroManager().setMacroEnabledOnFrontend (true);
    const auto tree = UserPresetFiles::createPresetTree (processor.get());
    // The three usual children plus the macros. The count is asserted first so that index 3 below
    // is both valid and the last one.
    ASSERT_EQ (tree.getNumChildren(), 4);
    EXPECT_EQ (tree.getChild (3).getType().toString(), "macro_controls");
}

// Modules the interface didn't register: their values are exported for the
// ids asked, but restoring them changes nothing.
TEST_F (PresetOfThePiano, ModuleStatesOfAPresetChangeNoModule)
{
    auto* piano = test::findModule<ModulatorSynth> (*processor, "Piano");
    ASSERT_NE (piano, nullptr);
    piano->setAttribute (ModulatorSynth::Gain, 0.25f, juce::dontSendNotification);

    // The unknown id comes first, to show that skipping it doesn't end the export before "Piano".
    const auto modules = UserPresetFiles::exportRegisteredModules (processor.get(), { "Nobody", "Piano" });
    ASSERT_EQ (modules.getNumChildren(), 1); // an id naming no module is skipped
    EXPECT_EQ (modules.getChild (0)["ID"].toString(), "Piano");
    EXPECT_FALSE (modules.getChild (0).getChildWithName ("EditorStates").isValid());

    juce::ValueTree preset ("Preset");
    preset.appendChild (modules, nullptr);

    // Moves the gain away from the exported 0.25. If the restore wrote to the module, the gain
    // would go back to 0.25; staying at 0.75 proves it was left alone.
    piano->setAttribute (ModulatorSynth::Gain, 0.75f, juce::dontSendNotification);
    // The result holds one message for the refused module, with its id in quotes, so a caller can
    // report it.
    const auto refused = UserPresetFiles::restoreRegisteredModules (processor.get(), preset);
    EXPECT_FLOAT_EQ (piano->getAttribute (ModulatorSynth::Gain), 0.75f);
    ASSERT_EQ (refused.size(), 1);
    EXPECT_TRUE (refused[0].contains ("\"Piano\"")) << refused[0];
}

// The interface registers modules; a preset carries their values in
// "Modules", as exactly what a load takes back, and the load restores them.
TEST_F (PresetOfThePiano, RegisteredModulesAreWrittenAsTheLoadTakesThemBack)
{
    auto* reverb = test::findModule<Processor> (*processor, "Reverb");
    ASSERT_NE (reverb, nullptr);
    auto* engine = front->getEngineObject();
    ASSERT_NE (engine, nullptr);

    // One call and the complete list of registered ids expected after it.
    struct Case
    {
        const char* id;
        juce::StringArray listed;
    };

    // A synth holds chains, the root too; an unknown id names nothing.
    const Case cases[] = {
        { "Reverb", { "Reverb" } },
        { "Reverb", { "Reverb" } },
        { "Piano", { "Reverb" } },
        { "Master Chain", { "Reverb" } },
        { "Nobody", { "Reverb" } },
        { "", {} },
        { "Reverb", { "Reverb" } },
    };

    // The rows build on each other, since the engine keeps its list between calls. "Reverb" is
    // added once and not doubled, the next three ids leave the list as it is, the empty id clears
    // it, and the last row registers "Reverb" again for the rest of the test.
    for (const auto& c : cases)
    {
        engine->addModuleStateToUserPreset (c.id);
        EXPECT_EQ (front->getUserPresetModuleIds(), c.listed) << c.id;
    }

    reverb->setAttribute (0, 0.25f, juce::dontSendNotification);
    // Read back instead of assuming 0.25, so the comparison after the load uses the value the
    // module really held when the preset was made.
    const auto roomSize = reverb->getAttribute (0);
    reverb->setBypassed (false, juce::dontSendNotification);

    const auto file = appData.getFolder().getChildFile ("Modules.preset");
    ASSERT_TRUE (UserPresetFiles::writePresetTree (UserPresetFiles::createPresetTree (processor.get()), file).wasOk());
    const auto read = UserPresetFiles::readPresetFile (file);
    ASSERT_TRUE (read.preset.isValid()) << read.error;

    juce::StringArray children;

    for (const auto& c : read.preset)
        children.add (c.getType().toString());

    EXPECT_EQ (children.joinIntoString (","), "Content,Modules,MidiAutomation,MPEData");

    const auto modules = read.preset.getChildWithName ("Modules");
    ASSERT_EQ (modules.getNumChildren(), 1);
    const auto entry = modules.getChild (0);
    EXPECT_EQ (entry.getType().toString(), "Processor");
    EXPECT_EQ (entry["ID"].toString(), "Reverb");
    EXPECT_EQ (entry["Type"].toString(), reverb->getType().toString());
    EXPECT_EQ (entry.getNumChildren(), 0) << "no editor states, child modules or routing";
    EXPECT_FALSE (entry.hasProperty ("Script"));
    // An exact count, so an attribute added to the entry fails here even if nobody thought to look
    // for it by name. "ID" and "Type" are two of the three beside the parameters.
    EXPECT_EQ (entry.getNumProperties(), 3 + reverb->getNumParameters());

    // A load takes every value back and refuses nothing.
    reverb->setAttribute (0, 0.75f, juce::dontSendNotification);
    // Value and bypass state are now both the opposite of what was saved, so a load that does
    // nothing can't pass.
    reverb->setBypassed (true, juce::dontSendNotification);
    const auto refused = UserPresetFiles::restoreRegisteredModules (processor.get(), read.preset);
    EXPECT_TRUE (refused.isEmpty()) << refused.joinIntoString ("\n");
    EXPECT_FLOAT_EQ (reverb->getAttribute (0), roomSize);
    // Waited for while messages are dispatched, because the bypass state need not have changed yet
    // when the restore returns.
    EXPECT_TRUE (test::pumpUntil ([&] { return ! reverb->isBypassed(); }));

    // Nothing registered: no "Modules".
    engine->addModuleStateToUserPreset ("");
    // With an empty list the child is left out altogether, not written without entries.
    EXPECT_FALSE (UserPresetFiles::createPresetTree (processor.get()).getChildWithName ("Modules").isValid());
}

TEST (PresetFileWriter, RequiredExpansionsNameThePacksInUseInListOrder)
{
    // Comes before the controller, so the folder is in place when the controller is built and
    // outlives it.
    test::ScopedAppDataFolder appData ("presetinuse");
    test::TestController tc;
    auto& handler = *tc.getExpansionHandler();
    handler.setExpansionMode ("FilesOnly");

    // The folders are called "PackA" to "PackC" but the packs "A" to "C", so a writer that took
    // folder names would be caught.
    for (const auto* name : { "A", "B", "C" })
        test::writeBytes (handler.getExpansionFolder().getChildFile (juce::String ("Pack") + name).getChildFile ("expansion_info.xml"),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ExpansionInfo Name=\"" + juce::String (name) + "\"/>\r\n");

    ASSERT_TRUE (handler.scanExpansionFolder());
    ASSERT_EQ (handler.getNumExpansions(), 3);

    // Any value but zero counts as in use, a negative one too: { 3, 0, -1 } gives the first and
    // the third name, each followed by a semicolon.
    const struct { std::vector<int> inUse; } cases[] { { { 0, 0, 0 } }, { { 0, 1, 0 } }, { { 3, 0, -1 } }, { { 1, 1, 1 } } };

    for (const auto& c : cases)
    {
        juce::String expected;

        for (int i = 0; i < 3; ++i)
        {
            // Set for all three packs in each round, zeros included, so no value is left over from
            // the case before.
            handler.getExpansion (i)->setInUseValue (c.inUse[(size_t) i]);

            if (c.inUse[(size_t) i] != 0)
                expected << handler.getExpansion (i)->getProperty ("Name") << ";";
        }

        juce::ValueTree preset ("Preset");
        UserPresetFiles::writeRequiredExpansions (&tc, preset);
        // With no pack in use the attribute has to be missing, not empty. The next line alone
        // couldn't tell, as a missing property also reads as an empty string.
        EXPECT_EQ (preset.hasProperty ("RequiredExpansions"), expected.isNotEmpty()) << expected;
        EXPECT_EQ (preset["RequiredExpansions"].toString(), expected);

        // What is written, the file filter finds loaded.
        const auto f = appData.getFolder().getChildFile ("p.preset");
        ASSERT_TRUE (UserPresetFiles::writePresetTree (preset, f).wasOk());
        EXPECT_TRUE (PresetMetadata::hasRequiredExpansions (&tc, f)) << expected;
    }

    juce::ValueTree none;
    UserPresetFiles::writeRequiredExpansions (&tc, none);
    EXPECT_FALSE (none.isValid());
}

TEST (PresetFileWriter, NoTreeWritesNothing)
{
    test::ScopedAppDataFolder folder ("presetnone");
    const auto file = folder.getFolder().getChildFile ("x.preset");

    EXPECT_FALSE (UserPresetFiles::createPresetTree (nullptr).isValid());
    EXPECT_TRUE (UserPresetFiles::writePresetTree ({}, file).failed());
    EXPECT_FALSE (file.exists());

    // a target that is a folder is reported and stays a folder
    file.createDirectory();
    // The tree is valid this time, so the folder in the file's place is the one reason left to
    // fail.
    EXPECT_TRUE (UserPresetFiles::writePresetTree (juce::ValueTree ("Preset"), file).failed());
    EXPECT_TRUE (file.isDirectory());
}

//==============================================================================
TEST (HostilePresetFiles, AreRefusedNamingTheFileAndLeftUnchanged)
{
    test::ScopedAppDataFolder folder ("presethostile");
    const auto cases = test::hostilePresetFiles();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getFolder().getChildFile (juce::String (c.name).replaceCharacter (' ', '_') + ".preset");
        c.make (file);
        // Size, time and bytes are taken before any reader or writer runs, to be compared after
        // all of them have refused the file.
        const auto size = file.getSize();
        const auto modified = file.getLastModificationTime();
        // The huge file is 100 MB, so its bytes aren't loaded. An empty block skips the byte
        // comparison below; the "empty" case skips it as well, where the size says enough.
        const auto head = juce::String (c.name) == "huge" ? juce::MemoryBlock() : test::bytesOf (file);

        const auto read = UserPresetFiles::readPresetFile (file);
        EXPECT_FALSE (read.preset.isValid());
        EXPECT_TRUE (read.error.contains (file.getFullPathName())) << read.error;
        EXPECT_TRUE (read.error.contains (c.reason)) << read.error;

        // The other ways into a preset file have to refuse it too: no node, no notes, and failed
        // writes that leave the file alone.
        EXPECT_FALSE (UserPresetFiles::createPresetFileNode (file).isValid());
        EXPECT_TRUE (PresetMetadata::readNotes (file).isEmpty());
        EXPECT_TRUE (PresetMetadata::writeNotes (file, "n").failed());
        EXPECT_TRUE (PresetMetadata::writeTags (file, { "t" }).failed());

        EXPECT_EQ (file.getSize(), size);
        EXPECT_EQ (file.getLastModificationTime(), modified);

        if (head.getSize() > 0)
        {
            EXPECT_EQ (test::bytesOf (file), head);
        }

        file.deleteFile();
    }
}

TEST (PresetMetadataReaders, FollowTheRawText)
{
    test::ScopedAppDataFolder folder ("presetmeta");
    const auto file = folder.getFolder().getChildFile ("m.preset");

    // the first Tags=" anywhere, character references decoded before the
    // split, empty pieces kept
    test::writeBytes (file, test::smallPresetText (" OldTags=\"x;y\" Tags=\"a;;b&amp;c\""));
    // The search text Tags=" is also the tail of OldTags=", which stands earlier, so its "x;y" is
    // found and the real Tags attribute isn't reached.
    EXPECT_EQ (PresetMetadata::scanTags (file), juce::StringArray ({ "x", "y" }));

    test::writeBytes (file, test::smallPresetText (" Tags=\"a;;b&amp;c\""));
    // Splitting before decoding would cut at the semicolon of &amp; and give "b&amp" and "c"
    // instead of "b&c".
    EXPECT_EQ (PresetMetadata::scanTags (file), juce::StringArray ({ "a", "", "b&c" }));

    // what is read is written back escaped once
    ASSERT_TRUE (PresetMetadata::writeTags (file, PresetMetadata::scanTags (file)).wasOk());
    // The second round shows that the text doesn't grow: a writer that escaped without the reader
    // decoding would leave &amp;amp; here.
    ASSERT_TRUE (PresetMetadata::writeTags (file, PresetMetadata::scanTags (file)).wasOk());
    EXPECT_TRUE (file.loadFileAsString().contains ("Tags=\"a;;b&amp;c\"")) << file.loadFileAsString();

    test::writeBytes (file, test::smallPresetText (" Tags=\"R&amp;B;broken&\""));
    // The bare & at the end makes the whole value invalid, so nothing is decoded and the semicolon
    // of &amp; splits like the others.
    EXPECT_EQ (PresetMetadata::scanTags (file), juce::StringArray ({ "R&amp", "B", "broken&" })) << "no valid text: taken as it is";
    test::writeBytes (file, test::smallPresetText());

    // An empty list writes an empty attribute, and that reads back as no tags, not as one empty
    // tag.
    ASSERT_TRUE (PresetMetadata::writeTags (file, {}).wasOk());
    EXPECT_TRUE (file.loadFileAsString().contains ("Tags=\"\""));
    EXPECT_TRUE (PresetMetadata::scanTags (file).isEmpty());

    EXPECT_TRUE (PresetMetadata::scanTags (folder.getFolder().getChildFile ("missing.preset")).isEmpty());
    EXPECT_TRUE (PresetMetadata::writeNotes (folder.getFolder().getChildFile ("missing.preset"), "n").failed());
    EXPECT_FALSE (folder.getFolder().getChildFile ("missing.preset").exists());
    EXPECT_TRUE (PresetMetadata::hasRequiredExpansions (nullptr, file));
}

TEST (PresetMetadataReaders, RequiredExpansionsNeedOneLoadedPackPerName)
{
    test::ScopedAppDataFolder appData ("presetexpansions");
    test::TestController tc;
    auto& handler = *tc.getExpansionHandler();
    handler.setExpansionMode ("FilesOnly");

    for (const auto* name : { "A", "B" })
    {
        const auto pack = handler.getExpansionFolder().getChildFile (juce::String ("Pack") + name);
        test::writeBytes (pack.getChildFile ("expansion_info.xml"),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ExpansionInfo Name=\"" + juce::String (name) + "\"/>\r\n");
    }

    ASSERT_TRUE (handler.scanExpansionFolder());
    ASSERT_EQ (handler.getNumExpansions(), 2);

    // A null entry means no attribute, unlike "", which writes an empty one. Empty pieces, order
    // and a missing last semicolon don't matter, as in "B;;A". Letter case does, and one unknown
    // name fails the whole list. "A;A;" fails because it names two packs while one "A" is loaded.
    const struct { const char* required; bool passes; } cases[] {
        { nullptr, true }, { "", true }, { "A;", true }, { "A;B;", true }, { "B;;A", true },
        { "A;A;", false }, { "a;", false }, { "C;", false }, { "A;C;", false },
    };

    const auto folder = appData.getFolder().getChildFile ("presets");
    juce::Array<juce::File> files;

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto f = folder.getChildFile ("p" + juce::String (i) + ".preset");
        const auto attribute = cases[i].required != nullptr ? " RequiredExpansions=\"" + juce::String (cases[i].required) + "\"" : juce::String();
        test::writeBytes (f, test::smallPresetText (attribute));
        EXPECT_EQ (PresetMetadata::hasRequiredExpansions (&tc, f), cases[i].passes) << (cases[i].required != nullptr ? cases[i].required : "none");
        files.add (f);
    }

    // The filter changes the array it is given, so it gets a copy; files is needed whole below.
    // The five left are the rows that pass.
    auto filtered = files;
    PresetMetadata::filterPresetFiles (&tc, filtered);
    EXPECT_EQ (filtered.size(), 5);
    // A folder has no required packs to look up and passes.
    EXPECT_TRUE (PresetMetadata::hasRequiredExpansions (&tc, folder));

    // The last file asks for "A;C;" and was refused above; with the handler disabled the same file
    // passes.
    handler.setEnabled (false);
    EXPECT_TRUE (PresetMetadata::hasRequiredExpansions (&tc, files.getLast()));
}

} // namespace
} // namespace orva
