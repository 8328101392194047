// The effects as a musician hears them: each test builds a preset with a
// generator and the effect in its place in the module tree, renders it
// through the plug-in with the render rig and measures what the effect does to
// the sound. Every measurement fails with the effect bypassed or its main
// parameter at a neutral value.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include "frontend/FrontendProcessor.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/effects/EffectProcessor.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/effects/delay_modulation/ChorusEffect.h"
#include "engine/modules/effects/convolution_analysis/ConvolutionEffect.h"
#include "engine/modules/effects/filters_eq/CurveEq.h"
#include "engine/modules/effects/filters_eq/HarmonicFilter.h"
#include "engine/modules/effects/delay_modulation/DelayEffect.h"
#include "engine/modules/effects/dynamics_shaping/DynamicsEffect.h"
#include "engine/modules/effects/dynamics_shaping/MdaEffects.h"
#include "engine/modules/effects/delay_modulation/PhaseFX.h"
#include "engine/modules/effects/filters_eq/PolyFilterEffect.h"
#include "engine/modules/effects/dynamics_shaping/PolyshapeFX.h"
#include "engine/modules/effects/dynamics_shaping/SaturatorEffect.h"
#include "engine/modules/effects/dynamics_shaping/ShapeFX.h"
#include "engine/modules/effects/routing_utilities/StereoEffect.h"
#include "engine/modules/filters/FilterBank.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/synths/WaveSynth.h"
#include "tests/ConvolutionSignals.h"
#include "tests/engine/modules/synths/GeneratorPresetMaker.h"
#include "tests/test-tools/PresetRenderFixture.h"
#include "engine/core/main_controller/MainController.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace orva
{
namespace effect_render_test
{

using test::Wav;

constexpr double rate = 44100.0;

//==============================================================================
// Presets

/** Adds the effect to the owner's effect chain (a generator's, or the root
    container's for a master effect) and sets its attributes. */
template <typename T = EffectProcessor>
T& addEffect (ModulatorSynth& owner, const char* type, std::initializer_list<std::pair<int, float>> attributes = {})
{
    auto* chain = owner.getEffectChain();
    auto* factory = chain->getFactoryType();
    auto* p = factory->createProcessor (factory->getProcessorTypeIndex (type), type);
    chain->getHandler()->add (p, nullptr);

    for (const auto& a : attributes)
        p->setAttribute (a.first, a.second, juce::dontSendNotification);

    auto* t = dynamic_cast<T*> (p);
    EXPECT_NE (t, nullptr) << type;
    return *t;
}

/** Adds a modulator to one of the effect's modulation chains. */
Processor& addModulator (EffectProcessor& fx, int chainIndex, const char* type, std::initializer_list<std::pair<int, float>> attributes = {})
{
    auto* chain = fx.getModulationChains().getChain (chainIndex);
    auto* factory = chain->getFactoryType();
    auto* m = factory->createProcessor (factory->getProcessorTypeIndex (type), type);
    chain->getHandler()->add (m, nullptr);

    for (const auto& a : attributes)
        m->setAttribute (a.first, a.second, juce::dontSendNotification);

    return *m;
}

/** What a test puts around its generator: the generator and the root container. */
using Build = std::function<void (ModulatorSynth& generator, ModulatorSynthChain& root)>;

/** The root container with one generator of the type, which sounds at 440 Hz
    for key 69; `build` sets it up and adds the effects. */
juce::ValueTree makePreset (const char* generatorType, const Build& build)
{
    const test::generator_presets::GeneratorCase c {
        generatorType,
        generatorType,
        [&] (ModulatorSynth& generator) { build (generator, *generator.getMainController()->getMainSynthChain()); },
        0.0
    };

    return test::generator_presets::makePreset (c);
}

/** A waveform generator playing one waveform of its first oscillator. */
void useWaveform (ModulatorSynth& generator, float waveform)
{
    generator.setAttribute (WaveSynth::WaveForm1, waveform, juce::dontSendNotification);
    generator.setAttribute (WaveSynth::Mix, 0.0f, juce::dontSendNotification);
}

constexpr float sineWaveform = 1.0f, sawWaveform = 3.0f, squareWaveform = 4.0f;

//==============================================================================
// Measurements

double rms (const Wav& wav, int channel, double from, double to)
{
    const int a = (int) (from * wav.rate), b = juce::jmin (wav.frames(), (int) (to * wav.rate));
    return wav.audio.getRMSLevel (channel, a, b - a);
}

double peak (const Wav& wav, int channel, double from, double to)
{
    const int a = (int) (from * wav.rate), b = juce::jmin (wav.frames(), (int) (to * wav.rate));
    return wav.audio.getMagnitude (channel, a, b - a);
}

double decibels (double gain) { return 20.0 * std::log10 (juce::jmax (gain, 1.0e-12)); }

/** The amplitude of the sine at frequency f in n samples from x (Hann window,
    so that neighbouring partials a few bins away do not leak in). */
double toneAmplitude (const float* x, int n, double sampleRate, double f)
{
    const double w = juce::MathConstants<double>::twoPi * f / sampleRate;
    double re = 0.0, im = 0.0, windowSum = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (n - 1));
        re += hann * x[i] * std::cos (w * i);
        im -= hann * x[i] * std::sin (w * i);
        windowSum += hann;
    }

    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

/** Averaged power spectrum (Hann windows of 4096, half overlapping) of one
    channel between two times. */
struct Spectrum
{
    static constexpr int order = 12, size = 1 << order;

    Spectrum (const Wav& wav, int channel, double from, double to) : sampleRate (wav.rate), power (size / 2, 0.0)
    {
        juce::dsp::FFT fft (order);
        std::vector<float> frame (2 * size);
        const int a = (int) (from * wav.rate), b = juce::jmin (wav.frames(), (int) (to * wav.rate));
        int frames = 0;

        for (int start = a; start + size <= b; start += size / 2, ++frames)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);

            for (int i = 0; i < size; ++i)
                frame[(size_t) i] = wav.audio.getSample (channel, start + i)
                                    * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) size));

            fft.performFrequencyOnlyForwardTransform (frame.data());

            for (int k = 0; k < size / 2; ++k)
                power[(size_t) k] += (double) frame[(size_t) k] * frame[(size_t) k];
        }

        EXPECT_GT (frames, 8) << "too short to average";
    }

    /** The mean power in dB of the bins from one frequency to another. */
    double level (double from, double to) const
    {
        const auto binOf = [this] (double hz) { return (int) std::lround (hz / sampleRate * size); };
        double sum = 0.0;
        int n = 0;

        for (int k = binOf (from); k <= binOf (to); ++k, ++n)
            sum += power[(size_t) k];

        return 10.0 * std::log10 (sum / n);
    }

    /** The mean power in dB of the bins within 5 % of f. */
    double levelAt (double f) const { return level (f / 1.05, f * 1.05); }

    double sampleRate;
    std::vector<double> power;
};

