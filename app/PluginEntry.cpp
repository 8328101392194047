#include "frontend/FrontendProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new orva::FrontendProcessor();
}
