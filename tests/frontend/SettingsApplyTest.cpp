// How each settings change reaches the engine: the device (rate, buffer size,
// device, driver, output pair, what it refuses), the MIDI inputs and channel,
// the auto saver, the engine's flags and the files some settings write.

#include <gtest/gtest.h>

#include "tests/frontend/SettingsFixtures.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"

#include "engine/files/ExpansionHandler.h"
#include "frontend/FrontendProcessor.h"
#include "engine/files/FileHandler.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/node_graph/CodeExport.h"
#include "engine/scripting/GlobalServer.h"
#include "engine/scripting/JavascriptThreadPool.h"

using namespace orva;
using namespace orva::OrvaSettings::Ids;
namespace Settings = orva::OrvaSettings;

namespace {

using test::str;


// Counts the change messages that were delivered. The broadcaster sends them through the message
// loop, so the count moves when messages are dispatched and not when the setting changes.
struct ChangeCounter : SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster*) override { ++count; }
    int count = 0;
};


class SettingsApply : public ::testing::Test
{
protected:
    // Three devices: a plain one, which is also the default, one with its own outputs, rates and
    // sizes, and one that can't be opened. Each call builds a new list, so the holders don't share
    // any.
    static juce::Array<test::DeviceSpec> cards()
    {
        auto a = test::device ("Test A");
        auto b = test::device ("Test B");
        b.outputs = { "Out 1", "Out 2", "Out 3", "Out 4" };
        b.rates = { 44100.0, 48000.0, 96000.0 };
        b.sizes = { 128, 256, 512 };
        // 96000 is also in the list of rates above, so it is offered as a choice and fails only
        // when the device is opened with it.
        b.refusedRate = 96000.0;
        auto dead = test::device ("Test Dead");
        dead.opens = false;
        return { a, b, dead };
    }

    test::ScopedAppDataFolder appData { "settings_apply" };
    // Keeps title, text and icon of each message shown during a test; an empty list of titles
    // means that nothing was refused.
    test::MessageCounter messages;
};

} // namespace

//==============================================================================
TEST_F (SettingsApply, DeviceRateAndBufferSizeApplyAtOnce)
{
    test::SettingsHolder h (cards());
    ChangeCounter rebuilds;
    // The counter is declared after the holder and so is destroyed before it, which is why it has
    // to be removed again at the end of the test.
    h.settings().addChangeListener (&rebuilds);

    h.change (AudioSettings, Device, "Test B");
    ASSERT_NE (h.deviceManager.device(), nullptr);
    EXPECT_EQ (h.deviceManager.device()->getName(), "Test B");

    // the device rows follow the new device: its choices, its values
    test::dispatchWaitingMessages();
    // One message, although several rows change with the device: they are rebuilt once.
    EXPECT_EQ (rebuilds.count, 1);
    EXPECT_EQ (h.settings().getOptions (BufferSize), juce::StringArray ({ "128", "256", "512" }));
    EXPECT_EQ (str (h.stored (AudioSettings, Device)), "Test B");

    // The values are the texts the choice rows store, and 256 and 48000 are both in Test B's
    // lists.
    h.change (AudioSettings, BufferSize, "256");
    h.change (AudioSettings, Samplerate, "48000");
    // No messages are dispatched between the change and this check: the device has to follow
    // inside the call.
    EXPECT_EQ (h.deviceManager.device()->blockSize, 256);
    EXPECT_EQ (h.deviceManager.device()->rate, 48000.0);
    EXPECT_TRUE (messages.titles.isEmpty());

    // the device manager keeps them as the user's choice: the file the driver writes
    h.processor->saveDeviceSettingsAsXml();
    // Loads the file the processor has just written, to see that the choices count as the user's
    // own and not as a passing state of the device.
    const auto written = loadDeviceSettingsXml();
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getStringAttribute ("audioOutputDeviceName"), "Test B");
    EXPECT_EQ (written->getIntAttribute ("audioDeviceBufferSize"), 256);
    EXPECT_EQ (written->getDoubleAttribute ("audioDeviceRate"), 48000.0);

    // ... and the next start reads them back, the buffer size too
    h.settings().removeChangeListener (&rebuilds);
}

