// The code editor's completion list in a window on an X display: what it
// gathers from the holder's script and API tree, how typing refilters it,
// and what choosing an entry inserts. Keys are real keys through xdotool.

#include "tests/interface/script_editor/CodeEditorTestHelpers.h"
#include "interface/script_editor/AutoCompletePopup.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

using Popup = JavascriptCodeEditor::AutoCompletePopup;

// Checks the completion list in two ways. The fixture fills the holder's two sources, provider
// rows for script values and objects and the API tree for documented methods. Its tests show the
// window, set text and caret, press Escape to open the list and then compare names() and the
// document after each key. The AutoCompleteSize tests need no keys: they build a popup directly
// from a token, or ask it for the insert text of one method. Row order matters throughout, since
// expected lists are compared in order and entries are chosen by counting Up and Down.
struct AutoCompleteFixture : public ::testing::Test, public test::EditorWindow
{
    AutoCompleteFixture()
    {
        holder.provider.addValue ("myEngineValue", "3");
        holder.provider.addValue ("engaged", "1");
        holder.provider.addValue ("other", "2");
        holder.provider.addObject (new test::FixtureObject ("Engine", { "getSampleRate", "setMouseCallback" }, { "Version" }));

        holder.addMethod ("Engine", "getSampleRate", "()", "The sample rate.", "double");
        holder.addMethod ("Engine", "setMouseCallback", "(var f)");
        // In the API tree but not among the functions of the Engine object above, so the list
        // after "Engine." must leave it out: three rows there, not four.
        holder.addMethod ("Engine", "notCalled", "()");
        holder.addMethod ("Synth", "addEngine", "(String name)");
        holder.addMethod ("Synth", "engage", "()");
    }

    // Gives an empty array when no popup is open, so a closed list and an empty one look alike
    // here; tests that care check the popup pointer as well.
    juce::StringArray names() const
    {
        juce::StringArray s;

        if (auto* p = editor->getAutoCompletePopup())
            for (auto* r : p->getVisibleRows())
                s.add (r->name);

        return s;
    }
};

TEST_F (AutoCompleteFixture, RowsComeFromTheScriptAndTheApi)
{
    test::OnDesktop shown (window);
    setText ("Eng", 3);

    ASSERT_TRUE (press ("Escape"));
    // "Synth.engage" stays out because its lower-case "eng" does not match "Eng", while the script
    // value "engaged" gets in. "Engine.getSampleRate" stays out because only its class name holds
    // the token.
    ASSERT_NE (editor->getAutoCompletePopup(), nullptr);
    // Script names in any case; API methods whose own names hold the token in its case.
    EXPECT_EQ (names(), juce::StringArray ({ "myEngineValue", "engaged", "Engine", "Engine.Version", "Synth.addEngine(String name)" }));

    ASSERT_TRUE (press ("Escape"));
    ASSERT_EQ (editor->getAutoCompletePopup(), nullptr);

    // A dot switches to the members of the object named before it.
    setText ("Engine", 6);
    ASSERT_TRUE (press ("Escape"));
    ASSERT_TRUE (press ("period"));
    EXPECT_EQ (names(), juce::StringArray ({ "Engine.getSampleRate()",
                                             "Engine.setMouseCallback(function(event)\n{\n\t\n});\n",
                                             "Engine.Version" }));
    EXPECT_EQ (doc.getAllContent(), "Engine.");

    // Removing it switches back.
    ASSERT_TRUE (press ("BackSpace"));
    EXPECT_TRUE (names().contains ("myEngineValue"));
    EXPECT_EQ (doc.getAllContent(), "Engine");

    // Typing refilters; ";" closes without inserting.
    ASSERT_TRUE (press ("V"));
    // The token is now "EngineV". It is found in "myEngineValue" but not in "Engine.Version",
    // where a dot stands between the two parts.
    EXPECT_EQ (names(), juce::StringArray ({ "myEngineValue" }));
    ASSERT_TRUE (press ("semicolon"));
    EXPECT_EQ (editor->getAutoCompletePopup(), nullptr);
    EXPECT_EQ (doc.getAllContent(), "EngineV;");
}

