#pragma once

#include <atomic>

#include "engine/core/effects/EffectProcessor.h"
#include "engine/modules/dsp/DynamicsKernels.h"

namespace orva {

/** A gate, a compressor and a peak limiter in series on the routed pair, each
    switchable, the compressor and the limiter with optional make-up gain.
    The gain each stage applies is published as a read-only attribute.

    Attributes and state: message, scripting or loading thread; applyEffect():
    audio thread. Switches, reduction values and make-up gains are atomics; the
    kernels' parameters are plain fields that land between two samples.
*/
class DynamicsEffect : public MasterEffectProcessor
{
public:
    enum Parameters
    {
        GateEnabled = 0,
        GateThreshold,
        GateAttack,
        GateRelease,
        GateReduction,
        CompressorEnabled,
        CompressorThreshold,
        CompressorRatio,
        CompressorAttack,
        CompressorRelease,
        CompressorReduction,
        CompressorMakeup,
        LimiterEnabled,
        LimiterThreshold,
        LimiterAttack,
        LimiterRelease,
        LimiterReduction,
        LimiterMakeup,
        numParameters
    };

    /** The highest "CompressorRatio" (R of R:1). */
    static constexpr float maxRatio = 100.0f;

    DynamicsEffect (MainController* mc, const juce::String& id);
    ~DynamicsEffect() override;

    static juce::Identifier getClassType() { return "Dynamics"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Dynamics"; }
    juce::String getDescription() const override { return "A general purpose dynamics processor based on tovik's SimpleCompressor"; }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    bool hasTail() const override { return false; }

    void prepareToPlay (double sampleRate, int blockSize) override;
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    const tovik_simple::SimpleGate& getGate() const noexcept { return gate; }
    const tovik_simple::SimpleComp& getCompressor() const noexcept { return compressor; }
    const tovik_simple::SimpleLimit& getLimiter() const noexcept { return limiter; }

private:
    void updateMakeupValues();
    void applyCompressorMakeup (float* l, float* r, int numSamples) noexcept;
    void runLimiter (float* l, float* r, int numSamples) noexcept;

    /** While the limiter is off its look-ahead ring and envelope follow the
        signal, so that switching it on fades in the present signal rather
        than what it held when it was switched off. */
    void followWithLimiter (const float* l, const float* r, int numSamples) noexcept;

    tovik_simple::SimpleGate gate;
    tovik_simple::SimpleComp compressor;
    tovik_simple::SimpleLimit limiter;

    std::atomic<bool> gateEnabled { false };
    std::atomic<bool> compressorEnabled { false };
    std::atomic<bool> limiterEnabled { false };
    std::atomic<bool> limiterPending { false };
    std::atomic<bool> compressorMakeup { false };
    std::atomic<bool> limiterMakeup { false };

    std::atomic<float> gateReduction { 0.0f };
    std::atomic<float> limiterReduction { 0.0f };
    std::atomic<float> compressorReduction { 0.0f };

    std::atomic<float> compressorMakeupGain { 1.0f };
    std::atomic<float> limiterMakeupGain { 1.0f };

    /** The compressor make-up applied now, in dB (audio thread): it starts
        at 0 dB whenever the compressor's envelope starts afresh and rises to
        its target with the compressor's attack, so that it never runs ahead
        of the reduction it makes up for. */
    double appliedCompressorMakeupDb = 0.0;

    /** The unlimited copy of the block in which the limiter is switched. */
    juce::AudioSampleBuffer crossfadeBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicsEffect)
};

} // namespace orva
