/*
 * Checks a two-channel ring buffer by writing ramps of distinct values and reading back where each
 * one landed. A new size is applied by an update that normally runs on the message thread; most
 * tests run it by hand and need no message loop. Size, samples and write position are shared
 * between writer, readers and that update, and the later tests cover a resize or a clear that
 * arrives while the buffer is in use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/modules/effects/convolution_analysis/AnalyserRingBuffer.h"
#include "tests/MessageLoop.h"

using orva::AnalyserRingBuffer;

namespace {

void pumpMessages (int milliseconds)
{
    orva::test::pump (milliseconds);
}

// Calls the update by hand, so the size is in place on return without a turn of the message loop,
// unless a reader is in.
void resize (AnalyserRingBuffer& rb, int size)
{
    rb.setRequestedSize (size);
    rb.handleAsyncUpdate();
}

// Writes the values start, start + 1, ... to the left and their negatives to the right.
void writeRamp (AnalyserRingBuffer& rb, int numSamples, float start)
{
    std::vector<float> l ((size_t) numSamples), r ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        l[(size_t) i] = start + (float) i;
        r[(size_t) i] = -(start + (float) i);
    }
    rb.write (l.data(), r.data(), numSamples);
}

// Copies one channel out, so the reader has left before the caller goes on. The copy starts at
// ring index 0, not at the oldest sample.
std::vector<float> channel (AnalyserRingBuffer& rb, int ch)
{
    AnalyserRingBuffer::ScopedReader reader (rb);
    EXPECT_TRUE (reader.isValid());
    const auto& b = reader.getBuffer();
    return { b.getReadPointer (ch), b.getReadPointer (ch) + b.getNumSamples() };
}

int writePosition (AnalyserRingBuffer& rb)
{
    AnalyserRingBuffer::ScopedReader reader (rb);
    return reader.getWritePosition();
}

} // namespace

TEST (AnalyserRingBufferTest, WritesSkipUntilAPositiveSizeIsRequested)
{
    AnalyserRingBuffer rb;
    EXPECT_EQ (rb.getCurrentSize(), -1);
    writeRamp (rb, 16, 1.0f);   // no samples yet: skipped

    // Zero and negative sizes both end as size 0, unlike the -1 of a ring never sized: the buffer
    // then has two channels without samples, and a write leaves the position at 0.
    for (int size : { 0, -5 })
    {
        SCOPED_TRACE (size);
        resize (rb, size);
        EXPECT_EQ (rb.getCurrentSize(), 0);
        writeRamp (rb, 16, 1.0f);
        AnalyserRingBuffer::ScopedReader reader (rb);
        EXPECT_EQ (reader.getBuffer().getNumSamples(), 0);
        EXPECT_EQ (reader.getBuffer().getNumChannels(), 2);
        EXPECT_EQ (reader.getWritePosition(), 0);
    }

    resize (rb, 8);
    EXPECT_EQ (rb.getCurrentSize(), 8);
    writeRamp (rb, 3, 1.0f);
    EXPECT_EQ (channel (rb, 0), (std::vector<float> { 1, 2, 3, 0, 0, 0, 0, 0 }));
    EXPECT_EQ (writePosition (rb), 3);
    EXPECT_FALSE (rb.isBusy());
    EXPECT_EQ (rb.getNumUsers(), 0);
}

TEST (AnalyserRingBufferTest, WritesWrapAtTheEndOfTheRing)
{
    AnalyserRingBuffer rb;
    resize (rb, 8);

    writeRamp (rb, 5, 1.0f);    // 1..5 at 0..4
    writeRamp (rb, 5, 10.0f);   // 10..12 at 5..7, 13..14 at 0..1
    EXPECT_EQ (channel (rb, 0), (std::vector<float> { 13, 14, 3, 4, 5, 10, 11, 12 }));
    EXPECT_EQ (channel (rb, 1), (std::vector<float> { -13, -14, -3, -4, -5, -10, -11, -12 }));
    EXPECT_EQ (writePosition (rb), 2);

    // A block longer than the ring leaves its last 8 samples, as if written one by one.
    writeRamp (rb, 21, 100.0f);   // ends at position (2 + 21) % 8 = 7
    EXPECT_EQ (writePosition (rb), 7);
    // Sample 100 + k lands at (2 + k) % 8: 113 at 15 % 8 = 7, 114 at 0 and 120 at 6, so the oldest
    // of the eight sits last.
    EXPECT_EQ (channel (rb, 0), (std::vector<float> { 114, 115, 116, 117, 118, 119, 120, 113 }));
}

TEST (AnalyserRingBufferTest, ResizingToTheSameSizeStillClearsAndRewinds)
{
    AnalyserRingBuffer rb;
    resize (rb, 8);
    // The address is taken in a scope of its own, as a reader still in would put off the resize
    // below.
    const float* memory = nullptr;
    {
        AnalyserRingBuffer::ScopedReader reader (rb);
        memory = reader.getBuffer().getReadPointer (0);
    }

    writeRamp (rb, 5, 1.0f);
    resize (rb, 8);

    EXPECT_EQ (channel (rb, 0), std::vector<float> (8, 0.0f));
    EXPECT_EQ (channel (rb, 1), std::vector<float> (8, 0.0f));
    EXPECT_EQ (writePosition (rb), 0);

    AnalyserRingBuffer::ScopedReader reader (rb);
    EXPECT_EQ (reader.getBuffer().getReadPointer (0), memory);   // kept, not reallocated
}

TEST (AnalyserRingBufferTest, ClearingKeepsTheSizeAndPositionAndWaitsForAReaderToLeave)
{
    AnalyserRingBuffer rb;
    rb.clearSamples();   // no samples yet: nothing to clear
    resize (rb, 8);
    writeRamp (rb, 5, 1.0f);

    rb.clearSamples();
    EXPECT_EQ (channel (rb, 0), std::vector<float> (8, 0.0f));
    EXPECT_EQ (channel (rb, 1), std::vector<float> (8, 0.0f));
    EXPECT_EQ (writePosition (rb), 5);
    EXPECT_EQ (rb.getNumUsers(), 0);

    // Asked while a reader is in: the reader still sees the samples, the next
    // write clears them before it writes.
    writeRamp (rb, 2, 1.0f);   // 1, 2 at 5, 6
    {
        AnalyserRingBuffer::ScopedReader reader (rb);
        rb.clearSamples();
        EXPECT_EQ (reader.getBuffer().getSample (0, 6), 2.0f);
    }

    // The put-off clear wipes the 1 and 2 first; then 7 goes in at index 7 and the position wraps
    // to 0.
    writeRamp (rb, 1, 7.0f);
    EXPECT_EQ (channel (rb, 0), (std::vector<float> { 0, 0, 0, 0, 0, 0, 0, 7 }));
    EXPECT_EQ (writePosition (rb), 0);
}

TEST (AnalyserRingBufferTest, ResizeDuringAReadRunsOnTheNextMessageAfterTheRead)
{
    AnalyserRingBuffer rb;
    resize (rb, 8);
    writeRamp (rb, 4, 1.0f);

    {
        AnalyserRingBuffer::ScopedReader reader (rb);
        ASSERT_TRUE (reader.isValid());

        resize (rb, 32);

        EXPECT_TRUE (rb.isUpdatePending());
        EXPECT_EQ (rb.getCurrentSize(), 8);
        EXPECT_EQ (reader.getBuffer().getNumSamples(), 8);
        EXPECT_EQ (reader.getBuffer().getSample (0, 3), 4.0f);
        EXPECT_EQ (rb.getNumUsers(), 1);
        EXPECT_FALSE (rb.isBusy());

        // The posted call finds the buffer still held and posts itself again.
        rb.cancelPendingUpdate();
        // The earlier request was cancelled just before, so an update pending after this call must
        // be newly posted.
        rb.handleAsyncUpdate();
        EXPECT_EQ (rb.getCurrentSize(), 8);
        EXPECT_TRUE (rb.isUpdatePending());
    }

    EXPECT_EQ (rb.getCurrentSize(), 8);

    pumpMessages (30);
    EXPECT_FALSE (rb.isUpdatePending());
    EXPECT_EQ (rb.getCurrentSize(), 32);
    EXPECT_EQ (channel (rb, 0), std::vector<float> (32, 0.0f));
}

// Blocks of 96 samples meet rings of 0 to 300, so some writes are skipped, some overrun the ring
// and some fit in it. Sample values aren't checked, only that both threads get through and leave
// the ring free.
TEST (AnalyserRingBufferTest, AudioThreadWritesWhileTheMessageThreadResizes)
{
    AnalyserRingBuffer rb;
    resize (rb, 64);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        std::vector<float> l (96, 0.5f), r (96, -0.5f);
        while (! stop.load())
        {
            rb.write (l.data(), r.data(), 96);
            ++blocks;
        }
    });

    // Sizes that grow and shrink, so that memory is replaced under the writer.
    for (int i = 0; i < 300; ++i)
    {
        resize (rb, (i % 7) * 50);
        pumpMessages (1);
    }

    while (blocks.load() < 1000)
        std::this_thread::yield();

    stop = true;
    audio.join();
    // With the writer gone, a resize still pending can go through. The size is then that of the
    // last request: 299 % 7 = 5, so 250.
    pumpMessages (30);

    EXPECT_EQ (rb.getNumUsers(), 0);
    EXPECT_FALSE (rb.isBusy());
    EXPECT_EQ (rb.getCurrentSize(), (299 % 7) * 50);

    AnalyserRingBuffer::ScopedReader reader (rb);
    EXPECT_EQ (reader.getBuffer().getNumSamples(), rb.getCurrentSize());
    EXPECT_EQ (reader.getBuffer().getNumChannels(), 2);
}
