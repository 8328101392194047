/*
 * Runs a gate, a compressor and a limiter in series, in place on a stereo buffer, each switchable
 * and with a gain value for meters. Setters write into the processing kernels or into atomics, and
 * updateMakeupValues() turns thresholds and ratio into make-up factors that the audio code picks
 * up. The limiter sees the signal even while switched off, and a change of its switch is
 * crossfaded over one block. The compressor's make-up glides across blocks, so its current level
 * is kept as state and reset wherever the compressor or its make-up is off.
 */
#include "engine/modules/effects/dynamics_shaping/DynamicsEffect.h"

#include <cmath>

namespace orva {

namespace dynamics_effect_detail {

/** 10^(dB / 20) when dB > -100, else 0. */
float makeupFromDecibels (double dB) noexcept
{
    // 0 dB gives 1, 20 dB gives 10 and -6 dB about 0.5.
    return dB > -100.0 ? (float) std::pow (10.0, dB / 20.0) : 0.0f;
}

/** r rises at once to a higher gain and otherwise falls by 0.9999 per sample. */
inline void followReduction (float& r, double gain) noexcept
{
    // The decay halves the value in about 6900 samples, so a short dip in gain shows on a meter as
    // a slow decline.
    const float g = (float) gain;
    r = g > r ? g : r * 0.9999f;
}

// Entry i names the attribute at entry i of storedIndices, so both lists must be changed together.
// The three reduction values are left out, being measurements rather than settings.
const juce::Identifier storedIds[] = {
    "GateEnabled", "GateThreshold", "GateAttack", "GateRelease",
    "CompressorEnabled", "CompressorThreshold", "CompressorRatio", "CompressorAttack", "CompressorRelease",
    "LimiterEnabled", "LimiterThreshold", "LimiterAttack", "LimiterRelease",
    "CompressorMakeup", "LimiterMakeup"
};

const int storedIndices[] = {
    DynamicsEffect::GateEnabled, DynamicsEffect::GateThreshold, DynamicsEffect::GateAttack, DynamicsEffect::GateRelease,
    DynamicsEffect::CompressorEnabled, DynamicsEffect::CompressorThreshold, DynamicsEffect::CompressorRatio,
    DynamicsEffect::CompressorAttack, DynamicsEffect::CompressorRelease,
    DynamicsEffect::LimiterEnabled, DynamicsEffect::LimiterThreshold, DynamicsEffect::LimiterAttack, DynamicsEffect::LimiterRelease,
    DynamicsEffect::CompressorMakeup, DynamicsEffect::LimiterMakeup
};

} // namespace dynamics_effect_detail

DynamicsEffect::DynamicsEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    gate.setAttack (1.0);
    gate.setRelease (100.0);
    gate.setThreshold (0.0);

    compressor.setAttack (10.0);
    compressor.setRelease (100.0);
    compressor.setThreshold (0.0);
    // The kernel holds the reciprocal of the ratio attribute; 1 means no compression either way.
    compressor.setRatio (1.0);

    limiter.setAttack (1.0);
    limiter.setRelease (10.0);
    limiter.setThreshold (0.0);

    // Every setter stores into the kernels or into atomics: real-time. The
    // reduction values are read-only gains.
    using namespace AttributeRanges;
    // The range starts at 1 because applyAttribute() takes the reciprocal: a ratio of 4 reaches
    // the kernel as 0.25.
    const AttributeRange ratio { 1.0f, maxRatio };

    addAttribute ("GateEnabled", toggle);
    addAttribute ("GateThreshold", decibels);
    addAttribute ("GateAttack", milliseconds);
    addAttribute ("GateRelease", milliseconds);
    addAttribute ("GateReduction", normalised);
    addAttribute ("CompressorEnabled", toggle);
    addAttribute ("CompressorThreshold", decibels);
    addAttribute ("CompressorRatio", ratio);
    addAttribute ("CompressorAttack", milliseconds);
    addAttribute ("CompressorRelease", milliseconds);
    addAttribute ("CompressorReduction", normalised);
    addAttribute ("CompressorMakeup", toggle);
    addAttribute ("LimiterEnabled", toggle);
    addAttribute ("LimiterThreshold", decibels);
    addAttribute ("LimiterAttack", milliseconds);
    addAttribute ("LimiterRelease", milliseconds);
    addAttribute ("LimiterReduction", normalised);
    addAttribute ("LimiterMakeup", toggle);

    finaliseModulationChains();
}

DynamicsEffect::~DynamicsEffect() = default;

