#include "ov_core/ModulatorSynthChain.h"

#include "ov_core/OrvaEvent.h"

namespace orva {

ModulatorSynthChain::ModulatorSynthChain (MainController* mc, const juce::String& idToUse, int numVoices)
    : mainController (mc), id (idToUse), voiceAmount (numVoices)
{
}

ModulatorSynthChain::~ModulatorSynthChain() = default;

void ModulatorSynthChain::prepareToPlay (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate;
    largestBlockSize = blockSize;
}

void ModulatorSynthChain::renderNextBlockWithModulators (juce::AudioSampleBuffer&, const OrvaEventBuffer&)
{
}

} // namespace orva
