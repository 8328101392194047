/*
 * Builds each waveform from a naive shape at the current phase plus, where the shape has jumps or
 * corners, small residuals beside them. Single values and blocks both end in valueOf, a template
 * with one branch per kind: getValue picks the kind for each sample, render once per block.
 * renderKind runs the phases ahead, then has valuesOf turn them into samples. The frequency is
 * kept twice in cycles per sample, as baseFrequency and as the increment that moves the phase;
 * setting the frequency or the rate makes them equal again, so an increment factor has to be set
 * afterwards.
 */
#include "engine/modules/dsp/PolyBLEP.h"

#include <cmath>
#include <type_traits>

// The phase wraps once a cycle: laid out after the common path.
#if defined(__GNUC__)
 #define OV_POLYBLEP_WRAPS(condition) __builtin_expect (static_cast<bool> (condition), 0)
#else
 #define OV_POLYBLEP_WRAPS(condition) (condition)
#endif

#if defined(__SSE2__)
 #include <emmintrin.h>
 // Turns on the paired loop in valuesOf; without it the scalar loop there handles the whole run.
 #define OV_POLYBLEP_SSE2 1
#endif

namespace orva {

namespace poly_blep_detail {

constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

inline double frac (double x) noexcept { return PolyBLEP::frac (x); }

/** The naive triangle: 0 at t = 0, 1 at 0.25, −1 at 0.75. */
inline double tri (double t) noexcept
{
    // Expects t in [0, 1), which spreads y over [0, 4).
    const auto y = 4.0 * t;

    // Tested first, because these values also pass the y > 1 test below: t = 0.875 gives y = 3.5
    // and the result -0.5.
    if (y >= 3.0)
        return y - 4.0;

    if (y > 1.0)
        return 2.0 - y;

    return y;
}

inline double clamp1 (double x) noexcept { return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x); }

} // namespace poly_blep_detail


// The rate divides, so it must not be 0. 1000 Hz at a rate of 50000 is stored as 0.02 cycles per
// sample.
PolyBLEP::PolyBLEP (double rate, double frequencyHz)
    : sampleRate (rate),
      baseFrequency (frequencyHz / rate),
      increment (frequencyHz / rate)
{
}

void PolyBLEP::setSampleRate (double newRate) noexcept
{
    // Goes through Hz with the old rate, so sampleRate may only be overwritten afterwards: 0.02 at
    // 50000 is 1000 Hz, which becomes 0.01 at 100000.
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
    // Truncation goes towards 0, so a negative x needs the added cycle: -1.25 gives 1 + 1 - 1.25 =
    // 0.75.
    phase = x >= 0.0 ? x - std::trunc (x) : 1.0 - std::trunc (x) + x;
}

void PolyBLEP::setPhaseFromOffset (double offsetInSamples) noexcept
{
    // as far into the cycle as the oscillator would have run in that many samples
    setPhase (offsetInSamples * baseFrequency);
}

// Sums two band-limited squares of equal shape, the second ahead by h. The result reaches -2 .. 2,
// which valueOf halves. At w = 1 both coincide and give a full square; at w = 0 they are half a
// cycle apart and cancel; between these, the sum rests at 0 wherever they disagree.
double PolyBLEP::modifiedSquare (double t, double dt, double w) noexcept
{
    const auto d = (w - 0.5) * 0.25;
    // e is 0 at the first square's rising edge and a, half a cycle away, is 0 at its falling edge.
    const auto e = poly_blep_detail::frac (t + 0.875 + d);
    const auto a = poly_blep_detail::frac (t + 0.375 + d);
    const auto sum1 = (e < 0.5 ? 1.0 : -1.0) + blep (e, dt) - blep (a, dt);
    const auto h = (1.0 - w) * 0.5;
    const auto e2 = poly_blep_detail::frac (e + h);
    const auto a2 = poly_blep_detail::frac (a + h);
    return sum1 + (e2 < 0.5 ? 1.0 : -1.0) + blep (e2, dt) - blep (a2, dt);
}

