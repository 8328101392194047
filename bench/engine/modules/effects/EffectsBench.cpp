// Cost of the time-based and utility effects: ns per stereo sample at 48 kHz
// in blocks of 512 for each master effect, and ns per voice sample at 64
// voices for the stereo voice effect. Where the framework has its nearest
// equivalent (juce::dsp::DelayLine, juce::dsp::Chorus, juce::dsp::Phaser),
// it runs in the same program on the same input and the line ends with
// ratio = effect / framework.
#include <cmath>
#include <functional>
#include <memory>

#include <juce_dsp/juce_dsp.h>

#include "bench/BenchFrame.h"
#include "bench/engine/modules/effects/EffectsBench.h"
#include "frontend/FrontendProcessor.h"
#include "engine/core/events/OrvaEvent.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/effects/routing_utilities/SlotFX.h"
#include "engine/modules/effects/routing_utilities/StereoEffect.h"
#include "engine/modules/modulators/LfoModulator.h"

namespace orva::bench {
namespace effects_bench_detail {

// Times effects by feeding them fixed noise block by block and printing the cost per sample. For
// the master case, createMaster builds a prepared effect, and runMaster or runJuce wraps it as a
// block callback for nsPerSample, so effect and reference go through the same loop. The voice case
// has its own loop because it mixes many voices into one buffer per block. Modulators are added
// and prepared before the run that measures them.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 940;     // 10 s of audio
constexpr int repetitions = 7;

// The fixed seed gives equal noise on each call, so an effect and its reference see the same
// input. nextFloat lies between 0 and 1, so samples span -0.25 to 0.25.
juce::AudioSampleBuffer makeInput()
{
    juce::AudioSampleBuffer b (2, blockSize);
    juce::Random rng (1);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            b.setSample (c, i, (rng.nextFloat() - 0.5f) * 0.5f);

    return b;
}

/** Best ns per stereo sample of processBlock over numBlocks blocks. */
double nsPerSample (const std::function<void (juce::AudioSampleBuffer&)>& processBlock)
{
    const auto input = makeInput();
    juce::AudioSampleBuffer work (2, blockSize);

    auto run = [&]
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            // The callback overwrites work, so it is refilled or one block's output would become
            // the next one's input. The copy is timed on both sides alike; true reuses the memory
            // already allocated.
            work.makeCopyOf (input, true);
            processBlock (work);
        }
    };

    run();   // warm-up: caches, page faults, clock ramp
    // State carries over from the warm-up: after 10 s of audio a 300 ms delay returns written
    // samples, not its initial silence.
    const double seconds = BenchFrame::timeBest (repetitions, run);

    // The divisor counts stereo samples, not channel samples: 940 * 512 = 481,280, so a run of
    // 4.8128 ms gives 10 ns.
    return seconds * 1.0e9 / ((double) numBlocks * blockSize);
}

std::unique_ptr<MasterEffectProcessor> createMaster (FrontendProcessor& mc, const char* type)
{
    EffectProcessorChainFactoryType factory (64, mc.getMainSynthChain());
    std::unique_ptr<Processor> p (factory.createProcessor (factory.getProcessorTypeIndex (type), type));
    // p and fx share one object until the release below. After a failed cast fx is null and p
    // deletes the processor; after a good one p must let go, or it would be deleted twice.
    std::unique_ptr<MasterEffectProcessor> fx (dynamic_cast<MasterEffectProcessor*> (p.get()));

    if (fx != nullptr)
    {
        p.release();
        fx->prepareToPlay (rate, blockSize);
    }

    return fx;
}

double runMaster (MasterEffectProcessor& fx)
{
    return nsPerSample ([&] (juce::AudioSampleBuffer& b)
    {
        fx.renderModulationChains (0, blockSize);
        fx.applyEffect (b, 0, blockSize);
    });
}

template <class JuceEffect>
double runJuce (JuceEffect& fx)
{
    return nsPerSample ([&] (juce::AudioSampleBuffer& b)
    {
        juce::dsp::AudioBlock<float> block (b);
        fx.process (juce::dsp::ProcessContextReplacing<float> (block));
    });
}

