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

} // namespace
