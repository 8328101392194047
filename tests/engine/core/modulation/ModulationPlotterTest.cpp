#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "interface/look/Plotter.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/TestModulators.h"
#include "tests/TestHelpers.h"

// A modulation's values fed to the interface's plotter.

using namespace orva;
using orva::test::TestController;
using orva::test::CountingEnvelope;
using ConstantStream = orva::test::TestStream;

TEST (Modulation, PlotterTakesModeValueTextAndValues)
{
    TestController tc;
    ModulatorChain pitch (&tc, "p", 4, Modulation::PitchMode, nullptr);
    pitch.getModulatorHandler().valueToTextConverter = [] (float v) { return juce::String (v, 1) + " st"; };
    auto* env = new CountingEnvelope (&tc, "env", 4, Modulation::PitchMode);
    pitch.getHandler()->add (env, nullptr);
    ConstantStream loose (&tc, "loose", Modulation::PanMode);

    struct Case
    {
        Modulation* modulation;
        int displayMode;
        juce::String text;
    };

    // The chain's own text; a modulator takes its chain's; without a chain the display keeps its own.
    const Case cases[] = {
        { &pitch, 1, "0.5 st" },
        { env, 1, "0.5 st" },
        { &loose, 2, "50%" },
    };

    for (const auto& c : cases)
    {
        Plotter plotter;
        c.modulation->setPlotter (&plotter);
        EXPECT_EQ (plotter.getDisplayMode(), c.displayMode);
        EXPECT_EQ (plotter.getTextForValue (0.5f), c.text);
        c.modulation->setPlotter (nullptr);
    }

    // Values from the start index on reach the display in order while the
    // chain computes the last started voice.
    Plotter plotter;
    pitch.setPlotter (&plotter);
    pitch.setCurrentVoice (pitch.getLastStartedVoice());
    const float block[] = { 9.0f, 9.0f, 0.1f, 0.2f, 0.3f };
    pitch.pushPlotterValues (block, 2, 3);

    float read[16] = {};
    ASSERT_EQ (plotter.readValues (read, 16), 3);
    EXPECT_EQ (std::vector<float> (read, read + 3), (std::vector<float> { 0.1f, 0.2f, 0.3f }));

    // A polyphonic envelope draws only the last started voice.
    env->setPlotter (&plotter);
    env->pushPlotterValues (block, 0, 5);
    EXPECT_EQ (plotter.readValues (read, 16), 0);

    // A full queue keeps one slot free and drops the rest of the block.
    std::vector<float> big ((size_t) Plotter::queueSize + 100, 0.25f);
    pitch.pushPlotterValues (big.data(), 0, (int) big.size());
    std::vector<float> drained ((size_t) Plotter::queueSize);
    EXPECT_EQ (plotter.readValues (drained.data(), Plotter::queueSize), Plotter::queueSize - 1);

    // Once the display is gone nothing is written.
    {
        Plotter shortLived;
        pitch.setPlotter (&shortLived);
    }
    pitch.pushPlotterValues (block, 0, 5);
    EXPECT_EQ (pitch.getPlotter(), nullptr);

    // A display that two modulations feed lets each of them go when it goes,
    // and one of them letting it go keeps the other's call.
    {
        Plotter shared;
        pitch.setPlotter (&shared);
        env->setPlotter (&shared);
        pitch.setPlotter (nullptr);
        EXPECT_NE (env->getPlotter(), nullptr);
    }
    EXPECT_EQ (env->getPlotter(), nullptr);
    env->pushPlotterValues (block, 0, 5);
}

// The audio thread pushes while the message thread replaces and deletes
// displays: a display is never written to once it is replaced or gone (the
// address sanitizer and the thread sanitizer see any such write).
TEST (Modulation, PushesWhileDisplaysComeAndGoNeverReachAGoneDisplay)
{
    TestController tc;
    ModulatorChain pitch (&tc, "p", 4, Modulation::PitchMode, nullptr);
    pitch.setCurrentVoice (pitch.getLastStartedVoice());

    std::atomic<bool> done { false };
    std::atomic<int> pushes { 0 };

    std::thread audio ([&]
    {
        const float block[64] = {};

        while (! done.load())
        {
            pitch.pushPlotterValues (block, 0, 64);
            ++pushes;
        }
    });

    // Waits (bounded) until the audio thread has pushed again, so that pushes
    // meet each display even where both threads share one core.
    const auto awaitPush = [&]
    {
        const int seen = pushes.load();
        test::yieldUntil ([&] { return pushes.load() != seen; });
    };

    for (int i = 0; i < 300; ++i)
    {
        auto first = std::make_unique<Plotter>();
        auto second = std::make_unique<Plotter>();
        pitch.setPlotter (first.get());

        if (i % 50 == 0)
            awaitPush();
        else
            std::this_thread::yield();

        pitch.setPlotter (second.get());
        first.reset();
        std::this_thread::yield();
        second.reset();
        EXPECT_EQ (pitch.getPlotter(), nullptr);
    }

    done.store (true);
    audio.join();
    EXPECT_GT (pushes.load(), 0);
}
