// Starts the built program on the X display this test runs on (ctest runs it
// on an X server of its own), with its own application-data folder and no sound card;
// what its window shows is read back from the X server.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "frontend/FrontendStandaloneApplication.h"
#include "frontend/StandaloneProcessor.h"

#include "tests/FileOpenHold.h"
#include "tests/InterfaceTextAreas.h"
#include "tests/PeakFrequency.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/script_view/DocCacheFixture.h"
#include "tests/X11Window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace test = orva::test;

using FoundWindow = orva::test::TopLevelWindow;

FoundWindow findWindow (Display* display, const char* title)
{
    return orva::test::findTopLevelWindow (display, title);
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);

    while (Clock::now() < end)
    {
        if (condition())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return condition();
}

bool xdo (const juce::StringArray& args)
{
    juce::ChildProcess p;
    juce::StringArray command ("xdotool");
    command.addArray (args);
    return p.start (command) && p.waitForProcessToFinish (60000) && p.getExitCode() == 0;
}

/** One run of the program: started with the folder as its application data,
    its window measured, then asked to quit. */
struct ProgramRun
{
    FoundWindow window;
    bool exited = false;
    int status = 0;
};

class StandaloneProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display = XOpenDisplay (nullptr);

        if (display == nullptr)
            GTEST_SKIP() << "needs an X display: run it under tests/run-on-display.sh";

        // No window manager runs, so the atoms it would have made are made
        // here; the framework only looks them up and fails on missing ones.
        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);

        XSync (display, False);

        // a close request may reach a window that is already gone
        previousErrorHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

        root = juce::File::createTempFile ("standalone");
        ASSERT_TRUE (root.createDirectory());
        appData = root.getChildFile ("Quillory").getChildFile ("Tessaro");
        ASSERT_TRUE (appData.createDirectory());

        // An empty configuration: the sound library sees no card at all.
        emptyAlsaConfig = root.getChildFile ("alsa.conf");
        ASSERT_TRUE (emptyAlsaConfig.replaceWithText ({}));
    }

    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay (display);

        XSetErrorHandler (previousErrorHandler);

        if (root != juce::File())
            root.deleteRecursively();
    }

    enum class Quit
    {
        closeButton,
        keyboardBreak
    };

    /** Starts the program, waits for its window at the expected size, runs
        whileOpen on it, then asks the program to quit. */
    ProgramRun run (Quit how, juce::Point<int> expectedSize,
                    const std::function<void (const FoundWindow&)>& whileOpen = {})
    {
        ProgramRun result;

        const juce::String appDataEnv = "OV_APP_DATA_DIR=" + root.getFullPathName();
        const juce::String alsaEnv = "ALSA_CONFIG_PATH=" + emptyAlsaConfig.getFullPathName();
        const juce::String homeEnv = "HOME=" + root.getFullPathName();

        std::vector<std::string> envStrings;

        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, "OV_APP_DATA_DIR=", 16) != 0 && std::strncmp (*e, "ALSA_CONFIG_PATH=", 17) != 0
                && (! useTestPcms || std::strncmp (*e, "HOME=", 5) != 0))
                envStrings.emplace_back (*e);

        envStrings.emplace_back (appDataEnv.toStdString());

        // The test PCMs live in the home folder's asoundrc, which the system's
        // configuration reads; otherwise no sound card at all.
        envStrings.emplace_back (useTestPcms ? homeEnv.toStdString() : alsaEnv.toStdString());

        for (const auto& e : extraEnvironment)
            envStrings.push_back (e);

        std::vector<char*> env;
        for (auto& s : envStrings)
            env.push_back (s.data());
        env.push_back (nullptr);

        std::string program = TESSARO_PROGRAM;
        char* argv[] = { program.data(), nullptr };

        pid_t pid = 0;

        if (posix_spawn (&pid, program.c_str(), nullptr, nullptr, argv, env.data()) != 0)
        {
            ADD_FAILURE() << "could not start " << program;
            return result;
        }

        auto reap = [&] (int options)
        {
            if (! result.exited && waitpid (pid, &result.status, options) == pid)
                result.exited = true;

            return result.exited;
        };

        waitFor ([&]
        {
            result.window = findWindow (display, "Tessaro");
            return result.window.id != 0 || reap (WNOHANG);
        }, 20000);

        // The window shows before its content has sized it, and a busy machine
        // can take a while to lay it out: wait for the expected size.
        if (result.window.id != 0)
        {
            waitFor ([&]
            {
                const auto now = findWindow (display, "Tessaro");

                if (now.id != 0)
                    result.window = now;

                return now.id == 0 || (now.width == expectedSize.x && now.height == expectedSize.y);
            }, 60000);
        }

        if (whileOpen && result.window.id != 0 && ! reap (WNOHANG))
            whileOpen (result.window);

        // The close button runs the quit request; on the framework's keyboard
        // break the message loop ends and the application's shutdown runs it.
        if (result.window.id != 0)
        {
            if (how == Quit::closeButton)
            {
                // A request that arrives while the window is still being set up
                // can be swallowed, so it is sent again, like a second click.
                waitFor ([&]
                {
                    test::sendCloseRequest (display, result.window.id);
                    return waitFor ([&] { return reap (WNOHANG); }, 500);
                }, 20000);
            }
            else
            {
                // To the main thread: the framework's interrupt handler sets a
                // plain flag its message loop reads, and a signal sent to the
                // process may land on any thread, where the thread sanitizer
                // reports the handler's write as a race.
                syscall (SYS_tgkill, pid, pid, SIGINT);
                waitFor ([&] { return reap (WNOHANG); }, 20000);
            }
        }

        if (! result.exited)
        {
            ADD_FAILURE() << "the program did not end after the quit request";
            kill (pid, SIGKILL);
            reap (0);
        }

        return result;
    }

    static void expectCleanExit (const ProgramRun& r)
    {
        EXPECT_TRUE (r.exited);
        EXPECT_TRUE (WIFEXITED (r.status)) << "ended by signal " << (WIFSIGNALED (r.status) ? WTERMSIG (r.status) : 0);
        EXPECT_EQ (WIFEXITED (r.status) ? WEXITSTATUS (r.status) : -1, 0);
    }

    /** The settings file's attribute names in order, with their texts. */
    juce::StringPairArray readGeneralSettings (juce::StringArray& names) const
    {
        juce::StringPairArray values;
        const auto xml = juce::parseXML (appData.getChildFile ("GeneralSettings.xml"));

        if (xml == nullptr)
            return values;

        EXPECT_TRUE (xml->hasTagName ("GLOBAL_SETTINGS"));

        for (int i = 0; i < xml->getNumAttributes(); ++i)
        {
            names.add (xml->getAttributeName (i));
            values.set (xml->getAttributeName (i), xml->getAttributeValue (i));
        }

        return values;
    }

    /** No samples are installed here, so the start finds them missing; the
        processor's shutdown stores the chain's channel filter (all channels:
        bits 0 to 16). */
    void expectGeneralSettings (const juce::String& scale) const
    {
        juce::StringArray names;
        const auto values = readGeneralSettings (names);

        const juce::StringArray expectedNames { "DISK_MODE", "SCALE_FACTOR", "VOICE_AMOUNT_MULTIPLIER", "GLOBAL_BPM",
                                                "MIDI_CHANNELS", "SAMPLES_FOUND", "OPEN_GL" };
        EXPECT_EQ (names, expectedNames);

        struct Expected { const char* key; juce::String value; };

        for (const auto& e : { Expected { "DISK_MODE", "0" }, Expected { "SCALE_FACTOR", scale },
                               Expected { "VOICE_AMOUNT_MULTIPLIER", "2" }, Expected { "GLOBAL_BPM", "-1.0" },
                               Expected { "MIDI_CHANNELS", "131071" }, Expected { "SAMPLES_FOUND", "0" },
                               Expected { "OPEN_GL", "0" } })
            EXPECT_EQ (values[e.key], e.value) << e.key;
    }

    /** "Test A" and "Test B" for the sound library, both discarding what they
        play; "Test B" also writes it to capture.wav (a pipe the test reads). */
    juce::File writeTestPcms() const
    {
        const auto capture = root.getChildFile ("capture.wav");
        const juce::String rc = "pcm.testa {\n    type null\n    hint { show on description \"Test A\" }\n}\n"
                                "pcm.testb {\n    type file\n    slave.pcm \"null\"\n    file \"" + capture.getFullPathName() + "\"\n"
                                "    format \"wav\"\n    hint { show on description \"Test B\" }\n}\n";
        EXPECT_TRUE (root.getChildFile (".asoundrc").replaceWithText (rc));
        return capture;
    }

    /** Links the piano's samples into the application-data folder: no
        overlay covers the interface. */
    bool linkSamples() const
    {
        juce::File samples;
        return test::ScopedAppDataFolder::linkMonoliths (juce::File (OV_INSTRUMENT_SAMPLES), appData, samples)
               && appData.getChildFile ("LinkWindows").replaceWithText (samples.getFullPathName(), false, false, "\r\n");
    }

    bool viewable (Window w) const
    {
        XWindowAttributes a {};
        return XGetWindowAttributes (display, w, &a) != 0 && a.map_state == IsViewable;
    }

    /** The viewable top-level windows: a menu that opens adds one. */
    unsigned int numWindows() const
    {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int n = 0, viewable = 0;

        if (XQueryTree (display, DefaultRootWindow (display), &rootReturn, &parent, &children, &n) == 0)
            return 0u;

        for (unsigned int i = 0; i < n; ++i)
        {
            XWindowAttributes a {};

            if (XGetWindowAttributes (display, children[i], &a) != 0 && a.map_state == IsViewable)
                ++viewable;
        }

        if (children != nullptr)
            XFree (children);

        return viewable;
    }

    /** A click on a choice row opens its menu; a click on the item'th entry
        (20 pixels each, from 13 below the row's bottom) chooses it. */
    void choose (const FoundWindow& w, juce::Point<int> row, int item) const
    {
        const auto id = juce::String ((juce::int64) w.id);
        const auto before = numWindows();
        const auto clickAt = [&] (int y) { xdo ({ "mousemove", "--window", id, juce::String (row.x), juce::String (y), "click", "1" }); };

        // A busy machine may lose a click or take it before the menu listens:
        // click again only while the state it should have changed is unchanged.
        bool opened = false, closed = false;

        for (int attempt = 0; attempt < 4 && ! opened; ++attempt)
        {
            clickAt (row.y);
            opened = waitFor ([&] { return numWindows() > before; }, 8000);
        }

        EXPECT_TRUE (opened) << "no menu opened";

        for (int attempt = 0; attempt < 4 && opened && ! closed; ++attempt)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            clickAt (row.y + 11 + 13 + 20 * item);
            closed = waitFor ([&] { return numWindows() == before; }, 8000);
        }

        EXPECT_TRUE (closed) << "the menu did not close";
    }

    /** The gear opens the settings popup, whose last row opens the settings
        window (the interface may still be compiling: clicked until it shows). */
    FoundWindow openSettingsWindow (const FoundWindow& window) const
    {
        FoundWindow settings;
        const auto id = juce::String ((juce::int64) window.id);

        waitFor ([&]
        {
            if (! popupShown (window))
                xdo ({ "mousemove", "--window", id, "814", "22", "click", "1" });

            if (! waitFor ([&] { return popupShown (window); }, 1000))
                return false;

            xdo ({ "mousemove", "--window", id, "618", "286", "click", "1" });

            return waitFor ([&]
            {
                settings = findWindow (display, "Settings");
                return settings.id != 0;
            }, 1000);
        }, 30000);

        return settings;
    }

    /** The window once two captures a moment apart agree. */
    juce::Image stableShot (const FoundWindow& w) const
    {
        juce::Image shot;

        waitFor ([&]
        {
            const auto before = test::captureWindow (display, w.id);
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            shot = test::captureWindow (display, w.id);
            return test::sameImage (before, shot);
        }, 10000);

        return shot;
    }

    /** Waits for a box of that title, then answers it with the key until it goes. */
    bool answerBox (const char* title, const char* key, int timeoutMs = 30000) const
    {
        FoundWindow box;

        if (! waitFor ([&] { box = findWindow (display, title); return box.id != 0; }, timeoutMs))
            return false;

        return waitFor ([&]
        {
            xdo ({ "mousemove", "--window", juce::String ((juce::int64) box.id), "20", "20" });
            xdo ({ "key", key });
            return waitFor ([&] { return findWindow (display, title).id == 0; }, 2000);
        }, 20000);
    }

    /** The settings popup is open: the line over its last row shows. */
    bool popupShown (const FoundWindow& window) const
    {
        const auto shot = test::captureWindow (display, window.id);
        return shot.isValid() && shot.getWidth() > 620 && shot.getPixelAt (618, 271) == juce::Colour (0xff3a342e);
    }

    Display* display = nullptr;
    XErrorHandler previousErrorHandler = nullptr;
    juce::File root, appData, emptyAlsaConfig;
    bool useTestPcms = false;
    std::vector<std::string> extraEnvironment; // NAME=value for the program
};

