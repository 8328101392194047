/*
 * Checks how the audio is suspended while other threads change the module tree, and how it comes
 * back. A request fades the voices out, silent blocks follow while the work runs on its target
 * thread, and the audio resumes with reset voices once no ticket is pending. Tests that need exact
 * block counts call processBlock() by hand; others let an AudioDriver deliver blocks and poll its
 * atomic counters with a time limit. The fault tests withhold silence, blocks or tickets, and the
 * later ones cover the sample manager's queue, the scripting thread's queue and refused requests.
 * Functions capture the test's locals by reference, so the tests wait for queued work before they
 * read its results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/core/effects/EffectProcessor.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/main_controller/SuspendHelpers.h"
#include "tests/CapturingDebugLog.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/BusyScriptingThread.h"
#include "engine/core/main_controller/MainController.h"

using namespace orva;
using orva::test::AudioDriver;
using orva::test::TestController;
using KSH = MainController::KillStateHandler;
using Status = SafeFunctionCall::Status;
using CallResult = KSH::CallResult;

namespace {

/** A prepared controller whose chain plays a drone that fades for a few blocks. */
std::unique_ptr<TestController> makeDroning (int fadeBlocks = 5)
{
    auto tc = std::make_unique<TestController>();
    tc->prepareToPlay (44100.0, 256);
    tc->getChain().droneEnabled = true;
    // The number of blocks that the voices go on sounding after they are killed; a huge value
    // makes a chain that never gets silent within a test.
    tc->getChain().fadeBlocks = fadeBlocks;
    return tc;
}

/** Starts the driver and waits until audible blocks come out. */
void startAudio (AudioDriver& driver)
{
    driver.start();
    // Suspension takes another path before the first block, so tests of running audio must not
    // begin until blocks are known to come. An ASSERT can stand here because the function returns
    // void.
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return driver.numLoudBlocks.load() > 3; }));
}

/** A job that runs a function on the sample-loading thread. */
struct FunctionJob : SampleThreadPool::Job
{
    explicit FunctionJob (std::function<void()> f) : Job ("Test"), function (std::move (f)) {}

    JobStatus runJob() override
    {
        function();
        // Set after the function has returned, so a test that sees it true can read whatever the
        // function wrote.
        done = true;
        return Finished;
    }

    std::function<void()> function;
    std::atomic<bool> done { false };
};

/** A master effect that does nothing but keep its soft-bypass state. */
class IdleMasterEffect : public MasterEffectProcessor
{
public:
    IdleMasterEffect (MainController* mc, const juce::String& id) : MasterEffectProcessor (mc, id)
    {
        finaliseModulationChains();
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "IdleMaster"; }
    juce::String getDescription() const override { return "idle"; }
    float readAttribute (int) const override { return 0.0f; }
    void applyAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    bool hasTail() const override { return false; }
    void applyEffect (juce::AudioSampleBuffer&, int, int) noexcept override {}
};

// Counts from block number from on, reading at most the first 8 events of a block: with numEvents
// at 10, events 0 to 7 are looked at.
int countAllNotesOff (const std::vector<orva::test::RecordingChain::Block>& blocks, size_t from)
{
    int n = 0;

    for (size_t i = from; i < blocks.size(); ++i)
        for (int e = 0; e < juce::jmin (8, blocks[i].numEvents); ++e)
            n += blocks[i].events[e].isAllNotesOff() ? 1 : 0;

    return n;
}

} // namespace

//==============================================================================
TEST (KillStateHandler, BeforeTheFirstBlockTheFunctionRunsAtOnceOnTheCallingThread)
{
    // Prepared but never rendered, so there are no voices to fade and no audio thread to wait for.
    // The request then ignores its target thread and has finished when the call returns.
    TestController tc;
    tc.prepareToPlay (44100.0, 256);

    for (auto target : { KSH::MessageThread, KSH::SampleLoadingThread, KSH::ScriptingThread, KSH::UnknownThread })
    {
        // Needs no atomic, because the function is expected to run on this very thread, inside the
        // call.
        std::thread::id ranOn;
        const auto result = tc.getKillStateHandler().killVoicesAndCall (&tc.getChain(), [&] (Processor*)
        {
            ranOn = std::this_thread::get_id();
            return Status::OK;
        }, target);

        EXPECT_EQ (result, CallResult::ran) << target;
        EXPECT_EQ (ranOn, std::this_thread::get_id()) << target;
    }
}

TEST (KillStateHandler, DeferredWorkRunsOnItsThreadWhileEveryBlockIsSilentThenAudioResumes)
{
    // Target 1 goes through the sample manager, target 3 through the scripting thread pool.
    for (auto target : { KSH::SampleLoadingThread, KSH::ScriptingThread })
    {
        auto tc = makeDroning (5);
        // Declared after the controller and so destroyed before it, which matters as the driver
        // works on a reference to it.
        AudioDriver driver (*tc);
        startAudio (driver);
        auto& ksh = tc->getKillStateHandler();

        // The value -1 stands for "not run yet", so a function that never ran can't be mistaken
        // for one that saw a valid state.
        std::atomic<int> ranOnKind { -1 }, stateDuringCall { -1 };
        std::atomic<bool> done { false };
        const int killsBefore = tc->getChain().numKills.load();
        const int resetsBefore = tc->getChain().numResets.load();

        const auto result = ksh.killVoicesAndCall (&tc->getChain(), [&] (Processor*)
        {
            // From here the driver sorts the blocks it gets into silent and loud ones; the
            // function must see no loud one until it switches this off.
            driver.watch = true;
            ranOnKind = ksh.getCurrentThread();
            stateDuringCall = ksh.getState();

            // The tree change lasts until a few blocks came, however slowly they come.
            const auto end = juce::Time::getMillisecondCounter() + 20000;

            // Leaves after the fourth watched block or after 20 seconds. Loud blocks count too, so
            // a failing suspension ends the loop and shows up in the checks below instead of using
            // up the time.
            while (driver.silentWhileWatched.load() + driver.loudWhileWatched.load() <= 3
                   && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (1);

            // Must come before the function returns, since the audio may then resume and a loud
            // block would be counted against it. done follows last, as it lets the test go on to
            // the checks.
            driver.watch = false;
            done = true;
            return Status::OK;
        }, target);

        // The call returns before the function has run, so its effects can be read only after the
        // wait for done.
        EXPECT_EQ (result, CallResult::queued) << "deferred from the message thread";
        ASSERT_TRUE (AudioDriver::waitFor ([&] { return done.load(); }));

        EXPECT_EQ (ranOnKind.load(), (int) target);
        EXPECT_EQ (stateDuringCall.load(), (int) KSH::Suspended);
        EXPECT_GT (driver.silentWhileWatched.load(), 3) << "blocks kept coming while the function ran";
        EXPECT_EQ (driver.loudWhileWatched.load(), 0) << "no rendered block while the tree changes";
        EXPECT_GT (tc->getChain().numKills.load(), killsBefore);

        // The voices are reset on the way back to sound, so the counter is read only after a loud
        // block has been seen.
        ASSERT_TRUE (AudioDriver::waitFor ([&] { return driver.lastBlockLoud.load(); }));
        EXPECT_GT (tc->getChain().numResets.load(), resetsBefore) << "voices are reset on resumption";
        EXPECT_EQ (ksh.getState(), KSH::Running);
        EXPECT_EQ (ksh.getNumPendingTickets(), 0);
        driver.stop();
    }
}

TEST (KillStateHandler, TheFadeOutIsRenderedBeforeTheSilence)
{
    auto tc = makeDroning (20);
    AudioDriver driver (*tc);
    startAudio (driver);
    auto& ksh = tc->getKillStateHandler();

    // Read before the ticket is requested. Blocks that slip in between are counted as well, which
    // is why the check asks for at least 20 and not exactly 20.
    const int loudBefore = driver.numLoudBlocks.load();
    // A pending ticket is enough to suspend the audio; no function has to be queued with it.
    const auto ticket = ksh.requestNewTicket();

    ASSERT_TRUE (AudioDriver::waitFor ([&] { return ksh.getState() == KSH::Suspended; }));
    EXPECT_GE (driver.numLoudBlocks.load() - loudBefore, 20) << "the voices fade out audibly";

    // A few blocks more, so that the last one was begun after the state had changed and isn't the
    // tail of the fade.
    driver.waitForBlocks (3);
    EXPECT_FALSE (driver.lastBlockLoud.load());

    ksh.invalidateTicket (ticket);
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return driver.lastBlockLoud.load(); }));
}

