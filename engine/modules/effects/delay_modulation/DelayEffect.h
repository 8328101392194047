#pragma once

#include "engine/core/effects/EffectProcessor.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/modules/dsp/DspHelpers.h"

namespace orva {

/** A stereo delay ("Delay") with separate time and feedback per channel, a
    dry/wet mix and optional tempo sync of both times.

    While synced, the time attributes hold indices of the tempo table and
    follow tempo changes; otherwise they are milliseconds. Each channel runs
    through a 65536-sample delay line that crossfades over 1024 samples when
    its delay changes. Feedback reads the delayed signal stored at the same
    position in the previous block. The first block after construction is
    passed through untouched.

    Attributes may be set on any thread; delay changes take the lines' spin
    locks, which the audio thread takes once per block and channel.
*/
class DelayEffect : public MasterEffectProcessor,
                    public TempoListener
{
public:
    enum Attributes
    {
        DelayTimeLeft = 0,
        DelayTimeRight,
        FeedbackLeft,
        FeedbackRight,
        LowPassFreq,
        HiPassFreq,
        Mix,
        TempoSync,
        numEffectParameters
    };

    static constexpr int lineSize = 65536;
    static constexpr int fadeSamples = 1024;

    /** The highest feedback: below 1, so that the echoes of a steady input die away. */
    static constexpr float maxFeedback = 0.99f;

    DelayEffect (MainController* mc, const juce::String& id);
    ~DelayEffect() override;

    static juce::Identifier getClassType() { return "Delay"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Delay"; }
    juce::String getDescription() const override { return "A stereo delay effect"; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;
    float getDefaultValue (int index) const override;


    bool hasTail() const override { return true; }

    void prepareToPlay (double sampleRate, int blockSize) override;
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;
    void voicesKilled() noexcept override;

    /** Synced: the millisecond times become the durations of the sync indices. */
    void tempoChanged (double newTempo) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The delays the lines aim at, in samples. */
    int getDelaySamplesLeft() const noexcept { return delayLeft.getDelayInSamples(); }
    int getDelaySamplesRight() const noexcept { return delayRight.getDelayInSamples(); }

    /** Set at the end of construction. */
    bool isInitialised() const noexcept { return initialised; }

private:
    void calculateDelayTimes() noexcept;
    double getCurrentTempo() const noexcept;

    float delayTimeLeft = 300.0f;
    float delayTimeRight = 250.0f;
    int syncTimeLeft = 6;
    int syncTimeRight = 5;
    float feedbackLeft = 0.3f;
    float feedbackRight = 0.3f;
    float lowPassFreq = 20000.0f;
    float hiPassFreq = 40.0f;
    float mix = 0.5f;
    bool tempoSync = true;

    juce::AudioSampleBuffer feedbackBufferLeft { 1, 0 };
    juce::AudioSampleBuffer feedbackBufferRight { 1, 0 };

    DelayLine<lineSize> delayLeft;
    DelayLine<lineSize> delayRight;
    double lineSampleRate = 44100.0;

    bool skipFirstBlock = true;
    bool initialised = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayEffect)
};

} // namespace orva
