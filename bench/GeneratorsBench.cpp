// Each generator kind against a like peer written plainly here. The peer's
// voices take the place of the generator's own voices in a second instance of
// the same generator, so both sides run through the same engine and the same
// per-voice gain (the default envelope) and pitch work: only the voices'
// rendering differs. 256 held notes, 48 kHz, blocks of 512; both sides are
// timed back to back, alternating, best of several rounds, twice over: the
// engine's whole block (thread CPU time) and the voices' rendering alone
// (calculateBlock or calculateBlockInto, by the cycle counter). One line per generator:
// generator=NAME peer=PEER voices=N engine_ns=... peer_engine_ns=... ratio=...
//   voice_ns=... peer_voice_ns=... voice_ratio=... [alias_db=... peer_alias_db=...]
// (ns per voice-sample). The waveform line also gives the alias level of a
// 4978 Hz saw on each side: the loudest component off the harmonics against
// the fundamental.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include "bench/SineBaseline.h"
#include "bench/SineSetup.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/dsp/Decimator.h"
#include "engine/modules/synths/AudioLooper.h"
#include "engine/modules/synths/NoiseSynth.h"
#include "engine/modules/synths/WaveSynth.h"
#include "engine/modules/synths/WavetableSynth.h"

#if defined(__x86_64__) || defined(__i386__)
 #include <x86intrin.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace orva::bench;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numVoices = 256;
// Seconds of audio rendered in a round, not of running time: a faster machine finishes the same
// number of blocks sooner.
constexpr double secondsPerRound = 4.0;
constexpr int numRounds = 5;

//==============================================================================
/** A cycle counter: the time-stamp counter where there is one. */
inline uint64_t cycles() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    // The counter runs on while the thread is off the CPU, so a single reading can include foreign
    // time; Side::round keeps the smallest total for that reason.
    return __rdtsc();
#else
    return (uint64_t) std::chrono::steady_clock::now().time_since_epoch().count();
#endif
}

/** Counter ticks per nanosecond, measured against the steady clock. */
double ticksPerNanosecond()
{
    // Both clocks are read in the same order before and after the sleep, so the small gap between
    // the two reads falls out of the differences. At 3 ticks per nanosecond, 200 ms give about 600
    // million ticks, and the cost of the reads vanishes beside that.
    const auto t0 = std::chrono::steady_clock::now();
    const auto c0 = cycles();
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    const auto c1 = cycles();
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - t0;
    return (double) (c1 - c0) / elapsed.count();
}

/** A voice whose rendering adds its counter ticks to a total. */
template <typename Voice>
class Timed : public Voice
{
public:
    // The total is held by reference and shared by the voices of one synth, so it must stay at the
    // same address for as long as they render. The additions are not atomic and count on one
    // thread rendering at a time.
    Timed (orva::ModulatorSynth* owner, uint64_t& total) : Voice (owner), ticks (total) {}

    void calculateBlock (int startSample, int numSamples) override
    {
        const auto start = cycles();
        Voice::calculateBlock (startSample, numSamples);
        ticks += cycles() - start;
    }

    // a voice that adds its samples straight into the mix renders here
    bool calculateBlockInto (juce::AudioSampleBuffer& output, int startSample, int numSamples) override
    {
        const auto start = cycles();
        const bool done = Voice::calculateBlockInto (output, startSample, numSamples);
        // Ticks are added whatever the result, since a call that returns false has cost time too.
        ticks += cycles() - start;
        return done;
    }

private:
    uint64_t& ticks;
};

/** Gives the synth as many voices of the type as it had. Before it is prepared. */
template <typename Voice>
void replaceVoices (orva::ModulatorSynth& synth, uint64_t& ticks)
{
    // Read before the voices are deleted; afterwards the count would be zero and the loop would
    // add none.
    const int count = synth.getNumVoices();
    synth.deleteAllVoices();

    for (int i = 0; i < count; ++i)
        synth.addVoice (new Timed<Voice> (&synth, ticks));
}

// Equal temperament with note 69 at 440 Hz: note 81 gives 880 Hz, and note 111 gives 440 * 2^3.5,
// about 4978 Hz.
double noteHz (int note) { return 440.0 * std::pow (2.0, (double) (note - 69) / 12.0); }

/** The voice's gain chain, its effects and its pitch values: the same calls as the generators make. */
const float* pitchValues (orva::ModulatorSynthVoice& v, int startSample)
{
    // The result is already moved on by startSample, so callers index it from 0. Null means that
    // there are no pitch values for the block, and callers then advance by the plain increment.
    const auto* p = v.getOwnerSynth()->getPitchValuesForVoice();
    return p != nullptr ? p + startSample : nullptr;
}

void renderVoiceEffects (orva::ModulatorSynthVoice& v, int startSample, int numSamples)
{
    if (auto* fx = v.getOwnerSynth()->getEffectChain())
        fx->renderVoice (v.getVoiceIndex(), v.getVoiceBuffer(), startSample, numSamples);
}

