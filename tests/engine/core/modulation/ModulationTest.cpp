/*
 * Checks how a modulation's value, intensity and polarity turn into gain, pitch and pan, and how
 * voice-start, time-variant and envelope modulators and chains keep and restore those settings.
 * Most tests build a small modulator on a TestController, set it up, then feed it a buffer, a note
 * event or a ValueTree and read the result back. The block tests pass values through
 * setValueBuffer first and then applyBlockValues, which changes the destination in place. Whether
 * prepareToPlay has run matters, because a time-variant modulator ramps intensity changes made
 * after it. The state tests edit an exported tree before restoring it, to reach missing,
 * non-finite and out-of-range properties.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/modulation/ModulatorChain.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/TestModulators.h"

using namespace orva;
using orva::test::TestController;

namespace {

/** Takes the velocity of a note-on as its value. */
struct VelocityProbe : public orva::test::TestVoiceStartModulator
{
    // Modulation is a virtual base, so the most derived class has to construct it. The mode passed
    // on to TestVoiceStartModulator would not reach it by itself.
    VelocityProbe (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
        : Modulation (m), TestVoiceStartModulator (mc, id, numVoices, m)
    {
        // With this set, velocity 127 gives the value 1.0 and velocity 0 gives 0.0.
        takeVelocity = true;
    }
};

using ConstantStream = orva::test::TestStream;

using orva::test::CountingEnvelope;

// Note and velocity are narrowed to eight bits, so callers must stay within the MIDI range of 0 to
// 127. The default velocity suits tests that only count keys.
OrvaEvent modulationNoteOn (int note, int velocity = 100) { return OrvaEvent (OrvaEvent::Type::NoteOn, (uint8_t) note, (uint8_t) velocity, 1); }
OrvaEvent modulationNoteOff (int note) { return OrvaEvent (OrvaEvent::Type::NoteOff, (uint8_t) note, 0, 1); }
OrvaEvent allOff() { return OrvaEvent (OrvaEvent::Type::AllNotesOff, 0, 0, 1); }

} // namespace

//==============================================================================
TEST (Modulation, DefaultsFollowTheMode)
{
    TestController tc;

    struct Case { Modulation::Mode mode; float intensity; bool bipolar; float neutral; };
    // The neutral value is the one that leaves a destination unchanged: gain and pitch are
    // multiplied in, so it is 1, while pan is added, so it is 0. Pitch starts at intensity 0,
    // which gives the ratio 2^0 = 1 until someone sets it.
    const Case cases[] = {
        { Modulation::GainMode, 1.0f, false, 1.0f },
        { Modulation::PitchMode, 0.0f, true, 1.0f },
        { Modulation::PanMode, 1.0f, true, 0.0f },
    };

    for (const auto& c : cases)
    {
        VelocityProbe m (&tc, "m", 4, c.mode);
        EXPECT_EQ (m.getMode(), c.mode);
        EXPECT_EQ (m.getIntensity(), c.intensity);
        EXPECT_EQ (m.isBipolar(), c.bipolar);
        EXPECT_EQ (m.getNeutralValue(), c.neutral);
    }
}

