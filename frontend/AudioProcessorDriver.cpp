#include "frontend/AudioProcessorDriver.h"

#include "files/FileHandler.h"
#include "ov_core/services/BoundedParsing.h"
#include "ov_core/services/DebugLogger.h"
#include "ov_core/main_controller/MainController.h"

namespace orva {

juce::File getDeviceSettingsFile()
{
    return FrontendHandler::getAppDataDirectory().getChildFile ("DeviceSettings.xml");
}

std::unique_ptr<juce::XmlElement> loadDeviceSettingsXml()
{
    return loadSettingsXml (getDeviceSettingsFile());
}

std::unique_ptr<juce::XmlElement> loadSettingsXml (const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;

    auto parsed = BoundedParsing::parseXmlFile (file, { 1024 * 1024, 64 });

    if (parsed.xml == nullptr)
        juce::Logger::writeToLog ("The settings file " + file.getFullPathName().quoted() + " was ignored: " + parsed.error);

    return std::move (parsed.xml);
}

AudioProcessorDriver::AudioProcessorDriver (juce::AudioDeviceManager* manager, juce::AudioProcessorPlayer* player)
    : GlobalSettingManager (manager != nullptr ? Deliverable::Program : Deliverable::PlugIn),
      deviceManager (manager),
      callback (player)
{
}

AudioProcessorDriver::~AudioProcessorDriver()
{
    saveDeviceSettingsAsXml();
    deviceManager = nullptr;
    callback = nullptr;
}

void AudioProcessorDriver::logMessage (const juce::String& text)
{
    if (auto* mc = dynamic_cast<MainController*> (this))
        mc->getDebugLogger().logMessage (text);
}

void AudioProcessorDriver::initialiseDefaultDevices()
{
    const auto error = deviceManager->initialiseWithDefaultDevices (0, 2);

    if (error.isNotEmpty())
        logMessage ("Error initialising with default settings: " + error);
    else
        logMessage ("... audio driver successfully initialised with default settings");
}

void AudioProcessorDriver::initialiseAudioDriver (const juce::XmlElement* xml)
{
    if (deviceManager == nullptr || callback == nullptr)
        return;

    if (xml != nullptr)
        logMessage ("Audio Driver Initialisation with Settings:  \n\n```xml\n" + xml->toString() + "```\n");

    if (xml != nullptr && xml->hasTagName ("DEVICESETUP"))
    {
        const auto error = deviceManager->initialise (0, 2, xml, true, {}, nullptr);

        if (error.isNotEmpty() || deviceManager->getCurrentAudioDevice() == nullptr)
        {
            logMessage ("Error initialising with stored settings: " + error);
            logMessage ("Audio Driver Default Initialisation");
            initialiseDefaultDevices();
        }
        else
        {
            logMessage ("... audio driver successfully initialised");
        }
    }
    else
    {
        logMessage ("Audio Driver Default Initialisation");
        initialiseDefaultDevices();
    }

    // connected even when no device opened, so a later device choice plays
    callback->setProcessor (dynamic_cast<juce::AudioProcessor*> (this));
    deviceManager->removeAudioCallback (callback);
    deviceManager->addAudioCallback (callback);
    deviceManager->removeMidiInputDeviceCallback ({}, callback);
    deviceManager->addMidiInputDeviceCallback ({}, callback);
}

void AudioProcessorDriver::saveDeviceSettingsAsXml()
{
    if (deviceManager == nullptr)
        return;

    if (auto xml = deviceManager->createStateXml())
        xml->writeTo (getDeviceSettingsFile(), juce::XmlElement::TextFormat());
}

juce::BigInteger AudioProcessorDriver::getMidiInputState() const
{
    juce::BigInteger state;

    if (deviceManager == nullptr)
        return state;

    const auto devices = juce::MidiInput::getAvailableDevices();

    for (int i = 0; i < devices.size(); ++i)
        state.setBit (i, deviceManager->isMidiInputDeviceEnabled (devices[i].identifier));

    return state;
}

void AudioProcessorDriver::updateMidiToggleList (MainController*, juce::Array<juce::Button*>& buttons) const
{
    const auto state = getMidiInputState();
    const auto highest = state.getHighestBit();

    for (int i = 0; i <= highest && i < buttons.size(); ++i)
        if (auto* b = buttons[i])
            b->setToggleState (state[i], juce::dontSendNotification);
}

void AudioProcessorDriver::resetToDefault()
{
    if (deviceManager == nullptr)
        return;

    const auto state = getMidiInputState();
    const auto devices = juce::MidiInput::getAvailableDevices();

    deviceManager->initialiseWithDefaultDevices (0, 2);

    // inputs beyond the current list no longer exist
    for (int i = 0; i <= state.getHighestBit() && i < devices.size(); ++i)
        deviceManager->setMidiInputDeviceEnabled (devices[i].identifier, state[i]);
}

void AudioProcessorDriver::setAudioDeviceType (const juce::String& type)
{
    if (deviceManager != nullptr)
        deviceManager->setCurrentAudioDeviceType (type, true);
}

} // namespace orva
