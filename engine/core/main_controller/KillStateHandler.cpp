/*
 * Suspends rendering so that work on the module tree can run while no voice sounds. A worker takes
 * a ticket; handleKillState, run at the start of a block, notices it, fades the voices and moves
 * the state from Running through FadingOut to Suspended, then back once no ticket is left.
 * killVoicesAndCall takes the ticket, waits, runs the function and returns the ticket, or queues
 * the function for its target thread. The ticket list is guarded by ticketLock, which
 * handleKillState only try-locks, while the state and counters are atomics. Refusals on the audio
 * thread are queued and logged later.
 */
#include "engine/core/main_controller/MainController.h"

#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/main_controller/SampleManager.h"

namespace orva {

using KSH = MainController::KillStateHandler;

namespace {
// The 32-bit count wraps after about 49 days, so times are compared by their difference and not by
// which is larger.
juce::uint32 now() noexcept
{
    return MainController::KillStateHandler::millisecondsOf (std::chrono::steady_clock::now());
}

/** Runs f(p) on the calling thread; an abort signal ends the call, it never leaves it. */
void callNow (Processor* p, const SafeFunctionCall::Function& f)
{
    // Other exceptions pass through to the caller. killVoicesAndCall reports an aborted function
    // as ran.
    try
    {
        f (p);
    }
    catch (const MainController::LockFreeDispatcher::AbortSignal&)
    {
    }
}
} // namespace

//==============================================================================
struct KSH::RefusalQueue
{
    struct Report
    {
        juce::WeakReference<Processor> processor;
        // Tells a report made without a processor from one whose processor was deleted before the
        // report was written; the weak reference is null in both cases.
        bool hadProcessor = false;
        Refusal reason = Refusal::treeChangeFromAudioThread;
    };

    static constexpr int capacity = 256;

    LockFreeQueue<Report, QueueProducers::manyInOrder> reports { (size_t) capacity };
    // A running total that is never reset; the message thread subtracts what it has already
    // written.
    std::atomic<int> numLost { 0 };
    int numLostWritten = 0; // message thread
};

// Reads both thread ids here, so the sample manager and the scripting service must exist before
// this handler is built.
KSH::KillStateHandler (MainController& mc) : controller (mc), refusals (std::make_unique<RefusalQueue>())
{
    pendingTickets.ensureStorageAllocated (4096);

    sampleLoadingThreadId = mc.getSampleManager().getGlobalSampleThreadPool().getThreadId();
    scriptingThreadId = mc.getScriptingService().getScriptingThreadId();
}

KSH::~KillStateHandler()
{
    numAudioThreads.store (0);
}

//==============================================================================
bool KSH::isAudioRunning() const noexcept
{
    // The test against FadingOut depends on the order of the state values. A fading engine still
    // counts as running, because its voices are being rendered.
    const int s = state.load();
    return audioStarted.load() && ! restoreInProgress.load() && s != ShutDown && s <= FadingOut;
}

bool KSH::isInitialised() const noexcept
{
    // Unlike isAudioRunning, this stays true while the engine is suspended, so a task that arrives
    // then still has to take a ticket.
    return audioStarted.load() && ! restoreInProgress.load() && state.load() != ShutDown;
}

bool KSH::isMessageThreadWhileInitialised() const noexcept
{
    return isInitialised() && getCurrentThread() == MessageThread;
}

bool KSH::isNotInitialisedOrNotMessageThread() const noexcept
{
    return ! isMessageThreadWhileInitialised();
}

//==============================================================================
bool KSH::handleKillState (juce::uint32 blockStartMs) noexcept
{
    const auto id = juce::Thread::getCurrentThreadId();

    // The registered ids first: asking the framework for the message thread takes a lock.
    if (! isAudioThread (id))
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        // Both the id and the manager must match, so a message manager created anew does not
        // inherit the cached answer.
        const bool knownMessageThread = mm != nullptr && id == knownMessageThreadId.load (std::memory_order_relaxed)
                                        && mm == knownMessageManager.load (std::memory_order_relaxed);

        // A block may be rendered on the message thread. That thread is remembered as such and not
        // registered as an audio thread, which would make its later requests be refused.
        if (! knownMessageThread && mm != nullptr && mm->isThisTheMessageThread())
        {
            knownMessageManager.store (mm, std::memory_order_relaxed);
            knownMessageThreadId.store (id, std::memory_order_relaxed);
        }
        else if (! knownMessageThread)
        {
            const int slot = numAudioThreads.load();

            if (slot < maxAudioThreads)
            {
                // The id is stored before the count is raised, so a reader that sees the new count
                // finds the id in its slot.
                audioThreadIds[slot].store (id);
                numAudioThreads.store (slot + 1);
            }
        }
    }