// The file has to be written before the holder is made, since the devices are opened from it at
// that point. It names no output pair, so that row has to come from the open device.
TEST_F (SettingsApply, ANextStartShowsTheStoredBufferSize)
{
    ASSERT_TRUE (getDeviceSettingsFile().replaceWithText (
        "<DEVICESETUP deviceType=\"Fake\" audioOutputDeviceName=\"Test B\" audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"256\"/>"));

    test::SettingsHolder h (cards());
    ASSERT_NE (h.deviceManager.device(), nullptr);
    EXPECT_EQ (h.deviceManager.device()->getName(), "Test B");
    EXPECT_EQ (h.deviceManager.device()->rate, 48000.0);
    EXPECT_EQ (str (h.stored (AudioSettings, BufferSize)), "256");
    // The file has "48000.0" and the row "48000": the rate is stored without decimals, in the form
    // the choices use.
    EXPECT_EQ (str (h.stored (AudioSettings, Samplerate)), "48000");
    EXPECT_EQ (str (h.stored (AudioSettings, Output)), "Out 1 + 2");   // added from the live device

    // in the catalogue's order, the added one too
    const auto audio = h.settings().getSettingsTree().getChildWithName (AudioSettings);
    // The count comes first, so the loop below compares five real children.
    ASSERT_EQ (audio.getNumChildren(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (audio.getChild (i).getType(), Settings::getAudioSettingIds()[i]);
}

TEST_F (SettingsApply, RefusedValuesShowTheDevicesErrorAndTheRowsShowWhatIsOpen)
{
    test::SettingsHolder h (cards());
    h.change (AudioSettings, Device, "Test B");
    // Gives the device a known good rate, to which the refused change must return.
    h.change (AudioSettings, Samplerate, "48000");

    // Offered by Test B, but opening the device at this rate fails, so the error comes from the
    // device and not from a check of the list.
    h.change (AudioSettings, Samplerate, "96000");

    // The entries are read by index below, so the test stops here if there isn't exactly one
    // message.
    ASSERT_EQ (messages.titles.size(), 1);
    EXPECT_EQ (messages.titles[0], "Audio setting refused");
    EXPECT_TRUE (messages.texts[0].contains ("the device can't run at 96000")) << messages.texts[0];
    EXPECT_EQ (messages.icons[0], 3);

    // the device runs on as it was, and the row says so
    ASSERT_NE (h.deviceManager.device(), nullptr);
    EXPECT_EQ (h.deviceManager.device()->getName(), "Test B");
    EXPECT_EQ (h.deviceManager.device()->rate, 48000.0);
    // The tree is set back to the rate in use. A refused autosave interval can stay in its row; a
    // refused device value doesn't.
    EXPECT_EQ (str (h.stored (AudioSettings, Samplerate)), "48000");

    // an output pair the device knows: channels 2d and 2d + 1 only
    messages.titles.clear();
    h.change (AudioSettings, Output, "Out 3 + 4");
    ASSERT_NE (h.deviceManager.device(), nullptr);
    juce::BigInteger expected;
    // "Out 3 + 4" is the second pair, so d is 1 and the channels are 2 and 3: two bits, starting
    // at bit 2.
    expected.setRange (2, 2, true);
    EXPECT_EQ (h.deviceManager.device()->outputs, expected);
    EXPECT_TRUE (messages.titles.isEmpty());

    // names it doesn't know, and empty names, do nothing
    for (auto [id, value] : { std::pair<juce::Identifier, const char*> { Output, "Out 9 + 10" }, { Output, "" }, { Device, "" }, { Driver, "" } })
    {
        // Neither an unknown name nor an empty one may reach the device: it stays open with the
        // pair chosen above and no message appears.
        h.change (AudioSettings, id, value);
        ASSERT_NE (h.deviceManager.device(), nullptr);
        EXPECT_EQ (h.deviceManager.device()->getName(), "Test B");
        EXPECT_EQ (h.deviceManager.device()->outputs, expected);
    }

    EXPECT_TRUE (messages.titles.isEmpty());
}

// Unlike a refused rate, a device or driver that can't open leaves nothing to go on with, so the
// defaults are opened and all device rows are reset, the MIDI ones too.
TEST_F (SettingsApply, ADeviceOrDriverThatCannotOpenFallsBackToTheDefaults)
{
    struct Case { juce::Identifier id; const char* value; };

    for (const auto& c : { Case { Device, "Test Dead" }, Case { Driver, "Broken" } })
    {
        SCOPED_TRACE (c.value);
        // The counter belongs to the fixture and lives through both rounds, while the holder is
        // new in each.
        messages.titles.clear();
        test::SettingsHolder h (cards());
        // Moves away from the default first. If Test A had stayed open all along, falling back to
        // it couldn't be seen.
        h.change (AudioSettings, Device, "Test B");

        h.change (AudioSettings, c.id, c.value);

        EXPECT_EQ (messages.titles, juce::StringArray ({ "Error initialising driver" }));
        EXPECT_EQ (messages.texts[0], "The audio driver could not be opened. The default settings will be loaded.");
        EXPECT_EQ (messages.icons[0], 3);

        // the defaults are open, and all seven device rows show them
        ASSERT_NE (h.deviceManager.device(), nullptr);
        EXPECT_EQ (h.deviceManager.device()->getName(), "Test A");

        // Each row is compared with the default the settings report now, so rows and open device
        // can't drift apart unnoticed.
        for (const auto& [category, id] : { std::pair { AudioSettings, Driver }, { AudioSettings, Device }, { AudioSettings, Output },
                                           { AudioSettings, Samplerate }, { AudioSettings, BufferSize },
                                           { MidiSettings, MidiInput }, { MidiSettings, MidiChannels } })
            EXPECT_EQ (str (h.stored (category, id)), str (h.settings().getDefaultValue (id))) << id.toString();

        EXPECT_EQ (str (h.stored (AudioSettings, Driver)), "Fake");
        EXPECT_EQ (str (h.stored (AudioSettings, Device)), "Test A");
    }
}

// Sends real MIDI messages through the driver into the player and listens to the device's output,
// so the whole way from the setting to the sound is covered.
TEST_F (SettingsApply, MidiInputsAreSwitchedThroughTheDriverAndANoteThroughThemSounds)
{
    test::SettingsHolder h (cards());
    // Gives the notes something to sound with; at full gain a note that gets through is clearly
    // above the 0.5 checked below.
    auto* synth = new test::ConstantSynth (h.processor.get(), "Voices", 8);
    h.processor->getChain().getHandler()->add (synth, nullptr);
    synth->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);

    ASSERT_NE (h.deviceManager.device(), nullptr);
    // The reference holds only while this device stays open; the changes that follow are to MIDI
    // settings and don't replace it.
    auto& device = *h.deviceManager.device();
    EXPECT_EQ (h.settings().getOptions (MidiInput), juce::StringArray ({ "Test Keys", "Test Pads" }));

    // not enabled yet: the pads don't reach the engine
    h.midi->send ("Test Pads", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), h.player);
    // render returns the peak of what it rendered, so exactly 0 means that the note didn't arrive.
    EXPECT_EQ (device.render (8), 0.0f);

    h.change (MidiSettings, MidiInput, (juce::int64) 2);   // bit 1: "Test Pads"
    EXPECT_EQ (h.midi->enabled, juce::StringArray ({ "id-Test Pads" }));
    // The engine keeps the same mask as the setting, not just the driver's list of enabled inputs.
    EXPECT_EQ ((juce::int64) h.processor->getMidiInputState().toInt64(), 2);

    h.midi->send ("Test Pads", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), h.player);
    EXPECT_GT (device.render (8), 0.5f);
    // Ends the note, and the block rendered after it lets the voice finish.
    h.midi->send ("Test Pads", juce::MidiMessage::noteOff (1, 60), h.player);
    device.render (8);

    // bits beyond the inputs are ignored; 0 disables every input
    h.change (MidiSettings, MidiInput, (juce::int64) 0x7fffffff2);
    // The mask ends in the hex digit 2, so bit 1 is set and bit 0 isn't. All other set bits are at
    // 4 and above, where there is no input, so the pads alone are left. It needs more than 32
    // bits, hence the int64.
    EXPECT_EQ (h.midi->enabled, juce::StringArray ({ "id-Test Pads" }));
    h.change (MidiSettings, MidiInput, (juce::int64) 0);
    EXPECT_TRUE (h.midi->enabled.isEmpty());

    // a new holder of the same inputs shows what is enabled
    h.change (MidiSettings, MidiInput, (juce::int64) 2);
    // Built on the same processor but not told about the change, so the 2 has to be worked out
    // from the inputs that are enabled.
    Settings::Data fresh (h.processor.get());
    fresh.refreshAudioSettings (false);
    EXPECT_EQ ((juce::int64) fresh.getSetting (MidiInput), 2);
}

