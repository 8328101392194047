#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/TestModulators.h"

using namespace orva;
using orva::test::TestController;

namespace {

constexpr int ahdsrVoices = 4;
using AState = AhdsrEnvelope::AhdsrEnvelopeState;

OrvaEvent ahdsrNoteOn (int note) { return OrvaEvent (OrvaEvent::Type::NoteOn, (uint8_t) note, 100, 1); }
OrvaEvent ahdsrNoteOff (int note) { return OrvaEvent (OrvaEvent::Type::NoteOff, (uint8_t) note, 0, 1); }

/** Drives one AHDSR the way its chain does. */
struct AhdsrFixture
{
    explicit AhdsrFixture (double sampleRate = 44100.0) : env (&tc, "env", ahdsrVoices, Modulation::GainMode)
    {
        env.prepareToPlay (sampleRate, 512);
    }

    void set (int index, float v) { env.setAttribute (index, v, juce::dontSendNotification); }

    std::vector<float> run (int voice, int n)
    {
        std::vector<float> values ((size_t) n, -1.0f);
        env.setCurrentVoice (voice);
        env.setValueBuffer (values.data(), n);
        env.computeBlock (0, n);
        env.setCurrentVoice (-1);
        return values;
    }

    float press (int note, int voice)
    {
        env.handleOrvaEvent (ahdsrNoteOn (note));
        const float v = env.startVoice (voice);
        env.setLastStartedVoice (voice);
        return v;
    }

    void release (int note, int voice)
    {
        env.handleOrvaEvent (ahdsrNoteOff (note));
        env.stopVoice (voice);
    }

    TestController tc;
    AhdsrEnvelope env;
};

bool allFinite (const std::vector<float>& v)
{
    for (auto x : v)
        if (! std::isfinite (x))
            return false;

    return true;
}

} // namespace

//==============================================================================
TEST (AhdsrEnvelope, AttackHoldDecayIntoSustain)
{
    AhdsrFixture f;
    f.set (AhdsrEnvelope::Sustain, -6.0f);

    f.press (60, 0);
    const auto v = f.run (0, 2000);
    ASSERT_TRUE (allFinite (v));

    // 20 ms are 110.25 control values; the attack ends at its level.
    int firstFull = -1;

    for (int i = 0; i < 200 && firstFull < 0; ++i)
        if (v[(size_t) i] == 1.0f)
            firstFull = i;

    ASSERT_GE (firstFull, 105);
    ASSERT_LE (firstFull, 112);

    for (int i = 1; i <= firstFull; ++i)
        ASSERT_GE (v[(size_t) i], v[(size_t) i - 1]) << "the attack rises, value " << i;

    // The value that ends the attack, then 55 hold values (counter below 55.125), then decay.
    int run = 0;

    while (v[(size_t) (firstFull + run)] == 1.0f)
        ++run;

    EXPECT_EQ (run, 1 + 55);
    EXPECT_LT (v[(size_t) (firstFull + run)], 1.0f);

    const float sustainGain = std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_NEAR (v.back(), sustainGain, 0.001f);
    EXPECT_NEAR (v.back(), 0.501f, 0.001f);
    float steady = 0.0f;
    EXPECT_TRUE (f.env.getSteadyValue (0, steady));
    EXPECT_FLOAT_EQ (steady, sustainGain);

    // The release falls to 0 and ends the voice.
    f.release (60, 0);
    const auto r = f.run (0, 200);
    EXPECT_LT (r[0], sustainGain);
    EXPECT_EQ (r.back(), 0.0f);
    EXPECT_FALSE (f.env.isVoicePlaying (0));
}