TEST_F (AutoCompleteFixture, ChoosingAnEntryInsertsIt)
{
    test::OnDesktop shown (window);

    // A callback setter inserts its template with the caret inside the body.
    setText ("Engine.", 7);
    ASSERT_TRUE (press ("Escape"));
    ASSERT_EQ (names().size(), 3);
    // Up at the top must not leave the list, so the index is 0. The four Downs then go 1, 2, 2, 2,
    // and the next Up gives row 1, the setMouseCallback entry that Return inserts.
    ASSERT_TRUE (press ("Up"));
    EXPECT_EQ (editor->getAutoCompletePopup()->getSelectedIndex(), 0);
    ASSERT_TRUE (press ("Down"));
    ASSERT_TRUE (press ("Down"));
    ASSERT_TRUE (press ("Down"));
    ASSERT_TRUE (press ("Down"));
    EXPECT_EQ (editor->getAutoCompletePopup()->getSelectedIndex(), 2); // the last row holds
    ASSERT_TRUE (press ("Up"));
    ASSERT_TRUE (press ("Return"));

    EXPECT_EQ (editor->getAutoCompletePopup(), nullptr);
    const juce::String inserted ("Engine.setMouseCallback(function(event)\n{\n\t\n});\n");
    // The entry replaces the typed "Engine." as a whole; inserting at the caret would double the
    // prefix.
    EXPECT_EQ (doc.getAllContent(), inserted);
    // The tab is at index 42, so the caret belongs at 43, between the tab and the line break
    // before the closing brace.
    EXPECT_EQ (caret(), inserted.indexOf ("\t") + 1);

    // A method with arguments selects them.
    setText ("x = addEng", 10);
    ASSERT_TRUE (press ("Escape"));
    ASSERT_EQ (names(), juce::StringArray ({ "Synth.addEngine(String name)" }));
    ASSERT_TRUE (press ("Down"));
    ASSERT_TRUE (press ("Return"));
    // Just the token "addEng", characters 4 to 10, is replaced; "x = " in front of it stays.
    EXPECT_EQ (doc.getAllContent(), "x = Synth.addEngine(String name)");
    EXPECT_EQ (editor->getTextInRange (editor->getHighlightedRegion()), "String name");

    // Without arguments nothing is selected; the caret ends after the call.
    setText ("getSample", 9);
    ASSERT_TRUE (press ("Escape"));
    ASSERT_TRUE (press ("Down"));
    ASSERT_TRUE (press ("Return"));
    EXPECT_EQ (doc.getAllContent(), "Engine.getSampleRate()");
    EXPECT_TRUE (editor->getHighlightedRegion().isEmpty());
    EXPECT_EQ (caret(), doc.getNumCharacters());
}

TEST_F (AutoCompleteFixture, ANamespaceIsLeftOutOfTheInsertedText)
{
    holder.addMethod ("Synth", "reset", "()");
    // The object makes "reset" a member that can be listed after "Synth."; the fixture's addEngine
    // and engage are in the API tree alone and do not show up.
    holder.provider.addObject (new test::FixtureObject ("Synth", { "reset" }, {}));

    test::OnDesktop shown (window);
    // Index 28 is right after the dot. The text starts with a line "x" because the namespace
    // search does not examine the first line of a document.
    setText ("x\nnamespace Synth\n{\n  Synth.\n}", 28);

    ASSERT_TRUE (press ("Escape"));
    // The row still shows the full name; the prefix is dropped when the entry is inserted, because
    // the caret is already inside that namespace.
    ASSERT_EQ (names(), juce::StringArray ({ "Synth.reset()" }));
    ASSERT_TRUE (press ("Down"));
    ASSERT_TRUE (press ("Return"));
    EXPECT_EQ (doc.getAllContent(), "x\nnamespace Synth\n{\n  reset()\n}");
}

