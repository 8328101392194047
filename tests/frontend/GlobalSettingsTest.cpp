/*
 * Runs the settings manager against a real XML file in a temporary application-data folder and
 * compares its getters, the engine and the text on disk. Values reach the file in three ways: a
 * setter writes at once, a change check on the message loop saves what was put straight into the
 * storage, and destruction writes what is still unsaved. That is why scopes matter here: a manager
 * has to go before its last write can be read. The way back is the static restore call, which
 * takes a controller that is also the settings manager and applies the file to both.
 */
#include <gtest/gtest.h>

#include "tests/ScopedAppDataFolder.h"

#include <cmath>
#include <cstdlib>

#include "engine/files/FileHandler.h"
#include "frontend/AudioProcessorDriver.h"
#include "frontend/GlobalSettingManager.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/sampler/SampleMap.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"

using namespace orva;

namespace {

/** Points the application-data folder at a fresh temporary folder per test. */
class SettingsFolderTest : public ::testing::Test
{
protected:
    // The path comes from the manager, so the tests look at the same file that the manager writes.
    static juce::File settingsFile() { return GlobalSettingManager::getGlobalSettingsFile(); }

    // A fatal assertion needs a void function and leaves only this helper, so the calling test
    // goes on after a failed write.
    static void writeSettings (const juce::String& text) { ASSERT_TRUE (settingsFile().replaceWithText (text)); }

    // Gives null when the file is missing or doesn't parse; polling code has to check for that
    // before it reads an attribute.
    static std::unique_ptr<juce::XmlElement> readSettings() { return juce::parseXML (settingsFile()); }

    // Keeps the order in which the attributes stand in the file, so comparing two lists checks
    // their order as well as their names.
    static juce::StringArray attributeNames (const juce::XmlElement& xml)
    {
        juce::StringArray names;

        for (int i = 0; i < xml.getNumAttributes(); ++i)
            names.add (xml.getAttributeName (i));

        return names;
    }

    // Has to be declared before base, which is initialised from it.
    test::ScopedAppDataFolder appData { "settings" };
    const juce::File base = appData.getFolder();
};

/** A main controller with the real root container that is also the settings manager. */
struct SettingsController : public GlobalSettingManager,
                            public test::SynthController
{
};

// Counts calls rather than setting a flag, so a listener told twice fails a test just as one told
// never.
struct CountingListener : GlobalSettingManager::ScaleFactorListener
{
    void scaleFactorChanged (double newScale) override
    {
        ++calls;
        lastScale = newScale;
    }

    int calls = 0;
    double lastScale = 0.0;
};

} // namespace

//==============================================================================
TEST_F (SettingsFolderTest, WithoutFilesTheDefaultsAreWrittenAtShutdownInOrder)
{
    {
        // The inner scope ends the manager's life, and its destructor writes the file. The last
        // check in the scope shows that reading defaults writes nothing.
        GlobalSettingManager gm;
        EXPECT_EQ (gm.getDiskModeSetting(), 0);
        EXPECT_EQ (gm.getGlobalScaleFactor(), 1.0);
        EXPECT_EQ (gm.getGlobalBPM(), -1.0);
        EXPECT_EQ (gm.getMidiChannelData(), 1);
        EXPECT_EQ (gm.getVoiceAmountMultiplierSetting(), 2);
        EXPECT_FALSE (gm.isUsingOpenGL());
        EXPECT_FALSE (gm.areSamplesFound());
        EXPECT_FALSE (settingsFile().exists());
    }

    auto xml = readSettings();
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("GLOBAL_SETTINGS"));
    // Compares as an ordered list: a new setting, or a changed write order, has to be entered here
    // too.
    EXPECT_EQ (attributeNames (*xml), juce::StringArray ({ "DISK_MODE", "SCALE_FACTOR", "VOICE_AMOUNT_MULTIPLIER", "GLOBAL_BPM",
                                                           "MIDI_CHANNELS", "SAMPLES_FOUND", "OPEN_GL" }));
    // Flags and whole numbers are compared as text, which pins "0" against a spelling such as
    // "false". The two fractional settings are compared as numbers, so their spelling stays open.
    EXPECT_EQ (xml->getStringAttribute ("DISK_MODE"), "0");
    EXPECT_EQ (xml->getDoubleAttribute ("SCALE_FACTOR"), 1.0);
    EXPECT_EQ (xml->getStringAttribute ("VOICE_AMOUNT_MULTIPLIER"), "2");
    EXPECT_EQ (xml->getDoubleAttribute ("GLOBAL_BPM"), -1.0);
    EXPECT_EQ (xml->getStringAttribute ("MIDI_CHANNELS"), "1");
    EXPECT_EQ (xml->getStringAttribute ("SAMPLES_FOUND"), "0");
    EXPECT_EQ (xml->getStringAttribute ("OPEN_GL"), "0");

    const auto text = settingsFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.contains ("<!DOCTYPE"));
}