void runMasterEffects()
{
    FrontendProcessor mc;
    mc.setBpm (120.0);
    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) blockSize, 2 };

    // Delay: 300 / 250 ms, feedback 0.3, mix 0.5, against the framework's delay
    // line doing the same feedback and mix per sample.
    {
        auto fx = createMaster (mc, "Delay");
        fx->setAttribute (7, 0.0f, juce::dontSendNotification);
        fx->setAttribute (0, 300.0f, juce::dontSendNotification);
        fx->setAttribute (1, 250.0f, juce::dontSendNotification);
        const double ours = runMaster (*fx);

        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> line (65536);
        line.prepare (spec);
        const float delays[2] = { (float) (0.3 * rate), (float) (0.25 * rate) };

        const double theirs = nsPerSample ([&] (juce::AudioSampleBuffer& b)
        {
            for (int c = 0; c < 2; ++c)
            {
                // The framework's line keeps one delay time for both channels, so it is set before
                // each pass: 14,400 samples for the left, 12,000 for the right.
                line.setDelay (delays[c]);
                float* x = b.getWritePointer (c);

                for (int i = 0; i < blockSize; ++i)
                {
                    // Pop comes before push because the pushed sample contains feedback from the
                    // popped one.
                    const float d = line.popSample (c);
                    line.pushSample (c, x[i] + 0.3f * d);
                    x[i] = x[i] + d;
                }
            }
        });

        printEffectBenchLine ("Delay", ours, "juce_dsp_DelayLine", theirs);
    }

    {
        auto fx = createMaster (mc, "Chorus");
        const double ours = runMaster (*fx);

        juce::dsp::Chorus<float> chorus;
        chorus.prepare (spec);
        chorus.setRate (1.0f);
        chorus.setDepth (0.43f);
        chorus.setCentreDelay (10.0f);
        chorus.setFeedback (-0.38f);
        chorus.setMix (0.47f);
        const double theirs = runJuce (chorus);

        printEffectBenchLine ("Chorus", ours, "juce_dsp_Chorus", theirs);
    }

    // The phaser with an LFO in its chain: coefficients per sample.
    {
        auto fx = createMaster (mc, "PhaseFX");
        // Measured before the LFO is added below, since the same instance is used for both
        // figures.
        const double constant = runMaster (*fx);

        if (auto* chain = fx->getModulationChains().getChain (0))
        {
            chain->getHandler()->add (new LfoModulator (&mc, "lfo", Modulation::GainMode), nullptr);
            // createMaster prepared the effect before the LFO existed, so it is prepared again
            // with the LFO in place.
            fx->prepareToPlay (rate, blockSize);
        }

        const double modulated = runMaster (*fx);

        juce::dsp::Phaser<float> phaser;
        phaser.prepare (spec);
        phaser.setRate (1.0f);
        phaser.setDepth (0.5f);
        phaser.setCentreFrequency (1000.0f);
        phaser.setFeedback (0.7f);
        phaser.setMix (0.5f);
        const double theirs = runJuce (phaser);

        printEffectBenchLine ("PhaseFX_unmodulated", constant, "juce_dsp_Phaser", theirs);
        printEffectBenchLine ("PhaseFX_lfo", modulated, "juce_dsp_Phaser", theirs);
    }

    for (const char* type : { "SimpleReverb", "SimpleGain", "GainCollector", "RouteFX", "EmptyFX" })
    {
        auto fx = createMaster (mc, type);

        // type is a char pointer, so it is turned into a string to compare text and not addresses.
        if (std::string (type) == "SimpleGain")
        {
            fx->setAttribute (0, -6.0f, juce::dontSendNotification);
            fx->setAttribute (2, 150.0f, juce::dontSendNotification);
            fx->setAttribute (3, 20.0f, juce::dontSendNotification);
        }

        if (std::string (type) == "GainCollector")
            fx->setAttribute (0, 200.0f, juce::dontSendNotification);

        // The null name and 0.0 make the line end after ns_per_sample, with no ratio.
        printEffectBenchLine (type, runMaster (*fx), nullptr, 0.0);
    }

    // The slot hosting a delay renders through renderWholeBuffer.
    {
        SlotFX slot (&mc, "Slot");
        slot.prepareToPlay (rate, blockSize);
        slot.setEffect ("Delay");

        const double ours = nsPerSample ([&] (juce::AudioSampleBuffer& b) { slot.renderWholeBuffer (b); });
        printEffectBenchLine ("SlotFX_Delay", ours, nullptr, 0.0);
    }
}

/** The stereo effect on 64 voices, each rendering its range, with an LFO in the
    pan chain so that every voice is panned per sample; ns per voice sample. */
void runVoiceEffects()
{
    FrontendProcessor mc;
    constexpr int numVoices = 64;

    StereoEffect stereo (&mc, "stereo", numVoices);
    stereo.getModulationChains().getChain (0)->getHandler()->add (new LfoModulator (&mc, "lfo", Modulation::PanMode), nullptr);
    stereo.prepareToPlay (rate, blockSize);
    stereo.setAttribute (StereoEffect::Width, 150.0f, juce::dontSendNotification);

    for (int v = 0; v < numVoices; ++v)
        stereo.startVoice (v, OrvaEvent (OrvaEvent::Type::NoteOn, 60, 100, 1));

    const auto input = makeInput();
    juce::AudioSampleBuffer voice (2, blockSize);
    juce::AudioSampleBuffer sum (2, blockSize);

    const double seconds = BenchFrame::timeBest (repetitions, [&]
    {
        // 940 / 8 is 117 in integer division; the divisor below repeats the expression so that
        // both agree.
        for (int b = 0; b < numBlocks / 8; ++b)
        {
            stereo.preRenderCallback (0, blockSize);
            sum.clear();

            for (int v = 0; v < numVoices; ++v)
            {
                // renderVoiceRange changes voice in place, so it is refilled for each voice.
                // Refilling and the two additions are part of the reported cost.
                voice.makeCopyOf (input, true);
                stereo.renderVoiceRange (v, voice, 0, blockSize);
                sum.addFrom (0, 0, voice, 0, 0, blockSize);
                sum.addFrom (1, 0, voice, 1, 0, blockSize);
            }

            stereo.renderNextBlock (sum, 0, blockSize);
        }
    });

    // 117 * 512 * 64 = 3,833,856 voice samples, so the once-per-block calls are spread over 64
    // voices.
    const double ns = seconds * 1.0e9 / ((double) (numBlocks / 8) * blockSize * numVoices);
    printEffectBenchLine ("StereoFX_per_voice_64", ns, nullptr, 0.0);
}

// Constructing these two objects adds the cases to the shared list before main reads it; the
// master case comes first because objects in one source file are initialised in order.
const EffectBenchRegistration masterRegistration ("master", runMasterEffects);
const EffectBenchRegistration voiceRegistration ("voice", runVoiceEffects);

} // namespace effects_bench_detail
} // namespace orva::bench