TEST (KillStateHandler, TicketsWrapAndTheAudioWaitsForAll)
{
    // Nothing renders here, so this tests the numbering and the list of tickets alone, without any
    // state change.
    TestController tc;
    auto& ksh = tc.getKillStateHandler();

    // 65,535 is issued, then the numbering starts again at 1; 0 is never issued.
    std::uint16_t last = 0;

    for (int i = 0; i < 65535; ++i)
    {
        // Each ticket is returned before the next is requested. Numbers must still go on counting
        // up and not be reused at once, or last wouldn't reach 65,535.
        last = ksh.requestNewTicket();
        ASSERT_NE (last, 0);
        ASSERT_TRUE (ksh.invalidateTicket (last));
    }

    EXPECT_EQ (last, 65535);
    EXPECT_EQ (ksh.requestNewTicket(), 1);
    // This number was issued and returned in the loop above, so a ticket that has been returned
    // counts as unknown. A second return fails and leaves the pending ones alone.
    EXPECT_FALSE (ksh.invalidateTicket (4711)) << "an unknown ticket";
    EXPECT_TRUE (ksh.invalidateTicket (1));

    // More tickets than the list's first storage are all kept.
    std::vector<std::uint16_t> many;

    // None is returned until all 5,000 are out, so the list has to grow, and each number must then
    // be found in it.
    for (int i = 0; i < 5000; ++i)
        many.push_back (ksh.requestNewTicket());

    EXPECT_EQ (ksh.getNumPendingTickets(), 5000);

    for (auto t : many)
        EXPECT_TRUE (ksh.invalidateTicket (t));

    EXPECT_TRUE (ksh.hasNoPendingTickets());
}

TEST (KillStateHandler, TwoTicketsKeepTheAudioSuspendedUntilBothAreReturned)
{
    auto tc = makeDroning (2);
    AudioDriver driver (*tc);
    startAudio (driver);
    auto& ksh = tc->getKillStateHandler();

    const auto first = ksh.requestNewTicket();
    const auto second = ksh.requestNewTicket();
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return ksh.getState() == KSH::Suspended; }));

    // Read while suspended, so that the reset of the coming resumption is the only one in the
    // difference.
    const int resetsBefore = tc->getChain().numResets.load();
    ksh.invalidateTicket (first);
    // Ten blocks give the audio the chance to resume too early on the first return; state, sound
    // and reset count must all stay as they were.
    driver.waitForBlocks (10);
    EXPECT_EQ (ksh.getState(), KSH::Suspended);
    EXPECT_FALSE (driver.lastBlockLoud.load());
    EXPECT_EQ (tc->getChain().numResets.load(), resetsBefore);

    ksh.invalidateTicket (second);
    // Waits for the state and the sound together, as the state alone doesn't show that a rendered
    // block has come out.
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return ksh.getState() == KSH::Running && driver.lastBlockLoud.load(); }));
    // Exactly one reset, which shows that returning the first ticket started no resumption of its
    // own.
    EXPECT_EQ (tc->getChain().numResets.load(), resetsBefore + 1);
}

TEST (KillStateHandler, ThreadKinds)
{
    TestController tc;
    auto& ksh = tc.getKillStateHandler();
    EXPECT_EQ (ksh.getCurrentThread(), KSH::MessageThread);

    std::atomic<int> other { -1 };
    std::thread ([&] { other = ksh.getCurrentThread(); }).join();
    EXPECT_EQ (other.load(), (int) KSH::UnknownThread);

    // Every thread that renders is an audio thread.
    tc.prepareToPlay (44100.0, 256);
    // The thread is asked after it has rendered a block, since it is the rendering that makes it
    // an audio thread.
    std::atomic<int> renderer { -1 };
    std::thread ([&]
    {
        juce::AudioSampleBuffer b (2, 256);
        juce::MidiBuffer m;
        tc.processBlock (b, m);
        renderer = ksh.getCurrentThread();
    }).join();
    EXPECT_EQ (renderer.load(), (int) KSH::AudioThread);

    // Rendering from the message thread (offline, tests) leaves it the message thread, block after block.
    for (int i = 0; i < 3; ++i)
    {
        juce::AudioSampleBuffer b (2, 256);
        juce::MidiBuffer m;
        tc.processBlock (b, m);
        EXPECT_EQ (ksh.getCurrentThread(), KSH::MessageThread) << i;
    }

    // Writes to the same variable as the plain thread above. The wait for done makes sure that the
    // loading thread's answer has replaced the earlier one.
    FunctionJob job ([&] { other = ksh.getCurrentThread(); });
    tc.getSampleManager().getGlobalSampleThreadPool().addJob (&job);
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return job.done.load(); }));
    EXPECT_EQ (other.load(), (int) KSH::SampleLoadingThread);
}

