// The settings window, its panel and the MIDI lists on the real driver with
// fake devices and MIDI inputs: what each row shows, what a choice changes in
// the engine and the device at once, and what the panels write.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/panels/SettingsPanels.h"
#include "engine/files/FileHandler.h"
#include "engine/files/PoolCollection.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/services/DebugLogger.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/frontend/SettingsFixtures.h"

namespace orva {
namespace {

using Window = CustomSettingsWindow;

// The names and their order matter, because the tests find a device by its name and expect the
// device row to list them in this order. Four outputs on the first card give two stereo pairs to
// choose from.
juce::Array<test::DeviceSpec> cards()
{
    auto a = test::device ("Test A");
    a.outputs = { "Out 1", "Out 2", "Out 3", "Out 4" };
    auto b = test::device ("Test B");
    b.rates = { 44100.0, 48000.0, 96000.0 };
    // The refused rate is also one of the listed rates, so the sample rate row offers it and the
    // failure shows only once it is chosen.
    b.refusedRate = 96000.0;
    // This list has 128, which the first card's row lacks, so a buffer size row that wasn't
    // refilled after a change of device is noticed.
    b.sizes = { 128, 256, 512 };
    auto odd = test::device ("Test Odd");
    odd.rates = { 22050.0, 32000.0 };   // none of the usable rates
    return { a, b, odd };
}

// Reads the items by index, so a comparison with the result checks their order as well as their
// texts. An empty box gives an empty array.
juce::StringArray itemTexts (juce::ComboBox& box)
{
    juce::StringArray texts;

    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));

    return texts;
}

/** Chooses the item with that text as the user does (with notification). */
void choose (juce::ComboBox& box, const juce::String& text)
{
    // The first item with the text wins. A missing text fails the test without ending it, so the
    // lines after the call still run.
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        if (box.getItemText (i) == text)
        {
            // The synchronous notification runs the window's handlers before this returns, so a
            // test can check the device or the engine on its next line. JUCE sends nothing when
            // the item is already the shown choice, so a case has to pick a different one to have
            // an effect.
            box.setSelectedItemIndex (i, juce::sendNotificationSync);
            return;
        }
    }

    ADD_FAILURE() << "no item " << text;
}

// Each test gets a fresh set of these members. They are built in the order written and destroyed
// in reverse, so the folder and the message counter exist before the holder's processor and
// outlive it.
struct SettingsPanels : public ::testing::Test
{
    test::ScopedAppDataFolder appData { "settings_panels" };
    test::MessageCounter messages;
    test::SettingsHolder h { cards() };

    // The holder keeps ownership; the pointer is good for the length of one test.
    MainController* mc() { return h.processor.get(); }
};

} // namespace

