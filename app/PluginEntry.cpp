#include "frontend/FrontendProcessor.h"
#include "frontend/MessageThreadCall.h"
#include "frontend/ProcessorFactory.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Built on the message thread: the host may call from a thread of its own.
    orva::FrontendProcessor* processor = nullptr;

    orva::runAsMessageThreadWork ([&processor]
    {
        processor = orva::createProcessorFromEmbeddedData();

        // Only the plug-in asks which host loaded it; one host needs fixed-size chunks.
        processor->getDelayedRenderer().setHostKind (orva::platform::getCurrentHost());
    });

    return processor;
}
