#pragma once

// Devices, MIDI inputs and an engine for the settings tests: a device manager
// whose back ends are fakes that open what they are told (or refuse it), MIDI
// inputs that pass notes to the player while enabled, and a driver with the
// real root container, its settings store made as the frontend makes it.

#include <juce_audio_utils/juce_audio_utils.h>

#include "frontend/AudioProcessorDriver.h"
#include "frontend/settings/OrvaSettings.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/services/SharedHelpers.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "tests/frontend/ProcessorController.h"
#include "tests/engine/core/TestEngine.h"

namespace orva::test {

/** What one fake output device offers. */
struct DeviceSpec
{
    juce::String name;
    juce::StringArray outputs { "Out 1", "Out 2" };
    juce::Array<double> rates { 44100.0, 48000.0 };
    juce::Array<int> sizes { 256, 512 };
    int defaultSize = 512;
    double refusedRate = 0.0;    // open() fails with this rate
    int refusedSize = 0;         // ... or this buffer size
    bool opens = true;
};

struct SettingsDevice : juce::AudioIODevice
{
    SettingsDevice (const DeviceSpec& s, const juce::String& typeName) : juce::AudioIODevice (s.name, typeName), spec (s) {}
    ~SettingsDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return spec.outputs; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return spec.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return spec.sizes; }
    int getDefaultBufferSize() override { return spec.defaultSize; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outs, double sr, int bs) override
    {
        if (! spec.opens)
            return "the device is busy";
        if (sr == spec.refusedRate)
            return "the device can't run at " + juce::String (sr);
        if (bs == spec.refusedSize)
            return "the device can't use " + juce::String (bs) + " samples";

        opened = true;
        rate = sr;
        blockSize = bs;
        outputs = outs;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (cb != nullptr)
            cb->audioDeviceAboutToStart (this);

        callback = cb;
    }

    void stop() override
    {
        if (callback != nullptr)
            callback->audioDeviceStopped();

        callback = nullptr;
    }

    /** Runs the callback as the device would: numBlocks blocks; the largest
        absolute sample of all of them. */
    float render (int numBlocks)
    {
        float peak = 0.0f;
        juce::AudioSampleBuffer out (2, blockSize);

        for (int i = 0; i < numBlocks && callback != nullptr; ++i)
        {
            out.clear();
            callback->audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, blockSize, {});
            peak = juce::jmax (peak, out.getMagnitude (0, blockSize));
        }

        return peak;
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    DeviceSpec spec;
    bool opened = false;
    double rate = 44100.0;
    int blockSize = 512;
    juce::BigInteger outputs;
    juce::AudioIODeviceCallback* callback = nullptr;
};

struct SettingsDeviceType : juce::AudioIODeviceType
{
    SettingsDeviceType (const juce::String& typeName, juce::Array<DeviceSpec> s) : juce::AudioIODeviceType (typeName), specs (s) {}

    void scanForDevices() override {}

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        juce::StringArray names;

        if (! wantInputNames)
            for (const auto& s : specs)
                names.add (s.name);

        return names;
    }

    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override { return asInput ? -1 : getDeviceNames (false).indexOf (d->getName()); }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        for (const auto& s : specs)
            if (s.name == outputName)
                return new SettingsDevice (s, getTypeName());

        return nullptr;
    }

    juce::Array<DeviceSpec> specs;
};

/** Back ends "Fake" (the given devices, the first the default) and "Broken"
    (one device that never opens). */
struct SettingsDeviceManager : juce::AudioDeviceManager
{
    explicit SettingsDeviceManager (juce::Array<DeviceSpec> s) : specs (s) {}

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        types.add (new SettingsDeviceType ("Fake", specs));
        DeviceSpec broken;
        broken.name = "Broken Card";
        broken.opens = false;
        types.add (new SettingsDeviceType ("Broken", { broken }));
    }

    SettingsDevice* device() { return dynamic_cast<SettingsDevice*> (getCurrentAudioDevice()); }

    juce::Array<DeviceSpec> specs;
};

/** MIDI inputs that exist only here; an enabled one passes what it is sent
    to the player, as the device manager does with a real input. */
struct TestMidiInputs : AudioProcessorDriver::MidiInputs
{
    explicit TestMidiInputs (juce::StringArray n) : names (n) {}