//==============================================================================
TEST_F (SettingsPanels, RowsShowTheDeviceAndTheStoredValues)
{
    Window w (mc(), true);

    EXPECT_EQ (itemTexts (w.getComboBox (Window::DriverRow)), juce::StringArray ({ "Fake", "Broken" }));
    EXPECT_EQ (w.getComboBox (Window::DriverRow).getText(), "Fake");
    EXPECT_EQ (itemTexts (w.getComboBox (Window::DeviceRow)), juce::StringArray ({ "Test A", "Test B", "Test Odd" }));
    EXPECT_EQ (w.getComboBox (Window::DeviceRow).getText(), "Test A");
    EXPECT_EQ (itemTexts (w.getComboBox (Window::OutputRow)), juce::StringArray ({ "Out 1 + 2", "Out 3 + 4" }));
    EXPECT_EQ (w.getComboBox (Window::OutputRow).getSelectedItemIndex(), 0);
    EXPECT_EQ (itemTexts (w.getComboBox (Window::BufferSizeRow)), juce::StringArray ({ "256 Samples", "512 Samples" }));
    EXPECT_EQ (w.getComboBox (Window::BufferSizeRow).getText(), "512 Samples");
    EXPECT_EQ (itemTexts (w.getComboBox (Window::SampleRateRow)), juce::StringArray ({ "44100", "48000" }));
    EXPECT_EQ (w.getComboBox (Window::SampleRateRow).getText(), "44100");
    EXPECT_EQ (itemTexts (w.getComboBox (Window::StreamingModeRow)), juce::StringArray ({ "Fast - SSD", "Slow - HDD" }));
    EXPECT_EQ (itemTexts (w.getComboBox (Window::VoiceAmountRow)),
               juce::StringArray ({ "256 voices", "128 voices", "64 voices", "32 voices" }));
    EXPECT_EQ (w.getComboBox (Window::VoiceAmountRow).getText(), "128 voices");   // multiplier 2, the default

    auto& bpm = w.getComboBox (Window::GlobalBpmRow);
    // One entry is "Sync to Host" and the others are tempos. An item's id is the tempo itself
    // while its index is not: the item at index 120 has the id 179.
    EXPECT_EQ (bpm.getNumItems(), 121);
    EXPECT_EQ (bpm.getItemText (120), "179 BPM");
    EXPECT_EQ (bpm.getItemId (120), 179);

    // the stored tempo picks its item; none above the list
    struct Tempo { double stored; const char* shown; };
    // Both -1 and 0 stand for following the host, while 200 lies above the last entry, 179, and so
    // matches nothing.
    for (const auto& t : { Tempo { -1.0, "Sync to Host" }, Tempo { 0.0, "Sync to Host" }, Tempo { 120.0, "120 BPM" },
                           Tempo { 200.0, "" } })
    {
        h.processor->setGlobalBPM (t.stored);
        // The tempo was set on the processor and not through the row, so the menus are rebuilt
        // before the row is read.
        w.rebuildMenus (false, false);
        EXPECT_EQ (bpm.getText(), t.shown) << t.stored;
        // The index is checked along with the text: for 200 it must be -1, so that no item counts
        // as chosen behind the empty text.
        EXPECT_EQ (bpm.getSelectedItemIndex() >= 0, juce::String (t.shown).isNotEmpty()) << t.stored;
    }

    // the zoom entry equal to the stored scale; none for a scale off the list
    struct Zoom { double scale; const char* shown; };
    // 1.1 lies between the list's 1.0 and 1.25 and must not be rounded to either.
    for (const auto& z : { Zoom { 0.75, "75%" }, Zoom { 1.1, "" }, Zoom { 2.0, "200%" } })
    {
        h.processor->setGlobalScaleFactor (z.scale, juce::dontSendNotification);
        w.rebuildScaleFactorList();
        EXPECT_EQ (w.getComboBox (Window::ScaleFactorRow).getText(), z.shown) << z.scale;
    }

    // The label is shorter than the value: 1.333 shows as 133%, which read back would be 1.33. The
    // stored 1.333 must still find its entry.
    w.setScaleFactorList ({ 1.0, 1.333 });
    h.processor->setGlobalScaleFactor (1.333, juce::dontSendNotification);
    w.rebuildScaleFactorList();
    EXPECT_EQ (itemTexts (w.getComboBox (Window::ScaleFactorRow)), juce::StringArray ({ "100%", "133%" }));
    EXPECT_EQ (w.getComboBox (Window::ScaleFactorRow).getText(), "133%");

    // a device with none of the usable rates: an empty rate row
    choose (w.getComboBox (Window::DeviceRow), "Test Odd");
    // The device has to open for the empty rate row to mean anything: its 22050 and 32000 are left
    // out of the row, yet neither keeps it from opening or raises a message box.
    ASSERT_EQ (h.deviceManager.device()->getName(), "Test Odd");
    EXPECT_EQ (w.getComboBox (Window::SampleRateRow).getNumItems(), 0);
    EXPECT_EQ (w.getComboBox (Window::SampleRateRow).getSelectedItemIndex(), -1);
    EXPECT_TRUE (messages.titles.isEmpty());
}

