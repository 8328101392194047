#pragma once

#include "engine/core/effects/EffectProcessor.h"

namespace orva {

/** A through-zero stereo chorus ("Chorus"): each channel runs through a
    2048-sample delay line whose delay a parabolic oscillator sweeps, with
    feedback; the delayed signal is subtracted from the dry one. Both
    channels share the oscillator phase and the write position.

    Attribute setters write plain floats and recompute the derived values
    without a lock.
*/
class ChorusEffect : public MasterEffectProcessor
{
public:
    enum Attributes
    {
        Rate = 0,
        Width,
        Feedback,
        Delay,
        numEffectParameters
    };

    static constexpr int lineSize = 2048;

    ChorusEffect (MainController* mc, const juce::String& id);
    ~ChorusEffect() override;

    static juce::Identifier getClassType() { return "Chorus"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Chorus"; }
    juce::String getDescription() const override { return "A simple chorus effect."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    ProcessorDocumentation* createDocumentation() const override;

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;


    bool hasTail() const override { return false; }

    void prepareToPlay (double sampleRate, int blockSize) override;
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    // The derived values, for tests.
    float getPhase() const noexcept { return phase; }
    float getPhaseIncrement() const noexcept { return phaseIncrement; }
    float getStaticDepth() const noexcept { return staticDepth; }
    float getSweepDepth() const noexcept { return sweepDepth; }
    float getFeedbackGain() const noexcept { return feedbackGain; }

private:
    void updateParameters() noexcept;

    float rate = 0.3f;
    float depth = 0.43f;
    float wet = 0.47f;
    float feedbackAmount = 0.3f;
    float sweepAmount = 1.0f;

    float bufferLeft[lineSize] {};
    float bufferRight[lineSize] {};
    int writePosition = 0;
    float phase = 0.0f;
    float lastLeft = 0.0f;
    float lastRight = 0.0f;
    juce::AudioSampleBuffer inputCopy { 2, 0 };

    float phaseIncrement = 0.0f;
    float sweepDepth = 0.0f;
    float staticDepth = 0.0f;
    float feedbackGain = 0.0f;
    float dryGain = 0.53f;
    float wetGain = 0.47f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusEffect)
};

} // namespace orva