namespace poly_blep_detail {

/** The sine every kind plays at a quarter of the rate or above. */
constexpr int quarterRateSine = PolyBLEP::numKinds + 1;

} // namespace poly_blep_detail

// The kind is a template argument, so a loop over one kind holds no test for it. A jump of 2 takes
// one whole blep, added when it rises and subtracted when it falls. A corner takes blamp times dt
// times half the change of slope per cycle. A residual for an edge at phase c is read at frac (t +
// 1 - c), which is 0 right at the edge.
template <int kindToUse>
inline float PolyBLEP::valueOf (double t, double dt, double w, float amplitude, ClockSeededRandom& noise) noexcept
{
    using namespace poly_blep_detail;

    double v = 0.0;

    if constexpr (kindToUse == quarterRateSine)
    {
        return amplitude * (float) std::sin (twoPi * t);
    }
    else if constexpr (kindToUse == Sine)
    {
        v = std::sin (twoPi * t);
    }
    else if constexpr (kindToUse == Cosine)
    {
        v = std::cos (twoPi * t);
    }
    else if constexpr (kindToUse == Triangle)
    {
        // The slope changes by 8 at each corner, hence the 4: upwards at 0.75, where the residual
        // is added, and downwards at 0.25, where it is subtracted.
        v = tri (t) + 4.0 * dt * (blamp (frac (t + 0.25), dt) - blamp (frac (t + 0.75), dt));
    }
    else if constexpr (kindToUse == Square)
    {
        // At t = 0 blep gives -1, so the value is 1 - 1 = 0, the middle of the jump.
        v = (t < 0.5 ? 1.0 : -1.0) + blep (t, dt) - blep (frac (t + 0.5), dt);
    }
    else if constexpr (kindToUse == Pulse)
    {
        // The two levels lie 2 apart and average to 0 at any width: w = 0.25 gives 1.5 for a
        // quarter of the cycle and -0.5 for the rest.
        v = (t < w ? 2.0 - 2.0 * w : -2.0 * w) + blep (t, dt) - blep (frac (t + 1.0 - w), dt);
    }
    else if constexpr (kindToUse == RisingSaw)
    {
        // The half-cycle shift makes the saw start at 0 and puts its falling jump at t = 0.5.
        const auto u = frac (t + 0.5);
        v = 2.0 * u - 1.0 - blep (u, dt);
    }
    else if constexpr (kindToUse == FallingRamp)
    {
        const auto u = frac (t);
        v = 1.0 - 2.0 * u + blep (u, dt);
    }
    else if constexpr (kindToUse == VariableTriangle)
    {
        // Held off 0 and 1, since s and 1 - s both divide below.
        const auto s = w < 0.0001 ? 0.0001 : (w > 0.9999 ? 0.9999 : w);
        // The peak is at t = s / 2 and the trough at 1 - s / 2, so s is the rising share of the
        // cycle and 0.5 gives the plain triangle.
        const auto x = 2.0 * t;
        double naive;

        if (x >= 2.0 - s)
            naive = (x - 2.0) / s;
        else if (x >= s)
            naive = 1.0 - (x - s) / (1.0 - s);
        else
            naive = x / s;

        // The slopes are 2 / s and -2 / (1 - s); half their difference is 1 / (s - s * s).
        v = naive + dt / (s - s * s) * (blamp (frac (t + s / 2.0), dt) - blamp (frac (t + 1.0 - s / 2.0), dt));
    }
    else if constexpr (kindToUse == ModifiedSquare)
    {
        return (float) modifiedSquare (t, dt, w) * amplitude * 0.5f;
    }
    else if constexpr (kindToUse == HalfWaveSine)
    {
        // A half sine of height 2 has the mean 2 / pi, which is taken off to centre the wave. Both
        // corners bend upwards by 4 pi, so both residuals are added.
        v = (t < 0.5 ? 2.0 * std::sin (twoPi * t) - 2.0 / pi : -2.0 / pi)
            + twoPi * dt * (blamp (t, dt) + blamp (frac (t + 0.5), dt));
    }
    else if constexpr (kindToUse == FullWaveSine)
    {
        // The rectified sine has a single corner per cycle, at u = 0, and the mean 4 / pi.
        const auto u = frac (t + 0.25);
        v = 2.0 * std::sin (pi * u) - 4.0 / pi + twoPi * dt * blamp (u, dt);
    }
    else if constexpr (kindToUse == TriangularPulse)
    {
        // Places the peak, at u = w / 2, on t = 0.25 for every width.
        const auto u = frac (t + 0.75 + w / 2.0);
        double naive;

        if (u >= w)
            naive = -w;
        else
            naive = (4.0 * u >= 2.0 * w ? 4.0 - 4.0 * u / w : 4.0 * u / w) - w;

        v = naive;

        // A width of 0 leaves a constant 0 and must not reach the division. Otherwise the slope
        // changes by 4 / w, -8 / w and 4 / w at the start, peak and end of the pulse, hence the
        // weights 1, -2 and 1.
        if (w > 0.0)
            v += (2.0 * dt / w) * (blamp (frac (u + 1.0 - w), dt) + blamp (u, dt) - 2.0 * blamp (frac (u + 1.0 - w / 2.0), dt));
    }
    else if constexpr (kindToUse == Trapezoid)
    {
        // Clamping the doubled triangle makes corners at 0.125, 0.375, 0.625 and 0.875; p and q
        // each serve two that lie half a cycle apart.
        const auto p = frac (t + 0.125);
        const auto q = frac (t + 0.375);
        v = clamp1 (2.0 * tri (t))
            + 4.0 * dt * (blamp (p, dt) - blamp (frac (p + 0.5), dt))
            + 4.0 * dt * (blamp (q, dt) - blamp (frac (q + 0.5), dt));
    }
    else if constexpr (kindToUse == VariableTrapezoid)
    {
        // Keeps the slope factor s finite, at most about 10000. A width of 0 gives the plain
        // triangle, 0.5 the same shape as Trapezoid.
        const auto s0 = w < 0.9999 ? w : 0.9999;
        const auto s = 1.0 / (1.0 - s0);
        const auto p = frac (t + 0.25 - s0 / 4.0);
        const auto q = frac (t + 0.25 + s0 / 4.0);
        v = clamp1 (tri (t) * s)
            + 2.0 * s * dt * (blamp (p, dt) - blamp (frac (p + 0.5), dt))
            + 2.0 * s * dt * (blamp (q, dt) - blamp (frac (q + 0.5), dt));
    }
    else if constexpr (kindToUse == WhiteNoise)
    {
        // Takes one draw per value, so the values have to be computed in playing order.
        return (float) (noise.nextDouble() * 2.0 - 1.0);
    }
    else
    {
        return 0.0f;
    }

    return (float) v * amplitude;
}

