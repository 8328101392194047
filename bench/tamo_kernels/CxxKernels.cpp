/*
 * Each loop overwrites the buffer sample by sample and leaves its running state in the caller's
 * struct, so consecutive blocks join without a break. A struct with such state therefore serves
 * one signal; the channel gain carries nothing over.
 */
#include "CxxKernels.h"

#include <cmath>

namespace tamo_kernels
{

void processSmoothedGain (SmoothedGain& k, float* data, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        // The gain moves before it is applied: from 0 towards 0.5, the first sample is scaled by
        // 0.0005.
        k.gain += (k.target - k.gain) * 0.001f;
        data[i] *= k.gain;
    }
}

void processOnePole (OnePole& k, float* data, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        k.y += k.a * (data[i] - k.y);
        data[i] = k.y;
    }
}

void processBiquad (Biquad& k, float* data, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const double x = (double) data[i];
        const double y = k.b0 * x + k.b1 * k.x1 + k.b2 * k.x2 - k.a1 * k.y1 - k.a2 * k.y2;
        // The older value is shifted first, or x1 would be lost.
        k.x2 = k.x1;
        k.x1 = x;
        k.y2 = k.y1;
        k.y1 = y;
        data[i] = (float) y;
    }
}

void processSineOscillator (SineOscillator& k, float* data, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        data[i] = (float) std::sin (k.phase);
        k.phase += k.delta;

        // One subtraction suffices while delta is at most a full turn: at 0.0627, step 101 reaches
        // 6.3327 and wraps to about 0.0495.
        if (k.phase > 6.283185307179586)
            k.phase -= 6.283185307179586;
    }
}

void processWrappedDelay (WrappedDelay& k, float* data, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        // Read before the write, the slot still holds the sample from 4096 steps earlier.
        const float delayed = k.buffer[k.pos];
        k.buffer[k.pos] = data[i];
        k.pos = (k.pos + 1) % 4096;
        data[i] = delayed * 0.5f + data[i] * 0.5f;
    }
}

void processChannelGain (ChannelGain& k, float* data, int numSamples, int)
{
    for (int i = 0; i < numSamples; ++i)
        data[i] *= (float) k.g;
}

} // namespace tamo_kernels