//==============================================================================
// The peers

/** A sine from a 2048-point table with a guard point, linearly interpolated;
    the phase wraps at the table's end. */
class PlainSineVoice : public orva::SineSynthVoice
{
public:
    // renders through calculateBlock only, never the generator's own mix path
    explicit PlainSineVoice (orva::ModulatorSynth* owner) : SineSynthVoice (owner) { mayCalculateIntoMix = false; }

    void startNote (int note, float velocity, juce::SynthesiserSound* s, int wheel) override
    {
        // Calls the common base directly and passes over SineSynthVoice::startNote, so the
        // increment has to be set here, in table points per output sample. Note 69 at 48 kHz, with
        // no transposition and a pitch factor of 1, gives 440 / 48000 * 2048, about 18.77.
        orva::ModulatorSynthVoice::startNote (note, velocity, s, wheel);
        phase = 0.0;
        pitchIncrement = noteHz (note + getTransposeAmount()) / getSampleRate() * (double) size
                         * getOwnerSynth()->getMainController()->getGlobalPitchFactor();
    }

    void calculateBlock (int startSample, int numSamples) override
    {
        auto* left = voiceBuffer.getWritePointer (0, startSample);
        auto* right = voiceBuffer.getWritePointer (1, startSample);
        const auto* pitch = pitchValues (*this, startSample);
        const auto* t = table().values;
        const auto increment = pitchIncrement;

        for (int i = 0; i < numSamples; ++i)
        {
            // The phase stays below 2048 between samples, so index is at most 2047 and index + 1
            // reaches the guard point at most. A phase of 18.75 reads points 18 and 19 with
            // weights 0.25 and 0.75.
            const auto index = (int) phase;
            const auto f = (float) (phase - (double) index);
            left[i] = right[i] = (1.0f - f) * t[index] + f * t[index + 1];

            phase += pitch != nullptr ? increment * (double) pitch[i] : increment;

            // A loop rather than a single subtraction, because a high note with strong pitch
            // modulation may step over more than one table length at once.
            while (phase >= (double) size)
                phase -= (double) size;
        }

        applyGainModulation (startSample, numSamples);
        renderVoiceEffects (*this, startSample, numSamples);
    }

private:
    static constexpr int size = 2048;

    struct Table
    {
        Table()
        {
            // The loop runs to size inclusive, and the modulo makes the last entry equal to the
            // first. Interpolation between points 2047 and 2048 therefore joins the cycle without
            // a test in the render loop.
            for (int i = 0; i <= size; ++i)
                values[i] = std::sin (juce::MathConstants<float>::twoPi * (float) (i % size) / (float) size);
        }

        float values[size + 1];
    };

    static const Table& table()
    {
        // One table serves all voices of this type. It is built at the first call, which comes
        // from the first rendered block; Side's constructor renders that block, so the building
        // stays out of the timed rounds.
        static const Table t;
        return t;
    }

    double phase = 0.0;
};

/** White noise from a 32-bit linear congruential generator: its upper 15
    bits scaled to -1..1 by one multiplication. */
class PlainNoiseVoice : public orva::NoiseVoice
{
public:
    // The multiplier is odd, so different voice indices give different seeds modulo 2^32, and
    // adding 1 keeps index 0 from giving a zero seed. Voices with equal seeds would play the same
    // noise and add up coherently.
    explicit PlainNoiseVoice (orva::ModulatorSynth* owner) : NoiseVoice (owner), state (0x9e3779b9u * (uint32_t) (getVoiceIndex() + 1)) {}

    void startNote (int note, float velocity, juce::SynthesiserSound* s, int wheel) override
    {
        orva::ModulatorSynthVoice::startNote (note, velocity, s, wheel);
        // Noise has no pitch, and the loop below does not read this value. The generator state is
        // left alone, so a new note carries on the voice's sequence instead of repeating it.
        pitchIncrement = 1.0;
    }

    void calculateBlock (int startSample, int numSamples) override
    {
        auto* left = voiceBuffer.getWritePointer (0, startSample);
        auto s = state;

        for (int i = 0; i < numSamples; ++i)
        {
            // Unsigned arithmetic wraps modulo 2^32, which is the modulus the generator needs. The
            // low bits of such a generator repeat after short periods, the lowest one simply
            // alternating, so the output is taken from bits 16 to 30. A value of 0 becomes -1 and
            // 32767 becomes 1.
            s = s * 1103515245u + 12345u;
            left[i] = (float) ((s >> 16) & 0x7fffu) * (2.0f / 32767.0f) - 1.0f;
        }

        state = s;

        // The gain is multiplied into the left channel alone and reaches the right one through the
        // copy below, which saves a second multiplication. Per-sample values are preferred;
        // without them the slot's constant is used, and a constant of exactly 1 is skipped.
        if (auto* slot = getOwnerSynth()->getModulationChainSlot (0))
        {
            if (const auto* gain = slot->getVoiceValuesForReading (startSample))
                juce::FloatVectorOperations::multiply (left, gain, numSamples);
            else if (const auto c = slot->getConstantValue(); c != 1.0f)
                juce::FloatVectorOperations::multiply (left, c, numSamples);
        }

        // Has to come after the gain and before the effects, which are handed the whole voice
        // buffer.
        voiceBuffer.copyFrom (1, startSample, voiceBuffer, 0, startSample, numSamples);
        renderVoiceEffects (*this, startSample, numSamples);
    }

private:
    uint32_t state;
};

