/*
 * Opens the audio device, connects it to the processor player, applies device and MIDI choices and
 * records why a device failed to open. Start-up tries the stored XML after cleaning it and falls
 * back to the defaults; later changes of rate, size, device or channels go through applySetup,
 * which can restore the previous setup. The state is written back to the settings file on
 * destruction. Without a device manager, as in a plug-in, device changes have no effect. Logging
 * and some settings reach the MainController by casting this object, so they depend on the derived
 * class.
 */
#include "frontend/AudioProcessorDriver.h"

#include "engine/files/FileHandler.h"
#include "frontend/settings/OrvaSettings.h"

#include <cmath>
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/services/DebugLogger.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/core/main_controller/MainController.h"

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

    // A file that fails to parse is logged and then looks like a missing one to the caller, which
    // gets null in both cases.
    if (parsed.xml == nullptr)
        juce::Logger::writeToLog ("The settings file " + file.getFullPathName().quoted() + " was ignored: " + parsed.error);

    // A plain return doesn't move a member, and a unique_ptr can't be copied.
    return std::move (parsed.xml);
}

// The manager's presence decides the deliverable: null means a plug-in, whose host runs the audio
// device.
AudioProcessorDriver::AudioProcessorDriver (juce::AudioDeviceManager* manager, juce::AudioProcessorPlayer* player)
    : GlobalSettingManager (manager != nullptr ? Deliverable::Program : Deliverable::PlugIn),
      deviceManager (manager),
      callback (player)
{
}

AudioProcessorDriver::~AudioProcessorDriver()
{
    // Has to come before the pointer is cleared, since saving without a manager does nothing.
    saveDeviceSettingsAsXml();
    deviceManager = nullptr;
    callback = nullptr;
}

void AudioProcessorDriver::logMessage (const juce::String& text)
{
    if (auto* mc = dynamic_cast<MainController*> (this))
        mc->getDebugLogger().logMessage (text);
}

juce::String AudioProcessorDriver::getRequestedDeviceName (const juce::AudioDeviceManager::AudioDeviceSetup& setup) const
{
    // Tries the setup's own name, then the default output of the current driver, then the driver's
    // name, so that a message can name something even when no device was chosen. Needs a device
    // manager.
    if (setup.outputDeviceName.isNotEmpty())
        return setup.outputDeviceName;

    if (auto* type = deviceManager->getCurrentDeviceTypeObject())
    {
        const auto names = type->getDeviceNames (false);
        const auto index = type->getDefaultDeviceIndex (false);

        if (juce::isPositiveAndBelow (index, names.size()))
            return names[index];

        return type->getTypeName();
    }

    return deviceManager->getCurrentAudioDeviceType();
}

void AudioProcessorDriver::noteDeviceResult (DeviceProblem::Setting setting, const juce::String& deviceName,
                                             const juce::String& error)
{
    // Success takes both an open device and an empty error: after a refused setting the former
    // device may be playing again, yet the refusal is still recorded.
    const bool open = deviceManager->getCurrentAudioDevice() != nullptr;

    if (open && error.isEmpty())
    {
        deviceProblem = {};
        return;
    }

    // A device that opens nothing and says nothing: no device to open.
    const auto reason = error.isNotEmpty() ? error : juce::String ("no audio device to open");
    const auto text = (deviceName.isNotEmpty() ? deviceName : juce::String ("The audio device")) + ": " + reason;

    // Compared with the last problem, so that repeating the same failing choice doesn't fill the
    // log.
    if (text != deviceProblem.text || setting != deviceProblem.setting)
    {
        juce::Logger::writeToLog (text);
        logMessage (text);
    }

    deviceProblem = { setting, text };
}

