// The settings window on an X display of its own: its tabs and sections, its
// rows, the check of each edit, undo, Cancel (which takes back what reached
// the device too) and Save; and the window opened over an editor smaller than
// itself, in a window of its own, closed with real keys (xdotool).

#include <gtest/gtest.h>

#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "engine/files/FileHandler.h"
#include "frontend/ProcessorFactory.h"
#include "frontend/settings/SettingWindows.h"
#include "frontend/settings/SettingsRows.h"
#include "interface/markdown/MarkdownHelpButton.h"
#include "engine/core/services/MessageWindow.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/frontend/SettingsFixtures.h"
#include "tests/interface/widgets/DesktopMouse.h"

using namespace orva;
using namespace orva::OrvaSettings::Ids;
namespace Settings = orva::OrvaSettings;

namespace {

using test::str;

/** Answers the yes/no questions with a given answer and keeps them. */
struct Questions
{
    // The presenter captures this, so the object must stay where it is for as long as it is
    // installed. The tests make it as a local in a block of its own, which limits the answer to
    // the edits inside that block.
    explicit Questions (bool a) : answer (a)
    {
        setYesNoWindowPresenter ([this] (const juce::String& title, const juce::String& message, int icon)
        {
            titles.add (title);
            texts.add (message);
            icons.add (icon);
            return answer;
        });
    }

    // Puts an empty presenter back before the arrays go; a question asked after that would
    // otherwise write into a destroyed object.
    ~Questions() { setYesNoWindowPresenter ({}); }

    // true stands for OK, which loads the default value; false stands for Cancel, which leaves the
    // typed value in the tree.
    bool answer;
    // The three arrays grow together, one entry per question, so the same index in each belongs to
    // the same question.
    juce::StringArray titles, texts;
    juce::Array<int> icons;
};

// A ValueTree refers to shared data, so an edit through the returned tree reaches the window and
// the engine. An id looked up under the wrong category gives an invalid tree, so the category has
// to match the setting.
juce::ValueTree settingTree (Settings::Data& d, const juce::Identifier& category, const juce::Identifier& id)
{
    return d.getSettingsTree().getChildWithName (category).getChildWithName (id);
}

/** The row of a setting, by its label. */
template <class RowType = juce::PropertyComponent>
RowType* findRow (SettingWindows& w, const juce::Identifier& id)
{
    // Searches depth first and stops at the first match. It is a std::function because a lambda
    // can't call itself by name.
    std::function<juce::Component* (juce::Component&)> find = [&] (juce::Component& c) -> juce::Component*
    {
        // A row carries the display name of its setting and not the id, for example "Global Sample
        // Path" for GlobalSamplePath, so the id is translated before the comparison.
        if (auto* p = dynamic_cast<juce::PropertyComponent*> (&c); p != nullptr && p->getName() == Settings::getDisplayName (id))
            return p;

        for (auto* child : c.getChildren())
            if (auto* found = find (*child))
                return found;

        return nullptr;
    };

    // The result is null when there is no such row and also when the row is of another kind. The
    // tests use this to check which kind of row a setting got.
    return dynamic_cast<RowType*> (find (w.getContent()));
}

// Every test starts with a fresh data folder and an engine with two audio devices. The
// constructor's body runs after the members are made, so the folder is in place before the holder
// reads any settings.
class SettingWindow : public ::testing::Test
{
protected:
    SettingWindow()
    {
        auto a = test::device ("Test A");
        auto b = test::device ("Test B");
        // Sizes of its own for the second device, so a test can pick a buffer size that belongs to
        // it after switching.
        b.sizes = { 128, 256, 512 };
        holder = std::make_unique<test::SettingsHolder> (juce::Array<test::DeviceSpec> { a, b });
    }

    /** Opened on the heap: Save and Cancel delete it. */
    SettingWindows* open()
    {
        // The raw pointer handed back is good until Save or Cancel has been dispatched. After that
        // a test may ask only the SafePointer, which turns null when the window is deleted.
        window = new SettingWindows (holder->settings());
        return window.getComponent();
    }

    // Needs a holder: a test that resets it must make a new one before it calls this again.
    Settings::Data& data() { return holder->settings(); }

    // Declared first and so destroyed last: the folder outlives the holder, whose engine may still
    // use files in it while it shuts down.
    test::ScopedAppDataFolder appData { "setting_window" };
    test::MessageCounter messages;
    std::unique_ptr<test::SettingsHolder> holder;
    // Watches the window without owning it, so each test that opens one also has to close it.
    juce::Component::SafePointer<SettingWindows> window;
};

} // namespace

