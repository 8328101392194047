/*
 * Runs a stereo delay effect at 44.1 kHz in blocks of 512 and checks delay times, mixing,
 * feedback, clearing and state. Settings go in through setAttribute or a value tree, and sound
 * goes through applyEffect, which works in place. The effect carries its lines, crossfades and
 * sync switch from one call to the next, so the order of calls within a test matters. Tests that
 * measure echoes first spend the untouched opening block, and those that give times in
 * milliseconds turn tempo sync off before writing them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/modules/effects/delay_modulation/DelayEffect.h"
#include "tests/engine/core/TestEngine.h"

namespace orva {
namespace {

constexpr double delayRate = 44100.0;
constexpr int delayBlock = 512;

class DelayEffectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tempo is set before the effect is built, because the construction test expects delay
        // times that already follow 120 bpm.
        mc.setBpm (120.0);
        delay = std::make_unique<DelayEffect> (&mc, "delay");
        delay->prepareToPlay (delayRate, delayBlock);
    }

    /** Renders numBlocks blocks of a stereo input and returns both channels. */
    juce::AudioSampleBuffer render (const juce::AudioSampleBuffer& input)
    {
        // The copy is both source and destination: a stretch is read into the block before its
        // result is written back over the same samples.
        juce::AudioSampleBuffer out (input);
        juce::AudioSampleBuffer block (2, delayBlock);

        for (int s = 0; s < out.getNumSamples(); s += delayBlock)
        {
            // The last stretch may be shorter than a block: 30000 samples make 58 full blocks and
            // one of 304. Only the first n samples of the scratch block are then processed and
            // copied back, so its stale tail doesn't matter.
            const int n = juce::jmin (delayBlock, out.getNumSamples() - s);

            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, out, c, s, n);

            delay->applyEffect (block, 0, n);

            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, s, block, c, 0, n);
        }

        return out;
    }

    /** Skips the untouched first block. */
    void skipFirstBlock()
    {
        // An impulse sent in the opening block would come out dry even at a mix of 1, so silence
        // is spent on it.
        juce::AudioSampleBuffer b (2, delayBlock);
        b.clear();
        delay->applyEffect (b, 0, delayBlock);
    }

    static juce::AudioSampleBuffer impulse (int length)
    {
        juce::AudioSampleBuffer b (2, length);
        b.clear();
        // With the impulse at index 0, the index of its first echo is the delay in samples.
        b.setSample (0, 0, 1.0f);
        b.setSample (1, 0, 1.0f);
        return b;
    }

    // Compares with exact zero, so it suits input that is digital silence around the impulse.
    // Returns -1 if nothing sounds; a start of 1 steps over the dry impulse at index 0.
    static int firstNonZeroAfter (const juce::AudioSampleBuffer& b, int channel, int from)
    {
        for (int i = from; i < b.getNumSamples(); ++i)
            if (b.getSample (channel, i) != 0.0f)
                return i;

        return -1;
    }

    // Declared before the effect, which receives its address: members are destroyed in reverse
    // order, so the effect goes first.
    test::SynthController mc;
    std::unique_ptr<DelayEffect> delay;
};

TEST_F (DelayEffectTest, ConstructionFollowsTheTempo)
{
    EXPECT_TRUE (delay->isInitialised());
    EXPECT_EQ (delay->getAttribute (DelayEffect::DelayTimeLeft), 6.0f);
    // A quarter at 120 bpm lasts 0.5 s, or 22050 samples; the triplet takes two thirds of that,
    // 14700.
    EXPECT_EQ (delay->getDelaySamplesLeft(), 14700);    // "1/4T" at 120 bpm
    EXPECT_EQ (delay->getDelaySamplesRight(), 22050);   // "1/4"

    // Leaving sync keeps the synced durations as milliseconds.
    delay->setAttribute (DelayEffect::TempoSync, 0.0f, juce::dontSendNotification);
    // 14700 samples at 44.1 kHz are 333.33 ms, so the same attribute now reads in milliseconds
    // instead of as an index.
    EXPECT_NEAR (delay->getAttribute (DelayEffect::DelayTimeLeft), 333.33f, 0.01f);
    EXPECT_NEAR (delay->getAttribute (DelayEffect::DelayTimeRight), 500.0f, 0.01f);

    // A tempo change while synced moves the delays.
    delay->setAttribute (DelayEffect::TempoSync, 1.0f, juce::dontSendNotification);
    // Only the controller is told of the new tempo, so the effect has to pick it up from there: a
    // quarter at 60 bpm is one second, 44100 samples.
    mc.setBpm (60.0);
    EXPECT_EQ (delay->getDelaySamplesRight(), 44100);
}

