// The piano's host parameters through the built plug-in and the framework's
// VST3 host: the render rig lists them, and automates the Volume knob.

#include <gtest/gtest.h>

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

    // The first plug-in parameter of the interface script: the Volume knob.
    const auto& volume = params.front();
    EXPECT_EQ (volume.name, "Volume");
    EXPECT_EQ (volume.label, " dB");
    EXPECT_EQ (volume.steps, 1000);
    EXPECT_EQ (volume.texts, juce::StringArray ({ "-100.0", "-18.0", "0.0" }));

    // The VST3 id is the one the framework derives from the parameter's ID, the knob's name.
    EXPECT_EQ (volume.id, juce::String ((juce::int64) ((juce::uint32) juce::String ("Volume").hashCode() & 0x7fffffffu)));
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
