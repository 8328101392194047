#pragma once

#include <cmath>
#include <type_traits>
#include <utility>

#include <juce_audio_basics/juce_audio_basics.h>

namespace orva {

/** The channels a filter kind processes in place: a pointer a channel, no
    copy. A buffer converts to it (and counts as written, as its write
    pointers do). */
struct FilterChannels
{
    FilterChannels (float* const* channelData, int channelCount) noexcept : data (channelData), numChannels (channelCount) {}
    FilterChannels (juce::AudioSampleBuffer& b) noexcept : data (b.getArrayOfWritePointers()), numChannels (b.getNumChannels()) {}

    int getNumChannels() const noexcept { return numChannels; }
    float* const* getArrayOfWritePointers() const noexcept { return data; }
    float* getWritePointer (int channel, int sample) const noexcept { return data[channel] + sample; }
    void clear (int channel, int sample, int n) const noexcept { juce::FloatVectorOperations::clear (data[channel] + sample, n); }

    float* const* data;
    int numChannels;
};

/** One block for a filter: the audio (filtered in place), the voice it belongs
    to and the modulation factors to apply on top of the smoothed parameters.
*/
struct FilterRenderData
{
    explicit FilterRenderData (juce::AudioSampleBuffer& b) noexcept : buffer (b) {}

    juce::AudioSampleBuffer& buffer;
    int voiceIndex = -1;                 ///< -1 for monophonic use
    int startSample = 0;
    int numSamples = 0;
    double frequencyModulation = 1.0;    ///< factor on the smoothed frequency
    double bipolarFrequencyDelta = 0.0;  ///< added to the frequency after scaling by 20000
    double gainModulation = 1.0;         ///< factor on the smoothed gain
    double qModulation = 1.0;            ///< factor on the smoothed Q
};

/** Parameter limits shared by every filter kind. */
struct FilterLimits
{
    static constexpr double minFrequency = 20.0;
    static constexpr double maxFrequency = 20000.0;
    static constexpr double minQ = 0.3;
    static constexpr double maxQ = 9.999;
    static constexpr double minGain = -18.0;
    static constexpr double maxGain = 18.0;
    static constexpr int maxChannels = 16;

    /** v limited to lo..hi; a value that is not a number gives lo. */
    static double limit (double lo, double hi, double v) noexcept
    {
        return v > lo ? (v < hi ? v : hi) : lo;
    }

    /** The frequency limited below the Nyquist frequency, for the coefficient maths. */
    static double belowNyquist (double frequency, double sampleRate) noexcept
    {
        return juce::jmin (frequency, sampleRate * 0.49);
    }
};

/** The approximate curves the filter kinds draw, one code per mode. */
struct FilterShape
{
    enum Code
    {
        LowPassFixedQ = 0,
        LowPass,
        HighPass,
        BandPassFixedQ,
        Peak,
        LowShelf,
        HighShelf,
        AllPass
    };

    /** The curve of a code from the sample rate, frequency, Q and linear gain; code 0 for unknown codes. */
    static juce::IIRCoefficients make (int code, double sampleRate, double frequency, double q, double gain) noexcept;

    /** The low-pass at three times the given Q used for the resonant modes. */
    static juce::IIRCoefficients makeResonantLowPass (double sampleRate, double frequency, double q) noexcept;
};

//==============================================================================
/** The frame of every filter kind: smoothed frequency, Q and gain with their
    limits, the mode, the channel count and coefficient updates only when a
    smoothed value changed. SubType owns the coefficients, the state of 16
    channels and the maths.

    Setters may be called from another thread than the processing: they only
    move targets and flags that the next update reads. A value that is not
    finite (and a sample rate or smoothing time below 0) is refused: the
    filter keeps what it had.
*/
template <class SubType>
class MultiChannelFilter : public SubType
{
public:
    MultiChannelFilter() = default;

    static juce::Identifier getFilterTypeId() { return SubType::getFilterTypeId(); }
    static juce::StringArray getModes() { return SubType::getModes(); }

    void setSampleRate (double newSampleRate) noexcept
    {
        if (! (newSampleRate > 0.0 && std::isfinite (newSampleRate)))
            return;

        sampleRate = newSampleRate;
        const int steps = (int) std::floor (sampleRate / 64.0 * smoothingTime);

        frequency.reset (steps);
        gain.reset (steps);
        q.reset (steps);
        snapToTargets();

        SubType::reset (numChannels);
        dirty = true;
    }

