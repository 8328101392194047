/*
 * Wraps a stereo reverb as a master effect with six attributes. The values live in one parameters
 * struct, which is changed field by field and then handed to the reverb as a whole, so reading an
 * attribute never asks the reverb itself. Wet and dry level are coupled: setting the first also
 * sets the second.
 */
#include "ov_modules/effects/delay_modulation/SimpleReverbEffect.h"

namespace orva {

SimpleReverbEffect::SimpleReverbEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    finaliseModulationChains();

    // The reverb's own ranges: a room size above 1 would make its combs grow.
    for (auto* name : { "RoomSize", "Damping", "WetLevel", "DryLevel", "Width", "FreezeMode" })
        addAttribute (name, AttributeRanges::normalised);

    // These defaults already satisfy the coupling kept by applyAttribute(): a wet level of 0.2
    // with a dry level of 0.8.
    parameters.roomSize = 0.8f;
    parameters.damping = 0.6f;
    parameters.wetLevel = 0.2f;
    parameters.dryLevel = 0.8f;
    parameters.width = 0.8f;
    parameters.freezeMode = 0.1f;
    reverb.setParameters (parameters);
}

SimpleReverbEffect::~SimpleReverbEffect() = default;

float SimpleReverbEffect::readAttribute (int index) const
{
    switch (index)
    {
        case RoomSize:   return parameters.roomSize;
        case Damping:    return parameters.damping;
        case WetLevel:   return parameters.wetLevel;
        case DryLevel:   return parameters.dryLevel;
        case Width:      return parameters.width;
        case FreezeMode: return parameters.freezeMode;
        default:         return 1.0f;
    }
}

// DryLevel has no case of its own, so writing it leaves the mix unchanged.
void SimpleReverbEffect::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case RoomSize: parameters.roomSize = newValue; break;
        case Damping:  parameters.damping = newValue; break;

        case WetLevel:
            parameters.wetLevel = newValue;
            // Keeps the two levels adding up to 1: a wet level of 0.3 gives a dry level of 0.7.
            parameters.dryLevel = 1.0f - newValue;
            break;

        case Width:      parameters.width = newValue; break;
        case FreezeMode: parameters.freezeMode = newValue; break;
        default:         break;
    }

    reverb.setParameters (parameters);
}

void SimpleReverbEffect::prepareToPlay (double sampleRate, int blockSize)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, blockSize);

    // A rate of 0 or below is not passed on, and the reverb keeps the one it has. The reset below
    // still clears its tail.
    if (sampleRate > 0.0)
        reverb.setSampleRate (sampleRate);

    reverb.reset();
}

void SimpleReverbEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    // The reverb needs two channels, so a mono buffer passes through unchanged; with more than
    // two, only the first pair is given to it.
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    reverb.processStereo (buffer.getWritePointer (0, startSample), buffer.getWritePointer (1, startSample), numSamples);

    buffer.applyGain (0.5f);
}

juce::ValueTree SimpleReverbEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    exportAttributes (v, 0, numEffectParameters);
    return v;
}

void SimpleReverbEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // A stored "DryLevel" changes nothing: the dry level follows "WetLevel".
    restoreAttributes (v, 0, numEffectParameters);
}

} // namespace orva
