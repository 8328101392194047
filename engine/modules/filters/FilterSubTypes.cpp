/*
 * Implements nine audio filters that run in place on float buffers, plus a helper that turns a
 * shape code into biquad coefficients without touching audio. In these filters
 * updateCoefficients() turns frequency, q and gain into internal values, and processSamples() or
 * processFrame() then runs the audio through state kept per channel or, for the ring modulator,
 * through one phase shared by the channels. The block path and the frame path advance the same
 * state, so a caller may alternate between them. Several block loops copy state into locals,
 * handle two channels at once and write the state back at the end, so nothing else may change that
 * state while a block is running. Coefficients have to be set for the current mode before audio is
 * processed.
 */
#include "engine/modules/filters/FilterSubTypes.h"

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

namespace orva {

namespace filter_sub_types_detail {

// One over the square root of two, the Q of a second-order Butterworth section, which has no
// resonant peak. The fixed-Q shapes use it in place of the caller's q.
constexpr double sqrtHalf = 0.7071067811865475;

/** Shelf and peak makers divide by the square root of the gain: keep it above -100 dB. */
float shelfGain (double gain) noexcept
{
    // A gain of zero or below also lands on 1.0e-5, so the result is strictly positive.
    return (float) juce::jmax (1.0e-5, gain);
}

// Channels above FilterLimits::maxChannels are left as they are in the buffer. The reset() methods
// here that clamp their channel count stop at the same limit, so a processed channel index stays
// within the range they clear.
int numFilteredChannels (FilterChannels b) noexcept
{
    return juce::jmin (b.getNumChannels(), FilterLimits::maxChannels);
}

} // namespace filter_sub_types_detail

//==============================================================================
juce::IIRCoefficients FilterShape::makeResonantLowPass (double sampleRate, double frequency, double q) noexcept
{
    // Bilinear transform of 1 / (s*s + s / (3q) + 1), with n prewarping the cutoff so that it
    // lands exactly on frequency. The effective Q is three times the argument: q = 1 resonates
    // like a Q of 3. The gain at DC is one whatever q is. Nothing is clamped here, so frequency
    // must lie strictly between zero and half the sample rate and q must be positive; make() and
    // makeCoefficients() limit the frequency before they build their shapes.
    const double n = 1.0 / std::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
    const double d = n / (3.0 * q);
    const double c = 1.0 / (1.0 + d + n * n);

    return juce::IIRCoefficients (c, 2.0 * c, c, 1.0, 2.0 * c * (1.0 - n * n), c * (1.0 - d + n * n));
}

juce::IIRCoefficients FilterShape::make (int code, double sampleRate, double frequency, double q, double gain) noexcept
{
    using namespace filter_sub_types_detail;

    // This has to come before the frequency limit, whose upper end is derived from the rate. With
    // the fallback of 44100 that end is 21609 Hz.
    if (sampleRate < 1.0)
        sampleRate = 44100.0;

    frequency = juce::jlimit (FilterLimits::minFrequency, sampleRate * 0.49, frequency);
    // The coefficient makers divide by q, so zero and negative values are raised to a small
    // positive one.
    q = juce::jmax (0.01, q);
    const float g = shelfGain (gain);

    switch (code)
    {
        case LowPass:        return juce::IIRCoefficients::makeLowPass (sampleRate, frequency, q);
        case HighPass:       return juce::IIRCoefficients::makeHighPass (sampleRate, frequency, q);
        case BandPassFixedQ: return juce::IIRCoefficients::makeBandPass (sampleRate, frequency, sqrtHalf);
        case Peak:           return juce::IIRCoefficients::makePeakFilter (sampleRate, frequency, q, g);
        case LowShelf:       return juce::IIRCoefficients::makeLowShelf (sampleRate, frequency, q, g);
        case HighShelf:      return juce::IIRCoefficients::makeHighShelf (sampleRate, frequency, q, g);
        case AllPass:        return juce::IIRCoefficients::makeAllPass (sampleRate, frequency, q);
        // An unknown code gives the fixed-Q low-pass, so the caller gets usable coefficients for
        // any integer.
        case LowPassFixedQ:
        default:             return juce::IIRCoefficients::makeLowPass (sampleRate, frequency, sqrtHalf);
    }
}

//==============================================================================
// State-variable filter

juce::Identifier StateVariableFilterSubType::getFilterTypeId() { static const juce::Identifier id ("svf"); return id; }
juce::StringArray StateVariableFilterSubType::getModes() { return { "LP", "HP", "BP", "Notch", "Allpass" }; }
// Runs parallel to getModes(), one entry per mode in the same order, so the two lists must change
// together. BP and Notch share an entry.
juce::Array<int> StateVariableFilterSubType::getDisplayShapes() { return { 1, 2, 3, 3, 7 }; }

// Clears only the channels asked for and leaves the coefficients alone. A count that is negative
// or too large is clamped instead of indexing outside the state.
void StateVariableFilterSubType::reset (int numChannels) noexcept
{
    for (int c = 0; c < juce::jlimit (0, FilterLimits::maxChannels, numChannels); ++c)
        lastInput[c] = band[c] = low[c] = 0.0f;
}

// Allpass uses one set of coefficients and the other four modes another, and a call fills only the
// set of the current type. After a switch between Allpass and any other mode this has to run again
// before audio does, or tick() reads values left from earlier settings.
void StateVariableFilterSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    frequency = FilterLimits::belowNyquist (frequency, sampleRate);

    if (type == Allpass)
    {
        // Here 2r equals 1 / q, the damping of the filter, so q must not be zero. The two combined
        // terms are worked out once so that tick() needs no division.
        r = 1.0f / (2.0f * (float) q);
        g = std::tan (juce::MathConstants<float>::pi * (float) frequency / (float) sampleRate);
        twoRPlusG = 2.0f * r + g;
        inverseDenominator = 1.0f / (1.0f + 2.0f * r * g + g * g);
        return;
    }

    const float gv = (float) std::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
    // Damping falls in a straight line as q rises: q = 1 gives 0.901 and q = 10 gives 0.01, close
    // to no damping at all.
    damping = 1.0f - 0.99f * juce::jmin (9.999f, juce::jmax (0.0f, 0.1f * (float) q));
    // The trapezoidal rule makes the new band and low values depend on each other within one
    // sample. These four constants are that pair of equations solved in advance, which spares
    // tick() any iteration or extra delay in the loop.
    coefA = gv / (1.0f + (damping + gv) * gv);
    coefB = 2.0f * (damping + gv) * coefA;
    coefC = coefA * gv;
    coefD = 2.0f * coefA;
}

