// The Engine object's interface methods and the Settings object in the
// embedded piano, the front interface script calling them: key colours, the
// overlay, questions answered with real keys (xdotool), the browser, macros,
// the zoom and the disk mode; in the product's editor on an X
// display of its own, the overlay of a critical error and a red middle C on
// the interface's keyboard.

#include "interface/look/DeactiveOverlay.h"
#include "interface/look/MessageWindow.h"
#include "interface/controls/CustomKeyboard.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/api/ScriptingApiEngine.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "tests/BackgroundRenderer.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScreenshotComparison.h"
#include "tests/engine/scripting/ReportCatcher.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace orva
{
namespace
{

// Builds a whole processor from the embedded data and keeps audio rendering on a background thread
// while a test runs. A test first waits in ready(), then passes script text to run() and checks
// what changed in the processor, the overlay or the reports. Effects that arrive through the
// message loop are awaited with pumpUntil, because the test's own thread has to run that loop.
struct EngineInterface : public ::testing::Test
{
    EngineInterface()
    {
        processor.reset (createProcessorFromEmbeddedData());

        // Leaves front null, so that ready() returns false and the test ends at its first
        // assertion.
        if (processor == nullptr)
            return;

        front = processor->getFrontInterfaceScript();
        processor->prepareToPlay (44100.0, 512);
        renderer.start (*processor);
    }

    ~EngineInterface() override
    {
        // The renderer works on the processor by reference, so it has to stop before the processor
        // is deleted.
        renderer.stop();

        // The opener is static and outlives this fixture; without the reset a later test would
        // still call the recorder.
        Engine::setWebsiteOpener (nullptr);
        processor = nullptr;
    }

    using Engine = ScriptingApi::Engine;

    // The checks short-circuit: a null front or a failed compile returns false at once, and only
    // then is the loop pumped until the kill state handler is initialised.
    bool ready()
    {
        return front != nullptr && front->wasLastCompileOK()
            && test::pumpUntil ([&] { return processor->getKillStateHandler().isInitialised(); });
    }

    /** Runs code in the interface script's interpreter, under the script lock:
        statements (code ending with ";") as a script text, anything else as
        one expression. */
    juce::var run (const juce::String& code)
    {
        // Tests call run() from their own thread and from a std::thread, so the lock keeps the
        // interpreter to one thread at a time.
        const juce::ScopedLock sl (JavascriptThreadPool::of (*processor).getLock());

        // "Engine.getMacroName(1)" has no final semicolon and gives back its value; "answer = 0;"
        // is executed as statements and gives back an empty var.
        if (! code.trim().endsWithChar (';'))
            return front->getScriptEngine()->evaluate (code);

        const auto r = front->getScriptEngine()->execute (code);
        EXPECT_TRUE (r.wasOk()) << code << ": " << r.getErrorMessage();
        return {};
    }

    // Declared first, so it exists before the constructor body creates the processor and is
    // destroyed after the other members.
    test::ScopedAppDataFolder appData { "engine-interface" };
    test::ReportCatcher reports;
    std::unique_ptr<FrontendProcessor> processor;
    // Not owned: it points into processor and dangles once that is reset.
    JavascriptMidiProcessor* front = nullptr;
    test::BackgroundRenderer renderer;
};

// Counts notifications, so that a test can note the count, act, and wait for it to rise.
struct ChangeCounter : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster*) override { ++count; }
    int count = 0;
};

