/*
 * Implements the audio effects, generators, meter and FFT that scripts reach as modules. They
 * share one pattern: setParameter() checks and clamps a value and derives what depends on it,
 * prepareToPlay() takes over the sample rate or block size, and processBlock() works in place on
 * the caller's channel pointers, carrying its state from block to block. Parameters are addressed
 * by number, and the name tables give scripts words for those numbers. The modules take no lock of
 * their own, so parameter changes, preparation and blocks must not overlap; DspInstance keeps them
 * apart with its spin lock. FFT additionally splits its preparation, so that its memory can be
 * allocated outside that lock.
 */
#include "engine/scripting/DspModules.h"

#include <cmath>
#include <cstring>

#if defined (__SSE__)
 #include <xmmintrin.h>
#endif

namespace orva
{
namespace ScriptingDsp
{
namespace
{

constexpr double twoPi = juce::MathConstants<double>::twoPi;

// True for exactly two channels. Three or more count as not stereo: modules such as Biquad then
// treat the first channel alone, while others such as MidSideEncoder leave the block as it came.
bool isStereo (int numChannels) noexcept { return numChannels == 2; }

/** The value limited to the range; false for a value that is not finite. */
template <typename T>
bool limited (float value, T low, T high, T& result) noexcept
{
    // Tested before anything is stored: on NaN or infinity the caller's variable keeps its old
    // value, and the false result tells a setter to skip what it derives from it. A finite value
    // out of range is clamped and still counts as accepted, so a Biquad Q of 500 becomes 100 and
    // the coefficients are recomputed.
    if (! std::isfinite (value))
        return false;

    result = juce::jlimit (low, high, (T) value);
    return true;
}

} // namespace

// Copies a constant's name into the caller's buffer, which must hold 64 bytes: at most 63
// characters and the terminator. The size excludes the terminator, so "Frequency" gives 9. For a
// null buffer or an index outside the table, neither the buffer nor the size is written.
void NamedConstants::getIdForConstant (int index, char* name, int& size) const noexcept
{
    if (name == nullptr || ! juce::isPositiveAndBelow (index, numNames))
        return;

    const char* text = constantNames[index];
    const int length = juce::jmin (63, (int) std::strlen (text));
    std::memcpy (name, text, (size_t) length);
    name[length] = 0;
    size = length;
}

//==============================================================================
namespace
{
// A name's position is the parameter number used in the switches of getParameter() and
// setParameter(), so moving or inserting a name means renumbering those cases as well.
const char* const biquadNames[] = { "Frequency", "Q", "Gain", "Mode" };
}

Biquad::Biquad() noexcept : NamedConstants (biquadNames)
{
    coefficients = juce::IIRCoefficients::makeLowPass (sampleRate, frequency);
}

void Biquad::prepareToPlay (double newSampleRate, int)
{
    if (newSampleRate > 0.0)
        sampleRate = newSampleRate;

    // Clears the filter's memory for both channels, so the tail of what was played before does not
    // ring into the new run.
    std::memset (state, 0, sizeof (state));
}

float Biquad::getParameter (int index) const
{
    switch (index)
    {
        case 0: return (float) frequency;
        case 1: return (float) q;
        case 2: return (float) gain;
        case 3: return (float) mode;
        default: return -1.0f;
    }
}

void Biquad::setParameter (int index, float newValue)
{
    bool changed = false;

    switch (index)
    {
        case 0: changed = limited (newValue, 1.0, 1.0e6, frequency); break;
        case 1: changed = limited (newValue, 0.01, 100.0, q); break;
        case 2: changed = limited (newValue, 0.0, 1.0e4, gain); break;
        // Clamped while still a float, because converting an out-of-range float to int is
        // undefined. The conversion truncates, so 2.9 selects mode 2.
        case 3: if (std::isfinite (newValue)) { mode = (int) juce::jlimit (-1.0f, 100.0f, newValue); changed = true; } break;
        default: break;
    }

    if (changed)
        updateCoefficients();
}

// Derives the five filter coefficients from the stored parameters. The limits apply to local
// copies: at 44100 Hz a frequency of 30000 is computed as 22005.9, while getParameter() still
// returns 30000. The filter memory is left alone, so a change takes effect without restarting the
// filter.
void Biquad::updateCoefficients() noexcept
{
    // The corner stays below the Nyquist frequency and a shelf's gain above 0,
    // where the formulas hold.
    const double f = juce::jlimit (1.0, sampleRate * 0.499, frequency);
    const double g = juce::jmax (1.0e-4, gain);

    // The low pass and high pass use neither Q nor gain. A mode outside 0 to 4 matches no case and
    // leaves the previous coefficients running.
    switch (mode)
    {
        case 0: coefficients = juce::IIRCoefficients::makeLowPass (sampleRate, f); break;
        case 1: coefficients = juce::IIRCoefficients::makeHighPass (sampleRate, f); break;
        case 2: coefficients = juce::IIRCoefficients::makeLowShelf (sampleRate, f, q, (float) g); break;
        case 3: coefficients = juce::IIRCoefficients::makeHighShelf (sampleRate, f, q, (float) g); break;
        case 4: coefficients = juce::IIRCoefficients::makePeakFilter (sampleRate, f, q, (float) g); break;
        default: break;
    }
}

void Biquad::processBlock (float** channels, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    // The framework stores the coefficients already divided by a0: c0 to c2 weight the input, c3
    // and c4 the output fed back, which is why tick() subtracts them. Local copies spare reloading
    // the members for each sample.
    const float c0 = coefficients.coefficients[0], c1 = coefficients.coefficients[1], c2 = coefficients.coefficients[2],
                c3 = coefficients.coefficients[3], c4 = coefficients.coefficients[4];

    // Transposed direct form II, as the framework's filter runs it.
    const auto tick = [&] (float in, float& v1, float& v2) noexcept
    {
        const float out = c0 * in + v1;
        // v1 must be renewed before v2, since it needs the v2 left by the previous sample.
        v1 = c1 * in - c3 * out + v2;
        v2 = c2 * in - c4 * out;
        return out;
    };

    // Zeroes tiny state values, so a decaying tail does not end in slow denormal arithmetic. The
    // negated test also catches NaN, for which both comparisons are false; a poisoned state is
    // therefore cleared at the end of the block instead of lasting.
    const auto snap = [] (float& v) noexcept { if (! (v < -1.0e-8f || v > 1.0e-8f)) v = 0.0f; };

    if (isStereo (numChannels))
    {
        float* l = channels[0];
        float* r = channels[1];
        float l1 = state[0][0], l2 = state[0][1], r1 = state[1][0], r2 = state[1][1];

        // Both channels in one loop: their recursions overlap.
        for (int i = 0; i < numSamples; ++i)
        {
            l[i] = tick (l[i], l1, l2);
            r[i] = tick (r[i], r1, r2);
        }

        snap (l1); snap (l2); snap (r1); snap (r2);
        state[0][0] = l1; state[0][1] = l2; state[1][0] = r1; state[1][1] = r2;
        return;
    }

    float* d = channels[0];
    float v1 = state[0][0], v2 = state[0][1];

    for (int i = 0; i < numSamples; ++i)
        d[i] = tick (d[i], v1, v2);

    snap (v1); snap (v2);
    state[0][0] = v1; state[0][1] = v2;
}

//==============================================================================
MoogFilter::MoogFilter() noexcept
{
    update();
    filter.reset (2);
}

// Must run after any change of sample rate, frequency or resonance, as the coefficients depend on
// all three. The resonance range of 0 to 1 becomes a feedback of 0 to 8, so 0.5 lands on 4.
void MoogFilter::update() noexcept
{
    // The ladder's feedback reaches self-oscillation at 4.
    filter.updateCoefficients (sampleRate, frequency, 8.0 * resonance, 1.0);
}

void MoogFilter::prepareToPlay (double newSampleRate, int)
{
    // A rate of zero or below keeps the earlier rate, coefficients and filter memory.
    if (newSampleRate <= 0.0)
        return;

    sampleRate = newSampleRate;
    update();
    filter.reset (2);
}

float MoogFilter::getParameter (int index) const
{
    switch (index)
    {
        case 0: return frequency;
        case 1: return resonance;
        case 2: return 0.0f;
        default: return -1.0f;
    }
}

void MoogFilter::setParameter (int index, float newValue)
{
    // The index is compared first, so a value is stored only in the parameter it was meant for,
    // and the coefficients are recomputed only when a finite value was accepted.
    if ((index == 0 && limited (newValue, 20.0f, 20000.0f, frequency))
        || (index == 1 && limited (newValue, 0.0f, 1.0f, resonance)))
        update();
}

void MoogFilter::processBlock (float** channels, int numChannels, int numSamples)
{
    if (numChannels < 1 || numSamples <= 0)
        return;

    // Refers to the channels (its pointer table is inline: no allocation).
    juce::AudioSampleBuffer b (channels, isStereo (numChannels) ? 2 : 1, numSamples);
    filter.processSamples (b, 0, numSamples);
}

//==============================================================================
namespace
{
const char* const allpassNames[] = { "DelayLeft", "DelayRight", "SmoothingTime" };
}

Allpass::Allpass() noexcept : NamedConstants (allpassNames)
{
    for (auto& r : ramps)
        r.setCurrentAndTargetValue (0.0f);
}

void Allpass::prepareToPlay (double sampleRate, int blockSize)
{
    // The ramps advance once per block in the stereo path, so their length is counted in blocks:
    // about 0.3 seconds' worth. At 44100 Hz with 512 samples that is floor (25.8) = 25 steps. A
    // block size of 0 gives no steps and avoids the division.
    const int steps = blockSize > 0 ? (int) std::floor (sampleRate / blockSize * 0.3) : 0;

    for (auto& r : ramps)
        r.reset (juce::jmax (0, steps));
}

float Allpass::getParameter (int index) const
{
    return index == 0 || index == 1 ? stored[index] : -1.0f;
}

void Allpass::setParameter (int index, float newValue)
{
    if (index == 0 || index == 1)
    {
        // A coefficient of magnitude 1 or more would make the section unstable.
        if (limited (newValue, -maxCoefficient, maxCoefficient, stored[index]))
            ramps[index].setTargetValue (stored[index]);
    }
    else if (index == 2)
    {
        limited (newValue, 0.0f, 10000.0f, smoothingTime);
    }
}

void Allpass::processBlock (float** channels, int numChannels, int numSamples)
{
    if (numChannels == 1)
    {
        // Mono takes the stored coefficient at once, without the ramp that the stereo path
        // follows.
        sections[0].a = stored[0];

        for (int i = 0; i < numSamples; ++i)
            channels[0][i] = sections[0].process (channels[0][i]);
    }
    else if (isStereo (numChannels))
    {
        for (int c = 0; c < 2; ++c)
        {
            auto& s = sections[c];
            // One ramp step per channel and block: the coefficient is constant within a block and
            // moves between blocks. Taking the next value inside the sample loop would shorten the
            // ramp by a factor of the block size.
            s.a = juce::jlimit (-maxCoefficient, maxCoefficient, ramps[c].getNextValue());
            float* d = channels[c];

            for (int i = 0; i < numSamples; ++i)
                d[i] = s.process (d[i]);
        }
    }
}

//==============================================================================
namespace
{
const char* const widthNames[] = { "Width" };
}

MidSideEncoder::MidSideEncoder() noexcept : NamedConstants (widthNames) {}

void MidSideEncoder::setParameter (int index, float newValue)
{
    if (index == 0)
        limited (newValue, 0.0f, 4.0f, width);
}

void MidSideEncoder::processBlock (float** channels, int numChannels, int numSamples)
{
    if (! isStereo (numChannels))
        return;

    float* left = channels[0];
    float* right = channels[1];

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i] * 0.5f;
        const float r = right[i] * 0.5f;
        // With both inputs halved, l + r is the mid signal and s the scaled side signal. Width 1
        // gives back the input, width 0 puts the average on both sides, and more widens: for left
        // 1, right 0 and width 2, s is -1 and the outputs are 1.5 and -0.5.
        const float s = (r - l) * width;
        left[i] = l + r - s;
        right[i] = l + r + s;
    }
}