//==============================================================================
TEST_F (SettingWindow, OpensOnAllWithThreeSectionsAndSwitchesTabs)
{
    auto* w = open();

    EXPECT_EQ (w->getWidth(), 800);
    EXPECT_EQ (w->getHeight(), 650);
    EXPECT_TRUE (w->allTab.getToggleState());
    const juce::StringArray all { "Other Settings", "Audio Settings", "Midi Settings" };
    EXPECT_EQ (w->getContent().properties.getSectionNames(), all);

    // the rows' kinds
    EXPECT_NE (findRow<FileNameValuePropertyComponent> (*w, GlobalSamplePath), nullptr);
    EXPECT_NE (findRow<juce::BooleanPropertyComponent> (*w, EnableAutosave), nullptr);
    EXPECT_NE (findRow<juce::TextPropertyComponent> (*w, AutosaveInterval), nullptr);
    EXPECT_NE (findRow<juce::ChoicePropertyComponent> (*w, BufferSize), nullptr);
    EXPECT_NE (findRow<ToggleButtonListPropertyComponent> (*w, MidiInput), nullptr);

    // The synchronous notification rebuilds the sections before the call returns, so they can be
    // read on the next lines without running the message loop. All and Audio & Midi share a radio
    // group, which is why one switches the other off.
    w->audioMidiTab.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FALSE (w->allTab.getToggleState());
    EXPECT_EQ (w->getContent().properties.getSectionNames(), juce::StringArray ({ "Audio Settings", "Midi Settings" }));

    // Documentation is in no group: Audio & Midi stays on, no section has a tree
    w->documentationTab.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (w->audioMidiTab.getToggleState());
    EXPECT_TRUE (w->getContent().properties.getSectionNames().isEmpty());

    w->developmentTab.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (w->getContent().properties.getSectionNames(), juce::StringArray ({ "Other Settings" }));
    w->projectTab.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (w->getContent().properties.getSectionNames().isEmpty());

    // typing in the search field rebuilds the same rows
    w->allTab.setToggleState (true, juce::sendNotificationSync);
    // The text editor posts its change as a message, so the rebuild happens in the dispatch that
    // follows and not in setText.
    w->filterEditor.setText ("buffer", true);
    test::dispatchWaitingMessages();
    // "buffer" doesn't occur in this row's name, and yet the row is still there: the search text
    // hides nothing.
    EXPECT_NE (findRow (*w, EnableAutosave), nullptr);
    EXPECT_EQ (w->getContent().properties.getSectionNames(), all);

    // a choice without options at the moment becomes a text row
    holder->deviceManager.closeAudioDevice();
    // Called by hand to rebuild the rows now. Without an open device there are no output pairs to
    // choose from, so Output can't be a choice row.
    w->changeListenerCallback (nullptr);
    EXPECT_NE (findRow<juce::TextPropertyComponent> (*w, Output), nullptr);

    // triggerClick only posts the click. The window is deleted while the messages are dispatched,
    // so a check before that would still find it.
    w->cancelButton.triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_EQ (window.getComponent(), nullptr);
}

// Both answers to a refused interval, one after the other on the same window. The saver's timer
// shows what reached the engine, the settings tree what the row holds.
TEST_F (SettingWindow, ARefusedEditAsksAndOkLoadsTheDefault)
{
    auto& saver = holder->processor->getAutoSaver();
    auto* w = open();
    // A Value on the tree's property, with the window's undo manager, stands in for typing into
    // the row: assigning to it is an undoable edit which the window hears at once.
    auto value = settingTree (data(), OtherSettings, AutosaveInterval).getPropertyAsValue ("value", &w->getUndoManager());
    // Taken before the first edit, as the refused value must leave the timer exactly as it was.
    const int intervalBefore = saver.getTimerInterval();

    {
        Questions cancel (false);
        // 45 lies outside 1 to 30. The question is asked and answered inside this assignment, so
        // its title can be checked on the next line.
        value = 45;
        ASSERT_EQ (cancel.titles, juce::StringArray ({ "Wrong input" }));
        EXPECT_EQ (cancel.texts[0], "The autosave interval must be between 1 and 30 minutes\nPress OK to load the default value.");
        EXPECT_EQ (cancel.icons[0], 2);
        EXPECT_EQ ((int) data().getSetting (AutosaveInterval), 45);   // kept ...
        EXPECT_EQ (saver.getTimerInterval(), intervalBefore);         // ... and not applied
    }

    {
        Questions ok (true);
        // A different wrong value is needed here: the tree still holds 45, and setting a property
        // to the value it already has sends no change, so no question would come.
        value = 46;
        EXPECT_EQ (ok.titles.size(), 1);
        EXPECT_EQ ((int) data().getSetting (AutosaveInterval), 5);
        // The setting is in minutes and the timer in milliseconds: the default of 5 becomes
        // 300000.
        EXPECT_EQ (saver.getTimerInterval(), 5 * 60000);
    }

    // an accepted edit goes to the engine at once
    value = 12;
    EXPECT_EQ (saver.getTimerInterval(), 12 * 60000);

    // Nothing is checked after this; the click closes the window, which no one else would delete.
    w->saveButton.triggerClick();
    test::dispatchWaitingMessages();
}

