/*
 * Fills a settings form and two lists of MIDI toggles from the engine, sends the user's choices
 * back, and hosts each in a scrolling floating-tile panel. The form reaches the engine by casting
 * the main controller to AudioSettingsConnection: rebuildMenus() reads devices and stored values
 * into the boxes, comboBoxChanged() writes a choice back, and a new driver or device triggers
 * another refill. One row number links boxes, labels, visibility flags and the panel's property
 * keys, so those tables must change together. Both MIDI panels share ToggleButtonList, which
 * reports clicks to its panel. Destructors detach components before releasing the look-and-feels
 * they use.
 */
#include "interface/floating_tiles/panels/SettingsPanels.h"

#include "interface/look/AsyncFileChooser.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "engine/files/FileHandler.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/services/DebugLogger.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "interface/widgets/WidgetHelpers.h"

#include <cmath>

namespace orva {

namespace
{
// The default FolderChooser. It returns at once; the result arrives later through chosen, so
// whatever chosen captures must still be valid then.
void chooseFolderWithDialog (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> chosen)
{
    // Cancelling also calls chosen, with a default File, so the caller gets an answer either way;
    // sampleFolderChosen() drops that value.
    launchAsyncFileChooser (title, start, "*", false, true, chosen, [chosen] { chosen ({}); });
}

// One chooser shared by all settings windows. The function-local static is built on first use, so
// there is no dependency on the initialisation order of other globals.
CustomSettingsWindow::FolderChooser& getSettingsFolderChooser()
{
    static CustomSettingsWindow::FolderChooser chooser = chooseFolderWithDialog;
    return chooser;
}

// Component names of the boxes, in Row order. They differ from the visible labels in
// getRowLabel(): the streaming row, for instance, is named "Hard Disk" here.
const char* const comboNames[CustomSettingsWindow::numComboRows] = {
    "Driver", "Device", "Output", "Buffer Sizes", "Sample Rate", "Global BPM", "Scale Factor", "Hard Disk", "Voice Amount"
};

// The order is fixed by index: buttonClicked(), resized() and getButton() all rely on 0 clearing
// MIDI, 1 choosing the folder and 2 toggling the log.
const char* const buttonTexts[3] = { "Clear MIDI CC", "Change sample folder location", "Toggle Debug Mode" };

// "256 voices" ... "32 voices": the id is the multiplier.
const int voiceIds[4] = { 1, 2, 4, 8 };

juce::Array<juce::var> getDefaultScaleFactors()
{
    return { 0.5, 0.75, 1.0, 1.25, 1.5, 2.0 };
}

// The colours are set on the component itself under the engine's own ids, so a look-and-feel that
// asks the component for them finds these values.
void setEngineColours (juce::Component& c)
{
    c.setColour (EngineColourIds::textButtonFill, juce::Colours::transparentBlack);
    c.setColour (EngineColourIds::backgroundTop, juce::Colour (0x66333333));
    c.setColour (EngineColourIds::backgroundBottom, juce::Colour (0xfb111111));
    c.setColour (EngineColourIds::outline, juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    c.setColour (EngineColourIds::text, juce::Colours::white);
}

/** The leading integer of a text ("256 Samples" gives 256). */
int leadingInteger (const juce::String& text)
{
    // A text without leading digits gives an empty section and so 0, which the callers treat as
    // "no choice". This keeps a problem message shown in a box from being sent as a size or rate.
    return text.initialSectionContainingOnly ("0123456789").getIntValue();
}
} // namespace

// The caller owns the result and must keep it alive while any component uses it. A null result is
// normal: the settings window then falls back to GlobalOrvaLookAndFeel, while the panels leave
// their components as they were.
std::unique_ptr<juce::LookAndFeel> createScriptLookAndFeel (MainController* mc)
{
    if (mc == nullptr)
        return nullptr;

    if (auto* source = dynamic_cast<ScriptLookAndFeelSource*> (mc->getInstalledScriptLookAndFeel()))
        return source->createGlobalLookAndFeel();

    return nullptr;
}

//==============================================================================
void CustomSettingsWindow::setFolderChooser (FolderChooser chooser)
{
    // An empty function can't be called, so nullptr is swapped for the dialog and the stored
    // chooser stays callable.
    getSettingsFolderChooser() = chooser != nullptr ? std::move (chooser) : FolderChooser (chooseFolderWithDialog);
}

const juce::Array<juce::Identifier>& CustomSettingsWindow::getPropertyIds()
{
    // The first twelve ids follow the Row order and the first thirteen follow SpecialPanelIds from
    // Driver on; the panel looks them up by index - Driver. Inserting a key in the middle shifts
    // all later ones.
    static const juce::Array<juce::Identifier> ids {
        "Driver", "Device", "Output", "BufferSize", "SampleRate", "GlobalBPM", "ScaleFactor", "StreamingMode",
        "VoiceAmountMultiplier", "ClearMidiCC", "SampleLocation", "DebugMode", "ScaleFactorList", "UseOpenGL"
    };

    return ids;
}

juce::String CustomSettingsWindow::getRowLabel (int row)
{
    static const char* const labels[numComboRows] = {
        "Driver", "Audio Device", "Output", "Buffer Size", "Sample Rate", "Global BPM", "UI Zoom Factor",
        "Streaming Mode", "Max Voices"
    };

    return juce::isPositiveAndBelow (row, numComboRows) ? juce::String (labels[row]) : juce::String();
}

// Creates the children first, then colours, fills and styles them. With buildMenus true and no
// device open, construction also tries to open the default devices, through rebuildMenus().
CustomSettingsWindow::CustomSettingsWindow (MainController* mainController, bool buildMenus)
    : mc (mainController)
{
    globalLaf = std::make_unique<GlobalOrvaLookAndFeel>();
    font = PopupLookAndFeel::getBoldFont (14.0f);
    scaleFactorList = getDefaultScaleFactors();

    for (auto& v : visible)
        v = true;

    // Adding in row order makes a box's position in the array its row number, which
    // comboBoxChanged() recovers with indexOf().
    for (int i = 0; i < numComboRows; ++i)
    {
        auto* box = boxes.add (new juce::ComboBox (comboNames[i]));
        addAndMakeVisible (box);
        box->addListener (this);
    }

    for (auto* text : buttonTexts)
    {
        auto* b = buttons.add (new juce::TextButton (text));
        b->setName (text);
        addAndMakeVisible (b);
        b->addListener (this);
    }

    setColour (textColourId, juce::Colours::white);

    // At this point the children are exactly the nine boxes and three buttons, so one loop covers
    // them all.
    for (auto* c : getChildren())
        setEngineColours (*c);

    for (auto* b : buttons)
    {
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    }

    if (buildMenus)
        rebuildMenus (true, true);

    // Set on each child directly rather than on the window, so a look-and-feel set on an enclosing
    // viewport doesn't replace it.
    scriptLaf = createScriptLookAndFeel (mc);
    auto* laf = scriptLaf != nullptr ? scriptLaf.get() : globalLaf.get();

    for (auto* c : getChildren())
        c->setLookAndFeel (laf);

    // Must come after the children exist: the size change calls resized(), which dereferences all
    // boxes and buttons.
    setSize (320, 400);
}

// Each child lets go of its look-and-feel and is deleted before scriptLaf and globalLaf go, since
// JUCE components keep only a reference to a look-and-feel they don't own.
CustomSettingsWindow::~CustomSettingsWindow()
{
    for (auto* box : boxes)
    {
        box->removeListener (this);
        box->setLookAndFeel (nullptr);
    }

    for (auto* b : buttons)
    {
        b->removeListener (this);
        b->setLookAndFeel (nullptr);
    }

    boxes.clear();
    buttons.clear();
    scriptLaf = nullptr;
    globalLaf = nullptr;
}

// Null when there is no controller or when it doesn't implement the settings interface; callers
// then do nothing. Both cases come out of the one cast, as dynamic_cast of a null pointer is null.
AudioSettingsConnection* CustomSettingsWindow::getConnection() const
{
    return dynamic_cast<AudioSettingsConnection*> (mc);
}

juce::AudioDeviceManager* CustomSettingsWindow::getDeviceManager() const
{
    auto* c = getConnection();
    return c != nullptr ? c->getSettingsDeviceManager() : nullptr;
}

juce::ComboBox& CustomSettingsWindow::getComboBox (int row) noexcept
{
    // Out-of-range rows are clamped, so a reference can always be returned: row 20 gives the last
    // box.
    return *boxes[juce::jlimit (0, numComboRows - 1, row)];
}

juce::TextButton& CustomSettingsWindow::getButton (int row) noexcept
{
    // Takes a Row value, not a button index: DebugModeRow is 11, so 11 - 9 = 2 picks the third
    // button. A drop-down row clamps to the first button.
    return *buttons[juce::jlimit (0, 2, row - ClearMidiCCRow)];
}

// Moves the rows below up or down but leaves the window's height alone; the panel sets that in
// fromDynamicObject(). The repaint is needed because the labels are drawn in paint() and aren't
// child components.
void CustomSettingsWindow::setRowVisible (int row, bool shouldBeVisible)
{
    if (juce::isPositiveAndBelow (row, (int) numRows))
    {
        visible[row] = shouldBeVisible;
        resized();
        repaint();
    }
}

bool CustomSettingsWindow::isRowVisible (int row) const noexcept
{
    return juce::isPositiveAndBelow (row, (int) numRows) && visible[row];
}

// The flags spare the boxes the user has just used: a driver change passes (false, true) and a
// device change (false, false). Output, size, rate and the stored settings are refilled in either
// case, as they may differ on the new device.
void CustomSettingsWindow::rebuildMenus (bool rebuildDeviceTypes, bool rebuildDevices)
{
    auto* connection = getConnection();
    auto* manager = getDeviceManager();

    // The manager is obtained through the connection, so past this test connection is not null
    // either.
    if (manager == nullptr)
        return;

    // asks the manager to scan its back ends when it hasn't yet
    const auto& types = manager->getAvailableDeviceTypes();

    auto& driverBox = *boxes[DriverRow];
    auto& deviceBox = *boxes[DeviceRow];
    auto& outputBox = *boxes[OutputRow];
    auto& sizeBox = *boxes[BufferSizeRow];
    auto& rateBox = *boxes[SampleRateRow];
    auto& bpmBox = *boxes[GlobalBpmRow];

    // Cleared and refilled without notification throughout. A notification would reach
    // comboBoxChanged(), which would send the half-filled menu's value to the engine and start
    // another rebuild.
    sizeBox.clear (juce::dontSendNotification);
    rateBox.clear (juce::dontSendNotification);
    outputBox.clear (juce::dontSendNotification);
    bpmBox.clear (juce::dontSendNotification);

    // For tempo entries the id is the value itself, 60 to 179, so id 1 is free to mean host sync.
    // JUCE reserves id 0 for "nothing selected", which is why no item uses it.
    bpmBox.addItem ("Sync to Host", 1);

    for (int bpm = 60; bpm < 180; ++bpm)
        bpmBox.addItem (juce::String (bpm) + " BPM", bpm);

    if (rebuildDeviceTypes)
    {
        driverBox.clear (juce::dontSendNotification);

        for (int i = 0; i < types.size(); ++i)
            driverBox.addItem (types[i]->getTypeName(), i + 1);
    }

    if (auto* device = manager->getCurrentAudioDevice())
    {
        auto* type = manager->getCurrentDeviceTypeObject();
        // -1 when the current type isn't in the list; the driver box then stays without a
        // selection.
        const int typeIndex = types.indexOf (type);

        if (rebuildDeviceTypes && typeIndex >= 0)
            driverBox.setSelectedItemIndex (typeIndex, juce::dontSendNotification);

        const auto sizes = connection->getUsableSizes (device);

        for (int i = 0; i < sizes.size(); ++i)
            sizeBox.addItem (juce::String (sizes[i]) + " Samples", i + 1);

        const auto pairs = connection->getOutputPairNames (device);

        for (int i = 0; i < pairs.size(); ++i)
            outputBox.addItem (pairs[i], i + 1);

        // (h - 1) / 2 rounds toward zero: none active (-1) and channel 0 both give the first pair
        const int highest = device->getActiveOutputChannels().getHighestBit();
        // With channels 2 and 3 active the highest bit is 3 and (3 - 1) / 2 = 1, the second pair.
        // With no active channel the result is (-1 - 1) / 2 = -1, which selects nothing.
        outputBox.setSelectedItemIndex ((highest - 1) / 2, juce::dontSendNotification);

        if (rebuildDevices && type != nullptr)
        {
            deviceBox.clear (juce::dontSendNotification);
            // False asks for the output names; true would list inputs.
            const auto names = type->getDeviceNames (false);

            for (int i = 0; i < names.size(); ++i)
                deviceBox.addItem (names[i], i + 1);

            // A name that isn't found gives index -1, which clears the selection instead of
            // showing a wrong device. The size and rate rows below work the same way.
            deviceBox.setSelectedItemIndex (names.indexOf (device->getName()), juce::dontSendNotification);
        }

        sizeBox.setSelectedItemIndex (sizes.indexOf (device->getCurrentBufferSizeSamples()), juce::dontSendNotification);

        const auto rates = connection->getUsableRates (device);

        for (int i = 0; i < rates.size(); ++i)
            rateBox.addItem (juce::String (juce::roundToInt (rates[i])), i + 1);

        rateBox.setSelectedItemIndex (rates.indexOf (device->getCurrentSampleRate()), juce::dontSendNotification);
    }
    else
    {
        // Once the defaults; when nothing opens, the device row says why and
        // still offers the devices there are.
        if (! driverRetryDone)
        {
            // Set before the nested call, because that call reaches this branch again if still no
            // device opens; without the flag it would recurse forever. The flag is never reset, so
            // a window makes this attempt once in its life.
            driverRetryDone = true;
            connection->openDefaultDevices();
            rebuildMenus (true, true);
            // The nested call has already filled the rows, including those below, so there is
            // nothing left to do here.
            return;
        }

        if (rebuildDevices)
        {
            deviceBox.clear (juce::dontSendNotification);

            if (auto* type = manager->getCurrentDeviceTypeObject())
            {
                const auto names = type->getDeviceNames (false);

                for (int i = 0; i < names.size(); ++i)
                    deviceBox.addItem (names[i], i + 1);
            }
        }
    }

    // What the device could not do is said in that setting's own row.
    const auto problem = connection->getDeviceProblem();
    // -1 stands for "no row to mark". The rows named here are filled earlier in this method, so
    // the message written below replaces the selection's text and isn't wiped by a later refill.
    const int problemRow = problem.setting == AudioSettingsConnection::DeviceProblem::SampleRate ? SampleRateRow
                         : problem.setting == AudioSettingsConnection::DeviceProblem::BufferSize ? BufferSizeRow
                         : problem.setting == AudioSettingsConnection::DeviceProblem::Device ? DeviceRow : -1;

    if (problemRow >= 0)
        boxes[problemRow]->setText (problem.text, juce::dontSendNotification);

    rebuildScaleFactorList();

    auto& diskBox = *boxes[StreamingModeRow];
    diskBox.clear (juce::dontSendNotification);
    diskBox.addItem ("Fast - SSD", 1);
    diskBox.addItem ("Slow - HDD", 2);

    auto& voiceBox = *boxes[VoiceAmountRow];
    voiceBox.clear (juce::dontSendNotification);

    // The id is stored as the multiplier and the label derived from it: id 4 reads "64 voices". A
    // stored value other than 1, 2, 4 or 8 matches no item and leaves the box unselected.
    for (int id : voiceIds)
        voiceBox.addItem (juce::String (256 / id) + " voices", id);

    voiceBox.setSelectedId (connection->getStoredVoiceMultiplier(), juce::dontSendNotification);

    const auto tempo = connection->getStoredTempo();
    // Reverses the mapping in comboBoxChanged(): host sync is stored as -1.0, and anything not
    // above zero shows as id 1. A fraction is cut off, so 120.5 selects "120 BPM"; a tempo outside
    // 60 to 179 selects nothing.
    bpmBox.setSelectedId (tempo > 0.0 ? (int) tempo : 1, juce::dontSendNotification);

    // The stored mode is the item index, not the id: 0 is "Fast - SSD" and 1 is "Slow - HDD".
    diskBox.setSelectedItemIndex (connection->getStoredDiskMode(), juce::dontSendNotification);
}

// Works without a connection too: the factors are still listed, just with none selected. If the
// current zoom isn't in the list, the row also stays unselected.
void CustomSettingsWindow::rebuildScaleFactorList()
{
    auto& box = *boxes[ScaleFactorRow];
    box.clear (juce::dontSendNotification);

    for (int i = 0; i < scaleFactorList.size(); ++i)
        box.addItem (juce::String ((int) ((double) scaleFactorList[i] * 100.0)) + "%", i + 1);

    auto* connection = getConnection();

    if (connection == nullptr)
        return;

    // compared at single precision, so 1.333 in the list matches a stored 1.333
    const auto current = (float) connection->getStoredScaleFactor();

    for (int i = 0; i < scaleFactorList.size(); ++i)
    {
        if ((float) (double) scaleFactorList[i] == current)
        {
            box.setSelectedItemIndex (i, juce::dontSendNotification);
            return;
        }
    }
}

// Draws only the texts; boxes and buttons paint themselves. Positions come from the last
// resized(), either through the box's own y or through sampleLocationY.
void CustomSettingsWindow::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.setFont (font);
    g.setColour (findColour (textColourId));