TEST_F (EngineInterface, KeyColoursAndTheOverlayState)
{
    ASSERT_TRUE (ready());
    auto& keys = processor->getKeyboardState();
    ChangeCounter changes;
    keys.addChangeListener (&changes);

    run ("Engine.setKeyColour(60, 0xFFFF0000); Engine.setKeyColour(0, 0xFF00FF00);");
    EXPECT_EQ (keys.getColourForSingleKey (60), juce::Colour (0xFFFF0000));
    EXPECT_EQ (keys.getColourForSingleKey (0), juce::Colour (0xFF00FF00));
    ASSERT_TRUE (test::pumpUntil ([&] { return changes.count > 0; }));

    // key 127 stores nothing but still repaints the keyboard
    const int before = changes.count;
    run ("Engine.setKeyColour(127, 0xFF0000FF);");
    EXPECT_EQ (keys.getColourForSingleKey (127), juce::Colour());
    ASSERT_TRUE (test::pumpUntil ([&] { return changes.count > before; }));
    // The counter is a local of this test, so it has to be off the listener list before it goes
    // out of scope.
    keys.removeChangeListener (&changes);

    run ("Engine.setLowestKeyToDisplay(48);");
    EXPECT_EQ (keys.getLowestKeyToDisplay(), 48);

    // from another thread the keyboard state changes on the message thread, which paints with it
    std::thread scripting ([this] { run ("Engine.setKeyColour(61, 0xFF0000FF); Engine.setLowestKeyToDisplay(36);"); });
    // join() blocks without running messages, so the script calls must return without waiting for
    // this thread. Their change is then still pending, which is why key 61 is not yet blue below
    // and turns blue after pumping.
    scripting.join();
    EXPECT_NE (keys.getColourForSingleKey (61), juce::Colour (0xFF0000FF));
    ASSERT_TRUE (test::pumpUntil ([&] { return keys.getColourForSingleKey (61) == juce::Colour (0xFF0000FF); }));
    EXPECT_EQ (keys.getLowestKeyToDisplay(), 36);

    // a non-critical error shows nothing; a message does, until a critical error stays
    const int startState = processor->getCurrentOverlayState();
    // If the overlay already showed an error here, the equality checks that follow would prove
    // nothing.
    ASSERT_NE (startState, (int) OverlayMessageBroadcaster::CustomErrorMessage);
    run ("Engine.showErrorMessage(\"minor\", false);");
    EXPECT_EQ (processor->getCurrentOverlayState(), startState);
    run ("Engine.showMessage(\"hello\");");
    EXPECT_EQ (processor->getCurrentOverlayState(), (int) OverlayMessageBroadcaster::CustomScriptMessage);
    EXPECT_EQ (processor->getCurrentOverlayMessage(), "hello");
    // The error comes first within one script, so the message meets a critical error already in
    // place and has to leave its text "broken" alone.
    run ("Engine.showErrorMessage(\"broken\", true); Engine.showMessage(\"later\");");
    EXPECT_EQ (processor->getCurrentOverlayState(), (int) OverlayMessageBroadcaster::CustomErrorMessage);
    EXPECT_EQ (processor->getCurrentOverlayMessage(), "broken");
    test::pump (50);
}

TEST_F (EngineInterface, MacroNamesAndTheFrontendSwitch)
{
    ASSERT_TRUE (ready());
    auto& macros = processor->getMacroManager();

    // Script indices start at 1, while getMacroControlData below counts from 0.
    EXPECT_EQ (run ("Engine.getMacroName(1)").toString(), "Macro 1");
    reports.clear();

    // Valid indices run from 1 to 8, so 0 and 9 are the nearest values outside; each bad index
    // gives "Undefined" and one report.
    for (auto* index : { "0", "9", "-1" })
        EXPECT_EQ (run ("Engine.getMacroName(" + juce::String (index) + ")").toString(), "Undefined") << index;

    EXPECT_EQ (reports.get(), juce::StringArray ({ "Illegal Macro Index", "Illegal Macro Index", "Illegal Macro Index" }));

    // Joins all eight slots with bars so that empty names show too: three names give two bars
    // between them and five more for the empty slots.
    const auto names = [&]
    {
        juce::StringArray n;

        for (int i = 0; i < 8; ++i)
            n.add (macros.getMacroChain()->getMacroControlData (i)->getMacroName());

        return n.joinIntoString ("|");
    };

    run ("Engine.setFrontendMacros([\"Tone\", \"Room\", \"Lid\"]);");
    EXPECT_EQ (names(), "Tone|Room|Lid|||||");
    EXPECT_TRUE (macros.isMacroEnabledOnFrontend());

    // Nine names for eight slots: the ninth, "i", is dropped.
    run ("Engine.setFrontendMacros([\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\", \"i\"]);");
    EXPECT_EQ (names(), "a|b|c|d|e|f|g|h");

    reports.clear();
    // A value that is not an array switches the macros off and is reported, but the names already
    // set stay.
    run ("Engine.setFrontendMacros(5);");
    EXPECT_FALSE (macros.isMacroEnabledOnFrontend());
    EXPECT_EQ (names(), "a|b|c|d|e|f|g|h");
    EXPECT_EQ (reports.get(), juce::StringArray ("Expected an Array of Strings"));

    // The call with one name gives the empty array something to undo: afterwards all eight names
    // are blank and the switch is off.
    run ("Engine.setFrontendMacros([\"x\"]); Engine.setFrontendMacros([]);");
    EXPECT_EQ (names(), "|||||||");
    EXPECT_FALSE (macros.isMacroEnabledOnFrontend());
}

