/*
 * Moves each voice in the stereo field, then sets the width of the voice sum. applyAttribute()
 * stores Pan and Width in normalised form, and both render methods read these members on each
 * call, so a new setting applies from the next segment. renderVoice() takes its position from
 * modulation chain 0, which the constructor declares, and leaves the voice untouched while that
 * chain is inactive. Saving and restoring run the base class first, then the two attributes.
 */
#include "engine/modules/effects/routing_utilities/StereoEffect.h"

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/modules/dsp/DspHelpers.h"

namespace orva {

StereoEffect::StereoEffect (MainController* mc, const juce::String& id, int numVoices)
    : VoiceEffectProcessor (mc, id, numVoices)
{
    addAttribute ("Pan", { -100.0f, 100.0f });
    addAttribute ("Width", { 0.0f, 200.0f });   // percent: mono to twice the side signal

    appendEditorStates ({ "PanChainShown" });

    // The first chain declared gets index 0, which the calls below and renderVoice() use as a
    // literal. A chain declared ahead of it would shift them all.
    declareModulationChain ("Pan Modulation", Modulation::PanMode);
    finaliseModulationChains();
    setChainExpandsToAudioRate (0);

    setChainValueText (0, [] (const Processor& p, float x)
    {
        return getBalanceText ((float) juce::roundToInt (-p.getAttribute (Pan) * x));
    });
}

StereoEffect::~StereoEffect() = default;

float StereoEffect::readAttribute (int index) const
{
    switch (index)
    {
        case Pan:   return pan * 200.0f - 100.0f;
        case Width: return width * 100.0f;
        default:    return 1.0f;
    }
}

void StereoEffect::applyAttribute (int index, float newValue)
{
    // Pan -100, 0 and 100 are stored as 0, 0.5 and 1, Width 150 as 1.5. readAttribute() must stay
    // the exact inverse.
    switch (index)
    {
        case Pan:   pan = (newValue + 100.0f) / 200.0f; break;
        case Width: width = newValue / 100.0f; break;
        default:    break;
    }
}

float StereoEffect::getDefaultValue (int index) const
{
    return index == Pan || index == Width ? 100.0f : 1.0f;
}

void StereoEffect::renderVoice (int, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    auto& slot = getModulationChains()[0];

    if (! slot.isActive() || buffer.getNumChannels() < 2)
        return;

    // Back to -100..100: Pan 50 is stored as 0.75 and gives depth 50, which a chain value of 0.5
    // turns into 25.
    const float depth = (pan - 0.5f) * 200.0f;
    float* l = buffer.getWritePointer (0, startSample);
    float* r = buffer.getWritePointer (1, startSample);

    if (const float* values = slot.getVoiceValuesForReading (startSample))
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto g = getPanGains (depth * values[i]);
            l[i] *= g.left;
            r[i] *= g.right;
        }

        return;
    }

    // Without per-sample values one gain pair serves the whole segment.
    const auto g = getPanGains (depth * slot.getConstantValue());
    juce::FloatVectorOperations::multiply (l, g.left, numSamples);
    juce::FloatVectorOperations::multiply (r, g.right, numSamples);
}

void StereoEffect::renderWholeBuffer (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    // Read once, so the test and the processing use the same width even if a setter writes in
    // between.
    const float w = width;

    if (w == 1.0f || buffer.getNumChannels() < 2)
        return;

    applyStereoWidth (buffer.getWritePointer (0, startSample), buffer.getWritePointer (1, startSample), numSamples, w);
}

juce::ValueTree StereoEffect::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();
    exportAttributes (v, 0, numEffectParameters);
    return v;
}

void StereoEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);
    restoreAttributes (v, 0, numEffectParameters);
}

} // namespace orva