TEST_F (SettingsApply, TheMidiChannelLetsOnlyItsChannelThrough)
{
    test::SettingsHolder h (cards());
    auto* synth = new test::ConstantSynth (h.processor.get(), "Voices", 8);
    h.processor->getChain().getHandler()->add (synth, nullptr);
    synth->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    // Bit 0, "Test Keys", which the notes below come from.
    h.change (MidiSettings, MidiInput, (juce::int64) 1);
    ASSERT_NE (h.deviceManager.device(), nullptr);
    auto& device = *h.deviceManager.device();

    // Plays one note on a channel and returns its peak. The note-off and the second block come
    // before the return, so the next call starts from silence and can't pick up this note.
    const auto level = [&] (int channel)
    {
        h.midi->send ("Test Keys", juce::MidiMessage::noteOn (channel, 64, (juce::uint8) 100), h.player);
        const auto peak = device.render (8);
        h.midi->send ("Test Keys", juce::MidiMessage::noteOff (channel, 64), h.player);
        device.render (8);
        return peak;
    };

    h.change (MidiSettings, MidiChannels, "Channel 2");
    EXPECT_GT (level (2), 0.5f);
    EXPECT_EQ (level (3), 0.0f);
    // Bit k stands for channel k, so channel 2 is 1 << 2 = 4; bit 0 is kept for all channels.
    EXPECT_EQ (h.processor->getMidiChannelData(), 4);   // kept for the next start

    struct Case { const char* name; int bits; };
    // The three kinds of name: all channels sets bit 0, the last channel sets bit 16, and a
    // channel that doesn't exist sets no bit at all.
    for (const auto& c : { Case { "All channels", 1 }, Case { "Channel 16", 1 << 16 }, Case { "Channel 17", 0 } })
    {
        h.change (MidiSettings, MidiChannels, c.name);
        auto& chain = h.processor->getChain();
        EXPECT_EQ (h.processor->getMidiChannelData(), c.bits) << c.name;
        EXPECT_EQ (chain.areAllChannelsEnabled(), (c.bits & 1) != 0) << c.name;

        // The single channels are compared only while the switch for all is off, as that one lets
        // everything through whatever they say.
        if (! chain.areAllChannelsEnabled())
            for (int k = 1; k <= 16; ++k)
                EXPECT_EQ (chain.isChannelEnabled (k), (c.bits & (1 << k)) != 0) << c.name << " " << k;
    }

    EXPECT_EQ (level (1), 0.0f);   // an unknown name lets nothing through
}

