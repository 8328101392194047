#include "engine/sampler/StreamingSamplerVoice.h"
#include "engine/sampler/StreamingSamplerSound.h"

#include <cmath>
#include <type_traits>

namespace orva {

namespace {

struct FloatSource
{
    static float get (const float* d, int i) noexcept { return d[i]; }

    // a stored -0.0 or an infinity would not survive the interpolation formula
    static constexpr bool finiteWithoutNegativeZero = false;
};

struct Int16Source
{
    static float get (const int16_t* d, int i) noexcept { return (float) d[i] * zorc::int16ToFloatGain; }

    // a converted 16-bit value is finite and its zero is +0.0
    static constexpr bool finiteWithoutNegativeZero = true;
};

/** How interpolated frames reach the output: written into a cleared voice
    buffer, or added straight to a mix. Adding to a mix that was never -0.0
    gives the same values as writing into silence and adding that. */
struct WriteFrames
{
    static void put (float* out, int i, float v) noexcept { out[i] = v; }
};

struct AddFrames
{
    static void put (float* out, int i, float v) noexcept { out[i] += v; }
};

/** interpolate() for a sound read at its own rate from a whole frame: every
    position falls on a frame (r = i, weight 0), so the positions need no
    running sum and the compiler vectorises the pass. The formula is the
    general loop's, so the values are the same to the bit. For a finite x
    that is never -0.0, (1 - 0) * x + 0 * y is x itself (x + ±0 is x, and
    +0 + -0 is +0), so such a source is copied frame by frame. */
template <typename Source, typename Store, typename T>
int interpolateWholeFrames (const T* __restrict left, const T* __restrict right, float* __restrict outL,
                            float* __restrict outR, int numSamples, int available) noexcept
{
    const int n = juce::jmax (0, juce::jmin (numSamples, available - 1));
    constexpr float a = 0.0f;

    if constexpr (Source::finiteWithoutNegativeZero)
    {
        for (int i = 0; i < n; ++i)
            Store::put (outL, i, Source::get (left, i));

        if (outR != nullptr)
            for (int i = 0; i < n; ++i)
                Store::put (outR, i, Source::get (right, i));
    }
    else
    {
        for (int i = 0; i < n; ++i)
            Store::put (outL, i, (1.0f - a) * Source::get (left, i) + a * Source::get (left, i + 1));

        if (outR != nullptr)
            for (int i = 0; i < n; ++i)
                Store::put (outR, i, (1.0f - a) * Source::get (right, i) + a * Source::get (right, i + 1));
    }

    return n;
}

/** Linear interpolation from r = frac; stops before reading at or beyond available.
    Returns the number of frames put. */
template <typename Source, typename Store, typename T>
int interpolate (const T* left, const T* right, float* outL, float* outR, int numSamples, float frac,
                  float ratio, const float* pitch, int available) noexcept
{
    if (pitch == nullptr && ratio == 1.0f && frac == 0.0f)
        return interpolateWholeFrames<Source, Store> (left, right, outL, outR, numSamples, available);

    float r = frac;

    for (int i = 0; i < numSamples; ++i)
    {
        const int k = (int) r;

        if (k + 1 >= available)
            return i;

        const float a = r - (float) k;
        Store::put (outL, i, (1.0f - a) * Source::get (left, k) + a * Source::get (left, k + 1));

        if (outR != nullptr)
            Store::put (outR, i, (1.0f - a) * Source::get (right, k) + a * Source::get (right, k + 1));

        r += pitch != nullptr ? pitch[i] : ratio;
    }

    return numSamples;
}

/** position - floor (position); a voice's position is never negative, and
    below 2^52 the truncation is the floor, without the library call. */
inline double fractionOf (double position) noexcept
{
    if (position >= 0.0 && position < 4503599627370496.0)
        return position - (double) (juce::int64) position;

    return position - std::floor (position);
}

} // namespace

StreamingSamplerVoice::StreamingSamplerVoice (SampleThreadPool* pool) : loader (pool)
{
}

StreamingSamplerVoice::~StreamingSamplerVoice() = default;

void StreamingSamplerVoice::setPlaybackRatio (int noteNumber, int rootNote, const StreamingSamplerSound* s) noexcept
{
    ratio = noteNumber == rootNote ? 1.0 : std::pow (2.0, (noteNumber - rootNote) / 12.0);

    if (s != nullptr && ! s->isWholeSampleInMemory())
        ratio = juce::jmin (ratio, 8.0);
}

void StreamingSamplerVoice::prepare (double sampleRate, int blockSize)
{
    if (sampleRate != -1.0)
    {
        loader.setMinimumChunkSize (8 * blockSize);
        setCurrentPlaybackSampleRate (sampleRate);
        ensureConversionSize (8 * blockSize + 2);
    }
}

void StreamingSamplerVoice::setChunkSize (int frames)
{
    loader.setChunkSize (frames);
}

void StreamingSamplerVoice::ConversionBuffer::ensureSize (int numFrames)
{
    if (numFrames > frames)
    {
        data.allocate ((size_t) numFrames * 2, true);
        frames = numFrames;
    }
}

void StreamingSamplerVoice::ensureConversionSize (int frames)
{
    conversion->ensureSize (frames);
}

void StreamingSamplerVoice::ensureScratchSize (zorc::SampleBuffer& buffer, int blockSize, double factor)
{
    ensureScratchSize (buffer, juce::roundToInt (blockSize * factor));
}

void StreamingSamplerVoice::ensureScratchSize (zorc::SampleBuffer& buffer, int numFrames)
{
    if (buffer.getNumSamples() < numFrames)
    {
        buffer.setSize (juce::jmax (1, buffer.getNumChannels()), numFrames);
        buffer.clear();
    }
}

void StreamingSamplerVoice::startNote (int, float, juce::SynthesiserSound* sound, int)
{
    auto* s = dynamic_cast<StreamingSamplerSound*> (sound);

    if (s == nullptr || s->getSampleLength() < 1)
    {
        resetVoice();
        return;
    }

    loader.startStreaming (s, startOffset);
    position = (double) startOffset;
    ratio = (s->getSampleRate() / getSampleRate()) * ratio;

    if (! s->isWholeSampleInMemory())
        ratio = juce::jmin (ratio, 8.0);

    playing = true;
}

void StreamingSamplerVoice::stopNote (float, bool)
{
    clearCurrentNote();
    loader.releaseSound();
}

void StreamingSamplerVoice::resetVoice() noexcept
{
    position = 0.0;
    ratio = 0.0;
    playing = false;
    loader.releaseSound();
    clearCurrentNote();
}

void StreamingSamplerVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    auto* s = loader.getLoadedSound();

