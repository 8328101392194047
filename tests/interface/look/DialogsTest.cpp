// The frontend's boxes and dialogs on an X display of their own: message
// boxes opened from workers and closed with real keys (xdotool), the name
// prompt, background-task dialogs inside the frontend editor, boxes that
// outlive the editor or the layout that opened them, and the tooltip bar.

#include "interface/look/MessageWindow.h"
#include "interface/dialogs/MessageWithIcon.h"
#include "interface/dialogs/ModalBaseWindow.h"
#include "interface/dialogs/TooltipBar.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/ChooseMenuItem.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orva
{
namespace
{

/** Keys typed into a window with the focus given to it first. */
bool typeInto (juce::Component& window, const juce::StringArray& keys, const juce::String& text = {})
{
    bool ok = test::focusWindow (window);
    test::pump (50);

    if (text.isNotEmpty())
        ok = ok && test::xdotool ({ "type", "--delay", "20", text });

    for (const auto& k : keys)
        ok = ok && test::xdotool ({ "key", k });

    return ok;
}

/** Once a box is modal and on the screen, runs an action on it (from the
    test's message loop). A loaded X server now and then loses a key: while the
    box stays open, the closing keys are sent again every two seconds; a box
    still open after ten is closed, so a lost key fails the test instead of
    leaving the box open. */
struct WhenBoxShows : public juce::Timer
{
    WhenBoxShows (std::function<void (juce::AlertWindow&)> a, juce::StringArray keys)
        : action (std::move (a)), closingKeys (std::move (keys))
    {
        startTimer (20);
    }

    void timerCallback() override
    {
        // The action pumps messages, so this timer may be called again inside it.
        if (busy)
            return;

        const juce::ScopedValueSetter<bool> inside (busy, true);
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        const auto now = juce::Time::getMillisecondCounter();

        if (shown)
        {
            if (box == nullptr || box != shownBox)
            {
                stopTimer();
            }
            else if (now - shownAt > 10000)
            {
                stopTimer();
                forcedClosed = true;
                box->exitModalState (0);
            }
            else if (now - lastKeysAt > 2000)
            {
                ++keysSentAgain;
                typeInto (*box, closingKeys);
                lastKeysAt = juce::Time::getMillisecondCounter();
            }

            return;
        }

        if (box == nullptr || ! box->isShowing() || box->getPeer() == nullptr)
            return;

        shown = true;
        shownBox = box;
        shownAt = now;
        action (*box);
        lastKeysAt = juce::Time::getMillisecondCounter();
    }

    std::function<void (juce::AlertWindow&)> action;
    juce::StringArray closingKeys;
    bool shown = false, forcedClosed = false, busy = false;
    int keysSentAgain = 0;
    juce::Component::SafePointer<juce::AlertWindow> shownBox;
    juce::uint32 shownAt = 0, lastKeysAt = 0;
};

MessageWithIcon* findMessage (juce::AlertWindow& box)
{
    for (auto* c : box.getChildren())
        if (auto* m = dynamic_cast<MessageWithIcon*> (c))
            return m;

    return nullptr;
}

//==============================================================================
TEST (MessageWithIcon, SizesIconsAndStyles)
{
    AlertWindowLookAndFeel laf;

    const struct
    {
        int type;
        bool hasIcon;
    } types[] = { { 0, true }, { 1, true }, { 2, true }, { 3, true }, { 4, false }, { -1, false } };

    for (const auto& t : types)
    {
        MessageWithIcon m (t.type, &laf, {});
        EXPECT_EQ (m.icon.isValid(), t.hasIcon) << t.type;

        if (t.hasIcon)
        {
            EXPECT_EQ (m.icon.getBounds(), juce::Rectangle<int> (0, 0, 74, 82)) << t.type;
            EXPECT_EQ (m.getWidth(), 74 + 30) << t.type;
            EXPECT_EQ (m.getHeight(), 82) << t.type;
        }
        else
        {
            // The text starts at x = 0.
            EXPECT_EQ (m.getWidth(), 30) << t.type;
        }
    }

    // The icons are told apart.
    MessageWithIcon info (0, &laf, {}), error (3, &laf, {});
    bool differ = false;

    for (int y = 0; y < 82 && ! differ; ++y)
        for (int x = 0; x < 74 && ! differ; ++x)
            differ = info.icon.getPixelAt (x, y) != error.icon.getPixelAt (x, y);

    EXPECT_TRUE (differ);

    // A long line wraps at 600 pixels; the box grows in height only.
    const auto line = juce::String::repeatedString ("word ", 400);
    MessageWithIcon longLine (1, &laf, line);
    EXPECT_EQ (longLine.getWidth(), 74 + 600);
    EXPECT_GT (longLine.getHeight(), 3 * 82);

    const auto image = longLine.createComponentSnapshot (longLine.getLocalBounds(), true, 1.0f);
    int litRight = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 74 + 600 - 2; x < image.getWidth(); ++x)
            litRight += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    EXPECT_EQ (litRight, 0) << "no text beyond the width";

    // A look-and-feel with the methods replaces the style and the icons.
    struct Styled : public AlertWindowLookAndFeel, public MessageWithIcon::LookAndFeelMethods
    {
        MarkdownStyleData getMessageStyle() override
        {
            MarkdownStyleData s;
            s.fontSize = 40.0f;
            return s;
        }

        juce::Image createIconImage (int) override { return juce::Image (juce::Image::ARGB, 10, 10, true); }
    } styled;

    MessageWithIcon restyled (0, &styled, "Some text");
    MessageWithIcon plain (0, &laf, "Some text");
    EXPECT_EQ (restyled.icon.getWidth(), 10);
    EXPECT_GT (restyled.getWidth() - 10, plain.getWidth() - 74) << "the text measured at 40 pixels";
}

// Markdown joins the lines of a paragraph: a box's plain lines become
// paragraphs, while what markdown itself ends a paragraph at stays as it is.
TEST (MessageWithIcon, EachPlainLineIsAParagraphOfItsOwn)
{
    const struct
    {
        const char* text;
        const char* shown;
    } cases[] = {
        { "The autosave interval must be between 1 and 30 minutes\nPress OK to load the default value.",
          "The autosave interval must be between 1 and 30 minutes\n\nPress OK to load the default value." },
        { "one\r\ntwo", "one\n\ntwo" },
        { "kept\n\napart", "kept\n\napart" },
        { "A list:\n- one\n- two\nafter", "A list:\n- one\n- two\n\nafter" },
        { "### Head\ntext", "### Head\n\ntext" },
        { "| a | b |\n| c | d |", "| a | b |\n| c | d |" },
        { "code:\n```\nx = 1\ny = 2\n```\nend", "code:\n\n```\nx = 1\ny = 2\n```\n\nend" },
        { "line\n", "line\n" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MessageWithIcon::toParagraphs (c.text), juce::String (c.shown)) << c.text;

    // As the box draws it: the two lines of "Wrong input" stand one above the other.
    AlertWindowLookAndFeel laf;
    const juce::String twoLines ("The autosave interval must be between 1 and 30 minutes\nPress OK to load the default value.");
    MessageWithIcon one (2, &laf, "The autosave interval must be between 1 and 30 minutes"), two (2, &laf, twoLines);
    EXPECT_GT (two.renderer.getHeightForWidth (two.textWidth), 1.8f * one.renderer.getHeightForWidth (one.textWidth));
}

//==============================================================================
struct MessageBoxes : public ::testing::Test
{
    MessageBoxes() { test::makeWindowManagerAtoms(); installMessageBoxes(); }
    ~MessageBoxes() override { setMessageBoxes ({}); }

    void SetUp() override
    {
        if (! test::hasDisplay())
            GTEST_SKIP() << test::noDisplay;
    }
};

TEST_F (MessageBoxes, AWorkersBoxOpensLaterOnTheMessageThreadAndReturnCloses)
{
    std::atomic<bool> returned { false };
    juce::String shownTitle;
    int shownWidth = 0;
    bool closedByKey = false;

    WhenBoxShows whenShown ([&] (juce::AlertWindow& box)
    {
        shownTitle = box.getName();

        if (auto* m = findMessage (box))
            shownWidth = m->getWidth();

        closedByKey = typeInto (box, { "Return" });
    }, { "Return" });

    struct Worker : public juce::Thread
    {
        explicit Worker (std::atomic<bool>& r) : juce::Thread ("box worker"), returned (r) {}
        void run() override
        {
            showMessageWindow ("From a worker", "", 3);
            returned = true;
        }
        std::atomic<bool>& returned;
    } worker (returned);

    worker.startThread();
    ASSERT_TRUE (worker.waitForThreadToExit (5000));
    EXPECT_TRUE (returned.load()) << "the call returns at once";
    EXPECT_FALSE (whenShown.shown) << "nothing is shown before the message thread runs";

    // The box opens inside this pump and the key closes it.
    ASSERT_TRUE (test::pumpUntil ([&] { return whenShown.shown && juce::Component::getCurrentlyModalComponent() == nullptr; }, 20000));
    EXPECT_TRUE (closedByKey);
    EXPECT_FALSE (whenShown.forcedClosed);
    EXPECT_EQ (shownTitle, "From a worker");
    EXPECT_EQ (shownWidth, 74 + 30);
}

TEST_F (MessageBoxes, AWorkersQuestionWaitsForItsAnswerOrItsExit)
{
    struct Asker : public juce::Thread
    {
        Asker() : juce::Thread ("asker") {}
        void run() override { answer = waitForYesNoAnswer ("Question", "Go on?", 2) ? 1 : 0; }
        std::atomic<int> answer { -1 };
    };

    // Answered on the message thread: the worker gets it.
    bool askedOnMessageThread = false;
    setYesNoWindowPresenter ([&] (const juce::String&, const juce::String&, int) { askedOnMessageThread = test::isMessageThread(); return true; });

    {
        Asker asker;
        asker.startThread();
        ASSERT_TRUE (test::pumpUntil ([&] { return asker.answer.load() >= 0; }, 10000));
        EXPECT_EQ (asker.answer.load(), 1);
        EXPECT_TRUE (askedOnMessageThread);
        asker.waitForThreadToExit (-1);
    }

    // Not answered (the message thread doesn't get to it): asked to exit, the worker stops waiting.
    {
        Asker asker;
        asker.startThread();
        juce::Thread::sleep (200);
        EXPECT_EQ (asker.answer.load(), -1) << "still waiting";
        asker.signalThreadShouldExit();
        ASSERT_TRUE (asker.waitForThreadToExit (5000));
        EXPECT_EQ (asker.answer.load(), 0);
    }

    // The question still waiting is answered later, into nothing.
    askedOnMessageThread = false;
    test::pump (100);
    EXPECT_TRUE (askedOnMessageThread);

    // A thread that is no juce::Thread stops waiting at the limit.
    int numAsked = 0;
    setYesNoWindowPresenter ([&] (const juce::String&, const juce::String&, int) { ++numAsked; return true; });
    setQuestionWaitLimit (300);
    std::atomic<int> plainAnswer { -1 };
    std::thread plain ([&] { plainAnswer = waitForYesNoAnswer ("Question", "Go on?", 2) ? 1 : 0; });
    plain.join();
    setQuestionWaitLimit (defaultQuestionWaitLimitMs);
    EXPECT_EQ (plainAnswer.load(), 0);
    test::pump (100);
    EXPECT_EQ (numAsked, 1) << "answered later, into nothing";

    // A caller holding the message manager's lock is refused: the box could never open.
    struct LockedAsker : public juce::Thread
    {
        LockedAsker() : juce::Thread ("locked asker") {}
        void run() override
        {
            const juce::MessageManagerLock lock (this);
            locked = lock.lockWasGained();
            answer = waitForYesNoAnswer ("Question", "Go on?", 2) ? 1 : 0;
        }
        std::atomic<bool> locked { false };
        std::atomic<int> answer { -1 };
    } lockedAsker;

    lockedAsker.startThread();
    ASSERT_TRUE (test::pumpUntil ([&] { return lockedAsker.answer.load() >= 0; }, 10000));
    ASSERT_TRUE (lockedAsker.waitForThreadToExit (5000));
    test::pump (100);
    EXPECT_TRUE (lockedAsker.locked.load());
    EXPECT_EQ (lockedAsker.answer.load(), 0);
    EXPECT_EQ (numAsked, 1) << "never asked";
    setYesNoWindowPresenter ({});
}

TEST_F (MessageBoxes, TheNamePromptStartsWithTheTypeNameSelected)
{
    const struct
    {
        juce::String typed;
        juce::StringArray keys;
        juce::String expected;
    } cases[] = {
        { "myKnob", { "Return" }, "myKnob" },   // typing replaces the selection
        { {}, { "Return" }, "Knob" },
        { "other", { "Escape" }, {} },
    };

    for (const auto& c : cases)
    {
        juce::String title, message, editorText;
        juce::Range<int> selection;

        WhenBoxShows whenShown ([&] (juce::AlertWindow& box)
        {
            title = box.getName();

            if (auto* editor = box.getTextEditor ("Name"))
            {
                editorText = editor->getText();
                selection = editor->getHighlightedRegion();
            }

            if (auto* m = findMessage (box))
                message = m->renderer.getMarkdownCode();

            typeInto (box, c.keys, c.typed);
        }, c.keys);

        juce::String named;
        bool answered = false;
        getCustomName ("Knob", {}, [&] (const juce::String& n) { named = n; answered = true; });
        EXPECT_FALSE (answered) << "the prompt opens later and answers into the callback";
        ASSERT_TRUE (test::pumpUntil ([&] { return answered; }, 30000)) << c.typed;
        EXPECT_EQ (named, c.expected) << c.typed;
        EXPECT_TRUE (whenShown.shown);
        EXPECT_FALSE (whenShown.forcedClosed) << c.typed;
        EXPECT_EQ (title, "Enter name for Knob");
        EXPECT_EQ (editorText, "Knob");
        EXPECT_EQ (selection, juce::Range<int> (0, 4));
        EXPECT_EQ (message, "Enter the unique Name for the Knob.\n\nCamelCase is recommended.") << "each line its own paragraph";
    }
}

//==============================================================================
/** A task that runs until it is asked to stop or its time is up, checking every 10 ms. */
struct TaskDialog : public DialogWindowWithBackgroundThread
{
    TaskDialog (int ms, std::atomic<int>& runs, std::atomic<bool>& endedEarly, int& finished)
        : DialogWindowWithBackgroundThread ("Long Task"), durationMs (ms), numRuns (runs), early (endedEarly), numFinished (finished)
    {
        addBasicComponents (true);
    }

    void runTask() override
    {
        ++numRuns;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) durationMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            if (threadShouldExit())
            {
                early = true;
                return;
            }

            progress = 0.5;
            juce::Thread::sleep (10);
        }

        showStatusMessage ("done");
    }

    void taskFinished() override { ++numFinished; }
    bool canStartTask() override { return allowed; }

    juce::TextButton* button (const juce::String& name)
    {
        for (auto* c : getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (c))
                if (b->getButtonText() == name)
                    return b;

        return nullptr;
    }

    const int durationMs;
    std::atomic<int>& numRuns;
    std::atomic<bool>& early;
    int& numFinished;
    bool allowed = true;
};

