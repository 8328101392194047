/*
 * Computes one sample of a band-limited oscillator: a naive waveform plus corrections around its
 * jumps (blep) and its corners (blamp). getValue() evaluates the selected shape at the current
 * phase and leaves the phase where it is, so advancing is up to the caller. Frequency is held in
 * cycles per sample, which is why the Hz setters depend on the sample rate in force when they are
 * called.
 */
#include "ov_modules/dsp/PolyBLEP.h"

#include <cmath>

namespace orva {

namespace poly_blep_detail {

constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

inline double frac (double x) noexcept { return PolyBLEP::frac (x); }

/** The naive triangle: 0 at t = 0, 1 at 0.25, −1 at 0.75. */
inline double tri (double t) noexcept
{
    const auto y = 4.0 * t;

    if (y >= 3.0)
        return y - 4.0;

    if (y > 1.0)
        return 2.0 - y;

    return y;
}

inline double clamp1 (double x) noexcept { return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x); }

} // namespace poly_blep_detail


PolyBLEP::PolyBLEP (double rate, double frequencyHz)
    : sampleRate (rate),
      baseFrequency (frequencyHz / rate),
      increment (frequencyHz / rate)
{
}

void PolyBLEP::setSampleRate (double newRate) noexcept
{
    // The pitch in Hz is kept: 0.01 cycles per sample at 48000 (480 Hz) becomes 0.005 at 96000.
    // The conversion needs the old rate, so sampleRate is overwritten last.
    baseFrequency = baseFrequency * sampleRate / newRate;
    increment = baseFrequency;
    sampleRate = newRate;
}

void PolyBLEP::setFrequencyHz (double hz) noexcept
{
    baseFrequency = increment = hz / sampleRate;
}

void PolyBLEP::setFrequencyNormalised (double cyclesPerSample) noexcept
{
    baseFrequency = increment = cyclesPerSample;
}

void PolyBLEP::setPhase (double x) noexcept
{
    // Keeps the fraction of a cycle and counts negative input back from the cycle's end: 1.25
    // gives 0.25, -0.25 gives 0.75.
    phase = x >= 0.0 ? x - std::trunc (x) : 1.0 - std::trunc (x) + x;
}

void PolyBLEP::setPhaseFromOffset (double offsetInSamples) noexcept
{
    // as far into the cycle as the oscillator would have run in that many samples
    setPhase (offsetInSamples * baseFrequency);
}

// Sums two equal squares shifted against each other by h, which gives the levels 2, 0 and -2;
// getValue() halves them. The term d keeps the pair centred on phase 0 at any width: w = 0.5 gives
// offsets of 0.875 and 0.125, and w = 1 makes both coincide as a plain square.
double PolyBLEP::modifiedSquare (double t, double dt) const noexcept
{
    const auto w = pulseWidth;
    const auto d = (w - 0.5) * 0.25;
    const auto e = poly_blep_detail::frac (t + 0.875 + d);
    const auto a = poly_blep_detail::frac (t + 0.375 + d);
    const auto sum1 = (e < 0.5 ? 1.0 : -1.0) + blep (e, dt) - blep (a, dt);
    const auto h = (1.0 - w) * 0.5;
    const auto e2 = poly_blep_detail::frac (e + h);
    const auto a2 = poly_blep_detail::frac (a + h);
    return sum1 + (e2 < 0.5 ? 1.0 : -1.0) + blep (e2, dt) - blep (a2, dt);
}

