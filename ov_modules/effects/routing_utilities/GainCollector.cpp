/*
 * Follows the level of the audio passing through and publishes it as one smoothed number; the
 * samples are read but not changed. applyEffect() takes the louder of the first two channels,
 * holds the highest value of the block and smooths it into currentGain, an atomic other threads
 * can read. prepareToPlay() gives the smoother its sample rate. The attributes are saved and
 * restored under the names in one shared table.
 */
#include "ov_modules/effects/routing_utilities/GainCollector.h"

namespace orva {

namespace gain_collector_detail {

// Indexed by attribute number in the constructor and in both state loops, so the order must match
// the attribute indices; a renamed entry no longer finds values saved under its old name.
const char* const attributeNames[] = { "Smoothing", "Mode", "Attack", "Release" };

} // namespace gain_collector_detail

GainCollector::GainCollector (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    using namespace gain_collector_detail;

    finaliseModulationChains();

    addAttribute (attributeNames[Smoothing], AttributeRanges::milliseconds);
    addAttribute (attributeNames[Mode], { 0.0f, (float) maxMode });
    addAttribute (attributeNames[Attack], AttributeRanges::milliseconds);
    addAttribute (attributeNames[Release], AttributeRanges::milliseconds);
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
    // A mono buffer has one channel, so jmin (1, 0) picks channel 0 again.
    const float* r = buffer.getReadPointer (juce::jmin (1, buffer.getNumChannels() - 1), startSample);

    float peak = 0.0f;
    float y = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float v = juce::jlimit (0.0f, 1.0f, juce::jmax (std::abs (l[i]), std::abs (r[i])));
        // The peak starts at 0 in each block and cannot fall within it: 0.2, 0.5, 0.3 feed the
        // smoother 0.2, 0.5, 0.5.
        peak = juce::jmax (peak, v);
        y = smoother.smooth (peak);
    }

    currentGain.store (y, std::memory_order_relaxed);
}

juce::ValueTree GainCollector::exportAsValueTree() const
{
    using namespace gain_collector_detail;

    auto v = MasterEffectProcessor::exportAsValueTree();

    for (int i = 0; i < numEffectParameters; ++i)
        v.setProperty (attributeNames[i], (double) getAttribute (i), nullptr);

    return v;
}

void GainCollector::restoreFromValueTree (const juce::ValueTree& v)
{
    using namespace gain_collector_detail;

    MasterEffectProcessor::restoreFromValueTree (v);

    for (int i = 0; i < numEffectParameters; ++i)
        setInternalAttribute (i, (float) (double) v.getProperty (attributeNames[i], 0.0));
}

} // namespace orva
