#pragma once

// What the scripted modulators, effects and synthesiser share: their callback
// table and how audio code runs a callback, the objects they register, the
// list of voices they started, and the voice scope of a polyphonic call.

#include <array>
#include <atomic>
#include <initializer_list>

#include "engine/core/events/OrvaEvent.h"
#include "engine/script_processors/JavascriptProcessor.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva
{

class ModulatorSynth;

namespace ScriptingApi
{
class Message;
class Synth;
class Engine;
} // namespace ScriptingApi

//==============================================================================
/** The voices a module started and the event that started each, in a fixed
    array: no allocation on the audio thread. A full list refuses further
    voices and counts the refusals. Audio thread.
*/
class ActiveVoiceList
{
public:
    static constexpr int capacity = 256;

    struct Record
    {
        int voiceIndex = 0;
        OrvaEvent startEvent;
    };

    ActiveVoiceList() = default;

    /** Empties the used records before the owning module's bases go (also
        when the module's construction fails after the list was made); the
        count stays. */
    ~ActiveVoiceList();

    /** False (and counted) when the list is full. */
    bool add (int voiceIndex, const OrvaEvent& startEvent) noexcept;

    /** Removes the first record of the voice; the last record takes its place. */
    void remove (int voiceIndex) noexcept;

    int size() const noexcept { return count; }
    const Record& operator[] (int index) const noexcept { return records[(size_t) index]; }

    /** The first record whose start event has the id, or null. */
    const Record* findFirst (uint16_t eventId) const noexcept;

    /** Calls f (const Record&) for every record whose start event has the id. */
    template <typename F>
    void forEachStartedBy (uint16_t eventId, F&& f) const
    {
        for (int i = 0; i < count; ++i)
            if (records[(size_t) i].startEvent.getEventId() == eventId)
                f (records[(size_t) i]);
    }

    /** Voices refused because the list was full. */
    int getNumRefused() const noexcept { return numRefused.load (std::memory_order_relaxed); }

private:
    std::array<Record, capacity> records {};
    int count = 0;
    std::atomic<int> numRefused { 0 };
};

//==============================================================================
/** Sets a polyphonic voice index for one call and restores the previous one,
    also when the call ends by an exception. */
class VoiceScope
{
public:
    VoiceScope (int& currentVoiceIndex, int voiceIndex) noexcept
        : current (currentVoiceIndex), previous (currentVoiceIndex)
    {
        current = voiceIndex;
    }

    ~VoiceScope() { current = previous; }

private:
    int& current;
    const int previous;

    JUCE_DECLARE_NON_COPYABLE (VoiceScope)
};

//==============================================================================
/** The callbacks of a scripted module: one snippet per callback, created from
    a table, and how the module's audio code runs them.

    A callback runs only when its snippet holds code. From the audio thread it
    gets the MIDI callbacks' time limit (30 ms). Its outcome becomes the
    processor's last result. Per-block callbacks also pause while the last
    result holds an error, until a compilation succeeds or another callback
    runs without error. A per-block, event or voice callback that ran out of
    time halts all of them until the next successful compilation, so an
    endless callback costs one stall, not one per block, event or voice.
*/
class ScriptModuleCallbacks
{
public:
    struct Definition
    {
        const char* name;
        const char* parameters; ///< blank-separated names
    };

    ScriptModuleCallbacks (JavascriptProcessor& owner, std::initializer_list<Definition> callbacks);

    JavascriptProcessor::SnippetDocument* getSnippet (int index) noexcept
    {
        return juce::isPositiveAndBelow (index, snippets.size()) ? snippets.getUnchecked (index) : nullptr;
    }

    const JavascriptProcessor::SnippetDocument* getSnippet (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, snippets.size()) ? snippets.getUnchecked (index) : nullptr;
    }

    int size() const noexcept { return snippets.size(); }

    bool isActive (int index) const noexcept
    {
        auto* s = getSnippet (index);
        return s != nullptr && s->isSnippetActive();
    }

    /** True while the per-block callbacks pause. */
    bool arePerBlockCallbacksPaused() const noexcept
    {
        return errorPending.load (std::memory_order_relaxed) || isHalted();
    }

    /** True from a callback's time-out until the next successful compilation. */
    bool isHalted() const noexcept { return halted.load (std::memory_order_relaxed); }

    /** Runs a preparation callback with the arguments (in parameter order);
        returns its value (void when it did not run or failed). It runs also
        while the others are halted, and its time-out halts nothing. Off the
        audio thread it waits for the interpreter's lock (at most
        maxPreparationWaitMs, then it is skipped and the holder logged); on
        the audio thread it only tries it, as every callback does. */
    juce::var run (int index, std::initializer_list<juce::var> arguments);

    /** A preparation callback that belongs with the per-block callbacks:
        skipped while they pause, and waits for the lock as run() does. */
    juce::var runPreparationPerBlock (int index, std::initializer_list<juce::var> arguments);

    /** The longest a preparation waits for a holder of the interpreter's lock. */
    static constexpr double maxPreparationWaitMs = 500.0;

    /** The same for an event or voice callback: skipped while halted. */
    juce::var runEvent (int index, std::initializer_list<juce::var> arguments);

    /** The same for a per-block callback: skipped while they pause. */
    juce::var runPerBlock (int index, std::initializer_list<juce::var> arguments);

    /** A per-block callback with one array or object argument that the caller
        goes on holding (its channels or value buffer). */
    juce::var runPerBlockWithHeld (int index, const juce::var& heldArgument);

    /** A run ended without error: a pending error no longer stands. A caller
        that applies a callback's buffer statements instead of running it
        (OrvaJavascriptEngine::getBufferStatements) calls it after them. */
    void ranWithoutError()
    {
        // read first: the exchange is a locked write, paid by every call otherwise
        if (errorPending.load (std::memory_order_relaxed))
            clearPendingError();
    }

    /** After a successful compilation: the callbacks run again. */
    void compiled() noexcept;

    static constexpr double audioThreadTimeLimit = 0.03;

    /** The time limit of callbacks run on other threads (preparation). */
    static constexpr double otherThreadTimeLimit = 3.0;

private:
    /** Whether a time-out of the callback halts the callbacks. */
    enum class Kind { preparation, haltable };

    /** Whether the interpreter's lock is only tried or waited for (bounded) off the audio thread. */
    enum class Entry { tryOnly, waitBounded };

    void clearPendingError();
    juce::var execute (int index, std::initializer_list<juce::var> arguments, Kind kind, Entry entry = Entry::tryOnly);
    juce::var execute (int index, OrvaJavascriptEngine& engine, Kind kind);

    /** Enters the lock as the entry says; false when it was not got (counted, or logged with its holder). */
    bool enterRunLock (Entry entry, int index);

    JavascriptProcessor& owner;
    juce::OwnedArray<JavascriptProcessor::SnippetDocument> snippets;
    std::atomic<bool> errorPending { false };
    std::atomic<bool> halted { false };
};