template <int M>
float StateVariableFilterSubType::tick (float x, float& previousInput, float& bandState, float& lowState) const noexcept
{
    // In this mode the two states hold integrator memories rather than the last band and low
    // outputs, and previousInput is neither read nor written. The state therefore doesn't mean the
    // same thing as in the other modes, which matters when the type changes without a reset().
    if constexpr (M == Allpass)
    {
        const float s1 = bandState, s2 = lowState;
        const float hp = (x - twoRPlusG * s1 - s2) * inverseDenominator;
        const float w = g * hp;
        const float bp = w + s1;
        bandState = bp + w;
        lowState = s2 + 2.0f * g * bp;
        // Taking twice the damped band signal, 2 * 2r * bp, from the input leaves the magnitude
        // flat and turns only the phase. Taking it once would give a notch.
        return x - 4.0f * r * bp;
    }
    else
    {
        // The sum of this input and the previous one comes from the trapezoidal rule, which
        // averages both ends of a step. That is why previousInput is part of the state.
        const float v = x + previousInput - 2.0f * lowState;
        // Both new values are computed from the old band, so it is kept until newLow is done.
        const float oldBand = bandState;
        const float newBand = oldBand + coefA * v - coefB * oldBand;
        const float newLow = lowState + coefC * v + coefD * oldBand;

        bandState = newBand;
        lowState = newLow;
        previousInput = x;

        if constexpr (M == LP)    return newLow;
        // High-pass is what remains of the input once the damped band and the low signal are
        // removed. The notch on the last line keeps the low signal in, so it passes both ends of
        // the spectrum.
        if constexpr (M == HP)    return x - damping * newBand - newLow;
        if constexpr (M == BP)    return newBand;
        return x - damping * newBand;
    }
}

// The mode is a template argument, so the choice of output is made at compile time and the sample
// loop holds no switch.
template <int M>
void StateVariableFilterSubType::processChannel (float* d, int numSamples, int c) noexcept
{
    // The state lives in registers for the block, not behind the audio pointer.
    float li = lastInput[c], bd = band[c], lo = low[c];

    for (int i = 0; i < numSamples; ++i)
        d[i] = tick<M> (d[i], li, bd, lo);

    lastInput[c] = li;
    band[c] = bd;
    low[c] = lo;
}

void StateVariableFilterSubType::processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept
{
    const int n = filter_sub_types_detail::numFilteredChannels (buffer);

    for (int c = 0; c < n; ++c)
    {
        float* d = buffer.getWritePointer (c, startSample);

        switch (type)
        {
            case LP:      processChannel<LP> (d, numSamples, c); break;
            case HP:      processChannel<HP> (d, numSamples, c); break;
            case BP:      processChannel<BP> (d, numSamples, c); break;
            case Notch:   processChannel<Notch> (d, numSamples, c); break;
            case Allpass: processChannel<Allpass> (d, numSamples, c); break;
            // An unknown type leaves the audio and the state untouched.
            default:      break;
        }
    }
}

// Passes each sample through a and straight on into b. The result equals running a over the whole
// block and then b, since neither filter reads the other's state. The two must be different
// objects: state is loaded into separate locals for a and b, and with one object the second store
// would overwrite the first. d must hold numChannels valid pointers.
template <int First, int Second>
void StateVariableFilterSubType::cascadeChannels (StateVariableFilterSubType& a, StateVariableFilterSubType& b, float* const* d, int numChannels,
                                                  int numSamples) noexcept
{
    int c = 0;

    // Two channels through both filters per sample: four independent chains
    // of the same arithmetic instead of one at a time.
    for (; c + 1 < numChannels; c += 2)
    {
        float* d0 = d[c];
        float* d1 = d[c + 1];
        float ai0 = a.lastInput[c], ab0 = a.band[c], al0 = a.low[c], ai1 = a.lastInput[c + 1], ab1 = a.band[c + 1], al1 = a.low[c + 1];
        float bi0 = b.lastInput[c], bb0 = b.band[c], bl0 = b.low[c], bi1 = b.lastInput[c + 1], bb1 = b.band[c + 1], bl1 = b.low[c + 1];

        for (int i = 0; i < numSamples; ++i)
        {
            const float y0 = a.tick<First> (d0[i], ai0, ab0, al0);
            const float y1 = a.tick<First> (d1[i], ai1, ab1, al1);
            d0[i] = b.tick<Second> (y0, bi0, bb0, bl0);
            d1[i] = b.tick<Second> (y1, bi1, bb1, bl1);
        }

        a.lastInput[c] = ai0; a.band[c] = ab0; a.low[c] = al0;
        a.lastInput[c + 1] = ai1; a.band[c + 1] = ab1; a.low[c + 1] = al1;
        b.lastInput[c] = bi0; b.band[c] = bb0; b.low[c] = bl0;
        b.lastInput[c + 1] = bi1; b.band[c + 1] = bb1; b.low[c + 1] = bl1;
    }

    // Picks up the last channel when the count is odd. With three channels the loop above handles
    // 0 and 1 and this one handles 2.
    for (; c < numChannels; ++c)
    {
        float* dc = d[c];
        float ai = a.lastInput[c], ab = a.band[c], al = a.low[c], bi = b.lastInput[c], bb = b.band[c], bl = b.low[c];

        for (int i = 0; i < numSamples; ++i)
            dc[i] = b.tick<Second> (a.tick<First> (dc[i], ai, ab, al), bi, bb, bl);

        a.lastInput[c] = ai; a.band[c] = ab; a.low[c] = al;
        b.lastInput[c] = bi; b.band[c] = bb; b.low[c] = bl;
    }
}

void StateVariableFilterSubType::processCascade (StateVariableFilterSubType& first, StateVariableFilterSubType& second, FilterChannels buffer,
                                                 int startSample, int numSamples) noexcept
{
    // Only high-pass into low-pass has a combined loop. Other pairings, and one object given
    // twice, take the two full passes below, where the first finishes its block and stores its
    // state before the second begins.
    if (first.type == HP && second.type == LP && &first != &second)
    {
        const int n = filter_sub_types_detail::numFilteredChannels (buffer);
        // Only the first n entries are filled and read. numFilteredChannels() caps n at the
        // array's size.
        float* channels[FilterLimits::maxChannels];

        for (int c = 0; c < n; ++c)
            channels[c] = buffer.getWritePointer (c, startSample);

        cascadeChannels<HP, LP> (first, second, channels, n, numSamples);
        return;
    }

    first.processSamples (buffer, startSample, numSamples);
    second.processSamples (buffer, startSample, numSamples);
}

// Works on the state members directly, one sample per channel. numChannels isn't clamped here as
// it is in processSamples(), so the caller must keep it within FilterLimits::maxChannels.
void StateVariableFilterSubType::processFrame (float* frame, int numChannels) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        switch (type)
        {
            case LP:      frame[c] = tick<LP> (frame[c], lastInput[c], band[c], low[c]); break;
            case HP:      frame[c] = tick<HP> (frame[c], lastInput[c], band[c], low[c]); break;
            case BP:      frame[c] = tick<BP> (frame[c], lastInput[c], band[c], low[c]); break;
            case Notch:   frame[c] = tick<Notch> (frame[c], lastInput[c], band[c], low[c]); break;
            case Allpass: frame[c] = tick<Allpass> (frame[c], lastInput[c], band[c], low[c]); break;
            default:      break;
        }
    }
}

//==============================================================================
// State-variable equaliser

juce::Identifier StateVariableEqSubType::getFilterTypeId() { static const juce::Identifier id ("svf_eq"); return id; }
juce::StringArray StateVariableEqSubType::getModes() { return { "LowPass", "HighPass", "LowShelf", "HighShelf", "Peak" }; }
juce::Array<int> StateVariableEqSubType::getDisplayShapes() { return { 1, 2, 5, 6, 4 }; }

// Clears the integrators only. The smoothed coefficients keep their place, so a glide that is
// under way carries on after a reset.
void StateVariableEqSubType::reset (int numChannels) noexcept
{
    for (int c = 0; c < juce::jlimit (0, FilterLimits::maxChannels, numChannels); ++c)
        state[c] = {};
}

