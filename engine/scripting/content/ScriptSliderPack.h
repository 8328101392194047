#pragma once

#include "engine/scripting/content/ScriptComponent.h"
#include "engine/core/data/SliderPackData.h"
#include "engine/core/data/VariantBuffer.h"

namespace orva::ScriptingApi
{

/** The slider pack of a scripted interface ("ScriptSliderPack"): a row of
    sliders over its own slider-pack data (16 sliders of 1.0 at first), or
    over the data of a module below the script processor's synth
    ("processorId", "SliderPackIndex") or of a "SliderPackData" object
    (referToData()) while that data lives. "sliderAmount", "min", "max",
    "stepSize", "flashActive" and "showValueOverlay" shape the own data. The
    values travel with the component's state as "data".

    getSliderValueAt(), setSliderAtIndex() and getNumSliders() run on any
    thread, the audio thread too: they take the data's spin lock and only
    queue pooled messages. Everything else runs on the thread that runs the
    script or restores the interface.
*/
class ScriptSliderPack : public Content::ScriptComponent
{
public:
    enum Properties
    {
        SliderAmount = numBaseProperties,
        StepSize,
        FlashActive,
        ShowValueOverlay,
        SliderPackIndex,
        numSliderPackProperties
    };

    /** The most sliders a pack holds. */
    static constexpr int maxSliders = 128;

    static juce::Identifier getStaticObjectName() { return "ScriptSliderPack"; }

    ScriptSliderPack (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& name, int x, int y);
    ~ScriptSliderPack() override;

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    //==============================================================================
    /** The referred data while it lives, else the pack's own. */
    SliderPackData& getSliderPackData() noexcept;
    const SliderPackData& getSliderPackData() const noexcept { return const_cast<ScriptSliderPack*> (this)->getSliderPackData(); }

    /** Whether another module's or object's data is shown. */
    bool isUsingOtherData() const noexcept;

    /** Shows other data instead of its own (null: its own again); native form. */
    void referToData (SliderPackData* external) noexcept { setExistingData (external); }

    /** Shows the data of a "SliderPackData" object (held weakly); anything
        else changes nothing. */
    void referToData (const juce::var& data);

    /** The value of the own sliders now and of those added later. */
    void setDefaultSliderValue (float v);
    float getDefaultSliderValue() const noexcept { return defaultSliderValue; }

    /** Every slider of the current data takes the value (a value that is no
        finite number is refused); the views hear of it later. */
    void setAllValues (double value);

    /** The slider's value (0 outside the sliders); the index becomes the
        displayed one and the view hears of a change. Any thread; no allocation. */
    float getSliderValueAt (int index) noexcept;

    /** One slider of the current data, without undo; an index outside the
        sliders does nothing. Any thread; no allocation. */
    void setSliderAtIndex (int index, double value) noexcept;

    /** Slider boundaries for the view: numSliders + 1 proportions of the width. */
    void setWidthArray (const juce::var& widths);
    const juce::Array<juce::var>& getWidthArray() const noexcept { return widthArray; }

    /** The id of the module asked for last. */
    const juce::String& getConnectedProcessorId() const noexcept { return connectedProcessorId; }

    //==============================================================================
    /** A float buffer holding the current data's values: fixed in size, so a
        script may write its samples but can't resize it, and it stays valid
        whatever happens to the pack later (setValue() takes it back). The
        same buffer is refilled while the number of sliders stays (a new
        one, allocated, when it changed). */
    juce::var getValue() const override;

    /** The base's store; an array (or a buffer from getValue()) replaces the
        current data's values, one slider per entry (at most 128). */
    void setValue (const juce::var& newValue) override;

    /** Every slider takes "defaultValue" when the script set one, else the
        value new sliders take (1.0 unless set natively). */
    void resetValueToDefault() override;

    /** The base's "Control" with the current data's values as "data". */
    juce::ValueTree exportAsValueTree() const override;

    /** The base's restore, then the values from "data" ("" or none: unchanged). */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The values from the stored "Control"'s "data"; false when it has none.
        Data of more than maxSliders values is refused before it is decoded
        (noted with the content; the values stay). */
    bool restoreDataFromPreset (const juce::ValueTree& control) override;

    bool hasPresetData() const override { return true; }

    /** For "processorId" the ids of the slider-pack modules below the script
        processor's synth; for "stepSize" "0.01", "0.1", "1.0". */
    juce::StringArray getOptionsFor (const juce::Identifier& id) override;

    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                   juce::NotificationType notify = juce::sendNotification) override;

    void handleDefaultDeactivatedProperties() override;

private:
    void connectToModule (const juce::String& moduleId);
    void setExistingData (SliderPackData* data) noexcept;
    void replaceValues (const juce::Array<juce::var>& values);

    juce::Array<juce::var> widthArray;
    juce::String connectedProcessorId;
    int sliderPackIndex = 0;
    SliderPackData packData;

    // Swapped on the script's thread, read on any (the audio thread too).
    mutable SpinReadWriteLock connectionLock;
    juce::WeakReference<SliderPackData> existingData;
    float defaultSliderValue = 1.0f;

    // getValue()'s buffer, swapped for a new one when the number of sliders changes.
    mutable juce::SpinLock bufferLock;
    mutable juce::VariantBuffer::Ptr valueBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptSliderPack)
};

} // namespace orva::ScriptingApi