//==============================================================================
namespace
{
const char* const widenerNames[] = { "Width", "PseudoStereoAmount" };
// Both tables are read in pairs: entries 0 and 1 belong to the left and right coefficients of the
// first allpass, 2 and 3 to the second, 4 and 5 to the third. The rates are in radians per second,
// so 0.84 takes about 7.5 seconds for one cycle.
constexpr float widenerRates[6] = { 0.84f, 0.53f, 0.74f, 0.33f, 0.24f, 0.07f };
constexpr float widenerBases[6] = { 0.4f, 0.87f, 0.93f, 0.83f, 0.23f, 0.7f };
}

StereoWidener::StereoWidener() noexcept : NamedConstants (widenerNames)
{
    for (auto& a : allpasses)
        a.setParameter (2, 20.0f);
}

void StereoWidener::prepareToPlay (double newSampleRate, int blockSize)
{
    if (newSampleRate > 0.0)
        sampleRate = newSampleRate;

    for (auto& a : allpasses)
        a.prepareToPlay (sampleRate, blockSize);

    encoder.prepareToPlay (sampleRate, blockSize);
}

float StereoWidener::getParameter (int index) const
{
    return index == 0 ? width : (index == 1 ? amount : 0.0f);
}

void StereoWidener::setParameter (int index, float newValue)
{
    if (index == 0)
    {
        // The width is kept here for reading back and passed on to the encoder, which does the
        // widening. Both clamp to the same 0 to 4; if one range changes, the other has to follow
        // or the value read back differs from the one in use.
        if (limited (newValue, 0.0f, 4.0f, width))
            encoder.setParameter (0, width);
    }
    else if (index == 1 && limited (newValue, 0.0f, 1.0f, amount))
    {
        // The amount scales the resting coefficients and the swing around them together. At amount
        // 1 the third coefficient moves between 0.917 and 0.943; at amount 0 all six targets are
        // 0.
        for (int i = 0; i < 6; ++i)
            base[i] = widenerBases[i] * amount;

        depth = 0.013f * amount;
    }
}