TEST (AhdsrEnvelope, StageShortcutsAndEndings)
{
    // Sustain at -100 dB: the decay ends the voice.
    {
        AhdsrFixture f;
        f.set (AhdsrEnvelope::Sustain, -100.0f);
        f.set (AhdsrEnvelope::Decay, 50.0f);
        f.press (60, 1);
        const auto v = f.run (1, 1000);
        EXPECT_EQ (v.back(), 0.0f);
        EXPECT_FALSE (f.env.isVoicePlaying (1));
    }

    // AttackLevel -12 dB below a 0 dB sustain: the attack goes straight to sustain.
    {
        AhdsrFixture f;
        f.set (AhdsrEnvelope::AttackLevel, -12.0f);
        f.press (60, 0);
        const auto v = f.run (0, 300);
        const auto w = f.run (0, 8);
        EXPECT_TRUE (allFinite (v));
        EXPECT_NEAR (w.back(), 1.0f, 1e-6f) << "reaches the sustain target";
        float steady = 0.0f;
        EXPECT_TRUE (f.env.getSteadyValue (0, steady));
    }

    // Attack 0: startVoice gives the attack level; with hold 0 already the first decay value.
    {
        AhdsrFixture f;
        f.set (AhdsrEnvelope::Attack, 0.0f);
        f.set (AhdsrEnvelope::AttackLevel, -6.0f);
        f.set (AhdsrEnvelope::Sustain, -20.0f);
        EXPECT_NEAR (f.press (60, 0), std::pow (10.0f, -0.3f), 1e-6f);

        f.set (AhdsrEnvelope::Hold, 0.0f);
        const float start = f.press (61, 1);
        EXPECT_LT (start, std::pow (10.0f, -0.3f));
        EXPECT_GT (start, 0.1f);
    }
}

TEST (AhdsrEnvelope, AttackCurveBases)
{
    // AttackCurve -> curve base, and the attack shape it gives. Values within
    // rounding of 0.495 and 0.505 give a base of 1, the straight line.
    struct Case { float curve; float base; int shape; };  // shape: -1 fast start, 0 straight, 1 slow start
    const Case cases[] = {
        { 0.0f, 0.01f, -1 }, { 1.0f, 100.0f, 1 }, { 0.5f, 1.2f, 1 },
        { 0.495f, 1.0f, 0 }, { 0.505f, 1.0f, 0 }, { 0.25f, 0.02f, -1 },
    };

    for (const auto& c : cases)
    {
        AhdsrFixture f;
        f.set (AhdsrEnvelope::AttackCurve, c.curve);
        EXPECT_NEAR (f.env.getCurveBase(), c.base, 1e-4f) << c.curve;

        f.set (AhdsrEnvelope::AttackCurve, 0.0f);
        f.set (AhdsrEnvelope::AttackCurve, c.curve);
        f.press (60, 0);
        const auto v = f.run (0, 120);
        ASSERT_TRUE (allFinite (v)) << c.curve;

        int full = -1;

        for (int i = 0; i < 120 && full < 0; ++i)
            if (v[(size_t) i] == 1.0f)
                full = i;

        EXPECT_NEAR (full, 109, 2) << c.curve;

        // Midway through the attack: above the line for a fast start, below it for a slow one.
        const float mid = v[54];
        const float line = 55.0f / 110.25f;

        if (c.shape < 0)
        {
            EXPECT_GT (mid, line + 0.05f) << c.curve;
        }
        else if (c.shape > 0)
        {
            EXPECT_LT (mid, line - 0.01f) << c.curve;
        }
        else
        {
            EXPECT_NEAR (mid, line, 0.01f) << c.curve;
        }
    }

    // The step itself stays finite for a base of exactly 1.
    float coefficient = -1.0f, base = -1.0f;
    AhdsrEnvelope::calculateAttackStep (5512.5f, 20.0f, 1.0f, 1.0f, coefficient, base);
    EXPECT_EQ (coefficient, 1.0f);
    EXPECT_NEAR (base, 1.0f / 110.25f, 1e-6f);
}

TEST (AhdsrEnvelope, SustainChangeGlidesWithinOneRange)
{
    AhdsrFixture f;
    f.set (AhdsrEnvelope::Decay, 0.0f);
    f.press (60, 0);
    f.run (0, 200);

    f.set (AhdsrEnvelope::Sustain, -6.0f);
    float steady = 0.0f;
    EXPECT_FALSE (f.env.getSteadyValue (0, steady)) << "a gliding block is not steady";

    const auto ramp = f.run (0, 16);
    const float target = std::pow (10.0f, -0.3f);
    EXPECT_EQ (ramp[0], 1.0f);
    EXPECT_NEAR (ramp[15], 1.0f + (target - 1.0f) * 15.0f / 16.0f, 1e-5f);

    for (int i = 1; i < 16; ++i)
        EXPECT_LT (ramp[(size_t) i], ramp[(size_t) i - 1]);

    const auto after = f.run (0, 4);
    EXPECT_FLOAT_EQ (after[0], target);
}