TEST_F (SettingsFolderTest, ThePlugInLeavesTheTempoOutOfTheFile)
{
    writeSettings ("<GLOBAL_SETTINGS DISK_MODE=\"1\" GLOBAL_BPM=\"140\"/>");

    {
        SettingsController mc;
        EXPECT_EQ (mc.getDeliverable(), GlobalSettingManager::Deliverable::Program);
    }

    {
        // The deliverable is given explicitly, because a default-constructed manager is a Program,
        // as the scope above shows.
        GlobalSettingManager plugIn (GlobalSettingManager::Deliverable::PlugIn);
        // With the file gone while the manager lives, whatever is read after the scope was written
        // by this manager on its way out.
        ASSERT_TRUE (settingsFile().deleteFile());

        // What the file holds is unchanged: it is not written again.
        plugIn.setGlobalBPM (100.0);
        // The tempo still works in memory; it is only kept out of the file.
        EXPECT_EQ (plugIn.getGlobalBPM(), 100.0);
        EXPECT_FALSE (settingsFile().exists());
    }

    auto xml = readSettings();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (attributeNames (*xml), juce::StringArray ({ "DISK_MODE", "SCALE_FACTOR", "VOICE_AMOUNT_MULTIPLIER",
                                                           "MIDI_CHANNELS", "SAMPLES_FOUND", "OPEN_GL" }));
}

TEST_F (SettingsFolderTest, DeviceSettingsGiveTheScaleAndOpenGLAtConstruction)
{
    ASSERT_TRUE (getDeviceSettingsFile().replaceWithText ("<DEVICESETUP SCALE_FACTOR=\"1.1\" OPEN_GL=\"1\"/>"));

    GlobalSettingManager gm;
    // 1.1 has no exact binary form: as a float it is about 1.10000002, so comparing with the
    // double 1.1 would fail.
    EXPECT_EQ (gm.getGlobalScaleFactor(), (double) 1.1f);   // rounded to single precision
    EXPECT_TRUE (gm.isUsingOpenGL());
}

TEST_F (SettingsFolderTest, ChangesAreWrittenAtOnceNotOnlyAtShutdown)
{
    GlobalSettingManager gm;

    gm.setGlobalBPM (132.5);
    ASSERT_TRUE (settingsFile().existsAsFile());
    EXPECT_EQ (readSettings()->getDoubleAttribute ("GLOBAL_BPM"), 132.5);

    gm.setMidiChannelData (6);
    gm.setDiskModeSetting (1);
    gm.setVoiceAmountMultiplierSetting (4);
    gm.setUseOpenGL (true);
    gm.setSamplesFound (true);
    gm.setGlobalScaleFactor (1.5, juce::sendNotificationSync);

    auto xml = readSettings();
    EXPECT_EQ (xml->getIntAttribute ("MIDI_CHANNELS"), 6);
    EXPECT_EQ (xml->getIntAttribute ("DISK_MODE"), 1);
    EXPECT_EQ (xml->getIntAttribute ("VOICE_AMOUNT_MULTIPLIER"), 4);
    EXPECT_EQ (xml->getIntAttribute ("OPEN_GL"), 1);
    EXPECT_EQ (xml->getIntAttribute ("SAMPLES_FOUND"), 1);
    EXPECT_EQ (xml->getDoubleAttribute ("SCALE_FACTOR"), 1.5);

    // an unchanged value writes nothing
    ASSERT_TRUE (settingsFile().deleteFile());
    // The value is 6 already. Since the file was deleted just before, even a write of identical
    // content would show.
    gm.setMidiChannelData (6);
    EXPECT_FALSE (settingsFile().exists());

    // the main controller's tempo override writes the storage directly; the change check saves it
    *gm.getGlobalBPMStorage() = 90.25;
    // Nothing calls a setter here, so the file appears only once the message loop has run the
    // change check.
    EXPECT_TRUE (test::pumpUntil ([&] { return settingsFile().existsAsFile(); }));
    EXPECT_EQ (readSettings()->getDoubleAttribute ("GLOBAL_BPM"), 90.25);
}

