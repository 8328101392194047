/*
 * Drives the LFO directly, without a synth, and compares its control values with figures worked
 * out from rate, phase and shape. There are 5512.5 control values a second at 44.1 kHz, one for
 * eight samples, and a period spans 512 table units. LfoRunner prepares the LFO and collects its
 * blocks; the tests send note events themselves, because a note starts the fade-in and restarts
 * the phase. Most cases switch fade-in and smoothing off first, so that the output is the bare
 * shape.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/processors/AttributeChangeQueue.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/modulators/VoiceStartModulators.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/modulation/AudioThreadCall.h"

using namespace orva;
using orva::test::TestController;

namespace lfo_modulator_test {

/** Runs the LFO like its chain: a value buffer, blocks of n control values. */
struct LfoRunner
{
    // Building a runner prepares the LFO. The block size is given in audio samples, eight for each
    // control value, so 64 values mean 512 samples.
    explicit LfoRunner (LfoModulator& l, int blockValues = 64) : lfo (l), n (blockValues), buffer ((size_t) blockValues, 0.0f)
    {
        lfo.prepareToPlay (44100.0, blockValues * 8);
    }

    // Renders whole blocks and cuts the surplus from the result, but the LFO has moved on by the
    // full blocks. With blocks of 8, run (1) advances it by 8 values and run (100) by 104. Tests
    // that track the phase must count in blocks.
    std::vector<float> run (int numValues)
    {
        std::vector<float> out;

        while ((int) out.size() < numValues)
        {
            lfo.setValueBuffer (buffer.data(), n);
            lfo.computeBlock (0, n);
            out.insert (out.end(), buffer.begin(), buffer.end());
        }

        out.resize ((size_t) numValues);
        return out;
    }

    // Held by reference, so the LFO has to outlive the runner.
    LfoModulator& lfo;
    int n;
    std::vector<float> buffer;
};

OrvaEvent noteOn (int note) { return OrvaEvent (OrvaEvent::Type::NoteOn, (uint8_t) note, 100, 1); }
OrvaEvent noteOff (int note) { return OrvaEvent (OrvaEvent::Type::NoteOff, (uint8_t) note, 0, 1); }


TEST (LfoModulator, TempoSyncRates)
{
    TestController tc;
    tc.setBpm (120.0);

    struct Case { double bpm; int index; double hertz; };
    // Indices 19 and 40 give the same 2 Hz as index 5, and a tempo of 0 gives the same as 120 bpm.
    // Index 8 is twice as fast, and at 90 bpm index 5 falls to 1.5 Hz.
    const Case cases[] = { { 120.0, 5, 2.0 }, { 120.0, 19, 2.0 }, { 120.0, 40, 2.0 }, { 0.0, 5, 2.0 }, { 120.0, 8, 4.0 }, { 90.0, 5, 1.5 } };

    for (const auto& c : cases)
    {
        tc.setBpm (c.bpm);
        LfoModulator lfo (&tc, "lfo", Modulation::GainMode);
        lfo.prepareToPlay (44100.0, 512);
        // TempoSync has to come first: it decides that the Frequency set next is taken as a tempo
        // index and not as hertz.
        lfo.setAttribute (LfoModulator::TempoSync, 1.0f, juce::dontSendNotification);
        lfo.setAttribute (LfoModulator::Frequency, (float) c.index, juce::dontSendNotification);
        // The increment is in table units for each control value: 2 Hz gives 2 / 5512.5 x 512,
        // about 0.1858.
        EXPECT_NEAR (lfo.getPhaseIncrement(), c.hertz / 5512.5 * 512.0, 1e-6) << c.bpm << " " << c.index;
    }

    // The figure: 120 bpm, index 5: a period of 2756.25 control values.
    tc.setBpm (120.0);
    LfoModulator lfo (&tc, "lfo", Modulation::GainMode);
    lfo.prepareToPlay (44100.0, 512);
    lfo.setAttribute (LfoModulator::TempoSync, 1.0f, juce::dontSendNotification);
    lfo.setAttribute (LfoModulator::Frequency, 5.0f, juce::dontSendNotification);
    EXPECT_NEAR (512.0 / lfo.getPhaseIncrement(), 2756.25, 1e-6);
    EXPECT_EQ (lfo.getAttribute (LfoModulator::Frequency), 5.0f);

    // TempoSync alone does not change the rate; setting Frequency does.
    LfoModulator free (&tc, "lfo", Modulation::GainMode);
    free.prepareToPlay (44100.0, 512);
    const double before = free.getPhaseIncrement();
    free.setAttribute (LfoModulator::TempoSync, 1.0f, juce::dontSendNotification);
    EXPECT_EQ (free.getPhaseIncrement(), before);
    // The getter switches over at once and reads 8.0, while the increment is still the one from
    // before.
    EXPECT_EQ (free.getAttribute (LfoModulator::Frequency), 8.0f);
    free.setAttribute (LfoModulator::Frequency, 5.0f, juce::dontSendNotification);
    EXPECT_NE (free.getPhaseIncrement(), before);

    // A tempo change reaches a running synced LFO.
    tc.setBpm (60.0);
    // Index 5 falls from 2 Hz to 1 Hz with the halved tempo, without Frequency being set again.
    EXPECT_NEAR (lfo.getPhaseIncrement(), 1.0 / 5512.5 * 512.0, 1e-6);
    tc.setBpm (120.0);
}

