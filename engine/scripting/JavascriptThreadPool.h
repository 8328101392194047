#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/main_controller/SuspendHelpers.h"
#include "engine/core/threads/ScriptingService.h"

namespace orva {

class GlobalServer;
class ScriptComponentEditBroadcaster;

/** The engine's scripting thread, "Javascript Thread", and the queues that feed it.

    Compilation tasks wait, each under a suspension ticket, until the audio is
    suspended; callback tasks run in priority order. Every task runs under the
    script lock (lock type 1) and is skipped when its processor is gone.
*/
class JavascriptThreadPool : public juce::Thread,
                             public ControlledObject,
                             public ScriptingService
{
public:
    /** The engine's pool. */
    static JavascriptThreadPool& of (MainController& mc) noexcept;

    /** Something of a script's interface that paints itself (a panel). A
        repaint asked for on a thread that may not paint waits in the pool's
        repaint queue and happens in the scripting thread's next pass. */
    class RepaintTarget
    {
    public:
        /** Shared by the target and by the work queued for it on other
            threads: that work reaches the target only through call(), and
            the target's destruction waits for a call under way. */
        class Anchor
        {
        public:
            /** Calls f (target) under the anchor's lock unless the target is
                gone, and says whether it did. The lock is re-entrant: the
                target may be destroyed inside f on the same thread. Any
                thread but an audio thread. */
            template <typename Function>
            bool call (Function&& f)
            {
                const juce::ScopedLock sl (lock);

                if (target == nullptr)
                    return false;

                f (*target);
                return true;
            }

        private:
            friend class RepaintTarget;
            explicit Anchor (RepaintTarget& t) noexcept : target (&t) {}

            juce::CriticalSection lock;
            RepaintTarget* target; // guarded by lock
        };

        /** Makes the anchor and the weak-reference anchor now, so the audio thread can queue it. */
        RepaintTarget();
        virtual ~RepaintTarget();

        /** Paints on the calling thread (message, sample-loading or scripting thread). */
        virtual void repaintNow() = 0;

        /** The script processor whose interface it belongs to (for reports); may be null. */
        virtual Processor* getProcessorToRepaintFor() const = 0;

        /** Copying it neither allocates nor locks. Any thread. */
        const std::shared_ptr<Anchor>& getRepaintAnchor() const noexcept { return anchor; }

    protected:
        /** Waits for a call of the anchor that runs now on another thread
            (at most one repaint or task body) and turns every later one away.
            A derived class whose repaint uses its own members calls this
            first in its destructor; this class's destructor does it too late
            for them. Again is harmless. Never on an audio thread. */
        void detachRepaints() noexcept;

    private:
        std::shared_ptr<Anchor> anchor;

        JUCE_DECLARE_WEAK_REFERENCEABLE (RepaintTarget)
    };

    /** One unit of scripting work, holding its processor weakly. */
    class Task
    {
    public:
        enum Type
        {
            Compilation = 0,
            HiPriorityCallbackExecution = 1,
            LowPriorityCallbackExecution = 2,
            Free = 3
        };

        using Function = std::function<juce::Result (Processor&)>;

        Task() = default;

        /** whenDropped (may be empty) runs instead of f when a queued
            compilation is dropped because the audio did not fall silent. */
        Task (Type t, Processor* p, const Function& f, const Function& whenDropped = {});

        /** The same for a processor known only by its weak reference. */
        Task (Type t, const juce::WeakReference<Processor>& p, const Function& f);

        /** Runs the function under the script lock; fails for a gone processor, a stopping thread or no function. */
        juce::Result call (JavascriptThreadPool& pool) const;

        /** Runs whenDropped the same way, when there is one. */
        juce::Result drop (JavascriptThreadPool& pool) const;

        Type getType() const noexcept { return type; }
        Processor* getProcessor() const noexcept;
        const juce::WeakReference<Processor>& getProcessorReference() const noexcept { return processor; }
        bool isValid() const noexcept { return static_cast<bool> (function); }

    private:
        juce::Result run (JavascriptThreadPool& pool, const Function& f) const;

        Type type = Free;
        juce::WeakReference<Processor> processor;
        Function function, dropped;
    };

    /** Creates the queues and starts the thread. Message thread. */
    explicit JavascriptThreadPool (MainController* mc);

    /** The longest a closing engine waits for the thread. */
    static constexpr int stopTimeoutMs = 1000;

    /** Stops the thread (see stop()) and drops what is still queued. A pool
        whose thread did not stop must not be destroyed. */
    ~JavascriptThreadPool() override;

    /** Asks the thread to stop and waits at most timeoutMs. When the running
        task still runs, the log names it, the pool counts as abandoned and
        false is returned: the thread is left to end on its own, and the owner
        must keep the pool alive (ThreadStop::keepForever). The thread touches
        nothing of the engine once the task returns. False at once for an
        abandoned pool. */
    bool stop (int timeoutMs = stopTimeoutMs);

    /** True once stop() gave up on the thread. Any thread. */
    bool isAbandoned() const noexcept override { return abandoned.load(); }

    using CallResult = MainController::KillStateHandler::CallResult;

    /** Hands a task to the pool or runs it at once, depending on the calling
        thread, and says which. A compilation is always queued while the engine
        is initialised, since it must wait for the suspension. A task from an
        audio thread (before anything is copied), one that finds its queue full
        and one of no known type are refused, and the refusal is written to the
        console (see KillStateHandler::reportRefusal). A queued compilation
        whose wait for the suspension times out is reported the same way and
        runs whenDropped (see Task) instead of f. Any thread.
    */
    CallResult addJob (Task::Type type, Processor* p, const Task::Function& f, const Task::Function& whenDropped = {});

    /** The wait before a compilation (and before script calls that change the
        module tree): true once the audio is silent (or not running). The time
        waited is added to the time limit of the processor's running script,
        so that waiting does not count against it; the processor is looked up
        again after the wait, under the script lock, and skipped when it went
        meanwhile. */
    bool killVoicesAndWait (const juce::WeakReference<Processor>& p, std::uint16_t ticket);

    /** Queues the processor for the scripting thread's next pass, which
        reports the compilations refused on an audio thread (see
        ScriptRunner::compileScript). Without room left it is counted
        and the report waits for the next refusal that finds room. Audio
        thread; never allocates or locks. */
    bool addRefusalReport (Processor& p) noexcept;

    /** Refusal reports that found no room (see addRefusalReport). */
    int getNumLostRefusalReports() const noexcept { return numLostRefusalReports.load(); }

    /** Repaints the target now where painting is allowed (message,
        sample-loading and scripting thread), else queues it for the
        scripting thread (see addDeferredPaintJob). Any thread. */
    void requestRepaint (RepaintTarget& target);

    /** Queues a repaint for the scripting thread's next pass without waking
        it. Never allocates or locks; a full queue refuses the repaint and
        reports it. Any thread. */
    bool addDeferredPaintJob (RepaintTarget& target);

    static constexpr int compileQueueSize = 128;
    static constexpr int repaintQueueSize = 1024;
    static constexpr int refusalQueueSize = 64;

    /** The type of the task that runs now (Free between tasks). */
    Task::Type getCurrentTask() const noexcept { return currentTask.load(); }

    /** Stops the thread (see stop()), then under the script lock drops every
        queued task; when the thread did not stop, the tasks stay (the lock is
        held by the task that blocks). */
    void cancelAllJobs() override;

    /** The script lock (lock type 1). */
    juce::CriticalSection& getLock() const noexcept override { return scriptLock; }

    /** The engine's queue of the scripts' web requests and downloads, made
        with the pool and destroyed first. */
    GlobalServer& getGlobalServer() noexcept { return *globalServer; }

    /** The engine's selection of interface components. */
    ScriptComponentEditBroadcaster& getComponentEditBroadcaster() noexcept { return *componentEditBroadcaster; }

    // ScriptingService
    juce::Thread::ThreadID getScriptingThreadId() const noexcept override { return getThreadId(); }
    CallResult addCompilation (Processor* p, const ProcessorCall& f, const ProcessorCall& whenDropped) override;
    void compileScriptProcessors (Processor* root) override;
    JavascriptMidiProcessor* findFrontInterfaceScript (Processor* root) const override;
    int getNumPendingCompilations() const noexcept override { return numPendingCompilations.load(); }
    juce::Thread& getThread() noexcept override { return *this; }

    void run() override;

private:
    struct Queues;

    CallResult pushTask (Task&& t);
    juce::Result runQueues (Task::Type level, juce::Array<Processor*>& compiledProcessors);
    void runRepaints();
    void runRefusalReports();

    /** The task's processor, looked up under the script lock (a script
        processor's destruction clears its references under it): for
        comparisons only. */
    Processor* lookUpProcessor (const Task& t);
    void writeToConsole (Processor* p, const juce::String& text);

    std::unique_ptr<GlobalServer> globalServer;
    std::atomic<Task::Type> currentTask { Task::Free };
    std::atomic<bool> abandoned { false };
    std::atomic<int> numLostRefusalReports { 0 };
    std::atomic<int> numPendingCompilations { 0 }; // queued or running
    juce::SpinLock currentWorkLock;
    juce::String currentWork; // what the running task is, for the log of a thread that did not stop
    mutable juce::CriticalSection scriptLock;
    std::unique_ptr<Queues> queues;
    std::unique_ptr<ScriptComponentEditBroadcaster> componentEditBroadcaster;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JavascriptThreadPool)
};

} // namespace orva
