// One pattern searched in many texts: each search within the limits of a
// single one, all of them together within one budget of steps, whatever the
// pattern does on each text.

#include "engine/core/services/BoundedRegex.h"

#include <gtest/gtest.h>

namespace orva
{
namespace
{

using BoundedRegex::Outcome;

TEST (BoundedRegexSearch, FindsWhatASingleSearchFinds)
{
    const struct { const char* pattern; const char* text; } cases[] = {
        { "_60_", "Piano_60_v100_rr1" }, { "_60_", "Piano_61_v100_rr1" }, { "^Piano", "Piano_60" },
        { "v1[0-9]{2}$", "Piano_60_v100" }, { "v1[0-9]{2}$", "Piano_60_v10" }, { "", "" }, { "(?i)piano", "PIANO" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.pattern) + " in " + c.text);
        BoundedRegex::Search search (c.pattern);
        ASSERT_EQ (search.getStatus(), Outcome::noMatch);
        const auto expected = BoundedRegex::findFirst (c.pattern, c.text).outcome;
        EXPECT_EQ (search.findIn (c.text), expected);
        EXPECT_EQ (search.findIn (c.text), expected) << "the compiled pattern again";
    }

    BoundedRegex::Search broken ("(");
    EXPECT_EQ (broken.getStatus(), Outcome::invalidPattern);
    EXPECT_TRUE (broken.getError().isNotEmpty());
    EXPECT_EQ (broken.findIn ("("), Outcome::invalidPattern);

    BoundedRegex::Search tooLong (juce::String::repeatedString ("a", BoundedRegex::maxPatternLength + 1));
    EXPECT_EQ (tooLong.getStatus(), Outcome::beyondLimits);
}

TEST (BoundedRegexSearch, TenThousandNamesStayWithinOneBudget)
{
    const auto names = [] (const juce::String& stem)
    {
        juce::StringArray all;

        for (int i = 0; i < 10000; ++i)
            all.add (stem + "_" + juce::String (i));

        return all;
    };

    // A pattern of a few steps a name: every name searched, far below the budget.
    {
        BoundedRegex::Search search ("_12[0-9]$");
        int found = 0;

        for (const auto& n : names ("Piano_60_v100"))
            found += search.findIn (n) == Outcome::match ? 1 : 0;

        EXPECT_EQ (found, 10);   // the names that end in _120 to _129
        EXPECT_EQ (search.getStatus(), Outcome::noMatch);
        EXPECT_LT (search.getStepsTaken(), BoundedRegex::maxSearchSteps / 10);
    }

    struct Case
    {
        const char* name;
        juce::String pattern, stem;
        bool endsAtTheFirstName;
    };

    const Case cases[] = {
        // Without end on one name: its own search reaches the limit.
        { "backtracking on each name", "(a+)+$", juce::String::repeatedString ("a", 40) + "!", true },
        // A few thousand steps on each name: together they reach the budget.
        { "costly on every name", "(x+x+)+[yz]", juce::String::repeatedString ("x", 12), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BoundedRegex::Search search (c.pattern);
        int searched = 0;

        for (const auto& n : names (c.stem))
        {
            ++searched;

            if (search.findIn (n) == Outcome::beyondLimits)
                break;
        }

        EXPECT_EQ (search.getStatus(), Outcome::beyondLimits);
        EXPECT_TRUE (search.getError().isNotEmpty());
        EXPECT_LE (search.getStepsTaken(), BoundedRegex::maxSearchSteps + 1);

        if (c.endsAtTheFirstName)
        {
            EXPECT_EQ (searched, 1);
        }
        else
        {
            EXPECT_TRUE (searched > 1 && searched < 10000 && search.getError().contains ("steps")) << searched << ": " << search.getError();
        }

        EXPECT_EQ (search.findIn ("a"), Outcome::beyondLimits) << "every later search too";
    }
}

} // namespace
} // namespace orva
