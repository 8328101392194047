#include "engine/core/services/MessageWindow.h"

#include "interface/look/MessageWindow.h"
#include "tests/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace orva;

// Boxes that record what they were asked and keep their answers for later,
// as a box on the screen does; questions are answered yes, names are the
// box's name and the type.
struct RecordingBoxes
{
    RecordingBoxes (const juce::String& w, std::vector<juce::String>& s) : who (w), shown (s) {}

    MessageBoxes make()
    {
        MessageBoxes boxes;
        boxes.message = [this] (const juce::String& title, const juce::String&, int, std::function<void()> closed)
        {
            shown.push_back (who + ": " + title);
            pending.push_back ([closed] { if (closed) closed(); });
        };
        boxes.yesNo = [this] (const juce::String& title, const juce::String&, int, std::function<void (bool)> answered)
        {
            shown.push_back (who + "? " + title);
            pending.push_back ([answered] { answered (true); });
        };
        boxes.name = [this] (const juce::String& typeName, const juce::String&, std::function<void (const juce::String&)> named)
        {
            pending.push_back ([named, n = who + "/" + typeName] { named (n); });
        };
        return boxes;
    }

    /** The user answers every open box. */
    void answerAll()
    {
        auto open = std::move (pending);
        pending.clear();

        for (auto& answer : open)
            answer();
    }

    juce::String who;
    std::vector<juce::String>& shown;
    std::vector<std::function<void()>> pending;
};

// The engine's boxes come before the plain ones the interface registered;
// without either nothing is shown, a question is answered with no and a name
// is empty (an engine without a screen). No call waits for its box: every
// answer comes later, into the caller's function.
TEST (MessageWindowRouting, TheEngineBoxesComeFirstThenThePlainOnesThenNone)
{
    std::vector<juce::String> shown;
    RecordingBoxes plain ("plain", shown), engine ("engine", shown);
    setPlainMessageBoxes (plain.make());
    setMessageBoxes (engine.make());

    juce::StringArray answers;
    const auto yes = [&answers] (bool ok) { answers.add (ok ? "yes" : "no"); };
    const auto name = [&answers] (const juce::String& n) { answers.add (n.isEmpty() ? "<empty>" : n); };

    showMessageWindow ("a", "text", 0);
    showYesNoWindow ("b", "text", 2, yes);
    getCustomName ("Type", {}, name);
    EXPECT_TRUE (answers.isEmpty()) << "answered before the boxes were";
    engine.answerAll();
    EXPECT_EQ (answers, juce::StringArray ({ "yes", "engine/Type" }));

    answers.clear();
    setMessageBoxes ({});
    showMessageWindow ("c", "text", 1);
    showYesNoWindow ("d", "text", 2, yes);
    getCustomName ("Type", {}, name);
    plain.answerAll();
    EXPECT_EQ (answers, juce::StringArray ({ "yes", "plain/Type" }));

    answers.clear();
    setPlainMessageBoxes ({});
    showMessageWindow ("e", "text", 3);
    showYesNoWindow ("f", "text", 2, yes);
    getCustomName ("Type", {}, name);
    EXPECT_EQ (answers, juce::StringArray ({ "no", "<empty>" })) << "without a box: at once";

    EXPECT_EQ (shown, (std::vector<juce::String> { "engine: a", "engine? b", "plain: c", "plain? d" }));

    // What the composition registered at start-up.
    setPlainMessageBoxes (makePlainMessageBoxes());
}

// closed is called once whichever box shows the message (none too), and a
// presenter (a test's box) answers inside the call.
TEST (MessageWindowRouting, ClosedAndAnsweredRunOnceWhicheverBoxThereIs)
{
    std::vector<juce::String> shown;
    RecordingBoxes engine ("engine", shown);
    int numClosed = 0;
    const auto closed = [&numClosed] { ++numClosed; };

    setMessageBoxes (engine.make());
    showMessageWindowAsync ("a", "text", 0, closed);
    EXPECT_EQ (numClosed, 0) << "closed before the box was dismissed";
    engine.answerAll();
    EXPECT_EQ (numClosed, 1);
    engine.answerAll();
    EXPECT_EQ (numClosed, 1);

    setMessageWindowPresenter ([&shown] (const juce::String& title, const juce::String&, int) { shown.push_back ("presenter: " + title); });
    showMessageWindowAsync ("b", "text", 0, closed);
    setMessageWindowPresenter ({});
    EXPECT_EQ (numClosed, 2);

    int yes = 0;
    setYesNoWindowPresenter ([] (const juce::String&, const juce::String&, int) { return true; });
    showYesNoWindow ("c", "text", 2, [&yes] (bool ok) { yes += ok ? 1 : 0; });
    setYesNoWindowPresenter ({});
    EXPECT_EQ (yes, 1);

    setMessageBoxes ({});
    setPlainMessageBoxes ({});
    showMessageWindowAsync ("d", "text", 0, closed);
    EXPECT_EQ (numClosed, 3);
    showMessageWindowAsync ("e", "text", 0, {});
    showYesNoWindow ("f", "text", 2, {});

    EXPECT_EQ (shown, (std::vector<juce::String> { "engine: a", "presenter: b" }));
    setPlainMessageBoxes (makePlainMessageBoxes());
}

// In a process without a screen (a plug-in rendering in a headless host) the
// framework's boxes have nowhere to go: a message is closed, a question
// answered no and a name left empty, each once, and nothing crashes.
TEST (MessageWindowRouting, WithoutADisplayTheFrameworksBoxesAnswerAtOnce)
{
    if (! juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process has a display";

    const auto boxes = makePlainMessageBoxes();
    int numClosed = 0;
    juce::StringArray answers;

    boxes.message ("a", "text", 0, [&numClosed] { ++numClosed; });
    boxes.yesNo ("b", "text", 2, [&answers] (bool ok) { answers.add (ok ? "yes" : "no"); });
    boxes.name ("Type", {}, [&answers] (const juce::String& n) { answers.add ("name:" + n); });

    EXPECT_TRUE (test::pumpUntil ([&] { return numClosed == 1 && answers.size() == 2; }));
    test::dispatchWaitingMessages();
    EXPECT_EQ (numClosed, 1);
    EXPECT_EQ (answers, juce::StringArray ({ "no", "name:" }));
}

// The message thread never waits for its own box: a question that would is refused.
TEST (MessageWindowRouting, TheMessageThreadCantWaitForAnAnswer)
{
    int asked = 0;
    setYesNoWindowPresenter ([&asked] (const juce::String&, const juce::String&, int) { ++asked; return true; });
    EXPECT_FALSE (waitForYesNoAnswer ("Question", "Go on?", 2));
    EXPECT_EQ (asked, 0);
    setYesNoWindowPresenter ({});
}

} // namespace