TEST (Modulation, ApplyBlockValuesPerMode)
{
    TestController tc;

    struct Case { Modulation::Mode mode; float intensity; bool bipolar; float value; float dest; float expected; };
    // Gain multiplies by 1 - intensity + intensity * value: 1 - 0.5 + 0.5 * 0.2 = 0.6. Pan adds
    // intensity * value, where bipolar first maps the value to 2 * value - 1: 0.8 * (0 - 1) =
    // -0.8. Pitch multiplies by 2 to the power of that same product: 2.0 * 2^-1 = 1.0.
    const Case cases[] = {
        { Modulation::GainMode, 0.0f, false, 0.3f, 1.0f, 1.0f },      // intensity 0: factor exactly 1
        { Modulation::GainMode, 0.0f, true, 0.0f, 0.5f, 0.5f },       // bipolar ignored in gain mode
        { Modulation::GainMode, 0.5f, false, 0.2f, 1.0f, 0.6f },
        { Modulation::GainMode, 1.0f, false, 0.25f, 0.5f, 0.125f },
        { Modulation::PanMode, 0.8f, true, 0.5f, 0.1f, 0.1f },        // bipolar 0.5 adds nothing
        { Modulation::PanMode, 0.8f, true, 0.0f, 0.0f, -0.8f },
        { Modulation::PanMode, 0.8f, true, 1.0f, 0.0f, 0.8f },
        { Modulation::PanMode, 0.5f, false, 0.4f, 0.0f, 0.2f },
        { Modulation::PitchMode, 1.0f, true, 0.5f, 1.0f, 1.0f },
        { Modulation::PitchMode, 1.0f, true, 1.0f, 1.0f, 2.0f },
        { Modulation::PitchMode, 1.0f, true, 0.0f, 2.0f, 1.0f },
        { Modulation::PitchMode, 0.5f, false, 1.0f, 1.0f, std::sqrt (2.0f) },
    };

    for (const auto& c : cases)
    {
        ConstantStream m (&tc, "m", c.mode);
        // The modulator is not prepared here, so the new intensity holds in full from the first
        // value. After prepareToPlay it would ramp, and the expected numbers would not fit.
        m.setIntensity (c.intensity);
        m.setBipolar (c.bipolar);

        std::vector<float> values (8, c.value), dest (8, c.dest);
        m.setValueBuffer (values.data(), 8);
        // Starts at index 2 and covers 4 values, so indices 2 to 5 change and both sides of the
        // range must keep their old content.
        m.applyBlockValues (dest.data(), 2, 4);

        for (int i = 0; i < 8; ++i)
        {
            const float want = (i >= 2 && i < 6) ? c.expected : c.dest;
            EXPECT_NEAR (dest[(size_t) i], want, 1e-6f) << "mode " << c.mode << " value " << c.value << " index " << i;
        }
    }
}

TEST (Modulation, PitchBlockConversionExponentiatesOnlyTheEnds)
{
    std::vector<float> flat { 0.5f, 0.5f, 0.5f, 0.5f };
    Modulation::convertPitchBlock (flat.data(), 4);

    for (auto v : flat)
        EXPECT_FLOAT_EQ (v, std::pow (2.0f, 0.5f));

    float one = -1.0f;
    // A block of one value has no second end to ramp towards and must still convert exactly: 2^-1
    // = 0.5.
    Modulation::convertPitchBlock (&one, 1);
    EXPECT_FLOAT_EQ (one, 0.5f);

    for (const float sign : { 1.0f, -1.0f })
    {
        // The inner values 0.2 and 0.7 are deliberately off a straight line. They have no effect
        // on the result, as only the first and last values are converted.
        std::vector<float> ramp { 0.0f, 0.2f * sign, 0.7f * sign, 1.0f * sign };
        Modulation::convertPitchBlock (ramp.data(), 4);
        // The ends are 2^0 = 1 and 2^sign. Rising, the block becomes 1, 1.25, 1.5, 1.75; falling,
        // it becomes 1, 0.875, 0.75, 0.625. The step is a quarter of the distance, so the end
        // value itself is not reached within the block.
        const float a = 1.0f, z = std::pow (2.0f, sign);

        // A linear ramp in the ratio that ends one step short of the last end.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (ramp[(size_t) i], a + (float) i * (z - a) / 4.0f, 1e-6f);
    }
}

