#pragma once

#include <atomic>

#include "engine/core/events/OrvaEvent.h"
#include "engine/core/services/UpdateDispatcher.h"
#include "engine/scripting/base/ScriptBaseMidiProcessor.h"
#include "engine/script_processors/JavascriptProcessor.h"

namespace orva
{

namespace ScriptingApi
{
class Message;
class Synth;
class Engine;
class Sampler;
} // namespace ScriptingApi

//==============================================================================
/** The module "Script Processor": a MIDI processor whose script sees and
    changes every event that reaches its sound generator, and the module that
    carries the instrument's interface script.

    Its callbacks onNoteOn, onNoteOff and onController run on the audio thread
    with a time limit of 30 ms, onTimer (for the processor's synth timer) with
    2 ms. A callback that runs out of time there is skipped from then on
    (events pass unchanged) until the next successful compilation, so that a
    runaway script costs one stall, not one per event. In deferred mode the
    MIDI callbacks run on the scripting thread with a read-only copy of each
    event, and onTimer on the message thread.
*/
class JavascriptMidiProcessor : public ScriptBaseMidiProcessor,
                                public JavascriptProcessor,
                                public juce::Timer
{
public:
    /** The callbacks by index. */
    enum Callback
    {
        onInit = 0,
        onNoteOn,
        onNoteOff,
        onController,
        onTimer,
        onControl,
        numCallbacks
    };

    /** Message thread (or the loading thread while suspended). Does not compile. */
    JavascriptMidiProcessor (MainController* mc, const juce::String& id);
    ~JavascriptMidiProcessor() override;

    static juce::Identifier getClassType() { return "ScriptProcessor"; }

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getDescription() const override { return "MIDI Processor that allows scripting."; }
    juce::String getName() const override { return "Script Processor"; }
    juce::Path getSpecialSymbol() const override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    /** Runs the callback of the event under the run lock. On the audio
        thread, when another thread holds the lock, the event and the later
        ones of the block wait in the held buffer for the next block. */
    void processOrvaEvent (OrvaEvent& e) noexcept override;

    /** A new block: the audio thread tries the run lock again, and runs the
        callbacks of the host's writes first (see setControlValueFromHost()). */
    void startBlock (int numSamples) noexcept override;

    OrvaEventBuffer* getHeldEvents() noexcept override { return &heldEvents; }

    /** The events a block may hold back; more are refused and counted. */
    static constexpr int heldEventCapacity = OrvaEventBuffer::bufferSize;

    /** The callback that belongs to the current event (see processOrvaEvent()
        and the deferred job). */
    void runScriptCallbacks();

    /** Runs onTimer: for the processor's timer events, and from the
        message-thread timer in deferred mode. */
    void runTimerCallback();

    /** The deferred flag: with it set the MIDI callbacks run on the scripting
        thread and onTimer on the message thread. Switching it on stops the
        processor's synth timer, switching it off the message-thread timer. */
    void deferCallbacks (bool shouldDefer) override;
    bool isDeferred() const noexcept { return deferred.load(); }

    /** The front flag; either value starts the Content's 30 ms dispatcher. */
    void addToFront (bool shouldBeFront) override;
    bool isFront() const noexcept { return front.load(); }

    //==============================================================================
    // JavascriptProcessor

    void registerApiClasses() override;
    SnippetDocument* getSnippet (int index) override;
    const SnippetDocument* getSnippet (int index) const override;
    int getNumSnippets() const override { return numCallbacks; }

    /** A successful compilation lets callbacks that ran out of time run again. */
    void postCompileCallback() override;

    // ProcessorWithScriptingContent
    int getControlCallbackIndex() const override { return onControl; }
    void suspendStateChanged (bool shouldBeSuspended) override;

    //==============================================================================
    ScriptingApi::Message* getMessageObject() const noexcept { return messageObject.get(); }
    ScriptingApi::Synth* getSynthObject() const noexcept { return synthObject.get(); }
    ScriptingApi::Engine* getEngineObject() const noexcept { return engineObject.get(); }
    ScriptingApi::Sampler* getSamplerObject() const noexcept { return samplerObject.get(); }

    /** True once a callback on the audio thread ran out of time; cleared by
        the next successful compilation. */
    bool areCallbacksHalted() const noexcept { return callbacksHalted.load(); }

    /** The MIDI and timer callbacks that entered the interpreter so far. Any thread. */
    int getNumCallbacksRun() const noexcept { return numCallbacksRun.load(); }

    /** Deferred events that found the queue full since the last compilation
        (written to the console once per compilation). */
    int getNumDroppedDeferredEvents() const noexcept { return droppedDeferredEvents.load(); }

    static constexpr int deferredQueueSize = 1020;
    static constexpr double midiCallbackTimeLimit = 0.03;
    static constexpr double timerCallbackTimeLimit = 0.002;
    static constexpr double deferredTimeLimit = 0.5;

    /** The message-thread timer of onTimer in deferred mode. */
    void timerCallback() override { runTimerCallback(); }

    bool runsMidiScript() const noexcept override { return true; }

    /** The message-thread timer of onTimer, while the processor is deferred. */
    juce::Timer* getDeferredTimer() noexcept override { return isDeferred() ? this : nullptr; }

    /** This processor while it is the front interface. */
    JavascriptMidiProcessor* asFrontInterfaceScript() noexcept override { return isFront() ? this : nullptr; }

private:
    struct DeferredExecutioner : public LockfreeAsyncUpdater
    {
        explicit DeferredExecutioner (JavascriptMidiProcessor& p) : owner (p) {}
        void handleAsyncUpdate() override { owner.handleDeferredEvents(); }
        JavascriptMidiProcessor& owner;
    };

    /** Message thread: every queued event becomes one scripting-thread job. */
    void handleDeferredEvents();

    /** Runs one callback under the time limit; a time-out on the audio thread halts the callbacks. */
    void executeCallback (int index);

    /** Keeps the event for the next block (a full buffer refuses and counts it)
        and hides it from the rest of this block. Audio thread. */
    void holdEvent (OrvaEvent& e) noexcept;

    OrvaEventBuffer heldEvents;
    bool lockedOutThisBlock = false; // audio thread only

    DeferredExecutioner deferredExecutioner { *this };
    LockFreeQueue<OrvaEvent, QueueProducers::one> deferredEvents { (size_t) deferredQueueSize };
    juce::OwnedArray<SnippetDocument> snippets;

    juce::ReferenceCountedObjectPtr<ScriptingApi::Message> messageObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Synth> synthObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Sampler> samplerObject;

    std::atomic<bool> front { false }, deferred { false };
    std::atomic<bool> callbacksHalted { false };
    std::atomic<bool> lastCallbackFailed { false };
    std::atomic<int> numCallbacksRun { 0 };
    std::atomic<int> droppedDeferredEvents { 0 };
    std::atomic<bool> droppedEventsReported { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptMidiProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JavascriptMidiProcessor)
};

} // namespace orva