TEST_F (EngineInterface, ZoomAndDiskModeThroughSettingsAndTheOldNames)
{
    ASSERT_TRUE (ready());

    struct Case
    {
        const char* call;
        double stored;
    };

    // Levels are limited to 0.25 to 2.0, so 3 is stored as 2.0 and 0.1 as 0.25, while 1.1 and 1.5
    // pass unchanged.
    const Case cases[] = {
        { "Settings.setZoomLevel(3)", 2.0 },
        { "Settings.setZoomLevel(0.1)", 0.25 },
        { "Settings.setZoomLevel(1.1)", 1.1 },
        { "Engine.setZoomLevel(1.5)", 1.5 },
    };

    for (const auto& c : cases)
    {
        run (juce::String (c.call) + ";");
        EXPECT_DOUBLE_EQ (processor->getGlobalScaleFactor(), c.stored) << c.call;
        // The processor holds the level as a double, but the script gets it rounded to float
        // precision, hence the cast through float.
        EXPECT_EQ ((double) run ("Settings.getZoomLevel()"), (double) (float) c.stored) << c.call;
    }

    // The loop ended on 1.5, so 1.1 is set again. It has no exact float form, and both getters
    // must return the rounded 1.100000023841858.
    run ("Settings.setZoomLevel(1.1);");
    EXPECT_EQ ((double) run ("Settings.getZoomLevel()"), 1.100000023841858);
    EXPECT_EQ ((double) run ("Engine.getZoomLevel()"), 1.100000023841858);

    // the settings file holds it
    EXPECT_TRUE (GlobalSettingManager::getGlobalSettingsFile().loadFileAsString().contains ("SCALE_FACTOR=\"1.1"));

    // Drops what the zoom calls reported, so that the lists below hold the disk mode's reports
    // alone.
    reports.clear();
    run ("Settings.setDiskMode(1);");
    EXPECT_EQ (processor->getDiskModeSetting(), 1);
    EXPECT_TRUE (processor->getSampleManager().isUsingHddMode());
    EXPECT_TRUE (reports.get().isEmpty());

    run ("Engine.setDiskMode(0);");
    EXPECT_EQ (processor->getDiskModeSetting(), 0);
    EXPECT_FALSE (processor->getSampleManager().isUsingHddMode());
    // The old name still changes the mode but adds one deprecation report; the call through
    // Settings added none.
    EXPECT_EQ (reports.get(), juce::StringArray ("Engine.setDiskMode() is deprecated. Use Settings.setDiskMode() instead."));
    test::pump (50);
}

/** The addresses the browser was asked to open, and when. */
struct OpenedAddresses
{
    static void record (const juce::String& url)
    {
        // The lock covers the list and the counter, since the opener could be called from a thread
        // other than the one reading them.
        const std::lock_guard<std::mutex> l (lock());
        list().add (url);

        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offMessageThread();
    }

