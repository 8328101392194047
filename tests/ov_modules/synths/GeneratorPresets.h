#pragma once

// Small presets, one generator each, that sound at 440 Hz for key 69 (the
// noise has no pitch). The wavetable bank and the looper's tone are written
// into the audio-file folder of the current application-data folder.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>

#include "files/FileHandler.h"
#include "frontend/FrontendProcessor.h"
#include "ov_core/processors/ModulatorSynthChain.h"
#include "ov_modules/synths/AudioLooper.h"
#include "ov_modules/synths/WaveSynth.h"
#include "ov_modules/synths/WavetableSynth.h"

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

struct GeneratorCase
{
    const char* type;
    std::function<void (ModulatorSynth&)> setUp;
    double pitch;  ///< 0: no pitch to measure
};

/** Test names show the type, not the case's bytes. */
inline void PrintTo (const GeneratorCase& c, std::ostream* os)
{
    *os << c.type;
}

inline const GeneratorCase generatorCases[] = {
    { "SineSynth", [] (ModulatorSynth&) {}, 440.0 },
    { "WaveSynth", [] (ModulatorSynth& s)
      {
          s.setAttribute (WaveSynth::WaveForm1, 1.0f, juce::dontSendNotification);
          s.setAttribute (WaveSynth::Mix, 0.0f, juce::dontSendNotification);
      }, 440.0 },
    { "Noise", [] (ModulatorSynth&) {}, 0.0 },
    { "WavetableSynth", [] (ModulatorSynth& s) { s.setAttribute (WavetableSynth::LoadedBankIndex, 1.0f, juce::dontSendNotification); }, 440.0 },
    { "AudioLooper", [] (ModulatorSynth& s)
      {
          auto& looper = dynamic_cast<AudioLooper&> (s);
          looper.setLoadedFile (writeTone (FrontendHandler::getAudioFilesFolder().getChildFile ("tone.wav")).getFullPathName());
          looper.setAttribute (AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
      }, 440.0 },
};

/** The preset: the root container holding the generator (with its default
    envelope); invalid when the type can't be created. Writes the wavetable
    bank first. */
inline juce::ValueTree makePreset (const GeneratorCase& c)
{
    writeBank (FrontendHandler::getAudioFilesFolder().getChildFile ("bank.owt"));

    FrontendProcessor builder;
    auto* root = builder.getMainSynthChain();
    auto* factory = root->getFactoryType();
    auto* generator = dynamic_cast<ModulatorSynth*> (factory->createProcessor (factory->getProcessorTypeIndex (c.type), "Generator"));

    if (generator == nullptr)
        return {};

    generator->ensureDefaultEnvelope();
    root->getHandler()->add (generator, nullptr);
    c.setUp (*generator);

    auto preset = root->exportAsValueTree();
    preset.setProperty ("ID", "Generator Preset", nullptr);
    preset.setProperty ("Gain", 1.0, nullptr);
    preset.setProperty ("VoiceLimit", 64.0, nullptr);
    preset.setProperty ("KillFadeTime", 20.0, nullptr);
    return preset;
}

} // namespace orva::test::generator_presets