void StereoWidener::processBlock (float** channels, int numChannels, int numSamples)
{
    if (! isStereo (numChannels) || numSamples <= 0)
        return;

    for (int c = 0; c < 2; ++c)
    {
        // A channel whose minimum or maximum comes out as NaN is silenced as a whole before it
        // reaches the allpasses, whose sections carry state from one block into the next.
        const auto range = juce::FloatVectorOperations::findMinAndMax (channels[c], numSamples);

        if (std::isnan (range.getStart()) || std::isnan (range.getEnd()))
            juce::FloatVectorOperations::clear (channels[c], numSamples);
    }

    // Time in seconds, advanced by the block's duration, so the modulation speed depends on
    // neither the block size nor the sample rate.
    time += numSamples / sampleRate;

    // Sets the six targets before the allpasses run: i / 2 picks the allpass and i % 2 its
    // channel. Each allpass then ramps toward its targets by one step in this block.
    for (int i = 0; i < 6; ++i)
        allpasses[i / 2].setParameter (i % 2, (float) std::sin (time * widenerRates[i]) * depth + base[i]);

    for (auto& a : allpasses)
        a.processBlock (channels, numChannels, numSamples);

    encoder.processBlock (channels, numChannels, numSamples);
}

//==============================================================================
namespace
{
const char* const gainerNames[] = { "Gain", "SmoothingTime", "FastMode", "TargetValue" };
}

SmoothedGainer::SmoothedGainer() noexcept : NamedConstants (gainerNames)
{
    smoother.setCurrentValue (1.0f);
}

void SmoothedGainer::prepareToPlay (double sampleRate, int)
{
    smoother.prepareToPlay (sampleRate);
    smoother.setSmoothingTime (smoothingTime);
}

float SmoothedGainer::getParameter (int index) const
{
    switch (index)
    {
        case 0: return gain;
        case 1: return smoothingTime;
        case 2: return smoother.getLastOutput();
        default: return -1.0f;
    }
}