    for (int row = 0; row < numComboRows; ++row)
    {
        if (! visible[row])
            continue;

        g.drawText (getRowLabel (row), 0, boxes[row]->getY(), w / 2 - 30, 30, juce::Justification::centredRight, true);
    }

    if (visible[SampleLocationRow])
    {
        // The strip below the folder button that resized() leaves free. Title and path share its
        // 30 pixels, one aligned to the top and the other to the bottom.
        const int y = sampleLocationY + 40;
        g.drawText ("Sample Location:", 15, y, w - 30, 30, juce::Justification::centredTop, true);
        g.drawText (FrontendHandler::getSampleFolder().getFullPathName(), 10, y, w - 20, 30,
                    juce::Justification::centredBottom, true);
    }
}

// Stacks the visible rows 40 pixels apart, starting at y = 10. A hidden row takes no space, so y
// moves on only for rows that are shown.
void CustomSettingsWindow::resized()
{
    const int w = getWidth();
    int y = 10;

    for (int row = 0; row < numComboRows; ++row)
    {
        auto* box = boxes[row];
        box->setVisible (visible[row]);

        if (visible[row])
        {
            // At a width of 320 the box runs from x = 140 to 300, while its label in paint() ends
            // at 130, leaving a gap of 10 pixels.
            box->setBounds (w / 2 - 20, y, w / 2, 30);
            y += 40;
        }
    }

    auto& clearButton = *buttons[0];
    auto& folderButton = *buttons[1];
    auto& debugButton = *buttons[2];

    clearButton.setVisible (visible[ClearMidiCCRow]);
    folderButton.setVisible (visible[SampleLocationRow]);
    debugButton.setVisible (visible[DebugModeRow]);

    if (visible[ClearMidiCCRow])
    {
        clearButton.setBounds (10, y, w - 20, 30);
        y += 40;
    }

    // Kept for paint(), which can't work out where the stack of rows ended.
    sampleLocationY = y;

    if (visible[SampleLocationRow])
    {
        folderButton.setBounds (10, y, w - 20, 30);
        y += 40;
        // The extra 40 pixels leave room for the folder path drawn by paint().
        debugButton.setBounds (10, y + 40, w - 20, 30);
    }
    else
    {
        debugButton.setBounds (10, y, w - 20, 30);
    }
}

// Turns the box into its row number and hands the choice to the connection. A box that isn't in
// the list gives row -1 and ends in the default case.
void CustomSettingsWindow::comboBoxChanged (juce::ComboBox* box)
{
    auto* connection = getConnection();

    if (connection == nullptr)
        return;

    const int row = boxes.indexOf (box);
    const int index = box->getSelectedItemIndex();

    switch (row)
    {
        case DriverRow:
            if (getDeviceManager() == nullptr)
                return;

            connection->chooseDeviceType (box->getText());
            // The new driver has other devices, so the device names are read again. The driver box
            // is left alone, as it already shows the choice.
            rebuildMenus (false, true);
            break;

        case DeviceRow:
            if (getDeviceManager() == nullptr)
                return;

            connection->chooseOutputDevice (box->getText());
            rebuildMenus (false, false);
            break;

        case OutputRow:
            // The index is -1 while the box shows no listed item, and that must not be passed on
            // as a pair.
            if (index >= 0)
                connection->chooseOutputPair (index);
            break;

        case BufferSizeRow:
            if (const int size = leadingInteger (box->getText()); size > 0)
                connection->chooseBufferSize (size);
            break;

        case SampleRateRow:
            if (const int rate = leadingInteger (box->getText()); rate > 0)
                connection->chooseSampleRate ((double) rate);
            break;

        case GlobalBpmRow:
        {
            const int id = box->getSelectedId();

            // Id 1 is "Sync to Host" and becomes -1.0; any other id is the tempo itself, so id 120
            // stores 120.0.
            if (id > 0)
                connection->storeTempo (id == 1 ? -1.0 : (double) id);

            break;
        }

        case ScaleFactorRow:
            if (juce::isPositiveAndBelow (index, scaleFactorList.size()))
                connection->storeScaleFactor ((double) scaleFactorList[index]);
            break;

        case StreamingModeRow:
            if (index >= 0)
                connection->storeDiskMode (index);
            break;

        case VoiceAmountRow:
        {
            const int id = box->getSelectedId();

            if (id <= 0 || mc == nullptr)
                break;

            // Must come before the loop, which makes the generators work out their limits again
            // with this value.
            connection->storeVoiceMultiplier (id);

            // every generator recomputes its soft limit from the new multiplier
            Processor::Iterator<ModulatorSynth> it (mc->getMainSynthChain());

            while (auto* s = it.getNextProcessor())
                s->setVoiceLimit (s->getVoiceLimit());

            break;
        }

        default:
            break;
    }
}

// Buttons are told apart by their index, not by their text. The null test covers the branches
// below, which use mc without checking, including the path into sampleFolderChosen().
void CustomSettingsWindow::buttonClicked (juce::Button* b)
{
    if (mc == nullptr)
        return;

    const int index = buttons.indexOf (dynamic_cast<juce::TextButton*> (b));

    if (index == 0)
    {
        // The lock is held across both the lookup and the clearing, so other code that takes the
        // controller's lock can't run in between.
        const juce::ScopedLock sl (mc->getLock());

        if (auto* handler = mc->getMacroManager().getMidiControlAutomationHandler())
            handler->clear();
    }
    else if (index == 1)
    {
        chooseSampleFolder();
    }
    else if (index == 2)
    {
        auto& logger = mc->getDebugLogger();

        if (logger.isLogging())
            logger.stopLogging();
        else
            logger.startLogging();
    }
}

void CustomSettingsWindow::chooseSampleFolder()
{
    // The chooser may answer long after this method has returned, and the window can be closed in
    // the meantime. SafePointer turns null when the component is deleted, so a late answer is
    // dropped.
    juce::Component::SafePointer<CustomSettingsWindow> safeThis (this);

    getSettingsFolderChooser() ("Select new Sample folder", FrontendHandler::getSampleFolder(), [safeThis] (const juce::File& chosen)
    {
        if (safeThis != nullptr)
            safeThis->sampleFolderChosen (chosen);
    });
}

// Applies the folder first and then checks the samples against it. A folder without the samples is
// still kept, so the user can put them there or choose again.
void CustomSettingsWindow::sampleFolderChosen (const juce::File& chosen)
{
    // Covers both a cancelled dialog and a path that is a file or no longer exists; nothing is
    // changed and no message appears.
    if (chosen == juce::File() || ! chosen.isDirectory())
        return;

    if (auto linked = FrontendHandler::setSampleFolder (chosen); linked.failed())
    {
        showMessageWindowAsync ("Sample folder not changed", linked.getErrorMessage(), 3, {});
        return;
    }

    // paint() reads the folder path afresh, so this shows the new one.
    repaint();

    auto* files = dynamic_cast<FrontendHandler*> (mc->getProjectFileHandler());

    if (files == nullptr)
        return;

    // raises the overlay's samples-not-found state when samples are missing
    files->checkAllSampleReferences();
    const bool found = files->areSamplesAvailable();

    // Both outcomes are stored, found or not, before the user is told.
    if (auto* connection = getConnection())
        connection->storeSamplesFound (found);

    if (found)
    {
        showMessageWindow ("Sample Folder relocated", "You need to close and reopen the plugin to complete this step", 0);
    }
    else
    {
        files->applySampleAvailability();
        showMessageWindow ("Samples not found",
                           "The folder " + chosen.getFullPathName() + " does not hold the samples of this instrument. "
                           "It is kept as the sample folder; choose the folder the samples were installed to.", 3);
    }
}

//==============================================================================
CustomSettingsWindowPanel::CustomSettingsWindowPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    setDefaultPanelColour (FloatingTileContent::ColourHolder::bgColour, juce::Colours::black);
    setDefaultPanelColour (FloatingTileContent::ColourHolder::textColour, juce::Colours::white);