TEST_F (DelayEffectTest, SyncedImpulseArrivesAQuarterNoteLater)
{
    delay->setAttribute (DelayEffect::DelayTimeLeft, 5.0f, juce::dontSendNotification);
    delay->setAttribute (DelayEffect::DelayTimeRight, 5.0f, juce::dontSendNotification);
    delay->setAttribute (DelayEffect::FeedbackLeft, 0.0f, juce::dontSendNotification);
    delay->setAttribute (DelayEffect::FeedbackRight, 0.0f, juce::dontSendNotification);
    // At a mix of 1 the dry part is 0, so the first sound in the output is the echo and not the
    // impulse itself.
    delay->setAttribute (DelayEffect::Mix, 1.0f, juce::dontSendNotification);
    skipFirstBlock();

    // The crossfade of the change from 6 to 5 must be over: run a few blocks of silence.
    juce::AudioSampleBuffer silence (2, 4 * delayBlock);
    silence.clear();
    render (silence);

    // 30000 samples leave room for the echo at 22050.
    const auto out = render (impulse (30000));

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (firstNonZeroAfter (out, c, 0), 22050);
        EXPECT_FLOAT_EQ (out.getSample (c, 22050), 1.0f);
    }
}

TEST_F (DelayEffectTest, MillisecondsWrittenWhileSyncedBecomeTempoIndices)
{
    delay->setAttribute (DelayEffect::DelayTimeLeft, 400.0f, juce::dontSendNotification);
    // At 120 bpm the neighbours of 400 ms are 375 ms and a quarter's 500 ms; 375 is the nearer.
    EXPECT_EQ (delay->getAttribute (DelayEffect::DelayTimeLeft), 7.0f);    // "1/8D", 375 ms
    // Writing the left time converts the right one too, though it was not written. A "1/64T" lasts
    // about 20.8 ms at this tempo.
    EXPECT_EQ (delay->getAttribute (DelayEffect::DelayTimeRight), 18.0f);  // index 5 read as 5 ms: "1/64T"
}

TEST_F (DelayEffectTest, SyncSwitchesOnOnlyAtExactlyOne)
{
    // 2 is limited to the switch's 1.
    for (const auto& [value, synced] : std::vector<std::pair<float, bool>> { { 1.0f, true }, { 0.99f, false }, { 2.0f, true },
                                                                            { 0.5f, false }, { 0.0f, false } })
    {
        // The values switch sync off between the two that turn it on, so 2 is seen to act. The
        // last value, 0, leaves sync off for the check below.
        delay->setAttribute (DelayEffect::TempoSync, value, juce::dontSendNotification);
        EXPECT_EQ (delay->getAttribute (DelayEffect::TempoSync), synced ? 1.0f : 0.0f) << value;
    }

    // Read as milliseconds because sync is off: 2000 ms would be 88200 samples, more than the
    // 65535 the line allows.
    delay->setAttribute (DelayEffect::DelayTimeLeft, 2000.0f, juce::dontSendNotification);
    EXPECT_EQ (delay->getDelaySamplesLeft(), 65535);
}

TEST_F (DelayEffectTest, FirstBlockPassesUntouchedThenTheMixLaw)
{
    juce::AudioSampleBuffer b (2, delayBlock);

    for (int i = 0; i < delayBlock; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, 0.25f);

    const auto before = b;
    delay->applyEffect (b, 0, delayBlock);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < delayBlock; ++i)
            ASSERT_EQ (b.getSample (c, i), before.getSample (c, i));

    // The delayed signal is still 0 for these blocks: the output is the dry part.
    struct MixCase { float mix, dry; };

    // The dry gain is 2 - 2 * mix, held at 1 up to a mix of 0.5: 0.75 gives 0.5. The five blocks
    // and the opening one total 3072 samples, well short of the shorter default delay of 14700, so
    // no echo gets in.
    for (const auto& m : { MixCase { 0.0f, 1.0f }, MixCase { 0.25f, 1.0f }, MixCase { 0.5f, 1.0f }, MixCase { 0.75f, 0.5f }, MixCase { 1.0f, 0.0f } })
    {
        delay->setAttribute (DelayEffect::Mix, m.mix, juce::dontSendNotification);
        auto x = before;
        delay->applyEffect (x, 0, delayBlock);
        EXPECT_FLOAT_EQ (x.getSample (0, 10), 0.25f * m.dry) << m.mix;
    }
}

/** The line runs once per block under one lock: the output equals the
    per-sample form of the algorithm (feedback from the previous block's
    delayed value at the same index), across a delay change and its crossfade. */
