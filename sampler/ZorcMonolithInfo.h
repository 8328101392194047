#pragma once

#include "codec/OrvaLosslessAudioFormat.h"
#include "codec/ZorcSubSectionReader.h"
#include "platform/PlatformServices.h"
#include "sampler/StreamingSamplerSound.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <vector>

namespace orva {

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

    /** A float reader on a newly opened stream of the channel file that sees one sample, or nullptr. The caller owns it. Any thread. */
    juce::AudioSubsectionReader* createSubsectionReader (int sampleIndex, int channelIndex) const;

    /** Decodes count frames of one sample, from frame start of the sample, into a 16-bit
        buffer at destOffset as readIntoSampleBuffer of a subsection reader does, but through
        the channel file's stream instead of its mapping: loading the preloads of a whole map
        then maps in nothing, and only what streams becomes resident. False when the sample
        or channel is unknown. Any thread but the audio thread (the readers are taken in turn).
    */
    bool readWithoutMapping (zorc::SampleBuffer& buffer, int destOffset, int sampleIndex, int channelIndex,
                             juce::int64 start, int count);

    /** Lets the system fetch the first numFrames frames of every sample of every channel
        file (the whole sample for -1) from the disk, all at once, ahead of the reads of
        readWithoutMapping(): a map's preloads then wait for the disk once, not once each.
        Returns at once. Any thread but the audio thread.
    */
    void prefetchSampleStarts (int numFrames) const;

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
