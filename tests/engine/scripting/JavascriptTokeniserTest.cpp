/*
 * Pins down how the script tokeniser splits text, which words it treats as keywords and which
 * colours it offers an editor. A helper runs the tokeniser over a code document until nothing more
 * is consumed and returns pairs of type and text. The first two tests compare those pairs with
 * tables, and the last reads the default colour scheme directly.
 */
#include "interface/code_tokens/JavascriptTokeniser.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace orva
{
namespace
{

using T = JavascriptTokeniser;
using Tokens = std::vector<std::pair<int, juce::String>>;

/** Every token of the text with the characters it took (white space trimmed). */
Tokens tokenise (const juce::String& text)
{
    juce::CodeDocument doc;
    doc.replaceAllContent (text);
    juce::CodeDocument::Iterator it (doc);
    JavascriptTokeniser tokeniser;
    Tokens result;

    for (;;)
    {
        // Skipped first so that the start position is that of the token, and so that blanks at the
        // end of the text don't look like a token.
        it.skipWhitespace();
        const auto start = it.getPosition();
        const auto type = tokeniser.readNextToken (it);

        // A call that consumes nothing ends the loop in either case: at the end of the text it is
        // the normal finish, with type 0, and anywhere else it fails the test instead of looping
        // forever.
        if (it.getPosition() == start)
        {
            EXPECT_TRUE (it.isEOF()) << "nothing consumed before the end";
            EXPECT_EQ (type, 0);
            return result;
        }

        // Iterator positions serve as indexes into the original text. Trimming keeps blanks taken
        // along with a token, such as those before a comment, out of the comparison.
        result.emplace_back (type, text.substring (start, it.getPosition()).trim());
    }
}

// Covers whole token sequences, so a wrong split shows up as well as a wrong type.
TEST (JavascriptTokeniser, TokensOfTheDialect)
{
    // The number rows hold the least obvious rules. A sign belongs to a float, so "--2.5" is one
    // token, while "--2" is an operator and an integer. An exponent without digits spoils the
    // float: "1.0e" falls apart into "1", ".", an erroneous "0" and the identifier "e". "0x"
    // without digits likewise gives an error and an identifier, yet "09" passes as an integer. An
    // unclosed string runs on over the line break, and a preprocessor line stops before its
    // comment.
    const struct { const char* text; Tokens expected; } cases[] = {
        { "reg x = 0x1Fu;", { { T::tokenType_keyword, "reg" }, { T::tokenType_identifier, "x" }, { T::tokenType_operator, "=" },
                              { T::tokenType_integer, "0x1Fu" }, { T::tokenType_punctuation, ";" } } },
        { "-3.5e2f", { { T::tokenType_float, "-3.5e2f" } } },
        { "a--b", { { T::tokenType_identifier, "a" }, { T::tokenType_operator, "--" }, { T::tokenType_identifier, "b" } } },
        { "--2.5", { { T::tokenType_float, "--2.5" } } },
        { "--2", { { T::tokenType_operator, "--" }, { T::tokenType_integer, "2" } } },
        { ".5 .", { { T::tokenType_float, ".5" }, { T::tokenType_punctuation, "." } } },
        { "1.0e", { { T::tokenType_integer, "1" }, { T::tokenType_punctuation, "." }, { T::tokenType_error, "0" },
                    { T::tokenType_identifier, "e" } } },
        { "0x", { { T::tokenType_error, "0" }, { T::tokenType_identifier, "x" } } },
        { "09", { { T::tokenType_integer, "09" } } },
        { "undefined namespace isDefined Sampler @name", { { T::tokenType_keyword, "undefined" }, { T::tokenType_keyword, "namespace" },
                                                           { T::tokenType_keyword, "isDefined" }, { T::tokenType_identifier, "Sampler" },
                                                           { T::tokenType_identifier, "@name" } } },
        // 17 characters are never looked up; a keyword with a tail is another word.
        { "functionfunctionx namespacex", { { T::tokenType_identifier, "functionfunctionx" }, { T::tokenType_identifier, "namespacex" } } },
        { "Engine.getUptime() // note", { { T::tokenType_keyword, "Engine" }, { T::tokenType_punctuation, "." },
                                          { T::tokenType_identifier, "getUptime" }, { T::tokenType_bracket, "(" },
                                          { T::tokenType_bracket, ")" }, { T::tokenType_comment, "// note" } } },
        { "x <<= 1 && y", { { T::tokenType_identifier, "x" }, { T::tokenType_operator, "<<=" }, { T::tokenType_integer, "1" },
                            { T::tokenType_operator, "&&" }, { T::tokenType_identifier, "y" } } },
        { "\"open\nstring", { { T::tokenType_string, "\"open\nstring" } } },
        { "'a\\'b' /* c */", { { T::tokenType_string, "'a\\'b'" }, { T::tokenType_comment, "/* c */" } } },
        { "#include \"x\" // why\nvar", { { T::tokenType_preprocessor, "#include \"x\"" }, { T::tokenType_comment, "// why" },
                                          { T::tokenType_keyword, "var" } } },
        { "$", { { T::tokenType_error, "$" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Compares types, texts, order and count at once.
        EXPECT_EQ (tokenise (c.text), c.expected);
    }
}

TEST (JavascriptTokeniser, KeywordTableByLength)
{
    // The accepted words cover each length from 2 to 9. The rejected ones differ in case ("If",
    // "nan"), carry an extra letter ("functions", "isDefinedx") or are plain names that get no
    // keyword colour.
    const struct { const char* word; bool keyword; } cases[] = {
        { "if", true }, { "or", true }, { "NaN", true }, { "with", true }, { "local", true }, { "inline", true },
        { "Console", true }, { "continue", true }, { "writeLock", true }, { "function", true },
        { "If", false }, { "nan", false }, { "Sampler", false }, { "Math", false }, { "x", false },
        { "functions", false }, { "isDefinedx", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.word);
        const auto tokens = tokenise (c.word);
        // Must hold before the first token is read below; a word split in two would also fail
        // here.
        ASSERT_EQ (tokens.size(), 1u);
        EXPECT_EQ (tokens[0].first, c.keyword ? (int) T::tokenType_keyword : (int) T::tokenType_identifier);
    }

    // Has no terminating zero, so the lookup must rely on the length passed in: 9 characters match
    // "namespace", 8 leave "namespac", which is no keyword.
    const juce::juce_wchar word[] = { 'n', 'a', 'm', 'e', 's', 'p', 'a', 'c', 'e' };
    EXPECT_TRUE (JavascriptTokeniser::isKeyword (word, 9));
    EXPECT_FALSE (JavascriptTokeniser::isKeyword (word, 8));
}

// An editor uses the token type as the index into this list, so the order matters as much as the
// names and colours.
TEST (JavascriptTokeniser, ColourSchemeNamesTheElevenTypes)
{
    JavascriptTokeniser t;
    const auto scheme = t.getDefaultColourScheme();

    // Asserted first because the checks below index up to 10. They sample the first, a middle and
    // the last entry, which would expose a shifted list.
    ASSERT_EQ (scheme.types.size(), 11);
    EXPECT_EQ (scheme.types[0].name, "Error");
    EXPECT_EQ (scheme.types[0].colour, juce::Colour (0xffbb3333));
    EXPECT_EQ (scheme.types[6].name, "Float");
    EXPECT_EQ (scheme.types[6].colour, juce::Colour (0xffeeaa00));
    EXPECT_EQ (scheme.types[10].name, "Preprocessor Text");
    EXPECT_EQ (scheme.types[10].colour, juce::Colour (0xffcc7777));
}

} // namespace
} // namespace orva
