#include "engine/modules/synths/SineSynth.h"

#include <cmath>
#include <cstring>
#include <thread>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

#if JUCE_USE_SSE_INTRINSICS && (defined (__GNUC__) || defined (__clang__))
 #include <immintrin.h>
 #define OV_SINE_WIDE_KERNEL 1
#else
 #define OV_SINE_WIDE_KERNEL 0
#endif

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {

namespace {

constexpr int sineTableSize = 2048;
constexpr int displayTableSize = 128;

/** The sine table every sine voice of the process reads; the first voice
    creates it, the last one frees it. Construction and destruction of voices
    happen off the audio thread.
*/
struct SharedSineTable
{
    static const float* acquire()
    {
        ScopedSpin sl;

        if (users++ == 0)
        {
            // One guard value after the cycle, so that the second point of an interpolation needs no wrap.
            table = new float[sineTableSize + 1];

            for (int i = 0; i < sineTableSize; ++i)
                table[i] = std::sin (juce::MathConstants<float>::twoPi * (float) i / (float) sineTableSize);

            table[sineTableSize] = table[0];
        }

        return table;
    }

    static void release()
    {
        ScopedSpin sl;

        if (--users == 0)
        {
            delete[] table;
            table = nullptr;
        }
    }

    static int getNumUsers()
    {
        ScopedSpin sl;
        return users;
    }

    // 20 immediate attempts, then the time slice is given up between attempts.
    struct ScopedSpin
    {
        ScopedSpin()
        {
            for (int i = 0; lock.test_and_set (std::memory_order_acquire); ++i)
                if (i >= 20)
                    std::this_thread::yield();
        }

        ~ScopedSpin() { lock.clear (std::memory_order_release); }
    };

    static inline std::atomic_flag lock = ATOMIC_FLAG_INIT;
    static inline int users = 0;
    static inline float* table = nullptr;
};

/** The shaper's factor 2a / (1 - a); amounts outside 0 to 1 would divide by
    zero inside the signal range, so they are limited to 0 and 0.99. */
float shaperFactor (float amount) noexcept
{
    const auto a = amount >= 1.0f ? 0.99f : juce::jmax (0.0f, amount);
    return 2.0f * a / (1.0f - a);
}

const char* const parameterIds[] = { "OctaveTranspose", "SemiTones", "UseFreqRatio",
                                     "CoarseFreqRatio", "FineFreqRatio", "SaturationAmount" };

} // namespace

namespace sine_synth_detail {

/** One sample of the table at a phase, shaped where asked. */
template <bool withShaper>
inline float sineAt (const float* table, double phase, float k) noexcept
{
    const auto index = (juce::int64) phase;
    const auto f = (float) (phase - (double) index);
    const auto* t = table + (size_t) (index & (sineTableSize - 1));
    auto value = (1.0f - f) * t[0] + f * t[1];

    if constexpr (withShaper)
        value = (1.0f + k) * value / (1.0f + k * std::abs (value));

    return value;
}

/** Where a sample goes: into both channels of the voice's buffer, or
    scaled by the gain (where scaled) and added to both channels of the mix. */
enum class Target { voiceBuffer, mix };

template <Target target, bool scaled>
inline void put (float* left, float* right, int i, float value, float gain) noexcept
{
    if constexpr (target == Target::voiceBuffer)
    {
        left[i] = value;
        right[i] = value;
    }
    else
    {
        if constexpr (scaled)
            value *= gain;

        left[i] += value;
        right[i] += value;
    }
}

/** The oscillator one sample at a time, written out for each combination
    of pitch values, shaper and target. Returns the phase after the range.

    The phase is never wrapped, so it outgrows both an int and a float's
    precision within minutes: index and fraction are taken in 64 bits.
*/
template <bool withPitchValues, bool withShaper, Target target, bool scaled>
double renderSineSamples (const float* table, float* left, float* right, const float* pitchValues,
                          double phase, double increment, float k, float gain, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        put<target, scaled> (left, right, i, sineAt<withShaper> (table, phase, k), gain);

        if constexpr (withPitchValues)
            phase += increment * (double) pitchValues[i];
        else
            phase += increment;
    }

    return phase;
}

/** The phase's running sum in one exact addition per four samples, where
    that gives the same bits: while every phase of the block lies in the
    binade [2^e, 2^(e+1)) of the first, and the increment is not a tie on
    that binade's grid of spacing u, each sum q + increment rounds to q + r
    for one r (the increment rounded to a multiple of u). Then phase n is
    q0 + n r exactly, and so is q + 4r. Returns r, or 0 where this does not
    hold and the sums are taken one by one. */
inline double exactPhaseStep (double q0, double increment, int numSamples) noexcept
{
    if (! (q0 > 0.0) || ! (increment > 0.0))
        return 0.0;

    juce::uint64 bits;
    std::memcpy (&bits, &q0, sizeof (bits));
    const auto exponent = (juce::uint64) ((bits >> 52) & 0x7ff);

    // u and the binade's end are then normal, finite doubles
    if (exponent < 53 || exponent >= 2046)
        return 0.0;

    const auto fromBits = [] (juce::uint64 b) noexcept { double d; std::memcpy (&d, &b, sizeof (d)); return d; };
    const double u = fromBits ((exponent - 52) << 52);
    const double end = fromBits ((exponent + 1) << 52);

    // q0 + increment rounds to q0 + r; r and increment - r are exact (both sums on one grid)
    const double r = (q0 + increment) - q0;

    if (! (r > 0.0) || ! (std::abs (increment - r) < 0.5 * u))
        return 0.0;

    // the last phase a step computes is q0 + (numSamples + 3) r
    if (! (q0 + (double) (numSamples + 8) * r < end))
        return 0.0;

    return r;
}

/** Off only for tests comparing the oscillator's kernels. */
std::atomic<bool> wideKernelAllowed { true };

#if JUCE_USE_SSE_INTRINSICS
/** What both vector kernels do with four samples at the table indices
    `masked` and fractions f: the interpolation, the shaper where asked, and
    the stores at `from`. SSE2 only, so that either kernel inlines it. */
struct FourSamples
{
    FourSamples (const float* t, float k, float gain) noexcept
        : table (t), numerator (_mm_set1_ps (1.0f + k)), factor (_mm_set1_ps (k)), gains (_mm_set1_ps (gain))
    {
    }

    template <bool withShaper, Target target, bool scaled>
    void put (__m128i masked, __m128 f, float* left, float* right, int from) const noexcept
    {
        const auto one = _mm_set1_ps (1.0f);

        // each sample's two neighbouring table values in one load
        const auto at = [this] (__m128i m) noexcept { return table + (unsigned) _mm_cvtsi128_si32 (m); };
        const auto ab = _mm_loadh_pi (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (at (masked)))),
                                      reinterpret_cast<const __m64*> (at (_mm_shuffle_epi32 (masked, 1))));
        const auto cd = _mm_loadh_pi (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (at (_mm_shuffle_epi32 (masked, 2))))),
                                      reinterpret_cast<const __m64*> (at (_mm_shuffle_epi32 (masked, 3))));
        const auto t0 = _mm_shuffle_ps (ab, cd, _MM_SHUFFLE (2, 0, 2, 0));
        const auto t1 = _mm_shuffle_ps (ab, cd, _MM_SHUFFLE (3, 1, 3, 1));

        auto value = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (one, f), t0), _mm_mul_ps (f, t1));

        if constexpr (withShaper)
        {
            const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            value = _mm_div_ps (_mm_mul_ps (numerator, value),
                                _mm_add_ps (one, _mm_mul_ps (factor, _mm_and_ps (value, absMask))));
        }

        if constexpr (target == Target::voiceBuffer)
        {
            _mm_storeu_ps (left + from, value);
            _mm_storeu_ps (right + from, value);
        }
        else
        {
            if constexpr (scaled)
                value = _mm_mul_ps (value, gains);

            _mm_storeu_ps (left + from, _mm_add_ps (_mm_loadu_ps (left + from), value));
            _mm_storeu_ps (right + from, _mm_add_ps (_mm_loadu_ps (right + from), value));
        }
    }

    const float* table;
    __m128 numerator, factor, gains;
};
#endif

