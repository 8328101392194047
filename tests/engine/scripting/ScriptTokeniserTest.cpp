/*
 * Checks the script tokeniser on short texts: the kind and value of tokens, the messages and
 * positions of errors, documentation comments, and the replay of recorded tokens. A tokeniser
 * stands on its first token once constructed, and skip moves it on until currentType is eof. The
 * table tests flatten that walk into one string through tokensOf, while the replay tests compare
 * position, value and comment token by token through traceOf. Recording has to reach eof before
 * another tokeniser of the same text entry can replay it.
 */
#include "ScriptTestHelpers.h"

namespace orva::script_test
{
namespace
{

using Tokeniser = OrvaJavascriptEngine::RootObject::ScriptTokeniser;
using Error = OrvaJavascriptEngine::RootObject::Error;

/** Every token of the text as "name" or "name=value", or "error: message". */
juce::String tokensOf (const juce::String& text)
{
    juce::StringArray out;

    try
    {
        // The constructor already reads the first token, so it can throw too and has to stand
        // inside the try.
        Tokeniser t (text, {});

        while (t.currentType != ScriptTokens::eof)
        {
            auto name = Tokeniser::getTokenName (t.currentType);

            // Only these two kinds set a value. On another token getCurrentValue still gives the
            // one before it, so printing it for "a ;" would show a twice.
            if (t.currentType == ScriptTokens::literal || t.currentType == ScriptTokens::identifier)
                name << "=" << describe (t.getCurrentValue());

            out.add (name);
            t.skip();
        }
    }
    catch (const Error& e)
    {
        // Tokens read before the error stay in the list, so a case can show how far reading got.
        out.add ("error: " + e.errorMessage);
    }

    return out.joinIntoString (" ");
}

TEST (ScriptTokeniser, TokensAndLiterals)
{
    // 0x1F is 16 + 15 = 31, and a leading zero means octal, so 017 is 8 + 7 = 15. An integer too
    // long for 64 bits wraps: 18446744073709551617 is 2^64 + 1 and reads as 1. Without digits
    // after it an e is no exponent, so "1e" splits into a number and a name. Operators take the
    // longest known match, and keywords are case sensitive.
    const std::pair<const char*, const char*> cases[] = {
        { "0x1F", "literal=int64 31" },
        { "017", "literal=int64 15" },
        { "0", "literal=int64 0" },
        { "0.5", "literal=double 0.5" },
        { "1e3", "literal=double 1000.0" },
        // exponents beyond a double: infinity or 0, without reading the digits as an int
        { "1E10000000000", "literal=double inf" },
        { "2.5e-33333333333333", "literal=double 0.0" },
        { "0.0e99999999", "literal=double 0.0" },
        { "1e0000000000000002", "literal=double 100.0" },
        { "1e", "literal=int64 1 identifier=string e" },
        { "1.", "literal=double 1.0" },
        { ".5", "literal=double 0.5" },
        { ".", "'.'" },
        { ">>>=", "'>>>' '='" },
        { "!==", "'!=='" },
        { "=>", "'=' '>'" },
        { "If TRUE true", "identifier=string If identifier=string TRUE 'true'" },
        { "readLock loadJITModule isDefined", "'readLock' 'loadJITModule' 'isDefined'" },
        { "#", "'#'" },
        { "'a\"b' \"\\t\\u0041\\/\"", "literal=string a\"b literal=string \tA/" },
        { "a // comment\n b /* block */ c", "identifier=string a identifier=string b identifier=string c" },
        { "", "" },
        { "18446744073709551617", "literal=int64 1" },
    };

    for (auto& [text, expected] : cases)
        EXPECT_EQ (tokensOf (text), juce::String (expected)) << text;
}

TEST (ScriptTokeniser, Errors)
{
    const std::pair<const char*, const char*> cases[] = {
        { "09", "error: Decimal digit in octal constant" },
        { "$", "error: Unexpected character '$' in source" },
        { "a /* open", "identifier=string a error: Unterminated '/*' comment" },
        { "\"abc", "error: Unexpected end-of-input in string constant" },
        { "\"\\u12x4\"", "error: Syntax error in unicode escape sequence" },
        { "\"\\u0000\"", "error: Unexpected end-of-input in string constant" },
        { "'\\", "error: Unexpected end-of-input in string constant" },
    };

    for (auto& [text, expected] : cases)
        EXPECT_EQ (tokensOf (text), juce::String (expected)) << text;
}

TEST (ScriptTokeniser, UnterminatedCommentIsReportedAtItsStart)
{
    try
    {
        Tokeniser t ("a\n  /* never closed", {});
        t.skip();
        FAIL() << "no error";
    }
    catch (const Error& e)
    {
        EXPECT_EQ (e.lineNumber, 2);
        EXPECT_EQ (e.columnNumber, 3);
    }
}

TEST (ScriptTokeniser, DocumentationCommentsAndLastValue)
{
    Tokeniser t ("/**  Plays a note  */ foo; /* plain */ x // line\n y", {});
    // The comment text arrives without its markers and the blanks around it, together with the
    // token that follows it.
    EXPECT_EQ (t.lastComment, "Plays a note");
    EXPECT_EQ (t.getCurrentValue().toString(), "foo");

    t.skip();
    EXPECT_EQ (t.currentType, ScriptTokens::semicolon);
    // A semicolon has no value of its own, so the last name read stays available.
    EXPECT_EQ (t.getCurrentValue().toString(), "foo");

    t.skip();
    // A plain block comment is not kept as documentation.
    EXPECT_EQ (t.lastComment, "");

    t.skip();
    EXPECT_EQ (t.getCurrentValue().toString(), "y");
}

TEST (ScriptTokeniser, NamesKeepTheirIdentityAcrossManyDistinctNames)
{
    // enough names to grow the tokeniser's name table several times, each met twice
    juce::StringArray names;

    // The growing number makes the names distinct, and every third also gets a suffix: n0_x,
    // n7919, n15838, n23757_x.
    for (int i = 0; i < 2000; ++i)
        names.add ("n" + juce::String (i * 7919) + (i % 3 == 0 ? "_x" : ""));

    Tokeniser t (names.joinIntoString (" ") + " " + names.joinIntoString (" "), {});

    for (int round = 0; round < 2; ++round)
    {
        for (auto& name : names)
        {
            ASSERT_EQ (t.currentType, ScriptTokens::identifier);
            // In the second round the names come out of the table as it stands after all its
            // growth, so an entry lost or mixed up on the way shows here.
            EXPECT_EQ (t.getCurrentIdentifier(), juce::Identifier (name));
            t.skip();
        }
    }

    EXPECT_EQ (t.currentType, ScriptTokens::eof);
}

/** Each token with its position, value and the documentation comment before it. */
juce::StringArray traceOf (Tokeniser& t, int numTokens)
{
    juce::StringArray out;

    // Counts tokens instead of stopping at eof, so that a caller can look at what skip does past
    // the end.
    for (int i = 0; i < numTokens; ++i, t.skip())
        out.add (Tokeniser::getTokenName (t.currentType) + "@" + juce::String (t.location.getOffset()) + "=" + describe (t.getCurrentValue())
                 + " [" + t.lastComment + "]");

    return out;
}

TEST (ScriptTokeniser, ReplayedTokensAreTheTokensRead)
{
    const char* texts[] = {
        "/** first */ a = 1;",
        "x /* plain */ y /** doc */ z",
        "f (1, 2.5, \"s\", 'q\\n', 0x1F, 017, 1e3, 3000000000, .5) // end\n",
        // decimals around the recording's small-integer range, wrapping ones, and forms that fall back
        "1073741823 1073741824 9223372036854775808 18446744073709551617 12e 7. 3e+2 0 00",
        "/** on a function */\nfunction g(a) { return a; } /** trailing */",
        "a",
        ";",
        "",
    };

    for (auto* text : texts)
    {
        Tokeniser live (text, {});
        // Starts at 1 to include eof, which the loop below does not count.
        int numTokens = 1;

        {
            // A tokeniser of its own does the counting, so live is still at its first token for
            // the comparison.
            Tokeniser counter (text, {});

            for (; counter.currentType != ScriptTokens::eof; counter.skip())
                ++numTokens;
        }

        Tokeniser recorder (text, {});
        recorder.startRecording();

        while (recorder.currentType != ScriptTokens::eof)
            recorder.skip();

        // a tokeniser of the same text, still at its first token, replays the rest
        Tokeniser replayer (recorder.texts, *recorder.location.text);
        replayer.replayRecordingOf (recorder);
        EXPECT_TRUE (replayer.isReplaying()) << text;

        // past the end, eof repeats without changing the value or the comment
        EXPECT_EQ (traceOf (replayer, numTokens + 2), traceOf (live, numTokens + 2)) << text;
    }
}

TEST (ScriptTokeniser, OnlyATokeniserOfTheSameTextAtItsFirstTokenReplays)
{
    const juce::String code ("a b c");
    Root::SourceTexts::Ptr texts (new Root::SourceTexts());
    const auto& text = texts->add (code, {});

    // Gives a complete recording. Used as a temporary, the recorder is gone at the end of the
    // statement, before isReplaying is asked.
    const auto recorded = [&]
    {
        auto t = std::make_unique<Tokeniser> (texts, text);
        t->startRecording();

        while (t->currentType != ScriptTokens::eof)
            t->skip();

        return t;
    };

    Tokeniser moved (texts, text);
    moved.skip();
    moved.replayRecordingOf (*recorded());
    EXPECT_FALSE (moved.isReplaying());
    // A refused replay leaves the tokeniser where it was, on its second token.
    EXPECT_EQ (moved.getCurrentValue().toString(), "b");

    // the same characters in another entry of the set, or read as another file
    Tokeniser otherEntry (texts, texts->add (code, {}));
    otherEntry.replayRecordingOf (*recorded());
    EXPECT_FALSE (otherEntry.isReplaying());

    Tokeniser included (texts, texts->add (code, "lib.js"));
    included.replayRecordingOf (*recorded());
    EXPECT_FALSE (included.isReplaying());

    // a recording that stopped before the end is not replayed
    Tokeniser early (texts, text);
    Tokeniser partial (texts, text);
    partial.startRecording();
    partial.skip();
    early.replayRecordingOf (partial);
    EXPECT_FALSE (early.isReplaying());

    Tokeniser same (texts, text);
    same.replayRecordingOf (*recorded());
    EXPECT_TRUE (same.isReplaying());
}

TEST (ScriptTokeniser, MatchNamesBothTokens)
{
    Tokeniser t ("x", {});

    try
    {
        t.match (ScriptTokens::semicolon);
        FAIL() << "no error";
    }
    catch (const Error& e)
    {
        EXPECT_EQ (e.errorMessage, "Found identifier when expecting ';'");
    }
}

} // namespace
} // namespace orva::script_test

namespace orva::script_test
{
namespace
{

TEST (ScriptTokeniser, IdentifiersMayHoldNonAsciiLetters)
{
    // The bytes are UTF-8 for two-byte letters. The t and the underscore are no hex digits, so
    // each escape ends before them.
    const auto text = juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9_1 \xce\xbb");
    EXPECT_EQ (tokensOf (text), "identifier=string " + juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9_1") + " identifier=string " + juce::String::fromUTF8 ("\xce\xbb"));
}

} // namespace
} // namespace orva::script_test
