#pragma once

// Loops over a stereo pair that the voices and generators run per block, one
// pass over both channels.

namespace orva {
namespace stereo {

/** Adds a voice's stereo pair to the output's in one pass; the voice's own
    buffer never overlaps the output. */
inline void addStereo (float* __restrict left, float* __restrict right,
                       const float* __restrict voiceLeft, const float* __restrict voiceRight, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] += voiceLeft[i];
        right[i] += voiceRight[i];
    }
}

/** The same with a gain for each channel; the output is the parent's buffer. */
inline void addStereo (float* __restrict left, float* __restrict right,
                       const float* __restrict sourceLeft, const float* __restrict sourceRight,
                       float leftGain, float rightGain, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] += sourceLeft[i] * leftGain;
        right[i] += sourceRight[i] * rightGain;
    }
}

/** Both channels of a pair multiplied by the same values, in one pass. */
inline void multiplyStereo (float* __restrict left, float* __restrict right, const float* __restrict values, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] *= values[i];
        right[i] *= values[i];
    }
}

/** Both channels of a pair multiplied by one factor, in one pass. */
inline void multiplyStereo (float* __restrict left, float* __restrict right, float factor, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] *= factor;
        right[i] *= factor;
    }
}

/** A stereo pair scaled in place to what adding it, scaled, to silence
    gives: the sum with +0 turns a -0 product into +0 as the addition would. */
inline void scaleStereo (float* __restrict left, float* __restrict right, float leftGain, float rightGain, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = left[i] * leftGain + 0.0f;
        right[i] = right[i] * rightGain + 0.0f;
    }
}

/** Both channels multiplied by the same values and then by a gain each:
    the same two products per frame as the two steps one after the other. */
inline void multiplyAndScaleStereo (float* __restrict left, float* __restrict right, const float* __restrict values,
                                    float leftGain, float rightGain, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = (left[i] * values[i]) * leftGain;
        right[i] = (right[i] * values[i]) * rightGain;
    }
}

} // namespace stereo
} // namespace orva
