/*
 * Renders one sine oscillator per voice by interpolating in a table that the voices share through
 * a user count. startNote turns the note into an increment in table positions per sample;
 * calculateBlock and calculateBlockInto both advance playbackPosition by it, so they can take
 * turns within one note. The synthesiser holds the parameters: a pitch change goes through
 * getFrequencyRatio and is handed to the voices by updateFrequencyRatio, while the voices fetch
 * the saturation once per block. A saturation change also refreshes shapingFactor, from which
 * getDisplayTable draws the shaped cycle.
 */
#include "ov_modules/synths/SineSynth.h"

#include <cmath>
#include <thread>

#include "ov_core/effects/EffectProcessorChain.h"
#include "ov_core/main_controller/MainController.h"

namespace orva {

namespace {

// Must stay a power of two, because renderSine wraps its index with sineTableSize - 1 as a bit
// mask.
constexpr int sineTableSize = 2048;
constexpr int displayTableSize = 128;

/** The sine table every sine voice of the process reads; the first voice
    creates it, the last one frees it. Construction and destruction of voices
    happen off the audio thread.
*/
struct SharedSineTable
{
    // Counts one more user and returns the table, which stays valid until that user calls
    // release(). The table is filled while the lock is held, so a voice constructed at the same
    // time on another thread waits for the complete table.
    static const float* acquire()
    {
        ScopedSpin sl;

        if (users++ == 0)
        {
            // One guard value after the cycle, so that the second point of an interpolation needs no wrap.
            table = new float[sineTableSize + 1];

            // One full cycle over 2048 entries: entry 512 holds the peak near 1, entry 1536 the
            // trough near -1.
            for (int i = 0; i < sineTableSize; ++i)
                table[i] = std::sin (juce::MathConstants<float>::twoPi * (float) i / (float) sineTableSize);

            table[sineTableSize] = table[0];
        }

        return table;
    }

    // Needs exactly one call per acquire(). One too many would free the table while voices still
    // hold its pointer, one too few would keep it allocated.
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
            // test_and_set returns the previous state, so the loop ends on the attempt that found
            // the flag clear. The acquire order pairs with the release order in the destructor and
            // makes the last holder's writes to users and table visible here.
            for (int i = 0; lock.test_and_set (std::memory_order_acquire); ++i)
                if (i >= 20)
                    std::this_thread::yield();
        }

        ~ScopedSpin() { lock.clear (std::memory_order_release); }
    };

    // Guards users and table, which change together: the count going from 0 to 1 creates the
    // table, going back to 0 frees it.
    static inline std::atomic_flag lock = ATOMIC_FLAG_INIT;
    static inline int users = 0;
    static inline float* table = nullptr;
};

/** The shaper's factor 2a / (1 - a); amounts outside 0 to 1 would divide by
    zero inside the signal range, so they are limited to 0 and 0.99. */
float shaperFactor (float amount) noexcept
{
    const auto a = amount >= 1.0f ? 0.99f : juce::jmax (0.0f, amount);
    // An amount of 0.5 gives 2, an amount of 0.99 gives about 198, and 0 gives 0, with which the
    // shaper passes its input unchanged.
    return 2.0f * a / (1.0f - a);
}

// The order must match the six consecutive attribute indices starting at OctaveTranspose, since
// saving and restoring pair entry i with index OctaveTranspose + i. The texts are also the
// property names in saved states, so a renamed entry no longer finds its stored value.
const char* const parameterIds[] = { "OctaveTranspose", "SemiTones", "UseFreqRatio",
                                     "CoarseFreqRatio", "FineFreqRatio", "SaturationAmount" };

} // namespace

namespace sine_synth_detail {

/** The oscillator's loop, written out for each combination of pitch values
    and shaper, two samples a step. Returns the phase after the range.

    The phase is never wrapped, so it outgrows both an int and a float's
    precision within minutes: index and fraction are taken in 64 bits. Both
    channels are written here, so no second pass copies the left one; with
    leftOnly the right one is left alone.
*/
template <bool withPitchValues, bool withShaper, bool leftOnly = false>
double renderSine (const float* table, float* out, float* outRight, const float* pitchValues,
                   double phase, double increment, float k, int numSamples) noexcept
{
    const auto next = [&] (int i) noexcept
    {
        // The cast drops the fraction, and the mask below folds the index into the table. A phase
        // of 2050.25 gives index 2050, table position 2 and f = 0.25, so the value is 0.75 * t[0]
        // + 0.25 * t[1] with t at entry 2. At position 2047, t[1] is the guard entry.
        const auto index = (juce::int64) phase;
        const auto f = (float) (phase - (double) index);
        const auto* t = table + (size_t) (index & (sineTableSize - 1));
        auto value = (1.0f - f) * t[0] + f * t[1];

        // The curve keeps 0, 1 and -1 in place and lifts what lies between: with k = 2 an input of
        // 0.5 becomes 3 * 0.5 / 2 = 0.75. Full scale is therefore not exceeded, whatever the
        // amount.
        if constexpr (withShaper)
            value = (1.0f + k) * value / (1.0f + k * std::abs (value));

        out[i] = value;

        if constexpr (! leftOnly)
            outRight[i] = value;

        // The phase advances after the sample is written, so the first sample of a range is taken
        // at the phase passed in, and pitch value i sets the distance from sample i to the next.
        if constexpr (withPitchValues)
            phase += increment * (double) pitchValues[i];
        else
            phase += increment;
    };

    int i = 0;

    for (; i + 1 < numSamples; i += 2)
    {
        next (i);
        next (i + 1);
    }

    // An odd count leaves one sample over: with 5 samples the loop writes 0 to 3 and this writes
    // 4. A count of 0 writes nothing and returns the phase unchanged.
    if (i < numSamples)
        next (i);

    return phase;
}

/** Adds one channel to both of a stereo pair. */
inline void addToBoth (float* __restrict left, float* __restrict right, const float* __restrict source, int numSamples) noexcept
{
    // The __restrict qualifiers promise that the three ranges don't overlap, so source must not be
    // one of the output channels.
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] += source[i];
        right[i] += source[i];
    }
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

