/*
 * Checks lookup tables whose entries come from a curve through graph points, and a table that
 * stores its entries directly. A typical test sets points, calls fillLookUpTable and compares the
 * entries with a formula or with values taken from the drawn outline. After restoreData and
 * resetToDefault the entries are looked at straight away, since those calls have to render by
 * themselves. Stored text is checked in both directions, including text that must be refused.
 * Further tests cover reads between and beyond the entries, and reads made while another thread
 * renders.
 */
#include "engine/core/data/Table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using orva::DiscreteTable;
using orva::MidiTable;
using orva::SampleLookupTable;
using orva::SpinReadWriteLock;
using orva::Table;
using Point = Table::GraphPoint;

namespace {

constexpr float tableNaN = std::numeric_limits<float>::quiet_NaN();

// The framework's memory-block Base64 of raw floats, as presets store them.
juce::String encodeTablePoints (const std::vector<float>& values)
{
    // The text is the byte count in decimal, a dot and then the encoded bytes, so two points of
    // three floats each give text that starts with "24.". The floats keep their exact bits, which
    // is why round trips can be compared with EXPECT_EQ.
    juce::MemoryBlock block (values.data(), values.size() * sizeof (float));
    return block.toBase64Encoding();
}

std::vector<float> entriesOf (const Table& t)
{
    return std::vector<float> (t.getReadPointer(), t.getReadPointer() + t.getTableSize());
}

std::vector<Point> pointsOf (const Table& t)
{
    return std::vector<Point> (t.getGraphPoints().begin(), t.getGraphPoints().end());
}

void setPoints (Table& t, const std::vector<Point>& points)
{
    juce::Array<Point> array;

    for (const auto& p : points)
        array.add (p);

    t.setGraphPoints (array, -1);
}

// Every entry against a function of the entry's input i / n.
template <typename Function>
void expectEntries (const Table& t, Function expected, float tolerance)
{
    // Inputs run from 0 to (n - 1) / n, so a table of 128 entries ends at 127 / 128 and the value
    // at x = 1 is never an entry.
    const auto n = t.getTableSize();

    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (t.getReadPointer()[i], expected ((float) i / (float) n), tolerance) << "entry " << i << " of " << n;
}

// New objects are made on each call, which keeps points set in one case out of the next.
std::vector<std::unique_ptr<Table>> renderedTables()
{
    std::vector<std::unique_ptr<Table>> tables;
    tables.push_back (std::make_unique<MidiTable>());
    tables.push_back (std::make_unique<SampleLookupTable>());
    return tables;
}

// The third number of a point is its curve, and 0.5 leaves the segment that ends there straight.
const std::vector<Point> identity { { 0, 0, 0.5f }, { 1, 1, 0.5f } };

TEST (TableTest, NewTablesRenderTheIdentityLine)
{
    for (auto& t : renderedTables())
    {
        SCOPED_TRACE (t->getTableSize());
        EXPECT_EQ (pointsOf (*t), identity);
        expectEntries (*t, [] (float x) { return x; }, 1.0e-5f);
    }

    MidiTable midi;
    EXPECT_EQ (midi.getTableSize(), 128);
    EXPECT_EQ (midi.getReadPointer()[0], 0.0f);
    EXPECT_NEAR (midi.getReadPointer()[127], 127.0f / 128.0f, 1.0e-5f);

    SampleLookupTable lookup;
    EXPECT_EQ (lookup.getTableSize(), 512);
}

TEST (TableTest, RenderingCases)
{
    struct Case
    {
        const char* name;
        std::vector<Point> points;
        std::function<float (float)> expected;
        float tolerance;
    };

    // Flat and zero curves must come out exactly, hence the tolerance of 0; sloped ones may differ
    // by rounding. The three-point case meets at x = 0.5, where 0.25 + 1.5 * 0.5 and 1.5 - 0.5
    // both give 1.
    const Case cases[] = {
        { "flat", { { 0, 0.5f, 0.5f }, { 1, 0.5f, 0.5f } }, [] (float) { return 0.5f; }, 0.0f },
        { "falling", { { 0, 1, 0.5f }, { 1, 0, 0.5f } }, [] (float x) { return 1.0f - x; }, 1.0e-5f },
        { "zero", { { 0, 0, 0.5f }, { 1, 0, 0.5f } }, [] (float) { return 0.0f; }, 0.0f },
        // The first point is drawn at x = 0, whatever its x.
        { "first point moved", { { 0.2f, 0.5f, 0.5f }, { 1, 1, 0.5f } }, [] (float x) { return 0.5f + 0.5f * x; }, 1.0e-5f },
        // Sorted before rendering.
        { "out of order", { { 1, 1, 0.5f }, { 0.5f, 0.0f, 0.5f }, { 0, 0, 0.5f } },
          [] (float x) { return x < 0.5f ? 0.0f : 2.0f * x - 1.0f; }, 1.0e-5f },
        { "three points", { { 0, 0.25f, 0.5f }, { 0.5f, 1, 0.5f }, { 1, 0.5f, 0.5f } },
          [] (float x) { return x < 0.5f ? 0.25f + 1.5f * x : 1.5f - x; }, 1.0e-5f },
    };

    for (const auto& c : cases)
    {
        for (auto& t : renderedTables())
        {
            SCOPED_TRACE (::testing::Message() << c.name << ", " << t->getTableSize() << " entries");
            setPoints (*t, c.points);
            t->fillLookUpTable();
            expectEntries (*t, c.expected, c.tolerance);
        }
    }
}

/** The entries as the outline gives them, found the plain way: for each
    index, the inside tests and the last crossing over the whole outline. */
std::vector<float> entriesFromTheWholeOutline (const Table& t)
{
    const auto n = t.getTableSize();
    juce::Path path;
    t.createPath (path);
    // Stretching x by the entry count puts entry i at x = i. The flattening below then works in
    // units of entries, so its tolerance of 0.36 applies to the stretched curve.
    path.applyTransform (juce::AffineTransform::scale ((float) n, 1.0f));
    std::vector<float> entries;

    for (int i = 0; i < n; ++i)
    {
        const auto x = (float) i;
        const juce::Line<float> vertical (x, 0.0f, x, 1.0f);
        // 1 stays the result when the top edge is inside the outline or the bottom edge is not. In
        // the outline y grows downwards: y = 0 stands for the value 1.
        auto value = 1.0f;

        if (! path.contains (x, 0.0f, 1.0f) && path.contains (x, 1.0f, 1.0f))
        {
            for (juce::PathFlatteningIterator it (path, juce::AffineTransform(), 0.36f); it.next();)
            {
                juce::Point<float> crossing;

                // No break after a hit: a later crossing replaces an earlier one, which settles
                // steps, where several segments meet the same x. A crossing at y = 0.25 gives the
                // entry 0.75.
                if (vertical.intersects ({ it.x1, it.y1, it.x2, it.y2 }, crossing))
                    value = 1.0f - crossing.y;
            }
        }

        entries.push_back (value);
    }

    return entries;
}

// Rendering looks only at the outline near each index; it gives exactly the
// entries of the whole outline: curves, steps (points sharing an x), many points.
TEST (TableTest, EntriesAreThoseOfTheWholeOutline)
{
    juce::Random random (84);
    std::vector<std::vector<Point>> cases {
        identity,
        { { 0, 1, 0.5f }, { 0.5f, 1, 0.5f }, { 0.5f, 0, 0.5f }, { 1, 0, 0.5f } },
        { { 0, 0, 0.5f }, { 0.3f, 1, 0.1f }, { 0.6f, 0.2f, 0.9f }, { 1, 1, 0.0f } },
        { { 0, 0.5f, 1.0f }, { 1.0f / 3.0f, 0, 0.5f }, { 1.0f / 3.0f, 1, 0.5f }, { 1, 0.5f, 0.0f } },
    };

    for (int numPoints : { 7, 60, 300 })
    {
        std::vector<Point> points { { 0, random.nextFloat(), 0.5f } };

        // Every ninth point repeats the x of the point before it and so makes a step. The other x
        // values come in random order, which leaves the sorting to the table.
        for (int i = 1; i < numPoints; ++i)
            points.push_back ({ i % 9 == 0 ? points.back().x : random.nextFloat(), random.nextFloat(),
                                i % 3 == 0 ? 0.5f : random.nextFloat() });

        points.push_back ({ 1, random.nextFloat(), random.nextFloat() });
        cases.push_back (points);
    }

    for (size_t c = 0; c < cases.size(); ++c)
    {
        for (auto& t : renderedTables())
        {
            SCOPED_TRACE (::testing::Message() << "case " << c << ", " << t->getTableSize() << " entries");
            setPoints (*t, cases[c]);
            t->fillLookUpTable();
            EXPECT_EQ (entriesOf (*t), entriesFromTheWholeOutline (*t));
        }
    }

    // found by fuzzing
    for (auto& t : renderedTables())
    {
        t->restoreData ("24........C..7...vO...f+....7G...vO");
        EXPECT_EQ (entriesOf (*t), entriesFromTheWholeOutline (*t)) << t->getTableSize();

        for (auto v : entriesOf (*t))
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << v;
    }
}

TEST (TableTest, PointsAreSortedByRendering)
{
    MidiTable t;
    setPoints (t, { { 1, 1, 0.5f }, { 0.3f, 0.2f, 0.5f }, { 0, 0, 0.5f } });
    t.fillLookUpTable();

    const auto points = pointsOf (t);
    ASSERT_EQ (points.size(), 3u);
    EXPECT_EQ (points[0].x, 0.0f);
    EXPECT_EQ (points[1].x, 0.3f);
    EXPECT_EQ (points[2].x, 1.0f);
}

TEST (TableTest, PointsWithEqualXKeepTheirOrder)
{
    // Pairs of points share an x: a vertical step up or down. Their order
    // decides the curve, so sorting and a stored round trip must keep it.
    std::vector<Point> points;

    for (int i = 0; i < 32; ++i)
    {
        // Dividing by 31 makes the 32 positions run from 0 to exactly 1. For i = 0 the pair rises
        // from 0.2 to 0.9, for i = 1 it falls from 0.9 to 0.2. A sort that swapped equal x values
        // would turn a rise into a fall.
        const auto x = (float) i / 31.0f;
        const auto up = (i % 3) == 0;
        points.push_back ({ x, up ? 0.2f : 0.9f, 0.5f });
        points.push_back ({ x, up ? 0.9f : 0.2f, 0.5f });
    }

    MidiTable t;
    setPoints (t, points);
    t.fillLookUpTable();
    EXPECT_EQ (pointsOf (t), points);

    MidiTable restored;
    restored.restoreData (t.exportData());
    EXPECT_EQ (pointsOf (restored), points);
    EXPECT_EQ (entriesOf (restored), entriesOf (t));
}

TEST (TableTest, CurveBendsTheSegment)
{
    // The control point of a segment from (0, 0) to (1, 1) with curve c lies
    // at (1 - c, c): below the straight line for small c, above it for large c.
    for (const auto curve : { 0.2f, 0.8f })
    {
        SCOPED_TRACE (curve);
        SampleLookupTable t;
        setPoints (t, { { 0, 0, 0.5f }, { 1, 1, curve } });
        t.fillLookUpTable();

        const auto entries = entriesOf (t);

        for (size_t i = 1; i < entries.size(); ++i)
        {
            ASSERT_GE (entries[i], entries[i - 1] - 0.01f) << i;
            ASSERT_GE (entries[i], 0.0f);
            ASSERT_LE (entries[i], 1.0f);
        }

        // Midpoint of the quadratic: x = 0.25 + 0.5 (1 - c), value = 0.5 c + 0.25.
        const auto x = 0.25f + 0.5f * (1.0f - curve);
        // For curve 0.2 this gives x = 0.65, entry 333 and a value of 0.35; for 0.8 it gives x =
        // 0.35, entry 179 and 0.65. The tolerance of 0.02 covers rounding x to a whole entry.
        EXPECT_NEAR (entries[(size_t) std::lround (x * 512.0f)], 0.5f * curve + 0.25f, 0.02f);
        EXPECT_EQ (curve < 0.5f, entries[256] < 0.5f);
    }
}

TEST (TableTest, TablesWithoutPointsDontCrash)
{
    MidiTable t;
    t.setGraphPoints ({}, 0);
    t.fillLookUpTable();

    for (auto v : entriesOf (t))
    {
        ASSERT_GE (v, 0.0f);
        ASSERT_LE (v, 1.0f);
    }

    juce::Path path;
    t.createPath (path);
    EXPECT_FALSE (path.isEmpty());
}

TEST (TableTest, SetGraphPointsTakesTheFirstCountPoints)
{
    juce::Array<Point> points;
    points.add ({ 0, 0.1f, 0.5f });
    points.add ({ 0.5f, 0.2f, 0.5f });
    points.add ({ 1, 0.3f, 0.5f });

    struct Case { int count; size_t expected; };

    // A negative count means all points, and a count above the array's size is cut down to it: 7
    // gives 3. A count of 0 leaves the table without points.
    for (const auto& c : { Case { 2, 2 }, Case { -1, 3 }, Case { 7, 3 }, Case { 0, 0 } })
    {
        SCOPED_TRACE (c.count);
        MidiTable t;
        t.setGraphPoints (points, c.count);
        EXPECT_EQ (t.getGraphPoints().size(), (int) c.expected);
    }
}

//==============================================================================
TEST (TableTest, ExportOfDefaultIsEmptyAndChangedTablesRoundTrip)
{
    MidiTable t;
    EXPECT_EQ (t.exportData(), "");

    // The first point's curve is not compared.
    setPoints (t, { { 0, 0, 0.9f }, { 1, 1, 0.5f } });
    // A curve bends the segment that ends at its point. No segment ends at the first point, so 0.9
    // there still counts as the default.
    EXPECT_EQ (t.exportData(), "");

    setPoints (t, { { 0, 0, 0.5f }, { 1, 1, 0.3f } });
    const auto stored = t.exportData();
    EXPECT_EQ (stored, encodeTablePoints ({ 0, 0, 0.5f, 1, 1, 0.3f }));
    EXPECT_TRUE (stored.startsWith ("24."));

    // The text holds points and not entries, so what the table of 128 entries exported can be
    // restored into one of 512, which renders the same curve at its own size.
    SampleLookupTable other;
    other.restoreData (stored);
    EXPECT_EQ (pointsOf (other), (std::vector<Point> { { 0, 0, 0.5f }, { 1, 1, 0.3f } }));
    EXPECT_EQ (other.exportData(), stored);

    // Rendered after restoring: the curve sags below the line.
    EXPECT_LT (other.getReadPointer()[256], 0.45f);
}

TEST (TableTest, RestoringEmptyTextResetsAndRenders)
{
    MidiTable t;
    setPoints (t, { { 0, 0.5f, 0.5f }, { 1, 0.5f, 0.5f } });
    t.fillLookUpTable();

    t.restoreData ({});

    EXPECT_EQ (pointsOf (t), identity);
    expectEntries (t, [] (float x) { return x; }, 1.0e-5f);
}

TEST (TableTest, ResetGivesTheEntriesTheIdentityLineRenders)
{
    for (auto& t : renderedTables())
    {
        SCOPED_TRACE (t->getTableSize());
        setPoints (*t, identity);
        t->fillLookUpTable();
        const auto rendered = entriesOf (*t);

        setPoints (*t, { { 0, 1, 0.5f }, { 0.3f, 0.2f, 0.9f }, { 1, 0.6f, 0.1f } });
        t->fillLookUpTable();
        ASSERT_NE (entriesOf (*t), rendered);

        // No fill call follows: the reset itself has to leave entries exactly equal to those a
        // render of the identity line gives.
        t->resetToDefault();
        EXPECT_EQ (pointsOf (*t), identity);
        EXPECT_EQ (entriesOf (*t), rendered);
    }
}

TEST (TableTest, RestoreOfStoredText)
{
    // Differs from the default line, so text that is refused, which leaves the table flat, can be
    // told apart from a reset to the default.
    const std::vector<Point> flat { { 0, 0.5f, 0.5f }, { 1, 0.5f, 0.5f } };

    struct Case
    {
        const char* name;
        juce::String text;
        std::vector<Point> expected;   // empty: the table stays flat
    };

    const auto threePoints = encodeTablePoints ({ 0, 0.1f, 0.5f, 0.5f, 0.9f, 0.3f, 1, 0.2f, 0.5f });

    // Seven floats make 28 bytes: two points of 12 bytes and 4 bytes left over, which are dropped.
    // In the limiting case -2 becomes 0 and 7 becomes 1, while NaN and infinity both become 0. The
    // refused texts have a missing or impossible byte count, or hold less than one whole point.
    const Case cases[] = {
        { "three points", threePoints, { { 0, 0.1f, 0.5f }, { 0.5f, 0.9f, 0.3f }, { 1, 0.2f, 0.5f } } },
        { "trailing partial point ignored", encodeTablePoints ({ 0, 0.1f, 0.5f, 1, 0.2f, 0.5f, 0.7f }), { { 0, 0.1f, 0.5f }, { 1, 0.2f, 0.5f } } },
        { "values limited to 0..1", encodeTablePoints ({ -2, tableNaN, 0.5f, 7, 0.5f, std::numeric_limits<float>::infinity() }),
          { { 0, 0, 0.5f }, { 1, 0.5f, 0 } } },
        { "no dot", "abc", {} },
        { "less than one point", encodeTablePoints ({ 0.5f, 0.5f }), {} },
        { "zero bytes", "0.", {} },
        { "negative count", "-12.AAAAAAAAAAAAAAAA", {} },
        { "count beyond the text", "2000000000.AAAA", {} },
        { "count not a number", "1x2.AAAAAAAAAAAAAAAA", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiTable t;
        setPoints (t, flat);
        t.fillLookUpTable();

        t.restoreData (c.text);

        EXPECT_EQ (pointsOf (t), c.expected.empty() ? flat : c.expected);

        for (auto v : entriesOf (t))
        {
            ASSERT_GE (v, 0.0f);
            ASSERT_LE (v, 1.0f);
        }
    }
}

TEST (TableTest, StoredTextDecoder)
{
    // One block serves all calls. It holds 8 bytes after the first one, so the size of 0
    // afterwards shows that a failed decode empties the block.
    juce::MemoryBlock block;

    EXPECT_TRUE (orva::decodeStoredBase64 (encodeTablePoints ({ 1.0f, 2.0f }), block));
    EXPECT_EQ (block.getSize(), 8u);

    // Each character carries 6 bits, so 4 bytes need 6 characters and 8 bytes need 11. The texts
    // with a plus or a space have enough characters and are refused for what stands before the
    // digit; the text for 8 is one character short.
    for (const auto* text : { "", "abc", ".AAAA", "-1.AAAA", "+4.AAAAAA", " 4.AAAAAA", "8.AAAAAAAAAA", "99999999999.A" })
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (orva::decodeStoredBase64 (text, block));
        EXPECT_EQ (block.getSize(), 0u);
    }
}

//==============================================================================
TEST (TableTest, SampleLookupInterpolation)
{
    SampleLookupTable t;

    {
        const SpinReadWriteLock::ScopedWriteLock sl (t.getLock());

        // Makes neighbours differ clearly, since 37 leaves a remainder of 4 with 11: entry 2 is
        // 0.8 and entry 3 is 0.1. Position 2.25 must then give 0.75 * 0.8 + 0.25 * 0.1 = 0.625.
        for (int i = 0; i < t.getTableSize(); ++i)
            t.getWritePointer()[i] = (float) ((i * 37) % 11) / 10.0f;
    }

    const auto* e = t.getReadPointer();

    struct Case { double index; float expected; };

    // Past the last entry nothing is mixed in: 511.5 reads entry 511 alone, as does 1.0e9.
    // Negative positions and NaN read entry 0.
    const Case cases[] = {
        { 2.25, 0.75f * e[2] + 0.25f * e[3] },
        { 3.0, e[3] },
        { 510.5, 0.5f * e[510] + 0.5f * e[511] },
        { 511.0, e[511] },
        { 511.5, e[511] },
        { 1.0e9, e[511] },
        { 0.0, e[0] },
        { -3.5, e[0] },
        { std::numeric_limits<double>::quiet_NaN(), e[0] },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        EXPECT_FLOAT_EQ (t.getInterpolatedValue (c.index), c.expected);
    }
}

TEST (TableTest, EntriesAreReadWithinTheTable)
{
    for (const auto& t : renderedTables())
    {
        const int n = t->getTableSize();

        {
            const SpinReadWriteLock::ScopedWriteLock sl (t->getLock());

            for (int i = 0; i < n; ++i)
                t->getWritePointer()[i] = (float) i;
        }

        struct Case { int index; float expected; };

        const Case cases[] = {
            { 0, 0.0f },
            { 5, 5.0f },
            { n - 1, (float) (n - 1) },
            { n, (float) (n - 1) },
            { 1 << 30, (float) (n - 1) },
            { -1, 0.0f },
            { std::numeric_limits<int>::min(), 0.0f },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (n) + " entries, index " + juce::String (c.index));
            EXPECT_EQ (t->getEntry (c.index), c.expected);
        }
    }
}