TEST_F (SettingsApply, AutosaveAndEngineFlags)
{
    test::SettingsHolder h (cards());
    auto& saver = h.processor->getAutoSaver();

    // The expected time is in milliseconds, with 0 for a saver that doesn't run.
    struct Case { juce::var enabled; juce::var interval; int expectedMs; };
    // A switch may be a bool or the text "Yes". An interval out of range (45) or not a number
    // ("abc") runs at the default of 5 minutes, and 30 is the highest that counts.
    const Case cases[] = {
        { true, 12, 12 * 60000 },
        { true, 45, 5 * 60000 },    // left in the tree by a refused edit
        { true, 30, 30 * 60000 },
        { false, 12, 0 },
        { "Yes", "abc", 5 * 60000 },
    };

    for (const auto& c : cases)
    {
        // Written straight into the tree, which is how an interval that no check let through can
        // get there. The change of the switch below then makes the engine read it.
        h.settings().getSettingsTree().getChildWithName (OtherSettings).getChildWithName (AutosaveInterval).setProperty ("value", c.interval, nullptr);
        h.change (OtherSettings, EnableAutosave, c.enabled);
        EXPECT_EQ (saver.isTimerRunning(), c.expectedMs != 0) << c.interval.toString();
        EXPECT_EQ (saver.isTimerRunning() ? saver.getTimerInterval() : 0, c.expectedMs) << c.interval.toString();
    }

    // the interval alone restarts it
    h.change (OtherSettings, AutosaveInterval, 7);
    // The last case left the saver running, so the new interval has to take effect without
    // touching the switch.
    EXPECT_EQ (saver.getTimerInterval(), 7 * 60000);

    // the online check's endpoints: http and https addresses only, none by default
    auto& server = JavascriptThreadPool::of (*h.processor).getGlobalServer();
    EXPECT_TRUE (server.getOnlineEndpoints().isEmpty());
    h.change (OtherSettings, OnlineCheckEndpoints, "https://a.example/ping, http://127.0.0.1:8/x");
    // The text is one line; the comma and the space between the addresses are dropped and the
    // order is kept.
    EXPECT_EQ (server.getOnlineEndpoints(), juce::StringArray ({ "https://a.example/ping", "http://127.0.0.1:8/x" }));
    // validateInput returns the message to show, so a non-empty text means refused. One wrong
    // address is enough, even next to a good one.
    EXPECT_TRUE (h.settings().validateInput (OnlineCheckEndpoints, "https://a.example/ ftp://b.example/").isNotEmpty());
    // Goes past validateInput straight to the engine, which has to drop the address by itself. The
    // list is replaced and not added to, so the two from before are gone as well.
    h.settings().onSettingChanged (OnlineCheckEndpoints, "file:///etc/hosts");
    EXPECT_TRUE (server.getOnlineEndpoints().isEmpty());

    h.change (OtherSettings, AudioThreadGuardEnabled, false);
    EXPECT_FALSE (h.processor->isAudioThreadGuardEnabled());
    // The text "Yes" switches the guard on just as true would.
    h.change (OtherSettings, AudioThreadGuardEnabled, "Yes");
    EXPECT_TRUE (h.processor->isAudioThreadGuardEnabled());

    ChangeCounter fontChanges;
    // The counter is a local, so it is taken off the notifier again below, before it goes.
    h.processor->getCodeFontSizeNotifier().addChangeListener (&fontChanges);
    h.settings().onSettingChanged (CodeFontSize, 20.0);
    EXPECT_EQ (fontChanges.count, 0);   // asynchronous
    test::dispatchWaitingMessages();
    EXPECT_EQ (fontChanges.count, 1);
    h.processor->getCodeFontSizeNotifier().removeChangeListener (&fontChanges);

    // Calling onSettingChanged applies the value to the engine without storing it in the tree.
    h.settings().onSettingChanged (EnableDebugMode, true);
    EXPECT_TRUE (h.processor->getDebugLogger().isLogging());
    EXPECT_EQ (str (h.settings().getDefaultValue (EnableDebugMode)), "Yes");
    h.settings().onSettingChanged (EnableDebugMode, false);
    EXPECT_FALSE (h.processor->getDebugLogger().isLogging());

    EXPECT_FALSE (h.processor->readGlobalSettingFlag());   // EnableCallstack: "No"
}

