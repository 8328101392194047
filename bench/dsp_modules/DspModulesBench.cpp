// The cost per sample of the built-in DSP modules run through their script
// handles on 512-sample stereo blocks, beside a like computation on the
// framework or FFTW in the same run:
//   biquad           a 1 kHz low-pass    vs juce::IIRFilter, one per channel
//   fft              magnitudes of 512   vs FFTW's real transform and the same magnitudes
//   smoothed_gainer  a steady gain       vs juce::SmoothedValue::applyGain
//   sine             220 Hz              vs juce::dsp::Oscillator (std::sin)
//
// The handle runs in a script master effect of a sine generator on an audio
// thread of the engine: each processBlock callback hands the channels to the
// handle blocksPerCallback times, so that the time is the handle's and the
// module's (the interpreter's call included), not the effect callback's.
//
// ratio: the handle's time per sample over the reference's (goal: at most 1.2).
#include "bench/BenchFrame.h"
#include "bench/ScriptFxSetup.h"
#include "frontend/FrontendProcessor.h"

#include <juce_dsp/juce_dsp.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

namespace
{

constexpr int blockSize = 512;
constexpr int blocksPerCallback = 64;
constexpr int numCallbacks = 400;
constexpr int repetitions = 9;
constexpr double numSamples = (double) blockSize * blocksPerCallback * numCallbacks;

/** The reference's block: the buffer and the block's number. */
using Reference = std::function<void (juce::AudioSampleBuffer&, int)>;

struct Case
{
    const char* name;
    const char* module;
    const char* reference;
    const char* setUp;     // after "m = ...createModule(module)" and its preparation
    const char* perBlock;  // before each m.processBlock(channels); i is the block's number
    std::function<Reference()> makeReference;
};

juce::String makeScript (const Case& c)
{
    return "const var m = Libraries.load(\"core\").createModule(\"" + juce::String (c.module) + "\");\n"
           "m.prepareToPlay(44100, " + juce::String (blockSize) + ");\n" + c.setUp + "\n"
           "function prepareToPlay(sampleRate, blockSize)\n{\n}\n"
           "function processBlock(channels)\n{\n"
           "\tfor (i = 0; i < " + juce::String (blocksPerCallback) + "; i++)\n\t{\n\t\t" + c.perBlock
           + "\n\t\tm.processBlock(channels);\n\t}\n}\n"
           "function onControl(number, value)\n{\n}\n";
}

/** Seconds per sample through the handle and through the reference, in the same run. */
std::pair<double, double> run (const Case& c)
{
    orva::FrontendProcessor engine;
    auto* fx = orva::bench::addCompiledScriptFx (engine, makeScript (c));

    engine.prepareToPlay (44100.0, blockSize);
    auto reference = c.makeReference();
    double handleSeconds = 0.0, referenceSeconds = 0.0;

    // The engine's audio thread: the first block makes this thread one.
    std::thread audio ([&]
    {
        juce::ScopedNoDenormals noDenormals;
        juce::AudioSampleBuffer buffer (2, blockSize);
        juce::MidiBuffer midi;
        engine.processBlock (buffer, midi);

        const auto fill = [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (i + ch)));
        };

        const auto handle = [&]
        {
            for (int b = 0; b < numCallbacks; ++b)
                fx->renderWholeBuffer (buffer);
        };

        const auto plain = [&]
        {
            for (int b = 0; b < numCallbacks * blocksPerCallback; ++b)
                reference (buffer, b % blocksPerCallback);
        };

        // The two take turns, so that each one's best time comes from the
        // same stretch of the run, whatever else the machine does.
        handleSeconds = referenceSeconds = 1.0e30;

        for (int r = 0; r < repetitions; ++r)
        {
            fill();
            handleSeconds = std::min (handleSeconds, orva::bench::BenchFrame::timeBest (1, handle));
            fill();
            referenceSeconds = std::min (referenceSeconds, orva::bench::BenchFrame::timeBest (1, plain));
        }
    });

    audio.join();

    if (fx->getLastErrorMessage().isNotEmpty())
    {
        std::printf ("script failed: %s\n", fx->getLastErrorMessage().toRawUTF8());
        std::exit (1);
    }

    engine.releaseResources();
    return { handleSeconds / numSamples, referenceSeconds / numSamples };
}

