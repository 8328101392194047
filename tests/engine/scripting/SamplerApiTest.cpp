// The script's Sampler object against a real sampler with a small sample map:
// round-robin groups, mic positions, sample maps and the refusals.

#include <gtest/gtest.h>

#include "engine/files/Pool.h"
#include "engine/files/PoolCollection.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/sampler/SampleMap.h"
#include "test-tools/sample-sets/SampleSetWriter.h"
#include "tests/MessageLoop.h"
#include "tests/engine/scripting/ReportCatcher.h"
#include "tests/engine/scripting/ModuleScriptRig.h"

namespace orva
{
namespace
{

using test::ModuleScriptProcessor;
using test::ModuleScriptRig;

// Each sound spans two keys: sample (60, 0, 63, 2) covers 60 to 61 with root 60 and seed 62. The
// seed leaves the velocity out, so the two group 1 sounds on key 60 in writeSet share seed 61.
samplesets::SampleSpec sample (int key, int loVel, int hiVel, int group)
{
    samplesets::SampleSpec s;
    s.root = key;
    s.loKey = key;
    s.hiKey = key + 1;
    s.loVel = loVel;
    s.hiVel = hiVel;
    s.rrGroup = group;
    s.length = 2000;
    s.seed = (unsigned) (key + group);
    return s;
}

/** Key 60-61 in two round-robin groups below velocity 64, one group above;
    key 64-65 in group 1 only. Optional mic positions. */
samplesets::WrittenSampleSet writeSet (const juce::File& folder, const juce::String& id, juce::StringArray mics = {})
{
    samplesets::SampleSetSpec layout;
    layout.id = id;
    layout.sampleRate = 44100.0;
    layout.micPositions = mics;
    layout.rrGroupAmount = 2;
    // The order is a contract: the tests address the sounds by these positions. 0 and 1 are the
    // soft layers of key 60 in groups 1 and 2, 2 is its loud layer, and 3 is key 64.
    layout.samples = { sample (60, 0, 63, 1), sample (60, 0, 63, 2), sample (60, 64, 127, 1), sample (64, 0, 127, 1) };
    return samplesets::writeSampleSet (layout, folder);
}

struct SamplerScript : public ::testing::Test
{
    // The assertion only returns from this method, so a failed load does not stop the calling
    // test. Tests that depend on the sounds assert their number again after the call.
    void load (const samplesets::WrittenSampleSet& set)
    {
        // Copies of a ValueTree share their data. The deep copy keeps later property writes in the
        // sampler out of the caller's set.
        const auto r = rig.sampler->getSampleMap()->loadFromValueTree (set.sampleMap.createCopy());
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    }

    /** Runs the code as onInit of a script processor of the sampler; the records. */
    juce::String run (const juce::String& code)
    {
        // The processor is reused within a test, so without this the result would start with the
        // records of the run before.
        script->clearRecords();
        const auto r = ModuleScriptRig::compile (*script, code);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        // An empty record shows up only as a missing text between bars: "1||0" is three records. A
        // single empty record and no record at all both give an empty string, so a test that must
        // tell them apart has to record something else, such as the length.
        return script->getRecordedValues().joinIntoString ("|");
    }