    static juce::StringArray get()
    {
        // Returns a copy made under the lock, so the caller can compare it without holding the
        // lock.
        const std::lock_guard<std::mutex> l (lock());
        return list();
    }

    static std::mutex& lock() { static std::mutex m; return m; }
    static juce::StringArray& list() { static juce::StringArray l; return l; }
    static int& offMessageThread() { static int n = 0; return n; }
};

TEST_F (EngineInterface, WebsitesOpenLaterAndOnlyOverHttpOrHttps)
{
    ASSERT_TRUE (ready());
    // Installed before the first script call, so that accepted addresses are recorded instead of
    // opened.
    Engine::setWebsiteOpener (&OpenedAddresses::record);
    OpenedAddresses::list().clear();

    struct Case
    {
        const char* url;
        bool opens;
    };

    // Seven are refused: the empty text, three other schemes, a scheme without a host, a space and
    // a line break. The upper-case scheme and the address with shell characters are accepted.
    const Case cases[] = {
        { "", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://example.com/x", false },
        { "https://", false },
        { "https://example.com/a b", false },
        { "http://example.com/\n", false },
        { "HTTPS://example.com/manual", true },
        { "http://example.com/$(id)&a=\"b\"", true },   // one argument: no shell reads it
    };

    reports.clear();
    OpenedAddresses::offMessageThread() = 0;

    // JSON::toString quotes and escapes each address, so the line break and the quotation marks
    // survive inside the script's string literal.
    for (const auto& c : cases)
        run ("Engine.openWebsite(" + juce::JSON::toString (juce::String (c.url)) + ");");

    // The framework's timer may fire early after its thread stalled, so the
    // delay is not timed: the opening comes later, from the message loop.
    EXPECT_TRUE (OpenedAddresses::get().isEmpty()) << "nothing opens on the calling thread";
    ASSERT_TRUE (test::pumpUntil ([] { return OpenedAddresses::get().size() == 2; })) << reports.get().joinIntoString ("; ");
    EXPECT_EQ (OpenedAddresses::offMessageThread(), 0) << "opened by a timer on the message thread";
    // Two addresses have arrived; the extra wait gives a wrongly accepted third one time to appear
    // before the lists are compared.
    test::pump (400);

    juce::StringArray expected;

    for (const auto& c : cases)
        if (c.opens)
            expected.add (c.url);

    EXPECT_EQ (OpenedAddresses::get(), expected);
    EXPECT_EQ (reports.get().size(), 7) << reports.get().joinIntoString ("; ");
    EXPECT_EQ (reports.get()[0], "not a valid URL");
}

//==============================================================================
// On the X display

/** Keys typed into a window with the focus given to it first. */
bool typeInto (juce::Component& window, const juce::StringArray& keys)
{
    bool ok = test::focusWindow (window);
    test::pump (50);

    // After a failed focus or key, ok stays false and the remaining keys are not sent.
    for (const auto& k : keys)
        ok = ok && test::xdotool ({ "key", k });

    return ok;
}

/** Once a box is modal and on the screen, types the keys into it; sends them
    again every two seconds while it stays open (a loaded X server now and
    then loses one) and closes it after ten, so that a lost key fails the
    test instead of leaving its modal loop running. */
struct WhenBoxShows : public juce::Timer
{
    // Polling starts on construction, so the object has to exist before the box is asked for. The
    // timer goes on firing inside the box's own modal loop.
    explicit WhenBoxShows (juce::StringArray k) : keys (std::move (k)) { startTimer (20); }

    void timerCallback() override
    {
        // typeInto pumps messages, so this timer can fire again while keys are being typed; the
        // flag turns such nested calls away.
        if (busy)
            return;

        const juce::ScopedValueSetter<bool> inside (busy, true);
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        const auto now = juce::Time::getMillisecondCounter();

        if (shown)
        {
            // The safe pointer becomes null when the box is deleted, so a closed box or a
            // different one ends the watching.
            if (box == nullptr || box != shownBox)
                stopTimer();
            else if (now - shownAt > 10000)
            {
                stopTimer();
                forcedClosed = true;
                box->exitModalState (-1);
            }
            else if (now - lastKeysAt > 2000)
            {
                typeInto (*box, keys);
                // Read afresh because typing takes time; the two seconds count from the end of the
                // last attempt.
                lastKeysAt = juce::Time::getMillisecondCounter();
            }

            return;
        }

        // Keys can go only to a box that has a window on the screen; until then the next tick
        // tries again.
        if (box == nullptr || ! box->isShowing() || box->getPeer() == nullptr)
            return;

        // State and title are stored before typing, since the keys may close the box while
        // typeInto pumps.
        shown = true;
        shownBox = box;
        shownAt = now;
        title = box->getName();
        typeInto (*box, keys);
        lastKeysAt = juce::Time::getMillisecondCounter();
    }

    juce::StringArray keys;
    bool shown = false, forcedClosed = false, busy = false;
    juce::String title;
    juce::Component::SafePointer<juce::AlertWindow> shownBox;
    juce::uint32 shownAt = 0, lastKeysAt = 0;
};

TEST_F (EngineInterface, AQuestionIsAnsweredWithReturnOrEscape)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    ASSERT_TRUE (ready());
    test::makeWindowManagerAtoms();
    installMessageBoxes();
    // Declared once in the interface script, so the callback and the later run() calls share the
    // same variable.
    run ("reg answer = 0;");

    struct Case
    {
        const char* key;
        int answer; // 1 for true, 2 for false
    };

    for (const auto& c : { Case { "Return", 1 }, Case { "Escape", 2 } })
    {
        // Without the reset, the 1 left by Return would end the second round's wait before Escape
        // was answered.
        run ("answer = 0;");
        WhenBoxShows whenShown ({ c.key });
        run ("Engine.showYesNoWindow(\"Question\", \"Go on?\", function(ok) { answer = ok ? 1 : 2; });");
        EXPECT_FALSE (whenShown.shown) << "the box opens later, on the message thread";

        // Nothing is modal before the box opens either, so shown must be true as well. The 30
        // seconds exceed the watcher's ten, so a stuck box is closed first.
        ASSERT_TRUE (test::pumpUntil ([&] { return whenShown.shown && juce::Component::getCurrentlyModalComponent() == nullptr; }, 30000)) << c.key;
        EXPECT_FALSE (whenShown.forcedClosed) << c.key;
        EXPECT_EQ (whenShown.title, "Question");

        // the answer reaches the function on the scripting thread
        ASSERT_TRUE (test::pumpUntil ([&] { return (int) run ("answer") != 0; })) << c.key;
        EXPECT_EQ ((int) run ("answer"), c.answer) << c.key;
    }

    setMessageBoxes ({});
}

