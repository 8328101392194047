#pragma once

#include "engine/codec/OrvaLosslessAudioFormat.h"
#include "engine/codec/ZorcSubSectionReader.h"
#include "platform/PlatformServices.h"
#include "platform/ZeroedPages.h"
#include "engine/sampler/StreamingSamplerSound.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <cstdint>
#include <vector>

namespace orva {

/** The decoded frames of the codec block a streaming read ended inside, from the
    frame after the read to the block's end, kept for the read that continues
    there: a voice's successive reads then decode every block once. One per
    streaming loader, used by the thread that fills the loader; allocates its one
    block of 16-bit frames when made, whose pages are taken as reads first write them.
*/
class DecodedBlockRemainder
{
public:
    DecodedBlockRemainder();

    /** Forgets the frames held. */
    void reset() noexcept { numFrames = 0; }

    /** The frames the reads through this remainder decoded, whole blocks counted. */
    juce::int64 getNumDecodedFrames() const noexcept { return numDecoded; }

private:
    friend class ZorcMonolithInfo;

    bool holds (uint64_t monolith, int channel, juce::int64 frame) const noexcept
    {
        return numFrames > 0 && monolith == monolithSerial && channel == channelIndex
               && frame >= start && frame < start + numFrames;
    }

    platform::ZeroedPages pages;
    zorc::SampleBuffer frames;
    uint64_t monolithSerial = 0;
    int channelIndex = -1;
    juce::int64 start = 0; // channel-file frame of frames[0]
    int numFrames = 0;
    juce::int64 numDecoded = 0;

    JUCE_DECLARE_NON_COPYABLE (DecodedBlockRemainder)
};

/** The index of one set of monolith channel files: for every channel file and
    every sample its rate, length, offset and source file name. Every channel file
    is memory-mapped once, whole; streaming sounds get readers that see exactly one
    sample of one channel file.

    Built and filled on the thread that loads the sample map, read-only afterwards:
    then any thread may create readers. Reference-counted.
*/
class ZorcMonolithInfo : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ZorcMonolithInfo>;

    struct SampleInfo
    {
        double sampleRate = 44100.0;
        juce::int64 length = 0;
        juce::int64 offset = 0;
        juce::String fileName;
    };

    /** Describes the monolith as a whole; reads nothing. */
    class DummyReader : public juce::AudioFormatReader
    {
    public:
        DummyReader();

        bool readSamples (int* const*, int, int, juce::int64, int) override { return false; }
    };

    /** Opens a stream reader on every channel file, in channel order. Loading thread. */
    explicit ZorcMonolithInfo (const juce::Array<juce::File>& monolithFiles);
    ~ZorcMonolithInfo() override;

    /** Fills the sample lists from the sample map and maps every channel file.
        Throws StreamingSamplerSound::LoadingError. Loading thread, once, before sharing.
    */
    void fillMetadataInfo (const juce::ValueTree& sampleMap);

    /** A reader over the mapped channel file that sees one sample, or nullptr. The caller owns it. Any thread. */
    zorc::ZorcSubSectionReader* createZorcSubsectionReader (int sampleIndex, int channelIndex) const;

    /** Reads as readIntoSampleBuffer of the sample's subsection reader does (16-bit, from
        frame start of the sample, silence before it), through the mapping, taking the frames
        the remainder holds from it and leaving the rest of the last block decoded in it. False,
        with nothing read, for an unknown sample or channel, a raw channel file or a float
        buffer. The loading thread (the thread the mapped readers decode on).
    */
    bool readStreamingFrames (zorc::SampleBuffer& buffer, int destOffset, int sampleIndex, int channelIndex,
                              juce::int64 start, int count, DecodedBlockRemainder& remainder);

    /** A float reader on a newly opened stream of the channel file that sees one sample, or nullptr. The caller owns it. Any thread. */
    juce::AudioSubsectionReader* createSubsectionReader (int sampleIndex, int channelIndex) const;