void SmoothedGainer::setParameter (int index, float newValue)
{
    switch (index)
    {
        // Storing the gain is enough: processBlock() reads it as the target in both modes, so the
        // audible level moves there gradually.
        case 0: limited (newValue, -100.0f, 100.0f, gain); break;
        case 1: if (limited (newValue, 0.0f, 10000.0f, smoothingTime)) smoother.setSmoothingTime (smoothingTime); break;
        case 2: if (std::isfinite (newValue)) fastMode = newValue > 0.5f; break;
        case 3: if (std::isfinite (newValue)) smoother.setCurrentValue (juce::jlimit (-100.0f, 100.0f, newValue)); break;
        default: break;
    }
}

void SmoothedGainer::processBlock (float** channels, int numChannels, int numSamples)
{
    if (numChannels != 1 && numChannels != 2)
        return;

    if (fastMode)
    {
        float v = fastValue;
        int i = 0;

        for (; i < numSamples; ++i)
        {
            // A one-pole approach that covers 1 % of the remaining distance per sample, hence half
            // of it in about 69 samples, at any sample rate.
            const float next = 0.99f * v + 0.01f * gain;

            // Once a step leaves the value as it is, every later step does too.
            if (next == v)
                break;

            v = next;

            for (int c = 0; c < numChannels; ++c)
                channels[c][i] *= v;
        }

        // The loop stopped before multiplying sample i, so the settled value is applied from i to
        // the end of the block. This also lets a settled gain run as a plain vector multiply.
        if (i < numSamples)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::multiply (channels[c] + i, v, numSamples - i);

        fastValue = v;
        return;
    }

    // The smoother's steps toward the gain, a chunk at a time.
    constexpr int chunk = 64;
    // A small array on the stack, so nothing is allocated whatever the block length. Each chunk is
    // filled with the target gain, which the smoother turns into its path toward it; 150 samples
    // run as 64, 64 and 22. All channels are multiplied by the same path, which keeps the stereo
    // balance.
    float gains[chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = juce::jmin (chunk, numSamples - start);
        juce::FloatVectorOperations::fill (gains, gain, n);
        smoother.smoothBuffer (gains, n);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply (channels[c] + start, gains, n);
    }
}

//==============================================================================
void SignalSmoother::prepareToPlay (double sampleRate, int)
{
    for (auto& s : smoothers)
    {
        s.prepareToPlay (sampleRate);
        s.setSmoothingTime (smoothingTime);
    }
}

// The index is ignored: whatever number is given, the value is the smoothing time of both
// channels.
void SignalSmoother::setParameter (int, float newValue)
{
    if (limited (newValue, 0.0f, 10000.0f, smoothingTime))
        for (auto& s : smoothers)
            s.setSmoothingTime (smoothingTime);
}

void SignalSmoother::processBlock (float** channels, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    // Each channel has its own smoother, because a shared one would carry the end of the left
    // block into the start of the right.
    smoothers[0].smoothBuffer (channels[0], numSamples);

    if (isStereo (numChannels))
        smoothers[1].smoothBuffer (channels[1], numSamples);
}

//==============================================================================
Delay::Delay()
{
    for (auto& l : lines)
        l = std::make_unique<DelayLine<capacity>>();
}

void Delay::prepareToPlay (double sampleRate, int)
{
    for (auto& l : lines)
    {
        l->prepareToPlay (sampleRate);
        // Empties the line, so that audio from before the preparation does not come out after it.
        l->clear();
    }
}

// The index is ignored and the value is a delay in samples, not in milliseconds. It is clamped to
// one less than the capacity and loses its fraction when handed to the lines: 100.7 delays by 100
// samples.
void Delay::setParameter (int, float newValue)
{
    if (! limited (newValue, 0.0f, (float) (capacity - 1), delayTime))
        return;

    for (auto& l : lines)
        l->setDelayTimeSamples ((int) delayTime);
}

void Delay::processBlock (float** channels, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    lines[0]->processBlock (channels[0], numSamples);

    if (isStereo (numChannels))
        lines[1]->processBlock (channels[1], numSamples);
}

//==============================================================================
namespace
{
const char* const sineNames[] = { "ResetPhase", "Frequency", "Phase", "Amplitude", "GlideTime" };
}

SineGenerator::SineGenerator() noexcept : NamedConstants (sineNames) {}

// Phase step in radians per sample: 440 Hz at 44100 Hz gives about 0.0627. Without a valid sample
// rate it is 0, which avoids a division by zero.
double SineGenerator::getIncrement() const noexcept
{
    return sampleRate > 0.0 ? twoPi * frequency / sampleRate : 0.0;
}

void SineGenerator::prepareToPlay (double newSampleRate, int)
{
    if (newSampleRate <= 0.0)
        return;

    sampleRate = newSampleRate;
    // The amplitude ramp lasts about 20 ms. The float 0.02f lies slightly below 0.02, so at 44100
    // Hz the floor gives 881 steps, not 882.
    amplitude.reset ((int) std::floor (sampleRate * 0.02f));
    // Current and target value are set together, so a new sample rate takes effect without a glide
    // in pitch. The glide length, which is counted in samples, has to be worked out again for the
    // rate.
    increment.setCurrentAndTargetValue (getIncrement());
    increment.reset ((int) std::floor (glideTime * sampleRate));
}