/** Two band-limited saws as the waveform generator plays them by default: a
    two-sample polynomial step residual at four times the rate, brought back
    by a 96-tap FIR (the decimator's taps, so that both sides reach the same
    alias level; eight running sums), then the generator's gain, mix and pan. */
class PolyBlepVoice : public orva::WaveSynthVoice
{
public:
    using WaveSynthVoice::WaveSynthVoice;

    void startNote (int note, float velocity, juce::SynthesiserSound* s, int wheel) override
    {
        orva::ModulatorSynthVoice::startNote (note, velocity, s, wheel);

        // The cast is unchecked: this voice may only be added to a WaveSynth, as the waveform
        // entry in main does.
        auto* owner = static_cast<orva::WaveSynth*> (getOwnerSynth());
        const auto hz = noteHz (note + getTransposeAmount()) * owner->getMainController()->getGlobalPitchFactor();
        // The note's frequency is already in each saw's dt, so this stays a neutral factor in
        // calculateBlock.
        pitchIncrement = 1.0;

        for (int o = 0; o < 2; ++o)
        {
            // Half way through the cycle the saw crosses zero (2 * 0.5 - 1), so a note starts
            // without a jump.
            saws[o].t = 0.5;
            // Cycles per step at the fourfold rate: 440 Hz at a ratio of 1 gives 440 / 192000,
            // about 0.0023.
            saws[o].dt = hz * owner->getFrequencyRatio (o) / (getSampleRate() * factor);
            // Without this the filter would let the tail of the voice's previous note sound in the
            // new one.
            std::fill (std::begin (history[o]), std::end (history[o]), 0.0f);
        }
    }

    void calculateBlock (int startSample, int numSamples) override
    {
        auto* owner = static_cast<orva::WaveSynth*> (getOwnerSynth());
        auto* left = voiceBuffer.getWritePointer (0, startSample);
        auto* right = voiceBuffer.getWritePointer (1, startSample);
        const auto* pitch = pitchValues (*this, startSample);

        for (int done = 0; done < numSamples;)
        {
            const int n = std::min (chunk, numSamples - done);

            for (int o = 0; o < 2; ++o)
            {
                auto& saw = saws[o];
                // The kept inputs come first and the new ones follow. With 96 taps that is 92 + 4
                // * 64 = 348 floats at most; the chunk size is what keeps this stack array small,
                // whatever the block length.
                float x[numKept + factor * chunk];
                std::copy (std::begin (history[o]), std::end (history[o]), x);

                for (int i = 0; i < n; ++i)
                {
                    // pitch is offset by startSample only, so the chunk's own position must be
                    // added. One pitch value is held for the four steps that make up an output
                    // sample.
                    const auto dt = saw.dt * pitchIncrement * (pitch != nullptr ? (double) pitch[done + i] : 1.0);

                    for (int k = 0; k < factor; ++k)
                        x[numKept + factor * i + k] = saw.next (dt);
                }

                // Until the pan stage the two channels are scratch space: left carries the first
                // oscillator, right the second.
                auto* out = o == 0 ? left + done : right + done;

                for (int i = 0; i < n; ++i)
                    out[i] = fir (x + factor * i);

                // Keeps the last numKept inputs for the next chunk or block. This also holds for
                // short chunks: with n = 1 it saves x[4] to x[95], of which 88 come from the old
                // history.
                std::copy (x + factor * n, x + factor * n + numKept, history[o]);
            }

            done += n;
        }

        applyGainModulation (startSample, numSamples);

        const auto l1 = owner->getPanGain (0, 0), r1 = owner->getPanGain (0, 1);
        const auto l2 = owner->getPanGain (1, 0), r2 = owner->getPanGain (1, 1);
        const auto mix = owner->getMix();

        for (int i = 0; i < numSamples; ++i)
        {
            // Both oscillators are read into locals before either channel is overwritten, since
            // each output needs both. A mix of 0 leaves the first oscillator alone, 1 the second,
            // and 0.5 halves each.
            const auto a = left[i] * (1.0f - mix);
            const auto b = right[i] * mix;
            left[i] = a * l1 + b * l2;
            right[i] = a * r1 + b * r2;
        }

        renderVoiceEffects (*this, startSample, numSamples);
    }

private:
    // fir steps through the taps in eights, so numTaps must be a multiple of 8. numKept is what
    // one output needs from before its own four inputs: 96 - 4 = 92.
    static constexpr int factor = 4, numTaps = orva::Decimator4::numTaps, numKept = numTaps - factor, chunk = 64;

