#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/core/TestEngine.h"

namespace orva::test {

/** Renders host blocks of 64 samples on an audio thread of its own, as fast
    as it can, while the calling thread changes the engine; keeps the left
    channel of every block.

    Between changes the audio thread runs at most maxLead blocks ahead of the
    changes made; while a change is being made it renders on, a block every
    100 microseconds (a change may wait for a block). Each change waits for a block rendered after it began
    unless the audio thread is that far ahead already, so every change is
    made while blocks render, as a musician's edits are.
*/
class StressRender
{
public:
    static constexpr int blockSize = 64;
    static constexpr int maxLead = 4;

    /** Fills the MIDI of a block (by its number). Called on the audio thread. */
    using MidiForBlock = std::function<void (int block, juce::MidiBuffer& midi)>;

    StressRender (SynthController& controller, MidiForBlock midiToUse)
        : host (controller), midiForBlock (std::move (midiToUse))
    {
    }

    /** Calls change (i) for i from 0 to numChanges - 1 on this thread while
        the audio thread renders, and renders on until minBlocks blocks are
        done. Returns the number of blocks rendered. */
    int run (int numChanges, const std::function<void (int)>& change, int minBlocks = 0)
    {
        std::atomic<int> changesMade { 0 };
        std::atomic<bool> changing { false }, changesFinished { numChanges == 0 };
        blocksDone.store (0);

        output.clear();
        output.reserve ((size_t) (juce::jmax (minBlocks, 2 * numChanges + maxLead + 2) * blockSize));

        std::thread audio ([&]
        {
            juce::AudioSampleBuffer buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (4096);

            using clock = std::chrono::steady_clock;
            auto lastBlockEnd = clock::now();

            for (int b = 0; ! changesFinished.load() || b < minBlocks; ++b)
            {
                // A change that is being made may wait for a block: one now and then.
                while (b > changesMade.load() + maxLead && ! changesFinished.load()
                       && ! (changing.load() && clock::now() - lastBlockEnd > std::chrono::microseconds (100)))
                    std::this_thread::yield();

                midi.clear();
                midiForBlock (b, midi);
                buffer.clear();
                host.processBlock (buffer, midi);

                output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
                lastBlockEnd = clock::now();
                blocksDone.store (b + 1);
            }
        });

        for (int i = 0; i < numChanges; ++i)
        {
            const int seen = blocksDone.load();

            changing.store (true);
            change (i);
            changing.store (false);
            changesMade.store (i + 1);

            // A block after the change, unless the audio thread is already
            // as far ahead as it may be.
            while (blocksDone.load() == seen && blocksDone.load() <= i + 1 + maxLead)
                std::this_thread::yield();
        }

        changesFinished.store (true);
        audio.join();
        return blocksDone.load();
    }

    const std::vector<float>& getOutput() const noexcept { return output; }

    /** The blocks rendered so far in this run. Any thread. */
    int getNumBlocksDone() const noexcept { return blocksDone.load(); }

    /** The largest difference between neighbouring samples. */
    static float largestStep (const std::vector<float>& s)
    {
        float largest = 0.0f;

        for (size_t i = 1; i < s.size(); ++i)
            largest = std::max (largest, std::abs (s[i] - s[i - 1]));

        return largest;
    }

    /** The step between neighbouring samples that a share q (0 to 1) of all steps stays at or below. */
    static float stepQuantile (const std::vector<float>& s, double q)
    {
        if (s.size() < 2)
            return 0.0f;

        std::vector<float> steps (s.size() - 1);

        for (size_t i = 1; i < s.size(); ++i)
            steps[i - 1] = std::abs (s[i] - s[i - 1]);

        const auto k = (size_t) std::llround (q * (double) (steps.size() - 1));
        std::nth_element (steps.begin(), steps.begin() + (std::ptrdiff_t) k, steps.end());
        return steps[k];
    }

    /** Expects no step of the changed render above factor times the largest
        step of the unchanged one, and records the figures (with the unchanged
        render's 99.9th percentile step) as properties of the test. */
    static void expectNoClick (const std::vector<float>& changed, const std::vector<float>& unchanged, float factor)
    {
        const auto largest = largestStep (changed);
        const auto bound = largestStep (unchanged);

        ::testing::Test::RecordProperty ("largestStep", juce::String (largest, 5).toStdString());
        ::testing::Test::RecordProperty ("referenceLargestStep", juce::String (bound, 5).toStdString());
        ::testing::Test::RecordProperty ("referenceStep999", juce::String (stepQuantile (unchanged, 0.999), 5).toStdString());

        EXPECT_LE (largest, factor * bound) << "a click: the unchanged render steps at most " << bound;
    }

    static bool allFinite (const std::vector<float>& s)
    {
        return std::all_of (s.begin(), s.end(), [] (float x) { return std::isfinite (x); });
    }

    static float peak (const std::vector<float>& s)
    {
        float p = 0.0f;

        for (auto x : s)
            p = std::max (p, std::abs (x));

        return p;
    }

private:
    SynthController& host;
    MidiForBlock midiForBlock;
    std::vector<float> output;
    std::atomic<int> blocksDone { 0 };
};

} // namespace orva::test
