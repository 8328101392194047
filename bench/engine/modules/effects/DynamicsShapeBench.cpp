// Cost of the dynamics and shaping effects: ns per stereo sample at 48 kHz in
// blocks of 512. The compressor and the limiter of the dynamics effect run
// beside juce::dsp::Compressor and juce::dsp::Limiter with the same settings,
// the shape effect with 4x oversampling beside juce::dsp::Oversampling of the
// same factor and filter type shaping the same curve; each such line ends with
// ratio = effect / framework (the two run alternately, best of each). The
// saturator, degrade and limiter effects have no framework equivalent and
// print their cost only.
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "bench/BenchFrame.h"
#include "bench/engine/modules/effects/EffectsBench.h"
#include "frontend/FrontendProcessor.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/effects/dynamics_shaping/DynamicsEffect.h"
#include "engine/modules/effects/dynamics_shaping/ShapeFX.h"

namespace orva::bench {

namespace dynamics_shape_bench_detail {

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 940;     // 10 s of audio
constexpr int repetitions = 15;

/** A loud sine with some noise, so that every stage works. */
juce::AudioSampleBuffer makeInput()
{
    juce::AudioSampleBuffer b (2, blockSize);
    juce::Random rng (2);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            b.setSample (c, i, 0.8f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate)
                                   + (rng.nextFloat() - 0.5f) * 0.2f);

    return b;
}

using BlockFunction = std::function<void (juce::AudioSampleBuffer&)>;

/** Best ns per stereo sample of each processBlock over numBlocks blocks; with
    two, their repetitions alternate, so that both meet the same load.
*/
std::vector<double> nsPerSample (const std::vector<BlockFunction>& processBlocks)
{
    const auto input = makeInput();
    juce::AudioSampleBuffer work (2, blockSize);

    auto run = [&] (const BlockFunction& processBlock)
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            work.makeCopyOf (input, true);
            processBlock (work);
        }
    };

    std::vector<double> best (processBlocks.size(), 1.0e30);

    for (const auto& p : processBlocks)
        run (p);

    for (int r = 0; r < repetitions; ++r)
        for (size_t i = 0; i < processBlocks.size(); ++i)
            best[i] = juce::jmin (best[i], BenchFrame::timeBest (1, [&] { run (processBlocks[i]); }));

    for (auto& b : best)
        b *= 1.0e9 / ((double) numBlocks * blockSize);

    return best;
}

double nsPerSample (const BlockFunction& processBlock)
{
    return nsPerSample (std::vector<BlockFunction> { processBlock })[0];
}

/** Ours and the framework's, alternating; prints the line with their ratio. */
void printComparison (const char* name, const BlockFunction& ours, const char* referenceName, const BlockFunction& theirs)
{
    const auto ns = nsPerSample ({ ours, theirs });
    printEffectBenchLine (name, ns[0], referenceName, ns[1]);
}

std::unique_ptr<MasterEffectProcessor> create (FrontendProcessor& mc, const char* type,
                                               std::initializer_list<std::pair<int, float>> attributes)
{
    EffectProcessorChainFactoryType factory (64, mc.getMainSynthChain());
    std::unique_ptr<Processor> p (factory.createProcessor (factory.getProcessorTypeIndex (type), type));
    std::unique_ptr<MasterEffectProcessor> fx (dynamic_cast<MasterEffectProcessor*> (p.get()));

    if (fx != nullptr)
    {
        p.release();

        for (const auto& a : attributes)
            fx->setAttribute (a.first, a.second, juce::dontSendNotification);

        fx->prepareToPlay (rate, blockSize);
    }

    return fx;
}

BlockFunction master (MasterEffectProcessor& fx)
{
    return [&fx] (juce::AudioSampleBuffer& b)
    {
        fx.renderNextBlock (b, 0, blockSize);
        fx.applyEffect (b, 0, blockSize);
    };
}

