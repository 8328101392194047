// The settings store: its catalogue (defaults, checks, labels), the device
// lists, the files it reads (hostile ones too) and writes.

#include <gtest/gtest.h>

#include "tests/frontend/SettingsFixtures.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"

#include "engine/files/FileHandler.h"
#include "frontend/GlobalSettingManager.h"
#include "engine/core/services/MessageWindow.h"

using namespace orva;
using namespace orva::OrvaSettings::Ids;
namespace Settings = orva::OrvaSettings;

namespace {

using test::str;


// Runs the settings store without a controller, with a fake audio device and as a plug-in, and
// checks what it answers, converts, writes and reads back. The fixture supplies the app data
// folder the settings files live in and a counter for the messages shown. Tests that concern files
// write them first, then build a store or a holder around one, because the files are read at the
// start; a second start on the same folder shows what the first one left behind. Messages arrive
// through the message queue, so it has to be dispatched before they are counted.
class SettingsData : public ::testing::Test
{
protected:
    test::ScopedAppDataFolder appData { "settings" };
    // Members are initialised in the order of declaration, so this must stay below appData: the
    // directory is looked up once the scoped folder is in place.
    const juce::File dir = FrontendHandler::getAppDataDirectory();
    test::MessageCounter messages;
};


} // namespace

//==============================================================================
TEST_F (SettingsData, CatalogueDefaultsAndStoredValues)
{
    // With no controller there is no device to ask, so the device categories exist but offer no
    // options, as the Driver check at the end of this test shows.
    Settings::Data data (nullptr);

    // A void expected value stands for a setting that has no value at all.
    struct Case { juce::Identifier id; juce::var expected; };
    const Case cases[] = {
        { EnableAutosave, true },  { Name, juce::var() },       { UseIPP, true },             // UseIPP: no tree, default
        { AutosaveInterval, 5 },   { CompileTimeout, 5.0 },     { CodeFontSize, 17.0 },
        { Version, "1.0.0" },      { BundleIdentifier, "com.myCompany.product" },
        { PluginCode, "Abcd" },    { AAXCategoryFX, "AAX_ePlugInCategory_Modulation" },
        { ExpansionType, "Disabled" }, { VisualStudioVersion, "Visual Studio 2017" },
        { LegacyCPUSupport, false }, { EnableDebugMode, false }, { GlobalSamplePath, "" },
        { AudioThreadGuardEnabled, true }, { Company, "My Company" }, { "NoSuchSetting", juce::var() },
    };

    for (const auto& c : cases)
    {
        // Both checks are needed: as text, a void var and an empty string look the same, so only
        // isVoid tells "no value" from "empty value".
        const auto v = data.getSetting (c.id);
        EXPECT_EQ (v.isVoid(), c.expected.isVoid()) << c.id.toString();
        EXPECT_EQ (str (v), str (c.expected)) << c.id.toString();
    }

    // "Yes" and "No" read as booleans; other texts as they are.
    auto other = data.getSettingsTree().getChildWithName (OtherSettings);
    // A ValueTree is a handle to shared data, so this write through the local handle changes what
    // getSetting reads. The stored text "No" comes back as a real bool.
    other.getChildWithName (EnableAutosave).setProperty ("value", "No", nullptr);
    EXPECT_TRUE (data.getSetting (EnableAutosave).isBool());
    EXPECT_FALSE ((bool) data.getSetting (EnableAutosave));
    // The match is case-sensitive: "Yes" would become true, while "yes" stays a string.
    other.getChildWithName (EnableAutosave).setProperty ("value", "yes", nullptr);
    EXPECT_EQ (data.getSetting (EnableAutosave), juce::var ("yes"));

    // the default script folder is made when it is asked for
    const juce::File scripts (str (data.getSetting (GlobalScriptPath)));
    EXPECT_TRUE (scripts.isDirectory());
    EXPECT_EQ (scripts.getFileName(), "scripts");

    // the three categories in order, the other settings complete
    ASSERT_EQ (data.getSettingsTree().getNumChildren(), 3);
    EXPECT_EQ (data.getSettingsTree().getChild (0).getType(), OtherSettings);
    EXPECT_EQ (data.getSettingsTree().getChild (1).getType(), AudioSettings);
    EXPECT_EQ (data.getSettingsTree().getChild (2).getType(), MidiSettings);
    // This count must move with the catalogue when a setting is added to the category or taken out
    // of it.
    EXPECT_EQ (other.getNumChildren(), 5);

    // This list leaves the audio settings out; their ids come from getAudioSettingIds.
    EXPECT_TRUE (Settings::getSettingIds (AudioSettings).isEmpty());
    // A setting without a help text gives an empty string, not a heading with nothing below it.
    EXPECT_EQ (Settings::getHelpText (Description), "");
    EXPECT_EQ (Settings::getHelpText (AutosaveInterval),
               "### Autosave Interval\nThe interval for the autosaver in minutes. This must be a number between `1` and `30`.\n");
    EXPECT_TRUE (Settings::getHelpText (GlobalSamplePath).endsWith ("wildcard into each sample folder that you want to redirect\n"));
    EXPECT_EQ (data.getOptions (EnableAutosave), juce::StringArray ({ "Yes", "No" }));
    EXPECT_EQ (data.getOptions (AAXCategoryFX).size(), 11);
    EXPECT_TRUE (data.getOptions (Driver).isEmpty());   // no device manager
}