// Choices in the combo boxes are checked right after they are made, because they notify
// synchronously. The button clicks are posted as messages and need the queue dispatched first.
TEST_F (SettingsPanels, ChoicesReachTheLiveDeviceAndTheEngineAtOnce)
{
    Window w (mc(), true);
    // Asks for the device anew at each use, since choosing another one replaces it and a reference
    // kept from before would not follow. It must only be called while a device is open.
    const auto device = [&]() -> test::SettingsDevice& { return *h.deviceManager.device(); };

    // output pair 1: channels 2 and 3 only
    choose (w.getComboBox (Window::OutputRow), "Out 3 + 4");
    // Bit n stands for output channel n, counted from zero. The second pair sets bits 2 and 3, 4 +
    // 8 = 12, and bits 0 and 1 of the first pair must be off again.
    EXPECT_EQ (device().outputs.toInteger(), 0b1100);

    choose (w.getComboBox (Window::DeviceRow), "Test B");
    ASSERT_EQ (device().getName(), "Test B");
    EXPECT_EQ (itemTexts (w.getComboBox (Window::BufferSizeRow)),
               juce::StringArray ({ "128 Samples", "256 Samples", "512 Samples" }));

    // The size and the rate are both checked after the second choice, so a change of rate that put
    // the buffer size back would fail here.
    choose (w.getComboBox (Window::BufferSizeRow), "256 Samples");
    choose (w.getComboBox (Window::SampleRateRow), "48000");
    EXPECT_EQ (device().blockSize, 256);
    EXPECT_EQ (device().rate, 48000.0);

    choose (w.getComboBox (Window::GlobalBpmRow), "90 BPM");
    EXPECT_EQ (h.processor->getGlobalBPM(), 90.0);
    choose (w.getComboBox (Window::GlobalBpmRow), "Sync to Host");
    // Choosing "Sync to Host" stores -1, although a stored 0 is shown as the same item.
    EXPECT_EQ (h.processor->getGlobalBPM(), -1.0);

    choose (w.getComboBox (Window::ScaleFactorRow), "150%");
    EXPECT_EQ (h.processor->getGlobalScaleFactor(), 1.5);

    choose (w.getComboBox (Window::StreamingModeRow), "Slow - HDD");
    // The choice has to arrive in two places, the stored setting and the sample manager that is
    // running.
    EXPECT_EQ (h.processor->getDiskModeSetting(), 1);
    EXPECT_TRUE (h.processor->getSampleManager().isUsingHddMode());

    // every generator's soft limit follows the voice budget
    auto* a = new test::ConstantSynth (h.processor.get(), "A", 8);
    auto* b = new test::ConstantSynth (h.processor.get(), "B", 8);
    h.processor->getChain().getHandler()->add (a, nullptr);
    h.processor->getChain().getHandler()->add (b, nullptr);
    // The limits differ so that the division shows: the soft limit is the voice limit divided by
    // the multiplier, and the multiplier is 256 divided by the chosen number of voices.
    a->setVoiceLimit (64);
    b->setVoiceLimit (40);

    struct Budget { const char* text; int multiplier, softA, softB; };
    // With 32 voices the multiplier is 256 / 32 = 8, which gives 64 / 8 = 8 and 40 / 8 = 5. Going
    // on to 256 voices must give the full 64 and 40 again, so the soft limits have to come from
    // the voice limits and not from the previous soft limits. 128 voices is the default and comes
    // last, since choosing it first would change nothing.
    for (const auto& c : { Budget { "32 voices", 8, 8, 5 }, Budget { "256 voices", 1, 64, 40 }, Budget { "128 voices", 2, 32, 20 } })
    {
        choose (w.getComboBox (Window::VoiceAmountRow), c.text);
        EXPECT_EQ (h.processor->getVoiceAmountMultiplierSetting(), c.multiplier) << c.text;
        EXPECT_EQ (h.processor->getVoiceAmountMultiplier(), c.multiplier) << c.text;
        EXPECT_EQ (a->getSoftVoiceLimit(), c.softA) << c.text;
        EXPECT_EQ (b->getSoftVoiceLimit(), c.softB) << c.text;
    }

    // the debug log switches each way
    auto& logger = h.processor->getDebugLogger();
    // The logger's first state is not assumed; each click is compared with it, and the second one
    // puts it back for whatever runs next.
    const bool wasLogging = logger.isLogging();
    w.getButton (Window::DebugModeRow).triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_NE (logger.isLogging(), wasLogging);
    w.getButton (Window::DebugModeRow).triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_EQ (logger.isLogging(), wasLogging);

    EXPECT_TRUE (messages.titles.isEmpty());
}

// What the device can't do is said in the row of the setting that failed
// (the device's name and its reason), logged once, never in a box.
TEST_F (SettingsPanels, WhatTheDeviceCantOpenIsSaidInItsRowThenTheDefaultsOpen)
{
    // Collects the log lines for the whole test. It is declared ahead of the windows, so it is
    // still there for anything they log while closing.
    struct Log : juce::Logger
    {
        Log() { juce::Logger::setCurrentLogger (this); }
        // JUCE keeps a plain pointer to the current logger, so it is taken out before the object
        // goes.
        ~Log() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& m) override { lines.add (m); }
        juce::StringArray lines;
    } log;

    // the stored device didn't open at the start: nothing is open
    h.deviceManager.closeAudioDevice();
    ASSERT_EQ (h.deviceManager.getCurrentAudioDevice(), nullptr);

    // Building the window is what opens the defaults: nothing was open on the line before. The
    // device therefore has to be closed first.
    Window w (mc(), true);

    // the defaults opened and the rows came back from them
    ASSERT_NE (h.deviceManager.device(), nullptr);
    EXPECT_EQ (h.deviceManager.device()->getName(), "Test A");
    EXPECT_EQ (w.getComboBox (Window::DeviceRow).getText(), "Test A");
    EXPECT_EQ (w.getComboBox (Window::BufferSizeRow).getNumItems(), 2);

    // A back end whose device never opens: its row names the device and the
    // reason and still offers it, the retry is spent, the other rows are empty.
    choose (w.getComboBox (Window::DriverRow), "Broken");
    EXPECT_EQ (h.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (w.getComboBox (Window::DeviceRow).getText(), "Broken Card: the device is busy");
    // The failure is only the text the box displays. The list still holds the plain device name,
    // so it can be chosen again.
    EXPECT_EQ (itemTexts (w.getComboBox (Window::DeviceRow)), juce::StringArray ({ "Broken Card" }));
    EXPECT_EQ (w.getComboBox (Window::BufferSizeRow).getNumItems(), 0);
    EXPECT_EQ (w.getComboBox (Window::OutputRow).getNumItems(), 0);

    // a popup opened again shows it too
    {
        // A second window beside the first starts from nothing, so the reason can't be kept in the
        // first window alone.
        Window again (mc(), true);
        EXPECT_EQ (again.getComboBox (Window::DeviceRow).getText(), "Broken Card: the device is busy");
    }

    // Counted after the second window has shown the reason too: displaying it again must not log
    // it again.
    EXPECT_EQ (std::count (log.lines.begin(), log.lines.end(), "Broken Card: the device is busy"), 1) << log.lines.joinIntoString ("|");

    // Back on a device that opens: a rate or a size it refuses is said in its
    // own row while the device plays on as it was.
    choose (w.getComboBox (Window::DriverRow), "Fake");
    choose (w.getComboBox (Window::DeviceRow), "Test B");
    ASSERT_NE (h.deviceManager.device(), nullptr);
    EXPECT_EQ (w.getComboBox (Window::DeviceRow).getText(), "Test B");

    // The rate is read from the device instead of being written out here, since the test only
    // needs it to be the same after the refusal.
    const auto rateBefore = h.deviceManager.device()->getCurrentSampleRate();

    choose (w.getComboBox (Window::SampleRateRow), "96000");
    ASSERT_NE (h.deviceManager.device(), nullptr);
    EXPECT_EQ (h.deviceManager.device()->getCurrentSampleRate(), rateBefore);
    // The rebuild fills the row from the device again, and the reason has to survive that.
    w.rebuildMenus (false, false);
    // Only the start of the message is fixed; whatever wording follows is left free.
    EXPECT_TRUE (w.getComboBox (Window::SampleRateRow).getText().startsWith ("Test B: the device can't run at 96000"))
        << w.getComboBox (Window::SampleRateRow).getText();
    // The refusal belongs to the rate row, so the device row goes on showing just the name.
    EXPECT_EQ (w.getComboBox (Window::DeviceRow).getText(), "Test B");

    // a choice that opens clears it
    choose (w.getComboBox (Window::SampleRateRow), "44100");
    // Rebuilt once more, so that a reason still kept somewhere would come back and fail the check.
    w.rebuildMenus (false, false);
    EXPECT_EQ (w.getComboBox (Window::SampleRateRow).getText(), "44100");

    EXPECT_TRUE (messages.titles.isEmpty()) << messages.titles.joinIntoString ("|");
}