TEST_F (SettingsFolderTest, ARestoredTempoAndChannelFilterAreWrittenByTheChangeCheck)
{
    GlobalSettingManager gm;
    // Saving and then deleting leaves a manager with nothing unsaved and no file, so the file that
    // turns up later is owed to the two restored values.
    gm.saveSettingsAsXml();
    ASSERT_TRUE (settingsFile().deleteFile());

    gm.storeRestoredMidiChannelData (6);
    // 1000 is above the upper limit and becomes 280. Unlike the setters, these two calls leave the
    // writing to the message loop.
    gm.storeRestoredGlobalBPM (1000.0);
    EXPECT_EQ (gm.getMidiChannelData(), 6);
    EXPECT_EQ (gm.getGlobalBPM(), 280.0);   // limited as the setter limits
    EXPECT_FALSE (settingsFile().exists());

    EXPECT_TRUE (test::pumpUntil ([&] { return settingsFile().existsAsFile(); }));
    EXPECT_EQ (readSettings()->getIntAttribute ("MIDI_CHANNELS"), 6);
    EXPECT_EQ (readSettings()->getDoubleAttribute ("GLOBAL_BPM"), 280.0);
}

TEST_F (SettingsFolderTest, TempoOverrideBoundToTheStorageIsSaved)
{
    SettingsController mc;
    // Binds the controller's tempo to the settings' own storage, so setHostBpm changes the setting
    // without passing through setGlobalBPM.
    mc.setTempoOverride (mc.getGlobalBPMStorage());
    mc.setHostBpm (133.5);

    EXPECT_EQ (mc.getGlobalBPM(), 133.5);
    // Reads the file afresh on each try, since it may not exist yet or may still hold an earlier
    // tempo.
    EXPECT_TRUE (test::pumpUntil ([&] { auto x = readSettings(); return x != nullptr && x->getDoubleAttribute ("GLOBAL_BPM") == 133.5; }));
    mc.setTempoOverride (nullptr);
}

TEST_F (SettingsFolderTest, RestoreAppliesTheFileToTheEngine)
{
    writeSettings ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<GLOBAL_SETTINGS DISK_MODE=\"1\" SCALE_FACTOR=\"1.25\" VOICE_AMOUNT_MULTIPLIER=\"4\" GLOBAL_BPM=\"132.5\""
                   " MIDI_CHANNELS=\"6\" SAMPLES_FOUND=\"1\" OPEN_GL=\"1\"/>");

    SettingsController mc;
    FrontendHandler handler (&mc);
    mc.setProjectFileHandler (&handler);
    // Starts from false, so that true after the restore can only come from SAMPLES_FOUND.
    handler.setSamplesAvailable (false);

    CountingListener listener;
    mc.addScaleFactorListener (&listener);

    GlobalSettingManager::restoreGlobalSettings (&mc);
    // The handler is declared after the controller and is destroyed first, so the controller must
    // let go of it before the scope ends.
    mc.setProjectFileHandler (nullptr);

    EXPECT_EQ (mc.getDiskModeSetting(), 1);
    EXPECT_TRUE (mc.getSampleManager().isUsingHddMode());
    EXPECT_EQ (mc.getGlobalScaleFactor(), 1.25);
    EXPECT_EQ (listener.calls, 0);              // the editor reads the scale when it opens
    EXPECT_EQ (mc.getGlobalBPM(), 132.5);       // the fraction is kept
    EXPECT_EQ (mc.getVoiceAmountMultiplierSetting(), 4);
    // The line above reads the stored setting, this one the value the engine works with; a restore
    // has to reach both.
    EXPECT_EQ (mc.getVoiceAmountMultiplier(), 4);
    EXPECT_TRUE (mc.isUsingOpenGL());
    EXPECT_TRUE (mc.areSamplesFound());
    EXPECT_TRUE (handler.areSamplesAvailable());

    auto& root = *mc.getMainSynthChain();
    // The channel filter is a bit mask: bit 0 means all channels, bit n channel n. 6 is 2 + 4, so
    // channels 1 and 2 are on while 3 and "all" are off.
    EXPECT_FALSE (root.areAllChannelsEnabled());
    EXPECT_TRUE (root.isChannelEnabled (1));
    EXPECT_TRUE (root.isChannelEnabled (2));
    EXPECT_FALSE (root.isChannelEnabled (3));

    mc.removeScaleFactorListener (&listener);
}

