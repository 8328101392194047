/*
 * Fills each voice's block with random values, applies the gain modulation, copies the result to
 * the second channel and runs the voice effects on both. The note number and velocity don't shape
 * the raw noise.
 */
#include "ov_modules/synths/NoiseSynth.h"

#include "ov_core/modulation/ModulatorChain.h"
#include "ov_core/effects/EffectProcessorChain.h"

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

    // A random value of 0 becomes -1 and 32767 becomes 1. The voices draw from their owner's
    // generator, so they advance one shared sequence.
    for (int i = 0; i < numSamples; ++i)
        left[i] = (float) owner->nextRandom() / 32767.0f * 2.0f - 1.0f;

    if (auto* slot = owner->getModulationChainSlot (0))
    {
        // Without per-sample values one constant covers the whole block; a constant of 1 would
        // change nothing, so the multiplication is skipped.
        if (const auto* gain = slot->getVoiceValuesForReading (startSample))
            juce::FloatVectorOperations::multiply (left, gain, numSamples);
        else if (const auto c = slot->getConstantValue(); c != 1.0f)
            juce::FloatVectorOperations::multiply (left, c, numSamples);
    }

    // Copied after the gain so that both channels carry it, and before the effects, which need
    // both filled.
    voiceBuffer.copyFrom (1, startSample, voiceBuffer, 0, startSample, numSamples);

    if (auto* fx = owner->getEffectChain())
        fx->renderVoice (getVoiceIndex(), voiceBuffer, startSample, numSamples);
}

NoiseSynth::NoiseSynth (MainController* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices),
      randomState ((juce::uint32) juce::Random::getSystemRandom().nextInt())
{
    finaliseModulationChains();

    for (int i = 0; i < numVoices; ++i)
        addVoice (new NoiseVoice (this));

    addSound (new NoiseSound());

    // Pitch modulation would have no effect: calculateBlock() never reads the pitch increment.
    pitchChain->setBypassed (true, juce::dontSendNotification);
}

} // namespace orva
