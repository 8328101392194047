#pragma once

#include "engine/core/effects/EffectProcessor.h"
#include "engine/modules/dsp/DspHelpers.h"

namespace orva {

/** A utility master effect ("SimpleGain"): smoothed gain, a short static
    delay, stereo width, balance and polarity inversion, with four modulation
    chains (gain, delay, width, pan; children 0 to 3), each read once per block.

    Attributes may be set on any thread; delay changes take the delay lines'
    spin locks, which the audio thread holds once per block while a line
    processes.
*/
class GainEffect : public MasterEffectProcessor
{
public:
    enum Attributes
    {
        Gain = 0,
        Delay,
        Width,
        Balance,
        InvertPolarity,
        numEffectParameters
    };

    enum Chains
    {
        GainChain = 0,
        DelayChain,
        WidthChain,
        BalanceChain,
        numInternalChains
    };

    static constexpr int lineSize = 16384;

    /** The highest "Gain" in dB. */
    static constexpr float maxGainDecibels = 12.0f;

    /** The longest "Delay" in ms; the lines hold lineSize - 1 samples of it. */
    static constexpr float maxDelayMilliseconds = 1000.0f;

    GainEffect (MainController* mc, const juce::String& id);
    ~GainEffect() override;

    static juce::Identifier getClassType() { return "SimpleGain"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Simple Gain"; }
    juce::String getDescription() const override
    {
        return "A utility effect that allows smooth gain changes, static delays and panning.";
    }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;
    /** 0 for every attribute but Width, whose default is 100 %: a reset to
        the defaults keeps the stereo image instead of collapsing it to mono.
    */
    float getDefaultValue (int index) const override { return index == Width ? 100.0f : 0.0f; }


    bool hasTail() const override { return false; }

    void prepareToPlay (double sampleRate, int blockSize) override;
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The delays the lines aim at, in samples. */
    int getDelaySamples() const noexcept { return delayLeft.getDelayInSamples(); }

private:
    float gain = 1.0f;
    float delay = 0.0f;
    float width = 1.0f;
    float balance = 0.0f;
    bool invertPolarity = false;

    juce::LinearSmoothedValue<float> gainSmootherLeft { 1.0f };
    juce::LinearSmoothedValue<float> gainSmootherRight { 1.0f };
    Smoother balanceSmoother;

    DelayLine<lineSize> delayLeft;
    DelayLine<lineSize> delayRight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainEffect)
};

} // namespace orva