void SineGenerator::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    switch (index)
    {
        case 0:
            // Any finite value restarts the running phase, 0 included; the phase offset of
            // parameter 2 stays.
            accumulator = 0.0;
            break;
        case 1:
            frequency = juce::jlimit (0.0f, 1.0e5f, newValue);

            // Limited to half the sample rate: 30000 Hz at 44100 Hz runs as 22050, a step of pi.
            // Before a sample rate is known only the frequency is stored, and prepareToPlay()
            // derives the step from it.
            if (sampleRate > 0.0)
                increment.setTargetValue (twoPi * juce::jmin ((double) frequency, sampleRate * 0.5) / sampleRate);
            break;
        case 2:
            phaseOffset = std::fmod ((double) newValue, twoPi);
            break;
        case 3:
            amplitude.setTargetValue (juce::jlimit (-10.0f, 10.0f, newValue));
            break;
        case 4:
            glideTime = juce::jlimit (0.0f, 60.0f, newValue);

            if (sampleRate > 0.0)
                increment.reset ((int) std::floor (glideTime * sampleRate));
            break;
        default:
            break;
    }
}

void SineGenerator::processBlock (float** channels, int numChannels, int numSamples)
{
    if (numChannels < 1 || numSamples <= 0)
        return;

    float* d = channels[0];

    if (! increment.isSmoothing())
    {
        // A steady pitch: the sine by rotation from the block's first phase,
        // in double precision (the error stays far below a float's step).
        const double step = increment.getTargetValue();
        // One sine and cosine of the step serve the whole block: each sample turns the pair (s, c)
        // by the step, using the angle addition formulas instead of calling sin(). Starting again
        // from the accumulator at each block keeps rounding from building up across blocks.
        const double cs = std::cos (step), sn = std::sin (step);
        double s = std::sin (phaseOffset + accumulator), c = std::cos (phaseOffset + accumulator);

        if (! amplitude.isSmoothing())
        {
            const float a = amplitude.getTargetValue();

            for (int i = 0; i < numSamples; ++i)
            {
                d[i] += (float) s * a;
                // Kept in a temporary, because the new cosine still needs the old sine.
                const double ns = s * cs + c * sn;
                c = c * cs - s * sn;
                s = ns;
            }
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                d[i] += (float) s * amplitude.getNextValue();
                const double ns = s * cs + c * sn;
                c = c * cs - s * sn;
                s = ns;
            }
        }

        // The loops above advance only s and c, so the accumulator is moved on here by the whole
        // block; without it the next block would start at the old phase and click.
        accumulator += step * numSamples;
    }
    else
    {
        // During a glide the step differs from sample to sample, so the rotation with a fixed step
        // cannot be used and each sample calls sin(). If the glide ends within the block, the rest
        // still runs here.
        for (int i = 0; i < numSamples; ++i)
        {
            const float a = amplitude.getNextValue();
            d[i] += (float) std::sin (phaseOffset + accumulator) * a;
            accumulator += increment.getNextValue();
        }
    }

    // The sine's value depends on the accumulator modulo a full turn only.
    accumulator = std::fmod (accumulator, twoPi);

    if (isStereo (numChannels))
        juce::FloatVectorOperations::copy (channels[1], d, numSamples);
}

//==============================================================================
namespace
{
const char* const noiseNames[] = { "Gain" };
}

NoiseGenerator::NoiseGenerator() noexcept : NamedConstants (noiseNames)
{
    gain.reset ((int) std::floor (44100.0 * 0.02f));
    gain.setTargetValue (1.0f);
}

void NoiseGenerator::prepareToPlay (double sampleRate, int)
{
    if (sampleRate > 0.0)
        gain.reset ((int) std::floor (sampleRate * 0.2f));
}

void NoiseGenerator::setParameter (int, float newValue)
{
    if (std::isfinite (newValue))
        gain.setTargetValue (juce::jlimit (-10.0f, 10.0f, newValue));
}

void NoiseGenerator::processBlock (float** channels, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    const bool stereo = isStereo (numChannels);

    for (int i = 0; i < numSamples; ++i)
    {
        // Maps the random range of 0 to 1 to -1 to 1. It is drawn once per sample and shared by
        // both channels, so stereo noise sits in the centre and the gain ramp moves one step per
        // sample, not one per channel.
        const float n = (random.nextFloat() * 2.0f - 1.0f) * gain.getNextValue();

        if (stereo)
        {
            channels[0][i] += n;
            channels[1][i] += n;
        }
        else
        {
            channels[0][i] = n;
        }
    }
}

//==============================================================================
float AdditiveSynthesiser::getParameter (int index) const
{
    return juce::isPositiveAndBelow (index, numHarmonics) ? targets[index] : 0.0f;
}

void AdditiveSynthesiser::setParameter (int index, float newValue)
{
    if (juce::isPositiveAndBelow (index, numHarmonics))
        limited (newValue, -1.0f, 1.0f, targets[index]);
}

void AdditiveSynthesiser::processBlock (float** channels, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    float* d = channels[0];

    for (int i = 0; i < numSamples; ++i)
    {
        float sum = 0.0f;
        const float phi = (float) phase;

        for (int k = 0; k < numHarmonics; ++k)
        {
            // Each harmonic's level moves 0.1 % of the way to its target per sample, half the
            // distance in about 693 samples, so that setting a harmonic does not click.
            levels[k] = 0.999f * levels[k] + 0.001f * targets[k];
            sum += std::sin ((float) (k + 1) * phi) * levels[k];
        }

        d[i] = sum;
        // A fixed step in radians per sample, so the pitch follows the sample rate: about 210.6 Hz
        // at 44100 Hz. The step is far below a full turn, which is why one subtraction is enough
        // to wrap the phase.
        phase += 0.03;

        // Whole turns change none of the harmonics.
        if (phase >= twoPi)
            phase -= twoPi;
    }

    if (isStereo (numChannels))
        juce::FloatVectorOperations::copy (channels[1], d, numSamples);
}

