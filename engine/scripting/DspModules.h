#pragma once

#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/modules/dsp/DspHelpers.h"
#include "engine/modules/filters/FilterSubTypes.h"
#include "platform/RealFFT.h"
#include "engine/scripting/DspBaseObject.h"

namespace orva
{

/** The modules of the built-in factory "core". Each is made without
    arguments, needs nothing else before prepareToPlay(), treats exactly 2
    channels as stereo and publishes the names of its parameters as integer
    constants equal to their index. Parameter values are limited to the
    ranges each module states; a value that is not finite changes nothing.
    processBlock() allocates nothing.
*/
namespace ScriptingDsp
{

/** A built-in module whose preparation allocates. The module handle builds
    the new state with prepareAside() outside its lock (any thread but the
    audio thread, while blocks may run: it reads nothing that changes after
    construction) and hands it over with swapPrepared() under its lock,
    which allocates nothing and gives the old state back in the same pointer,
    to be freed after the lock. prepareToPlay() does both at once.
*/
class PreparesAside
{
public:
    struct State
    {
        virtual ~State() = default;
    };

    virtual ~PreparesAside() = default;

    virtual std::unique_ptr<State> prepareAside (double sampleRate, int blockSize) const = 0;
    virtual void swapPrepared (std::unique_ptr<State>& state, double sampleRate, int blockSize) noexcept = 0;
};

/** Publishes a fixed list of names as the module's constants. */
class NamedConstants : public DspBaseObject
{
public:
    int getNumConstants() const override { return numNames; }
    void getIdForConstant (int index, char* name, int& size) const noexcept override;

protected:
    template <int N>
    explicit NamedConstants (const char* const (&names)[N]) noexcept : constantNames (names), numNames (N)
    {
    }

    NamedConstants() noexcept = default;

private:
    const char* const* constantNames = nullptr;
    int numNames = 0;
};

//==============================================================================
/** "biquad": second-order low-pass, high-pass, shelves and peak on the
    framework's coefficients; one state per channel of a stereo pair.
    0 Frequency (Hz, 1 .. 0.499 x rate), 1 Q (0.01 .. 100), 2 Gain (linear,
    1e-4 .. 1e4), 3 Mode (0 LP, 1 HP, 2 low shelf, 3 high shelf, 4 peak;
    another mode keeps the coefficients).
*/
class Biquad : public NamedConstants
{
public:
    Biquad() noexcept;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (float** channels, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 4; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

    const float* getCoefficients() const noexcept { return coefficients.coefficients; }

private:
    void updateCoefficients() noexcept;

    double sampleRate = 44100.0;
    int mode = 0;
    double gain = 0.0, frequency = 20000.0, q = 1.0;
    juce::IIRCoefficients coefficients;
    float state[2][2] = {};
};

/** "moog": the filter library's four-pole ladder on one channel or a stereo
    pair. 0 frequency (Hz, 20 .. 20000), 1 resonance (0 .. 1). No constants. */
class MoogFilter : public DspBaseObject
{
public:
    MoogFilter() noexcept;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (float** channels, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 2; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;
    bool getConstant (int, int&) const noexcept override { return false; }

    double getFilterResonance() const noexcept { return filter.getResonance(); }

private:
    void update() noexcept;

    double sampleRate = 44100.0;
    float frequency = 20000.0f, resonance = 0.5f;
    MoogFilterSubType filter;
};

/** A first-order allpass section per channel, y = z - a x, z = a y + x. */
struct AllpassSection
{
    float process (float x) noexcept
    {
        const float y = z - a * x;
        z = a * y + x;
        return y;
    }

    float a = 0.0f, z = 0.0f;
};

/** "allpass": a first-order allpass per channel of a stereo pair (the left
    one alone on one channel). 0 DelayLeft and 1 DelayRight, the
    coefficients (-0.999 .. 0.999; ramped over about 300 ms of blocks in
    stereo), 2 SmoothingTime (ms, stored only). */
class Allpass : public NamedConstants
{
public:
    Allpass() noexcept;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (float** channels, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 3; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

private:
    static constexpr float maxCoefficient = 0.999f;

    float stored[2] = {};
    float smoothingTime = 0.0f;
    juce::SmoothedValue<float> ramps[2];
    AllpassSection sections[2];
};

/** "ms_encoder": scales the side signal of a stereo pair. 0 Width
    (0 mono .. 1 unchanged .. 4). */
class MidSideEncoder : public NamedConstants
{
public:
    MidSideEncoder() noexcept;

