#include "engine/core/main_controller/SampleManager.h"

#include "engine/core/threads/LockFreeQueue.h"
#include "engine/core/threads/ThreadStop.h"

#include "engine/core/processors/Processor.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/processors/NonRealtimeProcessor.h"

namespace orva {

using SM = MainController::SampleManager;

struct SM::Queue
{
    LockFreeQueue<QueuedCall> calls { 8192 };
};

/** Tells the preload listeners about the start and end of preloading, at most once per tick. */
struct SM::PreloadListenerUpdater : public juce::Timer
{
    explicit PreloadListenerUpdater (SampleManager& sm) : manager (sm) { startTimer (30); }
    ~PreloadListenerUpdater() override { stopTimer(); }

    void timerCallback() override
    {
        bool expected = true;

        if (! dirty.compare_exchange_strong (expected, false))
            return;

        const bool isPreloading = manager.isPreloading();
        manager.preloadListeners.callWithoutLock ([isPreloading] (PreloadListener& l) { l.preloadStateChanged (isPreloading); }, AddedDuringWalk::skipped);
    }

    SampleManager& manager;
    std::atomic<bool> dirty { false };
};

/** Runs the queued preload functions on the loading thread, each while the audio is suspended. */
class SM::PreloadJob : public SampleThreadPool::Job
{
public:
    explicit PreloadJob (SampleManager& sm) : Job ("Internal Preloading"), manager (sm) {}

    juce::String describeWork() const override
    {
        const juce::SpinLock::ScopedLockType sl (workLock);
        return getName() + (work.isEmpty() ? juce::String() : ": a function for " + work);
    }

    JobStatus runJob() override
    {
        auto& q = *manager.queue;

        if (! q.calls.hasEverBeenQueued())
            return Finished;

        auto& ksh = manager.mc->getKillStateHandler();
        QueuedCall current;
        bool abortedWithWorkLeft = false;

        while (! shouldExit())
        {
            // Taking the next item returns the ticket of the previous one.
            if (! q.calls.tryPop (current))
                break;

            auto* p = current.job.getProcessor();
            auto status = SafeFunctionCall::Status::cancelled;
            setWork (p);

            {
                // Marked for the whole call: a long load must not lose its ticket.
                MainController::KillStateHandler::ScopedWorker worker (ksh);

                current.ticket.takeIfNone();
                manager.setPreloadMessage ("Kill voices...");
                const bool suspended = ksh.waitForSuspension (current.ticket.getTicket());
                manager.setPreloadMessage ("");

                if (suspended)
                    status = current.job.call();
                else
                    juce::Logger::writeToLog ("Suspension timed out: a queued loading function was dropped");

                // The engine was closed while the function ran: nothing of it may be touched.
                if (auto* pool = dynamic_cast<SampleThreadPool*> (getCurrentThread()); pool != nullptr && pool->isAbandoned())
                {
                    worker.dismiss();
                    current.ticket.forget();
                    return Finished;
                }
            }

            setWork (nullptr);

            manager.removePendingProcessor (p);

            if (status == SafeFunctionCall::Status::aborted)
            {
                // The rest waits for the next run instead of holding its tickets until the next request.
                abortedWithWorkLeft = ! q.calls.isEmpty();
                break;
            }
        }

        current = QueuedCall();

        if (shouldExit())
            return Finished;

        // After an abort the rest waits for the next run instead of holding its tickets.
        if (abortedWithWorkLeft)
            return RunAgain;

        // A function queued while this run was ending finds the job still scheduled: look again.
        manager.jobScheduled.store (false);

        if (! q.calls.isEmpty() && ! manager.jobScheduled.exchange (true))
            return RunAgain;

        // Whoever sees the preloading end must also see the first preload done.
        manager.preloadProgress.store (0.0);
        manager.firstPreloadDone.store (true);
        manager.preloading.store (false);
        manager.listenerUpdater->dirty.store (true);
        return Finished;
    }

private:
    void setWork (Processor* p)
    {
        auto text = p != nullptr ? p->getId() : juce::String();
        const juce::SpinLock::ScopedLockType sl (workLock);
        work.swapWith (text);
    }

