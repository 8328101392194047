#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/core/main_controller/MainController.h"
#include "interface/script_view/ScriptedControlAudioParameter.h"

namespace orva {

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

    /** Makes one host parameter per control of the front interface scripts
        that is automatable and marked "isPluginParameter", in content order.
        Called once while the frontend processor is built, after the scripts
        compiled. Message thread.
    */
    void addScriptedParameters();

    /** Tells the host the control's new plain value through every host
        parameter bound to it: from the audio thread later on the message
        thread, from any other thread at once.
    */
    void setScriptedPluginParameter (const juce::Identifier& componentId, float newValue);

protected:
    bool canApplyBusesLayout (const BusesLayout& layouts) const override { return isBusesLayoutSupported (layouts); }

    juce::String name;

private:
    MainController* asMainController() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginParameterAudioProcessor)
};

} // namespace orva
