/*
 * Carries jobs to the message thread, where a timer callback drains them. Ordinary jobs hold a
 * callable with its captures; jobs posted on the audio thread hold just a plain function pointer
 * and a number, and wait in a queue of their own with a fixed capacity. A tick first passes on
 * what the kill-state handler has pending, then a finished preset load, then runs the audio jobs
 * and after them the ordinary ones. While the engine is suspended or shutting down, jobs and
 * preset notifications stay pending. Targets are held weakly, so a job whose target has been
 * deleted does nothing.
 */
#include "engine/core/main_controller/MainController.h"

#include "engine/core/threads/LockFreeQueue.h"

#include "engine/core/processors/Processor.h"

namespace orva {

using Dispatcher = MainController::LockFreeDispatcher;

struct Dispatcher::Job
{
    Job() = default;

    Job (Dispatchable* t, const Function& f, std::function<void (Dispatchable*)> dropped = {})
        : target (t), function (f), whenDropped (std::move (dropped))
    {
    }

    Job (Job&&) noexcept = default;
    Job& operator= (Job&&) noexcept = default;

    /** Runs the function unless the job was cancelled or its target is gone. */
    Dispatchable::Status run()
    {
        if (status == Dispatchable::Status::cancelled)
            return status;

        if (auto* t = target.get())
        {
            try
            {
                status = function (t);
            }
            catch (const AbortSignal&)
            {
                status = Dispatchable::Status::aborted;
            }
        }
        else
        {
            // A vanished target counts as OK, not as an abort, so the drain goes on with the next
            // job.
            status = Dispatchable::Status::OK;
        }

        return status;
    }

    /** Cancels the job; one that frees its target frees it now. */
    void drop()
    {
        status = Dispatchable::Status::cancelled;

        // The callback gets the target only if it still exists, so a target deleted by other means
        // is not freed twice.
        if (whenDropped)
            if (auto* t = target.get())
                whenDropped (t);
    }

    Dispatchable::Status status = Dispatchable::Status::notExecuted;
    juce::WeakReference<Dispatchable> target;
    Function function;
    std::function<void (Dispatchable*)> whenDropped;
};

/** A job of an audio thread: nothing in it allocates, nor does making it
    (the target's weak-reference anchor exists from its construction on). */
struct AudioJob
{
    Dispatchable::Status run() const
    {
        auto* t = target.get();

        if (t == nullptr || function == nullptr)
            return Dispatchable::Status::OK;

        try
        {
            return function (t, argument);
        }
        catch (const Dispatchable::AbortSignal&)
        {
            return Dispatchable::Status::aborted;
        }
    }

