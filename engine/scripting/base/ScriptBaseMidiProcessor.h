#pragma once

#include <atomic>

#include "engine/core/events/OrvaEvent.h"
#include "engine/core/processors/MidiProcessor.h"
#include "engine/core/threads/LockFreeQueue.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva
{

//==============================================================================
/** The base of the MIDI processors whose behaviour comes from a script (or a
    native script): the processor's attributes are its interface controls,
    and it knows the event whose callback runs.

    Event methods of the script (Synth.playNote and the like) write the
    owner's pending events and the event-id table. On the audio thread they
    do it at once; from any other thread (onInit, control and deferred
    callbacks) they are handed over here, in order and without a lock, and
    done at the start of the next block, so that no other thread touches
    what the audio thread renders.
*/
class ScriptBaseMidiProcessor : public MidiProcessor,
                                public ProcessorWithScriptingContent
{
public:
    ScriptBaseMidiProcessor (MainController* mc, const juce::String& id);
    ~ScriptBaseMidiProcessor() override;

    //==============================================================================
    // The controls are the attributes.

    float readAttribute (int index) const override { return getControlValue (index); }
    void applyAttribute (int index, float newValue) override { setControlValue (index, newValue); }
    AttributeRange getAttributeRange (int) const override { return getControlAttributeRange(); }
    juce::Identifier getIdentifierForParameterIndex (int index) const override { return getParameterId (index); }
    int getNumAttributes() const noexcept override { return getNumControls(); }

    /** The control's "defaultValue", 0 without a control at the index. */
    float getDefaultValue (int index) const override { return getControlDefaultValue (index); }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    /** The event whose callbacks run (null outside them). */
    const OrvaEvent* getCurrentEvent() const noexcept { return currentEvent; }
    const OrvaEvent* getCurrentEventForScripting() const noexcept override { return currentEvent; }

    /** The timestamp of the current event, 0 without one. */
    int getCurrentTimestamp() const noexcept { return currentEvent != nullptr ? currentEvent->getTimeStamp() : 0; }

    /** The samples of the block the chain renders now (or rendered last). */
    int getCurrentBlockSize() const noexcept { return currentBlockSize.load (std::memory_order_relaxed); }

    //==============================================================================
    /** One change of the pending events or the event-id table, made for a script. */
    struct EventCall
    {
        enum class Kind : uint8_t
        {
            addEvent,           ///< the event joins the pending events
            addNoteOn,          ///< the note-on (with its reserved id) is stored by its id, then added
            addNoteOff,         ///< the note-off takes the id of the last artificial note-on of its note, then is added
            noteOffForId,       ///< the stored note-on of the id ends at the timestamp; else a waiting event of the id moves there
            noteOffAfterFade    ///< the stored note-on of the id ends at the timestamp, artificial
        };

        Kind kind = Kind::addEvent;
        OrvaEvent event;
        uint16_t eventId = 0;
        int timestamp = 0;
    };

    /** Does the call at once on the audio thread, else hands it to the audio
        thread for the start of the next block. False when the hand-over is
        full (the call is dropped and counted). Any thread; never allocates. */
    bool performEventCall (const EventCall& call) noexcept;

    /** Calls that found the hand-over full. */
    int getNumDroppedEventCalls() const noexcept { return droppedEventCalls.load(); }

    static constexpr int handOverCapacity = 512;

    /** Does the calls handed over since the last block. Audio thread. */
    void startBlock (int numSamples) noexcept override;

    //==============================================================================
    // What only the script MIDI processor (JavascriptMidiProcessor) does

    /** True for the script MIDI processor. */
    virtual bool runsMidiScript() const noexcept { return false; }

    /** Runs the MIDI callbacks on the scripting thread and onTimer on the
        message thread, or back on the audio thread; nothing for other kinds. */
    virtual void deferCallbacks (bool shouldDefer) { juce::ignoreUnused (shouldDefer); }

    /** The message-thread timer that runs onTimer instead of the synth's
        timer slots while the callbacks are deferred; null otherwise. */
    virtual juce::Timer* getDeferredTimer() noexcept { return nullptr; }

    //==============================================================================
    // Modules stored with user presets (Engine.addModuleStateToUserPreset)

    /** The ids of the modules whose values user presets carry, in the order
        they were added. Any thread. */
    juce::StringArray getUserPresetModuleIds() const;

    /** Appends the id unless it is listed; false when it was, or when the list
        holds maxUserPresetModules already. Any thread but the audio thread. */
    bool addUserPresetModuleId (const juce::String& id);

    void clearUserPresetModuleIds();

    static constexpr int maxUserPresetModules = 256;

protected:
    /** Set for one event's callbacks, restored afterwards. */
    const OrvaEvent* currentEvent = nullptr;

private:
    void applyEventCall (const EventCall& call) noexcept;

    LockFreeQueue<EventCall, QueueProducers::manyInOrder> handOver { (size_t) handOverCapacity };
    std::atomic<int> droppedEventCalls { 0 };
    std::atomic<int> currentBlockSize { 0 };

    mutable juce::CriticalSection userPresetModuleLock;
    juce::StringArray userPresetModuleIds;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptBaseMidiProcessor)
    JUCE_DECLARE_NON_COPYABLE (ScriptBaseMidiProcessor)
};

} // namespace orva
