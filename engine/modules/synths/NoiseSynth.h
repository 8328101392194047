#pragma once

#include "engine/core/synths/ModulatorSynth.h"

namespace orva {

/** The sound of the noise generator: every note, channel and velocity. */
class NoiseSound : public ModulatorSynthSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

/** White noise, shaped by the gain chain and the voice effects. Audio thread. */
class NoiseVoice : public ModulatorSynthVoice
{
public:
    explicit NoiseVoice (ModulatorSynth* owner) : ModulatorSynthVoice (owner) {}

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void calculateBlock (int startSample, int numSamples) override;
};

/** The noise generator ("Noise"): every voice plays white noise. Its pitch
    chain is bypassed: noise has no pitch. */
class NoiseSynth : public ModulatorSynth
{
public:
    static juce::Identifier getClassType() { return "Noise"; }

    /** Message thread (or the loading thread while suspended). */
    NoiseSynth (MainController* mc, const juce::String& id, int numVoices);

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Noise Generator"; }
    juce::String getDescription() const override { return "A simple noise generator."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    /** The next value of the synth's generator, 0 to 32767; voices started
        together draw successive values. Audio thread. */
    int nextRandom() noexcept
    {
        randomState = randomState * multiplier + increment;
        return (int) ((randomState >> 16) & 0x7fff);
    }

    /** The next numSamples values of the generator as samples from -1 to 1
        (v / 32767 * 2 - 1), the same as that many nextRandom() calls. Audio thread. */
    void fillWithNoise (float* dest, int numSamples) noexcept;

private:
    static constexpr juce::uint32 multiplier = 1103515245u, increment = 12345u;

    juce::uint32 randomState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoiseSynth)
};

} // namespace orva