    viewport = std::make_unique<juce::Viewport> (juce::String());
    addAndMakeVisible (*viewport);

    window = std::make_unique<CustomSettingsWindow> (getMainController(), true);
    // False means the viewport doesn't delete the window; the unique_ptr keeps ownership, and the
    // destructor has to detach the window first.
    viewport->setViewedComponent (window.get(), false);
    viewport->setScrollBarsShown (true, false, true, false);

    scriptLaf = createScriptLookAndFeel (getMainController());

    if (scriptLaf != nullptr)
        viewport->setLookAndFeel (scriptLaf.get());

    window->setFont (PopupLookAndFeel::getBoldFont (14.0f));
}

CustomSettingsWindowPanel::~CustomSettingsWindowPanel()
{
    // Detached first so the viewport holds no pointer to a deleted window. The viewport then drops
    // the script look-and-feel before that is destroyed.
    viewport->setViewedComponent (nullptr, false);
    window = nullptr;
    viewport->setLookAndFeel (nullptr);
    viewport = nullptr;
    scriptLaf = nullptr;
}

// Indices below Driver belong to the base class. For its own keys the panel uses the offset from
// Driver, so ScaleFactor, seventh in the enum, reads ids[6].
juce::Identifier CustomSettingsWindowPanel::getDefaultablePropertyId (int index) const
{
    if (index >= Driver && index < numSpecialPanelIds)
        return CustomSettingsWindow::getPropertyIds()[index - Driver];

    return FloatingTileContent::getDefaultablePropertyId (index);
}