// Computes target coefficients only; the audio uses smoothed copies that glide() or
// processSamples() moves towards them. sampleRate and q must be positive, as both are divisors.
void StateVariableEqSubType::updateCoefficients (double sampleRate, double frequency, double q, double gainFactor) noexcept
{
    // The test keeps zero and negative gains away from the logarithm. Dividing by 40 rather than
    // 20 makes amplitude the square root of the gain: a gain of 4 is about 12.04 dB and gives an
    // amplitude of 2, so A * A below is the full gain again.
    const double dB = gainFactor > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (gainFactor)) : -100.0;
    amplitude = std::pow (10.0, dB / 40.0);
    sqrtAmplitude = std::sqrt (amplitude);

    double gv = std::tan (juce::MathConstants<double>::pi * FilterLimits::belowNyquist (frequency, sampleRate) / sampleRate);
    // k is the damping, 1 / q. Peak also divides by the amplitude, so a boost and the matching cut
    // have mirrored curves.
    const double k = type == Peak ? 1.0 / (q * amplitude) : 1.0 / q;
    const double A = amplitude;

    switch (type)
    {
        // m0, m1 and m2 weight the input, the band output and the low output. For a gain of 4, A
        // is 2: LowShelf gets m0 = 1 and m2 = 3, so low frequencies come out at 1 + 3 = 4 and high
        // ones at 1. HighShelf starts from m0 = 4 and its m2 of -3 brings low frequencies back to
        // 1. The shelves also shift gv by sqrtAmplitude, which must happen before a1 to a3 are
        // derived from it.
        case HighPass:  m0 = 1.0; m1 = -k; m2 = -1.0; break;
        case LowShelf:  m0 = 1.0; m1 = (A - 1.0) * k; m2 = A * A - 1.0; gv /= sqrtAmplitude; break;
        case HighShelf: m0 = A * A; m1 = (1.0 - A) * k * A; m2 = 1.0 - A * A; gv *= sqrtAmplitude; break;
        case Peak:      m0 = 1.0; m1 = (A * A - 1.0) * k; m2 = 0.0; break;
        case LowPass:
        default:        m0 = 0.0; m1 = 0.0; m2 = 1.0; break;
    }

    a1 = 1.0 / (1.0 + gv * (gv + k));
    a2 = gv * a1;
    a3 = gv * a2;
    // New targets set the glide going again. Without this a filter that had come to rest would
    // ignore them.
    settled = false;
}

// Moves the six coefficients one sample's worth towards their targets; processFrame() calls it
// once per frame. With a factor of 0.9, for example, a value of 0 heading for 1 goes to 0.1 and
// then to 0.19. The block path makes the same steps through Glide::step(), so the two must stay in
// agreement.
void StateVariableEqSubType::glide() noexcept
{
    if (settled)
        return;

    constexpr double s = glideFactor;
    // The old values are kept for an exact comparison. The glide ends when rounding swallows the
    // step, which can be a hair short of the target, so comparing with the target itself might
    // never succeed.
    const double before[6] = { smoothedM0, smoothedM1, smoothedM2, smoothedA1, smoothedA2, smoothedA3 };

    smoothedM0 = s * smoothedM0 + (1.0 - s) * m0;
    smoothedM1 = s * smoothedM1 + (1.0 - s) * m1;
    smoothedM2 = s * smoothedM2 + (1.0 - s) * m2;
    smoothedA1 = s * smoothedA1 + (1.0 - s) * a1;
    smoothedA2 = s * smoothedA2 + (1.0 - s) * a2;
    smoothedA3 = s * smoothedA3 + (1.0 - s) * a3;

    // Once a glide step changes nothing, every later one would not either.
    settled = before[0] == smoothedM0 && before[1] == smoothedM1 && before[2] == smoothedM2
           && before[3] == smoothedA1 && before[4] == smoothedA2 && before[5] == smoothedA3;
}

// One sample of a trapezoidal state-variable filter. y1 is the band output and y2 the low output,
// and the state update 2y - ic prepares the integrators for the next sample. The arithmetic is in
// double and only the result is rounded to float. filterChannels() repeats these operations in the
// same order, so a change here belongs there too.
float StateVariableEqSubType::tick (float input, ChannelState& s, const Smoothed& k) noexcept
{
    const double x = input;
    const double d = x - s.ic2eq;
    const double y1 = k.a1 * s.ic1eq + k.a2 * d;
    const double y2 = s.ic2eq + k.a2 * s.ic1eq + k.a3 * d;
    s.ic1eq = 2.0 * y1 - s.ic1eq;
    s.ic2eq = 2.0 * y2 - s.ic2eq;
    return (float) (k.m0 * x + k.m1 * y1 + k.m2 * y2);
}

namespace svf_eq_detail {

// Two doubles: a channel pair's states, or two of the six coefficients.
#if JUCE_USE_SSE_INTRINSICS
using D2 = __m128d;

inline D2 add (D2 a, D2 b) noexcept { return _mm_add_pd (a, b); }
inline D2 sub (D2 a, D2 b) noexcept { return _mm_sub_pd (a, b); }
inline D2 mul (D2 a, D2 b) noexcept { return _mm_mul_pd (a, b); }
inline D2 splat (double x) noexcept { return _mm_set1_pd (x); }
inline D2 make (double a, double b) noexcept { return _mm_setr_pd (a, b); }
// first() and second() copy one lane into both, which turns a packed coefficient into a factor
// that applies to both channels.
inline D2 first (D2 v) noexcept { return _mm_unpacklo_pd (v, v); }
inline D2 second (D2 v) noexcept { return _mm_unpackhi_pd (v, v); }
inline double lane0 (D2 v) noexcept { return _mm_cvtsd_f64 (v); }
inline double lane1 (D2 v) noexcept { return _mm_cvtsd_f64 (second (v)); }
// The mask has one bit per lane, so 3 means both are equal. A NaN in either lane compares unequal.
inline bool same (D2 a, D2 b) noexcept { return _mm_movemask_pd (_mm_cmpeq_pd (a, b)) == 3; }
// Reads exactly one float from each pointer and has no alignment requirement, so it can be used up
// to the last sample of a block.
inline D2 loadPair (const float* l, const float* r) noexcept { return _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (l), _mm_load_ss (r))); }
// Lane 1 is zero here, in the scalar version as well.
inline D2 loadOne (const float* l) noexcept { return _mm_cvtps_pd (_mm_load_ss (l)); }

inline void storePair (float* l, float* r, D2 v) noexcept
{
    // The two converted floats sit in the lowest positions of f. The shuffle brings the second one
    // down, because the store writes only the lowest.
    const __m128 f = _mm_cvtpd_ps (v);
    _mm_store_ss (l, f);
    _mm_store_ss (r, _mm_shuffle_ps (f, f, 1));
}

inline void storeOne (float* l, D2 v) noexcept { _mm_store_ss (l, _mm_cvtpd_ps (v)); }
#else
struct D2 { double v[2]; };

