// The render rig's --gui: the product plug-in's editor open on the test's X
// display while the rig plays in real time and records.

#include <gtest/gtest.h>

#include "tests/PeakFrequency.h"
#include "tests/test-tools/RenderRigFixture.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace orva
{
namespace
{

/** Whether xdotool finds a window of that name now (it prints the window ids). */
bool windowExists (const juce::String& name)
{
    juce::ChildProcess p;

    if (! p.start (juce::StringArray { "xdotool", "search", "--name", name }, juce::ChildProcess::wantStdOut))
        return false;

    const auto ids = p.readAllProcessOutput().trim();
    p.waitForProcessToFinish (10000);
    return ids.isNotEmpty() && ids.containsOnly ("0123456789\r\n");
}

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

    // Looks for the window while the rig plays.
    std::atomic<bool> done { false }, seen { false };
    std::thread watcher ([&]
    {
        while (! done && ! seen)
        {
            seen = windowExists ("^render: Tessaro$");
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
        }
    });

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    const auto r = run ({ test::tessaroBundle, "--gui", "--notes", "60:0.5:1.5:100", "--length", "3", "--out", path ("x.wav") });
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    done = true;
    watcher.join();

    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_NE (r.out.find ("editor: "), std::string::npos) << r.out;
    EXPECT_NE (r.out.find ("late blocks: "), std::string::npos) << r.out;
    EXPECT_TRUE (seen) << "no window titled \"render: Tessaro\" while it played";

    // Real time: three seconds of audio take at least three seconds.
    EXPECT_GE (elapsedMs, 3000.0);

    const auto wav = readWav ("x.wav");
    ASSERT_EQ (wav.channels, 2);
    EXPECT_EQ (wav.frames(), 3 * 44100);
    ASSERT_EQ (wav.rate, 44100.0);

    // Silent before the note, the note at its pitch while held.
    EXPECT_LT (rmsDb (wav.audio, 0, 20000), -90.0);
    const int start = (int) (0.7 * 44100), length = (int) (1.0 * 44100);
    EXPECT_GT (rmsDb (wav.audio, start, length), -50.0);
    const auto pitch = test::peakFrequency (wav.audio.getReadPointer (0, start), (size_t) length, 44100.0, 261.626, 30.0);
    EXPECT_NEAR (1200.0 * std::log2 (pitch / 261.626), 0.0, 5.0) << pitch << " Hz";

    // Released: quiet by the end.
    EXPECT_LT (rmsDb (wav.audio, 3 * 44100 - 4410, 4410), rmsDb (wav.audio, start, length) - 40.0);
}

TEST_F (RenderGui, RefusesWithoutDisplayOrOutput)
{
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
