/*
 * Answers the host's questions about buses and channel names, passes on the offline switch and
 * links script controls to host parameters. addScriptedParameters creates the parameters from the
 * compiled interface scripts; setScriptedPluginParameter later finds them again by control name.
 * The main controller is reached by a cast of this object, so the methods that need it allow for
 * null.
 */
#include "frontend/PluginParameterAudioProcessor.h"

#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/scripting/content/ScriptComponent.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

namespace orva {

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
    // No input with two outputs passes, and so does two with two; one input with two outputs is
    // refused.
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
    auto* mc = asMainController();
    auto* chain = mc != nullptr ? mc->getMainSynthChain() : nullptr;

    if (chain == nullptr)
        return;

    Processor::Iterator<JavascriptMidiProcessor> it (chain);

    while (auto* script = it.getNextProcessor())
    {
        auto* content = script->getScriptingContent();

        if (! script->isFront() || content == nullptr)
            continue;

        for (int i = 0; i < content->getNumComponents(); ++i)
        {
            auto* c = content->getComponent (i);

            // addParameter takes ownership of the new object. The index i counts the controls of
            // this script's content, so it can differ from the parameter's index in the host's
            // list once a control has been skipped.
            if (c != nullptr && c->isAutomatable()
                && (bool) c->getScriptObjectPropertyByIndex (ScriptingApi::Content::ScriptComponent::IsPluginParameter))
                addParameter (new ScriptedControlAudioParameter (*c, *this, *script, i));
        }
    }
}

void PluginParameterAudioProcessor::setScriptedPluginParameter (const juce::Identifier& componentId, float newValue)
{
    auto* mc = asMainController();
    const bool onAudioThread = mc != nullptr
                               && mc->getKillStateHandler().isCurrentThreadAudio();

    const auto& parameters = getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        // Here i is the index in the host's list. The loop goes on after a match, because scripts
        // may have controls of the same name.
        auto* p = dynamic_cast<ScriptedControlAudioParameter*> (parameters[i]);

        if (p == nullptr || p->getComponentName() != componentId)
            continue;

        if (onAudioThread)
            p->setParameterNotifyingHostLater (i, newValue);
        else
            p->setParameterNotifyingHost (i, newValue);
    }
}

MainController* PluginParameterAudioProcessor::asMainController() noexcept
{
    // A cross-cast: this class doesn't derive from MainController, the complete object does. It
    // gives null if that isn't so, and also while this class's own constructor or destructor runs.
    return dynamic_cast<MainController*> (this);
}

} // namespace orva
