#pragma once

#include "engine/core/effects/EffectProcessor.h"

namespace orva {

/** Soft saturation of the routed pair through one rational curve between an
    input and an output gain, mixed with the dry signal. The amount follows the
    "Saturation Modulation" chain, which takes time-variant modulators only.

    Attributes and state: message, scripting or loading thread (plain fields,
    picked up at the next sample); applyEffect(): audio thread.
*/
class SaturatorEffect : public MasterEffectProcessor
{
public:
    enum Parameters
    {
        Saturation = 0,
        WetAmount,
        PreGain,
        PostGain,
        numParameters
    };

    /** The highest "PreGain" and "PostGain", in dB. */
    static constexpr float maxGainDecibels = 6.0f;

    SaturatorEffect (MainController* mc, const juce::String& id);
    ~SaturatorEffect() override;

    static juce::Identifier getClassType() { return "Saturator"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Saturator"; }
    juce::String getDescription() const override { return "deprecated"; }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }

    bool hasTail() const override { return false; }

    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float getCurveFactor() const noexcept { return curveFactor; }

private:
    /** amount = min(0.999, value) and never below 0; k = 2 amount / (1 - amount). */
    void setAmount (float value) noexcept;

    float shape (float x) const noexcept
    {
        const float p = x * preGain;
        return (curveFactor + 1.0f) * p / (std::abs (p) * curveFactor + 1.0f) * postGain * wet + x * dry;
    }

    float dry = 0.0f;
    float wet = 1.0f;
    float saturation = 0.0f;
    float preGain = 1.0f;
    float postGain = 1.0f;
    float amount = 0.0f;
    float curveFactor = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaturatorEffect)
};

} // namespace orva
