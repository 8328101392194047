// Every generator inside a small preset: a fresh frontend processor is built
// from the preset tree (so the factory creates the generator from its stored
// type), plays one held note and must sound at its pitch.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <memory>

#include "files/FileHandler.h"
#include "frontend/FrontendProcessor.h"
#include "ov_core/modulation/ModulatorChain.h"
#include "ov_core/processors/ModulatorSynthChain.h"
#include "ov_modules/synths/AudioLooper.h"
#include "ov_modules/synths/NoiseSynth.h"
#include "ov_modules/synths/SineSynth.h"
#include "ov_modules/synths/WaveSynth.h"
#include "ov_modules/synths/WavetableSynth.h"
#include "tests/PeakFrequency.h"
#include "tests/ScopedAppDataFolder.h"

namespace orva {
namespace {

constexpr double presetRate = 44100.0;
constexpr int presetBlock = 512;

/** One cycle of a sine per table, 4 tables of 2048, for key 69. */
void writeBank (const juce::File& file)
{
    // 4 * 2048 floats of 4 bytes each: 32768 bytes.
    juce::MemoryBlock mb (4 * 2048 * sizeof (float));
    auto* d = static_cast<float*> (mb.getData());

    // The modulo restarts the phase for each table: sample 512 is the crest, sample 2048 is zero
    // again. All four tables are equal, so the wave is the same whichever one is read.
    for (int i = 0; i < 4 * 2048; ++i)
        d[i] = std::sin (juce::MathConstants<float>::twoPi * (float) (i % 2048) / 2048.0f);

    juce::ValueTree child ("wavetable");
    child.setProperty ("data", mb, nullptr);
    // Has to agree with the number of tables in the data block.
    child.setProperty ("amount", 4, nullptr);
    child.setProperty ("noteNumber", 69, nullptr);

    juce::ValueTree bank ("wavetables");
    bank.appendChild (child, nullptr);

    // FileOutputStream doesn't create missing folders.
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream os (file);
    bank.writeToStream (os);
}

/** Two seconds of a 440 Hz sine at 44.1 kHz. */
juce::File writeTone (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), presetRate, 1, 24, {}, 0));
    juce::AudioBuffer<float> b (1, (int) presetRate * 2);

    // 88200 samples hold exactly 880 cycles, so a loop from the end back to the start has no phase
    // jump.
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) i / (float) presetRate));

    writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    return file;
}

struct GeneratorCase
{
    // Serves as the factory's type name, the type expected after loading and the suffix of the
    // test name, so it must be unique and hold only letters, digits or underscores.
    const char* type;
    // Runs on the generator that is exported, not on the one that plays: a setting counts only if
    // it survives the trip through the preset tree.
    std::function<void (ModulatorSynth&)> setUp;
    double pitch;  ///< 0: no pitch to measure
};

class GeneratorPresetTest : public ::testing::TestWithParam<GeneratorCase>
{
protected:
    /** The preset: the root container holding the generator (with its default envelope). */
    juce::ValueTree makePreset (const GeneratorCase& c)
    {
        // Lives only for this call; the returned tree is what remains of it.
        FrontendProcessor builder;
        auto* root = builder.getMainSynthChain();
        auto* factory = root->getFactoryType();
        auto* generator = dynamic_cast<ModulatorSynth*> (factory->createProcessor (factory->getProcessorTypeIndex (c.type), "Generator"));
        // ASSERT can't be used in a function that returns a value. The failure is recorded here,
        // and the invalid tree returned below stops the test at its own ASSERT.
        EXPECT_NE (generator, nullptr) << c.type;

        if (generator == nullptr)
            return {};

        generator->ensureDefaultEnvelope();
        root->getHandler()->add (generator, nullptr);
        c.setUp (*generator);

        // Exported after setUp, or its settings would be missing from the preset.
        auto preset = root->exportAsValueTree();
        preset.setProperty ("ID", "Generator Preset", nullptr);
        preset.setProperty ("Gain", 1.0, nullptr);
        preset.setProperty ("VoiceLimit", 64.0, nullptr);
        preset.setProperty ("KillFadeTime", 20.0, nullptr);
        return preset;
    }

    test::ScopedAppDataFolder appData { "generator_preset" };
};

TEST_P (GeneratorPresetTest, SoundsAtItsPitch)
{
    const auto& c = GetParam();
    // Written for every case, before either processor is built.
    writeBank (FrontendHandler::getAudioFilesFolder().getChildFile ("bank.owt"));

    const auto preset = makePreset (c);
    ASSERT_TRUE (preset.isValid());

    FrontendProcessor processor (preset);
    // The generator is the only processor added to the root container, hence index 0.
    auto* generator = dynamic_cast<ModulatorSynth*> (processor.getMainSynthChain()->getHandler()->getProcessor (0));
    ASSERT_NE (generator, nullptr);
    EXPECT_EQ (generator->getType().toString(), c.type);

    processor.prepareToPlay (presetRate, presetBlock);

    juce::AudioSampleBuffer buffer (2, presetBlock);
    juce::MidiBuffer midi;

    // the first block after preparing carries the engine's all-notes-off
    processor.processBlock (buffer, midi);

    // Key 69 is A4, 440 Hz. No note-off follows, so the note is held through all recorded blocks.
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
    processor.processBlock (buffer, midi);
    // Otherwise every following block would start the note again.
    midi.clear();

    std::vector<float> samples;

    // 24 blocks of 512 give 12288 samples, about 0.28 s or 122 cycles at 440 Hz. The block that
    // starts the note isn't recorded.
    for (int b = 0; b < 24; ++b)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        samples.insert (samples.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + presetBlock);
    }

    float peak = 0.0f;

    for (auto s : samples)
        peak = std::max (peak, std::abs (s));

    // For the noise, whose pitch is 0, this is the only check on the sound.
    EXPECT_GT (peak, 0.01f) << c.type;

    if (c.pitch > 0.0)
    {
        // 0.3 Hz at 440 Hz is little more than one cent, while the next semitone is 26 Hz away.
        EXPECT_NEAR (test::peakFrequency (samples.data(), samples.size(), presetRate, c.pitch), c.pitch, 0.3) << c.type;
    }
}

const GeneratorCase generatorCases[] = {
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
          // The reference cast throws if the factory made another type.
          auto& looper = dynamic_cast<AudioLooper&> (s);
          // The tone is written while the preset is being made, when the fixture's
          // application-data folder is already in place.
          looper.setLoadedFile (writeTone (FrontendHandler::getAudioFilesFolder().getChildFile ("tone.wav")).getFullPathName());
          looper.setAttribute (AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
      }, 440.0 },
};

INSTANTIATE_TEST_SUITE_P (Generators, GeneratorPresetTest, ::testing::ValuesIn (generatorCases),
                          [] (const auto& info) { return std::string (info.param.type); });

} // namespace
} // namespace orva