// Walks through the file effects in order, each step relying on what the one before it left: first
// without an engine folder, then with one, then the link file of the expansions.
TEST_F (SettingsApply, CustomNodeIncludeAndTheExpansionLink)
{
    test::SettingsHolder h (cards());
    auto& s = h.settings();
    const auto root = appData.getFolder();

    // Without an engine folder nothing is written.
    const auto nodes = root.getChildFile ("nodes");
    nodes.createDirectory();
    // The nodes folder exists, so the missing engine folder is the one reason left for writing
    // nothing.
    s.onSettingChanged (CustomNodePath, nodes.getFullPathName());
    EXPECT_FALSE (root.getChildFile ("engine").exists());

    // The compiler category has no tree here; one added shows the effect.
    const auto engine = root.getChildFile ("engine");
    engine.getChildFile ("ov_core").createDirectory();
    juce::ValueTree compiler (CompilerSettings);
    Settings::addValueChild (compiler, OrvaPath, engine.getFullPathName());
    // The tree object shares its data with the local variable, so the same variable serves to
    // remove the category again below.
    s.getSettingsTree().addChild (compiler, -1, nullptr);

    const auto include = engine.getChildFile ("ov_modules/nodes/CustomNodeInclude.cpp");
    ASSERT_TRUE (include.getParentDirectory().createDirectory());
    // A known text to start from, so the test can tell that the file was replaced.
    ASSERT_TRUE (include.replaceWithText ("old text"));
    s.onSettingChanged (CustomNodePath, nodes.getFullPathName());
    const auto text = include.loadFileAsString();
    // The file is one include line for the folder's includes.cpp, ended by a carriage return and a
    // line feed.
    EXPECT_EQ (text, "#include \"" + nodes.getChildFile ("includes.cpp").getFullPathName() + "\"\r\n");
    EXPECT_TRUE (nodes.getChildFile ("includes.cpp").existsAsFile()) << "the line names a file that is there";
    EXPECT_EQ (nodeloom::CodeExport::getGlobalNodeFolder(), nodes);

    // A folder name that could end the source line's string changes nothing.
    s.onSettingChanged (CustomNodePath, nodes.getFullPathName() + "\"\nint x;//");
    // The quote in the name would close the string of the include and the rest would land in the
    // source as code, so the file has to keep the line written before.
    EXPECT_EQ (include.loadFileAsString(), text);

    // A folder that isn't there includes nothing and sets no node folder.
    s.onSettingChanged (CustomNodePath, root.getChildFile ("missing").getFullPathName());
    // The old line must not stay, as it names another folder. What remains is an empty line, which
    // still compiles, and the node folder goes back to an empty File.
    EXPECT_EQ (include.loadFileAsString(), "\r\n");
    EXPECT_EQ (nodeloom::CodeExport::getGlobalNodeFolder(), juce::File());
    s.getSettingsTree().removeChild (compiler, nullptr);

    // The link file of the user's expansions folder: made and removed.
    const juce::String home (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "");
    // On Linux the folder for application data is found from HOME, so until it is put back the
    // link file lands in the test's folder and not in the user's own.
    setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);

    // Asked for after HOME was changed; asked earlier, it would name the real folder.
    const auto linkFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                .getChildFile ("My Company").getChildFile ("Expansions");
    ASSERT_NE (h.processor->getExpansionHandler(), nullptr);
    h.processor->getExpansionHandler()->getExpansionFolder().createDirectory();

    s.onSettingChanged (LinkExpansionsToProject, true);
    const auto linked = linkFolder.findChildFiles (juce::File::findFiles, false);
    // Exactly one file, the link; switching the setting off has to remove it again.
    EXPECT_EQ (linked.size(), 1);

    s.onSettingChanged (LinkExpansionsToProject, false);
    EXPECT_TRUE (linkFolder.findChildFiles (juce::File::findFiles, false).isEmpty());

    // The environment belongs to the whole process, so tests that run later would otherwise look
    // for their files in this test's folder.
    setenv ("HOME", home.toRawUTF8(), 1);
}