#if OV_SINE_WIDE_KERNEL
/** Whether the processor (and the system) runs 256-bit vector instructions:
    asked once, when the library loads. */
const bool cpuHasWideVectors = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();

/** renderSine() without pitch values, with the four phases in one 256-bit
    register. The phases advance as in renderSine() (one exact addition a
    step where exactPhaseStep() allows, else one sum per sample in each
    lane), and each value comes from the same operations in the same order,
    without fused multiply-adds: the samples are the same bits, in fewer
    instructions. Only called where cpuHasWideVectors is true. */
template <bool withShaper, Target target, bool scaled>
__attribute__ ((target ("avx")))
double renderSineWide (const float* table, float* left, float* right,
                       double phase, double increment, float k, float gain, int numSamples) noexcept
{
    const auto mask = _mm_set1_epi32 (sineTableSize - 1);
    const FourSamples four (table, k, gain);
    const auto steps = _mm256_set1_pd (increment);

    const double q1 = phase + increment, q2 = q1 + increment, q3 = q2 + increment;
    auto p = _mm256_set_pd (q3, q2, q1, phase);
    int i = 0;

    // four steps at once where exact (see exactPhaseStep), else one by one
    const double r = exactPhaseStep (phase, increment, numSamples);
    const auto fourSteps = _mm256_set1_pd (4.0 * r);

    for (; i + 4 <= numSamples; i += 4)
    {
        const auto index = _mm256_cvttpd_epi32 (p);

        // a phase below 0 or from 2^31 on truncates to a negative int
        if (_mm_movemask_ps (_mm_castsi128_ps (index)) != 0)
            break;

        const auto f = _mm256_cvtpd_ps (_mm256_sub_pd (p, _mm256_cvtepi32_pd (index)));
        four.put<withShaper, target, scaled> (_mm_and_si128 (index, mask), f, left, right, i);

        p = r > 0.0 ? _mm256_add_pd (p, fourSteps)
                    : _mm256_add_pd (_mm256_add_pd (_mm256_add_pd (_mm256_add_pd (p, steps), steps), steps), steps);
    }

    phase = _mm256_cvtsd_f64 (p);

    return renderSineSamples<false, withShaper, target, scaled> (table, left + i, right + i, nullptr, phase, increment, k, gain, numSamples - i);
}
#endif