// Row keys default to true, so a layout that doesn't mention a row shows it.
juce::var CustomSettingsWindowPanel::getDefaultProperty (int index) const
{
    if (index == ScaleFactorList)
        return juce::var (getDefaultScaleFactors());

    if (index >= Driver && index < ScaleFactorList)
        return true;

    if (index < Driver)
        return FloatingTileContent::getDefaultProperty (index);

    return {};
}

// Saves the window's present state rather than the object last loaded, so later changes to row
// visibility are included.
juce::var CustomSettingsWindowPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    auto* obj = object.getDynamicObject();

    if (obj == nullptr)
        return object;

    // every key is written, "StreamingMode" ahead of "ScaleFactor"
    static const int order[] = { Driver, Device, Output, BufferSize, SampleRate, GlobalBPM, StreamingMode, ScaleFactor,
                                 VoiceAmountMultiplier, ClearMidiCC, SampleLocation, DebugMode };

    // A DynamicObject keeps its properties in the order they were added, so this table also
    // decides the order of the keys in the saved layout.
    for (int index : order)
        obj->setProperty (getDefaultablePropertyId (index), window->isRowVisible (index - Driver));

    obj->setProperty (getDefaultablePropertyId (ScaleFactorList), juce::var (window->getScaleFactorList()));
    return object;
}

