#include "engine/modules/effects/convolution_analysis/AnalyserRingBuffer.h"

#include <thread>

namespace orva {

AnalyserRingBuffer::AnalyserRingBuffer() = default;

AnalyserRingBuffer::~AnalyserRingBuffer()
{
    cancelPendingUpdate();
}

bool AnalyserRingBuffer::tryEnter() noexcept
{
    if (users.fetch_add (1) >= resizeMarker)
    {
        leave();
        return false;
    }

    // A block being written is finished in moments, and no new one starts
    // while this reader is in.
    while ((users.load (std::memory_order_acquire) & writerMarker) != 0)
        std::this_thread::yield();

    return true;
}

int AnalyserRingBuffer::getNumUsers() const noexcept
{
    const int u = users.load() % resizeMarker;
    return u % writerMarker + (u >= writerMarker ? 1 : 0);
}

//==============================================================================
AnalyserRingBuffer::ScopedReader::ScopedReader (AnalyserRingBuffer& bufferToRead) noexcept
    : owner (bufferToRead), valid (bufferToRead.tryEnter())
{
}

AnalyserRingBuffer::ScopedReader::~ScopedReader()
{
    if (valid)
        owner.leave();
}

//==============================================================================
void AnalyserRingBuffer::write (const float* left, const float* right, int numSamples) noexcept
{
    jassert (left != nullptr && right != nullptr);

    if (busy.load() || numSamples <= 0)
        return;

    // Only into a buffer that nobody reads or resizes: the block is skipped otherwise.
    int expected = 0;

    if (! users.compare_exchange_strong (expected, writerMarker, std::memory_order_acquire))
        return;

    const int size = buffer.getNumSamples();

    if (clearPending.exchange (false))
        buffer.clear();

    if (size > 0 && ! busy.load())
    {
        int pos = writePosition.load();

        // Of a block longer than the ring only its last samples survive.
        if (numSamples > size)
        {
            const int skipped = numSamples - size;
            pos = (pos + skipped) % size;
            left += skipped;
            right += skipped;
            numSamples = size;
        }

        const int first = juce::jmin (numSamples, size - pos);
        const int rest = numSamples - first;

        buffer.copyFrom (0, pos, left, first);
        buffer.copyFrom (1, pos, right, first);

        if (rest > 0)
        {
            buffer.copyFrom (0, 0, left + first, rest);
            buffer.copyFrom (1, 0, right + first, rest);
        }

        writePosition.store ((pos + numSamples) % size);
    }

    users.fetch_sub (writerMarker, std::memory_order_release);
}

void AnalyserRingBuffer::clearSamples() noexcept
{
    clearPending.store (true);
    int expected = 0;

    if (busy.load() || ! users.compare_exchange_strong (expected, writerMarker, std::memory_order_acquire))
        return;

    if (clearPending.exchange (false))
        buffer.clear();

    users.fetch_sub (writerMarker, std::memory_order_release);
}

void AnalyserRingBuffer::handleAsyncUpdate()
{
    const bool wasBusy = busy.load();

    // Taking the buffer only when nobody is in it, in one step: a writer or
    // reader that arrives later sees the marker and backs out.
    int expected = 0;

    if (! users.compare_exchange_strong (expected, resizeMarker))
    {
        triggerAsyncUpdate();
        return;
    }

    busy.store (true);

    const int newSize = juce::jmax (0, requestedSize.load());
    currentSize.store (newSize);
    writePosition.store (0);

    if (buffer.getNumSamples() != newSize || buffer.getNumChannels() != 2)
        buffer.setSize (2, newSize);

    buffer.clear();
    clearPending.store (false);

    busy.store (wasBusy);
    users.fetch_sub (resizeMarker);
}

} // namespace orva