//==============================================================================
class EffectRender : public test::PresetRender
{
protected:
    /** Renders the preset with the notes; an empty WAV when the rig failed. */
    Wav render (const juce::ValueTree& preset, const juce::String& notes, double tail, const juce::String& name = "out.wav")
    {
        usePreset (preset);
        const auto r = run ({ test::fixtureBundle, "--notes", notes, "--tail", juce::String (tail), "--block", "512",
                              "--out", path (name) });
        EXPECT_EQ (r.exitCode, 0) << r.err;

        auto wav = readWav (name);
        EXPECT_EQ (wav.rate, rate);
        EXPECT_EQ (wav.channels, 2);
        EXPECT_TRUE (allFinite (wav));
        return wav;
    }
};

//==============================================================================
// A 50 ms tone burst from 0.1 s through a master delay of 200 ms (left) and
// 300 ms (right), feedback 0.3 and 0.7, dry and wet at full level. The first
// echo comes the delay time after the burst at its level; the feedback path
// reads the previous block's delayed signal, so the second echo comes a delay
// time and a block later, at the feedback times the first.
TEST_F (EffectRender, DelayEchoesAfterItsTimeAndDecaysByItsFeedback)
{
    const auto wav = render (makePreset ("SineSynth", [] (ModulatorSynth&, ModulatorSynthChain& root)
                                         {
                                             addEffect (root, "Delay", { { DelayEffect::TempoSync, 0.0f },
                                                                         { DelayEffect::DelayTimeLeft, 200.0f },
                                                                         { DelayEffect::DelayTimeRight, 300.0f },
                                                                         { DelayEffect::FeedbackLeft, 0.3f },
                                                                         { DelayEffect::FeedbackRight, 0.7f },
                                                                         { DelayEffect::Mix, 0.5f } });
                                         }),
                             "69:0.1:0.05:100", 1.0);
    ASSERT_GT (wav.frames(), (int) (1.1 * rate));

    const struct
    {
        int channel;
        double delay, feedback;
    } cases[] = { { 0, 0.2, 0.3 }, { 1, 0.3, 0.7 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channel == 0 ? "left" : "right");
        const float* x = wav.audio.getReadPointer (c.channel);
        const float threshold = 1.0e-3f * wav.audio.getMagnitude (c.channel, 0, wav.frames());

        const auto firstAbove = [&] (double from)
        {
            for (int i = (int) (from * rate); i < wav.frames(); ++i)
                if (std::abs (x[i]) > threshold)
                    return i;

            return -1;
        };

        const int burst = firstAbove (0.0);
        ASSERT_NEAR (burst, (int) (0.1 * rate), 2);

        // The burst (with its release) is over after 0.1 s, well before the echo.
        const double start = burst / rate;
        EXPECT_LT (peak (wav, c.channel, start + 0.1, start + c.delay - 0.002), threshold);

        const int echo = firstAbove (start + 0.1);
        EXPECT_NEAR (echo - burst, (int) (c.delay * rate), 1) << "first echo lags by " << (echo - burst) / rate << " s";

        const double dry = peak (wav, c.channel, start, start + 0.1);
        const double first = peak (wav, c.channel, start + c.delay, start + c.delay + 0.1);
        const double second = peak (wav, c.channel, start + 2.0 * c.delay, start + 2.0 * c.delay + 512.0 / rate + 0.1);
        EXPECT_NEAR (first / dry, 1.0, 0.01);
        EXPECT_NEAR (second / first, c.feedback, 0.01);
    }
}