    juce::Array<juce::MidiDeviceInfo> getDevices() override
    {
        juce::Array<juce::MidiDeviceInfo> d;

        for (const auto& n : names)
            d.add ({ n, "id-" + n });

        return d;
    }

    bool isEnabled (const juce::String& identifier) override { return enabled.contains (identifier); }

    void setEnabled (const juce::String& identifier, bool shouldBeEnabled) override
    {
        ++numSwitches;

        if (shouldBeEnabled)
            enabled.addIfNotAlreadyThere (identifier);
        else
            enabled.removeString (identifier);
    }

    /** The message reaches the player when the input is enabled. */
    void send (const juce::String& inputName, juce::MidiMessage m, juce::MidiInputCallback& player)
    {
        if (! isEnabled ("id-" + inputName))
            return;

        m.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
        player.handleIncomingMidiMessage (nullptr, m);
    }

    juce::StringArray names, enabled;
    int numSwitches = 0;
};

struct SettingsController : public AudioProcessorDriver,
                            public ProcessorController<SynthController>
{
    SettingsController (juce::AudioDeviceManager* m, juce::AudioProcessorPlayer* p) : AudioProcessorDriver (m, p) {}

    ~SettingsController() override
    {
        getAutoSaver().stopTimer();
        setSettingsObject (nullptr);
    }

    juce::var getSettingValue (const juce::Identifier& id) const override
    {
        auto* s = getSettingsObject();
        return s != nullptr ? s->getSetting (id) : juce::var();
    }
};

/** Manager, player and driver torn down like the program; the settings store
    made after the driver, then the device opened from stored. */
struct SettingsHolder
{
    explicit SettingsHolder (juce::Array<DeviceSpec> specs, juce::StringArray midiNames = { "Test Keys", "Test Pads" },
                             const juce::String& stored = {})
        : deviceManager (specs),
          processor (std::make_unique<SettingsController> (&deviceManager, &player))
    {
        auto inputs = std::make_unique<TestMidiInputs> (midiNames);
        midi = inputs.get();
        processor->setMidiInputs (std::move (inputs));
        processor->setSettingsObject (std::make_unique<OrvaSettings::Data> (processor.get()));
        processor->getAutoSaver().setSettingReader ([p = processor.get()] (const juce::Identifier& id) { return p->getSettingValue (id); });

        // as the program starts: from the stored text, else the file
        auto xml = stored.isNotEmpty() ? juce::parseXML (stored) : loadDeviceSettingsXml();
        processor->initialiseAudioDriver (xml.get());
    }

    ~SettingsHolder()
    {
        deviceManager.removeAudioCallback (&player);
        deviceManager.removeMidiInputDeviceCallback ({}, &player);
        deviceManager.closeAudioDevice();
        player.setProcessor (nullptr);
        processor = nullptr;
    }

    OrvaSettings::Data& settings() { return *processor->getSettingsObject(); }

    /** The stored value of a setting in the tree (not the default). */
    juce::var stored (const juce::Identifier& category, const juce::Identifier& id)
    {
        return settings().getSettingsTree().getChildWithName (category).getChildWithName (id).getProperty ("value");
    }

    /** Sets the tree's value and applies it, as the window does. */
    void change (const juce::Identifier& category, const juce::Identifier& id, const juce::var& value)
    {
        settings().getSettingsTree().getChildWithName (category).getChildWithName (id).setProperty ("value", value, nullptr);
        settings().onSettingChanged (id, value);
    }

    SettingsDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    std::unique_ptr<SettingsController> processor;
    TestMidiInputs* midi = nullptr;
};

/** Counts the message boxes shown (on the message thread) instead of showing them. */
struct MessageCounter
{
    MessageCounter()
    {
        setMessageWindowPresenter ([this] (const juce::String& title, const juce::String& message, int icon)
        {
            titles.add (title);
            texts.add (message);
            icons.add (icon);
        });
    }

    ~MessageCounter() { setMessageWindowPresenter ({}); }

    juce::StringArray titles, texts;
    juce::Array<int> icons;
};

inline juce::String str (const juce::var& v) { return v.toString(); }

inline DeviceSpec device (const juce::String& name)
{
    DeviceSpec s;
    s.name = name;
    return s;
}

} // namespace orva::test
