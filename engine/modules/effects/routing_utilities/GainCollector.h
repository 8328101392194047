#pragma once

#include <atomic>

#include "engine/core/effects/EffectProcessor.h"
#include "engine/modules/dsp/DspHelpers.h"

namespace orva {

/** A master effect ("GainCollector") that leaves the audio untouched and
    follows its level: the running peak of both channels over each block,
    smoothed per sample once "Smoothing" is set. The gain-matching modulator
    reads the result through getCurrentGain().
*/
class GainCollector : public MasterEffectProcessor
{
public:
    enum Attributes
    {
        Smoothing = 0,
        Mode,
        Attack,
        Release,
        numEffectParameters
    };

    /** The highest "Mode", a value that is only stored. */
    static constexpr int maxMode = 2;

    GainCollector (MainController* mc, const juce::String& id);
    ~GainCollector() override;

    static juce::Identifier getClassType() { return "GainCollector"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Gain Collector"; }
    juce::String getDescription() const override { return "deprecated"; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;


    bool hasTail() const override { return false; }

    /** The effect processor's preparation (no soft-bypass ramp), then the smoother's. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    /** Measures the range; the buffer is not changed. Audio thread. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The last measured, smoothed level (1.0 until the first block). Any thread. */
    float getCurrentGain() const noexcept { return currentGain.load (std::memory_order_relaxed); }

private:
    Smoother smoother;
    float smoothingTime = 200.0f;
    int mode = 0;
    float attack = 50.0f;
    float release = 50.0f;
    std::atomic<float> currentGain { 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainCollector)
};

} // namespace orva