TEST (AhdsrEnvelope, MonophonicRetriggerAndLastKeyRelease)
{
    AhdsrFixture f;
    f.set (EnvelopeModulator::Monophonic, 1.0f);
    f.set (AhdsrEnvelope::Attack, 100.0f);

    f.press (60, 0);
    const float reached = f.run (0, 50).back();
    ASSERT_GT (reached, 0.0f);
    ASSERT_LT (reached, 1.0f);

    // Retrigger on: the attack goes on from the current value, not from 0.
    const float retriggered = f.press (64, 1);
    EXPECT_GT (retriggered, reached);

    // Releasing one of two keys keeps the envelope; releasing the last one releases it.
    f.release (64, 1);
    const float held = f.run (1, 4).back();
    EXPECT_GT (held, retriggered);
    f.release (60, 0);
    const auto r = f.run (0, 100);
    EXPECT_LT (r[0], held);
    EXPECT_EQ (r.back(), 0.0f);
    EXPECT_TRUE (f.env.isVoicePlaying (0)) << "monophonic mode always plays";

    // Retrigger off: a second key while the first sounds does not restart.
    AhdsrFixture g;
    g.set (EnvelopeModulator::Monophonic, 1.0f);
    g.set (EnvelopeModulator::Retrigger, 0.0f);
    g.set (AhdsrEnvelope::Attack, 100.0f);
    g.press (60, 0);
    const float first = g.run (0, 50).back();
    const float second = g.press (62, 1);
    EXPECT_GT (second, first);
    EXPECT_LT (second - first, 0.05f) << "one more step of the same attack";
}

TEST (AhdsrEnvelope, ChainsScaleTimesAndLevelsPerVoice)
{
    AhdsrFixture f;
    f.set (AhdsrEnvelope::Decay, 0.0f);
    f.env.getInternalChain (AhdsrEnvelope::SustainLevelChain)->getHandler()->add (test::makeFixedVoiceStart (&f.tc, ahdsrVoices, 0.5f), nullptr);
    f.env.getInternalChain (AhdsrEnvelope::AttackTimeChain)->getHandler()->add (test::makeFixedVoiceStart (&f.tc, ahdsrVoices, 0.5f), nullptr);

    f.press (60, 0);
    const auto v = f.run (0, 200);
    int full = -1;

    for (int i = 0; i < 200 && full < 0; ++i)
        if (v[(size_t) i] == 1.0f)
            full = i;

    EXPECT_NEAR (full, 54, 2) << "half the attack time";
    EXPECT_FLOAT_EQ (v.back(), 0.5f) << "half the sustain level";

    // A release-time value of 0 ends the release in one step.
    f.env.getInternalChain (AhdsrEnvelope::ReleaseTimeChain)->getHandler()->add (test::makeFixedVoiceStart (&f.tc, ahdsrVoices, 0.0f), nullptr);
    f.press (62, 1);
    f.run (1, 10);
    f.release (62, 1);
    EXPECT_EQ (f.run (1, 1)[0], 0.0f);
    EXPECT_FALSE (f.env.isVoicePlaying (1));
}

