#pragma once

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>

#include "ov_core/main_controller/MainController.h"
#include "ov_core/services/UpdateDispatcher.h"

namespace orva {

class PluginParameterAudioProcessor;

/** A host parameter bound to one interface control, found by the control's
    identifier. It tells the host about value changes, at once or later on the
    message thread.
*/
class ScriptedControlAudioParameter : public juce::AudioProcessorParameter,
                                      private LockfreeAsyncUpdater
{
public:
    ScriptedControlAudioParameter (const juce::Identifier& controlId, PluginParameterAudioProcessor& owner,
                                   juce::NormalisableRange<float> range, int controlIndex);
    ~ScriptedControlAudioParameter() override;

    const juce::Identifier& getControlId() const noexcept { return controlId; }
    int getControlIndex() const noexcept { return controlIndex; }

    /** Clamps the value to the range and tells the host its 0 to 1 position now. Not the audio thread. */
    void setParameterNotifyingHost (int index, float newValue);

    /** Stores the index and value and tells the host later on the message thread.
        Audio thread; never allocates or blocks. */
    void setParameterNotifyingHostAsync (int index, float newValue) noexcept;

    float getValue() const override { return value.load(); }
    void setValue (float newValue) override { value.store (newValue); }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumStringLength) const override { return controlId.toString().substring (0, maximumStringLength); }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return range.convertTo0to1 (range.snapToLegalValue (text.getFloatValue())); }

private:
    void handleAsyncUpdate() override;

    juce::Identifier controlId;
    PluginParameterAudioProcessor& owner;
    juce::NormalisableRange<float> range;
    int controlIndex;
    std::atomic<float> value { 0.0f };
    std::atomic<int> storedIndex { -1 };
    std::atomic<float> storedValue { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptedControlAudioParameter)
};

/** The audio-processor layer under the frontend processor: what the host sees
    of the instrument apart from audio (bus layout and channel names, one
    program, the offline switch and the automatable interface controls).

    The class that derives from it is also the main controller.
*/
class PluginParameterAudioProcessor : public juce::AudioProcessor
{
public:
    /** No input bus; one stereo output bus "Channel 1+2". */
    explicit PluginParameterAudioProcessor (const juce::String& name);
    ~PluginParameterAudioProcessor() override;

    const juce::String getName() const override { return name; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }

    /** A stereo main output, with no input or a stereo main input. Any thread. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Stores the flag in the sample manager and in the audio processor. Host's thread. */
    void setNonRealtime (bool isNonRealtime) noexcept override;

    /** Creates the host parameters from the interface controls marked as
        plugin parameters. Called once while the frontend processor is built.
    */
    void addScriptedParameters();

    /** Updates every host parameter bound to the control: from the audio thread
        the host is told later on the message thread, from any other thread at once.
    */
    void setScriptedPluginParameter (const juce::Identifier& componentId, float newValue);

    /** Cleared while a value is sent to the host, so a value the host sends
        back does not travel to it again. Any thread.
    */
    bool isHostNotificationAllowed() const noexcept { return hostNotificationAllowed.load(); }
    void setHostNotificationAllowed (bool allowed) noexcept { hostNotificationAllowed.store (allowed); }

protected:
    bool canApplyBusesLayout (const BusesLayout& layouts) const override { return isBusesLayoutSupported (layouts); }

    juce::String name;

private:
    MainController* asMainController() noexcept;

    std::atomic<bool> hostNotificationAllowed { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginParameterAudioProcessor)
};

} // namespace orva
