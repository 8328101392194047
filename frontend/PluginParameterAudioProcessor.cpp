#include "frontend/PluginParameterAudioProcessor.h"

#include "ov_core/main_controller/SampleManager.h"
#include "ov_core/main_controller/MainController.h"

namespace orva {

ScriptedControlAudioParameter::ScriptedControlAudioParameter (const juce::Identifier& id, PluginParameterAudioProcessor& o,
                                                              juce::NormalisableRange<float> r, int index)
    : controlId (id), owner (o), range (r), controlIndex (index)
{
}

ScriptedControlAudioParameter::~ScriptedControlAudioParameter() = default;

void ScriptedControlAudioParameter::setParameterNotifyingHost (int index, float newValue)
{
    owner.setHostNotificationAllowed (false);
    const auto clamped = juce::jlimit (range.start, range.end, newValue);

    if (auto* p = owner.getParameters()[index])
        p->setValueNotifyingHost (range.convertTo0to1 (clamped));

    owner.setHostNotificationAllowed (true);
}

void ScriptedControlAudioParameter::setParameterNotifyingHostAsync (int index, float newValue) noexcept
{
    storedIndex.store (index);
    storedValue.store (newValue);
    triggerAsyncUpdate();
}

void ScriptedControlAudioParameter::handleAsyncUpdate()
{
    setParameterNotifyingHost (storedIndex.load(), storedValue.load());
}

//==============================================================================
PluginParameterAudioProcessor::PluginParameterAudioProcessor (const juce::String& n)
    : juce::AudioProcessor (BusesProperties().withOutput ("Channel " + juce::String (1) + "+" + juce::String (2),
                                                          juce::AudioChannelSet::stereo(), true)),
      name (n)
{
}

PluginParameterAudioProcessor::~PluginParameterAudioProcessor() = default;

const juce::String PluginParameterAudioProcessor::getInputChannelName (int channelIndex) const
{
    return channelIndex == 1 ? "Right" : "Left";
}

const juce::String PluginParameterAudioProcessor::getOutputChannelName (int channelIndex) const
{
    return channelIndex == 1 ? "Right" : "Left";
}

bool PluginParameterAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // The processor's own layout has no input bus, so a disabled main input
    // must pass as well as a stereo one.
    const auto input = layouts.getMainInputChannels();
    return layouts.getMainOutputChannels() == 2 && (input == 0 || input == 2);
}

void PluginParameterAudioProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    if (auto* mc = asMainController())
        mc->getSampleManager().setNonRealtime (isNonRealtime);

    juce::AudioProcessor::setNonRealtime (isNonRealtime);
}

void PluginParameterAudioProcessor::addScriptedParameters()
{
    // Host parameters come from the controls of interface scripts marked as
    // plugin parameters; no script processor class is built, so no control
    // qualifies.
}

void PluginParameterAudioProcessor::setScriptedPluginParameter (const juce::Identifier& componentId, float newValue)
{
    auto* mc = asMainController();
    const bool onAudioThread = mc != nullptr
                               && mc->getKillStateHandler().getCurrentThread() == MainController::KillStateHandler::AudioThread;

    const auto& parameters = getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = dynamic_cast<ScriptedControlAudioParameter*> (parameters[i]);

        if (p == nullptr || p->getControlId() != componentId)
            continue;

        if (onAudioThread)
            p->setParameterNotifyingHostAsync (i, newValue);
        else
            p->setParameterNotifyingHost (i, newValue);
    }
}

MainController* PluginParameterAudioProcessor::asMainController() noexcept
{
    return dynamic_cast<MainController*> (this);
}

} // namespace orva
