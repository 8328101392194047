#pragma once

#include "interface/controls/CustomKeyboard.h"
#include "interface/floating_tiles/FloatingTileContent.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orva {

/** "Keyboard": the playable on-screen keyboard in a tile. Hosts the ordinary
    keyboard, or the MPE keyboard while "MPEKeyboard" is set and the engine's
    MPE mode is on, and configures it from its keys. A mode change only
    raises an update; the keyboard is swapped on the message thread, after
    the old one released the keys it held.

    Message thread, except onMpeModeChanged (any thread).
*/
class MidiKeyboardPanel : public FloatingTileContent,
                          public juce::Component,
                          public ComponentWithKeyboard,
                          public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    enum SpecialPanelIds
    {
        CustomGraphics = FloatingTileContent::numPropertyIds,
        KeyWidth,
        LowKey,
        HiKey,
        BlackKeyRatio,
        DefaultAppearance,
        DisplayOctaveNumber,
        ToggleMode,
        MidiChannel,
        MPEKeyboard,
        MPEStartChannel,
        MPEEndChannel,
        UseVectorGraphics,
        UseFlatStyle,
        numSpecialPanelIds
    };

    static constexpr int defaultHeight = 72;
    static constexpr int maxDefaultWidth = 868;

    explicit MidiKeyboardPanel (FloatingTile* parent);
    ~MidiKeyboardPanel() override;

    static juce::Identifier getPanelId() { return "Keyboard"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
    bool canBeFolded() const override { return false; }
    int getFixedHeight() const override { return defaultAppearance ? defaultHeight : 0; }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    juce::var getDefaultProperty (int index) const override;

    KeyboardBase* getKeyboard() const override { return keyboard.get(); }
    juce::Component* getKeyboardComponent() const { return dynamic_cast<juce::Component*> (keyboard.get()); }

    int getMpeStartChannel() const noexcept { return mpeStartChannel; }
    int getMpeEndChannel() const noexcept { return mpeEndChannel; }

    void onMpeModeChanged (bool enabled) override;
    void onMpeConnectionChanged (MPEModulator*, bool) override {}
    void onMpeDataRestored() override {}

    /** Applies a pending mode change now (the updater's work). */
    void handlePendingUpdate() { updater.handleUpdateNowIfNeeded(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct Updater : public juce::AsyncUpdater
    {
        explicit Updater (MidiKeyboardPanel& p) : panel (p) {}
        void handleAsyncUpdate() override;
        MidiKeyboardPanel& panel;
    };

    void applyJson (const juce::var& object);
    void makeKeyboard (bool mpe);
    MidiControllerAutomationHandler::MPEData* getMpeData() const;

    std::unique_ptr<KeyboardBase> keyboard;
    juce::var storedJson;
    std::atomic<bool> mpeEnabled { false };
    bool mpeKeyboard = false;
    bool defaultAppearance = true;
    int mpeStartChannel = 2, mpeEndChannel = 16;
    Updater updater { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiKeyboardPanel)
};

} // namespace orva