int SineSynthVoice::getNumSharedTableUsers() noexcept
{
    return SharedSineTable::getNumUsers();
}

void SineSynthVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheel);

    const auto& e = getCurrentOrvaEvent();
    // The offset is used directly as a table position: 512 would start the note a quarter of a
    // cycle in.
    playbackPosition = (double) e.getStartOffset();

    // Distance from note 69, which is tuned to 440 Hz. At 44100 Hz, with no transposition and both
    // factors at 1, that note advances 440 / 44100 * 2048, about 20.4 table positions per sample.
    const auto semitones = (double) (midiNoteNumber + getTransposeAmount() - 69);
    pitchIncrement = std::pow (2.0, semitones / 12.0) * 440.0 / getSampleRate() * (double) sineTableSize
                     * getFrequencyRatio() * getOwnerSynth()->getMainController()->getGlobalPitchFactor();
}

void SineSynthVoice::calculateBlock (int startSample, int numSamples)
{
    auto* owner = static_cast<SineSynth*> (getOwnerSynth());
    auto* out = voiceBuffer.getWritePointer (0, startSample);
    auto* outRight = voiceBuffer.getWritePointer (1, startSample);
    const auto* pitchValues = owner->getPitchValuesForVoice();
    const auto amount = owner->getSaturationForRendering();
    const auto k = amount != 0.0f ? shaperFactor (amount) : 0.0f;
    // The pitch values are indexed from the start of the buffer like the voice buffer, so both are
    // shifted by startSample to stay aligned.
    const auto* pitch = pitchValues != nullptr ? pitchValues + startSample : nullptr;

    using namespace sine_synth_detail;
    // The variant is chosen once per block, so the sample loop itself has no branch on pitch
    // modulation or saturation. An amount of exactly 0 takes the loop without the shaper.
    double phase;

    if (pitch != nullptr)
        phase = amount != 0.0f ? renderSine<true, true> (sineTable, out, outRight, pitch, playbackPosition, pitchIncrement, k, numSamples)
                               : renderSine<true, false> (sineTable, out, outRight, pitch, playbackPosition, pitchIncrement, k, numSamples);
    else
        phase = amount != 0.0f ? renderSine<false, true> (sineTable, out, outRight, nullptr, playbackPosition, pitchIncrement, k, numSamples)
                               : renderSine<false, false> (sineTable, out, outRight, nullptr, playbackPosition, pitchIncrement, k, numSamples);

    // Kept for the next block, which must continue at this phase or the waveform would jump at the
    // block boundary.
    playbackPosition = phase;

    // The gain comes before the effects, so these receive the voice at its modulated level.
    // calculateBlockInto keeps the same order.
    applyGainModulation (startSample, numSamples);

    if (auto* fx = owner->getEffectChain())
        fx->renderVoice (getVoiceIndex(), voiceBuffer, startSample, numSamples);
}

