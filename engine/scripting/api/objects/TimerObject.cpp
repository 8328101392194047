// The script's Timer object: message-thread ticks that queue the script
// function for the scripting thread, one waiting task at a time.

#include "engine/scripting/api/objects/TimerObject.h"

#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "engine/scripting/interpreter/ScriptRunLock.h"

namespace orva::ScriptingObjects
{

namespace
{
const juce::Identifier& callbackId()
{
    static const juce::Identifier id ("callback");
    return id;
}

TimerObject* thisTimer (const juce::var::NativeFunctionArgs& args)
{
    return dynamic_cast<TimerObject*> (args.thisObject.getObject());
}

juce::var firstArgument (const juce::var::NativeFunctionArgs& args)
{
    return args.numArguments > 0 ? args.arguments[0] : juce::var();
}
} // namespace

//==============================================================================
/** What the framework timer and the queued tasks share with the object. */
struct TimerObject::Anchor
{
    juce::CriticalSection lock;
    TimerObject* owner = nullptr; // guarded by lock; null once the object is being destroyed

    juce::WeakReference<Processor> processor;

    std::atomic<bool> alive { true }, pending { false }, hasCallback { false };
    std::atomic<int> intervalMs { 0 }; // 0 while stopped
    std::atomic<int> numTicks { 0 }, numQueued { 0 };
    std::atomic<unsigned> failures { 0 }; // a run queued before a failure calls nothing
};

//==============================================================================
class TimerObject::InternalTimer : public juce::Timer
{
public:
    explicit InternalTimer (std::shared_ptr<Anchor> a) : anchor (std::move (a)) {}
    ~InternalTimer() override { stopTimer(); }

    void stop()
    {
        anchor->intervalMs.store (0);
        stopTimer();
    }

    // Message thread. A task that runs at once may release the object and
    // with it this timer: after the hand-over only the local anchor is used.
    void timerCallback() override
    {
        const auto a = anchor;
        a->numTicks.fetch_add (1);

        auto* p = a->alive.load() ? a->processor.get() : nullptr;
        auto* mc = p != nullptr ? p->getMainController() : nullptr;

        if (mc == nullptr || mc->isBeingDeleted())
        {
            stop();
            return;
        }

        if (! a->hasCallback.load())
            return;

        // Merged: while a task waits, the tick adds nothing.
        if (a->pending.exchange (true))
            return;

        const auto failures = a->failures.load();
        const auto r = JavascriptThreadPool::of (*mc).addJob (JavascriptThreadPool::Task::LowPriorityCallbackExecution, p,
                                                              [a, failures] (Processor& target) { return runCallback (a, target, failures); });

        if (r == JavascriptThreadPool::CallResult::refused)
            a->pending.store (false); // the pool reported the refusal
        else
            a->numQueued.fetch_add (1);
    }

private:
    const std::shared_ptr<Anchor> anchor;
};

//==============================================================================
TimerObject::TimerObject (ProcessorWithScriptingContent* owner)
    : DynamicScriptingObject (owner),
      NamedMethodRules (getStaticObjectName()),
      anchor (std::make_shared<Anchor>())
{
    anchor->owner = this;
    anchor->processor = getProcessor();
    internalTimer = new InternalTimer (anchor);

    setThreadsForMethodRules (threadsOf (owner));

    auto add = [this] (const char* name, ApiClass::ThreadRule rule, juce::var::NativeFunction f)
    {
        const juce::Identifier id (name);
        declareThreadRule (id, rule);
        setMethod (id, std::move (f));
    };

    add ("exists", ApiClass::anyThread, [] (const juce::var::NativeFunctionArgs& args)
    {
        auto* t = thisTimer (args);
        return t != nullptr ? juce::var (t->isTargetValid()) : juce::var::undefined();
    });

    add ("startTimer", ApiClass::notOnAudioThread, [] (const juce::var::NativeFunctionArgs& args)
    {
        if (auto* t = thisTimer (args))
            t->startTimer ((int) firstArgument (args));

        return juce::var::undefined();
    });

    add ("stopTimer", ApiClass::notOnAudioThread, [] (const juce::var::NativeFunctionArgs& args)
    {
        if (auto* t = thisTimer (args))
            t->stopTimer();

        return juce::var::undefined();
    });

    add ("setTimerCallback", ApiClass::notOnAudioThread, [] (const juce::var::NativeFunctionArgs& args)
    {
        if (auto* t = thisTimer (args))
            t->setTimerCallback (firstArgument (args));

        return juce::var::undefined();
    });
}

TimerObject::~TimerObject()
{
    {
        // Waits for a task that runs the callback now on another thread.
        const juce::ScopedLock sl (anchor->lock);
        anchor->owner = nullptr;
    }

    anchor->alive.store (false);
    anchor->hasCallback.store (false);
    internalTimer->stop();
    DynamicObject::removeProperty (callbackId());

    // A tick may be running on the message thread: the framework timer goes there.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        delete internalTimer;
        return;
    }