// The question answers later, as a box on the screen does: an answer to a
// value typed over meanwhile changes nothing; one to the value still there
// loads the default.
TEST_F (SettingWindow, ARefusedEditsAnswerThatComesLaterMeetsTheValueStillThere)
{
    // Each question leaves its answer function here in place of an answer, so the test decides
    // when, and in which order, the answers arrive.
    std::vector<std::function<void (bool)>> open;
    MessageBoxes boxes;
    boxes.yesNo = [&open] (const juce::String&, const juce::String&, int, std::function<void (bool)> answered) { open.push_back (answered); };
    // The lambda refers to the local vector, so the boxes have to be reset before the test ends,
    // which its last line does.
    setMessageBoxes (boxes);

    auto& saver = holder->processor->getAutoSaver();
    // The local vector hides the fixture's method of the same name, hence this->.
    auto* w = this->open();
    auto value = settingTree (data(), OtherSettings, AutosaveInterval).getPropertyAsValue ("value", &w->getUndoManager());

    value = 45;
    // Asked but not answered: 45 is in the tree and the question about it is still pending.
    ASSERT_EQ (open.size(), 1u);
    // 12 is in range, so it is applied without a second question; the list still has one entry.
    value = 12;
    EXPECT_EQ (saver.getTimerInterval(), 12 * 60000);
    // OK to the question about 45, while the tree holds 12. Loading the default now would
    // overwrite a good value with 5.
    open[0] (true);
    EXPECT_EQ ((int) data().getSetting (AutosaveInterval), 12) << "typed over: the answer is to an old value";

    value = 50;
    ASSERT_EQ (open.size(), 2u);
    // This time nothing was typed in between: the tree still holds 50, the value asked about, so
    // OK replaces it with 5.
    open[1] (true);
    EXPECT_EQ ((int) data().getSetting (AutosaveInterval), 5);
    EXPECT_EQ (saver.getTimerInterval(), 5 * 60000);

    // an answer after the window went reaches nothing
    value = 60;
    ASSERT_EQ (open.size(), 3u);
    // The window goes while the question about 60 is open, so its answer function outlives it.
    w->cancelButton.triggerClick();
    test::dispatchWaitingMessages();
    ASSERT_EQ (window.getComponent(), nullptr);
    // There is no expectation after this call: getting past it without touching the deleted window
    // is the check.
    open[2] (true);
    setMessageBoxes ({});
}

// Save writes the value in use, never one that was refused and kept; a file
// that can't be written is named in the window, which stays open.
TEST_F (SettingWindow, SaveNeverWritesARefusedValueAndAFailedWriteKeepsTheWindowOpen)
{
    auto& saver = holder->processor->getAutoSaver();
    auto* w = open();
    auto value = settingTree (data(), OtherSettings, AutosaveInterval).getPropertyAsValue ("value", &w->getUndoManager());
    // Accepted, so 12 becomes the value in use, the one Save has to write later.
    value = 12;

    {
        Questions cancel (false);
        // Refused and kept: from here the tree says 45 while the engine runs at 12. Save has to
        // tell the two apart.
        value = 45;
        ASSERT_EQ (cancel.titles, juce::StringArray ({ "Wrong input" }));
    }

    // The file can't be written: a folder stands where it goes.
    const auto file = Settings::Data::getSettingsFile (OtherSettings);
    ASSERT_TRUE (file.createDirectory());
    w->saveButton.triggerClick();
    test::dispatchWaitingMessages();
    // An ASSERT and not an EXPECT, because w is used again below and would dangle if the window
    // had closed.
    ASSERT_NE (window.getComponent(), nullptr) << "the window stays";
    // The message has to name the file, so the user can tell which one failed.
    EXPECT_TRUE (w->getSaveProblem().contains ("OtherSettings.xml")) << w->getSaveProblem();
    EXPECT_TRUE (file.isDirectory());

    // With the folder gone the path is free, and a second click on the same window must succeed: a
    // failed write doesn't end its life or block the next try.
    ASSERT_TRUE (file.deleteRecursively());
    w->saveButton.triggerClick();
    test::dispatchWaitingMessages();
    ASSERT_EQ (window.getComponent(), nullptr);

    // parseXML gives null for a missing or unreadable file, so this is checked before the children
    // are read. Each setting is a child element with its value in an attribute.
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("AutosaveInterval")->getStringAttribute ("value"), "12");
    EXPECT_EQ ((int) data().getSetting (AutosaveInterval), 12) << "the row shows the value in use again";
    EXPECT_EQ (saver.getTimerInterval(), 12 * 60000);
}