    ModuleScriptRig rig;
    // Must stay below rig: members are initialised in the order of declaration, and this
    // initialiser reads rig.sampler. The pointer is valid only while the sampler that holds the
    // script lives.
    ModuleScriptProcessor* script = rig.addScript (rig.sampler);
};

//==============================================================================
TEST_F (SamplerScript, RoundRobinGroups)
{
    load (writeSet (rig.project.samples, "Groups"));
    ASSERT_EQ (rig.sampler->getNumSounds(), 4);
    ASSERT_EQ (rig.sampler->getRRGroupAmount(), 2);

    // Counts the groups with a sound for the key and velocity. At 60 and velocity 10 both soft
    // layers answer, giving 2; at velocity 100 only the loud one does. Key 70 is valid but empty,
    // giving 0, while velocity 200 and key -1 are out of range, giving -1. Key 61 is mapped
    // because each sound reaches one key above its root.
    EXPECT_EQ (run ("Sampler.enableRoundRobin(false); Sampler.refreshRRMap();\n"
                    "Test.record(Sampler.getRRGroupsForMessage(60, 10));\n"
                    "Test.record(Sampler.getRRGroupsForMessage(60, 100));\n"
                    "Test.record(Sampler.getRRGroupsForMessage(64, 100));\n"
                    "Test.record(Sampler.getRRGroupsForMessage(70, 100));\n"
                    "Test.record(Sampler.getRRGroupsForMessage(60, 200));\n"
                    "Test.record(Sampler.getRRGroupsForMessage(-1, 10));\n"
                    "Test.record(Sampler.isNoteNumberMapped(61));\n"
                    "Test.record(Sampler.isNoteNumberMapped(62));"),
              "2|1|1|0|-1|-1|1|0");

    EXPECT_EQ (run ("Sampler.enableRoundRobin(true); Test.record(Sampler.getRRGroupsForMessage(60, 200));"), "0")
        << "with round robin on the table is not asked";

    // roundRobin is the state set before the call, group the current group expected after it. The
    // loop starts each row at group 2, so an expected 2 means the call left the group as it was.
    struct Case
    {
        const char* call;
        bool roundRobin;
        int group;
    };

    const Case cases[] = {
        { "Sampler.setActiveGroup(2)", false, 2 },
        { "Sampler.setActiveGroup(1)", false, 1 },
        { "Sampler.setActiveGroup(3)", false, 2 },    // above the group count
        { "Sampler.setActiveGroup(0)", false, 2 },    // groups count from 1
        { "Sampler.setActiveGroup(-5)", false, 2 },
        { "Sampler.setActiveGroup(1)", true, 2 },     // refused while round robin is on
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call);
        rig.sampler->setUseRoundRobinLogic (c.roundRobin);
        // Set again for each row, since the second row moves the group to 1 and the rows after it
        // would otherwise start from there.
        rig.sampler->setCurrentRRGroup (2);
        // run also expects the script to compile, so a refused group must be ignored without
        // raising a script error. The row itself is judged by the sampler's state.
        run (juce::String (c.call) + ";");
        EXPECT_EQ (rig.sampler->getCurrentRRGroup(), c.group);
    }
}

TEST_F (SamplerScript, SortingAndAttributes)
{
    load (writeSet (rig.project.samples, "Attributes"));

    // Attribute 7 is the group amount, as the recorded id shows. It comes back as a float, hence
    // "5.0", and the unknown index 999 gives an empty id, which is the empty text after the last
    // bar.
    EXPECT_EQ (run ("Sampler.setSortByRRGroup(true);\n"
                    "Sampler.setAttribute(7, 5); Test.record(Sampler.getAttribute(7));\n"
                    "Test.record(Sampler.getAttributeId(7)); Test.record(Sampler.getAttributeId(999));\n"
                    "Sampler.refreshInterface();"),
              "5.0|RRGroupAmount|");
    EXPECT_TRUE (rig.sampler->isSortedByRRGroup());
    // The map was written with two groups, so 5 can only come from the script's setAttribute call.
    EXPECT_EQ (rig.sampler->getRRGroupAmount(), 5);

    run ("Sampler.setSortByRRGroup(false);");
    EXPECT_FALSE (rig.sampler->isSortedByRRGroup());
}

TEST_F (SamplerScript, MicPositions)
{
    load (writeSet (rig.project.samples, "Mics", { "Close", "Far", "Room" }));
    ASSERT_EQ (rig.sampler->getNumMicPositions(), 3);

    // The two lookups treat a bad index differently: a name falls back to the first position for
    // 99 as well as for -1, while the purge state of position 3, one past the end, is simply
    // false.
    EXPECT_EQ (run ("Test.record(Sampler.getNumMicPositions());\n"
                    "Test.record(Sampler.getMicPositionName(1));\n"
                    "Test.record(Sampler.getMicPositionName(99));\n"   // the first one
                    "Test.record(Sampler.getMicPositionName(-1));\n"
                    "Test.record(Sampler.isMicPositionPurged(1));\n"
                    "Test.record(Sampler.isMicPositionPurged(3));"),
              "3|Far|Close|Close|0|0");

    // Refusals change nothing.
    for (auto* call : { "Sampler.purgeMicPosition(\"\", true);", "Sampler.purgeMicPosition(\"far\", true);",
                        "Sampler.purgeMicPosition(\"Nope\", true);" })
    {
        // The three refused names are the empty one, "far" and one that does not exist. "far"
        // shows that names are matched with their case, since the position is called "Far".
        SCOPED_TRACE (call);
        run (call);

        // All channels are checked, so a refused name that fell back to the first position, as the
        // name lookup does for a bad index, would be noticed.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (rig.sampler->getMicPositions().isChannelEnabled (i)) << i;
    }

    // The purge state can be read back in the same script, right after the call. Only index 1,
    // "Far", changes.
    EXPECT_EQ (run ("Sampler.purgeMicPosition(\"Far\", true);\n"
                    "Test.record(Sampler.isMicPositionPurged(0));\n"
                    "Test.record(Sampler.isMicPositionPurged(1));\n"
                    "Test.record(Sampler.isMicPositionPurged(2));"),
              "0|1|0");

    // The purger applies the flags to the sounds later, on the message thread.
    EXPECT_TRUE (test::pumpUntil ([&] { return rig.sampler->getNumEnabledChannels() == 2; }));

    // Only the channel's flag is checked after enabling it again; it needs no message loop, unlike
    // the number of enabled channels above.
    run ("Sampler.purgeMicPosition(\"Far\", false);");
    EXPECT_TRUE (rig.sampler->getMicPositions().isChannelEnabled (1));
}

TEST_F (SamplerScript, OneMicSamplerHasNoMicNames)
{
    load (writeSet (rig.project.samples, "Single"));

    // Without mic names there is still one position, and its name is empty. Passing that empty
    // name to purgeMicPosition must not match it, or the only position would be switched off.
    EXPECT_EQ (run ("Test.record(Sampler.getNumMicPositions());\n"
                    "Test.record(Sampler.getMicPositionName(0));\n"
                    "Sampler.purgeMicPosition(\"\", true);\n"
                    "Test.record(Sampler.isMicPositionPurged(0));"),
              "1||0");

    // The static matrix makes even one position "multi mic".
    EXPECT_EQ (run ("Sampler.setUseStaticMatrix(true); Test.record(Sampler.getMicPositionName(0).length);"), "0");
    EXPECT_TRUE (rig.sampler->isUsingStaticMatrix());
}

TEST_F (SamplerScript, SampleMapsLoadFromThePoolAndSavingWritesNothing)
{
    auto maps = rig.project.root.getChildFile ("maps");
    maps.createDirectory();
    auto fileA = maps.getChildFile ("A.xml"), fileB = maps.getChildFile ("B.xml");
    // The maps are written as plain XML by the test, so the two files in this folder are the ones
    // that the search near the end has to find.
    ASSERT_TRUE (fileA.replaceWithText (writeSet (rig.project.samples, "SetA").sampleMap.toXmlString()));
    ASSERT_TRUE (fileB.replaceWithText (writeSet (rig.project.samples, "SetB").sampleMap.toXmlString()));

    // The full path serves as the reference for loading and comes back unchanged as the id of the
    // current map, so the expected texts below are built from these strings.
    const auto pathA = fileA.getFullPathName(), pathB = fileB.getFullPathName();

    // An empty name and a missing file load nothing; the empty name says so twice.
    test::ReportCatcher reports;
    const auto missing = maps.getChildFile ("Missing.xml").getFullPathName();
    // The records are an empty id and a length of 0: neither failed load leaves an id behind, and
    // the pool has no map to list yet.
    EXPECT_EQ (run ("Sampler.loadSampleMap(\"\"); Sampler.loadSampleMap(\"" + missing + "\");\n"
                    "Test.record(Sampler.getCurrentSampleMapId());\n"
                    "Test.record(Sampler.getSampleMapList().length);"),
              "|0");
    EXPECT_EQ (rig.sampler->getNumSounds(), 0);
    const juce::StringArray expected { "Trying to load a empty sample map...", "Samplemap  is not valid",
                                       "Samplemap " + missing + " is not valid" };
    // The order counts: both texts for the empty name come before the one for the missing file.
    // The double space in the second text is where the empty name was put in.
    EXPECT_EQ (reports.take(), expected);

    // Saving a sampler without sounds creates nothing.
    EXPECT_EQ (run ("Test.record(Sampler.saveCurrentSampleMap(\"Empty\"));"), "0");

    // The pool lists what it holds: B first, then A.
    auto* pool = rig.project.handler->getPoolCollection()->getSampleMapPool();
    // Loaded in the reverse of the order expected from getSampleMapList, so the list "A,B" below
    // cannot simply be the order of loading.
    const auto heldB = pool->loadEntry (PoolReference (&rig.controller, pathB, FileHandlerBase::SampleMaps), FindOrLoadStrong);
    const auto heldA = pool->loadEntry (PoolReference (&rig.controller, pathA, FileHandlerBase::SampleMaps), FindOrLoadStrong);
    ASSERT_TRUE (heldA.getData() != nullptr && heldB.getData() != nullptr);

    // Before the first block the load runs during the call.
    EXPECT_EQ (run ("Sampler.loadSampleMap(\"" + pathB + "\"); Sampler.loadSampleMap(\"" + pathA + "\");\n"
                    "Test.record(Sampler.getCurrentSampleMapId());\n"
                    "Test.record(Sampler.getSampleMapList().join(\",\"));"),
              pathA + "|" + pathA + "," + pathB);
    // Both maps have four sounds and were loaded one after the other. Four, not eight, shows that
    // the second load replaces the sounds of the first.
    EXPECT_EQ (rig.sampler->getNumSounds(), 4);

    // Saving writes no file beside the maps and leaves an existing one alone.
    const auto before = fileA.loadFileAsString();
    // The second name is A's path without its extension, so a save that appended ".xml" would hit
    // the existing file. Both calls return false.
    EXPECT_EQ (run ("Test.record(Sampler.saveCurrentSampleMap(\"New\"));\n"
                    "Test.record(Sampler.saveCurrentSampleMap(\"" + pathA.upToLastOccurrenceOf (".xml", false, false) + "\"));"),
              "0|0");

    // Searches the whole project folder and its subfolders, so a file saved under "Empty" or "New"
    // would be found wherever it was put.
    juce::Array<juce::File> written;
    rig.project.root.findChildFiles (written, juce::File::findFiles, true, "*.xml");
    EXPECT_EQ (written.size(), 2) << "only the two maps of the test";
    EXPECT_EQ (fileA.loadFileAsString(), before);

    EXPECT_EQ (run ("Test.record(Sampler.clearSampleMap());"), "1");
    EXPECT_EQ (rig.sampler->getNumSounds(), 0);
}

// A pattern that backtracks without end, over the names of 10,000 sounds:
// the selection ends at its limit with an error at the call, and the next
// pattern selects again.
TEST_F (SamplerScript, ABacktrackingPatternEndsTheSelectionWithALocatedError)
{
    samplesets::SampleSetSpec layout;
    // The file names start with this id. A run of 40 letters can be split in 2^39 ways by (a+)+,
    // and none of them satisfies the $ because the name goes on after the run, so the search has
    // to try them until it hits its limit.
    layout.id = juce::String::repeatedString ("a", 40);
    layout.sampleRate = 44100.0;

    for (int i = 0; i < 10000; ++i)
    {
        // Key and velocity count up like digits, so no two sounds share both root and velocity:
        // sound 0 is key 0 at velocity 0, sound 128 is key 0 at velocity 1, and the last, 9999, is
        // key 15 at velocity 78.
        auto s = sample (i % 128, i / 128, i / 128, 1);
        // The names matter here, not the audio: 16 samples instead of 2000 keep ten thousand
        // sounds small.
        s.length = 16;
        layout.samples.push_back (s);
    }

    load (samplesets::writeSampleSet (layout, rig.project.samples));
    ASSERT_EQ (rig.sampler->getNumSounds(), 10000);

    for (const char* call : { "Sampler.selectSounds(\"(a+)+$\");", "Test.record(Sampler.createSelection(\"(a+)+$\").length);" })
    {
        SCOPED_TRACE (call);
        script->clearRecords();
        const auto r = ModuleScriptRig::compile (*script, "Sampler.selectSounds(\"_1_\");\n" + juce::String (call));
        ASSERT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().contains ("reached the search's limit on the sound")) << r.getErrorMessage();
        EXPECT_TRUE (r.getErrorMessage().contains ("Line 2")) << r.getErrorMessage();
        // The error ends the script inside the call, so the record around createSelection is never
        // made, not even with an empty list.
        EXPECT_TRUE (script->getRecordedValues().isEmpty());
    }

