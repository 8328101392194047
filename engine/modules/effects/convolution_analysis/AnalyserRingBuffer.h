#pragma once

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

namespace orva {

/** The stereo ring buffer that analysers fill from the audio thread and that
    the analyser displays read on the message thread.

    Writers and readers register as users while they touch the samples; a
    block arriving while a reader is in is skipped. The
    resize (handleAsyncUpdate()) is the only operation that replaces the
    memory: it runs only while nobody uses the buffer, and while it runs the
    writers skip their block. When the buffer is in use, the resize is posted
    to the message thread and tried again there. To change the size, store it
    with setRequestedSize() and call handleAsyncUpdate() directly.
*/
class AnalyserRingBuffer : public juce::AsyncUpdater
{
public:
    AnalyserRingBuffer();
    ~AnalyserRingBuffer() override;

    /** Holds the buffer for reading: no resize can happen while it lives.
        When a resize is running, isValid() is false and nothing may be read.
        Message thread.
    */
    class ScopedReader
    {
    public:
        explicit ScopedReader (AnalyserRingBuffer& bufferToRead) noexcept;
        ~ScopedReader();

        bool isValid() const noexcept { return valid; }

        /** The two channels of the ring; only while isValid(). */
        const juce::AudioBuffer<float>& getBuffer() const noexcept { return owner.buffer; }

        /** The next position the writer will fill. */
        int getWritePosition() const noexcept { return owner.writePosition.load(); }

    private:
        AnalyserRingBuffer& owner;
        bool valid = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedReader)
    };

    /** Copies a stereo block into the ring at the write position, wrapping at
        the end, and advances the write position. Skips the block while the
        buffer has no samples, is busy or is being read. Audio thread; never
        blocks or allocates.
    */
    void write (const float* left, const float* right, int numSamples) noexcept;

    /** write() of a range of a buffer's first two channels (a mono buffer
        writes its channel to both). Audio thread.
    */
    void write (const juce::AudioBuffer<float>& source, int startSample, int numSamples) noexcept
    {
        if (source.getNumChannels() == 0 || numSamples <= 0)
            return;

        write (source.getReadPointer (0, startSample),
               source.getReadPointer (juce::jmin (1, source.getNumChannels() - 1), startSample),
               numSamples);
    }

    /** Sets the stored samples to zero, keeping the size and the write
        position. While a reader or a resize is in, the clearing waits for the
        next write. Audio thread; never blocks or allocates.
    */
    void clearSamples() noexcept;

    /** Stores the size the next resize gives the buffer (negative counts as 0).
        Any thread.
    */
    void setRequestedSize (int numSamples) noexcept { requestedSize.store (numSamples); }
    int getRequestedSize() const noexcept { return requestedSize.load(); }

    /** The size of the last resize, -1 before the first. */
    int getCurrentSize() const noexcept { return currentSize.load(); }

    /** While set, writers skip their block. */
    bool isBusy() const noexcept { return busy.load(); }

    /** The number of writers and readers in the buffer right now. */
    int getNumUsers() const noexcept;

    /** The resize: gives the buffer 2 channels of the requested size, clears it
        and resets the write position. When a writer or reader is in the buffer
        it posts itself to the message thread instead of waiting. Message
        thread (or the owner's thread when called directly); may allocate.
    */
    void handleAsyncUpdate() override;

private:
    // Added to the user count while a resize holds the buffer; far above any
    // real number of users, so that a writer or reader that enters meanwhile
    // sees it and backs out.
    static constexpr int resizeMarker = 1 << 24;

    // Held by the writer while it copies a block; it only takes it while the
    // buffer has no other user, and readers wait for it to be given back.
    static constexpr int writerMarker = 1 << 20;

    bool tryEnter() noexcept;
    void leave() noexcept { users.fetch_sub (1); }

    std::atomic<int> users { 0 };
    std::atomic<bool> busy { false };
    std::atomic<bool> clearPending { false };
    std::atomic<int> writePosition { 0 };
    std::atomic<int> requestedSize { 0 };
    std::atomic<int> currentSize { -1 };
    juce::AudioBuffer<float> buffer { 2, 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyserRingBuffer)
};

} // namespace orva
