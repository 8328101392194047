#pragma once

#include <atomic>

#include "engine/core/effects/EffectProcessor.h"

namespace orva {

/** A stereo algorithmic reverb ("SimpleReverb") on the framework's reverb,
    with its output halved. The dry level always follows the wet level
    (dry = 1 - wet): "DryLevel" cannot be set on its own.

    Attribute changes are stored from any thread and reach the reverb at the
    start of the next block on the audio thread (or when it is prepared); the
    reverb then ramps its gains itself.
*/
class SimpleReverbEffect : public MasterEffectProcessor
{
public:
    enum Attributes
    {
        RoomSize = 0,
        Damping,
        WetLevel,
        DryLevel,
        Width,
        FreezeMode,
        numEffectParameters
    };

    SimpleReverbEffect (MainController* mc, const juce::String& id);
    ~SimpleReverbEffect() override;

    static juce::Identifier getClassType() { return "SimpleReverb"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Simple Reverb"; }
    juce::String getDescription() const override { return "a algorithmic reverb based on Freeverb."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;


    bool hasTail() const override { return true; }

    void prepareToPlay (double sampleRate, int blockSize) override;
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;
    void voicesKilled() noexcept override { reverb.reset(); }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

private:
    /** The stored values as the reverb's parameter set. */
    juce::Reverb::Parameters collectParameters() const noexcept;

    juce::Reverb reverb;

    // Written by any thread, read by the audio thread when the flag is set.
    std::atomic<float> values[numEffectParameters];
    std::atomic<bool> parametersChanged { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleReverbEffect)
};

} // namespace orva