    // Deleted with the message when that is never delivered.
    std::shared_ptr<InternalTimer> held (internalTimer);

    if (! juce::MessageManager::callAsync ([held]() mutable { held.reset(); }))
        held.reset();
}

juce::Identifier TimerObject::getStaticObjectName()
{
    static const juce::Identifier id ("Timer");
    return id;
}

void TimerObject::startTimer (int intervalMs)
{
    if (intervalMs <= minimumRefusedIntervalMs)
        throw juce::String ("Go easy on the timer");

    anchor->intervalMs.store (intervalMs);
    internalTimer->startTimer (intervalMs);
}

void TimerObject::stopTimer()
{
    internalTimer->stop();
}

void TimerObject::setTimerCallback (const juce::var& function)
{
    if (! OrvaJavascriptEngine::isScriptFunction (function))
        throw juce::String ("You need to pass in a function for the timer callback");

    setProperty (callbackId(), function);
}

bool TimerObject::isTimerRunning() const noexcept { return anchor->intervalMs.load() > 0; }
int TimerObject::getTimerInterval() const noexcept { return anchor->intervalMs.load(); }
int TimerObject::getNumTicks() const noexcept { return anchor->numTicks.load(); }
int TimerObject::getNumQueuedTasks() const noexcept { return anchor->numQueued.load(); }
bool TimerObject::hasPendingTask() const noexcept { return anchor->pending.load(); }

void TimerObject::setProperty (const juce::Identifier& name, const juce::var& value)
{
    DynamicObject::setProperty (name, value);

    if (name == callbackId())
        anchor->hasCallback.store (OrvaJavascriptEngine::isScriptFunction (value));
}

void TimerObject::removeProperty (const juce::Identifier& name)
{
    DynamicObject::removeProperty (name);

    if (name == callbackId())
        anchor->hasCallback.store (false);
}

//==============================================================================
juce::Result TimerObject::runCallback (const std::shared_ptr<Anchor>& anchor, Processor& p, unsigned failuresWhenQueued)
{
    // From here on a tick may queue the next run.
    anchor->pending.store (false);

    auto* owner = dynamic_cast<ProcessorWithScriptingContent*> (&p);
    auto* engine = owner != nullptr ? owner->getOwnerScriptEngine() : nullptr;

    // The interpreter's run lock before the anchor's, as where a
    // recompilation releases the object.
    const ScriptRunLock::Scoped run (engine != nullptr ? engine->getRunLock() : nullptr);
    const juce::ScopedLock sl (anchor->lock);
    auto* t = anchor->owner;

    // Queued while a run failed and stopped the timer: until it is started again.
    if (t == nullptr || anchor->failures.load() != failuresWhenQueued)
        return juce::Result::ok();

    if (engine == nullptr)
    {
        t->stopTimer();
        return juce::Result::ok();
    }

    const auto callback = t->getProperty (callbackId());

    if (! OrvaJavascriptEngine::isScriptFunction (callback))
        return juce::Result::ok();

    // Holds the object while its callback runs, even when the script lets go of it.
    const juce::var thisObject (static_cast<juce::ReferenceCountedObject*> (t));
    auto result = juce::Result::ok();

    engine->executionTimeLimit = callbackTimeLimit;
    engine->callFunctionObjectDirect (callback, juce::var::NativeFunctionArgs (thisObject, nullptr, 0), &result);

    if (result.failed())
    {
        anchor->failures.fetch_add (1);
        t->stopTimer();
    }

    return result;
}

} // namespace orva::ScriptingObjects
