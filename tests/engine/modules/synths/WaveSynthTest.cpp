/*
 * Checks two sound generators, WaveSynth and NoiseSynth, by rendering short blocks and measuring
 * the audio, and by reading attributes, tables and stored state back. A shared template fixture
 * owns a controller, one synth and a stereo buffer; each test sets attributes, calls render() with
 * note events and then inspects the buffer. Without an envelope a voice lasts one block, so
 * successive renders can be compared sample by sample. Pitch and level measures need a longer
 * note, so they go through holdNote(), which adds an envelope and gathers many blocks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/modules/synths/NoiseSynth.h"
#include "engine/modules/synths/WaveSynth.h"
#include "tests/PeakFrequency.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/modules/synths/GeneratorPresets.h"
#include "tests/engine/core/TestModulators.h"

namespace orva {
namespace {

constexpr double waveRate = 48000.0;
constexpr int waveBlock = 512;

// The id tells notes apart when several start in one test; it is narrowed to 16 bits, so it must
// stay within 0 to 65535.
OrvaEvent waveNoteOn (int note = 69, int id = 1)
{
    OrvaEvent e (OrvaEvent::Type::NoteOn, (uint8_t) note, 100, 1);
    e.setEventId ((uint16_t) id);
    return e;
}

template <typename SynthType>
class GeneratorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        synth = std::make_unique<SynthType> (&mc, "gen", 8);
        synth->prepareToPlay (waveRate, waveBlock);
        out.setSize (2, waveBlock);
    }

    /** One block; without an envelope a started voice sounds for one block. */
    void render (std::initializer_list<OrvaEvent> events = {}, bool withEnvelope = false)
    {
        // Set on each call, so a render with an envelope doesn't change how a later plain render
        // behaves.
        synth->setRequiresEnvelope (withEnvelope);
        OrvaEventBuffer buffer;

        for (const auto& e : events)
            buffer.addEvent (e);

        // The buffer is reused from call to call, so without this the previous block could remain
        // under the new one.
        out.clear();
        synth->renderNextBlockWithModulators (out, buffer);
    }

    /** The left channel of a held note after its attack, for pitch measures. */
    std::vector<float> holdNote (int note, int numBlocks = 16)
    {
        // The envelope is added after SetUp() has prepared the synth, hence the second
        // prepareToPlay() before the note starts.
        synth->ensureDefaultEnvelope();
        synth->prepareToPlay (waveRate, waveBlock);
        // This block holds the note's start and is left out of the returned samples.
        render ({ waveNoteOn (note) }, true);

        std::vector<float> samples;

        // The default 16 blocks give 16 * 512 = 8192 samples, about 0.17 s. No event is sent here,
        // so the note stays held.
        for (int b = 0; b < numBlocks; ++b)
        {
            render ({}, true);
            samples.insert (samples.end(), out.getReadPointer (0), out.getReadPointer (0) + waveBlock);
        }

        return samples;
    }

    // Declared before the synth, which receives its address: members are destroyed in reverse
    // order, so the controller outlives the synth.
    test::SynthController mc;
    std::unique_ptr<SynthType> synth;
    juce::AudioSampleBuffer out;
};

using WaveSynthTest = GeneratorFixture<WaveSynth>;
using NoiseSynthTest = GeneratorFixture<NoiseSynth>;

