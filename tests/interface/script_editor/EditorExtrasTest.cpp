// What the code editor offers around the text, in a window on an X display:
// value boxes under a resting pointer (a real pointer through xdotool), the
// context menu's bookmarks and items, dropped JSON blocks, gutter clicks.

#include "tests/ScreenshotComparison.h"
#include "tests/interface/script_editor/CodeEditorTestHelpers.h"
#include "interface/script_editor/AutoCompletePopup.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

// Exercises the editor's extras through three routes. Hover and gutter tests show the window and
// use the mouse; menu and drop tests call the editor's handlers directly and need no display
// focus. The last test paints the window and compares it with a stored image. What the editor
// passes on is read back from the holder's recorded actions and gutter clicks. The hover test also
// changes the holder's values and its busy flag while the editor's timer runs, so the order of
// those steps matters.
struct EditorExtrasFixture : public ::testing::Test, public test::EditorWindow
{
    /** Moves the X pointer over the character at the index. */
    bool pointAt (int index)
    {
        // The centre of the character keeps the pointer clear of its neighbours, and xdotool needs
        // screen coordinates, not the editor's own.
        const auto c = editor->getCharacterBounds ({ doc, index }).getCentre();
        const auto screen = editor->localPointToGlobal (c);
        return test::xdotool ({ "mousemove", juce::String (screen.x), juce::String (screen.y) });
    }

    // Writes each item as its text, "#" and its id, and a separator as "--", so that order,
    // wording and ids can be checked together.
    juce::StringArray menuTexts (juce::PopupMenu& m)
    {
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            texts.add (it.getItem().isSeparator ? "--" : it.getItem().text + "#" + juce::String (it.getItem().itemID));

        return texts;
    }
};

TEST_F (EditorExtrasFixture, RestingOnAVariableShowsItsValue)
{
    holder.provider.addValue ("counter", "1");
    test::OnDesktop shown (window);
    setText ("x = counter + other;", 0);

    // Index 6 is within "counter", which covers 4 to 10.
    ASSERT_TRUE (pointAt (6));
    ASSERT_TRUE (test::pumpUntil ([&] { return editor->getHoverText().isNotEmpty(); }));
    EXPECT_EQ (editor->getHoverText(), "int counter: 1");
    // Once a value is shown, the timer runs at the refresh interval, which is what lets the box
    // follow the script.
    EXPECT_EQ (editor->getHoverTimerInterval(), JavascriptCodeEditor::hoverRefreshMs);

    // The shown value follows the script.
    holder.provider.value ("counter")->value = "2";
    ASSERT_TRUE (test::pumpUntil ([&] { return editor->getHoverText() == "int counter: 2"; }));

    // While the script is busy the shown text stays and the editor asks again.
    holder.busy = true;
    holder.provider.value ("counter")->value = "3";
    const int busyBefore = editor->getNumBusyHoverReads();
    // One refused read could be the last; a second one shows that the timer kept going and the
    // editor tried again.
    ASSERT_TRUE (test::pumpUntil ([&] { return editor->getNumBusyHoverReads() >= busyBefore + 2; }));
    EXPECT_EQ (editor->getHoverText(), "int counter: 2");
    EXPECT_TRUE (editor->isHoverTimerRunning());
    holder.busy = false;
    ASSERT_TRUE (test::pumpUntil ([&] { return editor->getHoverText() == "int counter: 3"; }));

    // A word without hover text shows nothing and stops the timer.
    ASSERT_TRUE (pointAt (16));
    ASSERT_TRUE (test::pumpUntil ([&] { return editor->getHoverText().isEmpty() && ! editor->isHoverTimerRunning(); }));
    EXPECT_EQ (editor->getHoverPoint(), juce::Point<int>());
}

