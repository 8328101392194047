// The effects as a musician hears them: each test builds a preset with a
// generator and the effect in its place in the module tree, renders it
// through the plug-in with the render rig and measures what the effect does to
// the sound. Every measurement fails with the effect bypassed or its main
// parameter at a neutral value.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include "frontend/FrontendProcessor.h"
#include "ov_core/modulation/ModulatorChain.h"
#include "ov_core/effects/EffectProcessor.h"
#include "ov_core/effects/EffectProcessorChain.h"
#include "ov_core/synths/ModulatorSynthChain.h"
#include "ov_modules/effects/delay_modulation/ChorusEffect.h"
#include "ov_modules/effects/convolution_analysis/ConvolutionEffect.h"
#include "ov_modules/effects/filters_eq/CurveEq.h"
#include "ov_modules/effects/delay_modulation/DelayEffect.h"
#include "ov_modules/effects/dynamics_shaping/DynamicsEffect.h"
#include "ov_modules/effects/delay_modulation/PhaseFX.h"
#include "ov_modules/effects/filters_eq/PolyFilterEffect.h"
#include "ov_modules/effects/dynamics_shaping/PolyshapeFX.h"
#include "ov_modules/effects/dynamics_shaping/ShapeFX.h"
#include "ov_modules/effects/routing_utilities/StereoEffect.h"
#include "ov_modules/filters/FilterBank.h"
#include "ov_modules/modulators/LfoModulator.h"
#include "ov_modules/synths/WaveSynth.h"
#include "tests/ConvolutionSignals.h"
#include "tests/ov_modules/synths/GeneratorPresets.h"
#include "tests/test-tools/PresetRenderFixture.h"
#include "ov_core/main_controller/MainController.h"

#include <algorithm>
#include <cmath>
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

constexpr float sawWaveform = 3.0f, squareWaveform = 4.0f;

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

// A square wave (band-limited: its peak overshoots its level a little, so the
// limiter's case compares peaks) at two velocities, 12 dB apart, through the
// root container's dynamics effect.
// The compressor (threshold -30 dB, 4:1) takes off three quarters of the level
// above the threshold; the limiter (threshold -20 dB) holds the loud note at
// it and leaves the soft one alone.
TEST_F (EffectRender, DynamicsReduceTheGainByThresholdAndRatio)
{
    const auto renderWith = [this] (std::function<void (ModulatorSynthChain&)> addTo)
    {
        return render (makePreset ("WaveSynth", [&] (ModulatorSynth& generator, ModulatorSynthChain& root)
                                   {
                                       useWaveform (generator, squareWaveform);
                                       auto* gain = dynamic_cast<ModulatorChain*> (generator.getChildProcessor (ModulatorSynth::GainModulation));
                                       ASSERT_NE (gain, nullptr);
                                       auto* factory = gain->getFactoryType();
                                       gain->getHandler()->add (factory->createProcessor (factory->getProcessorTypeIndex ("Velocity"), "Velocity"), nullptr);
                                       addTo (root);
                                   }),
                       "45:0.05:0.6:127,45:0.8:0.6:32", 0.1);
    };

    const auto dry = renderWith ([] (ModulatorSynthChain&) {});

    const struct
    {
        const char* name;
        std::function<void (ModulatorSynthChain&)> addTo;
        std::function<double (double)> expectedLevel; ///< dB out for dB in
        bool peaks; ///< levels as peaks (the limiter holds the peak), else as RMS
    } cases[] = {
        { "compressor", [] (ModulatorSynthChain& root)
          {
              addEffect (root, "Dynamics", { { DynamicsEffect::CompressorEnabled, 1.0f }, { DynamicsEffect::CompressorThreshold, -30.0f },
                                             { DynamicsEffect::CompressorRatio, 4.0f }, { DynamicsEffect::CompressorAttack, 5.0f },
                                             { DynamicsEffect::CompressorRelease, 100.0f } });
          }, [] (double in) { return in - (in + 30.0) * 0.75; }, false },
        { "limiter", [] (ModulatorSynthChain& root)
          {
              addEffect (root, "Dynamics", { { DynamicsEffect::LimiterEnabled, 1.0f }, { DynamicsEffect::LimiterThreshold, -20.0f },
                                             { DynamicsEffect::LimiterAttack, 1.0f }, { DynamicsEffect::LimiterRelease, 50.0f } });
          }, [] (double in) { return juce::jmin (in, -20.0); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto wet = renderWith (c.addTo);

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
// more the harder it is driven.
TEST_F (EffectRender, ShapersAddHarmonicsThatRiseWithDrive)
{
    const auto thirdToFirst = [this] (const Build& build)
    {
        const auto wav = render (makePreset ("SineSynth", build), "69:0.05:0.4:100", 0.05);
        const auto* x = wav.audio.getReadPointer (0, (int) (0.15 * rate));
        return decibels (toneAmplitude (x, 8192, rate, 1320.0) / toneAmplitude (x, 8192, rate, 440.0));
    };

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

} // namespace effect_render_test
} // namespace orva
