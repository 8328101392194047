// Where script work runs while the engine runs: the scripting thread's
// queues, compilations while a note sounds, host automation of a control
// whose callback is busy, repaints asked for on the audio thread, and
// compilations that are refused (asked for on the audio thread, or dropped
// after their wait for silence) reaching their completions.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/modulators/SimpleEnvelope.h"
#include "engine/modules/synths/SineSynth.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/interpreter/RootObject.h"
#include "tests/MessageLoop.h"
#include "tests/engine/scripting/BusyScriptingThread.h"
#include "tests/RealtimeChecks.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

namespace orva
{
namespace
{

using test::TestScriptComponent;
using test::TestScriptProcessor;
using Pool = JavascriptThreadPool;
using KSH = MainController::KillStateHandler;
using CallResult = MainController::CallResult;

// The rate and block size fix the time scale of these tests: one block of 512 samples at 44100 Hz
// lasts about 11.6 ms.
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** Renders blocks on a thread of its own, in real time, keeping the left
    channel and playing a note when asked. */
struct Driver
{
    // Reserves 4000 blocks, about 46 s of audio. The audio loop appends only within this capacity,
    // so the vector does not reallocate while blocks are rendered.
    explicit Driver (test::SynthController& c) : controller (c) { recorded.reserve (4000 * blockSize); }
    ~Driver() { stop(); }

    void start()
    {
        // Set before the thread is created, because the loop tests the flag first and would
        // otherwise end at once.
        running = true;
        thread = std::thread ([this]
        {
            juce::AudioSampleBuffer buffer (2, blockSize);
            juce::MidiBuffer midi;
            // Reserved up front so that adding the note event inside the loop needs no further
            // memory.
            midi.ensureSize (1024);
            auto next = std::chrono::steady_clock::now();

            while (running)
            {
                midi.clear();
                // Read once per block, so the event sent and the decision below to clear the
                // request refer to the same press, even if a test asks for another one meanwhile.
                const bool noteOn = noteOnRequested.load();

                if (noteOn)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

                buffer.clear();
                controller.processBlock (buffer, midi);

                // A key pressed while the engine is suspended is lost: pressed again
                // until a block renders it.
                if (noteOn && controller.getKillStateHandler().getState() == KSH::Running)
                    noteOnRequested = false;

                // Recording stops when the reserved space is full. Until then block b starts at
                // sample b * 512, which is what lets a test turn a block number into a position in
                // the recording.
                if (recorded.size() + blockSize <= recorded.capacity())
                    recorded.insert (recorded.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);

                // numBlocks is not yet incremented here, so it is the index of the block just
                // rendered. Only the first loud block at or after watchFrom is kept, since the
                // value is written while it is still negative.
                if (buffer.getMagnitude (0, 0, blockSize) > 0.0f && firstLoudBlockAfter.load() < 0 && numBlocks.load() >= watchFrom.load())
                    firstLoudBlockAfter = numBlocks.load();

                ++numBlocks;

                // The task runs between two blocks, on the thread that calls processBlock, so the
                // engine sees a call from the audio thread.
                if (auto* task = audioTask.load())
                {
                    (*task)();
                    // Cleared only after the call has returned: this is the signal that releases
                    // runOnAudioThread, whose function object lives on the caller's stack.
                    audioTask = nullptr;
                }

                // Each deadline is derived from the previous deadline and not from the current
                // time, so a late block is followed by shorter sleeps until the driver has caught
                // up. The step is 1.0e6 * 512 / 44100, cut to 11609 microseconds.
                next += std::chrono::microseconds ((int) (1.0e6 * blockSize / sampleRate));
                std::this_thread::sleep_until (next);
            }
        });
    }

    // May be called more than once: a test stops the driver to read the recording, and the
    // destructors stop it again. The join also makes everything the thread wrote visible to the
    // caller.
    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

