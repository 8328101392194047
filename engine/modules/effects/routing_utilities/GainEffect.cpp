/*
 * Runs a stereo signal through polarity, delay, gain, width and balance, in that order, and then
 * meters the result. Attributes arrive in user units and are stored in the form the audio code
 * needs, such as linear gain and a width factor. Each block reads its modulation values at the
 * start sample and combines them with the stored settings. Smoothers carry gain and balance from
 * one block to the next, so they and the delay lines have to be prepared before playing.
 */
#include "engine/modules/effects/routing_utilities/GainEffect.h"

#include "engine/core/modulation/ModulatorChain.h"

namespace orva {

GainEffect::GainEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    // The order of these calls has to match the Attributes enum, because the index is not passed.
    addAttribute ("Gain", { -100.0f, maxGainDecibels });
    addAttribute ("Delay", { 0.0f, maxDelayMilliseconds });
    addAttribute ("Width", { 0.0f, 200.0f });       // percent: mono to twice the side signal
    addAttribute ("Balance", { -100.0f, 100.0f });
    addAttribute ("InvertPolarity", AttributeRanges::toggle);
    appendEditorStates ({ "GainChainShown", "DelayChainShown", "WidthChainShown", "BalanceChainShown" });

    // The chains are later fetched by their Chains index, so they are declared in that order and
    // before they are finalised.
    declareModulationChain ("Gain Modulation", Modulation::GainMode);
    declareModulationChain ("Delay Modulation", Modulation::GainMode);
    declareModulationChain ("Width Modulation", Modulation::GainMode);
    declareModulationChain ("Pan Modulation", Modulation::PanMode);
    finaliseModulationChains();

    setChainValueText (GainChain, [] (const Processor& p, float x)
    {
        // The text shows the gain that results from the modulation: a gain of 1.0 with x at 0.5
        // reads -6.0 dB.
        return juce::String (gainToDecibels (static_cast<const GainEffect&> (p).gain * x), 1) + " dB";
    });

    setChainValueText (DelayChain, [] (const Processor& p, float x)
    {
        return juce::String (juce::roundToInt (x * static_cast<const GainEffect&> (p).delay)) + " ms";
    });

    setChainValueText (WidthChain, [] (const Processor& p, float x)
    {
        const float w = static_cast<const GainEffect&> (p).width;
        return juce::String (juce::roundToInt (((w - 1.0f) * x + 1.0f) * 100.0f)) + "%";
    });

    setChainValueText (BalanceChain, [] (const Processor& p, float x)
    {
        const float b = static_cast<const GainEffect&> (p).balance;
        // Here x is centred on 0.5: a balance of 100 with x at 0.75 shows 50, and x at 0.25 shows
        // -50.
        return getBalanceText ((float) juce::roundToInt (b * (x - 0.5f) * 2.0f));
    });

    for (auto* line : { &delayLeft, &delayRight })
    {
        // Gives the lines a usable rate and fade from the start, since a delay time can be set
        // before playback is prepared. prepareToPlay() replaces both values.
        line->setFadeTimeSamples (1024);
        line->prepareToPlay (44100.0);
    }
}

GainEffect::~GainEffect() = default;

float GainEffect::readAttribute (int index) const
{
    switch (index)
    {
        // Gain and width are stored as factors, so they are converted back to the units of their
        // ranges: a width of 1.5 reads as 150.
        case Gain:           return gainToDecibels (gain);
        case Delay:          return delay;
        case Width:          return width * 100.0f;
        case Balance:        return balance;
        case InvertPolarity: return invertPolarity ? 1.0f : 0.0f;
        default:             return 1.0f;
    }
}

void GainEffect::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case Gain:
            gain = decibelsToGain (newValue);
            break;

        case Delay:
            delay = newValue;
            // The lines take seconds while the attribute is in milliseconds, so 250 becomes 0.25.
            delayLeft.setDelayTimeSeconds ((double) newValue / 1000.0);
            delayRight.setDelayTimeSeconds ((double) newValue / 1000.0);
            break;

        case Width:          width = newValue / 100.0f; break;
        case Balance:        balance = newValue; break;
        case InvertPolarity: invertPolarity = newValue != 0.0f; break;
        default:             break;
    }
}

