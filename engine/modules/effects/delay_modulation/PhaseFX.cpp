/*
 * Sweeps a chain of all-pass stages per channel and adds its output to the input, which produces
 * moving notches. Attribute writes set targets for two frequency smoothers; once per block
 * applyEffect() advances them and passes the ordered pair to both phasers as their range. The
 * modulation chain then picks a point in that range, per sample or once for the block, and
 * setSweep() turns it into the stage coefficients that process() uses. prepareToPlay() must supply
 * a sample rate first, because the range is stored relative to Nyquist.
 */
#include "engine/modules/effects/delay_modulation/PhaseFX.h"

#include "engine/core/modulation/ModulatorChain.h"

namespace orva {

//==============================================================================
void PhaseFX::Phaser::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    // The stored corners are fractions of Nyquist, so a new rate means deriving them again from
    // the frequencies in Hz.
    setRange (lowerHz, upperHz);
}

void PhaseFX::Phaser::setRange (float newLowerHz, float newUpperHz) noexcept
{
    lowerHz = newLowerHz;
    upperHz = newUpperHz;

    // Before a rate is known just the Hz values are kept; setSampleRate() comes back here to
    // convert them.
    if (sampleRate > 0.0)
    {
        const auto nyquist = (float) (sampleRate * 0.5);
        // At 44100 Hz, 400 Hz becomes about 0.0181 and 1600 Hz about 0.0726.
        lower = lowerHz / nyquist;
        upper = upperHz / nyquist;
    }
}

void PhaseFX::Phaser::setSweep (float v) noexcept
{
    // A corner of 0 gives coefficient 1 and one at Nyquist gives 0, so corners in between keep the
    // all-pass poles inside the unit circle. With the range 0.0181 to 0.0726, v = 0 gives about
    // 0.964 and v = 1 about 0.865.
    const float d = lower + (upper - lower) * v;
    const float coefficient = (1.0f - d) / (1.0f + d);

    for (auto& c : a)
        c = coefficient;
}

float PhaseFX::Phaser::process (float x) noexcept
{
    // The feedback is the last stage's output from the previous sample; that one-sample delay is
    // what makes the loop computable.
    float u = x + memory * feedbackGain;

    for (int i = 0; i < numStages; ++i)
    {
        // A first-order all-pass with a single state value: it leaves the level of every frequency
        // alone and shifts only the phase. The state update needs the y just computed, so these
        // lines cannot be swapped.
        const float y = z[i] - a[i] * u;
        z[i] = a[i] * y + u;
        u = y;
    }

    memory = u;
    // Adding the input is what creates the notches: frequencies that the stages have turned by
    // half a cycle cancel against it.
    return x + memory;
}

//==============================================================================
PhaseFX::PhaseFX (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    // The phasers' loop gain is 0.99 times "Feedback": below 1 over the whole range.
    addAttribute ("Frequency1", AttributeRanges::frequency);
    addAttribute ("Frequency2", AttributeRanges::frequency);
    addAttribute ("Feedback", AttributeRanges::normalised);
    addAttribute ("Mix", AttributeRanges::normalised);

    appendEditorStates ({ "PhaseModulationChainShown" });

    // The chain has to be declared before the calls below can address it as index 0.
    declareModulationChain ("Phase Modulation", Modulation::GainMode);
    finaliseModulationChains();
    setChainExpandsToAudioRate (0);

    // Shows the frequency that a chain value stands for: with 400 and 1600 Hz, 0.5 reads as 1000
    // Hz. It captures nothing and reads the processor passed in, so the text follows later
    // frequency changes.
    setChainValueText (0, [] (const Processor& p, float x)
    {
        const auto& fx = static_cast<const PhaseFX&> (p);
        return getFrequencyText (fx.frequency1 + (fx.frequency2 - fx.frequency1) * x);
    });
}

PhaseFX::~PhaseFX() = default;