inline D2 add (D2 a, D2 b) noexcept { return { { a.v[0] + b.v[0], a.v[1] + b.v[1] } }; }
inline D2 sub (D2 a, D2 b) noexcept { return { { a.v[0] - b.v[0], a.v[1] - b.v[1] } }; }
inline D2 mul (D2 a, D2 b) noexcept { return { { a.v[0] * b.v[0], a.v[1] * b.v[1] } }; }
inline D2 splat (double x) noexcept { return { { x, x } }; }
inline D2 make (double a, double b) noexcept { return { { a, b } }; }
inline D2 first (D2 v) noexcept { return splat (v.v[0]); }
inline D2 second (D2 v) noexcept { return splat (v.v[1]); }
inline double lane0 (D2 v) noexcept { return v.v[0]; }
inline double lane1 (D2 v) noexcept { return v.v[1]; }
inline bool same (D2 a, D2 b) noexcept { return a.v[0] == b.v[0] && a.v[1] == b.v[1]; }
inline D2 loadPair (const float* l, const float* r) noexcept { return { { *l, *r } }; }
inline D2 loadOne (const float* l) noexcept { return { { *l, 0.0 } }; }
inline void storePair (float* l, float* r, D2 v) noexcept { *l = (float) v.v[0]; *r = (float) v.v[1]; }
inline void storeOne (float* l, D2 v) noexcept { *l = (float) v.v[0]; }
#endif

/** The six gliding coefficients in pairs (m0 m1, m2 a1, a2 a3), and what
    each step adds: (1 - s) times the targets. */
struct Glide
{
    D2 m01, m2a1, a23;
    D2 add01, add2a1, add23;

    // The add members already contain (1 - s) times the targets, so a step is one multiplication
    // and one addition per pair. They stay valid only while s and the targets are fixed, which
    // holds within a block.
    void step (D2 s) noexcept
    {
        m01 = add (mul (s, m01), add01);
        m2a1 = add (mul (s, m2a1), add2a1);
        a23 = add (mul (s, a23), add23);
    }

    /** True when one more step would change nothing. */
    bool atRest (D2 s) const noexcept
    {
        // Steps a copy, so asking the question doesn't move the glide.
        auto next = *this;
        next.step (s);
        return same (next.m01, m01) && same (next.m2a1, m2a1) && same (next.a23, a23);
    }
};

/** A pair of channels (or one, in lane 0) over a block, the glide stepping
    every sample when it moves: the same arithmetic, in the same order, as a
    sample at a time. Returns the glide where it ends. */
template <bool gliding, bool pair>
Glide filterChannels (Glide g, D2 s, float* l, float* r, int numSamples, D2& state1, D2& state2) noexcept
{
    // Lane 0 carries the left channel of the pair and lane 1 the right. For a single channel lane
    // 1 is computed too, but storeOne() never writes it and r is never read.
    const D2 two = splat (2.0);
    D2 ic1 = state1, ic2 = state2;

    for (int i = 0; i < numSamples; ++i)
    {
        // The step comes before the coefficients are used, just as processFrame() calls glide()
        // before tick(). Stepping afterwards would put block processing one sample behind frame
        // processing.
        if constexpr (gliding)
            g.step (s);

        const D2 m0 = first (g.m01), m1 = second (g.m01), m2 = first (g.m2a1);
        const D2 a1 = second (g.m2a1), a2 = first (g.a23), a3 = second (g.a23);

        const D2 x = pair ? loadPair (l + i, r + i) : loadOne (l + i);
        const D2 d = sub (x, ic2);
        const D2 y1 = add (mul (a1, ic1), mul (a2, d));
        const D2 y2 = add (add (ic2, mul (a2, ic1)), mul (a3, d));
        ic1 = sub (mul (two, y1), ic1);
        ic2 = sub (mul (two, y2), ic2);
        const D2 y = add (add (mul (m0, x), mul (m1, y1)), mul (m2, y2));

        if constexpr (pair)
            storePair (l + i, r + i, y);
        else
            storeOne (l + i, y);
    }

    // The states go back through the references while the moved glide is the return value. The
    // caller's own copy of g stays at the block's start and can serve the next pair.
    state1 = ic1;
    state2 = ic2;
    return g;
}

} // namespace svf_eq_detail

void StateVariableEqSubType::processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept
{
    using namespace svf_eq_detail;

    // An empty block must leave the glide and the settled flag as they are.
    if (numSamples <= 0)
        return;

    const int n = filter_sub_types_detail::numFilteredChannels (buffer);
    auto* const* channels = buffer.getArrayOfWritePointers();

    // Every pair of channels runs the whole block from the same glide: each
    // gets the coefficients a sample at a time would, with its states in registers.
    const D2 s = splat (glideFactor), rest = splat (1.0 - glideFactor);
    // The packing order here must match the member order in Glide and the unpacking at the end of
    // this method: m0 with m1, m2 with a1, a2 with a3.
    const Glide start { make (smoothedM0, smoothedM1), make (smoothedM2, smoothedA1), make (smoothedA2, smoothedA3),
                        mul (rest, make (m0, m1)), mul (rest, make (m2, a1)), mul (rest, make (a2, a3)) };
    // Starts as a copy so that there is something to step when the buffer has no channels.
    // Otherwise it is overwritten for each pair with the same result, since every pair sets out
    // from start and takes the same number of steps.
    Glide end = start;

    for (int c = 0; c < n; c += 2)
    {
        const bool pair = c + 1 < n;
        // For a lone last channel this refers to that same channel, which keeps the index in
        // range. It is written back only when pair is true, so lane 1 can't overwrite the state
        // stored from lane 0.
        auto& right = state[pair ? c + 1 : c];
        D2 ic1 = make (state[c].ic1eq, right.ic1eq), ic2 = make (state[c].ic2eq, right.ic2eq);
        float* l = channels[c] + startSample;
        float* r = channels[pair ? c + 1 : c] + startSample;

        // Once settled the coefficients are constant, so the cheaper loop without stepping runs
        // and the returned glide is dropped.
        if (settled)
            pair ? filterChannels<false, true> (start, s, l, r, numSamples, ic1, ic2) : filterChannels<false, false> (start, s, l, r, numSamples, ic1, ic2);
        else
            end = pair ? filterChannels<true, true> (start, s, l, r, numSamples, ic1, ic2) : filterChannels<true, false> (start, s, l, r, numSamples, ic1, ic2);

        state[c] = { lane0 (ic1), lane0 (ic2) };

        if (pair)
            right = { lane1 (ic1), lane1 (ic2) };
    }

    // A filter that was settled on entry has no coefficient changes to store.
    if (settled)
        return;

    // Without channels the coefficients glide on all the same.
    if (n == 0)
        for (int i = 0; i < numSamples; ++i)
            end.step (s);

    smoothedM0 = lane0 (end.m01);
    smoothedM1 = lane1 (end.m01);
    smoothedM2 = lane0 (end.m2a1);
    smoothedA1 = lane1 (end.m2a1);
    smoothedA2 = lane0 (end.a23);
    smoothedA3 = lane1 (end.a23);
    // Checked once per block, so a glide that comes to rest partway through still runs its
    // stepping loop to the end and switches to the constant loop on the next block.
    settled = end.atRest (s);
}

void StateVariableEqSubType::processFrame (float* frame, int numChannels) noexcept
{
    // One step per frame, ahead of the channel loop, so all channels of a frame share the same
    // coefficients. Moving it into the loop would make the glide speed depend on the channel
    // count.
    glide();
    const auto k = getSmoothed();

    for (int c = 0; c < numChannels; ++c)
        frame[c] = tick (frame[c], state[c], k);
}

//==============================================================================
// Biquad

