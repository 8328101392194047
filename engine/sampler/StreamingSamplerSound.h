#pragma once

#include "engine/codec/SampleBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>

namespace zorc { class ZorcSubSectionReader; }

namespace orva {

class ZorcMonolithInfo;
class DecodedBlockRemainder;
struct SharedPreload;

/** Supplies the format manager that opens sample files and counts open file handles.
    The sampler's sound pool extends it. Any thread may change the handle count.
*/
class StreamingSamplerSoundPool
{
public:
    StreamingSamplerSoundPool() = default;
    virtual ~StreamingSamplerSoundPool() = default;

    virtual void increaseOpenHandles() { ++numOpenFileHandles; }

    /** Never goes below 0. */
    virtual void decreaseOpenHandles()
    {
        auto n = numOpenFileHandles.load();

        while (n > 0 && ! numOpenFileHandles.compare_exchange_weak (n, n - 1))
        {
        }
    }

    int getNumOpenFileHandles() const noexcept { return numOpenFileHandles.load(); }

    juce::AudioFormatManager afm;

protected:
    std::atomic<int> numOpenFileHandles { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamingSamplerSoundPool)
};

/** Key and velocity range and root of one sample entry of a sample map. */
struct SampleKeyMapping
{
    int8_t lowKey = 0;
    int8_t highKey = 0;
    int8_t lowVelocity = 0;
    int8_t highVelocity = 0;
    int8_t rootNote = 0;
};

/** Reads "LoKey", "HiKey", "LoVel", "HiVel" and "Root", each cut to 8 bits; missing values give 0. Any thread. */
SampleKeyMapping readSampleKeyMapping (const juce::ValueTree& sample);

/** One playable sample: a whole audio file or one sample of a monolith channel file.
    Keeps the start of the sample in memory (the preload), knows the sample range, the
    loop with its crossfade and the sample-start modulation range, owns the readers the
    rest is streamed through and answers the reads of the streaming loaders.

    Positions are source frames (of the file, or of the sample inside the monolith).
    Setters run on the message or loading thread with the voices playing this sound killed;
    readStreamingData runs on the loading thread. Queries marked noexcept read plain fields
    and may be called from the audio thread.
*/
class StreamingSamplerSound : public juce::SynthesiserSound
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<StreamingSamplerSound>;

    /** Thrown by the sample loading code and caught by the sound pool and the sampler. */
    struct LoadingError
    {
        LoadingError (const juce::String& file, const juce::String& description)
            : fileName (file), errorDescription (description)
        {
        }

        juce::String fileName;
        juce::String errorDescription;
    };

    /** The source of a sound and the readers on it. */
    class FileAccess
    {
    public:
        explicit FileAccess (StreamingSamplerSound& owner);
        ~FileAccess();

        /** Creates the readers unless they are open. Message or loading thread. */
        void openReaders();

        /** Deletes a file's readers unless a loader streams the sound; monolith readers stay. */
        void closeReaders (bool notifyPool);

        /** The memory-mapped reader when there is one, else the normal reader (opening them). */
        juce::AudioFormatReader* getActiveReader();

        /** Fills count frames at destOffset with source frames from p; silence without a reader.
            A monolith sound reads through the remainder when one is given. Loading thread.
        */
        void readFromFile (zorc::SampleBuffer& buffer, int destOffset, int count, int p, bool useMemoryMap,
                           DecodedBlockRemainder* remainder = nullptr);

        /** readFromFile for the preload: a monolith sound reads past its mapping (see
            ZorcMonolithInfo::readWithoutMapping), a file sound as readFromFile does.
        */
        void readPreloadFromFile (zorc::SampleBuffer& buffer, int destOffset, int count, int p);

        bool isMonolithic() const noexcept { return monolithInfo != nullptr; }
        bool areReadersOpen() const noexcept { return readersOpen.load(); }
        bool hasMemoryMappedReader() const noexcept { return memoryMappedReader != nullptr; }

        StreamingSamplerSoundPool* pool = nullptr;
        juce::ReferenceCountedObjectPtr<ZorcMonolithInfo> monolithInfo;
        int monolithIndex = -1;
        int monolithChannel = -1;
        juce::String monolithName;
        juce::ReadWriteLock readerLock;
        bool isStereo = true;
        juce::int64 sourceLength = 0;
        juce::File file;
        juce::String unresolvedPath;
        juce::int64 hashCode = 0;
        StreamingSamplerSound& owner;
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> memoryMappedReader;
        std::unique_ptr<juce::AudioFormatReader> reader;
        std::atomic<bool> readersOpen { false };
        std::atomic<int> streamingLoaders { 0 };
        bool memoryMappingAllowed = true;
        bool missing = true;