    /** Runs f on the audio thread after its next block and waits for it. */
    void runOnAudioThread (std::function<void()> f)
    {
        audioTask = &f;

        while (audioTask.load() != nullptr)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    test::SynthController& controller;
    std::thread thread;
    std::atomic<bool> running { false }, noteOnRequested { false };
    // Counts finished blocks, so while a block is being rendered it equals that block's index.
    std::atomic<int> numBlocks { 0 };
    // The initial watchFrom lies far beyond any block reached in a test, so nothing is noted until
    // a test lowers it. A negative firstLoudBlockAfter means that no loud block was seen yet.
    std::atomic<int> watchFrom { 1 << 30 }, firstLoudBlockAfter { -1 };
    // Serves as both hand-over and completion flag: non-null while a task is waiting or running,
    // null once it is done.
    std::atomic<std::function<void()>*> audioTask { nullptr };
    std::vector<float> recorded; // the driver's thread writes, the test reads once it stopped
};

/** An engine (44.1 kHz, 512) with a sine generator whose MIDI chain holds the
    test script processor, rendered in real time by a driver. */
struct RunningEngine : public ::testing::Test
{
    RunningEngine()
    {
        controller.prepareToPlay (sampleRate, blockSize);
        sine = new SineSynth (&controller, "Sine", 8);
        controller.getMainSynthChain()->getHandler()->add (sine, nullptr);

        // a held note sounds until its voice is killed
        sine->getGainChain()->getHandler()->add (new SimpleEnvelope (&controller, "Envelope", 8, Modulation::GainMode), nullptr);
        processor = new TestScriptProcessor (&controller, "Interface");
        sine->getMidiProcessorChain()->getHandler()->add (processor, nullptr);
        // Repeated now that the generator, its envelope and the script processor are in the tree,
        // and before the driver renders its first block.
        controller.prepareToPlay (sampleRate, blockSize);
        driver.start();
        // Tests start with an engine that is already rendering; several of them wait for fades or
        // tasks that make progress only while blocks are processed.
        EXPECT_TRUE (test::pumpUntil ([&] { return driver.numBlocks.load() > 2; }));
    }

    ~RunningEngine() override
    {
        // The audio stops first, so no block is rendered while jobs are cancelled and the modules
        // are destroyed.
        driver.stop();
        Pool::of (controller).cancelAllJobs();
    }

    /** Compiles and waits for the result on the message thread. */
    JavascriptProcessor::SnippetResult compile (const juce::String& merged)
    {
        EXPECT_TRUE (processor->parseSnippetsFromString (merged));
        // The completion writes these locals by reference. The result is stored before the flag is
        // raised, so once the flag is seen the result is complete.
        std::atomic<bool> done { false };
        // Starts as a failure with -1, so a completion that never arrives cannot look like a
        // successful compilation.
        JavascriptProcessor::SnippetResult result { juce::Result::fail ("none"), -1 };
        processor->compileScript ([&] (const JavascriptProcessor::SnippetResult& r) { result = r; done = true; });
        EXPECT_TRUE (test::pumpUntil ([&] { return done.load(); }, 30000));
        return result;
    }

    /** Holds the scripting thread in a low-priority task until it goes. */
    struct BusyThread : test::BusyScriptingThread
    {
        explicit BusyThread (RunningEngine& e) : test::BusyScriptingThread (e.controller, e.processor) {}
    };

    void onAudioThread (const std::function<void()>& f) { driver.runOnAudioThread (f); }

