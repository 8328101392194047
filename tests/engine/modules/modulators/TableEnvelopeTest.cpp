/*
 * Drives a table envelope through note-on, voice start, block rendering and note-off, and compares
 * the control values with the attack and release tables. The fixture keeps a prepared envelope:
 * press starts a voice and yields its first value, run carries on from there, and release moves
 * the voice into its falling part. Successive calls to run continue where the voice stopped, so
 * the tests count values across calls. A release scales from the value reached, so what was run
 * before it decides its level.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/modules/modulators/TableEnvelope.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/TestModulators.h"

using namespace orva;
using orva::test::TestController;

namespace {

constexpr int tableVoices = 4;
using TEState = TableEnvelope::TableEnvelopeState;

struct TableFixture
{
    // At 44100 Hz the envelope makes one control value for every 8 samples, 44100 / 8 = 5512.5 per
    // second, which the counts below rest on.
    TableFixture() : env (&tc, "env", tableVoices, Modulation::GainMode)
    {
        env.prepareToPlay (44100.0, 512);
    }

    std::vector<float> run (int voice, int n)
    {
        // No envelope value is negative, so an entry that computeBlock left unwritten stays -1 and
        // fails the range and level checks.
        std::vector<float> values ((size_t) n, -1.0f);
        env.setCurrentVoice (voice);
        env.setValueBuffer (values.data(), n);
        env.computeBlock (0, n);
        env.setCurrentVoice (-1);
        return values;
    }

    // The note-on comes before startVoice, as the voice starts from the event just handled. In an
    // attack the returned value is table position 0, so the first value of a following run is
    // position 1.
    float press (int note, int voice)
    {
        env.handleOrvaEvent (OrvaEvent (OrvaEvent::Type::NoteOn, (uint8_t) note, 100, 1));
        const float v = env.startVoice (voice);
        env.setLastStartedVoice (voice);
        return v;
    }

    void release (int note, int voice)
    {
        env.handleOrvaEvent (OrvaEvent (OrvaEvent::Type::NoteOff, (uint8_t) note, 0, 1));
        env.stopVoice (voice);
    }

    /** Values until the voice first holds 1.0 (sustain), counting the start value. */
    int valuesToSustain (int voice)
    {
        const auto v = run (voice, 400);

        for (int i = 0; i < 400; ++i)
            if (v[(size_t) i] == 1.0f)
                return i + 2;

        return -1;
    }

    void setAttackPoints (std::initializer_list<Table::GraphPoint> points)
    {
        juce::Array<Table::GraphPoint> p (points);
        env.getAttackTable()->setGraphPoints (p, -1);
        env.getAttackTable()->fillLookUpTable();
    }

    // The envelope is built with this address, so the controller is declared first and destroyed
    // last.
    TestController tc;
    TableEnvelope env;
};

} // namespace

TEST (TableEnvelope, AttackPlaysTheTableOverItsTime)
{
    TableFixture f;
    // 0.02 * 5512.5 = 110.25, truncated to 110.
    EXPECT_EQ (f.env.getAttackTable()->getLengthInSamples(), 110) << "20 ms at 5512.5 values per second";

    const float start = f.press (60, 0);
    EXPECT_EQ (start, 0.0f) << "the identity table starts at 0";
    const auto v = f.run (0, 120);

    // The attack ends when the position reaches 109: the start value and 107
    // more table values, then sustain.
    for (int i = 0; i < 107; ++i)
    {
        EXPECT_NEAR (v[(size_t) i], (float) (i + 1) / 110.0f, 0.003f) << i;
        ASSERT_LT (v[(size_t) i], 1.0f) << i;
    }

    EXPECT_EQ (v[107], 1.0f);
    EXPECT_EQ (v.back(), 1.0f);

    // Releasing at 0.6 plays the falling table scaled by 0.6.
    f.press (62, 1);
    // After the start value, 65 + 1 more values end at position 66, and 66 / 110 = 0.6.
    f.run (1, 65);
    const float at = f.run (1, 1)[0];
    ASSERT_NEAR (at, 0.6f, 0.02f);
    f.release (62, 1);
    const auto r = f.run (1, 120);
    // The release falls from 1 to 0 in 110 steps, so its first value is at * 109 / 110, about
    // 0.595, and its 55th is half of at, about 0.3.
    EXPECT_NEAR (r[0], at * (1.0f - 1.0f / 110.0f), 0.003f);
    EXPECT_NEAR (r[54], at * (1.0f - 55.0f / 110.0f), 0.003f);
    EXPECT_EQ (r.back(), 0.0f);
    EXPECT_FALSE (f.env.isVoicePlaying (1));
}

TEST (TableEnvelope, FallingAttackTableEndsAPolyphonicNote)
{
    for (bool mono : { false, true })
    {
        TableFixture f;
        f.env.setAttribute (EnvelopeModulator::Monophonic, mono ? 1.0f : 0.0f, juce::dontSendNotification);
        f.setAttackPoints ({ { 0.0f, 0.0f, 0.5f }, { 0.5f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } });

        f.press (60, 0);
        // 300 values cover the 110 of the attack and the 110 of the release that follows it in
        // polyphonic mode.
        const auto v = f.run (0, 300);

        if (mono)
        {
            EXPECT_EQ (v.back(), 1.0f) << "monophonic mode sustains";
        }
        else
        {
            EXPECT_EQ (v.back(), 0.0f);
            EXPECT_FALSE (f.env.isVoicePlaying (0)) << "ended without a note-off";
        }
    }
}