    // One naive saw with its corners smoothed. t is the position in the cycle, from 0 up to but
    // not including 1, and dt is the unmodulated step.
    struct Saw
    {
        double t = 0.5, dt = 0.0;

        // The correction for the jump at the wrap, non-zero only within one step on either side of
        // it. With dt = 0.1, t = 0.95 gives 0.25 and t = 0.05 gives -0.25, so the naive values 0.9
        // and -0.9 become 0.65 and -0.65. The two ranges stay apart as long as dt is below 0.5.
        static double blep (double t, double dt) noexcept
        {
            if (t < dt)
            {
                t /= dt;
                return t + t - t * t - 1.0;
            }

            if (t > 1.0 - dt)
            {
                t = (t - 1.0) / dt;
                return t * t + t + t + 1.0;
            }

            return 0.0;
        }

        float next (double increment) noexcept
        {
            // The correction needs the modulated step actually taken, not the stored dt, or its
            // width would no longer match the jump.
            const auto v = 2.0 * t - 1.0 - blep (t, increment);
            t += increment;

            // One subtraction is enough while the step is below 1, that is, while the frequency is
            // below the fourfold rate.
            if (t >= 1.0)
                t -= 1.0;

            return (float) v;
        }
    };

    /** The output for the 96 inputs from x on. */
    static float fir (const float* x) noexcept
    {
        const auto* h = orva::Decimator4::taps().data();
        // Eight separate sums let the compiler use vector instructions without reordering
        // floating-point additions, which it may not do by default with a single running sum.
        float sums[8] = {};

        for (int i = 0; i < numTaps; i += 8)
            for (int j = 0; j < 8; ++j)
                sums[j] += h[i + j] * x[i + j];

        return ((sums[0] + sums[4]) + (sums[1] + sums[5])) + ((sums[2] + sums[6]) + (sums[3] + sums[7]));
    }

    Saw saws[2];
    // The last inputs at the fourfold rate, oldest first, for each oscillator; they carry the
    // filter across chunk and block borders.
    float history[2][numKept] {};
};

/** The wavetable synthesiser's tables read plainly: linear interpolation
    within a table and between two neighbouring tables, the same level, a
    phase that wraps at the table's end. */
class TableLookupVoice : public orva::WavetableSynthVoice
{
public:
    using WavetableSynthVoice::WavetableSynthVoice;

    void startNote (int note, float velocity, juce::SynthesiserSound* s, int wheel) override
    {
        orva::ModulatorSynthVoice::startNote (note, velocity, s, wheel);
        // A sound of another type gives null here. The increment then becomes 0, and
        // calculateBlock clears its samples and resets the voice.
        sound = dynamic_cast<orva::WavetableSound*> (s);
        phase = 0.0;
        // The increment comes from the sound itself, in table points per sample, so the note
        // number is not turned into a frequency here.
        pitchIncrement = sound != nullptr ? sound->getIncrement() * getOwnerSynth()->getMainController()->getGlobalPitchFactor() : 0.0;
    }

