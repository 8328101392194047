/*
 * Runs the callbacks of scripted modules under the script lock, with a time limit, and provides
 * the voice list, API registration, state and attribute functions these modules share. A run
 * passes the pause or halt check of its entry point, takes the lock, sets the arguments and ends
 * in the execute() overload that calls the engine. Its outcome feeds two flags, errorPending and
 * halted, which decide whether later callbacks run; compiled() clears both. Registration needs a
 * live interpreter and drops the objects of the previous one first.
 */
#include "engine/script_processors/ScriptModuleFrame.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/scripting/DspFactory.h"
#include "engine/scripting/api/ScriptingApiConsole.h"
#include "engine/scripting/api/ScriptingApiEngine.h"
#include "engine/scripting/api/ScriptingApiMessage.h"
#include "engine/scripting/api/ScriptingApiModulator.h"
#include "engine/scripting/api/ScriptingApiSynth.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/core/data/VariantBuffer.h"
#include "engine/scripting/interpreter/ScriptBuiltIns.h"

namespace orva
{

//==============================================================================
ActiveVoiceList::~ActiveVoiceList()
{
    // Slots from count on are already default records, because remove() clears the slot it
    // vacates.
    for (int i = 0; i < count; ++i)
        records[(size_t) i] = {};
}

bool ActiveVoiceList::add (int voiceIndex, const OrvaEvent& startEvent) noexcept
{
    if (count == capacity)
    {
        // The 257th voice ends up here. Relaxed order is enough: the number stands alone and
        // publishes no other data.
        numRefused.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    records[(size_t) count++] = { voiceIndex, startEvent };
    return true;
}

void ActiveVoiceList::remove (int voiceIndex) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        if (records[(size_t) i].voiceIndex == voiceIndex)
        {
            --count;
            // With voices 3, 7, 9, removing 3 leaves 9, 7. Order isn't kept, so a loop that
            // removes while counting up would step over the moved record. Removing the last record
            // copies it onto itself, then clears it.
            records[(size_t) i] = records[(size_t) count];
            records[(size_t) count] = {};
            return;
        }
    }
}

// The pointer refers to a slot, not to a voice: after the next remove() the slot may hold another
// record or an empty one.
const ActiveVoiceList::Record* ActiveVoiceList::findFirst (uint16_t eventId) const noexcept
{
    for (int i = 0; i < count; ++i)
        if (records[(size_t) i].startEvent.getEventId() == eventId)
            return &records[(size_t) i];

    return nullptr;
}

//==============================================================================
ScriptModuleCallbacks::ScriptModuleCallbacks (JavascriptProcessor& o, std::initializer_list<Definition> callbacks)
    : owner (o)
{
    // The position in the table becomes the callback's index, and the same index addresses the
    // snippet here and the callback in the engine. Reordering the table therefore renumbers the
    // callbacks for their callers.
    for (const auto& d : callbacks)
        snippets.add (new JavascriptProcessor::SnippetDocument (d.name, d.parameters));
}

juce::var ScriptModuleCallbacks::run (int index, std::initializer_list<juce::var> arguments)
{
    return execute (index, arguments, Kind::preparation, Entry::waitBounded);
}

juce::var ScriptModuleCallbacks::runPreparationPerBlock (int index, std::initializer_list<juce::var> arguments)
{
    if (arePerBlockCallbacksPaused())
        return {};

    return execute (index, arguments, Kind::haltable, Entry::waitBounded);
}

juce::var ScriptModuleCallbacks::runEvent (int index, std::initializer_list<juce::var> arguments)
{
    // Only the halt counts here, not a pending error. An event callback can thus still run after a
    // failure, and its success clears the error and lets the per-block callbacks resume.
    if (isHalted())
        return {};

    return execute (index, arguments, Kind::haltable);
}

juce::var ScriptModuleCallbacks::runPerBlock (int index, std::initializer_list<juce::var> arguments)
{
    if (arePerBlockCallbacksPaused())
        return {};

    return execute (index, arguments, Kind::haltable);
}

juce::var ScriptModuleCallbacks::runPerBlockWithHeld (int index, const juce::var& heldArgument)
{
    auto* engine = owner.getScriptEngine();

    if (arePerBlockCallbacksPaused() || engine == nullptr || ! isActive (index))
        return {};

    // the arguments are the interpreter's state too: set under the lock
    const ScriptRunLock::Scoped run (&owner.getRunLock(), true);

    if (! run.isEntered())
    {
        owner.noteBlockLockedOut();
        return {};
    }

    engine->setHeldCallbackArgument (index, 0, heldArgument);
    return execute (index, *engine, Kind::haltable);
}

void ScriptModuleCallbacks::compiled() noexcept
{
    // The last result is left alone here, unlike in clearPendingError().
    errorPending = false;
    halted = false;
}