TEST_F (SettingsFolderTest, MissingOrGarbageFilesChangeNothing)
{
    // Null stands for no file at all; the other entries are written out as they are.
    const char* cases[] = { nullptr, "", "\x01\x02garbage\xff", "</GLOBAL_SETTINGS DISK_MODE=\"1\">", "not xml at all" };

    for (auto* text : cases)
    {
        settingsFile().deleteFile();

        if (text != nullptr)
            writeSettings (text);

        SettingsController mc;
        // 4 is the bit of channel 2. It is set on the chain only, so the setting still reads 1
        // below while the chain keeps its own filter.
        mc.getMainSynthChain()->setActiveChannels (4);
        GlobalSettingManager::restoreGlobalSettings (&mc);

        EXPECT_EQ (mc.getDiskModeSetting(), 0) << (text ? text : "missing");
        EXPECT_FALSE (mc.getSampleManager().isUsingHddMode());
        EXPECT_EQ (mc.getGlobalBPM(), -1.0);
        EXPECT_EQ (mc.getMidiChannelData(), 1);
        EXPECT_TRUE (mc.getMainSynthChain()->isChannelEnabled (2));   // untouched
        EXPECT_EQ (mc.getVoiceAmountMultiplierSetting(), 2);
    }
}

TEST_F (SettingsFolderTest, StoredValuesAreReadSafely)
{
    struct Case
    {
        const char* attributes;
        int diskMode;
        double scale;
        double bpm;
    };

    // Scale and tempo follow one pattern: positive finite values are limited to 0.25 to 2 and 32
    // to 280, while zero, negative, non-finite or unreadable ones give the defaults 1 and -1. The
    // disk mode isn't limited: 7 becomes 0, not 1.
    const Case cases[] = {
        { "DISK_MODE=\"abc\" SCALE_FACTOR=\"x\" GLOBAL_BPM=\"y\"", 0, 1.0, -1.0 },   // not numbers read as 0
        { "DISK_MODE=\"7\" SCALE_FACTOR=\"-3\" GLOBAL_BPM=\"0\"", 0, 1.0, -1.0 },
        { "DISK_MODE=\"1\" SCALE_FACTOR=\"100\" GLOBAL_BPM=\"1000\"", 1, 2.0, 280.0 },
        { "DISK_MODE=\"1\" SCALE_FACTOR=\"0.1\" GLOBAL_BPM=\"5\"", 1, 0.25, 32.0 },
        { "SCALE_FACTOR=\"nan\" GLOBAL_BPM=\"inf\"", 0, 1.0, -1.0 },
    };

    for (const auto& c : cases)
    {
        // the reader doesn't check the element's name
        writeSettings (juce::String ("<ANY_NAME ") + c.attributes + "/>");

        // A new controller per case starts from the defaults, so no value carries over from the
        // previous row.
        SettingsController mc;
        GlobalSettingManager::restoreGlobalSettings (&mc);

        EXPECT_EQ (mc.getDiskModeSetting(), c.diskMode) << c.attributes;
        EXPECT_EQ (mc.getGlobalScaleFactor(), c.scale) << c.attributes;
        EXPECT_EQ (mc.getGlobalBPM(), c.bpm) << c.attributes;
    }
}

TEST_F (SettingsFolderTest, ScaleListenersAreToldOncePerChange)
{
    CountingListener a, b;
    auto deleted = std::make_unique<CountingListener>();

    {
        GlobalSettingManager gm;
        gm.addScaleFactorListener (&a);
        // Adding the same listener again must not double its calls; the count of 1 further down
        // checks this.
        gm.addScaleFactorListener (&a);
        gm.addScaleFactorListener (&b);
        gm.addScaleFactorListener (deleted.get());
        // The listener dies without being removed. The manager has to notice this, or the next
        // notification would call into freed memory.
        deleted = nullptr;

        // 1.0 is the current scale, so there is no change to report.
        gm.setGlobalScaleFactor (1.0, juce::sendNotificationSync);
        EXPECT_EQ (a.calls, 0);

        gm.setGlobalScaleFactor (1.5, juce::sendNotificationSync);
        EXPECT_EQ (a.calls, 1);
        EXPECT_EQ (b.calls, 1);
        EXPECT_EQ (a.lastScale, 1.5);

        // Unlike 100 in a stored file, which is limited, these values are ignored: the scale stays
        // at 1.5 and nobody is told.
        for (double bad : { std::nan (""), 0.0, -1.0 })
            gm.setGlobalScaleFactor (bad, juce::sendNotificationSync);

        EXPECT_EQ (gm.getGlobalScaleFactor(), 1.5);
        EXPECT_EQ (a.calls, 1);

        gm.setGlobalScaleFactor (0.75, juce::sendNotificationAsync);
        // Still 1, because an asynchronous notification waits for the message loop.
        EXPECT_EQ (a.calls, 1);
        EXPECT_TRUE (test::pumpUntil ([&] { return a.calls == 2; }));
        EXPECT_EQ (a.lastScale, 0.75);

        gm.removeScaleFactorListener (&b);
        gm.setGlobalScaleFactor (1.25, juce::sendNotificationSync);
        // b heard of 1.5 and 0.75 but not of 1.25, which came after its removal.
        EXPECT_EQ (b.calls, 2);

        // an asynchronous call that arrives after the manager is gone does nothing
        gm.setGlobalScaleFactor (2.0, juce::sendNotificationAsync);
    }

    test::pump (50);
    // The three calls are 1.5, 0.75 and 1.25; the pending 2.0 was dropped with the manager.
    EXPECT_EQ (a.calls, 3);
}