//==============================================================================
namespace
{
const char* const glitchNames[] = { "EnableGlitches", "SlowParameter" };
}

GlitchCreator::GlitchCreator() noexcept : NamedConstants (glitchNames) {}

void GlitchCreator::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    if (index == 0)
    {
        enabled = newValue > 0.5f;
        return;
    }

    // An index other than 0 runs a hundred passes over the table whatever the finite value is. The
    // time is spent in the calling thread, and through a DspInstance with its lock held, so a
    // block due meanwhile has to wait.
    for (int pass = 0; pass < 100; ++pass)
        for (auto& x : table)
            x = random.nextFloat() * std::sin (x + 2.0f);
}

void GlitchCreator::glitch (float* data, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    constexpr float largest = 3.4028235e38f;

    // Each test draws anew and succeeds in about 0.8 % of the cases, and a later one is reached
    // only when those before it failed. A given channel is therefore altered in about 3.2 % of its
    // blocks (1 - 0.992^4): wholly by the first case, in its first sample by the others.
    if (random.nextFloat() > 0.992f)
    {
        for (int i = 0; i < numSamples; ++i)
            data[i] = (random.nextFloat() * 2.0f - 1.0f) * largest;
    }
    else if (random.nextFloat() > 0.992f)
    {
        data[0] = (random.nextFloat() * 2.0f - 1.0f) * largest;
    }
    else if (random.nextFloat() > 0.992f)
    {
        data[0] = std::numeric_limits<float>::infinity();
    }
    else if (random.nextFloat() > 0.992f)
    {
        const juce::uint32 quietNaN = 0xffc00000u;
        // Copies the bit pattern as it is; assigning the integer would convert it to an ordinary
        // large number.
        std::memcpy (data, &quietNaN, sizeof (float));
    }
}

void GlitchCreator::processBlock (float** channels, int numChannels, int numSamples)
{
    if (! enabled || (numChannels != 1 && numChannels != 2))
        return;

    for (int c = 0; c < numChannels; ++c)
        glitch (channels[c], numSamples);
}

//==============================================================================
namespace
{
const char* const meterNames[] = { "EnablePeak", "EnableRMS", "StereoMode", "PeakDecayFactor", "RMSDecayFactor",
                                   "PeakLevelLeft", "PeakLevelRight", "RMSLevelLeft", "RMSLevelRight" };
}

PeakMeter::PeakMeter() noexcept : NamedConstants (meterNames) {}

void PeakMeter::updateCoefficients() noexcept
{
    if (blockDuration <= 0.0)
        return;

    // The decay factors are meant per 512 samples at 44100 Hz and are rescaled here to the
    // prepared block, so the fall per second does not depend on the block size. With 1024 samples
    // at 44100 Hz the exponent is 2, and a factor of 0.9 becomes 0.81 per block.
    const double blocks = blockDuration / (512.0 / 44100.0);
    peakCoefficient = (float) std::pow ((double) peakDecay, blocks);
    rmsCoefficient = (float) std::pow ((double) rmsDecay, blocks);
}

void PeakMeter::prepareToPlay (double sampleRate, int blockSize)
{
    if (blockSize != 0 && sampleRate > 0.0)
        blockDuration = blockSize / sampleRate;

    updateCoefficients();
}

float PeakMeter::getParameter (int index) const
{
    switch (index)
    {
        case 0: return peakEnabled ? 1.0f : 0.0f;
        case 1: return rmsEnabled ? 1.0f : 0.0f;
        case 2: return stereoMode ? 1.0f : 0.0f;
        case 3: return peakDecay;
        case 4: return rmsDecay;
        case 5: return peak[0];
        case 6: return peak[1];
        case 7: return rms[0];
        case 8: return rms[1];
        default: return 0.0f;
    }
}

void PeakMeter::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    switch (index)
    {
        // The levels are zeroed whether the meter goes on or off, so a disabled meter reads 0, not
        // its last level.
        case 0: peakEnabled = newValue > 0.5f; peak[0] = peak[1] = 0.0f; break;
        case 1: rmsEnabled = newValue > 0.5f; rms[0] = rms[1] = 0.0f; break;
        case 2: stereoMode = newValue > 0.5f; break;
        case 3: peakDecay = juce::jlimit (0.0f, 1.0f, newValue); updateCoefficients(); break;
        case 4: rmsDecay = juce::jlimit (0.0f, 1.0f, newValue); updateCoefficients(); break;
        default: break;
    }
}