TEST_F (SettingsData, ValidateInputTable)
{
    Settings::Data data (nullptr);
    const juce::String interval = "The autosave interval must be between 1 and 30 minutes";
    const juce::String code = "The code doesn't match the required formula. Use something like 'Abcd'\nThis is required for exported AU plugins to pass the AU validation.";
    const juce::String exotic = "Illegal Project name\nThe Project name must not contain exotic characters";
    // The full error text is taken from the store itself by feeding it a version with two parts,
    // and the table compares the other bad versions with it.
    const auto version = data.validateInput (Version, "1.0");

    // Three kinds of path for OrvaPath: "engine" holds "ov_core" and is accepted, "plain" exists
    // but lacks it, and "missing" is not created at all. The last two give different errors.
    const auto existing = appData.getFolder();
    existing.getChildFile ("engine").createDirectory();
    existing.getChildFile ("engine/ov_core").createDirectory();
    existing.getChildFile ("plain").createDirectory();

    // An empty error means that the value is accepted.
    struct Case { juce::Identifier id; juce::var value; juce::String error; };
    // The interval takes 1 but not 30: 29.9 passes, while 0.5, 30, 45 and infinity fail. A plug-in
    // code is one capital followed by three small letters, so "ABcd" fails on its second letter.
    // The CompanyCode literal is split after \x84 because a hex escape runs on over following hex
    // digits, and "bcd" would be swallowed by it. Its first character takes two bytes, so the text
    // has four characters but does not fit the formula.
    const Case cases[] = {
        { AutosaveInterval, 30, interval },        { AutosaveInterval, 29.9, "" },
        { AutosaveInterval, 1, "" },               { AutosaveInterval, 0.5, interval },
        { AutosaveInterval, "abc", interval },     { AutosaveInterval, std::numeric_limits<double>::infinity(), interval },
        { AutosaveInterval, 45, interval },        { AutosaveInterval, 12, "" },
        { Version, "1.0.0", "" },                  { Version, "v1.2.3", "" },
        { Version, "1.0", version },               { Version, "1.0.0.1", version },
        { PluginCode, "Abcd", "" },                { PluginCode, "ABcd", code },
        { PluginCode, "Abc", code },               { PluginCode, "Abcde", code },
        { CompanyCode, juce::String::fromUTF8 ("\xc3\x84""bcd"), code },   // four characters, no match
        { Name, "", "The project name / company name must not be empty" },
        { Name, "a/b", exotic },                   { Company, "My Company-2_x", "" },
        { BundleIdentifier, "com.company.product", "" },
        { BundleIdentifier, "company.product", "BundleIdentifier doesn't match the required format." },
        { BundleIdentifier, "com.my-company.product_1", "" },
        { AppGroupID, "group.a.b", "" },           { AppGroupID, "a.b", "AppGroupID doesn't match the required format." },
        { OrvaPath, existing.getChildFile ("missing").getFullPathName(), "The Orva path is not a valid directory" },
        { OrvaPath, existing.getChildFile ("plain").getFullPathName(), "The Orva path does not contain the Orva source code" },
        { OrvaPath, existing.getChildFile ("engine").getFullPathName(), "" },
        { OrvaPath, "relative/engine", "The Orva path is not a valid directory" },
        { GlobalScriptPath, existing.getFullPathName(), "" },
        { GlobalScriptPath, "nowhere", "The global script folder is not a valid directory" },
        { GlobalSamplePath, "anything", "" },
    };

    EXPECT_TRUE (version.startsWith ("The version number is not a valid semantic version number."));

    for (const auto& c : cases)
        EXPECT_EQ (data.validateInput (c.id, c.value), c.error) << c.id.toString() << " " << c.value.toString();
}