    lastBlockTime.store (blockStartMs, std::memory_order_relaxed);

    if (! audioStarted.load())
    {
        // Moves to Running only from NotStarted, and before audioStarted is set, so isInitialised
        // does not turn true while the state still reads NotStarted.
        int expected = NotStarted;
        state.compare_exchange_strong (expected, Running);
        audioStarted.store (true);
    }

    // Rendering with no ticket pending needs no lock.
    if (state.load() == Running && numPendingTickets.load() == 0)
        return true;

    // Holding the lock through the switch keeps tickets from being added or removed between a
    // check and the state change that follows it. The helpers called below try-lock again, which
    // succeeds on a thread that already holds this re-entrant lock.
    const juce::ScopedTryLock sl (ticketLock);
    auto* chain = controller.getMainSynthChain();

    switch (state.load())
    {
        case Running:
        {
            if (hasNoPendingTickets())
                return true;

            state.store (FadingOut);
            // Restarts the timeout for orphaned tickets, so the fade begins with the full period
            // ahead of it.
            lastActivityTime.store (now());

            if (chain != nullptr)
                chain->killAllVoices();

            // Voices that still sound need this block and later ones for their fade; with none
            // left the engine suspends at once and the block is not rendered.
            if (chain != nullptr && chain->needsRendering())
                return true;

            state.store (Suspended);
            return false;
        }

        case FadingOut:
        {
            dropOrphanedTicketsIfDue();

            // The state always passes through Suspended, even when the last ticket was returned
            // during the fade; the next block can then resume.
            if (voicesAreKilled())
            {
                state.store (Suspended);
                return false;
            }

            return true;
        }

        case Suspended:
        {
            dropOrphanedTicketsIfDue();

            if (hasNoPendingTickets())
            {
                // Voices are reset before Running is stored, so the first rendered block does not
                // continue what was left from before the suspension.
                if (chain != nullptr)
                    chain->resetAllVoices();

                state.store (Running);
                return true;
            }

            return false;
        }

        case ShutdownRequested:
        {
            // Stored first, so that if finishShutdown finds the audio lock busy, the next block
            // tries again in the ShuttingDown case.
            state.store (ShuttingDown);

            if (chain != nullptr)
                chain->killAllVoices();

            if (chain != nullptr && chain->needsRendering())
                return true;

            finishShutdown();
            return false;
        }

        case ShuttingDown:
        {
            if (voicesAreKilled())
                finishShutdown();
            else
                return true;

            return false;
        }

        // NotStarted and ShutDown end here, and the block is not rendered.
        default:
            return false;
    }
}

void KSH::finishShutdown() noexcept
{
    // The audio thread never waits: a busy audio lock finishes the shutdown on a later block.
    const juce::ScopedTryLock sl (controller.getLock());

    if (! sl.isLocked())
        return;

    if (auto* chain = controller.getMainSynthChain())
        chain->resetAllVoices();

    state.store (ShutDown);

    // Only a requested quit ends the application; a plug-in being deleted must not.
    if (quitRequested.exchange (false))
        quitPending.store (true);
}