template <int kindToUse>
void PolyBLEP::valuesOf (const double* phases, int numValues, double dt, double w, float amplitude,
                         ClockSeededRandom& noise, float* dest) noexcept
{
    int i = 0;

   #if OV_POLYBLEP_SSE2
    if constexpr (kindToUse == RisingSaw)
    {
        // Two at a time, for phases in [0, 1): t + 0.5 lies in [0.5, 1.5], so
        // its wrap is a subtraction of 0 or 1, and away from the residuals'
        // reach the value is 2u - 1. A pair within reach takes the general way.
        const auto half = _mm_set1_pd (0.5), one = _mm_set1_pd (1.0), two = _mm_set1_pd (2.0);
        // The same limits as in blep, so a pair that passes the test below has a residual of
        // exactly 0 in both values.
        const auto lowEdge = _mm_set1_pd (dt), highEdge = _mm_set1_pd (1.0 - dt);
        const auto gain = _mm_set1_ps (amplitude);

        for (; i + 2 <= numValues; i += 2)
        {
            auto u = _mm_add_pd (_mm_loadu_pd (phases + i), half);
            // The comparison yields an all-ones or all-zeros mask, which turns the constant 1.0
            // into the 1 or 0 to subtract.
            u = _mm_sub_pd (u, _mm_and_pd (_mm_cmpge_pd (u, one), one));

            if (_mm_movemask_pd (_mm_or_pd (_mm_cmplt_pd (u, lowEdge), _mm_cmpgt_pd (u, highEdge))) != 0)
            {
                dest[i] = valueOf<kindToUse> (phases[i], dt, w, amplitude, noise);
                dest[i + 1] = valueOf<kindToUse> (phases[i + 1], dt, w, amplitude, noise);
                continue;
            }

            // Narrowed to float before the gain is applied, in the same order as valueOf does it,
            // so both ways round alike.
            const auto v = _mm_cvtpd_ps (_mm_sub_pd (_mm_mul_pd (two, u), one));
            _mm_storel_pi (reinterpret_cast<__m64*> (dest + i), _mm_mul_ps (v, gain));
        }
    }
   #endif

    // Goes on from where the pairs stopped: the odd last value, or the whole run for the other
    // kinds.
    for (; i < numValues; ++i)
        dest[i] = valueOf<kindToUse> (phases[i], dt, w, amplitude, noise);
}