TEST (TableTest, SampleLookupLengthScalesReadPositions)
{
    SampleLookupTable t;
    const auto* e = t.getReadPointer();

    // The default curve is the identity line: position 256 is about halfway.
    EXPECT_NEAR (t.getInterpolatedValue (256.0), 0.5f, 0.01f);
    EXPECT_FLOAT_EQ (t.getInterpolatedValue (600.0), e[511]);
    EXPECT_EQ (t.getLengthInSamples(), -1);

    // With 1024 samples for 512 entries each sample advances half an entry, so position 1022 reads
    // entry 511. Before this call the length is -1 and a position is an entry index as it stands.
    t.setLengthInSamples (1024.0);
    EXPECT_EQ (t.getLengthInSamples(), 1024);
    EXPECT_DOUBLE_EQ (t.getSampleIndexFactor(), 0.5);
    EXPECT_FLOAT_EQ (t.getInterpolatedValue (512.0), e[256]);
    EXPECT_FLOAT_EQ (t.getInterpolatedValue (1022.0), e[511]);

    // A length of 0 has no usable factor, so both positions read entry 0. Setting 512 afterwards
    // must bring back a factor of 1, where 300 reads entry 300.
    t.setLengthInSamples (0.0);
    EXPECT_FLOAT_EQ (t.getInterpolatedValue (300.0), e[0]);
    EXPECT_FLOAT_EQ (t.getInterpolatedValue (1.0e6), e[0]);

    t.setLengthInSamples (512.0);
    EXPECT_FLOAT_EQ (t.getInterpolatedValue (300.0), e[300]);
}