void PeakMeter::processBlock (float** channels, int numChannels, int numSamples)
{
    if (numChannels < 1 || numSamples <= 0)
        return;

    // Without stereo mode only the first channel is measured, and the right levels keep what they
    // last held.
    const int measured = stereoMode && isStereo (numChannels) ? 2 : 1;
    const auto follow = [] (float& level, float value, float coefficient) noexcept
    {
        // Rises at once and falls by the coefficient per block, but not below the current value:
        // from level 1 with a coefficient of 0.9, a value of 0.2 leaves 0.9.
        level = value > level ? value : juce::jmax (value, level * coefficient);
    };

    for (int c = 0; c < measured; ++c)
    {
        const float* d = channels[c];

        if (peakEnabled)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (d, numSamples);
            // The larger of the negated minimum and the maximum is the highest absolute sample: a
            // range of -0.8 to 0.5 gives 0.8.
            follow (peak[c], juce::jmax (-range.getStart(), range.getEnd()), peakCoefficient);
        }

        if (rmsEnabled)
        {
            // Summed in double precision, so that small squares are not lost against a large sum
            // in a long block.
            double sum = 0.0;

            for (int i = 0; i < numSamples; ++i)
                sum += (double) d[i] * d[i];

            follow (rms[c], (float) std::sqrt (sum / numSamples), rmsCoefficient);
        }
    }
}

//==============================================================================
namespace
{
const char* const fftNames[] = { "ImplementationType", "Domain", "Window", "Inverse", "Normalise", "NumChannels",
                                 "Raw", "Magnitude", "Phase", "Rectangle", "Hann", "BlackmanHarris", "FlatTop" };
}

/** The engines, work rows, window tables and stream frames of one size. */
struct FFT::Transforms : public PreparesAside::State
{
    // A row holds the n / 2 + 1 bins of one channel, rounded up to a multiple of four floats: a
    // size of 512 has 257 bins and rows of 260.
    explicit Transforms (int n) : size (n), rowSize ((n / 2 + 1 + 3) & ~3)
    {
        for (auto& e : engines)
        {
            e = std::make_unique<RealFFT>();
            e->init ((size_t) n);
        }

        re.calloc ((size_t) (rowSize * maxChannels));
        im.calloc ((size_t) (rowSize * maxChannels));
        input.calloc ((size_t) (n * maxChannels));
        output.calloc ((size_t) (n * maxChannels));

        for (auto& w : windows)
            w.malloc ((size_t) n);

        // The windows span n - 1 steps, so the first and last sample mirror each other; the lower
        // limit of 1 keeps the division valid.
        const double m = juce::jmax (1, n - 1);

        for (int i = 0; i < n; ++i)
        {
            const double phi = twoPi * i / m;
            const double x = -std::cos (phi);
            windows[0][i] = 1.0f;
            windows[1][i] = (float) (0.5 + 0.5 * x);
            windows[2][i] = (float) (0.42 - 0.5 * std::cos (phi) + 0.08 * std::cos (2.0 * phi));
            // A polynomial in x, which runs from -1 at the edges to 1 in the middle: the window is
            // 0.001 at the edges and reaches 1 at the centre.
            windows[3][i] = (float) ((((0.0555 * x + 0.3344) * x + 0.5005) * x + 0.1651) * x - 0.0555);
        }

        // symmetric, whatever the rounding of the cosines
        for (auto& w : windows)
            for (int i = 0; i < n / 2; ++i)
                w[n - 1 - i] = w[i];
    }

    const int size, rowSize;
    std::unique_ptr<RealFFT> engines[maxChannels];
    juce::HeapBlock<float> re, im, input, output;
    juce::HeapBlock<float> windows[4];
};

FFT::FFT() noexcept : NamedConstants (fftNames) {}

FFT::~FFT() = default;

bool FFT::getConstant (int index, int& value) const noexcept
{
    if (! juce::isPositiveAndBelow (index, getNumConstants()))
        return false;

    // A constant's value is its position in the name table: Magnitude is 7 and Hann is 10.
    // setParameter() compares such values with the enumerators, so the table and the enumeration
    // must keep the same order.
    value = index;
    return true;
}

float FFT::getParameter (int index) const
{
    switch (index)
    {
        case 0: return (float) implementationType;
        case 1: return (float) domain;
        case 2: return (float) window;
        case 3: return inverse ? 1.0f : 0.0f;
        case 5: return (float) numChannels;
        default: return 0.0f;
    }
}

void FFT::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    // Limited before the conversion, since a float beyond the range of int has no defined result.
    const int v = (int) juce::jlimit (-1.0e6f, 1.0e6f, newValue);

    switch (index)
    {
        // Every implementation is the same transform: the type is kept for reading back.
        case 0: implementationType = v; break;
        case 1: domain = juce::jlimit ((int) Raw, (int) Phase, v); break;
        case 2: window = juce::jlimit ((int) Rectangle, (int) FlatTop, v); break;
        case 3: inverse = newValue > 0.5f; break;
        // The transforms and frames of every channel are made with the size, so this allocates nothing.
        case 5: numChannels = juce::jlimit (1, maxChannels, v); break;
        default: break;
    }
}

// Builds a complete state without touching a member, so it can run while blocks still use the
// current one. The size is the next power of two, at least 2: a block of 500 gives 512. A block
// size of 0 or less gives null, which swapPrepared() leaves unused.
std::unique_ptr<PreparesAside::State> FFT::prepareAside (double, int blockSize) const
{
    if (blockSize <= 0)
        return nullptr;

    return std::make_unique<Transforms> ((int) juce::nextPowerOfTwo (juce::jmax (2, blockSize)));
}

// Puts a state from prepareAside() into use by moving pointers and resetting counters, without
// allocating. Afterwards newState holds the replaced state, and the caller destroys it, which can
// then happen outside the lock. With null or a state of another type nothing changes.
void FFT::swapPrepared (std::unique_ptr<State>& newState, double, int) noexcept
{
    auto* t = dynamic_cast<Transforms*> (newState.get());

    if (t == nullptr)
        return;

    std::swap (state, newState);
    // Points into the object that state now owns, so the two must change together; otherwise it
    // would refer to transforms the caller is about to destroy.
    transforms = t;
    fftSize = t->size;
    // The new frames are zeroed and of another size perhaps, so the stream starts at their
    // beginning, and whole blocks may again be transformed in place.
    framePosition = 0;
    streaming = false;
}