TEST_F (AutoCompleteFixture, EscapeOpensAndClosesTheList)
{
    test::OnDesktop shown (window);
    setText ("zzz", 3);

    ASSERT_TRUE (press ("Escape"));
    EXPECT_EQ (editor->getAutoCompletePopup(), nullptr) << "no row matches: nothing opens";

    setText ("Eng", 3);
    ASSERT_TRUE (press ("Escape"));
    auto* popup = editor->getAutoCompletePopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getParentComponent(), &window);
    // The popup is a child of the window and the editor sits at the window's origin, so both y
    // values are in the same coordinates. The list starts right below the caret's line.
    EXPECT_EQ (popup->getY(), editor->getCharacterBounds ({ doc, 0 }).getBottom());

    ASSERT_TRUE (press ("Escape"));
    EXPECT_EQ (editor->getAutoCompletePopup(), nullptr);
    EXPECT_EQ (doc.getAllContent(), "Eng");
}

TEST (AutoCompleteSize, HeightFollowsTheMatches)
{
    struct Case
    {
        int rows;
        int fontHeight;
        int height;
    };

    // With font height 15 each row adds 19 pixels to a fixed 51: 2 rows give 38 + 51 = 89, and 8
    // give 152 + 51 = 203. Nine would need 222, so they stop at the limit of 206, as 100 rows do.
    for (const auto& c : { Case { 2, 15, 89 }, Case { 100, 15, 206 }, Case { 7, 15, 184 }, Case { 8, 15, 203 }, Case { 9, 15, 206 } })
    {
        test::EditorWindow w;

        for (int i = 0; i < c.rows; ++i)
            w.holder.provider.addValue ("item" + juce::String (i), juce::String (i));

        Popup popup (c.fontHeight, *w.editor, &w.holder, "item");
        EXPECT_EQ (popup.getNumRows(), c.rows);
        EXPECT_EQ (popup.getWidth(), 456);
        EXPECT_EQ (popup.getHeight(), c.height) << c.rows << " rows";
    }
}

TEST (AutoCompleteSize, NoProviderGivesNoRows)
{
    test::EditorWindow w;
    // The API tree below holds a method that matches "get", yet without a provider the tree alone
    // must not produce a row.
    w.holder.withProvider = false;
    w.holder.addMethod ("Engine", "getSampleRate", "()");

    Popup popup (15, *w.editor, &w.holder, "get");
    EXPECT_EQ (popup.getNumRows(), 0);
}

TEST (AutoCompleteSize, InsertTextOfMethods)
{
    struct Case
    {
        const char* name;
        const char* arguments;
        const char* expected;
    };

    // For the callback setters the method name decides the parameters of the inserted function,
    // and the documented "(var f)" is dropped. Any change to a template has to keep the tab in the
    // body, because the caret is placed after it.
    const Case cases[] = {
        { "setMouseCallback", "(var f)", "P.setMouseCallback(function(event)\n{\n\t\n});\n" },
        { "setLoadingCallback", "(var f)", "P.setLoadingCallback(function(isPreloading)\n{\n\t\n});\n" },
        { "setTimerCallback", "(var f)", "P.setTimerCallback(function()\n{\n\t\n});\n" },
        { "setPaintRoutine", "(var f)", "P.setPaintRoutine(function(g)\n{\n\t\n});\n" },
        { "setValue", "(double v)", "P.setValue(double v)" },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree m ("method");
        m.setProperty ("name", c.name, nullptr);
        m.setProperty ("arguments", c.arguments, nullptr);
        EXPECT_EQ (Popup::methodInsertText ("P", m), juce::String (c.expected));
    }
}

} // namespace
} // namespace orva
