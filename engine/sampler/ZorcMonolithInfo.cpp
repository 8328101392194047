/*
 * Indexes a set of channel files against a sample map and turns a pair of sample index and channel
 * index into frames, byte ranges or readers. The constructor opens a stream and a positioned
 * reader for each file, and fillMetadataInfo then builds one list per channel and adds the
 * mappings; before that call the lists are empty, so lookups find nothing. Two paths decode
 * frames: streaming goes through the mapping and a caller's remainder, preloading through the file
 * streams and a scratch block shared under one lock. The prefetch and residency queries work out
 * the bytes of the compressed blocks a read will touch and hand them to the positioned readers.
 */
#include "engine/sampler/ZorcMonolithInfo.h"

#include <algorithm>
#include <atomic>

namespace orva {

namespace {

using LoadingError = StreamingSamplerSound::LoadingError;

// Property names looked up in the sample map. Made once here because a juce::Identifier is pooled
// when constructed and is then cheap to compare for each sample.
const juce::Identifier sampleRateId ("SampleRate");
const juce::Identifier monolithLengthId ("MonolithLength");
const juce::Identifier monolithOffsetId ("MonolithOffset");
const juce::Identifier monolithSplitIndexId ("MonolithSplitIndex");
const juce::Identifier splitAmountId ("MonolithSplitAmount");
const juce::Identifier fileNameId ("FileName");

/** The bytes of the blocks that hold frames [first, last] of a compressed channel file; empty when none does. */
juce::Range<juce::int64> getBlockBytes (const zorc::CodecFileHeader& header, juce::int64 first, juce::int64 last, juce::int64 fileSize)
{
    const auto numBlocks = (juce::int64) header.blockCount;
    // A block holds 4096 frames, so a shift by 12 gives the block index. Frames 5000 to 9000 lie
    // in blocks 1 and 2. A negative last frame shifts to a negative block and is caught by the
    // test below.
    const auto firstBlock = std::max ((juce::int64) 0, first) >> 12;
    const auto lastBlock = std::min (last >> 12, numBlocks - 1);

    // An empty file gives a lastBlock of -1, and a start past the last block fails the second
    // test, so getBlockOffset is asked only for blocks the header counts.
    if (last < first || firstBlock >= numBlocks || lastBlock < firstBlock)
        return {};

    const auto from = (juce::int64) header.headerSize + header.getBlockOffset ((uint32_t) firstBlock);
    // A block ends where the next one begins. The last block has no successor, so its end is the
    // end of the file.
    const auto to = lastBlock + 1 < numBlocks ? (juce::int64) header.headerSize + header.getBlockOffset ((uint32_t) lastBlock + 1)
                                              : fileSize;

    // The end is kept from falling before the start, so that a file shorter than its header claims
    // gives an empty range instead of a reversed one.
    return { from, std::max (from, to) };
}

uint64_t makeMonolithSerial() noexcept
{
    // Counting starts at 1 because a fresh remainder carries serial 0. A number is used instead of
    // the object's address since an address can be reused after a monolith is deleted, and a
    // remainder could then match frames of the wrong one.
    static std::atomic<uint64_t> next { 1 };
    return next.fetch_add (1);
}

} // namespace

//==============================================================================
DecodedBlockRemainder::DecodedBlockRemainder()
    : pages ((size_t) zorc::BlockDecoder::blockSize * 2 * sizeof (int16_t)),
      frames (static_cast<int16_t*> (pages.get()), static_cast<int16_t*> (pages.get()) + zorc::BlockDecoder::blockSize,
              2, zorc::BlockDecoder::blockSize)
{
}

//==============================================================================
ZorcMonolithInfo::DummyReader::DummyReader()
    : juce::AudioFormatReader (nullptr, "ORVA Monolith")
{
    bitsPerSample = 16;
    numChannels = 2;
}

ZorcMonolithInfo::ZorcMonolithInfo (const juce::Array<juce::File>& files)
    : serial (makeMonolithSerial())
{
    if (! files.isEmpty())
    {
        // The id comes from the first file alone, with underscores turned to slashes:
        // Keys_Soft.ch1 becomes Keys/Soft. An empty name is skipped because juce::Identifier must
        // not be built from an empty string.
        const auto name = files.getFirst().getFileNameWithoutExtension().replaceCharacter ('_', '/');

        if (name.isNotEmpty())
            id = juce::Identifier (name);
    }

    // Each pass appends one entry to each per-file vector, so a single channel index addresses all
    // of them. A file that can't be opened still gets its entries, with a reader whose input is
    // null; the reading methods test for that.
    for (const auto& f : files)
    {
        monolithFiles.push_back (f);
        fileSizes.push_back (f.getSize());
        fileIdentities.push_back (f.getFullPathName() + "|" + juce::String (fileSizes.back()) + "|"
                                  + juce::String (f.getLastModificationTime().toMilliseconds()));
        auto reader = std::make_unique<zorc::OrvaLosslessAudioFormatReader> (f.createInputStream().release());
        monoFlags.push_back (reader->numChannels == 1);
        streamReaders.push_back (std::move (reader));
        fileReaders.push_back (std::make_unique<platform::PositionedFileReader> (f));
    }
}

ZorcMonolithInfo::~ZorcMonolithInfo()
{
    // The readers made by createZorcSubsectionReader were built on raw pointers to these mapped
    // readers, so they must be gone or unused by now.
    memoryReaders.clear();
    streamReaders.clear();
}

void ZorcMonolithInfo::fillMetadataInfo (const juce::ValueTree& sampleMap)
{
    const int numSamples = sampleMap.getNumChildren();
    // The first sample's child count stands for the whole map, with at least one channel. The
    // split amount can only raise it: a split amount of 0 with three children gives three lists, a
    // split amount of 4 with one child gives four.
    const int numMics = numSamples > 0 ? std::max (1, sampleMap.getChild (0).getNumChildren()) : 1;
    const int numLists = std::max ((int) sampleMap.getProperty (splitAmountId, 0), numMics);

    // one list per channel file: a map asking for more files than were opened is refused before anything is allocated
    if (numLists > (int) monolithFiles.size())
        throw LoadingError (id.toString(), "Can't find monolith");

    sampleLists.assign ((size_t) numLists, {});

    for (auto& list : sampleLists)
        list.reserve ((size_t) numSamples);

    for (const auto& entry : sampleMap)
    {
        // Length and offset are both required, since without them the sample can't be located in
        // its channel file. The throw leaves the lists partly filled, so the object should not be
        // used after a failure.
        if (! entry.hasProperty (monolithLengthId) || ! entry.hasProperty (monolithOffsetId))
            throw LoadingError (entry.getProperty (fileNameId).toString(), "\nhas no monolith metadata (probably an export error)");

        SampleInfo info;
        info.sampleRate = (double) entry.getProperty (sampleRateId);
        info.length = (juce::int64) entry.getProperty (monolithLengthId);
        info.offset = (juce::int64) entry.getProperty (monolithOffsetId);

        if (numLists == 1)
        {
            const int splitIndex = (int) entry.getProperty (monolithSplitIndexId, 0);

            // one channel file holds one list; another index names a file the map doesn't have
            if (splitIndex != 0)
                throw LoadingError (entry.getProperty (fileNameId).toString(), "\nhas an invalid monolith split index");

            info.fileName = entry.getProperty (fileNameId).toString();
            sampleLists[0].push_back (info);
        }
        else
        {
            for (int j = 0; j < numLists; ++j)
            {
                // With several lists, rate, length and offset are the same for all channels of a
                // sample; only the file name differs. An entry with fewer children than lists gets
                // an empty name, which keeps sample indices equal across the lists.
                info.fileName = entry.getChild (j).isValid() ? entry.getChild (j).getProperty (fileNameId).toString() : juce::String();
                sampleLists[(size_t) j].push_back (info);
            }
        }
    }

    for (int j = 0; j < numLists; ++j)
    {
        const auto& file = monolithFiles[(size_t) j];
        const auto& list = sampleLists[(size_t) j];

        // There is one dummy reader for the whole set, overwritten on each pass, so after the loop
        // it describes the last list's file.
        dummyReader.numChannels = monoFlags[(size_t) j] ? 1 : 2;
        dummyReader.sampleRate = list.empty() ? 44100.0 : list.front().sampleRate;

        const auto size = file.getSize();

        // juce::File::getSize also returns 0 for a file that doesn't exist, so a missing file ends
        // up here too.
        if (size == 0)
            throw LoadingError (file.getFullPathName(), "File is corrupt");

        // One byte is taken off, then the rest is divided by the bytes of a 16-bit frame: 4001
        // bytes with two channels give 4000 / 4 = 1000 frames.
        dummyReader.lengthInSamples = (size - 1) / ((juce::int64) dummyReader.numChannels * 2);

        std::unique_ptr<zorc::ZorcMemoryMappedAudioFormatReader> reader (
            dynamic_cast<zorc::ZorcMemoryMappedAudioFormatReader*> (format.createMemoryMappedReader (file)));

        if (reader == nullptr)
            throw LoadingError (file.getFullPathName(), "Error at memory mapping");

        reader->mapSectionOfFile ({ 0, std::max ((juce::int64) 0, reader->lengthInSamples) });
        reader->setTargetIsFloat (false);
        reader->usesFloatingPointData = false;

        // Asked before the move, because reader is null once it has been pushed into the list.
        const bool mappedNothing = reader->getMappedSection().isEmpty();
        memoryReaders.push_back (std::move (reader));

        if (mappedNothing)
            throw LoadingError (file.getFullPathName(), "Error at memory mapping");
    }
}

juce::String ZorcMonolithInfo::getChannelFileIdentity (int channelIndex) const
{
    return channelIndex >= 0 && channelIndex < (int) fileIdentities.size() ? fileIdentities[(size_t) channelIndex] : juce::String();
}

const zorc::ZorcMemoryMappedAudioFormatReader* ZorcMonolithInfo::getMemoryMappedReader (int channelIndex) const noexcept
{
    return (channelIndex >= 0 && channelIndex < (int) memoryReaders.size()) ? memoryReaders[(size_t) channelIndex].get() : nullptr;
}

zorc::ZorcSubSectionReader* ZorcMonolithInfo::createZorcSubsectionReader (int sampleIndex, int channelIndex) const
{
    // The order of the tests matters: once channelIndex is known to be below the list count there
    // is at least one list, so front() may be called.
    if (channelIndex < 0 || channelIndex >= (int) sampleLists.size() || sampleLists.front().empty()
        || sampleIndex < 0 || sampleIndex >= (int) sampleLists.front().size()
        || sampleIndex >= (int) sampleLists[(size_t) channelIndex].size())
        return nullptr;

    const auto& info = sampleLists[(size_t) channelIndex][(size_t) sampleIndex];

    if (channelIndex >= (int) memoryReaders.size())
        return nullptr;

    auto* parent = memoryReaders[(size_t) channelIndex].get();
    const auto offset = std::max ((juce::int64) 0, info.offset);
    // The section is cut at the end of the channel file. Offset 900 and length 200 in a file of
    // 1000 frames give 100 frames, and an offset past the end gives none.
    const auto length = std::min (info.length, std::max ((juce::int64) 0, parent->lengthInSamples - offset));
    return new zorc::ZorcSubSectionReader (parent, offset, length);
}

bool ZorcMonolithInfo::readWithoutMapping (zorc::SampleBuffer& buffer, int destOffset, int sampleIndex, int channelIndex,
                                           juce::int64 start, int count)
{
    if (channelIndex < 0 || channelIndex >= (int) sampleLists.size() || sampleLists.front().empty()
        || sampleIndex < 0 || sampleIndex >= (int) sampleLists.front().size()
        || sampleIndex >= (int) sampleLists[(size_t) channelIndex].size()
        || channelIndex >= (int) streamReaders.size() || channelIndex >= (int) memoryReaders.size())
        return false;

    const auto& info = sampleLists[(size_t) channelIndex][(size_t) sampleIndex];

    // the same section as the mapped subsection reader of this sample sees
    auto* mapped = memoryReaders[(size_t) channelIndex].get();
    const auto offset = std::max ((juce::int64) 0, info.offset);
    const auto length = std::min (info.length, std::max ((juce::int64) 0, mapped->lengthInSamples - offset));

    auto& reader = *streamReaders[(size_t) channelIndex];
    // One lock covers the streams, their decoding states and the scratch block, so reads of
    // different channel files also wait for each other. It is held until the method returns, as
    // the decoder uses the scratch block up to then.
    const juce::ScopedLock sl (streamReaderLock);
    zorc::ZorcSubSectionReader section (&reader, offset, length);

    // with nothing to read from, a raw file's read leaves the frames as they were
    if (reader.input == nullptr && ! buffer.isFloatingPoint())
        buffer.clear (destOffset, count);

    // A raw layout has no blocks to gather, so its frames are read straight from the stream.
    if (reader.isRawLayout() || reader.input == nullptr)
        return section.readIntoSampleBuffer (buffer, destOffset, start, count);

    // The blocks the frames lie in are read with one read and decoded from memory:
    // the decoder reads cycle by cycle, far too often for a file stream.
    const auto& header = reader.getHeader();
    // Positions from here on count from the start of the channel file, not of the sample, because
    // the blocks are laid out over the whole file.
    const auto first = offset + std::max ((juce::int64) 0, start);
    const auto bytes = getBlockBytes (header, first, offset + start + (juce::int64) count - 1, fileSizes[(size_t) channelIndex]);

    size_t numBytes = 0;

    if (! bytes.isEmpty())
    {
        // The scratch block only grows, so a run of preloads soon stops allocating.
        if (readScratch.getSize() < (size_t) bytes.getLength())
            readScratch.setSize ((size_t) bytes.getLength());

        // The count actually read is what the memory stream below gets, so after a short read the
        // decoder runs out of data instead of using bytes left from an earlier read.
        numBytes = fileReaders[(size_t) channelIndex]->read (bytes.getStart(), readScratch.getData(), (size_t) bytes.getLength());
    }

    auto& state = reader.getDecodingState();
    juce::MemoryInputStream blocks (readScratch.getData(), numBytes, false);
    // The memory stream begins at the first block needed, while the header's offsets count from
    // the first block of the file. The negative base cancels that: for frame 10000 it is minus the
    // offset of block 2, which puts block 2 at byte 0.
    state.prepare (&blocks, false, -(juce::int64) header.getBlockOffset ((uint32_t) (first >> 12)));

    const auto result = section.readIntoSampleBuffer (buffer, destOffset, start, count);

    // Points the decoding state back at the file stream. This has to happen before returning,
    // since blocks is a local object and the reader's state would otherwise keep a dangling
    // pointer to it.
    state.prepare (reader.input, true);

    // the decoder writes the file's channels only
    if (result && reader.numChannels == 1 && buffer.getNumChannels() == 2)
    {
        // Start and count are clamped to the buffer, so a request reaching past its end fills only
        // the frames that exist.
        const auto from = juce::jlimit (0, buffer.getNumSamples(), destOffset);

        if (auto* right = static_cast<int16_t*> (buffer.getWritePointer (1, from)))
            std::fill_n (right, std::max (0, std::min (count, buffer.getNumSamples() - from)), (int16_t) 0);
    }

    return result;
}

bool ZorcMonolithInfo::isKnownSample (int sampleIndex, int channelIndex) const noexcept
{
    return channelIndex >= 0 && channelIndex < (int) sampleLists.size() && ! sampleLists.front().empty()
           && sampleIndex >= 0 && sampleIndex < (int) sampleLists.front().size()
           && sampleIndex < (int) sampleLists[(size_t) channelIndex].size();
}

bool ZorcMonolithInfo::readStreamingFrames (zorc::SampleBuffer& buffer, int destOffset, int sampleIndex, int channelIndex,
                                            juce::int64 start, int count, DecodedBlockRemainder& remainder)
{
    if (! isKnownSample (sampleIndex, channelIndex) || channelIndex >= (int) memoryReaders.size()
        || buffer.isFloatingPoint() || buffer.getNumChannels() == 0)
        return false;

    auto& mapped = *memoryReaders[(size_t) channelIndex];

    // Raw files have no blocks and so nothing to keep in a remainder; the caller has to read them
    // another way when it gets false.
    if (mapped.isRawLayout())
        return false;

    constexpr int blockSize = zorc::BlockDecoder::blockSize;
    auto& state = mapped.getDecodingState();
    const auto& info = sampleLists[(size_t) channelIndex][(size_t) sampleIndex];
    const auto sectionStart = std::max ((juce::int64) 0, info.offset);
    const bool singleChannel = buffer.getNumChannels() == 1 || mapped.numChannels == 1;

    destOffset = juce::jlimit (0, buffer.getNumSamples(), destOffset);
    // May turn count to zero or below when nothing fits, in which case the steps below are skipped
    // and the call still returns true.
    count = std::min (count, buffer.getNumSamples() - destOffset);

    if (count > 0 && start < 0)
    {
        // Frames before the sample are silence. A start of -100 with count 300 clears 100 frames
        // and leaves 200 to read from frame 0; a start of -500 clears all 300 and leaves none.
        const int lead = (int) std::min ((juce::int64) count, -start);
        buffer.clear (destOffset, lead);
        destOffset += lead;
        count -= lead;
        start = 0;
    }

    if (count > 0)
    {
        // the ranges a decode into the buffer at this offset would have replaced
        if (destOffset > 0)
            buffer.getShiftRanges().removeRange (destOffset, buffer.getNumSamples());
        else
            buffer.getShiftRanges().removeRange (0, count);
    }

    // Converted to a channel-file frame, as block seams and the remainder's start are both counted
    // that way.
    auto frame = sectionStart + start;

    while (count > 0)
    {
        // Checks the monolith's serial and the channel as well as the frame, because one remainder
        // can be passed for different sounds in turn.
        if (remainder.holds (serial, channelIndex, frame))
        {
            const int index = (int) (frame - remainder.start);
            const int k = std::min (count, remainder.numFrames - index);
            buffer.copyFrom (remainder.frames, destOffset, index, k);
            frame += k;
            destOffset += k;
            count -= k;
            continue;
        }

        // the whole blocks up to the last seam straight into the buffer ...
        const auto end = frame + count;
        // Integer division rounds down to a block seam. For frame 1000 and count 6000, end is 7000
        // and seam is 4096: 3096 frames are decoded directly, and the other 2904 come through the
        // remainder. A later read from 7000 finds the last 1192 frames of that block already
        // decoded.
        const auto seam = end / blockSize * blockSize;

        if (seam > frame)
        {
            const int k = (int) (seam - frame);

            if (destOffset > 0)
            {
                // The decode call takes no destination offset, so a view starting at destOffset
                // stands in for the buffer. The shift ranges it collects belong to the view and
                // have to be merged back at that offset.
                zorc::SampleBuffer view (buffer, destOffset);
                remainder.numDecoded += state.decode (view, frame, k);
                buffer.mergeShiftRangesFrom (view, destOffset);
            }
            else
            {
                remainder.numDecoded += state.decode (buffer, frame, k);
            }

            frame += k;
            destOffset += k;
            count -= k;

            // A read ending exactly on a seam stops here. Going on would decode the following
            // block for no requested frame.
            if (count == 0)
                break;
        }

        // ... and the block the read ends inside into the remainder, which the loop then copies from
        auto& held = remainder.frames;
        // Frames from here to the end of the block: 3096 for frame 1000, and a full 4096 for a
        // frame on a seam. It is at least 1 and the remainder will start at this frame, so the
        // next pass takes the copying branch and the loop moves on.
        const int n = (int) ((frame / blockSize + 1) * blockSize - frame);
        // The remainder's buffer is reused for other blocks and channel files, so both the channel
        // flag and the old shift ranges must be replaced before decoding.
        held.isSingleChannel = mapped.numChannels == 1;
        held.getShiftRanges().clear();
        remainder.numDecoded += state.decode (held, frame, n);
        remainder.monolithSerial = serial;
        remainder.channelIndex = channelIndex;
        remainder.start = frame;
        remainder.numFrames = n;
    }

    // The flag is only raised here, not lowered; a caller reusing the buffer for a two-channel
    // file has to see to that itself.
    if (singleChannel)
        buffer.isSingleChannel = true;

    return true;
}

void ZorcMonolithInfo::prefetchSampleStarts (int numFrames) const
{
    // Bounded by both vectors, since there may be more open files than lists, and no lists at all
    // before the metadata is filled in.
    for (size_t j = 0; j < sampleLists.size() && j < streamReaders.size(); ++j)
    {
        const auto& reader = *streamReaders[j];

        if (reader.isRawLayout() || reader.input == nullptr)
            continue;

        const auto fileSize = fileSizes[j];

        for (const auto& info : sampleLists[j])
        {
            const auto offset = std::max ((juce::int64) 0, info.offset);
            const auto frames = numFrames < 0 ? info.length : std::min (info.length, (juce::int64) numFrames);
            // The last frame is inclusive. A sample of zero frames gives a last frame before the
            // first, which yields an empty range and no prefetch.
            const auto bytes = getBlockBytes (reader.getHeader(), offset, offset + frames - 1, fileSize);

            if (! bytes.isEmpty())
                fileReaders[j]->prefetch (bytes.getStart(), bytes.getLength());
        }
    }
}

juce::Range<juce::int64> ZorcMonolithInfo::getStreamingBytes (int sampleIndex, int channelIndex, juce::int64 start, int count) const
{
    if (count <= 0 || ! isKnownSample (sampleIndex, channelIndex) || channelIndex >= (int) streamReaders.size()
        || channelIndex >= (int) fileReaders.size() || channelIndex >= (int) fileSizes.size())
        return {};

    const auto& reader = *streamReaders[(size_t) channelIndex];

    if (reader.isRawLayout() || reader.input == nullptr)
        return {};

    const auto& info = sampleLists[(size_t) channelIndex][(size_t) sampleIndex];
    const auto offset = std::max ((juce::int64) 0, info.offset);
    const auto first = std::max ((juce::int64) 0, start);
    // Cut at the sample's end: start 9000 and count 4096 in a sample of 10000 frames give 9000 to
    // 9999. A start past the end puts last before first, and the result is empty.
    const auto last = std::min (info.length, first + count) - 1;
    return getBlockBytes (reader.getHeader(), offset + first, offset + last, fileSizes[(size_t) channelIndex]);
}

void ZorcMonolithInfo::prefetchFrames (int sampleIndex, int channelIndex, juce::int64 start, int count) const
{
    const auto bytes = getStreamingBytes (sampleIndex, channelIndex, start, count);

    // A range with bytes in it also proves that channelIndex is valid for fileReaders, as
    // getStreamingBytes has checked it; the same holds in areFramesInMemory.
    if (! bytes.isEmpty())
        fileReaders[(size_t) channelIndex]->prefetch (bytes.getStart(), bytes.getLength());
}

bool ZorcMonolithInfo::areFramesInMemory (int sampleIndex, int channelIndex, juce::int64 start, int count) const
{
    const auto bytes = getStreamingBytes (sampleIndex, channelIndex, start, count);

    // the mapping the streaming reads decode from shares the system's cache with this file
    return bytes.isEmpty() || fileReaders[(size_t) channelIndex]->isInMemory (bytes.getStart(), bytes.getLength());
}

juce::AudioSubsectionReader* ZorcMonolithInfo::createSubsectionReader (int sampleIndex, int channelIndex) const
{
    if (channelIndex < 0 || channelIndex >= (int) sampleLists.size() || sampleLists.front().empty()
        || sampleIndex < 0 || sampleIndex >= (int) sampleLists.front().size()
        || sampleIndex >= (int) sampleLists[(size_t) channelIndex].size()
        || channelIndex >= (int) monolithFiles.size())
        return nullptr;

    const auto& info = sampleLists[(size_t) channelIndex][(size_t) sampleIndex];

    // Each reader gets a stream of its own, so it shares no file position or decoding state with
    // the others and needs no lock.
    auto* reader = new zorc::OrvaLosslessAudioFormatReader (monolithFiles[(size_t) channelIndex].createInputStream().release());
    reader->setTargetIsFloat (true);
    reader->sampleRate = info.sampleRate;

    const auto offset = std::max ((juce::int64) 0, info.offset);
    const auto length = std::max ((juce::int64) 0, std::min (info.length, reader->lengthInSamples - offset));
    // The last argument makes the subsection reader own the source reader, so deleting the
    // returned object also frees the reader and its stream.
    return new juce::AudioSubsectionReader (reader, offset, length, true);
}

} // namespace orva