// A 200 ms tone through a master reverb: after the note and its release the
// dry tone is silent, the reverb's tail still sounds and dies away.
TEST_F (EffectRender, ReverbTailSoundsAfterTheNoteEnds)
{
    const auto wav = render (makePreset ("SineSynth", [] (ModulatorSynth&, ModulatorSynthChain& root) { addEffect (root, "SimpleReverb"); }),
                             "69:0.1:0.2:100", 1.2);
    ASSERT_GT (wav.frames(), (int) (1.4 * rate));

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        const double note = rms (wav, ch, 0.15, 0.3);
        const double early = rms (wav, ch, 0.4, 0.7), late = rms (wav, ch, 1.0, 1.3);
        ASSERT_GT (note, 0.01);

        // The dry tone has ended 10 ms after 0.3 s: without the reverb both are 0.
        EXPECT_GT (decibels (early / note), -30.0);
        EXPECT_LT (late, 0.5 * early) << "the tail does not die away";
        EXPECT_GT (late, 0.0);
    }
}

// A held sawtooth: the level of its partials, window after window. A chorus
// and an LFO-swept phaser move the spectrum over time; the dry tone's stays
// where it is.
TEST_F (EffectRender, ChorusAndPhaserMoveTheSpectrumOverTime)
{
    const struct
    {
        const char* name;
        std::function<void (ModulatorSynthChain&)> addTo;
        double lowestMovement, highestMovement; ///< of the partial that moves most, in dB
    } cases[] = {
        { "dry", [] (ModulatorSynthChain&) {}, 0.0, 0.5 },
        { "Chorus", [] (ModulatorSynthChain& root) { addEffect (root, "Chorus", { { ChorusEffect::Rate, 0.7f } }); }, 6.0, 200.0 },
        { "PhaseFX", [] (ModulatorSynthChain& root)
          {
              auto& phaser = addEffect (root, "PhaseFX", { { PhaseFX::Frequency1, 400.0f }, { PhaseFX::Frequency2, 4000.0f } });
              addModulator (phaser, 0, "LFO", { { LfoModulator::TempoSync, 0.0f }, { LfoModulator::Frequency, 2.0f } });
          }, 6.0, 200.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto wav = render (makePreset ("WaveSynth", [&] (ModulatorSynth& generator, ModulatorSynthChain& root)
                                             {
                                                 useWaveform (generator, sawWaveform);
                                                 c.addTo (root);
                                             }),
                                 "69:0.05:1.6:100", 0.05);
        ASSERT_GT (wav.frames(), (int) (1.6 * rate));

        // 12 partials over 25 windows of 4096 samples, 2048 apart, from 0.3 s.
        double movement = 0.0;

        for (int partial = 1; partial <= 12; ++partial)
        {
            double lowest = 1.0e9, highest = -1.0e9;

            for (int w = 0; w < 25; ++w)
            {
                const int from = (int) (0.3 * rate) + w * 2048;
                const double level = decibels (toneAmplitude (wav.audio.getReadPointer (0, from), 4096, rate, 440.0 * partial));
                lowest = juce::jmin (lowest, level);
                highest = juce::jmax (highest, level);
            }

            movement = juce::jmax (movement, highest - lowest);
        }

        EXPECT_GE (movement, c.lowestMovement);
        EXPECT_LE (movement, c.highestMovement);
    }
}

// A tone panned right through the root container's stereo effect: the ratio
// of side to mid energy follows the width (100 leaves the tone unchanged).
TEST_F (EffectRender, StereoWidthScalesTheSideSignal)
{
    const auto sideToMid = [this] (float width)
    {
        const auto wav = render (makePreset ("SineSynth", [width] (ModulatorSynth& generator, ModulatorSynthChain& root)
                                             {
                                                 generator.setAttribute (ModulatorSynth::Balance, 50.0f, juce::dontSendNotification);
                                                 addEffect (root, "StereoFX", { { StereoEffect::Width, width } });
                                             }),
                                 "69:0.05:0.4:100", 0.05);
        const int from = (int) (0.1 * rate), n = (int) (0.3 * rate);
        double side = 0.0, mid = 0.0;

        for (int i = from; i < from + n; ++i)
        {
            const double l = wav.audio.getSample (0, i), r = wav.audio.getSample (1, i);
            mid += 0.25 * (l + r) * (l + r);
            side += 0.25 * (r - l) * (r - l);
        }

        EXPECT_GT (mid, 1.0);
        return std::sqrt (side / mid);
    };

    const double unchanged = sideToMid (100.0f);
    ASSERT_GT (unchanged, 0.1) << "the panned tone has no side signal";

    for (const float width : { 0.0f, 50.0f, 200.0f })
        EXPECT_NEAR (sideToMid (width) / unchanged, width / 100.0f, 0.005) << "width " << width;
}

// A centred tone through the generator's stereo effect, a constant of 1 on
// its pan chain at an intensity: each voice is panned by the intensity times
// "Pan", with the constant-power gains sqrt 2 cos a and sqrt 2 sin a,
// a = (pan / 100 + 1) pi / 4, against the tone without the effect.
TEST_F (EffectRender, StereoPanMovesTheBalanceAtConstantPower)
{
    const auto levels = [this] (const Build& build)
    {
        const auto wav = render (makePreset ("SineSynth", build), "69:0.05:0.4:100", 0.05);
        return std::make_pair (rms (wav, 0, 0.1, 0.4), rms (wav, 1, 0.1, 0.4));
    };

    const auto centre = levels ([] (ModulatorSynth&, ModulatorSynthChain&) {});
    ASSERT_GT (centre.first, 0.01);
    ASSERT_NEAR (centre.second / centre.first, 1.0, 1.0e-4);

    const struct
    {
        float pan, intensity;
        double panned; ///< the pan the voice gets
    } cases[] = { { 50.0f, 1.0f, 50.0 }, { -100.0f, 0.5f, -50.0 }, { 100.0f, -1.0f, -100.0 }, { 100.0f, 0.25f, 25.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("pan " + juce::String (c.pan) + ", intensity " + juce::String (c.intensity));
        const auto panned = levels ([&] (ModulatorSynth& generator, ModulatorSynthChain&)
                                    {
                                        auto& fx = addEffect (generator, "StereoFX", { { StereoEffect::Pan, c.pan } });
                                        auto& constant = addModulator (fx, 0, "Constant");
                                        ASSERT_NE (dynamic_cast<Modulation*> (&constant), nullptr);
                                        EXPECT_TRUE (dynamic_cast<Modulation*> (&constant)->setIntensity (c.intensity));
                                    });

        const double a = (c.panned / 100.0 + 1.0) * juce::MathConstants<double>::pi / 4.0;
        const double left = panned.first / centre.first, right = panned.second / centre.second;
        EXPECT_NEAR (left, std::sqrt (2.0) * std::cos (a), 1.0e-4);
        EXPECT_NEAR (right, std::sqrt (2.0) * std::sin (a), 1.0e-4);
        EXPECT_NEAR (left * left + right * right, 2.0, 2.0e-4);
    }
}

// A square wave (band-limited: its peak overshoots its level a little, so the
// limiters' cases compare peaks) at two velocities, 12 dB apart, through the
// root container's dynamics effect or limiter effect.
// The compressor (threshold -30 dB, 4:1) takes off three quarters of the level
// above the threshold; the limiters (threshold -20 dB) hold the loud note at
// it and leave the soft one alone. The limiter effect's hard knee holds the
// mid signal's peak at 10^(2 t - 2), -20 dB for t = 0.5, with its output trim
// 10^(2 o - 1) at 0 dB for o = 0.5; it reacts after the peak, so it gets a
// sine, whose peaks are broad (the square's overshoot passes it), and its
// release (a time constant of 70 ms) has recovered before the soft note.
TEST_F (EffectRender, DynamicsReduceTheGainByThresholdAndRatio)
{
    const auto renderWith = [this] (float waveform, std::function<void (ModulatorSynthChain&)> addTo)
    {
        return render (makePreset ("WaveSynth", [&] (ModulatorSynth& generator, ModulatorSynthChain& root)
                                   {
                                       useWaveform (generator, waveform);
                                       auto* gain = dynamic_cast<ModulatorChain*> (generator.getChildProcessor (ModulatorSynth::GainModulation));
                                       ASSERT_NE (gain, nullptr);
                                       auto* factory = gain->getFactoryType();
                                       gain->getHandler()->add (factory->createProcessor (factory->getProcessorTypeIndex ("Velocity"), "Velocity"), nullptr);
                                       addTo (root);
                                   }),
                       "45:0.05:0.6:127,45:0.8:0.6:32", 0.1);
    };

    const auto drySquare = renderWith (squareWaveform, [] (ModulatorSynthChain&) {});
    const auto drySine = renderWith (sineWaveform, [] (ModulatorSynthChain&) {});

    const struct
    {
        const char* name;
        float waveform;
        std::function<void (ModulatorSynthChain&)> addTo;
        std::function<double (double)> expectedLevel; ///< dB out for dB in
        bool peaks; ///< levels as peaks (the limiter holds the peak), else as RMS
    } cases[] = {
        { "compressor", squareWaveform, [] (ModulatorSynthChain& root)
          {
              addEffect (root, "Dynamics", { { DynamicsEffect::CompressorEnabled, 1.0f }, { DynamicsEffect::CompressorThreshold, -30.0f },
                                             { DynamicsEffect::CompressorRatio, 4.0f }, { DynamicsEffect::CompressorAttack, 5.0f },
                                             { DynamicsEffect::CompressorRelease, 100.0f } });
          }, [] (double in) { return in - (in + 30.0) * 0.75; }, false },
        { "limiter", squareWaveform, [] (ModulatorSynthChain& root)
          {
              addEffect (root, "Dynamics", { { DynamicsEffect::LimiterEnabled, 1.0f }, { DynamicsEffect::LimiterThreshold, -20.0f },
                                             { DynamicsEffect::LimiterAttack, 1.0f }, { DynamicsEffect::LimiterRelease, 50.0f } });
          }, [] (double in) { return juce::jmin (in, -20.0); }, true },
        { "limiter effect", sineWaveform, [] (ModulatorSynthChain& root)
          {
              addEffect (root, "Limiter", { { MdaLimiterEffect::Threshhold, 0.5f }, { MdaLimiterEffect::Output, 0.5f },
                                            { MdaLimiterEffect::Attack, 0.15f }, { MdaLimiterEffect::Release, 0.5f },
                                            { MdaLimiterEffect::Knee, 0.0f } });
          }, [] (double in) { return juce::jmin (in, -20.0); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& dry = c.waveform == sineWaveform ? drySine : drySquare;
        const auto wet = renderWith (c.waveform, c.addTo);

        for (const double start : { 0.05, 0.8 })
        {
            // The steady part of the note, after attack and the first release.
            const auto level = c.peaks ? peak : rms;
            const double in = decibels (level (dry, 0, start + 0.3, start + 0.55));
            const double out = decibels (level (wet, 0, start + 0.3, start + 0.55));
            ASSERT_GT (in, -28.0) << "the note is too soft to measure the reduction";
            EXPECT_NEAR (out, c.expectedLevel (in), 1.0) << "note at " << start << " s, " << in << " dB in";
        }
    }
}

// A sine through a shaper: the third partial against the first. The linear
// curves add none (the polyshaper's until it clips); the odd atan curve adds
// more the harder it is driven. The saturator's curve (k + 1) x / (k |x| + 1),
// k = 2 a / (1 - a) for the amount a, adds the third partial that the curve
// gives a sine of the dry tone's amplitude, more for a larger amount.
TEST_F (EffectRender, ShapersAddHarmonicsThatRiseWithDrive)
{
    const auto renderSine = [this] (const Build& build)
    {
        return render (makePreset ("SineSynth", build), "69:0.05:0.4:100", 0.05);
    };

    const auto thirdToFirstOf = [] (const Wav& wav)
    {
        const auto* x = wav.audio.getReadPointer (0, (int) (0.15 * rate));
        return decibels (toneAmplitude (x, 8192, rate, 1320.0) / toneAmplitude (x, 8192, rate, 440.0));
    };

    const auto thirdToFirst = [&] (const Build& build) { return thirdToFirstOf (renderSine (build)); };

    // The polyshaper shapes each voice: it sits in the generator's effect chain.
    const auto polyshaper = [] (float mode, float drive) -> Build
    {
        return [=] (ModulatorSynth& generator, ModulatorSynthChain&)
        {
            addEffect (generator, "PolyshapeFX", { { PolyshapeFX::Mode, mode }, { PolyshapeFX::Drive, drive } });
        };
    };

    // The shape effect shapes the sum: the root container's.
    const auto shaper = [] (float mode, float gain) -> Build
    {
        return [=] (ModulatorSynth&, ModulatorSynthChain& root)
        {
            addEffect (root, "ShapeFX", { { ShapeFX::Mode, mode }, { ShapeFX::Gain, gain }, { ShapeFX::LimitInput, 0.0f } });
        };
    };

    constexpr float linear = 1.0f, atan = 2.0f;

    // the polyshaper's linear curve doubles a voice at 0 dB drive and holds
    // it at twice full scale: a full-scale voice passes unchanged, a driven one clips
    EXPECT_LT (thirdToFirst (polyshaper (linear, 0.0f)), -80.0);
    EXPECT_GT (thirdToFirst (polyshaper (linear, 24.0f)), -20.0);
    const double softPoly = thirdToFirst (polyshaper (atan, 0.0f)), hardPoly = thirdToFirst (polyshaper (atan, 24.0f));
    EXPECT_GT (hardPoly, -20.0);
    EXPECT_GT (hardPoly, softPoly + 6.0);

    EXPECT_LT (thirdToFirst (shaper (linear, 24.0f)), -80.0);
    const double softShape = thirdToFirst (shaper (atan, 0.0f)), hardShape = thirdToFirst (shaper (atan, 24.0f));
    EXPECT_GT (hardShape, -20.0);
    EXPECT_GT (hardShape, softShape + 6.0);

    // The saturator, on the sum in the root container's chain, fully wet.
    const auto dry = renderSine ([] (ModulatorSynth&, ModulatorSynthChain&) {});
    const double amplitude = toneAmplitude (dry.audio.getReadPointer (0, (int) (0.15 * rate)), 8192, rate, 440.0);
    ASSERT_GT (amplitude, 0.05);
    EXPECT_LT (thirdToFirstOf (dry), -80.0);

    const auto curveThirdToFirst = [amplitude] (double amount)
    {
        const double k = 2.0 * amount / (1.0 - amount);
        double first = 0.0, third = 0.0;

        for (int i = 0; i < 4096; ++i)
        {
            const double t = juce::MathConstants<double>::twoPi * i / 4096.0, x = amplitude * std::sin (t);
            const double y = (k + 1.0) * x / (k * std::abs (x) + 1.0);
            first += y * std::sin (t);
            third += y * std::sin (3.0 * t);
        }

        return decibels (std::abs (third / first));
    };

    double previous = -200.0;

    for (const float amount : { 0.3f, 0.6f, 0.9f })
    {
        SCOPED_TRACE ("saturation " + juce::String (amount));
        const double level = thirdToFirst ([amount] (ModulatorSynth&, ModulatorSynthChain& root)
                                           {
                                               addEffect (root, "Saturator", { { SaturatorEffect::Saturation, amount },
                                                                               { SaturatorEffect::WetAmount, 1.0f },
                                                                               { SaturatorEffect::PreGain, 0.0f },
                                                                               { SaturatorEffect::PostGain, 0.0f } });
                                           });
        EXPECT_NEAR (level, curveThirdToFirst (amount), 0.05);
        EXPECT_GT (level, previous + 3.0);
        previous = level;
    }
}

/** The feedback b of each of the degrade effect's eight one-pole post filter
    stages y = (1 - b) x + b y', for its "PostFilt" value: the kernel's
    coefficient for the cutoff 10^(2.30104 + 2 p) Hz. */
float degradePostFilterCoefficient (float postFilt)
{
    mdaDegrade kernel;
    kernel.setSampleRate (rate);
    return kernel.filterFreq (std::pow (10.0, 2.30104 + 2.0 * postFilt));
}

/** The post filter's gain at f. */
double degradePostFilterGain (float postFilt, double f)
{
    const double b = degradePostFilterCoefficient (postFilt);
    const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * f / rate);
    return std::pow (std::abs ((1.0 - b) / (1.0 - b * z)), 8.0);
}

/** One channel with the post filter's stages undone, from the render's first
    (silent) sample on: what the effect held and quantised. */
std::vector<double> withoutPostFilter (const Wav& wav, int channel, float postFilt)
{
    const double b = degradePostFilterCoefficient (postFilt);
    std::vector<double> x (wav.audio.getReadPointer (channel), wav.audio.getReadPointer (channel) + wav.frames());

    for (int stage = 0; stage < 8; ++stage)
    {
        double previous = 0.0;

        for (auto& v : x)
        {
            const double y = v;
            v = (y - b * previous) / (1.0 - b);
            previous = y;
        }
    }

    return x;
}

/** The degrade effect in the root container's chain, fully wet, without
    clipping or curve: only its steps, its hold and its post filter. */
void addDegrade (ModulatorSynthChain& root, float quant, float holdRate, float postFilt)
{
    addEffect (root, "Degrade", { { MdaDegradeEffect::Headroom, 1.0f }, { MdaDegradeEffect::Quant, quant },
                                  { MdaDegradeEffect::Rate, holdRate }, { MdaDegradeEffect::PostFilt, postFilt },
                                  { MdaDegradeEffect::NonLin, 0.5f }, { MdaDegradeEffect::DryWet, 1.0f } });
}

// A 440 Hz sine through the degrade effect, the post filter open (20 kHz).
// A rate below 0.5 holds every n-th sample for n = exp (18 (0.5 - rate))
// samples: the tone is imaged around the held rate fs / n, and the hold's
// response sin (n w / 2) / sin (w / 2) is alike at f and fs / n - f, so the
// image at fs / n -+ f lies sin (pi f / fs) / sin (pi (fs / n -+ f) / fs)
// under the tone. The quantiser truncates half the input to steps of
// 1 / (2 L) for L = 2^(2 + int (12 quant)): the error, sign (x) frac / (2 L)
// with frac even between 0 and 1, has the power 1 / (12 L^2), of which its
// fundamental (1 / (pi L)) takes 1 / (2 pi^2 L^2) and the rest lies outside
// the tone. Without the effect there are neither images nor steps.
TEST_F (EffectRender, DegradeImagesTheToneAtItsHeldRateAndItsStepsRaiseTheNoise)
{
    constexpr double tone = 440.0, pi = juce::MathConstants<double>::pi;
    const auto renderWith = [this] (float quant, float holdRate)
    {
        return render (makePreset ("SineSynth", [=] (ModulatorSynth&, ModulatorSynthChain& root) { addDegrade (root, quant, holdRate, 1.0f); }),
                       "69:0.05:0.4:100", 0.05);
    };

    {
        SCOPED_TRACE ("held for 10 samples");
        // 16384 levels: their steps lie far below the images.
        const auto wav = renderWith (1.0f, 0.5f - std::log (10.5f) / 18.0f);
        const auto* x = wav.audio.getReadPointer (0, (int) (0.15 * rate));
        const double t = toneAmplitude (x, 8192, rate, tone) / degradePostFilterGain (1.0f, tone);
        ASSERT_GT (t, 0.05);

        for (const double image : { rate / 10.0 - tone, rate / 10.0 + tone })
        {
            const double expected = t * std::sin (pi * tone / rate) / std::sin (pi * image / rate) * degradePostFilterGain (1.0f, image);
            EXPECT_NEAR (decibels (toneAmplitude (x, 8192, rate, image)), decibels (expected), 0.05) << "at " << image << " Hz";
        }
    }

    for (const int bits : { 6, 10 })
    {
        const double levels = std::pow (2.0, bits);
        SCOPED_TRACE (juce::String (levels) + " levels");
        const auto wav = renderWith ((float) (bits - 2 + 0.5) / 12.0f, 0.5f);
        const auto x = withoutPostFilter (wav, 0, 1.0f);

        // 132 whole periods of the tone from 0.1 s: what is left without the tone.
        const int from = (int) (0.1 * rate), n = 13230;
        double c = 0.0, s = 0.0, mean = 0.0;

        for (int i = 0; i < n; ++i)
        {
            const double w = juce::MathConstants<double>::twoPi * tone * i / rate;
            c += 2.0 * x[(size_t) (from + i)] * std::cos (w) / n;
            s += 2.0 * x[(size_t) (from + i)] * std::sin (w) / n;
            mean += x[(size_t) (from + i)] / n;
        }

        double rest = 0.0;

        for (int i = 0; i < n; ++i)
        {
            const double w = juce::MathConstants<double>::twoPi * tone * i / rate;
            const double e = x[(size_t) (from + i)] - mean - c * std::cos (w) - s * std::sin (w);
            rest += e * e / n;
        }

        ASSERT_GT (std::hypot (c, s), 0.05);
        EXPECT_NEAR (decibels (std::sqrt (rest)), decibels (std::sqrt (1.0 / 12.0 - 1.0 / (2.0 * pi * pi)) / levels), 0.75);
    }
}

// A held sawtooth through the root container's convolution, wet only, against
// a direct convolution of the dry render with the impulse, from the first
// sample on: an offline render starts with the impulse in place (the loading
// thread alone would still be preparing it while the whole render runs dry).
TEST_F (EffectRender, ConvolutionEqualsADirectConvolution)
{
    const auto impulse = test::randomImpulse (512, 7, 100.0f);

    {
        juce::WavAudioFormat format;
        const auto file = FrontendHandler::getAudioFilesFolder().getChildFile ("impulse.wav");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), rate, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        const float* channels[] = { impulse.data() };
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, (int) impulse.size()));
    }

    const auto renderWith = [this] (bool convolve, const juce::String& name)
    {
        return render (makePreset ("WaveSynth", [=] (ModulatorSynth& generator, ModulatorSynthChain& root)
                                   {
                                       useWaveform (generator, sawWaveform);

                                       if (convolve)
                                       {
                                           auto& fx = addEffect<ConvolutionEffect> (root, "Convolution", { { ConvolutionEffect::DryGain, -100.0f },
                                                                                                         { ConvolutionEffect::WetGain, 0.0f } });
                                           fx.setLoadedFile (FrontendHandler::getAudioFilesFolder().getChildFile ("impulse.wav").getFullPathName());
                                       }
                                   }),
                       "57:0.05:0.9:100", 0.05, name);
    };

    const auto dry = renderWith (false, "dry.wav");
    const auto wet = renderWith (true, "wet.wav");
    ASSERT_EQ (dry.frames(), wet.frames());
    ASSERT_GT (dry.frames(), (int) (0.9 * rate));

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        const float* y = wet.audio.getReadPointer (ch);
        std::vector<float> x (dry.audio.getReadPointer (ch), dry.audio.getReadPointer (ch) + dry.frames());
        const auto expected = test::directConvolution (x, impulse);
        double error = 0.0, level = 0.0;
        int worst = 0;

        for (int i = 0; i < wet.frames(); ++i)
        {
            const double e = std::abs (y[i] - 0.5 * expected[(size_t) i]);

            if (e > error)
            {
                error = e;
                worst = i;
            }

            level = juce::jmax (level, std::abs (0.5 * expected[(size_t) i]));
        }

        EXPECT_GT (level, 0.01);
        EXPECT_LT (error, 1.0e-4 * level) << "worst at " << worst / rate << " s";
    }
}

