// The plug-in's editor opened by the render rig's --gui, read from the X
// server while the rig plays a held note: the piano's interface fills the
// window at the stored scale, as the stored image shows it (texts left out);
// a click on the keyboard below the knobs plays its key; the preset bar steps
// to the next preset and its name opens the preset browser.

#include <gtest/gtest.h>

#include "tests/InterfaceTextAreas.h"
#include "tests/PeakFrequency.h"
#include "tests/ScreenshotComparison.h"
#include "tests/test-tools/RenderRigFixture.h"
#include "tests/test-tools/SavedPluginState.h"

#include "tests/X11Window.h"

#include <cmath>
#include <cstdio>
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
        const juce::Point<int> size ((int) (900.0f * factor), (int) (300.0f * factor));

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
                    && at (10, 110) == juce::Colour (0xff1e1b18) && at (300, 44) == juce::Colour (0xff3a342e)
                    && at (406, 292).getBrightness() > 0.8f;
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
        EXPECT_EQ (shot.getPixelAt (size.x - (int) (10 * factor), (int) (160 * factor)), juce::Colour (0xff1e1b18))
            << "the interface's background shows";

        // the keyboard below the knobs: a white key beside a black one
        EXPECT_GT (shot.getPixelAt ((int) (406 * factor), (int) (292 * factor)).getBrightness(), 0.8f);
        EXPECT_LT (shot.getPixelAt ((int) (415 * factor), (int) (240 * factor)).getBrightness(), 0.3f);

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

