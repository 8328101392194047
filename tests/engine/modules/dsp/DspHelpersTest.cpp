/*
 * Checks the DSP helpers sample by sample against values that can be worked out by hand or against
 * a second instance that takes a slower path. The delay line tests feed a rising ramp, so an
 * output tells by itself which delay was read, and a crossfade can be compared with a formula.
 * Other delay tests run a line by blocks or by held runs next to one fed single samples, and let a
 * setter thread compete with the rendering one. Smoothers, ramps, pan gains, stereo width and the
 * analyser's ring buffer are then tested with small numeric cases.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iterator>
#include <thread>
#include <vector>

#include "engine/modules/effects/convolution_analysis/AnalyserRingBuffer.h"
#include "engine/modules/dsp/DspHelpers.h"

using namespace orva;

namespace {

/** The input: sample i has the value i + 1, so every output names its delay. */
std::vector<float> runRamp (DelayLine<1024, DummyLock>& d, int& counter, int numSamples)
{
    // The counter belongs to the caller and runs on from call to call, so the ramp has no gap
    // between runs. Once the line has settled at delay d, the output for input x is x - d.
    std::vector<float> out;

    for (int i = 0; i < numSamples; ++i)
        out.push_back (d.getDelayedValue ((float) ++counter));

    return out;
}

/** Whether `out`, read from the ramp with `start` samples before it, fades
    linearly from delay `from` to delay `to` over `fade` samples and then
    holds `to`. */
::testing::AssertionResult crossfades (const std::vector<float>& out, int start, int from, int to, int fade)
{
    for (int i = 0; i < (int) out.size(); ++i)
    {
        // The ramp starts at 1, so with 500 samples before it the first input of this run is 501.
        const float x = (float) (start + i + 1);
        const float t = (float) i / (float) fade;
        // From 100 to 300 over 200 samples after 500: at i = 0 the value is 501 - 100 = 401, at i
        // = 100 it is half of 501 plus half of 301, again 401, and at i = 200 it is 701 - 300 =
        // 401. The output stands still during this fade and climbs again after it.
        const float expected = i < fade ? (1.0f - t) * (x - (float) from) + t * (x - (float) to) : x - (float) to;

        // The comparison is negated so that a NaN fails too. Rounding is allowed for while two
        // taps are mixed; after the fade the value must be exact.
        if (! (std::abs (out[(size_t) i] - expected) <= (i < fade ? 1.0e-3f : 0.0f)))
            return ::testing::AssertionFailure() << "sample " << i << " is " << out[(size_t) i] << ", not " << expected;
    }

    return ::testing::AssertionSuccess();
}

} // namespace

//==============================================================================
// DelayLine

TEST (DelayLine, DelayIsLimitedToTheCapacity)
{
    auto d = std::make_unique<DelayLine<65536>>();
    d->setDelayTimeSamples (70000);
    // The longest delay is one sample less than the capacity: 70000 is cut to 65535.
    EXPECT_EQ (d->getDelayInSamples(), 65535);

    d->setFadeTimeSamples (0);
    d->setDelayTimeSamples (-5);
    EXPECT_EQ (d->getDelayInSamples(), 0);

    // Seconds become samples through the prepared rate: 0.01 * 48000 = 480.
    d->prepareToPlay (48000.0);
    d->setDelayTimeSeconds (0.01);
    EXPECT_EQ (d->getDelayInSamples(), 480);
}

TEST (DelayLine, DelayChangeCrossfadesLinearly)
{
    DelayLine<1024, DummyLock> d;
    d.setFadeTimeSamples (0);
    d.setDelayTimeSamples (100);

    int counter = 0;
    runRamp (d, counter, 500); // settled at 100

    // The fade time has to be set before the delay: with the time still at 0 the new delay would
    // act at the next sample without a crossfade.
    d.setFadeTimeSamples (200);
    d.setDelayTimeSamples (300);

    // The 400 samples cover the 200 of the fade and 200 more that must hold the new delay exactly.
    EXPECT_TRUE (crossfades (runRamp (d, counter, 400), 500, 100, 300, 200));
    EXPECT_FALSE (d.isFading());
}

