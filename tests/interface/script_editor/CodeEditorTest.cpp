// The script code editor in a window on an X display: its editing habits
// driven by real keys through xdotool, and the pure text helpers.

#include "tests/interface/script_editor/CodeEditorTestHelpers.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

// Drives the editor with single keys and compares the whole document and the caret afterwards. A
// table covers pairing, indentation and commenting; further tests cover editing several
// occurrences at once, line copy and cut, definition lookup and registration with the holder. The
// CodeEditorText tests call the static helpers for namespaces, braces and whitespace on plain
// text, with no window. Carets and ranges are character indices into the document, so a changed
// text needs its numbers counted again.
struct CodeEditorFixture : public ::testing::Test, public test::EditorWindow
{
    // With no provider the completion list has no rows and does not open, so Escape, Return and
    // Tab act on the text and not on a list.
    CodeEditorFixture() { holder.withProvider = false; }
};

TEST_F (CodeEditorFixture, TypingHabitsFollowTheKeys)
{
    struct Case
    {
        const char* what;
        const char* text;
        int caret;
        // An empty range means that the caret field is used; otherwise setText selects the range
        // and ignores the caret field.
        juce::Range<int> selection;
        const char* key;
        const char* expected;
        // A negative value leaves the caret unchecked, as in the Tab case.
        int expectedCaret;
    };

    // The indent unit is four spaces. Return after "  f() {" gives 2 + 4 = 6 spaces, so the caret
    // lands at 7 + 1 + 6 = 14, and a closing brace is added at the block's own indent. With
    // another brace left open above, no closing one is added. Shift+7 works at column 0 and takes
    // "///b" back to "b", whereas F4 puts its slashes after the indent.
    const Case cases[] = {
        { "( at a line end pairs", "foo\nbar", 3, {}, "parenleft", "foo()\nbar", 4 },
        { "( at the text's end pairs", "foo", 3, {}, "parenleft", "foo()", 4 },
        { "( mid-line, even count, pairs", "a()b", 1, {}, "parenleft", "a()()b", 2 },
        { "( mid-line, odd count, alone", "(ab", 2, {}, "parenleft", "(a(b", 3 },
        { "[ at a line end pairs", "x", 1, {}, "bracketleft", "x[]", 2 },
        { ") before ) overtypes", "f()", 2, {}, "parenright", "f()", 3 },
        { "Backspace inside () removes both", "f()", 2, {}, "BackSpace", "f", 1 },
        { "Backspace elsewhere removes one", "f(x)", 3, {}, "BackSpace", "f()", 2 },
        { "Return after { closes the block", "  f() {", 7, {}, "Return", "  f() {\n      \n  }", 14 },
        { "Return after { with another open one", "{\n  f() {", 9, {}, "Return", "{\n  f() {\n      ", 16 },
        { "Return after if (x) indents a unit", "  if (x)", 8, {}, "Return", "  if (x)\n      ", 15 },
        { "Return after a statement keeps the indent", "  x;", 4, {}, "Return", "  x;\n  ", 7 },
        { "Return before } lands at the block's indent", "f() {\n    x;}", 12, {}, "Return", "f() {\n    x;\n}", 13 },
        { "} on a blank line goes to the block's indent", "f() {\n  x;\n      ", 17, {}, "braceright", "f() {\n  x;\n}", 12 },
        { "{ on a blank line goes a unit deeper", "  f() {\n      ", 14, {}, "braceleft", "  f() {\n      {", 15 },
        { "Shift+7 comments the selected lines", "a\nb\nc", 0, { 0, 3 }, "shift+7", "//a\n//b\nc", 7 },
        { "Shift+7 uncomments lines starting with //", "//a\n///b", 0, { 0, 6 }, "shift+7", "a\nb", 3 },
        { "Shift+7 on an indented comment adds //", "  //a\nb", 0, { 0, 7 }, "shift+7", "//  //a\n//b", 11 },
        { "F4 comments the caret's line", "  x = 1;", 5, {}, "F4", "  //x = 1;", 7 },
        { "F4 uncomments the caret's line", "  //x = 1;", 7, {}, "F4", "  x = 1;", 5 },
        { "Tab indents the selected lines", "a\nb", 0, { 0, 3 }, "Tab", "    a\n    b", -1 },
    };

    test::OnDesktop shown (window);

    for (const auto& c : cases)
    {
        // The cases share the same check lines, so the description is what tells a failure's case
        // apart.
        SCOPED_TRACE (c.what);
        // Replaces the text and clears the undo history, so no case depends on the one before it.
        setText (c.text, c.caret, c.selection);
        ASSERT_TRUE (press (c.key));
        EXPECT_EQ (doc.getAllContent(), juce::String (c.expected));

        if (c.expectedCaret >= 0)
            EXPECT_EQ (caret(), c.expectedCaret);
    }
}

