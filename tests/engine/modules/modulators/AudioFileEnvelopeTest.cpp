/*
 * Writes small mono WAV files into a temporary folder, loads them into an envelope and checks the
 * control values that come back. The fixture builds the envelopes with smoothing off, so a single
 * value can be traced to the samples behind it; run then hands over a buffer and computes one
 * block into it. State stays in the envelope between blocks, which the tests use to follow the
 * read position, legato notes and the ramp. Two tests concern threads: one changes the ramp length
 * while another thread renders, the other checks which attributes wait in the change queue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/core/processors/AttributeChangeQueue.h"
#include "engine/modules/modulators/AudioFileEnvelope.h"
#include "tests/ScopedProjectHandler.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/modulation/AudioThreadCall.h"

namespace orva {
namespace audio_file_envelope_test {

// The old file is deleted first because a FileOutputStream on an existing file appends to it.
// Callers can read the file as soon as this returns, since the writer has been destroyed by then.
juce::File writeWav (const juce::File& file, const std::vector<float>& samples, int bitsPerSample = 24)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer owns the stream and completes the WAV header in its destructor, so the file is
    // not finished while this pointer is alive.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, bitsPerSample, {}, 0));
    juce::AudioBuffer<float> buffer (1, (int) samples.size());

    for (int i = 0; i < (int) samples.size(); ++i)
        buffer.setSample (0, i, samples[(size_t) i]);

    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

// Computes one block of n values. The buffer has to be set before computeBlock, and the envelope
// continues from where the previous call left it. The fill value -5 lies outside 0..1, so a slot
// that was not written makes a range or value check fail.
std::vector<float> run (AudioFileEnvelope& env, int n)
{
    std::vector<float> values ((size_t) n, -5.0f);
    env.setValueBuffer (values.data(), n);
    env.computeBlock (0, n);
    return values;
}

// The envelopes are locals of the test bodies, so they are gone before TearDown deletes the folder
// and before the controller they point to is destroyed.
class AudioFileEnvelopeTest : public ::testing::Test
{
protected:
    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    /** An envelope prepared at 44.1 kHz with the file loaded (none for empty samples). */
    std::unique_ptr<AudioFileEnvelope> make (const std::vector<float>& samples, int bitsPerSample = 24)
    {
        auto env = std::make_unique<AudioFileEnvelope> (&tc, "env", Modulation::GainMode);
        env->prepareToPlay (44100.0, 512);

        // The running number gives each envelope its own file. With a fixed name, a second make in
        // the same test would delete and rewrite the file that an earlier envelope has loaded.
        if (! samples.empty())
            env->setLoadedFile (writeWav (folder.getChildFile ("env" + juce::String (++numFiles) + ".wav"), samples, bitsPerSample)
                                    .getFullPathName());

        // Without smoothing the expected values below can be compared directly, with no glide
        // towards them.
        env->setAttribute (AudioFileEnvelope::SmoothTime, 0.0f, juce::dontSendNotification);
        return env;
    }

    // createTempFile only picks an unused name; the directory itself is made in SetUp.
    juce::File folder { juce::File::createTempFile ("ov_envfile") };
    int numFiles = 0;
    test::TestController tc;
    // Takes the controller, so it has to be declared after it: members are built in this order and
    // destroyed in reverse.
    test::ScopedProjectHandler project { tc };
};

TEST_F (AudioFileEnvelopeTest, ModesGainOffsetAndSilence)
{
    // No file: 1.0, and the current value stays where it is.
    auto none = make ({});
    for (float v : run (*none, 8))
        EXPECT_EQ (v, 1.0f);

    // Sample 0 is the peak 0.5; the rest is 0.35, normalised 0.7.
    std::vector<float> samples (64, 0.35f);
    samples[0] = 0.5f;

    struct Case { int mode; float gain; float offset; float expected; };
    // The normalised sample is 0.35 / 0.5 = 0.7. A gain of 2 makes it 1.4, which is limited to
    // 1.0; an offset of -0.5 makes it 0.2. In mode 0 the file has no influence, so 1.0 times the
    // gain 0.5 remains.
    const Case cases[] = {
        { 1, 1.0f, 0.0f, 0.7f },
        { 1, 2.0f, 0.0f, 1.0f },     // clamped
        { 1, 1.0f, -0.5f, 0.2f },
        { 0, 0.5f, 0.0f, 0.5f },     // no mode gives 1.0 before gain
    };

    for (const auto& c : cases)
    {
        auto env = make (samples);
        // Stops if the file was not loaded: an envelope without a file gives 1.0, which would
        // satisfy the clamped case by accident.
        ASSERT_EQ (env->getRangeLength(), 64);
        env->setAttribute (AudioFileEnvelope::ModeParameter, (float) c.mode, juce::dontSendNotification);
        env->setAttribute (AudioFileEnvelope::Gain, c.gain, juce::dontSendNotification);
        env->setAttribute (AudioFileEnvelope::Offset, c.offset, juce::dontSendNotification);
        // The second value is checked because it comes from one of the 0.35 samples, clear of the
        // peak at the start. The tolerance leaves room for the rounding to 24 bits.
        EXPECT_NEAR (run (*env, 4)[1], c.expected, 1e-4f) << c.mode << " " << c.gain << " " << c.offset;
    }

    // A silent range gives silence, not NaN.
    auto silent = make (std::vector<float> (64, 0.0f));

    // The peak of this range is 0, so a plain division by it would be 0 / 0, which is NaN.
    for (float v : run (*silent, 16))
    {
        EXPECT_FALSE (std::isnan (v));
        EXPECT_EQ (v, 0.0f);
    }
}

