/*
 * Checks how AudioProcessorDriver picks, opens and stores an audio device, with fake back ends in
 * place of sound hardware. A Holder joins a FakeDeviceManager, a player and a DriverController; a
 * test hands it a settings element, then looks at the device the manager opened, at the player's
 * processor and at the log text. The settings file lies in the application data directory, and the
 * fixture's appData outlives any Holder made in a test body, so a test can look at the file before
 * and after a Holder's life. The last test runs the real StandaloneProcessor instead and so checks
 * only what holds with or without a device.
 */
#include <gtest/gtest.h>

#include "tests/ScopedAppDataFolder.h"

#include <cstdlib>

#include "engine/files/FileHandler.h"
#include "frontend/AudioProcessorDriver.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/StandaloneProcessor.h"
#include "engine/core/services/DebugLogger.h"
#include "tests/frontend/ProcessorController.h"
#include "tests/engine/core/TestEngine.h"

using namespace orva;

namespace {

/** An output device that opens whatever it is asked for and never calls back. */
struct FakeDevice : juce::AudioIODevice
{
    FakeDevice (const juce::String& name, const juce::String& typeName) : juce::AudioIODevice (name, typeName) {}
    // Closing here, while this class's overrides still apply, lets a callback that is still set
    // hear audioDeviceStopped before the device goes.
    ~FakeDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256, 512 }; }
    int getDefaultBufferSize() override { return 512; }

    // Takes rate, block size and outputs as they come, without comparing them with the lists
    // above, so 48000 Hz and 256 samples read back as exactly that. The empty string returned is
    // JUCE's sign for success.
    juce::String open (const juce::BigInteger&, const juce::BigInteger& outs, double sr, int bs) override
    {
        opened = true;
        rate = sr;
        blockSize = bs;
        outputs = outs;
        return {};
    }

    // Stops first, so that a running callback is told before the device counts as closed. A second
    // call, such as the destructor's after the manager's, finds no callback and changes nothing
    // more.
    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    // The callback is told before it is stored, and it can already ask this device for its rate
    // and block size, which open() has set. A null callback is stored too and leaves the device
    // not playing.
    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (cb != nullptr)
            cb->audioDeviceAboutToStart (this);

        callback = cb;
    }

    // Clearing the pointer afterwards makes the notice come once per start: a repeated stop is
    // silent.
    void stop() override
    {
        if (callback != nullptr)
            callback->audioDeviceStopped();

        callback = nullptr;
    }

    // A stored callback is the only sign of playing, so true means that the manager has started
    // the device, not that audio is running.
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    bool opened = false;
    double rate = 44100.0;
    int blockSize = 512;
    juce::BigInteger outputs;
    // Not owned; null while the device is stopped.
    juce::AudioIODeviceCallback* callback = nullptr;
};

// A back end with outputs only. Its names are fixed at construction, which is why scanning has
// nothing to do.
struct FakeType : juce::AudioIODeviceType
{
    FakeType (const juce::String& typeName, juce::StringArray outputNames) : juce::AudioIODeviceType (typeName), names (outputNames) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return wantInputNames ? juce::StringArray() : names; }
    // The first name is the default: with "Out A" and "Out B" a fallback lands on "Out A".
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override { return asInput ? -1 : names.indexOf (d->getName()); }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    // Null for an unknown name plays the part of an unplugged device: "Unplugged" isn't among "Out
    // A" and "Out B", so nothing is made. The caller owns the device it gets.
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        return names.contains (outputName) ? new FakeDevice (outputName, getTypeName()) : nullptr;
    }

    juce::StringArray names;
};

/** A device manager whose back ends are fakes: "Fake" with the given outputs and,
    when there are any, "Other" with one more. */
struct FakeDeviceManager : juce::AudioDeviceManager
{
    explicit FakeDeviceManager (juce::StringArray outputNames) : names (outputNames) {}

