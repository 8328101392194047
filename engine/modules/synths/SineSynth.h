#pragma once

#include <atomic>

#include "engine/core/synths/ModulatorSynth.h"
#include "engine/modules/modulators/WaveformBroadcaster.h"

namespace orva {

/** The sound of the sine wave generator: accepts every note, channel and velocity. */
class SineWaveSound : public ModulatorSynthSound
{
public:
    SineWaveSound() = default;

    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

//==============================================================================
/** One table-lookup sine oscillator. Audio thread, except setFrequencyRatio(). */
class SineSynthVoice : public ModulatorSynthVoice
{
public:
    /** Takes a reference to the shared sine table (creating it if this is the first). */
    explicit SineSynthVoice (ModulatorSynth* owner);

    /** Gives back its reference; the last voice frees the table. */
    ~SineSynthVoice() override;

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }

    /** Phase from the event's start offset, increment from note, ratio and global pitch. Audio thread. */
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;

    /** Renders the sine, the wave shaper, the gain and the voice effects. Audio thread. */
    void calculateBlock (int startSample, int numSamples) override;

    /** The same for a block with a constant gain and no voice effect that is
        not bypassed, each sample rendered once, scaled and added to both
        channels of the mix. Audio thread. */
    bool calculateBlockInto (juce::AudioSampleBuffer& output, int startSample, int numSamples) override;

    /** Stores the frequency ratio used by the next note. Any thread. */
    void setFrequencyRatio (double newRatio) noexcept { ratio.store (newRatio, std::memory_order_relaxed); }
    double getFrequencyRatio() const noexcept { return ratio.load (std::memory_order_relaxed); }

    /** The number of sine voices that hold the shared table (0 when it is freed). */
    static int getNumSharedTableUsers() noexcept;

    /** Whether the oscillator runs four samples a step in 256-bit vectors on
        this processor; it gives the same samples as without. */
    static bool hasWideKernel() noexcept;

    /** Keeps the oscillator off the 256-bit kernel while false (tests compare the two). */
    static void setWideKernelAllowed (bool allowed) noexcept;

    /** The oscillator without pitch values or shaper over a block, added to
        both channels, with the kernel the voices use or (reference) one
        running sum and one table read per sample; returns the phase after
        it. For tests comparing the two. Not the audio thread. */
    static double renderOscillatorBlock (float* left, float* right, double phase, double increment,
                                         int numSamples, bool reference);

private:
    const float* sineTable = nullptr;
    std::atomic<double> ratio { 1.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SineSynthVoice)
};

//==============================================================================
/** A polyphonic sine wave generator ("SineSynth") with a pitch set in octaves
    and semitones or as a harmonic ratio, and a wave shaper for harmonics.

    The pitch attributes are structural (see AttributeKind), the shaper
    amount is set from any thread; it publishes one shaped cycle to waveform
    displays.
*/
class SineSynth : public ModulatorSynth,
                  public WaveformComponent::Broadcaster
{
public:
    enum SpecialParameters
    {
        OctaveTranspose = 4,
        SemiTones,
        UseFreqRatio,
        CoarseFreqRatio,
        FineFreqRatio,
        SaturationAmount,
        numSineSynthParameters
    };

    /** Documentation of the sine generator. */
    struct Documentation : public ModulatorSynth::Documentation
    {
        Documentation();
    };

    /** Message thread (or the loading thread while suspended). */
    SineSynth (MainController* mc, const juce::String& id, int numVoices);
    ~SineSynth() override;

    static juce::Identifier getClassType() { return "SineSynth"; }

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Sine Wave Generator"; }
    juce::String getDescription() const override { return "A sine wave generator"; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    ProcessorDocumentation* createDocumentation() const override;

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;

    /** Indices 0 to 3 go to the base; 4 to 8 recompute the ratio of every
        voice under the synthesiser's lock (structural attributes), 9 the
        shaper (any thread). */
    void applyAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** One shaped cycle: 128 values, normalisation 1.0. Message thread. */
    void getDisplayTable (int index, const float*& values, int& numValues, float& normalisation) override;

    /** The ratio the voices get from the current pitch attributes. */
    double getFrequencyRatio() const noexcept;

    /** The stored shaper amount; 0 switches the shaper off. Any thread. */
    float getSaturationForRendering() const noexcept { return saturationAmount.load (std::memory_order_relaxed); }

    /** The display's shaping factor k = 2c / (1 - c), c = min (0.999, amount). */
    float getDisplayShapingFactor() const noexcept { return shapingFactor.load(); }

private:
    void updateFrequencyRatio();

    // Its voices are all its buffer holds.
    bool mayRenderVoicesIntoOutput() const noexcept override { return true; }

    std::atomic<float> clampedSaturation { 0.0f };
    std::atomic<float> shapingFactor { 0.0f };
    float displayTable[128] {};

    std::atomic<int> octaveTranspose { 0 };
    std::atomic<int> semiTones { 0 };
    std::atomic<float> saturationAmount { 0.0f };
    std::atomic<float> coarseFreqRatio { 1.0f };
    std::atomic<float> fineFreqRatio { 0.0f };
    std::atomic<bool> useFreqRatio { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SineSynth)
};

} // namespace orva
