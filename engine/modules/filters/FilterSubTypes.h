#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/modules/filters/MultiChannelFilter.h"

namespace orva {

/* The filter kinds that MultiChannelFilter wraps. Each holds the state of 16
   channels inline and offers reset, setType, updateCoefficients,
   processSamples and processFrame; channels of a buffer past the sixteenth
   are left unfiltered.
*/

/** Single-precision state-variable filter: LP, HP, BP, Notch and Allpass outputs. */
class StateVariableFilterSubType
{
public:
    enum Mode { LP = 0, HP, BP, Notch, Allpass };

    static juce::Identifier getFilterTypeId();
    static juce::StringArray getModes();
    static juce::Array<int> getDisplayShapes();

    void reset (int numChannels) noexcept;
    void setType (int newType) noexcept { type = newType; }
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    void processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept;
    void processFrame (float* frame, int numChannels) noexcept;

    /** first.processSamples(), then second.processSamples() over the same
        samples, run in one pass with two channels at a time where the modes
        allow (a high-pass into a low-pass): the same samples either way. */
    static void processCascade (StateVariableFilterSubType& first, StateVariableFilterSubType& second, FilterChannels buffer,
                                int startSample, int numSamples) noexcept;

    /** The damping of modes 0 to 3. */
    float getDamping() const noexcept { return damping; }

    /** The band-pass state of a channel after the last sample. */
    float getBandState (int channel) const noexcept { return band[channel]; }

private:
    template <int M>
    float tick (float x, float& previousInput, float& bandState, float& lowState) const noexcept;

    template <int M>
    void processChannel (float* d, int numSamples, int c) noexcept;

    template <int First, int Second>
    static void cascadeChannels (StateVariableFilterSubType& a, StateVariableFilterSubType& b, float* const* d, int numChannels, int numSamples) noexcept;

    int type = LP;
    float lastInput[FilterLimits::maxChannels] = {};
    float band[FilterLimits::maxChannels] = {};
    float low[FilterLimits::maxChannels] = {};
    float damping = 1.0f;
    float coefA = 0.0f, coefB = 0.0f, coefC = 0.0f, coefD = 0.0f;
    float twoRPlusG = 0.0f, inverseDenominator = 0.0f, g = 0.0f, r = 0.0f;
};

/** Double-precision state-variable equaliser whose coefficients glide sample by sample. */
class StateVariableEqSubType
{
public:
    enum Mode { LowPass = 0, HighPass, LowShelf, HighShelf, Peak };

    static juce::Identifier getFilterTypeId();
    static juce::StringArray getModes();
    static juce::Array<int> getDisplayShapes();

    void reset (int numChannels) noexcept;
    void setType (int newType) noexcept { type = newType; }
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    void processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept;
    void processFrame (float* frame, int numChannels) noexcept;

    double getAmplitude() const noexcept { return amplitude; }
    double getM1() const noexcept { return m1; }
    double getSmoothedA1() const noexcept { return smoothedA1; }
    double getTargetA1() const noexcept { return a1; }

private:
    struct ChannelState { double ic1eq = 0, ic2eq = 0; };
    struct Smoothed { double m0, m1, m2, a1, a2, a3; };

    // Each sample the coefficients keep this share of their distance to the targets.
    static constexpr double glideFactor = 0.99;

    void glide() noexcept;
    Smoothed getSmoothed() const noexcept { return { smoothedM0, smoothedM1, smoothedM2, smoothedA1, smoothedA2, smoothedA3 }; }
    static float tick (float input, ChannelState& s, const Smoothed& k) noexcept;

    int type = LowPass;
    double amplitude = 1.0, sqrtAmplitude = 1.0;
    double m0 = 0, m1 = 0, m2 = 0, a1 = 0, a2 = 0, a3 = 0;
    double smoothedM0 = 0, smoothedM1 = 0, smoothedM2 = 0, smoothedA1 = 0, smoothedA2 = 0, smoothedA3 = 0;
    bool settled = false;
    ChannelState state[FilterLimits::maxChannels];
};

/** Second-order filter per channel on the framework's IIR filter. */
class StaticBiquadSubType
{
public:
    enum Mode { LowPass = 0, HighPass, LowShelf, HighShelf, Peak, ResoLow };

    static juce::Identifier getFilterTypeId();
    static juce::StringArray getModes();
    static juce::Array<int> getDisplayShapes();

    void reset (int numChannels) noexcept;
    void setType (int newType) noexcept;
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    void processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept;
    void processFrame (float* frame, int numChannels) noexcept;

    const juce::IIRCoefficients& getCoefficients() const noexcept { return coefficients; }

    /** The coefficients updateCoefficients() gives the mode for these values. */
    static juce::IIRCoefficients makeCoefficients (int mode, double sampleRate, double frequency, double q, double gain) noexcept;

private:
    /** The framework's filter with its state reachable for frame processing. */
    struct ChannelFilter : public juce::IIRFilter
    {
        float tick (float x) noexcept;

        /** Two channels in one loop (the framework's block processing, interleaved). */
        static void processPair (ChannelFilter& a, float* da, ChannelFilter& b, float* db, int numSamples) noexcept;

        void processPairLocked (ChannelFilter& b, float* da, float* db, int numSamples) noexcept;
    };

    int numChannels = FilterLimits::maxChannels;
    juce::IIRCoefficients coefficients;
    ChannelFilter filters[FilterLimits::maxChannels];
    int type = LowPass;
};

/** Fourth-order Linkwitz-Riley crossover: low band, high band or their sum. */
class LinkwitzRiley
{
public:
    enum Mode { LP = 0, HP, AP };

