#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "frontend/EngineComposition.h"
#include "frontend/MessageThreadCall.h"
#include "frontend/settings/OrvaSettings.h"
#include "frontend/settings/SettingWindows.h"
#include "engine/core/services/SharedHelpers.h"

#include "engine/files/ExpansionHandler.h"
#include "engine/files/PoolCollection.h"
#include "engine/files/PoolResourceFile.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/main_controller/OfflineStart.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/main_controller/SampleManager.h"
#include "platform/PlatformServices.h"
#include "engine/presets/UserPresetHandler.h"
#include "engine/sampler/SampleMap.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/content/ValueTreeText.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {

namespace {

FrontendStateChunk::Hooks createHooks (FrontendProcessor& p)
{
    FrontendStateChunk::Hooks h;
    h.getGlobalBpm = [&p] { return p.getGlobalBPM(); };
    h.setGlobalBpm = [&p] (double bpm) { p.storeRestoredGlobalBPM (bpm); };
    h.setMidiChannels = [&p] (int data) { p.storeRestoredMidiChannelData (data); };
    return h;
}

/** The root container (the libraries were composed by the first base). */
std::unique_ptr<ModulatorSynthChain> createMasterChain (MainController* mc)
{
    return std::make_unique<ModulatorSynthChain> (mc, "Master Chain", 256);
}

} // namespace

const char* FrontendProcessor::getPoolFileName (FileHandlerBase::SubDirectories type) noexcept
{
    switch (type)
    {
        case FileHandlerBase::AudioFiles: return "AudioResources.dat";
        case FileHandlerBase::Images:     return "ImageResources.dat";
        case FileHandlerBase::SampleMaps: return "SampleMapResources.dat";
        case FileHandlerBase::MidiFiles:  return "MidiFilesResources.dat";
        default:                          return "";
    }
}

FrontendProcessor::FrontendProcessor (const juce::ValueTree& preset,
                                      juce::AudioDeviceManager* deviceManager, juce::AudioProcessorPlayer* player,
                                      juce::InputStream* imageData, juce::InputStream* audioData,
                                      juce::InputStream* sampleMapData, juce::InputStream* midiData,
                                      const juce::ValueTree* externalFiles,
                                      const std::function<juce::File()>& findStartPreset)
    : PluginParameterAudioProcessor ("Tessaro"),
      AudioProcessorDriver (deviceManager, player),
      soundPool (ModulatorSamplerSoundPool::createFor (this, frontendHandler)),
      synthChain (createMasterChain (this)),
      stateChunk (*this, createHooks (*this))
{
    setHostConnection (this);
    setProjectFileHandler (&frontendHandler);

    fillPool (imageData, FileHandlerBase::Images);
    fillPool (audioData, FileHandlerBase::AudioFiles);
    fillPool (sampleMapData, FileHandlerBase::SampleMaps);
    fillPool (midiData, FileHandlerBase::MidiFiles);

    // The product's expansion mode: no expansion is ever created.
    if (auto* expansions = getExpansionHandler())
    {
        expansions->setExpansionMode (compiledExpansionType);
        expansions->scanExpansionFolder();
    }

    if (externalFiles != nullptr && externalFiles->isValid())
    {
        setExternalScriptData (externalFiles->getChildWithName ("ExternalScripts"));
        loadCustomFonts (externalFiles->getChildWithName ("CustomFonts"));

        const auto docs = externalFiles->getChildWithName ("MarkdownDocs");

        if (docs.isValid())
            setDocumentationTree (docs);
    }

    synthChain->setId (preset.getProperty ("ID").toString());
    createPreset (preset, findStartPreset);

    // The settings store reads its files now that the engine stands; the
    // engine's own options take its values at once.
    setSettingsObject (std::make_unique<OrvaSettings::Data> (this));
    getAutoSaver().setSettingReader ([this] (const juce::Identifier& id) { return getSettingValue (id); });

    if (auto* settings = getSettingsObject())
        for (const auto& id : { OrvaSettings::Ids::EnableAutosave, OrvaSettings::Ids::AudioThreadGuardEnabled,
                                OrvaSettings::Ids::OnlineCheckEndpoints })
            settings->onSettingChanged (id, settings->getSetting (id));

    suspendUpdater.suspended = true;
    suspendUpdater.startTimer (500);
}