TEST (LfoModulator, FadeInReachesOneAfterItsTime)
{
    TestController tc;
    LfoModulator lfo (&tc, "lfo", Modulation::GainMode);
    lfo.setAttribute (LfoModulator::WaveFormType, LfoModulator::Square, juce::dontSendNotification);
    LfoRunner r (lfo, 8);
    lfo.handleOrvaEvent (noteOn (60));

    // FadeIn 1000 ms at 44.1 kHz: gain 1 after 5512.5 control values, not before.
    int reached = -1;

    // The runner's blocks are 8 values long, so i counts control values exactly. If the gain never
    // gets to 1, the loop ends at 8000 and the -1 fails the first check below.
    for (int i = 0; i < 8000 && reached < 0; i += 8)
    {
        r.run (8);

        if (lfo.getFadeInGain() >= 1.0f)
            reached = i + 8;
    }

    EXPECT_GE (reached, 5512 - 8);
    // The gain is looked at after whole blocks only, and 5512.5 values end inside the 690th block,
    // which closes at 5520.
    EXPECT_LE (reached, 5520);

    // FadeIn 0: full depth from the first value after a restart.
    lfo.setAttribute (LfoModulator::FadeIn, 0.0f, juce::dontSendNotification);
    // The note-off is needed because the LFO is legato: a note that overlaps a held one would not
    // restart the fade.
    lfo.handleOrvaEvent (noteOff (60));
    lfo.handleOrvaEvent (noteOn (60));
    r.run (1);
    EXPECT_EQ (lfo.getFadeInGain(), 1.0f);
}