TEST (DelayLine, ChangesDuringACrossfadeWaitAndTheLastWins)
{
    DelayLine<1024, DummyLock> d;
    d.setFadeTimeSamples (0);
    d.setDelayTimeSamples (10);

    int counter = 0;
    runRamp (d, counter, 100);

    d.setFadeTimeSamples (50);
    d.setDelayTimeSamples (20);
    // Without this sample the next change would aim the pending crossfade anew instead of waiting
    // for it.
    runRamp (d, counter, 1); // the crossfade is under way
    d.setDelayTimeSamples (30);
    d.setDelayTimeSamples (0); // replaces 30; a delay of 0 can wait too
    // The delay reported is the one being faded to, not the one that waits.
    EXPECT_EQ (d.getDelayInSamples(), 20);

    // With the sample above, this completes the 50 of the first crossfade.
    runRamp (d, counter, 49);
    EXPECT_EQ (d.getDelayInSamples(), 0); // applied when the first crossfade ended

    // The waiting delay gets a crossfade of its own, from 20 to 0, which has to end before the
    // output can be compared exactly.
    runRamp (d, counter, 50);
    const auto out = runRamp (d, counter, 5);
    // The counter has moved on to the last of the five inputs, 205, so the first of them was 201.
    EXPECT_EQ (out[0], (float) counter - 4.0f); // no delay
}

// Changes that come before the crossfade has run a sample aim it at the last
// delay and keep the position it fades from: the output keeps the ramp's
// course, with no jump to the first change's delay. A line that has played
// nothing yet has nothing to fade from and takes its delay at once.
TEST (DelayLine, ChangesBeforeAFadeRunsAimItAndKeepItsStart)
{
    {
        DelayLine<1024, DummyLock> fresh;
        fresh.setFadeTimeSamples (200);
        fresh.setDelayTimeSamples (40);
        fresh.setDelayTimeSamples (50);
        EXPECT_FALSE (fresh.isFading());

        int counter = 0;
        const auto out = runRamp (fresh, counter, 100);

        // The line starts out silent: 50 zeros come first, then the ramp from 1 at i = 50.
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (out[(size_t) i], i < 50 ? 0.0f : (float) (i + 1 - 50)) << i;
    }

    // Each list ends at 300 but gets there differently: directly, by way of shorter delays, on
    // both sides of the starting 100, or from beyond the target.
    const std::vector<std::vector<int>> cases = { { 300 }, { 200, 300 }, { 200, 50, 300 }, { 900, 300 } };

    for (const auto& changes : cases)
    {
        SCOPED_TRACE (changes.size());
        DelayLine<1024, DummyLock> d;
        d.setFadeTimeSamples (0);
        d.setDelayTimeSamples (100);

        int counter = 0;
        runRamp (d, counter, 500);
        d.setFadeTimeSamples (200);

        for (auto delay : changes)
            d.setDelayTimeSamples (delay);

        EXPECT_EQ (d.getDelayInSamples(), 300);
        // the same crossfade from 100 to 300 as one change gives
        EXPECT_TRUE (crossfades (runRamp (d, counter, 400), 500, 100, 300, 200));
    }
}

TEST (DelayLine, WithoutFadeAChangeActsAtTheNextSample)
{
    DelayLine<1024, DummyLock> d;
    d.setFadeTimeSamples (0);
    d.setDelayTimeSamples (10);

    int counter = 0;
    runRamp (d, counter, 100);
    d.setDelayTimeSamples (40);
    // Input 101 at delay 40 gives 61. A crossfade would have started at the old delay's 91.
    EXPECT_EQ (runRamp (d, counter, 1)[0], 101.0f - 40.0f);
}

// Clearing empties the memory but keeps the delay: the ones written before it must not come out,
// and the first one written after it appears 16 samples later.
TEST (DelayLine, ClearSilencesOneDelayLength)
{
    DelayLine<1024> d;
    d.setFadeTimeSamples (0);
    d.setDelayTimeSamples (16);

    std::vector<float> block (64, 1.0f);
    d.processBlock (block.data(), 64);
    d.clear();

    block.assign (64, 1.0f);
    d.processBlock (block.data(), 64);

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (block[(size_t) i], 0.0f) << i;

    EXPECT_EQ (block[16], 1.0f);
}

