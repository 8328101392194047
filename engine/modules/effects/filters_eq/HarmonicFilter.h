#pragma once

#include <memory>

#include "engine/core/effects/EffectProcessor.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/core/data/SliderPackData.h"

namespace orva {

/** One second-order peak (bell) filter in state-variable form. */
class HarmonicFilterBand
{
public:
    /** Recomputes the coefficients unless the gain (dB) is the last one. */
    void setGain (float gainInDecibels) noexcept;

    /** Tunes the band: g = tan(pi f / sampleRate), with the band's Q. */
    void tune (double frequency, double sampleRate, double newQ) noexcept;

    void clearState() noexcept { s1 = s2 = 0.0f; }

    float processSample (float x) noexcept
    {
        const float e = x - s2;
        const float bp = a1 * s1 + a2 * e;
        const float lp = s2 + a2 * s1 + a3 * e;
        s1 = 2.0f * bp - s1;
        s2 = 2.0f * lp - s2;
        return x + m1 * bp;
    }

    float getM1() const noexcept { return m1; }
    float getGain() const noexcept { return gain; }

private:
    void updateCoefficients() noexcept;

    float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    float m1 = 0.0f;
    float amplitude = 1.0f;
    float s1 = 0.0f, s2 = 0.0f;
    float g = 0.0f;
    float k = 1.0f;
    float q = 1.0f;
    float gain = -1000.0f;  // no gain set yet
};

/** The bands tuned to one note: the fundamental and its harmonics. */
class HarmonicFilterBandSet
{
public:
    static constexpr int maxBands = 16;

    HarmonicFilterBandSet() noexcept;

    /** Band count 1..16; clears the states of those bands. */
    void setNumBands (int n) noexcept;

    /** Tunes band i to (i + 1) times f0, keeping every band below 40 % of the
        sample rate; the fundamental always has its band.
    */
    void setFrequency (double f0) noexcept;

    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }
    void setQ (double newQ) noexcept { q = newQ; }

    /** Band i < numActive takes gains[i] (dB). */
    void setGains (const float* gains, int numGains) noexcept;

    void clearActiveStates() noexcept;

    /** Filters the first channel and writes the result to the first two. */
    void process (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept;

    int getNumBands() const noexcept { return numBands; }
    int getNumActive() const noexcept { return numActive; }
    double getBaseFrequency() const noexcept { return baseFrequency; }
    double getQ() const noexcept { return q; }
    const HarmonicFilterBand& getBand (int i) const noexcept { return bands[i]; }

private:
    int numBands = maxBands;
    int numActive = maxBands;
    double q = 1.0;
    double sampleRate = 44100.0;
    double baseFrequency = 0.0;
    HarmonicFilterBand bands[maxBands];
};

//==============================================================================
/** What both harmonic filters share: the band count, Q, crossfade and
    transpose attributes, and the slider packs A, B and their mix.

    Attributes: any thread (plain values the audio thread reads at its next
    piece); a band count requested on the audio thread is applied on the
    message thread, since it resizes the packs. State: message or loading
    thread. Rendering: audio thread.
*/
class BaseHarmonicFilter : public SliderPackProcessor
{
public:
    enum Parameters
    {
        NumFilterBands = 0,
        QFactor,
        Crossfade,
        SemiToneTranspose,
        numParameters
    };

    enum SliderPacks
    {
        PackA = 0,
        PackB,
        PackMix,
        numSliderPacks
    };

    explicit BaseHarmonicFilter (MainController* mc);
    ~BaseHarmonicFilter() override;

    SliderPackData* getSliderPackData (int index) override;
    int getNumSliderPacks() const override { return numSliderPacks; }

    /** The crossfade: writes (1 - c) A + c B into the mix pack. */
    virtual void setCrossfadeValue (double c);

    /** 1, 2, 4, 8 or 16 bands for index 0 to 4, none for any other index. */
    void setNumFilterBands (int bandIndex);

    int getNumFilterBands() const noexcept { return numFilterBands; }

    /** The limits of "QFactor" and "SemiToneTranspose". */
    static constexpr float minQ = 0.3f;
    static constexpr float maxQ = 100.0f;
    static constexpr float maxTranspose = 24.0f;

protected:
    /** The range of an attribute; "NumFilterBands" is structural (it resizes the packs). */
    static AttributeRange getHarmonicRange (int index) noexcept;

    virtual int getNumBandSets() const noexcept = 0;
    virtual HarmonicFilterBandSet& getBandSet (int index) noexcept = 0;