// Key 60 (C4) clicked with the real pointer on the editor's keyboard (held
// for 200 ms): heard at 261.63 Hz (within 5 cents), and 40 dB below its peak
// within 600 ms of the release. The gear then opens the settings popup, whose
// device rows stay empty in the plug-in.
TEST_F (RenderGuiScreenshot, AClickOnTheKeyboardPlaysItsKeyAndTheSettingsPopupHasNoDevice)
{
    linkPianoSamples();
    withDisplay = true;

    const auto exitCodeFile = file ("exit-code-key");
    const auto args = juce::StringArray { test::tessaroBundle, "--gui", "--length", "60", "--out", path ("key.wav") };
    const auto background = "(" + command (args) + "; echo $? >" + test::quote (exitCodeFile.getFullPathName()) + ") &";
    ASSERT_EQ (std::system (background.c_str()), 0);

    test::TopLevelWindow window;
    bool clicked = false, popupOpened = false;
    int brightTextPixels = 0;

    if (waitFor ([&]
    {
        window = test::findTopLevelWindow (display, "render: Tessaro");
        return (window.id != 0 && window.width == 900 && window.height == 300) || exitCodeFile.existsAsFile();
    }, 60000) && window.id != 0)
    {
        // the keyboard is drawn: C4's white key is bright, C#4 dark
        waitFor ([&]
        {
            const auto shot = test::captureWindow (display, window.id);
            return shot.isValid() && shot.getWidth() == 900 && shot.getPixelAt (406, 292).getBrightness() > 0.8f
                && shot.getPixelAt (415, 240).getBrightness() < 0.3f;
        }, 30000);

        // and the whole interface is built: two captures a moment apart agree
        waitFor ([&]
        {
            const auto before = test::captureWindow (display, window.id);
            juce::Thread::sleep (300);
            const auto after = test::captureWindow (display, window.id);
            return after.isValid() && after.getWidth() == 900 && test::sameImage (before, after);
        }, 20000);

        // C4 is the 24th white key from A0, 17.3 pixels each
        const auto id = juce::String ((juce::int64) window.id);
        // pressed until the key is drawn down (a loaded server may lose a press)
        const auto keyPixel = [&]
        {
            const auto shot = test::captureWindow (display, window.id);
            return shot.isValid() && shot.getWidth() == 900 ? shot.getPixelAt (406, 280) : juce::Colour();
        };

        std::system (("xdotool mousemove --window " + id.toStdString() + " 406 292").c_str());
        juce::Thread::sleep (300);

        for (int attempt = 0; attempt < 4 && ! clicked; ++attempt)
        {
            const auto up = keyPixel();
            std::system ("xdotool mousedown 1");
            clicked = waitFor ([&] { return keyPixel() != up; }, 2000);

            if (clicked)
                juce::Thread::sleep (200);

            std::system ("xdotool mouseup 1");

            if (! clicked)
                juce::Thread::sleep (500);
        }

        // two seconds of the note and its release recorded
        const auto start = juce::Time::getMillisecondCounter();
        waitFor ([&] { return juce::Time::getMillisecondCounter() - start >= 2500 || exitCodeFile.existsAsFile(); }, 5000);

        // the gear opens the settings popup (the line over its last row); the
        // plug-in has no device of its own, so the device and buffer rows
        // show no text (the standalone program shows its device there)
        const auto popupShown = [&]
        {
            const auto shot = test::captureWindow (display, window.id);
            return shot.isValid() && shot.getWidth() == 900 && shot.getPixelAt (618, 271) == juce::Colour (0xff3a342e);
        };

        popupOpened = waitFor ([&]
        {
            std::system (("xdotool mousemove --window " + id.toStdString() + " 814 22 click 1").c_str());
            return waitFor (popupShown, 2000);
        }, 30000);

        if (popupOpened)
        {
            juce::Thread::sleep (300);
            const auto shot = test::captureWindow (display, window.id);

            for (const int rowY : { 98, 138 })
                for (int y = rowY - 8; y <= rowY + 8; ++y)
                    for (int x = 596; x < 740; ++x)
                        brightTextPixels += shot.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;
        }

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
    ASSERT_NE (window.id, 0u) << "no window titled \"render: Tessaro\"";
    ASSERT_TRUE (clicked);
    EXPECT_TRUE (popupOpened) << "the settings popup did not open";
    EXPECT_EQ (brightTextPixels, 0) << "the plug-in's device rows show text";

    const auto wav = readWav ("key.wav");
    ASSERT_EQ (wav.channels, 2);
    const auto* left = wav.audio.getReadPointer (0);
    const int n = wav.frames();

    int onset = -1;

    for (int i = 0; i < n && onset < 0; ++i)
        if (std::abs (left[i]) > 1.0e-3f)
            onset = i;

    ASSERT_GE (onset, 0) << "the click played nothing";

    const auto rms = [&] (int from, int length)
    {
        double sum = 0.0;
        const int end = juce::jmin (n, from + length);

        for (int i = from; i < end; ++i)
            sum += (double) left[i] * left[i];

        return end > from ? std::sqrt (sum / (end - from)) : 0.0;
    };

    const int window20ms = (int) (wav.rate * 0.02);
    double peak = 0.0;

    for (int at = onset; at < onset + (int) (wav.rate * 0.2); at += window20ms)
        peak = juce::jmax (peak, rms (at, window20ms));

    ASSERT_GT (peak, 1.0e-3);

    // the pitch, from the first 4096 samples after the attack
    const int from = onset + (int) (wav.rate * 0.02);
    ASSERT_LT (from + 4096, n);
    const auto f = test::peakFrequency (left + from, 4096, wav.rate, 261.63, 30.0);
    EXPECT_NEAR (1200.0 * std::log2 (f / 261.63), 0.0, 5.0) << f << " Hz";

    // 40 dB down: the first 20 ms window at a hundredth of the peak
    int quietAt = -1;

    for (int at = onset; at + window20ms <= n && quietAt < 0; at += window20ms / 2)
        if (rms (at, window20ms) <= peak * 0.01)
            quietAt = at;

    // the release comes 200 ms after the press; the press is the onset
    ASSERT_GE (quietAt, 0) << "the note never ended";
    const auto sinceRelease = (quietAt - onset) / wav.rate - 0.2;
    EXPECT_LE (sinceRelease, 0.6) << "40 dB down only " << sinceRelease << " s after the release";
}

// The editor started on the factory preset Bright/Close (a state the host
// restores): the bar shows its name; ">" steps to Stage, whose release rings
// on in its reverb: half a second after a middle C's release it is 20 dB
// above Close's. A click on the name opens the preset browser over the
// controls and the keyboard; Escape closes it.
TEST_F (RenderGuiScreenshot, ThePresetBarStepsToStageAndItsNameOpensTheBrowser)
{
    linkPianoSamples();
    withDisplay = true;

    // A first run writes the factory presets; its state, set to Close's.
    ASSERT_EQ (run ({ test::tessaroBundle, "--save-state", path ("default.state") }).exitCode, 0);
    const auto presets = file ("appdata").getChildFile ("Quillory/Tessaro/User Presets");
    const auto close = presets.getChildFile ("Factory/Bright/Close.preset");
    ASSERT_TRUE (close.existsAsFile());
    const auto closeXml = juce::parseXML (close);
    ASSERT_NE (closeXml, nullptr);
    const auto* closeValues = closeXml->getChildByName ("Content");
    ASSERT_NE (closeValues, nullptr);

    auto state = test::SavedState::read (file ("default.state"));
    auto values = state.interfaceValues();
    ASSERT_TRUE (values.isValid()) << state.controlData.toXmlString();

    for (const auto* id : { "Volume", "Release", "Reverb" })
    {
        auto control = values.getChildWithProperty ("id", id);
        ASSERT_TRUE (control.isValid()) << id;
        control.setProperty ("value", closeValues->getChildByAttribute ("id", id)->getDoubleAttribute ("value"), nullptr);
    }

    state.controlData.setProperty ("UserPreset", close.getFullPathName(), nullptr);
    ASSERT_TRUE (state.write (file ("close.state")));

    const auto exitCodeFile = file ("exit-code-presets");
    const auto args = juce::StringArray { test::tessaroBundle, "--gui", "--load-state", path ("close.state"), "--length", "90",
                                          "--out", path ("presets.wav") };
    const auto background = "(" + command (args) + "; echo $? >" + test::quote (exitCodeFile.getFullPathName()) + ") &";
    ASSERT_EQ (std::system (background.c_str()), 0);

    const juce::Rectangle<int> nameArea (332, 8, 204, 28);
    const auto images = juce::File (OV_TEST_TOOLS_IMAGES);
    const auto failures = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures");
    const auto textAreas = test::interfaceTextAreas (juce::File (OV_INTERFACE_SCRIPT), 1.0f);

    test::TopLevelWindow window;
    juce::Image onClose, onStage, browserOpen;
    bool steppedToStage = false, browserOpened = false, browserClosed = false;
    juce::uint32 secondPress = 0;

    const auto stableShot = [&]
    {
        juce::Image shot;

        waitFor ([&]
        {
            const auto before = test::captureWindow (display, window.id);
            juce::Thread::sleep (300);
            shot = test::captureWindow (display, window.id);
            return shot.isValid() && shot.getWidth() == 900 && test::sameImage (before, shot);
        }, 20000);

        return shot;
    };

    // The key held 200 ms, then two seconds for its release to die away.
    const auto playMiddleC = [&]
    {
        const auto id = juce::String ((juce::int64) window.id).toStdString();
        const auto pressed = juce::Time::getMillisecondCounter();
        std::system (("xdotool mousemove --window " + id + " 406 292 mousedown 1 sleep 0.2 mouseup 1").c_str());
        waitFor ([&] { return juce::Time::getMillisecondCounter() - pressed >= 2500 || exitCodeFile.existsAsFile(); }, 5000);
        return pressed;
    };

    const auto click = [&] (int x, int y)
    {
        const auto id = juce::String ((juce::int64) window.id).toStdString();
        std::system (("xdotool mousemove --window " + id + " " + std::to_string (x) + " " + std::to_string (y) + " click 1").c_str());
    };

    // The browser covers the controls and the keyboard, and its close button
    // shows at the header's right end.
    const juce::Rectangle<int> browserArea (0, 44, 900, 256);
    const auto browserShown = [&] (bool shown)
    {
        const auto shot = test::captureWindow (display, window.id);

        if (! shot.isValid() || shot.getWidth() != 900 || ! onStage.isValid())
            return false;

        const bool closeButton = shot.getPixelAt (884, 22).getBrightness() > 0.5f;
        const bool covered = ! test::sameImage (shot.getClippedImage (browserArea), onStage.getClippedImage (browserArea));
        return shown ? closeButton && covered : ! closeButton && ! covered;
    };

    if (waitFor ([&]
    {
        window = test::findTopLevelWindow (display, "render: Tessaro");
        return (window.id != 0 && window.width == 900 && window.height == 300) || exitCodeFile.existsAsFile();
    }, 60000) && window.id != 0)
    {
        // the interface is drawn: the keyboard's white key, the header's line
        waitFor ([&]
        {
            const auto shot = test::captureWindow (display, window.id);
            return shot.isValid() && shot.getWidth() == 900 && shot.getPixelAt (406, 292).getBrightness() > 0.8f
                && shot.getPixelAt (300, 44) == juce::Colour (0xff3a342e);
        }, 30000);

        onClose = stableShot();
        playMiddleC();

        // ">" until the name changes (a loaded server may lose a click).
        for (int attempt = 0; attempt < 4 && ! steppedToStage; ++attempt)
        {
            click (554, 22);
            steppedToStage = waitFor ([&]
            {
                const auto shot = test::captureWindow (display, window.id);
                return shot.isValid() && shot.getWidth() == 900
                    && ! test::sameImage (shot.getClippedImage (nameArea), onClose.getClippedImage (nameArea));
            }, 10000);
        }

        // the preset is in once the last knob shows its value (Reverb 15 %, not 0 %)
        const juce::Rectangle<int> reverbValue (348, 86, 80, 20);
        waitFor ([&]
        {
            const auto shot = test::captureWindow (display, window.id);
            return shot.isValid() && shot.getWidth() == 900
                && ! test::sameImage (shot.getClippedImage (reverbValue), onClose.getClippedImage (reverbValue));
        }, 20000);

        onStage = stableShot();
        secondPress = playMiddleC();
        waitFor ([&] { return juce::Time::getMillisecondCounter() - secondPress >= 3500 || exitCodeFile.existsAsFile(); }, 5000);

        for (int attempt = 0; attempt < 4 && ! browserOpened; ++attempt)
        {
            click (434, 22);
            browserOpened = waitFor ([&] { return browserShown (true); }, 10000);
        }

        if (const char* shots = std::getenv ("OV_PRESET_SHOTS"))
        {
            juce::FileOutputStream out (juce::File (shots).getNonexistentChildFile ("preset-window", ".png"));
            juce::PNGImageFormat().writeImageToStream (test::captureWindow (display, window.id), out);
        }

        if (browserOpened)
        {
            browserOpen = stableShot();

            for (int attempt = 0; attempt < 4 && ! browserClosed; ++attempt)
            {
                std::system ("xdotool key Escape");
                browserClosed = waitFor ([&] { return browserShown (false); }, 10000);
            }
        }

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
    ASSERT_NE (window.id, 0u) << "no window titled \"render: Tessaro\"";

    // The bar names Close, then Stage; the browser lists the factory presets.
    ASSERT_TRUE (onClose.isValid());
    const auto closeShown = test::compareWithStoredImage (onClose, images.getChildFile ("render-gui-preset-close.png"), textAreas, failures);
    EXPECT_TRUE (closeShown.matches) << closeShown.message;

    EXPECT_TRUE (steppedToStage) << "\">\" changed nothing";
    ASSERT_TRUE (onStage.isValid());
    const auto stageShown = test::compareWithStoredImage (onStage, images.getChildFile ("render-gui-preset-stage.png"), textAreas, failures);
    EXPECT_TRUE (stageShown.matches) << stageShown.message;

    EXPECT_TRUE (browserOpened) << "a click on the name opened no browser";
    EXPECT_TRUE (browserClosed) << "Escape left the browser open";

    if (browserOpen.isValid())
    {
        const auto browserImage = test::compareWithStoredImage (browserOpen, images.getChildFile ("render-gui-preset-browser.png"), {}, failures);
        EXPECT_TRUE (browserImage.matches) << browserImage.message;
    }

    // Each note from its onset: the release 200 ms later, measured 0.5 s after it.
    const auto wav = readWav ("presets.wav");
    ASSERT_EQ (wav.channels, 2);
    const auto* left = wav.audio.getReadPointer (0);
    const int n = wav.frames();

    const auto onsetFrom = [&] (int from)
    {
        for (int i = juce::jmax (0, from); i < n; ++i)
            if (std::abs (left[i]) > 1.0e-3f)
                return i;

        return -1;
    };

    const auto levelAfterRelease = [&] (int onset)
    {
        const int at = onset + (int) (wav.rate * 0.7), length = (int) (wav.rate * 0.05);

        if (at + length > n)
            return -300.0;

        return (double) juce::Decibels::gainToDecibels (wav.audio.getRMSLevel (0, at, length), -300.0f);
    };

    const int closeOnset = onsetFrom (0);
    ASSERT_GE (closeOnset, 0) << "the first key played nothing";

    // The second key came at least 2.5 s after the first.
    const int stageOnset = onsetFrom (closeOnset + (int) (wav.rate * 2.4));
    ASSERT_GE (stageOnset, 0) << "the second key played nothing";

    const auto closeLevel = levelAfterRelease (closeOnset), stageLevel = levelAfterRelease (stageOnset);
    std::printf ("0.5 s after the release: Close %.1f dB, Stage %.1f dB\n", closeLevel, stageLevel);
    EXPECT_GE (stageLevel - closeLevel, 20.0) << "Close " << closeLevel << " dB, Stage " << stageLevel << " dB";
    EXPECT_GT (stageLevel, -120.0) << "Stage's reverb is silent";
}

} // namespace
} // namespace orva