// White noise through the EQ and the filters: the response at the band or
// cutoff frequency and away from it, against the mean level of a band where
// the filter passes the noise unchanged. The unfiltered noise is flat.
TEST_F (EffectRender, EqAndFiltersShapeTheSpectrumAtTheirFrequency)
{
    struct Point
    {
        double frequency, lowest, highest; ///< dB against the reference band
    };

    const auto lowPass = [] (int mode, float q, ModulatorSynth& owner)
    {
        addEffect (owner, "PolyphonicFilter", { { PolyFilterEffect::Mode, (float) mode }, { PolyFilterEffect::Frequency, 2000.0f },
                                                { PolyFilterEffect::Q, q } });
    };

    // The state-variable filter's damping for Q 5: 1 - 0.99 * 0.5; its
    // low-pass output at the cutoff is 1 / damping.
    const double resonance = decibels (1.0 / (1.0 - 0.99 * 0.5));

    // The degrade effect's post filter for 0.5 (a cutoff of 2 kHz), against
    // its gain in the middle of the reference band.
    const auto postFilter = [] (double f) { return decibels (degradePostFilterGain (0.5f, f) / degradePostFilterGain (0.5f, 250.0)); };

    const struct
    {
        const char* name;
        Build build;
        double referenceFrom, referenceTo;
        std::vector<Point> points;
    } cases[] = {
        { "unfiltered", [] (ModulatorSynth&, ModulatorSynthChain&) {}, 100.0, 400.0,
          { { 1000.0, -1.5, 1.5 }, { 2000.0, -1.5, 1.5 }, { 8000.0, -1.5, 1.5 } } },
        { "CurveEq peak +12 dB at 1 kHz", [] (ModulatorSynth&, ModulatorSynthChain& root)
          { ASSERT_TRUE (addEffect<CurveEq> (root, "CurveEq").addFilterBand (1000.0, 12.0)); }, 60.0, 200.0,
          { { 1000.0, 10.5, 13.5 }, { 8000.0, -1.5, 1.5 } } },
        // In the root container's chain the filter runs on the sum.
        { "master biquad low pass at 2 kHz", [&] (ModulatorSynth&, ModulatorSynthChain& root) { lowPass (FilterBank::LowPass, 0.7071f, root); },
          100.0, 400.0, { { 2000.0, -4.5, -1.5 }, { 8000.0, -60.0, -20.0 } } },
        { "master state-variable low pass at 2 kHz", [&] (ModulatorSynth&, ModulatorSynthChain& root) { lowPass (FilterBank::StateVariableLP, 5.0f, root); },
          100.0, 400.0, { { 2000.0, resonance - 1.5, resonance + 1.5 }, { 8000.0, -60.0, -15.0 } } },
        // A velocity modulator on the frequency makes it filter each voice.
        { "polyphonic high pass at 1 kHz", [] (ModulatorSynth& generator, ModulatorSynthChain&)
          {
              auto& fx = addEffect<PolyFilterEffect> (generator, "PolyphonicFilter", { { PolyFilterEffect::Mode, (float) FilterBank::HighPass },
                                                                                      { PolyFilterEffect::Frequency, 1000.0f },
                                                                                      { PolyFilterEffect::Q, 0.7071f } });
              addModulator (fx, PolyFilterEffect::FrequencyChain, "Velocity");
              EXPECT_TRUE (fx.isPolyphonic());
          }, 5000.0, 15000.0,
          { { 1000.0, -4.5, -1.5 }, { 250.0, -60.0, -20.0 } } },
        { "degrade post filter at 2 kHz", [] (ModulatorSynth&, ModulatorSynthChain& root) { addDegrade (root, 1.0f, 0.5f, 0.5f); },
          100.0, 400.0,
          { { 2000.0, postFilter (2000.0) - 1.0, postFilter (2000.0) + 1.0 }, { 5000.0, postFilter (5000.0) - 1.0, postFilter (5000.0) + 1.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto wav = render (makePreset ("Noise", c.build), "69:0.05:2.4:127", 0.05);
        ASSERT_GT (wav.frames(), (int) (2.4 * rate));

        // About 50 windows: each level within about 0.3 dB of the noise's mean.
        const Spectrum spectrum (wav, 0, 0.15, 2.4);
        const double reference = spectrum.level (c.referenceFrom, c.referenceTo);

        for (const auto& p : c.points)
        {
            const double level = spectrum.levelAt (p.frequency) - reference;
            EXPECT_GE (level, p.lowest) << "at " << p.frequency << " Hz";
            EXPECT_LE (level, p.highest) << "at " << p.frequency << " Hz";
        }
    }
}

// A held sawtooth (partial k at 1 / k) through a harmonic filter with four
// bands on the note's fundamental and its next three harmonics: each band
// peaks by its gain, (1 - c) A + c B of the two slider packs at crossfade c,
// at its harmonic, and the fifth harmonic keeps its level. Against the
// sawtooth without the filter.
TEST_F (EffectRender, HarmonicFiltersSetTheLevelOfEachHarmonicOfTheNote)
{
    const auto renderSaw = [this] (const std::function<void (ModulatorSynth&)>& addTo)
    {
        return render (makePreset ("WaveSynth", [&] (ModulatorSynth& generator, ModulatorSynthChain&)
                                   {
                                       useWaveform (generator, sawWaveform);
                                       addTo (generator);
                                   }),
                       "69:0.05:0.5:100", 0.05);
    };

    const auto harmonics = [] (const Wav& wav)
    {
        std::vector<double> levels;

        for (int k = 1; k <= 5; ++k)
            levels.push_back (decibels (toneAmplitude (wav.audio.getReadPointer (0, (int) (0.2 * rate)), 8192, rate, 440.0 * k)));

        return levels;
    };

    const auto dry = harmonics (renderSaw ([] (ModulatorSynth&) {}));

    const float packA[] = { 12.0f, -12.0f, 6.0f, 0.0f }, packB[] = { -12.0f, 12.0f, 0.0f, -6.0f };

    const struct
    {
        const char* type;
        float crossfade;
    } cases[] = { { "HarmonicFilter", 0.25f }, { "HarmonicFilterMono", 0.75f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        const auto wet = harmonics (renderSaw ([&] (ModulatorSynth& generator)
                                               {
                                                   // "NumFilterBands" 3 gives 4 bands; the packs follow the count.
                                                   auto& fx = addEffect (generator, c.type, { { BaseHarmonicFilter::NumFilterBands, 3.0f } });
                                                   auto* filter = dynamic_cast<BaseHarmonicFilter*> (&fx);
                                                   ASSERT_NE (filter, nullptr);
                                                   ASSERT_EQ (filter->getSliderPackData (BaseHarmonicFilter::PackA)->getNumSliders(), 4);

                                                   for (int i = 0; i < 4; ++i)
                                                   {
                                                       filter->getSliderPackData (BaseHarmonicFilter::PackA)->setValue (i, packA[i], juce::dontSendNotification);
                                                       filter->getSliderPackData (BaseHarmonicFilter::PackB)->setValue (i, packB[i], juce::dontSendNotification);
                                                   }

                                                   fx.setAttribute (BaseHarmonicFilter::Crossfade, c.crossfade, juce::dontSendNotification);
                                               }));

        for (int k = 1; k <= 5; ++k)
        {
            const double gain = k <= 4 ? (1.0 - c.crossfade) * packA[k - 1] + c.crossfade * packB[k - 1] : 0.0;
            EXPECT_NEAR (wet[(size_t) k - 1] - dry[(size_t) k - 1], gain, 0.25) << "harmonic " << k;
        }
    }
}

} // namespace effect_render_test
} // namespace orva