    void calculateBlock (int startSample, int numSamples) override
    {
        auto* owner = static_cast<orva::WavetableSynth*> (getOwnerSynth());
        auto* out = voiceBuffer.getWritePointer (0, startSample);

        if (sound == nullptr || sound->getNumTables() == 0)
        {
            // The range is cleared before leaving, so that nothing from an earlier block is left
            // in the voice buffer.
            voiceBuffer.clear (startSample, numSamples);
            resetVoice();
            return;
        }

        const int size = sound->getTableSize();
        const int numTables = sound->getNumTables();
        const auto* pitch = pitchValues (*this, startSample);
        auto* slot = owner->getModulationChainSlot (orva::WavetableSynth::tableIndexSlot);
        const auto* indexValues = slot != nullptr ? slot->getVoiceValuesForReading (startSample) : nullptr;
        const auto constantIndex = slot != nullptr ? slot->getConstantValue() : 0.0f;
        // One factor for the whole sound, taken from its largest peak; a silent sound gets 0
        // instead of a division by zero.
        const auto scale = sound->getMaximumPeak() > 0.0f ? 1.0f / sound->getMaximumPeak() : 0.0f;
        const auto increment = pitchIncrement;

        // the two tables, the mix between them and the level of an index value
        struct Morph
        {
            const float* a = nullptr;
            const float* b = nullptr;
            float h = 0.0f, level = 0.0f;
        };

        // Turns an index from 0 to 1 into two neighbouring tables and a weight. With 16 tables,
        // 0.5 gives position 7.5: tables 7 and 8, half each, and level entry 64. At 1 the position
        // is 15, there is no upper neighbour, b stays null and h is 0.
        const auto morphAt = [&] (float x)
        {
            Morph m;
            const auto pos = (float) (numTables - 1) * juce::jlimit (0.0f, 1.0f, x);
            const auto lower = (int) pos;
            const auto upper = std::min (lower + 1, numTables - 1);
            m.h = pos - (float) lower;
            m.a = sound->getTable (lower);
            m.b = upper != lower ? sound->getTable (upper) : nullptr;
            // Rounding an index of 1 gives 128, one past the last entry, so the limit brings it to
            // 127.
            const auto k = juce::jlimit (0, 127, (int) std::nearbyint (x * 128.0f));
            m.level = ((1.0f - m.h) * sound->getTablePeak (lower) + m.h * sound->getTablePeak (upper)) * owner->getLevelForIndex (k);
            return m;
        };

        // With a constant index this one result serves the whole block; with per-sample values it
        // is worked out anew for each sample in the loop.
        auto m = morphAt (indexValues != nullptr ? indexValues[0] : constantIndex);
        auto p = phase;

        for (int i = 0; i < numSamples; ++i)
        {
            if (indexValues != nullptr)
                m = morphAt (indexValues[i]);

            const auto i0 = (int) p;
            // The code counts on no guard point in these tables, so the neighbour of the last
            // point is picked explicitly: 2047 is followed by 0.
            const auto i1 = i0 + 1 < size ? i0 + 1 : 0;
            const auto f = (float) (p - (double) i0);
            auto w = (1.0f - f) * m.a[i0] + f * m.a[i1];

            if (m.b != nullptr)
                w = m.h * ((1.0f - f) * m.b[i0] + f * m.b[i1]) + (1.0f - m.h) * w;

            out[i] = w * m.level * scale;
            p += pitch != nullptr ? increment * (double) pitch[i] : increment;

            while (p >= (double) size)
                p -= (double) size;
        }

        phase = p;

        applyGainModulation (startSample, numSamples);
        // Only the left channel was rendered, so the copy replaces whatever the right one held. It
        // follows the gain so that both channels carry it.
        voiceBuffer.copyFrom (1, startSample, voiceBuffer, 0, startSample, numSamples);
        renderVoiceEffects (*this, startSample, numSamples);
    }

private:
    // Not owned; set afresh at each note start and null when the note came with another kind of
    // sound.
    orva::WavetableSound* sound = nullptr;
    double phase = 0.0;
};

/** The looper's buffer played plainly: forwards, linearly interpolated, a
    position that wraps at the loop's end (or ends the voice at the range's). */
class SamplePlayerVoice : public orva::AudioLooperVoice
{
public:
    using AudioLooperVoice::AudioLooperVoice;

    void startNote (int note, float velocity, juce::SynthesiserSound* s, int wheel) override
    {
        orva::ModulatorSynthVoice::startNote (note, velocity, s, wheel);
        auto* owner = static_cast<orva::AudioLooper*> (getOwnerSynth());
        // Counted in file samples from the start of the played range, not from the start of the
        // file.
        position = (double) getCurrentOrvaEvent().getStartOffset();
        pitchIncrement = owner->getMainController()->getGlobalPitchFactor();

        // With tracking on, a note 12 semitones above the root doubles the speed and one 12 below
        // halves it; with it off, each key plays at the same speed.
        if (owner->isPitchTracking())
            pitchIncrement *= std::pow (2.0, (double) (note + getTransposeAmount() - owner->getRootNote()) / 12.0);
    }

    void calculateBlock (int startSample, int numSamples) override
    {
        auto* owner = static_cast<orva::AudioLooper*> (getOwnerSynth());
        const auto& state = owner->getBlockState();
        auto* left = voiceBuffer.getWritePointer (0, startSample);
        auto* right = voiceBuffer.getWritePointer (1, startSample);

        // Also keeps the reads below valid: an empty range has no first sample to interpolate
        // from.
        if (state.buffer == nullptr || state.buffer->getNumChannels() == 0 || state.rangeLength <= 0)
        {
            voiceBuffer.clear (startSample, numSamples);
            resetVoice();
            return;
        }

        const auto* a = state.buffer->getReadPointer (0, state.rangeStart);
        // A mono file feeds both outputs from its single channel.
        const auto* b = state.buffer->getNumChannels() > 1 ? state.buffer->getReadPointer (1, state.rangeStart) : a;
        // The read pointers already start at rangeStart, so the loop points are made relative to
        // it: a range from 1000 with a loop from 1500 gives 500. Without a loop the bounds are the
        // whole range.
        const auto loopStart = state.loop ? state.loopStart - state.rangeStart : 0;
        const auto loopEnd = state.loop ? state.loopEnd - state.rangeStart : state.rangeLength;
        const auto* pitch = pitchValues (*this, startSample);
        // Corrects for a file recorded at another rate: 44100 Hz played at 48000 Hz advances by
        // about 0.919 per sample. An unknown rate counts as equal.
        const auto fileRatio = state.fileSampleRate > 0.0 ? state.fileSampleRate / getSampleRate() : 1.0;
        const auto increment = getPlaybackRatio() * pitchIncrement * fileRatio;
        bool ended = false;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto i0 = (int) position;

            // Interpolation needs a following sample, so a range of 100 ends when the position
            // reaches 99. The rest of the block is cleared, as it would otherwise keep old buffer
            // contents.
            if (! state.loop && i0 + 1 >= state.rangeLength)
            {
                juce::FloatVectorOperations::clear (left + i, numSamples - i);
                juce::FloatVectorOperations::clear (right + i, numSamples - i);
                ended = true;
                break;
            }

            // Inside a loop the sample after the last one is the loop's first, so the
            // interpolation runs smoothly over the seam.
            const auto i1 = i0 + 1 < loopEnd ? i0 + 1 : loopStart;
            const auto f = (float) (position - (double) i0);
            left[i] = (1.0f - f) * a[i0] + f * a[i1];
            right[i] = (1.0f - f) * b[i0] + f * b[i1];

            position += pitch != nullptr ? increment * (double) pitch[i] : increment;

            if (state.loop)
                while (position >= (double) loopEnd)
                    position -= (double) (loopEnd - loopStart);
        }