juce::Identifier StaticBiquadSubType::getFilterTypeId() { static const juce::Identifier id ("biquad"); return id; }
juce::StringArray StaticBiquadSubType::getModes() { return { "LowPass", "High Pass", "Low Shelf", "High Shelf", "Peak", "Reso Low" }; }
juce::Array<int> StaticBiquadSubType::getDisplayShapes() { return { 0, 2, 5, 6, 4, 1 }; }

// Transposed direct form II with two state values. The coefficient order is the three feed-forward
// terms followed by the two feedback terms, already divided by the leading one.
float StaticBiquadSubType::ChannelFilter::tick (float x) noexcept
{
    const float* c = coefficients.coefficients;
    float y = c[0] * x + v1;

    // Flushes tiny outputs so that a fading tail doesn't linger in denormal numbers. The negated
    // form also catches NaN, for which the comparison is false: y becomes zero, and two clean
    // samples later the state is finite again.
    if (! (std::abs (y) > 1.0e-8f))
        y = 0.0f;

    v1 = c[1] * x - c[3] * y + v2;
    v2 = c[2] * x - c[4] * y;
    return y;
}

// Remembers the channel count as well as clearing state. updateCoefficients() reaches only that
// many filters, so reset() with the right count has to come first.
void StaticBiquadSubType::reset (int n) noexcept
{
    numChannels = juce::jlimit (0, FilterLimits::maxChannels, n);

    for (int c = 0; c < numChannels; ++c)
        filters[c].reset();
}

// Clears the state because it was built up under another response. The filters keep their old
// coefficients until the next updateCoefficients().
void StaticBiquadSubType::setType (int newType) noexcept
{
    type = newType;
    reset (numChannels);
}

// Only the shelves, Peak and ResoLow use q, and only the shelves and Peak use the gain. q is
// passed on as given, so it must be positive for those modes. LowPass and HighPass call the
// overloads without q, which have a fixed Butterworth response, and unknown modes become LowPass.
juce::IIRCoefficients StaticBiquadSubType::makeCoefficients (int mode, double sampleRate, double frequency, double q, double gain) noexcept
{
    using namespace filter_sub_types_detail;

    frequency = FilterLimits::belowNyquist (frequency, sampleRate);
    const float g = shelfGain (gain);

    switch (mode)
    {
        case HighPass:  return juce::IIRCoefficients::makeHighPass (sampleRate, frequency);
        case LowShelf:  return juce::IIRCoefficients::makeLowShelf (sampleRate, frequency, q, g);
        case HighShelf: return juce::IIRCoefficients::makeHighShelf (sampleRate, frequency, q, g);
        case Peak:      return juce::IIRCoefficients::makePeakFilter (sampleRate, frequency, q, g);
        case ResoLow:   return FilterShape::makeResonantLowPass (sampleRate, frequency, q);
        case LowPass:
        default:        return juce::IIRCoefficients::makeLowPass (sampleRate, frequency);
    }
}

void StaticBiquadSubType::updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept
{
    coefficients = makeCoefficients (type, sampleRate, frequency, q, gain);

    for (int c = 0; c < numChannels; ++c)
        filters[c].setCoefficients (coefficients);
}

// Runs two channels together when both filters are active, and otherwise leaves each to its own
// processSamples(), which does nothing for an inactive filter. a and b must be different objects,
// since both locks are taken and juce::SpinLock is not re-entrant.
void StaticBiquadSubType::ChannelFilter::processPair (ChannelFilter& a, float* da, ChannelFilter& b, float* db, int numSamples) noexcept
{
    {
        // The enclosing braces release both locks before the fallback calls. processSamples()
        // takes the same lock itself, so calling it from inside this scope would spin forever.
        const juce::SpinLock::ScopedLockType la (a.processLock);
        const juce::SpinLock::ScopedLockType lb (b.processLock);

        if (a.active && b.active)
        {
            a.processPairLocked (b, da, db, numSamples);
            return;
        }
    }

    a.processSamples (da, numSamples);
    b.processSamples (db, numSamples);
}

// Must be entered with both process locks held, as processPair() does. That keeps the two
// coefficient pointers valid in content for the whole block.
void StaticBiquadSubType::ChannelFilter::processPairLocked (ChannelFilter& b, float* da, float* db, int numSamples) noexcept
{
    auto& a = *this;
    const float* ca = a.coefficients.coefficients;
    const float* cb = b.coefficients.coefficients;
    float a1 = a.v1, a2 = a.v2, b1 = b.v1, b2 = b.v2;

    // The two channels' recursions are independent: interleaved they overlap.
    for (int i = 0; i < numSamples; ++i)
    {
        const float xa = da[i], xb = db[i];
        const float ya = ca[0] * xa + a1;
        const float yb = cb[0] * xb + b1;
        da[i] = ya;
        db[i] = yb;
        a1 = ca[1] * xa - ca[3] * ya + a2;
        b1 = cb[1] * xb - cb[3] * yb + b2;
        a2 = ca[2] * xa - ca[4] * ya;
        b2 = cb[2] * xb - cb[4] * yb;
    }

    // Small values are cleared once per block, on the state only. The loop has no per-sample test
    // like the one in tick(), so very quiet outputs can differ slightly between the two paths.
    JUCE_SNAP_TO_ZERO (a1);  a.v1 = a1;
    JUCE_SNAP_TO_ZERO (a2);  a.v2 = a2;
    JUCE_SNAP_TO_ZERO (b1);  b.v1 = b1;
    JUCE_SNAP_TO_ZERO (b2);  b.v2 = b2;
}

void StaticBiquadSubType::processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept
{
    const int n = filter_sub_types_detail::numFilteredChannels (buffer);
    int c = 0;

    for (; c + 1 < n; c += 2)
        ChannelFilter::processPair (filters[c], buffer.getWritePointer (c, startSample),
                                    filters[c + 1], buffer.getWritePointer (c + 1, startSample), numSamples);

    // With an odd number of channels the last one has no partner and goes through the ordinary
    // single-channel path.
    if (c < n)
        filters[c].processSamples (buffer.getWritePointer (c, startSample), numSamples);
}

void StaticBiquadSubType::processFrame (float* frame, int n) noexcept
{
    for (int c = 0; c < n; ++c)
        frame[c] = filters[c].tick (frame[c]);
}

//==============================================================================
// Linkwitz-Riley

juce::Identifier LinkwitzRiley::getFilterTypeId() { static const juce::Identifier id ("linkwitzriley"); return id; }
juce::StringArray LinkwitzRiley::getModes() { return { "LP", "HP", "AP" }; }
juce::Array<int> LinkwitzRiley::getDisplayShapes() { return { 0, 2, 7 }; }

// Clears the memories of both bands, as the two recursions run side by side in every valid mode.
void LinkwitzRiley::reset (int numChannels) noexcept
{
    for (int c = 0; c < juce::jlimit (0, FilterLimits::maxChannels, numChannels); ++c)
        lowState[c] = highState[c] = {};
}

