/*
 * Plays white noise from one random generator that all voices of the synth share. Each voice draws
 * its samples through fillWithNoise(), applies the gain while copying them to the right channel,
 * then runs the voice effects. Because randomState moves on with every call, voices in the same
 * block get successive stretches of the sequence.
 */
#include "engine/modules/synths/NoiseSynth.h"

#include <algorithm>

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/effects/EffectProcessorChain.h"

namespace orva {

void NoiseVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheel);
    pitchIncrement = 1.0;
    playbackPosition = 0.0;
}

void NoiseVoice::calculateBlock (int startSample, int numSamples)
{
    auto* owner = static_cast<NoiseSynth*> (getOwnerSynth());
    auto* left = voiceBuffer.getWritePointer (0, startSample);
    auto* right = voiceBuffer.getWritePointer (1, startSample);

    owner->fillWithNoise (left, numSamples);

    // The gain and the copy to the right channel in one pass.
    const float* gain = nullptr;
    float c = 1.0f;

    if (auto* slot = owner->getModulationChainSlot (0))
    {
        // Null means that one constant gain holds for the whole range.
        gain = slot->getVoiceValuesForReading (startSample);

        if (gain == nullptr)
            c = slot->getConstantValue();
    }

    if (gain != nullptr)
        for (int i = 0; i < numSamples; ++i)
            left[i] = right[i] = left[i] * gain[i];
    else if (c != 1.0f)
        for (int i = 0; i < numSamples; ++i)
            left[i] = right[i] = left[i] * c;
    else
        std::copy (left, left + numSamples, right);

    if (auto* fx = owner->getEffectChain())
        fx->renderVoice (getVoiceIndex(), voiceBuffer, startSample, numSamples);
}

void NoiseSynth::fillWithNoise (float* dest, int numSamples) noexcept
{
    // Four generators side by side, each four steps on at a time (the
    // multiplier and increment of four steps): the same sequence, without
    // each step waiting for the one before.
    constexpr auto a = multiplier, c = increment;
    // Four steps of s * a + c multiplied out, modulo 2^32 through unsigned wrapping. With a = 2
    // and c = 1, four steps from 1 give 3, 7, 15, 31; in one step, 16 * 1 + 15 = 31.
    constexpr juce::uint32 a4 = a * a * a * a, c4 = c * (a * a * a + a * a + a + 1u);
    constexpr int chunk = 64;

    juce::uint32 states[chunk];
    auto s = randomState;

    for (int done = 0; done < numSamples;)
    {
        const int n = juce::jmin (chunk, numSamples - done);
        int k = 0;

        if (n >= 4)
        {
            juce::uint32 s0 = s * a + c, s1 = s0 * a + c, s2 = s1 * a + c, s3 = s2 * a + c;

            for (; k + 4 <= n; k += 4)
            {
                states[k] = s0;
                states[k + 1] = s1;
                states[k + 2] = s2;
                states[k + 3] = s3;
                s0 = s0 * a4 + c4;
                s1 = s1 * a4 + c4;
                s2 = s2 * a4 + c4;
                s3 = s3 * a4 + c4;
            }

            // s0 to s3 are already four steps ahead, so the last stored state is the one to
            // continue from. For n = 6 that is states[3], and the loop below adds the remaining
            // two.
            s = states[k - 1];
        }

        for (; k < n; ++k)
            states[k] = s = s * a + c;

        // Takes 15 bits of each state: 0 becomes -1 and 32767 becomes 1.
        for (int i = 0; i < n; ++i)
            dest[done + i] = (float) (int) ((states[i] >> 16) & 0x7fff) / 32767.0f * 2.0f - 1.0f;

        done += n;
    }

    randomState = s;
}

// The random seed lets separate instances start at different points of the sequence.
NoiseSynth::NoiseSynth (MainController* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices),
      randomState ((juce::uint32) juce::Random::getSystemRandom().nextInt())
{
    finaliseModulationChains();

    for (int i = 0; i < numVoices; ++i)
        addVoice (new NoiseVoice (this));

    addSound (new NoiseSound());

    pitchChain->setBypassed (true, juce::dontSendNotification);
}

} // namespace orva