float DynamicsEffect::readAttribute (int index) const
{
    switch (index)
    {
        case GateEnabled:         return gateEnabled.load() ? 1.0f : 0.0f;
        case GateThreshold:       return (float) gate.getThreshold();
        case GateAttack:          return (float) gate.getAttack();
        case GateRelease:         return (float) gate.getRelease();
        case GateReduction:       return gateReduction.load();
        case CompressorEnabled:   return compressorEnabled.load() ? 1.0f : 0.0f;
        case CompressorThreshold: return (float) compressor.getThreshold();
        // Undoes the reciprocal taken in applyAttribute(), so the kernel's 0.25 reads back as 4.
        case CompressorRatio:     return (float) (1.0 / compressor.getRatio());
        case CompressorAttack:    return (float) compressor.getAttack();
        case CompressorRelease:   return (float) compressor.getRelease();
        case CompressorReduction: return compressorReduction.load();
        case CompressorMakeup:    return compressorMakeup.load() ? 1.0f : 0.0f;
        case LimiterEnabled:      return limiterEnabled.load() ? 1.0f : 0.0f;
        case LimiterThreshold:    return (float) limiter.getThreshold();
        case LimiterAttack:       return (float) limiter.getAttack();
        case LimiterRelease:      return (float) limiter.getRelease();
        case LimiterReduction:    return limiterReduction.load();
        case LimiterMakeup:       return limiterMakeup.load() ? 1.0f : 0.0f;
        default:                  return 0.0f;
    }
}

float DynamicsEffect::getDefaultValue (int index) const
{
    switch (index)
    {
        case GateThreshold:       return -100.0f;
        case GateAttack:
        case CompressorAttack:
        case LimiterAttack:       return 10.0f;
        case GateRelease:
        case CompressorRelease:
        case LimiterRelease:      return 40.0f;
        case CompressorRatio:     return 1.0f;
        default:                  return 0.0f;
    }
}

void DynamicsEffect::applyAttribute (int index, float newValue)
{
    // Used by the switches only; the other cases work on newValue itself.
    const bool on = newValue > 0.5f;

    switch (index)
    {
        case GateEnabled:         gateEnabled.exchange (on); break;
        case GateThreshold:       gate.setThreshold (newValue); break;
        case GateAttack:          gate.setAttack (newValue); break;
        case GateRelease:         gate.setRelease (newValue); break;
        case CompressorEnabled:   compressorEnabled.exchange (on); break;
        // The make-up depends on threshold, ratio and its own switch, so each of these setters
        // recomputes it.
        case CompressorThreshold: compressor.setThreshold (newValue); updateMakeupValues(); break;
        case CompressorRatio:     compressor.setRatio (1.0 / (double) newValue); updateMakeupValues(); break;
        case CompressorAttack:    compressor.setAttack (newValue); break;
        case CompressorRelease:   compressor.setRelease (newValue); break;
        case CompressorMakeup:    compressorMakeup.exchange (on); updateMakeupValues(); break;
        case LimiterEnabled:
        {
            // The exchange returns the former state, so a crossfade is requested just when the
            // switch really changed position.
            const bool before = limiterEnabled.exchange (on);
            limiterPending.exchange (before != on);
            break;
        }
        case LimiterThreshold:    limiter.setThreshold (newValue); updateMakeupValues(); break;
        case LimiterAttack:       limiter.setAttack (newValue); break;
        case LimiterRelease:      limiter.setRelease (newValue); break;
        case LimiterMakeup:       limiterMakeup.exchange (on); updateMakeupValues(); break;
        default:                  break;
    }
}

void DynamicsEffect::updateMakeupValues()
{
    using namespace dynamics_effect_detail;

    // The make-up is the reduction that a signal at 0 dB receives. A threshold of -20 dB with
    // ratio 4 gives 20 * (1 - 0.25) = 15 dB, a factor of about 5.62; ratio 1 gives 0 dB.
    const double compressorDb = -compressor.getThreshold() * (1.0 - compressor.getRatio());
    // A switched-off make-up is published as factor 1, so the stored gain is neutral in that
    // state.
    compressorMakeupGain.exchange (compressorMakeup.load() ? makeupFromDecibels (compressorDb) : 1.0f);

    // The limiter's make-up is the full distance to 0 dB: a threshold of -6 dB gives a factor of
    // about 2.
    limiterMakeupGain.exchange (limiterMakeup.load() ? makeupFromDecibels (-limiter.getThreshold()) : 1.0f);
}