TEST_F (AudioFileEnvelopeTest, RampedPeakTakesAPeakEveryNPlusOneSteps)
{
    std::vector<float> samples (64, 0.25f);
    // The 1.0 keeps the normalising factor at 1, so 0.25 and 0.5 arrive unchanged. It is not among
    // the four buffered values: with it their peak would be 1.0 and the step 0.25.
    samples[0] = 1.0f;
    samples[3] = 0.5f;
    auto env = make (samples);
    env->setAttribute (AudioFileEnvelope::ModeParameter, AudioFileEnvelope::RampedPeak, juce::dontSendNotification);
    env->setAttribute (AudioFileEnvelope::RampLength, 4.0f, juce::dontSendNotification);

    // Nine values end just before the second peak would be taken, at the tenth step. After four
    // zeros they run 0.125, 0.25, 0.375, 0.5, 0.625.
    const auto v = run (*env, 9);

    // Four steps fill the buffer (0.25, 0.25, 0.5, 0.25) without moving.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (v[(size_t) i], 0.0f) << i;

    // The fifth takes their peak 0.5: step 0.125 per value from then on.
    EXPECT_NEAR (v[4], 0.125f, 1e-5f);
    EXPECT_NEAR (v[5], 0.25f, 1e-5f);
    // The ramp has passed the peak of 0.5 it was computed from: the step is 0.5 / 4 and nothing
    // stops it on arrival.
    EXPECT_NEAR (v[8], 0.625f, 1e-5f) << "the step applies until the next peak";
}