TEST (Modulation, TimeVariantIntensityRampsOverFiftyMilliseconds)
{
    TestController tc;

    // Never set: the ramp starts at 0 and reaches the intensity after 275 values at 44.1 kHz.
    ConstantStream fresh (&tc, "fresh", Modulation::GainMode);
    fresh.value = 0.0f;
    fresh.prepareToPlay (44100.0, 512);
    // 50 ms at 44.1 kHz are 2205 samples, and 275 is 2205 / 8 cut to a whole number.
    EXPECT_EQ (fresh.getIntensitySmoother().stepsToTarget, 275);

    // With all values at 0 and the destination at 1, the gain factor is 1 - intensity, so the
    // destination shows the ramp directly.
    std::vector<float> values (300, 0.0f), dest (300, 1.0f);
    fresh.setValueBuffer (values.data(), 300);
    fresh.applyBlockValues (dest.data(), 0, 300);

    // The first value already takes one step, so index i has the intensity (i + 1) / 275. Index
    // 274 is the first at full intensity, and the values after it stay there.
    EXPECT_NEAR (dest[0], 1.0f - 1.0f / 275.0f, 1e-5f);
    EXPECT_NEAR (dest[137], 1.0f - 138.0f / 275.0f, 1e-4f);
    EXPECT_FLOAT_EQ (dest[274], 0.0f);
    EXPECT_FLOAT_EQ (dest[299], 0.0f);

    // Restored before preparation: full intensity from the first value.
    ConstantStream restored (&tc, "restored", Modulation::GainMode);
    restored.value = 0.0f;
    auto state = restored.exportAsValueTree();
    state.setProperty ("Intensity", 1.0, nullptr);
    restored.restoreFromValueTree (state);
    // The restore has to come before this call: preparation then takes the restored intensity as
    // its starting point instead of ramping up from 0.
    restored.prepareToPlay (44100.0, 512);

    std::vector<float> v2 (8, 0.0f), d2 (8, 1.0f);
    restored.setValueBuffer (v2.data(), 8);
    restored.applyBlockValues (d2.data(), 0, 8);
    EXPECT_FLOAT_EQ (d2[0], 0.0f);

    // A change after preparation is ramped too.
    restored.setIntensity (0.0f);
    EXPECT_TRUE (restored.getIntensitySmoother().isSmoothing());
}

TEST (Modulation, EnvelopeIntensityActsAtOnce)
{
    TestController tc;
    CountingEnvelope env (&tc, "env", 4, Modulation::GainMode);
    env.prepareToPlay (44100.0, 512);
    env.setIntensity (0.5f);

    std::vector<float> values (4, 0.0f), dest (4, 1.0f);
    // The factor is 1 - 0.5 + 0.5 * 0 = 0.5 at index 0 already. A time-variant modulator prepared
    // the same way would still be near its old intensity there.
    env.setValueBuffer (values.data(), 4);
    env.applyBlockValues (dest.data(), 0, 4);
    EXPECT_FLOAT_EQ (dest[0], 0.5f);
}

TEST (Modulation, VoiceStartModulatorKeepsTheLastNoteOnsValue)
{
    TestController tc;
    VelocityProbe m (&tc, "m", 4, Modulation::GainMode);

    m.handleOrvaEvent (modulationNoteOn (60, 127));
    m.handleOrvaEvent (modulationNoteOff (60));   // ignored
    EXPECT_FLOAT_EQ (m.startVoice (2), 1.0f);
    m.handleOrvaEvent (modulationNoteOn (61, 0));
    EXPECT_FLOAT_EQ (m.startVoice (1), 0.0f);

    // Each voice keeps the value it was started with, so the later note-on for voice 1 leaves
    // voice 2 alone.
    EXPECT_FLOAT_EQ (m.getVoiceValue (2), 1.0f);
    EXPECT_FLOAT_EQ (m.getVoiceValue (1), 0.0f);
    m.stopVoice (2);
    // A stopped voice reads -1, which lies outside the 0 to 1 range and so cannot be confused with
    // a voice started at velocity 0.
    EXPECT_FLOAT_EQ (m.getVoiceValue (2), -1.0f);
}

