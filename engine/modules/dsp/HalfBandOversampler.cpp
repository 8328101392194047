/*
 * Raises a stereo block to 2^numStages times its rate and brings it back, through a chain of 2x
 * stages that each run two allpass branches. The constructor designs the filters and sums their
 * latency, prepare() allocates the buffers, then processUp() fills upsampled and processDown()
 * reads it, so work at the high rate belongs between those two calls. Between stages the samples
 * are interleaved; at both ends each channel has its own array. Filter states persist from block
 * to block until reset(), while the buffers carry nothing over that a later block needs.
 */
#include "engine/modules/dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

namespace orva {

namespace half_band_detail {

// One vector holds both branches of both channels: lanes (left direct,
// right direct, left delayed, right delayed). A 2x stage's direct branch
// makes the even samples and its delayed branch the odd ones, so a vector of
// one stage's output is two interleaved stereo samples.
#if JUCE_USE_SSE_INTRINSICS
using V = __m128;

inline V add (V a, V b) noexcept { return _mm_add_ps (a, b); }
inline V sub (V a, V b) noexcept { return _mm_sub_ps (a, b); }
inline V mul (V a, V b) noexcept { return _mm_mul_ps (a, b); }
inline V splat (float x) noexcept { return _mm_set1_ps (x); }
inline V make (float a, float b, float c, float d) noexcept { return _mm_setr_ps (a, b, c, d); }
inline V zero() noexcept { return _mm_setzero_ps(); }
// Stores the whole vector to read one lane. That is slow, but snapToZero() needs it only after a
// block, not per sample.
inline float lane (V v, int i) noexcept { alignas (16) float f[4]; _mm_store_ps (f, v); return f[i]; }

/** Lanes 0 and 1 of a, 2 and 3 of b. */
inline V directFromFirst (V a, V b) noexcept { return _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 2, 1, 0)); }

/** Lanes 2 and 3 moved to 0 and 1. */
inline V highPair (V v) noexcept { return _mm_movehl_ps (v, v); }

/** (l, r, l, r) */
inline V loadSplitPair (const float* l, const float* r) noexcept
{
    const V lr = _mm_unpacklo_ps (_mm_load_ss (l), _mm_load_ss (r));
    return _mm_movelh_ps (lr, lr);
}

/** (p[0], p[1], p[0], p[1]) */
inline V loadInterleavedPair (const float* p) noexcept
{
    // Loads exactly two floats, so the last pair of a block does not read past the end of its
    // buffer.
    const V lr = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p));
    return _mm_movelh_ps (lr, lr);
}

/** (l[0], r[0], l[1], r[1]) */
inline V loadSplitTwo (const float* l, const float* r) noexcept
{
    const V a = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (l));
    const V b = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (r));
    return _mm_unpacklo_ps (a, b);
}

// Unaligned access, because nothing here guarantees that a buffer or a caller's pointer sits on 16
// bytes.
inline V loadFour (const float* p) noexcept { return _mm_loadu_ps (p); }
inline void storeFour (float* p, V v) noexcept { _mm_storeu_ps (p, v); }

/** Lanes 0 and 2 to l[0], l[1]; lanes 1 and 3 to r[0], r[1]. */
inline void storeSplitTwo (float* l, float* r, V v) noexcept
{
    // (l0, r0, l1, r1) becomes (l0, l1, r0, r1), so that each half can go to one channel.
    const V t = _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 1, 2, 0));
    _mm_storel_pi (reinterpret_cast<__m64*> (l), t);
    _mm_storeh_pi (reinterpret_cast<__m64*> (r), t);
}

/** Lanes 0 and 1 to p[0], p[1]. */
inline void storeInterleavedPair (float* p, V v) noexcept { _mm_storel_pi (reinterpret_cast<__m64*> (p), v); }

