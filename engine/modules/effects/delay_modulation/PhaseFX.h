#pragma once

#include "engine/core/effects/EffectProcessor.h"
#include "engine/modules/dsp/DspHelpers.h"

namespace orva {

/** A six-stage all-pass phaser per channel ("PhaseFX"). Its modulation chain
    (child 0, audio rate while modulated) sweeps the all-pass corner between
    two smoothed frequencies; without a modulator the chain value 1 holds it
    at the upper one.
*/
class PhaseFX : public MasterEffectProcessor
{
public:
    enum Attributes
    {
        Frequency1 = 0,
        Frequency2,
        Feedback,
        Mix,
        numEffectParameters
    };

    /** One channel's phaser: six all-pass stages with feedback. Audio thread. */
    struct Phaser
    {
        static constexpr int numStages = 6;

        void setSampleRate (double newSampleRate) noexcept;
        void setRange (float lowerHz, float upperHz) noexcept;

        /** Every stage's coefficient for a sweep value v (0 lower, 1 upper corner). */
        void setSweep (float v) noexcept;

        float process (float x) noexcept;

        float a[numStages] {};
        float z[numStages] {};
        float feedbackGain = 0.7f;
        float memory = 0.0f;
        double sampleRate = -1.0;
        float lowerHz = 440.0f, upperHz = 1600.0f;
        float lower = 0.0f, upper = 0.0f;
    };

    PhaseFX (MainController* mc, const juce::String& id);
    ~PhaseFX() override;

    static juce::Identifier getClassType() { return "PhaseFX"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Phase FX"; }
    juce::String getDescription() const override { return "A general purpose phase effect used for phasers."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;

    /** The frequencies' values after construction; 1.0 for the others. */
    float getDefaultValue (int index) const override;


    bool hasTail() const override { return false; }

    void prepareToPlay (double sampleRate, int blockSize) override;
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    const Phaser& getPhaser (int channel) const noexcept { return channel == 0 ? phaserLeft : phaserRight; }

private:
    float frequency1 = 400.0f;
    float frequency2 = 1600.0f;
    float feedback = 0.7f;
    float mix = 1.0f;

    RampedValue frequencySmoother1 { 0.0f };
    RampedValue frequencySmoother2 { 0.0f };

    Phaser phaserLeft;
    Phaser phaserRight;
    double lastSampleRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhaseFX)
};

} // namespace orva