    test::SynthController controller;
    // Declared after the controller it refers to, so it is constructed later and destroyed
    // earlier.
    Driver driver { controller };
    // Plain pointers to modules that were handed to the tree; the fixture does not delete them.
    SineSynth* sine = nullptr;
    TestScriptProcessor* processor = nullptr;
};

//==============================================================================
TEST_F (RunningEngine, TheScriptingThreadsQueues)
{
    // The cases share one engine and run in the order listed, so each has to leave the queues
    // drained. Counters such as numPostCompiles are therefore compared with a value read at the
    // start of a case, not with zero.
    auto& pool = Pool::of (controller);
    auto& ksh = controller.getKillStateHandler();

    struct Case
    {
        const char* name;
        std::function<void()> check;
    };

    const Case cases[] = {
        { "a high-priority callback queued before a compile of its processor is dropped", [&]
          {
              std::atomic<bool> callbackRan { false };
              const int compilesBefore = processor->numPostCompiles.load();

              {
                  // While this object lives the scripting thread takes nothing from its queues, so
                  // the callback and the compile are both waiting, in a known order, when the
                  // block ends.
                  BusyThread busy (*this);
                  EXPECT_EQ (pool.addJob (Pool::Task::HiPriorityCallbackExecution, processor,
                                          [&] (Processor&) { callbackRan = true; return juce::Result::ok(); }),
                             CallResult::queued);
                  processor->compileScript();
              }

              ASSERT_TRUE (test::pumpUntil ([&] { return processor->numPostCompiles.load() > compilesBefore; }));
              // An absence cannot be waited for, so after the compile the loop runs a little
              // longer to give a callback that was wrongly kept the time to show up.
              test::pump (50);
              EXPECT_FALSE (callbackRan.load()) << "made for the script before the compile";
          } },
        { "a low- or high-priority task added inside a low-priority one runs at once, nested", [&]
          {
              // Each function takes its place from the shared counter: the nested low-priority
              // task gets 0, the high-priority one 1 and the end of the outer task 2. Tasks that
              // were queued instead of run at once would come after the outer end.
              std::atomic<int> order { 0 }, nestedAt { -1 }, outerEnd { -1 }, highAt { -1 };
              std::atomic<int> nestedResult { -1 }, highResult { -1 };

              // The join only ends the thread that adds the job. The task itself may still be
              // waiting for the scripting thread, so the case then pumps until outerEnd is set;
              // that is written last and implies the other values.
              std::thread ([&]
              {
                  pool.addJob (Pool::Task::LowPriorityCallbackExecution, processor, [&] (Processor&)
                  {
                      nestedResult = (int) pool.addJob (Pool::Task::LowPriorityCallbackExecution, processor,
                                                        [&] (Processor&) { nestedAt = order++; return juce::Result::ok(); });
                      highResult = (int) pool.addJob (Pool::Task::HiPriorityCallbackExecution, processor,
                                                      [&] (Processor&) { highAt = order++; return juce::Result::ok(); });
                      outerEnd = order++;
                      return juce::Result::ok();
                  });
              }).join();

              ASSERT_TRUE (test::pumpUntil ([&] { return outerEnd.load() >= 0; }));
              EXPECT_EQ (nestedResult.load(), (int) CallResult::ran);
              EXPECT_EQ (nestedAt.load(), 0) << "before the outer task ended";
              EXPECT_EQ (highResult.load(), (int) CallResult::ran);
              EXPECT_EQ (highAt.load(), 1);
          } },
        { "a task added on the audio thread never runs", [&]
          {
              std::atomic<bool> ran { false };
              // Starts with a value other than the expected one, so the check for refused depends
              // on what addJob returned.
              auto result = CallResult::ran;
              onAudioThread ([&] { result = pool.addJob (Pool::Task::LowPriorityCallbackExecution, processor,
                                                        [&] (Processor&) { ran = true; return juce::Result::ok(); }); });
              EXPECT_EQ (result, CallResult::refused);
              test::pump (50);
              EXPECT_FALSE (ran.load());
          } },
        { "a processor deleted while its task waits: \"Processor deleted\", the function not called", [&]
          {
              auto* doomed = new TestScriptProcessor (&controller, "Doomed");
              sine->getMidiProcessorChain()->getHandler()->add (doomed, nullptr);
              std::atomic<bool> ran { false }, deleted { false };
              // A second task for the same processor, built here while the processor is alive and
              // called by hand after its deletion. It shows the returned message, which the queued
              // task does not hand to the test; both would set the same flag if their function
              // ran.
              Pool::Task task (Pool::Task::HiPriorityCallbackExecution, doomed, [&] (Processor&) { ran = true; return juce::Result::ok(); });

              {
                  BusyThread busy (*this);
                  pool.addJob (Pool::Task::HiPriorityCallbackExecution, doomed, [&] (Processor&) { ran = true; return juce::Result::ok(); });

                  // a compilation runs first in the next pass, and takes the processor out of the tree
                  pool.addJob (Pool::Task::Compilation, processor, [&] (Processor&)
                  {
                      // Passing true deletes the processor as well as removing it, so doomed must
                      // not be used after this point.
                      sine->getMidiProcessorChain()->getHandler()->remove (doomed, true);
                      deleted = true;
                      return juce::Result::ok();
                  });
              }

              ASSERT_TRUE (test::pumpUntil ([&] { return deleted.load(); }));
              EXPECT_EQ (task.call (pool).getErrorMessage(), "Processor deleted");
              test::pump (100);
              EXPECT_FALSE (ran.load());
          } },
        { "of 129 compiles 128 run, every ticket returns, the 129th is reported as the processor's error", [&]
          {
              test::LogText console;
              std::atomic<int> completions { 0 }, refusedCompletions { 0 };
              const int compilesBefore = processor->numPostCompiles.load();

              {
                  BusyThread busy (*this);

                  // With the scripting thread held nothing leaves the queue, so the first 128
                  // requests fill it and the last one, with i = 128, is refused.
                  for (int i = 0; i < 129; ++i)
                      processor->compileScript ([&] (const JavascriptProcessor::SnippetResult& r)
                      {
                          ++completions;
                          // A refused compilation reports -1 as its c, so this counts refusals
                          // among all completions.
                          refusedCompletions += r.c < 0 ? 1 : 0;
                      });

                  // Checked while the thread is still held: once the accepted compilations run, a
                  // successful one resets the processor's last error.
                  EXPECT_EQ (processor->getLastErrorMessage(), "The compilation was refused: the scripting thread's queue is full");
                  EXPECT_TRUE (console.get().contains ("Interface: a script task was refused: the scripting thread's queue is full"));
              }

              // All 129 completions have to arrive before the case returns, because they count
              // into its local variables.
              ASSERT_TRUE (test::pumpUntil ([&] { return completions.load() == 129; }, 120000)) << completions.load();
              EXPECT_EQ (processor->numPostCompiles.load() - compilesBefore, 128);
              EXPECT_EQ (refusedCompletions.load(), 1);
              // A ticket that was not given back, whether by a compilation that ran or by the
              // refused one, would still be counted here.
              EXPECT_EQ (ksh.getNumPendingTickets(), 0);
          } },
    };

    // Gives the processor a valid script before the first case queues callbacks and compiles for
    // it.
    ASSERT_TRUE (compile (" \nfunction onControl(number, value)\n{\n}\n").r.wasOk());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check();
    }
}

TEST_F (RunningEngine, RecompilingWhileANoteSoundsFadesAndResumesAtOnce)
{
    // Doubles as the hook's switch: a negative value makes the hook do nothing, zero arms it, and
    // afterwards it holds the block count at the end of the compilation.
    std::atomic<int> compileEndBlock { -1 };
    processor->whenCompiled = [this, &compileEndBlock]
    {
        // on the scripting thread, the voices still killed: a key is pressed now
        if (compileEndBlock.load() < 0)
            return;

        compileEndBlock = driver.numBlocks.load();
        // Set before the note is requested, so the watch is already in place when the first block
        // with the new note is rendered.
        driver.watchFrom = compileEndBlock.load();
        driver.noteOnRequested = true;
    };

    driver.noteOnRequested = true;
    // The level is measured over blocks 10 to 19, so the first note has to sound well past block
    // 20 before the compilation is requested.
    ASSERT_TRUE (test::pumpUntil ([&] { return driver.numBlocks.load() > 24; }));

    compileEndBlock = 0; // from now on the hook plays the note
    bool completedOnMessageThread = false;
    std::atomic<bool> done { false };
    processor->parseSnippetsFromString ("Test.record(Test.threadName());\nfunction onControl(number, value)\n{\n}\n");
    processor->compileScript ([&] (const JavascriptProcessor::SnippetResult& r)
    {
        EXPECT_TRUE (r.r.wasOk());
        completedOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        done = true;
    });

    // Both conditions are needed: the completion arrives on the message thread, while the new note
    // is heard by the driver, and either can come first.
    ASSERT_TRUE (test::pumpUntil ([&] { return done.load() && driver.firstLoudBlockAfter.load() >= 0; }, 30000))
        << processor->getLastErrorMessage();
    // The recording is an ordinary vector written by the driver's thread, so it may be read only
    // after the join in stop.
    driver.stop();

    EXPECT_EQ (processor->getRecordedValues().joinIntoString ("|"), "Javascript Thread");
    EXPECT_TRUE (completedOnMessageThread);
    EXPECT_LE (driver.firstLoudBlockAfter.load() - compileEndBlock.load(), 2) << "a new note sounds within two blocks of the end";

    // The first note faded out while the compilation waited: no step larger
    // than the sine's own steepest one, and silence before the new note.
    const auto& x = driver.recorded;
    // Turns the block count into a sample position; for example, 30 blocks end at sample 15360.
    const int end = compileEndBlock.load() * blockSize;
    // Makes sure that the window for the peak, samples 5120 to 10239, lies entirely before the end
    // of the compilation.
    ASSERT_GT (end, 20 * blockSize);

    float peak = 0.0f;
    for (int i = 10 * blockSize; i < 20 * blockSize; ++i)
        peak = juce::jmax (peak, std::abs (x[(size_t) i]));

    // Collects the peak of each block as text for the failure message, so a silent or late note
    // can be located without running the test again.
    juce::String peaks;
    for (int b = 0; b < compileEndBlock.load() + 3; ++b)
    {
        float m = 0.0f;
        for (int i = 0; i < blockSize; ++i)
            m = juce::jmax (m, std::abs (x[(size_t) (b * blockSize + i)]));
        peaks << juce::String (m, 3) << " ";
    }

    ASSERT_GT (peak, 0.01f) << peaks;
    // A sine of amplitude A changes by at most A * 2 * pi * f / rate per sample. Note 60 is 261.63
    // Hz, so at 44100 Hz this is about 0.037 times the peak. A voice cut off at its crest would
    // jump by the whole peak, some 27 times more.
    const float steepest = peak * (float) (2.0 * juce::MathConstants<double>::pi * 261.63 / sampleRate);
    float largestStep = 0.0f;
    int lastLoud = 0;

    // Starts at block 10 like the peak window, which keeps the onset of the first note out of the
    // comparison.
    for (int i = 10 * blockSize; i < end; ++i)
    {
        largestStep = juce::jmax (largestStep, std::abs (x[(size_t) i] - x[(size_t) i - 1]));

        if (std::abs (x[(size_t) i]) > 1.0e-4f)
            lastLoud = i;
    }

    // The 20 percent margin leaves room for the slope of the fade itself, which adds to that of
    // the sine.
    EXPECT_LE (largestStep, steepest * 1.2f) << "a click";
    EXPECT_LT (lastLoud, end) << "the note faded out before the compilation ended";
}

TEST_F (RunningEngine, HostAutomationWhileAControlCallbackHoldsTheScriptLock)
{
    // Only the value 1 makes the callback sleep, so the automated values from 2 upwards are
    // handled quickly once the lock is free.
    ASSERT_TRUE (compile ("const var v = Content.addTestComponent(\"Volume\", 0, 0);\n"
                          "function onControl(number, value)\n{\n\tTest.record(value);\n\tif (value == 1) Test.sleep(100);\n}\n").r.wasOk());
    // Removes whatever the compilation recorded, so that the single record waited for below
    // belongs to the value set here.
    processor->clearRecords();

    // a value changed on the message thread reaches onControl on the scripting thread
    processor->setControlValue (0, 1.0f);
    // The script records the value before it sleeps. Seeing the record therefore means that the
    // callback has begun and is about to hold the lock through its sleep.
    ASSERT_TRUE (test::pumpUntil ([&] { return processor->getRecords().size() == 1; }));
    EXPECT_EQ (processor->getRecords()[0].thread, "Javascript Thread");

    // the callback sleeps under the script lock; the host automates meanwhile
    int blockingCalls = -1;
    bool stillBusy = false;

    onAudioThread ([&]
    {
        // Covers only the calls made in this scope, so the setup of the task is not counted.
        const realtime_checks::ScopedWatch watch;

        // Sends 29 pairs of changes through both entry points, the parameter handler and
        // setAttribute. The last pair is 30 and then 30.5, so 30.5 must be the value that remains.
        for (int i = 2; i <= 30; ++i)
        {
            processor->getScriptParameterHandler().setParameter (0, (float) i);
            processor->setAttribute (0, (float) i + 0.5f, juce::dontSendNotification);
        }

        blockingCalls = realtime_checks::blockingCalls.load();
        // Read after all the writes: if the scripting thread still owns the lock, every change was
        // made while the callback was busy, and the zero count above was measured under real
        // contention.
        stillBusy = controller.getKillStateHandler().getLockOwner (LockHelpers::ScriptLock) == KSH::ScriptingThread;
    });

    EXPECT_EQ (blockingCalls, 0) << realtime_checks::lastCall.load();
    EXPECT_TRUE (stillBusy) << "the audio thread never waited for the callback";
    EXPECT_FLOAT_EQ (processor->getAttribute (0), 30.5f) << "the value is kept at once";

    // Waits only for the last value. The test does not demand a callback for each intermediate
    // one, so changes may be merged. 30.5 is exactly representable as a float, which makes the
    // comparison by equality sound.
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        const auto r = processor->getRecords();
        return ! r.isEmpty() && (double) r.getLast().value == 30.5;
    })) << processor->getRecordedValues().joinIntoString ("|");

    for (const auto& r : processor->getRecords())
        EXPECT_EQ (r.thread, "Javascript Thread");

    EXPECT_FLOAT_EQ (processor->getControlValue (0), 30.5f);
}