    // The array owns the types added. With an empty list only "Fake" exists, without outputs, so
    // there is nothing to open in any back end; otherwise "Other Out" gives a change of type
    // somewhere to go.
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        types.add (new FakeType ("Fake", names));

        if (! names.isEmpty())
            types.add (new FakeType ("Other", { "Other Out" }));
    }

    juce::StringArray names;
};

// Joins the driver with the test engine's controller into one object, which the player can take as
// its juce::AudioProcessor.
struct DriverController : public AudioProcessorDriver,
                          public test::ProcessorController<test::SynthController>
{
    DriverController (juce::AudioDeviceManager* m, juce::AudioProcessorPlayer* p) : AudioProcessorDriver (m, p) {}
};

/** Owns manager, player and processor and tears them down like the program. */
struct Holder
{
    explicit Holder (juce::StringArray outputs)
        : deviceManager (outputs),
          processor (std::make_unique<DriverController> (&deviceManager, &player))
    {
        // Started before any driver call, so that the messages of initialiseAudioDriver reach the
        // log file.
        processor->getDebugLogger().startLogging();
    }

    // The player leaves the manager as audio and as MIDI callback before the device closes, and
    // lets go of the processor before that is deleted. In another order a callback could reach an
    // object that is already gone.
    ~Holder()
    {
        deviceManager.removeAudioCallback (&player);
        deviceManager.removeMidiInputDeviceCallback ({}, &player);
        deviceManager.closeAudioDevice();
        player.setProcessor (nullptr);
        processor = nullptr;
    }

    // Pending records are written out first; without that the text read back could lack the latest
    // messages.
    juce::String log()
    {
        auto& logger = processor->getDebugLogger();
        logger.writePendingRecords();
        return logger.getCurrentLogFile().loadFileAsString();
    }

    FakeDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    // Built from the addresses of the manager and the player, so it is declared after both.
    std::unique_ptr<DriverController> processor;
};

class DeviceSettingsTest : public ::testing::Test
{
protected:
    // A setup in the form JUCE's device manager uses. Its 48000 Hz and 256 samples differ from
    // FakeDevice's initial 44100 and 512, so a matching rate shows that the stored values were
    // applied.
    static juce::String storedSetup (const juce::String& outputName)
    {
        return "<DEVICESETUP deviceType=\"Fake\" audioOutputDeviceName=\"" + outputName
             + "\" audioInputDeviceName=\"\" audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"256\"/>";
    }

    test::ScopedAppDataFolder appData { "devices" };
    const juce::File base = appData.getFolder();
};

} // namespace

//==============================================================================
TEST_F (DeviceSettingsTest, MissingOrUnparsableFilesLoadAsNothing)
{
    EXPECT_EQ (getDeviceSettingsFile(), FrontendHandler::getAppDataDirectory().getChildFile ("DeviceSettings.xml"));
    EXPECT_EQ (loadDeviceSettingsXml(), nullptr);

    // Text that isn't XML has to give null just like the missing file above, so one null check is
    // enough for a caller.
    ASSERT_TRUE (getDeviceSettingsFile().replaceWithText ("\x01 not xml <"));
    EXPECT_EQ (loadDeviceSettingsXml(), nullptr);

    ASSERT_TRUE (getDeviceSettingsFile().replaceWithText (storedSetup ("Out B")));
    auto xml = loadDeviceSettingsXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("DEVICESETUP"));
}

