#pragma once

#include <atomic>

#include "engine/core/synths/ModulatorSynth.h"
#include "engine/modules/dsp/Decimator.h"
#include "engine/modules/dsp/PolyBLEP.h"
#include "engine/modules/modulators/WaveformBroadcaster.h"

namespace orva {

/** The sound of the waveform generator: every note, channel and velocity. */
class WaveSound : public ModulatorSynthSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

//==============================================================================
/** Two band-limited oscillators: the first on the left channel, the second
    on the right until they are mixed and panned. Audio thread, except the
    setters, which the synth calls when an attribute changes.

    The oscillators run at four times the rate and are decimated: their
    two-sample residuals alone leave aliases about 22 dB under a 5 kHz saw at
    48 kHz; run fast and filtered, they stay some 72 dB under it. The
    noise skips the filter (it would lose most of its level).
*/
class WaveSynthVoice : public ModulatorSynthVoice
{
public:
    explicit WaveSynthVoice (ModulatorSynth* owner);

    void setCurrentPlaybackSampleRate (double sampleRate, int blockSize) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void calculateBlock (int startSample, int numSamples) override;

    void setOscillatorKind (int oscillator, int kind) noexcept;
    void setPulseWidth (int oscillator, double width) noexcept;
    void setFrequencyRatio (int oscillator, double ratio) noexcept;

    const PolyBLEP& getOscillator (int index) const noexcept { return index == 0 ? osc1 : osc2; }
    double getFrequencyRatio (int oscillator) const noexcept { return oscillator == 0 ? ratio1 : ratio2; }

private:
    static constexpr int oversampling = Decimator4::factor;

    /** The output samples rendered at a time. */
    static constexpr int chunkSize = 64;

    /** The outputs of the oscillator's samples that follow the decimator's
        history in x, and the decimator's new history. */
    static void decimate (const PolyBLEP& osc, Decimator4& decimator, const float* x, int numOutputs, float* out) noexcept;

    PolyBLEP osc1 { 44100.0 * oversampling, 440.0 }, osc2 { 44100.0 * oversampling, 440.0 };
    Decimator4 decimator1, decimator2;
    double ratio1 = 1.0, ratio2 = 1.0;
    bool secondOscillatorOn = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveSynthVoice)
};

//==============================================================================
/** A waveform generator ("WaveSynth"): two band-limited oscillators per
    voice, each with its waveform, octave, detune, pan and pulse width; the
    second one can be switched off, hard-synced to the first and mixed against
    it, and has a pitch chain of its own.

    Octave, detune, waveform and pulse width reach the voices under the
    synthesiser's lock and are structural attributes (see AttributeKind); pan,
    mix and the switches are set from any thread.
*/
class WaveSynth : public ModulatorSynth,
                  public WaveformComponent::Broadcaster
{
public:
    enum SpecialParameters
    {
        OctaveTranspose1 = numModulatorSynthParameters,
        WaveForm1,
        Detune1,
        Pan1,
        OctaveTranspose2,
        WaveForm2,
        Detune2,
        Pan2,
        Mix,
        EnableSecondOscillator,
        PulseWidth1,
        PulseWidth2,
        HardSync,
        numWaveSynthParameters
    };

    enum ExtraChains
    {
        MixModulation = numInternalChains,
        Osc2PitchModulation,
        numWaveSynthChains
    };

    /** Slots of the two extra chains (after the gain and pitch slots). */
    static constexpr int mixSlot = 2, osc2PitchSlot = 3;

    static constexpr int displayTableSize = 512;

    static juce::Identifier getClassType() { return "WaveSynth"; }

    /** Message thread (or the loading thread while suspended). */
    WaveSynth (MainController* mc, const juce::String& id, int numVoices);
    ~WaveSynth() override;

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Waveform Generator"; }
    juce::String getDescription() const override { return "A waveform generator based on BLIP synthesis of common synthesiser waveforms."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numWaveSynthChains; }
    int getNumInternalChains() const override { return numWaveSynthChains; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Index 1 shows the second oscillator's waveform, any other the first's. */
    void getDisplayTable (int index, const float*& values, int& numValues, float& normalisation) override;
    int getNumDisplayTables() const override { return 2; }

    /** The oscillator kind of a WaveForm value (1 to 9), or -1. */
    static int getOscillatorKind (int waveform) noexcept;

    //==============================================================================
    // Read by the voices (audio thread)

    bool isSecondOscillatorEnabled() const noexcept { return secondOscillatorOn.load(); }
    bool isHardSyncOn() const noexcept { return hardSync.load(); }
    float getMix() const noexcept { return mix.load(); }
    float getPanGain (int oscillator, int channel) const noexcept { return panGains[oscillator][channel].load(); }
    double getFrequencyRatio (int oscillator) const noexcept;
    int getWaveform (int oscillator) const noexcept { return oscillator == 0 ? waveform1.load() : waveform2.load(); }
    double getPulseWidth (int oscillator) const noexcept { return oscillator == 0 ? pulseWidth1.load() : pulseWidth2.load(); }

    ModulatorChain* getMixChain() const noexcept { return mixChain; }
    ModulatorChain* getOsc2PitchChain() const noexcept { return osc2PitchChain; }

private:
    void updateRatio (int oscillator);
    void updatePan (int oscillator, float pan);
    void updateWaveform (int oscillator, int waveform);
    void updatePulseWidth (int oscillator, double width);

    std::atomic<bool> secondOscillatorOn { true };
    ModulatorChain* mixChain = nullptr;
    ModulatorChain* osc2PitchChain = nullptr;

    std::atomic<int> octave1 { 0 }, octave2 { 0 };
    std::atomic<float> mix { 0.5f };
    std::atomic<float> pan1 { 0.0f }, pan2 { 0.0f };
    std::atomic<float> detune1 { 0.0f }, detune2 { 0.0f };
    std::atomic<double> pulseWidth1 { 0.5 }, pulseWidth2 { 0.5 };
    std::atomic<bool> hardSync { false };
    std::atomic<int> waveform1 { 3 }, waveform2 { 3 };
    std::atomic<float> panGains[2][2] { { { 1.0f }, { 1.0f } }, { { 1.0f }, { 1.0f } } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveSynth)
};

} // namespace orva
