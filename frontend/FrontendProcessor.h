#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "engine/files/FileHandler.h"
#include "frontend/AudioProcessorDriver.h"
#include "frontend/EngineComposition.h"
#include "frontend/FrontendStateChunk.h"
#include "frontend/PluginParameterAudioProcessor.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"

#include <functional>

namespace orva {

/** The host-facing audio processor, which is at once the audio-device driver,
    the holder of the global settings and the engine's main controller.

    It owns the root container "Master Chain", restores it from the embedded
    module-tree preset, fills the four pools from the embedded resource
    streams, forwards the audio callbacks to the render path, writes and reads
    the plug-in state chunk, and suspends the interface timers while no editor
    is open.

    Built and deleted on the message thread (the host's thread in the
    plug-in); the audio callbacks come from the device or the host.
*/
class FrontendProcessor : private ComposedEngineLibraries,
                          public PluginParameterAudioProcessor,
                          public AudioProcessorDriver,
                          public MainController,
                          private HostConnection
{
public:
    /** The pools take over the streams; any of them may be null, and the
        pool is then read from its file in the application-data folder.
        deviceManager and player are null in the plug-in. findStartPreset,
        when given, is asked once, after the module tree is built and before
        its scripts compile, for the current user preset (its values are
        loaded afterwards): the interface starts on its name, and what the
        answer needs (the factory presets written) may take until then. */
    FrontendProcessor (const juce::ValueTree& preset = {},
                       juce::AudioDeviceManager* deviceManager = nullptr, juce::AudioProcessorPlayer* player = nullptr,
                       juce::InputStream* imageData = nullptr, juce::InputStream* audioData = nullptr,
                       juce::InputStream* sampleMapData = nullptr, juce::InputStream* midiData = nullptr,
                       const juce::ValueTree* externalFiles = nullptr,
                       const std::function<juce::File()>& findStartPreset = {});
    ~FrontendProcessor() override;

    ModulatorSynthChain* getMainSynthChain() override { return synthChain.get(); }
    const ModulatorSynthChain* getMainSynthChain() const override { return synthChain.get(); }

    /** The product's file handler (sample folder, pools) and the sound pool. */
    FrontendHandler& getFrontendHandler() noexcept { return frontendHandler; }
    ModulatorSamplerSoundPool& getSampleSoundPool() noexcept { return soundPool; }

    //==============================================================================
    const juce::String getName() const override { return "Tessaro"; }

    /** Host or device thread, before the audio starts. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}

    /** Audio thread. */
    void processBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void setCurrentProgram (int) override {}

    /** Host's thread: run as message-thread work (see runAsMessageThreadWork). */
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** Restores the module tree and compiles its scripts; the file of
        findStartPreset, asked in between, becomes the current user preset.
        The constructor calls it once. Message thread. */
    void createPreset (const juce::ValueTree& preset, const std::function<juce::File()>& findStartPreset = {});

    /** Hands the suspended state to the interface timers. Message thread. */
    void updateSuspendedState();

    /** Called by the editor's constructor and destructor. Message thread. */
    void incActiveEditors();
    void decActiveEditors();

    bool isSuspendedState() const noexcept { return suspendUpdater.suspended; }
    int getCurrentlyLoadedProgram() const noexcept { return stateChunk.getCurrentlyLoadedProgram(); }

    /** What the last setStateInformation() refused, one line each. */
    const juce::StringArray& getStateRestoreErrors() const noexcept { return stateChunk.getRestoreErrors(); }
    int getNumActiveEditors() const noexcept { return numActiveEditors; }

    /** The host parameters of interface controls (see PluginParameterAudioProcessor). */
    void updateHostParameterOfControl (const juce::Identifier& controlId, float newValue) override
    {
        setScriptedPluginParameter (controlId, newValue);
    }

    /** The settings store's value of a setting. Message thread. */
    juce::var getSettingValue (const juce::Identifier& id) const override;

    /** The settings window over the open editor, in a window of its own. */
    bool showSettingsWindow() override;

    /** The application-data file a pool is read from when no stream is given. */
    static const char* getPoolFileName (FileHandlerBase::SubDirectories type) noexcept;

    // What the engine asks of the processor that drives it
    juce::AudioPlayHead* getHostPlayHead() noexcept override { return getPlayHead(); }
    bool isHostCallbackSuspended() const noexcept override { return isSuspended(); }
    void suspendHostCallback (bool shouldBeSuspended) override { suspendProcessing (shouldBeSuspended); }
    void refreshHostDisplay() override { updateHostDisplay(); }
    int getHostLatency() const noexcept override { return getLatencySamples(); }
    void setHostLatency (int samples) override { setLatencySamples (samples); }
    bool isHostPlugin() const noexcept override { return wrapperType != wrapperType_Standalone && wrapperType != wrapperType_Undefined; }

private:
    void restoreState (const void* data, int sizeInBytes);

    struct SuspendUpdater : public juce::Timer
    {
        explicit SuspendUpdater (FrontendProcessor& p) : owner (p) {}

        void timerCallback() override
        {
            owner.updateSuspendedState();
            stopTimer();
        }

        std::atomic<bool> suspended { false };   // written on the message thread
        FrontendProcessor& owner;
    };

    void fillPool (juce::InputStream* ownedStream, FileHandlerBase::SubDirectories type);

    FrontendHandler frontendHandler { this };
    juce::Component::SafePointer<juce::Component> settingsWindow;   // the one open, at most
    ModulatorSamplerSoundPool& soundPool; // owned by the handler's pool collection

    SuspendUpdater suspendUpdater { *this };
    std::unique_ptr<ModulatorSynthChain> synthChain;
    FrontendStateChunk stateChunk;
    int numActiveEditors = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrontendProcessor)
};

} // namespace orva