TEST (DelayLine, ClearAppliesAWaitingDelay)
{
    DelayLine<1024, DummyLock> d;
    d.setFadeTimeSamples (0);
    d.setDelayTimeSamples (10);
    int counter = 0;
    runRamp (d, counter, 50);

    d.setFadeTimeSamples (100);
    d.setDelayTimeSamples (20);
    runRamp (d, counter, 1);
    d.setDelayTimeSamples (30); // waits for the crossfade
    d.clear();

    EXPECT_EQ (d.getDelayInSamples(), 30);
    const auto out = runRamp (d, counter, 31);
    // Inputs 52 to 82 follow the clear and one came before it. Output 29 still reads a sample from
    // before the clear, hence 0; output 30 reads 52, the first one after it. Exact values also
    // show that no crossfade is left running.
    EXPECT_EQ (out[29], 0.0f);
    EXPECT_EQ (out[30], (float) (counter - 30));
}

TEST (DelayLine, BlocksGiveTheSamplesOneByOneAcrossWrapsAndDelayChanges)
{
    // Delays of 0, short, near half and near the whole capacity, with and
    // without crossfades, in blocks of odd lengths that cross the wrap.
    struct Step
    {
        int delay, fade, blockLength;
    };

    // The 2048 block is twice the capacity. The step with blocks of 5 runs just 15 samples of its
    // 16-sample fade, so the next step's delay arrives while that crossfade is still under way.
    const Step steps[] = { { 0, 0, 700 },   { 5, 0, 333 },   { 1023, 0, 999 }, { 512, 16, 257 }, { 511, 16, 5 },
                           { 3, 300, 1000 }, { 0, 64, 100 }, { 1000, 0, 2048 }, { 1, 1, 1500 } };

    DelayLine<1024, DummyLock> byBlock, bySample;
    int counter = 0;

    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << "delay " << s.delay << ", fade " << s.fade << ", block " << s.blockLength);

        for (auto* d : { &byBlock, &bySample })
        {
            d->setFadeTimeSamples (s.fade);
            d->setDelayTimeSamples (s.delay);
        }

        for (int repeat = 0; repeat < 3; ++repeat)
        {
            std::vector<float> block ((size_t) s.blockLength);

            for (auto& x : block)
                x = (float) ++counter;

            // Block processing works in place, so the input is copied first for the line that
            // takes single samples.
            auto samples = block;
            byBlock.processBlock (block.data(), s.blockLength);

            for (auto& x : samples)
                x = bySample.getDelayedValue (x);

            for (int i = 0; i < s.blockLength; ++i)
                ASSERT_EQ (block[(size_t) i], samples[(size_t) i]) << "repeat " << repeat << ", sample " << i;
        }
    }
}

TEST (DelayLine, RunsOfPlainSamplesArePeekedThenWrittenAsSampleBySample)
{
    // A run is read ahead only on the thread that holds the line, with no
    // crossfade running or set up, and a delay of at least the run's length.
    struct Step
    {
        // The last two fields say whether the thread takes hold of the line first, and whether the
        // first peek of the step is expected to succeed.
        int delay, fade, runLength;
        bool holdRun, taken;
    };

    // A delay of 64 is just enough for a run of 64. At 63 the last output would need the run's own
    // first input, which has not been written yet, so the peek is refused.
    const Step steps[] = { { 100, 0, 64, true, true },  { 64, 0, 64, true, true },   { 63, 0, 64, true, false },
                           { 0, 0, 1, true, false },     { 700, 16, 64, true, false }, { 700, 0, 64, true, true },
                           { 300, 0, 64, false, false }, { 1023, 0, 1, true, true } };

    DelayLine<1024> byRun, bySample;
    int counter = 0;

    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << "delay " << s.delay << ", fade " << s.fade << ", run " << s.runLength);

        for (auto* d : { &byRun, &bySample })
        {
            d->setFadeTimeSamples (s.fade);
            d->setDelayTimeSamples (s.delay);
        }

        for (int repeat = 0; repeat < 20; ++repeat)
        {
            // The prefilled -1 is a value the ramp never yields, so a sample that a successful
            // peek left out would show.
            std::vector<float> input ((size_t) s.runLength), peeked ((size_t) s.runLength, -1.0f);

            for (auto& x : input)
                x = (float) ++counter;

            const bool held = s.holdRun && byRun.beginRun();
            // Peeking gives the outputs before the inputs go in. A refused peek must leave the
            // line as it was, since the same samples then go through it one by one.
            const bool taken = byRun.peekRun (peeked.data(), s.runLength);

            // A crossfade ends within the step's first run, sample by sample.
            if (repeat == 0)
                EXPECT_EQ (taken, s.taken);

            // A peek that succeeds has to be followed by writing the same number of inputs, or the
            // line would fall behind its twin.
            if (taken)
                byRun.writeRun (input.data(), s.runLength);
            else
                for (size_t i = 0; i < peeked.size(); ++i)
                    peeked[i] = byRun.getDelayedValue (input[i]);

            // The hold is given back once for each time it was taken, and not when none was taken.
            if (held)
                byRun.endRun();

            for (size_t i = 0; i < input.size(); ++i)
                ASSERT_EQ (peeked[i], bySample.getDelayedValue (input[i])) << "repeat " << repeat << ", sample " << i;
        }
    }
}

