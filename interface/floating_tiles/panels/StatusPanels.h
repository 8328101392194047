#pragma once

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/dialogs/TooltipBar.h"
#include "interface/floating_tiles/FloatingTileContent.h"
#include "engine/files/Pool.h"

namespace orva {

/** "TooltipPanel": a tooltip bar over the whole panel, in the panel's
    background (bgColour), icon (itemColour1) and text colours and font.
    30 pixels high; never folded. Message thread. */
class TooltipPanel : public FloatingTileContent,
                     public juce::Component
{
public:
    explicit TooltipPanel (FloatingTile* parent);
    ~TooltipPanel() override;

    static juce::Identifier getPanelId() { return "TooltipPanel"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    void fromDynamicObject (const juce::var& object) override;

    int getFixedHeight() const override { return 30; }
    bool canBeFolded() const override { return false; }
    void resized() override;

    TooltipBar& getTooltipBar() noexcept { return *tooltipBar; }

private:
    std::unique_ptr<TooltipBar> tooltipBar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipPanel)
};

/** "PerformanceLabel": the engine's CPU load, the memory of every sample
    pool (the project's and each expansion's) and the voice count, refreshed
    every 200 ms. Never folded. Message thread. */
class PerformanceLabelPanel : public juce::Component,
                              public juce::Timer,
                              public FloatingTileContent
{
public:
    explicit PerformanceLabelPanel (FloatingTile* parent);
    ~PerformanceLabelPanel() override;

    static juce::Identifier getPanelId() { return "PerformanceLabel"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    void fromDynamicObject (const juce::var& object) override;

    bool canBeFolded() const override { return false; }
    void resized() override;

    /** Sets the label from the engine's figures. */
    void timerCallback() override;

    /** "CPU: c%, RAM: m.mMB , Voices: v", the percentage cut to an integer. */
    static juce::String getPerformanceText (float cpuPercent, juce::int64 sampleMemoryBytes, int numVoices);

    /** The preloaded sample memory of the engine's project and of every expansion, in bytes. */
    static juce::int64 getSampleMemory (MainController& mc);

    juce::Label& getLabel() noexcept { return label; }

private:
    juce::Label label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformanceLabelPanel)
};

/** "Note": a free text field stored in the layout as "Text". 150 pixels
    high. Message thread. */
class Note : public juce::Component,
             public FloatingTileContent,
             public juce::TextEditor::Listener
{
public:
    enum SpecialPanelIds
    {
        Text = FloatingTileContent::numPropertyIds,
        numSpecialPanelIds
    };

    explicit Note (FloatingTile* parent);
    ~Note() override;

    static juce::Identifier getPanelId() { return "Note"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    juce::var getDefaultProperty (int index) const override;

    int getFixedHeight() const override { return 150; }
    void resized() override;

    juce::TextEditor& getEditor() noexcept { return editor; }

private:
    PopupLookAndFeel plaf;
    juce::TextEditor editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Note)
};

/** "ActivityLed": a light that shows MIDI input, polled every 100 ms from
    the engine's MIDI-input flag (which the poll clears). Drawn as "MIDI"
    (unless "ShowMidiLabel" is off) beside the image of the state, taken from
    the project's images ("OnImage", "OffImage"). Opaque. Message thread. */
class ActivityLedPanel : public FloatingTileContent,
                         public juce::Timer,
                         public juce::Component
{
public:
    enum SpecialPanelIds
    {
        OnImage = FloatingTileContent::numPropertyIds,
        OffImage,
        ShowMidiLabel,
        numSpecialPanelIds
    };

    explicit ActivityLedPanel (FloatingTile* parent);
    ~ActivityLedPanel() override;

    static juce::Identifier getPanelId() { return "ActivityLed"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    juce::var getDefaultProperty (int index) const override;

    /** Takes and clears the engine's MIDI-input flag as the state. */
    void timerCallback() override;

    void setOn (bool shouldBeOn);
    bool isOn() const noexcept { return on; }

    /** The image of the state, drawn beside the label; none when invalid. */
    juce::Rectangle<int> getImageArea() const;

    void paint (juce::Graphics& g) override;

    const juce::Image* getOnImage() const noexcept;
    const juce::Image* getOffImage() const noexcept;

private:
    bool on = false;
    bool showMidiLabel = true;
    juce::String onName, offName;
    ImagePool::ItemPtr onImage, offImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActivityLedPanel)
};

} // namespace orva
