#pragma once

#include "interface/controls/OvSlider.h"
#include "engine/scripting/content/ScriptSlider.h"
#include "interface/script_view/ScriptCreatedComponentWrapper.h"

namespace orva
{
class ScriptedControlAudioParameter;
}

namespace orva::ScriptCreatedComponentWrappers
{

/** The view of a script slider: an OvSlider bound to the script processor
    (a drag writes the value through the slider's attribute binding, so the
    model, the control callback and undo follow), kept in step with the
    slider's range, mode, style, colours and filmstrip, showing the value
    popup while it is dragged and after the host writes its parameter, where
    it covers no other control. A range the widget can't show (min >= max, a
    step of 0, beyond +-100000) gives a disabled 0..1 knob and a console line.
    Message thread.
*/
class SliderWrapper : public ScriptCreatedComponentWrapper,
                      public juce::Slider::Listener
{
public:
    SliderWrapper (ScriptContentComponent& host, int index);
    ~SliderWrapper() override;

    void applyProperty (int propertyIndex, const juce::var& newValue) override;
    void applyAllProperties() override;
    void applyValue (const juce::var& newValue) override;

    /** False from a range that can't be shown until "enabled" changes. */
    bool canBeEnabled() const override { return ! disabledByRange; }

    /** The popup at the side "showValuePopup" names, or where that covers a
        control of the interface or leaves the tile, at the first other side
        (below, above, right, left) that covers none. */
    juce::Point<int> computeValuePopupPosition (juce::Rectangle<int> bounds) const override;
    juce::String getValuePopupText() const override;

    void sliderValueChanged (juce::Slider* s) override;
    void sliderDragStarted (juce::Slider* s) override;
    void sliderDragEnded (juce::Slider* s) override;

    OvSlider* getSlider() const noexcept { return dynamic_cast<OvSlider*> (getComponent()); }
    ScriptingApi::ScriptSlider* getScriptSlider() const noexcept { return dynamic_cast<ScriptingApi::ScriptSlider*> (getScriptComponent()); }

private:
    /** How long the popup stays after the host's last write of the knob's parameter. */
    static constexpr int popupAfterHostWriteMs = 200;

    /** The popup's corner at one side of the knob's area. */
    juce::Point<int> popupPositionAt (const juce::String& side, juce::Rectangle<int> bounds) const;

    /** The host parameter of this knob, or null. */
    ScriptedControlAudioParameter* findHostParameter() const;

    /** A value the host wrote shows the popup as a drag does, then it fades. */
    void showPopupForHostWrite();

    void updateRange();
    void updateStyle();
    void updateColours();
    void updateFilmstrip();
    void updateSensitivity();
    void updateTooltipWithValue();

    juce::String lastFilmstripName;
    int lastNumStrips = 0;
    double lastScaleFactor = 1.0;
    // Key of a range value that waits for the script lock.
    const char rangeValueKey = 0;

    juce::String lastRangeError;
    bool disabledByRange = false;
    bool dragging = false;
    juce::uint32 seenHostWrites = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderWrapper)
};

} // namespace orva::ScriptCreatedComponentWrappers
