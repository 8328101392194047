/*
 * Checks the modulators that work out one value per voice when a note starts: from velocity, key,
 * chance, a 128-slider array or a constant. The helper startWith passes a note-on to the
 * modulator, which holds the result as pending, and then starts a voice, which takes and keeps it.
 * The tests compare that value with a formula or a table entry, then check how voices keep their
 * values and how out-of-range array data is handled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/modules/modulators/VoiceStartModulators.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"

using namespace orva;
using orva::test::TestController;

namespace voice_start_modulators_test {

OrvaEvent noteOn (int note, int velocity)
{
    return OrvaEvent (OrvaEvent::Type::NoteOn, (uint8_t) note, (uint8_t) velocity, 1);
}

// handleOrvaEvent must run first: startVoice takes the value pending from the last note-on,
// whatever voice it is called for.
float startWith (VoiceStartModulator& m, const OrvaEvent& e, int voice = 0)
{
    m.handleOrvaEvent (e);
    return m.startVoice (voice);
}


TEST (VoiceStartModulators, VelocityMapping)
{
    TestController tc;

    struct Case { int velocity; bool inverted; bool decibels; float expected; float tolerance; };
    // Velocity 0 in decibels is expected as exactly 0, although the formula gives -100 dB, a gain
    // of 0.00001; the zero tolerance would catch that remainder.
    const Case cases[] = {
        { 127, false, false, 1.0f, 0.0f },
        { 64, false, false, 64.0f / 127.0f, 1e-6f },
        { 64, false, true, std::pow (10.0f, (64.0f / 127.0f * 100.0f - 100.0f) * 0.05f), 1e-6f },
        { 0, false, true, 0.0f, 0.0f },
        { 127, true, false, 0.0f, 0.0f },
        { 127, true, true, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        VelocityModulator m (&tc, "v", 4, Modulation::GainMode);
        m.setAttribute (VelocityModulator::Inverted, c.inverted ? 1.0f : 0.0f, juce::dontSendNotification);
        m.setAttribute (VelocityModulator::DecibelMode, c.decibels ? 1.0f : 0.0f, juce::dontSendNotification);
        EXPECT_NEAR (startWith (m, noteOn (60, c.velocity)), c.expected, c.tolerance) << c.velocity << " " << c.inverted << c.decibels;
    }

    // The figure: velocity 64 in decibels is about -49.6 dB.
    VelocityModulator db (&tc, "v", 4, Modulation::GainMode);
    db.setAttribute (VelocityModulator::DecibelMode, 1.0f, juce::dontSendNotification);
    EXPECT_NEAR (startWith (db, noteOn (60, 64)), 0.0033f, 0.0001f);

    // Only exactly 1.0 switches the flags of Inverted and UseTable on.
    VelocityModulator flags (&tc, "v", 4, Modulation::GainMode);
    flags.setAttribute (VelocityModulator::Inverted, 0.9f, juce::dontSendNotification);
    flags.setAttribute (VelocityModulator::UseTable, 0.9f, juce::dontSendNotification);
    // Unlike the other two flags, DecibelMode takes 0.5 as on.
    flags.setAttribute (VelocityModulator::DecibelMode, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (flags.getAttribute (VelocityModulator::Inverted), 0.0f);
    EXPECT_EQ (flags.getAttribute (VelocityModulator::UseTable), 0.0f);
    EXPECT_EQ (flags.getAttribute (VelocityModulator::DecibelMode), 1.0f);

    // With the table: no interpolation, the entry at (int) (v * 127).
    VelocityModulator table (&tc, "v", 4, Modulation::GainMode);
    table.setAttribute (VelocityModulator::UseTable, 1.0f, juce::dontSendNotification);
    // On a falling curve neighbouring entries differ, so an index one too low shows up: 64 / 127 *
    // 127 has to truncate to 64, not 63.
    juce::Array<Table::GraphPoint> falling;
    falling.add ({ 0.0f, 1.0f, 0.5f });
    falling.add ({ 1.0f, 0.0f, 0.5f });
    table.getTable (0)->setGraphPoints (falling, 2);
    table.getTable (0)->fillLookUpTable();
    EXPECT_FLOAT_EQ (startWith (table, noteOn (60, 127)), table.getTable (0)->getReadPointer()[127]);
    EXPECT_FLOAT_EQ (startWith (table, noteOn (60, 64)), table.getTable (0)->getReadPointer()[64]);
}

TEST (VoiceStartModulators, KeyRandomArrayAndConstant)
{
    TestController tc;

    KeyModulator key (&tc, "k", 4, Modulation::GainMode);

    for (int note : { 0, 60, 127 })
        EXPECT_EQ (startWith (key, noteOn (note, 100)), 1.0f) << "an untouched discrete table gives 1.0";

    key.setAttribute (KeyModulator::KeyMode, 1.0f, juce::dontSendNotification);
    EXPECT_EQ (key.getTable (2), key.getTable (1));
    EXPECT_FLOAT_EQ (startWith (key, noteOn (64, 100)), key.getTable (1)->getReadPointer()[64]);
    EXPECT_EQ (key.getAttribute (KeyModulator::NumberMode), -1.0f);
    // Labels turn x into note x * 127, where note 60 is C3: 0 is C-2 and 127 is G8.
    EXPECT_EQ (key.getTable (1)->getXValueText (1.0f), "G8");
    EXPECT_EQ (key.getTable (1)->getXValueText (0.0f), "C-2");
    EXPECT_EQ (key.getTable (1)->getXValueText (60.0f / 127.0f), "C3");

    // The random modulator with its table never draws the last entry.
    RandomModulator random (&tc, "r", 4, Modulation::GainMode);
    // Here 0.3 already switches the table on, while VelocityModulator leaves its UseTable off at
    // 0.9.
    random.setAttribute (RandomModulator::UseTable, 0.3f, juce::dontSendNotification);
    EXPECT_EQ (random.getAttribute (RandomModulator::UseTable), 1.0f);
    {
        auto* t = random.getTable (0);
        // The inner scope ends the write lock before a voice reads the table; a spin lock still
        // held could make that read wait forever.
        SpinReadWriteLock::ScopedWriteLock sl (t->getLock());

        for (int i = 0; i < t->getTableSize(); ++i)
            t->getWritePointer()[i] = i == 127 ? 1.0f : 0.0f;
    }
    {
        auto* t = random.getTable (0);
        // Without these checks, the 2000 zeros below could also come from a table that did not
        // take the values.
        ASSERT_EQ (t->getReadPointer()[127], 1.0f);
        ASSERT_EQ (t->getReadPointer()[126], 0.0f);
    }

    // The seed makes the draws repeatable. If all 128 entries were equally likely, 2000 draws
    // would hit entry 127 about 2000 / 128 = 15 times, and one hit fails the loop.
    random.setSeed (1);

    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (startWith (random, noteOn (60, 100)), 0.0f) << "draw " << i;

    random.setAttribute (RandomModulator::UseTable, 0.0f, juce::dontSendNotification);

    for (int i = 0; i < 100; ++i)
    {
        const float v = startWith (random, noteOn (60, 100));
        ASSERT_GE (v, 0.0f);
        ASSERT_LT (v, 1.0f);
    }

    ArrayModulator array (&tc, "a", 4, Modulation::GainMode);
    // Attributes are addressed by note number, one for each of the 128 sliders, yet none counts as
    // a parameter; index 200 is past them and reads 0.
    EXPECT_EQ (array.getNumParameters(), 0);
    EXPECT_EQ (array.getSliderPackData (0)->getNumSliders(), 128);
    array.setAttribute (60, 0.25f, juce::dontSendNotification);
    EXPECT_EQ (array.getAttribute (60), 0.25f);
    EXPECT_EQ (array.getAttribute (200), 0.0f);
    EXPECT_EQ (startWith (array, noteOn (60, 100)), 0.25f);
    EXPECT_EQ (array.getSliderPackData (0)->getDisplayedIndex(), 60);
    EXPECT_EQ (startWith (array, noteOn (61, 100)), 1.0f);
    EXPECT_EQ (array.getSliderPackData (0)->getDisplayedIndex(), 61);

    // Constant: 0 in gain mode (the chain then leaves 1 - intensity), 1 elsewhere.
    ConstantModulator gain (&tc, "c", 4, Modulation::GainMode);
    ConstantModulator pitch (&tc, "c", 4, Modulation::PitchMode);
    EXPECT_EQ (startWith (gain, noteOn (60, 100)), 0.0f);
    EXPECT_EQ (startWith (pitch, noteOn (60, 100)), 1.0f);
}

TEST (VoiceStartModulators, ValueIsKeptPerVoiceUntilStopped)
{
    TestController tc;
    VelocityModulator m (&tc, "v", 4, Modulation::GainMode);

    startWith (m, noteOn (60, 127), 0);
    // Velocity 0 stays a note-on here and leaves 0 pending, which voice 2 picks up below.
    startWith (m, noteOn (62, 0), 1);
    EXPECT_EQ (m.getVoiceValue (0), 1.0f);
    EXPECT_EQ (m.getVoiceValue (1), 0.0f);

    // A voice started without its own note-on takes the last pending value.
    EXPECT_EQ (m.startVoice (2), 0.0f);

    m.stopVoice (0);
    // -1 lies outside the 0 to 1 of a real value, so it marks a voice that holds none.
    EXPECT_EQ (m.getVoiceValue (0), -1.0f);
}

TEST (VoiceStartModulators, ArrayValuesAreLimitedAndStoredArraysBounded)
{
    TestController tc;
    orva::test::CapturingLogger log;
    ArrayModulator array (&tc, "a", 4, Modulation::GainMode);
    auto* data = array.getSliderPackData (0);

    // The attributes take 0..1.
    array.setAttribute (10, 2.0f, juce::dontSendNotification);
    array.setAttribute (11, -1.0f, juce::dontSendNotification);
    EXPECT_EQ (array.getAttribute (10), 1.0f);
    EXPECT_EQ (array.getAttribute (11), 0.0f);

    // Values written into the shared slider pack (as a script can) play limited.
    struct Case { float stored; float played; };
    const Case cases[] = { { 1.0e30f, 1.0f }, { -5.0f, 0.0f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { 0.3f, 0.3f } };

    for (const auto& c : cases)
    {
        // setValue goes past the limits of setAttribute, so the limiting has to happen when a note
        // reads the slider. NaN needs its own case, because ordered comparisons with it are false
        // and a plain clamp may pass it on.
        data->setValue (60, c.stored, juce::dontSendNotification);
        EXPECT_EQ (startWith (array, noteOn (60, 100)), c.played) << c.stored;
    }

    // A stored array longer than the 128 notes is refused; the values stay.
    SliderPackData longer (nullptr, nullptr);
    longer.setNumSliders (ArrayModulator::numValues + 1);
    auto state = array.exportAsValueTree();
    state.setProperty ("SliderPackData", longer.toBase64(), nullptr);
    array.restoreFromValueTree (state);
    EXPECT_EQ (data->getNumSliders(), ArrayModulator::numValues);
    EXPECT_EQ (array.getAttribute (11), 0.0f);
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("\"SliderPackData\" was not restored"));

    SliderPackData full (nullptr, nullptr);
    full.setNumSliders (ArrayModulator::numValues);
    state.setProperty ("SliderPackData", full.toBase64(), nullptr);
    array.restoreFromValueTree (state);
    // The same state with 128 sliders is accepted, so slider 11 goes from the 0 set above to the
    // default 1.0. This shows that the length alone caused the refusal.
    EXPECT_EQ (array.getAttribute (11), 1.0f);
}

} // namespace voice_start_modulators_test