/** The same, four samples a step while the four phases lie in 0 to 2^31,
    where truncating to 32 bits gives the 64-bit index. The phases are those
    of one sum per sample as above (reached in one exact addition a step
    where exactPhaseStep() allows), and every value comes from the same
    operations in the same order: the samples are the same bits. From the
    first step with a phase outside, the rest goes one sample at a time.
*/
template <bool withPitchValues, bool withShaper, Target target, bool scaled = false>
double renderSine (const float* table, float* left, float* right, const float* pitchValues,
                   double phase, double increment, float k, float gain, int numSamples) noexcept
{
    int i = 0;

   #if JUCE_USE_SSE_INTRINSICS
    const auto mask = _mm_set1_epi32 (sineTableSize - 1);
    const FourSamples samples (table, k, gain);

    // Four samples at the phases [p01, p23] from sample `from`; false,
    // before anything is written, when one of them lies outside.
    const auto four = [&] (__m128d p01, __m128d p23, int from) noexcept
    {
        const auto i01 = _mm_cvttpd_epi32 (p01), i23 = _mm_cvttpd_epi32 (p23);
        const auto index = _mm_unpacklo_epi64 (i01, i23);

        // a phase below 0 or from 2^31 on truncates to a negative int
        if (_mm_movemask_ps (_mm_castsi128_ps (index)) != 0)
            return false;

        const auto f = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (p01, _mm_cvtepi32_pd (i01))),
                                      _mm_cvtpd_ps (_mm_sub_pd (p23, _mm_cvtepi32_pd (i23))));
        samples.put<withShaper, target, scaled> (_mm_and_si128 (index, mask), f, left, right, from);
        return true;
    };

    if constexpr (withPitchValues)
    {
        for (; i + 4 <= numSamples; i += 4)
        {
            const double q0 = phase;
            const double q1 = q0 + increment * (double) pitchValues[i];
            const double q2 = q1 + increment * (double) pitchValues[i + 1];
            const double q3 = q2 + increment * (double) pitchValues[i + 2];

            if (! four (_mm_set_pd (q1, q0), _mm_set_pd (q3, q2), i))
                break;

            phase = q3 + increment * (double) pitchValues[i + 3];
        }
    }
    else
    {
       #if OV_SINE_WIDE_KERNEL
        if (cpuHasWideVectors && wideKernelAllowed.load (std::memory_order_relaxed))
            return renderSineWide<withShaper, target, scaled> (table, left, right, phase, increment, k, gain, numSamples);
       #endif

        // Each lane adds the increment to the phase before it, as the one
        // running sum does: [q0, q1] + increment twice is [q2, q3].
        const auto steps = _mm_set1_pd (increment);
        auto p01 = _mm_set_pd (phase + increment, phase);

        if (const double r = exactPhaseStep (phase, increment, numSamples); r > 0.0)
        {
            // four steps in one exact addition per lane (see exactPhaseStep)
            const auto fourSteps = _mm_set1_pd (4.0 * r);
            auto p23 = _mm_add_pd (p01, _mm_set1_pd (2.0 * r));

            for (; i + 4 <= numSamples; i += 4)
            {
                if (! four (p01, p23, i))
                    break;

                p01 = _mm_add_pd (p01, fourSteps);
                p23 = _mm_add_pd (p23, fourSteps);
            }
        }
        else
        {
            for (; i + 4 <= numSamples; i += 4)
            {
                const auto p23 = _mm_add_pd (_mm_add_pd (p01, steps), steps);

                if (! four (p01, p23, i))
                    break;

                p01 = _mm_add_pd (_mm_add_pd (p23, steps), steps);
            }
        }

        phase = _mm_cvtsd_f64 (p01);
    }
   #else
    juce::ignoreUnused (gain);
   #endif

    return renderSineSamples<withPitchValues, withShaper, target, scaled> (
        table, left + i, right + i, withPitchValues ? pitchValues + i : nullptr, phase, increment, k, gain, numSamples - i);
}

