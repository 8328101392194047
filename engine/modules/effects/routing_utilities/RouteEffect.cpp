/*
 * Mixes channels of a buffer into other channels of the same buffer, as the routing matrix
 * directs, and also holds the do-nothing effect that fills an empty slot. The mixing runs in place
 * on the whole buffer, so the order of the channels affects the result.
 */
#include "engine/modules/effects/routing_utilities/RouteEffect.h"

namespace orva {

RouteEffect::RouteEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    finaliseModulationChains();
}

RouteEffect::~RouteEffect() = default;

void RouteEffect::renderWholeBuffer (juce::AudioSampleBuffer& buffer) noexcept
{
    // Bypass takes effect at once, at a block border.
    if (isBypassed())
        return;

    auto& matrix = getMatrix();
    const int numSamples = buffer.getNumSamples();
    const bool metering = matrix.isEditorShown();

    // Source peaks have to be taken before the sends change the buffer.
    if (metering)
        matrix.setSourcePeaks (buffer, numSamples);

    const int numSources = juce::jmin (matrix.getNumSourceChannels(), buffer.getNumChannels());

    for (int i = 0; i < numSources; ++i)
    {
        const int d = matrix.getSendForSourceChannel (i);

        // A value of -1 means no send. A channel sent to itself would double its level, and a
        // destination outside the matrix or the buffer is skipped. With sends 0 to 2 and 2 to 4,
        // channel 4 also receives channel 0.
        if (d != -1 && d < matrix.getNumDestinationChannels() && d < buffer.getNumChannels() && d != i)
            buffer.addFrom (d, 0, buffer, i, 0, numSamples);
    }

    if (metering)
        matrix.setDestinationPeaks (buffer, numSamples);
}

//==============================================================================
EmptyFX::EmptyFX (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    finaliseModulationChains();
}

EmptyFX::~EmptyFX() = default;

} // namespace orva