// Fourth-order Linkwitz-Riley pair: two identical Butterworth sections in series per band, brought
// to the digital domain by the bilinear transform. q and gain are ignored because this response
// has no free damping.
void LinkwitzRiley::updateCoefficients (double sampleRate, double frequency, double, double) noexcept
{
    frequency = FilterLimits::belowNyquist (frequency, sampleRate);

    const double wc = 2.0 * juce::MathConstants<double>::pi * frequency;
    const double wc2 = wc * wc, wc3 = wc2 * wc, wc4 = wc2 * wc2;
    // Ties the transform to the cutoff, so the digital response meets the analogue one exactly at
    // that frequency.
    const double k = wc / std::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
    const double k2 = k * k, k3 = k2 * k, k4 = k2 * k2;
    const double s1 = juce::MathConstants<double>::sqrt2 * wc3 * k;
    const double s2 = juce::MathConstants<double>::sqrt2 * wc * k3;
    // The square of wc2 + sqrt2 * wc * k + k2, multiplied out. It normalises every coefficient
    // below.
    const double den = 4.0 * wc2 * k2 + 2.0 * s1 + k4 + 2.0 * s2 + wc4;

    // The costly arithmetic is finished by now, so the lock is held only for the assignments. It
    // stops the audio side from seeing a mixture of old and new coefficients.
    const juce::SpinLock::ScopedLockType sl (lock);

    // b holds the four feedback terms, which both bands share. The numerators follow the binomial
    // pattern 1 4 6 4 1, with alternating signs for the high band, so the low band has unity gain
    // at DC and the high band has none.
    b[0] = 4.0 * (wc4 + s1 - k4 - s2) / den;
    b[1] = (6.0 * wc4 - 8.0 * wc2 * k2 + 6.0 * k4) / den;
    b[2] = 4.0 * (wc4 - s1 + s2 - k4) / den;
    b[3] = (k4 - 2.0 * s1 + wc4 - 2.0 * s2 + 4.0 * wc2 * k2) / den;

    lowA[0] = lowA[4] = wc4 / den;
    lowA[1] = lowA[3] = 4.0 * wc4 / den;
    lowA[2] = 6.0 * wc4 / den;

    highA[0] = highA[4] = k4 / den;
    highA[1] = highA[3] = -4.0 * k4 / den;
    highA[2] = 6.0 * k4 / den;
}

// Advances both bands whatever the type, so a switch of mode continues from current state rather
// than from stale memories. It doesn't lock; processFrame() holds the lock around it. An unknown
// type gives silence.
float LinkwitzRiley::tick (float x, BandState& high, BandState& low) const noexcept
{
    const double hi = step (high, x, highA, b);
    const double lo = step (low, x, lowA, b);

    switch (type)
    {
        case LP: return (float) lo;
        case HP: return (float) hi;
        case AP: return (float) (lo + hi);
        default: return 0.0f;
    }
}

// Expects the caller to hold the lock, as processSamples() does. Both recursions run for every M
// and only the choice of output differs; the AP sum of the two bands has a flat magnitude with the
// phase of the crossover.
template <int M>
void LinkwitzRiley::processBlock (FilterChannels buffer, int startSample, int numSamples, int numChannels) noexcept
{
    auto out = [] (double hi, double lo) noexcept
    {
        if constexpr (M == LP) return (float) lo;
        if constexpr (M == HP) return (float) hi;
        return (float) (lo + hi);
    };

    // Two channels per loop so that their recursions overlap; the states are
    // held in locals for the block.
    for (int c = 0; c < numChannels; c += 2)
    {
        const bool pair = c + 1 < numChannels;
        float* da = buffer.getWritePointer (c, startSample);
        // Without a partner db, hb and lb refer to or copy the same channel. They are never used
        // in that branch and never stored back.
        float* db = buffer.getWritePointer (pair ? c + 1 : c, startSample);
        auto ha = highState[c], la = lowState[c];
        auto hb = highState[pair ? c + 1 : c], lb = lowState[pair ? c + 1 : c];

        if (pair)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const double xa = da[i], xb = db[i];
                const double yha = step (ha, xa, highA, b), yla = step (la, xa, lowA, b);
                const double yhb = step (hb, xb, highA, b), ylb = step (lb, xb, lowA, b);
                da[i] = out (yha, yla);
                db[i] = out (yhb, ylb);
            }

            highState[c + 1] = hb;
            lowState[c + 1] = lb;
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const double x = da[i];
                const double yh = step (ha, x, highA, b), yl = step (la, x, lowA, b);
                da[i] = out (yh, yl);
            }
        }

        highState[c] = ha;
        lowState[c] = la;
    }
}

void LinkwitzRiley::processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept
{
    const int n = filter_sub_types_detail::numFilteredChannels (buffer);
    // Held for the entire block, so the coefficients can't change between samples or between
    // channels.
    const juce::SpinLock::ScopedLockType sl (lock);

    switch (type)
    {
        case LP: processBlock<LP> (buffer, startSample, numSamples, n); break;
        case HP: processBlock<HP> (buffer, startSample, numSamples, n); break;
        case AP: processBlock<AP> (buffer, startSample, numSamples, n); break;
        // Silence for an unknown type, in agreement with tick().
        default:
            for (int c = 0; c < n; ++c)
                buffer.clear (c, startSample, numSamples);
            break;
    }
}

void LinkwitzRiley::processFrame (float* frame, int numChannels) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);

    for (int c = 0; c < numChannels; ++c)
        frame[c] = tick (frame[c], highState[c], lowState[c]);
}

//==============================================================================
// Ladder

juce::Identifier LadderSubType::getFilterTypeId() { static const juce::Identifier id ("ladder"); return id; }
juce::StringArray LadderSubType::getModes() { return { "LP24" }; }
juce::Array<int> LadderSubType::getDisplayShapes() { return { 1 }; }

void LadderSubType::reset (int numChannels) noexcept
{
    for (int c = 0; c < juce::jlimit (0, FilterLimits::maxChannels, numChannels); ++c)
        for (auto& s : stages[c])
            s = 0.0f;
}

void LadderSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    const float f = (float) juce::jlimit (20.0, 20000.0, frequency);
    // Approximates the one-pole coefficient as 2 * pi * f / rate: 1000 Hz at 48000 gives about
    // 0.131. The ceiling of 0.8 is reached near 6112 Hz at that rate, and higher settings then
    // sound the same.
    cutoff = juce::jlimit (0.0f, 0.8f, 6.2831855f * f / (float) sampleRate);
    // q is halved before the limits apply: q = 1 gives a feedback of 0.5 and q = 8 reaches the
    // maximum of 4.
    resonance = juce::jlimit (0.3f, 4.0f, 0.5f * (float) q);
}

// Four one-pole low-passes in series with feedback from the last one. The feedback uses s[3] as
// the previous sample left it, which avoids solving a loop within the sample. A steady input
// settles at 2 / (1 + resonance) times its value, so a resonance of 1 gives unity and 0.5 gives
// about 1.33.
float LadderSubType::tick (float x, float* s) const noexcept
{
    float u = x - resonance * s[3];

    for (int i = 0; i < 4; ++i)
    {
        u = s[i] + cutoff * (u - s[i]);
        s[i] = u;
    }

    return 2.0f * s[3];
}

