/*
 * Checks small shared helpers: the balance law and its text, the MIDI channel filter, the autosave
 * settings and version parsing. Most tests run a table of inputs with literal expected results
 * through one loop, so a new case is usually one new row. The balance law is checked twice per
 * row, in the helper and in a synth, because both must give the same gains. The version table
 * differs from the others: one object is carried from row to row, so the order of its rows
 * matters.
 */
#include "engine/core/services/SharedHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "engine/core/effects/EffectProcessor.h"
#include "tests/engine/core/TestEngine.h"

namespace orva
{
namespace
{

// Gain of the louder side at full left or right. The factors are a cosine and a sine scaled by
// this value, which brings the centre to 1: sqrt 2 times cos (pi / 4).
constexpr float sqrt2 = 1.4142135f;

// The law as the helper computes it and as a sound generator applies its
// balance, given from -1 to 1 (the helper's value over 100).
TEST (BalanceLaw, GainFactorsAcrossTheRange)
{
    // Declared before the synth, which gets a pointer to it, so that it is destroyed after the
    // synth.
    test::TestController tc;
    test::ConstantSynth synth (&tc, "synth", 1);

    struct Case { float balance, left, right; };
    // In each row the squares of the two factors add up to 2, so the total power stays the same
    // across the range. For 50 that is 0.293 + 1.707.
    const Case cases[] = {
        { 0.0f, 1.0f, 1.0f },
        { 100.0f, 0.0f, sqrt2 },
        { 150.0f, 0.0f, sqrt2 },                    // limited to full right
        { 10000.0f, 0.0f, sqrt2 },
        { -100.0f, sqrt2, 0.0f },
        { -1000.0f, sqrt2, 0.0f },
        { 50.0f, 0.5411961f, 1.3065630f },          // cos / sin of 3 pi / 8, times sqrt 2
        { -50.0f, 1.3065630f, 0.5411961f },
        { std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f },  // the helper's; the generator ignores it
    };

    for (const auto& c : cases)
    {
        // Names the row in a failure message, as the checks below are shared by all rows.
        SCOPED_TRACE (c.balance);
        EXPECT_NEAR (getGainFactorForBalance (c.balance, true), c.left, 1.0e-6f);
        EXPECT_NEAR (getGainFactorForBalance (c.balance, false), c.right, 1.0e-6f);

        // Skips the NaN row, for which the synth would still show the gains of the row before.
        if (std::isfinite (c.balance))
        {
            // Values beyond the range are passed on unlimited, 10000 as 100, so the synth has to
            // do its own limiting.
            synth.setBalance (c.balance / 100.0f);
            EXPECT_NEAR (synth.getLeftBalanceGain(), c.left, 1.0e-6f);
            EXPECT_NEAR (synth.getRightBalanceGain(), c.right, 1.0e-6f);
        }
    }

    // Centred is exactly 1, not the formula's rounded value.
    EXPECT_EQ (getGainFactorForBalance (0.0f, true), 1.0f);
    // Negative zero equals zero but carries a sign, which must not push it to the left side.
    EXPECT_EQ (getGainFactorForBalance (-0.0f, false), 1.0f);
    // The last finite row left the synth at -0.5, so it has to be centred again before the exact
    // comparison.
    synth.setBalance (0.0f);
    EXPECT_EQ (synth.getLeftBalanceGain(), 1.0f);
    EXPECT_EQ (synth.getRightBalanceGain(), 1.0f);
}

// The text of a balance, from an integer and, as effects show it, from a float.
TEST (BalanceLaw, BalanceText)
{
    struct Case { int balance; const char* text; };
    // The sign only selects the letter and the number is the magnitude. The last row has a
    // magnitude that no int can hold, so negating the int would not give this text.
    const Case cases[] = {
        { 0, "C" },
        { 30, "30 R" },
        { 25, "25 R" },
        { -30, "30 L" },
        { 100, "100 R" },
        { -100, "100 L" },
        { 1, "1 R" },
        { std::numeric_limits<int>::min(), "2147483648 L" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (getBalanceAsString (c.balance), c.text) << c.balance;

        // The cast comes before std::abs because the magnitude of the smallest int overflows an
        // int. That row is outside the range compared as float and is left to the integer version.
        if (std::abs ((juce::int64) c.balance) <= 100)
        {
            EXPECT_EQ (EffectProcessor::getBalanceText ((float) c.balance), c.text) << c.balance;
        }
    }
}

// Lists the enabled channels in ascending order, asking for each channel from 1 to 16. The flag
// for all channels is not part of the answer: a filter that passes everything can still give an
// empty list.
std::vector<int> enabledChannels (const MidiChannelFilterData& filter)
{
    std::vector<int> channels;

    for (int channel = 1; channel <= 16; ++channel)
        if (filter.isChannelEnabled (channel))
            channels.push_back (channel);

    return channels;
}

TEST (MidiChannelFilterData, DefaultPassesAllChannels)
{
    MidiChannelFilterData filter;

    EXPECT_TRUE (filter.areAllChannelsEnabled());
    EXPECT_TRUE (enabledChannels (filter).empty());
    // The flag for all channels is bit 0, so a default filter exports 1 with no channel bit set.
    EXPECT_EQ (filter.exportData(), 1);
}

TEST (MidiChannelFilterData, RestoreReadsTheMagnitudeAsABitMask)
{
    struct Case { int data; bool all; std::vector<int> channels; int exported; };
    // Bit 0 is the flag for all channels and bit n is channel n. So 6, which is 2 + 4, sets bits 1
    // and 2 for channels 1 and 2, and 0x1ffff sets the flag and all sixteen channels.
    const Case cases[] = {
        { 1, true, {}, 1 },
        { 2, false, { 1 }, 2 },
        { 6, false, { 1, 2 }, 6 },
        { -6, false, { 1, 2 }, 6 },                               // negative reads as its magnitude
        { 0, false, {}, 0 },
        { -1, true, {}, 1 },
        { 1 << 16, false, { 16 }, 1 << 16 },
        { 0x1ffff, true, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }, 0x1ffff },
        { (1 << 17) | (1 << 20) | 4, false, { 2 }, 4 },           // higher bits ignored
        { std::numeric_limits<int>::max(), true,
          { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }, 0x1ffff },
        { std::numeric_limits<int>::min(), false, {}, 0 },          // magnitude 2^31: no low bits
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.data);

        MidiChannelFilterData filter;
        // Channel 9 is expected only in the two rows with every bit set, so a restore that merely
        // added bits would fail the others.
        filter.setEnableMidiChannel (9, true);   // whatever was set before is replaced
        filter.restoreFromData (c.data);

        EXPECT_EQ (filter.areAllChannelsEnabled(), c.all);
        EXPECT_EQ (enabledChannels (filter), c.channels);
        EXPECT_EQ (filter.exportData(), c.exported);

        // An exported number must restore to the same state, even if the first input was not in
        // its plain form: -6 exports 6, and 6 again gives channels 1 and 2.
        MidiChannelFilterData restored;
        restored.restoreFromData (filter.exportData());
        EXPECT_EQ (restored.exportData(), filter.exportData());
        EXPECT_EQ (enabledChannels (restored), c.channels);
    }
}

TEST (MidiChannelFilterData, SettersChangeSingleFlags)
{
    MidiChannelFilterData filter;
    // A new filter has this flag on. It goes off first so that the export below holds channel bits
    // alone.
    filter.setEnableAllChannels (false);
    filter.setEnableMidiChannel (3, true);
    filter.setEnableMidiChannel (16, true);
    filter.setEnableMidiChannel (0, true);      // not a channel: ignored
    filter.setEnableMidiChannel (17, true);

    // Bit 0 of the export belongs to this flag, so the call for channel 0 above must not have
    // switched it on.
    EXPECT_FALSE (filter.areAllChannelsEnabled());
    EXPECT_EQ (enabledChannels (filter), (std::vector<int> { 3, 16 }));
    // Bits 3 and 16, 8 + 65536 = 65544.
    EXPECT_EQ (filter.exportData(), (1 << 3) | (1 << 16));
    EXPECT_FALSE (filter.isChannelEnabled (0));
    EXPECT_FALSE (filter.isChannelEnabled (17));

    filter.setEnableMidiChannel (3, false);
    // Switching the flag on leaves the channel flags as they are: channel 16 stays in the export
    // next to bit 0.
    filter.setEnableAllChannels (true);
    EXPECT_EQ (filter.exportData(), 1 | (1 << 16));

    const auto copy = filter;
    EXPECT_EQ (copy.exportData(), filter.exportData());
}

// Gives each test its own saver and an empty set of settings. A test without useSettings() sees
// the saver with no reader at all.
struct AutoSaverTest : public ::testing::Test
{
    // Settings by name; a missing name reads as a void var.
    std::map<juce::String, juce::var> settings;
    AutoSaver saver { nullptr };

