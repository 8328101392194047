// The scripted MIDI processor: the event path through the script, its timer,
// the deferred mode and the hand-over of script events to the audio thread.

#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "engine/script_processors/ScriptModuleFrame.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/scripting/DspFactory.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/interpreter/ScriptingObject.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/scripting/api/SamplerApi.h"
#include "engine/scripting/api/ScriptingApiColours.h"
#include "engine/scripting/api/ScriptingApiConsole.h"
#include "engine/scripting/api/ScriptingApiEngine.h"
#include "engine/scripting/api/ScriptingApiFileSystem.h"
#include "engine/scripting/api/ScriptingApiMessage.h"
#include "engine/scripting/api/ScriptingApiModuleIds.h"
#include "engine/scripting/api/ScriptingApiServer.h"
#include "engine/scripting/api/ScriptingApiSettings.h"
#include "engine/scripting/api/ScriptingApiSynth.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/core/data/VariantBuffer.h"
#include "engine/scripting/interpreter/ScriptBuiltIns.h"

namespace orva
{

using KSH = MainController::KillStateHandler;

//==============================================================================
JavascriptMidiProcessor::JavascriptMidiProcessor (MainController* mc, const juce::String& id)
    : ScriptBaseMidiProcessor (mc, id),
      JavascriptProcessor (mc)
{
    snippets.add (new SnippetDocument ("onInit"));
    snippets.add (new SnippetDocument ("onNoteOn"));
    snippets.add (new SnippetDocument ("onNoteOff"));
    snippets.add (new SnippetDocument ("onController"));
    snippets.add (new SnippetDocument ("onTimer"));
    snippets.add (new SnippetDocument ("onControl", "number value"));

    createContent();

    for (auto* state : { "contentShown", "onInitOpen", "onNoteOnOpen", "onNoteOffOpen", "onControllerOpen",
                         "onTimerOpen", "onControlOpen", "externalPopupShown" })
        editorStateIdentifiers.add (state);

    setEditorState ("contentShown", true);
    setEditorState ("onInitOpen", true);
}

JavascriptMidiProcessor::~JavascriptMidiProcessor()
{
    closeCallbackPopups();
    cleanupEngine();

    messageObject = nullptr;
    synthObject = nullptr;
    snippets.clear();
    stopTimer();
    masterReference.clear();
}

juce::Path JavascriptMidiProcessor::getSpecialSymbol() const
{
    return getScriptModuleSymbol();
}

juce::ValueTree JavascriptMidiProcessor::exportAsValueTree() const
{
    auto v = ScriptBaseMidiProcessor::exportAsValueTree();
    saveScript (v);
    return v;
}

void JavascriptMidiProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    restoreScript (v);
    ScriptBaseMidiProcessor::restoreFromValueTree (v);
}

JavascriptProcessor::SnippetDocument* JavascriptMidiProcessor::getSnippet (int index)
{
    return juce::isPositiveAndBelow (index, snippets.size()) ? snippets.getUnchecked (index) : nullptr;
}

const JavascriptProcessor::SnippetDocument* JavascriptMidiProcessor::getSnippet (int index) const
{
    return juce::isPositiveAndBelow (index, snippets.size()) ? snippets.getUnchecked (index) : nullptr;
}

//==============================================================================
void JavascriptMidiProcessor::registerApiClasses()
{
    // A script that stays the front interface says so again in onInit.
    front = false;

    // The objects this processor keeps, then what the interpreter sees, in
    // this order (one line each).
    auto* engine = getScriptEngine();
    auto* ownerSynth = getOwnerSynth();

    messageObject = new ScriptingApi::Message (this);
    engineObject = new ScriptingApi::Engine (this);
    synthObject = new ScriptingApi::Synth (this, ownerSynth);
    engine->addApiClass (new ScriptingApi::ModuleIds (ownerSynth));
    samplerObject = new ScriptingApi::Sampler (this, dynamic_cast<ModulatorSampler*> (ownerSynth));

    engine->addNativeObject ("Content", juce::var (getScriptingContent()));
    engine->addApiClass (messageObject.get());
    engine->addApiClass (engineObject.get());
    engine->addApiClass (new ScriptingApi::FileSystem (this));
    engine->addApiClass (new ScriptingApi::Settings (this));
    engine->addApiClass (new ScriptingApi::Server (this));
    engine->addApiClass (new ScriptingApi::Console (this));
    engine->addApiClass (new ScriptingApi::Colours());
    engine->addApiClass (synthObject.get());
    engine->addApiClass (samplerObject.get());
    engine->addNativeObject ("Libraries", juce::var (new DspFactory::LibraryLoader (this)));
    engine->addNativeObject ("Buffer", juce::var (new ScriptBufferFactory()));

    droppedDeferredEvents = 0;
    droppedEventsReported = false;
}