void LadderSubType::processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept
{
    const int n = filter_sub_types_detail::numFilteredChannels (buffer);

    // Two channels per loop so that their recursions overlap; the stages live
    // in registers for the block, not behind the audio pointers.
    for (int c = 0; c < n; c += 2)
    {
        const bool pair = c + 1 < n;
        float* da = buffer.getWritePointer (c, startSample);
        // Null when there is no partner channel; only the pair branch uses it.
        float* db = pair ? buffer.getWritePointer (c + 1, startSample) : nullptr;
        float sa[4], sb[4] = {};

        for (int k = 0; k < 4; ++k)
            sa[k] = stages[c][k];

        if (pair)
        {
            for (int k = 0; k < 4; ++k)
                sb[k] = stages[c + 1][k];

            for (int i = 0; i < numSamples; ++i)
            {
                da[i] = tick (da[i], sa);
                db[i] = tick (db[i], sb);
            }

            for (int k = 0; k < 4; ++k)
                stages[c + 1][k] = sb[k];
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                da[i] = tick (da[i], sa);
        }

        for (int k = 0; k < 4; ++k)
            stages[c][k] = sa[k];
    }
}

// Passes the channel's own four stages, so tick() updates the stored state in place. numChannels
// isn't limited here.
void LadderSubType::processFrame (float* frame, int numChannels) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        frame[c] = tick (frame[c], stages[c]);
}

//==============================================================================
// Moog

MoogFilterSubType::MoogFilterSubType() noexcept
    : in1 (stateBlock), in2 (stateBlock + 16), in3 (stateBlock + 32), in4 (stateBlock + 48),
      out1 (stateBlock + 64), out2 (stateBlock + 80), out3 (stateBlock + 96), out4 (stateBlock + 112)
{
    // Gives the filter usable coefficients before any caller sets them. The eight pointers
    // initialised above sit 16 entries apart in one block, so a channel index has to stay below
    // 16; raising FilterLimits::maxChannels beyond that would make the arrays overlap.
    updateCoefficients (44100.0, 20000.0, 1.0, 1.0);
}

juce::Identifier MoogFilterSubType::getFilterTypeId() { static const juce::Identifier id ("moog"); return id; }
juce::StringArray MoogFilterSubType::getModes() { return { "One Pole", "Two Poles", "Four Poles" }; }
juce::Array<int> MoogFilterSubType::getDisplayShapes() { return { 1, 1, 1 }; }

void MoogFilterSubType::reset (int numChannels) noexcept
{
    for (int c = 0; c < juce::jlimit (0, FilterLimits::maxChannels, numChannels); ++c)
        in1[c] = in2[c] = in3[c] = in4[c] = out1[c] = out2[c] = out3[c] = out4[c] = 0.0;
}

void MoogFilterSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    // The recursion runs away once the cutoff passes half the rate (sooner
    // with more resonance): below the Nyquist frequency it stays stable at
    // full resonance.
    resonance = juce::jmin (4.0, 0.5 * q);
    // A fraction of the Nyquist frequency: 1000 Hz at 48000 gives about 0.0417. The audible range
    // is applied first and the Nyquist limit second, so at low sample rates the latter has the
    // last word.
    normalisedCutoff = FilterLimits::belowNyquist (juce::jlimit (20.0, 20000.0, frequency), sampleRate) / (0.5 * sampleRate);
    tunedCutoff = 1.16 * normalisedCutoff;
    cutoffPow4 = tunedCutoff * tunedCutoff * tunedCutoff * tunedCutoff;
    oneMinusCutoff = 1.0 - tunedCutoff;
    // Backs the feedback off slightly as the cutoff rises, by up to 15 percent of the squared
    // tuned cutoff.
    feedback = resonance * (1.0 - 0.15 * tunedCutoff * tunedCutoff);
}

// At DC a stage multiplies its input by 1.3 / tunedCutoff. Over four stages that is 2.8561 /
// cutoffPow4, and the input factor 0.35013 * cutoffPow4 cancels it to almost exactly one. Changing
// the 0.3 or the number of stages therefore calls for a new input factor.
float MoogFilterSubType::tick (float x, int c) noexcept
{
    const double in = (x - feedback * out4[c]) * 0.35013 * cutoffPow4;

    // Each stage reads its previous input before that is replaced, and the next stage takes the
    // fresh output of this one. Swapping a pair of lines would remove the one-sample difference
    // that the 0.3 term relies on.
    out1[c] = in + 0.3 * in1[c] + oneMinusCutoff * out1[c];
    in1[c] = in;
    out2[c] = out1[c] + 0.3 * in2[c] + oneMinusCutoff * out2[c];
    in2[c] = out1[c];
    out3[c] = out2[c] + 0.3 * in3[c] + oneMinusCutoff * out3[c];
    in3[c] = out2[c];
    out4[c] = out3[c] + 0.3 * in4[c] + oneMinusCutoff * out4[c];
    in4[c] = out3[c];

    return (float) (2.0 * out4[c]);
}

void MoogFilterSubType::processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept
{
    const int n = filter_sub_types_detail::numFilteredChannels (buffer);

    for (int c = 0; c < n; ++c)
    {
        float* d = buffer.getWritePointer (c, startSample);

        // The same step as tick(), with the state in registers for the block.
        double i1 = in1[c], i2 = in2[c], i3 = in3[c], i4 = in4[c];
        double o1 = out1[c], o2 = out2[c], o3 = out3[c], o4 = out4[c];

        for (int i = 0; i < numSamples; ++i)
        {
            // Has to match tick() term by term, since processFrame() uses that version on the same
            // state.
            const double in = (d[i] - feedback * o4) * 0.35013 * cutoffPow4;
            o1 = in + 0.3 * i1 + oneMinusCutoff * o1;
            i1 = in;
            // The new value goes through n2 so that the old i2 and o2 are both read before either
            // is replaced. Stages three and four follow the same pattern.
            const double n2 = o1 + 0.3 * i2 + oneMinusCutoff * o2;
            i2 = o1;
            o2 = n2;
            const double n3 = o2 + 0.3 * i3 + oneMinusCutoff * o3;
            i3 = o2;
            o3 = n3;
            const double n4 = o3 + 0.3 * i4 + oneMinusCutoff * o4;
            i4 = o3;
            o4 = n4;
            d[i] = (float) (2.0 * o4);
        }

        in1[c] = i1; in2[c] = i2; in3[c] = i3; in4[c] = i4;
        out1[c] = o1; out2[c] = o2; out3[c] = o3; out4[c] = o4;
    }
}

void MoogFilterSubType::processFrame (float* frame, int numChannels) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        frame[c] = tick (frame[c], c);
}

//==============================================================================
// One-pole

juce::Identifier SimpleOnePoleSubType::getFilterTypeId() { static const juce::Identifier id ("one_pole"); return id; }
juce::StringArray SimpleOnePoleSubType::getModes() { return { "LP", "HP" }; }
juce::Array<int> SimpleOnePoleSubType::getDisplayShapes() { return { 0, 2 }; }

void SimpleOnePoleSubType::reset (int n) noexcept
{
    for (int c = 0; c < juce::jlimit (0, FilterLimits::maxChannels, n); ++c)
        lastOutput[c] = 0.0f;
}

void SimpleOnePoleSubType::updateCoefficients (double sampleRate, double frequency, double, double) noexcept
{
    // The pole lies at exp(-2 * pi * f / rate). For 1000 Hz at 48000 it is about 0.877, so a0 is
    // 0.123 and b1 is -0.877. The two add up to a DC gain of one for the low-pass.
    const float c = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * FilterLimits::belowNyquist (frequency, sampleRate) / sampleRate);
    a0 = 1.0f - c;
    b1 = -c;
}

