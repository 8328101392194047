/*
 * Builds repeatable 16-bit test audio and turns it into encoded bytes through the format's writer,
 * so that tests can compare what a decoder or extractor returns with known samples or known bytes.
 * Material is kept as one vector per channel; encode converts it to float, feeds it to the writer
 * in steps and returns the finished block, which writeTempFile can put on disk.
 */
#pragma once

#include "engine/codec/OrvaLosslessAudioFormat.h"

#include <cmath>
#include <random>
#include <vector>

namespace zorc::test {

using Channels = std::vector<std::vector<int16_t>>;

/** Instrument-like 16-bit material: a decaying tone with a little noise, a loud
    noise burst in the middle and silence at the end. */
inline Channels makeMaterial (int numChannels, int numFrames, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> noise (-3, 3);
    std::uniform_int_distribution<int> loud (-32767, 32767);
    Channels c ((size_t) numChannels, std::vector<int16_t> ((size_t) numFrames));

    for (int ch = 0; ch < numChannels; ++ch)
    {
        for (int i = 0; i < numFrames; ++i)
        {
            int v = (int) (12000.0 * std::exp (-i / 9000.0) * std::sin (0.031 * i + ch)) + noise (rng);

            // The burst is tested before the silence. With 30000 frames, frames 15001 to 17999 are
            // noise and those from 26251 on are zero; with 1000 frames the burst runs to the end
            // and no silence is left.
            if (i > numFrames / 2 && i < numFrames / 2 + 3000)
                v = loud (rng);
            else if (i > numFrames * 7 / 8)
                v = 0;

            c[(size_t) ch][(size_t) i] = (int16_t) v;
        }
    }

    return c;
}

inline std::vector<float> toFloat (const std::vector<int16_t>& v)
{
    std::vector<float> f (v.size());

    for (size_t i = 0; i < v.size(); ++i)
        f[i] = v[i] * int16ToFloatGain;

    return f;
}

/** Encodes the material through the format's writer, in the given write sizes (0: one write). */
inline juce::MemoryBlock encode (const Channels& c, double sampleRate = 44100.0, int writeSize = 0)
{
    OrvaLosslessAudioFormat format;
    juce::MemoryBlock block;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (block, false), sampleRate,
                                                                             (unsigned int) c.size(), 16, {}, 0));
    std::vector<std::vector<float>> f;

    for (auto& ch : c)
        f.push_back (toFloat (ch));

    const int numFrames = (int) c[0].size();
    const int step = writeSize > 0 ? writeSize : std::max (1, numFrames);

    for (int pos = 0; pos < numFrames; pos += step)
    {
        // There are two slots, so the material must have one or two channels; mono passes null as
        // the second pointer.
        const float* chans[2] = { f[0].data() + pos, f.size() > 1 ? f[1].data() + pos : nullptr };
        writer->write (reinterpret_cast<const int**> (chans), std::min (step, numFrames - pos));
    }

    // The writer owns the stream, and destroying both finishes the data in the block, so this has
    // to come before the return.
    writer.reset();
    return block;
}

inline juce::File writeTempFile (const juce::MemoryBlock& data, const juce::String& suffix = ".zorc")
{
    auto f = juce::File::createTempFile (suffix);
    f.replaceWithData (data.getData(), data.getSize());
    return f;
}

} // namespace zorc::test