    void prepareToPlay (double, int) override {}
    void processBlock (float** channels, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 1; }
    float getParameter (int index) const override { return index == 0 ? width : 0.0f; }
    void setParameter (int index, float newValue) override;

private:
    float width = 1.0f;
};

/** "stereo": three slowly modulated allpasses in series and a mid/side
    encoder that make a stereo pair wider. 0 Width (as the encoder's),
    1 PseudoStereoAmount (0 .. 1). */
class StereoWidener : public NamedConstants
{
public:
    StereoWidener() noexcept;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (float** channels, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 2; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

private:
    Allpass allpasses[3];
    MidSideEncoder encoder;
    double sampleRate = 44100.0;
    float width = 0.5f, amount = 0.0f, depth = 0.0f;
    float base[6] = {};
    double time = 0.0;
};

/** "smoothed_gainer": a gain that follows its parameter smoothly.
    0 Gain (-100 .. 100), 1 SmoothingTime (ms, 0 .. 10000), 2 FastMode
    (> 0.5: a fixed one-pole of 0.99 per sample; reads back the smoother's
    last output), 3 TargetValue (sets the smoother's last output; reads -1). */
class SmoothedGainer : public NamedConstants
{
public:
    SmoothedGainer() noexcept;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (float** channels, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 4; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

private:
    float gain = 1.0f, smoothingTime = 200.0f;
    bool fastMode = true;
    float fastValue = 0.0f;
    Smoother smoother;
};

/** "smoother": each channel of one or a stereo pair through a one-pole
    low-pass of the smoothing time (ms, 0 .. 10000; 0 passes the signal),
    which replaces the samples. Any index is the time; no constants. */
class SignalSmoother : public DspBaseObject
{
public:
    SignalSmoother() noexcept = default;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (float** channels, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 1; }
    float getParameter (int) const override { return smoothingTime; }
    void setParameter (int index, float newValue) override;
    bool getConstant (int, int&) const noexcept override { return false; }

private:
    float smoothingTime = 0.0f;
    Smoother smoothers[2];
};

/** "delay": each channel of one or a stereo pair delayed in place by up to
    65535 samples; a change crossfades over 1024 samples, and a preparation
    starts the lines silent at the delay aimed at. Any index is the delay in
    samples (truncated); no constants. */
class Delay : public DspBaseObject
{
public:
    Delay();

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (float** channels, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 1; }
    float getParameter (int) const override { return delayTime; }
    void setParameter (int index, float newValue) override;
    bool getConstant (int, int&) const noexcept override { return false; }

    int getDelayInSamples() const noexcept { return lines[0]->getDelayInSamples(); }

private:
    static constexpr int capacity = 65536;

    float delayTime = 0.0f;
    std::unique_ptr<DelayLine<capacity>> lines[2];
};

//==============================================================================
/** "sine": adds a sine to channel 0 (both channels of a stereo pair end as
    channel 0). 0 ResetPhase, 1 Frequency (Hz, 0 .. 0.5 x rate), 2 Phase
    (radians), 3 Amplitude (-10 .. 10, ramped over 20 ms), 4 GlideTime
    (seconds, 0 .. 60). Parameters read -1. */
class SineGenerator : public NamedConstants
{
public:
    SineGenerator() noexcept;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (float** channels, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 5; }
    float getParameter (int) const override { return -1.0f; }
    void setParameter (int index, float newValue) override;

private:
    double getIncrement() const noexcept;

    juce::SmoothedValue<float> amplitude { 1.0f };
    juce::SmoothedValue<double> increment { 0.0 };
    float frequency = 220.0f, glideTime = 0.0f;
    double phaseOffset = 0.0, accumulator = 0.0, sampleRate = 0.0;
};

/** "noise": white noise, added to both channels of a stereo pair or
    replacing one channel. 0 Gain (-10 .. 10; ramped, and fading in when new). */
class NoiseGenerator : public NamedConstants
{
public:
    NoiseGenerator() noexcept;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (float** channels, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 1; }
    float getParameter (int) const override { return gain.getTargetValue(); }
    void setParameter (int index, float newValue) override;

private:
    juce::Random random;
    juce::SmoothedValue<float> gain { 0.0f };
};

/** "additive_synth": six harmonics of a fixed tone of 0.03 radians per
    sample replace channel 0 (copied to channel 1 of a stereo pair). 0 .. 5
    the harmonics' amplitudes (-1 .. 1), smoothed by 0.1 % per sample. No constants. */
class AdditiveSynthesiser : public DspBaseObject
{
public:
    static constexpr int numHarmonics = 6;