TEST_F (RunningEngine, ARepaintAskedForOnTheAudioThreadHappensOnTheScriptingThread)
{
    ASSERT_TRUE (compile ("const var p = Content.addTestComponent(\"Panel\", 0, 0);\nfunction onControl(number, value)\n{\n}\n").r.wasOk());
    auto* panel = dynamic_cast<TestScriptComponent*> (processor->getScriptingContent()->getComponent (0));
    ASSERT_NE (panel, nullptr);
    auto& pool = Pool::of (controller);

    // On the message thread the repaint happens inside the call, so the count is checked straight
    // away without pumping.
    pool.requestRepaint (*panel);
    EXPECT_EQ (panel->numRepaints.load(), 1);
    EXPECT_EQ (panel->lastRepaintThread.load(), (int) KSH::MessageThread);

    int blockingCalls = -1;
    // From the audio thread the request is only noted, without a blocking call; the scripting
    // thread carries it out on a later pass, which is why the second count has to be waited for.
    onAudioThread ([&]
    {
        const realtime_checks::ScopedWatch watch;
        pool.requestRepaint (*panel);
        blockingCalls = realtime_checks::blockingCalls.load();
    });

    EXPECT_EQ (blockingCalls, 0);
    ASSERT_TRUE (test::pumpUntil ([&] { return panel->numRepaints.load() == 2; }, 5000)) << "within one pass (500 ms)";
    EXPECT_EQ (panel->lastRepaintThread.load(), (int) KSH::ScriptingThread);
}