struct DialogsInTheEditor : public ::testing::Test
{
    void SetUp() override
    {
        if (! test::hasDisplay())
            GTEST_SKIP() << test::noDisplay;

        test::makeWindowManagerAtoms();
        processor = std::make_unique<FrontendProcessor>();
        editor = std::make_unique<FrontendProcessorEditor> (*processor, [] { return FrontendProcessorEditor::DisplayInfo(); },
                                                            juce::Point<int> (600, 400));
        // The dialogs are seen over the editor's own black: the root tile's
        // empty panel has a random faint colour.
        editor->getRootTile()->setVisible (false);
        shown = std::make_unique<test::OnDesktop> (*editor, juce::Point<int> (0, 0));
    }

    ~DialogsInTheEditor() override
    {
        shown = nullptr;
        editor = nullptr;
        processor = nullptr;
    }

    TaskDialog* show (int ms)
    {
        auto* d = new TaskDialog (ms, runs, endedEarly, finished);
        d->showOnDesktop (editor.get());
        weak = d;
        return d;
    }

    test::ScopedAppDataFolder appData { "dialogs" };
    std::unique_ptr<FrontendProcessor> processor;
    std::unique_ptr<FrontendProcessorEditor> editor;
    std::unique_ptr<test::OnDesktop> shown;
    std::atomic<int> runs { 0 };
    std::atomic<bool> endedEarly { false };
    int finished = 0;
    juce::WeakReference<DialogWindowWithBackgroundThread> weak;
};

