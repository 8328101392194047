// The cost per sample of a script master effect that scales a 512-sample
// stereo block through the buffer operators ("channels[0] *= 0.5;
// channels[1] *= 0.5;"), beside juce::FloatVectorOperations::multiply on the
// same buffers in the same run. The effect sits in a sine generator's effect
// chain and renders on an audio thread of the engine.
//
// ratio: the script effect's time per sample over the multiply's (goal: at
// most 1.5). Two more cases show where the time goes: the same effect with a
// processBlock that touches nothing (the callback's cost) and without one
// (the master effect base's stereo path alone).
#include "bench/BenchFrame.h"
#include "bench/ScriptFxSetup.h"
#include "frontend/FrontendProcessor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <thread>

namespace
{

constexpr int blockSize = 512;
constexpr int numBlocks = 20000;
constexpr int repetitions = 9;
constexpr double numSamples = (double) blockSize * numBlocks;

juce::String makeScript (const juce::String& processBlock)
{
    return "\nfunction prepareToPlay(sampleRate, blockSize)\n{\n\t\n}\n"
           "function processBlock(channels)\n{\n" + processBlock + "\n}\n"
           "function onControl(number, value)\n{\n\t\n}\n";
}

/** Seconds per sample of the effect with that processBlock, and of the
    multiply on the same buffers in the same run. */
std::pair<double, double> run (const juce::String& processBlock)
{
    orva::FrontendProcessor engine;
    auto* fx = orva::bench::addCompiledScriptFx (engine, makeScript (processBlock));

    engine.prepareToPlay (44100.0, blockSize);
    double scriptSeconds = 0.0, multiplySeconds = 0.0;

    // The engine's audio thread: the first block makes this thread one.
    std::thread audio ([&]
    {
        juce::ScopedNoDenormals noDenormals;
        juce::AudioSampleBuffer buffer (2, blockSize);
        juce::MidiBuffer midi;
        engine.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, blockSize);

        const auto script = [&]
        {
            for (int b = 0; b < numBlocks; ++b)
                fx->renderWholeBuffer (buffer);
        };

        const auto multiply = [&]
        {
            for (int b = 0; b < numBlocks; ++b)
            {
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (0), 0.5f, blockSize);
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (1), 0.5f, blockSize);
            }
        };

        // The two take turns, so that each one's best time comes from the
        // same stretch of the run, whatever else the machine does.
        scriptSeconds = multiplySeconds = 1.0e30;

        for (int r = 0; r < repetitions; ++r)
        {
            scriptSeconds = std::min (scriptSeconds, orva::bench::BenchFrame::timeBest (1, script));
            multiplySeconds = std::min (multiplySeconds, orva::bench::BenchFrame::timeBest (1, multiply));
        }
    });

    audio.join();

    if (fx->getLastErrorMessage().isNotEmpty())
    {
        std::printf ("script failed: %s\n", fx->getLastErrorMessage().toRawUTF8());
        std::exit (1);
    }

    engine.releaseResources();
    return { scriptSeconds / numSamples, multiplySeconds / numSamples };
}

} // namespace

int main (int argc, char** argv)
{
    // An argument runs only the case of that name.
    const juce::String only = argc > 1 ? argv[1] : "";
    orva::bench::BenchFrame frame ("script_fx");

    const std::pair<const char*, const char*> cases[] = {
        { "scale_stereo_512", "\tchannels[0] *= 0.5;\n\tchannels[1] *= 0.5;" },
        { "sign_flip_stereo_512", "\tchannels[0] *= -1.0;\n\tchannels[1] *= -1.0;" },
        { "callback_only", "\tchannels;" },
        { "base_only", "" },
    };

    for (const auto& [name, processBlock] : cases)
    {
        if (only.isNotEmpty() && only != name)
            continue;

        const auto [script, multiply] = run (processBlock);
        frame.report (name, { { "script_ns_per_sample", script * 1.0e9 },
                              { "multiply_ns_per_sample", multiply * 1.0e9 },
                              { "ratio", script / multiply } });
    }

    return 0;
}