bool ScriptModuleCallbacks::enterRunLock (Entry entry, int index)
{
    auto& lock = owner.getRunLock();

    // The audio thread never takes the waiting path, even when a preparation callback asks for it.
    // A failed try is reported through noteBlockLockedOut() rather than logged, which would build
    // strings.
    if (entry == Entry::tryOnly || lock.isAudioThread())
    {
        if (lock.tryEnterBounded())
            return true;

        owner.noteBlockLockedOut();
        return false;
    }

    if (lock.enterWithin (maxPreparationWaitMs))
        return true;

    // the holder is read after the wait: it may have let go meanwhile
    auto* p = dynamic_cast<Processor*> (&owner);
    auto* snippet = getSnippet (index);
    // Gives a line such as "Script FX1: prepareToPlay skipped: ...". Both names have a fallback,
    // since the owner may be no Processor and the index may have no snippet.
    const auto line = (p != nullptr ? p->getId() : juce::String ("Script")) + ": "
                    + (snippet != nullptr ? snippet->getCallbackName().toString() : juce::String ("a callback"))
                    + " skipped: the script lock was held for more than " + juce::String ((int) maxPreparationWaitMs)
                    + " ms, by: " + lock.holderDescription();

    juce::Logger::writeToLog (line);

    if (auto* mc = p != nullptr ? p->getMainController() : nullptr)
        mc->getDebugLogger().logMessage (line);

    return false;
}

juce::var ScriptModuleCallbacks::execute (int index, std::initializer_list<juce::var> arguments, Kind kind, Entry entry)
{
    auto* engine = owner.getScriptEngine();

    if (engine == nullptr || ! isActive (index))
        return {};

    // the arguments are the interpreter's state too: set under the lock
    if (! enterRunLock (entry, index))
        return {};

    // enterRunLock() leaves the lock held on success, so this guard releases it on every way out,
    // exceptions included. It must come after the successful entry; otherwise a refused call would
    // release a lock it never got.
    struct Exit
    {
        ScriptRunLock& lock;
        ~Exit() { lock.exit(); }
    } exitLater { owner.getRunLock() };

    int argumentIndex = 0;

    for (const auto& a : arguments)
        engine->setCallbackArgument (index, argumentIndex++, a);

    return execute (index, *engine, kind);
}

juce::var ScriptModuleCallbacks::execute (int index, OrvaJavascriptEngine& engine, Kind kind)
{
    // The module's callbacks run in the render path (or its preparation,
    // under the render lock): the lock is only tried, and a callback it
    // can't run now is skipped (a block passes its input through) and counted.
    const ScriptRunLock::Scoped run (&owner.getRunLock(), true);

    if (! run.isEntered())
    {
        owner.noteBlockLockedOut();
        return {};
    }

    // Set before each run because one callback can run on either kind of thread: 0.03 s on the
    // audio thread, 3 s elsewhere.
    engine.executionTimeLimit = owner.getRunLock().isAudioThread() ? audioThreadTimeLimit : otherThreadTimeLimit;

    juce::Result result = juce::Result::ok();
    auto value = engine.runCallback (index, &result);

    if (result.wasOk())
    {
        ranWithoutError();
        return value;
    }

    // Preparation callbacks set this too, so a failed preparation pauses the per-block callbacks
    // although it can't halt anything.
    errorPending = true;
    owner.setLastResult (result.getErrorMessage());

    // A time-out is recognised by its message alone. The text must stay in step with the engine's
    // wording, or endless callbacks would stall again on every call.
    if (kind == Kind::haltable && result.getErrorMessage().contains ("Execution timed out"))
        halted = true;

    return {};
}

void ScriptModuleCallbacks::clearPendingError()
{
    // The exchange lets one caller reset the last result per error, and a result set while no
    // error was pending is not wiped.
    if (errorPending.exchange (false))
        owner.setLastResult ({});
}

//==============================================================================
ScriptModuleObjects::ScriptModuleObjects() = default;
// Defined here, where the API classes are complete; the header only declares them, and releasing
// the pointers needs the full types.
ScriptModuleObjects::~ScriptModuleObjects() = default;

void ScriptModuleObjects::clear()
{
    message = nullptr;
    engine = nullptr;
    synth = nullptr;
}