// Undo has to work on the engine as well as on the rows, so every step is checked at the saver's
// timer.
TEST_F (SettingWindow, UndoTakesBackTheLastEditInTheEngineToo)
{
    auto& saver = holder->processor->getAutoSaver();
    auto* w = open();
    // Both Values use the same undo manager, so edits of different rows form one history and are
    // taken back in reverse order.
    auto interval = settingTree (data(), OtherSettings, AutosaveInterval).getPropertyAsValue ("value", &w->getUndoManager());
    auto enabled = settingTree (data(), OtherSettings, EnableAutosave).getPropertyAsValue ("value", &w->getUndoManager());

    // Three edits make three undo steps, even the two on the same row: the first click takes back
    // the switch and leaves 7, the second goes from 7 to 12 and not straight to the value before
    // both.
    interval = 12;
    interval = 7;
    enabled = false;
    EXPECT_FALSE (saver.isTimerRunning());

    w->undoButton.triggerClick();
    test::dispatchWaitingMessages();
    // Switching autosave back on restarts the timer, which picks up the interval in the tree: 7
    // minutes, or 420000 ms.
    EXPECT_TRUE (saver.isTimerRunning());
    EXPECT_EQ (saver.getTimerInterval(), 7 * 60000);

    w->undoButton.triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_EQ ((int) data().getSetting (AutosaveInterval), 12);
    EXPECT_EQ (saver.getTimerInterval(), 12 * 60000);

    w->cancelButton.triggerClick();
    test::dispatchWaitingMessages();
}

// Edits one setting of each kind (device, buffer size, autosave, MIDI input), checks that each
// took effect, and then that Cancel takes back all of them in the engine as well as in the tree.
TEST_F (SettingWindow, CancelRestoresEveryValueAndTheDevice)
{
    auto& saver = holder->processor->getAutoSaver();
    // Started by hand so the timer is known to run before the edits; otherwise the later check
    // that the edit stopped it would prove nothing.
    saver.startTimer (5 * 60000);
    ASSERT_NE (holder->deviceManager.device(), nullptr);
    ASSERT_EQ (holder->deviceManager.device()->getName(), "Test A");
    // Read before the window opens: Cancel has to bring back this very text.
    const auto storedDevice = str (holder->stored (AudioSettings, Device));

    auto* w = open();
    auto& undo = w->getUndoManager();
    settingTree (data(), AudioSettings, Device).getPropertyAsValue ("value", &undo) = "Test B";
    // The rows follow a new device through a message. It has to be handled before the next edit,
    // so the buffer size is set on rows that already describe Test B.
    test::dispatchWaitingMessages();
    // One of the sizes the fixture gave Test B.
    settingTree (data(), AudioSettings, BufferSize).getPropertyAsValue ("value", &undo) = "256";
    settingTree (data(), OtherSettings, EnableAutosave).getPropertyAsValue ("value", &undo) = false;
    // The setting is a bit mask over the inputs: 2 is bit 1, the second input, which the driver
    // knows by its identifier "id-Test Pads".
    settingTree (data(), MidiSettings, MidiInput).getPropertyAsValue ("value", &undo) = (juce::int64) 2;

    ASSERT_NE (holder->deviceManager.device(), nullptr);
    EXPECT_EQ (holder->deviceManager.device()->getName(), "Test B");
    EXPECT_EQ (holder->deviceManager.device()->blockSize, 256);
    EXPECT_FALSE (saver.isTimerRunning());
    EXPECT_EQ (holder->midi->enabled, juce::StringArray ({ "id-Test Pads" }));

    w->cancelButton.triggerClick();
    test::dispatchWaitingMessages();
    ASSERT_EQ (window.getComponent(), nullptr);

    ASSERT_NE (holder->deviceManager.device(), nullptr);
    EXPECT_EQ (holder->deviceManager.device()->getName(), "Test A");
    EXPECT_EQ (str (holder->stored (AudioSettings, Device)), storedDevice);
    EXPECT_TRUE (saver.isTimerRunning());
    EXPECT_TRUE ((bool) data().getSetting (EnableAutosave));
    // No input was enabled before the window opened, so going back means an empty list.
    EXPECT_TRUE (holder->midi->enabled.isEmpty());
    // Cancel leaves no trace on disk either: the file didn't exist before and Cancel must not
    // create it.
    EXPECT_FALSE (Settings::Data::getSettingsFile (OtherSettings).exists());
}

