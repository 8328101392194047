// A modulated patch: 64 voices of the sine generator with an AHDSR on gain,
// an LFO on pitch and a polyphonic filter whose cutoff follows an AHDSR, at
// 48 kHz, beside the same patch built from juce::Synthesiser voices with
// juce::ADSR, a per-sample LFO and juce::dsp::StateVariableTPTFilter.
// One line per block size: mean and 99.9th-percentile block time of each, and
// ratio= engine mean / framework mean.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include "bench/SineBaseline.h"
#include "bench/SineSetup.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/modules/effects/filters_eq/PolyFilterEffect.h"
#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/core/main_controller/MainController.h"

namespace modulation_bench {

using namespace orva::bench;

// Plays 64 held notes through two matching patches and times their blocks. runEngine builds the
// module tree, starts the notes and checks the voice count; runFramework plays the same notes on
// ModulatedVoice objects in a juce::Synthesiser. Both leave the note-on blocks untimed and pass a
// render closure to timeBlocks, which returns a mean and a percentile. The shared constants below
// shape both patches, so changing one changes both sides; the sustain level is written separately
// in each.
constexpr double sampleRate = 48000.0;
constexpr int numVoices = 64;
constexpr double seconds = 20.0;

// Shared settings of both patches.
constexpr float attackMs = 20.0f, holdMs = 10.0f, decayMs = 300.0f, releaseMs = 20.0f;
constexpr float lfoHz = 5.0f, lfoSemitones = 0.5f;
constexpr float cutoffHz = 5000.0f;

struct Timing
{
    double meanUs = 0.0, p999Us = 0.0;
};

/** Times each block of the render function over the run. */
template <typename Fn>
Timing timeBlocks (int blockSize, Fn&& renderBlock)
{
    // 20 s is 1875 blocks of 512 samples or 15,000 blocks of 64.
    const int numBlocks = (int) (seconds * sampleRate / blockSize);
    std::vector<double> us ((size_t) numBlocks);

    for (int b = 0; b < numBlocks; ++b)
    {
        const auto start = std::chrono::steady_clock::now();
        renderBlock();
        us[(size_t) b] = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
    }

    Timing t;

    for (double v : us)
        t.meanUs += v;

    t.meanUs /= numBlocks;
    std::sort (us.begin(), us.end());
    // Needs the sorted order. For 1875 blocks, ceil (1873.125) - 1 gives index 1873, the second
    // largest time; min keeps the index inside the vector.
    t.p999Us = us[(size_t) std::min (numBlocks - 1, (int) std::ceil (numBlocks * 0.999) - 1)];
    return t;
}

void setAhdsr (orva::AhdsrEnvelope& e)
{
    using E = orva::AhdsrEnvelope;
    e.setAttribute (E::Attack, attackMs, juce::dontSendNotification);
    e.setAttribute (E::Hold, holdMs, juce::dontSendNotification);
    e.setAttribute (E::Decay, decayMs, juce::dontSendNotification);
    // -6 dB is a gain of about 0.501, matching the 0.5 that ModulatedVoice gives its envelopes.
    e.setAttribute (E::Sustain, -6.0f, juce::dontSendNotification);
    e.setAttribute (E::Release, releaseMs, juce::dontSendNotification);
}

Timing runEngine (int blockSize)
{
    orva::FrontendProcessor processor;
    auto* sine = new orva::SineSynth (&processor, "Sine", 256);
    processor.getMainSynthChain()->getHandler()->add (sine, nullptr);
    orva::bench::useDefaultRootAttributes (processor);

    auto* mc = sine->getMainController();
    auto* gainEnvelope = new orva::AhdsrEnvelope (mc, "GainEnvelope", 256, orva::Modulation::GainMode);
    setAhdsr (*gainEnvelope);
    sine->getGainChain()->getHandler()->add (gainEnvelope, nullptr);

    auto* lfo = new orva::LfoModulator (mc, "PitchLFO", orva::Modulation::PitchMode);
    lfo->setAttribute (orva::LfoModulator::TempoSync, 0.0f, juce::dontSendNotification);
    lfo->setAttribute (orva::LfoModulator::Frequency, lfoHz, juce::dontSendNotification);
    // 0.5 / 12 = 0.0417 octaves, the same depth that ModulatedVoice uses as its exp2 exponent.
    lfo->setIntensity (lfoSemitones / 12.0f);
    sine->getPitchChain()->getHandler()->add (lfo, nullptr);

    auto* filter = new orva::PolyFilterEffect (mc, "Filter", 256);
    filter->setAttribute (orva::PolyFilterEffect::Frequency, cutoffHz, juce::dontSendNotification);
    sine->getEffectChain()->getHandler()->add (filter, nullptr);

    auto* cutoffEnvelope = new orva::AhdsrEnvelope (mc, "CutoffEnvelope", 256, orva::Modulation::GainMode);
    setAhdsr (*cutoffEnvelope);
    filter->getModulationChains().getChain (orva::PolyFilterEffect::FrequencyChain)->getHandler()->add (cutoffEnvelope, nullptr);

    // Comes after the modules are in place, so that the whole patch is prepared at this rate and
    // block size.
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioSampleBuffer buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    // Notes start in two blocks of 32 note-ons, 0 to 31 and 32 to 63. Clearing midi first keeps
    // the second block from starting the first notes again.
    for (int i = 0; i < numVoices; i += 32)
    {
        midi.clear();

        for (int j = i; j < std::min (numVoices, i + 32); ++j)
            midi.addEvent (juce::MidiMessage::noteOn (channelFor (j), noteFor (j), (juce::uint8) 100), 0);

        processor.processBlock (buffer, midi);
    }

    midi.clear();

    // Fewer voices or a monophonic filter would mean less work and spoil the comparison. The
    // message goes to stderr, apart from the results, and the run continues.
    if (! filter->isPolyphonic() || sine->getNumActiveVoices() < numVoices)
        std::fprintf (stderr, "engine patch: polyphonic filter %d, voices %d\n", (int) filter->isPolyphonic(), sine->getNumActiveVoices());

    return timeBlocks (blockSize, [&] { processor.processBlock (buffer, midi); });
}

//==============================================================================
struct ModulatedVoice : public juce::SynthesiserVoice
{
    explicit ModulatedVoice (const SineTable& t) : table (t) {}

