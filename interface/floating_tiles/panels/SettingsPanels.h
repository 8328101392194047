#pragma once

#include "interface/floating_tiles/FloatingTileContent.h"
#include "interface/floating_tiles/panels/AudioSettingsConnection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orva {

class MainController;
class BlackTextButtonLookAndFeel;

/** The settings form of the product interface: labelled drop-down rows for
    the audio driver, device, output pair, buffer size, sample rate, global
    tempo, interface zoom, streaming mode and voice budget, and buttons that
    clear the MIDI controller assignments, relocate the sample folder and
    switch the debug log. Every change goes to the running engine at once
    (through the main controller's AudioSettingsConnection); the window keeps
    nothing itself.

    Message thread only.
*/
class CustomSettingsWindow : public juce::Component,
                             public juce::ComboBox::Listener,
                             public juce::Button::Listener
{
public:
    /** The label text colour. */
    enum ColourIds { textColourId = 0xF1244 };

    /** The rows, top to bottom: nine drop-downs, then three buttons. */
    enum Row
    {
        DriverRow = 0,
        DeviceRow,
        OutputRow,
        BufferSizeRow,
        SampleRateRow,
        GlobalBpmRow,
        ScaleFactorRow,
        StreamingModeRow,
        VoiceAmountRow,
        ClearMidiCCRow,
        SampleLocationRow,
        DebugModeRow,
        numRows
    };

    static constexpr int numComboRows = 9;

    /** Asks for a folder, starting at the given one, and returns at once;
        chosen gets it on the message thread (a default File when cancelled).
        Tests replace it (nullptr restores the dialog). */
    using FolderChooser = std::function<void (const juce::String& title, const juce::File& start,
                                              std::function<void (const juce::File&)> chosen)>;
    static void setFolderChooser (FolderChooser chooser);

    CustomSettingsWindow (MainController* mc, bool buildMenus);
    ~CustomSettingsWindow() override;

    /** "Driver" ... "UseOpenGL": the row keys of the settings panel come first. */
    static const juce::Array<juce::Identifier>& getPropertyIds();

    /** Refills the rows that depend on the device and selects the current
        values; nothing without a device manager. */
    void rebuildMenus (bool rebuildDeviceTypes, bool rebuildDevices);

    /** Refills the zoom row and selects the entry equal to the current zoom. */
    void rebuildScaleFactorList();

    void setRowVisible (int row, bool shouldBeVisible);
    bool isRowVisible (int row) const noexcept;

    void setScaleFactorList (const juce::Array<juce::var>& newList) { scaleFactorList = newList; }
    const juce::Array<juce::var>& getScaleFactorList() const noexcept { return scaleFactorList; }

    void setFont (const juce::Font& f) { font = f; repaint(); }
    juce::Font getFont() const { return font; }

    juce::ComboBox& getComboBox (int row) noexcept;
    juce::TextButton& getButton (int row) noexcept;

    /** The label of a drop-down row. */
    static juce::String getRowLabel (int row);

    void paint (juce::Graphics& g) override;
    void resized() override;

    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* b) override;

private:
    AudioSettingsConnection* getConnection() const;
    juce::AudioDeviceManager* getDeviceManager() const;
    void chooseSampleFolder();
    void sampleFolderChosen (const juce::File& chosen);

    MainController* mc;
    std::unique_ptr<juce::LookAndFeel> globalLaf;
    std::unique_ptr<juce::LookAndFeel> scriptLaf;
    juce::Font font;
    juce::Array<juce::var> scaleFactorList;

    juce::OwnedArray<juce::ComboBox> boxes;       // numComboRows, in row order
    juce::OwnedArray<juce::TextButton> buttons;   // clear MIDI CC, sample location, debug mode

    bool visible[numRows];
    bool driverRetryDone = false;
    int sampleLocationY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomSettingsWindow)
};

//==============================================================================
/** "CustomSettings": the settings window in a vertically scrolling view; its
    keys choose the rows shown and the zoom factors offered. Message thread. */
