#pragma once

// A node property that names an inline function of the owning script
// processor's script, which the node calls with one number.

#include <atomic>

#include "engine/core/main_controller/GlobalScriptCompileBroadcaster.h"
#include "engine/core/threads/AudioThreadHandoff.h"
#include "engine/node_graph/NodeProperty.h"

namespace orva
{
class OrvaJavascriptEngine;
class Processor;
class ScriptRunner;
}

namespace nodeloom
{

/** The node property "Callback" (public, "undefined" by default): the name
    of an inline function of the script of the processor that holds the
    node's network ("f" or "Namespace.f"), looked up again whenever "Value"
    changes and whenever that processor's script was compiled.

    The lookup runs on the message thread (the first one when the property
    is bound); the function it finds reaches the callers as a whole (built
    aside, taken in by the next call under the script's run lock, the one it
    replaced freed by the next lookup), so a call never sees it change under
    it.

    call() runs the function under the script's run lock, which the audio
    thread only tries (never waits), with the audio callbacks' time limit of
    30 ms there. Whatever can't give a value now gives the last one: a busy
    lock, a script compiled since the lookup, an error; a function that ran
    out of time is not called again until the script is compiled again or
    the name changes. */
class ScriptFunctionManager : public orva::GlobalScriptCompileListener,
                              public NodeProperty
{
public:
    /** Why the last call gave no value of the function (reportable on the message thread). */
    enum class Outcome
    {
        ok,
        noFunction,          ///< no inline function of that name: the input passed
        argumentMismatch,    ///< the function does not take exactly one parameter: 0
        busy,                ///< another thread ran the script: the last value
        failed               ///< the script reported an error (or timed out): the last value
    };

    /** The time limit of a call on the audio thread, in seconds. */
    static constexpr double audioThreadTimeLimit = 0.03;

    ScriptFunctionManager();
    ~ScriptFunctionManager() override;

    /** The function's value for x (not finite: 0; a result that is no
        number: 0); x itself while no inline function of that name exists.
        Any thread; on the audio thread no wait and no allocation besides
        what the script itself does. */
    double call (double x) noexcept;

    /** True when the last lookup found an inline function (of any parameter count). */
    bool isValid() const noexcept { return hasFunction.load (std::memory_order_acquire); }

    Outcome getLastOutcome() const noexcept { return lastOutcome.load (std::memory_order_relaxed); }

    /** The text of the last call that failed: "Argument amount mismatch.",
        the interpreter's busy message or its error; empty after a call that
        gave a value or passed its input. Message thread. */
    juce::String getLastResult() const;

    /** Calls that found the run lock held (tests, diagnostics). */
    int getNumBusyCalls() const noexcept { return numBusyCalls.load (std::memory_order_relaxed); }

    /** Looks the name up again when the processor is the node's. Message thread. */
    void scriptWasCompiled (orva::Processor* compiledProcessor) override;

private:
    struct Binding
    {
        juce::var function;
        orva::OrvaJavascriptEngine* engine = nullptr;
        int numParameters = -1;
        bool halted = false;
    };

    void postInit (NodeBase* node) override;

    /** The lookup of the name; message thread. */
    void update (const juce::var& name);

    /** Frees what the callers replaced and what they never took. */
    void collectGarbage();

    void setFailure (Outcome o, const juce::String& text) noexcept;

    orva::valuetree::PropertyListener valueListener;
    bool lookedUp = false; // a lookup of callbackName ran in a script engine
    juce::WeakReference<orva::Processor> processor;
    std::atomic<orva::ScriptRunner*> runner { nullptr };
    orva::GlobalScriptCompileBroadcaster* compileBroadcaster = nullptr;
    juce::var callbackName;

    // What the callers use (under the run lock), and its replacements on the way.
    Binding current;
    orva::AudioThreadHandoff<Binding> handoff;
    std::atomic<bool> hasFunction { false };

    juce::Array<juce::var> arguments;
    std::atomic<double> lastValue { 0.0 };
    std::atomic<Outcome> lastOutcome { Outcome::noFunction };
    std::atomic<int> numBusyCalls { 0 };

    mutable juce::SpinLock resultLock;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE (ScriptFunctionManager)
};

} // namespace nodeloom
