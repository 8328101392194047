/*
 * Shapes the first two channels in place with a rational curve whose steepness follows a stored
 * setting scaled by a modulation chain. applyAttribute() stores the setting and the linear gains;
 * applyEffect() multiplies the setting by the chain's value and passes the product to setAmount(),
 * which derives the curve factor that shape() reads. That factor is shared state, so it has to be
 * updated before the samples it should affect.
 */
#include "engine/modules/effects/dynamics_shaping/SaturatorEffect.h"

#include <cmath>

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/FactoryType.h"

namespace orva {

SaturatorEffect::SaturatorEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    declareModulationChain ("Saturation Modulation", Modulation::GainMode);
    finaliseModulationChains();
    setChainExpandsToAudioRate (0);

    // Only time-variant modulators can be added to the chain.
    auto* chain = getModulationChains().getChain (0);
    chain->setFactoryType (new TimeVariantModulatorFactoryType (Modulation::GainMode, chain));

    appendEditorStates ({ "SaturationChainShown" });
    // The gains top out at +6 dB: with no saturation the curve is linear and
    // they pass straight to the output.
    addAttribute ("Saturation", AttributeRanges::normalised);
    addAttribute ("WetAmount", AttributeRanges::normalised);
    addAttribute ("PreGain", AttributeRange { -100.0f, maxGainDecibels });
    addAttribute ("PostGain", AttributeRange { -100.0f, maxGainDecibels });
}

SaturatorEffect::~SaturatorEffect() = default;

Processor* SaturatorEffect::getChildProcessor (int)
{
    return getModulationChains().getChain (0);
}

const Processor* SaturatorEffect::getChildProcessor (int) const
{
    return getModulationChains().getChain (0);
}

float SaturatorEffect::readAttribute (int index) const
{
    switch (index)
    {
        case Saturation: return saturation;
        case WetAmount:  return wet;
        // Gains are held as linear factors, so they are converted back to the dB that
        // applyAttribute() takes.
        case PreGain:    return gainToDecibels (preGain);
        case PostGain:   return gainToDecibels (postGain);
        default:         return 0.0f;
    }
}

float SaturatorEffect::getDefaultValue (int index) const
{
    // 0 dB is unity gain, so the defaults give a fully wet, linear, unchanged signal.
    return index == WetAmount ? 1.0f : 0.0f;
}

void SaturatorEffect::setAmount (float value) noexcept
{
    // A negative amount would let the curve's denominator reach 0; a value
    // that is not finite keeps the amount.
    if (! std::isfinite (value))
        return;

    amount = juce::jlimit (0.0f, 0.999f, value);
    // An amount of 0.5 gives a factor of 2: at unity gains and fully wet, 0.5 leaves as 3 * 0.5 /
    // (0.5 * 2 + 1) = 0.75, while 1 stays 1. The cap of 0.999 keeps the divisor above 0 and the
    // factor near 1998 at most.
    curveFactor = 2.0f * amount / (1.0f - amount);
}

void SaturatorEffect::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case Saturation:
            // Kept apart from the amount, which applyEffect() overwrites with the modulated
            // product.
            saturation = newValue;
            setAmount (newValue);
            break;
        case WetAmount:
            wet = newValue;
            dry = 1.0f - newValue;
            break;
        case PreGain:  preGain = decibelsToGain (newValue); break;
        case PostGain: postGain = decibelsToGain (newValue); break;
        default: break;
    }
}

void SaturatorEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    // Both channels are written, so the buffer needs at least two.
    float* l = buffer.getWritePointer (0, startSample);
    float* r = buffer.getWritePointer (1, startSample);

    auto& slot = getModulationChains()[0];

    // A null pointer means there are no per-sample values, and the constant below serves the whole
    // block.
    if (const float* m = slot.getVoiceValuesForReading (startSample))
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // Every eighth sample keeps the factor of the sample before.
            if ((i & 7) != 0)
                setAmount (m[i] * saturation);

            l[i] = shape (l[i]);
            r[i] = shape (r[i]);
        }

        return;
    }

    setAmount (slot.getConstantValue() * saturation);

    for (int i = 0; i < numSamples; ++i)
    {
        l[i] = shape (l[i]);
        r[i] = shape (r[i]);
    }
}

juce::ValueTree SaturatorEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    exportAttributes (v, 0, numParameters);
    return v;
}

void SaturatorEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    restoreAttributes (v, 0, numParameters);
}

} // namespace orva