TEST_F (DialogsInTheEditor, CentredWithAShadowAndFinishedTasksClose)
{
    // A white shadow, to be seen on the editor's black.
    editor->shadow = juce::DropShadow (juce::Colours::white, 20, {});
    auto* d = show (100);
    ASSERT_EQ (editor->getModalComponent(), d);
    EXPECT_TRUE (d->isQuasiModal);
    EXPECT_EQ (d->getParentComponent(), editor.get());
    EXPECT_EQ (d->getBounds().getCentre(), editor->getLocalBounds().getCentre());

    // The editor with the dialog against the stored image; the texts are left out.
    const auto b = d->getBounds();
    // The editor's own line (it names a temporary folder) runs across its middle.
    std::vector<juce::Rectangle<int>> textAreas { b.withHeight (37), { 0, 185, 600, 30 } };

    for (auto* c : d->getChildren())
        if (dynamic_cast<juce::ProgressBar*> (c) == nullptr)
            textAreas.push_back (c->getBounds().translated (b.getX(), b.getY()).expanded (2));

    for (auto* c : d->getChildren())
        if (dynamic_cast<juce::TextEditor*> (c) != nullptr)
            textAreas.push_back ({ b.getX(), b.getY(), b.getWidth(), c->getBottom() + 2 });

    // The shadow lights the editor around the dialog, fading with the distance.
    juce::String shadowLevels;

    const auto shadowFades = [&b, &shadowLevels] (const juce::Image& image)
    {
        const auto at = [&image] (int x, int y) { return image.getPixelAt (x, y).getBrightness(); };
        // Left of the dialog's top, above the editor's line of text.
        const int row = b.getY() + 12;
        const float corner = at (5, 5), near = at (b.getX() - 2, row), far = at (b.getX() - 12, row),
                    below = at (b.getCentreX(), b.getBottom() + 2);
        shadowLevels = "corner " + juce::String (corner, 4) + ", near " + juce::String (near, 4) + ", far " + juce::String (far, 4)
                     + ", below " + juce::String (below, 4);
        // Measured against the editor's corner, far from the dialog.
        return near > far + 0.02f && far > corner + 0.02f && below > corner + 0.05f;
    };

    // A screenshot taken while a paint is on its way to a loaded X server may
    // show part of the old picture, and the shadow's windows follow the dialog
    // by messages: a few are taken, with messages delivered between them,
    // until one is complete.
    juce::Image screenshot;
    test::ScreenshotResult result;
    bool fades = false;

    for (int attempt = 0; attempt < 24 && ! (result.matches && fades); ++attempt)
    {
        if (attempt > 0)
            test::pump (250);

        screenshot = test::captureComponent (*editor);
        ASSERT_TRUE (screenshot.isValid());
        result = test::compareWithStoredImage (screenshot, juce::File (OV_DIALOG_IMAGES).getChildFile ("dialog_in_editor.png"), textAreas,
                                               juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures"));
        fades = shadowFades (screenshot);
    }

    EXPECT_TRUE (result.matches) << result.message;
    EXPECT_TRUE (fades) << shadowLevels;

    d->button ("OK")->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return weak == nullptr; }, 10000));
    EXPECT_EQ (finished, 1);
    EXPECT_EQ (editor->getModalComponent(), nullptr);
}