TEST_F (RunningEngine, TheWaitForTheVoicesIsAddedToTheRunningScriptsTimeLimit)
{
    ASSERT_TRUE (compile (" \nfunction onControl(number, value)\n{\n}\n").r.wasOk());
    auto& pool = Pool::of (controller);
    auto& ksh = controller.getKillStateHandler();

    driver.noteOnRequested = true;
    const int from = driver.numBlocks.load();
    // Lets some blocks pass after the key press, so that there is a sounding voice to fade; with
    // silence the wait could be too short to measure.
    ASSERT_TRUE (test::pumpUntil ([&] { return driver.numBlocks.load() > from + 3; }));

    std::atomic<juce::int64> credited { -1 };
    std::atomic<double> waitedMs { -1.0 };

    std::thread ([&]
    {
        pool.addJob (Pool::Task::LowPriorityCallbackExecution, processor, [&] (Processor& p)
        {
            auto* root = dynamic_cast<TestScriptProcessor&> (p).getScriptEngine()->getRootObject();
            // The counter is read before and after the wait. Its growth is the time credited to
            // the script, so that waiting for the audio does not use up the script's own
            // allowance.
            const auto before = root->timeoutCounter;
            const auto ticket = ksh.requestNewTicket();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const KSH::ScopedWorker worker (ksh);
            pool.killVoicesAndWait (&p, ticket);
            waitedMs = juce::Time::getMillisecondCounterHiRes() - start;
            // The ticket was requested by hand, so it is also given back by hand before the task
            // ends.
            ksh.invalidateTicket (ticket);
            // Stored last, because the test waits for this value and then reads waitedMs too.
            credited = root->timeoutCounter - before;
            return juce::Result::ok();
        });
    }).join();

    ASSERT_TRUE (test::pumpUntil ([&] { return credited.load() >= 0; }));
    EXPECT_GT (waitedMs.load(), 1.0) << "the fade takes blocks";
    // The credit is stored as a whole number while the measured time has fractions and includes
    // the calls around the wait, hence the tolerance of 2 ms.
    EXPECT_NEAR ((double) credited.load(), waitedMs.load(), 2.0);
}