// Blocks are rendered by hand, which makes the length of the fade exact: of ten blocks after the
// request, four are loud and six silent, and the state then is ShutDown.
TEST (KillStateHandler, RequestedQuitFadesOutAndOnlyThenQuits)
{
    auto tc = makeDroning (4);
    auto& ksh = tc->getKillStateHandler();
    juce::AudioSampleBuffer buffer (2, 256);
    juce::MidiBuffer midi;

    // Starts the audio. Without a block before the request there would be no sounding voices to
    // fade out.
    tc->processBlock (buffer, midi);
    ksh.requestQuit();
    EXPECT_EQ (ksh.getState(), KSH::ShutdownRequested);

    int loud = 0;

    for (int i = 0; i < 10; ++i)
    {
        // Cleared before each block, so that samples left from the previous one can't be counted
        // as sound.
        buffer.clear();
        tc->processBlock (buffer, midi);
        loud += buffer.getMagnitude (0, 256) > 0.0f ? 1 : 0;
    }

    EXPECT_EQ (loud, 4) << "the fade-out is rendered, then nothing";
    EXPECT_EQ (ksh.getState(), KSH::ShutDown);

    // Consumed here, so the dispatcher does not end the test run.
    EXPECT_TRUE (ksh.checkAndResetQuitPending());
}

TEST (KillStateHandler, ShutdownOfTheObjectFadesOutWithoutQuittingTheApplication)
{
    auto tc = makeDroning (2);
    auto& ksh = tc->getKillStateHandler();
    juce::AudioSampleBuffer buffer (2, 256);
    juce::MidiBuffer midi;

    tc->processBlock (buffer, midi);
    // Set directly instead of through requestQuit(): the fade and the final state are the same,
    // but no quit of the application may be pending afterwards.
    ksh.setState (KSH::ShuttingDown);

    // Five blocks cover the two of the fade and leave some for the change to ShutDown.
    for (int i = 0; i < 5; ++i)
        tc->processBlock (buffer, midi);

    EXPECT_EQ (ksh.getState(), KSH::ShutDown);
    EXPECT_FALSE (ksh.checkAndResetQuitPending()) << "a plug-in being deleted must not end the host";
}

TEST (KillStateHandler, KillAndCallOnLoadingThreadRefreshesEveryBypassAndSendsOneAllNotesOff)
{
    // The two rounds take different paths: without audio the work is done at once, with audio it
    // is deferred to the loading thread. Both must leave the same bypass states and a single
    // all-notes-off.
    for (const bool audioRuns : { false, true })
    {
        auto tc = makeDroning (3);
        auto& root = tc->getChain();

        // The bypass flags say one thing, the render state another.
        auto* bypassed = new orva::test::ConstantSynth (tc.get(), "Bypassed", 4);
        auto* playing = new orva::test::ConstantSynth (tc.get(), "Playing", 4);
        root.getHandler()->add (bypassed, nullptr);
        root.getHandler()->add (playing, nullptr);

        auto* outFx = new IdleMasterEffect (tc.get(), "OutFx");
        auto* inFx = new IdleMasterEffect (tc.get(), "InFx");
        bypassed->getEffectChain()->getHandler()->add (outFx, nullptr);
        playing->getEffectChain()->getHandler()->add (inFx, nullptr);

        // The call names the base class, which bypasses any override: only the flag changes, while
        // the render state stays as it was. The same is done for the effect below.
        bypassed->Processor::setBypassed (true);
        outFx->Processor::setBypassed (true);
        // The opposite mismatch: the synth isn't flagged as bypassed but skips rendering, and its
        // effect is soft-bypassed although its flag says active.
        playing->setSkipRendering (true);
        inFx->setSoftBypass (true, false);

        // Makes sure that the mismatch really exists; otherwise the checks after the refresh could
        // pass without any refresh.
        ASSERT_FALSE (bypassed->isSkippingRendering());
        ASSERT_EQ (outFx->getSoftBypassState(), MasterEffectProcessor::Active);

        AudioDriver driver (*tc);

        if (audioRuns)
            startAudio (driver);

        tc->killAndCallOnLoadingThread();

        // Deferred while audio runs: done once the loading thread has nothing left.
        ASSERT_TRUE (AudioDriver::waitFor ([&] { return ! tc->getSampleManager().isPreloading(); }));
        EXPECT_TRUE (bypassed->isSkippingRendering()) << "audio runs: " << audioRuns;
        EXPECT_FALSE (playing->isSkippingRendering()) << "audio runs: " << audioRuns;

        EXPECT_EQ (outFx->getSoftBypassState(), MasterEffectProcessor::Bypassed) << "a bypassed effect goes out at once";
        // Asks only that the effect has left the Bypassed state, not which of the other states it
        // is in.
        EXPECT_NE (inFx->getSoftBypassState(), MasterEffectProcessor::Bypassed) << "an active one comes back";

        if (audioRuns)
        {
            // A loud block followed by five more gives a second all-notes-off the time to appear.
            // The driver is then stopped, because the list of blocks is read below and rendering
            // writes to it.
            ASSERT_TRUE (AudioDriver::waitFor ([&] { return driver.lastBlockLoud.load(); }));
            driver.waitForBlocks (5);
            driver.stop();
        }
        else
        {
            // With no driver the events appear only when blocks are rendered here; the second
            // block would show a repeated all-notes-off.
            juce::AudioSampleBuffer buffer (2, 256);
            juce::MidiBuffer midi;
            tc->processBlock (buffer, midi);
            tc->processBlock (buffer, midi);
        }

        EXPECT_EQ (countAllNotesOff (root.blocks, 0), 1) << "audio runs: " << audioRuns;
    }
}

//==============================================================================
// Faults of the suspension path