TEST_F (DialogsInTheEditor, OkTwiceStartsOneWorkerAndCancelClosesAtOnce)
{
    auto* d = show (30000);
    d->button ("OK")->triggerClick();
    d->button ("OK")->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return runs.load() == 1; }, 5000));
    const auto* worker = d->getWorker();
    test::pump (100);
    EXPECT_EQ (runs.load(), 1);
    EXPECT_EQ (d->getWorker(), worker);

    const auto start = juce::Time::getMillisecondCounter();
    d->button ("Cancel")->triggerClick();
    // Bounds far below the task's 30 s, so a loaded machine doesn't fail them.
    ASSERT_TRUE (test::pumpUntil ([&] { return editor->getModalComponent() == nullptr; }, 10000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 5000u) << "closed at once";

    // The task ends at its next check; the dialog goes then, without finishing.
    ASSERT_TRUE (test::pumpUntil ([&] { return weak == nullptr; }, 15000));
    EXPECT_TRUE (endedEarly.load());
    EXPECT_EQ (finished, 0);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 15000u);
}

TEST_F (DialogsInTheEditor, AnOkThatCannotStartKeepsTheDialogOpen)
{
    auto* d = show (100);
    d->allowed = false;
    d->button ("OK")->triggerClick();
    test::pump (300);
    EXPECT_EQ (runs.load(), 0);
    EXPECT_EQ (d->getWorker(), nullptr);
    EXPECT_EQ (editor->getModalComponent(), d);
    EXPECT_TRUE (d->isVisible());

    // Cancel without a worker closes it straight away.
    d->button ("Cancel")->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return weak == nullptr; }, 5000));
    EXPECT_EQ (editor->getModalComponent(), nullptr);
}