// The input is all ones and the memory holds zeros or ones, so any linear mix of two taps lies
// between 0 and 1, whatever the moment of a change. The small margin is for rounding.
TEST (DelayLine, SetterOnAnotherThreadNeverTearsTheRender)
{
    DelayLine<4096> d;
    d.setFadeTimeSamples (64);
    std::atomic<bool> done { false };

    std::thread setter ([&]
    {
        // The delays cycle through 100, 200 and so on up to 700, so each call asks for a new one.
        for (int i = 0; i < 2000; ++i)
            d.setDelayTimeSamples (100 + (i % 7) * 100);

        done = true;
    });

    std::vector<float> block (256, 1.0f);

    while (! done)
    {
        block.assign (256, 1.0f);
        d.processBlock (block.data(), 256);

        for (auto s : block)
            ASSERT_TRUE (s >= -1.0e-5f && s <= 1.0f + 1.0e-5f);
    }

    setter.join();
}

// A run holds the lock once: its samples, and the changes its own thread
// makes inside it, are those of the samples one by one; a setter on another
// thread waits for the run's end.
TEST (DelayLine, ARunKeepsTheSamplesAndHoldsOffOtherThreads)
{
    DelayLine<1024> inRun, bySample;
    int counter = 0;
    // Makes the same change on both lines; for the first one this happens inside its own run, on
    // the thread that holds it.
    const auto both = [&] (auto&& change)
    {
        change (inRun);
        change (bySample);
    };

    both ([] (auto& d) { d.setFadeTimeSamples (0); d.setDelayTimeSamples (10); });
    ASSERT_TRUE (inRun.beginRun());
    // The inner call returns false and needs no end of its own; a single endRun closes the run
    // below.
    EXPECT_FALSE (inRun.beginRun()); // a run inside the run holds nothing

    // The change at 120 comes 20 samples into the 64-sample crossfade begun at 100, so it has to
    // wait. The one at 500 acts at once, and the one at 700 has finished fading by the clear at
    // 1000.
    const struct { int at, delay, fade; } changes[] = { { 100, 300, 64 }, { 120, 40, 64 }, { 500, 7, 0 }, { 700, 900, 200 } };
    size_t next = 0;

    for (int i = 0; i < 1500; ++i, ++counter)
    {
        if (next < std::size (changes) && changes[next].at == i)
        {
            both ([&] (auto& d) { d.setFadeTimeSamples (changes[next].fade); d.setDelayTimeSamples (changes[next].delay); });
            ++next;
        }

        if (i == 1000)
            both ([] (auto& d) { d.clear(); });

        const float x = (float) counter + 1.0f;
        ASSERT_EQ (inRun.getDelayedValue (x), bySample.getDelayedValue (x)) << i;
    }

    inRun.endRun();

    DelayLine<1024> d;
    d.setFadeTimeSamples (0);
    d.setDelayTimeSamples (10);
    std::vector<float> ramp (100, 0.0f);
    d.processBlock (ramp.data(), 100);

    ASSERT_TRUE (d.beginRun());
    std::atomic<bool> started { false };
    std::thread setter ([&]
    {
        // The flag is set before the call that has to wait for the run; set after it, the loop
        // below would never end.
        started = true;
        d.setDelayTimeSamples (50);
    });

    while (! started)
        std::this_thread::yield();

    // The old delay of 10 holds for the whole run: ten of the earlier zeros, then the new samples
    // from 1000.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (d.getDelayedValue (1000.0f + (float) i), i < 10 ? 0.0f : 1000.0f + (float) (i - 10)) << i;

    EXPECT_EQ (d.getDelayInSamples(), 10);
    d.endRun();
    // The new delay is certain to be in place only after the setter has finished, so the checks
    // come after the join.
    setter.join();

    EXPECT_EQ (d.getDelayInSamples(), 50);
    // The run wrote 1000 to 1199 as samples 0 to 199. This input is sample 200, and at delay 50 it
    // reads sample 150, which is 1150.
    EXPECT_EQ (d.getDelayedValue (2000.0f), 1000.0f + 150.0f);
    EXPECT_TRUE (d.beginRun());
    d.endRun();
}