    void setSmoothingTime (double seconds) noexcept
    {
        if (! (seconds >= 0.0 && std::isfinite (seconds)))
            return;

        smoothingTime = seconds;
        setSampleRate (sampleRate);
    }

    void setNumChannels (int n) noexcept
    {
        numChannels = juce::jlimit (0, FilterLimits::maxChannels, n);
        snapToTargets();
        SubType::reset (numChannels);
        dirty = true;
    }

    forcedinline void setFrequency (double newFrequency) noexcept
    {
        if (! std::isfinite (newFrequency))
            return;

        targetFrequency = juce::jlimit (FilterLimits::minFrequency, FilterLimits::maxFrequency, newFrequency);
        frequency.setTargetValue (targetFrequency);
    }

    forcedinline void setQ (double newQ) noexcept
    {
        if (! std::isfinite (newQ))
            return;

        targetQ = juce::jlimit (FilterLimits::minQ, FilterLimits::maxQ, newQ);
        q.setTargetValue (targetQ);
    }

    forcedinline void setGain (double newGain) noexcept
    {
        if (! std::isfinite (newGain))
            return;

        targetGain = juce::jlimit (FilterLimits::minGain, FilterLimits::maxGain, newGain);
        gain.setTargetValue (targetGain);
    }

    void setType (int newType) noexcept
    {
        if (newType == type)
            return;

        type = newType;
        SubType::setType (newType);
        dirty = true;
    }

    /** Ends the ramps and restarts the state; the coefficients stay. */
    void reset() noexcept
    {
        snapToTargets();
        SubType::reset (numChannels);
    }

    /** One coefficient step without modulation. */
    void update() noexcept
    {
        const double f = FilterLimits::limit (FilterLimits::minFrequency, FilterLimits::maxFrequency, frequency.getNextValue());
        const double g = gain.getNextValue();
        const double qv = FilterLimits::limit (FilterLimits::minQ, FilterLimits::maxQ, q.getNextValue());
        applyValues (f, qv, g);
    }

    /** One coefficient step with the render data's modulation. */
    void update (const FilterRenderData& r) noexcept
    {
        // A modulation value that is not a number gives the lowest frequency and Q.
        const double f = FilterLimits::limit (FilterLimits::minFrequency, FilterLimits::maxFrequency,
                                              frequency.getNextValue() * r.frequencyModulation + r.bipolarFrequencyDelta * 20000.0);
        const double g = gain.getNextValue() * r.gainModulation;
        const double qv = FilterLimits::limit (FilterLimits::minQ, FilterLimits::maxQ, q.getNextValue() * r.qModulation);
        applyValues (f, qv, g);
    }

    void render (const FilterRenderData& r) noexcept
    {
        beginRender (r);
        SubType::processSamples (r.buffer, r.startSample, r.numSamples);
    }

    /** A whole block with neutral modulation. */
    void process (juce::AudioSampleBuffer& block) noexcept
    {
        process (block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples());
    }

    /** process() for channels held outside a buffer (up to 16 are filtered). */
    void process (float* const* channels, int numBlockChannels, int numSamples) noexcept
    {
        beginBlock (numBlockChannels);
        SubType::processSamples (FilterChannels (channels, numBlockChannels), 0, numSamples);
    }

    /** One sample per channel; the coefficients follow every 64 frames. */
    void processFrame (float* frame, int numFrameChannels) noexcept
    {
        if (--frameCounter <= 0)
        {
            frameCounter = 64;
            update();
        }

        SubType::processFrame (frame, juce::jmin (numFrameChannels, FilterLimits::maxChannels));
    }

    /** How many frames processFrames() can take from now: the coefficients follow
        at its first frame when due, and not again within them. */
    int getFramesInRun() const noexcept { return frameCounter <= 1 ? 64 : frameCounter - 1; }

    /** processFrame() for numFrames frames (1 ... getFramesInRun()) of the
        channels, run channel by channel through the kind's block processing:
        the same samples for a kind whose block runs its samples as its frames do. */
    void processFrames (float* const* channels, int numChannels, int numFrames) noexcept
    {
        beginFrames (numFrames);
        SubType::processSamples (FilterChannels (channels, juce::jmin (numChannels, FilterLimits::maxChannels)), 0, numFrames);
    }

    /** first.process (block), then second.process (block): in one pass where
        the kind has one (SubType::processCascade()), the same samples. */
    static void processCascade (MultiChannelFilter& first, MultiChannelFilter& second, juce::AudioSampleBuffer& block) noexcept
    {
        processCascade (first, second, block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples());
    }

