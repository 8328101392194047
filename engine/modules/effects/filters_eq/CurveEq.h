#pragma once

#include "engine/core/effects/EffectProcessor.h"
#include "engine/modules/effects/convolution_analysis/AnalyserRingBuffer.h"
#include "engine/modules/filters/MultiChannelFilter.h"
#include "engine/modules/filters/FilterSubTypes.h"

namespace orva {

/** A parametric equaliser: the routed stereo pair through a list of biquad
    bands, each with its own gain, frequency, Q, mode and on/off state, and an
    optional spectrum tap of the output.

    Attribute index i addresses band i / 5 and its parameter i % 5 (gain in
    dB, frequency, Q, enabled, mode). The band list changes only under the
    audio lock; attribute writes move the band's targets without a lock.
*/
class CurveEq : public MasterEffectProcessor
{
public:
    /** One two-channel biquad band that can be switched off. */
    class FilterBand : public MultiChannelFilter<StaticBiquadSubType>
    {
    public:
        /** A peak band of two channels, smoothing time 15 ms, at the given sample rate. */
        explicit FilterBand (double sampleRate);

        /** Sets the gain in dB: the factor limited by the filter, the decibels
            kept as they read back (at most the limit's 25.1 dB, at least -100).
        */
        void setGainDecibels (float decibels) noexcept;
        float getGainDecibels() const noexcept { return gainDecibels; }

        /** Sets the Q as it reads back; the filter gets it limited so that
            the band's response stays within the highest gain factor, 18:
            the shelves overshoot above their gain with a high Q (170 at
            Q 10), the resonant low pass rises to about three times its Q.
        */
        void setBandQ (double newQ) noexcept;
        double getBandQ() const noexcept { return bandQ; }

        /** Sets the mode and limits the Q for it. */
        void setBandType (int newType) noexcept;

        /** The coefficients the band filters with once its values have
            glided to their targets: computed from the targets on the calling
            thread, so displays never read what the audio thread writes.
            Message thread.
        */
        juce::IIRCoefficients getDisplayCoefficients() const noexcept;

        /** Filters the range; the smoothed values step once every 64 samples
            whatever the host block, so that a change glides over the same
            time at every block size.
        */
        void renderRange (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept;

        bool enabled = true;

        /** Whether the band filtered the last block (audio thread). */
        bool running = false;

    private:
        void applyLimitedQ() noexcept;

        float gainDecibels = 0.0f;
        double bandQ = 1.0;
        int samplesUntilUpdate = 0;
    };

    enum BandParameter
    {
        BandGain = 0,
        BandFreq,
        BandQ,
        BandEnabled,
        BandType,
        numBandParameters
    };

    /** The most bands the EQ holds. */
    static constexpr int maxFilterBands = 32;

    /** The highest band gain in dB: the filters' largest gain factor, 18. */
    static constexpr float maxGainDecibels = 25.1054501f;

    /** Ring-buffer length of the spectrum tap when it is on. */
    static constexpr int fftBufferSize = 16384;

    CurveEq (MainController* mc, const juce::String& id);
    ~CurveEq() override;

    static juce::Identifier getClassType() { return "CurveEq"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Parametriq EQ"; }
    juce::String getDescription() const override { return "A parametric EQ with a variable amount of filter bands."; }
    ProcessorDocumentation* createDocumentation() const override;

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;

    /** The range of the band parameter that the index addresses (index % 5). */
    AttributeRange getAttributeRange (int index) const override;

    /** 1000 Hz for a band's frequency, 1.0 for the other parameters. */
    float getDefaultValue (int index) const override;

    bool hasTail() const override { return false; }

    void prepareToPlay (double sampleRate, int blockSize) override;
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    // Band list (message thread; each change under the audio lock)

    /** Appends a peak band at the frequency and gain (dB); false (logged)
        when the EQ holds maxFilterBands already.
    */
    bool addFilterBand (double frequency, double gainInDecibels);

    /** Removes and deletes the band; an index out of range removes nothing. */
    void removeFilterBand (int index);

    int getNumFilterBands() const noexcept { return filterBands.size(); }
    FilterBand* getFilterBand (int index) const noexcept { return filterBands[index]; }

    /** Switches the spectrum tap on (16384 samples) or off, resizing at once. */
    void enableSpectrumAnalyser (bool shouldBeEnabled);

    AnalyserRingBuffer& getFFTBuffer() noexcept { return fftBuffer; }

private:
    FilterBand* createBand() const;

    AnalyserRingBuffer fftBuffer;
    juce::OwnedArray<FilterBand> filterBands;
    double bandSampleRate = 0.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CurveEq)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEq)
};

} // namespace orva