TEST_F (SettingsPanels, ThePlugInShowsNoDeviceRows)
{
    // the plug-in's driver has no device manager
    test::SettingsController plugIn (nullptr, nullptr);
    Window w (&plugIn, true);

    // The loop takes in all the combo box rows and not just those about the device, so the tempo,
    // zoom and voice rows are expected to be empty as well.
    for (int row = 0; row < Window::numComboRows; ++row)
        EXPECT_EQ (w.getComboBox (row).getNumItems(), 0) << row;

    // nor MIDI inputs to switch: the host brings the plug-in's MIDI
    FloatingTile root (&plugIn, nullptr);
    root.setSize (300, 200);
    ASSERT_TRUE (root.loadFromJSON (R"({"Type": "MidiSources"})"));
    auto* sources = dynamic_cast<MidiSourcePanel*> (root.getCurrentFloatingPanel());
    ASSERT_NE (sources, nullptr);
    EXPECT_EQ (sources->getList().getNumButtons(), 0);

    EXPECT_TRUE (messages.titles.isEmpty());
}

// Rows are 40 pixels apart and start at 10, so row 8 lies at 10 + 8 * 40 = 330. In a window 400
// wide a button leaves 10 pixels on both sides, 400 - 20 = 380.
TEST_F (SettingsPanels, LayoutOfVisibleRows)
{
    Window w (mc(), true);
    w.setSize (400, 600);

    EXPECT_EQ (w.getComboBox (Window::DriverRow).getBounds(), juce::Rectangle<int> (180, 10, 200, 30));
    EXPECT_EQ (w.getComboBox (Window::VoiceAmountRow).getY(), 10 + 8 * 40);
    EXPECT_EQ (w.getButton (Window::ClearMidiCCRow).getBounds(), juce::Rectangle<int> (10, 370, 380, 30));
    EXPECT_EQ (w.getButton (Window::SampleLocationRow).getY(), 410);
    // The sample location row takes the height of two rows, because its text goes under the
    // button: 410 + 80 = 490 instead of 450.
    EXPECT_EQ (w.getButton (Window::DebugModeRow).getY(), 490);   // below the location text

    // Hides all rows but the last. A hidden row gives up its space, so the one that remains moves
    // up to the first position at 10.
    for (int row = 0; row < Window::numRows; ++row)
        w.setRowVisible (row, row == Window::DebugModeRow);

    EXPECT_EQ (w.getButton (Window::DebugModeRow).getY(), 10);
    EXPECT_TRUE (w.getButton (Window::DebugModeRow).isVisible());
    EXPECT_FALSE (w.getComboBox (Window::DriverRow).isVisible());
    EXPECT_FALSE (w.getButton (Window::SampleLocationRow).isVisible());
}