TEST_F (SettingWindow, SaveWritesTheOtherSettingsAndKeepsTheEdits)
{
    auto* w = open();
    auto& undo = w->getUndoManager();
    settingTree (data(), OtherSettings, EnableAutosave).getPropertyAsValue ("value", &undo) = false;
    settingTree (data(), OtherSettings, AutosaveInterval).getPropertyAsValue ("value", &undo) = 12;

    w->saveButton.triggerClick();
    test::dispatchWaitingMessages();
    ASSERT_EQ (window.getComponent(), nullptr);

    EXPECT_FALSE ((bool) data().getSetting (EnableAutosave));
    const auto xml = juce::parseXML (Settings::Data::getSettingsFile (OtherSettings));
    ASSERT_NE (xml, nullptr);
    // A false switch is written as "0", the text the next start reads back.
    EXPECT_EQ (xml->getChildByName ("EnableAutosave")->getStringAttribute ("value"), "0");
    EXPECT_EQ (xml->getChildByName ("AutosaveInterval")->getStringAttribute ("value"), "12");
    EXPECT_FALSE (getDeviceSettingsFile().exists());   // the driver writes that one, at shutdown

    // the next start: the saver stays stopped; switched on, it runs every 12 minutes
    holder = nullptr;
    // The old holder is dropped on the line above first. Assigning the new one directly would
    // build it while the old engine is still alive.
    holder = std::make_unique<test::SettingsHolder> (juce::Array<test::DeviceSpec> { test::device ("Test A") });
    auto& saver = holder->processor->getAutoSaver();
    // Hands the stored value to the engine without changing it. Setting the tree to the value it
    // already has would notify no one.
    data().onSettingChanged (EnableAutosave, data().getSetting (EnableAutosave));
    EXPECT_FALSE (saver.isTimerRunning());
    // Only the switch is changed here, so the 12 minutes can come from nowhere but the file saved
    // above.
    holder->change (OtherSettings, EnableAutosave, true);
    EXPECT_EQ (saver.getTimerInterval(), 12 * 60000);
}

// The two row types on their own, without a window: each is bound to a juce::Value, and the test
// changes either side and looks at the other.
TEST_F (SettingWindow, FolderAndToggleListRows)
{
    const auto folder = appData.getFolder().getChildFile ("samples");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = appData.getFolder().getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));

    juce::Value path ("");
    FileNameValuePropertyComponent row ("Global Sample Path", {}, path);
    auto& editor = row.component.editor;
    EXPECT_EQ (editor.getTextToShowWhenEmpty(), "No folder selected");

    // What is typed into the row and what the bound Value must hold afterwards.
    struct Case { juce::String typed; juce::String stored; };
    // The order counts, as the Value isn't reset between the cases. The missing folder comes after
    // the real one and leaves that one's path stored, while the empty text at the end clears it.
    const Case cases[] = {
        { "relative/samples", "" },
        { file.getFullPathName(), "" },
        { folder.getFullPathName(), folder.getFullPathName() },
        { folder.getChildFile ("missing").getFullPathName(), folder.getFullPathName() },
        { "", "" },
    };

    for (const auto& c : cases)
    {
        // Like a user's typing, this posts a change message, so the Value is written during the
        // dispatch below.
        editor.setText (c.typed, true);
        test::dispatchWaitingMessages();
        EXPECT_EQ (path.toString(), c.stored) << c.typed;
    }

    // The other direction: the Value changes from outside, and refresh shows it without waiting
    // for the message a Value sends its listeners.
    path = folder.getFullPathName();
    row.refresh();
    EXPECT_EQ (editor.getText(), folder.getFullPathName());

    // 5 is binary 101: bits 0 and 2 are set, so "One" and "Three" start ticked.
    juce::Value mask ((juce::int64) 5);
    ToggleButtonListPropertyComponent list ("Midi Input", mask, { "One", "Two", "Three", "Four" });
    auto& buttons = list.getList();
    ASSERT_EQ (buttons.getNumButtons(), 4);
    // Each button takes 28 pixels, so the list is 112 high and the last button ends at 110, two
    // pixels above the bottom.
    EXPECT_EQ (buttons.getHeight(), 4 * 28);
    EXPECT_EQ (buttons.getButton (3)->getBottom(), buttons.getHeight() - 2);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (buttons.getButton (i)->getToggleState(), i == 0 || i == 2) << i;

    buttons.getButton (1)->setToggleState (true, juce::sendNotificationSync);
    // Ticking the second button adds bit 1 and leaves the others alone: 5 + 2 = 7.
    EXPECT_EQ ((juce::int64) mask.getValue(), 7);

    mask = (juce::int64) 8;
    // A Value tells its listeners by message, so the buttons follow the new mask only after this.
    // 8 has just bit 3 set: the fourth is ticked and the earlier ones go off.
    test::dispatchWaitingMessages();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (buttons.getButton (i)->getToggleState(), i == 3) << i;

    buttons.getButton (3)->setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ ((juce::int64) mask.getValue(), 0);
}