void KSH::dropOrphanedTicketsIfDue() noexcept
{
    // Called with the ticket lock try-locked by handleKillState.
    const auto t = now();

    // While a worker is active the clock restarts on each call, so a long task does not lose its
    // ticket to the timeout.
    if (activeWorkers.load() > 0)
    {
        lastActivityTime.store (t);
        return;
    }

    if (t - lastActivityTime.load() < (juce::uint32) orphanedTicketTimeoutMs)
        return;

    const juce::ScopedTryLock sl (ticketLock);

    if (sl.isLocked() && ! pendingTickets.isEmpty())
    {
        // clearQuick keeps the array's storage, so no memory is freed on the audio thread.
        pendingTickets.clearQuick();
        numPendingTickets.store (0);
        ticketTimeoutOccurred.store (true);
    }
}

void KSH::touchActivity() noexcept
{
    lastActivityTime.store (now());
}

//==============================================================================
std::uint16_t KSH::requestNewTicket()
{
    // Numbers run from 1 to 65535 and then start at 1 again: after 65535 the cast gives 0, which
    // is replaced because 0 stands for no ticket in reinstateTicket.
    const juce::ScopedLock sl (ticketLock);

    auto ticket = (std::uint16_t) (lastTicket + 1);

    if (ticket == 0)
        ticket = 1;

    lastTicket = ticket;
    pendingTickets.add (ticket);
    // The atomic copy of the size lets handleKillState see a new ticket without taking the lock,
    // so it must be updated with every change of the list.
    numPendingTickets.store (pendingTickets.size());
    touchActivity();
    return ticket;
}

bool KSH::invalidateTicket (std::uint16_t ticket)
{
    const juce::ScopedLock sl (ticketLock);

    const int index = pendingTickets.indexOf (ticket);

    // The ticket may be gone already, dropped by the timeout or returned before.
    if (index < 0)
        return false;

    // Fills the gap with the last ticket, since order does not matter: removing 3 from 3, 4, 5
    // leaves 5, 4.
    pendingTickets.set (index, pendingTickets.getLast());
    pendingTickets.removeLast();
    numPendingTickets.store (pendingTickets.size());
    touchActivity();
    return true;
}

bool KSH::isTicketPending (std::uint16_t ticket) const
{
    const juce::ScopedLock sl (ticketLock);
    return pendingTickets.contains (ticket);
}

// Puts back a ticket that the timeout dropped while its owner still waits. One that is still
// pending is not added twice, so a single invalidateTicket removes it.
void KSH::reinstateTicket (std::uint16_t ticket)
{
    if (ticket == 0)
        return;

    const juce::ScopedLock sl (ticketLock);

    if (! pendingTickets.contains (ticket))
        pendingTickets.add (ticket);

    numPendingTickets.store (pendingTickets.size());

    touchActivity();
}

bool KSH::hasNoPendingTickets() const noexcept
{
    const juce::ScopedTryLock sl (ticketLock);

    // A busy lock means that another thread is working with the tickets, so the answer is the
    // cautious one: some may be pending.
    if (! sl.isLocked())
        return false;

    return pendingTickets.isEmpty();
}

int KSH::getNumPendingTickets() const
{
    const juce::ScopedLock sl (ticketLock);
    return pendingTickets.size();
}

bool KSH::voicesAreKilled() const noexcept
{
    auto* chain = controller.getMainSynthChain();
    return chain == nullptr || ! chain->needsRendering();
}

// Lets a caller end a suspension when no block arrives to do it. Returns true when the engine is
// not suspended or was resumed here, and false while a ticket is pending or a block is in
// progress.
bool KSH::resumeWhileNoBlockRenders()
{
    if (state.load() != Suspended)
        return true;

    const juce::ScopedLock sl (ticketLock);

    // The state is read again because it may have changed while this thread waited for the lock.
    if (state.load() != Suspended || ! pendingTickets.isEmpty() || blocksInProgress.load() > 0)
        return false;

    if (auto* chain = controller.getMainSynthChain())
        chain->resetAllVoices();

    state.store (Running);
    return true;
}