FrontendProcessor::~FrontendProcessor()
{
    // A window still open goes before the store it edits.
    if (auto* window = dynamic_cast<SettingWindows*> (settingsWindow.getComponent()))
    {
        window->leaveEngineAlone();
        window->destroy();
    }

    getAutoSaver().stopTimer();
    getAutoSaver().setSettingReader ({});
    setSettingsObject (nullptr);

    notifyControlledObjectsOfShutdown();
    getKillStateHandler().setState (KillStateHandler::ShuttingDown);
    setIsBeingDeleted();

    setSamplesFound (frontendHandler.areSamplesAvailable());

    // No worker may run on the tree while it is deleted.
    getScriptingService().cancelAllJobs();
    getSampleManager().cancelAllJobs();

    // Modules removed just before are freed while the tree still stands.
    getLockFreeDispatcher().clearQueue();

    setMidiChannelData (FrontendStateChunk::getChannelFilterBits (*synthChain));

    clearPreset();

    {
        const juce::ScopedLock sl (getLock());
        synthChain->setLive (false);
    }

    synthChain = nullptr;
    suspendUpdater.stopTimer();
    setProjectFileHandler (nullptr);
}

juce::var FrontendProcessor::getSettingValue (const juce::Identifier& id) const
{
    auto* settings = getSettingsObject();
    return settings != nullptr ? settings->getSetting (id) : juce::var();
}

bool FrontendProcessor::showSettingsWindow()
{
    auto* editor = dynamic_cast<FrontendProcessorEditor*> (getActiveEditor());
    auto* settings = getSettingsObject();

    // The program makes its editor itself: it is found on the desktop.
    std::function<FrontendProcessorEditor* (juce::Component&)> find = [&] (juce::Component& c) -> FrontendProcessorEditor*
    {
        if (auto* e = dynamic_cast<FrontendProcessorEditor*> (&c); e != nullptr && e->getAudioProcessor() == this)
            return e;

        for (auto* child : c.getChildren())
            if (auto* e = find (*child))
                return e;

        return nullptr;
    };

    for (int i = 0; editor == nullptr && i < juce::Desktop::getInstance().getNumComponents(); ++i)
        editor = find (*juce::Desktop::getInstance().getComponent (i));

    if (editor == nullptr || settings == nullptr)
        return false;

    // One window: a second call brings it to the front.
    if (settingsWindow != nullptr)
    {
        settingsWindow->toFront (true);
        return true;
    }

    auto* window = new SettingWindows (*settings);
    settingsWindow = window;
    window->showOnDesktop (editor);
    window->focusSearchField();
    return true;
}

void FrontendProcessor::fillPool (juce::InputStream* ownedStream, FileHandlerBase::SubDirectories type)
{
    std::unique_ptr<juce::InputStream> stream (ownedStream);

    if (stream == nullptr)
    {
        const auto file = FrontendHandler::getAppDataDirectory().getChildFile (getPoolFileName (type));

        if (! file.existsAsFile())
        {
            sendOverlayMessage (OverlayMessageBroadcaster::CustomErrorMessage,
                                "The file " + file.getFullPathName() + " can't be found.");
            return;
        }

        stream = std::make_unique<juce::FileInputStream> (file);
    }

    if (auto* pool = frontendHandler.getPoolCollection()->getDataPool (type))
        pool->getDataProvider()->restorePool (stream.release());
}

void FrontendProcessor::createPreset (const juce::ValueTree& preset, const std::function<juce::File()>& findStartPreset)
{
    getSampleManager().setDeferSamplerRefresh (true);

    setLoadingPreset (true);
    synthChain->restoreFromValueTree (preset);
    setLoadingPreset (false);

    // The interface reads the current preset's name as it compiles: a start
    // preset named now needs no repaint once loaded. Asked only now, so that
    // the tree is built while the answer is made ready.
    if (findStartPreset)
        if (const auto start = findStartPreset(); start != juce::File())
            getUserPresetHandler().setCurrentFile (start);

    // The tree is built: its script processors compile (at once, before the
    // audio starts), the front interface among them.
    getScriptingService().compileScriptProcessors (synthChain.get());

    const auto automation = preset.getChildWithName ("MidiAutomation");

    if (automation.isValid())
        getMacroManager().getMidiControlAutomationHandler()->restoreFromValueTree (automation);

    synthChain->loadMacrosFromValueTree (preset, true);

    try
    {
        addScriptedParameters();
    }
    catch (const juce::String&)
    {
    }
}