class CustomSettingsWindowPanel : public FloatingTileContent,
                                  public juce::Component
{
public:
    enum SpecialPanelIds
    {
        Driver = FloatingTileContent::numPropertyIds,
        Device,
        Output,
        BufferSize,
        SampleRate,
        GlobalBPM,
        ScaleFactor,
        StreamingMode,
        VoiceAmountMultiplier,
        ClearMidiCC,
        SampleLocation,
        DebugMode,
        ScaleFactorList,
        numSpecialPanelIds
    };

    explicit CustomSettingsWindowPanel (FloatingTile* parent);
    ~CustomSettingsWindowPanel() override;

    static juce::Identifier getPanelId() { return "CustomSettings"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
    bool canBeFolded() const override { return false; }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    juce::var getDefaultProperty (int index) const override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    CustomSettingsWindow& getWindow() noexcept { return *window; }
    juce::Viewport& getViewport() noexcept { return *viewport; }

private:
    std::unique_ptr<juce::LookAndFeel> scriptLaf;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<CustomSettingsWindow> window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomSettingsWindowPanel)
};

//==============================================================================
/** A vertical list of toggle buttons that tells its listener about clicks
    and, on its timer (which its owner starts), asks the listener to check
    its source. Message thread. */
class ToggleButtonList : public juce::Component,
                         public juce::Button::Listener,
                         public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** index is -1 for a button the list doesn't hold. */
        virtual void toggleButtonWasClicked (ToggleButtonList* list, int index, bool value) = 0;
        virtual void periodicCheckCallback (ToggleButtonList* list) = 0;
    };

    static constexpr int buttonHeight = 26;
    static constexpr int gap = 2;

    ToggleButtonList (const juce::StringArray& names, Listener* listener);
    ~ToggleButtonList() override;

    /** Replaces every button; the list becomes 28 pixels high per name. */
    void rebuildList (const juce::StringArray& names);

    /** Without notification; an index outside the list does nothing. */
    void setValue (int index, bool value);

    int getNumButtons() const noexcept { return buttons.size(); }
    juce::ToggleButton* getButton (int index) const noexcept { return buttons[index]; }

    /** The text colour and font the toggles are drawn with. */
    void setTextColourAndFont (juce::Colour c, const juce::Font& f);
    BlackTextButtonLookAndFeel& getListLookAndFeel() noexcept { return *laf; }

    void buttonClicked (juce::Button* b) override;
    void timerCallback() override;
    void resized() override;

private:
    std::unique_ptr<BlackTextButtonLookAndFeel> laf;
    juce::OwnedArray<juce::ToggleButton> buttons;
    Listener* listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleButtonList)
};

/** Lays out a toggle list's viewport in a panel of a tile (both MIDI panels). */
void layoutToggleListPanel (FloatingTileContent& panel, juce::Viewport& viewport, ToggleButtonList& list);

/** "MidiSources": one toggle per MIDI input of the computer; a click enables
    or disables that input. The list checks the inputs every 4 s and is
    rebuilt when their number changed. Message thread. */
class MidiSourcePanel : public FloatingTileContent,
                        public juce::Component,
                        public ToggleButtonList::Listener
{
public:
    static constexpr int pollIntervalMs = 4000;

    explicit MidiSourcePanel (FloatingTile* parent);
    ~MidiSourcePanel() override;

    static juce::Identifier getPanelId() { return "MidiSources"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
    bool canBeFolded() const override { return false; }

    void toggleButtonWasClicked (ToggleButtonList* list, int index, bool value) override;
    void periodicCheckCallback (ToggleButtonList* list) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    ToggleButtonList& getList() noexcept { return *list; }

private:
    AudioSettingsConnection* getConnection() const;
    void updateToggles();

    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<ToggleButtonList> list;
    std::unique_ptr<juce::LookAndFeel> scriptLaf;
    int numMidiDevices = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiSourcePanel)
};

/** "MidiChannelList": "All Channels" and the sixteen channels; the toggles
    set the main synth chain's channel filter. Message thread. */
class MidiChannelPanel : public FloatingTileContent,
                         public juce::Component,
                         public ToggleButtonList::Listener
{
public:
    explicit MidiChannelPanel (FloatingTile* parent);
    ~MidiChannelPanel() override;

    static juce::Identifier getPanelId() { return "MidiChannelList"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    static juce::StringArray getChannelNames();

    void toggleButtonWasClicked (ToggleButtonList* list, int index, bool value) override;
    void periodicCheckCallback (ToggleButtonList*) override {}
    void paint (juce::Graphics& g) override;
    void resized() override;

    ToggleButtonList& getList() noexcept { return *list; }

private:
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<ToggleButtonList> list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiChannelPanel)
};

/** A new look-and-feel that draws through the engine's installed script
    look-and-feel, or null when none is installed. */
std::unique_ptr<juce::LookAndFeel> createScriptLookAndFeel (MainController* mc);

} // namespace orva
