#include "frontend/FrontendProcessor.h"

#include "ov_core/SampleManager.h"
#include "ov_modules/SineSynth.h"
#include "scripting/JavascriptThreadPool.h"

namespace orva {

FrontendProcessor::FrontendProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      synthChain (std::make_unique<ModulatorSynthChain> (this, "Master Chain", 256))
{
    setPlayHeadSource (this);

    // The instrument's sound until the sampled piano arrives.
    auto* sine = new SineSynth (this, "Sine Wave Generator", 256);
    sine->ensureDefaultEnvelope();
    synthChain->getHandler()->add (sine, nullptr);
}

FrontendProcessor::~FrontendProcessor()
{
    notifyControlledObjectsOfShutdown();
    getKillStateHandler().setState (KillStateHandler::ShuttingDown);
    setIsBeingDeleted();

    // No worker may run on the tree while it is deleted.
    getJavascriptThreadPool().cancelAllJobs();
    getSampleManager().cancelAllJobs();

    {
        const juce::ScopedLock sl (getLock());
        synthChain->setLive (false);
    }

    synthChain = nullptr;
}

void FrontendProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    auto& renderer = getDelayedRenderer();
    renderer.prepareToPlayWrapped (sampleRate, samplesPerBlock);

    if (renderer.getLatency() != getLatencySamples())
        setLatencySamples (renderer.getLatency());
}

void FrontendProcessor::processBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi)
{
    getDelayedRenderer().processWrapped (buffer, midi);
}

bool FrontendProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && (layouts.getMainInputChannelSet().isDisabled()
            || layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo());
}

void FrontendProcessor::getStateInformation (juce::MemoryBlock&)
{
}

void FrontendProcessor::setStateInformation (const void*, int)
{
}

} // namespace orva
