/*
 * Turns thresholds, times and sample rates into the values the inline process() functions read for
 * each sample: linear thresholds, one-pole coefficients and the limiter's look-ahead. A setter
 * that refuses a value keeps the earlier one. The detectors recompute their coefficient at once
 * through the virtual updateCoefficient(), so the limiter's detectors get their own 1 % formula.
 * The look-ahead changes in setAttack() alone, so call that after setSampleRate() to bring it to
 * the new rate.
 */
#include "engine/modules/dsp/DynamicsKernels.h"

#include <algorithm>
#include <cmath>

namespace tovik_simple {

EnvelopeDetector::EnvelopeDetector (double ms, double rate)
    : sampleRate (rate), timeConstant (std::max (ms, 0.01))
{
    coefficient = std::exp (-1000.0 / (timeConstant * sampleRate));
}

void EnvelopeDetector::setTimeConstant (double ms)
{
    if (! std::isfinite (ms))
        return;

    timeConstant = std::max (ms, 0.01);
    updateCoefficient();
}

void EnvelopeDetector::setSampleRate (double rate)
{
    // NaN fails the comparison and infinity fails isfinite, so the divisor in the coefficient
    // stays positive.
    if (! (rate > 0.0 && std::isfinite (rate)))
        return;

    sampleRate = rate;
    updateCoefficient();
}

void EnvelopeDetector::updateCoefficient()
{
    coefficient = std::exp (-1000.0 / (timeConstant * sampleRate));
}

//==============================================================================
AttRelEnvelope::AttRelEnvelope (double attackMs, double releaseMs, double rate)
    : attack (attackMs, rate), release (releaseMs, rate)
{
}

void AttRelEnvelope::setSampleRate (double rate)
{
    attack.setSampleRate (rate);
    release.setSampleRate (rate);
}

//==============================================================================
SimpleGate::SimpleGate() : AttRelEnvelope (1.0, 100.0, 44100.0) {}

void SimpleGate::setThreshold (double dB)
{
    if (! std::isfinite (dB))
        return;

    thresholdDb = dB;
    thresholdLin = dB2lin (dB);
}


//==============================================================================
SimpleComp::SimpleComp() : AttRelEnvelope (10.0, 100.0, 44100.0) {}

void SimpleComp::setRatio (double factor)
{
    ratioFactor = std::isfinite (factor) ? std::min (std::max (factor, 0.0), 1.0) : 1.0;
}


//==============================================================================
SimpleLimit::FastEnvelope::FastEnvelope (double ms, double rate) : EnvelopeDetector (ms, rate)
{
    // The base constructor has filled in the 1/e coefficient; this replaces it. For 1 ms at 44100
    // Hz that means about 0.901 instead of 0.978.
    updateCoefficient();
}

void SimpleLimit::FastEnvelope::updateCoefficient()
{
    coefficient = std::pow (0.01, 1000.0 / (timeConstant * sampleRate));
}

SimpleLimit::SimpleLimit()
    : attack (1.0, 44100.0), release (10.0, 44100.0),
      leftRing (bufferSize, 0.0), rightRing (bufferSize, 0.0)
{
    setAttack (1.0);
}

void SimpleLimit::setThreshold (double dB)
{
    if (! std::isfinite (dB))
        return;

    // The linear threshold divides by the envelope, which never falls below
    // it: it stays a normal, positive number.
    dB = std::min (std::max (dB, -maxThresholdDb), maxThresholdDb);
    thresholdDb = dB;
    thresholdLin = dB2lin (dB);
}

void SimpleLimit::setAttack (double ms)
{
    if (! std::isfinite (ms))
        return;

    const double clamped = ms > 0.02 ? ms : 0.02;
    const double samples = clamped * 0.001 * attack.getSampleRate();
    // 1 ms at 44100 Hz gives 44.1, cut to 44 samples; the cap keeps the delay within the ring.
    lookahead = (uint32_t) std::min (samples, (double) (bufferSize - 1));
    attack.setTimeConstant (clamped);
}

void SimpleLimit::setRelease (double ms)
{
    release.setTimeConstant (ms);
}

void SimpleLimit::setSampleRate (double rate)
{
    attack.setSampleRate (rate);
    release.setSampleRate (rate);
}

void SimpleLimit::resetRuntime()
{
    // Starting at the threshold gives a first gain of 1 unless that sample exceeds it.
    peakHold = thresholdLin;
    envelope = thresholdLin;
    peakTimer = 0;
    writeIndex = 0;
    std::fill (leftRing.begin(), leftRing.end(), 0.0);
    std::fill (rightRing.begin(), rightRing.end(), 0.0);
}


} // namespace tovik_simple