    // The expected number comes from a plain text search over the same file names. "_12_" has no
    // special characters, so it means the same as a pattern and as a text.
    int named = 0;
    ModulatorSampler::SoundIterator it (rig.sampler);

    while (auto* sound = it.getNextSound())
        named += sound->getDisplayText (SampleIds::FileName).contains ("_12_") ? 1 : 0;

    // Without this, a selection that is still broken and finds nothing would agree with a count of
    // 0.
    ASSERT_GT (named, 0);
    EXPECT_EQ (run ("Sampler.selectSounds(\"_12_\"); Test.record(Sampler.getNumSelectedSounds());"), juce::String (named))
        << "the selection works again";
}

TEST_F (SamplerScript, SelectionsByPatternAndSoundHandles)
{
    // Sel_60_v63_rr1_0, Sel_60_v63_rr2_1, Sel_60_v127_rr1_2, Sel_64_v127_rr1_3
    load (writeSet (rig.project.samples, "Sel"));
    ASSERT_EQ (rig.sampler->getNumSounds(), 4);
    test::ReportCatcher reports;

    // In steps: the three sounds of key 60, then key 64 makes four, then sound 1 goes for its rr2.
    // "add:_6" matches all four but adds only that one back, so the count is 4 and not 7. "v127"
    // has no prefix and starts over with sounds 2 and 3. The unclosed bracket is no valid pattern.
    EXPECT_EQ (run ("Sampler.selectSounds(\"_60_\"); Test.record(Sampler.getNumSelectedSounds());\n"
                    "Sampler.selectSounds(\"add:_64_\"); Test.record(Sampler.getNumSelectedSounds());\n"
                    "Sampler.selectSounds(\"sub:rr2\"); Test.record(Sampler.getNumSelectedSounds());\n"
                    "Sampler.selectSounds(\"add:_6\"); Test.record(Sampler.getNumSelectedSounds());\n"
                    "Sampler.selectSounds(\"v127\"); Test.record(Sampler.getNumSelectedSounds());\n"
                    "Sampler.selectSounds(\"(\"); Test.record(Sampler.getNumSelectedSounds());"),
              "3|4|3|4|2|0")
        << "a pattern without prefix replaces, add: adds what is missing, sub: removes; a bad one leaves nothing";

    // createSelection starts from an empty list whatever the prefix: "add:v63" gives two sounds,
    // where adding to the script's selection would give three. An array of indexes keeps its
    // length, so 9999 yields a handle without a sound whose root reads as empty. A single number
    // is taken as one index and -1 as all sounds, but the string "1" gives an empty list.
    EXPECT_EQ (run ("Sampler.selectSounds(\"_60_\");\n"
                    "Test.record(Sampler.createSelection(\"sub:_60_\").length);\n"
                    "Test.record(Sampler.createSelection(\"add:v63\").length);\n"
                    "Test.record(Sampler.createSelection(\"_64_\")[0].get(Sampler.Root));\n"
                    "Test.record(Sampler.getNumSelectedSounds());\n"
                    "const var all = Sampler.createSelectionFromIndexes(-1);\n"
                    "Test.record(all.length); Test.record(all[3].get(Sampler.LoKey));\n"
                    "const var two = Sampler.createSelectionFromIndexes([2, 9999]);\n"
                    "Test.record(two.length); Test.record(two[0].get(Sampler.HiVel)); Test.record(two[1].get(Sampler.Root));\n"
                    "Test.record(Sampler.createSelectionFromIndexes(1)[0].get(Sampler.RRGroup));\n"
                    "Test.record(Sampler.createSelectionFromIndexes(\"1\").length);\n"
                    "Test.record(Sampler.createListFromScriptSelection().length);\n"
                    "Test.record(Sampler.createListFromGUISelection());"),
              "0|2|64|3|4|64|2|127||2|0|3|")
        << "createSelection leaves the script's selection alone";
    // take also empties the list, so the exact comparison further down sees only what the property
    // reads report.
    EXPECT_TRUE (reports.take().contains ("Sound does not exist")) << "the handle around no sound refuses";

    // Reading by the sampler's index; the refusals report.
    EXPECT_EQ (run ("Test.record(Sampler.getSoundProperty(Sampler.Root, 3));\n"
                    "Test.record(Sampler.getSoundProperty(Sampler.HiVel, 0));\n"
                    "Test.record(Sampler.getSoundProperty(Sampler.Root, -1));\n"
                    "Test.record(Sampler.getSoundProperty(Sampler.Root, 4));"),
              "64|63||");
    // Four sounds make 0 to 3 the valid indexes, so -1 and 4 are the nearest misses on either
    // side. Each returns an empty value and reports once; the valid reads report nothing.
    EXPECT_EQ (reports.take().joinIntoString ("\n"), "no sound with index -1\nno sound with index 4");

    // The audio of a selected sound: one mono buffer of the written length.
    EXPECT_EQ (run ("Sampler.selectSounds(\"_64_\");\n"
                    "const var audio = Sampler.loadSampleForAnalysis(0);\n"
                    "Test.record(audio.length); Test.record(audio[0].length);\n"
                    "Test.record(Sampler.loadSampleForAnalysis(1));\n"
                    "Sampler.selectSounds(\"nothing\"); Test.record(Sampler.loadSampleForAnalysis(0));"),
              "1|2000||");
}

