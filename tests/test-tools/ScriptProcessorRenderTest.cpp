// A script processor heard through the render rig: a sine generator whose
// MIDI chain holds a Script Processor that moves every note an octave up.
// Key 57 must sound at 440 Hz, and end within its release time.
#include <gtest/gtest.h>

#include "tests/PeakFrequency.h"
#include "tests/test-tools/PresetRenderFixture.h"
#include "tests/test-tools/SinePreset.h"

#include <cmath>

namespace orva
{
namespace script_processor_render_test
{

using test::fixtureBundle;

constexpr double rate = 44100.0;
constexpr double releaseMs = 200.0;

const char* const transpose = "\tMessage.setNoteNumber(Message.getNoteNumber() + 12);";

/** The root container with "Sine" (release 200 ms) and its script processor. */
juce::ValueTree makePreset (bool bypassScript)
{
    const test::SineSetup setup { 0.5f, std::nullopt, (float) releaseMs };

    return test::makeSinePreset ("Script Preset", setup, [bypassScript] (ModulatorSynthChain&, ModulatorSynth& sine)
    {
        auto* script = test::addScriptProcessor (sine, "Transpose", test::midiScriptText ({}, transpose, transpose));

        if (script == nullptr)
            return false;

        script->setBypassed (bypassScript);
        return true;
    });
}

using ScriptProcessorRender = test::PresetRender;

// Key 57 held from 0.1 s to 1.1 s, then 0.8 s of tail.
TEST_F (ScriptProcessorRender, TransposedNoteSoundsAndEnds)
{
    for (const bool bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "active");
        const auto preset = makePreset (bypassed);
        ASSERT_TRUE (preset.isValid());
        usePreset (preset);

        const auto wavName = juce::String (bypassed ? "bypassed.wav" : "script.wav");
        const auto r = run ({ fixtureBundle, "--notes", "57:0.1:1.0:100", "--tail", "0.8", "--out", path (wavName) });
        ASSERT_EQ (r.exitCode, 0) << r.err;

        const auto wav = readWav (wavName);
        ASSERT_EQ (wav.rate, rate);
        ASSERT_GE (wav.frames(), (int) (1.8 * rate));
        EXPECT_TRUE (allFinite (wav));

        const int from = (int) (0.3 * rate), length = 16384;
        const auto* samples = wav.audio.getReadPointer (0, from);
        ASSERT_GT (wav.audio.getMagnitude (0, from, length), 0.01f) << "silent";

        const auto expected = bypassed ? 220.0 : 440.0;
        const double oneCent = expected * (std::pow (2.0, 1.0 / 1200.0) - 1.0);
        EXPECT_NEAR (test::peakFrequency (samples, (size_t) length, wav.rate, expected, 30.0), expected, oneCent);

        // Released at 1.1 s: silent once the release time has passed.
        const int afterRelease = (int) ((1.1 + 2.0 * releaseMs / 1000.0) * rate);
        const auto tail = wav.audio.getMagnitude (0, afterRelease, wav.frames() - afterRelease);
        EXPECT_LT (juce::Decibels::gainToDecibels (tail, -200.0f), -90.0f);
    }
}

} // namespace script_processor_render_test
} // namespace orva