void DynamicsEffect::prepareToPlay (double sampleRate, int blockSize)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, blockSize);

    // Clears what the kernels remember of earlier audio. The make-up glide returns to 0 dB with
    // them, because it is meant to rise alongside the compressor's envelope.
    gate.resetRuntime();
    compressor.resetRuntime();
    limiter.resetRuntime();
    appliedCompressorMakeupDb = 0.0;

    if (sampleRate > 0.0)
    {
        gate.setSampleRate (sampleRate);
        compressor.setSampleRate (sampleRate);
        limiter.setSampleRate (sampleRate);
    }

    // The crossfade buffer only grows, and only here, so that applyEffect() never has to allocate.
    if (blockSize > crossfadeBuffer.getNumSamples())
        crossfadeBuffer.setSize (2, blockSize);
}

// Limits the range in place, holds it to the threshold, updates the meter value and finally
// applies the make-up.
void DynamicsEffect::runLimiter (float* l, float* r, int numSamples) noexcept
{
    using namespace dynamics_effect_detail;

    // Continues from the last block's value, so the meter's decay does not restart at block
    // boundaries.
    float reduction = limiterReduction.load (std::memory_order_relaxed);
    // Converts the threshold from dB to a linear level, for example -6 dB to about 0.501, to
    // compare it with sample peaks.
    const double threshold = std::exp (limiter.getThreshold() * 0.11512925464970228);

    // The stage only ever lowers the level and lets no sample above its
    // threshold through: a raised threshold (gain above 1 until the envelope
    // has risen to it) or an attack longer than the look-ahead can cover
    // would otherwise come out amplified by the make-up.
    for (int i = 0; i < numSamples; ++i)
    {
        double left = l[i], right = r[i];
        limiter.process (left, right);

        const double gain = limiter.getGain();

        // Takes out amplification by the kernel: at a gain of 1.25, an output of 0.5 goes back to
        // 0.4.
        if (gain > 1.0)
        {
            left /= gain;
            right /= gain;
        }

        // Both channels are scaled by the louder one's excess, which keeps the stereo balance.
        // With a threshold of 0.5, the pair 0.8 and 0.4 becomes 0.5 and 0.25.
        const double peak = juce::jmax (std::abs (left), std::abs (right));

        if (peak > threshold)
        {
            left *= threshold / peak;
            right *= threshold / peak;
        }

        l[i] = (float) left;
        r[i] = (float) right;
        // Capped at 1 because gain above 1 was divided out of the samples and should not show on
        // the meter.
        followReduction (reduction, juce::jmin (gain, 1.0));
    }

    limiterReduction.exchange (reduction);

    // The make-up follows the ceiling above, so a peak sitting exactly at the threshold ends up at
    // full scale.
    if (limiterMakeup.load())
    {
        const float g = limiterMakeupGain.load();
        juce::FloatVectorOperations::multiply (l, g, numSamples);
        juce::FloatVectorOperations::multiply (r, g, numSamples);
    }
}

// Raises the compressed signal by the published make-up factor. appliedCompressorMakeupDb
// remembers how far the glide has come between blocks.
void DynamicsEffect::applyCompressorMakeup (float* l, float* r, int numSamples) noexcept
{
    // Forgetting the level here makes the make-up rise from 0 dB again when it is next switched
    // on.
    if (! compressorMakeup.load())
    {
        appliedCompressorMakeupDb = 0.0;
        return;
    }

    const float target = compressorMakeupGain.load();
    // Converts the factor back to dB, where the glide runs: 5.62 becomes 15 dB. A factor of 0 has
    // no logarithm and is taken as -100 dB.
    const double targetDb = target > 0.0f ? std::log ((double) target) * 8.685889638065037 : -100.0;

    // A lower make-up applies at once; a higher one glides in dB with the
    // compressor's attack, like the envelope that reduces the level. Within
    // 0.001 dB of it the target's own factor applies.
    if (targetDb <= appliedCompressorMakeupDb + 0.001)
    {
        appliedCompressorMakeupDb = targetDb;
        juce::FloatVectorOperations::multiply (l, target, numSamples);
        juce::FloatVectorOperations::multiply (r, target, numSamples);
        return;
    }

    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    // The share of the remaining distance kept per sample. An attack of 10 ms at 44100 Hz spans
    // 441 samples and gives about 0.9977; the lower bound of 0.01 ms keeps a zero attack from
    // dividing by zero.
    const double c = std::exp (-1000.0 / (juce::jmax (0.01, compressor.getAttack()) * rate));
    double db = appliedCompressorMakeupDb;

    for (int i = 0; i < numSamples; ++i)
    {
        // Closes in exponentially: on the way from 0 to 15 dB, about 9.5 dB are reached after one
        // attack time.
        db = targetDb + c * (db - targetDb);
        const float g = (float) std::exp (db * 0.11512925464970228);
        l[i] *= g;
        r[i] *= g;
    }

    // Kept for the next block, which continues the glide from here instead of jumping.
    appliedCompressorMakeupDb = db;
}