// Returns true once the voice has been added to output. Each return of false comes before
// playbackPosition or the voice buffer is touched, so calculateBlock can still render the same
// range from the same phase.
bool SineSynthVoice::calculateBlockInto (juce::AudioSampleBuffer& output, int startSample, int numSamples)
{
    // Both channels would carry the same samples: with no voice effect that
    // renders and a constant gain only the left one is rendered and added to both.
    auto* owner = static_cast<SineSynth*> (getOwnerSynth());
    auto* fx = owner->getEffectChain();

    if (fx != nullptr && ! fx->isBypassed())
        for (auto* ve : fx->getVoiceEffects())
            if (! ve->isBypassed())
                return false;

    auto* slot = owner->getModulationChainSlot (0);

    // Values per sample mean the gain varies within the block, which the single constant factor
    // used further down can't express.
    if (slot != nullptr && slot->getVoiceValuesForReading (startSample) != nullptr)
        return false;

    auto* out = voiceBuffer.getWritePointer (0, startSample);
    const auto* pitchValues = owner->getPitchValuesForVoice();
    const auto amount = owner->getSaturationForRendering();
    const auto k = amount != 0.0f ? shaperFactor (amount) : 0.0f;
    const auto* pitch = pitchValues != nullptr ? pitchValues + startSample : nullptr;

    using namespace sine_synth_detail;
    double phase;

    if (pitch != nullptr)
        phase = amount != 0.0f ? renderSine<true, true, true> (sineTable, out, nullptr, pitch, playbackPosition, pitchIncrement, k, numSamples)
                               : renderSine<true, false, true> (sineTable, out, nullptr, pitch, playbackPosition, pitchIncrement, k, numSamples);
    else
        phase = amount != 0.0f ? renderSine<false, true, true> (sineTable, out, nullptr, nullptr, playbackPosition, pitchIncrement, k, numSamples)
                               : renderSine<false, false, true> (sineTable, out, nullptr, nullptr, playbackPosition, pitchIncrement, k, numSamples);

    playbackPosition = phase;

    // A factor of 1 would change nothing, so the multiplication is skipped.
    if (slot != nullptr)
        if (const float constant = slot->getConstantValue(); constant != 1.0f)
            juce::FloatVectorOperations::multiply (out, constant, numSamples);

    // The chain without voice effects, as the gain stage calls it. Bypassed
    // ones are not asked again: one switched on since the check above would
    // find only one channel rendered.
    if (fx != nullptr && fx->getVoiceEffects().isEmpty())
        fx->renderVoice (getVoiceIndex(), voiceBuffer, startSample, numSamples);

    // Adds to what output already holds and doesn't clear it, so other voices mixed into the same
    // range are kept.
    sine_synth_detail::addToBoth (output.getWritePointer (0, startSample), output.getWritePointer (1, startSample), out, numSamples);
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

// The synthesiser's own indices are answered first, the base class covers those below
// numModulatorSynthParameters, and an unknown index gives -1. getDefaultValue follows the same
// scheme.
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

// The five pitch cases leave the switch with break and reach updateFrequencyRatio at the end; the
// saturation and unknown indices return early because they don't alter the ratio.
void SineSynth::applyAttribute (int index, float newValue)
{
    if (index < numModulatorSynthParameters)
    {
        ModulatorSynth::applyAttribute (index, newValue);
        return;
    }

    switch (index)
    {
        // The cast cuts towards zero, so 1.9 becomes 1 and -1.9 becomes -1.
        case OctaveTranspose: octaveTranspose.store ((int) newValue); break;
        case SemiTones:       semiTones.store ((int) newValue); break;
        case UseFreqRatio:    useFreqRatio.store (newValue > 0.5f); break;
        case CoarseFreqRatio: coarseFreqRatio.store (newValue); break;
        case FineFreqRatio:   fineFreqRatio.store (newValue); break;

        case SaturationAmount:
        {
            saturationAmount.store (newValue);
            // The limit keeps 1 - c above zero in the division below. saturationAmount holds the
            // value as given, so reading the attribute returns what was set.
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

// Combines the pitch parameters into one factor on the note's frequency, where 1 leaves the pitch
// alone. The toggle decides which group counts: coarse and fine ratio, or octaves and semitones.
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

        // Below a coarse ratio of 1 each step halves the frequency, where a linear scale would
        // reach zero: coarse 0 gives 0.5 and coarse -1 gives 0.25, plus the fine value. Above 1
        // the scale is linear, so coarse 3 with fine 0.5 gives 3.5.
        return std::pow (2.0, b) + fine;
    }

    // Semitones and octaves add up in the exponent: 7 semitones and 1 octave give 2 to the power
    // 19/12, about 3.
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
    // The base state is restored first, then the six values go in one by one; a property the tree
    // lacks is read as 0.
    ModulatorSynth::restoreFromValueTree (v);

    for (int i = 0; i < 6; ++i)
        setInternalAttribute (OctaveTranspose + i, (float) (double) v.getProperty (parameterIds[i], 0.0));
}

void SineSynth::getDisplayTable (int, const float*& values, int& numValues, float& normalisation)
{
    const auto k = shapingFactor.load();

    for (int j = 0; j < displayTableSize; ++j)
    {
        // 128 steps of pi / 64 cover exactly one cycle, so j = 32 is the positive peak. The next
        // line applies the same curve as renderSine's shaper.
        const auto s = std::sin ((float) j * juce::MathConstants<float>::pi / 64.0f);
        displayTable[j] = (k + 1.0f) * s / (std::abs (s) * k + 1.0f);
    }

    // The caller gets a pointer to the member array, not a copy, and the next call overwrites its
    // contents.
    values = displayTable;
    numValues = displayTableSize;
    normalisation = 1.0f;
}

} // namespace orva