TEST_F (AudioFileEnvelopeTest, SyncRatioAndLegato)
{
    tc.setBpm (120.0);
    // 44100 samples last 1 s, which is two beats of 0.5 s at 120 BPM. The 0.5 expected for mode 4
    // equals that 1 s divided by the 2 s of four beats.
    auto env = make (std::vector<float> (44100, 0.5f));
    env->setAttribute (AudioFileEnvelope::SyncMode, 4.0f, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (env->getSyncRatio(), 0.5);
    env->setAttribute (AudioFileEnvelope::SyncMode, 1.0f, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (env->getSyncRatio(), 1.0);

    // No note-off is sent in this test, so the three notes overlap. At ratio 1.0 the 100 values
    // move the position by 100; the second note leaves it there, and the third, with legato off,
    // puts it back to 0.
    env->setAttribute (AudioFileEnvelope::Legato, 1.0f, juce::dontSendNotification);
    env->handleOrvaEvent (OrvaEvent (OrvaEvent::Type::NoteOn, 60, 100, 1));
    run (*env, 100);
    env->handleOrvaEvent (OrvaEvent (OrvaEvent::Type::NoteOn, 62, 100, 1));
    EXPECT_EQ (env->getReadPosition(), 100.0) << "a second overlapping note keeps the position";

    env->setAttribute (AudioFileEnvelope::Legato, 0.0f, juce::dontSendNotification);
    env->handleOrvaEvent (OrvaEvent (OrvaEvent::Type::NoteOn, 64, 100, 1));
    EXPECT_EQ (env->getReadPosition(), 0.0);
}

TEST_F (AudioFileEnvelopeTest, RampLengthChangesWhileBlocksRun)
{
    std::vector<float> samples (4096);

    for (int i = 0; i < (int) samples.size(); ++i)
        samples[(size_t) i] = 0.5f * std::sin ((float) i * 0.01f);

    auto env = make (samples);
    env->setAttribute (AudioFileEnvelope::ModeParameter, AudioFileEnvelope::RampedPeak, juce::dontSendNotification);

    std::atomic<bool> running { true };
    // This thread plays the audio callback while the test thread changes the ramp length. A failed
    // ASSERT returns from the lambda and ends only this thread, so the join below still completes.
    std::thread audio ([&]
    {
        std::vector<float> values (64);

        while (running)
        {
            env->setValueBuffer (values.data(), 64);
            env->computeBlock (0, 64);

            for (float v : values)
                ASSERT_TRUE (v >= 0.0f && v <= 1.0f);
        }
    });

    // Alternates between a very short and a very long ramp, so that blocks meet both directions of
    // the change. The last index, 1999, is odd and leaves 4096.
    for (int i = 0; i < 2000; ++i)
        env->setAttribute (AudioFileEnvelope::RampLength, (float) (i % 2 == 0 ? 4 : 4096), juce::dontSendNotification);

    // The flag has to be cleared before the join or the loop would not end, and the join has to
    // come before env is destroyed, because the thread still uses it.
    running = false;
    audio.join();
    EXPECT_EQ (env->getAttribute (AudioFileEnvelope::RampLength), 4096.0f);
}

TEST_F (AudioFileEnvelopeTest, DamagedSamplesAndLongRunsStayInRange)
{
    // A float file with samples that are not numbers, or infinite.
    std::vector<float> samples (64, 0.25f);
    samples[5] = std::numeric_limits<float>::quiet_NaN();
    samples[9] = std::numeric_limits<float>::infinity();
    samples[20] = -std::numeric_limits<float>::infinity();

    for (int mode : { 1, 2, 3 })
    {
        // 32 bits make JUCE write floating point samples; the integer format used elsewhere could
        // not store NaN or infinity.
        auto env = make (samples, 32);
        ASSERT_EQ (env->getRangeLength(), 64);
        env->setAttribute (AudioFileEnvelope::ModeParameter, (float) mode, juce::dontSendNotification);
        env->setAttribute (AudioFileEnvelope::RampLength, 4.0f, juce::dontSendNotification);

        // 500 values go round the 64 samples more than seven times, so the damaged ones are met
        // again after they may have left a trace in the envelope's state. NaN fails both
        // comparisons, so it is caught as well.
        for (float v : run (*env, 500))
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << "mode " << mode << ": " << v;
    }

    // The read position goes round the range instead of growing without end.
    auto env = make (std::vector<float> (64, 0.5f));

    // 20 blocks of 100 values are about 31 rounds of the range. A block is longer than the range,
    // so the position has to wrap inside a block too, not just between two of them.
    for (int block = 0; block < 20; ++block)
    {
        run (*env, 100);
        ASSERT_LT (env->getReadPosition(), 64.0);
        ASSERT_GE (env->getReadPosition(), 0.0);
    }
}

TEST_F (AudioFileEnvelopeTest, RampLengthAndSyncModeWaitForTheMessageThread)
{
    auto env = make (std::vector<float> (64, 0.5f));

    // Gain takes effect at once, while the other two are queued because the call comes from the
    // audio thread.
    test::callOnAudioThread (tc, [&]
    {
        env->setAttribute (AudioFileEnvelope::Gain, 0.5f, juce::dontSendNotification);
        env->setAttribute (AudioFileEnvelope::RampLength, 8.0f, juce::dontSendNotification);
        env->setAttribute (AudioFileEnvelope::SyncMode, 4.0f, juce::dontSendNotification);
    });

    EXPECT_EQ (env->getAttribute (AudioFileEnvelope::Gain), 0.5f);
    EXPECT_TRUE (env->isAttributeChangePending (AudioFileEnvelope::RampLength));
    EXPECT_TRUE (env->isAttributeChangePending (AudioFileEnvelope::SyncMode));
    EXPECT_EQ (env->getAttribute (AudioFileEnvelope::RampLength), 8.0f) << "the requested value is reported";

    // Does the message thread's part. The reported values are the same before and after; what
    // changes is that nothing is pending any more.
    tc.getAttributeChangeQueue().applyPendingChanges();
    EXPECT_FALSE (env->isAttributeChangePending (AudioFileEnvelope::RampLength));
    EXPECT_EQ (env->getAttribute (AudioFileEnvelope::RampLength), 8.0f);
    EXPECT_EQ (env->getAttribute (AudioFileEnvelope::SyncMode), 4.0f);

    // Limits: no mode above AttackRelease, no ramp beyond its bound.
    env->setAttribute (AudioFileEnvelope::ModeParameter, 7.0f, juce::dontSendNotification);
    env->setAttribute (AudioFileEnvelope::RampLength, 1.0e9f, juce::dontSendNotification);
    EXPECT_EQ (env->getAttribute (AudioFileEnvelope::ModeParameter), (float) AudioFileEnvelope::AttackRelease);
    EXPECT_EQ (env->getAttribute (AudioFileEnvelope::RampLength), (float) AudioFileEnvelope::maxRampLength);
}

} // namespace audio_file_envelope_test
} // namespace orva