TEST (Modulation, EnvelopeTracksPressedKeysWhenMonophonic)
{
    TestController tc;
    CountingEnvelope env (&tc, "env", 4, Modulation::GainMode);

    EXPECT_EQ (env.numStates(), 4);
    EXPECT_TRUE (env.hasMonoState());

    // Polyphonic: nothing counted.
    env.handleOrvaEvent (modulationNoteOn (60));
    EXPECT_EQ (env.getNumPressedKeys(), 0);

    // Key counting begins with this switch. The note-on sent before it left no pressed key behind.
    env.setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    env.handleOrvaEvent (modulationNoteOn (60));
    env.handleOrvaEvent (modulationNoteOn (60));
    EXPECT_EQ (env.getNumPressedKeys(), 1) << "the same key twice is one key";
    env.handleOrvaEvent (modulationNoteOn (64));
    EXPECT_EQ (env.getNumPressedKeys(), 2);
    env.handleOrvaEvent (modulationNoteOff (70));
    EXPECT_EQ (env.getNumPressedKeys(), 2) << "a key that is not pressed changes nothing";
    env.handleOrvaEvent (modulationNoteOff (64));
    EXPECT_EQ (env.getNumPressedKeys(), 1);

    env.handleOrvaEvent (allOff());
    EXPECT_EQ (env.getNumPressedKeys(), 0);

    // No voice was started in this test, yet each of the four gets exactly one stop.
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ (env.stops[(size_t) v], 1) << "an all-notes-off stops every voice";
}

TEST (Modulation, EnvelopeAttributesAndState)
{
    TestController tc;
    CountingEnvelope env (&tc, "env", 2, Modulation::PitchMode);

    EXPECT_EQ (env.getAttribute (EnvelopeModulator::Monophonic), 0.0f);
    EXPECT_EQ (env.getAttribute (EnvelopeModulator::Retrigger), 1.0f);
    // This is the default of a new envelope. It differs from what a stored tree without the
    // property restores, which is off.
    EXPECT_EQ (env.getDefaultValue (EnvelopeModulator::Retrigger), 1.0f);
    EXPECT_EQ (env.getDefaultValue (EnvelopeModulator::Monophonic), 0.0f);
    EXPECT_EQ (env.getAttribute (7), 0.0f);

    env.setIntensity (0.25f);
    env.setBipolar (false);
    env.setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);

    auto v = env.exportAsValueTree();
    EXPECT_EQ ((float) v.getProperty ("Monophonic"), 1.0f);
    EXPECT_EQ ((float) v.getProperty ("Retrigger"), 1.0f);
    EXPECT_EQ ((float) v.getProperty ("Intensity"), 0.25f);
    EXPECT_FALSE ((bool) v.getProperty ("Bipolar"));

    // A tree without "Retrigger" leaves retrigger off; a missing "Bipolar" restores true.
    v.removeProperty ("Retrigger", nullptr);
    v.removeProperty ("Bipolar", nullptr);
    // A new envelope has retrigger on, so finding it off after the restore shows that the missing
    // property was acted on.
    CountingEnvelope other (&tc, "env", 2, Modulation::PitchMode);
    other.restoreFromValueTree (v);
    EXPECT_FALSE (other.shouldRetrigger());
    EXPECT_TRUE (other.isInMonophonicMode());
    EXPECT_TRUE (other.isBipolar());
    EXPECT_EQ (other.getIntensity(), 0.25f);

    // Gain mode writes no "Bipolar".
    CountingEnvelope gain (&tc, "g", 2, Modulation::GainMode);
    // Gain mode ignores the bipolar flag when it applies values, so there is nothing to store.
    EXPECT_FALSE (gain.exportAsValueTree().hasProperty ("Bipolar"));
}