TEST (KillStateHandlerFaults, AFailedWaitDropsTheFunctionAndReportsIt)
{
    // The voices never stop sounding, so the audio never reaches silence.
    auto tc = makeDroning (1 << 30);
    AudioDriver driver (*tc);
    startAudio (driver);
    auto& ksh = tc->getKillStateHandler();
    test::LogText log;

    // Stays false if the function is dropped, so the test can tell a refusal from a function that
    // ran and then reported a failure.
    std::atomic<bool> called { false };
    std::atomic<int> result { -1 };

    // The request is made on its own target thread, so it waits there for the silence and can give
    // the final answer: refused, once the wait has run out.
    FunctionJob job ([&]
    {
        result = ksh.killVoicesAndCall (&tc->getChain(), [&] (Processor*)
        {
            called = true;
            return Status::OK;
        }, KSH::SampleLoadingThread) == CallResult::refused ? 1 : 0;
    });

    tc->getSampleManager().getGlobalSampleThreadPool().addJob (&job);
    // The limit has to exceed the handler's own longest wait, with 5 seconds to spare, or the test
    // would give up before the handler does.
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return job.done.load(); }, KSH::maxSuspensionWaitMs + 5000));

    EXPECT_EQ (result.load(), 1) << "a dropped function is reported as refused";
    EXPECT_FALSE (called.load()) << "never run while the audio renders";
    EXPECT_TRUE (log.get().contains ("dropped"));
    // The request's ticket is returned although its function never ran; a ticket left behind would
    // silence the audio after all.
    EXPECT_EQ (ksh.getNumPendingTickets(), 0);
    EXPECT_TRUE (driver.lastBlockLoud.load());
}

TEST (KillStateHandlerFaults, AQueuedFunctionDoesNotRunWhileTheAudioStillRenders)
{
    // A fade of 1 << 30 blocks is 1,073,741,824 blocks of 256 samples, at 44,100 Hz about 72 days
    // of sound, so the silence never comes within the test.
    auto tc = makeDroning (1 << 30);
    AudioDriver driver (*tc);
    startAudio (driver);
    test::LogText log;

    std::atomic<bool> called { false };
    // From the message thread the answer can only be that the function was queued. That it is
    // dropped later shows in the log and not in the result.
    EXPECT_EQ (tc->getKillStateHandler().killVoicesAndCall (&tc->getChain(), [&] (Processor*)
    {
        called = true;
        return Status::OK;
    }, KSH::SampleLoadingThread), CallResult::queued);

    // The loading thread has no work left once it has given up on the function, which ends the
    // wait without the function having to report anything.
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return ! tc->getSampleManager().isPreloading(); },
                                       KSH::maxSuspensionWaitMs + 5000));
    EXPECT_FALSE (called.load());
    EXPECT_TRUE (log.get().contains ("dropped"));
}

TEST (KillStateHandlerFaults, StoppedAudioIsSuspendedByTheWaitingWorker)
{
    auto tc = makeDroning (3);
    AudioDriver driver (*tc);
    startAudio (driver);
    driver.stop();   // the host stops calling while the state says Running
    auto& ksh = tc->getKillStateHandler();
    ASSERT_EQ (ksh.getState(), KSH::Running);

    // No block comes any more to carry out the fade, so the waiting worker has to bring the state
    // to Suspended by itself; the function must find it so.
    std::atomic<int> stateDuringCall { -1 };
    std::atomic<bool> done { false };

    EXPECT_EQ (ksh.killVoicesAndCall (&tc->getChain(), [&] (Processor*)
    {
        stateDuringCall = ksh.getState();
        done = true;
        return Status::OK;
    }, KSH::SampleLoadingThread), CallResult::queued);

    ASSERT_TRUE (AudioDriver::waitFor ([&] { return done.load(); }));
    EXPECT_EQ (stateDuringCall.load(), (int) KSH::Suspended);

    // The next block resumes with reset voices.
    const int resets = tc->getChain().numResets.load();
    // The reset count was read after the function had run and before blocks come again, so the
    // difference of 1 belongs to the resumption.
    driver.start();
    ASSERT_TRUE (driver.waitForBlocks (3));
    EXPECT_TRUE (driver.lastBlockLoud.load());
    EXPECT_EQ (tc->getChain().numResets.load(), resets + 1);
}

TEST (KillStateHandlerFaults, BlocksTimedALittleAheadOfTheWorkersClockAreNoStall)
{
    // The audio thread's block times come from its own clock and may lead the
    // steady clock that a waiting worker reads by a fraction of a millisecond.
    auto tc = makeDroning (1 << 30);
    auto& ksh = tc->getKillStateHandler();
    std::atomic<bool> stop { false };

    // Stands in for an audio thread: it passes block times to the handler without rendering
    // anything. Each time lies 3 ms ahead and the next follows after a sleep of about 2 ms, so a
    // worker that subtracts the last block time from its own clock gets about -3 to -1 ms. Taken
    // as an unsigned number, that would look like a very long pause.
    std::thread audio ([&]
    {
        while (! stop.load())
        {
            const auto ahead = std::chrono::steady_clock::now() + std::chrono::milliseconds (3);
            ksh.handleKillState (KSH::millisecondsOf (ahead));
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    ASSERT_TRUE (AudioDriver::waitFor ([&] { return ksh.getState() == KSH::Running; }));

    std::atomic<int> suspended { -1 };
    // Runs on the loading thread, where a worker waits for silence. A result of 1 would mean that
    // the worker suspended audio that was still running.
    FunctionJob job ([&] { suspended = ksh.waitForKilledVoices() ? 1 : 0; });
    tc->getSampleManager().getGlobalSampleThreadPool().addJob (&job);

    // The outcome is kept and asserted only after the join: a fatal assertion here would leave the
    // test with the thread still joinable, and its destructor would end the process.
    const bool finished = AudioDriver::waitFor ([&] { return job.done.load(); }, 5000);
    stop = true;
    audio.join();

    ASSERT_TRUE (finished);
    EXPECT_EQ (suspended.load(), 0) << "the worker took the running audio for stopped audio";
    EXPECT_EQ (ksh.getState(), (int) KSH::Running);
}

TEST (KillStateHandlerFaults, AnOrphanedTicketDoesNotSilenceTheAudioForGood)
{
    auto tc = makeDroning (2);
    AudioDriver driver (*tc);
    startAudio (driver);
    auto& ksh = tc->getKillStateHandler();
    test::LogText log;

    // The number is thrown away, so nothing can return the ticket; only the handler's own time
    // limit can free the audio.
    ksh.requestNewTicket();   // never returned
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return ksh.getState() == KSH::Suspended; }));
    // The time limit mustn't strike early: after 20 blocks the ticket still counts and the audio
    // is silent.
    driver.waitForBlocks (20);
    EXPECT_FALSE (driver.lastBlockLoud.load());

    ASSERT_TRUE (AudioDriver::waitFor ([&] { return driver.lastBlockLoud.load(); },
                                       KSH::orphanedTicketTimeoutMs + 3000));
    EXPECT_EQ (ksh.getNumPendingTickets(), 0);
    // The log is polled on its own, since its line needn't be there yet at the moment the audio is
    // back.
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return log.get().contains ("not returned"); }));
}

