#pragma once

#include <array>
#include <memory>

#include <juce_dsp/juce_dsp.h>

#include "engine/core/effects/EffectProcessor.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/modules/dsp/DspHelpers.h"
#include "engine/modules/dsp/DynamicsKernels.h"
#include "engine/modules/dsp/HalfBandOversampler.h"
#include "engine/modules/dsp/WaveShapers.h"
#include "engine/modules/modulators/WaveformBroadcaster.h"

namespace orva {

/** A waveshaper on the routed pair: input filters, input gain, a DC bias per
    channel, an optional input limiter, oversampling of the shaping stage, bit
    reduction, automatic gain compensation of the curve, a fixed post
    high-pass and a dry/wet mix whose dry path is delayed to match the wet one.

    Attributes and state: message, scripting or loading thread; gainer targets
    change under the audio lock, the oversampler under the shaping lock.
    applyEffect(): audio thread. The graph is drawn on the message thread.
*/
class ShapeFX : public MasterEffectProcessor,
                public WaveformComponent::Broadcaster,
                public LookupTableProcessor
{
public:
    using ShaperBase = waveshaper::ShaperBase;
    using ShapeFunctions = waveshaper::ShapeFunctions;
    template <class F> using FuncShaper = waveshaper::FuncShaper<F>;
    using InternalSaturator = waveshaper::InternalSaturator;
    using TableShaper = waveshaper::TableShaper;

    enum Parameters
    {
        BiasLeft = 0,
        BiasRight,
        HighPass,
        LowPass,
        Mode,
        Oversampling,
        Gain,
        Reduce,
        Autogain,
        LimitInput,
        Drive,
        Mix,
        BypassFilters,
        numParameters
    };

    static constexpr int numModes = 36;
    static constexpr int curveMode = 32;
    static constexpr int saturateMode = 6;

    /** Limits of "Oversampling" and of "Gain" in dB (the strongest saturation). */
    static constexpr int maxOversamplingFactor = 16;
    static constexpr float maxGainDecibels = 60.0f;

    ShapeFX (MainController* mc, const juce::String& id);
    ~ShapeFX() override;

    static juce::Identifier getClassType() { return "ShapeFX"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Shape FX"; }
    juce::String getDescription() const override { return "A general purpose waveshaper effect. "; }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    int getNumInternalChains() const override { return 0; }

    bool hasTail() const override { return false; }

    void prepareToPlay (double sampleRate, int blockSize) override;
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    /** The first 512 values of the graph, normalised by the autogain value. */
    void getDisplayTable (int index, const float*& values, int& numValues, float& normalisation) override;

    /** The curve table of mode 32, whatever the index. */
    Table* getTable (int index) const override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The delay of the dry path in samples: the oversampler's rounded latency,
        plus the input limiter's look-ahead while it runs.
    */
    int getDryDelay() const noexcept { return dryDelaySamples; }
    int getOversamplerLatency() const noexcept { return oversamplerLatency; }
    float getAutogainValue() const noexcept { return autogainValue; }
    const juce::String& getShaperName (int modeIndex) const { return shaperNames.getReference (modeIndex); }

    /** Redraws the graph now (the graph updater does this on change messages). Message thread. */
    void updateGraph();

private:
    struct TableUpdater;

    /** A one-pole smoother of a gain towards its target, starting at it. It
        glides in decibels, so that an input gain and an output gain that
        compensates it (their product 1 at both ends) keep the product at 1
        while they move, where linear glides overshoot it by up to 250 times
        (+60 dB to 0 dB). Gains below -100 dB glide to -100 dB and then jump
        to their target (0).
    */
    struct Gainer
    {
        static constexpr float floorGain = 1.0e-5f;

        void prepare (double sampleRate, double ms) noexcept
        {
            b = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * (1000.0 / ms) / sampleRate);
        }

        void setTarget (float newTarget) noexcept
        {
            target = newTarget;
            logTarget = std::log (juce::jmax (newTarget, floorGain));
        }

        void jumpToTarget() noexcept
        {
            value = target;
            logValue = logTarget;
        }

        float next() noexcept
        {
            if (value != target)
                moveBy (b);

            return value;
        }

        /** Moves on by n samples without applying the gain. */
        void skip (int n) noexcept
        {
            if (value != target && n > 0)
                moveBy (std::pow (b, (float) n));
        }

        /** Multiplies both channels by the next values; settled, by the target. */
        void apply (float* l, float* r, int n) noexcept
        {
            if (value == target)
            {
                if (target != 1.0f)
                {
                    juce::FloatVectorOperations::multiply (l, target, n);
                    juce::FloatVectorOperations::multiply (r, target, n);
                }

                return;
            }

            for (int i = 0; i < n; ++i)
            {
                const float g = next();
                l[i] *= g;
                r[i] *= g;
            }
        }

        float target = 1.0f;
        float value = 1.0f;
        float b = 0.0f;

    private:
        void moveBy (float factor) noexcept
        {
            logValue = logTarget + factor * (logValue - logTarget);

            // Within 0.001 dB it lands on the target.
            if (std::abs (logValue - logTarget) < 1.0e-4f)
                jumpToTarget();
            else
                value = std::exp (logValue);
        }

        float logTarget = 0.0f;
        float logValue = 0.0f;
    };

    void updateMode();
    void updateGainsAndAutogain();
    void updateMix();
    void updateFilters (bool lowPass);
    void updateOversampling();
    void updateDryDelay();
    void applyBitReduction (float* l, float* r, int numSamples) noexcept;
    void process (float* l, float* r, int numSamples) noexcept;

    ShaperBase& currentShaper() const noexcept { return *shapers[(size_t) mode]; }

    std::array<std::unique_ptr<ShaperBase>, numModes> shapers;
    juce::StringArray shaperNames;
    SpinLock shapingLock;
    std::unique_ptr<HalfBandOversampler> oversampler;

    int mode = 1;
    bool autogain = true;
    float biasLeft = 0.0f, biasRight = 0.0f;
    float drive = 0.0f;
    float lowPassFrequency = 20000.0f;
    float highPassFrequency = 20.0f;
    float reduce = 0.0f;
    float mix = 1.0f;
    float gain = 1.0f;
    float autogainValue = 1.0f;
    bool filtersBypassed = false;
    int oversamplingFactor = 1;
    int oversamplerLatency = 0;
    int dryDelaySamples = 0;
    int silentDrySamples = 0;

    float graph[1024] = {};
    float graphNormalisation = 1.0f;

    DelayLine<1024> dryDelayLeft, dryDelayRight;
    Gainer inputGainer, outputGainer;

    /** The output gain at the rate of the shaping stage: the bit reduction
        quantises the signal in the scale the output gainer then applies. */
    Gainer reduceScale;
    juce::SmoothedValue<float> wetLeft, dryLeft, wetRight, dryRight;
    juce::AudioSampleBuffer dryBuffer;

    juce::IIRFilter highPassLeft, highPassRight, lowPassLeft, lowPassRight, postLeft, postRight;

    bool limitInput = true;
    tovik_simple::SimpleLimit limiter;

    std::unique_ptr<SafeChangeBroadcaster> graphBroadcaster;
    std::unique_ptr<TableUpdater> graphUpdater;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShapeFX)
};

} // namespace orva