//==============================================================================
// Smoother

TEST (Smoother, OffPassesValuesUnchanged)
{
    Smoother s;
    s.prepareToPlay (44100.0);
    s.setSmoothingTime (0.0f);
    EXPECT_EQ (s.smooth (0.7f), 0.7f);

    // A negative time would be unstable: it switches smoothing off.
    s.setSmoothingTime (-10.0f);
    EXPECT_FALSE (s.isActive());
    EXPECT_EQ (s.smooth (0.3f), 0.3f);
}

// The smoothing time is the period of the cutoff frequency, not the time constant: 200 ms means 5
// Hz, and a time constant of 200 / (2 pi), about 31.8 ms.
TEST (Smoother, StepReaches63PercentAfterTheTimeConstant)
{
    Smoother s;
    s.prepareToPlay (44100.0);
    s.setSmoothingTime (200.0f);

    int n = 0;

    while (s.smooth (1.0f) < 1.0f - std::exp (-1.0f))
        ++n;

    // The loop counts the samples that stay below the threshold; the one that reaches it is added
    // here.
    const double ms = (n + 1) * 1000.0 / 44100.0;
    EXPECT_NEAR (ms, 200.0 / (2.0 * juce::MathConstants<double>::pi), 0.5);
}

TEST (Smoother, AdvanceLeavesTheSamplesAndResetToValueJumpsOnlyWithoutATime)
{
    Smoother a, b;

    for (auto* s : { &a, &b })
    {
        s->prepareToPlay (44100.0);
        s->setSmoothingTime (20.0f);
    }

    float samples[64], copy[64];

    for (int i = 0; i < 64; ++i)
        samples[i] = copy[i] = (float) i / 64.0f;

    // The state moves as the block's smoothing would move it; the samples stay.
    const float last = a.advance (samples, 64);
    // The twin smooths its copy in place, which gives the value and the state that advancing must
    // have reached.
    b.smoothBuffer (copy, 64);
    EXPECT_EQ (last, copy[63]);
    EXPECT_EQ (a.getLastOutput(), b.getLastOutput());
    EXPECT_EQ (samples[63], 63.0f / 64.0f);

    a.resetToValue (0.9f, 20.0f);
    EXPECT_EQ (a.getLastOutput(), last) << "a positive time leaves the output";
    a.resetToValue (0.9f, 0.0f);
    EXPECT_EQ (a.getLastOutput(), 0.9f);

    // Off: the last sample is the output.
    a.setSmoothingTime (0.0f);
    EXPECT_EQ (a.advance (samples, 64), 63.0f / 64.0f);
}