TEST (KillStateHandlerFaults, ATreeChangeLongerThanTheOrphanTimeoutKeepsTheAudioSuspended)
{
    // A preset load on the loading thread and a compilation on the scripting thread,
    // each running well past the orphaned-ticket timeout while blocks keep coming.
    auto tc = makeDroning (3);
    AudioDriver driver (*tc);
    startAudio (driver);
    auto& ksh = tc->getKillStateHandler();
    // Two seconds beyond the time after which a ticket counts as orphaned, so a handler that
    // looked at nothing but the ticket's age would drop it in the middle of the work.
    const int workMs = KSH::orphanedTicketTimeoutMs + 2000;

    // running counts the functions in progress, which may overlap on their two threads. minTickets
    // starts above any number that can occur here, so the first sample replaces it.
    std::atomic<int> running { 0 }, finished { 0 }, loudBlocksWhileWorking { 0 }, minTickets { 1000 };

    for (auto target : { KSH::SampleLoadingThread, KSH::ScriptingThread })
    {
        EXPECT_EQ (ksh.killVoicesAndCall (&tc->getChain(), [&] (Processor*)
        {
            ++running;
            driver.watch = true;
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) workMs;

            while (juce::Time::getMillisecondCounter() < end)
            {
                // Sampled every 50 ms for the whole duration, so a ticket that is dropped along
                // the way shows as 0.
                minTickets = juce::jmin (minTickets.load(), ksh.getNumPendingTickets());
                juce::Thread::sleep (50);
            }

            // The watch ends with the last function in progress. When both overlap, the first to
            // finish takes the count from 2 to 1 and leaves the watch on for the other, which
            // takes it to 0 and reads the loud blocks.
            if (--running == 0)
            {
                loudBlocksWhileWorking = driver.loudWhileWatched.load();
                driver.watch = false;
            }

            ++finished;
            return Status::OK;
        }, target), CallResult::queued);
    }

    // Long enough for the two functions to run one after the other, which takes twice workMs, with
    // as much again as one of them to spare.
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return finished.load() == 2; }, 3 * workMs));
    EXPECT_EQ (loudBlocksWhileWorking.load(), 0) << "the audio resumed while the tree was changing";
    EXPECT_GE (minTickets.load(), 1) << "a ticket was dropped while its function ran";
    EXPECT_GT (driver.silentWhileWatched.load(), 100);

    ASSERT_TRUE (AudioDriver::waitFor ([&] { return driver.lastBlockLoud.load(); }));
    EXPECT_EQ (ksh.getNumPendingTickets(), 0);
    // The handler must not have noted a timeout either, which would be reported although both
    // tickets were returned properly.
    EXPECT_FALSE (ksh.checkAndResetTicketTimeout());
}

TEST (KillStateHandlerFaults, ATicketHeldAcrossAStateRestoreIsStillReturned)
{
    TestController tc;
    tc.prepareToPlay (44100.0, 256);
    juce::AudioSampleBuffer buffer (2, 256);
    juce::MidiBuffer midi;
    // Starts the audio; before the first block the scoped ticket would be 0 and there would be
    // nothing to return.
    tc.processBlock (buffer, midi);
    auto& ksh = tc.getKillStateHandler();

    {
        // Lives only in this block, and the restore begins inside it. The destructor therefore
        // returns the ticket while the restore is in progress, which must not make the handler
        // ignore it.
        SuspendHelpers::ScopedTicket ticket (&tc);
        EXPECT_NE (ticket.getTicket(), 0);
        ksh.setRestoreInProgress (true);
    }

    ksh.setRestoreInProgress (false);
    EXPECT_EQ (ksh.getNumPendingTickets(), 0);
}

TEST (SuspendHelpers, ScopedTicketMovesAndReturnsOnce)
{
    TestController tc;
    tc.prepareToPlay (44100.0, 256);
    auto& ksh = tc.getKillStateHandler();

    {
        SuspendHelpers::ScopedTicket none (&tc);
        EXPECT_EQ (none.getTicket(), 0) << "no ticket before the audio started";
    }

    juce::AudioSampleBuffer buffer (2, 256);
    juce::MidiBuffer midi;
    // The audio counts as started from this block on, so the tickets below are real ones, unlike
    // the one above.
    tc.processBlock (buffer, midi);

    SuspendHelpers::ScopedTicket a (&tc);
    // The ticket changes its owner: the source is left with 0 and the count stays at 1, so the
    // destructor of a has nothing to return.
    SuspendHelpers::ScopedTicket b (std::move (a));
    EXPECT_EQ (a.getTicket(), 0);
    EXPECT_EQ (ksh.getNumPendingTickets(), 1);

    SuspendHelpers::ScopedTicket c (&tc);
    EXPECT_EQ (ksh.getNumPendingTickets(), 2);
    c = std::move (b);   // c's own ticket is returned
    EXPECT_EQ (ksh.getNumPendingTickets(), 1);
    // Returns the ticket while the object is still alive. The count has gone from 2 over 1 to 0,
    // one step for each ticket, though three objects exist.
    c.release();
    EXPECT_EQ (ksh.getNumPendingTickets(), 0);
}

//==============================================================================
TEST (SampleManager, QueuedFunctionsRunInOrderAndEachReturnsItsTicketWhenTheNextIsTaken)
{
    auto tc = makeDroning (2);
    AudioDriver driver (*tc);
    startAudio (driver);
    auto& ksh = tc->getKillStateHandler();
    auto& sm = tc->getSampleManager();

    // A plain vector is enough: both functions run one after the other on the loading thread, and
    // the test reads it only after that thread has finished its work.
    std::vector<int> order;
    std::atomic<int> ticketsDuringFirst { -1 }, ticketsDuringSecond { -1 };
    std::atomic<bool> release { false };

    // The first function blocks until both are queued.
    ksh.killVoicesAndCall (&tc->getChain(), [&] (Processor*)
    {
        while (! release)
            juce::Thread::sleep (1);

        order.push_back (1);
        ticketsDuringFirst = ksh.getNumPendingTickets();
        return Status::OK;
    }, KSH::SampleLoadingThread);

    ksh.killVoicesAndCall (&tc->getChain(), [&] (Processor*)
    {
        order.push_back (2);
        ticketsDuringSecond = ksh.getNumPendingTickets();
        // Watches for 20 ms inside the second function, because the return of the first ticket
        // must not let a loud block through between the two.
        driver.watch = true;
        juce::Thread::sleep (20);
        driver.watch = false;
        return Status::OK;
    }, KSH::SampleLoadingThread);

    // The first function is still held at this point, so both answers are certain and don't depend
    // on how fast the loading thread is.
    EXPECT_TRUE (sm.isPreloading());
    EXPECT_TRUE (sm.isProcessorPending (&tc->getChain()));
    release = true;

    ASSERT_TRUE (AudioDriver::waitFor ([&] { return ! sm.isPreloading(); }));
    EXPECT_EQ (order, (std::vector<int> { 1, 2 }));
    // While the first runs, each queued function holds a ticket, which makes 2. When the second
    // runs, the first ticket has been returned and its own keeps the audio suspended.
    EXPECT_EQ (ticketsDuringFirst.load(), 2);
    EXPECT_EQ (ticketsDuringSecond.load(), 1);
    EXPECT_EQ (driver.loudWhileWatched.load(), 0);
    EXPECT_FALSE (sm.isProcessorPending (&tc->getChain()));
    EXPECT_TRUE (sm.hasFirstPreloadBeenDone());
    EXPECT_EQ (sm.getPreloadMessage(), "");
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return driver.lastBlockLoud.load(); }));
}

