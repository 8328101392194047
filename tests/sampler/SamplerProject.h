#pragma once

#include "files/FileHandler.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "sampler/SampleMap.h"
#include "tests/ScopedAppDataFolder.h"

#include <memory>

namespace orva::test {

/** The project of a test controller: an application-data folder of its own
    with a linked "Samples" folder, and the file handler and sound pool
    registered as the project's services while it lives. */
class SamplerProject
{
public:
    SamplerProject (MainController& controller, const juce::String& prefix)
        : mc (controller), appData (prefix), root (appData.getFolder()), samples (root.getChildFile ("Samples"))
    {
        samples.createDirectory();
        FrontendHandler::setSampleFolder (samples);

        handler = std::make_unique<FrontendHandler> (&mc);
        soundPool = std::make_unique<ModulatorSamplerSoundPool> (&mc, handler.get());
        SampleMap::setProjectServices (&mc, handler.get(), soundPool.get());
    }

    ~SamplerProject()
    {
        SampleMap::setProjectServices (&mc, nullptr, nullptr);
        soundPool.reset();
        handler.reset();
    }

    MainController& mc;
    ScopedAppDataFolder appData;
    const juce::File root, samples;
    std::unique_ptr<FrontendHandler> handler;
    std::unique_ptr<ModulatorSamplerSoundPool> soundPool;

    JUCE_DECLARE_NON_COPYABLE (SamplerProject)
};

} // namespace orva::test
