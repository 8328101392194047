/*
 * Plays single voices of an envelope whose input comes from a controller, aftertouch or the pitch
 * wheel, and checks its timing, input mapping and stored state. Setting the default value acts as
 * the input, so most tests need no events. A voice is started first and then rendered through the
 * fixture, which selects it around the block.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/modules/modulators/CCEnvelope.h"
#include "tests/engine/core/TestEngine.h"

using namespace orva;
using orva::test::TestController;

namespace {

// The envelope has four voices and keeps a pointer to the controller, so it is declared after it
// and destroyed before it.
struct CCFixture
{
    CCFixture() : env (&tc, "cc", 4, Modulation::GainMode)
    {
        env.prepareToPlay (44100.0, 512);
    }

    void set (int index, float v) { env.setAttribute (index, v, juce::dontSendNotification); }

    // computeBlock works on the voice selected beforehand, and -1 deselects it afterwards. The
    // fill value -1 lies outside the envelope's range and would reveal slots that were not
    // written.
    std::vector<float> run (int voice, int n)
    {
        std::vector<float> values ((size_t) n, -1.0f);
        env.setCurrentVoice (voice);
        env.setValueBuffer (values.data(), n);
        env.computeBlock (0, n);
        env.setCurrentVoice (-1);
        return values;
    }

    TestController tc;
    CCEnvelope env;
};

// Positions have 14 bits, 0 to 16383, so they are set separately and not through the 7-bit
// constructor values.
OrvaEvent ccBend (int position)
{
    OrvaEvent e (OrvaEvent::Type::PitchBend, 0, 0, 1);
    e.setPitchWheelValue (position);
    return e;
}

} // namespace

TEST (CCEnvelope, HoldAndDecayLastTheirTimeInAudioMilliseconds)
{
    CCFixture f;
    f.set (CCEnvelope::SmoothTime, 0.0f);
    f.set (CCEnvelope::EndLevel, -100.0f);
    f.set (CCEnvelope::DefaultValue, 127.0f);

    EXPECT_EQ (f.env.startVoice (0), 0.0f);
    // 20 ms are 882 samples, or 110 values at eight samples each. In the hold value i is 1 - i /
    // 110, in the decay it is (i - 110) / 110.
    const auto v = f.run (0, 400);

    // 20 ms are 110 control values: hold from 1 down to 0, decay from 0 up to the input 1.
    EXPECT_EQ (v[0], 1.0f);
    EXPECT_NEAR (v[55], 0.5f, 1e-5f);
    EXPECT_NEAR (v[109], 1.0f / 110.0f, 1e-5f);
    EXPECT_EQ (v[110], 0.0f);
    EXPECT_NEAR (v[165], 0.5f, 1e-5f);
    EXPECT_EQ (v[220], 1.0f);
    EXPECT_EQ (v.back(), 1.0f);

    // Hold and decay of 0 ms: the input from the first value on.
    f.set (CCEnvelope::HoldTime, 0.0f);
    f.set (CCEnvelope::DecayTime, 0.0f);
    f.set (CCEnvelope::DefaultValue, 64.0f);
    f.env.stopVoice (0);
    f.env.startVoice (1);
    EXPECT_NEAR (f.run (1, 1)[0], 64.0f / 127.0f, 1e-6f);

    // Note-off keeps the last value and ends the voice.
    f.set (CCEnvelope::DefaultValue, 100.0f);
    // The input changes to 100 before the voice stops, but no block is computed in between, so the
    // voice still holds 64 / 127.
    f.env.stopVoice (1);
    EXPECT_FALSE (f.env.isVoicePlaying (1));
    EXPECT_NEAR (f.run (1, 3)[2], 64.0f / 127.0f, 1e-6f);
}

TEST (CCEnvelope, SmoothingTimeIsInAudioMilliseconds)
{
    CCFixture f;
    f.set (CCEnvelope::HoldTime, 0.0f);
    f.set (CCEnvelope::DecayTime, 0.0f);
    f.set (CCEnvelope::DefaultValue, 0.0f);
    f.env.startVoice (0);
    // Lets the smoothed input settle at 0, so that the step below starts from a known value.
    f.run (0, 4000);

    // A step of the input is nearly reached after the 200 ms smoothing time (1102 values).
    f.set (CCEnvelope::DefaultValue, 127.0f);
    const auto v = f.run (0, 1103);
    EXPECT_LT (v[0], 0.1f);
    EXPECT_GT (v[1102], 0.99f);
}

TEST (CCEnvelope, InputSources)
{
    // A negative expected value marks an event that has to be ignored.
    struct Case { int source; OrvaEvent event; float expected; };
    const Case cases[] = {
        { 129, ccBend (16383), 1.0f },
        { 129, ccBend (0), 0.0f },
        { 1, ccBend (16383), -1.0f },   // ignored
        { 128, OrvaEvent (OrvaEvent::Type::Aftertouch, 60, 127, 1), 1.0f },
        { 7, OrvaEvent (OrvaEvent::Type::Controller, 7, 127, 1), 1.0f },
        { 7, OrvaEvent (OrvaEvent::Type::Controller, 8, 127, 1), -1.0f }, // another controller
    };

    for (const auto& c : cases)
    {
        CCFixture f;
        f.set (CCEnvelope::ControllerNumber, (float) c.source);
        // 32 gives about 0.25, which differs from both 0 and 1; an ignored event can't be mistaken
        // for a handled one.
        f.set (CCEnvelope::DefaultValue, 32.0f);  // a known input before the event
        ASSERT_FLOAT_EQ (f.env.getTargetValue(), 32.0f / 127.0f) << c.source;

        const float start = f.env.getTargetValue();
        f.env.handleOrvaEvent (c.event);

        if (c.expected < 0.0f)
            EXPECT_EQ (f.env.getTargetValue(), start) << c.source;
        else
            EXPECT_FLOAT_EQ (f.env.getTargetValue(), c.expected) << c.source;
    }
}

TEST (CCEnvelope, TableShapesTheInputAndIsStoredOnlyWhenUsed)
{
    CCFixture f;
    EXPECT_FALSE (f.env.exportAsValueTree().hasProperty ("ControllerTableData"));

    juce::Array<Table::GraphPoint> falling;
    // A straight falling line, so the table turns an input x into 1 - x: 64 / 127 becomes about
    // 0.496.
    falling.add ({ 0.0f, 1.0f, 0.5f });
    falling.add ({ 1.0f, 0.0f, 0.5f });
    f.env.getCurveTable()->setGraphPoints (falling, 2);
    f.env.getCurveTable()->fillLookUpTable();

    f.set (CCEnvelope::UseTable, 1.0f);
    f.set (CCEnvelope::DefaultValue, 64.0f);
    EXPECT_NEAR (f.env.getTargetValue(), 1.0f - 64.0f / 127.0f, 0.01f);

    const auto state = f.env.exportAsValueTree();
    ASSERT_TRUE (state.hasProperty ("ControllerTableData"));
    EXPECT_EQ ((float) state.getProperty ("ControllerNumber"), 1.0f);
    EXPECT_EQ ((float) state.getProperty ("StartLevel"), 0.0f);

    CCEnvelope restored (&f.tc, "cc", 4, Modulation::GainMode);
    restored.restoreFromValueTree (state);
    // Comparing whole states also covers the table data, which the restored envelope has to write
    // out again in the same form.
    EXPECT_TRUE (restored.exportAsValueTree().isEquivalentTo (state));
    EXPECT_NEAR (restored.getCurveTable()->getReadPointer()[0], 1.0f, 1e-6f);

    // Always polyphonic.
    f.set (EnvelopeModulator::Monophonic, 1.0f);
    EXPECT_FALSE (f.env.isInMonophonicMode());
}