// The window takes the size of the piano's interface script (900 x 300).
constexpr int interfaceWidth = 900, interfaceHeight = 300;

// A first start without settings, then one with a stored scale factor and a
// stored device that doesn't exist: the window is named "Tessaro", the close
// button and a keyboard break end the program cleanly without a sound card, and
// the settings files hold what the program keeps.
TEST_F (StandaloneProgram, OpensWindowAndQuitsCleanlyWithoutSoundCard)
{
    const auto plain = run (Quit::closeButton, { interfaceWidth, interfaceHeight });
    expectCleanExit (plain);
    ASSERT_NE (plain.window.id, 0u) << "no window named Tessaro appeared";
    EXPECT_EQ (plain.window.width, interfaceWidth);
    EXPECT_EQ (plain.window.height, interfaceHeight);

    expectGeneralSettings ("1.0");

    // The default devices leave no explicit device settings, so nothing is saved.
    EXPECT_FALSE (appData.getChildFile ("DeviceSettings.xml").exists());

    const juce::String stored =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
        "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"No Such Card\" audioInputDeviceName=\"\""
        " audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"512\" SCALE_FACTOR=\"1.5\"/>\n";
    const auto deviceSettings = appData.getChildFile ("DeviceSettings.xml");
    ASSERT_TRUE (deviceSettings.replaceWithText (stored, false, false, "\n"));
    ASSERT_TRUE (appData.getChildFile ("GeneralSettings.xml").deleteFile());

    const auto scaled = run (Quit::keyboardBreak, { interfaceWidth * 3 / 2,
                                                    interfaceHeight * 3 / 2 });
    expectCleanExit (scaled);
    ASSERT_NE (scaled.window.id, 0u) << "no window named Tessaro appeared";
    EXPECT_EQ (scaled.window.width, interfaceWidth * 3 / 2);
    EXPECT_EQ (scaled.window.height, interfaceHeight * 3 / 2);

    expectGeneralSettings ("1.5");

    // The stored device failed and the defaults replaced it: the file is left as it was.
    EXPECT_EQ (deviceSettings.loadFileAsString(), stored);
}

// The same window built in this process, so its parts can be looked at: the
// editor inside the audio wrapper runs at the stored scale.
TEST_F (StandaloneProgram, MainWindowHoldsTheEditorAtTheStoredScale)
{
    ASSERT_TRUE (appData.getChildFile ("DeviceSettings.xml")
                     .replaceWithText ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"No Such Card\" SCALE_FACTOR=\"1.5\"/>"));

    const juce::String savedAppData (std::getenv ("OV_APP_DATA_DIR") != nullptr ? std::getenv ("OV_APP_DATA_DIR") : "");
    setenv ("OV_APP_DATA_DIR", root.getFullPathName().toRawUTF8(), 1);
    setenv ("ALSA_CONFIG_PATH", emptyAlsaConfig.getFullPathName().toRawUTF8(), 1);

    {
        orva::FrontendStandaloneApplication::MainWindow window ("Tessaro");

        EXPECT_EQ (window.getName(), "Tessaro");
        EXPECT_TRUE (window.isOnDesktop());
        EXPECT_TRUE (window.isVisible());
        EXPECT_TRUE (window.isUsingNativeTitleBar());
        EXPECT_FALSE (window.isResizable());
        EXPECT_EQ (window.getBackgroundColour(), juce::Colour (0xffd3d3d3));

        auto* wrapper = window.getAudioWrapper();
        ASSERT_NE (wrapper, nullptr);
        EXPECT_TRUE (wrapper->isOpaque());
        ASSERT_NE (wrapper->getFrontendProcessor(), nullptr);
        EXPECT_EQ (wrapper->getStandaloneProcessor()->getScaleFactor(), 1.0f);

        // No sound card: no audio callback ran, so a quit would end the program at once.
        EXPECT_FALSE (wrapper->getFrontendProcessor()->getKillStateHandler().isInitialised());

        auto* editor = dynamic_cast<orva::FrontendProcessorEditor*> (wrapper->getEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (editor->isVisible());
        EXPECT_EQ (editor->getParentComponent(), wrapper);
        EXPECT_FLOAT_EQ (editor->getScaleFactor(), 1.5f);
        EXPECT_EQ (editor->getPosition(), juce::Point<int>());
        EXPECT_EQ (editor->getWidth(), interfaceWidth * 3 / 2);
        EXPECT_EQ (editor->getHeight(), interfaceHeight * 3 / 2);
        EXPECT_EQ (wrapper->getBounds().getWidth(), editor->getWidth());
        EXPECT_EQ (wrapper->getBounds().getHeight(), editor->getHeight());
    }

    if (savedAppData.isNotEmpty())
        setenv ("OV_APP_DATA_DIR", savedAppData.toRawUTF8(), 1);
    else
        unsetenv ("OV_APP_DATA_DIR");

    unsetenv ("ALSA_CONFIG_PATH");
}