        // Effects come before the gain here, the reverse of the other peers, so the gain also
        // scales what the effects put out.
        renderVoiceEffects (*this, startSample, numSamples);
        applyGainModulation (startSample, numSamples);

        // The reset waits until the voice's last samples have passed through the effects and the
        // gain.
        if (ended)
            resetVoice();
    }

private:
    double position = 0.0;
};

//==============================================================================
/** A bank with one sound for every key the benchmark plays: 16 tables of 2048. */
juce::ValueTree makeBank()
{
    juce::ValueTree bank ("wavetables");

    for (int note = 0; note < 128; ++note)
    {
        juce::MemoryBlock mb (16 * 2048 * sizeof (float));
        auto* d = static_cast<float*> (mb.getData());

        // Table t holds t + 1 whole sine cycles, so neighbouring tables differ and moving the
        // index has an audible effect. Whole cycles also let each table wrap without a jump.
        for (int t = 0; t < 16; ++t)
            for (int i = 0; i < 2048; ++i)
                d[t * 2048 + i] = std::sin (juce::MathConstants<float>::twoPi * (float) (i * (t + 1)) / 2048.0f);

        juce::ValueTree c ("wavetable");
        c.setProperty ("data", mb, nullptr);
        c.setProperty ("amount", 16, nullptr);
        c.setProperty ("noteNumber", note, nullptr);
        bank.appendChild (c, nullptr);
    }

    return bank;
}

/** Two seconds of a stereo tone in a temporary file. */
juce::File makeLoopFile()
{
    auto f = juce::File::createTempFile (".wav");
    juce::WavAudioFormat wav;
    // The writer takes over the stream and deletes it. Its destructor runs when this function
    // returns, which completes the file before the caller opens it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), sampleRate, 2, 24, {}, 0));
    juce::AudioBuffer<float> b (2, (int) sampleRate * 2);

    // Different tones on the two sides, about 382 Hz and 535 Hz at 48 kHz, so the channels are not
    // copies of each other.
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f)), b.setSample (1, i, 0.5f * std::sin ((float) i * 0.07f));

    writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    return f;
}

/** Creates the generator with voices of ours (peer false) or the peer's, which add their ticks to the total. */
using Factory = std::function<orva::ModulatorSynth* (orva::FrontendProcessor&, bool peer, uint64_t& ticks)>;

/** One side: a processor holding the notes, ready to be timed. */
struct Side
{
    Side (const Factory& create, bool peer)
    {
        // The voices keep a reference to this object's ticks, so a Side must stay where it was
        // constructed and not be moved.
        synth = create (*processor, peer, ticks);
        synth->ensureDefaultEnvelope();
        processor->getMainSynthChain()->getHandler()->add (synth, nullptr);
        orva::bench::useDefaultRootAttributes (*processor);
        processor->prepareToPlay (sampleRate, blockSize);

        midi.ensureSize (4096);

        // The note-ons are spread over 256 / 32 = 8 blocks, each carrying 32 of them at its first
        // sample.
        for (int i = 0; i < numVoices; i += 32)
        {
            midi.clear();

            for (int j = i; j < std::min (numVoices, i + 32); ++j)
                midi.addEvent (juce::MidiMessage::noteOn (channelFor (j), noteFor (j), (juce::uint8) 100), 0);

            processor->processBlock (buffer, midi);
        }

        midi.clear();

        // With the notes held and no new events, 0.05 * 48000 / 512 = 4.69 is cut to 4 and raised
        // to 5 blocks, about 53 ms. The work of starting the notes is thus over before the first
        // timed round.
        for (int b = 0; b < (int) (0.05 * sampleRate / blockSize) + 1; ++b)
            processor->processBlock (buffer, midi);
    }

    /** One round: the CPU seconds of the blocks and the voices' ticks in them. */
    void round (int numBlocks)
    {
        // ticks keeps growing from the constructor on, so a round counts only the difference.
        const auto startTicks = ticks;
        const auto start = threadCpuSeconds();

        for (int b = 0; b < numBlocks; ++b)
            processor->processBlock (buffer, midi);

        // Outside disturbance mostly adds time, so the smallest value is the closest to the real
        // cost. The two minima are kept apart and may come from different rounds.
        bestCpu = std::min (bestCpu, threadCpuSeconds() - start);
        bestTicks = std::min (bestTicks, ticks - startTicks);
    }