// A function that blocks the loading thread, then one for a processor that is
// deleted meanwhile (skipped) or an abort of the first: the work queued behind
// still runs, the audio comes back and no ticket is left.
TEST (SampleManager, WorkQueuedBehindASkippedOrAbortedFunctionStillRuns)
{
    // One case has three functions with the middle one skipped, the other has two with the first
    // one aborted.
    const struct
    {
        const char* name;
        bool deleteTheMiddleOnesProcessor;
        Status firstResult;
    } cases[] = { { "deleted processor", true, Status::OK }, { "aborted", false, Status::aborted } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto tc = makeDroning (2);
        AudioDriver driver (*tc);
        startAudio (driver);
        auto& ksh = tc->getKillStateHandler();

        // A processor outside the chain, so that the test can delete it at a moment of its choice.
        auto doomed = std::make_unique<test::TestProcessor> (tc.get(), "Doomed", 1);
        std::atomic<bool> release { false }, doomedRan { false }, lastRan { false };

        ksh.killVoicesAndCall (&tc->getChain(), [&] (Processor*)
        {
            while (! release)
                juce::Thread::sleep (1);

            return c.firstResult;
        }, KSH::SampleLoadingThread);

        if (c.deleteTheMiddleOnesProcessor)
            ksh.killVoicesAndCall (doomed.get(), [&] (Processor*) { doomedRan = true; return Status::OK; }, KSH::SampleLoadingThread);

        ksh.killVoicesAndCall (&tc->getChain(), [&] (Processor*) { lastRan = true; return Status::OK; }, KSH::SampleLoadingThread);

        // Deleted before the release: the first function still blocks the thread, so the middle
        // one can't have begun. The other way round it might run before its processor is gone.
        doomed = nullptr;
        release = true;

        // The last function must run although the one before it was skipped or aborted. The checks
        // on sound and tickets then show that the failed one left no ticket behind.
        ASSERT_TRUE (AudioDriver::waitFor ([&] { return lastRan.load(); }));
        EXPECT_FALSE (doomedRan.load());
        ASSERT_TRUE (AudioDriver::waitFor ([&] { return driver.lastBlockLoud.load(); }));
        EXPECT_EQ (ksh.getNumPendingTickets(), 0);
    }
}

// Work queued before the first block holds no ticket; the audio starting
// meanwhile must still be suspended for it, and no audio at all must not hold it up.
TEST (SampleManager, WorkQueuedBeforeTheFirstBlockRunsSuspendedOnceTheAudioStarts)
{
    auto tc = makeDroning (2);
    AudioDriver driver (*tc);
    auto& ksh = tc->getKillStateHandler();
    auto& sm = tc->getSampleManager();
    // audioRanDuringSecond starts as true, the failing value, so a second function that never ran
    // can't pass the check.
    std::atomic<bool> firstStarted { false }, release { false }, secondRan { false }, audioRanDuringSecond { true };

    // Queued with the sample manager directly, because killVoicesAndCall() would run the function
    // at once on this thread as long as no block has come.
    sm.addPreloadFunction (&tc->getChain(), [&] (Processor*)
    {
        firstStarted = true;

        while (! release)
            juce::Thread::sleep (1);

        return Status::OK;
    });

    sm.addPreloadFunction (&tc->getChain(), [&] (Processor*)
    {
        // The audio has started by now, and no ticket was taken when this was queued, so the
        // suspension has to be arranged just before the function runs.
        audioRanDuringSecond = ksh.isAudioRunning();
        driver.watch = true;
        juce::Thread::sleep (20);
        driver.watch = false;
        secondRan = true;
        return Status::OK;
    });

    // No audio callback yet: the first one runs at once.
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return firstStarted.load(); }, 20000));

    // The audio starts while the first function is still held, so the second is sure to begin with
    // audio running.
    driver.start();
    ASSERT_TRUE (driver.waitForBlocks (20, 20000));
    release = true;

    ASSERT_TRUE (AudioDriver::waitFor ([&] { return ! sm.isPreloading(); }, 20000));
    EXPECT_TRUE (secondRan.load());
    EXPECT_FALSE (audioRanDuringSecond.load());
    EXPECT_EQ (driver.loudWhileWatched.load(), 0);
    EXPECT_EQ (ksh.getNumPendingTickets(), 0);
    EXPECT_TRUE (AudioDriver::waitFor ([&] { return driver.lastBlockLoud.load(); }, 20000));
}

TEST (SampleManager, DiskModeAndDeferredRefresh)
{
    auto tc = std::make_unique<TestController>();
    tc->prepareToPlay (44100.0, 512);
    auto& sm = tc->getSampleManager();
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    sm.setDiskMode (1);
    EXPECT_TRUE (sm.isUsingHddMode());
    // The change of mode reaches the chain as an event of the next block, so a block has to be
    // rendered before it can be seen.
    tc->processBlock (buffer, midi);
    ASSERT_FALSE (tc->getChain().blocks.empty());
    EXPECT_TRUE (tc->getChain().blocks.back().events[0].isAllNotesOff());

    sm.setDiskMode (1);   // unchanged: no all-notes-off
    tc->processBlock (buffer, midi);
    EXPECT_EQ (tc->getChain().blocks.back().numEvents, 0);

    // No sampler is waiting here; working through the pending ones must end the deferral even so.
    sm.setDeferSamplerRefresh (true);
    sm.processPendingSamplers();
    EXPECT_FALSE (sm.isSamplerRefreshDeferred());
}