void SimpleOnePoleSubType::processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept
{
    const int n = filter_sub_types_detail::numFilteredChannels (buffer);

    // Held in registers: the stores to the buffer could otherwise alias them.
    const float a = a0, b = b1;

    // The stereo case has its own loop with the same arithmetic as the general one below, so both
    // need the same edits.
    if (n == 2)
    {
        // Both channels in one pass: their recursions overlap.
        float* l = buffer.getWritePointer (0, startSample);
        float* r = buffer.getWritePointer (1, startSample);
        float yl = lastOutput[0], yr = lastOutput[1];

        if (type == HP)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                // b1 is negative, so subtracting b * yl adds the decayed previous output.
                yl = a * l[i] - b * yl;
                yr = a * r[i] - b * yr;
                // High-pass is the input minus the low-passed signal. The stored state is the
                // low-pass output in both modes, which lets the type change without a reset.
                l[i] -= yl;
                r[i] -= yr;
            }
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                yl = a * l[i] - b * yl;
                yr = a * r[i] - b * yr;
                l[i] = yl;
                r[i] = yr;
            }
        }

        lastOutput[0] = yl;
        lastOutput[1] = yr;
        return;
    }

    for (int c = 0; c < n; ++c)
    {
        float* d = buffer.getWritePointer (c, startSample);
        float y = lastOutput[c];

        // Tested outside the sample loops. Any type other than HP acts as the low-pass.
        if (type == HP)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                y = a * d[i] - b * y;
                d[i] -= y;
            }
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                y = a * d[i] - b * y;
                d[i] = y;
            }
        }

        lastOutput[c] = y;
    }
}

void SimpleOnePoleSubType::processFrame (float* frame, int n) noexcept
{
    for (int c = 0; c < n; ++c)
    {
        const float y = a0 * frame[c] - b1 * lastOutput[c];
        // The state has to receive y, not the frame value, which in HP mode is the difference.
        lastOutput[c] = y;
        frame[c] = type == HP ? frame[c] - y : y;
    }
}

//==============================================================================
// Phase all-pass

juce::Identifier PhaseAllpassSubType::getFilterTypeId() { static const juce::Identifier id ("allpass"); return id; }
juce::StringArray PhaseAllpassSubType::getModes() { return { "All Pass" }; }
juce::Array<int> PhaseAllpassSubType::getDisplayShapes() { return { 7 }; }

void PhaseAllpassSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    // Without a usable rate the previous settings stay in force, and the divisions below are
    // avoided.
    if (sampleRate <= 0.0)
        return;

    frequency = FilterLimits::belowNyquist (frequency, sampleRate);
    const float delay = (float) (frequency / (0.5 * sampleRate));
    // Maps q = 0.3 to no feedback and q = 9.9 to 0.99, with maxFeedback as the upper limit.
    const float feedback = juce::jmin (maxFeedback, (float) ((q - 0.3) * 0.99 / 9.6));

    // Reaches only the active channels, the same set that processSamples() runs.
    for (int c = 0; c < numActiveChannels; ++c)
    {
        channels[c].frequency = (float) frequency;
        channels[c].delay = delay;
        channels[c].feedback = feedback;
    }
}

// Feeds the input plus some of the previous wet output through six first-order all-pass stages
// sharing one coefficient. With delay at 0.0417, 1000 Hz at 48000, a is 0.92. A stage changes
// phase but not level, so the audible effect comes from adding x back at the end: the two cancel
// where the chain's phase shift is an odd multiple of half a turn.
float PhaseAllpassSubType::Channel::tick (float x) noexcept
{
    const float a = (1.0f - delay) / (1.0f + delay);
    float u = x + feedback * lastOutput;

    for (int i = 0; i < 6; ++i)
    {
        coefficient[i] = a;
        // y needs the old memory, and the new memory needs y, so these two lines can't trade
        // places.
        const float y = memory[i] - a * u;
        memory[i] = a * y + u;
        u = y;
    }

    lastOutput = u;
    return x + u;
}

void PhaseAllpassSubType::processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept
{
    // Limited by the active channel count rather than by FilterLimits::maxChannels; further
    // channels in the buffer pass unchanged.
    const int n = juce::jmin (numActiveChannels, buffer.getNumChannels());

    for (int c = 0; c < n; ++c)
    {
        float* d = buffer.getWritePointer (c, startSample);
        auto& ch = channels[c];

        for (int i = 0; i < numSamples; ++i)
            d[i] = ch.tick (d[i]);
    }
}

void PhaseAllpassSubType::processFrame (float* frame, int numChannels) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        frame[c] = channels[c].tick (frame[c]);
}

//==============================================================================
// Ring modulator

juce::Identifier RingmodFilterSubType::getFilterTypeId() { static const juce::Identifier id ("ring_mod"); return id; }
juce::StringArray RingmodFilterSubType::getModes() { return { "RingMod" }; }
juce::Array<int> RingmodFilterSubType::getDisplayShapes() { return { 7 }; }

void RingmodFilterSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    // Radians per sample: 1000 Hz at 48000 is about 0.131.
    phaseIncrement = FilterLimits::belowNyquist (frequency, sampleRate) / sampleRate * juce::MathConstants<double>::twoPi;
    // q serves as the wet amount here: 0.3 is fully dry, 5.1 is half and 9.9 is fully modulated.
    // Values outside that range are clamped.
    mix = juce::jlimit (0.0f, 1.0f, ((float) q - 0.3f) / 9.599999f);
}

// Builds the gain curve once per chunk and applies it to all channels, so they share one carrier
// and the phase advances once per sample whatever the channel count. Without channels the phase
// still moves on.
void RingmodFilterSubType::processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept
{
    const int n = filter_sub_types_detail::numFilteredChannels (buffer);
    const float dry = 1.0f - mix;
    const double stepSin = std::sin (phaseIncrement), stepCos = std::cos (phaseIncrement);
    float factors[64];

    // Blocks of any length are cut to fit factors: 150 samples run as 64, 64 and 22.
    for (int start = startSample; start < startSample + numSamples; start += 64)
    {
        const int count = juce::jmin (64, startSample + numSamples - start);

        // The carrier turns by the phase step from an exact value at each chunk.
        double s = std::sin (phase), co = std::cos (phase);

        for (int i = 0; i < count; ++i)
        {
            // The gain is taken before the carrier turns, so the first sample of a block uses the
            // phase the last one ended on. Dry and modulated signal together are a single
            // multiplication.
            factors[i] = (float) s * mix + dry;
            // The angle-sum formulas rotate the pair by one step without calling sin() per sample.
            // ns is needed because the cosine update still reads the old sine. Rounding error from
            // the rotation can't build up past 64 samples, as the next chunk starts again from
            // phase.
            const double ns = s * stepCos + co * stepSin;
            co = co * stepCos - s * stepSin;
            s = ns;
            phase += phaseIncrement;
        }

        for (int c = 0; c < n; ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c, start), factors, count);
    }
}

void RingmodFilterSubType::processFrame (float* frame, int numChannels) noexcept
{
    const float m = (float) std::sin (phase) * mix;
    const float dry = 1.0f - mix;

    for (int c = 0; c < numChannels; ++c)
        frame[c] = frame[c] * m + frame[c] * dry;

    // Advanced after the channel loop, once per frame, so the channels hear the same carrier value
    // and the next block or frame continues from here.
    phase += phaseIncrement;
}

} // namespace orva