TEST (Smoother, CoefficientsFollowThePreparation)
{
    Smoother s;
    s.setSmoothingTime (50.0f);
    EXPECT_TRUE (s.isActive());
    EXPECT_EQ (s.smooth (1.0f), 1.0f); // no rate yet: passes through

    s.prepareToPlay (1000.0);
    // 50 ms is the period of 20 Hz, so at 1000 Hz b is about 0.882 and the first output about
    // 0.118. It rises from 0: the value passed through before the preparation is not taken as the
    // starting state.
    const float b = std::exp (-juce::MathConstants<float>::twoPi * 20.0f / 1000.0f);
    EXPECT_NEAR (s.smooth (1.0f), 1.0f - b, 1.0e-6f);
}

TEST (Smoother, SmoothBufferEqualsTheStepsOneByOne)
{
    Smoother block, steps;

    for (auto* s : { &block, &steps })
    {
        s->prepareToPlay (44100.0);
        s->setSmoothingTime (20.0f);
        s->setCurrentValue (0.25f);
    }

    std::vector<float> x (300);

    // The sine jumps up by 1 after sample 150, so a sudden step is smoothed as well as a slow
    // curve.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (0.05f * (float) i) + (i > 150 ? 1.0f : 0.0f);

    auto smoothed = x;
    // Two calls of unequal length show that the state carries over from one block to the next.
    block.smoothBuffer (smoothed.data(), 200);
    block.smoothBuffer (smoothed.data() + 200, 100);

    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (smoothed[i], steps.smooth (x[i])) << i;

    EXPECT_EQ (block.getLastOutput(), steps.getLastOutput());

    // Nothing changes for no samples, while off, or before the rate is known.
    const float last = block.getLastOutput();
    block.smoothBuffer (smoothed.data(), 0);
    EXPECT_EQ (block.getLastOutput(), last);

    Smoother off, unprepared;
    unprepared.setSmoothingTime (20.0f);
    auto same = x;
    off.smoothBuffer (same.data(), (int) same.size());
    unprepared.smoothBuffer (same.data(), (int) same.size());
    EXPECT_EQ (same, x);
    EXPECT_EQ (off.getLastOutput(), 0.0f);
}

//==============================================================================
// RampedValue

TEST (RampedValue, RampsFromThePresentValue)
{
    RampedValue r (1.0f);
    // 5512.5 Hz * 0.05 s is 275.625 steps, cut down to 275.
    EXPECT_EQ (r.setValueAndRampTime (0.5f, 44100.0 / 8.0, 0.05), 275);
    EXPECT_EQ (r.getStepsToTarget(), 275);
    EXPECT_TRUE (r.isSmoothing());
    EXPECT_FLOAT_EQ (r.getNextValue(), 1.0f - 0.5f / 275.0f);

    // Same target and rate: nothing changes.
    r.setValueAndRampTime (0.5f, 44100.0 / 8.0, 0.05);
    // The value is two steps down from 1, so the repeated call did not restart the ramp.
    EXPECT_FLOAT_EQ (r.getNextValue(), 1.0f - 2.0f * 0.5f / 275.0f);

    // Same target, another rate: restarts from the present value.
    const float now = r.getCurrentValue();
    EXPECT_EQ (r.setValueAndRampTime (0.5f, 1000.0, 0.01), 10);
    EXPECT_FLOAT_EQ (r.getNextValue(), now + (0.5f - now) / 10.0f);
    // One of the ten steps has been taken, so nine more end the ramp, exactly on its target.
    r.skip (9);
    EXPECT_EQ (r.getCurrentValue(), 0.5f);
    EXPECT_FALSE (r.isSmoothing());
}

TEST (RampedValue, BelowOneStepJumps)
{
    RampedValue r;
    // 10 Hz * 0.05 s is half a step, so there is no ramp and the value is set at once.
    r.setValueAndRampTime (0.8f, 10.0, 0.05);
    EXPECT_EQ (r.getCurrentValue(), 0.8f);
    EXPECT_FALSE (r.isSmoothing());

    // The framework's setter keeps the stored length.
    r.reset (4);
    r.setTargetValue (0.0f);
    // From 0.8 to 0 in the four stored steps is 0.2 a step, so the first value is 0.6.
    EXPECT_FLOAT_EQ (r.getNextValue(), 0.6f);
}

//==============================================================================
// Pan and width