TEST (SampleManager, PreloadListenersHearStartAndEnd)
{
    struct Listener : MainController::SampleManager::PreloadListener
    {
        using PreloadListener::PreloadListener;
        // Keeps the whole sequence of states and not just the last, so that doubled or missing
        // calls show.
        void preloadStateChanged (bool p) override { states.push_back (p); }
        std::vector<bool> states;
    };

    auto tc = makeDroning (2);
    AudioDriver driver (*tc);
    startAudio (driver);
    auto& sm = tc->getSampleManager();

    Listener l (sm);
    // Added twice on purpose: each change must still be heard once. A doubled entry would put two
    // values in the list at the start, and the list would end up with four.
    sm.addPreloadListener (&l);
    sm.addPreloadListener (&l);

    {
        // Destroyed at the end of this block without being removed, so the calls that follow must
        // pass over a listener that no longer exists.
        auto gone = std::make_unique<Listener> (sm);
        sm.addPreloadListener (gone.get());
    }

    std::atomic<bool> release { false };
    tc->getKillStateHandler().killVoicesAndCall (&tc->getChain(), [&] (Processor*)
    {
        while (! release)
            juce::Thread::sleep (1);

        return Status::OK;
    }, KSH::SampleLoadingThread);

    // The function is held until the start has been heard. Otherwise the end could follow before
    // the next poll, and a size of exactly 1 might never be seen.
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return l.states.size() == 1; }));
    release = true;
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return l.states.size() == 2; }));
    EXPECT_EQ (l.states, (std::vector<bool> { true, false }));
    sm.removePreloadListener (&l);
}

//==============================================================================
TEST (KillStateHandler, IsSafeToModifyFollowsTheThreadingContract)
{
    // The answer depends on the thread and on the state together: without audio a change is
    // allowed, with audio running it is refused to both threads, and a worker gets it back once
    // the audio is suspended.
    auto tc = makeDroning (2);
    EXPECT_TRUE (tc->isSafeToModify()) << "no audio yet";

    AudioDriver driver (*tc);
    startAudio (driver);
    EXPECT_FALSE (tc->isSafeToModify()) << "message thread while audio runs";

    std::atomic<int> worker { -1 };
    std::thread ([&] { worker = tc->isSafeToModify() ? 1 : 0; }).join();
    EXPECT_EQ (worker.load(), 0) << "a worker while audio runs";

    std::atomic<int> suspendedWorker { -1 };
    tc->getKillStateHandler().killVoicesAndCall (&tc->getChain(), [&] (Processor*)
    {
        suspendedWorker = tc->isSafeToModify() ? 1 : 0;
        return Status::OK;
    }, KSH::SampleLoadingThread);

    // Any value from 0 up means that the function has run; whether it was allowed to change the
    // tree is checked separately, so a wrong answer fails there and not by a timeout.
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return suspendedWorker.load() >= 0; }));
    EXPECT_EQ (suspendedWorker.load(), 1) << "a worker while suspended";
}

TEST (JavascriptThreadPool, WhereATaskRunsDependsOnTheCallingThread)
{
    TestController tc;
    tc.prepareToPlay (44100.0, 256);
    auto& pool = JavascriptThreadPool::of (tc);
    EXPECT_EQ (pool.getThreadName(), "Javascript Thread");

    // While the engine is not initialised, the message thread runs tasks at once.
    bool ranAtOnce = false;
    // Nothing has been rendered yet, so the engine isn't initialised, and the task has finished
    // when addJob() returns. That is why a plain bool is enough.
    pool.addJob (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &tc.getChain(),
                 [&] (Processor&) { ranAtOnce = true; return juce::Result::ok(); });
    EXPECT_TRUE (ranAtOnce);

    // Any other thread queues; the task runs on the scripting thread under the script lock.
    std::atomic<int> kind { -1 };
    std::atomic<bool> heldScriptLock { false };
    std::thread ([&]
    {
        pool.addJob (JavascriptThreadPool::Task::LowPriorityCallbackExecution, &tc.getChain(), [&] (Processor&)
        {
            kind = tc.getKillStateHandler().getCurrentThread();
            // Asked inside the task, as the lock is held only around the run; afterwards there
            // would be nothing to see.
            heldScriptLock = tc.getKillStateHandler().currentThreadHoldsLock (LockHelpers::ScriptLock);
            return juce::Result::ok();
        });
    }).join();

    // A thread that renders is an audio thread: its tasks are dropped. (Last: a new
    // thread may get the id of one that ended.)
    std::atomic<bool> audioTaskRan { false };
    std::thread ([&]
    {
        juce::AudioSampleBuffer b (2, 256);
        juce::MidiBuffer m;
        tc.processBlock (b, m);
        pool.addJob (JavascriptThreadPool::Task::LowPriorityCallbackExecution, &tc.getChain(),
                     [&] (Processor&) { audioTaskRan = true; return juce::Result::ok(); });
    }).join();

    // The join above ended the thread that queued the task, not the task itself, so its run on the
    // scripting thread is awaited here.
    ASSERT_TRUE (AudioDriver::waitFor ([&] { return kind.load() >= 0; }));
    EXPECT_EQ (kind.load(), (int) KSH::ScriptingThread);
    EXPECT_TRUE (heldScriptLock.load());
    // A task that was wrongly queued gets 30 ms to run before its absence is checked.
    juce::Thread::sleep (30);
    EXPECT_FALSE (audioTaskRan.load());
}

//==============================================================================
// Refused requests: the caller is told, and so is the console.

namespace {

/** The console of a controller: what the framework's logger and the debug logger got. */
struct Console
{
    // Create this before the request under test, so that its two captures are in place when the
    // line is written.
    explicit Console (MainController& mc) : debugLog (mc) {}

    /** True when both got a line containing every part. */
    bool hasLine (const juce::StringArray& parts)
    {
        // The parts may stand in any order, but they must be in the same line; parts spread over
        // several lines don't count.
        auto matches = [&] (const juce::String& line)
        {
            for (auto& part : parts)
                if (! line.contains (part))
                    return false;

            return true;
        };

        bool inLogger = false, inDebugLog = false;

        for (auto& line : juce::StringArray::fromLines (logger.get()))
            inLogger = inLogger || matches (line);

        for (auto& line : debugLog.flushTextRecords())
            inDebugLog = inDebugLog || matches (line);

        // A line in only one of the two places isn't enough, since a refusal has to reach both.
        return inLogger && inDebugLog;
    }

