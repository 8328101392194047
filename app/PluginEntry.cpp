#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = orva::createProcessorFromEmbeddedData();

    // Only the plug-in asks which host loaded it; one host needs fixed-size chunks.
    processor->getDelayedRenderer().setHostKind (orva::platform::getCurrentHost());
    return processor;
}
