#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "interface/floating_tiles/panels/AudioSettingsConnection.h"
#include "frontend/GlobalSettingManager.h"

namespace orva {

class MainController;

/** "DeviceSettings.xml" in the application-data folder. Any thread but the audio thread. */
juce::File getDeviceSettingsFile();

/** The parsed "DeviceSettings.xml"; nullptr when it is missing or doesn't parse.
    Any thread but the audio thread. */
std::unique_ptr<juce::XmlElement> loadDeviceSettingsXml();

/** A settings file's XML; nullptr when it is missing, and nullptr with the
    reason logged when it is larger than 1 MB, nested deeper than 64 levels or
    doesn't parse. Any thread but the audio thread. */
std::unique_ptr<juce::XmlElement> loadSettingsXml (const juce::File& file);

/** Opens the audio device and the MIDI inputs of the program and feeds them to
    the frontend processor through an audio processor player; keeps the device
    manager's state in "DeviceSettings.xml".

    A base of the frontend processor, which must also be the juce::AudioProcessor
    the player runs and the MainController whose debug logger records the
    start-up messages (both are found by cross-casting). In the plug-in the
    device manager is null and every operation returns at once.

    Message thread only.
*/
class AudioProcessorDriver : public GlobalSettingManager,
                             public AudioSettingsConnection
{
public:
    /** Neither pointer is owned; both are null in the plug-in. */
    AudioProcessorDriver (juce::AudioDeviceManager* manager, juce::AudioProcessorPlayer* player);

    /** Writes the device settings, then "GeneralSettings.xml" (base). */
    ~AudioProcessorDriver() override;

    /** Opens the device from xml (a "DEVICESETUP" element) or, when it is null,
        of another kind or fails, the default devices; then connects the player
        to this processor, the device and every MIDI input. */
    void initialiseAudioDriver (const juce::XmlElement* xml);

    /** Writes the device manager's last explicit settings to "DeviceSettings.xml";
        nothing when there are none. */
    void saveDeviceSettingsAsXml();

    /** Re-opens the default devices, keeping the MIDI inputs that were enabled. */
    void resetToDefault();

    /** Bit i set when the i-th MIDI input of the system's list is enabled; 0
        without a device manager. */
    juce::BigInteger getMidiInputState();

    /** Sets button i to bit i of getMidiInputState() without notifications. */
    void updateMidiToggleList (MainController* mc, juce::Array<juce::Button*>& buttons);

    /** Makes type the current device type, as a user choice. */
    void setAudioDeviceType (const juce::String& type);

    //==============================================================================
    // One field of the current device setup changed and applied as the user's
    // choice. Each returns the framework's error text (empty when the device
    // took it); a refused rate, size or output leaves the device as it was
    // (a refused device leaves none open). Nothing without a device manager.

    juce::String setCurrentSampleRate (double newSampleRate);
    juce::String setCurrentBufferSize (int newBufferSize);
    juce::String setAudioDevice (const juce::String& outputDeviceName);
    juce::String setOutputDevice (const juce::String& outputDeviceName);

    /** Opens output channels 2 * pairIndex and 2 * pairIndex + 1 only. */
    juce::String setOutputChannelPair (int pairIndex);

    //==============================================================================
    /** The MIDI inputs as the driver sees them: the system's by default. A
        program without the system's MIDI service (or a test) sets its own. */
    class MidiInputs
    {
    public:
        virtual ~MidiInputs() = default;
        virtual juce::Array<juce::MidiDeviceInfo> getDevices() = 0;
        virtual bool isEnabled (const juce::String& identifier) = 0;
        virtual void setEnabled (const juce::String& identifier, bool shouldBeEnabled) = 0;
    };

    /** Replaces the MIDI inputs; nullptr goes back to the system's. */
    void setMidiInputs (std::unique_ptr<MidiInputs> newInputs);
    MidiInputs& getMidiInputs();

    /** The names of the MIDI inputs, in list order. */
    juce::StringArray getMidiInputNames();

    /** Enables or disables the index-th MIDI input; an index without a
        device or with an empty name does nothing. */
    void setMidiInputEnabled (int index, bool shouldBeEnabled);

    /** A device state that may come from a file, with the values the device
        can't take removed: a sample rate that isn't a number from 8000 to
        768000, a buffer size outside 16 to 8192, MIDI inputs beyond 64. */
    static std::unique_ptr<juce::XmlElement> sanitiseDeviceState (const juce::XmlElement& xml);

    //==============================================================================
    // AudioSettingsConnection

    juce::AudioDeviceManager* getSettingsDeviceManager() const override { return deviceManager; }
    void chooseDeviceType (const juce::String& typeName) override { setAudioDeviceType (typeName); }
    juce::String chooseOutputDevice (const juce::String& deviceName) override { return setOutputDevice (deviceName); }
    juce::String chooseOutputPair (int pairIndex) override { return setOutputChannelPair (pairIndex); }
    juce::String chooseBufferSize (int numSamples) override { return setCurrentBufferSize (numSamples); }
    juce::String chooseSampleRate (double sampleRate) override { return setCurrentSampleRate (sampleRate); }
    juce::StringArray getOutputPairNames (juce::AudioIODevice* device) const override;
    juce::Array<double> getUsableRates (juce::AudioIODevice* device) const override;
    juce::Array<int> getUsableSizes (juce::AudioIODevice* device) const override;
    void openDefaultDevices() override;
    DeviceProblem getDeviceProblem() const override { return deviceProblem; }
    double getStoredTempo() const override { return getGlobalBPM(); }
    void storeTempo (double bpm) override { setGlobalBPM (bpm); }
    double getStoredScaleFactor() const override { return getGlobalScaleFactor(); }
    void storeScaleFactor (double newScale) override { setGlobalScaleFactor (newScale, juce::sendNotificationSync); }
    int getStoredDiskMode() const override { return getDiskModeSetting(); }
    void storeDiskMode (int mode) override;
    int getStoredVoiceMultiplier() const override { return getVoiceAmountMultiplierSetting(); }
    void storeVoiceMultiplier (int multiplier) override;
    /** None in the plug-in: the host brings its MIDI, no input can be switched here. */
    juce::StringArray getMidiInputDeviceNames() override { return deviceManager != nullptr ? getMidiInputNames() : juce::StringArray(); }
    juce::BigInteger getEnabledMidiInputs() override { return getMidiInputState(); }
    void enableMidiInput (int index, bool shouldBeEnabled) override { setMidiInputEnabled (index, shouldBeEnabled); }
    void storeSamplesFound (bool found) override { setSamplesFound (found); }

    juce::AudioDeviceManager* getDeviceManager() const noexcept { return deviceManager; }
    juce::AudioProcessorPlayer* getPlayer() const noexcept { return callback; }

private:
    void logMessage (const juce::String& text);
    void initialiseDefaultDevices();

    /** After an attempt to open a setting: a device that isn't open, or the
        framework's error, becomes the problem of that setting's row (logged
        once); an attempt that opened clears it. */
    void noteDeviceResult (DeviceProblem::Setting setting, const juce::String& deviceName, const juce::String& error);

    /** The name of the device a setup asks for: its output device, or the
        current type's default device, or the type's own name. */
    juce::String getRequestedDeviceName (const juce::AudioDeviceManager::AudioDeviceSetup& setup) const;

    /** Applies a changed copy of the current setup; a refused one goes back
        to the previous setup when asked to, and is the problem of the
        setting's row. */
    juce::String applySetup (const std::function<void (juce::AudioDeviceManager::AudioDeviceSetup&)>& change,
                             DeviceProblem::Setting setting, bool keepPreviousOnError = true);

    juce::AudioDeviceManager* deviceManager = nullptr;
    juce::AudioProcessorPlayer* callback = nullptr;
    std::unique_ptr<MidiInputs> midiInputs;
    DeviceProblem deviceProblem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorDriver)
};

} // namespace orva