    SampleManager& manager;
    juce::SpinLock workLock;
    juce::String work; // the id of the processor whose function runs
};

//==============================================================================
SM::PreloadListener::~PreloadListener()
{
    if (manager != nullptr)
        manager->removePreloadListener (this);

    masterReference.clear();
}

//==============================================================================
SM::SampleManager (MainController* mainController)
    : mc (mainController),
      listenerUpdater (std::make_unique<PreloadListenerUpdater> (*this)),
      threadPool (std::make_unique<SampleThreadPool>()),
      preloadJob (std::make_unique<PreloadJob> (*this)),
      queue (std::make_unique<Queue>())
{
}

SM::~SampleManager()
{
    // A listener that outlives the engine must not unregister from it later.
    preloadListeners.call ([] (PreloadListener& l) { l.manager = nullptr; });
    preloadListeners.clear();

    preloadJob->signalJobShouldExit();

    // A thread that did not stop in time keeps the pool and the job it may still be in.
    if (! threadPool->stop())
    {
        ThreadStop::keepForever (std::move (threadPool));
        ThreadStop::keepForever (std::move (preloadJob));
    }

    queue->calls.clear ([] (QueuedCall& item) { item = QueuedCall(); });

    threadPool = nullptr;
}

void SM::addPreloadFunction (Processor* p, const SafeFunctionCall::Function& f)
{
    queue->calls.push (QueuedCall (mc, SafeFunctionCall (p, f)));

    {
        const juce::ScopedLock sl (pendingLock);
        pendingProcessors.add (p);
    }

    triggerPreloading();
}

void SM::triggerPreloading()
{
    if (! preloading.exchange (true))
        listenerUpdater->dirty.store (true);

    if (! jobScheduled.exchange (true))
    {
        threadPool->clearPendingTasks();
        preloadJob->resetJobState();
        threadPool->addJob (preloadJob.get());
    }
}

bool SM::isProcessorPending (Processor* p) const
{
    const juce::ScopedLock sl (pendingLock);

    for (auto& ref : pendingProcessors)
        if (ref.get() == p && p != nullptr)
            return true;

    return false;
}

void SM::removePendingProcessor (Processor* p)
{
    const juce::ScopedLock sl (pendingLock);

    // An entry whose processor is gone reads as nullptr and is removed the same way.
    for (int i = 0; i < pendingProcessors.size(); ++i)
    {
        if (pendingProcessors.getReference (i).get() == p)
        {
            pendingProcessors.remove (i);
            return;
        }
    }
}

void SM::setDiskMode (int mode)
{
    const bool hdd = mode == 1;

    if (hdd == specialDiskMode.load())
        return;

    mc->allNotesOff();
    specialDiskMode.store (hdd);

    auto* chain = mc->getMainSynthChain();

    if (chain == nullptr)
        return;

    Processor::Iterator<DeferredRefreshTarget> it (chain);

    while (auto* t = it.getNextProcessor())
        t->setPreloadScaleFactor (hdd ? 2 : 1);
}

void SM::processPendingSamplers()
{
    if (! deferSamplerRefresh.exchange (false))
        return;

    auto* chain = mc->getMainSynthChain();

    if (chain == nullptr)
        return;

    Processor::Iterator<DeferredRefreshTarget> it (chain);

    while (auto* t = it.getNextProcessor())
        if (t->isRefreshPending())
            t->runPendingRefresh();
}

namespace {

// Walks the tree in place: the audio thread may not build an iterator's snapshot.
void tellNonRealtimeProcessors (Processor* p, bool isNonRealtime) noexcept
{
    if (auto* n = dynamic_cast<NonRealtimeProcessor*> (p))
        n->nonRealtimeModeChanged (isNonRealtime);

    for (int i = 0; i < p->getNumChildProcessors(); ++i)
        if (auto* c = p->getChildProcessor (i))
            tellNonRealtimeProcessors (c, isNonRealtime);
}

} // namespace

void SM::applyNonRealtimeState() noexcept
{
    const bool requested = nonRealtimeRequested.load();

    if (requested == nonRealtimeApplied)
        return;

    if (auto* chain = mc->getMainSynthChain())
    {
        LockHelpers::SafeLock iteratorLock (mc, LockHelpers::IteratorLock, ! mc->isUncheckedThreadingEnabled());
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock);
        tellNonRealtimeProcessors (chain, requested);
    }

    nonRealtimeApplied = requested;
}

void SM::addPreloadListener (PreloadListener* l)
{
    preloadListeners.add (l);
}

void SM::removePreloadListener (PreloadListener* l)
{
    preloadListeners.remove (l);
}

void SM::cancelAllJobs()
{
    preloadJob->signalJobShouldExit();

    // Bounded: a job that blocks is named in the log and left to end on its own.
    threadPool->stop();
}

juce::String SM::getPreloadMessage() const
{
    const juce::ScopedLock sl (messageLock);
    return preloadMessage;
}

void SM::setPreloadMessage (const juce::String& message)
{
    const juce::ScopedLock sl (messageLock);
    preloadMessage = message;
}

} // namespace orva