    const int numChannels = juce::jmin (2, output.getNumChannels());

    if (s == nullptr || scratchBuffer == nullptr)
    {
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::clear (output.getWritePointer (c, startSample), numSamples);

        resetVoice();
        return;
    }

    const double frac = fractionOf (position);

    // The next chunk is not there in time: play what the play buffer still holds,
    // fading to silence on its last frame, and stop. Nothing of the buffer the
    // loading thread is writing is read.
    if (loader.isNextChunkLate (frac + blockAdvance))
    {
        const int readable = readBlock<WriteFrames> (loader.getPlayBufferData(), output, startSample, numSamples, frac);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* out = output.getWritePointer (c, startSample);

            for (int i = 0; i < readable; ++i)
                out[i] *= (float) (readable - 1 - i) / (float) readable;

            juce::FloatVectorOperations::clear (out + readable, numSamples - readable);
        }

        output.setNotClear();
        loader.countLateBuffer();
        resetVoice();
        return;
    }

    const auto data = loader.getDataForBlock (*scratchBuffer, frac + blockAdvance);
    const int written = readBlock<WriteFrames> (data, output, startSample, numSamples, frac);

    // the frames that could not be read are silent
    if (written < numSamples)
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::clear (output.getWritePointer (c, startSample + written), numSamples - written);

    output.setNotClear();
    position += blockAdvance;

    if (! loader.advance (position))
    {
        for (int c = 0; c < juce::jmin (2, output.getNumChannels()); ++c)
            output.clear (c, startSample, numSamples);

        resetVoice();
        return;
    }

    if (! (s->isLoopEnabled() && s->getLoopLength() != 0) && (int) position >= s->getSampleLength())
        resetVoice();
}