TEST_F (RunningEngine, ACompilationAskedForOnTheAudioThreadIsRefusedToItsCompletion)
{
    const juce::String script = "var x = 1;\nfunction onControl(number, value)\n{\n}\n";
    ASSERT_TRUE (compile (script).r.wasOk());
    test::LogText console;
    const auto compilationsBefore = processor->getNumCompilations();
    const juce::String refusal = "The compilation was refused: it was asked for on the audio thread";

    std::atomic<int> completions { 0 };
    std::atomic<bool> onMessageThread { false };
    // Starts as a success with 0, the opposite of what is expected, so the checks below can pass
    // only if the completion delivered the refusal.
    JavascriptProcessor::SnippetResult result { juce::Result::ok(), 0 };
    int blockingCalls = -1;

    onAudioThread ([&]
    {
        // Made before the watch: the caller's own copy.
        JavascriptProcessor::ResultFunction f = [&] (const JavascriptProcessor::SnippetResult& r)
        {
            result = r;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            // Incremented after the other two writes, since the test reads them as soon as the
            // count reaches 1.
            ++completions;
        };

        const realtime_checks::ScopedWatch watch;
        // Moved, not copied: copying a function object may allocate, and that would fall within
        // the watch.
        processor->compileScript (std::move (f));
        processor->compileScript(); // without a completion: the error alone
        blockingCalls = realtime_checks::blockingCalls.load();
    });

    EXPECT_EQ (blockingCalls, 0) << realtime_checks::lastCall.load();
    ASSERT_TRUE (test::pumpUntil ([&] { return completions.load() == 1; }, 10000)) << "reported from the scripting thread's next pass";
    EXPECT_TRUE (onMessageThread.load());
    EXPECT_EQ (result.c, -1);
    EXPECT_EQ (result.r.getErrorMessage(), refusal);
    EXPECT_EQ (processor->getLastErrorMessage(), refusal);
    EXPECT_EQ (processor->getNumCompilations(), compilationsBefore) << "nothing compiled";
    EXPECT_TRUE (test::pumpUntil ([&] { return console.get().contains ("Interface: a change of the module tree was refused: it was requested on the audio thread"); }));

    test::pump (50);
    // Two compilations were asked for but only one had a completion, so the count has to stay at
    // 1.
    EXPECT_EQ (completions.load(), 1) << "once";

    ASSERT_TRUE (compile (script).r.wasOk());
    EXPECT_EQ (processor->getLastErrorMessage(), "") << "a compilation asked for elsewhere runs";
}