TEST (PanGains, CentreEndsAndLimits)
{
    const float root2 = std::sqrt (2.0f);

    struct Case { float pan; float left; float right; };

    // Pan values beyond 100 either way act as 100. The range maps to a quarter circle: 50 lies at
    // three quarters of it, 0.375 pi, whose cosine and sine are scaled by the root of 2 so that
    // the centre gives 1.
    const Case cases[] = {
        { 0.0f, 1.0f, 1.0f },
        { -100.0f, root2, 0.0f },
        { 100.0f, 0.0f, root2 },
        { -250.0f, root2, 0.0f },
        { 1000.0f, 0.0f, root2 },
        { 50.0f, root2 * std::cos (0.375f * juce::MathConstants<float>::pi), root2 * std::sin (0.375f * juce::MathConstants<float>::pi) },
        { -50.0f, root2 * std::cos (0.125f * juce::MathConstants<float>::pi), root2 * std::sin (0.125f * juce::MathConstants<float>::pi) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pan);
        const auto g = getPanGains (c.pan);
        EXPECT_NEAR (g.left, c.left, 1.0e-6f);
        EXPECT_NEAR (g.right, c.right, 1.0e-6f);
        EXPECT_NEAR (g.left * g.left + g.right * g.right, 2.0f, 1.0e-5f); // constant power
    }

    // The centre is exact, so that a centred pan leaves the signal untouched.
    EXPECT_EQ (getPanGains (0.0f).left, 1.0f);
    EXPECT_EQ (getPanGains (0.0f).right, 1.0f);
}

TEST (StereoWidth, ScalesTheSideSignal)
{
    // The left output is mid - width * side and the right one mid + width * side: width 2 gives
    // 0.4 - 0.4 = 0 and 0.4 + 0.4 = 0.8.
    struct Case { float width; float left; float right; };

    // The pair (0.2, 0.6): mid 0.4, side 0.2.
    const Case cases[] = {
        { 0.0f, 0.4f, 0.4f },
        { 1.0f, 0.2f, 0.6f },
        { 2.0f, 0.0f, 0.8f },
        { 0.5f, 0.3f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        // The third sample lies beyond the count of 2 passed below and must keep its value.
        float left[] = { 0.2f, 0.2f, 0.2f };
        float right[] = { 0.6f, 0.6f, 0.6f };
        applyStereoWidth (left, right, 2, c.width);

        for (int i = 0; i < 2; ++i)
        {
            EXPECT_NEAR (left[i], c.left, 1.0e-6f);
            EXPECT_NEAR (right[i], c.right, 1.0e-6f);
        }

        EXPECT_EQ (left[2], 0.2f) << "past the count";
        EXPECT_EQ (right[2], 0.6f) << "past the count";
    }
}

//==============================================================================
// AnalyserRingBuffer: the buffer-range form of write()

TEST (AnalyserRingBuffer, WritesARangeOfABuffer)
{
    AnalyserRingBuffer ring;
    ring.setRequestedSize (8);
    // Called directly, the update applies the requested size at once, without a message loop.
    ring.handleAsyncUpdate();

    juce::AudioSampleBuffer src (2, 16);

    for (int i = 0; i < 16; ++i)
    {
        // The channels differ in sign, so a swapped or doubled channel would be noticed.
        src.setSample (0, i, (float) i);
        src.setSample (1, i, (float) -i);
    }

    ring.write (src, 0, 6);
    ring.write (src, 10, 5); // positions 6, 7, then 0, 1, 2

    AnalyserRingBuffer::ScopedReader reader (ring);
    ASSERT_TRUE (reader.isValid());
    // 6 + 5 = 11 samples in a ring of 8 leave the write position at 3.
    EXPECT_EQ (reader.getWritePosition(), 3);
    EXPECT_EQ (reader.getBuffer().getSample (0, 6), 10.0f);
    EXPECT_EQ (reader.getBuffer().getSample (0, 7), 11.0f);
    EXPECT_EQ (reader.getBuffer().getSample (0, 0), 12.0f);
    EXPECT_EQ (reader.getBuffer().getSample (1, 2), -14.0f);
    // Position 3 was not reached again after the wrap and still holds the first write's sample.
    EXPECT_EQ (reader.getBuffer().getSample (0, 3), 3.0f);
}