// The processor of the product reads the other settings when it starts: a
// saver switched off stays stopped, one switched on runs at the stored interval.
TEST_F (SettingsApply, TheProcessorStartsTheSaverAsTheOtherSettingsSay)
{
    // The switch as it stands in the file, "0" or "1", and the interval expected of the timer,
    // with 0 for stopped.
    struct Case { const char* enabled; int expectedMs; };

    for (const auto& c : { Case { "0", 0 }, Case { "1", 12 * 60000 } })
    {
        // Replaced in each round before the processor is made, as the settings are read while it
        // is being constructed.
        ASSERT_TRUE (Settings::Data::getSettingsFile (OtherSettings).replaceWithText (
            juce::String ("<OtherSettings><EnableAutosave value=\"") + c.enabled + "\"/><AutosaveInterval value=\"12\"/>"
            "<AudioThreadGuardEnabled value=\"0\"/></OtherSettings>"));

        FrontendProcessor processor;
        auto& saver = processor.getAutoSaver();
        // A stopped timer counts as 0, so one comparison covers both cases.
        EXPECT_EQ (saver.isTimerRunning() ? saver.getTimerInterval() : 0, c.expectedMs) << c.enabled;
        // The interval is taken from the file even when the saver is off, so switching it on later
        // starts it at 12 minutes.
        EXPECT_EQ (saver.getIntervalInMinutes(), 12);
        // The same file switches the guard off, which shows that the other flags are applied at
        // the start as well.
        EXPECT_FALSE (processor.isAudioThreadGuardEnabled());
        EXPECT_TRUE (messages.titles.isEmpty());
    }
}
