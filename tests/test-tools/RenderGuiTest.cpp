// The render rig's --gui: the product plug-in's editor open on the test's X
// display while the rig plays in real time and records.

#include <gtest/gtest.h>

#include "tests/PeakFrequency.h"
#include "tests/test-tools/RenderRigFixture.h"

#include <cmath>
#include <cstdlib>
#include <regex>
#include <sys/wait.h>

namespace orva
{
namespace
{

/** Whether xdotool finds a window of that name now. */
bool windowExists (const std::string& name)
{
    // The name is a regular expression to xdotool, and quote() keeps the shell from touching it.
    // An exit status of 0 means a match; a shell ended by a signal, or one that can't find
    // xdotool, counts as no window.
    const auto status = std::system (("xdotool search --name " + test::quote (name) + " >/dev/null 2>&1").c_str());
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

// Level over all channels together, in dB: a constant 0.1 has a mean square of 0.01 and gives -20.
// The tiny addend turns digital silence into -400 instead of the logarithm of zero. The range must
// lie inside the buffer and not be empty.
double rmsDb (const juce::AudioBuffer<float>& audio, int start, int length)
{
    double sum = 0.0;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);

    return 10.0 * std::log10 (sum / (double) (audio.getNumChannels() * length) + 1.0e-40);
}

class RenderGui : public test::RenderRigFixture
{
};

TEST_F (RenderGui, PlaysInRealTimeWithTheEditorOpen)
{
    linkPianoSamples();
    withDisplay = true;

    // The rig plays in the background; the test looks for its window meanwhile.
    const auto exitCodeFile = file ("exit-code");
    const auto args = juce::StringArray { test::tessaroBundle, "--gui", "--notes", "60:0.5:1.5:100", "--length", "3", "--out", path ("x.wav") };
    // The trailing & lets std::system return at once. The exit code is written only after the rig
    // has ended, so the file's existence marks the end of the run, with stdout and stderr
    // complete.
    const auto background = "(" + command (args) + "; echo $? >" + test::quote (exitCodeFile.getFullPathName()) + ") &";

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    ASSERT_EQ (std::system (background.c_str()), 0);

    bool seen = false;

    // At most two minutes for a loaded machine.
    while (! exitCodeFile.existsAsFile() && juce::Time::getMillisecondCounterHiRes() - startMs < 120000.0)
    {
        // Once true, seen stays true and xdotool isn't started again. The anchors demand the whole
        // title.
        seen = seen || windowExists ("^render: Tessaro$");
        juce::Thread::sleep (100);
    }

    // Taken before the pause below, which would otherwise count towards the three seconds.
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    // The shell creates the file before echo fills it, so the loop can end on an empty one, whose
    // text would read as 0.
    juce::Thread::sleep (100);
    ASSERT_TRUE (exitCodeFile.existsAsFile()) << "the rig didn't end";
    const auto r = result (exitCodeFile.loadFileAsString().trim().getIntValue());

    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_NE (r.out.find ("editor: "), std::string::npos) << r.out;
    EXPECT_NE (r.out.find ("late blocks: "), std::string::npos) << r.out;
    EXPECT_TRUE (seen) << "no window titled \"render: Tessaro\" while it played";

    // Real time: three seconds of audio took three seconds.
    EXPECT_GE (elapsedMs, 3000.0);
    std::smatch timing;
    const std::regex rendered ("rendered 3\\.00 s of audio in ([0-9.]+) s");
    ASSERT_TRUE (std::regex_search (r.out, timing, rendered)) << r.out;
    EXPECT_GE (std::stod (timing[1].str()), 2.95) << r.out;

    const auto wav = readWav ("x.wav");
    ASSERT_EQ (wav.channels, 2);
    EXPECT_EQ (wav.frames(), 3 * 44100);
    ASSERT_EQ (wav.rate, 44100.0);

    // Silent before the note, the note at its pitch while held.
    EXPECT_LT (rmsDb (wav.audio, 0, 20000), -90.0);
    // The note is held from 0.5 s to 2.0 s; measuring from 0.7 s to 1.7 s leaves out its attack
    // and its release.
    const int start = (int) (0.7 * 44100), length = (int) (1.0 * 44100);
    EXPECT_GT (rmsDb (wav.audio, start, length), -50.0);
    const auto pitch = test::peakFrequency (wav.audio.getReadPointer (0, start), (size_t) length, 44100.0, 261.626, 30.0);
    // The distance in cents: 5 cents at 261.626 Hz, the pitch of note 60, is about 0.76 Hz.
    EXPECT_NEAR (1200.0 * std::log2 (pitch / 261.626), 0.0, 5.0) << pitch << " Hz";

    // Released: quiet by the end.
    EXPECT_LT (rmsDb (wav.audio, 3 * 44100 - 4410, 4410), rmsDb (wav.audio, start, length) - 40.0);
}

TEST_F (RenderGui, EndsAtTheMidiEndPlusTheTail)
{
    withDisplay = true;
    const auto r = run ({ test::tessaroBundle, "--gui", "--notes", "60:0.2:0.5:100", "--tail", "0.5", "--rate", "48000",
                          "--block", "128", "--out", path ("x.wav") });
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto wav = readWav ("x.wav");
    EXPECT_EQ (wav.rate, 48000.0);
    // Without --length the end is the note's start plus its length plus the tail: 0.2 + 0.5 + 0.5
    // = 1.2 s, or 57600 frames at 48 kHz.
    EXPECT_EQ (wav.frames(), (int) (1.2 * 48000));
    EXPECT_NE (r.out.find ("frames: 57600\n"), std::string::npos) << r.out;
}

TEST_F (RenderGui, RefusesWithoutDisplayOrOutput)
{
    // The first case has all its arguments and lacks only the display; the other two have a
    // display, so the missing --out is what stops them.
    const struct
    {
        bool display;
        juce::StringArray args;
        int exitCode;
        const char* message;
    } cases[] = {
        { false, { "--gui", "--length", "1", "--out", "x.wav" }, 1, "--gui needs an X display: DISPLAY is not set" },
        { true, { "--gui", "--length", "1" }, 2, "rendering needs --out FILE.wav" },
        { true, { "--gui" }, 2, "--gui records: it needs --out FILE.wav" },
    };

    for (const auto& c : cases)
    {
        withDisplay = c.display;
        juce::StringArray args (test::tessaroBundle);

        // The table can't know the test's folder, so "x.wav" stands in it for the full path there.
        for (const auto& a : c.args)
            args.add (a == "x.wav" ? path (a) : a);

        const auto r = run (args);
        EXPECT_EQ (r.exitCode, c.exitCode) << c.message << ": " << r.err;
        EXPECT_NE (r.err.find (c.message), std::string::npos) << r.err;
        EXPECT_FALSE (file ("x.wav").exists()) << c.message;
    }
}

} // namespace
} // namespace orva