TEST (GlobalSettingsFactor, VoiceAmountMultiplierDividesTheSoftLimit)
{
    // Only 1, 2, 4 and 8 divide. Others, including 0 and negative numbers, give 1.0, so there is
    // neither a division by zero nor a negative limit.
    const std::pair<int, double> cases[] = { { 1, 1.0 }, { 2, 0.5 }, { 4, 0.25 }, { 8, 0.125 }, { 3, 1.0 }, { 0, 1.0 }, { -2, 1.0 } };

    for (const auto& [multiplier, factor] : cases)
        EXPECT_EQ (GlobalSettingManager::getVoiceLimitFactor (multiplier), factor) << multiplier;
}

TEST_F (SettingsFolderTest, TheDocumentationFolderIsKeptAcrossARestart)
{
    const auto repository = base.getChildFile ("doc-sources");
    // Creates missing parent folders too, so this line also makes the repository folder.
    repository.getChildFile ("orva-modules").createDirectory();

    {
        SettingsController mc;
        EXPECT_EQ (mc.getDocRepository(), juce::File());
        ASSERT_TRUE (mc.setDocRepository (repository));   // written at once
        EXPECT_EQ (mc.getDocRepository(), repository);

        auto xml = readSettings();
        ASSERT_NE (xml, nullptr);
        auto* entry = xml->getChildByName ("DocSettings") != nullptr ? xml->getChildByName ("DocSettings")->getChildByName ("DocRepository") : nullptr;
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->getStringAttribute ("value"), repository.getFullPathName());
        // The path sits in a nested element, so the root's attribute count stays at seven.
        EXPECT_EQ (attributeNames (*xml).size(), 7);   // the other values as before
    }

    // The next start reads it back; the other settings' writes keep it.
    {
        SettingsController mc;
        GlobalSettingManager::restoreGlobalSettings (&mc);
        EXPECT_EQ (mc.getDocRepository(), repository);
        EXPECT_TRUE (DocRepositorySettings::isValidRepository (mc.getDocRepository()));
        // This setter rewrites the file, and the next scope checks that the folder entry survived.
        mc.setDiskModeSetting (1);
    }

    {
        SettingsController mc;
        GlobalSettingManager::restoreGlobalSettings (&mc);
        EXPECT_EQ (mc.getDocRepository(), repository);
        EXPECT_EQ (mc.getDiskModeSetting(), 1);
    }

    // Stored paths that aren't absolute or are too long are not taken.
    const juce::String tooLong = "/" + juce::String::repeatedString ("a", GlobalSettingManager::maxDocRepositoryLength + 1);

    for (const auto& stored : { juce::String ("relative/folder"), juce::String ("../../etc"), tooLong, juce::String() })
    {
        writeSettings ("<GLOBAL_SETTINGS DISK_MODE=\"0\"><DocSettings><DocRepository value=\"" + stored + "\"/></DocSettings></GLOBAL_SETTINGS>");
        SettingsController mc;
        GlobalSettingManager::restoreGlobalSettings (&mc);
        EXPECT_EQ (mc.getDocRepository(), juce::File()) << stored.substring (0, 40);
    }

    // A write that fails is reported.
    settingsFile().deleteFile();
    // Creating the child makes a folder with the settings file's own name, and as it isn't empty
    // it can't simply be replaced by a file.
    settingsFile().getChildFile ("in-the-way").create();   // a folder that can't be replaced
    {
        SettingsController mc;
        EXPECT_FALSE (mc.setDocRepository (repository));
    }
    // A plain delete would fail on a folder that has something in it.
    settingsFile().deleteRecursively();
}
