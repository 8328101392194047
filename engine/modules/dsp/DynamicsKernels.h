#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tovik_simple {

/** dB to linear gain and back, with the fixed factors every kernel uses. */
inline double dB2lin (double dB) noexcept { return std::exp (dB * 0.11512925464970228); }
inline double lin2dB (double lin) noexcept { return std::log (lin) * 8.685889638065037; }

/** Keeps logarithms and envelopes away from zero. */
constexpr double dcOffset = 1.0e-25;

//==============================================================================
/** A one-pole detector: after one time constant 1/e of a step remains. */
class EnvelopeDetector
{
public:
    EnvelopeDetector (double ms = 1.0, double sampleRate = 44100.0);
    virtual ~EnvelopeDetector() = default;

    /** Stores max(ms, 0.01) and recomputes the coefficient; a time that is
        not finite is ignored.
    */
    virtual void setTimeConstant (double ms);
    virtual double getTimeConstant() const { return timeConstant; }

    /** A rate that is not finite and positive is ignored. */
    virtual void setSampleRate (double rate);
    virtual double getSampleRate() const { return sampleRate; }

    virtual void updateCoefficient();

    double getCoefficient() const noexcept { return coefficient; }

    /** envelope <- target + c * (envelope - target) with this detector's coefficient. */
    void run (double target, double& envelope) const noexcept
    {
        envelope = target + coefficient * (envelope - target);
    }

protected:
    double sampleRate;
    double timeConstant;
    double coefficient = 0.0;
};

//==============================================================================
/** An attack detector and a release detector. */
class AttRelEnvelope
{
public:
    AttRelEnvelope (double attackMs, double releaseMs, double sampleRate);
    virtual ~AttRelEnvelope() = default;

    virtual void setAttack (double ms) { attack.setTimeConstant (ms); }
    virtual double getAttack() const { return attack.getTimeConstant(); }
    virtual void setRelease (double ms) { release.setTimeConstant (ms); }
    virtual double getRelease() const { return release.getTimeConstant(); }
    virtual void setSampleRate (double rate);
    virtual double getSampleRate() const { return attack.getSampleRate(); }

protected:
    /** The attack coefficient while the envelope is below the target, else the release's. */
    void step (double target, double& envelope) const noexcept
    {
        if (target > envelope)
            attack.run (target, envelope);
        else
            release.run (target, envelope);
    }

    EnvelopeDetector attack;
    EnvelopeDetector release;
};

//==============================================================================
/** A stereo-linked gate: opens with the attack time once the louder channel
    exceeds the threshold, closes with the release time.
*/
class SimpleGate : public AttRelEnvelope
{
public:
    SimpleGate();

    /** A threshold that is not finite is ignored. */
    virtual void setThreshold (double dB);
    virtual double getThreshold() const { return thresholdDb; }
    virtual void resetRuntime() { envelope = dcOffset; }

    void process (double& left, double& right) noexcept;

    double getGain() const noexcept { return currentGain; }

private:
    double currentGain = 1.0;
    double thresholdDb = 0.0;
    double thresholdLin = 1.0;
    double envelope = dcOffset;
};

//==============================================================================
/** A stereo-linked compressor without knee. The ratio factor is the
    reciprocal of the ratio: 1 leaves the signal alone, 0.25 compresses 4:1.
*/
class SimpleComp : public AttRelEnvelope
{
public:
    SimpleComp();

    /** A threshold that is not finite is ignored. */
    virtual void setThreshold (double dB) { if (std::isfinite (dB)) thresholdDb = dB; }

    /** Limited to 0 .. 1, so that the gain stays finite: a factor that is not
        a finite number (the reciprocal of a ratio of 0) leaves the signal alone.
    */
    virtual void setRatio (double factor);
    virtual double getThreshold() const { return thresholdDb; }
    virtual double getRatio() const { return ratioFactor; }
    virtual void resetRuntime() { envelope = dcOffset; }

    void process (double& left, double& right) noexcept;

    double getGain() const noexcept { return currentGain; }

private:
    double currentGain = 1.0;
    double thresholdDb = 0.0;
    double ratioFactor = 1.0;
    double envelope = dcOffset;
};