TEST (Modulation, VoiceStartStateReadsBipolarOnlyOutsideGainMode)
{
    TestController tc;
    VelocityProbe pan (&tc, "p", 2, Modulation::PanMode);
    // Both settings differ from the pan defaults of 1.0 and bipolar, so the restored copy can only
    // get them from the tree.
    pan.setIntensity (0.5f);
    pan.setBipolar (false);

    auto v = pan.exportAsValueTree();
    EXPECT_FALSE ((bool) v.getProperty ("Bipolar"));

    VelocityProbe restored (&tc, "p", 2, Modulation::PanMode);
    restored.restoreFromValueTree (v);
    EXPECT_FALSE (restored.isBipolar());
    EXPECT_EQ (restored.getIntensity(), 0.5f);

    VelocityProbe gain (&tc, "g", 2, Modulation::GainMode);
    EXPECT_FALSE (gain.exportAsValueTree().hasProperty ("Bipolar"));

    juce::ValueTree empty ("Processor");
    empty.setProperty ("Type", "TestVoiceStart", nullptr);
    empty.setProperty ("ID", "g", nullptr);
    // Moves the intensity away from the default first; otherwise a restore that did nothing would
    // pass as well.
    gain.setIntensity (0.1f);
    gain.restoreFromValueTree (empty);
    EXPECT_EQ (gain.getIntensity(), 1.0f) << "a missing intensity restores 1.0";
}

TEST (Modulation, ColourReachesChildChainsWithLessAlpha)
{
    TestController tc;
    ModulatorChain chain (&tc, "c", 4, Modulation::GainMode, nullptr);
    auto* env = new CountingEnvelope (&tc, "env", 4, Modulation::GainMode);
    chain.getHandler()->add (env, nullptr);

    // The colour is set after the envelope was added, so it is passed on to a modulator already in
    // the chain. Only the alpha changes on the way; red, green and blue stay the same.
    chain.setColour (juce::Colour (0xC8102030));
    EXPECT_EQ (chain.getColour(), juce::Colour (0xC8102030));
    EXPECT_EQ (env->getColour(), juce::Colour (0xA0102030)) << "200 * 0.8 = 160";

    ModulatorChain unset (&tc, "u", 4, Modulation::PitchMode, nullptr);
    // A chain that was given no colour falls back to one chosen by its mode.
    EXPECT_EQ (unset.getColour(), juce::Colour (0xFF7559A4));
    ModulatorChain gainChain (&tc, "g", 4, Modulation::GainMode, nullptr);
    EXPECT_EQ (gainChain.getColour(), juce::Colour (0xFFBE952C));
}