float PhaseFX::readAttribute (int index) const
{
    switch (index)
    {
        case Frequency1: return frequency1;
        case Frequency2: return frequency2;
        case Feedback:   return feedback;
        case Mix:        return mix;
        default:         return 1.0f;
    }
}

float PhaseFX::getDefaultValue (int index) const
{
    switch (index)
    {
        case Frequency1: return 400.0f;
        case Frequency2: return 1600.0f;
        default:         return 1.0f;
    }
}

void PhaseFX::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case Frequency1:
            // The plain field is what readAttribute() and a later prepareToPlay() use; the
            // smoother moves the audible value there over several blocks.
            frequency1 = newValue;
            frequencySmoother1.setTargetValue (newValue);
            break;

        case Frequency2:
            frequency2 = newValue;
            frequencySmoother2.setTargetValue (newValue);
            break;

        case Feedback:
            feedback = newValue;
            phaserLeft.feedbackGain = newValue * 0.99f;
            phaserRight.feedbackGain = newValue * 0.99f;
            break;

        case Mix: mix = newValue; break;
        default:  break;
    }
}

void PhaseFX::prepareToPlay (double sampleRate, int blockSize)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, blockSize);

    if (sampleRate > 0.0 && sampleRate != lastSampleRate && blockSize > 0)
    {
        lastSampleRate = sampleRate;

        // The smoothers advance once per applyEffect() call, so their rate is blocks per second.
        // With 512 samples at 44100 Hz that is about 86, and the 0.05 s ramp takes roughly four
        // blocks.
        const double blockRate = sampleRate / (double) blockSize;
        // Starts at the current frequency, so that playback does not sweep up from the smoother's
        // initial 0 Hz.
        frequencySmoother1.setValueAndRampTime (frequency1, blockRate, 0.05);
        frequencySmoother2.setValueAndRampTime (frequency2, blockRate, 0.05);

        phaserLeft.setSampleRate (sampleRate);
        phaserRight.setSampleRate (sampleRate);
    }
}

void PhaseFX::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    const float f1 = frequencySmoother1.getNextValue();
    const float f2 = frequencySmoother2.getNextValue();

    // Frequency1 may be set above Frequency2. Ordering them keeps sweep value 0 at the lower
    // corner and 1 at the upper one.
    for (auto* p : { &phaserLeft, &phaserRight })
        p->setRange (juce::jmin (f1, f2), juce::jmax (f1, f2));

    // The phaser output already contains the input, so even a mix of 1 keeps the direct signal
    // that the notches depend on.
    const float wetMix = mix;
    const float dry = 1.0f - wetMix;

    float* l = buffer.getWritePointer (0, startSample);
    float* r = buffer.getWritePointer (1, startSample);

    auto& slot = getModulationChains()[0];

    // Per-sample values exist while the chain is modulated; the coefficients then have to be
    // renewed for each sample.
    if (const float* values = slot.getVoiceValuesForReading (startSample))
    {
        for (int i = 0; i < numSamples; ++i)
        {
            phaserLeft.setSweep (values[i]);
            l[i] = dry * l[i] + wetMix * phaserLeft.process (l[i]);
            phaserRight.setSweep (values[i]);
            r[i] = dry * r[i] + wetMix * phaserRight.process (r[i]);
        }
    }
    else
    {
        // One value holds for the whole block, so the coefficients are computed once and the loop
        // only filters.
        const float v = slot.getConstantValue();
        phaserLeft.setSweep (v);
        phaserRight.setSweep (v);

        for (int i = 0; i < numSamples; ++i)
        {
            l[i] = dry * l[i] + wetMix * phaserLeft.process (l[i]);
            r[i] = dry * r[i] + wetMix * phaserRight.process (r[i]);
        }
    }
}

juce::ValueTree PhaseFX::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    exportAttributes (v, 0, numEffectParameters);
    return v;
}

void PhaseFX::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    // Goes through the attribute setters after the base class has restored its part, so that the
    // smoothers and phasers receive the stored values too.
    restoreAttributes (v, 0, numEffectParameters);
}

} // namespace orva