TEST_F (DeviceSettingsTest, StoredSettingsOpenTheirDeviceAndAreWrittenBack)
{
    {
        // The inner block ends the Holder's life before the file is read. The test never calls
        // saveDeviceSettingsAsXml, so the file found afterwards must have been written by the
        // driver's own start or end.
        Holder h ({ "Out A", "Out B" });
        auto xml = juce::parseXML (storedSetup ("Out B"));
        h.processor->initialiseAudioDriver (xml.get());

        auto* device = h.deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getName(), "Out B");
        EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
        EXPECT_EQ (h.player.getCurrentProcessor(), static_cast<juce::AudioProcessor*> (h.processor.get()));
        // The downcast holds because FakeType::createDevice makes no other kind of device.
        EXPECT_TRUE (static_cast<FakeDevice*> (device)->isPlaying());

        const auto log = h.log();
        EXPECT_TRUE (log.contains ("Audio Driver Initialisation with Settings:  \n\n```xml\n<?xml")) << log;
        EXPECT_TRUE (log.contains ("... audio driver successfully initialised"));
        EXPECT_FALSE (log.contains ("Error initialising"));
    }

    auto written = loadDeviceSettingsXml();
    ASSERT_NE (written, nullptr);
    EXPECT_TRUE (written->hasTagName ("DEVICESETUP"));
    EXPECT_EQ (written->getStringAttribute ("deviceType"), "Fake");
    EXPECT_EQ (written->getStringAttribute ("audioOutputDeviceName"), "Out B");
    EXPECT_FALSE (getDeviceSettingsFile().loadFileAsString().contains ("<!DOCTYPE"));
}

TEST_F (DeviceSettingsTest, StoredDeviceThatIsGoneFallsBackToTheDefault)
{
    // "Unplugged" is in neither back end, so the manager has to take the default output. Since a
    // device does open in the end, the log must show no error.
    Holder h ({ "Out A", "Out B" });
    auto xml = juce::parseXML (storedSetup ("Unplugged"));
    h.processor->initialiseAudioDriver (xml.get());

    auto* device = h.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "Out A");
    EXPECT_FALSE (h.log().contains ("Error initialising"));
}