void JavascriptMidiProcessor::postCompileCallback()
{
    callbacksHalted = false;
    lastCallbackFailed = false;
}

//==============================================================================
void JavascriptMidiProcessor::processOrvaEvent (OrvaEvent& e) noexcept
{
    if (deferred.load())
    {
        if (! deferredEvents.tryPush (e))
            droppedDeferredEvents.fetch_add (1);

        deferredExecutioner.triggerAsyncUpdate();
        return;
    }

    // Another thread runs the interpreter: the event waits for the next block,
    // and so does every later one of this block (their order stays).
    if (lockedOutThisBlock || ! getRunLock().tryEnterBounded())
    {
        if (! lockedOutThisBlock)
        {
            lockedOutThisBlock = true;
            noteBlockLockedOut();
        }

        holdEvent (e);
        return;
    }

    if (messageObject != nullptr)
    {
        DebugLogger::ScopedPerformanceWarning timing (DebugLogger::Location::ScriptMidiEventCallback, this);

        const auto* previous = currentEvent;
        currentEvent = &e;
        messageObject->setEvent (e);

        runScriptCallbacks();

        // The event lives in the block's buffer: nothing may refer to it later.
        messageObject->clearEvent();
        currentEvent = previous;
    }

    getRunLock().exit();
}

void JavascriptMidiProcessor::holdEvent (OrvaEvent& e) noexcept
{
    if (heldEvents.getNumUsed() < heldEventCapacity)
        heldEvents.insertEventAt (e, heldEvents.getNumUsed());
    else
        noteHeldEventRefused();

    // no later processor nor the synth sees it in this block
    e.ignoreEvent (true);
}

void JavascriptMidiProcessor::startBlock (int numSamples) noexcept
{
    ScriptBaseMidiProcessor::startBlock (numSamples);
    lockedOutThisBlock = false;

    // The host's writes came before the block's events: their callbacks run
    // first, or all wait for the next block together.
    if (! runPendingHostCallbacks())
    {
        lockedOutThisBlock = true;
        noteBlockLockedOut();
    }
}

void JavascriptMidiProcessor::executeCallback (int index)
{
    auto* engine = getScriptEngine();

    if (engine == nullptr || callbacksHalted.load())
        return;

    // a count for tests, written by the thread that runs the callbacks: no locked add per event
    numCallbacksRun.store (numCallbacksRun.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);

    juce::Result result = juce::Result::ok();
    engine->runCallback (index, &result);

    if (result.wasOk())
    {
        // read first: the exchange is a locked write, paid by every event otherwise
        if (lastCallbackFailed.load() && lastCallbackFailed.exchange (false))
            setLastResult ({});

        return;
    }

    lastCallbackFailed = true;
    setLastResult (result.getErrorMessage());

    // A callback that ran out of time would cost the same stall for every
    // event: the callbacks stop until the script compiles again.
    if (! deferred.load() && result.getErrorMessage().contains ("Execution timed out"))
        callbacksHalted = true;
}

void JavascriptMidiProcessor::runScriptCallbacks()
{
    auto* e = currentEvent;

    if (e == nullptr || e->isAllNotesOff())
        return;

    auto* engine = getScriptEngine();

    if (engine == nullptr)
        return;

    // The engine is touched only for a callback that has code: the scripting
    // thread may be inside it meanwhile (a panel's paint, a timer).
    auto runIfItHasCode = [this, engine] (int index)
    {
        if (! snippets.getUnchecked (index)->isSnippetActive())
            return;

        engine->executionTimeLimit = deferred.load() ? deferredTimeLimit : midiCallbackTimeLimit;
        executeCallback (index);
    };

    switch (e->getType())
    {
        case OrvaEvent::Type::NoteOn:
            if (! e->isArtificial() && synthObject != nullptr)
                synthObject->handleNoteOn (e->getNoteNumber());

            runIfItHasCode (onNoteOn);
            break;

        case OrvaEvent::Type::NoteOff:
            if (! e->isArtificial() && synthObject != nullptr)
                synthObject->handleNoteOff (e->getNoteNumber());

            runIfItHasCode (onNoteOff);
            break;

        case OrvaEvent::Type::Controller:
            if (e->getControllerNumber() == 64 && synthObject != nullptr)
                synthObject->setSustainPedal (e->getControllerValue() > 64);

            runIfItHasCode (onController);
            break;

        case OrvaEvent::Type::PitchBend:
        case OrvaEvent::Type::Aftertouch:
        case OrvaEvent::Type::ProgramChange:
            runIfItHasCode (onController);
            break;

        case OrvaEvent::Type::TimerEvent:
            if (! e->isIgnored() && e->getChannel() == getTimerSlotIndex())
            {
                runTimerCallback();

                // Only the current event may be written: deferred copies are read-only.
                if (messageObject != nullptr && messageObject->getWritableEvent() == e)
                    messageObject->getWritableEvent()->ignoreEvent (true);
            }
            break;

        case OrvaEvent::Type::Empty:
        case OrvaEvent::Type::AllNotesOff:
        case OrvaEvent::Type::SongPosition:
        case OrvaEvent::Type::MidiStart:
        case OrvaEvent::Type::MidiStop:
        case OrvaEvent::Type::VolumeFade:
        case OrvaEvent::Type::PitchFade:
        default:
            break;
    }
}