TEST (TableTest, ReadersSeeOldOrNewEntriesOnly)
{
    const std::vector<Point> low { { 0, 0.25f, 0.5f }, { 1, 0.25f, 0.5f } };
    const std::vector<Point> high { { 0, 0.75f, 0.5f }, { 1, 0.75f, 0.5f } };

    SampleLookupTable t;
    setPoints (t, low);
    t.fillLookUpTable();

    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 }, reads { 0 };

    // A reader mixing two neighbouring entries of different renders would get 0.5.
    std::thread reader ([&]
    {
        while (! stop.load())
        {
            const auto v = t.getInterpolatedValue (300.5);
            torn += (v != 0.25f && v != 0.75f) ? 1 : 0;
            ++reads;
        }
    });

    // At least 200 renders, and on until the reader has made 1000 reads, so that a reader thread
    // that starts late still overlaps with rendering.
    for (int i = 0; i < 200 || reads.load() < 1000; ++i)
    {
        setPoints (t, (i % 2) == 0 ? high : low);
        t.fillLookUpTable();
    }

    // Must come before join, as the reader loops until it sees the flag.
    stop = true;
    reader.join();

    EXPECT_EQ (torn.load(), 0);
}

//==============================================================================
TEST (DiscreteTableTest, StartsAtOneAndStoresItsEntries)
{
    DiscreteTable t;
    EXPECT_EQ (entriesOf (t), std::vector<float> (128, 1.0f));

    // The 128 entries of 4 bytes each are stored directly, 512 bytes in all. Unlike the tables
    // drawn from points, this one gives text even in its starting state.
    const auto stored = t.exportData();
    EXPECT_TRUE (stored.startsWith ("512."));

    DiscreteTable other;
    {
        const SpinReadWriteLock::ScopedWriteLock sl (other.getLock());

        for (int i = 0; i < 128; ++i)
            other.getWritePointer()[i] = (float) i / 128.0f;
    }

    t.restoreData (other.exportData());
    EXPECT_EQ (entriesOf (t), entriesOf (other));
    EXPECT_EQ (t.exportData(), other.exportData());
}

