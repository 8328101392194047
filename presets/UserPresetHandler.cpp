/*
 * Loads a preset tree into the engine and makes the load undoable. With undo,
 * loadUserPresetFromValueTree() wraps the tree in an action whose perform() calls it again with
 * undo off. That second pass stores the tree as pending, ends the notes and asks the kill-state
 * handler to run applyPendingPreset() on the sample loading thread, which restores macros and MIDI
 * automation and queues the listener call for the message thread. presetLock guards the two trees
 * the threads share, fileLock the current path.
 */
#include "presets/UserPresetHandler.h"

#include "ov_core/main_controller/MacroManager.h"
#include "ov_core/main_controller/MidiControllerAutomationHandler.h"
#include "ov_core/synths/ModulatorSynthChain.h"
#include "ov_core/main_controller/SampleManager.h"
#include "ov_core/main_controller/MainController.h"

namespace orva {

using UPH = MainController::UserPresetHandler;

namespace {

/** What an undo goes back to: the preset tree, or the engine's part of it
    when there is no interface. */
juce::ValueTree snapshotOf (MainController* mc)
{
    auto preset = UserPresetFiles::createPresetTree (mc);
    return preset.isValid() ? preset : UserPresetFiles::createEngineStateTree (mc);
}

} // namespace

//==============================================================================
UPH::UndoableUserPresetLoad::UndoableUserPresetLoad (MainController* mainController,
                                                     const juce::ValueTree& presetToLoad,
                                                     const juce::ValueTree& presetBefore)
    : ControlledObject (mainController),
      oldPreset (presetBefore.isValid() ? presetBefore : snapshotOf (mainController)),
      newPreset (presetToLoad)
{
}

bool UPH::UndoableUserPresetLoad::perform()
{
    // The false matters: with true, the load would create another action and perform it, without
    // end. The result is dropped because JUCE's undo manager discards an action whose perform()
    // returns false.
    getMainController()->getUserPresetHandler().loadUserPresetFromValueTree (newPreset, false);
    return true;
}

bool UPH::UndoableUserPresetLoad::undo()
{
    getMainController()->getUserPresetHandler().loadUserPresetFromValueTree (oldPreset, false);
    return true;
}

juce::UndoableAction* UPH::UndoableUserPresetLoad::createCoalescedAction (juce::UndoableAction* nextAction)
{
    // Loads A to B and B to C merge into A to C, so one undo returns to A. Passing a valid
    // oldPreset also keeps the constructor from taking a new snapshot, which would hold the state
    // after the load.
    if (auto* next = dynamic_cast<UndoableUserPresetLoad*> (nextAction))
        return new UndoableUserPresetLoad (getMainController(), next->newPreset, oldPreset);

    return nullptr;
}

//==============================================================================
UPH::UserPresetHandler (MainController* mainController) : mc (mainController)
{
}

UPH::~UserPresetHandler() = default;

bool UPH::loadUserPresetFromValueTree (const juce::ValueTree& preset, bool shouldUseUndo)
{
    // The constructor takes the snapshot here, before perform() changes anything. The result is
    // the undo manager's, not whether the preset has been applied yet.
    if (shouldUseUndo && useUndo.load())
        return mc->getControlUndoManager()->perform (new UndoableUserPresetLoad (mc, preset));

    {
        // The requesting thread hands the tree over to the loading thread here.
        const juce::ScopedLock sl (presetLock);
        // There is one slot: a request that arrives before the last one was applied replaces its
        // tree.
        pendingPreset = preset;
    }

    mc->allNotesOff();

    return mc->getKillStateHandler().killVoicesAndCall (
        mc->getMainSynthChain(),
        [] (Processor* p)
        {
            p->getMainController()->getUserPresetHandler().applyPendingPreset();
            return SafeFunctionCall::Status::OK;
        },
        KillStateHandler::SampleLoadingThread) == KillStateHandler::CallResult::ran;
}

void UPH::applyPendingPreset()
{
    juce::ValueTree preset;

    {
        const juce::ScopedLock sl (presetLock);
        // A ValueTree is a handle to shared data, so a deep copy keeps later edits of the
        // requester's tree out of this load. lastAppliedPreset shares the copy and names the new
        // preset before it is fully applied.
        preset = pendingPreset.createCopy();
        lastAppliedPreset = preset;
    }

    // Must come before the first restore; processPendingSamplers() is its counterpart at the end,
    // which an early return in between would skip.
    mc->getSampleManager().setDeferSamplerRefresh (true);

    auto& macros = mc->getMacroManager();
    auto* chain = mc->getMainSynthChain();
    const bool withMacros = macros.isMacroEnabledOnFrontend() && chain != nullptr;

    // Macro connections first, their values after everything else.
    if (withMacros)
        chain->loadMacrosFromValueTree (preset, false);

    if (auto* automation = macros.getMidiControlAutomationHandler())
    {
        // Called even when the preset has no "MidiAutomation", then with an invalid tree; MPE
        // data, by contrast, is left as it is when its child is missing.
        automation->restoreFromValueTree (preset.getChildWithName ("MidiAutomation"));

        const auto mpe = preset.getChildWithName ("MPEData");

        if (mpe.isValid())
            automation->getMpeData().restoreFromValueTree (mpe);
    }

    if (withMacros)
        chain->loadMacroValuesFromValueTree (preset);

    mc->getLockFreeDispatcher().callOnMessageThreadAfterSuspension (this, [] (Dispatchable* d)
    {
        auto& handler = *static_cast<UserPresetHandler*> (d);
        // Read when the callback runs, so listeners get the file that is current then, not the one
        // at the time of the load.
        const auto file = handler.getCurrentFile();
        handler.listeners.call ([&file] (Listener& l) { l.currentPresetChanged (file); });

        return Dispatchable::Status::OK;
    });

    mc->getSampleManager().processPendingSamplers();
}

bool UPH::sendPresetListChanged()
{
    return mc->getLockFreeDispatcher().callOnMessageThreadAfterSuspension (this, [] (Dispatchable* d)
    {
        auto& handler = *static_cast<UserPresetHandler*> (d);

        handler.listeners.callWithoutLock ([] (Listener& l) { l.presetListChanged(); });

        return Dispatchable::Status::OK;
    });
}

void UPH::setCurrentFile (const juce::File& f)
{
    auto path = f.getFullPathName();
    const juce::SpinLock::ScopedLockType sl (fileLock);
    // The swap moves the old text into path, which is declared before the lock and so is destroyed
    // after it: no string is freed while the spin lock is held.
    std::swap (currentFilePath, path);
}

juce::File UPH::getCurrentFile() const
{
    juce::String path;

    {
        const juce::SpinLock::ScopedLockType sl (fileLock);
        path = currentFilePath;
    }

    return path.isEmpty() ? juce::File() : juce::File (path);
}

juce::ValueTree UPH::getPendingPreset() const
{
    const juce::ScopedLock sl (presetLock);
    // Returns a handle to the same tree, not a copy: the lock covers taking the handle, not later
    // use of the content.
    return pendingPreset;
}

juce::ValueTree UPH::getLastAppliedPreset() const
{
    const juce::ScopedLock sl (presetLock);
    return lastAppliedPreset;
}

void UPH::addListener (Listener* l)
{
    listeners.add (l);
}

void UPH::removeListener (Listener* l)
{
    listeners.remove (l);
}

} // namespace orva
