#pragma once

#include <atomic>

#include "engine/core/processors/Chain.h"
#include "engine/core/effects/EffectProcessor.h"
#include "engine/modules/filters/FilterBank.h"

namespace orva {

class ModulatorSynth;

/** What the filter-curve display asks of a filter module. */
class FilterEffect
{
public:
    virtual ~FilterEffect() = default;

    /** The current response. Message thread. */
    virtual juce::IIRCoefficients getApproximateCoefficients() const = 0;

    /** The stored block size of "Quality" (rendering always uses 64 samples). */
    int quality = 256;
};

//==============================================================================
/** The general-purpose filter: each voice through its own filter while
    anything polyphonic (voice-start modulators, polyphonic envelopes)
    modulates it, otherwise the sum of the voices through one filter.

    Frequency, gain, bipolar frequency and Q follow four modulation chains,
    read once per 64-sample piece. The mode, frequency, Q and gain go to the
    bank in use; listening to its chains, the effect switches between the
    banks when modulators are added, removed or bypassed.

    Attributes: any thread; a "Mode" change requested on the audio thread is
    applied on the message thread (it builds a new filter bank). Rendering and
    voice starts: audio thread.
*/
class PolyFilterEffect : public VoiceEffectProcessor,
                         public FilterEffect,
                         public Chain::Handler::Listener
{
public:
    enum Parameters
    {
        Gain = 0,
        Frequency,
        Q,
        Mode,
        Quality,
        BipolarIntensity,
        numParameters
    };

    enum InternalChains
    {
        FrequencyChain = 0,
        GainChain,
        BipolarFrequencyChain,
        ResonanceChain,
        numInternalChains
    };

    /** The highest "Gain" in dB: the filters' largest gain factor, 18. */
    static constexpr float maxGainDecibels = 25.1054501f;

    /** The largest block size "Quality" stores. */
    static constexpr int maxQuality = 16384;

    /** Whole-buffer renders after the last voice render before the sum stops being filtered. */
    static constexpr int tailBlocks = 32;

    PolyFilterEffect (MainController* mc, const juce::String& id, int numVoices);
    ~PolyFilterEffect() override;

    static juce::Identifier getClassType() { return "PolyphonicFilter"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Filter"; }
    juce::String getDescription() const override { return "The filter module of ORVA."; }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void applyAttribute (int index, float newValue) override;

    void prepareToPlay (double sampleRate, int blockSize) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    bool hasTail() const override { return false; }

    void startVoice (int voiceIndex, const OrvaEvent& e) noexcept override;
    void renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    /** The monophonic path on the sum of the voices. */
    void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    juce::IIRCoefficients getApproximateCoefficients() const override;

    /** Re-evaluates which bank is used. */
    void processorChanged (Chain::Handler::EventType type, Processor* processor) override;

    bool isPolyphonic() const noexcept { return polyMode.load(); }
    bool isMonoPathActive() const noexcept { return monoActive; }
    int getTailCountdown() const noexcept { return tailCountdown; }
    int getGridPosition() const noexcept { return gridPosition; }

    FilterBank& getPolyFilterBank() noexcept { return polyFilterBank; }
    FilterBank& getMonoFilterBank() noexcept { return monoFilterBank; }

private:
    FilterBank& getActiveBank() noexcept { return polyMode.load() ? polyFilterBank : monoFilterBank; }

    /** True when a chain that is not bypassed holds a voice-start modulator or
        polyphonic envelope other than the leaving one.
    */
    bool computePolyMode (const Processor* leaving) const;

    /** A chain's value at the first sample of a piece. */
    float getChainValue (int chainIndex, int startSample, bool monoPath) const noexcept;

    FilterRenderData makeRenderData (juce::AudioSampleBuffer& b, int voiceIndex, int startSample, int numSamples, bool monoPath) noexcept;

    /** Applies a parameter write to the bank in use, and in a container's chain to the monophonic one too. */
    template <typename Fn>
    void forEachTargetBank (Fn&& fn)
    {
        fn (getActiveBank());

        if (polyMode.load() && isInContainerChain())
            fn (monoFilterBank);
    }

    std::atomic<bool> polyMode { false };
    bool monoActive = false;
    int tailCountdown = 0;
    int gridPosition = 0;
    int mode = FilterBank::StateVariableLP;
    float frequency = 20000.0f;
    float q = 1.0f;
    float gain = 0.0f;
    float bipolarIntensity = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bipolarIntensitySmoother { 0.0f };

    FilterBank polyFilterBank;
    FilterBank monoFilterBank;

    mutable juce::WeakReference<Processor> parentSynth;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PolyFilterEffect)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PolyFilterEffect)
};

} // namespace orva