//==============================================================================
/** A stereo-linked peak limiter: the input is delayed by the look-ahead
    (the attack time in samples) while the gain follows the newest peaks, so
    that the gain has fallen before a peak leaves the delay.
*/
class SimpleLimit
{
public:
    /** After one time constant 1 % of a step remains. */
    class FastEnvelope : public EnvelopeDetector
    {
    public:
        FastEnvelope (double ms = 1.0, double rate = 44100.0);
        void updateCoefficient() override;
    };

    static constexpr uint32_t bufferSize = 4096;

    /** The limits of the threshold in dB. */
    static constexpr double maxThresholdDb = 300.0;

    SimpleLimit();
    virtual ~SimpleLimit() = default;

    /** Limited to -maxThresholdDb .. maxThresholdDb; a threshold that is not
        finite is ignored.
    */
    virtual void setThreshold (double dB);

    /** Also sets the look-ahead: the attack (at least 0.02 ms) in samples of
        the attack detector's rate, at most 4095. A time that is not finite
        is ignored.
    */
    virtual void setAttack (double ms);
    virtual void setRelease (double ms);
    virtual double getThreshold() const { return thresholdDb; }
    virtual double getAttack() const { return attack.getTimeConstant(); }
    virtual double getRelease() const { return release.getTimeConstant(); }
    virtual uint32_t getLookahead() const { return lookahead; }

    /** Both detectors; the look-ahead stays as the last setAttack() made it. */
    virtual void setSampleRate (double rate);
    virtual double getSampleRate() const { return attack.getSampleRate(); }
    virtual void resetRuntime();

    void process (double& left, double& right) noexcept;

    double getGain() const noexcept { return currentGain; }

private:
    double thresholdDb = 0.0;
    double thresholdLin = 1.0;
    uint32_t lookahead = 0;
    uint32_t peakTimer = 0;
    double peakHold = 1.0;
    double currentGain = 1.0;
    FastEnvelope attack;
    FastEnvelope release;
    double envelope = 1.0;
    uint32_t mask = bufferSize - 1;
    uint32_t writeIndex = 0;
    std::vector<double> leftRing;
    std::vector<double> rightRing;
};

//==============================================================================
// The per-sample steps, inline so that an owner's loop can inline them.

inline void SimpleGate::process (double& left, double& right) noexcept
{
    const double key = std::max (std::abs (left), std::abs (right));
    const double target = (key > thresholdLin ? 1.0 : 0.0) + dcOffset;

    step (target, envelope);

    currentGain = envelope - dcOffset;
    left *= currentGain;
    right *= currentGain;
}

inline void SimpleComp::process (double& left, double& right) noexcept
{
    // The envelope runs in double; the logarithm and the exponential in
    // single precision, the precision of the samples they are applied to.
    const double key = std::max (std::abs (left), std::abs (right));
    const double keyDb = std::log ((float) (key + dcOffset)) * 8.685889638065037;
    const double over = std::max (0.0, keyDb - thresholdDb) + dcOffset;

    step (over, envelope);

    const double gainDb = (ratioFactor - 1.0) * (envelope - dcOffset);
    currentGain = std::exp ((float) (gainDb * 0.11512925464970228));
    left *= currentGain;
    right *= currentGain;
}

inline void SimpleLimit::process (double& left, double& right) noexcept
{
    const double key = std::max (thresholdLin, std::max (std::abs (left), std::abs (right)));

    if (++peakTimer >= lookahead || key > peakHold)
    {
        peakHold = key;
        peakTimer = 0;
    }

    if (peakHold > envelope)
        attack.run (peakHold, envelope);
    else
        release.run (peakHold, envelope);

    currentGain = thresholdLin / envelope;

    // Written before it is read, so that a look-ahead of 0 is no delay
    // rather than the whole ring.
    leftRing[writeIndex] = left;
    rightRing[writeIndex] = right;

    const uint32_t readIndex = (writeIndex - lookahead) & mask;
    writeIndex = (writeIndex + 1) & mask;

    left = leftRing[readIndex] * currentGain;
    right = rightRing[readIndex] * currentGain;
}

} // namespace tovik_simple
