/*
 * Sets up a sound container as the owner of its own routing matrix and resets the connections; its
 * render call leaves the output untouched.
 */
#include "ov_core/ModulatorSynthChain.h"

#include "ov_core/OrvaEvent.h"

namespace orva {

ModulatorSynthChain::ModulatorSynthChain (MainController* mc, const juce::String& idToUse, int numVoices)
    : Processor (mc, idToUse, numVoices)
{
    getMatrix().setOwnerProcessor (this);
    getMatrix().resetConnections();
}

ModulatorSynthChain::~ModulatorSynthChain() = default;

void ModulatorSynthChain::renderNextBlockWithModulators (juce::AudioSampleBuffer&, const OrvaEventBuffer&)
{
}

} // namespace orva