    bool canPlaySound (juce::SynthesiserSound* s) override { return s != nullptr; }

    void setCurrentPlaybackSampleRate (double newRate) override
    {
        juce::SynthesiserVoice::setCurrentPlaybackSampleRate (newRate);

        // A synthesiser passes its own rate to a voice when it is added, and that rate is still 0
        // then; the filter waits for the real one.
        if (newRate > 0.0)
        {
            filter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
            filter.prepare ({ newRate, 512, 2 });
        }
    }

    void startNote (int note, float, juce::SynthesiserSound*, int) override
    {
        phase = 0.0;
        lfoPhase = 0.0;
        // Counts table entries per sample: note 69 gives 440 / 48000 * 2048 = 18.77.
        increment = std::pow (2.0, (note - 69) / 12.0) * 440.0 / getSampleRate() * 2048.0;

        // juce::ADSR has no hold stage, so the hold is added to the attack: 20 + 10 ms = 0.03 s.
        const juce::ADSR::Parameters p { (attackMs + holdMs) * 0.001f, decayMs * 0.001f, 0.5f, releaseMs * 0.001f };

        for (auto* e : { &gainEnvelope, &cutoffEnvelope })
        {
            // The rate goes first because setParameters uses it to work out the envelope's steps.
            e->setSampleRate (getSampleRate());
            e->setParameters (p);
            e->noteOn();
        }

        filter.reset();
    }

