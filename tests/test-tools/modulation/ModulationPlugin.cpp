// A test-only plug-in: the engine with a small preset of its own (a sine
// generator with vibrato and velocity-following level) instead of the piano.
#include "ModulationFixtureData.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    const juce::String text (ModulationFixtureData::ModulationPreset_xml, (size_t) ModulationFixtureData::ModulationPreset_xmlSize);
    juce::ValueTree preset;

    if (auto xml = juce::parseXML (text))
        preset = juce::ValueTree::fromXml (*xml);

    return new orva::FrontendProcessor (preset, nullptr, nullptr, orva::getEmbeddedData (1), orva::getEmbeddedData (0),
                                        orva::getEmbeddedData (2), orva::getEmbeddedData (3));
}