TEST_F (DialogsInTheEditor, ClosingTheEditorCancelsARunningTaskWithoutWaiting)
{
    // Closing the editor (or showing another dialog) while a task runs: the
    // task is asked to stop, nothing waits for it, and the dialog with the
    // members of its subclass goes only once the task has returned.
    for (const bool closeEditor : { false, true })
    {
        endedEarly = false;
        auto* d = show (30000);
        d->button ("OK")->triggerClick();
        ASSERT_TRUE (test::pumpUntil ([&] { return d->isTaskRunning(); }, 5000));

        if (closeEditor)
        {
            shown = nullptr;
            editor = nullptr;
        }
        else
        {
            auto* next = new TaskDialog (100, runs, endedEarly, finished);
            next->showOnDesktop (editor.get());
            EXPECT_EQ (editor->getModalComponent(), next);
        }

        // Detached at once; the worker still sees its dialog until it has returned.
        ASSERT_NE (weak.get(), nullptr) << closeEditor;
        EXPECT_EQ (d->getParentComponent(), nullptr);
        EXPECT_FALSE (d->isVisible());
        ASSERT_TRUE (test::pumpUntil ([&] { return weak == nullptr; }, 15000)) << closeEditor;
        EXPECT_TRUE (endedEarly.load()) << closeEditor;
    }

    EXPECT_EQ (finished, 0);
}

