#include "ov_core/services/MessageWindow.h"

#include "components/MessageWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace orva;

// Boxes that record what they were asked; questions are answered yes, names
// are the box's name and the type.
MessageBoxes recordingBoxes (const juce::String& who, std::vector<juce::String>& shown)
{
    MessageBoxes boxes;
    boxes.message = [&shown, who] (const juce::String& title, const juce::String&, int) { shown.push_back (who + ": " + title); };
    boxes.yesNo = [&shown, who] (const juce::String& title, const juce::String&, int) { shown.push_back (who + "? " + title); return true; };
    boxes.name = [who] (const juce::String& typeName, const juce::String&) { return who + "/" + typeName; };
    return boxes;
}

// The engine's boxes come before the plain ones the interface registered;
// without either nothing is shown, a question is answered with no and a name
// is empty (an engine without a screen).
TEST (MessageWindowRouting, TheEngineBoxesComeFirstThenThePlainOnesThenNone)
{
    std::vector<juce::String> shown;
    setPlainMessageBoxes (recordingBoxes ("plain", shown));
    setMessageBoxes (recordingBoxes ("engine", shown));

    showMessageWindow ("a", "text", 0);
    EXPECT_TRUE (showYesNoWindow ("b", "text", 2));
    EXPECT_EQ (getCustomName ("Type"), "engine/Type");

    setMessageBoxes ({});
    showMessageWindow ("c", "text", 1);
    EXPECT_TRUE (showYesNoWindow ("d", "text", 2));
    EXPECT_EQ (getCustomName ("Type"), "plain/Type");

    setPlainMessageBoxes ({});
    showMessageWindow ("e", "text", 3);
    EXPECT_FALSE (showYesNoWindow ("f", "text", 2));
    EXPECT_EQ (getCustomName ("Type"), juce::String());

    EXPECT_EQ (shown, (std::vector<juce::String> { "engine: a", "engine? b", "plain: c", "plain? d" }));

    // What the composition registered at start-up.
    setPlainMessageBoxes (makePlainMessageBoxes());
}

// The box without a loop of its own goes the same way; boxes without that
// form show theirs, and closed is called once whichever box there is (none too).
TEST (MessageWindowRouting, ABoxThatWaitsForNothingCallsClosedOnceWhicheverBoxShowsIt)
{
    std::vector<juce::String> shown;
    std::function<void()> pendingClose;
    auto withAsync = recordingBoxes ("engine", shown);
    withAsync.messageAsync = [&] (const juce::String& title, const juce::String&, int, std::function<void()> closed)
    {
        shown.push_back ("engine later: " + title);
        pendingClose = std::move (closed);
    };

    int numClosed = 0;
    const auto closed = [&numClosed] { ++numClosed; };

    setMessageBoxes (withAsync);
    showMessageWindowAsync ("a", "text", 0, closed);
    EXPECT_EQ (numClosed, 0) << "closed before the box was dismissed";
    ASSERT_TRUE (pendingClose != nullptr);
    pendingClose();
    EXPECT_EQ (numClosed, 1);

    setMessageBoxes (recordingBoxes ("engine", shown));
    showMessageWindowAsync ("b", "text", 0, closed);
    EXPECT_EQ (numClosed, 2);

    setMessageWindowPresenter ([&shown] (const juce::String& title, const juce::String&, int) { shown.push_back ("presenter: " + title); });
    showMessageWindowAsync ("c", "text", 0, closed);
    setMessageWindowPresenter ({});
    EXPECT_EQ (numClosed, 3);

    setMessageBoxes ({});
    setPlainMessageBoxes ({});
    showMessageWindowAsync ("d", "text", 0, closed);
    EXPECT_EQ (numClosed, 4);
    showMessageWindowAsync ("e", "text", 0, {});

    EXPECT_EQ (shown, (std::vector<juce::String> { "engine later: a", "engine: b", "presenter: c" }));
    setPlainMessageBoxes (makePlainMessageBoxes());
}

} // namespace
