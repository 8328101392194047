// The piano's host parameters through the built plug-in and the framework's
// VST3 host: the render rig lists them, and automates the Volume, Release and
// Reverb knobs, as fast as it can and in real time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "tests/test-tools/RenderRigFixture.h"

namespace orva
{
namespace host_parameter_render_test
{

using test::tessaroBundle;

constexpr double rate = 44100.0;

struct ListedParameter
{
    int index = -1;
    juce::String id, name, label;
    int steps = 0;
    juce::StringArray texts;
};

std::vector<ListedParameter> parseParams (const std::string& out)
{
    std::vector<ListedParameter> result;

    for (const auto& line : juce::StringArray::fromLines (juce::String (out)))
    {
        if (! line.startsWith ("param: "))
            continue;

        const auto fields = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf ("param: ", false, false), "\t", {});

        if (fields.size() != 8)
        {
            ADD_FAILURE() << "not a parameter line: " << line;
            continue;
        }

        result.push_back ({ fields[0].getIntValue(), fields[1], fields[2], fields[3], fields[4].getIntValue(),
                            { fields[5], fields[6], fields[7] } });
    }

    return result;
}

double rmsDecibels (const test::Wav& wav, double from, double seconds)
{
    const auto start = (int) (from * rate);
    const auto length = (int) (seconds * rate);
    const auto l = wav.audio.getRMSLevel (0, start, length), r = wav.audio.getRMSLevel (1, start, length);
    return juce::Decibels::gainToDecibels (std::sqrt (0.5 * (l * l + r * r)), -300.0);
}

using HostParameterRender = test::RenderRigFixture;

TEST_F (HostParameterRender, ParamsListsTheInterfaceControlsInContentOrder)
{
    const auto r = run ({ tessaroBundle, "--params" });
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto params = parseParams (r.out);
    ASSERT_FALSE (params.empty()) << r.out;

    for (size_t i = 0; i < params.size(); ++i)
        EXPECT_EQ (params[i].index, (int) i);

    // The interface script's plug-in parameters come first, in content order.
    struct Expected { const char* name; const char* label; int steps; juce::StringArray texts; };
    const Expected expected[] = {
        { "Volume", " dB", 1000, { "-100.0", "-18.0", "0.0" } },
        { "Release", " ms", 20000, { "0.0", "1000.0", "20000.0" } },
        { "Reverb", "%", 100, { "0.0", "50.0", "100.0" } },
    };

    ASSERT_GT (params.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (params[i].name, expected[i].name);
        EXPECT_EQ (params[i].label, expected[i].label);
        EXPECT_EQ (params[i].steps, expected[i].steps);
        EXPECT_EQ (params[i].texts, expected[i].texts);

        // The VST3 id is the one the framework derives from the parameter's ID, the knob's name.
        EXPECT_EQ (params[i].id, juce::String ((juce::int64) ((juce::uint32) juce::String (expected[i].name).hashCode() & 0x7fffffffu)));
    }
}

TEST_F (HostParameterRender, AutomatingVolumeFromOneToHalfLowersAHeldNoteBy18Decibels)
{
    linkPianoSamples();

    // Middle C held for 3 s; one render keeps Volume at 1.0, the other halves it at 1.0 s.
    const juce::StringArray common { tessaroBundle, "--notes", "60:0.0:3.0:100", "--tail", "0.1", "--automate", "Volume:0:1.0" };

    auto reference = common;
    reference.addArray ({ "--out", path ("reference.wav") });
    auto automated = common;
    automated.addArray ({ "--automate", "Volume:1.0:0.5", "--block", "300", "--out", path ("automated.wav") });

    for (const auto& args : { reference, automated })
    {
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << r.err;
    }

    const auto a = readWav ("reference.wav");
    const auto b = readWav ("automated.wav");
    ASSERT_EQ (a.frames(), b.frames());
    ASSERT_GE (a.frames(), (int) (3.0 * rate));

    const auto before = rmsDecibels (b, 0.5, 0.4) - rmsDecibels (a, 0.5, 0.4);
    const auto after = rmsDecibels (b, 2.0, 0.8) - rmsDecibels (a, 2.0, 0.8);
    ASSERT_GT (rmsDecibels (a, 2.0, 0.8), -60.0) << "the held note sounds";

    EXPECT_NEAR (before, 0.0, 0.05);
    EXPECT_NEAR (after, -18.0, 0.2);
}

TEST_F (HostParameterRender, ReverbUpRingsAfterTheReleaseAndAtZeroLeavesThePianoAsItIs)
{
    linkPianoSamples();

    // A C major chord held for 1 s; its dry release has died away at about 1.4 s.
    const juce::StringArray common { tessaroBundle, "--notes", "60:0.0:1.0:100,64:0.0:1.0:90,67:0.0:1.0:80", "--tail", "1.5" };

    const struct { const char* name; const char* automation; } renders[] = {
        { "default.wav", nullptr },
        { "zero.wav", "Reverb:0:0" },
        { "half.wav", "Reverb:0:0.5" },
    };

    for (const auto& render : renders)
    {
        auto args = common;
        args.addArray ({ "--out", path (render.name) });

        if (render.automation != nullptr)
            args.addArray ({ "--automate", render.automation });

        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << render.name << ": " << r.err;
    }

    const auto dry = readWav ("default.wav");
    const auto zero = readWav ("zero.wav");
    const auto half = readWav ("half.wav");
    ASSERT_EQ (dry.frames(), (int) (2.5 * rate));
    ASSERT_EQ (zero.frames(), dry.frames());
    ASSERT_EQ (half.frames(), dry.frames());
    ASSERT_GT (rmsDecibels (dry, 0.5, 0.4), -50.0) << "the chord sounds";

    // The host setting 0 keeps the reverb bypassed: the render is the default one.
    EXPECT_EQ (test::differences (zero, dry).count, 0);

    // 300 ms after the dry release ended, only the reverb rings.
    EXPECT_LT (rmsDecibels (dry, 1.7, 0.1), -200.0);
    EXPECT_GT (rmsDecibels (half, 1.7, 0.1), -70.0);
    EXPECT_GT (rmsDecibels (half, 1.7, 0.1), rmsDecibels (half, 2.3, 0.1) + 6.0) << "the tail dies away";
}

/** The stereo RMS in decibels of each block of 512 samples (-140 at most silent). */
std::vector<double> blockLevels (const test::Wav& wav)
{
    constexpr int block = 512;
    std::vector<double> levels;

    for (int start = 0; start + block <= wav.frames(); start += block)
    {
        const auto l = wav.audio.getRMSLevel (0, start, block), r = wav.audio.getRMSLevel (1, start, block);
        levels.push_back (juce::jmax (-140.0, (double) juce::Decibels::gainToDecibels (std::sqrt (0.5 * (l * l + r * r)), -300.0)));
    }

    return levels;
}

/** How far each block of one render lies outside the levels of the other's
    same block and its two neighbours: 0 where the renders agree within one
    block. The largest excess either way, in decibels, from block `from` on. */
double excessOverNeighbours (const std::vector<double>& a, const std::vector<double>& b, size_t from)
{
    double worst = 0.0;

    for (const auto* pair : { &a, &b })
    {
        const auto& x = *pair;
        const auto& y = pair == &a ? b : a;

        for (size_t k = from; k < x.size() && k < y.size(); ++k)
        {
            const auto lo = std::min ({ y[k], y[k > 0 ? k - 1 : k], y[std::min (k + 1, y.size() - 1)] });
            const auto hi = std::max ({ y[k], y[k > 0 ? k - 1 : k], y[std::min (k + 1, y.size() - 1)] });
            worst = std::max ({ worst, lo - x[k], x[k] - hi });
        }
    }

    return worst;
}

double largestDifference (const std::vector<double>& a, const std::vector<double>& b, size_t from)
{
    double worst = 0.0;

    for (size_t k = from; k < a.size() && k < b.size(); ++k)
        worst = std::max (worst, std::abs (a[k] - b[k]));

    return worst;
}

/** --automate arguments: a ramp of `points` steps from `from` to `to` between two times. */
juce::StringArray ramp (const char* name, double start, double end, float from, float to, int points)
{
    juce::StringArray args;

    for (int i = 0; i <= points; ++i)
    {
        const auto t = start + (end - start) * i / points;
        args.addArray ({ "--automate", juce::String (name) + ":" + juce::String (t, 4) + ":" + juce::String (from + (to - from) * (float) i / (float) points, 4) });
    }

    return args;
}

juce::StringArray step (const char* name, double seconds, float value)
{
    return { "--automate", juce::String (name) + ":" + juce::String (seconds, 4) + ":" + juce::String (value, 4) };
}

// Volume (a script callback on the piano's gain), Release (bound to the
// envelope) and Reverb (a script callback on the reverb's level and bypass)
// automated in ramps and steps, rendered as fast as the rig can, as a host's
// export does, and in real time: the renders agree within one block, and
// values automated before a note sound as if they had been set at the start.
TEST_F (HostParameterRender, AutomationTakesEffectInItsBlockFastAndInRealTime)
{
    linkPianoSamples();

    struct Scenario
    {
        const char* name;
        juce::StringArray notes, automation;
        double compareFrom;   // seconds
        juce::StringArray reference; // values set at the start instead, or none
    };

    juce::StringArray whilePlaying { "--notes", "60:0.2:1.6:100,64:2.0:1.2:90", "--tail", "0.6" };
    juce::StringArray whilePlayingAutomation;
    whilePlayingAutomation.addArray (ramp ("Volume", 0.3, 1.3, 0.5f, 0.95f, 50));
    whilePlayingAutomation.addArray (step ("Volume", 2.0, 0.6f));
    whilePlayingAutomation.addArray (step ("Volume", 2.6, 0.85f));
    whilePlayingAutomation.addArray (step ("Reverb", 0.6, 0.5f));
    whilePlayingAutomation.addArray (ramp ("Reverb", 2.2, 2.8, 0.5f, 0.1f, 12));
    whilePlayingAutomation.addArray (step ("Reverb", 3.0, 0.0f));
    whilePlayingAutomation.addArray (step ("Release", 1.8, 0.2f));
    whilePlayingAutomation.addArray (step ("Release", 3.2, 0.45f));

    juce::StringArray beforeTheNote { "--notes", "60:0.6:1.0:100,64:0.6:1.0:90", "--tail", "0.8" };
    juce::StringArray beforeTheNoteAutomation;
    beforeTheNoteAutomation.addArray (ramp ("Reverb", 0.05, 0.4, 0.0f, 0.5f, 7));
    beforeTheNoteAutomation.addArray (ramp ("Volume", 0.1, 0.5, 0.3f, 0.95f, 20));
    beforeTheNoteAutomation.addArray (step ("Volume", 0.6, 0.5f));
    beforeTheNoteAutomation.addArray (step ("Release", 0.6, 0.3f));

    juce::StringArray setAtTheStart;
    setAtTheStart.addArray (step ("Reverb", 0.0, 0.5f));
    setAtTheStart.addArray (step ("Volume", 0.0, 0.5f));
    setAtTheStart.addArray (step ("Release", 0.0, 0.3f));

    const Scenario scenarios[] = {
        { "while-playing", whilePlaying, whilePlayingAutomation, 0.0, {} },
        { "before-the-note", beforeTheNote, beforeTheNoteAutomation, 0.6, setAtTheStart },
    };

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.name);
        const auto render = [&] (const juce::String& name, const juce::StringArray& automation, bool realtime)
        {
            juce::StringArray args { tessaroBundle, "--block", "512", "--out", path (name) };
            args.addArray (scenario.notes);
            args.addArray (automation);

            if (realtime)
                args.add ("--realtime");

            const auto r = run (args);
            EXPECT_EQ (r.exitCode, 0) << name << ": " << r.err;
            return blockLevels (readWav (name));
        };

