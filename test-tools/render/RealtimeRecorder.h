#pragma once

#include "test-tools/render/RenderInput.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace orva::render
{

/** Plays an audio processor in real time and records what it plays.

    A thread of its own calls processBlock() the way an audio device does: one
    block each time a block's worth of time has passed, under a running
    transport that starts at 0, with the MIDI messages given at their times.
    Meanwhile the message thread stays free, so an editor on the screen can be
    used (and its mouse clicks reach the processor) while the output is kept.

    The recording ends after the given length, or earlier with stop(). The
    recording buffer is allocated before the thread starts: nothing on the
    playing thread allocates, locks or waits other than for the next block.

    Create, start, stop and read the result on one thread (the message thread
    when an editor is open).
*/
class RealtimeRecorder : private juce::Thread
{
public:
    struct Setup
    {
        double sampleRate = 44100.0;
        int blockSize = 512;
        double lengthSeconds = 1.0;          ///< the most that is recorded, 0 < length <= 3600
        std::vector<TimedMessage> messages;  ///< sorted by time; those after the end are not played
    };

    /** Prepares the processor (real-time, stereo out) for the setup; start() begins playing. */
    RealtimeRecorder (juce::AudioProcessor& processor, const Setup& setup);

    /** Stops playing (if it still does) and releases the processor's resources. */
    ~RealtimeRecorder() override;

    /** Starts the playing thread; false when it could not start. */
    bool start();

    /** Ends the recording now; waits up to timeoutMs for the playing thread. */
    bool stop (int timeoutMs = 5000);

    /** True once the whole length was played (or stop() was called). */
    bool isFinished() const noexcept { return finished.load (std::memory_order_acquire); }

    /** Runs the message loop until the recording has finished, at most timeoutMs.
        Message thread; false when the time ran out. */
    bool runMessageLoopUntilFinished (int timeoutMs);

    /** Samples played so far, the time of the transport. Any thread. */
    juce::int64 getFramesPlayed() const noexcept { return framesPlayed.load (std::memory_order_acquire); }

    /** Blocks that started more than a block late against the real-time clock. */
    int getNumLateBlocks() const noexcept { return lateBlocks.load(); }

    /** The stereo output played so far; read it once the recording has finished. */
    juce::AudioBuffer<float> getRecording() const;

    /** The frame count of a length, or -1 when it is not a usable length. */
    static juce::int64 framesFor (double seconds, double sampleRate) noexcept;

    static constexpr double maxSeconds = 3600.0;

private:
    class PlayHead final : public juce::AudioPlayHead
    {
    public:
        explicit PlayHead (double rate) : sampleRate (rate) {}

        juce::Optional<PositionInfo> getPosition() const override;

        std::atomic<juce::int64> timeInSamples { 0 };

    private:
        double sampleRate;
    };

    struct ScheduledMessage
    {
        juce::int64 sample = 0;
        juce::MidiMessage message;
    };

    void run() override;

    juce::AudioProcessor& processor;
    const double sampleRate;
    const int blockSize;
    int totalFrames = 0;

    PlayHead playHead;
    std::vector<ScheduledMessage> schedule;
    juce::AudioBuffer<float> recording, block;
    juce::MidiBuffer midi;

    std::atomic<juce::int64> framesPlayed { 0 };
    std::atomic<bool> finished { false };
    std::atomic<int> lateBlocks { 0 };

    JUCE_DECLARE_NON_COPYABLE (RealtimeRecorder)
};

} // namespace orva::render
