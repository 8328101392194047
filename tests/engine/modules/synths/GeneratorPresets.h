#pragma once

// Small presets, one generator each, that sound at 440 Hz for key 69 (the
// noise has no pitch), with every waveform of the waveform generator. The
// wavetable bank and the looper's tone are written into the audio-file folder
// of the current application-data folder. Also the spectrum measures their
// renders are judged by. The presets themselves are made by a frontend
// processor (GeneratorPresetMaker.h).

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

#include "engine/files/FileHandler.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/AudioLooper.h"
#include "engine/modules/synths/WaveSynth.h"
#include "engine/modules/synths/WavetableSynth.h"
#include "tests/Spectrum.h"

namespace orva::test::generator_presets {

constexpr double toneRate = 44100.0;

/** One cycle of a sine per table, 4 tables of 2048, for key 69. */
inline void writeBank (const juce::File& file)
{
    juce::MemoryBlock mb (4 * 2048 * sizeof (float));
    auto* d = static_cast<float*> (mb.getData());

    for (int i = 0; i < 4 * 2048; ++i)
        d[i] = std::sin (juce::MathConstants<float>::twoPi * (float) (i % 2048) / 2048.0f);

    juce::ValueTree child ("wavetable");
    child.setProperty ("data", mb, nullptr);
    child.setProperty ("amount", 4, nullptr);
    child.setProperty ("noteNumber", 69, nullptr);

    juce::ValueTree bank ("wavetables");
    bank.appendChild (child, nullptr);

    file.getParentDirectory().createDirectory();
    juce::FileOutputStream os (file);
    bank.writeToStream (os);
}

/** Two seconds of a 440 Hz sine at 44.1 kHz. */
inline juce::File writeTone (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), toneRate, 1, 24, {}, 0));
    juce::AudioBuffer<float> b (1, (int) toneRate * 2);

    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) i / (float) toneRate));

    writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    return file;
}

/** A harmonic's level under the fundamental's, in dB; `absent` when it must stay far below. */
constexpr double absent = -std::numeric_limits<double>::infinity();

struct GeneratorCase
{
    const char* name;
    const char* type;
    std::function<void (ModulatorSynth&)> setUp;
    double pitch;  ///< 0: no pitch to measure
    double second = absent, third = absent;  ///< harmonics 2 and 3 of a pitched case
};

/** Test names show the case's name, not its bytes. */
inline void PrintTo (const GeneratorCase& c, std::ostream* os)
{
    *os << c.name;
}

/** Only the first oscillator of a waveform generator, with that waveform and pulse width. */
inline std::function<void (ModulatorSynth&)> waveform (int w, float pulseWidth = 0.5f)
{
    return [w, pulseWidth] (ModulatorSynth& s)
    {
        s.setAttribute (WaveSynth::WaveForm1, (float) w, juce::dontSendNotification);
        s.setAttribute (WaveSynth::PulseWidth1, pulseWidth, juce::dontSendNotification);
        s.setAttribute (WaveSynth::EnableSecondOscillator, 0.0f, juce::dontSendNotification);
    };
}

// Harmonic levels of the plain shapes: a saw's k-th is 1/k, a square's and a
// triangle's only odd (1/k and 1/k²), a 25 % pulse's sin (k·π/4)/k; the
// triangular pulse is a triangle half the period long, the trapezoid clipped
// from a triangle (its magnitudes match the triangle's), the 25 % variable
// trapezoid clipped less steeply.
inline const GeneratorCase generatorCases[] = {
    { "SineSynth", "SineSynth", [] (ModulatorSynth&) {}, 440.0 },
    { "WaveSynthSine", "WaveSynth", waveform (1), 440.0 },
    { "WaveSynthTriangle", "WaveSynth", waveform (2), 440.0, absent, -19.1 },
    { "WaveSynthSaw", "WaveSynth", waveform (3), 440.0, -6.0, -9.5 },
    { "WaveSynthPulse", "WaveSynth", waveform (4, 0.25f), 440.0, -3.0, -9.5 },
    { "WaveSynthNoise", "WaveSynth", waveform (5), 0.0 },
    { "WaveSynthTriangularPulse", "WaveSynth", waveform (6), 440.0, -6.0, -19.1 },
    { "WaveSynthModifiedSquare", "WaveSynth", waveform (7), 440.0, absent, -9.5 },
    { "WaveSynthTrapezoid", "WaveSynth", waveform (8), 440.0, absent, -19.1 },
    { "WaveSynthVariableTrapezoid", "WaveSynth", waveform (9, 0.25f), 440.0, absent, -26.7 },
    { "Noise", "Noise", [] (ModulatorSynth&) {}, 0.0 },
    { "WavetableSynth", "WavetableSynth", [] (ModulatorSynth& s) { s.setAttribute (WavetableSynth::LoadedBankIndex, 1.0f, juce::dontSendNotification); }, 440.0 },
    { "AudioLooper", "AudioLooper", [] (ModulatorSynth& s)
      {
          auto& looper = dynamic_cast<AudioLooper&> (s);
          looper.setLoadedFile (writeTone (FrontendHandler::getAudioFilesFolder().getChildFile ("tone.wav")).getFullPathName());
          looper.setAttribute (AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
      }, 440.0 },
};

//==============================================================================
/** The windowed spectrum of the samples (see windowedSpectrum). */
inline std::vector<double> spectrum (const float* samples, size_t n)
{
    return windowedSpectrum (samples, n);
}

/** The window's main lobe spans four bins each side. */
constexpr int lobeBins = 4;

/** The magnitude of the Blackman-Harris windowed samples at exactly f (no
    loss between bins), on the scale of `spectrum`. */
inline double levelOf (const float* samples, size_t n, double rate, double f)
{
    constexpr double pi = 3.14159265358979323846;
    const std::complex<double> step = std::polar (1.0, -2.0 * pi * f / rate);
    std::complex<double> turn (1.0), sum;

    for (size_t i = 0; i < n; ++i, turn *= step)
    {
        const auto p = 2.0 * pi * (double) i / (double) n;
        sum += turn * (samples[i] * (0.35875 - 0.48829 * std::cos (p) + 0.14128 * std::cos (2 * p) - 0.01168 * std::cos (3 * p)));
    }

    return std::abs (sum);
}

inline double decibels (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1e-12)); }

} // namespace orva::test::generator_presets
