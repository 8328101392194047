// Script functions held weakly by native code and run through the scripting thread pool.

#include "engine/scripting/interpreter/WeakCallbackHolder.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/Processor.h"

namespace orva
{

namespace weak_callback_detail
{
// The holder's weak references point to DebugableObjectBase, while a var needs the counted base,
// hence the cast across. The returned value owns a reference, so the object lives at least as long
// as the value.
juce::var asValue (DebugableObjectBase* object)
{
    return juce::var (dynamic_cast<juce::ReferenceCountedObject*> (object));
}

/** The object as a script value; void when there is none. */
juce::var asValueOrVoid (DebugableObjectBase* object)
{
    return object != nullptr ? asValue (object) : juce::var();
}
} // namespace weak_callback_detail

WeakCallbackHolder::WeakCallbackHolder (ScriptObjectOwner* owner, const juce::var& function, int numExpected)
    : ScriptingObject (owner), numExpectedArgs (numExpected)
{
    if (owner != nullptr)
        engineRef = owner->getOwnerScriptEngine();

    // Any other value leaves weakFunction null, which makes call() refuse.
    if (OrvaJavascriptEngine::isScriptFunction (function))
    {
        // A function that a script variable also holds has a count of 2 or more and stays weakly
        // held; with a count of 1 it would be gone as soon as the caller's value is.
        auto* object = function.getObject();
        weakFunction = dynamic_cast<DebugableObjectBase*> (object);

        // the value passed in is the only holder: keep the function with us
        if (object->getReferenceCount() == 1)
            keepAliveRef = function;
    }
}

// Copying keepAliveRef gives each copy its own strong reference, so a task made by call() can
// still run a function expression after the original holder was cleared or replaced.
WeakCallbackHolder::WeakCallbackHolder (const WeakCallbackHolder& other)
    : ScriptingObject (other),
      highPriority (other.highPriority),
      numExpectedArgs (other.numExpectedArgs),
      storedArgs (other.storedArgs),
      keepAliveRef (other.keepAliveRef),
      weakFunction (other.weakFunction),
      weakThisObject (other.weakThisObject),
      engineRef (other.engineRef)
{
}

WeakCallbackHolder::WeakCallbackHolder (WeakCallbackHolder&& other) noexcept
    : ScriptingObject (other),
      highPriority (other.highPriority),
      numExpectedArgs (other.numExpectedArgs),
      lastResult (other.lastResult),
      keepAliveRef (other.keepAliveRef),
      weakFunction (other.weakFunction),
      weakThisObject (other.weakThisObject),
      engineRef (other.engineRef)
{
    // Only the arguments move: this list is still empty, so the swap leaves the source with none.
    // The source keeps its function and engine.
    storedArgs.swapWith (other.storedArgs);
}

WeakCallbackHolder& WeakCallbackHolder::operator= (WeakCallbackHolder&& other) noexcept
{
    // The base is left out, so the owner given at construction stays in charge: a holder made with
    // a null owner refuses call() even after it takes over a function.
    lastResult = other.lastResult;
    weakFunction = other.weakFunction;
    numExpectedArgs = other.numExpectedArgs;
    highPriority = other.highPriority;
    keepAliveRef = other.keepAliveRef;
    engineRef = other.engineRef;
    weakThisObject = other.weakThisObject;
    storedArgs.swapWith (other.storedArgs);
    return *this;
}

WeakCallbackHolder::~WeakCallbackHolder()
{
    clear();
}

WeakCallbackHolder::CallResult WeakCallbackHolder::call (const juce::var* arguments, int numArguments)
{
    auto* owner = getScriptObjectOwner();
    auto* processor = getProcessor();

    if (weakFunction.get() == nullptr || owner == nullptr || processor == nullptr)
        return CallResult::refused;

    auto* mc = owner->getMainControllerForScripting();

    if (mc == nullptr)
        return CallResult::refused;

    // The pool refuses tasks of audio threads: nothing is copied there.
    auto& ksh = mc->getKillStateHandler();

    // Tested before the task is made, because copying the holder and its arguments allocates
    // memory.
    if (ksh.isCurrentThreadAudio())
    {
        ksh.reportRefusal (processor, MainController::KillStateHandler::Refusal::scriptTaskFromAudioThread);
        return CallResult::refused;
    }

    // A juce::String thrown in here is swallowed and the call ends as refused; other exceptions
    // reach the caller.
    try
    {
        // The lambda shares this one holder however often it is copied, and the holder lives until
        // the last copy of the lambda is gone.
        auto task = std::make_shared<WeakCallbackHolder> (*this);

        // The copy already contains this holder's stored arguments and the new ones follow them:
        // one stored and two passed make three for the function.
        for (int i = 0; i < numArguments; ++i)
            task->storedArgs.add (arguments[i]);

        return owner->addCallbackTask (highPriority, [task] { return (*task)(); });
    }
    catch (const juce::String&)
    {
    }

    return CallResult::refused;
}

juce::Result WeakCallbackHolder::operator()()
{
    auto* engine = engineRef.get();

    if (engine == nullptr)
    {
        clear();
        return juce::Result::fail ("Engine is dangling");
    }

    // When the function died between scheduling and running, nothing is run and the last result is
    // returned, which is ok for a copy made by call().
    if (auto* function = weakFunction.get())
    {
        // This value holds a counted reference for the length of the call, so the function
        // survives even if the script lets go of it while it runs.
        const auto functionValue = weak_callback_detail::asValue (function);
        const auto thisValue = weak_callback_detail::asValueOrVoid (weakThisObject.get());
        // The args only point to thisValue and to the elements of storedArgs; both must stay
        // unchanged until the call returns.
        const juce::var::NativeFunctionArgs args (thisValue, storedArgs.begin(), storedArgs.size());
        engine->callFunctionObjectDirect (functionValue, args, &lastResult);
    }

    return lastResult;
}

void WeakCallbackHolder::setStoredArguments (const juce::var* arguments, int numArguments)
{
    // The old values go first, so the arguments passed in must not point into this holder's own
    // list.
    storedArgs.clearQuick();

    for (int i = 0; i < numArguments; ++i)
        storedArgs.add (arguments[i]);
}

void WeakCallbackHolder::holdFunctionStrongly()
{
    // This must happen while the function still lives; the weak reference has nothing to offer
    // afterwards.
    keepAliveRef = weak_callback_detail::asValue (weakFunction.get());
}

void WeakCallbackHolder::bindThisObject (juce::ReferenceCountedObject* object)
{
    // An object of another kind casts to null, and the function then gets a void "this".
    weakThisObject = dynamic_cast<DebugableObjectBase*> (object);
}

void WeakCallbackHolder::clear()
{
    engineRef = nullptr;
    weakFunction = nullptr;
    weakThisObject = nullptr;
    storedArgs.clearQuick();
    // clearQuick() keeps the allocated storage; this gives it back.
    storedArgs.minimiseStorageOverheads();
    keepAliveRef = juce::var();
}

juce::var WeakCallbackHolder::getFunction() const
{
    return weak_callback_detail::asValueOrVoid (weakFunction.get());
}

} // namespace orva