// The program started with the piano's samples installed, at the stored scale:
// its window shows the piano's interface filling it (on the first factory
// preset), drawn by the X server as the stored image (the texts left out),
// with no sample notice over it.
TEST_F (StandaloneProgram, ShowsThePianosInterfaceFillingItsWindowAtBothScales)
{
    ASSERT_TRUE (linkSamples());

    for (const auto* scale : { "1.0", "1.5" })
    {
        SCOPED_TRACE (scale);
        const auto factor = juce::String (scale).getFloatValue();

        // The general settings a run leaves would hold the scale of the run before.
        appData.getChildFile ("GeneralSettings.xml").deleteFile();
        ASSERT_TRUE (appData.getChildFile ("DeviceSettings.xml")
                         .replaceWithText (juce::String ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"No Such Card\""
                                                         " SCALE_FACTOR=\"") + scale + "\"/>"));

        const juce::Point<int> size ((int) ((float) interfaceWidth * factor), (int) ((float) interfaceHeight * factor));
        juce::Image shot;

        const auto shown = run (Quit::closeButton, size, [&] (const FoundWindow& window)
        {
            // Painted when the background's colour is beside the knobs, the
            // header's line shows, a white key of the keyboard is drawn below
            // the knobs, and two captures a moment apart agree.
            const auto at = [&] (int x, int y) { return shot.getPixelAt ((int) ((float) x * factor), (int) ((float) y * factor)); };

            waitFor ([&]
            {
                const auto before = test::captureWindow (display, window.id);
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
                shot = test::captureWindow (display, window.id);

                return test::sameImage (before, shot) && shot.getWidth() == size.x
                    && at (590, 110) == juce::Colour (0xff1e1b18) && at (10, 110) == juce::Colour (0xff1e1b18)
                    && at (300, 44) == juce::Colour (0xff3a342e) && at (406, 292).getBrightness() > 0.8f;
            }, 30000);
        });

        expectCleanExit (shown);
        ASSERT_NE (shown.window.id, 0u) << "no window named Tessaro appeared";
        ASSERT_TRUE (shot.isValid());
        EXPECT_EQ (shot.getBounds(), juce::Rectangle<int> (size.x, size.y));
        EXPECT_EQ (shot.getPixelAt (size.x - (int) (10 * factor), (int) (160 * factor)), juce::Colour (0xff1e1b18))
            << "the interface's background shows";

        // the keyboard fills the bottom tile, below the knobs: a white key
        // (bright) beside a black key (dark) on the keyboard's upper half
        EXPECT_GT (shot.getPixelAt ((int) (406 * factor), (int) (292 * factor)).getBrightness(), 0.8f);
        EXPECT_LT (shot.getPixelAt ((int) (415 * factor), (int) (240 * factor)).getBrightness(), 0.3f);

        const auto result = test::compareWithStoredImage (
            shot, juce::File (OV_FRONTEND_IMAGES).getChildFile (juce::String ("standalone-interface-") + scale + ".png"),
            test::interfaceTextAreas (juce::File (OV_INTERFACE_SCRIPT), factor),
            juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures"));
        EXPECT_TRUE (result.matches) << result.message;
    }
}

// The preset bar in the program: a fresh install starts on the first factory
// preset, Close; ">" loads the next, Stage; the save button asks before it
// overwrites Stage (Escape answers no, the file stays); a click on the name
// opens the preset browser over the controls and the keyboard, Escape closes
// it. Restarted, the program shows Stage as it was left, and "<" goes back to
// Close, shown as at the first start.
TEST_F (StandaloneProgram, ThePresetBarStepsSavesAndOpensTheBrowser)
{
    ASSERT_TRUE (linkSamples());
    ASSERT_TRUE (appData.getChildFile ("DeviceSettings.xml")
                     .replaceWithText ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"No Such Card\" SCALE_FACTOR=\"1.0\"/>"));

    const juce::Rectangle<int> nameArea (332, 8, 204, 28), browserArea (0, 44, 900, 256);
    const juce::Rectangle<int> releaseValue (208, 86, 80, 20), reverbValue (348, 86, 80, 20);
    const auto stored = [] (const char* name) { return juce::File (OV_FRONTEND_IMAGES).getChildFile (name); };
    const auto failures = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures");
    const auto textAreas = test::interfaceTextAreas (juce::File (OV_INTERFACE_SCRIPT), 1.0f);

    const auto click = [&] (const FoundWindow& window, int x, int y)
    {
        xdo ({ "mousemove", "--window", juce::String ((juce::int64) window.id), juce::String (x), juce::String (y), "click", "1" });
    };

    // Two captures a moment apart agree (with the keyboard drawn, unless covered).
    const auto stableShot = [&] (const FoundWindow& window, bool keyboardShows)
    {
        juce::Image shot;

        waitFor ([&]
        {
            const auto before = test::captureWindow (display, window.id);
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            shot = test::captureWindow (display, window.id);
            return shot.isValid() && shot.getWidth() == interfaceWidth && test::sameImage (before, shot)
                && (! keyboardShows || shot.getPixelAt (406, 292).getBrightness() > 0.8f);
        }, 30000);

        return shot;
    };

    // A click, sent again while what it should change stays as it was.
    const auto clickUntilChanged = [&] (const FoundWindow& window, juce::Point<int> at, juce::Rectangle<int> area)
    {
        const auto before = stableShot (window, true);

        for (int attempt = 0; attempt < 4; ++attempt)
        {
            click (window, at.x, at.y);

            if (waitFor ([&]
            {
                const auto shot = test::captureWindow (display, window.id);
                return shot.isValid() && shot.getWidth() == interfaceWidth
                    && ! test::sameImage (shot.getClippedImage (area), before.getClippedImage (area));
            }, 10000))
                return true;
        }

        return false;
    };

    // A preset is in once its last knob that differs shows its value.
    const auto waitForChange = [&] (const FoundWindow& window, const juce::Image& before, juce::Rectangle<int> area)
    {
        return waitFor ([&]
        {
            const auto shot = test::captureWindow (display, window.id);
            return shot.isValid() && shot.getWidth() == interfaceWidth
                && ! test::sameImage (shot.getClippedImage (area), before.getClippedImage (area));
        }, 20000);
    };

    juce::File stage;
    juce::String stageBefore;
    juce::Image onClose, onStage;

    const auto shown = run (Quit::closeButton, { interfaceWidth, interfaceHeight }, [&] (const FoundWindow& window)
    {
        onClose = stableShot (window, true);
        EXPECT_TRUE (clickUntilChanged (window, { 554, 22 }, nameArea)) << "\">\" stayed on Close";
        EXPECT_TRUE (waitForChange (window, onClose, reverbValue)) << "Stage's reverb never showed";
        onStage = stableShot (window, true);

        const auto stageShown = test::compareWithStoredImage (onStage, stored ("standalone-preset-stage.png"), textAreas, failures);
        EXPECT_TRUE (stageShown.matches) << stageShown.message;

        // Save over Stage: asked in a window of its own; Escape answers no.
        stage = appData.getChildFile ("User Presets/Factory/Bright/Stage.preset");
        stageBefore = stage.loadFileAsString();
        FoundWindow question;

        for (int attempt = 0; attempt < 4 && question.id == 0; ++attempt)
        {
            click (window, 586, 22);
            waitFor ([&]
            {
                question = findWindow (display, "Confirm overwrite");
                return question.id != 0;
            }, 5000);
        }

        EXPECT_NE (question.id, 0u) << "no overwrite question";

        if (question.id != 0)
        {
            waitFor ([&]
            {
                xdo ({ "mousemove", "--window", juce::String ((juce::int64) question.id), "20", "20" });
                xdo ({ "key", "Escape" });
                return waitFor ([&] { return findWindow (display, "Confirm overwrite").id == 0; }, 2000);
            }, 20000);
        }

        // The browser over the controls and the keyboard; Escape closes it.
        EXPECT_TRUE (clickUntilChanged (window, { 434, 22 }, browserArea)) << "a click on the name opened no browser";
        // A loaded program may draw the list once more after it stands still.
        test::ScreenshotResult browserShown;

        for (int attempt = 0; attempt < 10 && ! browserShown.matches; ++attempt)
        {
            if (attempt > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (500));

            browserShown = test::compareWithStoredImage (stableShot (window, false), stored ("standalone-preset-browser.png"), {}, failures);
        }

        EXPECT_TRUE (browserShown.matches) << browserShown.message;

        const auto closed = [&]
        {
            const auto shot = test::captureWindow (display, window.id);
            return shot.isValid() && shot.getWidth() == interfaceWidth
                && test::sameImage (shot.getClippedImage (browserArea), onStage.getClippedImage (browserArea));
        };

        bool escaped = false;

        for (int attempt = 0; attempt < 4 && ! escaped; ++attempt)
        {
            xdo ({ "mousemove", "--window", juce::String ((juce::int64) window.id), "700", "22" });
            xdo ({ "key", "Escape" });
            escaped = waitFor (closed, 10000);
        }

        EXPECT_TRUE (escaped) << "Escape left the browser open";
    });

    expectCleanExit (shown);
    ASSERT_NE (shown.window.id, 0u) << "no window named Tessaro appeared";
    EXPECT_EQ (stage.loadFileAsString(), stageBefore) << "answered no, yet Stage was written";
    EXPECT_EQ (appData.getChildFile ("LastPreset.txt").loadFileAsString(), "Factory/Bright/Stage.preset\n");

    // The restart shows Stage, name and knobs; "<" loads the first preset, as the first start showed it.
    const auto restarted = run (Quit::closeButton, { interfaceWidth, interfaceHeight }, [&] (const FoundWindow& window)
    {
        const auto onStart = stableShot (window, true);
        EXPECT_TRUE (test::imagesMatch (onStart, onStage)) << "the restart does not show Stage";
        EXPECT_TRUE (test::imagesMatch (onStart.getClippedImage (nameArea), onStage.getClippedImage (nameArea)));

        EXPECT_TRUE (clickUntilChanged (window, { 314, 22 }, nameArea)) << "\"<\" stayed on Stage";
        EXPECT_TRUE (waitForChange (window, onStart, reverbValue)) << "Close's reverb never showed";
        const auto backOnClose = stableShot (window, true);
        EXPECT_TRUE (test::imagesMatch (backOnClose, onClose)) << "the first start did not show Close";
        EXPECT_TRUE (test::imagesMatch (backOnClose.getClippedImage (nameArea), onClose.getClippedImage (nameArea)));
        EXPECT_FALSE (test::imagesMatch (onClose.getClippedImage (nameArea), onStage.getClippedImage (nameArea)));
    });

    expectCleanExit (restarted);
}

} // namespace