void FFT::prepareToPlay (double sampleRate, int blockSize)
{
    auto newState = prepareAside (sampleRate, blockSize);
    swapPrepared (newState, sampleRate, blockSize);
}

// Transforms one frame of channel c in place. The row d must hold the full transform size, as
// shorter blocks are gathered into frames by processBlock() first.
void FFT::transform (int c, float* d) noexcept
{
    auto& t = *transforms;
    const int n = t.size;
    const int half = n / 2;
    float* r = t.re + c * t.rowSize;
    float* i = t.im + c * t.rowSize;
    auto& engine = *t.engines[c];

    if (inverse)
    {
        // The inverse reads d as n / 2 pairs of real and imaginary parts, the layout the Raw
        // domain writes. Domain and window play no part in this direction.
        for (int k = 0; k < half; ++k)
        {
            r[k] = d[2 * k];
            i[k] = d[2 * k + 1];
        }

        // The pairs end before bin n / 2, so that bin is taken as zero, and bin 0 of a real signal
        // has no imaginary part.
        i[0] = 0.0f;
        r[half] = i[half] = 0.0f;
        engine.inverse (r, i, d);
        return;
    }

    // The enumerator's distance from Rectangle is the index of the window table. Rectangle is all
    // ones, so its multiplication is skipped.
    if (window != Rectangle)
        juce::FloatVectorOperations::multiply (d, t.windows[window - Rectangle], n);

    // bins 0 .. N/2 as (real, imaginary) pairs
    const float* bins = engine.forwardInterleaved (d);

    if (domain == Raw)
    {
        // Copies n floats, the pairs of bins 0 to n / 2 - 1; the pair of bin n / 2 does not fit
        // into the row.
        juce::FloatVectorOperations::copy (d, bins, n);
    }
    else if (domain == Magnitude)
    {
        const float scale = 1.0f / (float) half;

        for (int k = 0; k < half; ++k)
            d[k] = bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1];

        int k = 0;

       #if defined (__SSE__)
        // four square roots at a time (the scalar ones would set errno and stay scalar)
        const __m128 s = _mm_set1_ps (scale);

        for (; k + 4 <= half; k += 4)
            _mm_storeu_ps (d + k, _mm_mul_ps (_mm_sqrt_ps (_mm_loadu_ps (d + k)), s));
       #endif

        // Finishes what the vector loop left over. As half is a power of two, with SSE that is
        // only the case for sizes 2 and 4; without SSE this loop does all the work.
        for (; k < half; ++k)
            d[k] = std::sqrt (d[k]) * scale;

        // Only n / 2 values come out, so the rest of the row is zeroed; it would otherwise still
        // hold windowed samples.
        juce::FloatVectorOperations::clear (d + half, half);
    }
    else
    {
        for (int k = 0; k < half; ++k)
            d[k] = std::atan2 (bins[2 * k + 1], bins[2 * k]);

        juce::FloatVectorOperations::clear (d + half, half);
    }
}

void FFT::processBlock (float** channels, int numChannelsGiven, int numSamples)
{
    // Checked before any buffer is touched. The limit is the rounded size, not the prepared block:
    // after preparing for 500 samples, a block of 512 is accepted. Unprepared transforms are
    // refused here too.
    if (numChannelsGiven != numChannels || numSamples > fftSize || transforms == nullptr)
        throw juce::String ("config mismatch for FFT");

    if (numSamples <= 0)
        return;

    const int n = fftSize;

    // A block of exactly one frame is transformed in place without delay, but only until a shorter
    // block has come; from then on samples wait in the frames, and skipping them would break their
    // order.
    if (numSamples == n && ! streaming)
    {
        for (int c = 0; c < numChannels; ++c)
            transform (c, channels[c]);

        return;
    }

    // Stays set until the next preparation. While streaming, the output lags the input by one
    // frame: with 512 and blocks of 500, the first block returns zeros, and the second returns 12
    // more before the first frame's result begins.
    streaming = true;

    for (int done = 0; done < numSamples;)
    {
        // Stops at the end of the frame, so that a block crossing it is split and its remaining
        // samples read the new result.
        const int count = juce::jmin (numSamples - done, n - framePosition);

        for (int c = 0; c < numChannels; ++c)
        {
            float* d = channels[c] + done;
            float* in = transforms->input + c * n + framePosition;
            float* out = transforms->output + c * n + framePosition;

            for (int i = 0; i < count; ++i)
            {
                // The input is saved before the output overwrites it, as both use the same buffer.
                // Input and output frames share one position: while one frame is collected, the
                // previous result is read out.
                const float x = d[i];
                d[i] = out[i];
                in[i] = x;
            }
        }

        done += count;
        framePosition += count;

        // By now the whole previous result has been read out, so the output frame can be refilled.
        // The transform runs on a copy, and the frames follow each other without overlap.
        if (framePosition == n)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                float* out = transforms->output + c * n;
                juce::FloatVectorOperations::copy (out, transforms->input + c * n, n);
                transform (c, out);
            }

            framePosition = 0;
        }
    }
}

} // namespace ScriptingDsp
} // namespace orva