    /** Decodes count frames of one sample, from frame start of the sample, into a 16-bit
        buffer at destOffset as readIntoSampleBuffer of a subsection reader does, but through
        the channel file's stream instead of its mapping: loading the preloads of a whole map
        then maps in nothing, and only what streams becomes resident. Writes every one of
        those frames in every channel of the buffer (silence where the file has nothing to
        give, and in the second channel for a one-channel file), so the buffer needs no
        clearing before. False, with nothing written, when the sample or channel is unknown.
        Any thread but the audio thread (the readers are taken in turn).
    */
    bool readWithoutMapping (zorc::SampleBuffer& buffer, int destOffset, int sampleIndex, int channelIndex,
                             juce::int64 start, int count);

    /** Lets the system fetch the first numFrames frames of every sample of every channel
        file (the whole sample for -1) from the disk, all at once, ahead of the reads of
        readWithoutMapping(): a map's preloads then wait for the disk once, not once each.
        Returns at once. Any thread but the audio thread.
    */
    void prefetchSampleStarts (int numFrames) const;

    /** Lets the system fetch the blocks holding count frames from start of one sample
        from the disk while the caller goes on: a streaming read of them then finds
        them in memory. Does nothing for an unknown sample. Any thread but the audio thread.
    */
    void prefetchFrames (int sampleIndex, int channelIndex, juce::int64 start, int count) const;

    /** True when the blocks holding count frames from start of one sample are in memory,
        so that a streaming read of them waits for no disk; also true for an unknown sample,
        a raw channel file or an empty range, which prefetchFrames() leaves alone. Any
        thread but the audio thread.
    */
    bool areFramesInMemory (int sampleIndex, int channelIndex, juce::int64 start, int count) const;

    const juce::Identifier& getId() const noexcept { return id; }

    /** The channel file's full path, size and modification time as read when it was opened:
        equal texts name the same bytes. Empty for an unknown channel.
    */
    juce::String getChannelFileIdentity (int channelIndex) const;
    int getNumChannelFiles() const noexcept { return (int) monolithFiles.size(); }
    int getNumSampleLists() const noexcept { return (int) sampleLists.size(); }
    const std::vector<SampleInfo>& getSampleList (int channelIndex) const { return sampleLists[(size_t) channelIndex]; }
    bool isMonoChannel (int fileIndex) const noexcept { return fileIndex >= 0 && fileIndex < (int) monoFlags.size() && monoFlags[(size_t) fileIndex]; }
    const juce::AudioFormatReader& getDummyReader() const noexcept { return dummyReader; }
    const zorc::ZorcMemoryMappedAudioFormatReader* getMemoryMappedReader (int channelIndex) const noexcept;

private:
    bool isKnownSample (int sampleIndex, int channelIndex) const noexcept;

    /** The bytes of the compressed blocks holding count frames from start of one sample; empty where nothing is prefetched. */
    juce::Range<juce::int64> getStreamingBytes (int sampleIndex, int channelIndex, juce::int64 start, int count) const;

    const uint64_t serial; // tells the remainders of different monoliths apart
    juce::Identifier id;
    zorc::OrvaLosslessAudioFormat format;
    DummyReader dummyReader;
    std::vector<std::vector<SampleInfo>> sampleLists;
    std::vector<juce::File> monolithFiles;
    std::vector<juce::String> fileIdentities;
    std::vector<juce::int64> fileSizes;
    std::vector<bool> monoFlags;
    std::vector<std::unique_ptr<zorc::OrvaLosslessAudioFormatReader>> streamReaders;
    std::vector<std::unique_ptr<platform::PositionedFileReader>> fileReaders;
    juce::CriticalSection streamReaderLock;
    juce::MemoryBlock readScratch; // under streamReaderLock
    std::vector<std::unique_ptr<zorc::ZorcMemoryMappedAudioFormatReader>> memoryReaders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZorcMonolithInfo)
};

} // namespace orva
