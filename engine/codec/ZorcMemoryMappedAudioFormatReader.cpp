/*
 * Reads samples of a codec file straight from memory-mapped bytes, in one of two ways fixed at
 * construction. Raw files go through the base class mapping and a 16-bit frame conversion;
 * compressed files get a mapping of their own, wrapped in a memory stream that the decoding state
 * reads. mapSectionOfFile() must succeed before readSamples() can deliver file data, and mapping
 * again invalidates earlier frame pointers.
 */
#include "engine/codec/ZorcMemoryMappedAudioFormatReader.h"

namespace zorc {

namespace {

juce::int64 dataStartOf (const OrvaLosslessAudioFormatReader& r)
{
    return r.isRawLayout() ? 1 : (juce::int64) r.getHeader().headerSize;
}

} // namespace

// A frame takes two bytes per channel, so in a raw stereo file frame 10 starts at byte 1 + 10 * 4
// = 41. The two max() calls keep the data length from going negative and the frame size, by which
// the base class divides, from being zero.
ZorcMemoryMappedAudioFormatReader::ZorcMemoryMappedAudioFormatReader (const juce::File& f, const OrvaLosslessAudioFormatReader& details)
    : juce::MemoryMappedAudioFormatReader (f, details, dataStartOf (details),
                                           std::max ((juce::int64) 0, f.getSize() - dataStartOf (details)),
                                           2 * std::max (1, (int) details.numChannels)),
      isRaw (details.isRawLayout())
{
    usesFloatingPointData = true;

    state.header = CodecFileHeader (f);
    state.prepare (nullptr, true);
}

ZorcMemoryMappedAudioFormatReader::~ZorcMemoryMappedAudioFormatReader() = default;

bool ZorcMemoryMappedAudioFormatReader::mapSectionOfFile (juce::Range<juce::int64> samplesToMap)
{
    if (isRaw)
        return juce::MemoryMappedAudioFormatReader::mapSectionOfFile (samplesToMap);

    // The stream points into the mapping without owning it, so it and the state's pointer to it go
    // first. From here a failure leaves the reader unmapped, and compressed reads return false.
    mappedStream.reset();
    state.stream = nullptr;
    map.reset();
    mappedSection = {};

    if (! state.header.headerValid || numChannels == 0)
        return false;

    const auto firstBlock = (juce::int64) state.header.headerSize + state.header.getBlockOffset (0);
    const auto fileSize = file.getSize();

    if (firstBlock >= fileSize)
        return false;

    map = std::make_unique<juce::MemoryMappedFile> (file, juce::Range<juce::int64> (firstBlock, fileSize),
                                                    juce::MemoryMappedFile::readOnly);

    // the mapping starts on a page boundary at or before the first block
    const auto mapped = map->getRange();

    if (map->getData() == nullptr || mapped.getStart() > firstBlock || mapped.getEnd() <= firstBlock)
    {
        map.reset();
        return false;
    }

    // With 4096-byte pages and the first block at byte 5000, the mapping starts at 4096 and the
    // data pointer moves on by 904.
    const auto* data = static_cast<const char*> (map->getData()) + (firstBlock - mapped.getStart());
    mappedStream = std::make_unique<juce::MemoryInputStream> (data, (size_t) (mapped.getEnd() - firstBlock), false);
    mappedSection = { 0, lengthInSamples };

    // Byte 0 of the stream is the first block, while block offsets count from the end of the
    // header, hence the negated offset of block 0.
    state.prepare (mappedStream.get(), false, -(juce::int64) state.header.getBlockOffset (0));
    return true;
}

const uint8_t* ZorcMemoryMappedAudioFormatReader::getRawFramePointer (juce::int64 frame, int numFrames) const noexcept
{
    if (! isRaw || map == nullptr || frame < 0 || numFrames < 0
        || ! mappedSection.contains (juce::Range<juce::int64> (frame, frame + numFrames)))
        return nullptr;

    return static_cast<const uint8_t*> (sampleToPointer (frame));
}

bool ZorcMemoryMappedAudioFormatReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                                     juce::int64 startSampleInFile, int numSamples)
{
    if (destChannels == nullptr || numSamples <= 0)
        return true;

    if (isRaw)
    {
        if (startSampleInFile + numSamples > lengthInSamples)
        {
            // The whole request is cleared and then cut: with 1000 samples in the file, a read of
            // 300 from 900 leaves 100 to convert and 200 silent.
            clearDestination (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples, state.targetIsFloat);
            numSamples = (int) std::max ((juce::int64) 0, lengthInSamples - startSampleInFile);
        }

        if (numSamples <= 0)
            return true;

        auto* source = getRawFramePointer (startSampleInFile, numSamples);

        if (source == nullptr)
            return false;

        convertRawFrames (source, (int) numChannels, numSamples, reinterpret_cast<void* const*> (destChannels),
                          numDestChannels, startOffsetInDestBuffer, state.targetIsFloat);
        return true;
    }

    if (mappedStream == nullptr)
        return false;

    if (startSampleInFile + numSamples > lengthInSamples)
    {
        clearDestination (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples, state.targetIsFloat);
        numSamples = (int) std::max ((juce::int64) 0, lengthInSamples - startSampleInFile);
    }

    decodeIntoChannels (state, (int) numChannels, destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    return true;
}

void ZorcMemoryMappedAudioFormatReader::getSample (juce::int64, float* result) const noexcept
{
    for (unsigned int c = 0; c < numChannels; ++c)
        result[c] = 0.0f;
}

} // namespace zorc