float PolyBLEP::getValue() noexcept
{
    const auto t = phase;

    // At a quarter of the rate or above, the corrections overlap: a sine is all that fits.
    if (sampleRate * baseFrequency >= sampleRate * 0.25)
        return amplitude * (float) std::sin (poly_blep_detail::twoPi * t);

    const auto dt = increment;
    const auto w = pulseWidth;
    double v = 0.0;

    switch (kind)
    {
        case Sine:
            v = std::sin (poly_blep_detail::twoPi * t);
            break;

        case Cosine:
            v = std::cos (poly_blep_detail::twoPi * t);
            break;

        case Triangle:
            // A blamp is scaled by dt times half the change of slope at its corner, and its
            // argument wraps to 0 there. Here the slope flips between 4 and -4, a change of 8,
            // hence the factor 4. The other shapes with corners follow the same rule.
            v = poly_blep_detail::tri (t) + 4.0 * dt * (blamp (poly_blep_detail::frac (t + 0.25), dt) - blamp (poly_blep_detail::frac (t + 0.75), dt));
            break;

        case Square:
            v = (t < 0.5 ? 1.0 : -1.0) + blep (t, dt) - blep (poly_blep_detail::frac (t + 0.5), dt);
            break;

        case Pulse:
            // The levels are 2 apart, as in the square, so the bleps need no scaling, and they
            // average to zero: w = 0.25 gives 1.5 for a quarter of the cycle and -0.5 for the
            // rest.
            v = (t < w ? 2.0 - 2.0 * w : -2.0 * w) + blep (t, dt) - blep (poly_blep_detail::frac (t + 1.0 - w), dt);
            break;

        case RisingSaw:
        {
            // The half-cycle shift makes the saw cross zero at phase 0 and puts its jump at 0.5.
            const auto u = poly_blep_detail::frac (t + 0.5);
            v = 2.0 * u - 1.0 - blep (u, dt);
            break;
        }

        case FallingRamp:
        {
            const auto u = poly_blep_detail::frac (t);
            v = 1.0 - 2.0 * u + blep (u, dt);
            break;
        }

        case VariableTriangle:
        {
            // Keeps s and 1 - s away from zero, since both are divisors below. The peak lies at t
            // = s / 2, so s = 0.5 gives the plain triangle and its correction factor of 4.
            const auto s = w < 0.0001 ? 0.0001 : (w > 0.9999 ? 0.9999 : w);
            const auto x = 2.0 * t;
            double naive;

            if (x >= 2.0 - s)
                naive = (x - 2.0) / s;
            else if (x >= s)
                naive = 1.0 - (x - s) / (1.0 - s);
            else
                naive = x / s;

            v = naive + dt / (s - s * s) * (blamp (poly_blep_detail::frac (t + s / 2.0), dt) - blamp (poly_blep_detail::frac (t + 1.0 - s / 2.0), dt));
            break;
        }

        case ModifiedSquare:
            return (float) modifiedSquare (t, dt) * amplitude * 0.5f;

        case HalfWaveSine:
            // Subtracting 2 / pi, the mean of the half-wave at this height, removes the DC offset;
            // the full-wave case subtracts 4 / pi likewise.
            v = (t < 0.5 ? 2.0 * std::sin (poly_blep_detail::twoPi * t) - 2.0 / poly_blep_detail::pi : -2.0 / poly_blep_detail::pi)
                + poly_blep_detail::twoPi * dt * (blamp (t, dt) + blamp (poly_blep_detail::frac (t + 0.5), dt));
            break;

        case FullWaveSine:
        {
            const auto u = poly_blep_detail::frac (t + 0.25);
            v = 2.0 * std::sin (poly_blep_detail::pi * u) - 4.0 / poly_blep_detail::pi + poly_blep_detail::twoPi * dt * blamp (u, dt);
            break;
        }

        case TriangularPulse:
        {
            // Puts the pulse's peak at t = 0.25 for any width. The pulse is 2 high and w wide, so
            // its mean is w, which is subtracted as DC.
            const auto u = poly_blep_detail::frac (t + 0.75 + w / 2.0);
            double naive;

            if (u >= w)
                naive = -w;
            else
                naive = (4.0 * u >= 2.0 * w ? 4.0 - 4.0 * u / w : 4.0 * u / w) - w;

            v = naive;

            // A width of 0 leaves a silent shape with no corners, and the factor would divide by
            // zero.
            if (w > 0.0)
                v += (2.0 * dt / w) * (blamp (poly_blep_detail::frac (u + 1.0 - w), dt) + blamp (u, dt) - 2.0 * blamp (poly_blep_detail::frac (u + 1.0 - w / 2.0), dt));

            break;
        }

        case Trapezoid:
        {
            // Clamping twice the triangle makes corners at t = 0.125, 0.375, 0.625 and 0.875; p
            // and q with their half-cycle partners each wrap at one of them.
            const auto p = poly_blep_detail::frac (t + 0.125);
            const auto q = poly_blep_detail::frac (t + 0.375);
            v = poly_blep_detail::clamp1 (2.0 * poly_blep_detail::tri (t))
                + 4.0 * dt * (blamp (p, dt) - blamp (poly_blep_detail::frac (p + 0.5), dt))
                + 4.0 * dt * (blamp (q, dt) - blamp (poly_blep_detail::frac (q + 0.5), dt));
            break;
        }

        case VariableTrapezoid:
        {
            // The cap keeps the slope finite as the shape nears a square. A width of 0 gives the
            // triangle, 0.5 gives s = 2 and so the same result as Trapezoid.
            const auto s0 = w < 0.9999 ? w : 0.9999;
            const auto s = 1.0 / (1.0 - s0);
            const auto p = poly_blep_detail::frac (t + 0.25 - s0 / 4.0);
            const auto q = poly_blep_detail::frac (t + 0.25 + s0 / 4.0);
            v = poly_blep_detail::clamp1 (poly_blep_detail::tri (t) * s)
                + 2.0 * s * dt * (blamp (p, dt) - blamp (poly_blep_detail::frac (p + 0.5), dt))
                + 2.0 * s * dt * (blamp (q, dt) - blamp (poly_blep_detail::frac (q + 0.5), dt));
            break;
        }

        case WhiteNoise:
        {
            return (float) (noise.nextDouble() * 2.0 - 1.0);
        }

        default:
            return 0.0f;
    }

    return (float) v * amplitude;
}

} // namespace orva