void GainEffect::prepareToPlay (double sampleRate, int blockSize)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, blockSize);

    if (sampleRate <= 0.0)
        return;

    for (auto* line : { &delayLeft, &delayRight })
    {
        line->prepareToPlay (sampleRate);
        line->setFadeTimeSamples (blockSize);
    }

    for (auto* s : { &gainSmootherLeft, &gainSmootherRight })
    {
        // The gain ramps last 50 ms, which is 2400 samples at 48 kHz.
        s->reset ((int) std::floor (sampleRate * 0.05));
        // Starts at the current gain, so playback does not begin with a ramp from an older value.
        s->setCurrentAndTargetValue (gain);
    }

    // This smoother advances once per block, so its rate is blocks per second: 48000 Hz with 512
    // samples gives 93.75. The check avoids a division by zero.
    if (blockSize > 0)
        balanceSmoother.prepareToPlay (sampleRate / (double) blockSize);

    balanceSmoother.setSmoothingTime (1000.0f);
}

void GainEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    // Both channels are written below, so a mono buffer passes through unprocessed.
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    auto& chains = getModulationChains();
    float* l = buffer.getWritePointer (0, startSample);
    float* r = buffer.getWritePointer (1, startSample);

    if (invertPolarity)
        buffer.applyGain (-1.0f);

    const float g = gain * chains[GainChain].getModulationValueAt (startSample);
    // Each channel has its own smoother because applying the gain advances the ramp. With a shared
    // one, the right channel would start where the left channel's ramp ended.
    gainSmootherLeft.setTargetValue (g);
    gainSmootherRight.setTargetValue (g);

    const float delayModulation = chains[DelayChain].getModulationValueAt (startSample);

    if (delayModulation != 1.0f)
    {
        // Modulation scales the set time: 200 ms with a value of 0.5 gives 0.1 s.
        delayLeft.setDelayTimeSeconds ((double) (delayModulation * delay) / 1000.0);
        delayRight.setDelayTimeSeconds ((double) (delayModulation * delay) / 1000.0);
    }

    // With no delay set, the lines are skipped and only the gain is applied.
    if (delay != 0.0f)
    {
        delayLeft.processBlock (l, numSamples);
        gainSmootherLeft.applyGain (l, numSamples);
        delayRight.processBlock (r, numSamples);
    }
    else
    {
        gainSmootherLeft.applyGain (l, numSamples);
    }

    gainSmootherRight.applyGain (r, numSamples);

    // A width of exactly 1 can be skipped whatever the modulation is, since (1 - 1) * c + 1 is
    // always 1.
    if (width != 1.0f)
    {
        float w = width;
        const float c = chains[WidthChain].getModulationValueAt (startSample);

        // Modulation moves the width between neutral and the set value: a width of 2.0 gives 1.5
        // at c = 0.5 and 1.0 at c = 0.
        if (c != 1.0f)
            w = (width - 1.0f) * c + 1.0f;

        applyStereoWidth (l, r, numSamples, w);
    }

    float u = balanceSmoother.smooth (balance);

    if (chains[BalanceChain].isActive())
        u *= chains[BalanceChain].getModulationValueAt (startSample);

    const auto panGains = getPanGains (u);

    // Equal gains do not shift the balance, so the two multiplications are left out.
    if (panGains.left != panGains.right)
    {
        juce::FloatVectorOperations::multiply (l, panGains.left, numSamples);
        juce::FloatVectorOperations::multiply (r, panGains.right, numSamples);
    }

    // The levels are taken last, so they include every stage above.
    meterValues[1].store (buffer.getMagnitude (0, startSample, numSamples));
    meterValues[3].store (buffer.getMagnitude (1, startSample, numSamples));
}

juce::ValueTree GainEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    exportAttributes (v, 0, numEffectParameters);
    return v;
}

void GainEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    restoreAttributes (v, 0, numEffectParameters);
}

} // namespace orva
