#pragma once

#include <atomic>

#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/script_processors/hardcoded/HardcodedScriptProcessor.h"
#include "engine/scripting/content/ScriptButton.h"
#include "engine/scripting/content/ScriptSlider.h"

namespace orva
{

//==============================================================================
/** "ChannelFilter": passes the events of one channel, or in MPE mode those of
    the channel range that "mpeStart" and "mpeEnd" give (channel 1, the MPE
    master channel, joins once either knob is moved). Note and controller
    events of other channels are ignored. The note-off of a note that passed,
    and the release of a pedal that went down through here, pass too, also
    when the settings changed in between.
*/
class ChannelFilterScriptProcessor : public HardcodedScriptProcessor,
                                     public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    ChannelFilterScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);
    ~ChannelFilterScriptProcessor() override;

    static juce::Identifier getTypeId() { return "ChannelFilter"; }
    juce::Identifier getType() const override { return getTypeId(); }
    juce::String getName() const override { return "MIDI Channel Filter"; }
    juce::String getDescription() const override { return "Filters messages that do not fit the given channel."; }

    /** Every control only writes numbers: at once on the audio thread. */
    ControlChange getControlChange (const ScriptingApi::Content::ScriptComponent&) const noexcept override { return ControlChange::atOnce; }

    /** Any thread; the next event sees it. */
    void mpeModeChanged (bool isEnabled) noexcept { mpeEnabled.store (isEnabled); }

    void onMpeModeChanged (bool enabled) override { mpeModeChanged (enabled); }
    void onMpeConnectionChanged (MPEModulator*, bool) override {}
    void onMpeDataRestored() override {}

protected:
    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onController() override;
    void onControl (ScriptingApi::Content::ScriptComponent* component, juce::var value) override;
    void onAllNotesOff() override;

private:
    /** Ignores the current event unless its channel passes; true when it passes. */
    bool channelTest() noexcept;

    /** Audio thread only: bit 0 (sustain) and 1 (sostenuto) per channel, for a pedal that went down through here. */
    uint8_t passedPedals[16] = {};

    /** Audio thread only: bit n of word [channel - 1][n / 64] for each note that passed. */
    uint64_t passedNotes[16][2] = {};

    ComponentRef<ScriptingApi::ScriptSlider> channelNumber, mpeStart, mpeEnd;
    std::atomic<int> channel { 1 };
    std::atomic<uint32_t> mpeChannels { 0 }; ///< bit k: channel k + 1
    std::atomic<bool> mpeEnabled { false };
};

//==============================================================================
/** "ChannelSetter": moves every note and controller event to one channel.
    A note-off goes out on the channel its note-on was given, and a pedal's
    release on the channel of its press, also when the knob moved in
    between; all-notes-off forgets the notes.
*/
class ChannelSetterScriptProcessor : public HardcodedScriptProcessor
{
public:
    ChannelSetterScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);

    static juce::Identifier getTypeId() { return "ChannelSetter"; }
    juce::Identifier getType() const override { return getTypeId(); }
    juce::String getName() const override { return "MIDI Channel Setter"; }
    juce::String getDescription() const override { return "Changes the MIDI channel of every incoming message."; }

    /** Every control only writes numbers: at once on the audio thread. */
    ControlChange getControlChange (const ScriptingApi::Content::ScriptComponent&) const noexcept override { return ControlChange::atOnce; }

protected:
    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onController() override;
    void onControl (ScriptingApi::Content::ScriptComponent* component, juce::var value) override;
    void onAllNotesOff() override;

private:
    void setChannel() noexcept;

    /** Audio thread only: per incoming channel, the channel its sustain
        (0) and sostenuto (1) pedal went down on, 0 for none. */
    uint8_t pedalChannels[16][2] = {};

    ComponentRef<ScriptingApi::ScriptSlider> channelNumber;
    std::atomic<int> channel { 1 };

    /** Audio thread only: per incoming channel and note, the channel its
        note-on went out on, 0 for none. */
    uint8_t sentChannels[16][128] = {};
};

//==============================================================================
/** "MidiMuter": ignores note-ons and note-offs while "Ignore all events" is
    on; with "Fix stuck notes" the note-off of a recorded key still passes.
    Controllers always pass.
*/
class MuteAllScriptProcessor : public HardcodedScriptProcessor
{
public:
    MuteAllScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);

    static juce::Identifier getTypeId() { return "MidiMuter"; }
    juce::Identifier getType() const override { return getTypeId(); }
    juce::String getName() const override { return "MidiMuter"; }
    juce::String getDescription() const override { return "Mutes the incoming note-on messages, but leaves everything else through."; }

    /** Every control only writes numbers: at once on the audio thread. */
    ControlChange getControlChange (const ScriptingApi::Content::ScriptComponent&) const noexcept override { return ControlChange::atOnce; }

protected:
    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onControl (ScriptingApi::Content::ScriptComponent* component, juce::var value) override;

private:
    ComponentRef<ScriptingApi::ScriptButton> ignoreButton, fixStuckNotesButton;
    std::atomic<bool> ignoreNotes { false }, fixStuckNotes { false };

    /** Audio thread only: the keys whose note-on came in. */
    uint64_t heldNotes[2] = {};
};

//==============================================================================
/** "CCSwapper": exchanges the controller numbers "FirstCC" and "SecondCC". */
class CCSwapper : public HardcodedScriptProcessor
{
public:
    CCSwapper (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);

    static juce::Identifier getTypeId() { return "CCSwapper"; }
    juce::Identifier getType() const override { return getTypeId(); }
    juce::String getName() const override { return "CC Swapper"; }
    juce::String getDescription() const override { return "Swaps two control change numbers."; }

    /** Every control only writes numbers: at once on the audio thread. */
    ControlChange getControlChange (const ScriptingApi::Content::ScriptComponent&) const noexcept override { return ControlChange::atOnce; }

protected:
    void onInit() override;
    void onController() override;

private:
    ComponentRef<ScriptingApi::ScriptSlider> firstCC, secondCC;
};

} // namespace orva
