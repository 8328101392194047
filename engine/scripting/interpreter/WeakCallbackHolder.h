#pragma once

#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{

/** A script function that native code keeps to call later, from any thread.

    It holds the function, the engine and the "this" object weakly, so a
    recompile or a deleted script processor never leaves native code keeping a
    dead engine alive. call() does not run the function: it hands a copy of the
    holder with the arguments to the scripting thread through its owner
    (ScriptObjectOwner::addCallbackTask), which runs it or queues it; from an
    audio thread the call is refused.

    Owners replace a callback by move-assigning a freshly made holder. No lock
    guards a holder: replacing it on one thread while another calls it is not
    synchronised.
*/
class WeakCallbackHolder : public ScriptingObject
{
public:
    /** A value that is no script function gives a holder without a function.
        A function held by nothing else (a function expression written in the
        call) is kept alive by the holder. */
    WeakCallbackHolder (ScriptObjectOwner* owner, const juce::var& function, int numExpectedArgs);

    /** The copy starts with a successful last result. */
    WeakCallbackHolder (const WeakCallbackHolder& other);

    /** Takes the arguments over; the source keeps none. */
    WeakCallbackHolder (WeakCallbackHolder&& other) noexcept;

    /** Takes everything but the owner, exchanging the argument lists. */
    WeakCallbackHolder& operator= (WeakCallbackHolder&& other) noexcept;

    ~WeakCallbackHolder() override;

    /** Schedules one run with copies of the arguments (task type 1 when
        highPriority is set, else 2) and says what the scripting thread pool
        did with it. On an audio thread nothing is copied: the call is
        refused and the refusal reported. Refused, without a report, when the
        function or the owner is gone (there is nothing to run). Any thread. */
    using CallResult = ScriptObjectOwner::CallResult;
    CallResult call (const juce::var* arguments, int numArguments);

    /** The task body: runs the function now on the calling thread. A holder
        whose engine is gone clears itself and fails with "Engine is dangling". */
    juce::Result operator()();

    /** Replaces the arguments operator()() passes. */
    void setStoredArguments (const juce::var* arguments, int numArguments);

    /** Keeps the function alive for as long as the holder lives. */
    void holdFunctionStrongly();

    /** The function sees the object as "this" (when it is debuggable). */
    void bindThisObject (juce::ReferenceCountedObject* object);

    /** Drops the engine, the function, "this", the arguments and the strong reference. */
    void clear();

    /** The function while it lives, as a script value; void otherwise. */
    juce::var getFunction() const;

    bool hasEngine() const noexcept { return engineRef.get() != nullptr; }
    const juce::Array<juce::var>& getStoredArguments() const noexcept { return storedArgs; }
    juce::Result getLastResult() const { return lastResult; }

    bool highPriority = false;
    int numExpectedArgs = 0;

private:
    juce::Result lastResult { juce::Result::ok() };
    juce::Array<juce::var> storedArgs;
    juce::var keepAliveRef;
    juce::WeakReference<DebugableObjectBase> weakFunction;
    juce::WeakReference<DebugableObjectBase> weakThisObject;
    juce::WeakReference<OrvaJavascriptEngine> engineRef;
};

} // namespace orva
