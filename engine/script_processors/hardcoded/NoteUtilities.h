#pragma once

#include <atomic>

#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/script_processors/hardcoded/HardcodedScriptProcessor.h"
#include "engine/scripting/content/ScriptButton.h"
#include "engine/scripting/content/ScriptComboBox.h"
#include "engine/scripting/content/ScriptSlider.h"
#include "engine/scripting/content/ScriptTable.h"

namespace orva
{

//==============================================================================
/** "LegatoWithRetrigger": one note sounds at a time; releasing it while the
    key before is still held plays that key again (with the velocity of the
    latest note-on). Only one previous key is remembered. Audio thread only.
*/
class LegatoProcessor : public HardcodedScriptProcessor
{
public:
    LegatoProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);

    static juce::Identifier getTypeId() { return "LegatoWithRetrigger"; }
    juce::Identifier getType() const override { return getTypeId(); }
    juce::String getName() const override { return "Legato with Retrigger"; }
    juce::String getDescription() const override
    {
        return "Enables monophonic mode and retriggers the pressed key if there was a key release. ";
    }

protected:
    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;

    /** Forgets the sounding and the previous key: the notes are gone. */
    void onAllNotesOff() override { onInit(); }

private:
    int lastNote = -1, lastEventId = -1, lastChannel = 1;
    int retriggerNote = -1, retriggerChannel = -1;
    int lastVelocity = 0;
};

//==============================================================================
/** "ReleaseTrigger": swallows notes and plays each key's note-on again at its
    release, with a velocity that the "TimeTable" curve lowers with the time
    the key was held when "TimeAttenuate" is on ("Time" seconds span the
    table). No note-off follows a release note.
*/
class ReleaseTriggerScriptProcessor : public HardcodedScriptProcessor,
                                      public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    ReleaseTriggerScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);
    ~ReleaseTriggerScriptProcessor() override;

    static juce::Identifier getTypeId() { return "ReleaseTrigger"; }
    juce::Identifier getType() const override { return getTypeId(); }
    juce::String getName() const override { return "Release Trigger"; }
    juce::String getDescription() const override
    {
        return "Allows release trigger functionality with a time variant decrease of the velocity. ";
    }

    /** The table index of a key held for `held` seconds with "Time" at
        `time`: 0 to 127, and 0 for a time that is not above 0. */
    static int getTimeIndex (double held, double time) noexcept;

    /** "Time" at once; "TimeAttenuate" takes its value at once and shows or
        hides the time controls from the message thread (a property change);
        the table's data is no number. */
    ControlChange getControlChange (const ScriptingApi::Content::ScriptComponent& c) const noexcept override;

    /** The table index the last release used. */
    int getLastTimeIndex() const noexcept { return timeIndex; }

    void mpeModeChanged (bool isEnabled) noexcept { mpeEnabled.store (isEnabled); }
    void onMpeModeChanged (bool enabled) override { mpeModeChanged (enabled); }
    void onMpeConnectionChanged (MPEModulator*, bool) override {}
    void onMpeDataRestored() override {}

protected:
    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onControl (ScriptingApi::Content::ScriptComponent* component, juce::var value) override;

private:
    ComponentRef<ScriptingApi::ScriptButton> timeAttenuate;
    ComponentRef<ScriptingApi::ScriptSlider> time;
    ComponentRef<ScriptingApi::ScriptTable> timeTable;

    juce::ReferenceCountedArray<ScriptingObjects::ScriptingMessageHolder> noteOnHolders;
    double noteOnTimes[128] = {};
    juce::ReferenceCountedObjectPtr<ScriptingObjects::ScriptingMessageHolder> releaseHolder;
    juce::var releaseHolderValue;

    float attenuation = 1.0f;
    int timeIndex = 0;
    std::atomic<bool> mpeEnabled { false };
};

//==============================================================================
/** "CC2Note": plays the last pressed key whenever the selected controller
    moves, with the controller value as velocity; with "Bypass" off it steps
    the owner sampler through pairs of round-robin groups (2p + 1, 2p + 2,
    a new pair drawn at random for each pair). Notes are swallowed.
*/
class CCToNoteProcessor : public HardcodedScriptProcessor
{
public:
    CCToNoteProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);

    static juce::Identifier getTypeId() { return "CC2Note"; }
    juce::Identifier getType() const override { return getTypeId(); }
    juce::String getName() const override { return "MIDI CC to Note Generator"; }
    juce::String getDescription() const override { return "deprecated"; }

    /** "ccSelector" at once; "Bypass" at once on a sampler, deferred on
        another owner (the refusal's report allocates). */
    ControlChange getControlChange (const ScriptingApi::Content::ScriptComponent& c) const noexcept override;

    /** The next pair index after `last` of the pairs that `groupCount`
        groups give, from r in [0, 1): never `last` while there are two pairs
        or more, 0 while there are fewer. Always ends. */
    static int drawPair (int groupCount, int last, double r) noexcept;

protected:
    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onController() override;
    void onControl (ScriptingApi::Content::ScriptComponent* component, juce::var value) override;

private:
    ComponentRef<ScriptingApi::ScriptButton> bypass;
    ComponentRef<ScriptingApi::ScriptComboBox> ccSelector;

    int lastNote = -1;
    std::atomic<int> selectedController { 0 };
    std::atomic<int> groupCount { 1 };
    int lastPair = 0, currentPair = 0;
    bool secondOfPair = false;
    juce::Random random;
};

} // namespace orva
