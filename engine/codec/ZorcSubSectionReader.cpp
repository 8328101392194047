/*
 * Shifts reads by a start position and hands them to a parent reader, whose format details it
 * copies at construction. readSamples() and readMaxLevels() use the parent's own methods, while
 * readIntoSampleBuffer() works directly on the parent's mapped bytes, stream or decoding state.
 * That state is shared, not copied, so reads through one parent must not overlap in time.
 */
#include "engine/codec/ZorcSubSectionReader.h"

#include <algorithm>

namespace zorc {

// The base class would delete an input stream given to it, so it gets none; the parent keeps its
// own.
ZorcSubSectionReader::ZorcSubSectionReader (juce::AudioFormatReader* parent, juce::int64 startSample, juce::int64 len)
    : juce::AudioFormatReader (nullptr, "ZORC"),
      start (std::max ((juce::int64) 0, startSample))
{
    if (parent == nullptr)
        return;

    // With a parent of 1000 samples and a start of 900, a len of 300 becomes 100; a start beyond
    // the end gives 0. The next line catches a negative len.
    length = std::min (len, std::max ((juce::int64) 0, parent->lengthInSamples - start));
    length = std::max ((juce::int64) 0, length);

    sampleRate = parent->sampleRate;
    bitsPerSample = parent->bitsPerSample;
    numChannels = parent->numChannels;
    usesFloatingPointData = parent->usesFloatingPointData;
    lengthInSamples = length;

    // A parent of any other type leaves both pointers and the state null, and reads then fail as
    // they do without a parent.
    if ((mappedParent = dynamic_cast<ZorcMemoryMappedAudioFormatReader*> (parent)) != nullptr)
    {
        state = &mappedParent->getDecodingState();
        isRaw = mappedParent->isRawLayout();
    }
    else if ((streamParent = dynamic_cast<OrvaLosslessAudioFormatReader*> (parent)) != nullptr)
    {
        state = &streamParent->getDecodingState();
        isRaw = streamParent->isRawLayout();
    }
}

ZorcSubSectionReader::~ZorcSubSectionReader() = default;

bool ZorcSubSectionReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                        juce::int64 startSampleInFile, int numSamples)
{
    juce::AudioFormatReader* parent = mappedParent != nullptr ? (juce::AudioFormatReader*) mappedParent : streamParent;

    if (parent == nullptr || numSamples <= 0)
        return parent != nullptr;

    if (startSampleInFile + numSamples > length)
    {
        // cleared at the size of the samples the parent delivers
        clearDestination (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples, state->targetIsFloat);
        // A read of 100 from position 950 of 1000 keeps 50; one that starts past the end keeps
        // none and succeeds with silence.
        numSamples = (int) std::max ((juce::int64) 0, length - startSampleInFile);
    }

    if (numSamples <= 0)
        return true;

    return parent->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile + start, numSamples);
}

void ZorcSubSectionReader::readMaxLevels (juce::int64 startSample, juce::int64 numSamples,
                                          juce::Range<float>* results, int numChannelsToRead)
{
    juce::AudioFormatReader* parent = mappedParent != nullptr ? (juce::AudioFormatReader*) mappedParent : streamParent;

    if (parent == nullptr)
        return;

    startSample = std::max ((juce::int64) 0, startSample);
    numSamples = std::max ((juce::int64) 0, std::min (numSamples, length - startSample));

    parent->readMaxLevels (startSample + start, numSamples, results, numChannelsToRead);
}

bool ZorcSubSectionReader::readIntoSampleBuffer (SampleBuffer& buffer, int startOffsetInBuffer, juce::int64 startSample, int numSamples)
{
    if (state == nullptr || buffer.isFloatingPoint() || buffer.getNumChannels() == 0)
        return false;

    startOffsetInBuffer = juce::jlimit (0, buffer.getNumSamples(), startOffsetInBuffer);
    numSamples = std::min (numSamples, buffer.getNumSamples() - startOffsetInBuffer);

    const int fileChannels = (int) numChannels;
    const bool singleChannel = buffer.getNumChannels() == 1 || fileChannels == 1;

    if (numSamples > 0)
    {
        // Reading 100 samples from -30 clears 30, moves the destination on by 30 and reads the
        // other 70 from position 0.
        if (startSample < 0)
        {
            const int lead = (int) std::min ((juce::int64) numSamples, -startSample);
            buffer.clear (startOffsetInBuffer, lead);
            startOffsetInBuffer += lead;
            numSamples -= lead;
            startSample = 0;
        }

        const auto fileStart = startSample + start;

        if (numSamples > 0 && isRaw)
        {
            void* dest[2] = { buffer.getWritePointer (0, startOffsetInBuffer),
                              buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, startOffsetInBuffer) : nullptr };
            const int numDest = buffer.getNumChannels() > 1 ? 2 : 1;

            if (mappedParent != nullptr)
            {
                // only what lies inside the mapping; the rest is silence
                const auto mapped = mappedParent->getMappedSection();
                // If the mapping ends at frame 1000, 100 frames from 950 give 50, and a start of
                // 1100 gives 0.
                const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, mapped.getEnd() - fileStart);
                const auto* source = available > 0 ? mappedParent->getRawFramePointer (fileStart, available) : nullptr;
                const int numRead = source != nullptr ? available : 0;

                if (numRead > 0)
                    convertRawFrames (source, fileChannels, numRead, dest, fileChannels == 1 ? 1 : numDest, 0, false);

                buffer.clear (startOffsetInBuffer + numRead, numSamples - numRead);
            }
            else if (streamParent != nullptr && streamParent->input != nullptr)
            {
                readRawFrames (*streamParent->input, fileChannels, fileStart, numSamples, dest,
                               fileChannels == 1 ? 1 : numDest, 0, false);
            }

            // A mono file was converted into the first channel only, so the second gets a copy,
            // silence included.
            if (fileChannels == 1 && dest[1] != nullptr)
                std::copy_n (static_cast<int16_t*> (dest[0]), numSamples, static_cast<int16_t*> (dest[1]));
        }
        else if (numSamples > 0)
        {
            // decode() takes no destination offset, so it gets a view that begins there, and the
            // shift ranges are merged back with the same offset.
            if (startOffsetInBuffer > 0)
            {
                SampleBuffer view (buffer, startOffsetInBuffer);
                state->decode (view, fileStart, numSamples);
                buffer.mergeShiftRangesFrom (view, startOffsetInBuffer);
            }
            else
            {
                state->decode (buffer, fileStart, numSamples);
            }
        }
    }

    // This method sets the flag but does not clear it, and sets it even when no sample was read.
    if (singleChannel)
        buffer.isSingleChannel = true;

    return true;
}

} // namespace zorc
