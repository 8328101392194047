#pragma once

namespace orva {

/** A first-order all-pass stage, H(z) = (z^-1 - a) / (1 - a z^-1): unit
    magnitude at every frequency, a phase shift that the coefficient a sets.
    Plain values, one thread. */
class AllpassDelay
{
public:
    /** a = (1 - w) / (1 + w) for w, the frequency divided by half the sample rate. */
    void setNormalisedFrequency (float w) noexcept { coefficient = (1.0f - w) / (1.0f + w); }

    void setCoefficient (float a) noexcept { coefficient = a; }
    float getCoefficient() const noexcept { return coefficient; }

    void clear() noexcept { state = 0.0f; }

    float processSample (float x) noexcept
    {
        const float y = state - coefficient * x;
        state = coefficient * y + x;
        return y;
    }

    void processBlock (float* samples, int numSamples) noexcept
    {
        float a = coefficient, z = state;

        for (int i = 0; i < numSamples; ++i)
        {
            const float y = z - a * samples[i];
            z = a * y + samples[i];
            samples[i] = y;
        }

        state = z;
    }

private:
    float coefficient = 0.0f;
    float state = 0.0f;
};

} // namespace orva