TEST (DiscreteTableTest, RestoreCopiesAtMost128Values)
{
    struct Case
    {
        const char* name;
        std::vector<float> stored;
        std::vector<float> expectedStart;
        float expectedRest;
    };

    std::vector<float> tooMany (200, 0.5f);
    tooMany[128] = 0.0f;

    // Entries without a stored value keep the starting 1. For the long list the expected start
    // already covers all 128 entries, so its last field is not looked at. NaN and the denormal
    // 1e-40 become 0, as does -1.
    const Case cases[] = {
        { "fewer values keep the rest", { 0.1f, 0.2f }, { 0.1f, 0.2f }, 1.0f },
        { "more values are ignored", tooMany, std::vector<float> (128, 0.5f), 0.5f },
        { "values limited to 0..1", { -1, 2, tableNaN, 1e-40f, 0.5f }, { 0, 1, 0, 0, 0.5f }, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DiscreteTable t;
        t.restoreData (encodeTablePoints (c.stored));

        const auto entries = entriesOf (t);
        EXPECT_EQ (std::vector<float> (entries.begin(), entries.begin() + (long) c.expectedStart.size()), c.expectedStart);

        for (size_t i = c.expectedStart.size(); i < entries.size(); ++i)
            ASSERT_EQ (entries[i], c.expectedRest) << i;
    }

    for (const auto* text : { "", "abc", "-4.AAAAAA", "2.A" })
    {
        SCOPED_TRACE (text);
        DiscreteTable t;
        t.restoreData (text);
        EXPECT_EQ (entriesOf (t), std::vector<float> (128, 1.0f));
    }
}

//==============================================================================
TEST (TableTest, TextConverters)
{
    MidiTable t;

    struct Case { float value; const char* text; };

    for (const auto& c : { Case { 0.256f, "26%" }, Case { 0.0f, "0%" }, Case { 1.0f, "100%" }, Case { 0.994f, "99%" } })
    {
        EXPECT_EQ (t.getXValueText (c.value), c.text);
        EXPECT_EQ (t.getYValueText (c.value), c.text);
    }

    t.setYTextConverter ([] (float v) { return juce::String (v * 10.0f, 1) + " dB"; });
    EXPECT_EQ (t.getYValueText (0.5f), "5.0 dB");
    EXPECT_EQ (t.getXValueText (0.5f), "50%");
}

} // namespace