bool StreamingSamplerVoice::addNextBlockTo (juce::AudioBuffer<float>& mix, int startSample, int numSamples)
{
    auto* s = loader.getLoadedSound();
    const double frac = fractionOf (position);

    // A block that stays in the play buffer moves no buffer and cannot lose
    // the next chunk: nothing of it has to be taken back.
    if (s == nullptr || scratchBuffer == nullptr || mix.getNumChannels() < 2
        || ! loader.staysInPlayBuffer (frac + blockAdvance))
        return false;

    const auto data = loader.getDataForBlock (*scratchBuffer, frac + blockAdvance);
    readBlock<AddFrames> (data, mix, startSample, numSamples, frac);

    position += blockAdvance;
    const bool advanced = loader.advance (position);
    jassert (advanced);

    if (! advanced || (! (s->isLoopEnabled() && s->getLoopLength() != 0) && (int) position >= s->getSampleLength()))
        resetVoice();

    return true;
}

template <typename Store>
int StreamingSamplerVoice::readBlock (const SampleLoader::BlockData& data, juce::AudioBuffer<float>& output,
                                       int startSample, int numSamples, double frac) noexcept
{
    const auto& buffer = *data.buffer;
    const int available = buffer.getNumSamples() - data.offset;

    float* outL = output.getWritePointer (0, startSample);
    float* outR = output.getNumChannels() > 1 ? output.getWritePointer (1, startSample) : nullptr;
    const float fracF = (float) frac;
    const float ratioF = (float) ratio;

    // the owner's values cover the whole block; this segment starts at startSample
    const float* pitch = pitchValues != nullptr ? pitchValues + startSample : nullptr;
    const int numSourceChannels = juce::jmax (1, buffer.getNumChannels());

    if (buffer.isFloatingPoint())
    {
        const auto* l = static_cast<const float*> (buffer.getReadPointer (0, data.offset));
        const auto* r = static_cast<const float*> (buffer.getReadPointer (1 % numSourceChannels, data.offset));

        if (l != nullptr && r != nullptr)
            return interpolate<FloatSource, Store> (l, r, outL, outR, numSamples, fracF, ratioF, pitch, available);
    }
    else if (buffer.getShiftRanges().size() > 0)
    {
        const bool single = numSourceChannels == 1 || buffer.isSingleChannel;
        const int conversionFrames = conversion->frames;
        const int numToConvert = juce::jmin ((int) std::ceil (frac + blockAdvance) + 1, available, conversionFrames);

        if (numToConvert > 0)
        {
            float* converted[2] = { conversion->data.get(), conversion->data.get() + conversionFrames };
            buffer.convertToFloat (converted, single ? 1 : 2, data.offset, numToConvert);

            if (single && std::is_same_v<Store, WriteFrames>)
            {
                const int n = interpolate<FloatSource, Store> (converted[0], converted[0], outL, nullptr, numSamples, fracF, ratioF, pitch, numToConvert);

                if (outR == nullptr)
                    return n;

                // the right side is a copy of the whole left one, silent where nothing was read
                juce::FloatVectorOperations::clear (outL + n, numSamples - n);
                juce::FloatVectorOperations::copy (outR, outL, numSamples);
                return n;
            }

            // a mix gets the one channel's values on both sides, as the copy above gives them
            return interpolate<FloatSource, Store> (converted[0], converted[single ? 0 : 1], outL, outR, numSamples, fracF, ratioF, pitch, numToConvert);
        }
    }
    else
    {
        const bool single = numSourceChannels == 1 || buffer.isSingleChannel;
        const auto* l = buffer.getInt16ReadPointer (0, data.offset);
        const auto* r = single ? l : buffer.getInt16ReadPointer (1, data.offset);

        if (l != nullptr && r != nullptr)
            return interpolate<Int16Source, Store> (l, r, outL, outR, numSamples, fracF, ratioF, pitch, available);
    }

    return 0;
}

} // namespace orva