TEST_F (CodeEditorFixture, TypedTextInParenthesesPairsAndOvertypes)
{
    test::OnDesktop shown (window);
    setText ("", 0);

    // The "(" already brings its ")", so the typed ")" has to step over it. Without that the text
    // would end as "f(x))".
    ASSERT_TRUE (press ("f(x)", true));
    EXPECT_EQ (doc.getAllContent(), "f(x)");
    EXPECT_EQ (caret(), 4);
}

TEST_F (CodeEditorFixture, OccurrencesAreEditedTogetherUntilEscape)
{
    test::OnDesktop shown (window);
    setText ("foo bar foo baz foo", 0, { 0, 3 });

    ASSERT_TRUE (press ("ctrl+d"));
    ASSERT_TRUE (press ("ctrl+d"));
    // The first Ctrl+D takes the selection itself as a range and the second adds the next match,
    // so the "foo" at 16 is not yet included and must stay unchanged below.
    ASSERT_EQ (editor->getOccurrenceRanges().size(), 2);
    EXPECT_EQ (editor->getOccurrenceRanges()[1], juce::Range<int> (8, 11));
    EXPECT_EQ (caret(), 0);

    // Puts the caret one character into the first range; the edits that follow happen at the same
    // offset in the other range.
    editor->moveCaretTo ({ doc, 1 }, false);
    ASSERT_TRUE (press ("x"));
    EXPECT_EQ (doc.getAllContent(), "fxoo bar fxoo baz foo");

    juce::SystemClipboard::copyTextToClipboard ("YZ");
    ASSERT_TRUE (press ("ctrl+v"));
    EXPECT_EQ (doc.getAllContent(), "fxYZoo bar fxYZoo baz foo");

    ASSERT_TRUE (press ("BackSpace"));
    EXPECT_EQ (doc.getAllContent(), "fxYoo bar fxYoo baz foo");
    // Both words are now five characters long, so the second starts at 5 + 5 = 10 and ends at 15.
    // The ranges have to grow and move with each edit, or the next key would hit the wrong place.
    EXPECT_EQ (editor->getOccurrenceRanges()[1], juce::Range<int> (10, 15));

    ASSERT_TRUE (press ("Escape"));
    EXPECT_TRUE (editor->getOccurrenceRanges().isEmpty());

    ASSERT_TRUE (press ("q"));
    // With the ranges gone, "q" goes in at the caret alone, after the "Y" of the first word.
    EXPECT_EQ (doc.getAllContent(), "fxYqoo bar fxYoo baz foo");
}

TEST_F (CodeEditorFixture, ThirdOccurrenceFollowsTheOthers)
{
    test::OnDesktop shown (window);
    setText ("ab ab ab ab", 0, { 0, 2 });

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (press ("ctrl+d"));

    ASSERT_EQ (editor->getOccurrenceRanges().size(), 3);
    // Index 2 is the end of the first range, which still counts as inside it: the typed letter is
    // added to all three. Each insertion moves the later ranges, the third from 6 to 8.
    editor->moveCaretTo ({ doc, 2 }, false);
    ASSERT_TRUE (press ("z"));
    EXPECT_EQ (doc.getAllContent(), "abz abz abz ab");
}