    juce::WeakReference<Dispatchable> target;
    PlainJob function = nullptr;
    std::int64_t argument = 0;
};

// The queues are separate because destroying a Job may free the captures of its function, while an
// AudioJob has none.
struct Dispatcher::Queue
{
    LockFreeQueue<Job> jobs { 1024 };
    LockFreeQueue<AudioJob, QueueProducers::manyInOrder> audioJobs { (size_t) audioJobCapacity };
};

//==============================================================================
Dispatcher::LockFreeDispatcher (MainController& mainController)
    : mc (mainController), queue (std::make_unique<Queue>())
{
}

Dispatcher::~LockFreeDispatcher()
{
    // The timer stops first, so that no further tick starts a drain while the queue is being
    // cleared.
    stopTimer();
    clearQueue();
}

bool Dispatcher::areJobsAllowed() const noexcept
{
    const auto& ksh = mc.getKillStateHandler();
    const int s = ksh.getState();

    // Before the handler is initialised its state is not considered and jobs are allowed.
    return ! (ksh.isInitialised()
              && (s == KillStateHandler::Suspended || s == KillStateHandler::ShutdownRequested
                  || s == KillStateHandler::ShuttingDown));
}

bool Dispatcher::callOnMessageThreadAfterSuspension (Dispatchable* target, const Function& f)
{
    return callOnMessageThreadAfterSuspension (target, f, {});
}

bool Dispatcher::callOnMessageThreadAfterSuspension (Dispatchable* target, const Function& f,
                                                     std::function<void (Dispatchable*)> whenDropped)
{
    if (areJobsAllowed() && juce::MessageManager::existsAndIsCurrentThread())
    {
        // This attempt has no drop callback, as only a queued job can be dropped. Any result but
        // OK falls through to the queue, so the function may run a second time and must cope with
        // that.
        Job now (target, f);

        if (now.run() == Dispatchable::Status::OK)
            return true;
    }

    queue->jobs.push (Job (target, f, std::move (whenDropped)));
    return false;
}

void Dispatcher::callOnMessageThreadLater (Dispatchable* target, const Function& f)
{
    queue->jobs.push (Job (target, f));
}

bool Dispatcher::callOnMessageThreadLater (Dispatchable* target, PlainJob f, std::int64_t argument) noexcept
{
    if (mc.isCurrentThreadAudio())
    {
        // The push fails when the queue is full. The job is then lost, and the caller learns it
        // from the false result; logging is left to the timer, since writing text here could block
        // the audio.
        if (queue->audioJobs.tryPush (AudioJob { juce::WeakReference<Dispatchable> (target), f, argument }))
            return true;

        numRefusedAudioJobs.fetch_add (1);
        return false;
    }

    // The capture fits the function's own storage.
    callOnMessageThreadLater (target, [f, argument] (Dispatchable* d) { return f (d, argument); });
    return true;
}

void Dispatcher::clearQueue()
{
    if (queue->jobs.hasEverBeenQueued())
        queue->jobs.clear ([] (Job& job) { job.drop(); });

    // Audio jobs are discarded without a callback: they own nothing that would have to be freed.
    if (queue->audioJobs.hasEverBeenQueued())
        queue->audioJobs.clear();
}

bool Dispatcher::runAudioJobs()
{
    if (! queue->audioJobs.hasEverBeenQueued())
        return true;

    // Only what was queued when the drain starts; the job's reference is let go here.
    return queue->audioJobs.callForEveryElementInQueue ([] (AudioJob& job)
    {
        const auto status = job.run();
        job = AudioJob();
        // An abort ends this drain. When the result is false, runQueuedJobs() leaves the ordinary
        // jobs for a later tick.
        return status == Dispatchable::Status::aborted ? MultithreadedQueueHelpers::AbortClearing
                                                       : MultithreadedQueueHelpers::OK;
    });
}

void Dispatcher::reportRefusedAudioJobs()
{
    // The counter only grows, and the difference to the last report is logged: with 5 refused and
    // 3 already reported, the text says 2. Refusals that arrive after this load are counted in the
    // next report.
    const int refused = numRefusedAudioJobs.load();

    if (refused == numRefusedAudioJobsReported)
        return;

    const auto text = juce::String (refused - numRefusedAudioJobsReported)
                      + " jobs posted on the audio thread were refused: too many were waiting for the message thread";
    numRefusedAudioJobsReported = refused;
    juce::Logger::writeToLog (text);
    mc.getDebugLogger().logMessage (text);
}

void Dispatcher::timerCallback()
{
    auto& ksh = mc.getKillStateHandler();

    if (ksh.checkAndResetTicketTimeout())
        juce::Logger::writeToLog ("A suspension ticket was not returned in time: the audio resumed without it");

    ksh.writePendingRefusals();

    if (ksh.checkAndResetQuitPending())
        juce::JUCEApplicationBase::quit();

    // The order of the two conditions matters: the flag is only taken once jobs are allowed, so a
    // preset loaded during a suspension is announced after it.
    if (areJobsAllowed() && presetLoadPending.exchange (false))
        presetLoadListeners.call ([] (PresetLoadListener& l) { l.newPresetLoaded(); });

    reportRefusedAudioJobs();
    runQueuedJobs();
}

void Dispatcher::runQueuedJobs()
{
    if (! areJobsAllowed() || ! runAudioJobs() || ! queue->jobs.hasEverBeenQueued())
        return;

    Job job;

    // Runs until the queue is empty or a job aborts. The aborted job is not queued again; those
    // behind it wait for the next tick.
    while (queue->jobs.tryPop (job))
    {
        if (job.run() == Dispatchable::Status::aborted)
            break;
    }

    job = Job();
}

void Dispatcher::addPresetLoadListener (PresetLoadListener* l)
{
    presetLoadListeners.add (l);
}

void Dispatcher::removePresetLoadListener (PresetLoadListener* l)
{
    presetLoadListeners.remove (l);
}

} // namespace orva