    AdditiveSynthesiser() noexcept = default;

    void prepareToPlay (double, int) override {}
    void processBlock (float** channels, int numChannels, int numSamples) override;
    int getNumParameters() const override { return numHarmonics; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;
    bool getConstant (int, int&) const noexcept override { return false; }

private:
    double phase = 0.0;
    float targets[numHarmonics] = {}, levels[numHarmonics] = {};
};

/** "glitch_creator": now and then replaces samples with huge values, an
    infinity or a NaN, to exercise what cleans them. 0 EnableGlitches,
    1 (any other index) SlowParameter: a deliberately slow computation. */
class GlitchCreator : public NamedConstants
{
public:
    GlitchCreator() noexcept;

    void prepareToPlay (double, int) override {}
    void processBlock (float** channels, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 2; }
    float getParameter (int) const override { return -1.0f; }
    void setParameter (int index, float newValue) override;

private:
    void glitch (float* data, int numSamples) noexcept;

    bool enabled = true;
    juce::Random random;
    float table[8192] = {};
};

/** "peak_meter": peak and RMS levels of channel 0 (left) and, in stereo
    mode with a stereo pair, channel 1 (right), decaying by their factors per
    512 samples at 44.1 kHz; the signal is not changed. 0 EnablePeak,
    1 EnableRMS, 2 StereoMode, 3 PeakDecayFactor, 4 RMSDecayFactor (0 .. 1),
    5 .. 8 PeakLevelLeft, PeakLevelRight, RMSLevelLeft, RMSLevelRight (read only). */
class PeakMeter : public NamedConstants
{
public:
    PeakMeter() noexcept;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (float** channels, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 9; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

private:
    void updateCoefficients() noexcept;

    bool peakEnabled = true, rmsEnabled = false, stereoMode = true;
    float rmsDecay = 0.5f, peakDecay = 0.3f;
    float peak[2] = {}, rms[2] = {};
    float peakCoefficient = 0.3f, rmsCoefficient = 0.5f;
    double blockDuration = 0.0;
};

/** "fft": replaces each channel by its spectrum: "Raw" interleaved (real,
    imaginary) pairs of bins 0 .. N/2 - 1, "Magnitude" (scaled so that a
    full-scale sine reads 1, upper half 0) or "Phase" (radians, upper half 0),
    after a window. With "Inverse" set the channels are taken as "Raw" data
    and replaced by the signal they describe (the highest bin taken as 0).
    Calls are serialised by the module handle, so a rebuild never meets a
    block.

    The size N is the power of two of the prepared block size. A block of N
    samples right after preparing is transformed in place. Any other block of
    at most N samples (and every block after one) is streamed: the input
    fills a frame of N samples, each full frame is transformed, and the
    channels give out the last transformed frame sample by sample, so the
    spectra come one frame (N samples) late, frame after frame. A block
    longer than N or of another channel count fails with "config mismatch
    for FFT".
    0 ImplementationType (stored), 1 Domain (6 .. 8), 2 Window (9 .. 12),
    3 Inverse, 4 Normalise (ignored), 5 NumChannels (1 .. 8).
*/
class FFT : public NamedConstants,
            public PreparesAside
{
public:
    enum Domain { Raw = 6, Magnitude, Phase };
    enum Window { Rectangle = 9, Hann, BlackmanHarris, FlatTop };
    static constexpr int maxChannels = 8;

    FFT() noexcept;
    ~FFT() override;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (float** channels, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 6; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;
    bool getConstant (int index, int& value) const noexcept override;

    std::unique_ptr<State> prepareAside (double sampleRate, int blockSize) const override;
    void swapPrepared (std::unique_ptr<State>& state, double sampleRate, int blockSize) noexcept override;

    int getFFTSize() const noexcept { return fftSize; }

    /** True once blocks are streamed through the frames (until the next preparation). */
    bool isStreaming() const noexcept { return streaming; }

private:
    struct Transforms;

    void transform (int channel, float* data) noexcept;

    int implementationType = 0, domain = Magnitude, window = Rectangle;
    bool inverse = false;
    int fftSize = -1, numChannels = 1;
    std::unique_ptr<State> state;
    Transforms* transforms = nullptr; // the state's, while there is one
    int framePosition = 0;
    bool streaming = false;
};

} // namespace ScriptingDsp
} // namespace orva