void AudioProcessorDriver::initialiseDefaultDevices()
{
    const auto error = deviceManager->initialiseWithDefaultDevices (0, 2);
    noteDeviceResult (DeviceProblem::Device, getRequestedDeviceName (deviceManager->getAudioDeviceSetup()), error);

    // Nothing opened without an error is no success either (the device problem says so).
    if (error.isNotEmpty())
        logMessage ("Error initialising with default settings: " + error);
    else if (deviceManager->getCurrentAudioDevice() != nullptr)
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
        // Values outside the accepted ranges are taken out first, so that a bad attribute costs
        // its own setting and not the whole stored device.
        const auto usable = sanitiseDeviceState (*xml);
        const auto error = deviceManager->initialise (0, 2, usable.get(), true, {}, nullptr);

        // An empty error isn't enough: the manager can report none and still have no device open.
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
    // Removed before being added, so that a repeated call leaves a single registration of each.
    deviceManager->removeAudioCallback (callback);
    deviceManager->addAudioCallback (callback);
    deviceManager->removeMidiInputDeviceCallback ({}, callback);
    deviceManager->addMidiInputDeviceCallback ({}, callback);

    if (auto* settings = getSettingsObject())
    {
        settings->refreshAudioSettings (false);
        settings->rewriteRefusedDeviceSettings();
    }
}

void AudioProcessorDriver::saveDeviceSettingsAsXml()
{
    if (deviceManager == nullptr)
        return;

    // createStateXml gives null when no setup was chosen explicitly; the file then stays as it is.
    if (auto xml = deviceManager->createStateXml())
    {
        if (auto written = WholeFileWriter::writeXml (getDeviceSettingsFile(), *xml); written.failed())
            showSaveFailure (written.getErrorMessage());
        else
            clearSaveFailure (getDeviceSettingsFile());
    }
}

namespace {

/** The system's MIDI inputs, switched in the device manager. */
struct SystemMidiInputs : AudioProcessorDriver::MidiInputs
{
    explicit SystemMidiInputs (juce::AudioDeviceManager* m) : manager (m) {}

    juce::Array<juce::MidiDeviceInfo> getDevices() override { return juce::MidiInput::getAvailableDevices(); }

    bool isEnabled (const juce::String& identifier) override
    {
        return manager != nullptr && manager->isMidiInputDeviceEnabled (identifier);
    }

    void setEnabled (const juce::String& identifier, bool shouldBeEnabled) override
    {
        if (manager != nullptr)
            manager->setMidiInputDeviceEnabled (identifier, shouldBeEnabled);
    }

    juce::AudioDeviceManager* manager;
};

constexpr int maxMidiInputs = 64;

} // namespace

void AudioProcessorDriver::setMidiInputs (std::unique_ptr<MidiInputs> newInputs)
{
    // Destroys the former object, so a reference from getMidiInputs must not be kept across this
    // call. Passing null brings back the system inputs on the next use.
    midiInputs = std::move (newInputs);
}

AudioProcessorDriver::MidiInputs& AudioProcessorDriver::getMidiInputs()
{
    if (midiInputs == nullptr)
        midiInputs = std::make_unique<SystemMidiInputs> (deviceManager);

    return *midiInputs;
}

juce::StringArray AudioProcessorDriver::getMidiInputNames()
{
    juce::StringArray names;

    for (const auto& d : getMidiInputs().getDevices())
        names.add (d.name);

    return names;
}

void AudioProcessorDriver::setMidiInputEnabled (int index, bool shouldBeEnabled)
{
    if (deviceManager == nullptr)
        return;

    // The list is fetched anew, so the index means a position in the current device order; after a
    // device was plugged in or out it may mean another input.
    const auto devices = getMidiInputs().getDevices();

    if (juce::isPositiveAndBelow (index, devices.size()) && devices[index].name.isNotEmpty())
        getMidiInputs().setEnabled (devices[index].identifier, shouldBeEnabled);
}

// Bit i stands for device i of the current list: with the first and third inputs enabled the state
// is binary 101, or 5. Devices past the first 64 are left out.
juce::BigInteger AudioProcessorDriver::getMidiInputState()
{
    juce::BigInteger state;

    if (deviceManager == nullptr)
        return state;

    auto& inputs = getMidiInputs();
    const auto devices = inputs.getDevices();

    for (int i = 0; i < devices.size() && i < maxMidiInputs; ++i)
        state.setBit (i, inputs.isEnabled (devices[i].identifier));

    return state;
}