TEST (LfoModulator, ShapesLegatoAndOneShots)
{
    TestController tc;

    // With full depth, no smoothing: the output is the table value.
    LfoModulator lfo (&tc, "lfo", Modulation::GainMode);
    lfo.setAttribute (LfoModulator::FadeIn, 0.0f, juce::dontSendNotification);
    lfo.setAttribute (LfoModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
    LfoRunner r (lfo, 8);
    lfo.handleOrvaEvent (noteOn (60));
    auto v = r.run (8);
    EXPECT_NEAR (v[0], 1.0f, 1e-6f) << "the sine starts at its top";

    // Legato: a second overlapping note does not restart.
    r.run (100);
    lfo.handleOrvaEvent (noteOn (62));
    const auto a = r.run (1);
    // 112 values have been played by now. At the default 3 Hz that is a phase of about 31.2 units,
    // where the sine stands near 0.964. A restart would show 1.0.
    EXPECT_LT (a[0], 0.99f);

    // An all-notes-off makes the next note restart even with legato on.
    lfo.handleOrvaEvent (OrvaEvent (OrvaEvent::Type::AllNotesOff, 0, 0, 1));
    lfo.handleOrvaEvent (noteOn (64));
    EXPECT_NEAR (r.run (1)[0], 1.0f, 1e-6f);

    // Steps with loop off hold the last slider after the last step.
    LfoModulator steps (&tc, "lfo", Modulation::GainMode);
    steps.setAttribute (LfoModulator::FadeIn, 0.0f, juce::dontSendNotification);
    steps.setAttribute (LfoModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
    steps.setAttribute (LfoModulator::WaveFormType, LfoModulator::Steps, juce::dontSendNotification);
    steps.setAttribute (LfoModulator::NumSteps, 2.0f, juce::dontSendNotification);
    steps.setAttribute (LfoModulator::LoopEnabled, 0.0f, juce::dontSendNotification);
    // At 100 Hz a step lasts about 55 values, so value 2 lies in the first step, and value 999
    // comes long after both steps have ended at about 110.
    steps.setAttribute (LfoModulator::Frequency, 100.0f, juce::dontSendNotification);
    steps.getSliderPackData (0)->setValue (0, 0.2f, juce::dontSendNotification);
    steps.getSliderPackData (0)->setValue (1, 0.7f, juce::dontSendNotification);
    LfoRunner s (steps, 8);
    steps.handleOrvaEvent (noteOn (60));
    const auto sv = s.run (1000);
    EXPECT_NEAR (sv[2], 0.2f, 1e-6f);
    EXPECT_NEAR (sv[999], 0.7f, 1e-6f) << "held, not looped back to the first step";

    // NumSteps 0 gives one slider.
    steps.setAttribute (LfoModulator::NumSteps, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (steps.getAttribute (LfoModulator::NumSteps), 1.0f);

    // Random: a restart draws no new value; the values lie in 0..1.
    LfoModulator random (&tc, "lfo", Modulation::GainMode);
    random.setAttribute (LfoModulator::FadeIn, 0.0f, juce::dontSendNotification);
    random.setAttribute (LfoModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
    random.setAttribute (LfoModulator::WaveFormType, LfoModulator::Random, juce::dontSendNotification);
    LfoRunner rr (random, 8);
    random.handleOrvaEvent (noteOn (60));
    const auto first = rr.run (8);
    EXPECT_EQ (first[0], 0.0f) << "1 - the initial random value 1.0";

    // At the default 3 Hz, 20000 values cover nearly eleven periods, so several drawn values are
    // checked and not just the initial one.
    for (float x : rr.run (20000))
    {
        ASSERT_GE (x, 0.0f);
        ASSERT_LE (x, 1.0f);
    }
}

TEST (LfoModulator, StateQuirksAndRestoreDefaults)
{
    TestController tc;
    LfoModulator lfo (&tc, "lfo", Modulation::GainMode);
    lfo.setAttribute (LfoModulator::WaveFormType, LfoModulator::Saw, juce::dontSendNotification);
    const auto v = lfo.exportAsValueTree();
    // The stored key and the parameter's identifier differ in the case of one letter. Saved states
    // are read by the stored key, so making the two alike would lose their waveform.
    EXPECT_TRUE (v.hasProperty ("WaveformType"));
    EXPECT_FALSE (v.hasProperty ("WaveFormType"));
    EXPECT_EQ (lfo.getIdentifierForParameterIndex (LfoModulator::WaveFormType).toString(), "WaveFormType");
    EXPECT_EQ ((int) v.getProperty ("WaveformType"), 3);

    // A tree without Frequency sets 0; without LoopEnabled keeps the flag.
    LfoModulator other (&tc, "lfo", Modulation::GainMode);
    // The flag is turned off first, so that a restore which put a default of on in its place would
    // be noticed.
    other.setAttribute (LfoModulator::LoopEnabled, 0.0f, juce::dontSendNotification);
    juce::ValueTree sparse ("Processor");
    sparse.setProperty ("Type", "LFO", nullptr);
    sparse.setProperty ("ID", "lfo", nullptr);
    other.restoreFromValueTree (sparse);
    EXPECT_EQ (other.getAttribute (LfoModulator::Frequency), 0.0f);
    EXPECT_EQ (other.getAttribute (LfoModulator::LoopEnabled), 0.0f);
    EXPECT_EQ (other.getAttribute (LfoModulator::PhaseOffset), 0.0f);

    // The smoothing time is handed to the smoother when prepared.
    LfoModulator fresh (&tc, "lfo", Modulation::GainMode);
    EXPECT_EQ (fresh.getAttribute (LfoModulator::SmoothingTime), 0.0f);
    fresh.prepareToPlay (44100.0, 512);
    EXPECT_EQ (fresh.getAttribute (LfoModulator::SmoothingTime), 5.0f);
}

TEST (LfoModulator, ChainsScaleRateAndDepth)
{
    TestController tc;

    // The frequency chain's start value scales the rate at each restart.
    LfoModulator lfo (&tc, "lfo", Modulation::GainMode);
    // Added before prepareToPlay, so the inner chain is prepared along with the LFO.
    lfo.getInternalChain (LfoModulator::FrequencyChain)->getHandler()->add (
        new VelocityModulator (&tc, "vel", 1, Modulation::GainMode), nullptr);
    lfo.prepareToPlay (44100.0, 512);
    const double full = 3.0 / 5512.5 * 512.0;
    EXPECT_NEAR (lfo.getPhaseIncrement(), full, 1e-9) << "no note yet: the chain is neutral";

    // Velocity 127 gives a factor of 127 / 127, so the full 3 Hz stay.
    lfo.handleOrvaEvent (OrvaEvent (OrvaEvent::Type::NoteOn, 60, 127, 1));
    EXPECT_NEAR (lfo.getPhaseIncrement(), full, 1e-6);

    // Without this the next note would count as legato, the LFO would not restart and the chain's
    // new start value would not be taken.
    lfo.handleOrvaEvent (OrvaEvent (OrvaEvent::Type::AllNotesOff, 0, 0, 1));
    lfo.handleOrvaEvent (OrvaEvent (OrvaEvent::Type::NoteOn, 60, 64, 1));
    EXPECT_NEAR (lfo.getPhaseIncrement(), full * 64.0 / 127.0, 1e-6);

    // An intensity chain at 0 leaves the LFO at 1 whatever its shape.
    LfoModulator flat (&tc, "lfo", Modulation::GainMode);
    flat.setAttribute (LfoModulator::FadeIn, 0.0f, juce::dontSendNotification);
    flat.setAttribute (LfoModulator::WaveFormType, LfoModulator::Square, juce::dontSendNotification);
    flat.setAttribute (LfoModulator::Frequency, 50.0f, juce::dontSendNotification);
    // The constant modulator is used as it is built, and in that state it brings the chain to 0.
    auto* zero = new ConstantModulator (&tc, "zero", 1, Modulation::GainMode);
    flat.getInternalChain (LfoModulator::IntensityChain)->getHandler()->add (zero, nullptr);
    LfoRunner r (flat, 8);
    flat.handleOrvaEvent (noteOn (60));

    // At 50 Hz a period is about 110 values, so 400 values pass through several low halves of the
    // square. Any depth left over would show there.
    for (float v : r.run (400))
        ASSERT_FLOAT_EQ (v, 1.0f);
}

/** An LFO at full depth from its first value, without smoothing, restarted. */
void makePlain (LfoModulator& lfo, int waveform, float hertz)
{
    // This sets attributes only. The callers send the note-on themselves once the LFO is prepared.
    lfo.setAttribute (LfoModulator::FadeIn, 0.0f, juce::dontSendNotification);
    lfo.setAttribute (LfoModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
    lfo.setAttribute (LfoModulator::WaveFormType, (float) waveform, juce::dontSendNotification);
    lfo.setAttribute (LfoModulator::Frequency, hertz, juce::dontSendNotification);
}

/** The sine at a phase in table units, as the LFO interpolates it. */
float sineAt (double phase)
{
    const double p = std::fmod (phase, 512.0);
    const int i = (int) p;
    // The mask makes entry 512 the same as entry 0, so a phase between 511 and 512 blends into the
    // start of the table. A phase of 512.5 becomes 0.5 and gives the mean of entries 0 and 1.
    auto entry = [] (int k) { return 0.5f + 0.5f * std::cos ((float) (k & 511) * 3.1415927f / 256.0f); };
    const float alpha = (float) (p - (double) i);
    return (1.0f - alpha) * entry (i) + alpha * entry (i + 1);
}

TEST (LfoModulator, StaysExactAfterHoursOfRunning)
{
    TestController tc;
    LfoModulator lfo (&tc, "lfo", Modulation::GainMode);
    makePlain (lfo, LfoModulator::Sine, 3.0f);
    LfoRunner r (lfo, 512);
    lfo.handleOrvaEvent (noteOn (60));
    // Read after the note-on, since a restart works out the rate anew.
    const double increment = lfo.getPhaseIncrement();

    // Two hours at the control rate of 44.1 kHz; value n plays the phase n x increment.
    const juce::int64 twoHours = (juce::int64) (2.0 * 3600.0 * 44100.0 / 8.0) / 512 * 512;

    // The total was rounded down to a multiple of 512, here 39689728, so the loop ends exactly
    // there and the first value of the next run has the index twoHours.
    for (juce::int64 n = 0; n < twoHours; n += 512)
        r.run (512);

    const auto v = r.run (4096);

    // The expected phase comes from a single multiplication, so rounding does not pile up on this
    // side, and a drift in the LFO's phase would show.
    for (int k = 0; k < 4096; ++k)
        ASSERT_NEAR (v[(size_t) k], sineAt ((double) (twoHours + k) * increment), 1.0e-4f) << "value " << k;
}

TEST (LfoModulator, StepsRandomAndOneShotsCarryOnAcrossThePhaseWrap)
{
    TestController tc;

    // 100 Hz: the phase is taken back every 512 periods, about 28,000 values.
    const int numValues = 70000;

    // Steps: each value that does not cross a period plays the step of its period.
    {
        LfoModulator steps (&tc, "lfo", Modulation::GainMode);
        makePlain (steps, LfoModulator::Steps, 100.0f);
        // 512 is not a multiple of 3, and that makes the wrap visible: period 512 has to play
        // slider 2, while a step count starting again from 0 would play slider 0.
        steps.setAttribute (LfoModulator::NumSteps, 3.0f, juce::dontSendNotification);
        const float sliders[] = { 0.1f, 0.4f, 0.9f };

        for (int i = 0; i < 3; ++i)
            steps.getSliderPackData (0)->setValue (i, sliders[i], juce::dontSendNotification);

        LfoRunner r (steps, 512);
        steps.handleOrvaEvent (noteOn (60));
        const double increment = steps.getPhaseIncrement();
        // The 70000 values contain two of these wraps, after about 28224 and 56448 values.
        const auto v = r.run (numValues);

        for (int k = 1; k < numValues; ++k)
        {
            // Start and end are the phase before and after value k, counted in periods. Values
            // that cross into a new period, or lie within a millionth of its edge, are skipped,
            // since rounding could put them in either step.
            const double end = (double) (k + 1) * increment / 512.0;
            const double start = (double) k * increment / 512.0;
            auto nearPeriodEnd = [] (double x) { return std::abs (x - std::round (x)) < 1.0e-6; };

            if (std::floor (end) != std::floor (start) || nearPeriodEnd (start) || nearPeriodEnd (end))
                continue;

            // For k = 200 the end is 201 / 55.125, about 3.65, so period 3 is playing and 3 % 3
            // selects slider 0 with 0.1.
            ASSERT_NEAR (v[(size_t) k], sliders[(juce::int64) std::floor (end) % 3], 1.0e-6f) << "value " << k;
        }
    }

    // Custom without loop: held at the table's end after the wrap too.
    {
        LfoModulator custom (&tc, "lfo", Modulation::GainMode);
        makePlain (custom, LfoModulator::Custom, 100.0f);
        custom.setAttribute (LfoModulator::LoopEnabled, 0.0f, juce::dontSendNotification);
        LfoRunner r (custom, 512);
        custom.handleOrvaEvent (noteOn (60));
        const auto v = r.run (numValues);
        const float last = custom.getTable (0)->getReadPointer()[511];

        // The single pass through the table takes about 55 values, so it is over well before value
        // 100.
        for (int k = 100; k < numValues; ++k)
            ASSERT_NEAR (v[(size_t) k], last, 1.0e-6f) << "value " << k;
    }

    // Random: one new value per period, no more, no less.
    {
        LfoModulator random (&tc, "lfo", Modulation::GainMode);
        makePlain (random, LfoModulator::Random, 100.0f);
        LfoRunner r (random, 512);
        random.handleOrvaEvent (noteOn (60));
        const double increment = random.getPhaseIncrement();
        const auto v = r.run (numValues);
        int changes = 0;

        for (int k = 1; k < numValues; ++k)
            changes += v[(size_t) k] != v[(size_t) k - 1] ? 1 : 0;

        // 70000 / 55.125 gives 1269 full periods. One more or less is allowed for the ends of the
        // run.
        EXPECT_NEAR (changes, (int) std::floor ((double) numValues * increment / 512.0), 1);
    }
}

TEST (LfoModulator, StepsAreBoundedAndTheirValuesLimited)
{
    TestController tc;
    orva::test::CapturingLogger log;

    // Takes the LFO's own state and replaces just the step data with a pack of the given size, so
    // nothing else can be the cause of a refusal.
    auto stateWithSteps = [] (LfoModulator& lfo, int count)
    {
        SliderPackData data (nullptr, nullptr);
        data.setNumSliders (count);
        auto state = lfo.exportAsValueTree();
        state.setProperty ("StepData", data.toBase64(), nullptr);
        return state;
    };

    // More steps than the LFO takes: the stored steps are refused and logged.
    LfoModulator lfo (&tc, "lfo", Modulation::GainMode);
    lfo.restoreFromValueTree (stateWithSteps (lfo, LfoModulator::maxSteps + 1));
    // 16 is the count the LFO had before: a refused pack is not cut down to size but leaves the
    // old steps in place.
    EXPECT_EQ (lfo.getAttribute (LfoModulator::NumSteps), 16.0f);
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("\"StepData\" was not restored"));

    // Exactly maxSteps is still accepted. The attribute set below behaves differently from a
    // stored pack: too large a number is limited instead of refused.
    lfo.restoreFromValueTree (stateWithSteps (lfo, LfoModulator::maxSteps));
    EXPECT_EQ (lfo.getAttribute (LfoModulator::NumSteps), (float) LfoModulator::maxSteps);

    lfo.setAttribute (LfoModulator::NumSteps, 1.0e6f, juce::dontSendNotification);
    EXPECT_EQ (lfo.getAttribute (LfoModulator::NumSteps), (float) LfoModulator::maxSteps);

    // Resizing the steps waits for the message thread.
    orva::test::callOnAudioThread (tc, [&] { lfo.setAttribute (LfoModulator::NumSteps, 4.0f, juce::dontSendNotification); });
    EXPECT_EQ (lfo.getSliderPackData (0)->getNumSliders(), LfoModulator::maxSteps);
    // Applies the waiting resize from the test's own thread. Until then the pack keeps its old
    // size.
    tc.getAttributeChangeQueue().applyPendingChanges();
    EXPECT_EQ (lfo.getSliderPackData (0)->getNumSliders(), 4);

    // Values outside 0..1 (a script shares them) play as 0 or 1.
    makePlain (lfo, LfoModulator::Steps, 100.0f);
    const float wild[] = { 1.0e30f, -5.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f };

    for (int i = 0; i < 4; ++i)
        lfo.getSliderPackData (0)->setValue (i, wild[i], juce::dontSendNotification);

    LfoRunner r (lfo, 64);
    lfo.handleOrvaEvent (noteOn (60));

    // 4000 values are about 72 steps, so each of the four sliders plays many times. The check is
    // written as a conjunction because a NaN fails both comparisons.
    for (float x : r.run (4000))
        ASSERT_TRUE (x >= 0.0f && x <= 1.0f) << x;
}

} // namespace lfo_modulator_test