TEST (Modulation, IntensityIsLimitedToTheModesRangeAndNonFiniteValuesAreRefused)
{
    TestController tc;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Gain 0..1; pitch -1..1 octaves; pan -1..1.
    struct Case { Modulation::Mode mode; float value; float expected; };
    const Case cases[] = {
        { Modulation::GainMode, 0.25f, 0.25f },
        { Modulation::GainMode, 1.5f, 1.0f },
        { Modulation::GainMode, -0.5f, 0.0f },
        { Modulation::PitchMode, -0.5f, -0.5f },
        { Modulation::PitchMode, 12.0f, 1.0f },
        { Modulation::PitchMode, -1.0e30f, -1.0f },
        { Modulation::PanMode, 0.8f, 0.8f },
        { Modulation::PanMode, 100.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        ConstantStream m (&tc, "m", c.mode);
        m.prepareToPlay (44100.0, 512);
        m.setIntensity (c.value);
        EXPECT_EQ (m.getIntensity(), c.expected) << (int) c.mode << " " << c.value;
        // The smoother's target is checked too, since a limited intensity with an unlimited target
        // would still ramp out of range.
        EXPECT_EQ (m.getIntensitySmoother().target, c.expected);
    }

    for (auto mode : { Modulation::GainMode, Modulation::PitchMode, Modulation::PanMode })
    {
        ConstantStream m (&tc, "m", mode);
        m.prepareToPlay (44100.0, 512);
        m.setIntensity (0.5f);

        for (float bad : { nan, inf, -inf })
        {
            // Infinities are refused, not limited: the intensity stays at 0.5, whereas a huge
            // finite value would move to the end of the range.
            m.setIntensity (bad);
            EXPECT_EQ (m.getIntensity(), 0.5f) << (int) mode << " " << bad;
        }

        // The ramp towards 0.5 goes on: every value stays finite.
        std::vector<float> values (300, 0.7f), dest (300, mode == Modulation::PanMode ? 0.0f : 1.0f);
        // 300 values outlast the 275 steps of the ramp, so both the moving and the settled part
        // are covered.
        m.setValueBuffer (values.data(), 300);
        m.applyBlockValues (dest.data(), 0, 300);

        // ASSERT leaves the test at the first bad value, where EXPECT could report hundreds of
        // them.
        for (float d : dest)
            ASSERT_TRUE (std::isfinite (d)) << (int) mode;
    }
}

TEST (Modulation, RestoredIntensityAndBipolarAreChecked)
{
    TestController tc;
    orva::test::CapturingLogger log;
    const double nan = std::numeric_limits<double>::quiet_NaN();

    VelocityProbe voiceStart (&tc, "voiceStart", 2, Modulation::PitchMode);
    ConstantStream timeVariant (&tc, "timeVariant", Modulation::PitchMode);
    CountingEnvelope envelope (&tc, "envelope", 2, Modulation::PitchMode);
    ModulatorChain chain (&tc, "chain", 2, Modulation::PitchMode, nullptr);

    // Both references name the same object, once for its state functions and once for its
    // modulation settings. storesBipolar is false for the chain, whose restore does not read that
    // property.
    struct Subject { Processor& processor; Modulation& modulation; bool storesBipolar; };
    const Subject subjects[] = {
        { voiceStart, voiceStart, true },
        { timeVariant, timeVariant, true },
        { envelope, envelope, true },
        { chain, chain, false },
    };

    for (const auto& s : subjects)
    {
        SCOPED_TRACE (s.processor.getId().toStdString());
        // Neither value is the pitch default (0 and bipolar), so a restore that fell back to
        // defaults would show.
        s.modulation.setIntensity (0.5f);
        s.modulation.setBipolar (false);
        auto state = s.processor.exportAsValueTree();

        // Not finite: both keep their values, and the log says so.
        state.setProperty ("Intensity", nan, nullptr);
        state.setProperty ("Bipolar", nan, nullptr);
        // Cleared right before the restore, so that messages from the previous subject cannot
        // satisfy the checks below.
        log.lines.clear();
        s.processor.restoreFromValueTree (state);
        EXPECT_EQ (s.modulation.getIntensity(), 0.5f);
        EXPECT_FALSE (s.modulation.isBipolar());
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("\"Intensity\" was not restored"));
        EXPECT_EQ (log.lines.joinIntoString ("\n").contains ("\"Bipolar\" was not restored"), s.storesBipolar);

        // Semitones stored by mistake, or a huge number: limited to an octave.
        state.setProperty ("Intensity", 7.0, nullptr);
        s.processor.restoreFromValueTree (state);
        EXPECT_EQ (s.modulation.getIntensity(), 1.0f);

        state.setProperty ("Intensity", -1.0e30, nullptr);
        state.setProperty ("Bipolar", true, nullptr);
        s.processor.restoreFromValueTree (state);
        EXPECT_EQ (s.modulation.getIntensity(), -1.0f);
        // The flag was false until now. The chain ignores the stored true and keeps false, while
        // the others take it over.
        EXPECT_EQ (s.modulation.isBipolar(), s.storesBipolar);
    }

    // Gain mode: 0..1.
    VelocityProbe gain (&tc, "gain", 2, Modulation::GainMode);
    auto state = gain.exportAsValueTree();
    // Below the gain range, so it is limited to 0; in pitch mode the same number would end at -1.
    state.setProperty ("Intensity", -3.0, nullptr);
    gain.restoreFromValueTree (state);
    EXPECT_EQ (gain.getIntensity(), 0.0f);
}