TEST_F (SamplerScript, SoundPropertiesAreWrittenToTheSelectionOrEverySound)
{
    load (writeSet (rig.project.samples, "Props"));
    test::ReportCatcher reports;

    // Reads the stored property by the sampler's own index, which does not depend on the script's
    // selection.
    const auto property = [this] (int index, const juce::Identifier& id)
    {
        return rig.sampler->getSamplerSound (index)->getSampleProperty (id).toString();
    };

    // On an empty selection nothing changes.
    run ("Sampler.setSoundProperty(0, Sampler.Volume, -6);");
    // The sampler has four sounds, yet index 0 is refused: setSoundProperty counts within the
    // script's selection, not within the sampler as getSoundProperty does.
    EXPECT_EQ (reports.take().joinIntoString ("\n"), "no sound with index 0");
    EXPECT_EQ (property (0, SampleIds::Volume), "0");

    // Three different reaches: Pan goes to the second selected sound, Volume to the three selected
    // ones and Pitch to all four, including the unselected key 64.
    run ("Sampler.selectSounds(\"_60_\");\n"
         "Sampler.setSoundProperty(1, Sampler.Pan, 50);\n"
         "Sampler.setSoundPropertyForSelection(Sampler.Volume, -3);\n"
         "Sampler.setSoundPropertyForAllSamples(Sampler.Pitch, 7);");
    EXPECT_EQ (property (1, SampleIds::Pan), "50");
    EXPECT_EQ (property (0, SampleIds::Pan), "0");

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (property (i, SampleIds::Volume), i < 3 ? "-3" : "0") << i;
        EXPECT_EQ (property (i, SampleIds::Pitch), "7") << i;
    }

    EXPECT_EQ (reports.take().joinIntoString ("\n"), "");

    // The sounds follow their trees: the gain a voice reads.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rig.sampler->getSamplerSound (0)->getGain()), -3.0f, 0.01f);
    // Sound 3 was not selected, so its gain stays at unity.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rig.sampler->getSamplerSound (3)->getGain()), 0.0f, 0.01f);

    // Limited like the handle's values; what names no property or is no plain value changes nothing.
    const auto before = rig.sampler->getSampleMap()->getTree().toXmlString();
    // Six calls, six reports: a refused value is reported once per call, not once for each of the
    // three selected sounds. Index 23 is one past Sampler.Reversed, which is 22. The bad values
    // are an array, an object and the NaN from the square root of -1.
    run ("Sampler.selectSounds(\"_60_\");\n"
         "Sampler.setSoundPropertyForSelection(99, 1);\n"
         "Sampler.setSoundPropertyForAllSamples(-1, 1);\n"
         "Sampler.setSoundProperty(0, 23, 1);\n"
         "Sampler.setSoundPropertyForSelection(Sampler.Volume, [1]);\n"
         "Sampler.setSoundPropertyForAllSamples(Sampler.Volume, {});\n"
         "Sampler.setSoundPropertyForSelection(Sampler.Volume, Math.sqrt(-1));");
    // Comparing the whole map as text also catches a write to a property or sound that no other
    // check looks at.
    EXPECT_EQ (rig.sampler->getSampleMap()->getTree().toXmlString(), before);
    EXPECT_EQ (reports.take().joinIntoString ("\n"),
               "Unknown sound property index 99\nUnknown sound property index -1\nUnknown sound property index 23\n"
               "Invalid value for Volume\nInvalid value for Volume\nInvalid value for Volume");

    run ("Sampler.selectSounds(\"_60_\");\n"
         "Sampler.setSoundPropertyForSelection(Sampler.Volume, 500); Sampler.setSoundPropertyForAllSamples(Sampler.HiVel, 300);");
    // 500 is cut to the upper limit of Volume, 18, instead of being refused like the values above.
    // HiVel ends at the highest velocity, 127, in the same way.
    EXPECT_EQ (property (2, SampleIds::Volume), "18");
    EXPECT_EQ (property (3, SampleIds::HiVel), "127");

    // The writes are not undoable edits: the map's undo history stays empty.
    EXPECT_FALSE (rig.controller.getControlUndoManager()->canUndo());
}