// Feeds a switched-off limiter without changing the audio. When it is switched on, its look-ahead
// then holds recent samples and its envelope fits the current level, rather than what was there
// when it was last used.
void DynamicsEffect::followWithLimiter (const float* l, const float* r, int numSamples) noexcept
{
    // The limited samples are dropped: only the ring and the envelope move on.
    for (int i = 0; i < numSamples; ++i)
    {
        double left = l[i], right = r[i];
        limiter.process (left, right);
    }
}

void DynamicsEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    using namespace dynamics_effect_detail;

    float* l = buffer.getWritePointer (0, startSample);
    float* r = buffer.getWritePointer (1, startSample);

    // The reduction values follow per sample in a local and are published
    // once per block, whole, for the meters.
    if (gateEnabled.load())
    {
        float reduction = gateReduction.load (std::memory_order_relaxed);

        for (int i = 0; i < numSamples; ++i)
        {
            double left = l[i], right = r[i];
            gate.process (left, right);
            l[i] = (float) left;
            r[i] = (float) right;
            // The meter follows the gain that the kernel used for this very sample, so it has to
            // be read after process().
            followReduction (reduction, gate.getGain());
        }

        gateReduction.exchange (reduction);
    }

    // With the compressor off there is no reduction to make up for, so the glide starts from 0 dB
    // when it comes back.
    if (! compressorEnabled.load())
        appliedCompressorMakeupDb = 0.0;
    else
    {
        float reduction = compressorReduction.load (std::memory_order_relaxed);

        for (int i = 0; i < numSamples; ++i)
        {
            double left = l[i], right = r[i];
            compressor.process (left, right);
            l[i] = (float) left;
            r[i] = (float) right;
            followReduction (reduction, compressor.getGain());
        }

        compressorReduction.exchange (reduction);
        // Applied after the metering loop, so the published reduction shows the compressor's own
        // gain without the make-up.
        applyCompressorMakeup (l, r, numSamples);
    }

    const bool enabled = limiterEnabled.load();

    // The usual case: no switch is waiting, and the limiter either processes the block or just
    // listens to it.
    if (! limiterPending.load())
    {
        if (enabled)
            runLimiter (l, r, numSamples);
        else
            followWithLimiter (l, r, numSamples);

        return;
    }

    // The crossfade of a switch: fades the limited signal in (or out) over this block.
    const float s = enabled ? 1.0f : 0.0f;

    if (crossfadeBuffer.getNumChannels() < 2 || crossfadeBuffer.getNumSamples() < numSamples)
    {
        // Unprepared for this length: switch at once rather than allocate.
        if (enabled)
            runLimiter (l, r, numSamples);

        limiterPending.exchange (false);
        return;
    }

    // The unlimited signal must be copied before runLimiter() overwrites it. When switching on, s
    // is 1 and the copy fades from 1 to 0; when switching off it fades from 0 to 1.
    crossfadeBuffer.copyFromWithRamp (0, 0, l, numSamples, s, 1.0f - s);
    crossfadeBuffer.copyFromWithRamp (1, 0, r, numSamples, s, 1.0f - s);

    // Needed for switching off as well, since the limited signal is still fading out during this
    // block.
    runLimiter (l, r, numSamples);

    // The limited signal gets the opposite ramp, so the two gains add up to 1 throughout, with 0.5
    // each halfway through the block.
    buffer.applyGainRamp (0, startSample, numSamples, 1.0f - s, s);
    buffer.applyGainRamp (1, startSample, numSamples, 1.0f - s, s);
    buffer.addFrom (0, startSample, crossfadeBuffer, 0, 0, numSamples);
    buffer.addFrom (1, startSample, crossfadeBuffer, 1, 0, numSamples);

    // Cleared once the fade is complete; the next block takes the direct path in the new state.
    limiterPending.exchange (false);
}

juce::ValueTree DynamicsEffect::exportAsValueTree() const
{
    using namespace dynamics_effect_detail;

    auto v = MasterEffectProcessor::exportAsValueTree();

    for (int i = 0; i < (int) std::size (storedIds); ++i)
        v.setProperty (storedIds[i], (double) getAttribute (storedIndices[i]), nullptr);

    return v;
}

void DynamicsEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    using namespace dynamics_effect_detail;

    MasterEffectProcessor::restoreFromValueTree (v);

    // The make-up factors need no extra step: each setter they depend on recomputes them, and the
    // last one to run sees all restored values.
    for (int i = 0; i < (int) std::size (storedIds); ++i)
        setInternalAttribute (storedIndices[i], (float) (double) v.getProperty (storedIds[i], false));
}

} // namespace orva