/** renderSine for the voice's pitch values (if any) and shaper amount (if not 0). */
template <Target target, bool scaled = false>
double renderSineFor (const float* table, float* left, float* right, const float* pitch,
                      double phase, double increment, float amount, float gain, int numSamples) noexcept
{
    const auto k = amount != 0.0f ? shaperFactor (amount) : 0.0f;

    if (pitch != nullptr)
        return amount != 0.0f ? renderSine<true, true, target, scaled> (table, left, right, pitch, phase, increment, k, gain, numSamples)
                              : renderSine<true, false, target, scaled> (table, left, right, pitch, phase, increment, k, gain, numSamples);

    return amount != 0.0f ? renderSine<false, true, target, scaled> (table, left, right, nullptr, phase, increment, k, gain, numSamples)
                          : renderSine<false, false, target, scaled> (table, left, right, nullptr, phase, increment, k, gain, numSamples);
}

} // namespace sine_synth_detail

//==============================================================================
SineSynthVoice::SineSynthVoice (ModulatorSynth* owner)
    : ModulatorSynthVoice (owner),
      sineTable (SharedSineTable::acquire())
{
    mayCalculateIntoMix = true;
}

SineSynthVoice::~SineSynthVoice()
{
    SharedSineTable::release();
}

void SineSynthVoice::setWideKernelAllowed (bool allowed) noexcept
{
    sine_synth_detail::wideKernelAllowed.store (allowed);
}

bool SineSynthVoice::hasWideKernel() noexcept
{
   #if OV_SINE_WIDE_KERNEL
    return sine_synth_detail::cpuHasWideVectors;
   #else
    return false;
   #endif
}

double SineSynthVoice::renderOscillatorBlock (float* left, float* right, double phase, double increment,
                                              int numSamples, bool reference)
{
    using namespace sine_synth_detail;
    const auto* table = SharedSineTable::acquire();
    const auto end = reference
        ? renderSineSamples<false, false, Target::mix, false> (table, left, right, nullptr, phase, increment, 0.0f, 1.0f, numSamples)
        : renderSineFor<Target::mix> (table, left, right, nullptr, phase, increment, 0.0f, 1.0f, numSamples);
    SharedSineTable::release();
    return end;
}

int SineSynthVoice::getNumSharedTableUsers() noexcept
{
    return SharedSineTable::getNumUsers();
}

void SineSynthVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheel);

    const auto& e = getCurrentOrvaEvent();
    playbackPosition = (double) e.getStartOffset();

    const auto semitones = (double) (midiNoteNumber + getTransposeAmount() - 69);
    pitchIncrement = std::pow (2.0, semitones / 12.0) * 440.0 / getSampleRate() * (double) sineTableSize
                     * getFrequencyRatio() * getOwnerSynth()->getMainController()->getGlobalPitchFactor();
}

[[gnu::hot]] void SineSynthVoice::calculateBlock (int startSample, int numSamples)
{
    auto* owner = static_cast<SineSynth*> (getOwnerSynth());
    auto* out = voiceBuffer.getWritePointer (0, startSample);
    auto* outRight = voiceBuffer.getWritePointer (1, startSample);
    const auto* pitchValues = owner->getPitchValuesForVoice();
    const auto* pitch = pitchValues != nullptr ? pitchValues + startSample : nullptr;

    using namespace sine_synth_detail;
    playbackPosition = renderSineFor<Target::voiceBuffer> (sineTable, out, outRight, pitch, playbackPosition, pitchIncrement,
                                                           owner->getSaturationForRendering(), 1.0f, numSamples);

    applyGainModulation (startSample, numSamples);

    if (auto* fx = owner->getEffectChain())
        fx->renderVoice (getVoiceIndex(), voiceBuffer, startSample, numSamples);
}