TEST_F (WaveSynthTest, AttributesChainsAndDefaults)
{
    EXPECT_EQ (synth->getType().toString(), "WaveSynth");
    EXPECT_EQ (synth->getName(), "Waveform Generator");
    // An assertion rather than an expectation, because the next lines dereference children 4 and
    // 5.
    ASSERT_EQ (synth->getNumChildProcessors(), 6);
    EXPECT_EQ (synth->getChildProcessor (4)->getId(), "Mix Modulation");
    EXPECT_EQ (synth->getChildProcessor (5)->getId(), "Osc2 Pitch Modulation");
    EXPECT_EQ (synth->getMixChain()->getColour().getARGB(), 0xFF4D54B3u);

    // Both arrays run in step, and entry i belongs to attribute 4 + i: "Mix" is entry 8, so
    // attribute 12 with a default of 0.5. A new attribute in the middle would shift everything
    // after it.
    const char* ids[] = { "OctaveTranspose1", "WaveForm1", "Detune1", "Pan1", "OctaveTranspose2", "WaveForm2",
                          "Detune2", "Pan2", "Mix", "EnableSecondOscillator", "PulseWidth1", "PulseWidth2" };
    const float defaults[] = { 0, 3, 0, 0, 0, 3, 0, 0, 0.5f, 1, 0.5f, 0.5f };

    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (synth->getIdentifierForParameterIndex (4 + i).toString(), ids[i]);
        EXPECT_EQ (synth->getDefaultValue (4 + i), defaults[i]) << i;
        EXPECT_EQ (synth->getAttribute (4 + i), defaults[i]) << i;
    }

    // Attribute 16 has no identifier but still has a default and a value; 17 lies past the end and
    // reads as -1.
    EXPECT_TRUE (synth->getIdentifierForParameterIndex (16).isNull());
    EXPECT_EQ (synth->getDefaultValue (16), 0.0f);   // hard sync: off, within its range
    EXPECT_EQ (synth->getAttribute (16), 0.0f);
    EXPECT_EQ (synth->getAttribute (17), -1.0f);

    synth->setAttribute (ModulatorSynth::VoiceLimit, 12.0f, juce::dontSendNotification);
    // The default reported for index 2 stays at 64 after the limit was set to 12, so a default
    // must not follow the current value.
    EXPECT_EQ (synth->getDefaultValue (2), 64.0f);

    // Pulse widths are clamped; booleans read back as 1 or 0.
    synth->setAttribute (WaveSynth::PulseWidth1, 1.5f, juce::dontSendNotification);
    EXPECT_EQ (synth->getAttribute (WaveSynth::PulseWidth1), 1.0f);
    synth->setAttribute (WaveSynth::HardSync, 0.7f, juce::dontSendNotification);
    EXPECT_EQ (synth->getAttribute (WaveSynth::HardSync), 1.0f);
}

TEST_F (WaveSynthTest, RatiosReachEveryVoice)
{
    // An octave step n gives the ratio 2^n and a detune of c cents gives 2^(c / 1200), so 2
    // octaves make 4 and -1200 cents make 0.5. The rows share one synth without a reset: this
    // works because the octave rows touch only oscillator 1 and the detune rows only oscillator 0.
    struct Case { int attribute; float value; int oscillator; double ratio; };
    const Case cases[] = {
        { WaveSynth::OctaveTranspose2, 2.0f, 1, 4.0 },
        { WaveSynth::OctaveTranspose2, -1.0f, 1, 0.5 },
        { WaveSynth::Detune1, 1200.0f, 0, 2.0 },
        { WaveSynth::Detune1, -1200.0f, 0, 0.5 },
    };

    for (const auto& c : cases)
    {
        synth->setAttribute (c.attribute, c.value, juce::dontSendNotification);

        // No note has been played, so the ratio must be handed to idle voices when the attribute
        // changes.
        for (int v = 0; v < synth->getNumVoices(); ++v)
            EXPECT_DOUBLE_EQ (static_cast<WaveSynthVoice*> (synth->getVoice (v))->getFrequencyRatio (c.oscillator), c.ratio);
    }
}

