#pragma once

#include <cmath>
#include <cstdint>

#include "engine/modules/dsp/ClockSeededRandom.h"

// A branch that is rarely taken: laid out after the common path.
#if defined(__GNUC__)
 #define OV_POLYBLEP_RARELY(condition) __builtin_expect (static_cast<bool> (condition), 0)
#else
 #define OV_POLYBLEP_RARELY(condition) (condition)
#endif

namespace orva {

/** A band-limited oscillator of fifteen waveform kinds: polynomial residuals
    smooth its jumps (step residuals) and corners (integrated residuals).

    A plain value object: no allocation, no locks; one thread at a time.
*/
class PolyBLEP
{
public:
    enum Kind
    {
        Sine = 0,
        Cosine,
        Triangle,
        Square,
        Pulse,
        RisingSaw,
        FallingRamp,
        VariableTriangle,
        ModifiedSquare,
        HalfWaveSine,
        FullWaveSine,
        TriangularPulse,
        Trapezoid,
        VariableTrapezoid,
        WhiteNoise,
        numKinds
    };

    PolyBLEP (double sampleRate, double frequencyHz);
    virtual ~PolyBLEP() = default;

    void setWaveformKind (int newKind) noexcept { kind = newKind; }
    int getWaveformKind() const noexcept { return kind; }

    void setPulseWidth (double width) noexcept { pulseWidth = width; }
    double getPulseWidth() const noexcept { return pulseWidth; }

    void setAmplitude (float a) noexcept { amplitude = a; }

    /** Keeps the frequency in Hz; a pending increment factor is dropped. */
    void setSampleRate (double newRate) noexcept;
    double getSampleRate() const noexcept { return sampleRate; }

    void setFrequencyHz (double hz) noexcept;
    void setFrequencyNormalised (double cyclesPerSample) noexcept;
    double getFrequencyHz() const noexcept { return baseFrequency * sampleRate; }
    double getFrequencyNormalised() const noexcept { return baseFrequency; }

    /** increment = factor × base frequency (pitch modulation). */
    void setIncrementFactor (double factor) noexcept { increment = factor * baseFrequency; }
    double getIncrement() const noexcept { return increment; }

    /** Wraps into [0, 1): x − trunc (x), or 1 − trunc (x) + x below 0. */
    void setPhase (double x) noexcept;
    double getPhase() const noexcept { return phase; }

    /** The phase the oscillator reaches after running that many samples from 0. */
    void setPhaseFromOffset (double offsetInSamples) noexcept;

    /** The current sample; the phase stays. */
    float getValue() noexcept;

    /** The next numValues samples, the phase moved on after each: the same
        values and phase as that many getValueAndAdvance() calls. With
        wrapped, wrapped[i] tells whether the phase wrapped after value i;
        with resetAfter, the phase goes back to 0 after value i wherever
        resetAfter[i] is set (hard sync to another oscillator's wraps). */
    void render (float* dest, int numValues, uint8_t* wrapped = nullptr, const uint8_t* resetAfter = nullptr) noexcept;

    float getValueAndAdvance() noexcept
    {
        const auto v = getValue();
        advance();
        return v;
    }

    /** Moves the phase on; true when it wrapped. */
    bool advance() noexcept
    {
        const auto old = phase;
        phase = frac (phase + increment);
        return old > phase;
    }

    /** Step residual at t for the increment dt. */
    static double blep (double t, double dt) noexcept
    {
        if (OV_POLYBLEP_RARELY (t < dt))
        {
            const auto x = t / dt - 1.0;
            return -x * x;
        }

        if (OV_POLYBLEP_RARELY (t > 1.0 - dt))
        {
            const auto x = (t - 1.0) / dt + 1.0;
            return x * x;
        }

        return 0.0;
    }

    /** Integrated (slope) residual at t for the increment dt. */
    static double blamp (double t, double dt) noexcept
    {
        if (OV_POLYBLEP_RARELY (t < dt))
        {
            const auto x = t / dt - 1.0;
            return -x * x * x / 3.0;
        }

        if (OV_POLYBLEP_RARELY (t > 1.0 - dt))
        {
            const auto x = (t - 1.0) / dt + 1.0;
            return x * x * x / 3.0;
        }

        return 0.0;
    }

    /** x − trunc (x); inside the range where the cast truncates exactly, without a library call. */
    static double frac (double x) noexcept
    {
        if (OV_POLYBLEP_RARELY (! (x >= 0.0 && x < 2.0)))
        {
            if (std::abs (x) < 4503599627370496.0) // 2^52
                return x - (double) (int64_t) x;

            return x - std::trunc (x);
        }

        // a phase moved on by less than a cycle: the same difference without a conversion
        return x - (x >= 1.0 ? 1.0 : 0.0);
    }

private:
    static double modifiedSquare (double t, double dt, double w) noexcept;

    /** True when the corrections would overlap: every kind plays a sine. */
    bool isAtQuarterRate() const noexcept { return sampleRate * baseFrequency >= sampleRate * 0.25; }

    /** The value of the kind at phase t for the increment dt and the width w
        (at the quarter rate for the pseudo-kind after the last). */
    template <int kindToUse>
    static inline float valueOf (double t, double dt, double w, float amplitude, ClockSeededRandom& noise) noexcept;

    /** The values at the phases, in order (the noise's too). */
    template <int kindToUse>
    static void valuesOf (const double* phases, int numValues, double dt, double w, float amplitude,
                          ClockSeededRandom& noise, float* dest) noexcept;

    template <int kindToUse>
    void renderKind (float* dest, int numValues, uint8_t* wrapped, const uint8_t* resetAfter) noexcept;

    int kind = Sine;
    double sampleRate;
    double baseFrequency;
    double increment;
    float amplitude = 1.0f;
    double pulseWidth = 0.5;
    double phase = 0.0;
    ClockSeededRandom noise;
};

} // namespace orva

#undef OV_POLYBLEP_RARELY