float PolyBLEP::getValue() noexcept
{
    const auto t = phase;
    const auto dt = increment;
    const auto w = pulseWidth;
    const auto a = amplitude;

    // At a quarter of the rate or above, the corrections overlap: a sine is all that fits.
    if (isAtQuarterRate())
        return valueOf<poly_blep_detail::quarterRateSine> (t, dt, w, a, noise);

    // The quarter-rate test above reads the base frequency, not the increment, so an increment
    // factor alone does not switch the waveform.
    switch (kind)
    {
        case Sine:              return valueOf<Sine> (t, dt, w, a, noise);
        case Cosine:            return valueOf<Cosine> (t, dt, w, a, noise);
        case Triangle:          return valueOf<Triangle> (t, dt, w, a, noise);
        case Square:            return valueOf<Square> (t, dt, w, a, noise);
        case Pulse:             return valueOf<Pulse> (t, dt, w, a, noise);
        case RisingSaw:         return valueOf<RisingSaw> (t, dt, w, a, noise);
        case FallingRamp:       return valueOf<FallingRamp> (t, dt, w, a, noise);
        case VariableTriangle:  return valueOf<VariableTriangle> (t, dt, w, a, noise);
        case ModifiedSquare:    return valueOf<ModifiedSquare> (t, dt, w, a, noise);
        case HalfWaveSine:      return valueOf<HalfWaveSine> (t, dt, w, a, noise);
        case FullWaveSine:      return valueOf<FullWaveSine> (t, dt, w, a, noise);
        case TriangularPulse:   return valueOf<TriangularPulse> (t, dt, w, a, noise);
        case Trapezoid:         return valueOf<Trapezoid> (t, dt, w, a, noise);
        case VariableTrapezoid: return valueOf<VariableTrapezoid> (t, dt, w, a, noise);
        case WhiteNoise:        return valueOf<WhiteNoise> (t, dt, w, a, noise);
        default:                return 0.0f;
    }
}

