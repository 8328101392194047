// Cost of each generator kind: 256 held notes (each generator with its default
// envelope) in the frontend processor's root container, 48 kHz, blocks of 512,
// against juce::Synthesiser with a table-lookup sine voice (the voices
// benchmark's reference) in the same run. One line per generator:
// generator=NAME voices=N engine_ns_per_voice_sample=... juce_ns_per_voice_sample=... ratio=...
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "bench/SineBaseline.h"
#include "bench/SineSetup.h"
#include "ov_core/synths/ModulatorSynthChain.h"
#include "ov_modules/synths/AudioLooper.h"
#include "ov_modules/synths/NoiseSynth.h"
#include "ov_modules/synths/WaveSynth.h"
#include "ov_modules/synths/WavetableSynth.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using namespace orva::bench;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numVoices = 256;
constexpr int seconds = 20;

/** A bank with one sound for every key the benchmark plays: 16 tables of 2048. */
juce::ValueTree makeBank()
{
    juce::ValueTree bank ("wavetables");

    for (int note = 0; note < 128; ++note)
    {
        juce::MemoryBlock mb (16 * 2048 * sizeof (float));
        auto* d = static_cast<float*> (mb.getData());

        for (int t = 0; t < 16; ++t)
            for (int i = 0; i < 2048; ++i)
                d[t * 2048 + i] = std::sin (juce::MathConstants<float>::twoPi * (float) (i * (t + 1)) / 2048.0f);

        juce::ValueTree c ("wavetable");
        c.setProperty ("data", mb, nullptr);
        c.setProperty ("amount", 16, nullptr);
        c.setProperty ("noteNumber", note, nullptr);
        bank.appendChild (c, nullptr);
    }

    return bank;
}

/** Two seconds of a stereo tone in the application-data folder. */
juce::File makeLoopFile()
{
    auto f = juce::File::createTempFile (".wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), sampleRate, 2, 24, {}, 0));
    juce::AudioBuffer<float> b (2, (int) sampleRate * 2);

    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f)), b.setSample (1, i, 0.5f * std::sin ((float) i * 0.07f));

    writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    return f;
}

using Factory = std::function<orva::ModulatorSynth* (orva::FrontendProcessor&)>;

/** CPU seconds of the engine rendering the held notes, and the number of voices that sounded. */
std::pair<double, int> runEngine (const Factory& create)
{
    orva::FrontendProcessor processor;
    auto* synth = create (processor);
    synth->ensureDefaultEnvelope();
    processor.getMainSynthChain()->getHandler()->add (synth, nullptr);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto cpu = holdNotesAndTime (processor, numVoices, blockSize, sampleRate, seconds);
    return { cpu, synth->getNumActiveVoices() };
}

} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    const TemporaryAppData appData;

    const auto loopFile = makeLoopFile();
    const auto bank = makeBank();

    const std::pair<const char*, Factory> generators[] = {
        { "sine", [] (orva::FrontendProcessor& p) -> orva::ModulatorSynth* { return new orva::SineSynth (&p, "g", numVoices); } },
        { "waveform", [] (orva::FrontendProcessor& p) -> orva::ModulatorSynth* { return new orva::WaveSynth (&p, "g", numVoices); } },
        { "noise", [] (orva::FrontendProcessor& p) -> orva::ModulatorSynth* { return new orva::NoiseSynth (&p, "g", numVoices); } },
        { "wavetable", [&bank] (orva::FrontendProcessor& p) -> orva::ModulatorSynth*
          {
              auto* s = new orva::WavetableSynth (&p, "g", numVoices);
              s->loadBankTree (bank);
              return s;
          } },
        { "audio_loop", [&loopFile] (orva::FrontendProcessor& p) -> orva::ModulatorSynth*
          {
              auto* s = new orva::AudioLooper (&p, "g", numVoices);
              s->setLoadedFile (loopFile.getFullPathName());
              s->setAttribute (orva::AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
              return s;
          } },
    };

    const auto juceCpu = runBaseline (numVoices, blockSize, sampleRate, seconds);
    const auto juceNs = juceCpu * 1.0e9 / (seconds * sampleRate * numVoices);

    for (const auto& [name, create] : generators)
    {
        const auto [engineCpu, sounding] = runEngine (create);

        // Per voice that actually sounded: the engine keeps one slot of its 256 free.
        const auto engineNs = engineCpu * 1.0e9 / (seconds * sampleRate * std::max (1, sounding));

        std::printf ("generator=%s voices=%d engine_ns_per_voice_sample=%.2f juce_ns_per_voice_sample=%.2f ratio=%.3f\n",
                     name, sounding, engineNs, juceNs, engineNs / juceNs);
        std::fflush (stdout);
    }

    loopFile.deleteFile();
    return 0;
}