TEST_F (SettingsPanels, ClearMidiCCEmptiesEveryAssignment)
{
    auto* synth = new test::ConstantSynth (h.processor.get(), "Voices", 8);
    h.processor->getChain().getHandler()->add (synth, nullptr);

    auto* handler = h.processor->getMacroManager().getMidiControlAutomationHandler();
    ASSERT_NE (handler, nullptr);

    const juce::NormalisableRange<double> range (0.0, 1.0);
    // An assignment takes two steps: adding the parameter leaves it waiting to be learned, and the
    // next call binds the waiting one to a controller number. The pairs must not be interleaved.
    handler->addMidiControlledParameter (synth, ModulatorSynth::Gain, range, -1);
    handler->assignPendingLearnToController (7);
    handler->addMidiControlledParameter (synth, ModulatorSynth::Balance, range, -1);
    handler->assignPendingLearnToController (8);
    // Makes sure there is something to clear, as a count of 0 at the end would otherwise prove
    // nothing.
    ASSERT_EQ (handler->getNumActiveConnections(), 2);

    Window w (mc(), true);
    w.getButton (Window::ClearMidiCCRow).triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_EQ (handler->getNumActiveConnections(), 0);
}

TEST_F (SettingsPanels, AFolderWithoutTheSamplesIsKeptAndReported)
{
    FrontendHandler files (h.processor.get());
    // The processor belongs to the fixture and outlives this local handler, so the pointer is
    // taken back at the end of the test.
    h.processor->setProjectFileHandler (&files);

    const auto withSamples = appData.getFolder().getChildFile ("WithSamples");
    const auto empty = appData.getFolder().getChildFile ("Empty");
    withSamples.createDirectory();
    empty.createDirectory();
    // The file is empty; its name and its presence are what make the folder count as having the
    // samples.
    withSamples.getChildFile ("Piano.ch1").create();

    // one loaded monolith map whose file is in the first folder only
    juce::ValueTree map ("samplemap");
    // The ID is the same as the name of the sample file without its extension, which ties the map
    // to the file in the first folder.
    map.setProperty ("ID", "Piano", nullptr);
    map.setProperty ("SaveMode", 2, nullptr);
    map.setProperty ("MicPositions", "a;", nullptr);
    map.appendChild (juce::ValueTree ("sample"), nullptr);
    const auto mapFile = appData.getFolder().getChildFile ("Piano.xml");
    mapFile.replaceWithText (map.toXmlString());
    // The map has to be loaded before the first click, because the check for missing samples needs
    // a map that asks for some. The result isn't kept here, so the pool has to hold it.
    files.getPoolCollection()->getSampleMapPool()->loadEntry (
        PoolReference (h.processor.get(), mapFile.getFullPathName(), FileHandlerBase::SampleMaps), FindOrLoadStrongUncached);

    // The chooser below captures this by reference, so setting it before a click decides what that
    // click picks.
    juce::File offered;
    // Stands in for the system's dialog and answers at once. It is set on the class and not on one
    // window, so it stays in place until it is reset.
    CustomSettingsWindow::setFolderChooser ([&] (const juce::String& title, const juce::File&, std::function<void (const juce::File&)> chosen)
    {
        EXPECT_EQ (title, "Select new Sample folder");
        chosen (offered);
    });

    Window w (mc(), true);
    auto& button = w.getButton (Window::SampleLocationRow);

    // cancelled, or not a folder: nothing changes
    FrontendHandler::setSampleFolder (withSamples);
    // The empty file is what a cancelled choice gives; the other is a path at which no folder
    // exists.
    for (const auto& f : { juce::File(), appData.getFolder().getChildFile ("missing") })
    {
        offered = f;
        button.triggerClick();
        test::dispatchWaitingMessages();
        EXPECT_EQ (FrontendHandler::getSampleFolder(), withSamples);
    }
    EXPECT_TRUE (messages.titles.isEmpty());

    // a folder lacking the samples is kept, said so, and the overlay raised
    offered = empty;
    button.triggerClick();
    test::dispatchWaitingMessages();
    // The new folder is stored even though the samples aren't in it. The message, the handler, the
    // processor and the overlay then all have to agree that they are missing.
    EXPECT_EQ (FrontendHandler::getSampleFolder(), empty);
    EXPECT_EQ (messages.titles, juce::StringArray ({ "Samples not found" }));
    EXPECT_TRUE (messages.texts[0].contains (empty.getFullPathName()));
    EXPECT_FALSE (files.areSamplesAvailable());
    EXPECT_FALSE (h.processor->areSamplesFound());
    EXPECT_EQ (h.processor->getCurrentOverlayState(), (int) OverlayMessageBroadcaster::SamplesNotFound);

    // the folder with them: relocated
    offered = withSamples;
    button.triggerClick();
    test::dispatchWaitingMessages();
    // The counter keeps adding up, so index 1 is the message of this second accepted choice and
    // index 0 is still the one about the missing samples.
    EXPECT_EQ (messages.titles[1], "Sample Folder relocated");
    EXPECT_EQ (messages.texts[1], "You need to close and reopen the plugin to complete this step");
    EXPECT_EQ (messages.icons[1], 0);
    EXPECT_TRUE (files.areSamplesAvailable());
    EXPECT_TRUE (h.processor->areSamplesFound());

    // The chooser refers to a local variable and must not outlast it. A fatal assertion added
    // above would return early and skip this reset and the next.
    CustomSettingsWindow::setFolderChooser (nullptr);
    h.processor->setProjectFileHandler (nullptr);
}

