#pragma once

#include "engine/files/FileHandler.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/sampler/SampleMap.h"
#include "tests/ScopedAppDataFolder.h"
#include "engine/core/main_controller/MainController.h"

#include <memory>

namespace orva::test {

/** The project of a test controller: an application-data folder of its own
    with a linked "Samples" folder, and a file handler whose pool collection
    holds the sound pool, the controller's project handler while it lives. */
class SamplerProject
{
public:
    SamplerProject (MainController& controller, const juce::String& prefix)
        : mc (controller), appData (prefix), root (appData.getFolder()), samples (root.getChildFile ("Samples"))
    {
        samples.createDirectory();
        FrontendHandler::setSampleFolder (samples);

        handler = std::make_unique<FrontendHandler> (&mc);
        soundPool = &ModulatorSamplerSoundPool::createFor (&mc, *handler);
        previousHandler = mc.getProjectFileHandler();
        mc.setProjectFileHandler (handler.get());
    }

    ~SamplerProject()
    {
        mc.setProjectFileHandler (previousHandler);
        handler.reset();
    }

    MainController& mc;
    ScopedAppDataFolder appData;
    const juce::File root, samples;
    std::unique_ptr<FrontendHandler> handler;
    ModulatorSamplerSoundPool* soundPool = nullptr;
    FileHandlerBase* previousHandler = nullptr;

    JUCE_DECLARE_NON_COPYABLE (SamplerProject)
};

} // namespace orva::test
