#include "engine/scripting/JavascriptThreadPool.h"

#include "engine/core/threads/LockFreeQueue.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/threads/ThreadStop.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/GlobalServer.h"
#include "engine/scripting/content/ScriptComponentEditBroadcaster.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/scripting/content/ValueTreeUpdateWatcher.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "engine/scripting/base/ScriptRunner.h"

namespace orva {

using Pool = JavascriptThreadPool;
using KSH = MainController::KillStateHandler;

struct Pool::Queues
{
    using Compile = SuspendHelpers::Suspended<Task, SuspendHelpers::ScopedTicket>;
    using Callback = SuspendHelpers::Suspended<Task, SuspendHelpers::FreeTicket>;

    // Fixed capacities: a push never grows a queue and fails when no room is
    // left (a thread's first push into a callback queue sets up its slot,
    // which allocates). Compilations and repaints keep one order for every
    // thread and exactly their capacity; repaints come from audio threads.
    LockFreeQueue<Compile, QueueProducers::manyInOrder> compile { (size_t) compileQueueSize };
    LockFreeQueue<Callback> highPriority { 2048 };
    LockFreeQueue<Callback> lowPriority { 8192 };
    LockFreeQueue<std::shared_ptr<RepaintTarget::Anchor>, QueueProducers::manyInOrder> repaints { (size_t) repaintQueueSize };
    LockFreeQueue<juce::WeakReference<Processor>, QueueProducers::manyInOrder> refusals { (size_t) refusalQueueSize };