TEST_F (SamplerScript, NotASamplerRefusesEverything)
{
    // This script belongs to a synth that is no sampler. Its Sampler object still exists, and so
    // does the one from Synth.getSampler for a name that is missing or not a sampler.
    auto* childScript = rig.addScript (rig.child, "ChildScript");
    const auto r = ModuleScriptRig::compile (*childScript,
        "Test.record(Sampler.getNumMicPositions());\n"
        "Test.record(Sampler.getMicPositionName(0));\n"
        "Test.record(Sampler.getRRGroupsForMessage(60, 100));\n"
        "Test.record(Sampler.isNoteNumberMapped(60));\n"
        "Test.record(Sampler.getNumAttributes());\n"
        "Test.record(Sampler.getAttributeId(0));\n"
        "Test.record(Sampler.saveCurrentSampleMap(\"X\"));\n"
        "Test.record(Sampler.clearSampleMap());\n"
        "Test.record(Sampler.getCurrentSampleMapId());\n"
        "Sampler.enableRoundRobin(false); Sampler.setActiveGroup(1); Sampler.loadSampleMap(\"X\");\n"
        "Test.record(Sampler.FileName); Test.record(Sampler.Reversed);\n"
        "Test.record(Synth.getSampler(\"Nope\").getNumMicPositions());\n"
        "Test.record(Synth.getSampler(\"Child\").getNumMicPositions());\n"
        "Sampler.selectSounds(\".*\"); Test.record(Sampler.getNumSelectedSounds());\n"
        "Test.record(Sampler.createSelection(\".*\")); Test.record(Sampler.createSelectionFromIndexes(-1));\n"
        "Test.record(Sampler.createListFromScriptSelection()); Test.record(Sampler.getSoundProperty(1, 0));\n"
        "Sampler.setSoundPropertyForSelection(8, -6); Sampler.setSoundPropertyForAllSamples(8, -6);\n"
        "Test.record(Sampler.importSamples([\"a.wav\"], false));");
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    // Each call answers with 0 or an empty value and lets the script run on. Two answers stand
    // out: the property constants work without a sampler, giving 1 and 22, and the number of
    // selected sounds is -1, which tells a missing sampler from an empty selection. The five bars
    // at the end are the five empty records after it.
    EXPECT_EQ (childScript->getRecordedValues().joinIntoString ("|"), "0||0|0|0||0|0||1|22|0|0|-1|||||");

    // There is no constant for the identifier.
    const auto noId = ModuleScriptRig::compile (*childScript, "Test.record(Sampler.ID);");
    EXPECT_TRUE (noId.getErrorMessage().contains ("Function / constant not found: Sampler.ID")) << noId.getErrorMessage();
}