// Works on a local copy of the phase and stores it once at the end, so the next block continues
// from there.
template <int kindToUse>
void PolyBLEP::renderKind (float* dest, int numValues, uint8_t* wrapped, const uint8_t* resetAfter) noexcept
{
    const auto dt = increment;
    const auto w = pulseWidth;
    const auto a = amplitude;
    auto t = phase;

    // A phase in [0, 1) moved on by less than a cycle stays below 2 (and in
    // [0, 1) once wrapped): the wrap needs no conversion and, as a branch,
    // keeps the phase's chain of additions short. The phases of a chunk come
    // first, then their values, which no longer wait for the chain.
    if (t >= 0.0 && t < 1.0 && dt >= 0.0 && dt < 1.0)
    {
        constexpr int chunk = 64;
        double phases[chunk];

        // The two arguments carry only their types: if constexpr turns them into four separate
        // loops, each without null tests per sample.
        const auto run = [&] (auto record, auto reset)
        {
            for (int done = 0; done < numValues; done += chunk)
            {
                // 150 values run as chunks of 64, 64 and 22, with t carried across them.
                const int n = numValues - done < chunk ? numValues - done : chunk;

                for (int i = 0; i < n; ++i)
                {
                    phases[i] = t;

                    const auto old = t;
                    t += dt;

                    // (a branch: a select would lengthen the chain)
                    if (OV_POLYBLEP_WRAPS (t >= 1.0))
                        t -= 1.0;

                    // Recorded before the reset below, so a phase sent back to 0 by resetAfter
                    // does not count as a wrap.
                    if constexpr (decltype (record)::value)
                        wrapped[done + i] = old > t ? 1 : 0;

                    if constexpr (decltype (reset)::value)
                        if (resetAfter[done + i] != 0)
                            t = 0.0;
                }

                valuesOf<kindToUse> (phases, n, dt, w, a, noise, dest + done);
            }
        };

        if (wrapped != nullptr && resetAfter != nullptr)
            run (std::true_type(), std::true_type());
        else if (wrapped != nullptr)
            run (std::true_type(), std::false_type());
        else if (resetAfter != nullptr)
            run (std::false_type(), std::true_type());
        else
            run (std::false_type(), std::false_type());
    }
    else
    {
        // Takes increments that are negative or a cycle and more, and phases outside [0, 1), one
        // value at a time. A NaN fails the test above and lands here too.
        for (int i = 0; i < numValues; ++i)
        {
            dest[i] = valueOf<kindToUse> (t, dt, w, a, noise);

            const auto old = t;
            t = frac (t + dt);

            if (wrapped != nullptr)
                wrapped[i] = old > t ? 1 : 0;

            if (resetAfter != nullptr && resetAfter[i] != 0)
                t = 0.0;
        }
    }

    phase = t;
}

void PolyBLEP::render (float* dest, int numValues, uint8_t* wrapped, const uint8_t* resetAfter) noexcept
{
    // Leaves the phase and all the arrays untouched.
    if (numValues <= 0)
        return;

    if (isAtQuarterRate())
        return renderKind<poly_blep_detail::quarterRateSine> (dest, numValues, wrapped, resetAfter);

    switch (kind)
    {
        case Sine:              return renderKind<Sine> (dest, numValues, wrapped, resetAfter);
        case Cosine:            return renderKind<Cosine> (dest, numValues, wrapped, resetAfter);
        case Triangle:          return renderKind<Triangle> (dest, numValues, wrapped, resetAfter);
        case Square:            return renderKind<Square> (dest, numValues, wrapped, resetAfter);
        case Pulse:             return renderKind<Pulse> (dest, numValues, wrapped, resetAfter);
        case RisingSaw:         return renderKind<RisingSaw> (dest, numValues, wrapped, resetAfter);
        case FallingRamp:       return renderKind<FallingRamp> (dest, numValues, wrapped, resetAfter);
        case VariableTriangle:  return renderKind<VariableTriangle> (dest, numValues, wrapped, resetAfter);
        case ModifiedSquare:    return renderKind<ModifiedSquare> (dest, numValues, wrapped, resetAfter);
        case HalfWaveSine:      return renderKind<HalfWaveSine> (dest, numValues, wrapped, resetAfter);
        case FullWaveSine:      return renderKind<FullWaveSine> (dest, numValues, wrapped, resetAfter);
        case TriangularPulse:   return renderKind<TriangularPulse> (dest, numValues, wrapped, resetAfter);
        case Trapezoid:         return renderKind<Trapezoid> (dest, numValues, wrapped, resetAfter);
        case VariableTrapezoid: return renderKind<VariableTrapezoid> (dest, numValues, wrapped, resetAfter);
        case WhiteNoise:        return renderKind<WhiteNoise> (dest, numValues, wrapped, resetAfter);
        // An unknown kind matches no branch of valueOf and plays silence, while the phase, the
        // wrap flags and the resets still run. The quarter-rate sine is numbered one past numKinds
        // so as not to collide with this.
        default:                return renderKind<numKinds> (dest, numValues, wrapped, resetAfter);
    }
}

} // namespace orva

#undef OV_POLYBLEP_WRAPS
#undef OV_POLYBLEP_SSE2