TEST (DialogRow, FixedAndSharedWidths)
{
    const struct
    {
        int rowWidth;
        std::vector<int> widths;       // 0 shares
        std::vector<int> expectedX, expectedW;
    } cases[] = {
        { 300, { 0, 0 }, { 0, 155 }, { 145, 145 } },
        { 300, { 100, 0, 0 }, { 0, 110, 210 }, { 100, 90, 90 } },
        { 300, { 100, 50 }, { 0, 110 }, { 100, 50 } },
        { 100, { 80, 0 }, { 0, 90 }, { 80, 10 } },
    };

    for (const auto& c : cases)
    {
        DialogWindowWithBackgroundThread::AdditionalRow row;
        std::vector<juce::Component*> children;

        for (auto w : c.widths)
        {
            children.push_back (new juce::Component());
            row.addComponent (children.back(), w);
        }

        row.setSize (c.rowWidth, 24);

        for (size_t i = 0; i < children.size(); ++i)
        {
            EXPECT_EQ (children[i]->getBounds(), juce::Rectangle<int> (c.expectedX[i], 0, c.expectedW[i], 24)) << c.rowWidth << " #" << i;
        }
    }
}

//==============================================================================
/** The editor with a layout of tabs, to be closed or rebuilt while a box that
    a tile opened is still open. */
struct BoxOverTheLayout : public ::testing::Test
{
    static constexpr const char* layout = R"({"Type": "Tabs", "CurrentTab": 0, "Content": [
        {"Type": "HorizontalTile", "Title": "Rows", "Content": [{"Type": "Spacer", "Title": "A"}, {"Type": "Spacer", "Title": "B"}]},
        {"Type": "Spacer", "Title": "Second"}]})";

    void SetUp() override
    {
        if (! test::hasDisplay())
            GTEST_SKIP() << test::noDisplay;

        test::makeWindowManagerAtoms();
        installMessageBoxes();
        processor = std::make_unique<FrontendProcessor>();
        editor = std::make_unique<FrontendProcessorEditor> (*processor, [] { return FrontendProcessorEditor::DisplayInfo(); },
                                                            juce::Point<int> (600, 400));
    }

    ~BoxOverTheLayout() override
    {
        shown = nullptr;
        editor = nullptr;
        processor = nullptr;
        setMessageBoxes ({});
    }

    FloatingTabComponent* openLayout()
    {
        shown = nullptr;

        if (! editor->getRootTile()->loadFromJSON (layout))
            return nullptr;

        shown = std::make_unique<test::OnDesktop> (*editor, juce::Point<int> (0, 0));

        // A menu of a program whose windows have no focus closes at once:
        // the focus is given, and waited for until the program has seen it.
        if (! test::focusWindow (*editor)
            || ! test::pumpUntil ([this] { return juce::Process::isForegroundProcess() && editor->getPeer()->isFocused(); }, 5000))
            return nullptr;

        return dynamic_cast<FloatingTabComponent*> (editor->getRootTile()->getContainer());
    }

    juce::StringArray tabNames()
    {
        auto* tabs = editor != nullptr ? dynamic_cast<FloatingTabComponent*> (editor->getRootTile()->getContainer()) : nullptr;
        return tabs != nullptr ? tabs->getTabNames() : juce::StringArray();
    }

    test::ScopedAppDataFolder appData { "boxes-over-layout" };
    std::unique_ptr<FrontendProcessor> processor;
    std::unique_ptr<FrontendProcessorEditor> editor;
    std::unique_ptr<test::OnDesktop> shown;
};

