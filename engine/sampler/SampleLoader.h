#pragma once

#include "engine/codec/SampleBuffer.h"
#include "engine/core/threads/SampleThreadPool.h"
#include "platform/ZeroedPages.h"

#include <atomic>
#include <memory>

namespace orva {

class DecodedBlockRemainder;
class StreamingSamplerSound;

/** Streams one sound for one voice: the voice reads the sound's preload buffer,
    then alternately one of two streaming buffers while the other one is filled with
    the next chunk on the sample loading thread.

    The voice calls everything on the audio thread except the configuration calls
    (setChunkSize, setMinimumChunkSize, ensureBufferSizes, setStreamingDataType,
    setRenderOffline), which run with the voice stopped. runJob runs on the loading thread.
*/
class SampleLoader : public SampleThreadPool::Job
{
public:
    /** Releases a file sound's readers on the loading thread when its voice stops. */
    class Unmapper : public SampleThreadPool::Job
    {
    public:
        explicit Unmapper (SampleLoader& owner);
        ~Unmapper() override;

        /** Takes over the loader's count of the sound; false when a release is still pending. Audio thread. */
        bool setSoundToRelease (StreamingSamplerSound* sound) noexcept;

        /** Loading thread (or the releasing thread when rendering offline). */
        JobStatus runJob() override;

    private:
        std::atomic<StreamingSamplerSound*> soundToRelease { nullptr }; // holds one reference
        SampleLoader& loader;

        JUCE_DECLARE_NON_COPYABLE (Unmapper)
    };

    /** Where a block reads its source frames. */
    struct BlockData
    {
        const zorc::SampleBuffer* buffer = nullptr;
        int offset = 0;
    };

    explicit SampleLoader (SampleThreadPool* pool);
    ~SampleLoader() override;

    // Configuration. Voice stopped. The two streaming buffers are made when the
    // voice is prepared (the first setMinimumChunkSize), and only grow after that.
    void setChunkSize (int frames);
    void setMinimumChunkSize (int frames);
    void ensureBufferSizes();
    void setStreamingDataType (bool floatingPoint);
    void setRenderOffline (bool shouldRenderOffline) noexcept { renderOffline = shouldRenderOffline; }

    // Audio thread.

    /** Plays the sound's preload from startOffset and requests the first chunk. */
    void startStreaming (StreamingSamplerSound* sound, int startOffset) noexcept;

    /** The buffer and frame offset this block reads from; framesNeeded is the fractional
        start plus the frames the block advances. Blocks crossing the end of the play buffer
        are assembled in scratch.
    */
    BlockData getDataForBlock (zorc::SampleBuffer& scratch, double framesNeeded) noexcept;

    /** True when getDataForBlock() gives the play buffer itself for the block (no
        scratch), so that advance() after it moves no buffer. */
    bool staysInPlayBuffer (double framesNeeded) const noexcept
    {
        const auto* play = playBuffer.load();
        return play != nullptr && (int) (playPosition + framesNeeded) + 1 < play->getNumSamples();
    }

    /** True when the block would read past the play buffer into a chunk whose fill has
        not finished: the data is late, and the voice fades out on what the play buffer
        holds (the late buffer is counted on the pool). */
    bool isNextChunkLate (double framesNeeded) const noexcept;

    /** The play buffer from the current position, without any frame of the next chunk. */
    BlockData getPlayBufferData() const noexcept { return { playBuffer.load(), juce::jmax (0, (int) playPosition) }; }

    /** Counts a late buffer on the pool. Audio thread. */
    void countLateBuffer() noexcept;

    /** Frames of a block assembled in scratch beyond framesNeeded + 1 that are defined
        (silent where there is no data); the rest of the scratch holds whatever it held. */
    static constexpr int readMargin = 8;

    /** Moves to voicePosition; swaps buffers at the end of the play buffer. False when the next chunk had to be given up. */
    bool advance (double voicePosition) noexcept;

    /** Queues the fill of the next chunk; false when the previous fill has not finished. */
    bool requestNextChunk() noexcept;

    /** Stops streaming; the sound's loader count is released only if this loader was counted. */
    void releaseSound() noexcept;

    /** Returns once no fill of this loader is running. After releaseSound(), a fill
        that starts later leaves the old sound alone, so the sound may then be deleted.
        Not on the audio thread; returns at once on the loading thread.
    */
    void waitUntilIdle() const;

    /** The largest fill-time ratio since the last call. */
    float getDiskLoad() noexcept { return diskLoad.exchange (0.0f); }

    StreamingSamplerSound* getLoadedSound() const noexcept { return sound.load(); }
    bool isCountedAsStreaming() const noexcept { return countedSound.load() != nullptr; }
    int getBufferMemory() const noexcept { return bufferA.getNumSamples() * 4; }
    int getBufferFrames() const noexcept { return bufferA.getNumSamples(); }

    /** What the fills of 16-bit streaming buffers decode through; null before those buffers are made. */
    const DecodedBlockRemainder* getDecodedRemainder() const noexcept { return remainder.get(); }
    double getPlayPosition() const noexcept { return playPosition; }
    double getPlayBufferStart() const noexcept { return playBufferStart; }
    const zorc::SampleBuffer* getPlayBuffer() const noexcept { return playBuffer.load(); }
    juce::CriticalSection& getLock() noexcept { return lock; }

    /** The longest a fill lets its frames come from the disk while the loading thread runs other jobs (seconds). */
    static constexpr double maxDiskWait = 0.5;

    /** The fill. Loading thread. A fill whose frames are still on the disk asks for them and
        runs again behind the jobs queued meanwhile, until they are in memory. */
    JobStatus runJob() override;

private:
    bool isFillPending() const noexcept { return isQueued() || fillInProgress.load(); }

    /** Queues the fill of the fill buffer at nextReadPosition; false without a pool. */
    bool queueFill() noexcept;

    bool renderOffline = false;
    Unmapper unmapper;
    juce::CriticalSection lock;
    std::atomic<bool> fillInProgress { false };
    double playPosition = 0.0;
    double playBufferStart = 0.0;
    std::atomic<StreamingSamplerSound*> sound { nullptr };
    int chunkSize = 4096;
    int minimumChunkSize = 0;
    bool prepared = false; // the streaming buffers exist from the first setMinimumChunkSize on
    std::atomic<int> nextReadPosition { 0 };
    bool wholeSampleInMemory = false;

    // The sound this loader has added to the sound's streaming-loader count, or null:
    // only a counted loader is removed again, exactly once.
    std::atomic<StreamingSamplerSound*> countedSound { nullptr };

    std::atomic<const zorc::SampleBuffer*> playBuffer { nullptr };
    std::atomic<zorc::SampleBuffer*> fillBuffer { nullptr };
    std::atomic<float> diskLoad { 0.0f };
    double lastFillStart = 0.0;
    SampleThreadPool* pool = nullptr;
    zorc::SampleBuffer bufferA { true, 2, 0 };
    zorc::SampleBuffer bufferB { true, 2, 0 };
    platform::ZeroedPages streamingPages; // what 16-bit buffers A and B show
    std::unique_ptr<DecodedBlockRemainder> remainder; // made with the first 16-bit buffers, kept from then on
    std::atomic<bool> aborted { false };
    double waitingForDiskSince = -1.0; // when the fill first found its frames still on the disk (seconds); loading thread
    const StreamingSamplerSound* waitingForDiskSound = nullptr; // what that fill waits for; loading thread
    int waitingForDiskPosition = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleLoader)
};

} // namespace orva