//==============================================================================
TEST_F (SettingsPanels, PanelKeysShowRowsAndAreWrittenInFull)
{
    FloatingTile root (mc(), nullptr);
    root.setSize (400, 500);

    ASSERT_TRUE (root.loadFromJSON (R"({"Type": "CustomSettings"})"));
    // The panel is fetched again after each load, because loading puts new content in the tile and
    // an earlier pointer may no longer be good.
    auto* panel = dynamic_cast<CustomSettingsWindowPanel*> (root.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->canBeFolded());

    // all thirteen keys, every one written, "StreamingMode" ahead of "ScaleFactor"
    const auto written = panel->toDynamicObject();
    const auto& props = written.getDynamicObject()->getProperties();
    juce::StringArray keys;

    for (int i = 0; i < props.size(); ++i)
        keys.add (props.getName (i).toString());

    const juce::StringArray expected { "Driver", "Device", "Output", "BufferSize", "SampleRate", "GlobalBPM", "StreamingMode",
                                       "ScaleFactor", "VoiceAmountMultiplier", "ClearMidiCC", "SampleLocation", "DebugMode",
                                       "ScaleFactorList" };
    // Guards the next line, where fewer keys than expected would give a negative count.
    ASSERT_GE (keys.size(), expected.size());
    // The tile's general keys come first and are cut off: with 16 keys, 16 - 13 = 3 would go. What
    // remains must match in order as well as in name.
    keys.removeRange (0, keys.size() - expected.size());
    EXPECT_EQ (keys, expected);

    // The first twelve keys are the rows' switches; the thirteenth is the list of zoom factors and
    // is checked by itself.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (written[juce::Identifier (expected[i])], juce::var (true)) << expected[i];

    EXPECT_EQ (juce::JSON::toString (written["ScaleFactorList"], true), "[0.5, 0.75, 1.0, 1.25, 1.5, 2.0]");

    // every row off: 320 x 0
    ASSERT_TRUE (root.loadFromJSON (R"({"Type": "CustomSettings", "Driver": false, "Device": false, "Output": false,
        "BufferSize": false, "SampleRate": false, "GlobalBPM": false, "ScaleFactor": false, "StreamingMode": false,
        "VoiceAmountMultiplier": false, "ClearMidiCC": false, "SampleLocation": false, "DebugMode": false})"));
    panel = dynamic_cast<CustomSettingsWindowPanel*> (root.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWindow().getHeight(), 0);

    // some rows and two zoom factors
    ASSERT_TRUE (root.loadFromJSON (R"({"Type": "CustomSettings", "Driver": false, "Device": false, "Output": false,
        "ClearMidiCC": false, "ScaleFactorList": [1, 2], "ColourData": {"textColour": "0xFF112233"}})"));
    panel = dynamic_cast<CustomSettingsWindowPanel*> (root.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    auto& w = panel->getWindow();
    // Four of the twelve rows are off, which leaves 8 * 40 = 320, and the sample location row
    // needs another 40 for its text, 360 in all.
    EXPECT_EQ (w.getHeight(), 40 * 8 + 40);
    EXPECT_EQ (itemTexts (w.getComboBox (Window::ScaleFactorRow)), juce::StringArray ({ "100%", "200%" }));
    EXPECT_EQ (w.findColour (Window::textColourId), juce::Colour (0xff112233));
    EXPECT_FALSE (w.isRowVisible (Window::DriverRow));
    EXPECT_TRUE (w.isRowVisible (Window::BufferSizeRow));
    // A row that is switched off is still written, as false, so saving and loading keeps it
    // hidden.
    EXPECT_EQ (panel->toDynamicObject()["Driver"], juce::var (false));

    // the viewport leaves 5 pixels; the window is the tile's width less the scroll bar
    EXPECT_EQ (panel->getViewport().getBounds(), panel->getLocalBounds().reduced (5));
    EXPECT_EQ (w.getWidth(), root.getWidth() - panel->getViewport().getScrollBarThickness() - 5);

    // not an array: the list stays
    ASSERT_TRUE (root.loadFromJSON (R"({"Type": "CustomSettings", "ScaleFactorList": "big"})"));
    panel = dynamic_cast<CustomSettingsWindowPanel*> (root.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    // Six is the length of the default list. The two factors loaded just before do not carry over
    // to this panel.
    EXPECT_EQ (panel->getWindow().getScaleFactorList().size(), 6);
}

//==============================================================================
TEST_F (SettingsPanels, ToggleListLayoutAndClicks)
{
    // Notes the calls in order, with the index and the new state of the toggle. It is declared
    // before the list, which keeps a pointer to it.
    struct Recorder : ToggleButtonList::Listener
    {
        void toggleButtonWasClicked (ToggleButtonList*, int index, bool value) override { clicks.add ({ index, value }); }
        void periodicCheckCallback (ToggleButtonList*) override { ++polls; }
        juce::Array<std::pair<int, bool>> clicks;
        int polls = 0;
    } recorder;

    ToggleButtonList list ({ "One", "Two", "Three" }, &recorder);
    // The list has already set its own height from the number of buttons, so only the width is
    // given here.
    list.setSize (200, list.getHeight());

    EXPECT_EQ (list.getHeight(), 3 * 28);
    // The third toggle starts at 2 * 28 = 56 and is 26 high. It ends at 82, two pixels above the
    // list's bottom edge at 84.
    EXPECT_EQ (list.getButton (2)->getBounds(), juce::Rectangle<int> (0, 56, 200, 26));
    EXPECT_EQ (list.getHeight() - list.getButton (2)->getBottom(), 2);
    // Polling has to be switched on by the owner; a list by itself doesn't run the timer.
    EXPECT_FALSE (list.isTimerRunning());

    list.getButton (1)->triggerClick();
    test::dispatchWaitingMessages();
    ASSERT_EQ (recorder.clicks.size(), 1);
    // The toggle has changed by the time the listener is called, so the value reported is the new
    // one.
    EXPECT_EQ (recorder.clicks[0], std::make_pair (1, true));

    list.setValue (0, true);
    // With three toggles there is no index 7, and the call has to be ignored.
    list.setValue (7, true);
    EXPECT_TRUE (list.getButton (0)->getToggleState());
    EXPECT_EQ (recorder.clicks.size(), 1);   // no notification

    // Called directly, so the test needn't wait for a timer that isn't running.
    list.timerCallback();
    EXPECT_EQ (recorder.polls, 1);
}

TEST_F (SettingsPanels, MidiSourcesFollowTheInputsAtTheNextPoll)
{
    // Set before the panel is loaded, because it takes the toggles' first states from the enabled
    // inputs. The id is the device's name after "id-", so this switches on the second input only.
    h.midi->enabled = { "id-Test Pads" };

    FloatingTile root (mc(), nullptr);
    root.setSize (300, 200);
    ASSERT_TRUE (root.loadFromJSON (R"({"Type": "MidiSources"})"));
    auto* panel = dynamic_cast<MidiSourcePanel*> (root.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    auto& list = panel->getList();

    EXPECT_EQ (list.getNumButtons(), 2);
    EXPECT_EQ (list.getButton (0)->getButtonText(), "Test Keys");
    EXPECT_FALSE (list.getButton (0)->getToggleState());
    EXPECT_TRUE (list.getButton (1)->getToggleState());
    EXPECT_TRUE (list.isTimerRunning());
    EXPECT_EQ (list.getTimerInterval(), MidiSourcePanel::pollIntervalMs);

    list.getButton (0)->triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_TRUE (h.midi->enabled.contains ("id-Test Keys"));

    // a device plugged in: its toggle at the next poll
    h.midi->names.add ("Test Drums");
    // Polls by hand. The number of inputs went from two to three, which makes the panel rebuild
    // its list.
    list.timerCallback();
    ASSERT_EQ (list.getNumButtons(), 3);
    EXPECT_EQ (list.getButton (2)->getButtonText(), "Test Drums");
    // The rebuilt toggles take their states from the inputs again, so the first one is on because
    // of the click above.
    EXPECT_TRUE (list.getButton (0)->getToggleState());

    // one replaced by another: the same count, no rebuild
    auto* before = list.getButton (2);
    h.midi->names.set (2, "Test Pedal");
    list.timerCallback();
    // Only the addresses are compared, since the earlier button would be gone if the list had been
    // rebuilt.
    EXPECT_EQ (list.getButton (2), before);

    // a toggle whose device is gone does nothing
    h.midi->names.removeRange (1, 2);
    // Only the first input is left, but the list hasn't polled since and still has three toggles.
    // The click on the third must not reach any input, which the count of switches shows.
    const int switches = h.midi->numSwitches;
    list.getButton (2)->triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_EQ (h.midi->numSwitches, switches);
}

TEST_F (SettingsPanels, ChannelListSetsTheChainsFilter)
{
    auto* synth = new test::ConstantSynth (h.processor.get(), "Voices", 8);
    h.processor->getChain().getHandler()->add (synth, nullptr);
    synth->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    // The first input is the one the notes below are sent through; while it is off they wouldn't
    // arrive.
    h.processor->setMidiInputEnabled (0, true);
    auto& device = *h.deviceManager.device();

    // Plays one note on the channel and gives the peak over eight blocks. The note is then
    // released and eight more blocks are rendered, so that its sound doesn't run into the next
    // channel's measurement.
    const auto level = [&] (int channel)
    {
        h.midi->send ("Test Keys", juce::MidiMessage::noteOn (channel, 64, (juce::uint8) 100), h.player);
        const auto peak = device.render (8);
        h.midi->send ("Test Keys", juce::MidiMessage::noteOff (channel, 64), h.player);
        device.render (8);
        return peak;
    };

    auto& chain = h.processor->getChain();
    FloatingTile root (mc(), nullptr);
    root.setSize (300, 600);

    // Loads a new panel, which reads its toggles from the chain's flags as they are now. The flags
    // must therefore be set before the call.
    const auto load = [&]
    {
        EXPECT_TRUE (root.loadFromJSON (R"({"Type": "MidiChannelList"})"));
        return dynamic_cast<MidiChannelPanel*> (root.getCurrentFloatingPanel());
    };

    // the toggles show the chain's flags, each on its own
    chain.setActiveChannels (1 | (1 << 3) | (1 << 5));
    // Bit 0 is the flag for all channels and bit k the one for channel k, so 1 + 8 + 32 = 41 turns
    // on toggles 0, 3 and 5. The flag for all channels must not make the other toggles look
    // switched on.
    auto* panel = load();
    ASSERT_NE (panel, nullptr);
    ASSERT_EQ (panel->getList().getNumButtons(), 17);
    EXPECT_EQ (panel->getList().getButton (0)->getButtonText(), "All Channels");
    EXPECT_EQ (panel->getList().getButton (16)->getButtonText(), "Channel 16");

    for (int i = 0; i < 17; ++i)
        EXPECT_EQ (panel->getList().getButton (i)->getToggleState(), i == 0 || i == 3 || i == 5) << i;

    // every flag on; "All Channels" off keeps them, "Channel 3" off then silences channel 3 only
    chain.setActiveChannels (0x1ffff);
    // 0x1ffff has the lowest 17 bits set, the flag for all channels and the 16 single ones.
    panel = load();
    ASSERT_NE (panel, nullptr);
    auto& list = panel->getList();

    list.getButton (0)->triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_FALSE (chain.areAllChannelsEnabled());

    for (int k = 1; k <= 16; ++k)
        EXPECT_TRUE (chain.getChannelFlag (k)) << k;

    list.getButton (3)->triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_FALSE (chain.getChannelFlag (3));

    // Each channel is played, so this checks the filter by what can be heard and not by its flags.
    // The blocked channel must be exactly silent.
    for (int channel = 1; channel <= 16; ++channel)
    {
        if (channel == 3)
            EXPECT_EQ (level (channel), 0.0f);
        else
            EXPECT_GT (level (channel), 0.5f) << channel;
    }

    // "All Channels" on lets it through again
    list.getButton (0)->triggerClick();
    test::dispatchWaitingMessages();
    // The toggle of channel 3 is still off, so it is the flag for all channels that lets the note
    // through.
    EXPECT_GT (level (3), 0.5f);
}

TEST_F (SettingsPanels, ChannelTogglesWhileTheAudioThreadFilters)
{
    auto* synth = new test::ConstantSynth (h.processor.get(), "Voices", 8);
    h.processor->getChain().getHandler()->add (synth, nullptr);
    h.processor->setMidiInputEnabled (0, true);
    // The reference is taken once, before the thread starts. It stays good because nothing in this
    // test changes the device.
    auto& device = *h.deviceManager.device();

    FloatingTile root (mc(), nullptr);
    root.setSize (300, 600);
    ASSERT_TRUE (root.loadFromJSON (R"({"Type": "MidiChannelList"})"));
    auto* panel = dynamic_cast<MidiChannelPanel*> (root.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    auto& list = panel->getList();

    // the device's thread renders notes of every channel while the toggles
    // change the flags it reads; the race checker sees every flag access
    std::atomic<int> blocks { 0 };
    std::atomic<bool> stop { false };

    // All fatal assertions come before this point, because returning from the test with the thread
    // still joinable would end the program.
    std::thread audio ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            // Goes through channels 1 to 16 and starts over: round 15 plays channel 16 and round
            // 16 channel 1 again.
            const int channel = 1 + i % 16;
            h.midi->send ("Test Keys", juce::MidiMessage::noteOn (channel, 64, (juce::uint8) 100), h.player);
            device.render (1);
            h.midi->send ("Test Keys", juce::MidiMessage::noteOff (channel, 64), h.player);
            device.render (1);
            // Counts whole rounds of two rendered blocks, and only after both are done.
            ++blocks;
        }
    });

    // a count of rendered blocks between the clicks, not a time
    for (int click = 0; click < 40; ++click)
    {
        // Read before the click, so the wait below ends only when a round has finished after this
        // point. This keeps the clicks spread among the rendering however fast either thread runs.
        const int seen = blocks.load();
        // 40 clicks are two passes over the 17 toggles and six more, so each one is switched both
        // off and on while notes are being filtered.
        list.getButton (click % 17)->triggerClick();
        test::dispatchWaitingMessages();

        while (blocks.load() == seen)
            std::this_thread::yield();
    }

    stop = true;
    // The thread uses the device, the MIDI inputs and the local counters, so it has to finish
    // before any of them go.
    audio.join();
    // Each of the 40 clicks waited for the count to rise by at least one.
    EXPECT_GE (blocks.load(), 40);
}

} // namespace orva