TEST_F (WaveSynthTest, PanMixAndTheSecondOscillator)
{
    // The two waveforms differ, so a channel that carried the wrong oscillator would show up in
    // the comparisons.
    synth->setAttribute (WaveSynth::WaveForm1, 1.0f, juce::dontSendNotification);
    synth->setAttribute (WaveSynth::WaveForm2, 2.0f, juce::dontSendNotification);

    // Oscillator 1 alone, centred.
    synth->setAttribute (WaveSynth::Mix, 0.0f, juce::dontSendNotification);
    // Every comparison below relies on each new note starting its oscillators at the same phase.
    render ({ waveNoteOn() });
    juce::AudioSampleBuffer centred (out);
    // A silent reference would let the sample comparisons pass without proving anything.
    ASSERT_GT (centred.getMagnitude (0, 0, waveBlock), 0.1f);

    // Pan1 -100: left only, with gain sqrt 2.
    synth->setAttribute (WaveSynth::Pan1, -100.0f, juce::dontSendNotification);
    render ({ waveNoteOn() });

    for (int i = 0; i < waveBlock; ++i)
    {
        ASSERT_NEAR (out.getSample (0, i), centred.getSample (0, i) * std::sqrt (2.0f), 1e-5f) << i;
        ASSERT_NEAR (out.getSample (1, i), 0.0f, 1e-6f) << i;
    }

    // Mix 0.5 with both pans at 0: both channels carry 0.5 (osc 1 + osc 2).
    synth->setAttribute (WaveSynth::Pan1, 0.0f, juce::dontSendNotification);
    synth->setAttribute (WaveSynth::Mix, 1.0f, juce::dontSendNotification);
    render ({ waveNoteOn() });
    // With Mix at 1 this is oscillator 2 alone, the counterpart of the copy taken at Mix 0.
    juce::AudioSampleBuffer second (out);

    synth->setAttribute (WaveSynth::Mix, 0.5f, juce::dontSendNotification);
    render ({ waveNoteOn() });

    for (int i = 0; i < waveBlock; ++i)
    {
        // For example, samples of 0.4 and 0.2 must mix to 0.3.
        ASSERT_NEAR (out.getSample (0, i), 0.5f * (centred.getSample (0, i) + second.getSample (0, i)), 1e-5f) << i;
        ASSERT_EQ (out.getSample (1, i), out.getSample (0, i)) << i;
    }

    // Switched off: both channels carry oscillator 1; mix and pans do nothing.
    synth->setAttribute (WaveSynth::EnableSecondOscillator, 0.0f, juce::dontSendNotification);
    // A pan of 50 and the Mix of 0.5 left from above would both alter the output if they still
    // applied, so an exact match shows that both are ignored.
    synth->setAttribute (WaveSynth::Pan1, 50.0f, juce::dontSendNotification);
    render ({ waveNoteOn() });

    for (int i = 0; i < waveBlock; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), centred.getSample (0, i)) << i;
        ASSERT_EQ (out.getSample (1, i), centred.getSample (0, i)) << i;
    }
}

TEST_F (WaveSynthTest, ConstantMixChainOverridesTheAttribute)
{
    synth->setAttribute (WaveSynth::WaveForm1, 1.0f, juce::dontSendNotification);
    synth->setAttribute (WaveSynth::Mix, 0.0f, juce::dontSendNotification);
    // The reference is oscillator 1 alone, taken before the chain holds a modulator.
    render ({ waveNoteOn() });
    juce::AudioSampleBuffer first (out);

    // A voice-start modulator of 0 in the mix chain silences oscillator 2's
    // share and gives oscillator 1 everything, whatever Mix says.
    synth->setAttribute (WaveSynth::Mix, 1.0f, juce::dontSendNotification);
    // The modulator gives its value when a voice starts, so it has to be in the chain before the
    // next note.
    synth->getMixChain()->getHandler()->add (test::makeFixedVoiceStart (&mc, 8, 0.0f), nullptr);
    render ({ waveNoteOn() });

    for (int i = 0; i < waveBlock; ++i)
        ASSERT_NEAR (out.getSample (0, i), first.getSample (0, i), 1e-6f) << i;
}

TEST_F (WaveSynthTest, PlaysAtItsPitch)
{
    synth->setAttribute (WaveSynth::WaveForm1, 1.0f, juce::dontSendNotification);
    synth->setAttribute (WaveSynth::Mix, 0.0f, juce::dontSendNotification);
    auto samples = holdNote (69);
    // Note 69 is 440 Hz; a tolerance of 0.3 Hz there is a little over one cent.
    EXPECT_NEAR (test::peakFrequency (samples.data(), samples.size(), waveRate, 440.0), 440.0, 0.3);

    // Oscillator 2 an octave up, mixed in alone.
    synth->setAttribute (WaveSynth::Mix, 1.0f, juce::dontSendNotification);
    synth->setAttribute (WaveSynth::OctaveTranspose2, 1.0f, juce::dontSendNotification);
    // Note 57 is 220 Hz, so only an applied octave step puts oscillator 2 at 440 Hz.
    samples = holdNote (57);
    EXPECT_NEAR (test::peakFrequency (samples.data(), samples.size(), waveRate, 440.0), 440.0, 0.3);
}