namespace {

/** What "Test B" plays goes into a pipe that this reads at about the pace
    of a sound card, so nothing reaches the disk and the engine does not
    render faster than real time: each time the program opens the device it
    starts a WAV stream, whose header's sample rate is kept. Between
    startRecording() and stopRecording() the first channel is kept too. */
struct CaptureReader
{
    explicit CaptureReader (const juce::File& pipe) : path (pipe.getFullPathName().toStdString())
    {
        ::unlink (path.c_str());
        made = ::mkfifo (path.c_str(), 0600) == 0;

        if (made)
            thread = std::thread ([this] { run(); });
    }

    ~CaptureReader()
    {
        stop = true;

        // a reader waiting for a writer is let go
        const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK);

        if (fd >= 0)
            ::close (fd);

        if (thread.joinable())
            thread.join();

        ::unlink (path.c_str());
    }

    void startRecording()
    {
        const std::lock_guard<std::mutex> sl (recordLock);
        recorded.clear();
        recordFrom = -1;
        recordedBefore = 0;
        recording = true;
    }

    /** The first channel since startRecording(), as floats. */
    std::vector<float> stopRecording()
    {
        const std::lock_guard<std::mutex> sl (recordLock);
        recording = false;
        std::vector<float> samples;
        const int bytes = bits / 8;
        const int frameBytes = bytes * channels;

        if (frameBytes <= 0 || (formatTag != 1 && formatTag != 3))
            return samples;

        for (size_t at = 0; at + (size_t) frameBytes <= recorded.size(); at += (size_t) frameBytes)
        {
            const auto* b = reinterpret_cast<const unsigned char*> (recorded.data() + at);
            uint32_t word = 0;

            for (int i = 0; i < bytes; ++i)
                word |= (uint32_t) b[i] << (8 * i);

            if (formatTag == 3 && bytes == 4)
            {
                float f = 0.0f;
                std::memcpy (&f, &word, 4);
                samples.push_back (f);
            }
            else
            {
                // sign-extended from its width
                const auto shift = 32 - bits;
                samples.push_back ((float) ((double) ((int32_t) (word << shift) >> shift) / (double) (1u << (bits - 1))));
            }
        }

        return samples;
    }

    void run()
    {
        while (! stop)
        {
            const int fd = ::open (path.c_str(), O_RDONLY);

            if (fd < 0)
                return;

            // A device opened again may write on before this saw the end of
            // the last stream: headers are looked for in the bytes.
            std::string window;
            int64_t windowStart = 0; // where window begins in the pipe's bytes
            char buffer[4096];

            for (;;)
            {
                const auto n = ::read (fd, buffer, sizeof (buffer));

                if (stop || n <= 0)
                    break;

                const auto chunkStart = windowStart + (int64_t) window.size();
                window.append (buffer, (size_t) n);

                for (auto at = window.find ("WAVEfmt "); at != std::string::npos && at + 20 <= window.size();
                     at = window.find ("WAVEfmt ", at + 1))
                {
                    const auto* r = reinterpret_cast<const unsigned char*> (window.data() + at);
                    sampleRate = (int) (r[16] | (r[17] << 8) | (r[18] << 16) | (r[19] << 24));

                    if (at + 28 <= window.size())
                    {
                        const std::lock_guard<std::mutex> sl (recordLock);
                        formatTag = r[12] | (r[13] << 8);
                        channels = r[14] | (r[15] << 8);
                        bits = r[26] | (r[27] << 8);
                        dataStart = windowStart + (int64_t) at + 36; // the plain 44-byte header

                        // a stream started while recording: its header is no sound
                        const auto riffStart = dataStart - 44;
                        const auto frameBytes = (int64_t) (bits / 8) * channels;

                        if (recording && recordFrom >= 0 && riffStart >= recordFrom && frameBytes > 0)
                        {
                            recorded.resize ((size_t) ((riffStart - recordFrom) / frameBytes * frameBytes));
                            recordFrom = -1;
                        }
                    }
                }

                {
                    const std::lock_guard<std::mutex> sl (recordLock);
                    const auto frameBytes = (int64_t) (bits / 8) * channels;

                    if (recording && frameBytes > 0)
                    {
                        // from the first whole frame after the start
                        if (recordFrom < 0)
                        {
                            recordFrom = dataStart + (std::max<int64_t> (0, chunkStart - dataStart) + frameBytes - 1) / frameBytes * frameBytes;
                            recordedBefore = (int64_t) recorded.size();
                        }

                        // from where this stream's bytes are not in yet
                        const auto from = std::max<int64_t> (recordFrom + (int64_t) recorded.size() - recordedBefore, chunkStart);

                        if (from < chunkStart + n)
                            recorded.append (buffer + (from - chunkStart), (size_t) (chunkStart + n - from));
                    }
                }

                if (window.size() > 64)
                {
                    windowStart += (int64_t) window.size() - 64;
                    window.erase (0, window.size() - 64);
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }

            ::close (fd);
        }
    }

    std::string path;
    bool made = false;
    std::atomic<bool> stop { false };
    std::atomic<int> sampleRate { 0 };
    std::thread thread;

    std::mutex recordLock;
    bool recording = false;
    int formatTag = 0, channels = 0, bits = 0;
    int64_t dataStart = 0, recordFrom = -1, recordedBefore = 0;
    std::string recorded;
};

} // namespace