    test::LogText logger;
    test::CapturingDebugLog debugLog;
};

/** Holds the scripting thread in a task until released. */
struct BusyScriptingThread : test::BusyScriptingThread
{
    explicit BusyScriptingThread (TestController& tc) : test::BusyScriptingThread (tc, &tc.getChain()) {}
};

} // namespace

// Fills each of the three queues in turn while the scripting thread is held, up to the first
// refusal, and then checks that what was accepted still runs.
TEST (JavascriptThreadPool, AFullQueueRefusesTheTaskAndSaysSoToTheCallerAndTheConsole)
{
    using Type = JavascriptThreadPool::Task::Type;

    struct Case
    {
        Type type;
        int capacity; // of its queue
    };

    for (const auto c : { Case { Type::Compilation, 128 },
                          Case { Type::HiPriorityCallbackExecution, 2048 },
                          Case { Type::LowPriorityCallbackExecution, 8192 } })
    {
        SCOPED_TRACE ((int) c.type);
        TestController tc;
        tc.prepareToPlay (44100.0, 256);
        juce::AudioSampleBuffer b (2, 256);
        juce::MidiBuffer m;
        tc.processBlock (b, m); // on the message thread: initialised, and tasks from here are queued
        auto& pool = JavascriptThreadPool::of (tc);
        auto& ksh = tc.getKillStateHandler();
        Console console (tc);

        // ran is counted on the scripting thread and so is atomic, whereas queued is touched by
        // the test's thread alone.
        std::atomic<int> ran { 0 };
        int queued = 0;
        auto result = CallResult::ran;

        {
            // Keeps the scripting thread from taking tasks while the queue fills. The end of this
            // block releases it, so the checks on the refusal stand inside and the wait for the
            // accepted tasks after it.
            BusyScriptingThread busy (tc);

            // The limit of four times the capacity, 512 for a queue of 128, ends the loop if no
            // refusal ever comes. The first refusal ends it too, which is why exactly one is
            // expected.
            for (int i = 0; i < 4 * c.capacity && result != CallResult::refused; ++i)
            {
                result = pool.addJob (c.type, &tc.getChain(), [&] (Processor&) { ++ran; return juce::Result::ok(); });
                queued += result == CallResult::queued ? 1 : 0;
            }

            EXPECT_EQ (result, CallResult::refused);
            // For a capacity of 128 at least 64 tasks must have been accepted.
            EXPECT_GE (queued, c.capacity / 2); // a queue of many producers keeps some room per producer
            EXPECT_EQ (ksh.getNumRefusals(), 1);
            EXPECT_TRUE (console.hasLine ({ tc.getChain().getId() + ": ", "script task was refused", "queue is full" }));
        }

        // Everything that was taken runs.
        EXPECT_TRUE (AudioDriver::waitFor ([&] { return ran.load() == queued; }, 60000)) << ran.load() << " of " << queued;
        EXPECT_EQ (ksh.getNumPendingTickets(), 0);
    }
}

TEST (KillStateHandler, EveryRefusedRequestIsReportedToTheCallerAndTheConsole)
{
    TestController tc;
    tc.prepareToPlay (44100.0, 256);
    juce::AudioSampleBuffer b (2, 256);
    juce::MidiBuffer m;
    tc.processBlock (b, m); // on the message thread: initialised
    auto& ksh = tc.getKillStateHandler();
    auto& pool = JavascriptThreadPool::of (tc);
    auto* chain = &tc.getChain();
    Console console (tc);
    std::atomic<int> ran { 0 };

    // One function for each kind of request, both raising the same counter, which must still be 0
    // at the end of the test.
    auto count = [&] (Processor*) { ++ran; return Status::OK; };
    auto countTask = [&] (Processor&) { ++ran; return juce::Result::ok(); };

    struct Case
    {
        const char* name;
        // Makes the request when called, so that the loop below can choose the thread it comes
        // from.
        std::function<CallResult()> request;
        bool onAudioThread;
        const char* line; // a part of the console line
    };

    const Case cases[] = {
        { "tree change for the loading thread", [&] { return ksh.killVoicesAndCall (chain, count, KSH::SampleLoadingThread); },
          true, "change of the module tree was refused: it was requested on the audio thread" },
        { "tree change for the scripting thread", [&] { return ksh.killVoicesAndCall (chain, count, KSH::ScriptingThread); },
          true, "change of the module tree was refused: it was requested on the audio thread" },
        { "script callback", [&] { return pool.addJob (JavascriptThreadPool::Task::HiPriorityCallbackExecution, chain, countTask); },
          true, "script task was refused: the audio thread never runs or queues script work" },
        { "compilation", [&] { return pool.addJob (JavascriptThreadPool::Task::Compilation, chain, countTask); },
          true, "script task was refused: the audio thread never runs or queues script work" },
        { "a target without a thread", [&] { return ksh.killVoicesAndCall (chain, count, KSH::MessageThread); },
          false, "task was refused: no thread runs work of this kind" },
        { "a task of no known type", [&] { return pool.addJob (JavascriptThreadPool::Task::Free, chain, countTask); },
          false, "task was refused: no thread runs work of this kind" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int before = ksh.getNumRefusals();
        // Starts with a value other than the expected one, so the check can't pass unless the
        // request has set it.
        auto result = CallResult::ran;

        if (c.onAudioThread)
        {
            // A thread that renders is an audio thread.
            std::thread ([&]
            {
                // The thread has its own buffers, and the request follows its block at once, while
                // it counts as an audio thread. The join makes it safe to read the plain result
                // afterwards.
                juce::AudioSampleBuffer audio (2, 256);
                juce::MidiBuffer midi;
                tc.processBlock (audio, midi);
                result = c.request();
            }).join();
        }
        else
        {
            result = c.request();
        }

        EXPECT_EQ (result, CallResult::refused);
        // Exactly one more: a request that passes through several stages must not be counted as
        // refused at each of them.
        EXPECT_EQ (ksh.getNumRefusals(), before + 1);

        // An audio thread's report is written by the message thread.
        EXPECT_TRUE (AudioDriver::waitFor ([&] { return console.hasLine ({ chain->getId() + ": ", c.line }); }));
    }

    // The condition never comes true, so this simply lets 50 ms pass, in which a request that was
    // queued despite its refusal could still run and raise the counter.
    AudioDriver::waitFor ([] { return false; }, 50);
    EXPECT_EQ (ran.load(), 0) << "a refused request never runs";
}