// The oscillators run faster than the voice and are filtered back down; a low
// note keeps its level and shape: a sine at the level of the noise (which
// skips the filter; uniform noise has an RMS of 1/sqrt 3), a saw's
// fundamental 2/pi of the sine's and its k-th harmonic 1/k of it up to 12 kHz.
TEST_F (WaveSynthTest, LowNotesKeepTheirLevelAndHarmonics)
{
    namespace presets = test::generator_presets;
    // Key 45 lies two octaves below 440 Hz, at 110 Hz.
    constexpr int key = 45, length = 16384;
    constexpr double pitch = 110.0;

    synth->setAttribute (WaveSynth::EnableSecondOscillator, 0.0f, juce::dontSendNotification);

    const auto hold = [&] (int waveform)
    {
        synth->setAttribute (WaveSynth::WaveForm1, (float) waveform, juce::dontSendNotification);
        const auto samples = holdNote (key, 40);
        // 40 blocks give 20480 samples; keeping the last 16384 drops another 4096 after the note's
        // start, so the measures see the settled sound.
        return std::vector<float> (samples.end() - length, samples.end());
    };

    const auto rms = [] (const std::vector<float>& x)
    {
        double sum = 0.0;

        for (auto v : x)
            sum += (double) v * v;

        return std::sqrt (sum / (double) x.size());
    };

    const auto sineSamples = hold (1);
    // A sine of amplitude A has an RMS of A / sqrt 2 and uniform noise A / sqrt 3, so both
    // products give A back and their ratio is 0 dB.
    EXPECT_NEAR (presets::decibels (rms (sineSamples) * std::sqrt (2.0) / (rms (hold (5)) * std::sqrt (3.0))), 0.0, 0.1);

    const auto saw = hold (3);
    const auto level = [&] (const std::vector<float>& x, double f) { return presets::levelOf (x.data(), length, waveRate, f); };

    const auto fundamental = level (saw, pitch);
    // 2 / pi is about -3.9 dB.
    EXPECT_NEAR (presets::decibels (fundamental / level (sineSamples, pitch)), presets::decibels (2.0 / juce::MathConstants<double>::pi), 0.05);

    // At 110 Hz this covers harmonics 2 to 109. Multiplying by k undoes the 1/k slope: the second
    // harmonic has half the level, times 2 is 0 dB.
    for (int k = 2; k * pitch <= 12000.0; ++k)
        EXPECT_NEAR (presets::decibels (level (saw, k * pitch) * k / fundamental), 0.0, 0.2) << "harmonic " << k;
}

