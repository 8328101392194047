/*
 * Checks how TempoSyncTable turns a tempo and a note value index into milliseconds, samples and
 * hertz, and how it finds an index from a name or a time. The noteValues list holds the expected
 * rows, and the first test compares the whole table with it. The later tests use bare indices into
 * the same rows, above all 5, the quarter note, which is also the answer for an unknown name or an
 * unreachable time.
 */
#include "engine/core/modulation/TempoSyncTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace orva
{
namespace
{

struct NoteValue
{
    int index;
    const char* name;
    // Length in quarter notes. A dotted value is 1.5 times the plain one and a triplet two thirds
    // of it: "1/8" is 0.5, "1/8D" 0.75, "1/8T" 0.33333334.
    float factor;
};

const NoteValue noteValues[] = {
    { 0, "1/1", 4.0f },        { 1, "1/2D", 3.0f },         { 2, "1/2", 2.0f },
    { 3, "1/2T", 1.3333334f }, { 4, "1/4D", 1.5f },         { 5, "1/4", 1.0f },
    { 6, "1/4T", 0.6666667f }, { 7, "1/8D", 0.75f },        { 8, "1/8", 0.5f },
    { 9, "1/8T", 0.33333334f }, { 10, "1/16D", 0.375f },    { 11, "1/16", 0.25f },
    { 12, "1/16T", 0.16666667f }, { 13, "1/32D", 0.1875f }, { 14, "1/32", 0.125f },
    { 15, "1/32T", 0.083333336f }, { 16, "1/64D", 0.09375f }, { 17, "1/64", 0.0625f },
    { 18, "1/64T", 0.041666668f },
};

TEST (TempoSyncTable, EveryNoteValueHasItsNameFactorAndIndex)
{
    // Stops the build when the table gains or loses a value without a matching row here.
    static_assert (sizeof (noteValues) / sizeof (noteValues[0]) == TempoSyncTable::numValues);

    for (const auto& v : noteValues)
    {
        SCOPED_TRACE (v.name);
        EXPECT_EQ (TempoSyncTable::getName (v.index), juce::String (v.name));
        // Compared exactly, so the triplet literals above must round to the same float as the
        // table's own factors.
        EXPECT_EQ (TempoSyncTable::getFactor (v.index), v.factor);
        EXPECT_EQ (TempoSyncTable::getIndexForName (v.name), v.index);
    }
}

TEST (TempoSyncTable, ConversionsAt120Bpm)
{
    EXPECT_FLOAT_EQ (TempoSyncTable::getMilliseconds (120.0, 5), 500.0f);
    // A quarter at 120 bpm lasts 0.5 s, and 0.5 * 44100 = 22050.
    EXPECT_EQ (TempoSyncTable::getSamples (120.0, 44100.0, 5), 22050);
    EXPECT_FLOAT_EQ (TempoSyncTable::getHertz (120.0, 5), 2.0f);
    EXPECT_FLOAT_EQ (TempoSyncTable::getMilliseconds (120.0, 9), 166.66667f);
    EXPECT_FLOAT_EQ (TempoSyncTable::getMilliseconds (120.0, 0), 2000.0f);
    EXPECT_FLOAT_EQ (TempoSyncTable::getHertz (120.0, 0), 0.5f);

    // 0.5 * (1/24) * 44100 = 918.75: truncated, not rounded.
    EXPECT_EQ (TempoSyncTable::getSamples (120.0, 44100.0, 18), 918);
}

TEST (TempoSyncTable, UnusableTempoCountsAs120)
{
    const double unusable[] = { 0.0, -60.0, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity() };

    for (auto bpm : unusable)
    {
        SCOPED_TRACE (bpm);

        for (int i = 0; i < TempoSyncTable::numValues; ++i)
        {
            EXPECT_EQ (TempoSyncTable::getMilliseconds (bpm, i), TempoSyncTable::getMilliseconds (120.0, i));
            EXPECT_EQ (TempoSyncTable::getSamples (bpm, 48000.0, i), TempoSyncTable::getSamples (120.0, 48000.0, i));
            EXPECT_EQ (TempoSyncTable::getHertz (bpm, i), TempoSyncTable::getHertz (120.0, i));
        }

        // 375 ms is "1/8D" only if the tempo counts as 120: 0.75 * 500 ms.
        EXPECT_EQ (TempoSyncTable::getIndexForTime (bpm, 375.0), 7);
    }
}

TEST (TempoSyncTable, IndexesOutOfRange)
{
    // Past the end the name is "Invalid", but a negative index gives an empty string.
    EXPECT_EQ (TempoSyncTable::getName (19), "Invalid");
    EXPECT_EQ (TempoSyncTable::getName (1000), "Invalid");
    EXPECT_EQ (TempoSyncTable::getName (-1), juce::String());

    for (int index : { 19, 1000, -1, std::numeric_limits<int>::min() })
    {
        SCOPED_TRACE (index);
        // A bad index counts as a quarter note: factor 1, so 500 ms at 120 bpm.
        EXPECT_EQ (TempoSyncTable::getFactor (index), 1.0f);
        EXPECT_FLOAT_EQ (TempoSyncTable::getMilliseconds (120.0, index), 500.0f);
    }
}

TEST (TempoSyncTable, SampleCountStaysInIntRange)
{
    // A tempo so slow that the count exceeds every int.
    EXPECT_EQ (TempoSyncTable::getSamples (1.0e-30, 44100.0, 0), std::numeric_limits<int>::max());
    // The negative sample rate turns the huge product negative, so it stops at the lower limit
    // instead; a NaN rate gives 0.
    EXPECT_EQ (TempoSyncTable::getSamples (1.0e-30, -44100.0, 0), std::numeric_limits<int>::min());
    EXPECT_EQ (TempoSyncTable::getSamples (120.0, std::numeric_limits<double>::quiet_NaN(), 0), 0);
}

TEST (TempoSyncTable, IndexForNameIsExactAndCaseSensitive)
{
    struct Case { const char* name; int index; };
    const Case cases[] = {
        { "1/16T", 12 },
        { "1/4d", 5 },      // case matters
        { "1/8t", 5 },
        { " 1/8", 5 },      // whole text only
        { "1/8 ", 5 },
        { "1/1/1", 5 },
        { "", 5 },
        { "Invalid", 5 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TempoSyncTable::getIndexForName (c.name), c.index) << c.name;
}

TEST (TempoSyncTable, IndexForTimePicksNearestAndPrefersLongerOnTies)
{
    struct Case { double bpm, ms; int index; };
    // The last two rows are real matches: at 60 bpm a quarter lasts 1000 ms, and tempo 0 counts as
    // 120, where "1/1" lasts 2000 ms.
    const Case cases[] = {
        { 120.0, 400.0, 7 },            // "1/8D" = 375 ms
        { 120.0, 1250.0, 1 },           // halfway between 1500 and 1000: the longer wins
        { 120.0, 201000.0, 0 },         // 199000 ms from "1/1", just within reach
        { 120.0, 10000000.0, 5 },       // out of reach of every value
        { 120.0, -1.0, 18 },            // nearest is the shortest
        { 120.0, std::numeric_limits<double>::quiet_NaN(), 5 },
        { 60.0, 1000.0, 5 },
        { 0.0, 2000.0, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TempoSyncTable::getIndexForTime (c.bpm, c.ms), c.index) << c.bpm << " bpm, " << c.ms << " ms";

    // Every exact length finds its own index, at a tempo with uneven values.
    for (int i = 0; i < TempoSyncTable::numValues; ++i)
        EXPECT_EQ (TempoSyncTable::getIndexForTime (93.0, TempoSyncTable::getMilliseconds (93.0, i)), i);
}

} // namespace
} // namespace orva