//==============================================================================
/** A droning root container that never falls silent, rendered by a driver
    every few milliseconds: every wait for the suspension times out. Two test
    script processors sit in its MIDI chain. */
struct DroningEngine : public ::testing::Test
{
    DroningEngine()
    {
        controller.prepareToPlay (sampleRate, 256);
        controller.getChain().droneEnabled = true;
        // A fade of this many blocks cannot finish during a test: 2^30 blocks of 256 samples are
        // about 72 days of audio.
        controller.getChain().fadeBlocks = 1 << 30;

        for (auto* name : { "First", "Second" })
            controller.getChain().getMidiProcessorChain()->getHandler()->add (new TestScriptProcessor (&controller, name), nullptr);

        // The handler returns processors by index in the order they were added, so index 0 is
        // "First" and index 1 is "Second".
        first = dynamic_cast<TestScriptProcessor*> (controller.getChain().getMidiProcessorChain()->getHandler()->getProcessor (0));
        second = dynamic_cast<TestScriptProcessor*> (controller.getChain().getMidiProcessorChain()->getHandler()->getProcessor (1));
        controller.prepareToPlay (sampleRate, 256);
        driver.start();
        EXPECT_TRUE (test::AudioDriver::waitFor ([&] { return driver.numLoudBlocks.load() > 3; }));
    }