TEST (AhdsrEnvelope, AttributesStateAndSampleRate)
{
    TestController tc;
    AhdsrEnvelope fresh (&tc, "env", ahdsrVoices, Modulation::GainMode);

    // A new module starts with both curves at 0; a state without them restores 1.0.
    EXPECT_EQ (fresh.getAttribute (AhdsrEnvelope::AttackCurve), 0.0f);
    EXPECT_NEAR (fresh.getCurveBase(), 0.01f, 1e-6f);

    juce::ValueTree bare ("Processor");
    bare.setProperty ("Type", "AHDSR", nullptr);
    bare.setProperty ("ID", "env", nullptr);
    AhdsrEnvelope restored (&tc, "env", ahdsrVoices, Modulation::GainMode);
    restored.restoreFromValueTree (bare);
    EXPECT_EQ (restored.getAttribute (AhdsrEnvelope::AttackCurve), 1.0f);
    EXPECT_EQ (restored.getAttribute (AhdsrEnvelope::DecayCurve), 1.0f);
    EXPECT_NEAR (restored.getCurveBase(), 100.0f, 1e-3f);
    EXPECT_EQ (restored.getAttribute (AhdsrEnvelope::Attack), 0.0f);
    EXPECT_EQ (restored.getAttribute (AhdsrEnvelope::Release), 1.0f) << "release never below 1 ms";

    // EcoMode reads 1 whatever is set; levels read back in dB, floored at -100.
    fresh.setAttribute (AhdsrEnvelope::EcoMode, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (fresh.getAttribute (AhdsrEnvelope::EcoMode), 1.0f);
    fresh.setAttribute (AhdsrEnvelope::Sustain, -140.0f, juce::dontSendNotification);
    EXPECT_EQ (fresh.getAttribute (AhdsrEnvelope::Sustain), -100.0f);
    fresh.setAttribute (AhdsrEnvelope::AttackLevel, -6.0f, juce::dontSendNotification);
    EXPECT_NEAR (fresh.getAttribute (AhdsrEnvelope::AttackLevel), -6.0f, 1e-4f);

    // Hold keeps its length in milliseconds across a change of sample rate.
    for (double rate : { 44100.0, 96000.0 })
    {
        AhdsrFixture f (rate);
        f.set (AhdsrEnvelope::Attack, 0.0f);
        f.set (AhdsrEnvelope::Hold, 20.0f);
        f.set (AhdsrEnvelope::Sustain, -20.0f);
        f.env.prepareToPlay (rate, 512);
        f.press (60, 0);
        const auto v = f.run (0, 1000);
        int held = 1;

        while (held < 1000 && v[(size_t) held - 1] == 1.0f)
            ++held;

        EXPECT_NEAR (held, rate * 0.125 * 0.02, 1.5) << rate;
    }
}

TEST (AhdsrEnvelope, NoNonFiniteValueLeavesTheEnvelope)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (int index = AhdsrEnvelope::Attack; index < AhdsrEnvelope::numTotalParameters; ++index)
    {
        for (float bad : { nan, inf, -inf, 1e30f })
        {
            AhdsrFixture f;
            f.set (AhdsrEnvelope::Sustain, -6.0f);
            f.set (index, bad);

            const float start = f.press (60, 0);
            auto v = f.run (0, 600);
            f.release (60, 0);
            const auto r = f.run (0, 600);
            v.insert (v.end(), r.begin(), r.end());
            v.push_back (start);

            EXPECT_TRUE (allFinite (v)) << f.env.getIdentifierForParameterIndex (index).toString() << " = " << bad;
        }
    }
}

TEST (AhdsrEnvelope, DisplayStateFollowsTheLastStartedVoice)
{
    AhdsrFixture f;
    f.set (AhdsrEnvelope::Decay, 20.0f);
    f.set (AhdsrEnvelope::Sustain, -6.0f);
    EXPECT_EQ (f.env.getDisplayState(), AState::IDLE);

    f.press (60, 0);
    EXPECT_EQ (f.env.getDisplayState(), AState::ATTACK);
    f.run (0, 150);
    EXPECT_EQ (f.env.getDisplayState(), AState::HOLD);

    // Another voice's stage is not shown; the last started voice's is.
    f.press (62, 1);
    f.run (0, 400);
    EXPECT_EQ (f.env.getDisplayState(), AState::ATTACK);
    f.run (1, 400);
    EXPECT_EQ (f.env.getDisplayState(), AState::SUSTAIN);

    f.release (62, 1);
    f.run (1, 2);
    EXPECT_EQ (f.env.getDisplayState(), AState::RELEASE);

    // Resetting the last started voice shows idle.
    f.env.reset (1);
    EXPECT_EQ (f.env.getDisplayState(), AState::IDLE);
}