// Applies rows first, then height, colours and font, then the zoom list. The height depends on how
// many rows turned out visible, so it can't be set earlier.
void CustomSettingsWindowPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    int numVisible = 0;

    for (int index = Driver; index <= DebugMode; ++index)
    {
        const bool on = (bool) getPropertyWithDefault (object, index);
        window->setRowVisible (index - Driver, on);
        numVisible += on ? 1 : 0;
    }

    const bool showsLocation = window->isRowVisible (CustomSettingsWindow::SampleLocationRow);
    // Matches the layout in resized(), with 40 more for the path text. All twelve rows give 40 *
    // 12 + 40 = 520, and the debug button there runs from 490 to 520.
    window->setSize (320, 40 * numVisible + (showsLocation ? 40 : 0));
    window->setColour (CustomSettingsWindow::textColourId, getColourHolder().getColour (ColourHolder::textColour));
    window->setFont (getFont());

    const auto list = getPropertyWithDefault (object, ScaleFactorList);

    if (auto* a = list.getArray())
    {
        // bounded: a layout may hold any array; a zoom is a positive finite number
        juce::Array<juce::var> factors;

        for (const auto& v : *a)
        {
            // A value that isn't a number converts to 0 and is filtered out below. A list of 0.5,
            // -1, "x" and 20 leaves just 0.5; if nothing passes, the zoom row ends up empty.
            const auto f = (double) v;

            if (factors.size() < 32 && std::isfinite (f) && f > 0.0 && f <= 10.0)
                factors.add (f);
        }

        window->setScaleFactorList (factors);
        // The setter only stores the list, so the row has to be filled again here.
        window->rebuildScaleFactorList();
    }

    // Replaces the provisional width of 320 with one that fits the tile; the height set above is
    // kept.
    resized();
}