    void stopNote (float, bool allowTailOff) override
    {
        // With a tail the voice keeps sounding until renderNextBlock finds the gain envelope
        // finished; without one it must free itself at once.
        if (allowTailOff)
        {
            gainEnvelope.noteOff();
            cutoffEnvelope.noteOff();
        }
        else
        {
            gainEnvelope.reset();
            cutoffEnvelope.reset();
            clearCurrentNote();
        }
    }

    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    void renderNextBlock (juce::AudioSampleBuffer& output, int startSample, int numSamples) override
    {
        if (! isVoiceActive())
            return;

        const double lfoIncrement = juce::MathConstants<double>::twoPi * lfoHz / getSampleRate();

        for (int i = 0; i < numSamples; ++i)
        {
            // The cutoff follows the envelope, updated every 64 samples as the engine does.
            const float cutoffLevel = cutoffEnvelope.getNextSample();

            // counter runs on across blocks, so the update interval stays 64 samples at any block
            // size. The envelope starts near 0, where the limit holds the cutoff at 20 Hz; at
            // sustain it is 5000 * 0.5 = 2500 Hz.
            if ((counter++ & 63) == 0)
                filter.setCutoffFrequency (juce::jlimit (20.0f, 20000.0f, cutoffHz * cutoffLevel));

            const auto index = (int) phase;
            const auto f = (float) (phase - (double) index);
            // phase is not wrapped; the mask wraps the index instead. Phase 2047.25 mixes 0.75 of
            // entry 2047 with 0.25 of entry 0.
            const auto v = (1.0f - f) * table.values[index & 2047] + f * table.values[(index + 1) & 2047];
            const float out = filter.processSample (0, v * gainEnvelope.getNextSample());

            output.addSample (0, startSample + i, out);
            output.addSample (1, startSample + i, out);

            // The LFO swings the pitch by half a semitone, a factor between about 0.972 and 1.029.
            const double pitch = std::exp2 (lfoSemitones / 12.0 * std::sin (lfoPhase));
            phase += increment * pitch;
            lfoPhase += lfoIncrement;
        }

        if (! gainEnvelope.isActive())
            clearCurrentNote();
    }

    const SineTable& table;
    juce::ADSR gainEnvelope, cutoffEnvelope;
    juce::dsp::StateVariableTPTFilter<float> filter;
    // phase and increment count table entries, lfoPhase radians.
    double phase = 0.0, increment = 0.0, lfoPhase = 0.0;
    int counter = 0;
};

Timing runFramework (int blockSize)
{
    // Static because the voices keep a reference to it; it is also built once for both block
    // sizes.
    static const SineTable table;
    juce::Synthesiser synth;

    for (int i = 0; i < numVoices; ++i)
        synth.addVoice (new ModulatedVoice (table));

    synth.addSound (new BaselineSound());
    // Hands the rate to the voices added above, which prepares their filters; this has to happen
    // before the first note, as startNote divides by it.
    synth.setCurrentPlaybackSampleRate (sampleRate);

    juce::AudioSampleBuffer buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < numVoices; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (channelFor (i), noteFor (i), (juce::uint8) 100), 0);

    buffer.clear();
    synth.renderNextBlock (buffer, midi, 0, blockSize);
    midi.clear();

    return timeBlocks (blockSize, [&]
    {
        // Voices add into the buffer, so it is emptied per block; this small cost counts towards
        // the framework's time.
        buffer.clear();
        synth.renderNextBlock (buffer, midi, 0, blockSize);
    });
}

} // namespace modulation_bench

int main()
{
    using namespace modulation_bench;
    juce::ScopedJuceInitialiser_GUI framework;
    const orva::bench::TemporaryAppData appData;

    for (int blockSize : { 512, 64 })
    {
        const auto engine = runEngine (blockSize);
        const auto reference = runFramework (blockSize);

        std::printf ("modulation/voices%d/block%d engine_mean_us=%.2f engine_p999_us=%.2f framework_mean_us=%.2f framework_p999_us=%.2f ratio=%.3f\n",
                     numVoices, blockSize, engine.meanUs, engine.p999Us, reference.meanUs, reference.p999Us,
                     engine.meanUs / reference.meanUs);
        // Flushed so the first result shows before the second, long run begins.
        std::fflush (stdout);
    }

    return 0;
}
