#pragma once

#include "engine/core/effects/EffectProcessor.h"
#include "engine/modules/effects/convolution_analysis/AnalyserRingBuffer.h"

namespace orva {

/** A master effect ("Analyser") that passes the signal through unchanged and
    copies it into a stereo ring buffer, which the analyser displays (spectrum,
    oscilloscope, goniometer) read on the message thread.

    @see AudioAnalyserComponent, AnalyserRingBuffer
*/
class AnalyserEffect : public MasterEffectProcessor
{
public:
    enum Attributes
    {
        PreviewType = 0,
        BufferSize,
        numEffectParameters
    };

    /** The largest "BufferSize", in samples per channel. */
    static constexpr int maxBufferSize = 32768;

    /** The ring buffer starts with 8192 samples per channel. Message thread. */
    AnalyserEffect (MainController* mc, const juce::String& id);
    ~AnalyserEffect() override;

    static juce::Identifier getClassType() { return "Analyser"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Analyser"; }
    juce::String getDescription() const override { return "A audio analysis module"; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    ProcessorDocumentation* createDocumentation() const override;

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;

    /** "BufferSize" resizes the ring buffer on the calling thread (message
        thread or a restore; a request from the audio thread waits for the
        message thread); 0 switches the analysis off.
    */
    void applyAttribute (int index, float newValue) override;

    bool hasTail() const override { return false; }

    /** Copies the range into the ring buffer. Audio thread. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    AnalyserRingBuffer& getRingBuffer() noexcept { return ringBuffer; }

private:
    AnalyserRingBuffer ringBuffer;
    int previewType = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyserEffect)
};

} // namespace orva