//==============================================================================
bool KSH::isAudioStalled() const noexcept
{
    // The last block's time may be a little ahead of this reading (stored
    // meanwhile, or timed by the audio thread's cycle clock): a block that
    // just came, not one that came 49 days ago.
    const auto last = lastBlockTime.load();
    // With now at 1000 and the last block at 1003, the signed difference is -3 and the audio is
    // not stalled; unsigned, it would be over four billion.
    return (std::int32_t) (now() - last) >= audioStallTimeoutMs;
}

bool KSH::suspendStoppedAudio()
{
    int s = state.load();

    // A failed exchange reloads s, so the loop ends if another thread has moved to a different
    // state, such as a requested shutdown, and that state is not overwritten.
    while (s == Running || s == FadingOut)
        if (state.compare_exchange_weak (s, Suspended))
            break;

    // A block that read the old state may still render: let it finish.
    while (blocksInProgress.load() > 0)
        juce::Thread::sleep (1);

    return ! isAudioRunning();
}

bool KSH::waitForKilledVoices()
{
    // Only the two worker threads may wait here; on any other thread the answer is false at once.
    const auto kind = getCurrentThread();

    if (kind != SampleLoadingThread && kind != ScriptingThread)
        return false;

    if (state.load() == Suspended)
        return true;

    auto* thread = juce::Thread::getCurrentThread();

    // Waits at most 50 steps of 20 ms, about one second, before it reports back; waitForSuspension
    // calls it again until its own limit is reached.
    for (int step = 0; step < 50 && isAudioRunning(); ++step)
    {
        if (thread != nullptr && thread->threadShouldExit())
            return false;

        if (isAudioStalled())
            return suspendStoppedAudio();

        juce::Thread::sleep (20);
        touchActivity();
    }

    return ! isAudioRunning();
}

bool KSH::waitForSuspension (std::uint16_t ticket)
{
    const ScopedWorker worker (*this);
    const auto start = now();

    for (;;)
    {
        // Repeated in each round, because the ticket may have been dropped since the last one, and
        // without it the audio thread would resume rendering.
        if (isInitialised())
            reinstateTicket (ticket);

        if (waitForKilledVoices())
            return true;

        // The audio may have stopped between the wait's last check and this one, which counts as
        // success too.
        if (! isAudioRunning())
            return true;

        // Other threads would get false from the wait without any sleep, so looping would only
        // spin.
        if (getCurrentThread() != SampleLoadingThread && getCurrentThread() != ScriptingThread)
            return false;

        if (auto* thread = juce::Thread::getCurrentThread(); thread != nullptr && thread->threadShouldExit())
            return false;

        if (now() - start >= (juce::uint32) maxSuspensionWaitMs)
            return false;
    }
}

// Runs f at once if the engine is not initialised, refuses on the audio thread, and otherwise runs
// it on the target thread or queues it there. A queued call returns before f has run, so f must
// not refer to the caller's locals. whenDropped is used only on the way to the scripting thread.
KSH::CallResult KSH::killVoicesAndCall (Processor* p, const SafeFunctionCall::Function& f, TargetThread target,
                                        const SafeFunctionCall::Function& whenDropped)
{
    if (! isInitialised())
    {
        callNow (p, f);
        return CallResult::ran;
    }

    const auto current = getCurrentThread();

    // Queuing copies the function and takes locks: never on an audio thread.
    if (current == AudioThread)
    {
        reportRefusal (p, Refusal::treeChangeFromAudioThread);
        return CallResult::refused;
    }

    const bool onTarget = current == target;

    if (onTarget && (target == SampleLoadingThread || target == ScriptingThread))
    {
        // Always under a ticket: a suspension held by someone else could end while f runs.
        const ScopedWorker worker (*this);
        const auto ticket = requestNewTicket();
        const bool suspended = waitForSuspension (ticket);

        if (suspended)
            callNow (p, f);

        // Returned after a timeout as well; a ticket left pending would keep the engine suspended.
        invalidateTicket (ticket);

        if (! suspended)
        {
            reportRefusal (p, Refusal::suspensionTimedOut);
            return CallResult::refused;
        }

        return CallResult::ran;
    }

    // Reached for targets other than the two worker threads: the call runs directly while no audio
    // runs, and is refused below while it does.
    if (onTarget && ! isAudioRunning())
    {
        callNow (p, f);
        return CallResult::ran;
    }

    switch (target)
    {
        case SampleLoadingThread:
            controller.getSampleManager().addPreloadFunction (p, f);
            return CallResult::queued;

        case ScriptingThread:
            // The scripting thread reports its own refusals.
            return controller.getScriptingService().addCompilation (p, f, whenDropped);

        default:
            reportRefusal (p, Refusal::noThreadForTarget);
            return CallResult::refused;
    }
}