void CustomSettingsWindowPanel::paint (juce::Graphics& g)
{
    g.fillAll (getColourHolder().getColour (ColourHolder::bgColour));
}

void CustomSettingsWindowPanel::resized()
{
    viewport->setBounds (5, 5, juce::jmax (0, getWidth() - 10), juce::jmax (0, getHeight() - 10));

    auto* tile = getParentShell();
    const bool folded = tile != nullptr && tile->getLayoutData().isFolded();
    const int tileWidth = folded ? 0 : (tile != nullptr ? tile->getWidth() : getWidth());
    // Leaves room for the vertical scroll bar so that it doesn't cover the rows. jmax keeps a
    // folded or very narrow tile from giving a negative width.
    window->setSize (juce::jmax (0, tileWidth - viewport->getScrollBarThickness() - 5), window->getHeight());
}

//==============================================================================
ToggleButtonList::ToggleButtonList (const juce::StringArray& names, Listener* l)
    : laf (std::make_unique<BlackTextButtonLookAndFeel>()), listener (l)
{
    setLookAndFeel (laf.get());
    setSize (250, 20);
    rebuildList (names);
}

ToggleButtonList::~ToggleButtonList()
{
    stopTimer();
    removeAllChildren();
    buttons.clear();
    setLookAndFeel (nullptr);
}