    std::unique_ptr<orva::FrontendProcessor> processor = std::make_unique<orva::FrontendProcessor>();
    orva::ModulatorSynth* synth = nullptr;
    uint64_t ticks = 0;
    juce::AudioSampleBuffer buffer { 2, blockSize };
    juce::MidiBuffer midi;
    double bestCpu = 1.0e30;
    // The largest possible value, so the first round always replaces it.
    uint64_t bestTicks = ~uint64_t (0);
};

/** The alias level in dB of a 4978 Hz note (key 111) of the generator. */
double aliasLevelDb (const Factory& create, bool peer)
{
    // 65536 samples at 48 kHz make each bin about 0.73 Hz wide.
    constexpr int order = 16, size = 1 << order, note = 111;

    orva::FrontendProcessor processor;
    uint64_t ticks = 0;
    auto* synth = create (processor, peer, ticks);
    synth->ensureDefaultEnvelope();
    processor.getMainSynthChain()->getHandler()->add (synth, nullptr);
    processor.getMainSynthChain()->setAttribute (orva::ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioSampleBuffer buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);

    // Drops the first 23 blocks, about 245 ms, so the note's onset does not enter the spectrum.
    // The note-on goes out with the first block alone; clearing the buffer keeps it from being
    // sent again.
    for (int b = 0; b < (int) (0.25 * sampleRate) / blockSize; ++b)
    {
        processor.processBlock (buffer, midi);
        midi.clear();
    }

    // JUCE's frequency-only transform works in place and needs twice the transform size; the first
    // half receives the samples.
    std::vector<float> data (2 * size, 0.0f);

    // 65536 is a multiple of 512, so 128 whole blocks fill the range exactly and the copy never
    // runs past it.
    for (int pos = 0; pos < size; pos += blockSize)
    {
        processor.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize, data.begin() + pos);
    }

    // four-term Blackman-Harris window: side lobes 92 dB down
    for (int i = 0; i < size; ++i)
    {
        const auto x = juce::MathConstants<double>::twoPi * i / (size - 1);
        data[(size_t) i] *= (float) (0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x));
    }

    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());

    const auto f0 = noteHz (note);
    const auto binHz = sampleRate / size;
    // Bins on either side of a harmonic that still count as part of it, about 8.8 Hz. The window
    // spreads a pure tone over several bins, and without this margin that spread would be taken
    // for aliasing.
    const int guard = 12;
    std::vector<bool> harmonic (size / 2, false);

    // Starts at 0 so that a constant offset is not counted as an alias either. For 4978 Hz the
    // loop marks k = 0 to 4, as the fifth harmonic at 24890 Hz lies above half the sample rate.
    for (int k = 0; k * f0 < sampleRate / 2; ++k)
    {
        const auto centre = (int) std::lround (k * f0 / binHz);

        for (int b = std::max (0, centre - guard); b <= std::min (size / 2 - 1, centre + guard); ++b)
            harmonic[(size_t) b] = true;
    }

    const auto fundamentalBin = (int) std::lround (f0 / binHz);
    float fundamental = 0.0f, alias = 0.0f;

    // The fundamental falls between bins, at about 6796.7, so its peak is searched for around the
    // rounded bin.
    for (int b = fundamentalBin - guard; b <= fundamentalBin + guard; ++b)
        fundamental = std::max (fundamental, data[(size_t) b]);

    for (int b = 0; b < size / 2; ++b)
        if (! harmonic[(size_t) b])
            alias = std::max (alias, data[(size_t) b]);

    // The lower limit avoids the logarithm of zero when no alias is found. Lower is better: an
    // alias at a thousandth of the fundamental gives -60 dB.
    return 20.0 * std::log10 (std::max (1.0e-20f, alias) / fundamental);
}

struct Generator
{
    const char* name;
    const char* peer;
    // Called anew for each processor, with the synth it returns then added to that processor's
    // chain.
    Factory create;
    bool measureAlias = false;
};

} // namespace

