#include "engine/node_graph/ScriptFunctionManager.h"

#include <cmath>

#include "engine/core/main_controller/MainController.h"
#include "engine/node_graph/DspNetwork.h"
#include "engine/scripting/base/ScriptRunner.h"
#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"
#include "engine/scripting/interpreter/ScriptRunLock.h"

namespace nodeloom
{

ScriptFunctionManager::ScriptFunctionManager() : NodeProperty ("Callback", "undefined", true)
{
    // The call writes its argument into the first slot: the array never grows there.
    arguments.resize (8);
}

ScriptFunctionManager::~ScriptFunctionManager()
{
    valueListener.setCallback ({}, {}, orva::valuetree::AsyncMode::Unregistered, {});

    if (compileBroadcaster != nullptr)
        compileBroadcaster->removeScriptCompileListener (this);
}

void ScriptFunctionManager::postInit (NodeBase* node)
{
    auto* network = node->getRootNetwork();
    auto* mc = network != nullptr ? network->getMainController() : nullptr;

    if (mc != nullptr && compileBroadcaster == nullptr)
    {
        compileBroadcaster = mc;
        compileBroadcaster->addScriptCompileListener (this);
    }

    auto* holder = network != nullptr ? network->getHolder() : nullptr;
    processor = holder != nullptr ? holder->getNetworkProcessor() : nullptr;
    runner.store (dynamic_cast<orva::ScriptRunner*> (holder), std::memory_order_release);

    // The stored name is looked up now: a restored node calls its function from the first block.
    update (tree[PropertyIds::Value]);

    // Its first delivery (later, on the message thread) repeats the name looked
    // up now: no second lookup then, which would hold the script's run lock
    // while the first blocks call the function.
    valueListener.setCallback (tree, { PropertyIds::Value }, orva::valuetree::AsyncMode::Asynchronously,
                               [this] (const juce::Identifier&, const juce::var& v)
    {
        if (! (lookedUp && v.toString() == callbackName.toString()))
            update (v);
    });
}

void ScriptFunctionManager::scriptWasCompiled (orva::Processor* compiledProcessor)
{
    if (compiledProcessor != nullptr && compiledProcessor == processor.get())
        update (callbackName);
}

void ScriptFunctionManager::update (const juce::var& name)
{
    callbackName = name;
    lookedUp = false;

    auto next = std::make_unique<Binding>();
    auto* r = processor.get() != nullptr ? runner.load (std::memory_order_acquire) : nullptr;

    if (r != nullptr)
    {
        // The interpreter is replaced by a compilation only under its run lock.
        const orva::ScriptRunLock::Scoped run (&r->getRunLock());

        if (! run.isEntered())
            return;

        if (auto* engine = r->getScriptEngine())
        {
            const auto text = name.toString();
            next->function = text.isEmpty() || text == "undefined" ? juce::var() : engine->findInlineFunction (text);
            next->engine = engine;
            next->numParameters = orva::OrvaJavascriptEngine::getInlineFunctionParameterCount (next->function);
        }
    }

    const bool found = next->function.isObject();
    lookedUp = r != nullptr;

    // The one the callers replaced last goes first, so that the next can be taken in.
    collectGarbage();
    const auto neverTaken = handoff.publish (std::move (next));
    hasFunction.store (found, std::memory_order_release);
}

void ScriptFunctionManager::collectGarbage()
{
    const auto replaced = handoff.collectReplaced();
}

double ScriptFunctionManager::call (double x) noexcept
{
    auto* r = runner.load (std::memory_order_acquire);

    if (! hasFunction.load (std::memory_order_acquire) || r == nullptr)
    {
        lastOutcome.store (Outcome::noFunction, std::memory_order_relaxed);
        return x;
    }

    // On the audio thread the lock is only tried.
    auto& lock = r->getRunLock();
    const orva::ScriptRunLock::Scoped run (&lock);

    if (! run.isEntered())
    {
        numBusyCalls.fetch_add (1, std::memory_order_relaxed);
        lastOutcome.store (Outcome::busy, std::memory_order_relaxed);
        return lastValue.load (std::memory_order_relaxed);
    }

    // Under the run lock only one caller at a time uses (and replaces) the binding.
    handoff.take ([this] (Binding& next) -> Binding*
    {
        std::swap (current, next);
        return &next;
    });

    if (! current.function.isObject())
    {
        lastOutcome.store (Outcome::noFunction, std::memory_order_relaxed);
        return x;
    }

    auto* engine = r->getScriptEngine();

    // Compiled since the lookup: the new script's function comes with the next lookup.
    if (current.halted || engine == nullptr || engine != current.engine)
        return lastValue.load (std::memory_order_relaxed);

    if (current.numParameters != 1)
    {
        lastOutcome.store (Outcome::argumentMismatch, std::memory_order_relaxed);
        return 0.0;
    }

    arguments.getReference (0) = std::isfinite (x) ? x : 0.0;

    const bool onAudioThread = lock.isAudioThread();
    const double previousLimit = engine->executionTimeLimit;

    if (onAudioThread)
        engine->executionTimeLimit = audioThreadTimeLimit;

    auto result = juce::Result::ok();
    const auto value = engine->callFunctionFromOutside (current.function, arguments, &result, 1);
    engine->executionTimeLimit = previousLimit;

    if (result.failed())
    {
        if (result.getErrorMessage() == orva::OrvaJavascriptEngine::getBusyMessage())
        {
            numBusyCalls.fetch_add (1, std::memory_order_relaxed);
            lastOutcome.store (Outcome::busy, std::memory_order_relaxed);
        }
        else
        {
            // A function that ran out of time would cost every call as much again.
            if (result.getErrorMessage().contains ("timed out"))
                current.halted = true;

            setFailure (Outcome::failed, result.getErrorMessage());
        }

        return lastValue.load (std::memory_order_relaxed);
    }

    double v = value.isBool() || value.isInt() || value.isInt64() || value.isDouble() ? (double) value : 0.0;

    if (! std::isfinite (v))
        v = 0.0;

    lastValue.store (v, std::memory_order_relaxed);
    lastOutcome.store (Outcome::ok, std::memory_order_relaxed);
    return v;
}

void ScriptFunctionManager::setFailure (Outcome o, const juce::String& text) noexcept
{
    auto t = text;

    {
        const juce::SpinLock::ScopedLockType sl (resultLock);
        std::swap (lastError, t);
    }

    lastOutcome.store (o, std::memory_order_relaxed);
}

juce::String ScriptFunctionManager::getLastResult() const
{
    switch (getLastOutcome())
    {
        case Outcome::argumentMismatch: return "Argument amount mismatch.";
        case Outcome::busy:             return orva::OrvaJavascriptEngine::getBusyMessage();
        case Outcome::failed:
        {
            const juce::SpinLock::ScopedLockType sl (resultLock);
            return lastError;
        }
        case Outcome::ok:
        case Outcome::noFunction:
            break;
    }

    return {};
}

} // namespace nodeloom
