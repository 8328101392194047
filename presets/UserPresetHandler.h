#pragma once

#include "ov_core/main_controller/MainController.h"
#include "ov_core/services/WeakListenerList.h"
#include "presets/UserPresetFiles.h"

namespace orva {

/** The main controller's service for user presets.

    A load stores the tree as pending, asks the suspension machinery to fade
    the voices out, applies the tree on the sample-loading thread (or at once
    while no audio runs) and then tells the listeners on the message thread.
*/
class MainController::UserPresetHandler : public Dispatchable
{
public:
    /** Told on the message thread about loads and changes of the preset list. */
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }

        /** After a load, with the handler's current file. */
        virtual void currentPresetChanged (const juce::File& presetFile) = 0;

        /** The set of preset files changed. */
        virtual void presetListChanged() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** A preset load that the undo manager can undo; a run of loads coalesces
        into one step back to the state before the first.
    */
    class UndoableUserPresetLoad : public ControlledObject,
                                   public juce::UndoableAction
    {
    public:
        /** An invalid oldPreset is replaced by a snapshot of the current state. */
        UndoableUserPresetLoad (MainController* mc, const juce::ValueTree& newPreset,
                                const juce::ValueTree& oldPreset = {});

        bool perform() override;
        bool undo() override;
        juce::UndoableAction* createCoalescedAction (juce::UndoableAction* nextAction) override;

        const juce::ValueTree& getOldPreset() const noexcept { return oldPreset; }
        const juce::ValueTree& getNewPreset() const noexcept { return newPreset; }

    private:
        juce::ValueTree oldPreset, newPreset;
    };

    explicit UserPresetHandler (MainController* mc);
    ~UserPresetHandler() override;

    /** Loads a preset tree: through the undo manager when useUndo is set and the
        undo switch is on, otherwise as a pending tree applied while the audio is
        suspended. Returns the undo manager's result or whether the tree was
        applied during this call. Any thread but the audio thread.
    */
    bool loadUserPresetFromValueTree (const juce::ValueTree& preset, bool useUndo);

    /** The deferred half of a load; runs through the suspension request only. */
    void applyPendingPreset();

    /** Posts presetListChanged() to every listener on the message thread. */
    bool sendPresetListChanged();

    void setCurrentFile (const juce::File& f);
    juce::File getCurrentFile() const;

    void setUseUndoForPresetLoad (bool shouldUseUndo) noexcept { useUndo.store (shouldUseUndo); }
    bool isUsingUndoForPresetLoad() const noexcept { return useUndo.load(); }

    /** The tree that the next deferred load applies. Any thread. */
    juce::ValueTree getPendingPreset() const;

    /** The tree the last load applied. Any thread. */
    juce::ValueTree getLastAppliedPreset() const;

    /** Message thread. The same listener may be added twice. */
    void addListener (Listener* l);

    /** Removes every entry of the listener. Message thread. */
    void removeListener (Listener* l);

private:
    MainController* mc;

    WeakListenerList<Listener, juce::CriticalSection> listeners;

    mutable juce::SpinLock fileLock;
    juce::String currentFilePath;

    mutable juce::CriticalSection presetLock;
    juce::ValueTree pendingPreset, lastAppliedPreset;

    std::atomic<bool> useUndo { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserPresetHandler)
};

} // namespace orva
