#pragma once

#include "scripting/interface/ScriptComponent.h"
#include "tools/SliderPackData.h"

namespace orva::ScriptingApi
{

/** The slider pack of a scripted interface ("ScriptSliderPack"): a row of
    sliders over one slider-pack data, its own or an external one it refers
    to. "sliderAmount" sets the number of sliders (new ones take the pack's
    default value), "min", "max" and "stepSize" the range.

    The values are stored with the component ("Control" "value" holds the
    data's Base64 form) and restored from that child. getSliderValueAt()
    runs on any thread, the audio thread too; everything else on the thread
    that runs the script or restores the interface.
*/
class ScriptSliderPack : public Content::ScriptComponent
{
public:
    enum Properties
    {
        SliderAmount = numBaseProperties,
        StepSize,
        numSliderPackProperties
    };

    static juce::Identifier getStaticObjectName() { return "ScriptSliderPack"; }

    ScriptSliderPack (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& name, int x, int y);
    ~ScriptSliderPack() override;

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    /** The external data while it lives, else the pack's own. */
    SliderPackData& getSliderPackData() noexcept;

    /** Shows another module's data instead of its own (null: its own again). */
    void referToData (SliderPackData* external) noexcept { externalData = external; }

    /** The value new sliders take. */
    void setDefaultSliderValue (float v) noexcept { defaultSliderValue = v; }
    float getDefaultSliderValue() const noexcept { return defaultSliderValue; }

    /** Every slider takes the value. */
    void setAllValues (double value);

    /** The slider's value (0 outside the sliders); the index becomes the
        displayed one and the view hears of a change. Any thread; no allocation. */
    float getSliderValueAt (int index) noexcept;

    juce::ValueTree exportAsValueTree() const override;
    bool restoreDataFromPreset (const juce::ValueTree& control) override;
    void restoreFromValueTree (const juce::ValueTree& v) override { restoreDataFromPreset (v); }

    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                   juce::NotificationType notify = juce::sendNotification) override;

private:
    void applyRange();
    void applySliderAmount();

    SliderPackData data;
    juce::WeakReference<SliderPackData> externalData;
    float defaultSliderValue = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptSliderPack)
};

} // namespace orva::ScriptingApi
