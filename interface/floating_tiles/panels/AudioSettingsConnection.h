#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace orva {

/** What the settings panels change of the program's audio driver and of the
    user's global settings. The object that runs the engine implements it
    beside its main controller, so a panel finds it by cross-casting the main
    controller; the plug-in implements it without a device manager.

    Message thread only.
*/
class AudioSettingsConnection
{
public:
    virtual ~AudioSettingsConnection() = default;

    /** Null in the plug-in: every device operation below does nothing then. */
    virtual juce::AudioDeviceManager* getSettingsDeviceManager() const = 0;

    // Device changes applied at once as the user's choice; each returns the
    // framework's error text (empty when the device took it).
    virtual void chooseDeviceType (const juce::String& typeName) = 0;
    virtual juce::String chooseOutputDevice (const juce::String& deviceName) = 0;
    virtual juce::String chooseOutputPair (int pairIndex) = 0;
    virtual juce::String chooseBufferSize (int numSamples) = 0;
    virtual juce::String chooseSampleRate (double sampleRate) = 0;

    /** What the settings offer of a device (none for null): one name per
        output channel pair, the usable sample rates and buffer sizes. */
    virtual juce::StringArray getOutputPairNames (juce::AudioIODevice* device) const = 0;
    virtual juce::Array<double> getUsableRates (juce::AudioIODevice* device) const = 0;
    virtual juce::Array<int> getUsableSizes (juce::AudioIODevice* device) const = 0;

    /** Default devices, no inputs and two outputs. */
    virtual void openDefaultDevices() = 0;

    /** What the device could not do, said where the choice is made: the row
        of the setting that failed, and the device's name with the system's
        reason ("default: no such device"). */
    struct DeviceProblem
    {
        enum Setting { None = 0, Device, SampleRate, BufferSize };

        Setting setting = None;
        juce::String text;
    };

    /** The last device, rate or buffer size asked for that could not be
        opened; None once a later one opened (or in the plug-in). */
    virtual DeviceProblem getDeviceProblem() const = 0;

    /** -1 follows the host. */
    virtual double getStoredTempo() const = 0;
    virtual void storeTempo (double bpm) = 0;

    /** Tells the scale listeners at once. */
    virtual double getStoredScaleFactor() const = 0;
    virtual void storeScaleFactor (double newScale) = 0;

    /** 0 fast (SSD), 1 slow (HDD); also handed to the sample manager. */
    virtual int getStoredDiskMode() const = 0;
    virtual void storeDiskMode (int mode) = 0;

    /** 1, 2, 4 or 8: the soft voice limits are divided by it. Also given to
        the engine, which the sound generators read their limits from. */
    virtual int getStoredVoiceMultiplier() const = 0;
    virtual void storeVoiceMultiplier (int multiplier) = 0;

    /** The MIDI inputs in list order, their enabled state by index (bit i),
        and a switch of the index-th; an index without a device does nothing. */
    virtual juce::StringArray getMidiInputDeviceNames() = 0;
    virtual juce::BigInteger getEnabledMidiInputs() = 0;
    virtual void enableMidiInput (int index, bool shouldBeEnabled) = 0;

    /** Stores whether the samples were found after a check. */
    virtual void storeSamplesFound (bool found) = 0;
};

} // namespace orva
