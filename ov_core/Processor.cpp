#include "ov_core/Processor.h"

namespace orva {

Processor::Processor (MainController* mc, const juce::String& idToUse, int numVoices)
    : ControlledObject (mc), id (idToUse), voiceAmount (numVoices)
{
}

Processor::~Processor()
{
    masterReference.clear();
}

void Processor::prepareToPlay (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate;
    largestBlockSize = blockSize;
}

} // namespace orva