TEST_F (EditorExtrasFixture, BookmarksAndMenuItems)
{
    juce::String text;

    for (int i = 0; i < 100; ++i)
        text << (i == 60 ? "//! ==== Section ====" : "x" + juce::String (i) + ";") << "\n";

    setText (text, 3);
    editor->scrollToLine (0);

    juce::PopupMenu menu;
    editor->addPopupMenuItems (menu, nullptr);
    const auto texts = menuTexts (menu);
    // Stops the test before the fixed indices below could run past the end of a short menu.
    ASSERT_GE (texts.size(), 8);
    EXPECT_EQ (texts[0], "Code Bookmarks#0");
    // The "//!" and the equals signs are removed from the title. The id 65535 is the one chosen as
    // FirstBookmark further down.
    EXPECT_EQ (texts[1], "  Section #65535");
    EXPECT_EQ (texts[2], "--");
    EXPECT_EQ (texts[3], "Add code bookmark#103");
    EXPECT_EQ (texts[5], "Jump to definition#101");
    EXPECT_EQ (texts[6], "Find all occurrences#104");
    EXPECT_EQ (texts[7], "Search & replace#102");
    // The holder's items are appended after the editor's own, so they are found from the end.
    EXPECT_EQ (texts[texts.size() - 1], "Holder item#9000");

    // Choosing the bookmark scrolls its line to the top; the caret stays.
    editor->performPopupMenuAction (JavascriptCodeEditor::FirstBookmark);
    EXPECT_EQ (editor->getFirstLineOnScreen(), 60);
    EXPECT_EQ (caret(), 3);

    // Items the editor does not know go to the holder.
    editor->performPopupMenuAction (9000);
    EXPECT_EQ (holder.actions, juce::Array<int> ({ 9000 }));
}

TEST_F (EditorExtrasFixture, AddBookmarkAndFindAllOccurrences)
{
    setText ("f() {\n  foo = foo + 1;\n}", 12);

    editor->performPopupMenuAction (JavascriptCodeEditor::AddCodeBookmark);
    // The new line goes above the caret's line and takes over its indent of two spaces.
    EXPECT_EQ (doc.getAllContent(), "f() {\n  //! \n  foo = foo + 1;\n}");

    // The added line is 7 characters long, so the first "foo" moves from 8 to 15 and the second
    // from 14 to 21.
    editor->moveCaretTo ({ doc, 16 }, false); // inside the first foo
    editor->performPopupMenuAction (JavascriptCodeEditor::FindAllOccurrences);
    const auto& ranges = editor->getOccurrenceRanges();
    ASSERT_EQ (ranges.size(), 2);
    EXPECT_EQ (ranges[0], juce::Range<int> (15, 18));
    EXPECT_EQ (ranges[1], juce::Range<int> (21, 24));
}

TEST_F (EditorExtrasFixture, DroppedJsonBlocks)
{
    using Details = juce::DragAndDropTarget::SourceDetails;
    // A drop is an array of exactly two strings, a name and the text. The name "Block" is the one
    // in the "[JSON Block]" markers; a plain string or an array of three is refused.
    const juce::var drop (juce::Array<juce::var> { "Block", "// [JSON Block]\nnew\n// [/JSON Block]" });

    EXPECT_TRUE (editor->isInterestedInDragSource (Details (drop, nullptr, {})));
    EXPECT_FALSE (editor->isInterestedInDragSource (Details (juce::var ("text"), nullptr, {})));
    EXPECT_FALSE (editor->isInterestedInDragSource (Details (juce::var (juce::Array<juce::var> { "a", "b", "c" }), nullptr, {})));

    // A block whose markers exist is replaced.
    setText ("a\n// [JSON Block]\nold\n// [/JSON Block]\nb", 0);
    editor->itemDragEnter (Details (drop, nullptr, {}));
    // State 1 is the drag of a block whose markers are in the text, and state 2, further down,
    // that of one without them.
    EXPECT_EQ (editor->getDragState(), 1);
    editor->itemDragMove (Details (drop, nullptr, { 300, 300 }));
    editor->itemDropped (Details (drop, nullptr, { 300, 300 }));
    // The text from the opening marker to the end of the closing one is replaced, so the dropped
    // text has to bring its own markers. The drop point at 300, 300 plays no part.
    EXPECT_EQ (doc.getAllContent(), "a\n// [JSON Block]\nnew\n// [/JSON Block]\nb");

    // Without them the text lands where the caret followed the drag.
    const juce::var other (juce::Array<juce::var> { "Other", "X" });
    setText ("abc\ndef", 0);
    editor->itemDragEnter (Details (other, nullptr, {}));
    EXPECT_EQ (editor->getDragState(), 2);
    // Index 5 is the "e" of the second line; the caret goes in front of it, which puts the "X"
    // between "d" and "e".
    const auto at = editor->getCharacterBounds ({ doc, 5 }).getCentre();
    editor->itemDragMove (Details (other, nullptr, at));
    EXPECT_EQ (caret(), 5);
    editor->itemDropped (Details (other, nullptr, at));
    EXPECT_EQ (doc.getAllContent(), "abc\ndXef");
}

