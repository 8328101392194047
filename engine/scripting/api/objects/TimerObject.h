#pragma once

#include <atomic>
#include <memory>

#include <juce_events/juce_events.h>

#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{

class Processor;
class ProcessorWithScriptingContent;

namespace ScriptingObjects
{

/** "Timer": runs a script function periodically. Scripts make it with
    Engine.createTimerObject() and call startTimer(ms), stopTimer(),
    setTimerCallback(f) and exists(); the function may also be set as the
    property "callback".

    A framework timer on the message thread measures the period. A tick runs
    no script: it queues a low-priority task on the scripting thread pool,
    which calls the function on the scripting thread with a limit of 0.5
    seconds and the timer as "this". Ticks are merged: while one task waits
    in the queue, further ticks queue nothing, so a callback slower than the
    period never grows the queue. A callback that fails stops the timer.

    Queued tasks and the framework timer reach this object only through a
    shared anchor, cleared by the destructor: releasing the object while
    ticks or tasks are under way stops them and calls nothing. Release it
    where script values are released, under the script lock.

    Setting up the timer (starting, stopping, setting the callback) is
    refused on the audio thread; exists() is allowed there.
*/
class TimerObject : public DynamicScriptingObject,
                    public NamedMethodRules
{
public:
    /** The smallest interval refused: 11 ms is the shortest accepted. */
    static constexpr int minimumRefusedIntervalMs = 10;

    /** The script's time limit of one callback. */
    static constexpr double callbackTimeLimit = 0.5;

    explicit TimerObject (ProcessorWithScriptingContent* owner);
    ~TimerObject() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier kindName() const override { return getStaticObjectName(); }

    /** True while the object lives. */
    bool targetExists() const override { return true; }
    bool wasTargetDeleted() const override { return false; }

    //==============================================================================
    /** Throws "Go easy on the timer" for 10 ms or less; otherwise (re)starts. */
    void startTimer (int intervalMs);

    /** Stops further ticks; a task queued before still runs. */
    void stopTimer();

    /** Throws "You need to pass in a function for the timer callback" for anything but a script function. */
    void setTimerCallback (const juce::var& function);

    bool isTimerRunning() const noexcept;
    int getTimerInterval() const noexcept;

    /** How many ticks the framework timer delivered, and how many of them
        queued a task: for tests and diagnostics. Any thread. */
    int getNumTicks() const noexcept;
    int getNumQueuedTasks() const noexcept;

    /** True while a task of this timer waits in the queue (at most one does). */
    bool hasPendingTask() const noexcept;

    // The "callback" property is watched, so a tick knows without reading it
    // whether there is anything to call.
    void setProperty (const juce::Identifier& name, const juce::var& value) override;
    void removeProperty (const juce::Identifier& name) override;

private:
    struct Anchor;
    class InternalTimer;

    /** The queued task's body: scripting thread, under the script lock. */
    static juce::Result runCallback (const std::shared_ptr<Anchor>& anchor, Processor& p, unsigned failuresWhenQueued);

    std::shared_ptr<Anchor> anchor;
    InternalTimer* internalTimer = nullptr; // deleted on the message thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimerObject)
};

} // namespace ScriptingObjects
} // namespace orva