        const auto fast = render (juce::String (scenario.name) + "-fast.wav", scenario.automation, false);
        const auto realtime = render (juce::String (scenario.name) + "-realtime.wav", scenario.automation, true);
        ASSERT_EQ (fast.size(), realtime.size());
        ASSERT_GT (fast.size(), 100u);
        ASSERT_GT (*std::max_element (fast.begin(), fast.end()), -40.0) << "the notes sound";

        const auto from = (size_t) (scenario.compareFrom * rate / 512.0);
        std::cout << scenario.name << ": per-block RMS, fast against real time: largest difference "
                  << largestDifference (fast, realtime, 0) << " dB, outside one block "
                  << excessOverNeighbours (fast, realtime, 0) << " dB" << std::endl;
        EXPECT_LT (excessOverNeighbours (fast, realtime, 0), 0.5);

        if (scenario.reference.isEmpty())
            continue;

        const auto reference = render (juce::String (scenario.name) + "-reference.wav", scenario.reference, false);
        ASSERT_EQ (reference.size(), fast.size());

        for (const auto* automated : { &fast, &realtime })
        {
            std::cout << scenario.name << ": per-block RMS against the values set at the start: largest difference "
                      << largestDifference (*automated, reference, from) << " dB, outside one block "
                      << excessOverNeighbours (*automated, reference, from) << " dB" << std::endl;
            EXPECT_LT (excessOverNeighbours (*automated, reference, from), 0.5) << (automated == &fast ? "fast" : "real time");
        }
    }
}