TEST_F (SettingsData, DisplayNames)
{
    struct Case { const char* id; const char* name; };
    // A space goes before a capital that follows something other than a capital. In "VST3Support"
    // the S comes after a digit and is split off; in "AAXCategoryFX" the run AAXC stays whole and
    // only the F, after a small y, gets a space.
    const Case cases[] = {
        { "EnableAutosave", "Enable Autosave" }, { "VST3Support", "VST3 Support" },
        { "AAXCategoryFX", "AAXCategory FX" },    { "Samplerate", "Samplerate" },
        { "AudioSettings", "Audio Settings" },    { "OSXStaticLibs", "OSXStatic Libs" },
        { "MidiInput", "Midi Input" },            { "a", "a" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (Settings::getDisplayName (c.id), c.name);
        // Display names may differ from the id only by added spaces. A label with any other change
        // could no longer be turned back into its id.
        EXPECT_EQ (Settings::getDisplayName (c.id).removeCharacters (" "), c.id);   // the way back to the id
    }
}

TEST_F (SettingsData, DeviceListsFromWhatTheDeviceOffers)
{
    // The current size and the device's default need not be among the offered sizes, which is why
    // they are given separately.
    struct SizeCase { juce::Array<int> offered; int current, fallback; juce::Array<int> expected; };
    // In the first row 32, 96 and 2048 are dropped as not preferred, and the current 480 is sorted
    // in between 256 and 512 although the device does not offer it. In the second row nothing
    // offered is preferred, so all of it stays, and both 480 and the default 512 are added. In the
    // third row the current and default 64 is already offered and is not listed twice.
    const SizeCase sizes[] = {
        { { 32, 64, 96, 128, 256, 512, 1024, 2048 }, 480, 512, { 64, 128, 256, 480, 512, 1024 } },
        { { 100, 200, 300 }, 480, 512, { 100, 200, 300, 480, 512 } },
        { { 1, 2, 3, 4, 5, 6, 7, 64, 128 }, 64, 64, { 1, 2, 3, 4, 5, 6, 7, 64, 128 } },   // two preferred only: all stay
    };

    for (const auto& c : sizes)
    {
        test::DeviceSpec spec = test::device ("d");
        spec.sizes = c.offered;
        spec.defaultSize = c.fallback;
        test::SettingsDevice d (spec, "Fake");
        // The size is set on the device directly, so it can hold a value outside its own list,
        // such as 480.
        d.blockSize = c.current;
        EXPECT_EQ (Settings::getUsableBufferSizes (&d), c.expected);
    }

    test::DeviceSpec spec = test::device ("d");
    // 22050 is left out of the usable rates below.
    spec.rates = { 22050.0, 44100.0, 96000.0 };
    // An odd number of outputs leaves the last one without a partner, so it is listed under its
    // own name.
    spec.outputs = { "Out 1", "Out 2", "Out 3" };
    test::SettingsDevice d (spec, "Fake");
    EXPECT_EQ (Settings::getUsableSampleRates (&d), juce::Array<double> ({ 44100.0, 96000.0 }));
    EXPECT_EQ (Settings::getOutputChannelPairNames (&d), juce::StringArray ({ "Out 1 + 2", "Out 3" }));

    struct ActiveCase { juce::BigInteger channels; const char* pair; };
    juce::BigInteger twoAndThree, first;
    // setRange takes a start and a length, so this sets bits 2 and 3, counted from 0. The device
    // has three outputs, so bit 3 has no channel behind it and the result is the single "Out 3".
    twoAndThree.setRange (2, 2, true);
    // One active channel is enough to name its whole pair: bit 0 alone gives "Out 1 + 2".
    first.setBit (0);
    for (const auto& c : { ActiveCase { twoAndThree, "Out 3" }, ActiveCase { first, "Out 1 + 2" }, ActiveCase { {}, "" } })
    {
        d.outputs = c.channels;
        EXPECT_EQ (Settings::getActiveOutputPairName (&d), c.pair);
    }

    EXPECT_EQ (Settings::getChannelPairName ("Left", "Right"), "Left + Right");
    // The beginning that both names share is written once: "Out 1" and "Out 2" share "Out ", which
    // leaves "2" for the second half. "Left" and "Right" share nothing and stay whole, and spaces
    // around a name are trimmed.
    EXPECT_EQ (Settings::getChannelPairName ("Out 1", "Out 2"), "Out 1 + 2");
    EXPECT_EQ (Settings::getChannelPairName ("Main L", "Main R"), "Main L + R");
    EXPECT_EQ (Settings::getChannelPairName (" Out 1 ", "Mono"), "Out 1 + Mono");
    // A null device is a valid argument and gives empty results, so callers need not check for it
    // first.
    EXPECT_TRUE (Settings::getUsableSampleRates (nullptr).isEmpty());
    EXPECT_TRUE (Settings::getUsableBufferSizes (nullptr).isEmpty());
    EXPECT_EQ (Settings::getActiveOutputPairName (nullptr), "");

    const auto channels = Settings::getMidiChannelNames();
    // "All channels" comes first, so the index of an entry is also its MIDI channel number, from 1
    // to 16. The size is asserted because the lines below index into the list.
    ASSERT_EQ (channels.size(), 17);
    EXPECT_EQ (channels[0], "All channels");
    EXPECT_EQ (channels[16], "Channel 16");
}

TEST_F (SettingsData, DeviceDefaultsFollowTheLiveDevice)
{
    test::SettingsHolder h ({ test::device ("Card A"), test::device ("Card B") });
    auto& s = h.settings();

    // These defaults come from the open device, unlike the fixed ones in the catalogue; the first
    // card offered is the one in use.
    EXPECT_EQ (str (s.getDefaultValue (Driver)), "Fake");
    EXPECT_EQ (str (s.getDefaultValue (Device)), "Card A");
    EXPECT_EQ (str (s.getDefaultValue (Output)), "Out 1 + 2");
    EXPECT_EQ (s.getOptions (Driver), juce::StringArray ({ "Fake", "Broken" }));
    EXPECT_EQ (s.getOptions (Device), juce::StringArray ({ "Card A", "Card B" }));
    EXPECT_EQ (s.getOptions (Samplerate), juce::StringArray ({ "44100", "48000" }));
    EXPECT_EQ (s.getOptions (MidiInput), juce::StringArray ({ "Test Keys", "Test Pads" }));

    // the driver's channel mask: 0 none, 1 all, 4 channel 2
    for (auto [mask, name] : { std::pair<int, const char*> { 0, "" }, { 1, "All channels" }, { 4, "Channel 2" },
                               { 131071, "All channels" }, { 1 << 16, "Channel 16" } })
    {
        // Bit 0 stands for all channels and bit n for channel n, so 4 (bit 2) is channel 2 and 1
        // << 16 is channel 16. In 131071 bits 0 to 16 are all set, and bit 0 decides the name.
        h.processor->setMidiChannelData (mask);
        EXPECT_EQ (str (s.getDefaultValue (MidiChannels)), name) << mask;
    }

    // the start filled every device row
    for (const auto& id : Settings::getAudioSettingIds())
        EXPECT_TRUE (s.getSettingsTree().getChildWithName (AudioSettings).getChildWithName (id).isValid()) << id.toString();

    EXPECT_EQ ((juce::int64) h.stored (MidiSettings, MidiInput), 0);
    EXPECT_EQ (str (h.stored (MidiSettings, MidiChannels)), "All channels");
}

TEST_F (SettingsData, DeviceStateFilesConvertToTheDeviceCategories)
{
    test::SettingsHolder h (juce::Array<test::DeviceSpec> { test::device ("Card A") });
    auto& s = h.settings();
    // Shared by the conversions below and checked once after them, so a problem reported by one of
    // them makes that check fail.
    juce::StringArray problems;

    struct Case { const char* xml; const char* driver; const char* bufferSize; };
    // The first row gives no size and gets the device's 512. In the last row both attributes are
    // present and audioDeviceBufferSize wins, 256 over 128. That row names no driver, and the
    // comparison with "" holds for an empty row as well as for a missing one.
    const Case cases[] = {
        { "<DEVICESETUP deviceType=\"Fake\"/>", "Fake", "512" },
        { "<DEVICESETUP deviceType=\"X\" audioDeviceBufferSize=\"256\"/>", "X", "256" },   // the framework's own name
        { "<DEVICESETUP deviceType=\"X\" bufferSize=\"128\"/>", "X", "128" },
        { "<DEVICESETUP audioDeviceBufferSize=\"256\" bufferSize=\"128\"/>", "", "256" },
    };

    for (const auto& c : cases)
    {
        const auto tree = s.convertDeviceState (*juce::parseXML (juce::String (c.xml)), AudioSettings, problems);
        EXPECT_EQ (str (tree.getChildWithName (Driver).getProperty ("value")), c.driver) << c.xml;
        EXPECT_EQ (str (tree.getChildWithName (BufferSize).getProperty ("value")), c.bufferSize) << c.xml;
        // Unlike the buffer size, an output that the file does not mention is left out and not
        // filled from the device.
        EXPECT_FALSE (tree.getChildWithName (Output).isValid());
    }

    const auto midi = s.convertDeviceState (*juce::parseXML (juce::String (
        "<DEVICESETUP><MIDIINPUT name=\"Test Pads\"/><MIDIINPUT name=\"Unplugged\"/></DEVICESETUP>")), MidiSettings, problems);
    // "Test Pads" is the second of the two test inputs and gives 2. The unplugged name adds
    // nothing to the value, and it is not counted as a problem either, since a device may simply
    // be absent.
    EXPECT_EQ ((juce::int64) midi.getChildWithName (MidiInput).getProperty ("value"), 2);
    EXPECT_FALSE (midi.getChildWithName (MidiChannels).isValid());
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");

    // The plug-in has no device: the file gives it nothing.
    test::SettingsController plugIn (nullptr, nullptr);
    Settings::Data plugInData (&plugIn);
    // cases[1] names a driver and a size, so the empty result comes from the missing device and
    // not from an empty file.
    EXPECT_EQ (plugInData.convertDeviceState (*juce::parseXML (juce::String (cases[1].xml)), AudioSettings, problems).getNumChildren(), 0);
    EXPECT_TRUE (plugInData.getOptions (Driver).isEmpty());
    // The channel names are a fixed list and need no device, so the plug-in still offers them.
    EXPECT_EQ (plugInData.getOptions (MidiChannels).size(), 17);
}

TEST_F (SettingsData, CategoriesWriteAndReadBack)
{
    juce::ValueTree project (ProjectSettings);
    Settings::addValueChild (project, Name, "Piano");
    Settings::addValueChild (project, RedirectSampleFolder, "/samples");
    Settings::addValueChild (project, EmbedAudioFiles, true);

    // Three values go in and two elements come out: RedirectSampleFolder is held back from the
    // file, and the bool true is written as "1".
    const auto xml = Settings::createCategoryXml (project);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ProjectSettings");
    EXPECT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildByName ("RedirectSampleFolder"), nullptr);
    EXPECT_EQ (xml->getChildByName ("EmbedAudioFiles")->getStringAttribute ("value"), "1");
    EXPECT_TRUE (project.getChildWithName (RedirectSampleFolder).isValid());   // the tree keeps it
    // An invalid tree gives a null pointer, so callers must check the result before they use it.
    EXPECT_EQ (Settings::createCategoryXml ({}), nullptr);

    {
        Settings::Data data (nullptr);
        auto other = data.getSettingsTree().getChildWithName (OtherSettings);
        // Both values differ from the defaults (true and 5), so reading them back below proves
        // that they came from the file.
        other.getChildWithName (EnableAutosave).setProperty ("value", false, nullptr);
        other.getChildWithName (AutosaveInterval).setProperty ("value", 12, nullptr);
        EXPECT_TRUE (data.saveCategory (OtherSettings));

        // the device state and the general settings belong to others
        EXPECT_FALSE (data.saveCategory (AudioSettings));
        EXPECT_FALSE (data.saveCategory (GeneralSettings));
        // A refused save must not leave a file behind.
        EXPECT_FALSE (Settings::Data::getSettingsFile (AudioSettings).exists());
        EXPECT_EQ (Settings::Data::getSettingsFile (DocSettings), juce::File());
    }

    // The file is parsed here without the store, so a writer and a reader that agreed on a wrong
    // format would still be caught.
    const auto written = juce::parseXML (Settings::Data::getSettingsFile (OtherSettings));
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getTagName(), "OtherSettings");
    EXPECT_EQ (written->getChildByName ("AutosaveInterval")->getStringAttribute ("value"), "12");

    Settings::Data reread (nullptr);
    EXPECT_FALSE ((bool) reread.getSetting (EnableAutosave));
    EXPECT_EQ ((int) reread.getSetting (AutosaveInterval), 12);
    EXPECT_TRUE (reread.getLoadProblems().isEmpty());
}