[[gnu::hot]] bool SineSynthVoice::calculateBlockInto (juce::AudioSampleBuffer& output, int startSample, int numSamples)
{
    // Both channels would carry the same samples: with no voice effect that
    // renders and a constant gain each sample is rendered once and added to
    // both channels of the mix, without the voice buffer.
    auto* owner = static_cast<SineSynth*> (getOwnerSynth());
    auto* fx = owner->getEffectChain();

    if (fx != nullptr && ! fx->getVoiceEffects().isEmpty() && ! fx->isBypassed())
        for (auto* ve : fx->getVoiceEffects())
            if (! ve->isBypassed())
                return false;

    auto* slot = owner->getGainSlot();

    if (slot != nullptr && slot->getVoiceValuesForReading (startSample) != nullptr)
        return false;

    auto* left = output.getWritePointer (0, startSample);
    auto* right = output.getWritePointer (1, startSample);
    const auto* pitchValues = owner->getPitchValuesForVoice();
    const auto* pitch = pitchValues != nullptr ? pitchValues + startSample : nullptr;
    const auto amount = owner->getSaturationForRendering();
    const float gain = slot != nullptr ? slot->getConstantValue() : 1.0f;

    // Each sample scaled by the gain (unless 1) and added to both channels
    // of the mix, as the gain stage and the mix of the voice buffer would.
    using namespace sine_synth_detail;
    playbackPosition = gain != 1.0f
        ? renderSineFor<Target::mix, true> (sineTable, left, right, pitch, playbackPosition, pitchIncrement, amount, gain, numSamples)
        : renderSineFor<Target::mix> (sineTable, left, right, pitch, playbackPosition, pitchIncrement, amount, gain, numSamples);

    // The chain without voice effects, as the gain stage calls it (it
    // touches no sample). Bypassed ones are not asked again: one switched
    // on since the check above would find nothing rendered.
    if (fx != nullptr && fx->getVoiceEffects().isEmpty())
        fx->renderVoice (getVoiceIndex(), voiceBuffer, startSample, numSamples);

    return true;
}

//==============================================================================
SineSynth::Documentation::Documentation()
{
    title = "Sine Wave Generator";

    addLine ("A simple and lightweight sine wave generator. It can be used to drive a FM Synthesiser, or stacked together for Additive Synthesis or used as simple enhancement of another sound.");
    addLine ("It has two operating modes for the pitch definition :");
    addLine ("");
    addLine ("- **Musical**: in octaves / semitones.");
    addLine ("- **Harmonics**: as harmonics compared to the root frequency.Use this mode for additive synthesis(it will allow to define the harmonic structure of the resulting sound more clearly.)");
    addLine ("");
    addLine ("> It also has a internal Wave - Shaper effect, that allows to quickly add some harmonics to dirten up the sound.");

    addAttribute (OctaveTranspose, "OctaveTranspose", "Octave Transpose", "If the mode is set to Musical, this defines the coarse frequency.");
    addAttribute (SemiTones, "SemiTones", "Semitones", "If the mode is set to Musical, this defines the fine frequency in semitones.");
    addAttribute (UseFreqRatio, "UseFreqRatio", "Use Frequency Ratio", "Toggles between the two modes for the pitch definition.");
    addAttribute (CoarseFreqRatio, "CoarseFreqRatio", "Coarse Ratio", "If the mode is set to Harmonics, this defines the harmonic index(1 being the root frequency).");
    addAttribute (FineFreqRatio, "FineFreqRatio", "Fine Ratio", "If the mode is set to Harmonics, this defines the fine frequency(as factor).");
    addAttribute (SaturationAmount, "SaturationAmount", "Saturation", "The saturation amount for the internal wave shaper.Use this to quickly add some harmonics.");
}

