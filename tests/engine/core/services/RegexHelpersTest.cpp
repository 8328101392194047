#include "engine/core/services/RegexHelpers.h"

#include <gtest/gtest.h>

namespace juce
{
// Readable failure output.
inline void PrintTo (const StringArray& array, std::ostream* os)
{
    *os << "{ \"" << array.joinIntoString ("\", \"") << "\" } (" << array.size() << ")";
}
} // namespace juce

namespace orva
{
namespace
{

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

const juce::String eAcute = utf8 ("\xc3\xa9");        // two bytes in UTF-8
const juce::String replacement = juce::String::charToString ((juce::juce_wchar) 0xfffd);

TEST (RegexHelpers, MatchesPatternSearchesAnywhere)
{
    struct Case { juce::String pattern, text; bool expected; };
    const Case cases[] = {
        { "b", "abc", true },                   // need not start at the beginning nor cover the text
        { "^b", "abc", false },
        { "^abc$", "abc", true },
        { "x", "abc", false },
        { "", "abc", true },
        { "", "", true },
        { "\\d+", "track 12", true },
        { "B", "abc", false },                  // case-sensitive by default
        { "(", "abc", false },                  // rejected patterns give false
        { "[a-", "abc", false },
        { "a{2,1}", "aa", false },
        { "^.$", eAcute, false },               // one dot is one byte
        { "^..$", eAcute, true },
        { eAcute + "+", "a" + eAcute + eAcute, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RegexHelpers::matchesPattern (c.pattern, c.text), c.expected)
            << "pattern '" << c.pattern << "' on '" << c.text << "'";
}

TEST (RegexHelpers, GetMatchesReturnsWholeMatchThenEveryGroup)
{
    struct Case { juce::String pattern, text; juce::StringArray expected; };
    const Case cases[] = {
        { "(a)|(b)", "b", { "b", "", "b" } },               // a group without part gives an empty entry
        { "b+", "abbbc", { "bbb" } },                      // no groups: just the match
        { "(\\w+)=(\\d*)", "x key= y", { "key=", "key", "" } },
        { "(\\d)", "a1b2", { "1", "1" } },                 // first match only
        { "((a)(b))?c", "c", { "c", "", "", "" } },
        { "x", "abc", {} },                                // no match
        { "(", "abc", {} },                                // rejected pattern
        { ".", eAcute, { replacement } },                  // only the first byte of the character
        { "..", eAcute, { eAcute } },
        // The repeat applies to the last byte of the character only.
        { "(" + eAcute + "+)z", "a" + eAcute + eAcute + "z", { eAcute + "z", eAcute } },
        { "((?:" + eAcute + ")+)z", "a" + eAcute + eAcute + "z", { eAcute + eAcute + "z", eAcute + eAcute } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RegexHelpers::getMatches (c.pattern, c.text), c.expected)
            << "pattern '" << c.pattern << "' on '" << c.text << "'";
}

TEST (RegexHelpers, LongTextsDoNotExhaustTheStack)
{
   #if defined (OV_SANITIZE_THREAD)
    GTEST_SKIP() << "the thread sanitizer's runtime can't follow stacks this deep";
   #endif

    // Repeats over tens of kilobytes recurse far deeper than a normal
    // thread stack allows.
    const auto text = juce::String::repeatedString ("ab", 40000) + "z";

    EXPECT_TRUE (RegexHelpers::matchesPattern ("[\\s\\S]*z", text));
    EXPECT_TRUE (RegexHelpers::matchesPattern ("^(a|b)*z$", text));
    EXPECT_FALSE (RegexHelpers::matchesPattern ("^(a|b)*y$", "ab" + text.dropLastCharacters (1)));

    const auto matches = RegexHelpers::getMatches ("a(b(?:ab)*)z", text);
    ASSERT_EQ (matches.size(), 2);
    EXPECT_EQ (matches[0], text);
    EXPECT_EQ (matches[1].length(), text.length() - 2);
}

TEST (RegexHelpers, SearchCollectsAGroupOfEveryMatch)
{
    struct Case
    {
        juce::String pattern, text;
        int group;
        juce::StringArray expected;
    };

    const Case cases[] = {
        { "(\\/[0-9]{2} )", "/01 a/02 b", 0, { "/01 ", "/02 " } },
        { "([a-z])([0-9])?", "a1b c3", 2, { "1", "3" } },        // a match without the group adds nothing
        { "([a-z])([0-9])?", "a1b c3", 1, { "a", "b", "c" } },
        { "x*", "abc", 0, { "", "", "", "" } },                   // empty matches move on
        { "([a-z]", "abc", 0, {} },                               // doesn't compile
        { "(a)", "aaa", 5, {} },                                  // no such group
        { "b", "", 0, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RegexHelpers::search (c.pattern, c.text, c.group), c.expected)
            << "pattern '" << c.pattern << "' on '" << c.text << "', group " << c.group;

    const auto text = juce::String::repeatedString ("ab ", 30000);
    EXPECT_EQ (RegexHelpers::search ("(a)b", text, 1).size(), 30000);
}

} // namespace
} // namespace orva