TEST_F (CodeEditorFixture, LineCopyAndCutTakeTheWholeLine)
{
    test::OnDesktop shown (window);
    setText ("one\ntwo\nthree", 5);

    ASSERT_TRUE (press ("ctrl+c"));
    // With nothing selected the copy takes the caret's line including its line break, so that a
    // paste gives a whole line.
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "two\n");
    EXPECT_EQ (caret(), 5);

    ASSERT_TRUE (press ("ctrl+x"));
    EXPECT_EQ (doc.getAllContent(), "one\nthree");
    EXPECT_EQ (caret(), 5); // column 1 on the line that moved up
}

TEST_F (CodeEditorFixture, HolderKeysAndDefinitionLookup)
{
    test::OnDesktop shown (window);
    // Index 24 is inside "Engine" on the fourth line, within the Synth block.
    setText ("x\nnamespace Synth\n{\n  Engine.getValue();\n}\nEngine.x", 24);

    ASSERT_TRUE (press ("F12"));
    // The holder claims F5 by returning true, so the key must not change the text.
    ASSERT_TRUE (press ("F5"));
    EXPECT_EQ (doc.getAllContent(), "x\nnamespace Synth\n{\n  Engine.getValue();\n}\nEngine.x");

    editor->moveCaretTo ({ doc, doc.getNumCharacters() }, false);
    ASSERT_TRUE (press ("F12"));
    // Each entry is the token, a bar and the namespace. The whole dotted name is looked up
    // although the caret is in its first part, and outside a block the namespace is empty.
    EXPECT_EQ (holder.lookups, juce::StringArray ({ "Engine.getValue|Synth", "Engine.x|" }));
}

TEST_F (CodeEditorFixture, EditorRegistersWithItsHolderWhileItLives)
{
    EXPECT_TRUE (holder.getEditors().contains (editor.get()));
    EXPECT_EQ (holder.getNumRegisteredComponents(), 1);
    EXPECT_EQ (editor->getFont().getHeight(), 15.0f);
    EXPECT_EQ (editor->findColour (juce::CodeEditorComponent::backgroundColourId), juce::Colour (0xff262626));

    window.removeChildComponent (editor.get());
    editor.reset();
    EXPECT_TRUE (holder.getEditors().isEmpty());
}

TEST (CodeEditorText, NamespaceAtPosition)
{
    struct Case
    {
        const char* text;
        int position;
        const char* expected;
    };

    // Positions count from 0 with each line break as one character: in the first case the block's
    // content starts at 16 and 18 is the "y".
    const Case cases[] = {
        { "x\nnamespace A\n{\n  y\n}\n", 18, "A" },
        { "x\nnamespace A\n{\n  y\n}\nz", 21, "" },          // after the closing brace
        { "namespace A\n{\n  y\n}", 16, "" },                 // the first line is not examined
        { "x\nnamespace B {\n  if (a) { b; }\n  c\n}", 33, "B" }, // inner blocks close inside
        { "x\nnamespaceB\n{\n y\n}", 16, "" },               // no space after the word
    };

    for (const auto& c : cases)
    {
        juce::CodeDocument d;
        d.replaceAllContent (c.text);
        EXPECT_EQ (JavascriptCodeEditor::findNamespaceAtPosition (d, c.position), juce::String (c.expected)) << c.text;
    }
}

TEST (CodeEditorText, BraceBalanceSkipsStringsAndComments)
{
    // Only the first brace counts here: the others are in a string, a character literal and a
    // comment.
    EXPECT_EQ (JavascriptCodeEditor::countBraces ("if (a) { b = \"{\"; c = '}'; // {"), 1);
    EXPECT_EQ (JavascriptCodeEditor::countBraces ("} else {"), 0);
    // A string that is not closed runs to the end of the text and hides the brace in it.
    EXPECT_EQ (JavascriptCodeEditor::countBraces ("\"unterminated {"), 0);
    EXPECT_EQ (JavascriptCodeEditor::getLeadingWhitespace ("\t  x \r\n"), "\t  ");
}

} // namespace
} // namespace orva
