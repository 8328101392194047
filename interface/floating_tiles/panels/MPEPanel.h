#pragma once

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/controls/OvComboBox.h"
#include "interface/controls/OvSlider.h"
#include "interface/floating_tiles/FloatingTileContent.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/processors/Processor.h"
#include "interface/paths/PathFactory.h"

#include <atomic>
#include <memory>

namespace orva {

class Plotter;
class TableEditor;

/** "MPEPanel": switches the engine's MPE mode, lists the MPE modulators the
    MPE settings connect (gesture, voice mode, curve, intensity, smoothing,
    default value and a meter per row), connects further ones of the tree and
    disconnects listed ones, and shows the selected one's curve and output.

    Message thread. Switching the mode and changing the connections run
    through the engine's suspension on the loading thread; the MPE settings'
    notifications (any thread) only raise a flag that a 50 ms timer applies.
*/
class MPEPanel : public juce::Component,
                 public FloatingTileContent,
                 public MidiControllerAutomationHandler::MPEData::Listener,
                 public juce::Button::Listener
{
public:
    /** The row menu's items. */
    enum RowMenuItem { Reset = 1, CopyCurve, PasteCurve, CopyValues, PasteValues };

    class LookAndFeel : public PopupLookAndFeel
    {
    public:
        void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& background,
                                   bool isMouseOver, bool isButtonDown) override;
        void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isMouseOver, bool isButtonDown) override;

        /** The selected text's icon at the right end; the text left of it. */
        void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                           int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box) override;
        void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override { return font; }

        /** A bar over a filled background: from the middle for a range around
            zero, else from the left as far as the skewed proportion; the
            value text centred over it. */
        void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& s) override;

        /** The bar's extent in a slider of that width, in pixels from the left. */
        static juce::Range<float> getBarRange (const juce::Slider& s, float width);

        juce::Colour itemColour { 0x7fffffff };
        juce::Colour textColour { juce::Colours::white };
        juce::Colour barColour { juce::Colours::white.withAlpha ((juce::uint8) 0x7f) };
        juce::Colour backgroundColour { juce::Colours::white.withAlpha ((juce::uint8) 0x19) };
        juce::Font font { 14.0f };
    };

    /** "MPE Icons": delete, bypass and one icon per gesture. */
    class Factory : public PathFactory
    {
    public:
        juce::String getId() const override { return "MPE Icons"; }
        juce::Path createPath (const juce::String& name) override;
    };

    class Model : public juce::ListBoxModel
    {
    public:
        class Row;
        class LastRow;

        Model (MPEPanel& p) : panel (p) {}

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
        void deleteKeyPressed (int lastRowSelected) override;

        /** The connected modulator of a row, or nullptr (the last row, a gone module). */
        MPEModulator* getModulator (int row) const;

        /** The MPE modulators of the tree that are not connected, in tree order. */
        juce::Array<MPEModulator*> getUnconnectedModulators() const;

        MPEPanel& panel;
    };

    explicit MPEPanel (FloatingTile* parent);
    ~MPEPanel() override;

    static juce::Identifier getPanelId() { return "MPEPanel"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    void fromDynamicObject (const juce::var& object) override;

    /** Shows the modulator in the detail area (none: hides it). */
    void setCurrentMod (MPEModulator* m);
    MPEModulator* getCurrentMod() const;

    /** Applies a pending notification at once: the button, the list and the layout. */
    void refreshIfPending();

    void onMpeModeChanged (bool enabled) override;
    void onMpeConnectionChanged (MPEModulator*, bool) override { changed.store (true); }
    void onMpeDataRestored() override { changed.store (true); }
    void onMpeModulatorListChanged() override { changed.store (true); }

    void buttonClicked (juce::Button* b) override;

    /** Connects the i-th unconnected modulator (1-based, the add menu's
        order) through the suspension; the new row is selected 51 ms later. */
    void addModulation (int choice);

    /** Disconnects the modulator through the suspension. */
    void removeModulation (MPEModulator* m);

    /** Runs an item of the row menu on the modulator. */
    void performRowMenuAction (MPEModulator* m, int item);

    /** Restores clipboard XML into the modulator: bounded, data only, of the
        modulator's own type; anything else shows "No Valid Data" and
        changes nothing. True when it was restored. */
    bool pasteValues (MPEModulator* m, const juce::String& clipboardText);

    bool keyPressed (const juce::KeyPress& k) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ListBox& getList() noexcept { return list; }
    juce::TextButton& getEnableButton() noexcept { return enableButton; }
    TableEditor& getCurveEditor() noexcept { return *curveEditor; }
    Plotter* getPlotter() const noexcept { return plotter.get(); }
    Model& getModel() noexcept { return model; }
    MidiControllerAutomationHandler::MPEData* getMpeData() const noexcept { return data.get(); }

    juce::Rectangle<int> getListArea() const noexcept { return listArea; }
    juce::Rectangle<int> getDetailArea() const noexcept { return detailArea; }

    /** The ticks of the notifier that applied a change. */
    int getNumRefreshes() const noexcept { return numRefreshes; }

private:
    struct Notifier : public juce::Timer
    {
        explicit Notifier (MPEPanel& p) : panel (p) {}
        void timerCallback() override { panel.refreshIfPending(); }
        MPEPanel& panel;
    };

    void runSuspended (std::function<void (MidiControllerAutomationHandler::MPEData&)> f);

    LookAndFeel laf;
    Notifier notifier { *this };
    std::atomic<bool> enabledState { false }, changed { false };
    juce::WeakReference<MidiControllerAutomationHandler::MPEData> data;
    Model model { *this };
    juce::ListBox list;
    juce::TextButton enableButton { "Enable MPE Mode" };
    std::unique_ptr<TableEditor> curveEditor;
    std::unique_ptr<Plotter> plotter;
    juce::WeakReference<Processor> currentMod;
    juce::Rectangle<int> listArea, detailArea;
    int numRefreshes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MPEPanel)
};

//==============================================================================
/** One connected modulator: name, gesture, mode, curve, the three sliders,
    the meter and the delete button. */
class MPEPanel::Model::Row : public juce::Component,
                             public juce::Button::Listener,
                             public SafeChangeListener,
                             public juce::ComboBox::Listener,
                             public juce::Timer
{
public:
    Row (MPEPanel& panel, MPEModulator& m);
    ~Row() override;

    /** Takes the module's values into the widgets. */
    void updateFromModule();

    void changeListenerCallback (SafeChangeBroadcaster*) override { updateFromModule(); }
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* b) override;
    void timerCallback() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    MPEModulator* getModulator() const;

    MPEPanel& panel;
    juce::WeakReference<Processor> module;
    OvComboBox gesture { "Gesture" };
    juce::ComboBox mode { "Mode" };
    std::unique_ptr<TableEditor> curve;
    OvSlider intensity { "Intensity" }, smoothing { "Smoothing" }, defaultValue { "Default" };
    juce::Slider meter;
    juce::ShapeButton deleteButton { "Delete", juce::Colours::white.withAlpha (0.6f), juce::Colours::white, juce::Colours::white };
};

/** The "Add MPE Modulation" row. */
class MPEPanel::Model::LastRow : public juce::Component,
                                 public juce::Button::Listener
{
public:
    explicit LastRow (MPEPanel& p);
    void buttonClicked (juce::Button*) override;
    void resized() override { addButton.setBounds (getLocalBounds().reduced (2)); }

    MPEPanel& panel;
    juce::TextButton addButton { "Add MPE Modulation" };
};

} // namespace orva