TEST_F (DeviceSettingsTest, OtherRootsAndNoSettingsOpenTheDefaultDevices)
{
    // Two ways to the default devices: no settings, and XML with a root other than DEVICESETUP.
    // The second one names "Out B", so reading its attributes in spite of the root would open the
    // wrong device and show up in the name check.
    const char* cases[] = { nullptr, "<SOMETHING_ELSE audioOutputDeviceName=\"Out B\"/>" };

    for (auto* text : cases)
    {
        // A new Holder per case, so that the device opened for the first can't answer for the
        // second.
        Holder h ({ "Out A", "Out B" });
        auto xml = text != nullptr ? juce::parseXML (juce::String (text)) : nullptr;
        h.processor->initialiseAudioDriver (xml.get());

        ASSERT_NE (h.deviceManager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (h.deviceManager.getCurrentAudioDevice()->getName(), "Out A");

        const auto log = h.log();
        EXPECT_TRUE (log.contains ("Audio Driver Default Initialisation"));
        EXPECT_TRUE (log.contains ("... audio driver successfully initialised with default settings"));
        EXPECT_EQ (log.contains ("SOMETHING_ELSE audioOutputDeviceName"), text != nullptr);   // logged in full

        // the default devices leave no explicit settings to save
        h.processor->saveDeviceSettingsAsXml();
        EXPECT_FALSE (getDeviceSettingsFile().exists());
    }
}

TEST_F (DeviceSettingsTest, WithoutAnyDeviceTheEngineRunsOnWithThePlayerConnected)
{
    Holder h ({});
    auto xml = juce::parseXML (storedSetup ("Out A"));
    h.processor->initialiseAudioDriver (xml.get());

    EXPECT_EQ (h.deviceManager.getCurrentAudioDevice(), nullptr);
    // The player gets its processor even though no device could be opened.
    EXPECT_EQ (h.player.getCurrentProcessor(), static_cast<juce::AudioProcessor*> (h.processor.get()));
    const auto log = h.log();
    EXPECT_TRUE (log.contains ("Error initialising with stored settings: "));
    EXPECT_FALSE (log.contains ("successfully initialised")) << log;
    // Equal first and last positions mean that the message occurs at most once, as both are -1
    // when it is missing. Only with the next check does this say exactly once.
    EXPECT_EQ (log.indexOf (": no audio device to open"), log.lastIndexOf (": no audio device to open")) << log;
    EXPECT_TRUE (log.contains (": no audio device to open")) << log;
    // Apart from the log, the failure can be read from the processor as a problem with the device
    // setting.
    EXPECT_EQ (h.processor->getDeviceProblem().setting, AudioSettingsConnection::DeviceProblem::Device);
    EXPECT_EQ (h.processor->getDeliverable(), GlobalSettingManager::Deliverable::Program);
}

TEST_F (DeviceSettingsTest, WithoutADeviceManagerEveryOperationReturnsAtOnce)
{
    // Without a manager and a player the driver counts as a plug-in, whose host owns the audio
    // device; a Holder, which passes both, counts as the program.
    DriverController plugIn (nullptr, nullptr);
    EXPECT_EQ (plugIn.getDeliverable(), GlobalSettingManager::Deliverable::PlugIn);

    auto xml = juce::parseXML (storedSetup ("Out A"));
    plugIn.initialiseAudioDriver (xml.get());
    plugIn.resetToDefault();
    plugIn.setAudioDeviceType ("Fake");
    plugIn.saveDeviceSettingsAsXml();

    EXPECT_TRUE (plugIn.getMidiInputState().isZero());
    EXPECT_FALSE (getDeviceSettingsFile().exists());

    juce::ToggleButton button;
    // Starts switched on, so that an update which cleared buttons for an all-zero MIDI state would
    // be noticed.
    button.setToggleState (true, juce::dontSendNotification);
    juce::Array<juce::Button*> buttons { &button };
    plugIn.updateMidiToggleList (&plugIn, buttons);
    EXPECT_TRUE (button.getToggleState());   // no bits set: nothing to update
}

TEST_F (DeviceSettingsTest, ResetAndTypeChoiceKeepTheDeviceUsable)
{
    Holder h ({ "Out A", "Out B" });
    auto xml = juce::parseXML (storedSetup ("Out B"));
    h.processor->initialiseAudioDriver (xml.get());

    // Taken before the reset and compared after it: the reset may replace the audio device, but
    // must leave the choice of MIDI inputs as it was.
    const auto midiBefore = h.processor->getMidiInputState();
    h.processor->resetToDefault();

    ASSERT_NE (h.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (h.deviceManager.getCurrentAudioDevice()->getName(), "Out A");
    EXPECT_EQ (h.processor->getMidiInputState(), midiBefore);

    // The change of type has to open a device of the new back end right away, and "Other Out" is
    // its only output.
    h.processor->setAudioDeviceType ("Other");
    EXPECT_EQ (h.deviceManager.getCurrentAudioDeviceType(), "Other");
    ASSERT_NE (h.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (h.deviceManager.getCurrentAudioDevice()->getName(), "Other Out");

    // a user choice is saved
    h.processor->saveDeviceSettingsAsXml();
    auto written = loadDeviceSettingsXml();
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getStringAttribute ("deviceType"), "Other");
}

TEST_F (DeviceSettingsTest, TheProgramHolderStartsAndStopsWithoutASoundCard)
{
    // no sound card here: the stored device can't open, nor perhaps any default one
    ASSERT_TRUE (getDeviceSettingsFile().replaceWithText ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"No Such Card\"/>"));

    auto holder = std::make_unique<StandaloneProcessor>();
    ASSERT_NE (holder->getCurrentProcessor(), nullptr);
    EXPECT_EQ (holder->getPlayer()->getCurrentProcessor(), static_cast<juce::AudioProcessor*> (holder->getCurrentProcessor()));
    EXPECT_EQ (holder->getScaleFactor(), 1.0f);
    EXPECT_EQ (holder->getCurrentProcessor()->getDeliverable(), GlobalSettingManager::Deliverable::Program);

    // Ended here, since the check below is about the file left behind after the holder's whole
    // life.
    holder = nullptr;
    EXPECT_TRUE (GlobalSettingManager::getGlobalSettingsFile().existsAsFile());
}