TEST_F (BoxOverTheLayout, TheEditorClosedOrTheLayoutRebuiltWhileTheBoxIsOpen)
{
    enum class Box { renameTab, closeTab, swapError };

    const struct
    {
        Box box;
        bool closeEditor;   // else the layout is loaded again
        const char* name;
    } cases[] = {
        { Box::renameTab, true, "rename, editor closed" },   { Box::renameTab, false, "rename, layout rebuilt" },
        { Box::closeTab, true, "close tab, editor closed" }, { Box::closeTab, false, "close tab, layout rebuilt" },
        { Box::swapError, true, "swap, editor closed" },     { Box::swapError, false, "swap, layout rebuilt" },
    };

    for (const auto& c : cases)
    {
        if (editor == nullptr)
            editor = std::make_unique<FrontendProcessorEditor> (*processor, [] { return FrontendProcessorEditor::DisplayInfo(); },
                                                                juce::Point<int> (600, 400));

        auto* tabs = openLayout();
        ASSERT_NE (tabs, nullptr) << c.name;
        ASSERT_EQ (tabs->getTabNames().joinIntoString (","), "Rows,Second") << c.name;

        // While the box is open: the host closes the editor, or a script
        // loads the layout again; then the box is answered with OK.
        juce::String boxTitle;
        WhenBoxShows whenShown ([&] (juce::AlertWindow& box)
        {
            boxTitle = box.getName();

            if (c.closeEditor)
            {
                shown = nullptr;
                editor = nullptr;
            }
            else
            {
                editor->getRootTile()->loadFromJSON (layout);
            }

            test::pump (50);
            typeInto (box, { "Return" }, c.box == Box::renameTab ? "Renamed" : "");
        }, { "Return" });

        switch (c.box)
        {
            case Box::renameTab:
            {
                // The menu's first item; the box that follows is left to
                // whenShown. A click lost on a loaded server leaves the menu
                // to be dismissed without a box: then it is opened again.
                for (int attempt = 0; attempt < 4 && ! whenShown.shown; ++attempt)
                {
                    test::ChooseMenuItem rename ([] (juce::Component& menu)
                    {
                        return dynamic_cast<juce::AlertWindow*> (&menu) == nullptr && menu.getNumChildComponents() > 0
                                   ? menu.getChildComponent (0) : nullptr;
                    });
                    tabs->popupMenuClickOnTab (0, "Rows");

                    // the menu answers later: until its box shows, or it closed without one
                    test::pumpUntil ([&]
                    {
                        auto* modal = juce::Component::getCurrentlyModalComponent();
                        return whenShown.shown || (modal == nullptr && test::pumpUntil ([&] { return whenShown.shown; }, 1000));
                    }, 20000);
                }

                break;
            }
            case Box::closeTab:
                dynamic_cast<juce::Button*> (tabs->getTabbedButtonBar().getTabButton (1)->getExtraComponent())->triggerClick();
                break;
            case Box::swapError:
            {
                // Swap mode from the rows' tile, then a press on a tile inside it.
                auto* rows = tabs->getComponent (0);
                auto* inner = rows->getContainer()->getComponent (0);
                FloatingTile::setSwapMode (editor->getRootTile(), true, rows);
                auto source = juce::Desktop::getInstance().getMainMouseSource();
                const juce::MouseEvent e (source, { 5.0f, 5.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f,
                                          0.0f, 0.0f, 0.0f, 0.0f, inner, inner, juce::Time::getCurrentTime(), { 5.0f, 5.0f },
                                          juce::Time::getCurrentTime(), 1, false);
                inner->mouseDown (e);
                break;
            }
        }

        ASSERT_TRUE (test::pumpUntil ([&] { return whenShown.shown && juce::Component::getCurrentlyModalComponent() == nullptr; }, 30000))
            << c.name << (whenShown.shown ? ": a box or menu stays open" : ": no box showed");
        test::pump (100);
        EXPECT_FALSE (whenShown.forcedClosed) << c.name;
        EXPECT_EQ (boxTitle, c.box == Box::renameTab ? "Enter Tab" : c.box == Box::closeTab ? "Delete tab" : "Error") << c.name;

        // What the box was about went with the old layout: the new one is untouched.
        if (c.closeEditor)
            EXPECT_EQ (editor, nullptr) << c.name;
        else
            EXPECT_EQ (tabNames().joinIntoString (","), "Rows,Second") << c.name;
    }
}

//==============================================================================
struct Host : public juce::Component, public ModalBaseWindow
{
};

TEST (TooltipBar, HoldsFadesAndFreezesOutsideItsWindow)
{
    Host host, outside;
    TooltipBar bar;
    bar.stopTimer();
    juce::TextButton withTip ("tip"), noTip ("plain");
    withTip.setTooltip ("Volume");
    juce::Component plain;
    host.addAndMakeVisible (bar);
    host.addAndMakeVisible (withTip);
    host.addAndMakeVisible (noTip);
    host.addAndMakeVisible (plain);
    juce::TextButton elsewhere ("elsewhere");
    outside.addAndMakeVisible (elsewhere);

    bar.update (&withTip);
    EXPECT_EQ (bar.getCurrentText(), "Volume");

    // Off the host window (or over nothing) nothing changes.
    bar.update (&elsewhere);
    bar.update (nullptr);
    EXPECT_EQ (bar.getCurrentText(), "Volume");
    EXPECT_FALSE (bar.isFading());

    // A control without a tooltip, and one with an empty tooltip, both start the fade.
    for (auto* c : { (juce::Component*) &plain, (juce::Component*) &noTip })
    {
        bar.update (&withTip);
        int ticks = 0;

        // 20 ticks at full opacity after the first.
        for (; ticks < 21; ++ticks)
            bar.update (c);

        EXPECT_EQ (bar.getCurrentText(), "Volume");
        EXPECT_GE (bar.getAlpha(), 0.99f);

        for (; ticks < 30; ++ticks)
            bar.update (c);

        EXPECT_EQ (bar.getCurrentText(), "Volume");
        EXPECT_LT (bar.getAlpha(), 0.15f);

        // Frozen in the middle of the fade when the mouse leaves the window.
        bar.update (&elsewhere);
        EXPECT_EQ (bar.getCurrentText(), "Volume");

        bar.update (c);
        EXPECT_EQ (bar.getCurrentText(), "") << "dropped at the 31st tick";
        EXPECT_FALSE (bar.isFading());
    }

    host.removeAllChildren();
    outside.removeAllChildren();
}

TEST (TooltipBar, DrawsItsTextAfterTheIcon)
{
    Host host;
    TooltipBar bar;
    bar.stopTimer();
    host.addAndMakeVisible (bar);
    bar.setBounds (0, 0, 300, 24);
    bar.setColour (TooltipBar::backgroundColour, juce::Colours::black);
    bar.setColour (TooltipBar::iconColour, juce::Colours::red);
    bar.setColour (TooltipBar::textColour, juce::Colours::white);

    const auto firstTextColumn = [&bar]
    {
        const auto image = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);

        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getGreen() > 100)
                    return x;

        return -1;
    };

    EXPECT_EQ (firstTextColumn(), -1) << "nothing without a text";
    bar.setNewText ("|||");
    const auto withIcon = firstTextColumn();
    bar.showInfoIcon = false;
    const auto withoutIcon = firstTextColumn();
    EXPECT_GE (withoutIcon, 4);
    EXPECT_LE (withoutIcon, 6);
    EXPECT_EQ (withIcon - withoutIcon, 24);
    host.removeAllChildren();
}

} // namespace
} // namespace orva