void ScriptModuleObjects::registerIn (JavascriptProcessor& jp, ProcessorWithScriptingContent& content, Processor& module, Set set)
{
    auto* interpreter = jp.getScriptEngine();
    jassert (interpreter != nullptr);

    clear();
    engine = new ScriptingApi::Engine (&content);

    if (set != Set::effect)
    {
        // Stays null when the parent found is no ModulatorSynth; the Synth object is then created
        // with a null owner.
        auto* ownerSynth = dynamic_cast<ModulatorSynth*> (module.findParentProcessor (true));
        message = new ScriptingApi::Message (&content);
        synth = new ScriptingApi::Synth (&content, ownerSynth);
    }

    interpreter->addNativeObject ("Content", juce::var (content.getScriptingContent()));

    if (set != Set::effect)
        interpreter->addApiClass (message.get());

    interpreter->addApiClass (engine.get());
    // Message, Engine and Synth are also kept as members for the module's use. The Console isn't,
    // so it lives through the interpreter's reference.
    interpreter->addApiClass (new ScriptingApi::Console (&content));

    if (set != Set::effect)
    {
        interpreter->addApiClass (new ScriptingApi::ModulatorApi (&module));
        interpreter->addApiClass (synth.get());
    }

    if (set != Set::voiceStartModulator)
    {
        interpreter->addNativeObject ("Libraries", juce::var (new DspFactory::LibraryLoader (&module)));
        interpreter->addNativeObject ("Buffer", juce::var (new ScriptBufferFactory()));
    }
}

//==============================================================================
namespace
{
juce::Path makeScriptSymbol()
{
    // Two braces around a dot.
    juce::Path p;
    // Drawn in a box of 100 by 100. The right brace mirrors the left at x = 50: 30 becomes 70, 20
    // becomes 80, 8 becomes 92.
    p.startNewSubPath (30.0f, 5.0f);
    p.quadraticTo (20.0f, 5.0f, 20.0f, 20.0f);
    p.quadraticTo (20.0f, 45.0f, 8.0f, 50.0f);
    p.quadraticTo (20.0f, 55.0f, 20.0f, 80.0f);
    p.quadraticTo (20.0f, 95.0f, 30.0f, 95.0f);
    p.startNewSubPath (70.0f, 5.0f);
    p.quadraticTo (80.0f, 5.0f, 80.0f, 20.0f);
    p.quadraticTo (80.0f, 45.0f, 92.0f, 50.0f);
    p.quadraticTo (80.0f, 55.0f, 80.0f, 80.0f);
    p.quadraticTo (80.0f, 95.0f, 70.0f, 95.0f);

    juce::Path stroked;
    juce::PathStrokeType (6.0f).createStrokedPath (stroked, p);
    // Added after the stroking, so the dot is a filled shape centred at 50, 50 and not an outline.
    stroked.addEllipse (44.0f, 44.0f, 12.0f, 12.0f);
    return stroked;
}
} // namespace

juce::Path getScriptModuleSymbol()
{
    static const juce::Path symbol = makeScriptSymbol();
    return symbol;
}

void saveScriptModuleState (juce::ValueTree& baseState, const ProcessorWithScriptingContent& content, const JavascriptProcessor& jp)
{
    content.saveContent (baseState);
    jp.saveScript (baseState);
}

void restoreScriptModuleState (const juce::ValueTree& v, ProcessorWithScriptingContent& content, JavascriptProcessor& jp)
{
    // The values follow the script so that they meet the controls of the restored script, not
    // those of the one before.
    jp.restoreScript (v);
    content.restoreContent (v);
}

//==============================================================================
float readModuleAttribute (const ProcessorWithScriptingContent& content,
                           const nodeloom::DspNetwork::NetworkParameterHandler* network, int index)
{
    // The five attribute functions choose by the same test, network handler first. Callers must
    // pass the same handler to all of them, or an index would name a root parameter in one call
    // and a control in the next.
    return network != nullptr ? network->getParameter (index) : content.getControlValue (index);
}

void applyModuleAttribute (ProcessorWithScriptingContent& content,
                           nodeloom::DspNetwork::NetworkParameterHandler* network, int index, float newValue)
{
    if (network != nullptr)
        network->setParameter (index, newValue);
    else
        content.setControlValue (index, newValue);
}

AttributeRange getModuleAttributeRange (const nodeloom::DspNetwork::NetworkParameterHandler* network, int index)
{
    if (network == nullptr)
        return ProcessorWithScriptingContent::getControlAttributeRange();

    // Setting a root parameter neither allocates nor locks: no deferred path.
    const auto r = network->getParameterRange (index);
    return { r.getStart(), r.getEnd(), AttributeKind::realTime };
}

int getNumModuleAttributes (const ProcessorWithScriptingContent& content,
                            const nodeloom::DspNetwork::NetworkParameterHandler* network) noexcept
{
    // The count changes with the active network, so an index checked against one source doesn't
    // hold for the other.
    return network != nullptr ? network->getNumParameters() : content.getNumControls();
}

juce::Identifier getModuleAttributeId (const ProcessorWithScriptingContent& content,
                                       const nodeloom::DspNetwork::NetworkParameterHandler* network, int index)
{
    return network != nullptr ? network->getParameterId (index) : content.getParameterId (index);
}

} // namespace orva