void JavascriptMidiProcessor::runTimerCallback()
{
    if (isBypassed() || ! snippets.getUnchecked (onTimer)->isSnippetActive())
        return;

    auto* engine = getScriptEngine();

    if (engine == nullptr)
        return;

    const bool isDeferredNow = deferred.load();

    // A failing callback stops the timer until a later callback runs without error.
    if (lastCallbackFailed.load())
        return;

    if (isDeferredNow)
    {
        // The message thread: under the script lock, like every other script run there.
        const juce::ScopedLock sl (getMainControllerForScripting()->getScriptingService().getLock());
        const ScriptRunLock::Scoped run (&getRunLock());
        engine->executionTimeLimit = deferredTimeLimit;
        executeCallback (onTimer);
        sendChangeMessage();
        return;
    }

    // The render path: a tick whose lock another thread holds is skipped.
    if (! getRunLock().tryEnterBounded())
    {
        noteBlockLockedOut();
        return;
    }

    engine->executionTimeLimit = timerCallbackTimeLimit;
    executeCallback (onTimer);
    getRunLock().exit();
}

//==============================================================================
void JavascriptMidiProcessor::deferCallbacks (bool shouldDefer)
{
    deferred = shouldDefer;

    if (! shouldDefer)
    {
        stopTimer();
        return;
    }

    if (getTimerSlotIndex() >= 0)
        if (auto* synth = getOwnerSynth())
            synth->stopSynthTimer (getTimerSlotIndex());
}

void JavascriptMidiProcessor::addToFront (bool shouldBeFront)
{
    front = shouldBeFront;

    if (auto* content = getScriptingContent())
        content->getUpdateDispatcher().startTimer (30);
}

void JavascriptMidiProcessor::handleDeferredEvents()
{
    auto* mc = getMainControllerForScripting();

    if (mc == nullptr)
        return;

    auto& pool = JavascriptThreadPool::of (*mc);
    OrvaEvent e;

    while (deferredEvents.tryPop (e))
    {
        if (e.isIgnored() || e.isArtificial())
            continue;

        pool.addJob (JavascriptThreadPool::Task::HiPriorityCallbackExecution, this, [e] (Processor& p)
        {
            auto* target = dynamic_cast<JavascriptMidiProcessor*> (&p);

            if (target == nullptr)
                return juce::Result::ok();

            auto& jmp = *target;
            auto copy = e;

            // the current event and the time limit belong to the holder of the lock
            const ScriptRunLock::Scoped run (&jmp.getRunLock());

            const auto* previous = jmp.currentEvent;
            jmp.currentEvent = &copy;

            if (jmp.messageObject != nullptr)
                jmp.messageObject->setEventReadOnly (copy);

            jmp.runScriptCallbacks();

            if (jmp.messageObject != nullptr)
                jmp.messageObject->clearEvent();

            jmp.currentEvent = previous;

            const auto message = jmp.getLastErrorMessage();
            return message.isEmpty() ? juce::Result::ok() : juce::Result::fail (message);
        });
    }

    // Reported once per compilation; the count goes on.
    const int dropped = droppedDeferredEvents.load();

    if (dropped > 0 && ! droppedEventsReported.exchange (true))
    {
        const auto line = getId() + ": the deferred event queue was full; " + juce::String (dropped)
                        + " event(s) reached no deferred callback";
        juce::Logger::writeToLog (line);
        mc->getDebugLogger().logMessage (line);
    }
}

void JavascriptMidiProcessor::suspendStateChanged (bool shouldBeSuspended)
{
    ProcessorWithScriptingContent::suspendStateChanged (shouldBeSuspended);
    deferredExecutioner.suspendTimer (shouldBeSuspended);
}

} // namespace orva