TEST_F (DelayEffectTest, BlockProcessingMatchesThePerSampleForm)
{
    // Sync goes off first; otherwise 300 and 37 would not be kept as milliseconds.
    delay->setAttribute (DelayEffect::TempoSync, 0.0f, juce::dontSendNotification);
    delay->setAttribute (DelayEffect::DelayTimeLeft, 300.0f, juce::dontSendNotification);
    delay->setAttribute (DelayEffect::DelayTimeRight, 37.0f, juce::dontSendNotification);
    delay->setAttribute (DelayEffect::FeedbackLeft, 0.6f, juce::dontSendNotification);
    delay->setAttribute (DelayEffect::FeedbackRight, 0.4f, juce::dontSendNotification);
    delay->setAttribute (DelayEffect::Mix, 0.7f, juce::dontSendNotification);

    DelayLine<DelayEffect::lineSize> refLines[2];
    // The cast drops the fraction, as the effect must too: 37 ms is 1631.7 samples and becomes
    // 1631.
    const int refDelays[2] = { (int) (300.0 * 0.001 * delayRate), (int) (37.0 * 0.001 * delayRate) };
    const float feedback[2] = { 0.6f, 0.4f };
    // Holds the delayed values of the previous block, so feedback returns one block late. On the
    // right, with 1631 samples, the first echo comes at 1631 and the second at 1631 + 512 + 1631 =
    // 3774.
    std::vector<float> refFeedback[2] = { std::vector<float> (delayBlock, 0.0f), std::vector<float> (delayBlock, 0.0f) };

    for (int c = 0; c < 2; ++c)
    {
        refLines[c].prepareToPlay (delayRate);
        // The fade length has to equal the effect's own, or the two sides would part during the
        // crossfade at block 60.
        refLines[c].setFadeTimeSamples (1024);
        refLines[c].setDelayTimeSamples (refDelays[c]);
    }

    // Both sides start settled: every crossfade over, the lines silent.
    skipFirstBlock();

    // Ten blocks are 5120 samples of silence, well past the 1024 of a fade.
    for (int block = 0; block < 10; ++block)
    {
        juce::AudioSampleBuffer b (2, delayBlock);
        b.clear();
        delay->applyEffect (b, 0, delayBlock);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < delayBlock; ++i)
                refLines[c].getDelayedValue (0.0f);
    }

    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random rng (7);
    // At a mix of 0.7 the dry gain is 0.6, while the delayed part stays at full level and is added
    // unscaled below.
    const float dry = 2.0f - 2.0f * 0.7f;

    for (int block = 0; block < 200; ++block)
    {
        // Block 60 starts at sample 30720, after the first left echo at about 13230, so the
        // crossfade runs between two stretches of real signal. Both sides change at the same block
        // boundary.
        if (block == 60)
        {
            delay->setAttribute (DelayEffect::DelayTimeLeft, 100.0f, juce::dontSendNotification);
            refLines[0].setDelayTimeSamples ((int) (100.0 * 0.001 * delayRate));
        }

        juce::AudioSampleBuffer b (2, delayBlock);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < delayBlock; ++i)
                b.setSample (c, i, rng.nextFloat() * 2.0f - 1.0f);

        const auto in = b;
        delay->applyEffect (b, 0, delayBlock);

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < delayBlock; ++i)
            {
                // Reads last block's value at this index before the next statement overwrites it;
                // swapping the two would shorten the feedback path by a block.
                const float x = in.getSample (c, i) + feedback[c] * refFeedback[c][(size_t) i];
                refFeedback[c][(size_t) i] = refLines[c].getDelayedValue (x);
                const float expected = in.getSample (c, i) * dry + refFeedback[c][(size_t) i];
                ASSERT_NEAR (b.getSample (c, i), expected, 1.0e-5f) << "block " << block << " channel " << c << " sample " << i;
            }
        }
    }
}

TEST_F (DelayEffectTest, VoicesKilledEmptiesTheLines)
{
    delay->setAttribute (DelayEffect::TempoSync, 0.0f, juce::dontSendNotification);
    delay->setAttribute (DelayEffect::DelayTimeLeft, 10.0f, juce::dontSendNotification);
    delay->setAttribute (DelayEffect::DelayTimeRight, 10.0f, juce::dontSendNotification);
    skipFirstBlock();

    // 2048 samples exceed the 441 of the delay, so the lines are full of 0.5 when they are
    // cleared. Anything left over would sound from sample 1 in the check below.
    juce::AudioSampleBuffer loud (2, 4 * delayBlock);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (loud.getWritePointer (c), 0.5f, loud.getNumSamples());

    render (loud);
    delay->voicesKilled();

    // After the kill only the dry part sounds until the delay time (441 samples) has passed.
    auto out = render (impulse (1000));
    EXPECT_EQ (firstNonZeroAfter (out, 0, 1), 441);
    EXPECT_EQ (firstNonZeroAfter (out, 1, 1), 441);
}