TEST_F (WaveSynthTest, WaveformKindsAndDisplayTables)
{
    const float* values = nullptr;
    int count = 0;
    float norm = 0.0f;

    synth->getDisplayTable (0, values, count, norm);
    ASSERT_EQ (count, 512); // the ramp of the default saw
    // Halfway through 512 entries a ramp from 0 to 1 stands at 0.5.
    EXPECT_EQ (values[256], 0.5f);
    EXPECT_EQ (norm, 1.0f);
    EXPECT_EQ (synth->getNumDisplayTables(), 2);
    // The expected value is that of a saw from -1 to 1: 2 * 0.25 - 1 = -0.5.
    EXPECT_EQ (synth->transform (0.25f), -0.5f);

    synth->setAttribute (WaveSynth::WaveForm2, 4.0f, juce::dontSendNotification);
    synth->getDisplayTable (1, values, count, norm);
    // With the default pulse width of 0.5 the table is high at its start and has dropped to 0 by
    // entry 256.
    EXPECT_EQ (values[0], 1.0f);
    EXPECT_EQ (values[256], 0.0f);
    EXPECT_TRUE (synth->isWaveformUpdatePending());

    // Voice 3 has never played, so the waveform must reach voices on the attribute change and not
    // at note start.
    auto* voice = static_cast<WaveSynthVoice*> (synth->getVoice (3));
    EXPECT_EQ (voice->getOscillator (1).getWaveformKind(), PolyBLEP::Pulse);

    // An unknown waveform keeps the oscillator's kind and shows no table.
    synth->setAttribute (WaveSynth::WaveForm1, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (voice->getOscillator (0).getWaveformKind(), PolyBLEP::RisingSaw);
    // The earlier calls left a table's address here. The count is not reset, so the call itself
    // has to write the 0.
    values = nullptr;
    synth->getDisplayTable (0, values, count, norm);
    EXPECT_EQ (count, 0);
    EXPECT_EQ (values, nullptr);

    // Entry w - 1 is the kind expected for waveform w, since waveform 0 is the unknown one.
    const int kinds[] = { 0, 2, 5, 4, 14, 11, 8, 12, 13 };

    for (int w = 1; w <= 9; ++w)
        EXPECT_EQ (WaveSynth::getOscillatorKind (w), kinds[w - 1]);
}

TEST_F (WaveSynthTest, StateRoundtrip)
{
    synth->setAttribute (WaveSynth::Detune2, 7.0f, juce::dontSendNotification);
    synth->setAttribute (WaveSynth::WaveForm1, 6.0f, juce::dontSendNotification);
    synth->setAttribute (WaveSynth::HardSync, 1.0f, juce::dontSendNotification);
    synth->setAttribute (WaveSynth::Pan2, -30.0f, juce::dontSendNotification);

    const auto state = synth->exportAsValueTree();
    // The state stores this attribute under its name, although the synth returns no identifier for
    // index 16.
    EXPECT_EQ ((int) state.getProperty ("HardSync"), 1);

    WaveSynth restored (&mc, "gen", 8);
    restored.restoreFromValueTree (state);

    // The range covers untouched attributes too, which must come back at their defaults.
    for (int i = 4; i <= 16; ++i)
        EXPECT_EQ (restored.getAttribute (i), synth->getAttribute (i)) << i;

    // A missing property restores as 0.
    auto partial = state.createCopy();
    // The restored synth already holds a Mix of 0.5, which is also the default, so a 0 can come
    // from neither the old value nor the default.
    partial.removeProperty ("Mix", nullptr);
    restored.restoreFromValueTree (partial);
    EXPECT_EQ (restored.getAttribute (WaveSynth::Mix), 0.0f);
}

//==============================================================================
TEST_F (NoiseSynthTest, NoiseWithoutPitch)
{
    EXPECT_EQ (synth->getType().toString(), "Noise");
    EXPECT_EQ (synth->getName(), "Noise Generator");
    EXPECT_EQ (synth->getDescription(), "A simple noise generator.");
    EXPECT_TRUE (synth->getPitchChain()->isBypassed());
    EXPECT_EQ (synth->getNumParameters(), 4);

    render ({ waveNoteOn (60, 1) });

    // Mono, within the gain, and not silent.
    EXPECT_GT (out.getMagnitude (0, 0, waveBlock), 0.15f);
    // The noise never exceeds 1 before the gain, and the small margin allows for rounding.
    EXPECT_LE (out.getMagnitude (0, 0, waveBlock), synth->getGain() + 1e-6f);

    for (int i = 0; i < waveBlock; ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));

    // Two voices started together play different noise.
    render ({ waveNoteOn (60, 2), waveNoteOn (62, 3) });
    auto* a = synth->getModulatorSynthVoice (0);
    auto* b = synth->getModulatorSynthVoice (1);
    // The output buffer holds the sum of both voices, so the voices' own buffers are compared.
    // Generators with the same seed would give equal samples here.
    EXPECT_NE (a->getVoiceBuffer().getSample (0, 10), b->getVoiceBuffer().getSample (0, 10));
}

} // namespace
} // namespace orva
