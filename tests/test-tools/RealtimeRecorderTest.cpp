// The real-time recorder that the rig's --gui and in-process tests play
// through, against a processor that marks where each MIDI event landed.

#include <gtest/gtest.h>

#include "test-tools/render/RealtimeRecorder.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace orva
{
namespace
{

/** Left channel: velocity / 128 where a note-on landed. Counts the blocks
    whose transport time wasn't the number of samples played before them. */
class MarkingProcessor final : public juce::AudioProcessor
{
public:
    // The only bus is a stereo output, with no input.
    MarkingProcessor()
        : juce::AudioProcessor (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true)) {}

    // Restarts the sample count, so the transport is expected to begin at 0 after each prepare.
    // The call counters are never reset, so a second prepare or release would show in the tests.
    void prepareToPlay (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
        played = 0;
        ++prepared;
    }

    void releaseResources() override { ++released; }

    // Writes only the note-on samples and doesn't clear the rest, so the exact list of marks
    // checked below also depends on the buffer arriving silent.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        if (isNonRealtime())
            ++offlineBlocks;

        // Without a play head the position stays empty, which counts as a wrong time below.
        const auto position = getPlayHead() != nullptr ? getPlayHead()->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();

        // The fallback of -1 can't equal a count that starts at 0 and only grows, so a position
        // without a sample time is counted too.
        if (! position || position->getTimeInSamples().orFallback (-1) != played || ! position->getIsPlaying())
            ++wrongTimes;

        for (const auto m : midi)
        {
            // samplePosition is relative to the block: with blocks of 480, the event at sample
            // 15998 arrives in the block starting at 15840, at position 158.
            const auto message = m.getMessage();

            // JUCE's float velocity is velocity / 127, so the factor turns it into velocity / 128:
            // 64 marks 0.5. A note-on with velocity 0 counts as a note-off and leaves no mark.
            if (message.isNoteOn())
                buffer.setSample (0, m.samplePosition, message.getFloatVelocity() * 127.0f / 128.0f);
        }

        // Advanced only after the check above, which needs the count before this block.
        played += buffer.getNumSamples();
    }

    const juce::String getName() const override { return "Marks"; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    double preparedRate = 0.0;
    int preparedBlock = 0, prepared = 0, released = 0;
    std::atomic<int> offlineBlocks { 0 }, wrongTimes { 0 };
    juce::int64 played = 0;
};

render::TimedMessage noteAt (double seconds, int velocity)
{
    return { seconds, juce::MidiMessage::noteOn (1, 60, (juce::uint8) velocity) };
}

TEST (RealtimeRecorder, PlaysAtRealTimePaceWithEachEventAtItsSample)
{
    // Declared outside the recorder's scope, so it can still be examined once the recorder is
    // gone.
    MarkingProcessor p;
    render::RealtimeRecorder::Setup setup;
    setup.sampleRate = 48000.0;
    setup.blockSize = 480;
    setup.lengthSeconds = 0.6;
    // At 48 kHz, 0.10001 s is sample 4800.48 and 0.3333 s is 15998.4, so both fall between samples
    // and must land on 4800 and 15998. 0.7 s lies past the 28800 samples of the run.
    setup.messages = { noteAt (0.0, 64), noteAt (0.10001, 32), noteAt (0.3333, 96), noteAt (0.7, 127) };

    {
        render::RealtimeRecorder recorder (p, setup);
        // Preparing belongs to the constructor: it has happened once before start() is called.
        EXPECT_EQ (p.prepared, 1);
        EXPECT_EQ (p.preparedRate, 48000.0);
        EXPECT_EQ (p.preparedBlock, 480);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (recorder.start());
        EXPECT_FALSE (recorder.start()) << "one run per recorder";
        ASSERT_TRUE (recorder.runMessageLoopUntilFinished (20000));
        // 60 blocks of 10 ms have 59 intervals between their starts, 590 ms; the bound below
        // leaves 10 ms of slack.
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

        // The last block is due after 0.59 s.
        EXPECT_GE (elapsed, 580.0);
        EXPECT_EQ (recorder.getFramesPlayed(), 28800);

        const auto audio = recorder.getRecording();
        ASSERT_EQ (audio.getNumSamples(), 28800);
        ASSERT_EQ (audio.getNumChannels(), 2);

        // Collects every non-zero sample, so a stray, doubled or shifted mark fails the comparison
        // as well as a missing one.
        std::vector<std::pair<int, float>> marks;

        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (audio.getSample (0, i) != 0.0f)
                marks.push_back ({ i, audio.getSample (0, i) });

        // The event after the end isn't played.
        const std::vector<std::pair<int, float>> expected = { { 0, 64.0f / 128.0f }, { 4800, 32.0f / 128.0f }, { 15998, 96.0f / 128.0f } };
        EXPECT_EQ (marks, expected);
        EXPECT_EQ (p.offlineBlocks.load(), 0) << "played as real time";
        EXPECT_EQ (p.wrongTimes.load(), 0) << "the transport follows the blocks";
        // Finishing the run doesn't release the processor; destroying the recorder does, as
        // checked after the scope.
        EXPECT_EQ (p.released, 0);
    }

    EXPECT_EQ (p.released, 1);
    // The processor outlives the recorder, so a play head left set could dangle.
    EXPECT_EQ (p.getPlayHead(), nullptr);
}

TEST (RealtimeRecorder, StopEndsEarlyAndKeepsWhatWasPlayed)
{
    MarkingProcessor p;
    render::RealtimeRecorder::Setup setup;
    setup.lengthSeconds = 60.0;
    render::RealtimeRecorder recorder (p, setup);

    ASSERT_TRUE (recorder.start());
    // A timeout only returns false; playing goes on until stop().
    EXPECT_FALSE (recorder.runMessageLoopUntilFinished (300)) << "not finished after 300 ms";

    // On a busy machine the first block may come later: wait for it (bounded).
    for (int i = 0; i < 1000 && recorder.getFramesPlayed() == 0; ++i)
        recorder.runMessageLoopUntilFinished (10);

    EXPECT_TRUE (recorder.stop());
    EXPECT_TRUE (recorder.isFinished());

    const auto frames = recorder.getFramesPlayed();
    EXPECT_GT (frames, 0);
    // Ten seconds' worth at 44.1 kHz, well short of the 60 s asked for, so reaching the full
    // length would fail.
    EXPECT_LT (frames, (juce::int64) (10.0 * 44100.0));
    // The recording is cut to the frames played, not padded to the requested length.
    EXPECT_EQ (recorder.getRecording().getNumSamples(), frames);
}

TEST (RealtimeRecorder, RefusesSetupsOutOfRange)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // Each row has one bad value beside two ordinary ones, so a refusal points to that value. NaN
    // needs its own rows because every ordered comparison with it is false, and a plain "below
    // minimum or above maximum" test would let it through.
    const struct
    {
        double rate, seconds;
        int block;
    } cases[] = { { 44100.0, 0.0, 512 }, { 44100.0, -1.0, 512 }, { 44100.0, nan, 512 }, { 44100.0, 3600.5, 512 },
                  { nan, 1.0, 512 }, { 1000.0, 1.0, 512 }, { 44100.0, 1.0, 0 }, { 44100.0, 1.0, 65537 } };

    for (const auto& c : cases)
    {
        MarkingProcessor p;
        render::RealtimeRecorder::Setup setup;
        setup.sampleRate = c.rate;
        setup.lengthSeconds = c.seconds;
        setup.blockSize = c.block;
        EXPECT_THROW (render::RealtimeRecorder (p, setup), std::invalid_argument) << c.rate << " " << c.seconds << " " << c.block;
        // The refusal must come before prepareToPlay, leaving the processor untouched.
        EXPECT_EQ (p.prepared, 0);
    }
}

} // namespace
} // namespace orva