//==============================================================================
void FrontendProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // From the first prepare on, the render entry follows the "GLOBAL_BPM" setting.
    setTempoOverride (getGlobalBPMStorage());

    if (getDeviceManager() != nullptr)
    {
        MainController::prepareToPlay (sampleRate, juce::jmin (samplesPerBlock, 512));
        return;
    }

    // An offline render renders the loaded preset from its first sample: what
    // loading it left to other threads is done first (nothing renders while
    // the host prepares). A real-time start never waits.
    if (getSampleManager().isNonRealtime())
        OfflineStart::waitForLoadedPreset (*this);

    auto& renderer = getDelayedRenderer();
    renderer.prepareToPlayWrapped (sampleRate, samplesPerBlock);

    if (renderer.getLatency() != getLatencySamples())
        setLatencySamples (renderer.getLatency());
}

void FrontendProcessor::processBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi)
{
    getDelayedRenderer().processWrapped (buffer, midi);
}

void FrontendProcessor::processBlockBypassed (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    midi.clear();
    allNotesOff();
}

juce::AudioProcessorEditor* FrontendProcessor::createEditor()
{
    return new FrontendProcessorEditor (*this);
}

void FrontendProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A host may ask from a thread of its own: the trees are read where they change.
    runAsMessageThreadWork ([&] { stateChunk.getStateInformation (destData); });
}

void FrontendProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A host may restore from a thread of its own (in the plug-in on Linux the
    // message thread is the plug-in's own): the restore runs where the trees'
    // deliveries run.
    runAsMessageThreadWork ([&] { restoreState (data, sizeInBytes); });
}

void FrontendProcessor::restoreState (const void* data, int sizeInBytes)
{
    // The interface timers are lifted only from the message thread, which
    // alone drives them (a restore the message thread didn't take runs elsewhere).
    const bool lifted = suspendUpdater.suspended.load() && juce::MessageManager::existsAndIsCurrentThread();

    if (lifted)
    {
        suspendUpdater.suspended = false;
        updateSuspendedState();
    }

    stateChunk.setStateInformation (data, sizeInBytes);

    // A state restored before the first block leaves nothing to silence.
    discardPendingAllNotesOff();

    if (lifted)
    {
        suspendUpdater.suspended = true;
        suspendUpdater.startTimer (500);
    }
}

//==============================================================================
void FrontendProcessor::updateSuspendedState()
{
    const bool shouldBeSuspended = suspendUpdater.suspended;
    auto* updater = getGlobalUIUpdater();

    if (shouldBeSuspended == updater->isSuspended())
        return;

    juce::Array<SuspendableTimer::Manager*> managers;

    {
        // The iterator holds the iterator lock only while it collects.
        Processor::Iterator<Processor> it (synthChain.get());

        while (auto* p = it.getNextProcessor())
            if (auto* m = dynamic_cast<SuspendableTimer::Manager*> (p))
                managers.add (m);
    }

    for (auto* m : managers)
        m->suspendStateChanged (shouldBeSuspended);

    updater->suspendTimer (shouldBeSuspended);
}

void FrontendProcessor::incActiveEditors()
{
    if (numActiveEditors <= 0)
    {
        suspendUpdater.suspended = false;
        updateSuspendedState();
    }

    ++numActiveEditors;
}

void FrontendProcessor::decActiveEditors()
{
    numActiveEditors = juce::jmax (numActiveEditors - 1, 0);

    if (numActiveEditors == 0)
    {
        suspendUpdater.suspended = true;
        suspendUpdater.startTimer (500);
    }
}

} // namespace orva