// Deletes the old buttons, so pointers from getButton() become invalid. New toggles start switched
// off; the owner has to set their values afterwards.
void ToggleButtonList::rebuildList (const juce::StringArray& names)
{
    removeAllChildren();
    buttons.clear();

    for (const auto& name : names)
    {
        auto* b = buttons.add (new juce::ToggleButton (name));
        b->setColour (juce::ToggleButton::textColourId, juce::Colours::white);
        b->setSize (250, buttonHeight);
        b->addListener (this);
        addAndMakeVisible (b);
    }

    setSize (getWidth(), (buttonHeight + gap) * buttons.size());
    // Called directly because setSize() does nothing when the size stays the same. Replacing 3
    // names by 3 others would otherwise leave the new buttons all at the top.
    resized();
}

void ToggleButtonList::setValue (int index, bool value)
{
    // OwnedArray returns null for an index out of range, so no separate check is needed. Without
    // notification, a value read from the engine isn't sent back as a click.
    if (auto* b = buttons[index])
        b->setToggleState (value, juce::dontSendNotification);
}

void ToggleButtonList::setTextColourAndFont (juce::Colour c, const juce::Font& f)
{
    laf->textColour = c;
    laf->font = f;
    repaint();
}

void ToggleButtonList::buttonClicked (juce::Button* b)
{
    if (listener != nullptr)
        listener->toggleButtonWasClicked (this, buttons.indexOf (dynamic_cast<juce::ToggleButton*> (b)), b->getToggleState());
}

void ToggleButtonList::timerCallback()
{
    if (listener != nullptr)
        listener->periodicCheckCallback (this);
}

void ToggleButtonList::resized()
{
    int y = 0;

    for (auto* b : buttons)
    {
        b->setBounds (0, y, getWidth(), b->getHeight());
        y = b->getBottom() + gap;
    }
}

// Sizes come from the tile when there is one, otherwise from the panel. The cast is needed because
// the size is read through juce::Component, which the panels inherit separately from
// FloatingTileContent.
void layoutToggleListPanel (FloatingTileContent& panel, juce::Viewport& viewport, ToggleButtonList& list)
{
    auto* tile = panel.getParentShell();
    auto* self = dynamic_cast<juce::Component*> (&panel);
    const bool folded = tile != nullptr && tile->getLayoutData().isFolded();
    const int tileWidth = tile != nullptr ? tile->getWidth() : (self != nullptr ? self->getWidth() : 0);
    const int tileHeight = tile != nullptr ? tile->getHeight() : (self != nullptr ? self->getHeight() : 0);

    // A foldable tile gets 16 more pixels at the top. In a tile of 300 by 200 the viewport is 290
    // by 174 when foldable and 290 by 190 when not; both end 5 pixels above the lower edge.
    if (folded)
        viewport.setBounds (5, 5, 0, 0);
    else if (tile != nullptr && tile->canBeFolded())
        viewport.setBounds (5, 21, juce::jmax (0, tileWidth - 10), juce::jmax (0, tileHeight - 26));
    else
        viewport.setBounds (5, 5, juce::jmax (0, tileWidth - 10), juce::jmax (0, tileHeight - 10));

    list.setSize (juce::jmax (0, (folded ? 0 : tileWidth) - viewport.getScrollBarThickness() - 5), list.getHeight());
    // Done on each layout, so a changed panel colour or font reaches the list the next time the
    // panel is laid out.
    list.setTextColourAndFont (panel.getColourHolder().getColour (FloatingTileContent::ColourHolder::textColour), panel.getFont());
}