        // lets touchMappedSampleStart() run on the audio thread without taking readerLock
        std::atomic<int> numTouching { 0 };
        std::atomic<bool> closing { false };
        std::atomic<juce::MemoryMappedAudioFormatReader*> touchableReader { nullptr };

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileAccess)
    };

    /** Opens the readers for its lifetime and closes them (notifying the pool) at the end. */
    class ScopedReaderAccess
    {
    public:
        explicit ScopedReaderAccess (StreamingSamplerSound& s);
        ~ScopedReaderAccess();

    private:
        StreamingSamplerSound& sound;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopedReaderAccess)
    };

    /** A sound on a file; relative paths are kept for display and make the sound missing. */
    StreamingSamplerSound (const juce::String& filePath, StreamingSamplerSoundPool* pool);

    /** A sound on sample sampleIndex of channel file channelIndex of a monolith. */
    StreamingSamplerSound (juce::ReferenceCountedObjectPtr<ZorcMonolithInfo> info, int channelIndex, int sampleIndex);

    ~StreamingSamplerSound() override;

    bool appliesToNote (int) override { return false; }
    bool appliesToChannel (int) override { return true; }

    void setSourceFile (const juce::String& path);

    // Preload and range. Message or loading thread, voices of this sound killed.

    /** Frames to hold in memory, -1 for the whole sample, 0 for none. Throws LoadingError when out of memory. */
    void setPreloadSize (int frames, bool forceReload = false);
    void loadWholeSample() { setPreloadSize (-1, false); }
    void setReversed (bool shouldBeReversed);
    void setDeferPreload (bool shouldBeDeferred);

    void setSampleStart (int newStart);
    void setSampleEnd (int newEnd);
    void setSampleStartMod (int newModulation);
    void setLoopEnabled (bool shouldBeEnabled);
    void setLoopStart (int newLoopStart);
    void setLoopEnd (int newLoopEnd);
    void setLoopXFade (int newCrossfadeLength);

    /** Set by the sampler sound, which reloads the preload afterwards. */
    void setPurged (bool shouldBePurged) noexcept { purged = shouldBePurged; }
    void setMissing (bool shouldBeMissing) noexcept { fileAccess.missing = shouldBeMissing; }

    // Queries.

    const zorc::SampleBuffer& getPreloadBuffer() const noexcept { return preloadBuffer; }
    bool isWholeSampleInMemory() const noexcept { return wholeSampleInMemory; }
    int getPreloadSize() const noexcept { return preloadSize; }
    int getPreloadFrames() const noexcept { return preloadFrames; }
    int getSampleLength() const noexcept { return sampleLength; }
    int getSampleStart() const noexcept { return sampleStart; }
    int getSampleEnd() const noexcept { return sampleEnd; }
    int getSampleStartModulation() const noexcept { return sampleStartMod; }
    bool isLoopEnabled() const noexcept { return loopEnabled; }
    int getLoopStart() const noexcept { return loopStart; }
    int getLoopEnd() const noexcept { return loopEnd; }
    int getLoopLength() const noexcept { return loopLength; }
    int getLoopCrossfade() const noexcept { return crossfadeLength; }
    bool isLoopInMemory() const noexcept { return loopInMemory; }
    const zorc::SampleBuffer& getLoopBuffer() const noexcept { return loopBuffer; }
    const zorc::SampleBuffer& getCrossfadeBuffer() const noexcept { return crossfadeBuffer; }
    bool isReversed() const noexcept { return reversed; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isStereo() const noexcept { return fileAccess.isStereo; }
    bool isMissing() const noexcept { return fileAccess.missing; }
    bool isPurged() const noexcept { return purged; }
    bool isPlayable() const noexcept { return ! isMissing() && ! isPurged(); }
    bool isMonolithic() const noexcept { return fileAccess.isMonolithic(); }

    /** True when the sound loops or position (frames after the sample start) is before its end. */
    bool canPlayFrom (int position) const noexcept { return (loopEnabled && loopLength != 0) || position < sampleLength; }

    /** Bytes held by the preload and crossfade buffers. */
    size_t getMemoryUsage() const noexcept;
    juce::String getStateText() const;
    juce::String getFileName (bool getFullPath) const;
    juce::int64 getHashCode() const noexcept { return fileAccess.hashCode; }

    /** Touches the memory-mapped data at the sample start so the first streamed page is resident. Any thread. */
    void touchMappedSampleStart() const noexcept;

    // Streaming. Loading thread.

    /** Fills the first numFrames frames of buffer (of this sound's kind: 16-bit for monoliths,
        else float; 2 channels) with the frames starting position frames after the sample start,
        following the loop. Does nothing while no loader is streaming the sound. A monolith
        sound decodes through the remainder (the streaming loader's) when one is given.
    */
    void readStreamingData (zorc::SampleBuffer& buffer, int numFrames, int position,
                            DecodedBlockRemainder* remainder = nullptr);

    /** Asks the system to fetch the numFrames frames a later readStreamingData() from
        position reads from the disk in the background (a monolith sound's; a loop's
        frames past its end are left to the read). Loading thread. */
    void prefetchStreamingData (int position, int numFrames);

    /** False when a readStreamingData() of numFrames from position would wait for the
        disk: the frames prefetchStreamingData() would fetch are a monolith sound's and
        not all in memory. Loading thread. */
    bool isStreamingDataInMemory (int position, int numFrames);

    /** Counts a loader that streams this sound; the readers stay open while any does. Any thread. */
    void addStreamingLoader() noexcept { ++fileAccess.streamingLoaders; }

    /** Never takes the count below 0. Any thread. */
    void removeStreamingLoader() noexcept;

    int getNumStreamingLoaders() const noexcept { return fileAccess.streamingLoaders.load(); }

    /** Closes a file's readers unless a loader streams the sound. Message or loading thread. */
    void closeReaders (bool notifyPool) { fileAccess.closeReaders (notifyPool); }

    // Files and previews. Message thread.

    /** Checks again whether a file source exists; monolith sources never change. */
    void refreshMissingState();

    /** Largest absolute sample value of the played range; 0 without a reader. */
    float getPeakLevel();

    /** Replaces the source file with the buffer's data in the file's own format. */
    bool rewriteSampleFile (juce::AudioBuffer<float>& buffer);

    /** A new reader on the source; the caller owns it. */
    juce::AudioFormatReader* createPreviewReader();

    FileAccess& getFileAccess() noexcept { return fileAccess; }

private:
    friend class FileAccess;

    zorc::SampleBuffer makeBuffer (int numChannels, int numFrames) const;
    /** Without zeroed, a monolith sound's buffer comes unset: the caller writes every frame. */
    zorc::SampleBuffer allocatePreloadBuffer (int numChannels, bool zeroed);
    void readSourceProperties();
    void loadSharedPreload (int numChannels);
    void makePreloadPrivate();
    void updateSampleLength();
    void updateLoopData();
    void buildCrossfadeBuffer();
    void writeCrossfadeIntoPreload();
    void readRange (zorc::SampleBuffer& buffer, int count, int p, int destOffset, DecodedBlockRemainder* remainder);

    /** The frames of the channel file a prefetch of numFrames from position covers; empty when none. Under the lock. */
    juce::Range<juce::int64> getPrefetchRange (int position, int numFrames) const;

    int getLimitedCrossfadeLength() const noexcept;

    juce::CriticalSection lock;
    FileAccess fileAccess;
    bool purged = false;
    bool deferPreload = false;

    // When set, preloadBuffer is a view of these frames, which other sounds may show
    // too and nobody writes: makePreloadPrivate() copies them before any write.
    std::shared_ptr<const SharedPreload> sharedPreload;
    zorc::SampleBuffer preloadBuffer;
    double sampleRate = -1.0;
    bool reversed = false;
    bool loopInMemory = false;
    int preloadSize = 0;
    int preloadFrames = 0;
    bool wholeSampleInMemory = false;
    int sampleStart = 0;
    int sampleEnd = INT_MAX;
    int sampleLength = INT_MAX;
    int sampleStartMod = 0;
    bool loopEnabled = false;
    int loopStart = 0;
    int loopEnd = INT_MAX;
    int loopLength = 0;
    int crossfadeLength = 0;
    juce::Range<int> crossfadeRange;
    zorc::SampleBuffer crossfadeBuffer;
    zorc::SampleBuffer loopBuffer;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StreamingSamplerSound)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamingSamplerSound)
};

} // namespace orva
