/*
 * Checks how FrontendStateChunk writes an engine's state to a byte block and reads it back,
 * including damaged or unexpected input. The fixture joins an engine to hooks that only record
 * into its own fields, so a test sets up state, calls save() or restore(), then reads those
 * fields, the engine and the chunk's error list. Trees are often edited or built by hand between
 * the two calls, which lets a test reach values that a normal save would not write. Before a
 * restore, tests usually move the state away from the expected result, so a restore that did
 * nothing would be noticed.
 */
#include <gtest/gtest.h>

#include <limits>

#include "frontend/FrontendStateChunk.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/presets/UserPresetHandler.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

using namespace orva;
using orva::test::SynthController;
using orva::test::TestModule;

namespace {

/** An engine with one module "Filter", a chunk bound to recorded settings and
    a temporary user-preset folder.
*/
struct ChunkFixture : ::testing::Test
{
    ChunkFixture()
    {
        // The Uuid gives each fixture its own folder, so tests running at the same time cannot see
        // or delete each other's presets.
        presetFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("chunk-presets-" + juce::Uuid().toString());
        presetFolder.createDirectory();

        // The pointer goes to the chain's handler and the fixture never deletes it; the member
        // only lets tests read the module.
        module = new TestModule (&tc, "Filter");
        tc.getChain().getHandler()->add (module, nullptr);

        // The hooks capture this, so the chunk must not outlive the fixture. They have to be
        // filled in before the chunk is constructed from them.
        FrontendStateChunk::Hooks hooks;
        hooks.getGlobalBpm = [this] { return globalBpm; };
        // Besides storing the tempo, this samples the restore flag in the middle of a restore, the
        // only moment at which a test can see it raised.
        hooks.setGlobalBpm = [this] (double v) { globalBpm = v; restoringWhileSet = tc.getKillStateHandler().isRestoreInProgress(); };
        hooks.setMidiChannels = [this] (int v) { midiChannels = v; };
        // The returned value tells the chunk whether timers were suspended; suspendTimersAgain is
        // expected only after true.
        hooks.resumeSuspendedTimers = [this] { calls.add ("resume"); return timersSuspended; };
        hooks.suspendTimersAgain = [this] { calls.add ("suspend"); };
        hooks.userPresetFolder = presetFolder;
        chunk = std::make_unique<FrontendStateChunk> (tc, hooks);
    }

    ~ChunkFixture() override { presetFolder.deleteRecursively(); }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock mb;
        chunk->getStateInformation (mb);
        return mb;
    }

    void restore (const juce::MemoryBlock& mb) { chunk->setStateInformation (mb.getData(), (int) mb.getSize()); }

    // Serialises the tree just as ValueTree does, without header or compression, which is the form
    // that getStateInformation writes.
    void restore (const juce::ValueTree& v)
    {
        juce::MemoryOutputStream out;
        v.writeToStream (out);
        restore (out.getMemoryBlock());
    }

    MidiControllerAutomationHandler::MPEData& mpe()
    {
        return tc.getMacroManager().getMidiControlAutomationHandler()->getMpeData();
    }

    // Matches a fragment, so tests do not depend on the full wording. With an empty error list it
    // returns false for any fragment.
    bool hasError (const juce::String& part) const
    {
        for (const auto& e : chunk->getRestoreErrors())
            if (e.contains (part))
                return true;

        return false;
    }

    // Declared before the chunk, which holds on to the engine: members are destroyed in reverse
    // order, so the chunk goes first.
    SynthController tc;
    TestModule* module = nullptr;
    juce::File presetFolder;
    std::unique_ptr<FrontendStateChunk> chunk;

    double globalBpm = -1.0;
    // No test expects -100, so a restore that never calls setMidiChannels cannot pass by chance.
    int midiChannels = -100;
    bool timersSuspended = false;
    bool restoringWhileSet = false;
    juce::StringArray calls;
};