    void clear()
    {
        compile.clear();
        highPriority.clear();
        lowPriority.clear();
        repaints.clear();
        refusals.clear();
    }
};

//==============================================================================
Pool::RepaintTarget::RepaintTarget() : anchor (new Anchor (*this))
{
    masterReference.getSharedPointer (this);
}

Pool::RepaintTarget::~RepaintTarget()
{
    detachRepaints();
    masterReference.clear();
}

void Pool::RepaintTarget::detachRepaints() noexcept
{
    const juce::ScopedLock sl (anchor->lock);
    anchor->target = nullptr;
}

//==============================================================================
JavascriptThreadPool& Pool::of (MainController& mc) noexcept
{
    // Every engine's scripting service is this library's pool.
    return static_cast<JavascriptThreadPool&> (mc.getScriptingService());
}

void Pool::compileScriptProcessors (Processor* root)
{
    Processor::Iterator<ScriptRunner> it (root);

    while (auto* jp = it.getNextProcessor())
    {
        if (auto* content = jp->getInterfaceContent())
        {
            const ValueTreeUpdateWatcher::ScopedDelayer delayer (content->getUpdateWatcher());
            content->rebuildComponentsFromPropertyData();
        }

        jp->compileScript();
    }
}

JavascriptMidiProcessor* Pool::findFrontInterfaceScript (Processor* root) const
{
    if (root == nullptr)
        return nullptr;

    Processor::Iterator<ProcessorWithScriptingContent> it (root);

    while (auto* owner = it.getNextProcessor())
        if (auto* front = owner->asFrontInterfaceScript())
            return front;

    return nullptr;
}

Pool::CallResult Pool::addCompilation (Processor* p, const ProcessorCall& f, const ProcessorCall& whenDropped)
{
    const auto wrap = [] (const ProcessorCall& call) -> Task::Function
    {
        if (! call)
            return {};

        return [call] (Processor& processor)
        {
            const auto status = call (&processor);
            return status == ProcessorCallStatus::OK ? juce::Result::ok() : juce::Result::fail ("Compilation aborted");
        };
    };

    return addJob (Task::Compilation, p, wrap (f), wrap (whenDropped));
}

//==============================================================================
Pool::Task::Task (Type t, Processor* p, const Function& f, const Function& whenDropped)
    : type (t), processor (p), function (f), dropped (whenDropped)
{
}

Pool::Task::Task (Type t, const juce::WeakReference<Processor>& p, const Function& f)
    : type (t), processor (p), function (f)
{
}

Processor* Pool::Task::getProcessor() const noexcept
{
    return processor.get();
}

juce::Result Pool::Task::call (JavascriptThreadPool& pool) const
{
    return run (pool, function);
}

juce::Result Pool::Task::drop (JavascriptThreadPool& pool) const
{
    // A closing engine is told nothing.
    if (pool.threadShouldExit())
        return juce::Result::fail ("Aborted");

    auto& ksh = pool.getMainController()->getKillStateHandler();
    bool reported = false;

    // Reported under the lock too: the processor is named.
    const auto result = run (pool, [&] (Processor& p)
    {
        ksh.reportRefusal (&p, KSH::Refusal::suspensionTimedOut);
        reported = true;
        return dropped ? dropped (p) : juce::Result::fail ("Suspension timed out: the compilation was dropped");
    });

    if (! reported && ! pool.isAbandoned())
        ksh.reportRefusal (nullptr, KSH::Refusal::suspensionTimedOut);

    return result;
}

juce::Result Pool::Task::run (JavascriptThreadPool& pool, const Function& f) const
{
    if (pool.threadShouldExit())
        return juce::Result::fail ("Aborted");

    if (! f)
        return juce::Result::fail ("invalid function");

    LockHelpers::SafeLock sl (pool.getMainController(), LockHelpers::ScriptLock);

    // Only under the lock: a script processor that is being destroyed marks
    // itself and clears its weak references under it, so no task reaches it
    // half destroyed.
    auto* p = processor.get();

    if (p == nullptr || p->isWaitingForDeletion())
        return juce::Result::fail ("Processor deleted");

    const auto previous = pool.currentTask.exchange (type);

    {
        auto work = juce::String (type == Compilation ? "compilation of " : "script callback of ") + p->getId();
        const juce::SpinLock::ScopedLockType wl (pool.currentWorkLock);
        pool.currentWork.swapWith (work);
    }

    auto result = f (*p);

    // The engine was closed while the function ran: its controller is gone.
    if (pool.isAbandoned())
    {
        sl.forget();
        return juce::Result::fail ("Aborted");
    }

    {
        juce::String none;
        const juce::SpinLock::ScopedLockType wl (pool.currentWorkLock);
        pool.currentWork.swapWith (none);
    }

    pool.currentTask.store (previous);
    return result;
}

//==============================================================================
Pool::JavascriptThreadPool (MainController* mc)
    : juce::Thread ("Javascript Thread"),
      ControlledObject (mc),
      globalServer (std::make_unique<GlobalServer> (mc)),
      queues (std::make_unique<Queues>()),
      componentEditBroadcaster (std::make_unique<ScriptComponentEditBroadcaster>())
{
    startThread (juce::Thread::Priority::high);
}

Pool::~JavascriptThreadPool()
{
    globalServer = nullptr;

    // Never killed: that would leave its locks and data broken.
    if (stop())
    {
        queues->clear();
        numPendingCompilations.store (0);
    }
}

bool Pool::stop (int timeoutMs)
{
    if (abandoned.load())
        return false;

    const bool stopped = ThreadStop::stop (*this, timeoutMs, [this]
    {
        const juce::SpinLock::ScopedLockType sl (currentWorkLock);
        return currentWork;
    });

    if (! stopped)
        abandoned.store (true);

    return stopped;
}

void Pool::cancelAllJobs()
{
    // Stopped before taking the lock: a job may be waiting for it. A task
    // that does not stop holds the lock: its queues stay as they are.
    if (! stop())
        return;

    const juce::ScopedLock sl (scriptLock);
    queues->clear();
    numPendingCompilations.store (0);
}

Pool::CallResult Pool::pushTask (Task&& t)
{
    auto* p = t.getProcessor();
    bool pushed = false;

    switch (t.getType())
    {
        case Task::Compilation:
        {
            // Counted before it can be taken, so that it is never seen done before it was queued.
            numPendingCompilations.fetch_add (1);
            Queues::Compile item (getMainController(), std::move (t));
            pushed = queues->compile.tryPush (std::move (item));

            if (! pushed)
                numPendingCompilations.fetch_sub (1);

            break; // a failed push destroys the item, which returns its ticket
        }

        case Task::HiPriorityCallbackExecution:
            pushed = queues->highPriority.tryPush (Queues::Callback (getMainController(), std::move (t)));
            break;

        case Task::LowPriorityCallbackExecution:
            pushed = queues->lowPriority.tryPush (Queues::Callback (getMainController(), std::move (t)));
            break;

        default:
            break;
    }

    if (! pushed)
    {
        getMainController()->getKillStateHandler().reportRefusal (p, KSH::Refusal::scriptQueueFull);
        return CallResult::refused;
    }

    notify();
    return CallResult::queued;
}

Pool::CallResult Pool::addJob (Task::Type type, Processor* p, const Task::Function& f, const Task::Function& whenDropped)
{
    auto& ksh = getMainController()->getKillStateHandler();
    const auto thread = ksh.getCurrentThread();

    // Refused before the task is made: copying the function may allocate.
    if (thread == KSH::AudioThread)
    {
        ksh.reportRefusal (p, KSH::Refusal::scriptTaskFromAudioThread);
        return CallResult::refused;
    }

    if (type != Task::Compilation && type != Task::HiPriorityCallbackExecution
        && type != Task::LowPriorityCallbackExecution)
    {
        ksh.reportRefusal (p, KSH::Refusal::noThreadForTarget);
        return CallResult::refused;
    }

    Task task (type, p, f, type == Task::Compilation ? whenDropped : Task::Function());

    auto runNow = [&]
    {
        task.call (*this);
        return CallResult::ran;
    };

    switch (thread)
    {
        case KSH::MessageThread:
            return ksh.isInitialised() ? pushTask (std::move (task)) : runNow();

        case KSH::SampleLoadingThread:
        {
            // A compilation must wait for the suspension, which only its queue does.
            if (type == Task::LowPriorityCallbackExecution || (type == Task::Compilation && ksh.isInitialised()))
                return pushTask (std::move (task));

            const auto result = task.call (*this);

            if (result.failed())
                writeToConsole (p, result.getErrorMessage());

            return CallResult::ran;
        }

        case KSH::ScriptingThread:
            if (type == getCurrentTask() && type != Task::Compilation)
                return runNow();

            if (type == Task::LowPriorityCallbackExecution || (type == Task::Compilation && ksh.isInitialised()))
                return pushTask (std::move (task));

            return runNow();

        default:
            return pushTask (std::move (task));
    }
}

bool Pool::killVoicesAndWait (const juce::WeakReference<Processor>& p, std::uint16_t ticket)
{
    auto* mc = getMainController();
    auto& ksh = mc->getKillStateHandler();

    if (! ksh.isInitialised())
        return true;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const bool suspended = ksh.waitForSuspension (ticket);
    const auto waitedMs = (int) (juce::Time::getMillisecondCounterHiRes() - start);

    // The processor may have gone during the wait: looked up only now, under
    // the lock that its destruction takes after marking itself.
    const LockHelpers::SafeLock sl (mc, LockHelpers::ScriptLock);

    if (sl.wasRefused())
        return suspended;

    if (auto* processor = p.get(); processor != nullptr && ! processor->isWaitingForDeletion())
        if (auto* jp = dynamic_cast<ScriptRunner*> (processor))
            if (auto* engine = jp->getScriptEngine())
                engine->addToTimeoutCounter (waitedMs);

    return suspended;
}

bool Pool::addRefusalReport (Processor& p) noexcept
{
    // The processor's weak-reference anchor exists since its construction: this only counts.
    if (queues->refusals.tryPush (juce::WeakReference<Processor> (&p)))
        return true;

    numLostRefusalReports.fetch_add (1);
    return false;
}

Processor* Pool::lookUpProcessor (const Task& t)
{
    const LockHelpers::SafeLock sl (getMainController(), LockHelpers::ScriptLock);
    return t.getProcessor();
}

void Pool::runRefusalReports()
{
    juce::WeakReference<Processor> p;

    while (! threadShouldExit() && queues->refusals.tryPop (p))
    {
        // The reference itself, not the processor: it may be going on another thread.
        Task report (Task::HiPriorityCallbackExecution, p, [] (Processor& processor)
        {
            if (auto* jp = dynamic_cast<ScriptRunner*> (&processor))
                jp->reportCompilationsRefusedOnAudioThread();

            return juce::Result::ok();
        });

        report.call (*this);
    }

    p = nullptr;
}

void Pool::requestRepaint (RepaintTarget& target)
{
    switch (getMainController()->getKillStateHandler().getCurrentThread())
    {
        case KSH::MessageThread:
        case KSH::SampleLoadingThread:
        case KSH::ScriptingThread:
            target.repaintNow();
            break;

        default:
            addDeferredPaintJob (target);
            break;
    }
}

bool Pool::addDeferredPaintJob (RepaintTarget& target)
{
    // The target's anchor exists since its construction: this only counts.
    if (queues->repaints.tryPush (target.getRepaintAnchor()))
        return true;

    getMainController()->getKillStateHandler().reportRefusal (target.getProcessorToRepaintFor(), KSH::Refusal::scriptQueueFull);
    return false;
}

void Pool::runRepaints()
{
    std::shared_ptr<RepaintTarget::Anchor> anchor;

    while (! threadShouldExit() && queues->repaints.tryPop (anchor))
    {
        // The script lock before the anchor's, as everywhere else: a target
        // goes under the script lock (its content cleared) and then waits
        // for its anchor, and a repaint takes the script lock for its task.
        LockHelpers::SafeLock sl (getMainController(), LockHelpers::ScriptLock);
        anchor->call ([] (RepaintTarget& t) { t.repaintNow(); });
    }

    anchor = nullptr;
}

void Pool::writeToConsole (Processor* p, const juce::String& text)
{
    const auto line = (p != nullptr ? p->getId() + ": " : juce::String()) + text;
    juce::Logger::writeToLog (line);
    getMainController()->getDebugLogger().logMessage (line);
}

juce::Result Pool::runQueues (Task::Type level, juce::Array<Processor*>& compiled)
{
    auto result = juce::Result::ok();

    if (level == Task::Compilation)
    {
        runRefusalReports();

        if (isAbandoned())
            return result;

        Queues::Compile item;

        while (! threadShouldExit() && queues->compile.tryPop (item))
        {
            if (! item.job.isValid())
            {
                result = juce::Result::fail ("Invalid function call");
                item = Queues::Compile();
                numPendingCompilations.fetch_sub (1);
                continue;
            }

            {
                // Marked for the whole compilation: a long one must not lose its ticket.
                KSH::ScopedWorker worker (getMainController()->getKillStateHandler());
                item.ticket.takeIfNone();

                if (killVoicesAndWait (item.job.getProcessorReference(), item.ticket.getTicket()))
                {
                    result = item.job.call (*this);
                }
                else
                {
                    result = item.job.drop (*this);
                }

                // The engine was closed meanwhile: nothing of it may be touched.
                if (isAbandoned())
                {
                    worker.dismiss();
                    item.ticket.forget();
                    return result;
                }
            }

            compiled.addIfNotAlreadyThere (lookUpProcessor (item.job));
            item = Queues::Compile(); // returns the ticket now
            numPendingCompilations.fetch_sub (1);
        }

        return result;
    }

    result = runQueues ((Task::Type) (level - 1), compiled);

    if (isAbandoned())
        return result;

    auto& queue = level == Task::HiPriorityCallbackExecution ? queues->highPriority : queues->lowPriority;
    Queues::Callback item;

    while (! threadShouldExit() && queue.tryPop (item))
    {
        if (compiled.contains (lookUpProcessor (item.job)))
            continue; // made for the script that was just recompiled

        result = item.job.call (*this);
    }

    item = Queues::Callback();

    if (level == Task::LowPriorityCallbackExecution && ! isAbandoned())
        runRepaints();

    return result;
}

void Pool::run()
{
    while (! threadShouldExit())
    {
        juce::Array<Processor*> compiled;
        runQueues (Task::LowPriorityCallbackExecution, compiled);

        if (isAbandoned())
            return;

        wait (500);
    }
}

} // namespace orva