//==============================================================================
/** The objects a scripted module keeps of its registration; each compilation
    replaces them. */
struct ScriptModuleObjects
{
    enum class Set
    {
        voiceStartModulator, ///< "Content", Message, Engine, Console, Modulator, Synth
        modulator,           ///< those, then "Libraries" and "Buffer"
        effect               ///< "Content", Engine, Console, "Libraries", "Buffer"
    };

    ScriptModuleObjects();
    ~ScriptModuleObjects();

    /** Registers the set's objects in the module's new interpreter, in order.
        The Synth object is bound to the module's owning sound generator.
        Scripting thread, during the compilation. */
    void registerIn (JavascriptProcessor& jp, ProcessorWithScriptingContent& content, Processor& module, Set set);

    void clear();

    juce::ReferenceCountedObjectPtr<ScriptingApi::Message> message;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engine;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Synth> synth;
};

/** An attribute of a scripted module: the root parameter of the active
    network (its handler, when the module's routing gives one), else the
    script's control. A root parameter is set at once on any thread (within
    its range); a control takes the deferred path on the audio thread. */
float readModuleAttribute (const ProcessorWithScriptingContent& content,
                           const nodeloom::DspNetwork::NetworkParameterHandler* network, int index);
void applyModuleAttribute (ProcessorWithScriptingContent& content,
                           nodeloom::DspNetwork::NetworkParameterHandler* network, int index, float newValue);
AttributeRange getModuleAttributeRange (const nodeloom::DspNetwork::NetworkParameterHandler* network, int index);
int getNumModuleAttributes (const ProcessorWithScriptingContent& content,
                            const nodeloom::DspNetwork::NetworkParameterHandler* network) noexcept;
juce::Identifier getModuleAttributeId (const ProcessorWithScriptingContent& content,
                                       const nodeloom::DspNetwork::NetworkParameterHandler* network, int index);

/** The symbol all scripted modules show. */
juce::Path getScriptModuleSymbol();

/** The stored state of a scripted module: the module base's tree, then the
    control values, then the script. */
void saveScriptModuleState (juce::ValueTree& baseState, const ProcessorWithScriptingContent& content, const JavascriptProcessor& jp);

/** Restores it: the script (which may compile), then the control values.
    The module base's state is restored by the caller first. */
void restoreScriptModuleState (const juce::ValueTree& v, ProcessorWithScriptingContent& content, JavascriptProcessor& jp);

} // namespace orva