    ~DroningEngine() override
    {
        driver.stop();
        Pool::of (controller).cancelAllJobs();
    }

    test::TestController controller;
    test::AudioDriver driver { controller };
    TestScriptProcessor* first = nullptr;
    TestScriptProcessor* second = nullptr;
};

// The first compilation waits for silence in vain and is dropped: its
// completion hears of it. The second one's processor is deleted while its
// wait runs (the scripting thread took it from the queue when the first one
// was dropped): the end of the wait touches nothing of it, and nothing is
// completed for it.
TEST_F (DroningEngine, AQueuedCompilationWhoseWaitTimesOutIsRefusedToItsCompletion)
{
    ASSERT_TRUE (first->parseSnippetsFromString ("var x = 1;\nfunction onControl(number, value)\n{\n}\n"));
    test::LogText console;
    auto& ksh = controller.getKillStateHandler();
    // Refusals are counted for the whole engine, so the test compares with this starting value and
    // expects one more for each of the two compilations.
    const int refusalsBefore = ksh.getNumRefusals();

    std::atomic<int> firstCompletions { 0 }, secondCompletions { 0 };
    JavascriptProcessor::SnippetResult result { juce::Result::ok(), 0 };

    first->compileScript ([&] (const JavascriptProcessor::SnippetResult& r) { result = r; ++firstCompletions; });
    second->compileScript ([&] (const JavascriptProcessor::SnippetResult&) { ++secondCompletions; });

    // The limit is the longest wait for suspension plus 20 s of slack, because the refusal is
    // issued only when that wait has run out.
    ASSERT_TRUE (test::AudioDriver::waitFor ([&] { return firstCompletions.load() == 1; }, KSH::maxSuspensionWaitMs + 20000));
    EXPECT_EQ (result.c, -1);
    EXPECT_EQ (result.r.getErrorMessage(), "The compilation was refused: the audio did not reach silence in time");
    EXPECT_EQ (first->getLastErrorMessage(), result.r.getErrorMessage());
    EXPECT_EQ (first->numPostCompiles.load(), 0) << "its script never ran";
    EXPECT_TRUE (console.get().contains ("First: suspension timed out")) << console.get();

    // This has to happen while the second wait is still running. That wait starts when the first
    // is dropped and lasts as long as the first did, which leaves ample time for the checks above.
    controller.getChain().getMidiProcessorChain()->getHandler()->remove (second, true);
    // The processor was deleted by the removal, so the pointer is cleared to keep later code from
    // using it.
    second = nullptr;

    // The second refusal shows up only in this counter: the deleted processor gets neither a
    // console message nor a completion, so there is nothing else to wait for.
    ASSERT_TRUE (test::AudioDriver::waitFor ([&] { return ksh.getNumRefusals() == refusalsBefore + 2; }, KSH::maxSuspensionWaitMs + 20000));
    EXPECT_FALSE (console.get().contains ("Second: suspension timed out")) << "reported without the deleted processor";
    test::pump (100);
    EXPECT_EQ (secondCompletions.load(), 0);
    // Both the dropped compilation and the one whose processor was deleted have to give back their
    // tickets.
    EXPECT_EQ (ksh.getNumPendingTickets(), 0);
    EXPECT_TRUE (driver.lastBlockLoud.load()) << "the audio went on all along";
}

} // namespace
} // namespace orva