    float getHarmonicAttribute (int index) const;
    void setHarmonicAttribute (int index, float value);
    void exportHarmonicState (juce::ValueTree& v) const;
    void restoreHarmonicState (const juce::ValueTree& v, Processor& owner);

    /** A stored pack: anything but a text, or a text much longer than 16
        values need, is refused; the values are limited to the pack's range.
    */
    void restorePack (SliderPackData& pack, const juce::ValueTree& v, const juce::Identifier& key, const Processor& owner);

    /** Tunes the set to the note of the event, raised by the transpose. */
    void startNote (HarmonicFilterBandSet& set, const OrvaEvent& e) noexcept;

    /** Sets the band gains for crossfade c and filters the range. */
    void processSet (HarmonicFilterBandSet& set, float c, juce::AudioSampleBuffer& b, int startSample, int numSamples) noexcept;

    int filterBandIndex = 0;
    float crossfadeValue = 0.5f;
    int semitoneTranspose = 0;
    int numFilterBands = 1;
    double q = 12.0;

    std::unique_ptr<SliderPackData> sliderPackA, sliderPackB, sliderPackMix;
};

//==============================================================================
/** Peak filters on the fundamental and harmonics of each voice, tuned at the voice start. */
class HarmonicFilter : public VoiceEffectProcessor,
                       public BaseHarmonicFilter
{
public:
    HarmonicFilter (MainController* mc, const juce::String& id, int numVoices);
    ~HarmonicFilter() override;

    static juce::Identifier getClassType() { return "HarmonicFilter"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Harmonic Filter"; }
    juce::String getDescription() const override { return "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of each note"; }

    float readAttribute (int index) const override { return getHarmonicAttribute (index); }
    void applyAttribute (int index, float value) override { setHarmonicAttribute (index, value); }

    /** The crossfade chain, for any index. */
    Processor* getChildProcessor (int) override { return EffectProcessor::getChildProcessor (0); }
    const Processor* getChildProcessor (int) const override { return EffectProcessor::getChildProcessor (0); }

    void prepareToPlay (double sampleRate, int blockSize) override;
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    bool hasTail() const override { return true; }

    void startVoice (int voiceIndex, const OrvaEvent& e) noexcept override;
    void renderVoice (int voiceIndex, juce::AudioSampleBuffer& b, int startSample, int numSamples) noexcept override;
    void renderNextBlock (juce::AudioSampleBuffer&, int, int) noexcept override {}

    /** The set of a voice; the spare one for an index outside the voices. */
    HarmonicFilterBandSet& getVoiceSet (int voiceIndex) noexcept;

protected:
    int getNumBandSets() const noexcept override { return numVoiceSets + 1; }
    HarmonicFilterBandSet& getBandSet (int index) noexcept override { return index < numVoiceSets ? sets[index] : sets[256]; }

private:
    const int numVoiceSets;
    HarmonicFilterBandSet sets[257];  // the last one is the spare

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonicFilter)
};

//==============================================================================
/** Peak filters on the fundamental and harmonics of the last played note, on the sum of the voices. */
class HarmonicMonophonicFilter : public MonophonicEffectProcessor,
                                 public BaseHarmonicFilter
{
public:
    HarmonicMonophonicFilter (MainController* mc, const juce::String& id);
    ~HarmonicMonophonicFilter() override;

    static juce::Identifier getClassType() { return "HarmonicFilterMono"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Harmonic Filter Monophonic"; }
    juce::String getDescription() const override { return "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of the last played note"; }

    float readAttribute (int index) const override { return getHarmonicAttribute (index); }
    void applyAttribute (int index, float value) override { setHarmonicAttribute (index, value); }

    /** The crossfade chain, for any index. */
    Processor* getChildProcessor (int) override { return EffectProcessor::getChildProcessor (0); }
    const Processor* getChildProcessor (int) const override { return EffectProcessor::getChildProcessor (0); }

    void prepareToPlay (double sampleRate, int blockSize) override;
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    bool hasTail() const override { return true; }

    void startMonophonicVoice (const OrvaEvent& e) noexcept override;
    void applyEffect (juce::AudioSampleBuffer& b, int startSample, int numSamples) noexcept override;

    HarmonicFilterBandSet& getSet() noexcept { return set; }

protected:
    int getNumBandSets() const noexcept override { return 1; }
    HarmonicFilterBandSet& getBandSet (int) noexcept override { return set; }

private:
    HarmonicFilterBandSet set;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonicMonophonicFilter)
};

} // namespace orva
