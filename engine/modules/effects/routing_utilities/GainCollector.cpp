/*
 * Measures how loud the signal is and publishes one figure per block, without changing the audio.
 * The audio thread tracks the block's peak, passes it through the smoother sample by sample and
 * stores the last result in an atomic, from which other threads read it. The smoother has to be
 * prepared with the sample rate, and its state carries over from block to block.
 */
#include "engine/modules/effects/routing_utilities/GainCollector.h"

namespace orva {

GainCollector::GainCollector (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    finaliseModulationChains();

    // The calls carry no index, so their order has to match the Attributes enum.
    addAttribute ("Smoothing", AttributeRanges::milliseconds);
    addAttribute ("Mode", { 0.0f, (float) maxMode });
    addAttribute ("Attack", AttributeRanges::milliseconds);
    addAttribute ("Release", AttributeRanges::milliseconds);
}

GainCollector::~GainCollector() = default;

float GainCollector::readAttribute (int index) const
{
    switch (index)
    {
        case Smoothing: return smoothingTime;
        case Mode:      return (float) mode;
        case Attack:    return attack;
        case Release:   return release;
        default:        return -1.0f;
    }
}

void GainCollector::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case Smoothing:
            smoothingTime = newValue;
            // The smoother keeps its own copy of the time, so both are set together.
            smoother.setSmoothingTime (newValue);
            break;

        case Mode:    mode = (int) newValue; break;
        case Attack:  attack = newValue; break;
        case Release: release = newValue; break;
        default:      break;
    }
}

void GainCollector::prepareToPlay (double sampleRate, int blockSize)
{
    EffectProcessor::prepareToPlay (sampleRate, blockSize);
    smoother.prepareToPlay (sampleRate);
}

void GainCollector::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    if (numSamples <= 0 || buffer.getNumChannels() == 0)
        return;

    const float* l = buffer.getReadPointer (0, startSample);
    // With a mono buffer this is channel 0 again, so the loop needs no special case.
    const float* r = buffer.getReadPointer (juce::jmin (1, buffer.getNumChannels() - 1), startSample);

    // The peak restarts at zero for each block and can only rise within it: samples of 0.2, 0.5
    // and 0.3 feed the smoother 0.2, 0.5 and 0.5.
    float peak = 0.0f;
    float y = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        // The louder channel counts, and a level above full scale is held at 1.
        const float v = juce::jlimit (0.0f, 1.0f, juce::jmax (std::abs (l[i]), std::abs (r[i])));
        peak = juce::jmax (peak, v);
        y = smoother.smooth (peak);
    }

    // Relaxed order is enough, because no other data is published along with this value.
    currentGain.store (y, std::memory_order_relaxed);
}

juce::ValueTree GainCollector::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    exportAttributes (v, 0, numEffectParameters);
    return v;
}

void GainCollector::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    restoreAttributes (v, 0, numEffectParameters);
}

} // namespace orva
