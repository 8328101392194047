/*
 * Feeds a processor one block at a time from a clocked thread and keeps the first two channels of
 * what comes back. The constructor turns the setup into a frame count and a schedule of messages
 * in samples, sizes the buffers and prepares the processor, so that run() can reuse them. run()
 * reports to the other threads through atomics: framesPlayed is stored once its samples are
 * copied, and finished ends the waiting loop. The sample memory itself is plain, so the thread has
 * to be done before getRecording() copies it.
 */
#include "test-tools/render/RealtimeRecorder.h"
#include "tests/MessageLoop.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace orva::render
{

juce::Optional<juce::AudioPlayHead::PositionInfo> RealtimeRecorder::PlayHead::getPosition() const
{
    const auto t = timeInSamples.load (std::memory_order_relaxed);
    PositionInfo info;
    info.setTimeInSamples (t);
    info.setTimeInSeconds ((double) t / sampleRate);
    info.setIsPlaying (true);
    return info;
}

juce::int64 RealtimeRecorder::framesFor (double seconds, double sampleRate) noexcept
{
    if (! std::isfinite (seconds) || ! std::isfinite (sampleRate) || seconds <= 0.0 || seconds > maxSeconds
        || sampleRate < 8000.0 || sampleRate > 768000.0)
        return -1;

    // At 44100 Hz, 1.5 s gives 66150 frames. The full 3600 s at 768 kHz would be 2,764,800,000,
    // more than the int that counts samples can hold, and gives -1.
    const auto frames = std::llround (seconds * sampleRate);
    return frames > 0 && frames <= std::numeric_limits<int>::max() ? (juce::int64) frames : -1;
}

RealtimeRecorder::RealtimeRecorder (juce::AudioProcessor& p, const Setup& setup)
    : juce::Thread ("Realtime recorder"),
      processor (p),
      sampleRate (setup.sampleRate),
      blockSize (setup.blockSize),
      playHead (setup.sampleRate)
{
    const auto frames = framesFor (setup.lengthSeconds, setup.sampleRate);

    // Thrown before the processor is touched: the destructor doesn't run after a throwing
    // constructor, so nothing would undo the preparation.
    if (frames < 0 || setup.blockSize < 1 || setup.blockSize > 65536)
        throw std::invalid_argument ("a real-time recording wants 0 < length <= 3600 s, 8-768 kHz and blocks of 1-65536 samples");

    totalFrames = (int) frames;
    size_t midiBytes = 0;

    for (const auto& m : setup.messages)
    {
        const auto sample = (juce::int64) std::llround (m.seconds * sampleRate);

        if (sample >= 0 && sample < totalFrames)
        {
            schedule.push_back ({ sample, m.message });
            midiBytes += (size_t) m.message.getRawDataSize() + 16;
        }
    }

    const int numChannels = juce::jmax (2, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    recording.setSize (2, totalFrames);
    recording.clear();
    block.setSize (numChannels, blockSize);
    midi.ensureSize (midiBytes + 4096); // room for the keys the processor merges in

    processor.setPlayHead (&playHead);
    processor.setNonRealtime (false);
    processor.prepareToPlay (sampleRate, blockSize);
}

RealtimeRecorder::~RealtimeRecorder()
{
    stop();
    processor.releaseResources();
    processor.setPlayHead (nullptr);
}

bool RealtimeRecorder::start()
{
    if (isThreadRunning() || isFinished())
        return false;

    return startThread (juce::Thread::Priority::highest);
}

bool RealtimeRecorder::stop (int timeoutMs)
{
    const bool stopped = stopThread (timeoutMs);
    // Set even if the thread never ran, so a stopped recorder can't be started again.
    finished.store (true, std::memory_order_release);
    return stopped;
}

bool RealtimeRecorder::runMessageLoopUntilFinished (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    while (! isFinished())
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= end)
            return false;

        orva::test::pump ((int) juce::jmin<juce::uint32> (20, end - now));
    }

    return true;
}

juce::AudioBuffer<float> RealtimeRecorder::getRecording() const
{
    const auto played = (int) std::min<juce::int64> (getFramesPlayed(), totalFrames);
    juce::AudioBuffer<float> result (2, played);

    for (int ch = 0; ch < 2; ++ch)
        result.copyFrom (ch, 0, recording, ch, 0, played);

    return result;
}

void RealtimeRecorder::run()
{
    size_t next = 0;
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const auto ticksPerSecond = (double) juce::Time::getHighResolutionTicksPerSecond();

    for (int start = 0; start < totalFrames && ! threadShouldExit(); start += blockSize)
    {
        // A device asks for block k once k blocks' worth of time have passed.
        const auto due = startTicks + (juce::int64) ((double) start / sampleRate * ticksPerSecond);
        auto now = juce::Time::getHighResolutionTicks();

        while (now < due && ! threadShouldExit())
        {
            const auto ms = (int) ((double) (due - now) * 1000.0 / ticksPerSecond);
            // At least 1 ms, so a rest below that still waits; at most 100 ms, after which the
            // clock is read again. stop() wakes the wait early.
            wait (juce::jlimit (1, 100, ms));
            now = juce::Time::getHighResolutionTicks();
        }

        // One block of delay is tolerated: 512 samples at 44100 Hz are about 11.6 ms.
        if ((double) (now - due) > (double) blockSize / sampleRate * ticksPerSecond)
            lateBlocks.fetch_add (1);

        const int numSamples = juce::jmin (blockSize, totalFrames - start);
        // The last block may be shorter. The final true keeps the memory already allocated.
        block.setSize (block.getNumChannels(), numSamples, false, false, true);
        block.clear();
        midi.clear();

        // next only moves forward, so the schedule must be in time order. A message at sample 600
        // gets offset 88 in the block from 512.
        for (; next < schedule.size() && schedule[next].sample < start + numSamples; ++next)
            midi.addEvent (schedule[next].message, (int) (schedule[next].sample - start));

        playHead.timeInSamples.store (start, std::memory_order_relaxed);
        processor.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            recording.copyFrom (ch, start, block, ch, 0, numSamples);

        // The release pairs with the acquire in getFramesPlayed(): whoever reads this count also
        // sees the samples copied before it.
        framesPlayed.store (start + numSamples, std::memory_order_release);
    }

    finished.store (true, std::memory_order_release);
}

} // namespace orva::render