// Keeps the stored order, so comparing the result with a list also checks the sequence in which
// the properties were written.
juce::StringArray propertyNames (const juce::ValueTree& v)
{
    juce::StringArray names;

    for (int i = 0; i < v.getNumProperties(); ++i)
        names.add (v.getPropertyName (i).toString());

    return names;
}

juce::StringArray childTypes (const juce::ValueTree& v)
{
    juce::StringArray types;

    for (const auto& c : v)
        types.add (c.getType().toString());

    return types;
}

} // namespace

TEST_F (ChunkFixture, WritesTheControlDataPartsInOrderAsAPlainTreeStream)
{
    globalBpm = 97.25;
    tc.getChain().setActiveChannels (1);
    const auto mb = save();
    const auto v = juce::ValueTree::readFromData (mb.getData(), mb.getSize());

    ASSERT_TRUE (v.hasType ("ControlData"));
    EXPECT_EQ (propertyNames (v), juce::StringArray ({ "MidiChannelFilterData", "Program", "HostTempo", "UserPreset" }));
    EXPECT_EQ (childTypes (v), juce::StringArray ({ "MidiAutomation", "InterfaceData", "MPEData" }));
    // Bit 0 stands for all channels and bits 1 to 16 for the single ones. Setting only bit 0
    // therefore reads back as all 17 bits, 0x1ffff.
    EXPECT_EQ ((int) v["MidiChannelFilterData"], 0x1ffff);   // all channels pass, so does each
    EXPECT_EQ ((int) v["Program"], 0);
    EXPECT_DOUBLE_EQ ((double) v["HostTempo"], 97.25);   // the fraction is kept
    EXPECT_EQ (v["UserPreset"].toString(), "");

    // No header, no compression, and the block holds exactly the written bytes.
    juce::MemoryOutputStream out;
    v.writeToStream (out);
    EXPECT_EQ (out.getMemoryBlock(), mb);

    // The block starts larger than the chunk, so equality shows that old content is replaced and
    // the size reduced, not appended to or left with a tail.
    juce::MemoryBlock reused (4096, true);
    chunk->getStateInformation (reused);
    EXPECT_EQ (reused, mb);
}

TEST_F (ChunkFixture, RestoresWhatItSaved)
{
    const auto preset = presetFolder.getChildFile ("Soft.preset");
    tc.getUserPresetHandler().setCurrentFile (preset);
    // Channels 3 and 16 without bit 0, giving 8 + 65536 = 65544. Using the highest channel shows
    // that the top bit survives the round trip.
    tc.getChain().setActiveChannels ((1 << 3) | (1 << 16));
    mpe().setMpeMode (true);
    globalBpm = 133.5;

    auto v = juce::ValueTree::readFromData (save().getData(), save().getSize());
    // A fresh chunk writes program 0, which is also the default. Editing it to 3 makes the check
    // below prove that the number was really read.
    v.setProperty ("Program", 3, nullptr);
    const auto saved = v;

    // Everything saved is now changed, so the old values can only come back through the restore.
    tc.getUserPresetHandler().setCurrentFile ({});
    tc.getChain().setActiveChannels (1);
    mpe().setMpeMode (false);
    globalBpm = -1.0;

    restore (saved);

    EXPECT_TRUE (chunk->getRestoreErrors().isEmpty()) << chunk->getRestoreErrors().joinIntoString ("\n");
    EXPECT_EQ (tc.getUserPresetHandler().getCurrentFile(), preset);
    EXPECT_EQ (FrontendStateChunk::getChannelFilterBits (tc.getChain()), (1 << 3) | (1 << 16));
    EXPECT_EQ (midiChannels, (1 << 3) | (1 << 16));
    EXPECT_DOUBLE_EQ (globalBpm, 133.5);
    EXPECT_EQ (chunk->getCurrentlyLoadedProgram(), 3);

    // The MPE restore runs as a job; without audio it runs at once or on the next tick.
    EXPECT_TRUE (orva::test::AudioDriver::waitFor ([&] { return mpe().isMpeModeOn(); }));

    // A state saved without a current preset shows none (the start preset is not kept).
    tc.getUserPresetHandler().setCurrentFile ({});
    // Here the UserPreset property is present in the tree, and the restore clears the current
    // file. The next test leaves the property out, and the file is kept.
    const auto withoutPreset = juce::ValueTree::readFromData (save().getData(), save().getSize());
    ASSERT_EQ (withoutPreset["UserPreset"].toString(), "");
    tc.getUserPresetHandler().setCurrentFile (presetFolder.getChildFile ("Start.preset"));
    restore (withoutPreset);
    EXPECT_EQ (tc.getUserPresetHandler().getCurrentFile(), juce::File());
}