// The header's gear opens the settings popup, whose last row opens the
// settings window in a window of its own; Test B,
// 48000 and 256 chosen there apply at once and Return saves; the program
// quits with them in "DeviceSettings.xml", and starts again on Test B at
// 48000 with 256 shown.
TEST_F (StandaloneProgram, SettingsChosenInTheWindowApplyAndAreKept)
{
    useTestPcms = true;
    CaptureReader capture (writeTestPcms());
    ASSERT_TRUE (capture.made);

    ASSERT_TRUE (linkSamples());

    // Rows of the window (its own coordinates): the combo boxes' middles,
    // below the five rows of the other settings.
    const juce::Point<int> deviceRow { 550, 299 }, rateRow { 550, 349 }, sizeRow { 550, 374 };
    const juce::Rectangle<int> sizeText { 324, 365, 100, 18 };

    const auto openSettings = [&] (const FoundWindow& window) { return openSettingsWindow (window); };
    const auto stable = [&] (const FoundWindow& w) { return stableShot (w); };

    juce::Image size512, size256;

    const auto chosen = run (Quit::closeButton, { interfaceWidth, interfaceHeight }, [&] (const FoundWindow& window)
    {
        const auto settings = openSettings (window);
        ASSERT_NE (settings.id, 0u) << "the settings window did not open";
        EXPECT_EQ (settings.width, 800);
        EXPECT_EQ (settings.height, 650);

        size512 = stable (settings).getClippedImage (sizeText);

        choose (settings, deviceRow, 1);      // Test A, Test B
        EXPECT_TRUE (waitFor ([&] { return capture.sampleRate != 0; }, 10000)) << "Test B is not playing";

        choose (settings, rateRow, 1);        // 44100, 48000, ...
        EXPECT_TRUE (waitFor ([&] { return capture.sampleRate == 48000; }, 10000)) << capture.sampleRate.load();

        choose (settings, sizeRow, 2);        // 64, 128, 256, 512, 1024
        size256 = stable (settings).getClippedImage (sizeText);
        EXPECT_FALSE (test::sameImage (size512, size256)) << "the buffer size row did not change";

        if (const char* shots = std::getenv ("OV_SETTINGS_SHOTS"))
        {
            juce::FileOutputStream out (juce::File (shots).getChildFile ("settings-window.png"));
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (stable (settings), out);
        }

        // Return saves and closes (a focused choice row would open its menu:
        // a click beside the rows first)
        xdo ({ "mousemove", "--window", juce::String ((juce::int64) settings.id), "400", "25", "click", "1" });
        xdo ({ "key", "Return" });
        EXPECT_TRUE (waitFor ([&] { return findWindow (display, "Settings").id == 0; }, 10000));
        EXPECT_TRUE (waitFor ([&] { return appData.getChildFile ("OtherSettings.xml").existsAsFile(); }, 5000));
    });
    expectCleanExit (chosen);

    const auto deviceSettings = appData.getChildFile ("DeviceSettings.xml");
    const auto xml = juce::parseXML (deviceSettings);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("audioOutputDeviceName"), "Test B");
    EXPECT_EQ (xml->getIntAttribute ("audioDeviceBufferSize"), 256);
    EXPECT_EQ (xml->getDoubleAttribute ("audioDeviceRate"), 48000.0);
    capture.sampleRate = 0;

    // The next start: Test B at 48000, and the window shows 256.
    const auto again = run (Quit::closeButton, { interfaceWidth, interfaceHeight }, [&] (const FoundWindow& window)
    {
        EXPECT_TRUE (waitFor ([&] { return capture.sampleRate != 0; }, 20000));
        EXPECT_EQ (capture.sampleRate.load(), 48000);

        const auto settings = openSettings (window);
        ASSERT_NE (settings.id, 0u) << "the settings window did not open";
        const auto whole = stable (settings);
        const auto shown = whole.getClippedImage (sizeText);

        if (const char* shots = std::getenv ("OV_SETTINGS_SHOTS"))
        {
            juce::FileOutputStream out (juce::File (shots).getChildFile ("settings-window-again.png"));
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (whole, out);
        }
        EXPECT_TRUE (test::sameImage (shown, size256)) << "the buffer size row does not show 256";
        EXPECT_FALSE (test::sameImage (shown, size512));

        xdo ({ "mousemove", "--window", juce::String ((juce::int64) settings.id), "400", "25", "click", "1" });
        xdo ({ "key", "Escape" });
        EXPECT_TRUE (waitFor ([&] { return findWindow (display, "Settings").id == 0; }, 10000));
    });
    expectCleanExit (again);
}