void AudioProcessorDriver::updateMidiToggleList (MainController*, juce::Array<juce::Button*>& buttons)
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

    // Read before the devices are reopened and written back at the end, so that enabled inputs
    // survive the reset.
    const auto state = getMidiInputState();
    auto& inputs = getMidiInputs();
    const auto devices = inputs.getDevices();

    deviceManager->initialiseWithDefaultDevices (0, 2);

    // The defaults of a driver that opens nothing: the first driver that does.
    for (auto* type : deviceManager->getAvailableDeviceTypes())
    {
        // Tested first in each round, so the remaining drivers are left alone once a device is
        // open, be it from the call above or from an earlier round.
        if (deviceManager->getCurrentAudioDevice() != nullptr)
            break;

        // JUCE needs a scan before a driver can list its device names; a driver with none is
        // passed over.
        type->scanForDevices();

        if (type->getDeviceNames (false).isEmpty())
            continue;

        deviceManager->setCurrentAudioDeviceType (type->getTypeName(), true);
        deviceManager->initialiseWithDefaultDevices (0, 2);
    }

    // inputs beyond the current list no longer exist
    for (int i = 0; i <= state.getHighestBit() && i < devices.size(); ++i)
        inputs.setEnabled (devices[i].identifier, state[i]);
}

juce::StringArray AudioProcessorDriver::getOutputPairNames (juce::AudioIODevice* device) const
{
    return OrvaSettings::getOutputChannelPairNames (device);
}

juce::Array<double> AudioProcessorDriver::getUsableRates (juce::AudioIODevice* device) const
{
    return OrvaSettings::getUsableSampleRates (device);
}

juce::Array<int> AudioProcessorDriver::getUsableSizes (juce::AudioIODevice* device) const
{
    return OrvaSettings::getUsableBufferSizes (device);
}

void AudioProcessorDriver::openDefaultDevices()
{
    if (deviceManager != nullptr)
        initialiseDefaultDevices();
}

void AudioProcessorDriver::storeDiskMode (int mode)
{
    setDiskModeSetting (mode);

    if (auto* mc = dynamic_cast<MainController*> (this))
        mc->getSampleManager().setDiskMode (mode);
}

void AudioProcessorDriver::storeVoiceMultiplier (int multiplier)
{
    setVoiceAmountMultiplierSetting (multiplier);

    if (auto* mc = dynamic_cast<MainController*> (this))
        mc->setVoiceAmountMultiplier (multiplier);
}

void AudioProcessorDriver::setAudioDeviceType (const juce::String& type)
{
    if (deviceManager == nullptr)
        return;

    deviceManager->setCurrentAudioDeviceType (type, true);

    // The framework keeps the reason to itself: asked once more for it.
    auto setup = deviceManager->getAudioDeviceSetup();
    juce::String error;

    if (deviceManager->getCurrentAudioDevice() == nullptr)
    {
        // With no device name the manager would close the device and return no error, so the
        // default output is named to get a real reason.
        setup.outputDeviceName = getRequestedDeviceName (setup);
        error = deviceManager->setAudioDeviceSetup (setup, true);
    }

    noteDeviceResult (DeviceProblem::Device, getRequestedDeviceName (setup), error);
}

// Copies the current setup, lets change edit the copy and hands it to the manager. Returns the
// manager's error, which is empty on success and also when there is no manager. With
// keepPreviousOnError a refused change reopens the former setup, but only if a device was open
// before.
juce::String AudioProcessorDriver::applySetup (const std::function<void (juce::AudioDeviceManager::AudioDeviceSetup&)>& change,
                                               DeviceProblem::Setting setting, bool keepPreviousOnError)
{
    if (deviceManager == nullptr)
        return {};

    const auto previous = deviceManager->getAudioDeviceSetup();
    const bool wasOpen = deviceManager->getCurrentAudioDevice() != nullptr;
    auto setup = previous;
    change (setup);
    const auto error = deviceManager->setAudioDeviceSetup (setup, true);

    if (error.isNotEmpty())
    {
        // A refused setting closes the device: it goes back to what played.
        logMessage ("The device refused the setting: " + error);

        if (wasOpen && keepPreviousOnError)
            deviceManager->setAudioDeviceSetup (previous, true);
    }

    // Runs after the restore but with the refused setup's name, so the problem text tells of what
    // was asked for and not of what plays now.
    noteDeviceResult (setting, getRequestedDeviceName (setup), error);
    return error;
}