TEST_F (HostParameterRender, AutomateRefusesWhatItCannotDo)
{
    struct Case { juce::StringArray args; int exitCode; const char* message; };
    const Case cases[] = {
        { { tessaroBundle, "--length", "0.1", "--out", path ("x.wav"), "--automate", "Volume:0.5" }, 2, "NAME:SECONDS:VALUE" },
        { { tessaroBundle, "--length", "0.1", "--out", path ("x.wav"), "--automate", "Volume:0:1.5" }, 2, "--automate VALUE" },
        { { tessaroBundle, "--length", "0.1", "--out", path ("x.wav"), "--automate", "Volume:-1:0.5" }, 2, "--automate SECONDS" },
        { { tessaroBundle, "--length", "0.1", "--out", path ("x.wav"), "--automate", "Volume:0:nan" }, 2, "--automate VALUE" },
        { { tessaroBundle, "--automate", "Volume:0:0.5" }, 2, "--automate needs a render" },
        { { tessaroBundle, "--length", "0.1", "--out", path ("x.wav"), "--automate", "Loudness:0:0.5" }, 1, "no parameter named \"Loudness\"" },
        { { tessaroBundle, "--length", "0.1", "--out", path ("x.wav"), "--gui", "--automate", "Volume:0:0.5" }, 2, "can't be used with --gui" },
        { { tessaroBundle, "--realtime" }, 2, "--realtime needs a render" },
    };

    for (const auto& c : cases)
    {
        const auto r = run (c.args);
        EXPECT_EQ (r.exitCode, c.exitCode) << c.args.joinIntoString (" ");
        EXPECT_NE (r.err.find (c.message), std::string::npos) << r.err;
    }

    EXPECT_FALSE (file ("x.wav").exists()) << "nothing rendered";
}

} // namespace host_parameter_render_test
} // namespace orva