/** Lane 0 to *l, lane 1 to *r. */
inline void storeSplitPair (float* l, float* r, V v) noexcept
{
    _mm_store_ss (l, v);
    _mm_store_ss (r, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
}
#else
// The same operations on a plain array, in the same lane order. The templates below compile
// against either set, so a helper added or changed in one needs its twin in the other.
struct V { float v[4]; };

inline V add (V a, V b) noexcept { return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } }; }
inline V sub (V a, V b) noexcept { return { { a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3] } }; }
inline V mul (V a, V b) noexcept { return { { a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3] } }; }
inline V splat (float x) noexcept { return { { x, x, x, x } }; }
inline V make (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
inline V zero() noexcept { return splat (0.0f); }
inline float lane (V v, int i) noexcept { return v.v[i]; }
inline V directFromFirst (V a, V b) noexcept { return { { a.v[0], a.v[1], b.v[2], b.v[3] } }; }
inline V highPair (V v) noexcept { return { { v.v[2], v.v[3], v.v[2], v.v[3] } }; }
inline V loadSplitPair (const float* l, const float* r) noexcept { return { { *l, *r, *l, *r } }; }
inline V loadInterleavedPair (const float* p) noexcept { return { { p[0], p[1], p[0], p[1] } }; }
inline V loadSplitTwo (const float* l, const float* r) noexcept { return { { l[0], r[0], l[1], r[1] } }; }
inline V loadFour (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
inline void storeFour (float* p, V v) noexcept { for (int i = 0; i < 4; ++i) p[i] = v.v[i]; }
inline void storeSplitTwo (float* l, float* r, V v) noexcept { l[0] = v.v[0]; l[1] = v.v[2]; r[0] = v.v[1]; r[1] = v.v[3]; }
inline void storeInterleavedPair (float* p, V v) noexcept { p[0] = v.v[0]; p[1] = v.v[1]; }
inline void storeSplitPair (float* l, float* r, V v) noexcept { *l = v.v[0]; *r = v.v[1]; }
#endif

// The capacity of the arrays in Branches; setBranches() fills no more sections than this.
constexpr int maxSections = 8;

/** The framework's snap of filter states: values within 1e-8 of zero become zero. */
inline V snapToZero (V v) noexcept
{
    // A state that decays after the input falls silent would otherwise linger at tiny values,
    // which can slow the arithmetic down.
    float f[4] = { lane (v, 0), lane (v, 1), lane (v, 2), lane (v, 3) };

    for (auto& x : f)
        juce::dsp::util::snapToZero (x);

    return make (f[0], f[1], f[2], f[3]);
}

/** The cascade of one branch pair: per section, y = a x + s, s = x - a y.
    With directLonger the direct branch has one section more; the delayed
    lanes skip the last one.
*/
template <int NumSections>
struct Cascade
{
    // One coefficient and one state per section, in the lane order of V, so a single pass filters
    // both branches of both channels.
    V a[NumSections], s[NumSections];

    template <bool DirectLonger>
    V run (V x) noexcept
    {
        V skipped = x;

        for (int k = 0; k < NumSections; ++k)
        {
            // Keeps the input of the last section for the delayed lanes. Their coefficient there
            // is 0, and such a section is not neutral: y = s is the previous x, so running it
            // would delay that branch by one more sample.
            if (DirectLonger && k == NumSections - 1)
                skipped = x;

            // The order matters: y needs the old state, and the new state needs y. With a = 0.5
            // and an input of 1, 0, 0 from a zero state, y is 0.5, then 0.75, then -0.375.
            const V y = add (mul (a[k], x), s[k]);
            s[k] = sub (x, mul (a[k], y));
            x = y;
        }

        return DirectLonger ? directFromFirst (x, skipped) : x;
    }
};

/** The cascade with a section count known only at run time (the state stays in memory). */
struct RuntimeCascade
{
    // Borrowed pointers into the arrays of a Branches, so the states change in place and need no
    // copying back.
    V* a;
    V* s;
    int numSections;

    template <bool DirectLonger>
    V run (V x) noexcept
    {
        V skipped = x;

        for (int k = 0; k < numSections; ++k)
        {
            if (DirectLonger && k == numSections - 1)
                skipped = x;

            const V y = add (mul (a[k], x), s[k]);
            s[k] = sub (x, mul (a[k], y));
            x = y;
        }

        return DirectLonger ? directFromFirst (x, skipped) : x;
    }
};

// Split means one array per channel; interleaved means l, r, l, r in one array.
enum class Layout { split, interleaved };

// Coefficients and running states of one direction of one stage. Only the first numSections
// entries take part in filtering.
struct Branches
{
    V a[maxSections], s[maxSections];
    int numSections = 0;
    bool directLonger = false;

    /** Runs fn with a cascade of the section count: in registers for the usual counts. */
    template <class Fn>
    void withCascade (Fn&& fn) noexcept
    {
        // The count is settled once per block, so the sample loop inside fn is compiled for a
        // fixed number of sections. Any other count takes the slower run-time loop with the same
        // arithmetic.
        switch (numSections)
        {
            case 1: runFixed<1> (fn); break;
            case 2: runFixed<2> (fn); break;
            case 3: runFixed<3> (fn); break;
            case 4: runFixed<4> (fn); break;
            default:
            {
                RuntimeCascade c { a, s, numSections };
                dispatchLonger (c, fn);
                break;
            }
        }

        // Once per block is enough, and it runs after runFixed() has copied the states back; done
        // earlier, the copy would overwrite it.
        for (int k = 0; k < numSections; ++k)
            s[k] = snapToZero (s[k]);
    }

private:
    // Works on a local copy, which the compiler can hold in registers, then writes the states back
    // so that the next block continues where this one stopped. The coefficients do not change and
    // are not copied back.
    template <int N, class Fn>
    void runFixed (Fn& fn) noexcept
    {
        Cascade<N> c;

        for (int k = 0; k < N; ++k)
        {
            c.a[k] = a[k];
            c.s[k] = s[k];
        }

        dispatchLonger (c, fn);

        for (int k = 0; k < N; ++k)
            s[k] = c.s[k];
    }

    // Turns the run-time flag into a template argument outside the sample loop. The two lambdas
    // have different types, so fn has to be generic; it is called exactly once.
    template <class C, class Fn>
    void dispatchLonger (C& c, Fn& fn) noexcept
    {
        if (directLonger)
            fn ([&c] (V x) noexcept { return c.template run<true> (x); });
        else
            fn ([&c] (V x) noexcept { return c.template run<false> (x); });
    }
};

/** n samples into 2n: the input split or interleaved, the output likewise. */
template <Layout In, Layout Out, class Run>
void upsample (Run&& run, const float* inL, const float* inR, const float* inI,
               float* outL, float* outR, float* outI, int n) noexcept
{
    // n counts frames at the lower rate. Each frame feeds both branches, and y holds two output
    // frames: the direct lanes first, then the delayed ones. Pointers of a layout that was not
    // chosen may be null, as they are not read or written.
    for (int i = 0; i < n; ++i)
    {
        const V x = In == Layout::split ? loadSplitPair (inL + i, inR + i) : loadInterleavedPair (inI + 2 * i);
        const V y = run (x);

        if constexpr (Out == Layout::split)
            storeSplitTwo (outL + 2 * i, outR + 2 * i, y);
        else
            storeFour (outI + 4 * i, y);
    }
}

/** 2n samples into n; the output is the mean of the direct branch and the
    delayed branch one sample before.
*/
template <Layout In, Layout Out, class Run>
void downsample (Run&& run, V& delayed, const float* inL, const float* inR, const float* inI,
                 float* outL, float* outR, float* outI, int n) noexcept
{
    const V half = splat (0.5f);
    // A local copy for the loop; it is written back at the end so that the first output of the
    // next block still finds its predecessor.
    V d = delayed;

    for (int i = 0; i < n; ++i)
    {
        const V x = In == Layout::split ? loadSplitTwo (inL + 2 * i, inR + 2 * i) : loadFour (inI + 4 * i);
        const V y = run (x);
        // The direct branch has the even input sample, the delayed branch the odd one, which may
        // only count one sample later, hence d from the frame before. If y is (1, 1, 3, 3) and
        // then (5, 5, 7, 7), starting from d = 0, the outputs are 0.5 and (3 + 5) / 2 = 4. Only
        // lanes 0 and 1 of out are stored.
        const V out = mul (add (d, y), half);
        d = highPair (y);

        if constexpr (Out == Layout::split)
            storeSplitPair (outL + i, outR + i, out);
        else
            storeInterleavedPair (outI + 2 * i, out);
    }

    delayed = d;
}

/** The polynomial form of a branch pair, as the framework measures its latency. */
juce::dsp::IIR::Coefficients<float> combinedFilter (const juce::dsp::FilterDesign<float>::IIRPolyphaseAllpassStructure& structure)
{
    using Poly = juce::dsp::Polynomial<float>;
    constexpr float one = 1.0f;
    Poly num1 ({ one }), den1 ({ one }), num2 ({ one }), den2 ({ one });

    const auto multiply = [&] (const juce::ReferenceCountedArray<juce::dsp::IIR::Coefficients<float>>& path, Poly& num, Poly& den)
    {
        for (auto* f : path)
        {
            // The raw list leaves out the leading 1 of the denominator: b0, b1, a1 for order one
            // and b0, b1, b2, a1, a2 for order two.
            auto* c = f->getRawCoefficients();

            if (f->getFilterOrder() == 1)
            {
                num = num.getProductWith (Poly ({ c[0], c[1] }));
                den = den.getProductWith (Poly ({ one, c[2] }));
            }
            else
            {
                num = num.getProductWith (Poly ({ c[0], c[1], c[2] }));
                den = den.getProductWith (Poly ({ one, c[3], c[4] }));
            }
        }
    };

    multiply (structure.directPath, num1, den1);
    multiply (structure.delayedPath, num2, den2);

    // The sum of the two branches over a common denominator. The factor 0.5 of downsample() is
    // left out: it changes the gain but not the phase, and branchLatency() uses only the phase.
    auto numerator = num1.getProductWith (den2).getSumWith (num2.getProductWith (den1));
    auto denominator = den1.getProductWith (den2);

    juce::dsp::IIR::Coefficients<float> result;
    result.coefficients.clear();
    const float inversion = one / denominator[0];

    for (int i = 0; i <= numerator.getOrder(); ++i)
        result.coefficients.add (numerator[i] * inversion);

    // Starts at 1 because the stored form implies a leading 1, which the scaling by inversion
    // produces.
    for (int i = 1; i <= denominator.getOrder(); ++i)
        result.coefficients.add (denominator[i] * inversion);

    return result;
}

// The phase delay close to zero frequency, in samples of the stage's higher rate. A phase of
// -0.00314 rad at 0.0001 of that rate gives 0.00314 / 0.000628, or 5 samples.
float branchLatency (const juce::dsp::FilterDesign<float>::IIRPolyphaseAllpassStructure& structure)
{
    const auto c = combinedFilter (structure);
    return static_cast<float> (-(c.getPhaseForFrequency (0.0001, 1.0)) / (0.0001 * juce::MathConstants<double>::twoPi));
}

/** The direct branch's coefficients, then the delayed branch's (after its unit delay). */
void setBranches (Branches& b, const juce::dsp::FilterDesign<float>::IIRPolyphaseAllpassStructure& structure)
{
    // The designed sections look back two samples at the higher rate. Here each branch sees only
    // every second sample, so the same coefficient works in a first-order section.
    juce::Array<float> direct, delayed;

    for (int i = 0; i < structure.directPath.size(); ++i)
        direct.add (structure.directPath.getObjectPointer (i)->coefficients[0]);

    // Entry 0 is the unit delay and no allpass section. Going up, it arises from writing this
    // branch to the odd samples; going down, from Stage::delayed.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        delayed.add (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    // The framework splits the list so that the direct branch is the longer.
    jassert (direct.size() == delayed.size() || direct.size() == delayed.size() + 1);

    b.numSections = juce::jmin (maxSections, direct.size());
    b.directLonger = direct.size() > delayed.size();

    for (int k = 0; k < b.numSections; ++k)
    {
        const float d = direct[k];
        const float e = delayed[k];   // 0 past its end: that section passes the delayed lanes through
        b.a[k] = make (d, d, e, e);
        b.s[k] = zero();
    }
}

} // namespace half_band_detail

// The two directions filter different signals and so keep separate states. The delayed vector
// serves the way down only: it holds the delayed branch's last output, in lanes 0 and 1.
struct HalfBandOversampler::Stage
{
    half_band_detail::Branches up, down;
    half_band_detail::V delayed = half_band_detail::zero();
};

HalfBandOversampler::HalfBandOversampler (int stagesWanted)
    : numStages (juce::jlimit (0, maxStages, stagesWanted)),
      stages (new Stage[(size_t) juce::jmax (1, numStages)])
{
    using namespace half_band_detail;
    using Design = juce::dsp::FilterDesign<float>;

    // The first stage gets half the transition width, as it must cut right beside the original
    // band; each further stage gives up 8 dB of attenuation. The way up thus uses 0.06 and -70 dB,
    // then 0.12 and -62 dB.
    for (int n = 0; n < numStages; ++n)
    {
        // The framework's figures for its standard quality.
        const float twUp = 0.12f * (n == 0 ? 0.5f : 1.0f);
        const float twDown = 0.15f * (n == 0 ? 0.5f : 1.0f);
        const float dbUp = -70.0f + 8.0f * (float) n;
        const float dbDown = -60.0f + 8.0f * (float) n;

        const auto structureUp = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (twUp, dbUp);
        const auto structureDown = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (twDown, dbDown);

        setBranches (stages[n].up, structureUp);
        setBranches (stages[n].down, structureDown);

        float stageLatency = branchLatency (structureUp);
        stageLatency += branchLatency (structureDown);
        // Stage n filters at 2 << n times the base rate, so its delay shrinks by that factor: 6
        // samples at stage 1 count as 6 / 4 = 1.5 base samples.
        latency += stageLatency / (float) (2 << n);
    }
}

// Stage is defined only in this file, so a destructor that has to delete Stage objects must be
// generated after that definition.
HalfBandOversampler::~HalfBandOversampler() = default;

// Allocates, so call it outside the audio callback and before processing; a negative size counts
// as 0. For 512 samples and three stages, between[0] gets 2048 floats, between[1] 4096 and
// upsampledData 8192, with the right channel starting at 4096.
void HalfBandOversampler::prepare (int newMaxBlockSize)
{
    maxBlockSize = juce::jmax (0, newMaxBlockSize);
    const auto n = (size_t) maxBlockSize;

    for (int k = 0; k < numStages - 1; ++k)
        between[k].allocate (2 * (n << (k + 1)), true);

    upsampledData.allocate (2 * (n << numStages), true);
    upsampled[0] = upsampledData.get();
    upsampled[1] = upsampledData.get() + (n << numStages);

    reset();
}

// Clears the states and buffers but keeps the coefficients and the latency, so it can be used
// between two unrelated signals without a new prepare().
void HalfBandOversampler::reset() noexcept
{
    using namespace half_band_detail;

    for (int k = 0; k < numStages; ++k)
    {
        auto& s = stages[k];

        for (auto* b : { &s.up, &s.down })
            for (auto& v : b->s)
                v = zero();

        s.delayed = zero();

        if (k < numStages - 1 && maxBlockSize > 0)
            between[k].clear (2 * ((size_t) maxBlockSize << (k + 1)));
    }

    if (maxBlockSize > 0)
        upsampledData.clear (2 * ((size_t) maxBlockSize << numStages));
}

bool HalfBandOversampler::processUp (const float* left, const float* right, int n) noexcept
{
    using namespace half_band_detail;

    // A block beyond the prepared size is refused before anything is written, so upsampled still
    // holds the earlier block and the filter states are untouched.
    if (n > maxBlockSize || n < 0)
        return false;

    float* outL = upsampled[0];
    float* outR = upsampled[1];

    if (numStages == 0)
    {
        // Without stages the copy still happens, so the caller finds its samples in upsampled
        // whatever the factor.
        std::copy (left, left + n, outL);
        std::copy (right, right + n, outR);
        return true;
    }

    int len = n;

    // A stage reads what the stage before it wrote to its between buffer. The first reads the
    // caller's channels, the last writes to upsampled, and with a single stage both apply.
    for (int k = 0; k < numStages; ++k)
    {
        const bool first = k == 0, last = k == numStages - 1;
        const float* inI = first ? nullptr : between[k - 1].get();
        float* outI = last ? nullptr : between[k].get();

        stages[k].up.withCascade ([&] (auto&& run)
        {
            if (first && last)
                upsample<Layout::split, Layout::split> (run, left, right, nullptr, outL, outR, nullptr, len);
            else if (first)
                upsample<Layout::split, Layout::interleaved> (run, left, right, nullptr, nullptr, nullptr, outI, len);
            else if (last)
                upsample<Layout::interleaved, Layout::split> (run, nullptr, nullptr, inI, outL, outR, nullptr, len);
            else
                upsample<Layout::interleaved, Layout::interleaved> (run, nullptr, nullptr, inI, nullptr, nullptr, outI, len);
        });

        // The output length of this stage is the input length of the next: 64 samples run as 64,
        // 128 and 256 through three stages.
        len *= 2;
    }

    return true;
}

// n is the length at the base rate, as in processUp(), and should be the same for both calls,
// since it decides how much of upsampled is read. On a size out of range left and right stay as
// they were.
void HalfBandOversampler::processDown (float* left, float* right, int n) noexcept
{
    using namespace half_band_detail;

    if (n > maxBlockSize || n < 0)
        return;

    const float* inL = upsampled[0];
    const float* inR = upsampled[1];

    if (numStages == 0)
    {
        std::copy (inL, inL + n, left);
        std::copy (inR, inR + n, right);
        return;
    }

    // From the last stage down; stage k writes at the rate of stage k - 1's output.
    for (int k = numStages - 1; k >= 0; --k)
    {
        const bool first = k == 0, last = k == numStages - 1;
        // The output length of this stage. With n = 64 and three stages it is 256, 128 and 64, and
        // each stage reads twice as many frames.
        const int len = n << k;
        // The buffers of the way up are used again in the opposite direction: between[k] held the
        // output of stage k and now holds its input, at the same rate and size.
        const float* inI = last ? nullptr : between[k].get();
        float* outI = first ? nullptr : between[k - 1].get();
        auto& stage = stages[k];

        stage.down.withCascade ([&] (auto&& run)
        {
            if (first && last)
                downsample<Layout::split, Layout::split> (run, stage.delayed, inL, inR, nullptr, left, right, nullptr, len);
            else if (last)
                downsample<Layout::split, Layout::interleaved> (run, stage.delayed, inL, inR, nullptr, nullptr, nullptr, outI, len);
            else if (first)
                downsample<Layout::interleaved, Layout::split> (run, stage.delayed, nullptr, nullptr, inI, left, right, nullptr, len);
            else
                downsample<Layout::interleaved, Layout::interleaved> (run, stage.delayed, nullptr, nullptr, inI, nullptr, nullptr, outI, len);
        });
    }
}

} // namespace orva