TEST_F (EditorExtrasFixture, GutterClicksReachTheHolder)
{
    test::OnDesktop shown (window);
    setText ("a\nb", 0);
    test::Mouse mouse (window);

    mouse.click ({ 34.0f, 5.0f });
    mouse.click ({ 200.0f, 5.0f });
    // The click at x = 34 is in the gutter and the one at 200 in the text, so a single entry is
    // expected. It joins the name given to the editor with the click's x.
    EXPECT_EQ (holder.gutterClicks, juce::StringArray ({ "TestCode@34" }));
}

TEST_F (EditorExtrasFixture, OccurrencesAndTheListLookAsStored)
{
    holder.provider.addValue ("myEngineValue", "3");
    holder.provider.addValue ("engaged", "1");
    holder.addMethod ("Synth", "addEngine", "(String name)");

    test::OnDesktop shown (window);
    setText ("foo bar foo\nEng", 0, { 0, 3 });
    // The first call takes the selection and the second adds the other "foo", so two ranges are
    // drawn in the picture.
    editor->selectNextOccurrence();
    editor->selectNextOccurrence();
    // Moves to the end of "Eng", the token the list is opened for; the ranges stay marked.
    editor->moveCaretTo ({ doc, doc.getNumCharacters() }, false);
    editor->showAutoComplete();

    auto* popup = editor->getAutoCompletePopup();
    ASSERT_NE (popup, nullptr);
    popup->selectRow (1);

    // Text and the blinking caret are left out: glyphs may change with the font library.
    const int lh = editor->getLineHeight();
    std::vector<juce::Rectangle<int>> textAreas;

    for (const auto& r : editor->getOccurrenceRanges())
    {
        const auto a = editor->getCharacterBounds ({ doc, r.getStart() });
        // Reduced by a pixel on each side, so the edge of the marked range is still compared while
        // its letters are not.
        textAreas.push_back (a.withWidth ((int) ((float) r.getLength() * editor->getCharWidth())).reduced (1, 1));
    }

    textAreas.push_back (editor->getCharacterBounds ({ doc, 4 }).withWidth (3 * (int) editor->getCharWidth() + 1));
    // Leaves out the whole second line, with "Eng" and the caret. The popup begins below it and is
    // not affected.
    textAreas.push_back ({ 0, lh, 600, lh });
    const auto pb = popup->getBounds();
    // The popup's upper part is three lines of 15 pixels, with the rows beneath it. The two areas
    // start 37 and 24 pixels from its left edge, so the strips to their left, the border and the
    // selected row's outer edges are still compared.
    textAreas.push_back ({ pb.getX() + 37, pb.getY() + 3, pb.getWidth() - 40, 3 * 15 - 6 });
    textAreas.push_back ({ pb.getX() + 3 + 19 + 2, pb.getY() + 3 * 15 + 3, pb.getWidth() - 30, pb.getHeight() - 3 * 15 - 6 });

    const auto screenshot = test::captureComponent (window);
    const auto folder = juce::File (OV_CODE_EDITOR_IMAGES);
    const auto result = test::compareWithStoredImage (screenshot, folder.getChildFile ("occurrences_and_list.png"), textAreas,
                                                      juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures"));
    EXPECT_TRUE (result.matches) << result.message;
}

} // namespace
} // namespace orva
