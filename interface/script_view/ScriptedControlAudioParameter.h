#pragma once

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/core/services/UpdateDispatcher.h"
#include "engine/scripting/content/ScriptComponent.h"

namespace orva {

class MainController;
class Processor;

/** One control of the front interface offered to the host as an automatable
    parameter. The host's 0..1 value maps to the script processor's attribute
    at the control's index (the control's value) through the control's range:
    sliders with their step and middle position, buttons as "On"/"Off",
    combo boxes by item, panels by their step.

    A combo box of n items (values 1..n) gives the host the value (k - 1) /
    (n - 1) for item k, and a host value v selects the item at n * v (whole
    part, limited to the items), the item its text names: what the host
    shows for a value is the item the interface shows after it.

    Writes in either direction clear the main controller's host-sync flag, so
    that the control's callback does not send the value back; a value the host
    already has is not sent again.
*/
class ScriptedControlAudioParameter : public juce::AudioProcessorParameterWithID,
                                      private LockfreeAsyncUpdater
{
public:
    enum class Type { Slider = 0, Button, ComboBox, Panel, Unsupported };

    /** Reads range, steps and texts from the control once. Message thread. */
    ScriptedControlAudioParameter (ScriptingApi::Content::ScriptComponent& component, juce::AudioProcessor& owner,
                                   Processor& scriptProcessor, int attributeIndex);
    ~ScriptedControlAudioParameter() override;

    const juce::Identifier& getComponentName() const noexcept { return componentName; }
    Type getType() const noexcept { return type; }
    const juce::NormalisableRange<float>& getRange() const noexcept { return range; }
    int getAttributeIndex() const noexcept { return attributeIndex; }

    /** The script processor whose control this is; null once it has gone. */
    Processor* getScriptProcessor() const noexcept { return processor.get(); }

    /** How many of the host's writes changed the control so far: a view
        tells them from other changes by this count. Any thread. */
    juce::uint32 getNumHostWrites() const noexcept { return numHostWrites.load (std::memory_order_acquire); }

    /** Tells the host the control's plain value (limited to the range) now,
        unless the host has it already. Not the audio thread. */
    void setParameterNotifyingHost (int hostIndex, float plainValue);

    /** Keeps the request (the last one wins) and tells the host on the
        message thread. Audio thread; never allocates or blocks. */
    void setParameterNotifyingHostLater (int hostIndex, float plainValue) noexcept;

    float getValue() const override;

    /** The host's write, on whatever thread it uses. On the engine's audio
        thread it takes effect in the block it comes with (see
        ProcessorWithScriptingContent::setControlValueFromHost()); elsewhere
        it sets the script processor's attribute. */
    void setValue (float normalised) override;
    float getDefaultValue() const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    juce::String getText (float normalised, int maximumStringLength) const override;

    /** The 0..1 value of the text; a text that names no item of a combo box,
        or no finite number, gives the current value. */
    float getValueForText (const juce::String& text) const override;

    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return isMeta; }

private:
    void handleAsyncUpdate() override;
    void setUpFrom (ScriptingApi::Content::ScriptComponent& component);
    float toNormalised (float plainValue) const noexcept;
    float toPlain (float normalised) const noexcept;

    /** The item (from 0) of a combo box that a host value selects. */
    int itemIndexFor (float normalised) const noexcept;

    juce::AudioProcessor& owner;
    MainController* mainController;
    juce::WeakReference<Processor> processor;
    const int attributeIndex;
    const juce::Identifier componentName;

    Type type = Type::Unsupported;
    juce::NormalisableRange<float> range;
    juce::String suffix;
    float textScale = 1.0f; // a 0..1 percentage knob shows its host text in percent
    juce::StringArray itemList;
    bool isMeta = false;

    std::atomic<int> pendingIndex { -1 };
    std::atomic<float> pendingValue { 0.0f };

    // What the host knows: the value it wrote last, or was told last.
    std::atomic<float> lastValue { -1.0f };
    std::atomic<bool> valueSet { false };
    std::atomic<juce::uint32> numHostWrites { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptedControlAudioParameter)
};

} // namespace orva
