// Presets heard through the render rig: the preset fixture plug-in loads a
// preset this test writes (one generator, or the piano with master effects)
// and renders it into a WAV that the test measures.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/WaveSynth.h"
#include "tests/PeakFrequency.h"
#include "tests/engine/modules/synths/GeneratorPresetMaker.h"
#include "tests/test-tools/PresetRenderFixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

namespace orva
{
namespace preset_render_test
{

using test::generator_presets::GeneratorCase;

using test::fixtureBundle;
using test::PresetRender;

class GeneratorRender : public PresetRender, public ::testing::WithParamInterface<GeneratorCase>
{
};

// Key 69 held from 0.1 s to 1.1 s; measured over 16384 samples from 0.3 s:
// the pitch, and the waveform by its second and third harmonics.
TEST_P (GeneratorRender, SoundsAtItsPitch)
{
    namespace presets = test::generator_presets;
    const auto& c = GetParam();
    usePreset (presets::makePreset (c));

    const auto r = run ({ fixtureBundle, "--notes", "69:0.1:1.0:100", "--tail", "0.2", "--out", path ("generator.wav") });
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto wav = readWav ("generator.wav");
    ASSERT_EQ (wav.rate, 44100.0);
    ASSERT_GE (wav.frames(), (int) (1.3 * 44100.0));
    EXPECT_TRUE (allFinite (wav));

    const int from = (int) (0.3 * 44100.0), length = 16384;
    EXPECT_GT (wav.audio.getMagnitude (0, from, length), 0.01f) << "silent";

    const auto* samples = wav.audio.getReadPointer (0, from);

    if (c.pitch > 0.0)
    {
        // A pitch outside the 5-cent search lands on its edge, beyond the tolerance.
        EXPECT_NEAR (test::peakFrequency (samples, (size_t) length, wav.rate, c.pitch, 5.0), c.pitch, 0.5);

        const auto fundamental = presets::levelOf (samples, (size_t) length, wav.rate, c.pitch);

        for (const auto& [k, expected] : { std::pair (2, c.second), std::pair (3, c.third) })
        {
            const auto db = presets::decibels (presets::levelOf (samples, (size_t) length, wav.rate, k * c.pitch) / fundamental);

            if (std::isinf (expected))
                EXPECT_LT (db, -50.0) << "harmonic " << k;
            else
                EXPECT_NEAR (db, expected, 1.0) << "harmonic " << k;
        }
    }
    else
    {
        // Noise, not the fixture's own sine: far more zero crossings than a tone.
        int rising = 0;

        for (int i = 1; i < length; ++i)
            if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
                ++rising;

        EXPECT_GT (rising, 1000) << "in 16384 samples";
    }
}

INSTANTIATE_TEST_SUITE_P (Generators, GeneratorRender, ::testing::ValuesIn (test::generator_presets::generatorCases),
                          [] (const auto& info) { return std::string (info.param.name); });

struct AliasCase
{
    const char* name;
    int waveform;
};

inline void PrintTo (const AliasCase& c, std::ostream* os)
{
    *os << c.name;
}

class GeneratorAliasing : public PresetRender, public ::testing::WithParamInterface<AliasCase>
{
};

// Every band-limited shape of the waveform generator at 5 kHz at 48 kHz (key
// 111 raised 7.6 cents): nothing but the harmonics of 5 kHz comes within 60 dB
// of the fundamental anywhere below the Nyquist frequency, where the partials
// above it fold back.
TEST_P (GeneratorAliasing, StaysSixtyDecibelsUnderTheFundamental)
{
    namespace presets = test::generator_presets;
    constexpr double rate = 48000.0, pitch = 5000.0;
    const auto& c = GetParam();

    const auto detune = 1200.0 * std::log2 (pitch / (440.0 * std::pow (2.0, (111 - 69) / 12.0)));
    usePreset (presets::makePreset ({ c.name, "WaveSynth", [&] (ModulatorSynth& s)
    {
        presets::waveform (c.waveform) (s);
        s.setAttribute (WaveSynth::Detune1, (float) detune, juce::dontSendNotification);
    }, pitch }));

    const auto r = run ({ fixtureBundle, "--rate", "48000", "--notes", "111:0.05:0.6:100", "--length", "0.6", "--out", path ("alias.wav") });
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto wav = readWav ("alias.wav");
    ASSERT_EQ (wav.rate, rate);
    constexpr int from = (int) (0.2 * rate), length = 16384;
    ASSERT_GE (wav.frames(), from + length);
    EXPECT_TRUE (allFinite (wav));

    const auto magnitudes = presets::spectrum (wav.audio.getReadPointer (0, from), (size_t) length);
    const auto binHz = rate / length;
    const auto fundamental = presets::levelOf (wav.audio.getReadPointer (0, from), (size_t) length, rate, pitch);
    ASSERT_GT (fundamental, 0.0);
    EXPECT_NEAR (test::peakFrequency (wav.audio.getReadPointer (0, from), (size_t) length, rate, pitch, 5.0), pitch, 1.0);

    // Outside the main lobes of DC and of the harmonics.
    double worst = 0.0, worstAt = 0.0;

    for (size_t i = presets::lobeBins + 1; i < magnitudes.size(); ++i)
    {
        const auto f = (double) i * binHz;
        const auto harmonic = std::round (f / pitch) * pitch;

        if (std::abs (f - harmonic) <= presets::lobeBins * binHz)
            continue;

        if (magnitudes[i] > worst)
        {
            worst = magnitudes[i];
            worstAt = f;
        }
    }

    const auto db = presets::decibels (worst / fundamental);
    RecordProperty ("worst_alias_db", std::to_string (db));
    std::printf ("%s: worst alias %.1f dB at %.0f Hz\n", c.name, db, worstAt);
    EXPECT_LT (db, -60.0) << "at " << worstAt << " Hz";
}

INSTANTIATE_TEST_SUITE_P (BandLimited, GeneratorAliasing,
                          ::testing::Values (AliasCase { "Triangle", 2 }, AliasCase { "Saw", 3 }, AliasCase { "Pulse", 4 },
                                             AliasCase { "TriangularPulse", 6 }, AliasCase { "ModifiedSquare", 7 },
                                             AliasCase { "Trapezoid", 8 }, AliasCase { "VariableTrapezoid", 9 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The embedded piano through a master delay, chorus and reverb: the MIDI
// fixture renders with sound and no NaN, and a new instance given the saved
// state renders it sample for sample the same.
TEST_F (PresetRender, PianoThroughDelayChorusAndReverb)
{
    {
        std::unique_ptr<FrontendProcessor> piano (createProcessorFromEmbeddedData());
        auto* fx = piano->getMainSynthChain()->getEffectChain();
        auto* factory = fx->getFactoryType();

        for (const char* type : { "Delay", "Chorus", "SimpleReverb" })
            fx->getHandler()->add (factory->createProcessor (factory->getProcessorTypeIndex (type), type), nullptr);

        // After the instrument's own reverb, bypassed at the knob's default.
        ASSERT_EQ (fx->getMasterEffects().size(), 4);
        usePreset (piano->getMainSynthChain()->exportAsValueTree());
    }

    linkPianoSamples();
    const auto midi = writeMidiFixture ("fixture.mid");

    const auto plain = run ({ fixtureBundle, "--midi", midi, "--out", path ("plain.wav") });
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    const auto roundtrip = run ({ fixtureBundle, "--midi", midi, "--state-roundtrip", "--out", path ("roundtrip.wav") });
    ASSERT_EQ (roundtrip.exitCode, 0) << roundtrip.err;

    const auto reference = readWav ("plain.wav");
    ASSERT_EQ (reference.channels, 2);
    ASSERT_EQ (reference.frames(), (int) std::llround ((3.0 + 1.0) * 44100.0));
    EXPECT_TRUE (allFinite (reference));

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_GT (reference.audio.getMagnitude (ch, 0, reference.frames()), 0.01f) << "channel " << ch << " is silent";

    const auto wav = readWav ("roundtrip.wav");
    ASSERT_EQ (wav.frames(), reference.frames());
    ASSERT_EQ (wav.channels, reference.channels);

    const auto d = test::differences (wav, reference);
    EXPECT_EQ (d.count, 0) << "first difference at sample " << d.first;
}

} // namespace preset_render_test
} // namespace orva
