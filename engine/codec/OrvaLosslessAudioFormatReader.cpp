/*
 * Turns a codec stream into float or 16-bit samples. The constructor parses the header, which
 * fixes format and length; readSamples then silences what lies past the end and sends the rest
 * down one of two paths, readRawFrames with convertRawFrames for the raw layout, or
 * decodeIntoChannels with DecodingState::decode for compressed blocks. Destination arrays arrive
 * as int pointers whatever they hold, and state.targetIsFloat decides how they are treated, so it
 * has to match the caller's arrays before each read.
 */
#include "engine/codec/OrvaLosslessAudioFormatReader.h"

#include <algorithm>
#include <cstring>

namespace zorc {

// The header must have been read before this call, because the decoder is set up from its version
// and size.
void DecodingState::prepare (juce::InputStream* streamToUse, bool addHeaderSizeToOffsets, int64_t extraOffset) noexcept
{
    stream = streamToUse;
    addHeaderSize = addHeaderSizeToOffsets;
    decoder.setup (header.version);
    decoder.setBlockLayout (&header, (addHeaderSize ? (int64_t) header.headerSize : 0) + extraOffset);
}

int DecodingState::decode (SampleBuffer& buffer, int64_t startSample, int numSamples)
{
    if (stream == nullptr || ! header.headerValid)
    {
        // For a 16-bit buffer this also removes the shift ranges of the cleared span, not just the
        // samples.
        buffer.clear (0, numSamples);
        return 0;
    }

    decoder.seek (*stream, startSample);
    return decoder.decode (buffer, header.getNumChannels() == 2, *stream, startSample, numSamples);
}

void clearDestination (int* const* destChannels, int numDestChannels, int offset, int numSamples, bool isFloat) noexcept
{
    if (destChannels == nullptr || numSamples <= 0)
        return;

    for (int c = 0; c < numDestChannels; ++c)
    {
        if (destChannels[c] == nullptr)
            continue;

        // Float arrays are filled through their int pointers: integer 0 has the same bits as 0.0f.
        // The 16-bit case must cast before adding the offset, so that it counts 2-byte samples and
        // not 4-byte ones.
        if (isFloat)
            std::fill (destChannels[c] + offset, destChannels[c] + offset + numSamples, 0);
        else
            std::fill (reinterpret_cast<int16_t*> (destChannels[c]) + offset,
                       reinterpret_cast<int16_t*> (destChannels[c]) + offset + numSamples, (int16_t) 0);
    }
}

void convertRawFrames (const uint8_t* source, int numFileChannels, int numFrames,
                       void* const* destination, int numDestChannels, int destOffset, bool toFloat) noexcept
{
    for (int c = 0; c < numDestChannels; ++c)
    {
        void* d = destination[c];

        if (d == nullptr)
            continue;

        // Destination channels the file doesn't have get silence, not a copy of another channel.
        if (c >= numFileChannels)
        {
            if (toFloat)
                std::fill (static_cast<float*> (d) + destOffset, static_cast<float*> (d) + destOffset + numFrames, 0.0f);
            else
                std::fill (static_cast<int16_t*> (d) + destOffset, static_cast<int16_t*> (d) + destOffset + numFrames, (int16_t) 0);

            continue;
        }

        // Channel c starts 2 * c bytes into the frame and recurs every stride bytes: in a stereo
        // file the right channel is read from bytes 2-3, 6-7, 10-11.
        const uint8_t* s = source + 2 * c;
        const int stride = 2 * numFileChannels;

        if (toFloat)
        {
            auto* f = static_cast<float*> (d) + destOffset;

            // The low byte comes first. The cast to int16_t restores the sign: bytes FF FF combine
            // to 65535 and become -1.
            for (int i = 0; i < numFrames; ++i, s += stride)
                f[i] = (float) (int16_t) (s[0] | (s[1] << 8)) * int16ToFloatGain;
        }
        else
        {
            auto* v = static_cast<int16_t*> (d) + destOffset;

            for (int i = 0; i < numFrames; ++i, s += stride)
                v[i] = (int16_t) (s[0] | (s[1] << 8));
        }
    }
}

void readRawFrames (juce::InputStream& input, int numFileChannels, int64_t startFrame, int numFrames,
                    void* const* destination, int numDestChannels, int destOffset, bool toFloat)
{
    if (numFileChannels < 1 || numFrames <= 0)
        return;

    uint8_t chunk[5760];
    const int bytesPerFrame = 2 * numFileChannels;
    // Whole frames only, so no frame is split between chunks: 2880 for mono, 1440 for stereo.
    const int framesPerChunk = (int) sizeof (chunk) / bytesPerFrame;

    // One byte precedes the samples in the raw layout, so stereo frame 100 starts at byte 401.
    input.setPosition (1 + bytesPerFrame * startFrame);

    for (int done = 0; done < numFrames;)
    {
        const int num = std::min (framesPerChunk, numFrames - done);
        const int wanted = num * bytesPerFrame;
        // A failed read counts as 0 bytes. The missing part of the chunk is zeroed and done still
        // advances by num, so a short stream ends in silence and the loop terminates.
        const int got = std::max (0, input.read (chunk, wanted));

        if (got < wanted)
            std::memset (chunk + got, 0, (size_t) (wanted - got));

        convertRawFrames (chunk, numFileChannels, num, destination, numDestChannels, destOffset + done, toFloat);
        done += num;
    }
}

void decodeIntoChannels (DecodingState& state, int numFileChannels, int* const* destChannels, int numDestChannels,
                         int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples)
{
    if (numSamples <= 0 || destChannels == nullptr || numDestChannels <= 0)
        return;

    const bool stereo = numFileChannels == 2;
    int* l = destChannels[0];
    // Stays null for a mono file even if the caller passed a second channel; that channel is dealt
    // with at the end.
    int* r = (numDestChannels > 1 && stereo) ? destChannels[1] : nullptr;

    if (l == nullptr)
    {
        if (r == nullptr)
            return;

        // Right channel only: the left one is decoded into scratch space, a
        // block's length at a time, and dropped.
        constexpr int piece = 4096;
        // Sized for floats, so it also has room for the same number of 16-bit samples.
        float scratch[piece];

        for (int done = 0; done < numSamples; done += piece)
        {
            const int n = std::min (piece, numSamples - done);

            if (state.targetIsFloat)
            {
                // The destination offset goes into the right pointer only, since scratch is
                // refilled from its beginning for every piece.
                float* chans[2] = { scratch, reinterpret_cast<float*> (r) + startOffsetInDestBuffer + done };
                juce::AudioBuffer<float> view (chans, 2, n);
                SampleBuffer buffer (view);
                state.decode (buffer, startSampleInFile + done, n);
            }
            else
            {
                SampleBuffer buffer (reinterpret_cast<int16_t*> (scratch),
                                     reinterpret_cast<int16_t*> (r) + startOffsetInDestBuffer + done, 2, n);
                state.decode (buffer, startSampleInFile + done, n);
            }
        }

        return;
    }

    const int numBufferChannels = r != nullptr ? 2 : 1;

    if (state.targetIsFloat)
    {
        // The second entry repeats the left pointer when there is no right channel, so the array
        // holds no null; the view uses just the first numBufferChannels entries.
        float* chans[2] = { reinterpret_cast<float*> (l), reinterpret_cast<float*> (r != nullptr ? r : l) };
        juce::AudioBuffer<float> view (chans, numBufferChannels, startOffsetInDestBuffer, numSamples);
        SampleBuffer buffer (view);
        state.decode (buffer, startSampleInFile, numSamples);
    }
    else
    {
        auto* left = reinterpret_cast<int16_t*> (l) + startOffsetInDestBuffer;
        auto* right = r != nullptr ? reinterpret_cast<int16_t*> (r) + startOffsetInDestBuffer : nullptr;
        SampleBuffer buffer (left, right, numBufferChannels, numSamples);
        state.decode (buffer, startSampleInFile, numSamples);
    }

    // A mono file leaves the second channel unwritten, so it and the channels above it are cleared
    // here.
    if (numDestChannels > 1 && ! stereo && destChannels[1] != nullptr)
        clearDestination (destChannels + 1, numDestChannels - 1, startOffsetInDestBuffer, numSamples, state.targetIsFloat);
}

//==============================================================================
OrvaLosslessAudioFormatReader::OrvaLosslessAudioFormatReader (juce::InputStream* input)
    : juce::AudioFormatReader (input, "ZORC")
{
    usesFloatingPointData = true;
    state.targetIsFloat = true;

    if (input == nullptr)
        return;

    state.header.read (*input);
    isRaw = state.header.isRaw;
    // Runs even if the header turned out bad: decode checks headerValid itself and clears the
    // buffer in that case.
    state.prepare (input, true);

    // Leaving here keeps numChannels and lengthInSamples at 0, which readSamples recognises and
    // answers with silence.
    if (! state.header.headerValid)
        return;

    numChannels = (unsigned int) state.header.getNumChannels();
    sampleRate = state.header.getSampleRate();
    bitsPerSample = (unsigned int) state.header.getBitsPerSample();

    // The raw length leaves out the leading byte and divides by 2 bytes per sample: 4001 bytes of
    // stereo give 4000 / 2 / 2 = 1000 frames. An empty stream would come out negative, hence the
    // lower limit of 0. The compressed length is a whole number of blocks.
    if (isRaw)
        lengthInSamples = std::max ((juce::int64) 0, (input->getTotalLength() - 1) / (juce::int64) numChannels / 2);
    else
        lengthInSamples = (juce::int64) state.header.blockCount * BlockDecoder::blockSize;
}

OrvaLosslessAudioFormatReader::~OrvaLosslessAudioFormatReader() = default;

bool OrvaLosslessAudioFormatReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                                 juce::int64 startSampleInFile, int numSamples)
{
    if (numSamples <= 0 || destChannels == nullptr)
        return true;

    // A file whose header couldn't be read gives silence.
    if (input == nullptr || numChannels == 0)
    {
        clearDestination (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples, state.targetIsFloat);
        return true;
    }

    // The whole destination is cleared before numSamples is cut, so the part past the end stays
    // silent. With a length of 10000, a read of 4096 from 9000 decodes 1000 samples and leaves
    // 3096 zeros; a start beyond the end decodes nothing.
    if (startSampleInFile + numSamples > lengthInSamples)
    {
        clearDestination (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples, state.targetIsFloat);
        numSamples = (int) std::max ((juce::int64) 0, lengthInSamples - startSampleInFile);
    }

    if (numSamples <= 0)
        return true;

    if (isRaw)
    {
        readRawFrames (*input, (int) numChannels, startSampleInFile, numSamples,
                       reinterpret_cast<void* const*> (destChannels), numDestChannels, startOffsetInDestBuffer, state.targetIsFloat);
        return true;
    }

    decodeIntoChannels (state, (int) numChannels, destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    return true;
}

} // namespace zorc