TEST_F (SamplerScript, ASamplerHandleRefusesOnceTheSamplerIsGone)
{
    // Added to the main chain and not to the sampler, so this script outlives the sampler's
    // removal below.
    auto* rootScript = rig.addScript (&rig.controller.getChain(), "RootScript");
    ASSERT_TRUE (ModuleScriptRig::compile (*rootScript,
        "const var s = Synth.getSampler(\"Sampler\");\n"
        "Test.record(s.getNumAttributes() > 10); Test.record(s.getAttributeId(7));").wasOk());
    EXPECT_EQ (rootScript->getRecordedValues().joinIntoString ("|"), "1|RRGroupAmount");

    rig.controller.getChain().getHandler()->remove (rig.sampler, true);
    // The fixture's script sat inside the sampler, so both pointers are reset before anything can
    // use them again.
    rig.sampler = nullptr;
    script = nullptr;

    rootScript->clearRecords();
    // Executes in the engine that is already running, so s is still the handle made before the
    // removal. Compiling again would look the sampler up afresh and never test the old handle.
    ASSERT_TRUE (rootScript->getScriptEngine()->execute ("Test.record(s.getNumAttributes()); Test.record(s.getNumMicPositions());"
                                                        "Test.record(s.getAttributeId(7));").wasOk());
    // The old handle gives the same neutral answers as a Sampler object without a sampler: 0 for
    // the counts and an empty id, although attribute 7 had a name before.
    EXPECT_EQ (rootScript->getRecordedValues().joinIntoString ("|"), "0|0|");
}

} // namespace
} // namespace orva