// A tick goes through the row to the driver, and a second window has to show it. Cancel in that
// second window must not take back what the first one saved.
TEST_F (SettingWindow, TickingAMidiInputEnablesItAndANewWindowShowsItTicked)
{
    auto* w = open();
    auto* row = findRow<ToggleButtonListPropertyComponent> (*w, MidiInput);
    ASSERT_NE (row, nullptr);
    // The driver offers "Test Keys" and "Test Pads" in this order, so button 1 and bit 1 belong to
    // the pads.
    ASSERT_EQ (row->getList().getNumButtons(), 2);
    EXPECT_EQ (row->getList().getButton (1)->getButtonText(), "Test Pads");

    row->getList().getButton (1)->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (holder->midi->enabled, juce::StringArray ({ "id-Test Pads" }));

    w->saveButton.triggerClick();
    test::dispatchWaitingMessages();
    ASSERT_EQ (window.getComponent(), nullptr);

    auto* again = open();
    auto* shown = findRow<ToggleButtonListPropertyComponent> (*again, MidiInput);
    ASSERT_NE (shown, nullptr);
    EXPECT_FALSE (shown->getList().getButton (0)->getToggleState());
    EXPECT_TRUE (shown->getList().getButton (1)->getToggleState());

    again->cancelButton.triggerClick();
    test::dispatchWaitingMessages();
    // Cancel goes back to the state in which this window opened, which already included the pads.
    EXPECT_EQ (holder->midi->enabled, juce::StringArray ({ "id-Test Pads" }));   // nothing was changed this time
}

//==============================================================================
// Over the piano's editor, which is smaller than the window: in a window of
// its own, centred over the editor and modal to it, closed with keys.