/** FFTW's real transform of each channel and the magnitudes of its lower half, as the module gives them. */
struct FFTWMagnitudes
{
    FFTWMagnitudes()
    {
        in = fftwf_alloc_real (blockSize);
        out = fftwf_alloc_complex (blockSize / 2 + 1);
        plan = fftwf_plan_dft_r2c_1d (blockSize, in, out, FFTW_ESTIMATE);
    }

    ~FFTWMagnitudes()
    {
        fftwf_destroy_plan (plan);
        fftwf_free (in);
        fftwf_free (out);
    }

    void process (juce::AudioSampleBuffer& b)
    {
        constexpr int half = blockSize / 2;
        const float scale = 1.0f / (float) half;

        for (int ch = 0; ch < 2; ++ch)
        {
            float* d = b.getWritePointer (ch);
            std::copy (d, d + blockSize, in);
            fftwf_execute (plan);

            for (int k = 0; k < half; ++k)
                d[k] = std::sqrt (out[k][0] * out[k][0] + out[k][1] * out[k][1]) * scale;

            std::fill (d + half, d + blockSize, 0.0f);
        }
    }

    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
};

} // namespace

int main (int argc, char** argv)
{
    // An argument runs only the case of that name.
    const juce::String only = argc > 1 ? argv[1] : "";
    orva::bench::BenchFrame frame ("dsp_modules");

    const Case cases[] = {
        { "biquad", "biquad", "iir_filter", "m.setParameter(0, 1000);", "", []
          {
              struct Filters { juce::IIRFilter f[2]; };
              auto filters = std::make_shared<Filters>();

              for (auto& f : filters->f)
                  f.setCoefficients (juce::IIRCoefficients::makeLowPass (44100.0, 1000.0));

              return Reference ([filters] (juce::AudioSampleBuffer& b, int)
              {
                  for (int ch = 0; ch < 2; ++ch)
                      filters->f[ch].processSamples (b.getWritePointer (ch), blockSize);
              });
          } },
        { "fft", "fft", "fftw_magnitudes", "m.setParameter(5, 2);", "", []
          {
              auto fft = std::make_shared<FFTWMagnitudes>();
              return Reference ([fft] (juce::AudioSampleBuffer& b, int) { fft->process (b); });
          } },
        // The gain changes every block, so that both smooth all the time.
        { "smoothed_gainer", "smoothed_gainer", "smoothed_value", "", "m.setParameter(0, 0.25 + (i % 2) * 0.5);", []
          {
              auto gain = std::make_shared<juce::SmoothedValue<float>>();
              gain->reset (44100.0, 0.02);
              gain->setCurrentAndTargetValue (0.5f);
              return Reference ([gain] (juce::AudioSampleBuffer& b, int i)
              {
                  gain->setTargetValue (0.25f + (float) (i % 2) * 0.5f);
                  gain->applyGain (b, blockSize);
              });
          } },
        // A gain that has settled: the framework multiplies the block in one
        // vector operation, which costs less than the handle's cleaning of
        // the samples before and after the module.
        { "smoothed_gainer_steady", "smoothed_gainer", "smoothed_value", "m.setParameter(0, 0.5);", "", []
          {
              auto gain = std::make_shared<juce::SmoothedValue<float>>();
              gain->reset (44100.0, 0.02);
              gain->setCurrentAndTargetValue (0.5f);
              return Reference ([gain] (juce::AudioSampleBuffer& b, int) { gain->applyGain (b, blockSize); });
          } },
        { "sine", "sine", "dsp_oscillator", "m.setParameter(1, 220);", "", []
          {
              auto osc = std::make_shared<juce::dsp::Oscillator<float>> ([] (float x) { return std::sin (x); });
              osc->prepare ({ 44100.0, (juce::uint32) blockSize, 2 });
              osc->setFrequency (220.0f, true);
              return Reference ([osc] (juce::AudioSampleBuffer& b, int)
              {
                  juce::dsp::AudioBlock<float> block (b);
                  osc->process (juce::dsp::ProcessContextReplacing<float> (block));
              });
          } },
    };

    for (const auto& c : cases)
    {
        if (only.isNotEmpty() && only != c.name)
            continue;

        const auto [handle, reference] = run (c);
        frame.report (c.name, { { "handle_ns_per_sample", handle * 1.0e9 },
                                { std::string (c.reference) + "_ns_per_sample", reference * 1.0e9 },
                                { "ratio", handle / reference } });
    }

    return 0;
}