    /** processCascade() for channels held outside a buffer. */
    static void processCascade (MultiChannelFilter& first, MultiChannelFilter& second, float* const* channels, int numBlockChannels,
                                int numSamples) noexcept
    {
        first.beginBlock (numBlockChannels);
        second.beginBlock (numBlockChannels);
        cascadeSamples (first, second, FilterChannels (channels, numBlockChannels), 0, numSamples);
    }

    /** first.processFrames(), then second.processFrames() over the same
        frames, as processCascade() does; numFrames within both filters'
        getFramesInRun(). */
    static void processFramesCascade (MultiChannelFilter& first, MultiChannelFilter& second, float* const* channels, int numChannels,
                                      int numFrames) noexcept
    {
        first.beginFrames (numFrames);
        second.beginFrames (numFrames);
        cascadeSamples (first, second, FilterChannels (channels, juce::jmin (numChannels, FilterLimits::maxChannels)), 0, numFrames);
    }

    juce::IIRCoefficients getApproximateCoefficients() const noexcept
    {
        const auto shapes = SubType::getDisplayShapes();
        const int code = juce::isPositiveAndBelow (type, shapes.size()) ? shapes[type] : 0;
        return FilterShape::make (code, sampleRate, targetFrequency, targetQ, targetGain);
    }

    double getSampleRate() const noexcept { return sampleRate; }
    double getSmoothingTime() const noexcept { return smoothingTime; }
    int getType() const noexcept { return type; }
    int getNumChannels() const noexcept { return numChannels; }
    double getTargetFrequency() const noexcept { return targetFrequency; }
    double getTargetQ() const noexcept { return targetQ; }
    double getTargetGain() const noexcept { return targetGain; }
    double getCurrentFrequency() const noexcept { return currentFrequency; }
    double getCurrentQ() const noexcept { return currentQ; }
    double getCurrentGain() const noexcept { return currentGain; }
    bool isDirty() const noexcept { return dirty; }

private:
    template <class S, class = void>
    struct HasCascade : std::false_type {};

    template <class S>
    struct HasCascade<S, std::void_t<decltype (S::processCascade (std::declval<S&>(), std::declval<S&>(), std::declval<FilterChannels>(), 0, 0))>>
        : std::true_type {};

    static void cascadeSamples (MultiChannelFilter& first, MultiChannelFilter& second, FilterChannels b, int start, int n) noexcept
    {
        if constexpr (HasCascade<SubType>::value)
        {
            SubType::processCascade (first, second, b, start, n);
        }
        else
        {
            first.SubType::processSamples (b, start, n);
            second.SubType::processSamples (b, start, n);
        }
    }

    void beginRender (const FilterRenderData& r) noexcept
    {
        update (r);
        beginChannels (r.buffer.getNumChannels());
    }

    // beginRender() without modulation.
    void beginBlock (int numBlockChannels) noexcept
    {
        update();
        beginChannels (numBlockChannels);
    }

    // A new channel count starts from rest; channels past the sixteenth don't count.
    void beginChannels (int numBlockChannels) noexcept
    {
        const int n = juce::jlimit (0, FilterLimits::maxChannels, numBlockChannels);

        if (n != numChannels)
            setNumChannels (n);
    }

    void beginFrames (int numFrames) noexcept
    {
        if (--frameCounter <= 0)
        {
            frameCounter = 64;
            update();
        }

        frameCounter -= numFrames - 1;
    }

    void snapToTargets() noexcept
    {
        frequency.setCurrentAndTargetValue (targetFrequency);
        gain.setCurrentAndTargetValue (targetGain);
        q.setCurrentAndTargetValue (targetQ);
    }

    void applyValues (double f, double qv, double g) noexcept
    {
        const bool changed = f != currentFrequency || g != currentGain || qv != currentQ;

        currentFrequency = f;
        currentGain = g;
        currentQ = qv;

        if (changed || dirty)
        {
            SubType::updateCoefficients (sampleRate, f, qv, g);
            dirty = false;
        }
    }

    bool dirty = false;
    double smoothingTime = 0.03;
    double sampleRate = 44100.0;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> frequency { 1000.0 };
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> q { 1.0 };
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> gain { 1.0 };
    double currentFrequency = 1000.0;
    double currentGain = 1.0;
    double currentQ = 1.0;
    double targetFrequency = 1000.0;
    double targetQ = 1.0;
    double targetGain = 1.0;
    int frameCounter = 0;
    int type = -1;
    int numChannels = 2;
};

} // namespace orva
