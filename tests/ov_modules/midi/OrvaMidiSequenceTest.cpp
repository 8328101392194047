/*
 * Checks how a sequence's time signature, with its bar count and loop range, is written to a value
 * tree and read back. The first test feeds partial, unordered and non-finite trees into a restore
 * and expects a complete, ordered result. The second follows one set of values through export, a
 * copy into another tree, restore and a second export. The third pins the values of a newly made
 * signature, which are the same ones a restore falls back on.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ov_modules/midi/OrvaMidiSequence.h"

using orva::OrvaMidiSequence;

namespace {

struct RestoreCase
{
    const char* name;
    // Only the properties listed here are put on the tree, so leaving one out is how a row tests
    // its default.
    std::vector<std::pair<const char*, double>> properties;
    double numBars, nominator, denominator, loopStart, loopEnd;
};

} // namespace

TEST (TimeSignatureTest, RestoreFillsDefaultsAndOrdersTheLoopRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // The end is settled first and then caps the start: 0.8 with an end of 0.5 gives 0.5 and 0.5,
    // while 1.5 with no end meets the default end of 1.0 and becomes 1.0. In the last row an end
    // of -inf falls back to 1.0 instead of dragging the start down.
    const RestoreCase cases[] = {
        { "empty tree", {}, 0.0, 4.0, 4.0, 0.0, 1.0 },
        { "start above end pulls the start down", { { "LoopStart", 0.8 }, { "LoopEnd", 0.5 } }, 0.0, 4.0, 4.0, 0.5, 0.5 },
        { "start without end", { { "LoopStart", 0.2 } }, 0.0, 4.0, 4.0, 0.2, 1.0 },
        { "end without start", { { "LoopEnd", 0.3 } }, 0.0, 4.0, 4.0, 0.0, 0.3 },
        { "start above the default end", { { "LoopStart", 1.5 } }, 0.0, 4.0, 4.0, 1.0, 1.0 },
        { "all given", { { "NumBars", 8.0 }, { "Nominator", 7.0 }, { "Denominator", 8.0 }, { "LoopStart", 0.25 }, { "LoopEnd", 0.75 } },
          8.0, 7.0, 8.0, 0.25, 0.75 },
        { "values that are no numbers count as missing", { { "NumBars", nan }, { "Denominator", inf }, { "LoopStart", nan }, { "LoopEnd", -inf } },
          0.0, 4.0, 4.0, 0.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        juce::ValueTree v ("TimeSignature");
        for (const auto& [id, value] : c.properties)
            v.setProperty (id, value, nullptr);

        // Start from values that differ from every default.
        OrvaMidiSequence::TimeSignature sig;
        sig.numBars = 3.0;
        sig.nominator = 3.0;
        sig.denominator = 2.0;
        sig.loopStart = 0.4;
        sig.loopEnd = 0.6;

        sig.restoreFromValueTree (v);

        EXPECT_DOUBLE_EQ (sig.numBars, c.numBars);
        EXPECT_DOUBLE_EQ (sig.nominator, c.nominator);
        EXPECT_DOUBLE_EQ (sig.denominator, c.denominator);
        EXPECT_DOUBLE_EQ (sig.loopStart, c.loopStart);
        EXPECT_DOUBLE_EQ (sig.loopEnd, c.loopEnd);
        EXPECT_LE (sig.loopStart, sig.loopEnd);
    }
}

TEST (TimeSignatureTest, ExportWritesFiveNumbersInOrderAndRoundTrips)
{
    OrvaMidiSequence::TimeSignature sig;
    sig.numBars = 12.5;
    sig.nominator = 5.0;
    sig.denominator = 16.0;
    sig.loopStart = 0.125;
    sig.loopEnd = 0.875;

    const auto v = sig.exportAsValueTree();

    EXPECT_EQ (v.getType().toString(), "TimeSignature");
    // With the count fixed at five, the loop below also proves that no further property is
    // written.
    ASSERT_EQ (v.getNumProperties(), 5);
    const char* order[] = { "NumBars", "Nominator", "Denominator", "LoopStart", "LoopEnd" };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (v.getPropertyName (i).toString(), order[i]);
        // A number stored as an integer or as text would convert to the right value but fail here.
        EXPECT_TRUE (v.getProperty (order[i]).isDouble()) << order[i];
    }

    // The type of the tree plays no part in the restore.
    juce::ValueTree other ("Other");
    other.copyPropertiesFrom (v, nullptr);

    OrvaMidiSequence::TimeSignature restored;
    restored.restoreFromValueTree (other);

    EXPECT_DOUBLE_EQ (restored.numBars, 12.5);
    EXPECT_DOUBLE_EQ (restored.nominator, 5.0);
    EXPECT_DOUBLE_EQ (restored.denominator, 16.0);
    EXPECT_DOUBLE_EQ (restored.loopStart, 0.125);
    EXPECT_DOUBLE_EQ (restored.loopEnd, 0.875);
    // The second export is typed "TimeSignature" again, although the restore read from a tree of
    // type "Other".
    EXPECT_TRUE (restored.exportAsValueTree().isEquivalentTo (v));
}

TEST (TimeSignatureTest, NewSequenceDefaultsAndPlayerTexts)
{
    const OrvaMidiSequence::TimeSignature sig;
    juce::ValueTree expected ("TimeSignature");
    expected.setProperty ("NumBars", 0.0, nullptr);
    expected.setProperty ("Nominator", 4.0, nullptr);
    expected.setProperty ("Denominator", 4.0, nullptr);
    expected.setProperty ("LoopStart", 0.0, nullptr);
    expected.setProperty ("LoopEnd", 1.0, nullptr);
    EXPECT_TRUE (sig.exportAsValueTree().isEquivalentTo (expected));

    EXPECT_STREQ (orva::MidiPlayerTexts::name, "MIDI Player");
    EXPECT_STREQ (orva::MidiPlayerTexts::description, "A player for MIDI sequences.");
}
