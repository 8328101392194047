#pragma once

#include <atomic>

#include "ov_core/main_controller/MidiControllerAutomationHandler.h"
#include "scripting/hardcoded/HardcodedScriptProcessor.h"
#include "scripting/interface/ScriptButton.h"
#include "scripting/interface/ScriptSlider.h"

namespace orva
{

//==============================================================================
/** "ChannelFilter": passes the events of one channel, or in MPE mode those of
    the channel range that "mpeStart" and "mpeEnd" give (channel 1, the MPE
    master channel, joins once either knob is moved). Note and controller
    events of other channels are ignored.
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

    /** Any thread; the next event sees it. */
    void mpeModeChanged (bool isEnabled) noexcept { mpeEnabled.store (isEnabled); }

    void onMpeModeChanged (bool enabled) override { mpeModeChanged (enabled); }
    void onMpeConnectionChanged (MPEModulator*, bool) override {}
    void onMpeDataRestored() override {}

protected:
    void onInit() override;
    void onNoteOn() override { channelTest(); }
    void onNoteOff() override { channelTest(); }
    void onController() override { channelTest(); }
    void onControl (ScriptingApi::Content::ScriptComponent* component, juce::var value) override;

private:
    void channelTest() noexcept;

    ComponentRef<ScriptingApi::ScriptSlider> channelNumber, mpeStart, mpeEnd;
    std::atomic<int> channel { 1 };
    std::atomic<uint32_t> mpeChannels { 0 }; ///< bit k: channel k + 1
    std::atomic<bool> mpeEnabled { false };
};

//==============================================================================
/** "ChannelSetter": moves every note and controller event to one channel. */
class ChannelSetterScriptProcessor : public HardcodedScriptProcessor
{
public:
    ChannelSetterScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);

    static juce::Identifier getTypeId() { return "ChannelSetter"; }
    juce::Identifier getType() const override { return getTypeId(); }
    juce::String getName() const override { return "MIDI Channel Setter"; }
    juce::String getDescription() const override { return "Changes the MIDI channel of every incoming message."; }

protected:
    void onInit() override;
    void onNoteOn() override { setChannel(); }
    void onNoteOff() override { setChannel(); }
    void onController() override { setChannel(); }
    void onControl (ScriptingApi::Content::ScriptComponent* component, juce::var value) override;

private:
    void setChannel() noexcept;

    ComponentRef<ScriptingApi::ScriptSlider> channelNumber;
    std::atomic<int> channel { 1 };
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

protected:
    void onInit() override;
    void onController() override;

private:
    ComponentRef<ScriptingApi::ScriptSlider> firstCC, secondCC;
};

} // namespace orva