//==============================================================================
void KSH::reportRefusal (Processor* p, Refusal reason) noexcept
{
    numRefusals.fetch_add (1);

    // Building the text and logging it can allocate and wait, so the audio thread only pushes a
    // small report. When the queue is full, the loss is counted instead.
    if (isCurrentThreadAudio())
    {
        // The processor's weak-reference anchor exists from its construction
        // on, so making the reference only counts.
        if (! refusals->reports.tryPush (RefusalQueue::Report { juce::WeakReference<Processor> (p), p != nullptr, reason }))
            refusals->numLost.fetch_add (1);

        return;
    }

    writeRefusal (describeRefusal (p, reason));
}

void KSH::writePendingRefusals()
{
    refusals->reports.callForEveryElementInQueue ([this] (RefusalQueue::Report& r)
    {
        auto* p = r.processor.get();

        if (p == nullptr && r.hadProcessor)
            writeRefusal ("(a module removed since) " + describeRefusal (nullptr, r.reason));
        else
            writeRefusal (describeRefusal (p, r.reason));

        // Empties the queued element, so it does not hold on to the processor's weak reference
        // after the report is written.
        r = RefusalQueue::Report();
        return MultithreadedQueueHelpers::OK;
    });

    const int lost = refusals->numLost.load();

    if (lost != refusals->numLostWritten)
    {
        // With 10 lost in total and 7 already written, this reports 3 more.
        writeRefusal (juce::String (lost - refusals->numLostWritten)
                      + " more requests were refused on the audio thread: too many at once to name each");
        refusals->numLostWritten = lost;
    }
}

juce::String KSH::describeRefusal (const Processor* p, Refusal reason)
{
    const auto prefix = p != nullptr ? p->getId() + ": " : juce::String();

    switch (reason)
    {
        case Refusal::treeChangeFromAudioThread:
            return prefix + "a change of the module tree was refused: it was requested on the audio thread";
        case Refusal::scriptTaskFromAudioThread:
            return prefix + "a script task was refused: the audio thread never runs or queues script work";
        case Refusal::scriptQueueFull:
            return prefix + "a script task was refused: the scripting thread's queue is full";
        case Refusal::noThreadForTarget:
            return prefix + "a task was refused: no thread runs work of this kind";
        case Refusal::suspensionTimedOut:
            return prefix + "suspension timed out: a change of the module tree was dropped";
    }

    return prefix + "a request was refused";
}

void KSH::writeRefusal (const juce::String& text)
{
    juce::Logger::writeToLog (text);
    controller.getDebugLogger().logMessage (text);
}

void KSH::requestQuit()
{
    if (isInitialised())
    {
        // Set before the state, so the audio thread finds the request when it finishes the
        // shutdown.
        quitRequested.store (true);
        state.store (ShutdownRequested);
    }
    else
    {
        // Without an initialised engine no block would carry out the fade, so the application is
        // asked to quit directly.
        juce::JUCEApplicationBase::quit();
    }
}

} // namespace orva