juce::String AudioProcessorDriver::setCurrentSampleRate (double newSampleRate)
{
    return applySetup ([newSampleRate] (auto& s) { s.sampleRate = newSampleRate; }, DeviceProblem::SampleRate);
}

juce::String AudioProcessorDriver::setCurrentBufferSize (int newBufferSize)
{
    return applySetup ([newBufferSize] (auto& s) { s.bufferSize = newBufferSize; }, DeviceProblem::BufferSize);
}

juce::String AudioProcessorDriver::setAudioDevice (const juce::String& outputDeviceName)
{
    // The false leaves a failed choice as it is, without going back to the former device;
    // setOutputDevice makes the same change but does go back.
    return applySetup ([&outputDeviceName] (auto& s) { s.outputDeviceName = outputDeviceName; }, DeviceProblem::Device, false);
}

juce::String AudioProcessorDriver::setOutputDevice (const juce::String& outputDeviceName)
{
    return applySetup ([&outputDeviceName] (auto& s) { s.outputDeviceName = outputDeviceName; }, DeviceProblem::Device);
}

juce::String AudioProcessorDriver::setOutputChannelPair (int pairIndex)
{
    return applySetup ([pairIndex] (auto& s)
    {
        // Pairs count from 0 and take two neighbouring bits: pair 1 sets channels 2 and 3. Without
        // the clear, the former pair would stay selected too.
        s.outputChannels.clear();
        s.outputChannels.setBit (2 * pairIndex, true);
        s.outputChannels.setBit (2 * pairIndex + 1, true);
        // While this flag is set the manager picks the channels itself and ignores the mask.
        s.useDefaultOutputChannels = false;
    }, DeviceProblem::Device);
}

std::unique_ptr<juce::XmlElement> AudioProcessorDriver::sanitiseDeviceState (const juce::XmlElement& xml)
{
    auto copy = std::make_unique<juce::XmlElement> (xml);

    if (copy->hasAttribute ("audioDeviceRate"))
    {
        const auto rate = copy->getStringAttribute ("audioDeviceRate").trim();
        const auto value = rate.getDoubleValue();

        // The character test refuses signs and exponents: "44100.0" passes, "1e5" is dropped
        // although its value is in range, and "0" fails the lower limit.
        if (! rate.containsOnly ("0123456789.") || ! std::isfinite (value) || value < 8000.0 || value > 768000.0)
            copy->removeAttribute ("audioDeviceRate");
    }

    for (auto* name : { "audioDeviceBufferSize", "bufferSize" })
    {
        if (! copy->hasAttribute (name))
            continue;

        const auto text = copy->getStringAttribute (name).trim();
        const auto value = text.getLargeIntValue();

        // An empty text passes the character test but reads as 0, so the lower limit removes it;
        // "512" stays.
        if (! text.containsOnly ("0123456789") || value < 16 || value > 8192)
            copy->removeAttribute (name);
    }

    int numInputs = 0;

    for (auto* child = copy->getFirstChildElement(); child != nullptr;)
    {
        // Fetched before the removal, which deletes child.
        auto* next = child->getNextElement();

        // The counter moves only on MIDI input elements: the first 64 stay, the 65th and later go,
        // and other children are kept.
        if (child->hasTagName ("MIDIINPUT") && ++numInputs > maxMidiInputs)
            copy->removeChildElement (child, true);

        child = next;
    }

    return copy;
}

} // namespace orva