double runMaster (MasterEffectProcessor& fx)
{
    return nsPerSample (master (fx));
}

template <class Processor>
BlockFunction framework (Processor& p)
{
    return [&p] (juce::AudioSampleBuffer& b)
    {
        juce::dsp::AudioBlock<float> block (b);
        juce::dsp::ProcessContextReplacing<float> context (block);
        p.process (context);
    };
}

void runDynamicsAndShaping()
{
    const juce::ScopedNoDenormals noDenormals;
    FrontendProcessor mc;
    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) blockSize, 2 };

    // Compressor: -20 dB, 4:1, 10 ms attack, 100 ms release.
    {
        auto fx = create (mc, "Dynamics", { { DynamicsEffect::CompressorEnabled, 1.0f },
                                            { DynamicsEffect::CompressorThreshold, -20.0f },
                                            { DynamicsEffect::CompressorRatio, 4.0f },
                                            { DynamicsEffect::CompressorAttack, 10.0f },
                                            { DynamicsEffect::CompressorRelease, 100.0f } });
        juce::dsp::Compressor<float> reference;
        reference.setThreshold (-20.0f);
        reference.setRatio (4.0f);
        reference.setAttack (10.0f);
        reference.setRelease (100.0f);
        reference.prepare (spec);

        printComparison ("Dynamics_compressor", master (*fx), "juce_Compressor", framework (reference));
    }

    // Limiter: -6 dB, 10 ms release (the framework's limiter has no attack or look-ahead).
    {
        auto fx = create (mc, "Dynamics", { { DynamicsEffect::LimiterEnabled, 1.0f },
                                            { DynamicsEffect::LimiterThreshold, -6.0f },
                                            { DynamicsEffect::LimiterAttack, 1.0f },
                                            { DynamicsEffect::LimiterRelease, 10.0f } });
        juce::dsp::Limiter<float> reference;
        reference.setThreshold (-6.0f);
        reference.setRelease (10.0f);
        reference.prepare (spec);

        printComparison ("Dynamics_limiter", master (*fx), "juce_Limiter", framework (reference));
    }

    // Shape effect, Tanh at 4x: the framework's oversampler (2 stages of
    // polyphase IIR half-band filters) shaping the same curve. Like with like:
    // the effect's input filters and input limiter, which the framework's
    // chain lacks, are off; autogain, gain and mix stay on.
    {
        auto fx = create (mc, "ShapeFX", { { ShapeFX::Mode, 3.0f },
                                           { ShapeFX::Gain, 12.0f },
                                           { ShapeFX::Oversampling, 4.0f },
                                           { ShapeFX::BypassFilters, 1.0f },
                                           { ShapeFX::LimitInput, 0.0f } });
        juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false);
        reference.initProcessing ((size_t) blockSize);
        const float gain = std::pow (10.0f, 12.0f / 20.0f);

        const BlockFunction theirs = [&] (juce::AudioSampleBuffer& b)
        {
            juce::dsp::AudioBlock<float> block (b);
            auto up = reference.processSamplesUp (block);

            for (size_t c = 0; c < up.getNumChannels(); ++c)
            {
                float* d = up.getChannelPointer (c);

                for (size_t i = 0; i < up.getNumSamples(); ++i)
                    d[i] = std::tanh (d[i] * gain);
            }

            reference.processSamplesDown (block);
        };

        printComparison ("ShapeFX_tanh_os4", master (*fx), "juce_Oversampling", theirs);
    }

    for (const char* type : { "Saturator", "Degrade", "Limiter" })
    {
        auto fx = create (mc, type, {});

        if (juce::String (type) == "Saturator")
            fx->setAttribute (0, 0.6f, juce::dontSendNotification);

        printEffectBenchLine (type, runMaster (*fx), nullptr, 0.0);
    }
}

const EffectBenchRegistration dynamicsRegistration ("dynamics", runDynamicsAndShaping);

} // namespace dynamics_shape_bench_detail

} // namespace orva::bench