// Settings files that can't be used: the program starts on what can be used,
// tells it in one box once its window shows, and goes on after Return (a box
// that ran a loop of its own inside the start's queued call crashed it there);
// each refused file is kept as ".bak" and written again, so the next start is quiet.
TEST_F (StandaloneProgram, ASettingsFileThatCantBeUsedIsToldOnceAndTheProgramGoesOn)
{
    juce::MemoryBlock random (10 * 1024 * 1024);
    juce::Random rng (118);

    for (size_t i = 0; i < random.getSize(); ++i)
        random[i] = (char) rng.nextInt (256);

    const auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    const auto interval45 = text ("<OtherSettings><AutosaveInterval value=\"45\"/></OtherSettings>");

    struct File
    {
        const char* name;
        juce::MemoryBlock bytes;
    };

    const struct
    {
        const char* label;
        std::vector<File> files;
    } cases[] = {
        { "an empty device file", { { "DeviceSettings.xml", {} } } },
        { "an interval of 45", { { "OtherSettings.xml", interval45 } } },
        { "all three at once", { { "DeviceSettings.xml", text ("<DEVICESETUP deviceType=\"ALSA\" audioDeviceRate=\"48") },
                                 { "GeneralSettings.xml", random },
                                 { "OtherSettings.xml", interval45 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        for (const auto& f : appData.findChildFiles (juce::File::findFiles, false, "*.xml*"))
            f.deleteFile();

        for (const auto& f : c.files)
            ASSERT_TRUE (f.bytes.isEmpty() ? appData.getChildFile (f.name).create().wasOk()
                                           : appData.getChildFile (f.name).replaceWithData (f.bytes.getData(), f.bytes.getSize()));

        bool answered = false, runsOn = false;

        const auto told = run (Quit::closeButton, { interfaceWidth, interfaceHeight }, [&] (const FoundWindow&)
        {
            answered = answerBox ("Settings not loaded", "Return");

            // still running and drawing a while later
            std::this_thread::sleep_for (std::chrono::milliseconds (1500));
            runsOn = findWindow (display, "Tessaro").id != 0;
        });

        expectCleanExit (told);
        EXPECT_TRUE (answered) << "no notice, or Return left it open";
        EXPECT_TRUE (runsOn);

        for (const auto& f : c.files)
        {
            juce::MemoryBlock kept;
            EXPECT_TRUE (appData.getChildFile (juce::String (f.name) + ".bak").loadFileAsData (kept)) << f.name;
            EXPECT_TRUE (kept.getSize() == f.bytes.getSize()
                         && (kept.isEmpty() || std::memcmp (kept.getData(), f.bytes.getData(), kept.getSize()) == 0))
                << f.name << " was not kept as it was";
        }
    }

    // The next start has nothing to tell.
    bool shown = false;
    const auto quiet = run (Quit::closeButton, { interfaceWidth, interfaceHeight }, [&] (const FoundWindow&)
    {
        shown = waitFor ([&] { return findWindow (display, "Settings not loaded").id != 0; }, 4000);
    });

    expectCleanExit (quiet);
    EXPECT_FALSE (shown);
    const auto other = juce::parseXML (appData.getChildFile ("OtherSettings.xml"));
    ASSERT_NE (other, nullptr);
    EXPECT_EQ (other->getChildByName ("AutosaveInterval")->getStringAttribute ("value"), "5");
}

// 45 typed as the autosave interval in the settings window asks "Wrong input"
// in a box of its own, its two lines one above the other; Escape keeps 45 in
// the row unapplied, and Save writes the interval in use.
TEST_F (StandaloneProgram, ARefusedIntervalAsksOnTwoLinesAndSaveKeepsTheValueInUse)
{
    ASSERT_TRUE (appData.getChildFile ("OtherSettings.xml")
                     .replaceWithText ("<OtherSettings><AutosaveInterval value=\"12\"/></OtherSettings>"));
    int textLines = 0;

    // Test A and Test B as sound cards: the settings popup has its rows.
    useTestPcms = true;
    CaptureReader capture (writeTestPcms());
    ASSERT_TRUE (capture.made);

    ASSERT_TRUE (linkSamples());

    const auto edited = run (Quit::closeButton, { interfaceWidth, interfaceHeight }, [&] (const FoundWindow& window)
    {
        const auto settings = openSettingsWindow (window);
        ASSERT_NE (settings.id, 0u) << "the settings window did not open";
        const auto id = juce::String ((juce::int64) settings.id);

        // The interval's row, the first of the other settings (what the file
        // held comes first): its text opens on a click.
        FoundWindow box;

        for (int attempt = 0; attempt < 4 && box.id == 0; ++attempt)
        {
            xdo ({ "mousemove", "--window", id, "550", "127", "click", "1" });
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            xdo ({ "key", "ctrl+a" });
            xdo ({ "type", "45" });
            xdo ({ "key", "Tab" });
            waitFor ([&] { box = findWindow (display, "Wrong input"); return box.id != 0; }, 5000);
        }

        if (const char* shots = std::getenv ("OV_SETTINGS_SHOTS"); shots != nullptr && box.id == 0)
        {
            juce::FileOutputStream out (juce::File (shots).getChildFile ("interval-typed.png"));
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (stableShot (settings), out);
        }

        ASSERT_NE (box.id, 0u) << "no question";
        const auto shot = stableShot (box);

        if (const char* shots = std::getenv ("OV_SETTINGS_SHOTS"))
        {
            juce::FileOutputStream out (juce::File (shots).getChildFile ("wrong-input.png"));
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (shot, out);
        }

        // Bands of text right of the icon (74 pixels wide, after the box's
        // margin), between the title bar and the buttons.
        bool inText = false;

        for (int y = 40; y < shot.getHeight() - 50; ++y)
        {
            bool lit = false;

            for (int x = 140; x < shot.getWidth() - 10 && ! lit; ++x)
                lit = shot.getPixelAt (x, y).getBrightness() > 0.6f;

            textLines += lit && ! inText ? 1 : 0;
            inText = lit;
        }

        EXPECT_TRUE (answerBox ("Wrong input", "Escape"));

        // Return saves and closes (after a click beside the rows).
        waitFor ([&]
        {
            xdo ({ "mousemove", "--window", id, "400", "25", "click", "1" });
            xdo ({ "key", "Return" });
            return waitFor ([&] { return findWindow (display, "Settings").id == 0; }, 3000);
        }, 20000);
    });

    expectCleanExit (edited);
    EXPECT_EQ (textLines, 2) << "the question's two lines";
    const auto xml = juce::parseXML (appData.getChildFile ("OtherSettings.xml"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("AutosaveInterval")->getStringAttribute ("value"), "12");
}

// The header's help button opens the help popup under it on the product's own
// pages (written into the application-data "Documentation" folder at the
// first start): the getting-started page with its title and text, the
// contents tree of every page, in the night colours. "pedal" typed into the
// search lists results, and the first one opens the playing page; the bar's
// Back returns to the start page, a link on it opens the linked page, and a
// second click on the button closes the popup. Data files in the folder (a
// downloaded manual) are shown instead.
TEST_F (StandaloneProgram, HelpButtonOpensTheHelpPagesOnGettingStarted)
{
    const juce::Rectangle<int> popup (268, 44, 600, 256);
    const juce::Rectangle<int> treeArea (0, 46, 180, 210), pageArea (180, 46, 420, 210), searchArea (328, 46, 220, 210);
    const juce::Point<int> helpButton (854, 22), searchField (438, 22), backButton (115, 23);
    const juce::Colour background (0xff333333), linkColour (0xffaaaaff);

    if (interfaceWidth < popup.getRight() || interfaceHeight < popup.getBottom())
        GTEST_SKIP() << "the interface (" << interfaceWidth << " x " << interfaceHeight << ") has no room for the help popup";

    ASSERT_TRUE (linkSamples());
    ASSERT_TRUE (appData.getChildFile ("DeviceSettings.xml")
                     .replaceWithText ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"No Such Card\" SCALE_FACTOR=\"1.0\"/>"));

    const auto failures = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures");
    const auto stored = [] (const char* name) { return juce::File (OV_FRONTEND_IMAGES).getChildFile (name); };

    // The popup once two captures a moment apart agree and it shows what is waited for.
    const auto popupShot = [&] (const FoundWindow& w, const std::function<bool (const juce::Image&)>& shows)
    {
        juce::Image shot;

        waitFor ([&]
        {
            const auto before = test::captureWindow (display, w.id);
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            shot = test::captureWindow (display, w.id);
            return shot.isValid() && test::sameImage (before, shot) && shows (shot.getClippedImage (popup));
        }, 20000);

        return shot.isValid() ? shot.getClippedImage (popup) : shot;
    };

    const auto click = [&] (const FoundWindow& w, juce::Point<int> p)
    {
        xdo ({ "mousemove", "--window", juce::String ((juce::int64) w.id), juce::String (p.x), juce::String (p.y), "click", "1" });
    };

    // A click, sent again while the state it should change stays as it was (a loaded server may lose one).
    const auto clickUntil = [&] (const FoundWindow& w, juce::Point<int> p, const std::function<bool (const juce::Image&)>& shows)
    {
        juce::Image shot;

        for (int attempt = 0; attempt < 4; ++attempt)
        {
            click (w, p);
            shot = popupShot (w, shows);

            if (shot.isValid() && shows (shot))
                break;
        }

        return shot;
    };

    const auto isOpen = [] (const juce::Image& p) { return p.getPixelAt (4, 4) == juce::Colour (0xff444444); };
    const auto isClosed = [] (const juce::Image& p) { return p.getPixelAt (4, 4) != juce::Colour (0xff444444); };
    const auto differs = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        return ! test::sameImage (a.getClippedImage (area), b.getClippedImage (area));
    };

    const auto matches = [&] (const juce::Image& shot, const char* name)
    {
        const auto result = test::compareWithStoredImage (shot, stored (name), {}, failures);
        EXPECT_TRUE (result.matches) << name << ": " << result.message;
    };

    // The share of an area's pixels that are not the colour given.
    const auto shareNotOf = [] (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y) != colour ? 1 : 0;

        return (double) n / (double) (area.getWidth() * area.getHeight());
    };

    // The rows of the contents tree that hold text: bands of lines with light pixels.
    const auto treeRows = [&] (const juce::Image& p)
    {
        int rows = 0;
        bool inRow = false;

        for (int y = treeArea.getY(); y < treeArea.getBottom(); ++y)
        {
            bool text = false;

            for (int x = treeArea.getX() + 20; x < treeArea.getRight() && ! text; ++x)
                text = p.getPixelAt (x, y).getBrightness() > 0.6f;

            rows += text && ! inRow ? 1 : 0;
            inRow = text;
        }

        return rows;
    };

    // The first pixel of a link on the page, if one shows.
    const auto findLink = [&] (const juce::Image& p)
    {
        for (int y = pageArea.getY(); y < pageArea.getBottom(); ++y)
            for (int x = pageArea.getX() + 20; x < pageArea.getRight() - 20; ++x)
                if (p.getPixelAt (x, y) == linkColour)
                    return juce::Point<int> (x, y);

        return juce::Point<int>();
    };

    ASSERT_FALSE (appData.getChildFile ("Documentation").exists());

    const auto pages = run (Quit::closeButton, { interfaceWidth, interfaceHeight }, [&] (const FoundWindow& window)
    {
        const auto start = clickUntil (window, helpButton, [&] (const juce::Image& p) { return isOpen (p) && treeRows (p) > 1; });
        ASSERT_TRUE (start.isValid());
        ASSERT_TRUE (isOpen (start)) << "the help popup did not open";

        // The bar's 46 pixels, the tree beside the page, the page in the night scheme.
        EXPECT_EQ (start.getPixelAt (300, 45), juce::Colour (0xff444444));
        EXPECT_NE (start.getPixelAt (300, 46), juce::Colour (0xff444444));
        EXPECT_EQ (start.getPixelAt (100, 250), juce::Colour (0xff222222));
        EXPECT_EQ (start.getPixelAt (590, 250), background);

        // The getting-started page's title and text, and the tree of every page
        // (the help's own row and seven pages, the last one cut by the popup's edge).
        const auto popupShare = shareNotOf (start, start.getBounds(), background), pageShare = shareNotOf (start, pageArea, background);
        std::cout << "help popup: " << juce::String (100.0 * popupShare, 1) << "% of its pixels differ from its background, "
                  << juce::String (100.0 * pageShare, 1) << "% of the page's; " << treeRows (start) << " rows in the tree" << std::endl;
        EXPECT_GT (popupShare, 0.30);
        EXPECT_GT (pageShare, 0.05) << "no page text";
        EXPECT_GE (treeRows (start), 7);
        matches (start, "help-popup.png");

        // Search: "pedal" lists results over the page; the first opens the playing page.
        juce::Image results;

        for (int attempt = 0; attempt < 3 && ! (results.isValid() && differs (results, start, searchArea)); ++attempt)
        {
            click (window, popup.getPosition() + searchField);
            xdo ({ "key", "ctrl+a" });
            xdo ({ "type", "--delay", "60", "pedal" });
            results = popupShot (window, [&] (const juce::Image& p) { return differs (p, start, searchArea); });
        }

        ASSERT_TRUE (results.isValid() && differs (results, start, searchArea)) << "the search listed nothing";

        const auto playing = clickUntil (window, popup.getPosition() + juce::Point<int> (searchArea.getCentreX(), 86),
                                         [&] (const juce::Image& p) { return differs (p, results, searchArea) && differs (p, start, pageArea); });
        matches (playing, "help-popup-playing.png");

        // Back: the start page again.
        const auto showsStart = [&] (const juce::Image& p) { return test::imagesMatch (p.getClippedImage (pageArea), start.getClippedImage (pageArea)); };
        const auto back = clickUntil (window, popup.getPosition() + backButton, showsStart);
        EXPECT_TRUE (showsStart (back)) << "Back did not return to the start page";

        // Down the page to its first link, which opens the linked page.
        auto scrolled = back;
        auto link = findLink (scrolled);

        for (int step = 0; step < 40 && link.isOrigin(); ++step)
        {
            xdo ({ "mousemove", "--window", juce::String ((juce::int64) window.id), juce::String (popup.getX() + pageArea.getCentreX()),
                   juce::String (popup.getY() + pageArea.getCentreY()), "click", "5" });
            const auto before = scrolled;
            scrolled = popupShot (window, [&] (const juce::Image& p) { return differs (p, before, pageArea); });
            link = findLink (scrolled);
        }

        ASSERT_FALSE (link.isOrigin()) << "no link on the getting-started page";
        const auto linked = clickUntil (window, popup.getPosition() + link + juce::Point<int> (2, 3),
                                        [&] (const juce::Image& p) { return differs (p, scrolled, treeArea) && differs (p, scrolled, pageArea); });
        matches (linked, "help-popup-linked.png");

        // A second click on the button closes the popup.
        const auto closed = clickUntil (window, helpButton, isClosed);
        EXPECT_TRUE (isClosed (closed)) << "the help popup did not close";
    });

    expectCleanExit (pages);
    EXPECT_TRUE (appData.getChildFile ("Documentation/getting-started.md").existsAsFile());

    // A downloaded manual's data files: its pages, on its own getting-started page.
    const auto documentation = appData.getChildFile ("Documentation");
    ASSERT_TRUE (documentation.deleteRecursively());
    test::DocCacheFixture manual (documentation, { { "getting-started.md", "---\nkeywords: Downloaded start\n---\nThe manual's own start.\n" } });
    ASSERT_TRUE (manual.written);

    const auto downloaded = run (Quit::closeButton, { interfaceWidth, interfaceHeight }, [&] (const FoundWindow& window)
    {
        const auto shot = clickUntil (window, helpButton, [&] (const juce::Image& p) { return isOpen (p) && treeRows (p) > 1; });
        ASSERT_TRUE (isOpen (shot)) << "the help popup did not open";
        matches (shot, "help-popup-downloaded.png");
    });

    expectCleanExit (downloaded);
}

// The gear opens the settings popup; "Test B" and "256 Samples" chosen in its
// audio tab reach the live device at once (Test B plays while the popup is
// still open) and are what the program keeps when it quits.
TEST_F (StandaloneProgram, SettingsPopupChoicesReachTheLiveDevice)
{
    useTestPcms = true;
    CaptureReader capture (writeTestPcms());
    ASSERT_TRUE (capture.made);

    ASSERT_TRUE (linkSamples());

    // Rows of the popup's audio tab (the window's coordinates): the combo boxes' middles.
    const juce::Point<int> deviceRow { 690, 98 }, sizeRow { 690, 138 };

    const auto shown = run (Quit::closeButton, { interfaceWidth, interfaceHeight }, [&] (const FoundWindow& window)
    {
        const auto id = juce::String ((juce::int64) window.id);

        // the interface may still be compiling: clicked until the popup shows
        EXPECT_TRUE (waitFor ([&]
        {
            xdo ({ "mousemove", "--window", id, "814", "22", "click", "1" });
            return waitFor ([&] { return popupShown (window); }, 2000);
        }, 30000)) << "the settings popup did not open";

        EXPECT_EQ (capture.sampleRate.load(), 0) << "Test B played before it was chosen";

        choose (window, deviceRow, 1);      // Test A, Test B
        EXPECT_TRUE (waitFor ([&] { return capture.sampleRate != 0; }, 10000)) << "Test B is not playing";
        EXPECT_TRUE (popupShown (window));

        choose (window, sizeRow, 2);        // 64, 128, 256, 512, 1024
        EXPECT_TRUE (popupShown (window));

        // the gear closes it again
        xdo ({ "mousemove", "--window", id, "814", "22", "click", "1" });
        EXPECT_TRUE (waitFor ([&] { return ! popupShown (window); }, 10000));
    });
    expectCleanExit (shown);

    const auto xml = juce::parseXML (appData.getChildFile ("DeviceSettings.xml"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("audioOutputDeviceName"), "Test B");
    EXPECT_EQ (xml->getIntAttribute ("audioDeviceBufferSize"), 256);
}

// Without an audio device (an empty configuration of the sound library) the
// gear shows the settings popup: its device row names what could not be
// opened and why, and no message box comes up (no other top-level window).
TEST_F (StandaloneProgram, WithoutAnAudioDeviceTheSettingsPopupSaysWhyInItsDeviceRow)
{
    ASSERT_TRUE (linkSamples());

    const juce::Rectangle<int> popupArea (408, 44, 420, 256), deviceBox (592, 86, 196, 24), sizeBox (592, 126, 196, 24);

    // The viewable windows just below the root, as xdotool finds them.
    const auto topLevelWindows = [&]
    {
        juce::ChildProcess p;
        juce::StringArray ids;

        if (p.start (juce::StringArray { "xdotool", "search", "--maxdepth", "1", "--onlyvisible", "--name", ".*" }))
            ids.addLines (p.readAllProcessOutput());

        ids.trim();
        ids.removeEmptyStrings();
        ids.removeString (juce::String ((juce::int64) DefaultRootWindow (display)));
        return ids;
    };

    const auto shown = run (Quit::closeButton, { interfaceWidth, interfaceHeight }, [&] (const FoundWindow& window)
    {
        const auto id = juce::String ((juce::int64) window.id);
        EXPECT_EQ (topLevelWindows(), juce::StringArray (id)) << topLevelWindows().joinIntoString ("|");

        // the interface may still be compiling: clicked until the popup shows
        EXPECT_TRUE (waitFor ([&]
        {
            xdo ({ "mousemove", "--window", id, "814", "22", "click", "1" });
            return waitFor ([&] { return popupShown (window); }, 2000);
        }, 30000)) << "the settings popup did not open";

        juce::Image shot;

        waitFor ([&]
        {
            const auto before = test::captureWindow (display, window.id);
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            shot = test::captureWindow (display, window.id);
            return shot.isValid() && test::sameImage (before, shot) && popupShown (window);
        }, 20000);

        ASSERT_TRUE (shot.isValid());

        // The device row holds text where the empty buffer-size row holds none.
        EXPECT_FALSE (test::sameImage (shot.getClippedImage (deviceBox), shot.getClippedImage (sizeBox))) << "the device row is empty";

        const auto result = test::compareWithStoredImage (shot.getClippedImage (popupArea),
                                                          juce::File (OV_FRONTEND_IMAGES).getChildFile ("settings-popup-no-device.png"), {},
                                                          juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures"));
        EXPECT_TRUE (result.matches) << result.message;

        // Only the program's window, also a moment later.
        EXPECT_EQ (topLevelWindows(), juce::StringArray (id));
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        EXPECT_EQ (topLevelWindows(), juce::StringArray (id));
        EXPECT_TRUE (popupShown (window));

        xdo ({ "mousemove", "--window", id, "814", "22", "click", "1" });
        EXPECT_TRUE (waitFor ([&] { return ! popupShown (window); }, 10000));
    });

    expectCleanExit (shown);
}

namespace {

/** Whether two files hold the same bytes. */
bool sameBytes (const juce::File& a, const juce::File& b)
{
    if (a.getSize() != b.getSize())
        return false;

    juce::FileInputStream x (a), y (b);

    if (x.failedToOpen() || y.failedToOpen())
        return false;

    std::vector<char> bx (1 << 20), by (1 << 20);

    for (;;)
    {
        const auto n = x.read (bx.data(), (int) bx.size());

        if (n != y.read (by.data(), (int) by.size()))
            return false;

        if (n <= 0)
            return true;

        if (std::memcmp (bx.data(), by.data(), (size_t) n) != 0)
            return false;
    }
}

void savePng (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace

namespace {

/** Key 60 (the 24th white key from A0, 17.3 pixels each) on the program's
    keyboard, pressed until it is drawn down and held a second while the
    capture records; pressed again while nothing sounds (the piano's map may
    still be loading). The first channel of what was played. */
std::vector<float> pressMiddleC (Display* display, const orva::test::TopLevelWindow& window, CaptureReader& capture)
{
    const auto id = juce::String ((juce::int64) window.id);
    const auto keyPixel = [&]
    {
        const auto shot = orva::test::captureWindow (display, window.id);
        return shot.isValid() && shot.getWidth() == 900 ? shot.getPixelAt (406, 280) : juce::Colour();
    };

    const auto sounds = [] (const std::vector<float>& v)
    {
        return std::count_if (v.begin(), v.end(), [] (float x) { return std::abs (x) > 1.0e-3f; }) > 4800;
    };

    std::vector<float> played;
    xdo ({ "mousemove", "--window", id, "406", "292" });

    for (int attempt = 0; attempt < 8 && ! sounds (played); ++attempt)
    {
        capture.startRecording();
        const auto up = keyPixel();
        xdo ({ "mousedown", "1" });

        if (waitFor ([&] { return keyPixel() != up; }, 2000))
            std::this_thread::sleep_for (std::chrono::milliseconds (1000));

        xdo ({ "mouseup", "1" });
        played = capture.stopRecording();

        if (! sounds (played))
            std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    }

    return played;
}

} // namespace

// The first start without samples, with a fresh application-data folder and
// Test B (captured) as the device: the overlay's "Install Samples" asks for
// the archive and the folder with a box and the framework's chooser each
// (Return on the boxes, the paths typed in); OK extracts, held where the
// archive's second part opens, when the total progress is part way; then
// "Samples imported", the monolith as built, the folder linked, no overlay,
// and a click on key 60 plays it at its pitch, without a restart.
TEST_F (StandaloneProgram, FirstStartInstallsTheSamplesThroughTheChoosersAndThePianoPlays)
{
    useTestPcms = true;
    CaptureReader capture (writeTestPcms());
    ASSERT_TRUE (capture.made);
    ASSERT_TRUE (appData.getChildFile ("DeviceSettings.xml")
                     .replaceWithText ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Test B\" audioInputDeviceName=\"\""
                                       " audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"512\" SCALE_FACTOR=\"1.0\"/>"));

    // The downloaded archive (links to the built parts) and a new folder for the samples.
    const auto downloads = root.getChildFile ("Downloads");
    ASSERT_TRUE (downloads.createDirectory());
    juce::Array<juce::File> parts;

    for (int part = 1;; ++part)
    {
        const auto built = juce::File (OV_INSTRUMENT_ARCHIVE).withFileExtension ("or" + juce::String (part));

        if (! built.existsAsFile())
            break;

        // the second part a copy of the test's own, held where the program opens it
        const auto link = downloads.getChildFile (built.getFileName());

        if (part == 2)
            ASSERT_TRUE (built.copyFileTo (link));
        else
            ASSERT_TRUE (built.createSymbolicLink (link, false) || link.existsAsFile());

        parts.add (link);
    }

    ASSERT_GE (parts.size(), 2) << "the archive should come in parts";
    const auto target = root.getChildFile ("Piano Samples");
    ASSERT_TRUE (target.createDirectory());

    // Held inside the program's open of the second part until released.
    // Without the right to, the installation runs through and only the held look is left out.
    test::FileOpenHold secondPart (parts[1], false);
    const bool holds = secondPart.isAvailable();

    if (! holds)
        std::cout << "The installer is not held halfway: " << secondPart.getSkipReason() << std::endl;

    std::vector<float> played;
    double rate = 0.0;
    juce::Image held, overlaid, afterwards;
    bool imported = false;

    const auto shown = run (Quit::closeButton, { interfaceWidth, interfaceHeight }, [&] (const FoundWindow& window)
    {
        const auto id = juce::String ((juce::int64) window.id);

        const auto stableShot = [&] (Window w, const std::function<bool (const juce::Image&)>& shows)
        {
            juce::Image shot;

            waitFor ([&]
            {
                const auto before = test::captureWindow (display, w);
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
                shot = test::captureWindow (display, w);
                return shot.isValid() && test::sameImage (before, shot) && shows (shot);
            }, 30000);

            return shot;
        };

        // The overlay darkens the keyboard's white keys.
        overlaid = stableShot (window.id, [] (const juce::Image& s)
        {
            return s.getWidth() == interfaceWidth && s.getPixelAt (406, 292).getBrightness() < 0.5f
                && s.getPixelAt (450, 141).getBrightness() > 0.5f;
        });
        savePng (overlaid, "standalone-install-overlay.png");
        ASSERT_LT (overlaid.getPixelAt (406, 292).getBrightness(), 0.5f) << "no overlay over the interface";

        // A window of that title other than the one left behind.
        const auto waitForWindow = [&] (const char* title, Window other)
        {
            FoundWindow found;

            waitFor ([&]
            {
                found = findWindow (display, title);
                return found.id != 0 && found.id != other;
            }, 30000);

            return found.id != other ? found : FoundWindow();
        };

        // Return on a box, sent again while it stays.
        const auto answer = [&] (const FoundWindow& box)
        {
            return waitFor ([&]
            {
                xdo ({ "mousemove", "--window", juce::String ((juce::int64) box.id), "20", "20" });
                xdo ({ "key", "Return" });
                return waitFor ([&] { return ! viewable (box.id); }, 2000);
            }, 20000);
        };

        // "Install Samples", clicked until its first box shows.
        FoundWindow box;

        for (int attempt = 0; attempt < 4 && box.id == 0; ++attempt)
        {
            xdo ({ "mousemove", "--window", id, "450", "141", "click", "1" });
            waitFor ([&] { return (box = findWindow (display, "Choose the Sample Archive")).id != 0; }, 10000);
        }

        ASSERT_NE (box.id, 0u) << "\"Install Samples\" opened nothing";
        savePng (stableShot (box.id, [] (const juce::Image&) { return true; }), "standalone-install-box.png");
        ASSERT_TRUE (answer (box));

        // The path typed into the chooser's file box and Return: a file's
        // path picks it, a folder's opens it; then its "Open" button.
        const auto choose = [&] (const FoundWindow& chooser, const juce::File& f)
        {
            const auto cid = juce::String ((juce::int64) chooser.id);

            for (int attempt = 0; attempt < 4; ++attempt)
            {
                xdo ({ "mousemove", "--window", cid, "300", juce::String (chooser.height - 63), "click", "1" });
                xdo ({ "key", "ctrl+a" });
                xdo ({ "type", "--delay", "20", f.getFullPathName() });
                xdo ({ "key", "Return" });
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
                xdo ({ "mousemove", "--window", cid, juce::String (chooser.width - 56), juce::String (chooser.height - 25), "click", "1" });

                if (waitFor ([&] { return ! viewable (chooser.id); }, 5000))
                    return true;

                savePng (test::captureWindow (display, chooser.id), "standalone-install-chooser-stayed.png");
            }

            return false;
        };

        const auto archiveChooser = waitForWindow ("Choose the Sample Archive", box.id);
        ASSERT_NE (archiveChooser.id, 0u) << "no archive chooser";
        savePng (stableShot (archiveChooser.id, [] (const juce::Image&) { return true; }), "standalone-install-chooser.png");
        ASSERT_TRUE (choose (archiveChooser, parts[0])) << "the archive chooser stayed";

        const auto folderBox = waitForWindow ("Choose the Sample location folder", 0);
        ASSERT_NE (folderBox.id, 0u) << "no box before the folder chooser";
        ASSERT_TRUE (answer (folderBox));
        const auto folderChooser = waitForWindow ("Choose the Sample location folder", folderBox.id);
        ASSERT_NE (folderChooser.id, 0u) << "no folder chooser";
        ASSERT_TRUE (choose (folderChooser, target)) << "the folder chooser stayed";

        // The installer, in a window of its own over the program's; OK (Return) starts it.
        const auto installer = waitForWindow ("Install Sample Archive", 0);
        ASSERT_NE (installer.id, 0u) << "no installer";
        savePng (stableShot (installer.id, [] (const juce::Image&) { return true; }), "standalone-install-dialog.png");

        EXPECT_TRUE (waitFor ([&]
        {
            xdo ({ "mousemove", "--window", juce::String ((juce::int64) installer.id), "20", "20" });
            xdo ({ "key", "Return" });
            return waitFor ([&] { return holds ? secondPart.wasHeld() : findWindow (display, "Samples imported").id != 0; }, 5000);
        }, 60000)) << "the extraction never reached the archive's second part";

        if (holds)
        {
            held = stableShot (installer.id, [] (const juce::Image&) { return true; });
            savePng (held, "standalone-install-held.png");
            secondPart.release();
        }

        const auto done = waitForWindow ("Samples imported", 0);
        EXPECT_NE (done.id, 0u) << "no \"Samples imported\"";
        imported = done.id != 0;

        if (done.id != 0)
            EXPECT_TRUE (answer (done));

        afterwards = stableShot (window.id, [] (const juce::Image& s)
        {
            return s.getWidth() == interfaceWidth && s.getPixelAt (406, 292).getBrightness() > 0.8f;
        });
        savePng (afterwards, "standalone-install-after.png");
        EXPECT_GT (afterwards.getPixelAt (406, 292).getBrightness(), 0.8f) << "the overlay stayed";

        played = pressMiddleC (display, window, capture);
        rate = capture.sampleRate.load();
    });

    expectCleanExit (shown);
    ASSERT_TRUE (imported);

    // Mid-extraction the total progress bar (its row above the percentage) is part filled.
    if (holds)
    {
        ASSERT_TRUE (held.isValid());
        int filled = 0;

        for (int x = 40; x < 336; ++x)
            filled += held.getPixelAt (x, 281).getBrightness() > 0.45f ? 1 : 0;

        EXPECT_GE (filled, 3) << "the total progress shows nothing";
        EXPECT_LE (filled, 293) << "the total progress is full";

        // The dialog as stored, but for the two paths (the temporary folder's name changes).
        const auto heldShown = test::compareWithStoredImage (
            held, juce::File (OV_FRONTEND_IMAGES).getChildFile ("standalone-install-held.png"),
            { { 38, 72, 264, 22 }, { 38, 123, 264, 22 } }, juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures"));
        EXPECT_TRUE (heldShown.matches) << heldShown.message;
    }

    // The folder is linked and holds the monoliths as built, nothing else; the archive stays.
    EXPECT_EQ (appData.getChildFile ("LinkWindows").loadFileAsString().trim(), target.getFullPathName());
    juce::StringArray expected, found;

    for (const auto& m : juce::File (OV_INSTRUMENT_SAMPLES).findChildFiles (juce::File::findFiles, false, "*.ch*"))
    {
        expected.add (m.getFileName());
        EXPECT_TRUE (sameBytes (m, target.getChildFile (m.getFileName()))) << m.getFileName() << " differs from the build's";
    }

    for (const auto& f : target.findChildFiles (juce::File::findFilesAndDirectories, true))
        found.add (f.getRelativePathFrom (target));

    expected.sort (false);
    found.sort (false);
    EXPECT_EQ (found, expected);

    for (const auto& part : parts)
        EXPECT_TRUE (part.existsAsFile()) << part.getFileName();

    // Heard: middle C at its pitch, over a third of a second past the attack.
    int onset = -1;

    for (int i = 0; i < (int) played.size() && onset < 0; ++i)
        if (std::abs (played[(size_t) i]) > 1.0e-3f)
            onset = i;

    ASSERT_GE (onset, 0) << "the click played nothing";
    EXPECT_EQ (rate, 48000.0);
    const int from = onset + (int) (rate / 20.0);
    ASSERT_LT (from + 16384, (int) played.size());
    const auto f = test::peakFrequency (played.data() + from, 16384, rate, 261.63, 30.0);
    EXPECT_NEAR (1200.0 * std::log2 (f / 261.63), 0.0, 5.0) << f << " Hz";
}