// Searches depth first, the component itself before its children, and returns the first keyboard
// found or null.
CustomKeyboard* findKeyboard (juce::Component& c)
{
    if (auto* k = dynamic_cast<CustomKeyboard*> (&c))
        return k;

    for (auto* child : c.getChildren())
        if (auto* k = findKeyboard (*child))
            return k;

    return nullptr;
}

TEST_F (EngineInterface, InTheEditorAnErrorOverlayStaysAndMiddleCTurnsRed)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << test::noDisplay;

    ASSERT_TRUE (ready());

    FrontendProcessorEditor editor (*processor, [] { return FrontendProcessorEditor::DisplayInfo(); });
    editor.setGlobalScaleFactor (1.0f);
    // Declared after the editor, so it is destroyed before the editor it shows.
    test::OnDesktop shown (editor, { 0, 0 });
    auto& overlay = *editor.getDeactiveOverlay();

    // the notices of the samples this data folder lacks go first
    test::pumpUntil ([&]
    {
        for (int state = overlay.getCurrentState(); state >= 0; state = overlay.getCurrentState())
            overlay.setState (state, false);

        // Another notice may arrive after the loop has cleared the states, so the check repeats
        // until none is set and the overlay is hidden after a further 100 ms.
        test::pump (100);
        return overlay.getCurrentState() < 0 && ! overlay.isVisible();
    }, 20000);

    // middle C on the interface's keyboard tile: not red, then red
    auto* keyboard = findKeyboard (editor);
    ASSERT_NE (keyboard, nullptr);
    const auto key = editor.getLocalArea (keyboard, keyboard->getRectangleForKey (60).toNearestInt());
    ASSERT_FALSE (key.isEmpty());
    // Nine tenths down the key, below the reach of the black keys: a key 100 pixels high is probed
    // 90 pixels from its top.
    const juce::Point<int> probe (key.getCentreX(), key.getY() + key.getHeight() * 9 / 10);

    // Thresholds instead of an exact match, so that shading on the painted key doesn't matter.
    const auto isRed = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 80 && c.getBlue() < 80; };
    auto shot = test::captureComponent (editor);
    ASSERT_TRUE (shot.isValid());
    EXPECT_FALSE (isRed (shot.getPixelAt (probe.x, probe.y)));

    run ("Engine.setKeyColour(60, 0xFFFF0000);");
    // The repaint comes later, so each poll takes a new picture; the last one stays in shot for
    // the neighbour checks.
    EXPECT_TRUE (test::pumpUntil ([&]
    {
        shot = test::captureComponent (editor);
        return isRed (shot.getPixelAt (probe.x, probe.y));
    }, 10000)) << shot.getPixelAt (probe.x, probe.y).toDisplayString (true).toStdString();

    // the neighbours keep their colour
    for (int note : { 59, 62 })
    {
        // Notes 59 and 62 are the white keys on either side, probed at the same relative height.
        const auto other = editor.getLocalArea (keyboard, keyboard->getRectangleForKey (note).toNearestInt());
        EXPECT_FALSE (isRed (shot.getPixelAt (other.getCentreX(), other.getY() + other.getHeight() * 9 / 10))) << note;
    }

    if (const auto* dir = std::getenv ("OV_KEEP_SHOTS"))
    {
        juce::FileOutputStream out (juce::File (dir).getChildFile ("red-middle-c.png"));
        juce::PNGImageFormat().writeImageToStream (shot, out);
    }

    // a critical error covers the interface, and a later message doesn't replace it
    run ("Engine.showErrorMessage(\"x\", true);");
    ASSERT_TRUE (test::pumpUntil ([&] { return overlay.isStateSet (OverlayMessageBroadcaster::CustomErrorMessage); }));
    run ("Engine.showMessage(\"later\");");
    // Gives the later message time to reach the overlay, so that the checks below would notice if
    // it replaced the error.
    test::pump (300);

    EXPECT_EQ (overlay.getCurrentState(), (int) OverlayMessageBroadcaster::CustomErrorMessage);
    EXPECT_EQ (overlay.getCurrentText(), "x");
    EXPECT_FALSE (overlay.isStateSet (OverlayMessageBroadcaster::CustomScriptMessage));
    ASSERT_TRUE (test::pumpUntil ([&] { return overlay.isVisible() && overlay.getBounds() == editor.getLocalBounds(); }));

    shot = test::captureComponent (editor);

    if (const auto* dir = std::getenv ("OV_KEEP_SHOTS"))
    {
        juce::FileOutputStream out (juce::File (dir).getChildFile ("error-overlay.png"));
        juce::PNGImageFormat().writeImageToStream (shot, out);
    }

    // the overlay darkens the keyboard where the key was red
    EXPECT_FALSE (isRed (shot.getPixelAt (probe.x, probe.y)));
}

} // namespace
} // namespace orva