//==============================================================================
// Files from outside: each start uses defaults (or the file's usable part),
// keeps the file as ".bak", writes it again as it is used now (the device
// state once the device is open) and says so in one notice when asked (the
// editor asks once it is on the screen); the next start is quiet.

TEST_F (SettingsData, HostileFilesStartOnDefaultsWithOneMessageAndABackup)
{
    // The same input is repeated 10,000 times. The expected value is still 2, the number for one
    // "Test Pads", so the repeats must not add up.
    juce::String manyInputs ("<DEVICESETUP deviceType=\"Fake\">");
    for (int i = 0; i < 10000; ++i)
        manyInputs << "<MIDIINPUT name=\"Test Pads\"/>";
    manyInputs << "</DEVICESETUP>";

    juce::MemoryBlock random (4096);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. The general
    // settings part further down uses the block again.
    juce::Random rng (90);
    for (size_t i = 0; i < random.getSize(); ++i)
        random[i] = (char) rng.nextInt (256);

    struct Case
    {
        const char* label;
        const char* file;
        juce::MemoryBlock bytes;
        juce::Identifier id;
        juce::String expected;   // the setting's value afterwards
    };

    // Copies the UTF-8 bytes without the closing zero, so the file holds exactly the text and the
    // backup can be compared with it byte for byte.
    const auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };

    // The label names the case in a failure. Most rows expect the default in place of the bad
    // value; the 10,000 inputs keep their usable part, which is one known input.
    const Case cases[] = {
        { "empty", "DeviceSettings.xml", {}, BufferSize, "512" },
        { "random bytes", "DeviceSettings.xml", random, Driver, "Fake" },
        { "truncated", "DeviceSettings.xml", text ("<DEVICESETUP deviceType=\"Fake\" audioDeviceRate=\"48"), Samplerate, "44100" },
        { "wrong root", "DeviceSettings.xml", text ("<SOMETHING audioDeviceBufferSize=\"256\"/>"), BufferSize, "512" },
        { "rate NaN", "DeviceSettings.xml", text ("<DEVICESETUP deviceType=\"Fake\" audioDeviceRate=\"NaN\"/>"), Samplerate, "44100" },
        { "buffer -5", "DeviceSettings.xml", text ("<DEVICESETUP deviceType=\"Fake\" audioDeviceBufferSize=\"-5\"/>"), BufferSize, "512" },
        { "buffer 10^9", "DeviceSettings.xml", text ("<DEVICESETUP deviceType=\"Fake\" audioDeviceBufferSize=\"1000000000\"/>"), BufferSize, "512" },
        { "10,000 inputs", "DeviceSettings.xml", text (manyInputs), MidiInput, "2" },
        { "interval abc", "OtherSettings.xml", text ("<OtherSettings><AutosaveInterval value=\"abc\"/><EnableAutosave value=\"No\"/></OtherSettings>"), AutosaveInterval, "5" },
        { "interval 45", "OtherSettings.xml", text ("<OtherSettings><AutosaveInterval value=\"45\"/></OtherSettings>"), AutosaveInterval, "5" },
        { "yes/no garbage", "OtherSettings.xml", text ("<OtherSettings><EnableAutosave value=\"maybe\"/></OtherSettings>"), EnableAutosave, "1" },
        { "other root", "OtherSettings.xml", text ("<AudioSettings><Driver value=\"X\"/></AudioSettings>"), AutosaveInterval, "5" },
        { "endpoint file:", "OtherSettings.xml", text ("<OtherSettings><OnlineCheckEndpoints value=\"https://a.example/ file:///etc/hosts\"/></OtherSettings>"), OnlineCheckEndpoints, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = dir.getChildFile (c.file);
        const auto backup = file.getSiblingFile (juce::String (c.file) + ".bak");
        // The file has to go first: create() succeeds on an existing file and leaves its content
        // alone, so an "empty" case could otherwise run on old bytes.
        file.deleteFile();
        // replaceWithData deletes the file when it is given no bytes, so the empty case needs
        // create() to have a file at all.
        ASSERT_TRUE (c.bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        // With any old backup gone, the one found later must come from this start.
        backup.deleteFile();
        messages.titles.clear();

        {
            test::SettingsHolder h (juce::Array<test::DeviceSpec> { test::device ("Card A") });
            // Without this, a message posted too early would still be waiting in the queue and the
            // check below would pass wrongly.
            test::dispatchWaitingMessages();
            EXPECT_TRUE (messages.titles.isEmpty()) << "nothing is shown before the editor asks";

            // Asked twice on purpose: the second call must add no second message.
            h.settings().showLoadNotice();
            h.settings().showLoadNotice();
            test::dispatchWaitingMessages();
            EXPECT_EQ (messages.titles, juce::StringArray ({ "Settings not loaded" })) << "once";
            EXPECT_TRUE (h.settings().getLoadNotice().contains ("- " + juce::String (c.file) + ": "));
            EXPECT_TRUE (h.settings().getLoadNotice().contains ("kept as `" + juce::String (c.file) + ".bak`"));
            EXPECT_EQ (str (h.settings().getSetting (c.id)), c.expected);

            // the device opened at values it can take
            ASSERT_NE (h.deviceManager.device(), nullptr);
            // The value from the file must not reach the device. A requested size of 1000000000,
            // for example, still opens at 512.
            EXPECT_EQ (h.deviceManager.device()->blockSize, 512);
        }

        juce::MemoryBlock kept;
        EXPECT_TRUE (backup.loadFileAsData (kept));
        // The backup must hold the original bytes, not a repaired form of them. Base64 makes the
        // comparison readable when it fails.
        EXPECT_EQ (kept.toBase64Encoding(), c.bytes.toBase64Encoding());

        // Written again at once (or gone: a device on defaults keeps no state): the next start is quiet.
        EXPECT_TRUE (! file.exists() || juce::parseXML (file) != nullptr);
        messages.titles.clear();
        {
            // The first holder is gone by now, so this second start sees only what is left in the
            // folder.
            test::SettingsHolder h (juce::Array<test::DeviceSpec> { test::device ("Card A") });
            EXPECT_TRUE (h.settings().getLoadProblems().isEmpty()) << h.settings().getLoadProblems().joinIntoString ("; ");

            // (the test's MIDI inputs are not the device manager's, whose state the file keeps)
            if (c.id != MidiInput)
            {
                EXPECT_EQ (str (h.settings().getSetting (c.id)), c.expected);
            }
            h.settings().showLoadNotice();
            test::dispatchWaitingMessages();
            EXPECT_TRUE (messages.titles.isEmpty());
        }

        file.deleteFile();
        backup.deleteFile();
        // The cases about OtherSettings.xml open a device too and may leave its state here, which
        // the next case would then read.
        dir.getChildFile ("DeviceSettings.xml").deleteFile();
    }

    // The general settings are their owner's: read, kept and written anew by it, told in the same notice.
    {
        const auto general = dir.getChildFile ("GeneralSettings.xml");
        const auto backup = dir.getChildFile ("GeneralSettings.xml.bak");
        ASSERT_TRUE (general.replaceWithData (random.getData(), random.getSize()));
        messages.titles.clear();

        {
            test::SettingsHolder h (juce::Array<test::DeviceSpec> { test::device ("Card A") });
            // The restore must run before the notice is asked for, since it is what reads
            // GeneralSettings.xml and adds the problem to the list.
            GlobalSettingManager::restoreGlobalSettings (h.processor.get());
            EXPECT_TRUE (h.settings().getLoadNotice().contains ("- GeneralSettings.xml: ")) << h.settings().getLoadNotice();
            h.settings().showLoadNotice();
            test::dispatchWaitingMessages();
            EXPECT_EQ (messages.titles, juce::StringArray ({ "Settings not loaded" }));
        }

        juce::MemoryBlock kept;
        EXPECT_TRUE (backup.loadFileAsData (kept));
        EXPECT_EQ (kept.toBase64Encoding(), random.toBase64Encoding());
        const auto written = juce::parseXML (general);
        ASSERT_NE (written, nullptr);
        EXPECT_TRUE (written->hasTagName ("GLOBAL_SETTINGS"));

        test::SettingsHolder h (juce::Array<test::DeviceSpec> { test::device ("Card A") });
        // The restore has to run on the second start as well; without it the file would not be
        // read and an empty list of problems would prove nothing.
        GlobalSettingManager::restoreGlobalSettings (h.processor.get());
        EXPECT_TRUE (h.settings().getLoadProblems().isEmpty());
        general.deleteFile();
        backup.deleteFile();
    }

    // The plug-in: a host's first instance (without an editor) finds the file
    // and writes it anew; the next instance's editor tells it.
    {
        const auto other = dir.getChildFile ("OtherSettings.xml");
        ASSERT_TRUE (other.replaceWithText ("<OtherSettings><AutosaveInterval value=\"45\"/></OtherSettings>"));
        messages.titles.clear();
        messages.texts.clear();

        // The controller is made first because the store takes a pointer to it. It lives on the
        // heap, so that pointer stays valid when the unique_ptr is handed to the caller.
        const auto makePlugIn = []
        {
            auto p = std::make_unique<test::SettingsController> (nullptr, nullptr);
            p->setSettingsObject (std::make_unique<Settings::Data> (p.get()));
            return p;
        };

        // The returned instance is destroyed at the end of this statement, before it was asked to
        // show anything, so its problem is still untold.
        makePlugIn();   // probed and gone

        auto shown = makePlugIn();
        EXPECT_TRUE (shown->getSettingsObject()->getLoadProblems().isEmpty()) << "the file was written anew";
        // This instance found no problem itself, yet it shows the notice: what the first one found
        // has to outlive that instance.
        shown->getSettingsObject()->showLoadNotice();
        shown->getSettingsObject()->showLoadNotice();
        // A third instance asks too and must stay quiet, so "once" holds across instances and not
        // just within one.
        makePlugIn()->getSettingsObject()->showLoadNotice();
        test::dispatchWaitingMessages();
        // Asserted, because the next line reads the first text and needs it to exist.
        ASSERT_EQ (messages.titles, juce::StringArray ({ "Settings not loaded" })) << "once";
        EXPECT_TRUE (messages.texts[0].contains ("- OtherSettings.xml: AutosaveInterval")) << messages.texts[0];
        other.deleteFile();
        dir.getChildFile ("OtherSettings.xml.bak").deleteFile();
    }

    // A sound file starts without a word.
    messages.titles.clear();
    // The rate and the size differ from the 44100 and 512 used as defaults above, so finding them
    // afterwards shows that the file was applied.
    ASSERT_TRUE (dir.getChildFile ("DeviceSettings.xml")
                     .replaceWithText ("<DEVICESETUP deviceType=\"Fake\" audioOutputDeviceName=\"Card A\" audioDeviceRate=\"48000\" audioDeviceBufferSize=\"256\"/>"));
    {
        test::SettingsHolder h (juce::Array<test::DeviceSpec> { test::device ("Card A") });
        test::dispatchWaitingMessages();
        EXPECT_TRUE (messages.titles.isEmpty());
        EXPECT_EQ (str (h.settings().getSetting (BufferSize)), "256");
        EXPECT_EQ (str (h.settings().getSetting (Samplerate)), "48000");
    }
    EXPECT_FALSE (appData.getFolder().getChildFile ("DeviceSettings.xml.bak").exists());
}