TEST_F (SettingWindow, OverASmallEditorItOpensInAWindowOfItsOwn)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    test::makeWindowManagerAtoms();
    // This test runs a whole processor with its own settings, so the fixture's engine goes first.
    // From here data() must not be called, as there is no holder behind it.
    holder = nullptr;

    // the piano with its samples (no overlay over the interface): 900 x 300
    juce::File samples;
    const auto dataFolder = FrontendHandler::getAppDataDirectory();
    ASSERT_TRUE (test::ScopedAppDataFolder::linkMonoliths (juce::File (OV_INSTRUMENT_SAMPLES), dataFolder, samples));
    ASSERT_TRUE (dataFolder.getChildFile ("LinkWindows").replaceWithText (samples.getFullPathName(), false, false, "\r\n"));
    std::unique_ptr<FrontendProcessor> processor (createProcessorFromEmbeddedData());
    test::dispatchWaitingMessages();
    std::unique_ptr<juce::AudioProcessorEditor> editor (static_cast<juce::AudioProcessor&> (*processor).createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto shown = std::make_unique<test::OnDesktop> (*editor, juce::Point<int> { 100, 100 });
    // Guards the case under test: the settings window is 650 high, and in an editor of that height
    // or more it would simply fit.
    ASSERT_LT (editor->getHeight(), 650);

    // the gear in the interface's header opens the settings popup, whose last
    // row opens it (the script's call reaches the message thread later)
    SettingWindows* settings = nullptr;
    // xdotool takes the native window id as a decimal number. With it, the click positions below
    // count from the editor's top left corner and don't depend on where the editor stands on the
    // screen.
    const auto editorId = juce::String ((juce::int64) (juce::pointer_sized_int) editor->getPeer()->getNativeHandle());

    // The whole sequence of clicks is repeated until a settings window turns up or the time is
    // over, as real clicks may arrive before the interface is ready for them.
    test::pumpUntil ([&]
    {
        test::xdotool ({ "mousemove", "--window", editorId, "814", "22", "click", "1" });
        // The popup has to be open before its row can be clicked.
        test::pump (300);
        test::xdotool ({ "mousemove", "--window", editorId, "618", "286", "click", "1" });
        test::pump (300);

        // The window isn't a child of the editor, so it is looked for among the desktop's
        // top-level components.
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* s = dynamic_cast<SettingWindows*> (juce::Desktop::getInstance().getComponent (i)))
                settings = s;

        return settings != nullptr;
    }, 20000);

    ASSERT_NE (settings, nullptr);
    // Return and Escape delete the window, so from here this pointer tells whether it is still
    // open.
    juce::Component::SafePointer<SettingWindows> safe (settings);
    // No parent, and on the desktop: a native window of its own, which the editor's bounds can't
    // clip.
    EXPECT_EQ (settings->getParentComponent(), nullptr);
    EXPECT_TRUE (settings->isOnDesktop());
    EXPECT_TRUE (settings->isCurrentlyModal());
    EXPECT_EQ (settings->getScreenBounds().getCentre(), editor->getScreenBounds().getCentre());
    EXPECT_EQ (settings->getName(), "Settings");
    // this engine has no device manager: the device categories stay empty
    EXPECT_EQ (settings->getContent().properties.getSectionNames(), juce::StringArray ({ "Other Settings" }));

    // the editor takes no clicks while it is open
    EXPECT_TRUE (editor->isCurrentlyBlockedByAnotherModalComponent());

    // Uses the settings object of the running processor, the one this window was opened on.
    auto interval = settingTree (*processor->getSettingsObject(), OtherSettings, AutosaveInterval)
                        .getPropertyAsValue ("value", &settings->getUndoManager());
    // Two edits and then one undo: 12 must come back, which shows that the key took back one step
    // and not both.
    interval = 12;
    interval = 7;

    // Key presses go to the window that has the focus, so it has to have it before the first key
    // is sent.
    ASSERT_TRUE (test::focusWindow (*settings, 80));
    // With the focus in the search field, a text editor sees ctrl+z first; the window's undo has
    // to work all the same.
    EXPECT_TRUE (test::pumpUntil ([&] { return settings->filterEditor.hasKeyboardFocus (true); }, 5000));
    ASSERT_TRUE (test::xdotool ({ "key", "ctrl+z" }));
    // The key travels through the X server and arrives some time later, so the test runs the
    // message loop until the value changes.
    ASSERT_TRUE (test::pumpUntil ([&] { return (int) processor->getSettingsObject()->getSetting (AutosaveInterval) == 12; }, 10000));
    EXPECT_EQ (processor->getAutoSaver().getTimerInterval(), 12 * 60000);

    ASSERT_TRUE (test::xdotool ({ "key", "Return" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return safe == nullptr; }, 10000));
    // With the modal window gone, the editor takes clicks again.
    EXPECT_FALSE (editor->isCurrentlyBlockedByAnotherModalComponent());
    // The file shows that Return saved and didn't merely close the window.
    EXPECT_TRUE (Settings::Data::getSettingsFile (OtherSettings).existsAsFile());

    // Escape closes it too, undoing what it changed
    ASSERT_TRUE (processor->showSettingsWindow());
    test::pump (200);

    // The window opened directly by the processor is a new object, so it has to be found again;
    // safe is null at this point.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* s = dynamic_cast<SettingWindows*> (juce::Desktop::getInstance().getComponent (i)))
            safe = s;

    ASSERT_NE (safe.getComponent(), nullptr);
    settingTree (*processor->getSettingsObject(), OtherSettings, AutosaveInterval)
        .getPropertyAsValue ("value", &safe->getUndoManager()) = 20;
    EXPECT_EQ (processor->getAutoSaver().getTimerInterval(), 20 * 60000);

    ASSERT_TRUE (test::focusWindow (*safe, 80));
    test::pump (100);
    ASSERT_TRUE (test::xdotool ({ "key", "Escape" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return safe == nullptr; }, 10000));
    // Back to the 12 saved by Return, the value when this second window opened, and not to the
    // default of 5.
    EXPECT_EQ ((int) processor->getSettingsObject()->getSetting (AutosaveInterval), 12);
    EXPECT_EQ (processor->getAutoSaver().getTimerInterval(), 12 * 60000);

    if (safe != nullptr)
        safe->destroy();

    // The order is fixed: the desktop holder refers to the editor and the editor to the processor,
    // so each goes before what it uses.
    shown = nullptr;
    editor = nullptr;
    processor = nullptr;
}

