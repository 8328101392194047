// The cost per sample of a script master effect that scales a 512-sample
// stereo block through the buffer operators ("channels[0] *= 0.5;
// channels[1] *= 0.5;"), beside juce::FloatVectorOperations::multiply on the
// same buffers in the same run. The effect sits in a sine generator's effect
// chain and renders on an audio thread of the engine.
//
// ratio: the script effect's time per sample over the multiply's (goal: at
// most 1.5).
#include "bench/BenchFrame.h"
#include "frontend/FrontendProcessor.h"
#include "ov_core/effects/EffectProcessorChain.h"
#include "ov_core/synths/ModulatorSynthChain.h"
#include "scripting/processors/modules/JavascriptEffects.h"

#include <cstdio>
#include <thread>

namespace
{

constexpr int blockSize = 512;
constexpr int numBlocks = 20000;
constexpr int repetitions = 5;
constexpr double numSamples = (double) blockSize * numBlocks;

const char* const script = "\nfunction prepareToPlay(sampleRate, blockSize)\n{\n\t\n}\n"
                           "function processBlock(channels)\n{\n\tchannels[0] *= 0.5;\n\tchannels[1] *= 0.5;\n}\n"
                           "function onControl(number, value)\n{\n\t\n}\n";

} // namespace

int main()
{
    orva::bench::BenchFrame frame ("script_fx");

    orva::FrontendProcessor engine;
    auto* root = engine.getMainSynthChain();
    auto* factory = root->getFactoryType();
    auto* sine = dynamic_cast<orva::ModulatorSynth*> (factory->createProcessor (factory->getProcessorTypeIndex ("SineSynth"), "Sine"));
    root->getHandler()->add (sine, nullptr);

    auto* chain = sine->getEffectChain();
    auto* fxFactory = chain->getFactoryType();
    auto* fx = dynamic_cast<orva::JavascriptMasterEffect*> (fxFactory->createProcessor (fxFactory->getProcessorTypeIndex ("ScriptFX"), "FX"));

    if (fx == nullptr)
    {
        std::printf ("no script effect\n");
        return 1;
    }

    chain->getHandler()->add (fx, nullptr);
    fx->parseSnippetsFromString (script, true);

    if (const auto r = fx->compileInternal(); r.r.failed())
    {
        std::printf ("compile failed: %s\n", r.r.getErrorMessage().toRawUTF8());
        return 1;
    }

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

        scriptSeconds = orva::bench::BenchFrame::timeBest (repetitions, [&]
        {
            for (int b = 0; b < numBlocks; ++b)
                fx->renderWholeBuffer (buffer);
        });

        multiplySeconds = orva::bench::BenchFrame::timeBest (repetitions, [&]
        {
            for (int b = 0; b < numBlocks; ++b)
            {
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (0), 0.5f, blockSize);
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (1), 0.5f, blockSize);
            }
        });
    });

    audio.join();

    if (fx->getLastErrorMessage().isNotEmpty())
    {
        std::printf ("script failed: %s\n", fx->getLastErrorMessage().toRawUTF8());
        return 1;
    }

    engine.releaseResources();

    const double scriptNs = scriptSeconds / numSamples * 1.0e9;
    const double multiplyNs = multiplySeconds / numSamples * 1.0e9;
    frame.report ("scale_stereo_512", { { "script_ns_per_sample", scriptNs },
                                        { "multiply_ns_per_sample", multiplyNs },
                                        { "ratio", scriptNs / multiplyNs } });
    return 0;
}
