// The plug-in's editor opened by the render rig's --gui, read from the X
// server while the rig plays a held note: the piano's interface fills the
// window at the stored scale, as the stored image shows it (texts left out).

#include <gtest/gtest.h>

#include "tests/InterfaceTextAreas.h"
#include "tests/ScreenshotComparison.h"
#include "tests/test-tools/RenderRigFixture.h"

#include "tests/X11Window.h"

#include <cmath>
#include <cstdlib>

namespace orva
{
namespace
{

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (condition())
            return true;

        juce::Thread::sleep (50);
    }

    return condition();
}

class RenderGuiScreenshot : public test::RenderRigFixture
{
protected:
    void SetUp() override
    {
        RenderRigFixture::SetUp();
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "needs an X display: run under tests/run-on-display.sh";
        previousErrorHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }

    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay (display);

        XSetErrorHandler (previousErrorHandler);
        RenderRigFixture::TearDown();
    }

    Display* display = nullptr;
    XErrorHandler previousErrorHandler = nullptr;
};

TEST_F (RenderGuiScreenshot, TheEditorShowsThePianosInterfaceWhileItPlaysAtBothScales)
{
    linkPianoSamples();
    withDisplay = true;
    const auto appData = file ("appdata").getChildFile ("Quillory/Tessaro");

    for (const auto* scale : { "1.0", "1.5" })
    {
        SCOPED_TRACE (scale);
        const auto factor = juce::String (scale).getFloatValue();
        const juce::Point<int> size ((int) (600.0f * factor), (int) (120.0f * factor));

        // The scale the plug-in starts at is the stored one.
        juce::XmlElement settings ("GLOBAL_SETTINGS");
        settings.setAttribute ("SCALE_FACTOR", scale);
        ASSERT_TRUE (settings.writeTo (appData.getChildFile ("GeneralSettings.xml")));

        // A note held far longer than the test looks: the window is closed once captured.
        const auto exitCodeFile = file (juce::String ("exit-code-") + scale);
        const auto args = juce::StringArray { test::tessaroBundle, "--gui", "--notes", "60:0:40:100", "--length", "40",
                                              "--out", path (juce::String ("x-") + scale + ".wav") };
        const auto background = "(" + command (args) + "; echo $? >" + test::quote (exitCodeFile.getFullPathName()) + ") &";
        ASSERT_EQ (std::system (background.c_str()), 0);

        test::TopLevelWindow window;
        juce::Image shot;
        bool playing = false;

        if (waitFor ([&]
        {
            window = test::findTopLevelWindow (display, "render: Tessaro");
            return (window.id != 0 && window.width == size.x && window.height == size.y) || exitCodeFile.existsAsFile();
        }, 60000) && window.id != 0)
        {
            // Painted when the background shows beside the knobs and under the
            // title line, and two captures a moment apart agree.
            const auto at = [&] (int x, int y) { return shot.getPixelAt ((int) ((float) x * factor), (int) ((float) y * factor)); };

            waitFor ([&]
            {
                const auto before = test::captureWindow (display, window.id);
                juce::Thread::sleep (300);
                shot = test::captureWindow (display, window.id);

                return test::sameImage (before, shot) && at (590, 110) == juce::Colour (0xff1e1b18)
                    && at (10, 110) == juce::Colour (0xff1e1b18) && at (300, 40) == juce::Colour (0xff3a342e);
            }, 30000);

            playing = ! exitCodeFile.existsAsFile();

            // A second of playing at least, so the recording holds the note
            // even when the capture came at once.
            const auto shown = juce::Time::getMillisecondCounter();
            waitFor ([&] { return juce::Time::getMillisecondCounter() - shown >= 1000 || exitCodeFile.existsAsFile(); }, 2000);

            // Sent again until the rig ends: a request may come while it is still busy.
            waitFor ([&]
            {
                test::sendCloseRequest (display, window.id);
                return waitFor ([&] { return exitCodeFile.existsAsFile(); }, 1000);
            }, 60000);
        }

        ASSERT_TRUE (waitFor ([&] { return exitCodeFile.existsAsFile(); }, 120000)) << "the rig didn't end";
        juce::Thread::sleep (100);
        const auto r = result (exitCodeFile.loadFileAsString().trim().getIntValue());
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_NE (r.out.find ("editor: " + std::to_string (size.x) + "x" + std::to_string (size.y) + "\n"), std::string::npos) << r.out;
        ASSERT_NE (window.id, 0u) << "no window titled \"render: Tessaro\"";
        EXPECT_TRUE (playing) << "the rig had stopped before the capture";

        ASSERT_TRUE (shot.isValid());
        EXPECT_EQ (shot.getBounds(), juce::Rectangle<int> (size.x, size.y));
        EXPECT_EQ (shot.getPixelAt (size.x - 10, size.y - 10), juce::Colour (0xff1e1b18)) << "the interface's background shows";

        const auto compared = test::compareWithStoredImage (
            shot, juce::File (OV_TEST_TOOLS_IMAGES).getChildFile (juce::String ("render-gui-interface-") + scale + ".png"),
            test::interfaceTextAreas (juce::File (OV_INTERFACE_SCRIPT), factor),
            juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures"));
        EXPECT_TRUE (compared.matches) << compared.message;

        // What it played until the close: the held note, not silence.
        const auto wav = readWav (juce::String ("x-") + scale + ".wav");
        ASSERT_EQ (wav.channels, 2);
        ASSERT_GT (wav.frames(), 4410);
        EXPECT_GT (wav.audio.getMagnitude (wav.frames() / 2, wav.frames() / 2), 1.0e-3f);
    }
}

} // namespace
} // namespace orva
