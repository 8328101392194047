/*
 * Replaces the whole module tree with the one described by a preset and can reset it to an empty
 * state. A load request is validated and copied, then handed through the kill-state handler to the
 * sample-loading thread, where the old tree is cleared, the new one restored, its scripts compiled
 * and the audio prepared again, in that order. Clearing takes the same route, except at shutdown,
 * when it runs directly. An exception during the load ends in a cleared tree and a message instead
 * of a partly restored one.
 */
#include "engine/core/services/MessageWindow.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/main_controller/SampleManager.h"

namespace orva {

namespace {
/** Sets the preset-loading flag for its lifetime, also when the restore throws. */
struct ScopedPresetLoading
{
    // The flag is a plain on/off switch without nesting: the end of an inner scope would switch it
    // off for an outer one too.
    explicit ScopedPresetLoading (MainController& c) : mc (c) { mc.setLoadingPreset (true); }
    ~ScopedPresetLoading() { mc.setLoadingPreset (false); }
    MainController& mc;
};

// A null pointer or a processor that is no Chain fails the cast and is skipped. With withOwner the
// processor itself goes to clearAsync, otherwise nullptr.
void clearChain (Processor* chainProcessor, bool withOwner)
{
    if (auto* chain = dynamic_cast<Chain*> (chainProcessor))
        if (auto* handler = chain->getHandler())
            handler->clearAsync (withOwner ? chainProcessor : nullptr);
}
} // namespace

//==============================================================================
void MainController::loadPresetFromValueTree (const juce::ValueTree& tree)
{
    if (! tree.isValid() || tree.getProperty ("Type").toString() != "SynthChain")
    {
        showMessageWindow ("No valid container", "This preset is not a container file", 3);
        return;
    }

    // A ValueTree is a shared reference, so the deep copy keeps later edits by the caller away
    // from the loading thread.
    const auto preset = tree.createCopy();

    killStateHandler.killVoicesAndCall (getMainSynthChain(), [preset] (Processor* p)
    {
        return p->getMainController()->loadPresetNow (preset);
    }, KillStateHandler::SampleLoadingThread);
}

SafeFunctionCall::Status MainController::loadPresetNow (const juce::ValueTree& v)
{
    auto& sm = getSampleManager();
    auto* chain = getMainSynthChain();

    // Queued loads run inside the preload job, which ends the loading state when it is done.
    if (! sm.isPreloading() && killStateHandler.getCurrentThread() == KillStateHandler::SampleLoadingThread)
        sm.triggerPreloading();

    // The stored rate and block size include the oversampling, so both are divided first: 96000 Hz
    // and 1024 samples at factor 2 are passed on as 48000 and 512. A rate of 0 skips the step.
    const auto prepareAgain = [this, &sm]
    {
        if (sampleRate > 0.0)
        {
            sm.setPreloadMessage ("Initialising audio...");
            prepareToPlay (sampleRate / oversamplingFactor, maxBlockSize.load() / oversamplingFactor);
        }
    };

    juce::String failure;

    try
    {
        sm.setPreloadMessage ("Closing...");
        clearPreset();

        // Sampler refreshes left pending during the load are run later by
        // processPendingSamplers(), which returns at once unless this is set.
        sm.setDeferSamplerRefresh (true);
        chain->setId (v.getProperty ("ID", "MainSynthChain").toString());

        {
            // The scope ends before the scripts compile, so compilation and preparation run with
            // the loading flag already off.
            const ScopedPresetLoading building (*this);
            sm.setPreloadMessage ("Building modules...");
            chain->restoreFromValueTree (v);
        }

        sm.setPreloadMessage ("Compiling scripts...");
        getScriptingService().compileScriptProcessors (chain);

        prepareAgain();

        const auto automation = v.getChildWithName ("MidiAutomation");

        if (automation.isValid())
            macroManager->getMidiControlAutomationHandler()->restoreFromValueTree (automation);

        chain->loadMacrosFromValueTree (v, true);
    }
    catch (const juce::String& s)
    {
        // An empty text would count as success in the check after the handlers, hence the
        // substitute.
        failure = s.isNotEmpty() ? s : juce::String ("unknown error");
    }
    catch (const char* s)
    {
        failure = s != nullptr ? juce::String (s) : juce::String ("unknown error");
    }
    catch (const std::exception& e)
    {
        failure = e.what();
    }
    catch (...)
    {
        failure = "unknown error";
    }

    if (failure.isNotEmpty())
    {
        // Never resume on a half-built tree: leave an empty, prepared one and say so.
        juce::Logger::writeToLog ("Preset load failed: " + failure);

        // The cleanup may throw as well. Catching it here lets the message and the final call
        // below still happen.
        try
        {
            clearPreset();
            prepareAgain();
        }
        catch (...)
        {
            juce::Logger::writeToLog ("Preset load failed: the module tree could not be cleared");
        }

        showMessageWindow ("Preset load failed",
                           "The preset could not be loaded: " + failure + "\nThe module tree was cleared.", 3);
    }
    else
    {
        lockFreeDispatcher->sendPresetLoadMessage();
    }

    killAndCallOnLoadingThread();
    // A failed load also returns OK: on aborted, the preload job would leave its loop and put off
    // the functions still queued.
    return SafeFunctionCall::Status::OK;
}

//==============================================================================
void MainController::clearPreset()
{
    auto* chain = getMainSynthChain();

    if (chain == nullptr)
        return;

    // Deferred child-list updates requested before the clear are cancelled.
    {
        Processor::Iterator<Processor> it (chain);

        while (auto* p = it.getNextProcessor())
            if (p->isDeferredUpdatePending())
                p->clearDeferredUpdateFlagUpwards();
    }

    // At shutdown the clear runs at once on the calling thread, without a detour through the
    // loading thread.
    if (shutdownFlag)
    {
        clearPresetNow();
        return;
    }

    killStateHandler.killVoicesAndCall (chain, [] (Processor* p)
    {
        p->getMainController()->clearPresetNow();
        return SafeFunctionCall::Status::OK;
    }, KillStateHandler::SampleLoadingThread);
}

void MainController::clearPresetNow()
{
    auto* chain = getMainSynthChain();

    if (auto* handler = macroManager != nullptr ? macroManager->getMidiControlAutomationHandler() : nullptr)
        handler->getMpeData().reset();

    getScriptUndoManager()->clearUndoHistory();
    controlUndoManager.clearUndoHistory();

    clearChain (chain, false);
    clearChain (chain->getMidiProcessorChain(), true);
    clearChain (chain->getGainChain(), true);
    clearChain (chain->getEffectChain(), true);

    auto& matrix = chain->getMatrix();
    matrix.resetConnections();

    // Back to stereo, touching the channel count only if it differs.
    if (matrix.getNumSourceChannels() != 2)
        matrix.setNumSourceChannels (2);

    chain->setIconColour (0);
    processorChangeHandler->sendProcessorChangeMessage (chain, ProcessorChangeHandler::TreeCleared);

    for (int i = 0; i < ModulatorSynth::numInternalChains; ++i)
        if (auto* internalChain = chain->getChildProcessor (i))
            internalChain->setEditorState (Processor::Visible, false);

    // Limited by the real parameter count: a chain with three parameters gets indices 0 to 2.
    for (int i = 0; i < juce::jmin (4, chain->getNumParameters()); ++i)
        chain->setInternalAttribute (i, chain->getDefaultValue (i));

    chain->resetAllMacros();

    for (int i = 0; i < chain->getNumParameters(); ++i)
        chain->setInternalAttribute (i, chain->getDefaultValue (i));

    globalVariables->clear();
    keyboardState.resetAllColours();
    setCurrentScriptLookAndFeel (nullptr);
    clearExternalScriptFiles();
}

} // namespace orva
