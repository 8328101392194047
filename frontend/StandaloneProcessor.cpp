/*
 * Builds the engine for the program and takes it down again. The device manager and the player
 * come first because the factory receives both; the audio driver is started last, once the
 * processor exists.
 */
#include "frontend/StandaloneProcessor.h"

#include "frontend/AudioProcessorDriver.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/services/DebugLogger.h"

namespace orva {

StandaloneProcessor::StandaloneProcessor()
{
    scaleFactor = 1.0f;

    deviceManager = std::make_unique<juce::AudioDeviceManager>();
    callback = std::make_unique<juce::AudioProcessorPlayer>();
    callback->getMidiMessageCollector().reset (44100.0);

    wrappedProcessor.reset (createProcessorFromEmbeddedData (deviceManager.get(), callback.get()));

    if (wrappedProcessor == nullptr)
        return;

    auto xml = loadDeviceSettingsXml();

    if (xml != nullptr)
        wrappedProcessor->getDebugLogger().logMessage ("Sucessfully loaded XML settings from disk");

    wrappedProcessor->initialiseAudioDriver (xml.get());
}

StandaloneProcessor::~StandaloneProcessor()
{
    // The manager holds a plain pointer to the player, so it has to let go of it before the player
    // is deleted.
    deviceManager->removeAudioCallback (callback.get());
    deviceManager->removeMidiInputDeviceCallback ({}, callback.get());
    deviceManager->closeAudioDevice();

    callback = nullptr;
    wrappedProcessor = nullptr;
    deviceManager = nullptr;
}

} // namespace orva