TEST_F (ChunkFixture, MissingPartsGiveTheirDefaults)
{
    tc.getChain().setActiveChannels (1 << 5);
    mpe().setMpeMode (true);
    globalBpm = 140.0;
    const auto preset = presetFolder.getChildFile ("Kept.preset");
    tc.getUserPresetHandler().setCurrentFile (preset);

    juce::ValueTree v ("ControlData");
    // -1 means that no filter was stored: the hook still receives it, but the chain keeps the bits
    // it had.
    v.setProperty ("MidiChannelFilterData", -1, nullptr);
    restore (v);

    EXPECT_DOUBLE_EQ (globalBpm, -1.0);                                  // no tempo override
    EXPECT_FALSE (mpe().isMpeModeOn());                                 // MPE off
    EXPECT_EQ (midiChannels, -1);
    EXPECT_EQ (FrontendStateChunk::getChannelFilterBits (tc.getChain()), 1 << 5);   // filter kept
    EXPECT_EQ (tc.getUserPresetHandler().getCurrentFile(), preset);    // file kept
    EXPECT_EQ (chunk->getCurrentlyLoadedProgram(), 0);
}

// Each hostile value stands in all three numbers at once. Without a finite
// number they take their defaults (the filter and the tempo override stay
// off); numbers are limited to their ranges, except the tempo's, which its
// setter limits.
TEST_F (ChunkFixture, HostileNumbersAreReadFiniteAndLimited)
{
    constexpr int maxInt = std::numeric_limits<int>::max();
    constexpr int allChannels = 0x1ffff;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    juce::Array<juce::var> list;
    list.add (1);

    // One value gives three results because the limits differ: program runs from 0 to the largest
    // int, channels from -1 to 0x1ffff, and the tempo reaches the hook unlimited. For 1 << 17,
    // which is 131072, the program stays 131072, the channels drop to 131071 and the tempo is
    // 131072.0. For 2.75 the integers are cut to 2 while the tempo keeps its fraction.
    struct Case
    {
        const char* name;
        juce::var value;
        int program, channels;
        double tempo;
        const char* error;   // empty: no message
    };

    const Case cases[] = {
        { "NaN", nan, 0, -1, -1.0, "is no number" },
        { "negative NaN", -nan, 0, -1, -1.0, "is no number" },
        { "infinity", inf, 0, -1, -1.0, "is no number" },
        { "minus infinity", -inf, 0, -1, -1.0, "is no number" },
        { "NaN as text", "nan", 0, -1, -1.0, "is no number" },
        { "text with a number in front", "12abc", 0, -1, -1.0, "is no number" },
        { "an array", list, 0, -1, -1.0, "is no number" },
        { "double beyond int", 1.0e300, maxInt, allChannels, 1.0e300, "lies outside" },
        { "double below int", -1.0e300, 0, -1, -1.0e300, "lies outside" },
        { "int64 beyond int", (juce::int64) 1 << 40, maxInt, allChannels, 1099511627776.0, "lies outside" },
        { "bits beyond channel 16", 1 << 17, 1 << 17, allChannels, 131072.0, "lies outside" },
        { "below -1", -2, 0, -1, -2.0, "lies outside" },
        { "a number as text", "6", 6, 6, 6.0, "" },
        { "a fraction", 2.75, 2, 2, 2.75, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // None of these starting values is a default, so a field that falls back to its default
        // differs visibly from one left untouched.
        tc.getChain().setActiveChannels (1 << 7);
        globalBpm = 120.0;
        midiChannels = 7;

        juce::ValueTree v ("ControlData");

        for (const auto* name : { "Program", "MidiChannelFilterData", "HostTempo" })
            v.setProperty (name, c.value, nullptr);

        restore (v);

        EXPECT_EQ (chunk->getCurrentlyLoadedProgram(), c.program);
        EXPECT_EQ (midiChannels, c.channels);
        // A result of -1 must leave the filter at bit 7; any other result replaces the bits.
        EXPECT_EQ (FrontendStateChunk::getChannelFilterBits (tc.getChain()), c.channels == -1 ? 1 << 7 : c.channels);
        EXPECT_DOUBLE_EQ (globalBpm, c.tempo);

        // hasError needs a message to match, so it cannot express that there is none; those cases
        // check the list itself.
        if (*c.error == 0)
            EXPECT_TRUE (chunk->getRestoreErrors().isEmpty()) << chunk->getRestoreErrors().joinIntoString ("\n");
        else
            EXPECT_TRUE (hasError (c.error)) << chunk->getRestoreErrors().joinIntoString ("\n");
    }
}

TEST_F (ChunkFixture, GarbageBytesGiveDefaultsAndAMessage)
{
    auto bytes = [] (std::initializer_list<int> b)
    {
        juce::MemoryBlock mb;
        for (auto x : b)
            mb.append (&x, 1);
        return mb;
    };

    // A serialised ValueTree starts with its type name, followed by the property count, the
    // properties, the child count and the children. The body writes whatever follows the name, so
    // a case can announce counts or sizes that the data does not hold.
    auto withHeader = [] (const juce::String& type, std::function<void (juce::MemoryOutputStream&)> body)
    {
        juce::MemoryOutputStream out;
        out.writeString (type);
        body (out);
        return out.getMemoryBlock();
    };

    // The fixed seed yields the same noise on each run, so a failure can be repeated.
    juce::Random rng (42);
    juce::MemoryBlock noise (512);
    rng.fillBitsRandomly (noise.getData(), noise.getSize());

    auto valid = save();
    juce::MemoryBlock truncated (valid.getData(), valid.getSize() / 2);

    juce::MemoryBlock deep;
    {
        // The stream writes into deep and trims the block to its final size when destroyed, hence
        // the inner scope.
        juce::MemoryOutputStream out (deep, false);
        // Each round writes a node with no properties and one child, so the next node lies inside
        // it. A reader that recurses per level would go 5000 calls deep, and the last node
        // announces a child that never comes.
        for (int i = 0; i < 5000; ++i)
        {
            out.writeString ("ControlData");
            out.writeCompressedInt (0);
            out.writeCompressedInt (1);
        }
    }

    struct Case { const char* name; juce::MemoryBlock data; };
    const Case cases[] = {
        { "zero bytes", bytes ({ 0, 0, 0, 0 }) },
        { "random bytes", noise },
        { "half a chunk", truncated },
        { "another tree type", withHeader ("Preset", [] (auto& o) { o.writeCompressedInt (0); o.writeCompressedInt (0); }) },
        { "huge property count", withHeader ("ControlData", [] (auto& o) { o.writeCompressedInt (0x7fffffff); }) },
        { "huge child count", withHeader ("ControlData", [] (auto& o) { o.writeCompressedInt (0); o.writeCompressedInt (0x7fffffff); }) },
        { "negative count", withHeader ("ControlData", [] (auto& o) { o.writeCompressedInt (-5); }) },
        { "huge binary property", withHeader ("ControlData", [] (auto& o) {
              // The value announces almost 2 GB, but the data ends after its type marker. A reader
              // that allocates by the announced size would ask for all of it.
              o.writeCompressedInt (1); o.writeString ("Program"); o.writeCompressedInt (0x7ffffff0); o.writeByte (8); }) },
        { "huge array property", withHeader ("ControlData", [] (auto& o) {
              // The size of 6 is consistent: one marker byte plus the five that writeCompressedInt
              // needs for 0x7fffffff. Only the element count inside is out of proportion.
              o.writeCompressedInt (1); o.writeString ("Program"); o.writeCompressedInt (6); o.writeByte (7);
              o.writeCompressedInt (0x7fffffff); o.writeByte (0); }) },
        { "deep nesting", deep },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A good restore comes first, so neither state nor messages from the previous case can
        // satisfy the checks below.
        restore (valid);
        mpe().setMpeMode (true);
        globalBpm = 120.0;
        midiChannels = 7;

        restore (c.data);

        EXPECT_DOUBLE_EQ (globalBpm, -1.0);
        EXPECT_EQ (midiChannels, -1);
        EXPECT_FALSE (mpe().isMpeModeOn());
        EXPECT_EQ (chunk->getCurrentlyLoadedProgram(), 0);
        EXPECT_TRUE (hasError ("no \"ControlData\" tree"));
    }

    // No bytes at all: the defaults, without a message.
    chunk->setStateInformation (nullptr, 0);
    EXPECT_TRUE (chunk->getRestoreErrors().isEmpty());
}

TEST_F (ChunkFixture, AUserPresetOutsideThePresetFolderIsRefused)
{
    const auto outside = presetFolder.getSiblingFile ("outside-" + presetFolder.getFileName());
    outside.createDirectory();
    const auto link = presetFolder.getChildFile ("link");
    // Must succeed, since the link entry below would otherwise not lead out of the folder.
    ASSERT_TRUE (outside.createSymbolicLink (link, true));

    // Each path fails differently: an unrelated absolute path, a climb through "..", a relative
    // path, the folder itself, a link inside that leads out, and a neighbour whose path begins
    // with the folder's. The last would pass a plain text prefix test.
    const juce::String refused[] = {
        "/etc/passwd",
        presetFolder.getFullPathName() + "/../x.preset",
        "x.preset",
        presetFolder.getFullPathName(),
        link.getChildFile ("y.preset").getFullPathName(),
        presetFolder.getFullPathName() + "-other/z.preset",
    };

    const auto kept = presetFolder.getChildFile ("Kept.preset");

    for (const auto& path : refused)
    {
        SCOPED_TRACE (path);
        tc.getUserPresetHandler().setCurrentFile (kept);
        juce::ValueTree v ("ControlData");
        v.setProperty ("UserPreset", path, nullptr);
        restore (v);

        EXPECT_EQ (tc.getUserPresetHandler().getCurrentFile(), kept);
        EXPECT_TRUE (hasError ("outside the user-preset folder"));
    }

    // These do lie inside the folder, but a dot starts the file name in one and the parent
    // folder's name in the other. They are refused with a different message.
    for (const auto& hidden : { presetFolder.getChildFile (".Warm.preset"), presetFolder.getChildFile (".Bank/Warm.preset") })
    {
        SCOPED_TRACE (hidden.getFullPathName());
        tc.getUserPresetHandler().setCurrentFile (kept);
        juce::ValueTree v ("ControlData");
        v.setProperty ("UserPreset", hidden.getFullPathName(), nullptr);
        restore (v);

        EXPECT_EQ (tc.getUserPresetHandler().getCurrentFile(), kept);
        EXPECT_TRUE (hasError ("hidden name"));
    }

    // The test never creates this file, so a path in a subfolder is accepted without the preset
    // existing. The empty error list also shows that earlier messages do not carry over.
    const auto inside = presetFolder.getChildFile ("Bank/Warm.preset");
    juce::ValueTree v ("ControlData");
    v.setProperty ("UserPreset", inside.getFullPathName(), nullptr);
    restore (v);
    EXPECT_EQ (tc.getUserPresetHandler().getCurrentFile(), inside);
    EXPECT_TRUE (chunk->getRestoreErrors().isEmpty());

    // This folder lies beside the preset folder, so the fixture's destructor would not remove it.
    outside.deleteRecursively();
}

// The interface registers no module for presets: a chunk's module entries
// change nothing, whatever they name, and each is reported.
TEST_F (ChunkFixture, ModuleEntriesChangeNoModuleAndAreReported)
{
    auto* script = new test::TestScriptProcessor (&tc, "Interface");
    tc.getChain().getMidiProcessorChain()->getHandler()->add (script, nullptr);
    // The embedded script records each onControl call, which would reveal a restore that sets the
    // control's value.
    ASSERT_TRUE (script->parseSnippetsFromString ("const var v = Content.addTestComponent(\"Volume\", 0, 0);\n"
                                                  "function onControl(number, value)\n{\n\tTest.record(\"embedded \" + value);\n}\n"));
    script->compileScript();
    ASSERT_TRUE (script->wasLastCompileOK());

    auto state = module->exportAsValueTree();
    state.setProperty ("Gain", 0.75f, nullptr);

    auto scriptEntry = script->exportAsValueTree();
    // If this script were taken over and compiled, its top-level call would record "outside".
    scriptEntry.setProperty ("Script", "Test.record(\"outside\");\nfunction onControl(number, value)\n{\n}\n", nullptr);
    scriptEntry.getChildWithName ("Content").getChild (0).setProperty ("value", 0.25, nullptr);

    // Five entries: a sound module, a script processor, the MIDI processor chain, an unknown type
    // and the whole master chain. Each should yield one message, hence the count of 5 below.
    juce::ValueTree modules ("Modules");
    modules.appendChild (state, nullptr);
    modules.appendChild (scriptEntry, nullptr);
    modules.appendChild (tc.getChain().getMidiProcessorChain()->exportAsValueTree(), nullptr);
    modules.appendChild (juce::ValueTree ("Junk"), nullptr);
    modules.appendChild (tc.getChain().exportAsValueTree(), nullptr);

    // Snapshots are taken after the entries are built and just before the restore, so any
    // difference comes from the restore alone.
    const auto gainBefore = module->getAttribute (0);
    const auto treeBefore = tc.getChain().exportAsValueTree();
    const auto scriptBefore = script->exportAsValueTree().getProperty ("Script").toString();
    // Drops whatever was recorded while compiling; records found later then stem from the restore.
    script->clearRecords();

    juce::ValueTree v ("ControlData");
    v.appendChild (modules, nullptr);
    restore (v);

    EXPECT_EQ (module->getAttribute (0), gainBefore);
    EXPECT_EQ (script->exportAsValueTree().getProperty ("Script").toString(), scriptBefore);
    EXPECT_TRUE (tc.getChain().exportAsValueTree().isEquivalentTo (treeBefore));
    EXPECT_TRUE (script->getRecordedValues().isEmpty()) << script->getRecordedValues().joinIntoString ("|");
    EXPECT_EQ (chunk->getRestoreErrors().size(), 5) << chunk->getRestoreErrors().joinIntoString ("\n");
    EXPECT_TRUE (hasError ("\"Filter\""));
    EXPECT_TRUE (hasError ("\"Interface\""));
    EXPECT_TRUE (hasError ("\"Master Chain\""));
    EXPECT_TRUE (hasError ("\"Junk\""));
}

TEST_F (ChunkFixture, RestoreRunsWithTheRestoreFlagAndLiftsSuspendedTimers)
{
    const auto mb = save();

    // Timers found suspended are resumed for the restore and suspended again afterwards, so both
    // calls appear in that order.
    timersSuspended = true;
    restore (mb);
    EXPECT_TRUE (restoringWhileSet);
    EXPECT_FALSE (tc.getKillStateHandler().isRestoreInProgress());
    EXPECT_EQ (calls, juce::StringArray ({ "resume", "suspend" }));

    calls.clear();
    timersSuspended = false;
    // With the flag already raised, the restore must leave it raised; simply clearing it at the
    // end would fail here.
    tc.getKillStateHandler().setRestoreInProgress (true);
    restore (mb);
    EXPECT_TRUE (tc.getKillStateHandler().isRestoreInProgress());   // previous value put back
    EXPECT_EQ (calls, juce::StringArray ({ "resume" }));
    // Lowers the flag that the test raised itself, so the engine is not torn down as if a restore
    // were still running.
    tc.getKillStateHandler().setRestoreInProgress (false);
}