//==============================================================================
SineSynth::SineSynth (MainController* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices)
{
    finaliseModulationChains();

    // The pitch attributes reach the voices under the synthesiser's lock:
    // structural. The shaper amount is a plain store.
    addAttribute (parameterIds[0], AttributeRange { -5.0f, 5.0f }.structural());
    addAttribute (parameterIds[1], AttributeRange { -12.0f, 12.0f }.structural());
    addAttribute (parameterIds[2], AttributeRanges::toggle.structural());
    addAttribute (parameterIds[3], AttributeRange { -5.0f, 16.0f }.structural());
    addAttribute (parameterIds[4], AttributeRanges::normalised.structural());
    addAttribute (parameterIds[5], AttributeRanges::normalised);

    for (int i = 0; i < numVoices; ++i)
        addVoice (new SineSynthVoice (this));

    addSound (new SineWaveSound());
}

SineSynth::~SineSynth() = default;

ProcessorDocumentation* SineSynth::createDocumentation() const
{
    return new Documentation();
}

float SineSynth::readAttribute (int index) const
{
    switch (index)
    {
        case OctaveTranspose:  return (float) octaveTranspose.load();
        case SemiTones:        return (float) semiTones.load();
        case UseFreqRatio:     return useFreqRatio.load() ? 1.0f : 0.0f;
        case CoarseFreqRatio:  return coarseFreqRatio.load();
        case FineFreqRatio:    return fineFreqRatio.load();
        case SaturationAmount: return saturationAmount.load();
        default:               break;
    }

    return index < numModulatorSynthParameters ? ModulatorSynth::readAttribute (index) : -1.0f;
}

float SineSynth::getDefaultValue (int index) const
{
    switch (index)
    {
        case OctaveTranspose:
        case SemiTones:
        case UseFreqRatio:
        case FineFreqRatio:
        case SaturationAmount: return 0.0f;
        case CoarseFreqRatio:  return 1.0f;
        default:               break;
    }

    return index < numModulatorSynthParameters ? ModulatorSynth::getDefaultValue (index) : -1.0f;
}

void SineSynth::applyAttribute (int index, float newValue)
{
    if (index < numModulatorSynthParameters)
    {
        ModulatorSynth::applyAttribute (index, newValue);
        return;
    }

    switch (index)
    {
        case OctaveTranspose: octaveTranspose.store ((int) newValue); break;
        case SemiTones:       semiTones.store ((int) newValue); break;
        case UseFreqRatio:    useFreqRatio.store (newValue > 0.5f); break;
        case CoarseFreqRatio: coarseFreqRatio.store (newValue); break;
        case FineFreqRatio:   fineFreqRatio.store (newValue); break;

        case SaturationAmount:
        {
            saturationAmount.store (newValue);
            const auto c = juce::jlimit (0.0f, 0.999f, newValue);
            clampedSaturation.store (c);
            shapingFactor.store (2.0f * c / (1.0f - c));
            triggerWaveformUpdate();
            return;
        }

        default: return;
    }

    updateFrequencyRatio();
}

double SineSynth::getFrequencyRatio() const noexcept
{
    if (useFreqRatio.load())
    {
        const auto fine = (double) fineFreqRatio.load();
        const auto b = (double) coarseFreqRatio.load() - 1.0;

        if (std::isnan (b))
            return 1.0;

        if (b == 0.0)
            return fine + 1.0;

        if (b > 0.0)
            return fine + b + 1.0;

        return std::pow (2.0, b) + fine;
    }

    return std::pow (2.0, (double) semiTones.load() / 12.0 + (double) octaveTranspose.load());
}

void SineSynth::updateFrequencyRatio()
{
    const auto r = getFrequencyRatio();

    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* v = dynamic_cast<SineSynthVoice*> (getVoice (i)))
            v->setFrequencyRatio (r);
}

juce::ValueTree SineSynth::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    for (int i = 0; i < 6; ++i)
        v.setProperty (parameterIds[i], (double) getAttribute (OctaveTranspose + i), nullptr);

    return v;
}

void SineSynth::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);

    for (int i = 0; i < 6; ++i)
        setInternalAttribute (OctaveTranspose + i, (float) (double) v.getProperty (parameterIds[i], 0.0));
}

void SineSynth::getDisplayTable (int, const float*& values, int& numValues, float& normalisation)
{
    const auto k = shapingFactor.load();

    for (int j = 0; j < displayTableSize; ++j)
    {
        const auto s = std::sin ((float) j * juce::MathConstants<float>::pi / 64.0f);
        displayTable[j] = (k + 1.0f) * s / (std::abs (s) * k + 1.0f);
    }

    values = displayTable;
    numValues = displayTableSize;
    normalisation = 1.0f;
}

} // namespace orva
