/*
 * Wraps the JUCE reverb so that parameters can change from any thread while audio runs. Setters
 * store into atomics and raise a flag; the next applyEffect() or prepareToPlay() takes the flag
 * down and passes the whole set to the reverb. The reverb object is therefore not touched by
 * attribute writes.
 */
#include "engine/modules/effects/delay_modulation/SimpleReverbEffect.h"

namespace orva {

SimpleReverbEffect::SimpleReverbEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    finaliseModulationChains();

    // The reverb's own ranges: a room size above 1 would make its combs grow.
    for (auto* name : { "RoomSize", "Damping", "WetLevel", "DryLevel", "Width", "FreezeMode" })
        addAttribute (name, AttributeRanges::normalised);

    // Listed in the order of the Attributes enum. Wet 0.2 and dry 0.8 already add up to 1, and a
    // freeze value below 0.5 leaves JUCE's reverb in normal mode.
    const float initial[numEffectParameters] = { 0.8f, 0.6f, 0.2f, 0.8f, 0.8f, 0.1f };

    for (int i = 0; i < numEffectParameters; ++i)
        values[i].store (initial[i]);

    reverb.setParameters (collectParameters());
}

SimpleReverbEffect::~SimpleReverbEffect() = default;

float SimpleReverbEffect::readAttribute (int index) const
{
    // The bounds check protects the array; an unknown index reads as 1.
    return juce::isPositiveAndBelow (index, (int) numEffectParameters) ? values[index].load() : 1.0f;
}

void SimpleReverbEffect::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case RoomSize:
        case Damping:
        case Width:
        case FreezeMode:
            values[index].store (newValue);
            break;

        case WetLevel:
            // The dry level is written along with the wet one: 0.3 wet stores 0.7 dry.
            values[WetLevel].store (newValue);
            values[DryLevel].store (1.0f - newValue);
            break;

        default:
            break;
    }

    // Raised after the values are stored, so a block that sees the flag also sees the change
    // behind it.
    parametersChanged.store (true);
}

// Each value is loaded on its own, so a set can mix old and new values if a write lands in
// between. That write raises the flag again, and the next block collects the complete change.
juce::Reverb::Parameters SimpleReverbEffect::collectParameters() const noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = values[RoomSize].load();
    p.damping = values[Damping].load();
    p.wetLevel = values[WetLevel].load();
    p.dryLevel = values[DryLevel].load();
    p.width = values[Width].load();
    p.freezeMode = values[FreezeMode].load();
    return p;
}

void SimpleReverbEffect::prepareToPlay (double sampleRate, int blockSize)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, blockSize);

    // Not rendered now: what was set lands before the reset settles the gains.
    parametersChanged.store (false);
    reverb.setParameters (collectParameters());

    if (sampleRate > 0.0)
        reverb.setSampleRate (sampleRate);

    // Empties the reverb's delay lines, so that no tail from before is heard at the new start.
    reverb.reset();
}

void SimpleReverbEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    // The flag is cleared before the values are read. In the opposite order, a change arriving
    // between the two steps would be lost.
    if (parametersChanged.exchange (false))
        reverb.setParameters (collectParameters());

    reverb.processStereo (buffer.getWritePointer (0, startSample), buffer.getWritePointer (1, startSample), numSamples);

    // Only the range handed in: the samples around it are not this call's.
    for (int c = 0; c < 2; ++c)
        buffer.applyGain (c, startSample, numSamples, 0.5f);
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