TEST (TableEnvelope, TimeChainsAndOutOfRangeTableValues)
{
    // Release chain 0.5 halves the release; 0 plays it 1,000 times faster.
    struct Case { float scale; int expectedEnd; };
    // Scale 0.5 gives 110 * 0.5 = 55 values; with 0, 110 / 1000 is less than one value, so the
    // first value rendered is already 0.
    const Case cases[] = { { 1.0f, 109 }, { 0.5f, 55 }, { 0.0f, 1 } };

    for (const auto& c : cases)
    {
        TableFixture f;
        f.env.getInternalChain (TableEnvelope::ReleaseChain)->getHandler()->add (test::makeFixedVoiceStart (&f.tc, tableVoices, c.scale), nullptr);
        f.press (60, 0);
        // 200 values take the voice past its 110-value attack, so the release starts from the full
        // 1.0.
        f.run (0, 200);
        f.release (60, 0);
        const auto r = f.run (0, 200);
        int end = -1;

        // The end counts from 1; without a zero it stays -1 and the check fails.
        for (int i = 0; i < 200 && end < 0; ++i)
            if (r[(size_t) i] == 0.0f)
                end = i + 1;

        EXPECT_NEAR (end, c.expectedEnd, 1) << c.scale;
    }

    // Table values beyond 0..1 are limited when read.
    TableFixture f;
    auto* data = f.env.getAttackTable()->getWritePointer();

    for (int i = 0; i < 512; ++i)
        data[i] = i < 256 ? 3.0f : -2.0f;

    // 100 ms gives 551 values, so the 500 read below cross from the 3.0 half into the -2.0 half.
    f.env.setAttribute (TableEnvelope::Attack, 100.0f, juce::dontSendNotification);
    f.press (60, 0);

    for (float x : f.run (0, 500))
    {
        ASSERT_GE (x, 0.0f);
        ASSERT_LE (x, 1.0f);
    }
}

TEST (TableEnvelope, MonophonicRetriggerGlidesToTheTableStart)
{
    TableFixture f;
    f.env.setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    f.press (60, 0);
    f.run (0, 200);
    ASSERT_EQ (f.run (0, 1)[0], 1.0f);

    // The second key glides from 1.0 to the table start (0) by 0.005 per value.
    EXPECT_NEAR (f.press (64, 1), 0.995f, 1e-5f);
    const auto v = f.run (1, 250);
    // The press already took one step, so v[i] is 1 - (i + 2) * 0.005: 0.990 at 0, 0.505 at 97 and
    // 0 at 198. The margin of 2 allows for rounding in the repeated subtraction.
    EXPECT_NEAR (v[0], 0.990f, 1e-4f);
    EXPECT_NEAR (v[97], 0.505f, 1e-3f);

    int atStart = -1;

    for (int i = 0; i < 250 && atStart < 0; ++i)
        if (v[(size_t) i] == 0.0f)
            atStart = i;

    EXPECT_NEAR (atStart, 198, 2);
    // Ten values into the attack the table stands near 10 / 110 = 0.09.
    EXPECT_GT (v[(size_t) atStart + 10], 0.05f) << "then the attack plays";
}

TEST (TableEnvelope, TablesAndLabels)
{
    TestController tc;
    auto env = std::make_unique<TableEnvelope> (&tc, "env", tableVoices, Modulation::GainMode, 20.0f, 20.0f);
    auto* release = env->getReleaseTable();
    EXPECT_EQ (release->getReadPointer()[0], 1.0f);
    EXPECT_NEAR (release->getReadPointer()[511], 0.0f, 1.0f / 256.0f);
    EXPECT_EQ (env->getTable (0), env->getAttackTable());
    EXPECT_EQ (env->getTable (1), release);
    EXPECT_EQ (env->getTable (2), nullptr);

    env->setAttribute (TableEnvelope::Attack, 300.0f, juce::dontSendNotification);
    EXPECT_EQ (env->getAttackTable()->getXValueText (0.5f), "150 ms");
    EXPECT_EQ (release->getXValueText (1.0f), "20 ms");

    EXPECT_EQ (release->getXValueText (0.5f), "10 ms");
}

/** An attack shorter than one control value (0.18 ms at 44.1 kHz) has a table
    length that truncates to 0; it still ends at the table's end value like
    any other attack: a rising table sustains, a falling one ends the
    polyphonic note by itself.
*/
TEST (TableEnvelope, AttackShorterThanOneControlValueEndsAtTheTableEnd)
{
    struct Case { float attackMs; bool falling; float endValue; bool playing; };

    const Case cases[] = {
        { 0.01f, false, 1.0f, true },
        { 0.18f, false, 1.0f, true },
        { 0.2f, false, 1.0f, true },    // one control value
        { 0.05f, true, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attackMs);
        TableFixture f;
        f.env.setAttribute (TableEnvelope::Attack, c.attackMs, juce::dontSendNotification);
        // One control value lasts 1000 / 5512.5 = 0.1814 ms: 0.18 ms gives 0.99 and truncates to
        // 0, 0.2 ms gives 1.1 and truncates to 1.
        EXPECT_EQ (f.env.getAttackTable()->getLengthInSamples(), c.attackMs < 0.1814f ? 0 : 1);

        if (c.falling)
            f.setAttackPoints ({ { 0.0f, 0.0f, 0.5f }, { 0.5f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } });

        // (a falling table releases from 0 over the 110 values of the release)
        f.press (60, 0);
        const auto v = f.run (0, 200);
        EXPECT_EQ (v[10], c.endValue);
        EXPECT_EQ (v.back(), c.endValue);
        EXPECT_EQ (f.env.isVoicePlaying (0), c.playing);
    }
}