int main()
{
    // This and the application data stand before the first processor and, being destroyed in
    // reverse order, outlast each one.
    juce::ScopedJuceInitialiser_GUI framework;
    const TemporaryAppData appData;

    const auto loopFile = makeLoopFile();
    const auto bank = makeBank();
    const auto ticksPerNs = ticksPerNanosecond();

    // The wavetable and loop entries capture bank and loopFile by reference, so both must live as
    // long as this array is used. Each entry swaps the voices right after construction, before the
    // synth is prepared.
    const Generator generators[] = {
        { "sine", "table_sine", [] (orva::FrontendProcessor& p, bool peer, uint64_t& ticks) -> orva::ModulatorSynth*
          {
              auto* s = new orva::SineSynth (&p, "g", numVoices);
              peer ? replaceVoices<PlainSineVoice> (*s, ticks) : replaceVoices<orva::SineSynthVoice> (*s, ticks);
              return s;
          } },
        { "waveform", "polyblep_4x", [] (orva::FrontendProcessor& p, bool peer, uint64_t& ticks) -> orva::ModulatorSynth*
          {
              auto* s = new orva::WaveSynth (&p, "g", numVoices);
              peer ? replaceVoices<PolyBlepVoice> (*s, ticks) : replaceVoices<orva::WaveSynthVoice> (*s, ticks);
              return s;
          }, true },
        { "noise", "lcg_noise", [] (orva::FrontendProcessor& p, bool peer, uint64_t& ticks) -> orva::ModulatorSynth*
          {
              auto* s = new orva::NoiseSynth (&p, "g", numVoices);
              peer ? replaceVoices<PlainNoiseVoice> (*s, ticks) : replaceVoices<orva::NoiseVoice> (*s, ticks);
              return s;
          } },
        { "wavetable", "table_lookup", [&bank] (orva::FrontendProcessor& p, bool peer, uint64_t& ticks) -> orva::ModulatorSynth*
          {
              auto* s = new orva::WavetableSynth (&p, "g", numVoices);
              peer ? replaceVoices<TableLookupVoice> (*s, ticks) : replaceVoices<orva::WavetableSynthVoice> (*s, ticks);
              s->loadBankTree (bank);
              return s;
          } },
        { "audio_loop", "sample_player", [&loopFile] (orva::FrontendProcessor& p, bool peer, uint64_t& ticks) -> orva::ModulatorSynth*
          {
              auto* s = new orva::AudioLooper (&p, "g", numVoices);
              peer ? replaceVoices<SamplePlayerVoice> (*s, ticks) : replaceVoices<orva::AudioLooperVoice> (*s, ticks);
              s->setLoadedFile (loopFile.getFullPathName());
              // Without looping the two-second file would run out within the first four-second
              // round, the voices would end, and the later rounds would time silence.
              s->setAttribute (orva::AudioLooper::LoopEnabled, 1.0f, juce::dontSendNotification);
              return s;
          } },
    };

    // 4 * 48000 / 512 = 375 blocks in each round.
    const int numBlocks = (int) (secondsPerRound * sampleRate / blockSize);

    for (const auto& g : generators)
    {
        Side ours (g.create, false), peer (g.create, true);

        for (int r = 0; r < numRounds; ++r)
        {
            // alternating which side goes first
            auto& first = r % 2 == 0 ? ours : peer;
            auto& second = r % 2 == 0 ? peer : ours;
            first.round (numBlocks);
            second.round (numBlocks);
        }

        // Counted after the timing, so a voice that has ended meanwhile shows up in the report.
        const auto sounding = ours.synth->getNumActiveVoices();
        const auto voiceSamples = (double) numBlocks * blockSize;
        // Voice-samples in one round: 375 * 512 = 192000 samples, times 256 voices, is 49152000.
        // At least one voice is assumed, to avoid dividing by zero.
        const auto perSample = [&] (const Side& s) { return voiceSamples * std::max (1, s.synth->getNumActiveVoices()); };

        const auto engineNs = ours.bestCpu * 1.0e9 / perSample (ours);
        const auto peerEngineNs = peer.bestCpu * 1.0e9 / perSample (peer);
        // Ticks become nanoseconds first: at 3 ticks per nanosecond, 147456000 ticks over 49152000
        // voice-samples make 1 ns each.
        const auto voiceNs = (double) ours.bestTicks / ticksPerNs / perSample (ours);
        const auto peerVoiceNs = (double) peer.bestTicks / ticksPerNs / perSample (peer);

        // A ratio below 1 means the generator costs less than its peer.
        std::printf ("generator=%s peer=%s voices=%d engine_ns=%.2f peer_engine_ns=%.2f ratio=%.3f voice_ns=%.2f peer_voice_ns=%.2f voice_ratio=%.3f",
                     g.name, g.peer, sounding, engineNs, peerEngineNs, engineNs / peerEngineNs, voiceNs, peerVoiceNs, voiceNs / peerVoiceNs);

        // Each side is divided by its own voice count, so the figures stay per voice; the extra
        // field shows that the loads differed.
        if (sounding != peer.synth->getNumActiveVoices())
            std::printf (" peer_voices=%d", peer.synth->getNumActiveVoices());

        // Builds two more processors of its own, after the rounds, so the measurement does not
        // disturb the timing.
        if (g.measureAlias)
            std::printf (" alias_db=%.1f peer_alias_db=%.1f", aliasLevelDb (g.create, false), aliasLevelDb (g.create, true));

        std::printf ("\n");
        // Shows each line as soon as its generator is done, even when the output goes to a pipe.
        std::fflush (stdout);
    }

    // The processors went out of scope with the loop, so no looper is left that could still use
    // the file.
    loopFile.deleteFile();
    return 0;
}