//==============================================================================
MidiSourcePanel::MidiSourcePanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colours::black);

    juce::StringArray names;

    if (auto* c = getConnection())
        names = c->getMidiInputDeviceNames();

    // The count the list was built from; periodicCheckCallback() compares against it.
    numMidiDevices = names.size();

    viewport = std::make_unique<juce::Viewport> (juce::String());
    addAndMakeVisible (*viewport);
    list = std::make_unique<ToggleButtonList> (names, this);

    setDefaultPanelColour (ColourHolder::textColour, juce::Colours::white);

    viewport->setViewedComponent (list.get(), false);
    viewport->setScrollBarsShown (true, false, true, false);

    scriptLaf = createScriptLookAndFeel (getMainController());

    if (scriptLaf != nullptr)
    {
        viewport->setLookAndFeel (scriptLaf.get());
        list->setLookAndFeel (scriptLaf.get());
    }

    // The list doesn't start its own timer. Each tick comes back to this panel as
    // periodicCheckCallback().
    list->startTimer (pollIntervalMs);
    updateToggles();
}

// Stops the timer first so no tick arrives during teardown, then detaches the list from the
// viewport, which doesn't own it.
MidiSourcePanel::~MidiSourcePanel()
{
    list->stopTimer();
    viewport->setViewedComponent (nullptr, false);
    viewport->setLookAndFeel (nullptr);
    // Puts the list back on the look-and-feel it owns, so nothing refers to scriptLaf when it is
    // released on the next line.
    list->setLookAndFeel (&list->getListLookAndFeel());
    scriptLaf = nullptr;
    list = nullptr;
    viewport = nullptr;
}

AudioSettingsConnection* MidiSourcePanel::getConnection() const
{
    return dynamic_cast<AudioSettingsConnection*> (getMainController());
}

// Toggle i takes entry i of the enabled state, so the names the list was built from must be in the
// same order as that state.
void MidiSourcePanel::updateToggles()
{
    auto* c = getConnection();

    if (c == nullptr)
        return;

    const auto state = c->getEnabledMidiInputs();

    for (int i = 0; i < list->getNumButtons(); ++i)
        list->setValue (i, state[i]);
}

void MidiSourcePanel::toggleButtonWasClicked (ToggleButtonList*, int index, bool value)
{
    auto* c = getConnection();

    if (c == nullptr)
        return;

    // the list may be older than the devices: a name is looked up again
    const auto names = c->getMidiInputDeviceNames();

    // StringArray gives an empty string for an index out of range, so a toggle whose device is
    // gone, or index -1, does nothing.
    if (names[index].isNotEmpty())
        c->enableMidiInput (index, value);
}

void MidiSourcePanel::periodicCheckCallback (ToggleButtonList*)
{
    auto* c = getConnection();

    if (c == nullptr)
        return;

    const auto names = c->getMidiInputDeviceNames();

    if (names.size() == numMidiDevices)
        return;

    // New toggles start switched off, so the enabled state has to be read in again after the
    // rebuild.
    list->rebuildList (names);
    numMidiDevices = names.size();
    updateToggles();
}

void MidiSourcePanel::paint (juce::Graphics& g)
{
    g.fillAll (getColourHolder().getColour (ColourHolder::bgColour));
}

void MidiSourcePanel::resized()
{
    layoutToggleListPanel (*this, *viewport, *list);
}

//==============================================================================
juce::StringArray MidiChannelPanel::getChannelNames()
{
    // "All Channels" takes index 0, which makes a toggle's index equal to its channel number from
    // 1 to 16. toggleButtonWasClicked() depends on this.
    juce::StringArray names { "All Channels" };

    for (int i = 1; i <= 16; ++i)
        names.add ("Channel " + juce::String (i));

    return names;
}

MidiChannelPanel::MidiChannelPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colours::black);

    viewport = std::make_unique<juce::Viewport> (juce::String());
    addAndMakeVisible (*viewport);
    list = std::make_unique<ToggleButtonList> (getChannelNames(), this);
    viewport->setViewedComponent (list.get(), false);
    viewport->setScrollBarsShown (true, false, true, false);

    setDefaultPanelColour (ColourHolder::textColour, juce::Colours::white);

    if (auto* mc = getMainController())
    {
        if (auto* chain = mc->getMainSynthChain())
        {
            // The chain's state is read once, here. This panel doesn't start the list's timer, and
            // its periodic callback is empty.
            list->setValue (0, chain->areAllChannelsEnabled());

            for (int channel = 1; channel <= 16; ++channel)
                list->setValue (channel, chain->getChannelFlag (channel));
        }
    }
}

MidiChannelPanel::~MidiChannelPanel()
{
    viewport->setViewedComponent (nullptr, false);
    list = nullptr;
    viewport = nullptr;
}

void MidiChannelPanel::toggleButtonWasClicked (ToggleButtonList*, int index, bool value)
{
    auto* mc = getMainController();
    auto* chain = mc != nullptr ? mc->getMainSynthChain() : nullptr;

    if (chain == nullptr)
        return;

    // Index 0 switches the all-channels setting and 1 to 16 a single channel. Index -1, for a
    // button the list doesn't hold, matches neither branch.
    if (index == 0)
        chain->setAllChannelsEnabled (value);
    else if (index >= 1 && index <= 16)
        chain->setChannelEnabled (index, value);
}

void MidiChannelPanel::paint (juce::Graphics& g)
{
    g.fillAll (getColourHolder().getColour (ColourHolder::bgColour));
}

void MidiChannelPanel::resized()
{
    layoutToggleListPanel (*this, *viewport, *list);
}

} // namespace orva
