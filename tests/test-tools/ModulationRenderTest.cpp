// The engine's modulators heard through the render rig: the preset fixture
// plug-in with its own small preset (a sine generator, an LFO on its pitch,
// velocity on its level).
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include "tests/test-tools/RenderRigFixture.h"

#include <cmath>
#include <vector>

namespace orva
{
namespace modulation_render_test
{

const juce::String modulationBundle (OV_FIXTURE_VST3);

/** Rising zero crossings of the left channel between two times, in seconds. */
std::vector<double> risingCrossings (const test::Wav& wav, double from, double to)
{
    std::vector<double> times;
    const int a = (int) (from * wav.rate), b = (int) (to * wav.rate);

    for (int i = a; i < b - 1; ++i)
    {
        const float x0 = wav.audio.getSample (0, i), x1 = wav.audio.getSample (0, i + 1);

        if (x0 < 0.0f && x1 >= 0.0f)
            times.push_back (((double) i + (double) (-x0 / (x1 - x0))) / wav.rate);
    }

    return times;
}

double rms (const test::Wav& wav, double from, double to)
{
    const int a = (int) (from * wav.rate), b = (int) (to * wav.rate);
    return wav.audio.getRMSLevel (0, a, b - a);
}

class ModulationRenderTest : public test::RenderRigFixture
{
};

TEST_F (ModulationRenderTest, VibratoRateAndVelocityLevelsMeasuredFromTheWav)
{
    const auto r = run ({ modulationBundle, "--notes", "69:0.1:1.0:127,69:1.3:1.0:64", "--tail", "0.2",
                          "--out", path ("modulation.wav") });
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto wav = readWav ("modulation.wav");
    ASSERT_EQ (wav.rate, 44100.0);
    ASSERT_GT (wav.frames(), (int) (2.3 * 44100.0));

    // The pitch of each cycle, from the spacing of rising zero crossings.
    const auto crossings = risingCrossings (wav, 0.15, 1.05);
    ASSERT_GT (crossings.size(), 300u);

    std::vector<double> times, pitches;

    for (size_t i = 1; i < crossings.size(); ++i)
    {
        times.push_back (0.5 * (crossings[i] + crossings[i - 1]));
        pitches.push_back (1.0 / (crossings[i] - crossings[i - 1]));
    }

    double mean = 0.0, lowest = 1e9, highest = 0.0;

    for (auto p : pitches)
    {
        mean += p;
        lowest = std::min (lowest, p);
        highest = std::max (highest, p);
    }

    mean /= (double) pitches.size();
    EXPECT_NEAR (mean, 440.0, 3.0);

    // One semitone either way.
    EXPECT_NEAR (highest / lowest, std::pow (2.0, 2.0 / 12.0), 0.01);

    // The vibrato's rate: the pitch crosses its mean upwards once a period.
    std::vector<double> upwards;

    for (size_t i = 1; i < pitches.size(); ++i)
        if (pitches[i - 1] < mean && pitches[i] >= mean)
            upwards.push_back (times[i]);

    ASSERT_GE (upwards.size(), 3u);
    const double period = (upwards.back() - upwards.front()) / (double) (upwards.size() - 1);
    EXPECT_NEAR (1.0 / period, 5.0, 0.1);

    // The level follows the velocity: 64 of 127 plays at about half the level.
    const double loud = rms (wav, 0.2, 1.0);
    const double soft = rms (wav, 1.4, 2.2);
    EXPECT_GT (loud, 0.1);
    EXPECT_NEAR (soft / loud, 64.0 / 127.0, 0.01);

    // Silence before the first note and after the release.
    EXPECT_EQ (wav.audio.getMagnitude (0, 0, (int) (0.09 * 44100.0)), 0.0f);
    EXPECT_LT (rms (wav, 2.35, 2.45), 1e-4);
}

} // namespace modulation_render_test
} // namespace orva
