/*
 * Runs a one-pole low-pass over single values or blocks, with lastOutput carrying the state from
 * call to call. Each public method here holds the spin lock for its whole body, so a setter on
 * another thread waits until a block is done. Filtering starts once a positive time and a positive
 * rate are both set, in either order.
 */
#include "engine/modules/dsp/DspHelpers.h"

namespace orva {

void Smoother::prepareToPlay (double rate) noexcept
{
    SpinLock::ScopedLock sl (lock);
    sampleRate = (float) rate;
    updateCoefficients();
}

void Smoother::setSmoothingTime (float milliseconds) noexcept
{
    SpinLock::ScopedLock sl (lock);

    // A negative time would make the filter unstable: it counts as off.
    active = milliseconds > 0.0f;
    smoothingTime = milliseconds;
    updateCoefficients();
}

float Smoother::smooth (float input) noexcept
{
    SpinLock::ScopedLock sl (lock);

    if (! active || sampleRate <= 0.0f)
        return input;

    const float y = a0 * input - b0 * lastOutput;
    lastOutput = y;
    return y;
}

void Smoother::smoothBuffer (float* samples, int numSamples) noexcept
{
    SpinLock::ScopedLock sl (lock);

    if (! active || sampleRate <= 0.0f || samples == nullptr)
        return;

    float y = lastOutput;

    for (int i = 0; i < numSamples; ++i)
    {
        y = a0 * samples[i] - b0 * y;
        samples[i] = y;
    }

    lastOutput = y;
}

float Smoother::advance (const float* samples, int numSamples) noexcept
{
    SpinLock::ScopedLock sl (lock);

    if (samples == nullptr || numSamples <= 0)
        return lastOutput;

    if (! active || sampleRate <= 0.0f)
    {
        // Follows the input while off, so that smoothing switched on later starts from the latest
        // value.
        lastOutput = samples[numSamples - 1];
        return lastOutput;
    }

    float y = lastOutput;

    for (int i = 0; i < numSamples; ++i)
        y = a0 * samples[i] - b0 * y;

    lastOutput = y;
    return y;
}

// Expects the caller to hold the lock, which is not recursive. The early return also keeps a time
// of 0 out of the division.
void Smoother::updateCoefficients() noexcept
{
    if (! active || sampleRate <= 0.0f)
        return;

    const float frequency = 1000.0f / smoothingTime;
    // For 10 ms at 44100 Hz the frequency is 100 Hz and b about 0.986, so a0 is about 0.014. As a0
    // and b add up to 1, a constant input settles at its own value.
    const float b = std::exp (-juce::MathConstants<float>::twoPi * frequency / sampleRate);
    a0 = 1.0f - b;
    b0 = -b;
}

} // namespace orva
