/*
 * Checks how a script error gets its position and how that position appears in the reported text.
 * Some tests turn a byte offset into a located error with errorAt, then compare its fields or pass
 * it to formatError. Others let the engine raise the error while it parses or runs a script. The
 * fixture's engine supplies the callback names and the call stack setting that formatting depends
 * on.
 */
#include "ScriptTestHelpers.h"

namespace orva::script_test
{
namespace
{

using Root = OrvaJavascriptEngine::RootObject;

// The offset counts bytes of the UTF-8 text and is added to the pointer unchecked, so it must lie
// within the program. The returned error outlives texts.
Root::Error errorAt (const juce::String& program, int offset, const juce::String& file = {})
{
    Root::SourceTexts texts;
    Root::CodeLocation l (texts.add (program, file));
    l.location = juce::String::CharPointerType (l.getProgram().toRawUTF8() + offset);
    return Root::Error::atLocation (l, "msg");
}

TEST (ScriptError, PositionsCountCharactersAndBytes)
{
    auto e = errorAt ("abc", 0);
    EXPECT_EQ (e.lineNumber, 1);
    EXPECT_EQ (e.columnNumber, 1);
    EXPECT_EQ (e.charIndex, 0);

    e = errorAt ("a\nb", 2, "lib.js");
    EXPECT_EQ (e.lineNumber, 2);
    EXPECT_EQ (e.columnNumber, 1);
    EXPECT_EQ (e.charIndex, 2);
    EXPECT_EQ (e.externalLocation, "lib.js");

    // The first letter takes two bytes, so offset 2 points at x. The column counts characters from
    // 1, charIndex counts bytes from 0, and both give 2.
    e = errorAt (juce::String::fromUTF8 ("\xc3\xa4x"), 2);
    EXPECT_EQ (e.columnNumber, 2);
    EXPECT_EQ (e.charIndex, 2);

    // a location without a text, and offsets clamped to the text
    e = Root::Error::atLocation ({}, "none");
    EXPECT_EQ (e.getLocationString(), "Line 1, column 1");
    EXPECT_EQ (e.charIndex, 0);

    e = Root::Error::atOffset ("a\nbc", 99, {}, "");
    EXPECT_EQ (e.lineNumber, 2);
    EXPECT_EQ (e.columnNumber, 3);
    EXPECT_EQ (e.charIndex, 4);
}

TEST (ScriptError, LocationTexts)
{
    Root::Error e;
    e.lineNumber = 12;
    e.columnNumber = 5;
    e.externalLocation = "Helpers.js";
    EXPECT_EQ (e.getLocationString(), "Helpers.js (12)");
    EXPECT_EQ (e.toString(), "Helpers.js (12)\t");

    e.externalLocation = "onNoteOn()";
    EXPECT_EQ (e.getLocationString(), "Line 12, column 5");

    EXPECT_EQ (Root::Error::forBreakpoint (0, 1, 1, 0, {}).errorMessage, "Breakpoint 1 was hit");
}

using ErrorLayoutTest = ScriptFixture;

TEST_F (ErrorLayoutTest, FormattedWithTheCallbackName)
{
    engine.addCallback ("onNoteOn", 1, 0.0);
    engine.addCallback ("onInit", 0, 0.0);
    auto* root = engine.getRootObject();

    // The first three lines take two bytes each, so offset 8 is 6 plus two spaces and points at x.
    const auto e = errorAt ("1\n2\n3\n  x", 8);
    ASSERT_EQ (e.lineNumber, 4);
    ASSERT_EQ (e.columnNumber, 3);

    EXPECT_EQ (root->formatError (e, "onNoteOn"), "onNoteOn() - Line 4, column 3: msg ");
    // onInit gets no prefix although it is registered, and neither does an unknown name. An
    // external file takes the place of the callback name too.
    EXPECT_EQ (root->formatError (e, "onInit"), "Line 4, column 3: msg ");
    EXPECT_EQ (root->formatError (e, "unknown"), "Line 4, column 3: msg ");
    EXPECT_EQ (root->formatError (errorAt ("1\n2\n3\n  x", 8, "Lib.js"), "onNoteOn"), "Lib.js (4): msg ");

    engine.enableCallStackReport (true);
    EXPECT_EQ (root->formatError (e, "onNoteOn"), "msg \n:\t\t\tonNoteOn() - Line 4, column 3\t\n");
}

TEST_F (ErrorLayoutTest, EntryPointsReportTheirWay)
{
    juce::Result r = juce::Result::ok();
    // The column is that of the opening parenthesis: f stands in column 3, behind two spaces.
    EXPECT_TRUE (engine.evaluate ("\n\n\n  f()", &r).isUndefined());
    EXPECT_EQ (r.getErrorMessage(), "Line 4, column 4: failure ");

    // execute gives the message alone, also for parse errors
    EXPECT_EQ (run ("var x = 1;\n  f();"), "failure");
    EXPECT_EQ (run ("var x = ;"), "Found ';' when expecting an expression");
    EXPECT_EQ (run (""), "");

    EXPECT_EQ (eval ("1 + 2"), juce::var ((juce::int64) 3));
}

TEST_F (ErrorLayoutTest, NativeCallHelpers)
{
    const juce::var values[] = { 1, 2.7 };
    // args points into values, which must stay alive while args is used. Index 3 lies past the two
    // entries and gives void, and 2.7 read as an int loses its fraction.
    const juce::var::NativeFunctionArgs args ({}, values, 2);
    EXPECT_EQ (Root::getArgument (args, 1), juce::var (2.7));
    EXPECT_TRUE (Root::getArgument (args, 3).isVoid());
    EXPECT_EQ (Root::getArgumentInt (args, 1), 2);

    juce::DynamicObject::Ptr stringClass (new juce::DynamicObject());
    stringClass->setMethod ("trim", [] (const juce::var::NativeFunctionArgs&) { return juce::var(); });
    engine.addNativeObject ("String", juce::var (stringClass.get()));
    auto* root = engine.getRootObject();
    EXPECT_NE (root->findBuiltInMethod ("String", "trim"), nullptr);
    EXPECT_EQ (root->findBuiltInMethod ("String", "other"), nullptr);
    EXPECT_EQ (root->findBuiltInMethod ("Array", "trim"), nullptr);

    EXPECT_EQ (eval ("charToInt(\"A\")"), juce::var (65));
    EXPECT_EQ (eval ("charToInt(\"\")"), juce::var (0));
    EXPECT_EQ (eval ("trace([1, 2])").toString().removeCharacters (" \r\n"), "[1,2]");
}

// Deep nesting would overflow the stack of the parser and of the evaluation.
TEST_F (ErrorLayoutTest, DeepNestingIsAParseError)
{
    const auto deep = [] (const char* open, const char* inner, const char* close, int n)
    {
        return juce::String::repeatedString (open, n) + inner + juce::String::repeatedString (close, n);
    };

    // The texts without closing parts matter as well: long chains of operators, member accesses or
    // declared names must hit the same limit as brackets.
    for (const auto& text : { deep ("(", "1", ")", 100000),
                              deep ("[", "1", "]", 100000),
                              deep ("{", "", "}", 100000),
                              deep ("if (1) ", "a();", "", 100000),
                              deep ("- ", "1", "", 100000),
                              deep ("x = ", "1", "", 100000),
                              "var s = 1" + juce::String::repeatedString (" + 1", 100000) + ";",
                              "var s = a" + juce::String::repeatedString (".b", 100000) + ";",
                              "var s = 1" + juce::String::repeatedString (" << 1", 100000) + ";",
                              "var s" + juce::String::repeatedString (", s", 100000) + ";" })
    {
        OrvaJavascriptEngine fresh;
        EXPECT_EQ (fresh.execute (text, true).getErrorMessage(), "Nesting too deep") << text.substring (0, 20);
    }

    // The limit must still admit ordinary code: 100 nested brackets or blocks pass, and 500
    // additions to 1 give 501.
    EXPECT_EQ (run (deep ("(", "1", ")", 100) + ";"), "");
    EXPECT_EQ (run (deep ("{", "a();", "}", 100)), "");
    EXPECT_EQ (run ("var s2 = 1" + juce::String::repeatedString (" + 1", 500) + ";"), "");
    EXPECT_EQ (rootProperty ("s2"), juce::var ((juce::int64) 501));
}

} // namespace
} // namespace orva::script_test