    static juce::Identifier getFilterTypeId();
    static juce::StringArray getModes();
    static juce::Array<int> getDisplayShapes();

    void reset (int numChannels) noexcept;
    void setType (int newType) noexcept { type = newType; }
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    void processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept;
    void processFrame (float* frame, int numChannels) noexcept;

private:
    /** Transposed direct form: four states per band. */
    struct BandState { double s1 = 0, s2 = 0, s3 = 0, s4 = 0; };

    static double step (BandState& s, double x, const double* a, const double* b) noexcept
    {
        const double y = a[0] * x + s.s1;
        s.s1 = a[1] * x - b[0] * y + s.s2;
        s.s2 = a[2] * x - b[1] * y + s.s3;
        s.s3 = a[3] * x - b[2] * y + s.s4;
        s.s4 = a[4] * x - b[3] * y;
        return y;
    }

    float tick (float x, BandState& high, BandState& low) const noexcept;

    template <int M>
    void processBlock (FilterChannels buffer, int startSample, int numSamples, int numChannels) noexcept;

    double b[4] = {};
    juce::SpinLock lock;
    BandState highState[FilterLimits::maxChannels];
    BandState lowState[FilterLimits::maxChannels];
    double lowA[5] = {};
    double highA[5] = {};
    int type = LP;
};

/** Four one-pole stages with resonance feedback, single precision. */
class LadderSubType
{
public:
    static juce::Identifier getFilterTypeId();
    static juce::StringArray getModes();
    static juce::Array<int> getDisplayShapes();

    void reset (int numChannels) noexcept;
    void setType (int) noexcept {}
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    void processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept;
    void processFrame (float* frame, int numChannels) noexcept;

    float getCutoff() const noexcept { return cutoff; }
    float getResonance() const noexcept { return resonance; }

private:
    float tick (float x, float* s) const noexcept;

    float stages[FilterLimits::maxChannels][4] = {};
    float cutoff = 0.0f;
    float resonance = 0.3f;
};

/** The tuned four-pole digital ladder model, double precision. */
class MoogFilterSubType
{
public:
    MoogFilterSubType() noexcept;

    static juce::Identifier getFilterTypeId();
    static juce::StringArray getModes();
    static juce::Array<int> getDisplayShapes();

    void reset (int numChannels) noexcept;
    void setType (int) noexcept {}
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    void processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept;
    void processFrame (float* frame, int numChannels) noexcept;

    double getResonance() const noexcept { return resonance; }

private:
    float tick (float x, int c) noexcept;

    double stateBlock[8 * FilterLimits::maxChannels] = {};
    double* in1; double* in2; double* in3; double* in4;
    double* out1; double* out2; double* out3; double* out4;
    double tunedCutoff = 0, cutoffPow4 = 0, oneMinusCutoff = 1, feedback = 0, normalisedCutoff = 0, resonance = 0;
};

/** First-order low-pass or high-pass. */
class SimpleOnePoleSubType
{
public:
    enum Mode { LP = 0, HP };

    static juce::Identifier getFilterTypeId();
    static juce::StringArray getModes();
    static juce::Array<int> getDisplayShapes();

    void reset (int numChannels) noexcept;
    void setType (int newType) noexcept { type = newType; }
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    void processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept;
    void processFrame (float* frame, int numChannels) noexcept;

    float getLastOutput (int channel) const noexcept { return lastOutput[channel]; }

private:
    int type = LP;
    float lastOutput[FilterLimits::maxChannels] = {};
    float a0 = 1.0f;
    float b1 = 0.0f;
};

/** Six first-order all-pass sections with feedback, added to the input. */
class PhaseAllpassSubType
{
public:
    /** The feedback is held here so the loop can never grow. */
    static constexpr float maxFeedback = 0.99f;

    static juce::Identifier getFilterTypeId();
    static juce::StringArray getModes();
    static juce::Array<int> getDisplayShapes();

    void reset (int numChannels) noexcept { numActiveChannels = juce::jlimit (0, FilterLimits::maxChannels, numChannels); }
    void setType (int) noexcept {}
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    void processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept;
    void processFrame (float* frame, int numChannels) noexcept;

    float getFeedback (int channel) const noexcept { return channels[channel].feedback; }

private:
    struct Channel
    {
        float tick (float x) noexcept;

        float coefficient[6] = {};
        float memory[6] = {};
        float delay = 0.0f;
        float feedback = 0.0f;
        float frequency = 0.0f;
        float lastOutput = 0.0f;
    };

    int numActiveChannels = FilterLimits::maxChannels;
    Channel channels[FilterLimits::maxChannels];
};

/** Ring modulator with a sine carrier at the filter frequency; Q sets the wet amount. */
class RingmodFilterSubType
{
public:
    static juce::Identifier getFilterTypeId();
    static juce::StringArray getModes();
    static juce::Array<int> getDisplayShapes();

    void reset (int) noexcept { phase = 0.0; }
    void setType (int) noexcept {}
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    void processSamples (FilterChannels buffer, int startSample, int numSamples) noexcept;
    void processFrame (float* frame, int numChannels) noexcept;

    float getMix() const noexcept { return mix; }
    double getPhase() const noexcept { return phase; }

private:
    double phaseIncrement = 0.0;
    double phase = 0.0;
    float mix = 1.0f;
};

} // namespace orva