// Collects the help icons and, separately, the rows that have a help text, and compares the two.
// Then the rows are rebuilt to see that the old icons were deleted with them.
TEST_F (SettingWindow, RowsWithHelpCarryHelpIconsThatGoWithTheRows)
{
    auto* w = open();
    w->setSize (800, 650);

    // Goes through the whole tree of components, as the icons sit beside the rows inside the
    // sections and not at the top.
    std::function<void (juce::Component&, juce::Array<MarkdownHelpButton*>&)> collect =
        [&] (juce::Component& c, juce::Array<MarkdownHelpButton*>& found)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* b = dynamic_cast<MarkdownHelpButton*> (child))
                found.add (b);

            collect (*child, found);
        }
    };

    using Kept = juce::Array<juce::Component::SafePointer<juce::Component>>;

    // Checks every icon now in the window and returns weak pointers to them, so the caller can see
    // later which of them were deleted.
    const auto check = [&] (const juce::Identifier& withHelp) -> Kept
    {
        juce::Array<MarkdownHelpButton*> buttons;
        collect (w->getContent(), buttons);

        int rowsWithHelp = 0;
        std::function<void (juce::Component&)> countRows = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                // The help text is looked up by id, which is the row's name without its spaces:
                // "Global Sample Path" gives "GlobalSamplePath". The search doesn't go into a row,
                // so each counts once.
                if (auto* row = dynamic_cast<juce::PropertyComponent*> (child))
                    rowsWithHelp += Settings::getHelpText (row->getName().removeCharacters (" ")).isNotEmpty() ? 1 : 0;
                else
                    countRows (*child);
            }
        };
        countRows (w->getContent());

        // Without this, a window with neither help texts nor icons would pass, since 0 equals 0.
        EXPECT_GT (rowsWithHelp, 0);
        EXPECT_EQ (buttons.size(), rowsWithHelp);

        for (auto* b : buttons)
        {
            auto* row = dynamic_cast<juce::PropertyComponent*> (b->getAttachedComponent());

            if (row == nullptr)
            {
                // An ASSERT returns without a value and wouldn't compile in a lambda that returns
                // Kept, so the failure is added by hand and the loop goes on.
                ADD_FAILURE() << "a help icon without its row";
                continue;
            }

            EXPECT_EQ (b->getAttachmentType(), MarkdownHelpButton::OverlayLeft);
            // Icon and row are siblings, so their bounds share one coordinate system and can be
            // compared on the next line.
            EXPECT_EQ (b->getParentComponent(), row->getParentComponent());
            EXPECT_EQ (b->getBounds(), MarkdownHelpButton::getBoundsFor (row->getBoundsInParent(), MarkdownHelpButton::OverlayLeft));
            EXPECT_TRUE (b->getRenderer()->getMarkdownCode().startsWith ("### " + row->getName()));
            EXPECT_EQ (b->getRenderer()->getStyleData().fontSize, 15.0f);
        }

        auto* helped = findRow (*w, withHelp);
        EXPECT_NE (helped, nullptr);
        // The counts alone could match with an icon on the wrong row, so the named row is looked
        // up and must have one of its own.
        EXPECT_TRUE (std::any_of (buttons.begin(), buttons.end(), [&] (auto* b) { return b->getAttachedComponent() == helped; }));

        Kept kept;

        for (auto* b : buttons)
            kept.add (b);

        return kept;
    };

    // Fails here, with a clear cause, if the setting the next check relies on has no help text.
    ASSERT_TRUE (Settings::getHelpText (GlobalSamplePath).isNotEmpty());
    auto first = check (GlobalSamplePath);

    // Other rows: the icons of the rows that went went with them.
    w->audioMidiTab.setToggleState (true, juce::sendNotificationSync);
    // Going to another tab and back builds all rows anew. The same settings are shown again, but
    // with new rows and new icons, so every pointer kept from before has to be null.
    w->allTab.setToggleState (true, juce::sendNotificationSync);

    for (auto& b : first)
        EXPECT_EQ (b.getComponent(), nullptr);

    // The rebuilt rows must carry their icons too, checked this time with a row from another
    // section.
    check (MidiInput);

    w->cancelButton.triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_EQ (window.getComponent(), nullptr);
}