    // Installs a reader that looks into the map at each call, so a test can change a setting
    // afterwards and the saver sees the new value.
    void useSettings()
    {
        saver.setSettingReader ([this] (const juce::Identifier& id)
        {
            // Looks up with find, as operator[] would add an entry for each missing name.
            const auto it = settings.find (id.toString());
            return it != settings.end() ? it->second : juce::var();
        });
    }
};

TEST_F (AutoSaverTest, DefaultsWithoutAReader)
{
    // Being enabled is separate from the timer running: a new saver reports the first without the
    // second.
    EXPECT_TRUE (saver.isAutoSaving());
    EXPECT_EQ (saver.getIntervalInMinutes(), 5);
    EXPECT_FALSE (saver.isTimerRunning());
}

TEST_F (AutoSaverTest, ReadsEnableAutosave)
{
    useSettings();
    // A void var converts to false, so a missing setting has to be told apart from one that is
    // stored as false.
    EXPECT_TRUE (saver.isAutoSaving());         // not set: default

    settings["EnableAutosave"] = false;
    EXPECT_FALSE (saver.isAutoSaving());

    settings["EnableAutosave"] = true;
    EXPECT_TRUE (saver.isAutoSaving());
}

TEST_F (AutoSaverTest, IntervalOutside1To30IsFiveMinutes)
{
    useSettings();

    struct Case { juce::var value; int minutes; };
    // A value out of range gives the default and not the nearest limit: 31 becomes 5, not 30.
    // Fractions are cut off, so 12.7 is 12, and text holding a number counts as that number.
    const Case cases[] = {
        { 0, 5 },
        { 45, 5 },
        { 1, 1 },
        { 30, 30 },
        { 31, 5 },
        { -10, 5 },
        { 12, 12 },
        { 12.7, 12 },
        { 1.0e12, 5 },
        { "20", 20 },
        { "soon", 5 },
        { juce::var(), 5 },
    };

    for (const auto& c : cases)
    {
        settings["AutosaveInterval"] = c.value;
        EXPECT_EQ (saver.getIntervalInMinutes(), c.minutes) << c.value.toString();
    }
}

//==============================================================================
TEST (VersionNumber, ThreePartsWithOrWithoutALetterV)
{
    struct Case
    {
        const char* text;
        bool valid;
        int major, minor, patch;
    };

    // Invalid texts keep the numbers of the valid one parsed before them.
    const Case cases[] = {
        { "v1.2.3", true, 1, 2, 3 },
        { "V1.2.3", true, 1, 2, 3 },
        { "1.2.3", true, 1, 2, 3 },
        { "1.2", false, 1, 2, 3 },
        { "1.2.3.4", false, 1, 2, 3 },
        { "", false, 1, 2, 3 },
        { "1.a.3", true, 1, 0, 3 },
        { "10.20v.30", true, 10, 20, 30 },   // every v goes, wherever it is
        { "2..", true, 2, 0, 0 },            // empty parts count
        { "1.2x.3y", true, 1, 2, 3 },        // leading digits only
        { "-1.2.3", true, 0, 2, 3 },
        { "99999999999.0.1", true, std::numeric_limits<int>::max(), 0, 1 },
    };

    // Shared by all rows on purpose. The three invalid texts expect 1, 2, 3 from the valid row
    // before them, so moving rows can change what is expected.
    VersionNumber number;
    EXPECT_FALSE (number.valid);

    for (const auto& c : cases)
    {
        // A letter v is dropped before the parts are counted, so "10.20v.30" still has three. A
        // part without leading digits reads as 0, which is why "-1" gives 0, and a part too large
        // for an int stops at its maximum.
        number.parse (c.text);
        EXPECT_EQ (number.valid, c.valid) << c.text;
        EXPECT_EQ (number.major, c.major) << c.text;
        EXPECT_EQ (number.minor, c.minor) << c.text;
        EXPECT_EQ (number.patch, c.patch) << c.text;
    }
}

} // namespace
} // namespace orva
