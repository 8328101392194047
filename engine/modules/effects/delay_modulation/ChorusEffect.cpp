/*
 * Mixes a stereo signal with a delayed copy of itself whose delay time sweeps periodically,
 * feeding part of that copy back into the delay lines. applyAttribute() stores the raw settings,
 * and updateParameters() turns them into the increment, depths and gains that applyEffect() reads.
 * prepareToPlay() has to come first, since it sizes the input copy and adapts the increment to the
 * sample rate. Phase, write position and the last delayed samples carry over from one block to the
 * next.
 */
#include "engine/modules/effects/delay_modulation/ChorusEffect.h"

namespace orva {

namespace chorus_effect_detail {

// Looked up by attribute index in createDocumentation(), so the order and number of entries must
// match the attributes.
const char* const attributeDescriptions[] = { "The rate of the chorus", "The stereo width of the chorus",
                                              "The feedback amount of the chorus", "The delay amount of the chorus" };

} // namespace chorus_effect_detail

ChorusEffect::ChorusEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    finaliseModulationChains();

    // Every attribute is a share of its largest setting: 10 Hz, 2000 samples
    // (the delay buffers hold 2048), feedback gains of -0.95 to 0.95.
    for (auto* name : { "Rate", "Width", "Feedback", "Delay" })
        addAttribute (name, AttributeRanges::normalised);

    updateParameters();
}

ChorusEffect::~ChorusEffect() = default;

ProcessorDocumentation* ChorusEffect::createDocumentation() const
{
    using namespace chorus_effect_detail;

    auto* d = new ProcessorDocumentation();
    d->title = getName();
    d->addLine (getDescription());

    for (int i = 0; i < numEffectParameters; ++i)
        d->addAttribute (i, getIdentifierForParameterIndex (i), getIdentifierForParameterIndex (i).toString(),
                         attributeDescriptions[i]);

    return d;
}

float ChorusEffect::readAttribute (int index) const
{
    switch (index)
    {
        // Width is held in depth and Delay in sweepAmount; applyAttribute() uses the same pairing.
        case Rate:     return rate;
        case Width:    return depth;
        case Feedback: return feedbackAmount;
        case Delay:    return sweepAmount;
        default:       return 1.0f;
    }
}

void ChorusEffect::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case Rate:  rate = newValue; break;
        case Width: depth = newValue; break;

        case Feedback:
            feedbackAmount = newValue;
            phase = 0.0f;
            break;

        case Delay: sweepAmount = newValue; break;
        default:    break;
    }

    updateParameters();
}

void ChorusEffect::updateParameters() noexcept
{
    const double sr = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;

    // One sweep spans 2 units of phase, hence the factor 2. The rate is exponential: 0 gives 0.01
    // Hz, 0.5 about 0.32 Hz and 1 gives 10 Hz.
    phaseIncrement = (float) (std::pow (10.0, 3.0 * (double) rate - 2.0) * 2.0 / sr);

    // Splits the longest delay into a fixed and a swept part: depth 0.5 gives 500 samples, and a
    // sweepAmount of 0.4 makes that 300 fixed plus 200 swept.
    const float total = 2000.0f * depth * depth;
    staticDepth = total - total * sweepAmount;
    sweepDepth = total - staticDepth;

    wetGain = wet;
    dryGain = 1.0f - wet;

    if (rate < 0.01f)
    {
        // Holds the sweep still at phase 0, where the delay is longest.
        phaseIncrement = 0.0f;
        phase = 0.0f;
    }

    // A setting of 0.5 means no feedback; the magnitude stays below 1 so that the loop decays.
    feedbackGain = 1.9f * feedbackAmount - 0.95f;
}

void ChorusEffect::prepareToPlay (double sampleRate, int blockSize)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, blockSize);

    // Only ever grows, so a smaller block size keeps the larger copy.
    if (blockSize > 0 && blockSize > inputCopy.getNumSamples())
    {
        inputCopy.setSize (2, blockSize);
        inputCopy.clear();
    }

    updateParameters();
}

void ChorusEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    // Mono buffers and blocks longer than the prepared size pass through unchanged.
    if (buffer.getNumChannels() < 2 || numSamples <= 0 || numSamples > inputCopy.getNumSamples())
        return;

    for (int c = 0; c < 2; ++c)
        inputCopy.copyFrom (c, 0, buffer, c, startSample, numSamples);

    constexpr int mask = lineSize - 1;

    const float* inL = inputCopy.getReadPointer (0);
    const float* inR = inputCopy.getReadPointer (1);
    float* outL = buffer.getWritePointer (0, startSample);
    float* outR = buffer.getWritePointer (1, startSample);

    const float inc = phaseIncrement;
    const float fb = feedbackGain;
    const float sweep = sweepDepth;
    const float stat = staticDepth;
    const float dryG = dryGain;
    const float wetG = wetGain;

    float ph = phase;
    int w = writePosition;
    float lastL = lastLeft;
    float lastR = lastRight;

    for (int i = 0; i < numSamples; ++i)
    {
        ph += inc;

        if (ph > 1.0f)
            ph -= 2.0f;

        // Writing moves backwards, so a higher index is an older sample and w + ti lies ti samples
        // in the past.
        w = (w - 1) & mask;

        bufferLeft[w] = inL[i] + lastL * fb;
        bufferRight[w] = inR[i] + lastR * fb;

        // The parabola is equal at phase -1 and 1, so the wrap causes no jump in the delay.
        const float t = stat + sweep * (1.0f - ph * ph);
        const int ti = (int) t;
        const int idx = (w + ti) & mask;
        const int next = (idx + 1) & mask;
        const float f = t - (float) ti;

        lastL = bufferLeft[idx] + f * (bufferLeft[next] - bufferLeft[idx]);
        lastR = bufferRight[idx] + f * (bufferRight[next] - bufferRight[idx]);

        outL[i] = inL[i] * dryG - wetG * lastL;
        outR[i] = inR[i] * dryG - wetG * lastR;
    }

    if (std::abs (lastL) <= 1.0e-10f)
    {
        lastL = 0.0f;
        lastR = 0.0f;
    }

    phase = ph;
    writePosition = w;
    lastLeft = lastL;
    lastRight = lastR;
}

juce::ValueTree ChorusEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    // Must cover the same index range as restoreFromValueTree().
    exportAttributes (v, 0, numEffectParameters);
    return v;
}

void ChorusEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    restoreAttributes (v, 0, numEffectParameters);
}

} // namespace orva
