// The wait of an offline render's prepare for the work a loaded preset left
// to other threads: a compilation held on the scripting thread, and its
// result, which reaches the message thread only later.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/core/main_controller/OfflineStart.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/SineSynth.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "tests/MessageLoop.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/BusyScriptingThread.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

namespace orva
{
namespace
{

using Pool = JavascriptThreadPool;
using KSH = MainController::KillStateHandler;

/** An engine with a script processor whose audio has started (so that a
    compilation is queued for the scripting thread), then renders nothing, as
    while a host prepares. */
struct PreparedEngine : public ::testing::Test
{
    PreparedEngine()
    {
        controller.prepareToPlay (44100.0, 512);
        auto* sine = new SineSynth (&controller, "Sine", 8);
        controller.getMainSynthChain()->getHandler()->add (sine, nullptr);
        processor = new test::TestScriptProcessor (&controller, "Interface");
        sine->getMidiProcessorChain()->getHandler()->add (processor, nullptr);
        EXPECT_TRUE (processor->parseSnippetsFromString (" \nfunction onControl(number, value)\n{\n}\n"));
        controller.prepareToPlay (44100.0, 512);

        // The audio thread stays (idle) while the engine lives: a thread made
        // later must not take its id and count as an audio thread.
        audio = std::thread ([this]
        {
            juce::AudioSampleBuffer buffer (2, 512);
            juce::MidiBuffer midi;

            for (int i = 0; i < 2; ++i)
                controller.processBlock (buffer, midi);

            rendered = true;

            while (! audioMayEnd)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });

        while (! rendered)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        EXPECT_TRUE (controller.getKillStateHandler().isInitialised());
    }

    ~PreparedEngine() override
    {
        Pool::of (controller).cancelAllJobs();
        audioMayEnd = true;
        audio.join();
    }

    /** Holds the scripting thread and queues a compilation behind it. */
    void queueHeldCompilation (std::unique_ptr<test::BusyScriptingThread>& busy)
    {
        busy = std::make_unique<test::BusyScriptingThread> (controller, processor);
        compiled = false;
        processor->compileScript ([this] (const JavascriptProcessor::SnippetResult&) { compiled = true; });
        EXPECT_EQ (Pool::of (controller).getNumPendingCompilations(), 1);
    }

    test::SynthController controller;
    test::TestScriptProcessor* processor = nullptr;
    std::atomic<bool> compiled { false }, rendered { false }, audioMayEnd { false };
    std::thread audio;
};

TEST_F (PreparedEngine, AnOfflineStartWaitsForAHeldCompilationAndItsResult)
{
    struct Case
    {
        const char* name;
        bool onMessageThread;
    };

    // The plug-in's host prepares on a thread of its own; another host may on the message thread.
    for (const auto& c : { Case { "on the message thread", true }, Case { "on the host's thread", false } })
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<test::BusyScriptingThread> busy;
        queueHeldCompilation (busy);
        const int compilesBefore = processor->numPostCompiles.load();

        std::atomic<bool> resultSeenAtRelease { true };
        const auto release = [&] (int step)
        {
            if (step == 3)
            {
                resultSeenAtRelease = compiled.load();
                busy->release = true;
            }
        };

        OfflineStart::Outcome outcome;

        if (c.onMessageThread)
        {
            outcome = OfflineStart::waitForLoadedPreset (controller, 1000000, release);
        }
        else
        {
            std::atomic<bool> done { false };
            std::thread host ([&] { outcome = OfflineStart::waitForLoadedPreset (controller, 1000000, release); done = true; });
            EXPECT_TRUE (test::pumpUntil ([&] { return done.load(); }, 120000));
            host.join();
        }

        EXPECT_FALSE (resultSeenAtRelease.load()) << "the compilation was held until the third step";
        EXPECT_TRUE (outcome.complete);
        EXPECT_GT (outcome.steps, 3);
        EXPECT_TRUE (compiled.load()) << "its result reached the message thread within the wait";
        EXPECT_EQ (processor->numPostCompiles.load(), compilesBefore + 1);
        EXPECT_EQ (Pool::of (controller).getNumPendingCompilations(), 0);
        EXPECT_EQ (controller.getKillStateHandler().getNumPendingTickets(), 0);
        EXPECT_EQ (controller.getKillStateHandler().getState(), KSH::Running) << "the first block renders";
    }
}

TEST_F (PreparedEngine, AnOfflineStartGivesUpAtItsBoundAndSaysSo)
{
    std::unique_ptr<test::BusyScriptingThread> busy;
    queueHeldCompilation (busy);

    test::LogText log;
    int stepsSeen = 0;
    const auto outcome = OfflineStart::waitForLoadedPreset (controller, 5, [&] (int) { ++stepsSeen; });

    EXPECT_FALSE (outcome.complete);
    EXPECT_EQ (outcome.steps, 5);
    EXPECT_EQ (stepsSeen, 5);
    EXPECT_TRUE (log.get().contains ("The offline render starts before the loaded preset is ready")) << log.get();
    EXPECT_FALSE (compiled.load());

    // Let go, the compilation runs: the next prepare's wait sees it through.
    busy.reset();
    EXPECT_TRUE (OfflineStart::waitForLoadedPreset (controller, 1000000).complete);
    EXPECT_TRUE (compiled.load());
}

TEST_F (PreparedEngine, AnOfflineStartWithNothingPendingEndsAtOnce)
{
    // What building the engine left (a preload) goes first.
    ASSERT_TRUE (OfflineStart::waitForLoadedPreset (controller, 1000000).complete);

    const auto outcome = OfflineStart::waitForLoadedPreset (controller, 5);
    EXPECT_TRUE (outcome.complete);
    EXPECT_EQ (outcome.steps, 0);
}

} // namespace
} // namespace orva
