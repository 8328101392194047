#pragma once

#include "engine/core/effects/EffectProcessor.h"

namespace orva {

/** A polyphonic stereo panner ("StereoFX"): every voice is panned by its own
    value of the pan chain (child 0, audio rate while modulated), scaled by
    "Pan"; the summed voices get the stereo width. Attribute setters write
    two floats without a lock.
*/
class StereoEffect : public VoiceEffectProcessor
{
public:
    enum Attributes
    {
        Pan = 0,
        Width,
        numEffectParameters
    };

    StereoEffect (MainController* mc, const juce::String& id, int numVoices);
    ~StereoEffect() override;

    static juce::Identifier getClassType() { return "StereoFX"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Stereo FX"; }
    juce::String getDescription() const override { return "A polyphonic stereo panner."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;
    float getDefaultValue (int index) const override;


    bool hasTail() const override { return false; }

    /** Pans one voice by its pan-chain values. Audio thread, at most 64 samples. */
    void renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    /** Applies the width to the summed voices. Audio thread. */
    void renderWholeBuffer (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept;

    /** The segment step of the voice sum: the width. */
    void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override
    {
        renderWholeBuffer (buffer, startSample, numSamples);
    }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

private:
    float pan = 1.0f;
    float width = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoEffect)
};

} // namespace orva