TEST_F (DelayEffectTest, RestoreReadsSyncFirst)
{
    // Without "TempoSync" the times are milliseconds.
    juce::ValueTree v ("Processor");
    v.setProperty ("Type", "Delay", nullptr);
    v.setProperty ("ID", "delay", nullptr);
    v.setProperty ("DelayTimeLeft", 120.0, nullptr);
    v.setProperty ("DelayTimeRight", 80.0, nullptr);
    // The effect starts synced, so the missing property must itself switch sync off, and a missing
    // mix must read 0.
    delay->restoreFromValueTree (v);

    EXPECT_EQ (delay->getAttribute (DelayEffect::TempoSync), 0.0f);
    EXPECT_EQ (delay->getAttribute (DelayEffect::DelayTimeLeft), 120.0f);
    EXPECT_EQ (delay->getDelaySamplesRight(), (int) (80.0 * 0.001 * delayRate));
    EXPECT_EQ (delay->getAttribute (DelayEffect::Mix), 0.0f);

    // With it the same numbers are tempo indices.
    v.setProperty ("TempoSync", 1.0, nullptr);
    v.setProperty ("DelayTimeLeft", 8.0, nullptr);
    v.setProperty ("DelayTimeRight", 3.0, nullptr);
    // Sync is off after the first restore, so the switch has to be applied before 8 and 3 for them
    // to count as indices.
    delay->restoreFromValueTree (v);
    EXPECT_EQ (delay->getAttribute (DelayEffect::DelayTimeLeft), 8.0f);

    const auto exported = delay->exportAsValueTree();
    EXPECT_EQ ((double) exported.getProperty ("DelayTimeLeft"), 8.0);
    EXPECT_EQ ((double) exported.getProperty ("TempoSync"), 1.0);
}

/** At the highest feedback the echoes of a steady input die away; with a
    feedback of 1 each echo would add to the next without end.
*/
TEST_F (DelayEffectTest, HighestFeedbackStaysBounded)
{
    delay->setAttribute (DelayEffect::TempoSync, 0.0f, juce::dontSendNotification);
    delay->setAttribute (DelayEffect::Mix, 1.0f, juce::dontSendNotification);

    for (int i : { DelayEffect::DelayTimeLeft, DelayEffect::DelayTimeRight })
        delay->setAttribute (i, 10.0f, juce::dontSendNotification);

    for (int i : { DelayEffect::FeedbackLeft, DelayEffect::FeedbackRight })
    {
        delay->setAttribute (i, 1.0f, juce::dontSendNotification);
        // A request of 1 is cut to the limit, and the attribute reads back the limited value.
        EXPECT_EQ (delay->getAttribute (i), DelayEffect::maxFeedback);
    }

    skipFirstBlock();

    // 10 s of a steady -40 dBFS: the echoes sum to at most 0.01 / (1 - 0.99).
    juce::AudioSampleBuffer steady (2, 10 * (int) delayRate);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (steady.getWritePointer (c), 0.01f, steady.getNumSamples());

    // Echoes return every 441 + 512 = 953 samples, so 10 s hold about 460 of them. At a feedback
    // of 0.99 they sum to roughly 0.99, just under the bound; at 1 they would reach about 4.6.
    const auto out = render (steady);

    for (int c = 0; c < 2; ++c)
        EXPECT_LT (out.getMagnitude (c, 0, out.getNumSamples()), 1.0f) << c;
}

/** A whole note at a host tempo of 0.001 bpm lasts four million seconds:
    the line takes its longest delay, without an undefined conversion.
*/
TEST_F (DelayEffectTest, TimesOfAVerySlowTempoAreLimitedToTheLine)
{
    delay->setAttribute (DelayEffect::DelayTimeLeft, 0.0f, juce::dontSendNotification);   // "1/1"
    // Calls the effect directly, without the controller. The whole note now needs more samples
    // than an int can hold, so the limit must apply before the conversion.
    delay->tempoChanged (0.001);
    // Leaving sync carries the huge duration over as milliseconds, so that path has to be limited
    // as well.
    delay->setAttribute (DelayEffect::TempoSync, 0.0f, juce::dontSendNotification);

    EXPECT_EQ (delay->getDelaySamplesLeft(), DelayEffect::lineSize - 1);
}

} // namespace
} // namespace orva
