/*
 * Runs a filter whose settings are kept in plain members and passed on to one of two filter banks,
 * one with a slot per voice and one with a single slot for the sum. The modulators in the four
 * chains decide which bank is in use: processorChanged() works this out again and brings the newly
 * chosen bank up to date. Rendering then goes through renderVoice() for single voices or
 * renderNextBlock() for the sum, and both describe each piece to the bank through
 * makeRenderData(). In a container's chain renderNextBlock() filters in both modes, so there the
 * single-slot bank also gets the parameter writes.
 */
#include "engine/modules/effects/filters_eq/PolyFilterEffect.h"

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/synths/ModulatorSynth.h"

namespace orva {

PolyFilterEffect::PolyFilterEffect (MainController* mc, const juce::String& id, int numVoices)
    : VoiceEffectProcessor (mc, id, numVoices),
      polyFilterBank (numVoices),
      monoFilterBank (1)
{
    polyFilterBank.setMode (FilterBank::StateVariableLP);
    monoFilterBank.setMode (FilterBank::StateVariableLP);

    // The filters limit frequency, Q and gain (a factor of at most 18) themselves;
    // a mode change builds a new filter bank.
    addAttribute ("Gain", { -100.0f, maxGainDecibels });
    addAttribute ("Frequency", AttributeRanges::frequency);
    addAttribute ("Q", { (float) FilterLimits::minQ, (float) FilterLimits::maxQ });
    addAttribute ("Mode", AttributeRange { 0.0f, (float) FilterBank::numFilterModes - 1.0f }.structural());
    addAttribute ("Quality", { 0.0f, (float) maxQuality });
    addAttribute ("BipolarIntensity", AttributeRanges::bipolar);
    appendEditorStates ({ "FrequencyChainShown", "GainChainShown", "BipolarFreqChainShown" });

    // The declaration order must match InternalChains, because those values index
    // getModulationChains().
    declareModulationChain ("Frequency Modulation", Modulation::GainMode);
    declareModulationChain ("Gain Modulation", Modulation::GainMode);
    declareModulationChain ("Bipolar Freq Modulation", Modulation::PanMode);
    declareModulationChain ("Q Modulation", Modulation::GainMode);
    finaliseModulationChains();

    // Listening can only start once the chains exist, hence after finaliseModulationChains().
    for (auto& slot : getModulationChains())
        slot.getChain()->getHandler()->addListener (this);

    auto frequencyText = [] (const Processor& p, float x)
    {
        // Scales the distance above 20 Hz, not the frequency itself: at 20000 Hz a chain value of
        // 0.5 reads 19980 * 0.5 + 20 = 10010 Hz, and 0 reads 20 Hz.
        return getFrequencyText ((p.getAttribute (Frequency) - 20.0f) * x + 20.0f);
    };

    setChainValueText (FrequencyChain, frequencyText);
    setChainValueText (BipolarFrequencyChain, frequencyText);
    setChainValueText (GainChain, [] (const Processor& p, float x)
    {
        // A chain value of 0.5 is the centre and reads 0 dB; with Gain at 12 dB, 0.75 reads 6.0 dB
        // and 0 reads -12.0 dB.
        return juce::String ((x - 0.5f) * 2.0f * p.getAttribute (Gain), 1) + " dB";
    });
}

PolyFilterEffect::~PolyFilterEffect()
{
    // Unregisters first, so that no chain can call processorChanged() on a partly destroyed
    // object.
    for (auto& slot : getModulationChains())
        if (auto* c = slot.getChain())
            c->getHandler()->removeListener (this);

    masterReference.clear();
}

//==============================================================================
float PolyFilterEffect::readAttribute (int index) const
{
    switch (index)
    {
        case Gain:             return gain;
        case Frequency:        return frequency;
        case Q:                return q;
        case Mode:             return (float) mode;
        case Quality:          return (float) quality;
        case BipolarIntensity: return bipolarIntensity;
        default:               return 1.0f;
    }
}

// These values equal the initial values of the members in the class; change both together.
float PolyFilterEffect::getDefaultValue (int index) const
{
    switch (index)
    {
        case Gain:             return 0.0f;
        case Frequency:        return 20000.0f;
        case Q:                return 1.0f;
        case Mode:             return (float) FilterBank::StateVariableLP;
        case Quality:          return 256.0f;
        case BipolarIntensity: return 0.0f;
        default:               return 1.0f;
    }
}

// The members keep the values as set, because a bank that is not in use misses the write and is
// later filled from them in processorChanged().
void PolyFilterEffect::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case Gain:
            gain = newValue;
            // The attribute is in dB while the bank takes a factor: 0 dB becomes 1, and the upper
            // limit of about 25.1 dB becomes 18.
            forEachTargetBank ([g = decibelsToGain (newValue)] (FilterBank& b) { b.setGain (g); });
            break;

        case Frequency:
            frequency = newValue;
            forEachTargetBank ([newValue] (FilterBank& b) { b.setFrequency (newValue); });
            break;

        case Q:
            q = newValue;
            forEachTargetBank ([newValue] (FilterBank& b) { b.setQ (newValue); });
            break;

        case Mode:
        {
            // A mode without a filter of its own is refused and the filter keeps its mode.
            const int m = (int) newValue;

            if (! FilterBank::isSupportedMode (m))
                break;

            mode = m;
            forEachTargetBank ([m] (FilterBank& b) { b.setMode (m); });
            break;
        }

        case Quality:
        {
            const int v = (int) newValue;

            // The test for v > 0 is needed because isPowerOfTwo() also accepts 0. A value such as
            // 300 is ignored and the previous one stays.
            if (v > 0 && juce::isPowerOfTwo (v))
                quality = v;

            break;
        }

        case BipolarIntensity:
            bipolarIntensity = juce::jlimit (-1.0f, 1.0f, newValue);
            // No bank is written here; makeRenderData() reads the smoothed value and applies it to
            // the bipolar chain.
            bipolarIntensitySmoother.setTargetValue (bipolarIntensity);
            break;

        default:
            break;
    }
}

void PolyFilterEffect::prepareToPlay (double sampleRate, int blockSize)
{
    VoiceEffectProcessor::prepareToPlay (sampleRate, blockSize);

    // The ramp is counted in 64-sample pieces, not samples, since makeRenderData() takes one step
    // per call: at 44100 Hz, 50 ms gives 34 steps.
    bipolarIntensitySmoother.reset ((int) std::floor (sampleRate / 64.0 * 0.05));
    // Starts at the stored value, so playback does not begin with a ramp.
    bipolarIntensitySmoother.setCurrentAndTargetValue (bipolarIntensity);

    polyFilterBank.setSampleRate (sampleRate);
    monoFilterBank.setSampleRate (sampleRate);
}

juce::ValueTree PolyFilterEffect::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    exportAttributes (v, 0, numParameters);
    return v;
}

void PolyFilterEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);
    restoreAttributes (v, 0, numParameters);
}

//==============================================================================
float PolyFilterEffect::getChainValue (int chainIndex, int startSample, bool monoPath) const noexcept
{
    const auto& slot = getModulationChains()[chainIndex];

    if (monoPath && ! isInContainerChain())
    {
        // Outside a container only the voice-independent values exist for the sum.
        if (const auto* mono = slot.getMonophonicValues (0))
            return mono[startSample / 8];

        return Modulation::getNeutralValue (chainIndex == BipolarFrequencyChain ? Modulation::PanMode : Modulation::GainMode);
    }

    return slot.getModulationValueAt (startSample);
}

FilterRenderData PolyFilterEffect::makeRenderData (juce::AudioSampleBuffer& b, int voiceIndex, int startSample, int numSamples, bool monoPath) noexcept
{
    FilterRenderData r (b);
    r.voiceIndex = voiceIndex;
    r.startSample = startSample;
    r.numSamples = numSamples;

    const float frequencyValue = getChainValue (FrequencyChain, startSample, monoPath);
    const float gainValue = getChainValue (GainChain, startSample, monoPath);
    const float bip = bipolarIntensitySmoother.getNextValue();

    r.frequencyModulation = frequencyValue;
    // The cube keeps the sign and makes small intensities finer: 0.5 gives 0.125 and -0.5 gives
    // -0.125.
    r.bipolarFrequencyDelta = (double) (bip * bip * bip) * getChainValue (BipolarFrequencyChain, startSample, monoPath);
    r.gainModulation = gainValue;
    r.qModulation = getChainValue (ResonanceChain, startSample, monoPath);

    auto& bank = monoPath ? monoFilterBank : polyFilterBank;

    // Only the displayed voice stores its modulation for the curve; getApproximateCoefficients()
    // selects that voice in the polyphonic bank.
    if (voiceIndex == bank.displayVoiceIndex.load())
    {
        bank.frequencyDisplayFactor.store (frequencyValue);
        bank.gainDisplayFactor.store (gainValue);
    }

    return r;
}

void PolyFilterEffect::startVoice (int voiceIndex, const OrvaEvent& e) noexcept
{
    VoiceEffectProcessor::startVoice (voiceIndex, e);

    polyFilterBank.resetVoice (voiceIndex);

    // The bank for the sum is reset only when its path was idle. A note that starts while it is
    // still running must not cut off the sound in the filter.
    if (! polyMode.load() && ! monoActive)
    {
        monoFilterBank.reset();
        tailCountdown = tailBlocks;
    }

    monoActive = true;
}

void PolyFilterEffect::renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    if (! polyMode.load())
    {
        // The sum is filtered in renderNextBlock().
        tailCountdown = tailBlocks;
        return;
    }

    polyFilterBank.renderPoly (makeRenderData (buffer, voiceIndex, startSample, numSamples, false));
}

void PolyFilterEffect::renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    if (! (isInContainerChain() || (! polyMode.load() && monoActive)))
        return;

    // Pieces stay on a 64-sample grid across calls. With 100 samples from position 0, the pieces
    // are 64 and 36 and the position becomes 36; the next call starts with at most 28 samples,
    // which brings it back to 0.
    while (numSamples > 0)
    {
        const int p = gridPosition;
        int length;

        if (p != 0)
        {
            length = juce::jmin (64 - p, numSamples);
            gridPosition = (p + length) % 64;
        }
        else if (numSamples >= 64)
        {
            length = 64;
        }
        else
        {
            length = numSamples;
            gridPosition = length;
        }

        monoFilterBank.renderMono (makeRenderData (buffer, -1, startSample, length, true));
        startSample += length;
        numSamples -= length;
    }

    // Counts calls, not samples. In a container's chain this also runs with the countdown at 0, so
    // it is set back to 0 rather than left to go negative.
    if (--tailCountdown <= 0)
    {
        tailCountdown = 0;
        monoActive = false;
    }
}

//==============================================================================
juce::IIRCoefficients PolyFilterEffect::getApproximateCoefficients() const
{
    // The parent is looked up on first use and kept as a weak reference, so a deleted parent reads
    // as null and is searched for again.
    if (parentSynth.get() == nullptr)
        parentSynth = const_cast<PolyFilterEffect*> (this)->findParentProcessor (true);

    if (auto* synth = dynamic_cast<ModulatorSynth*> (parentSynth.get()))
    {
        if (polyMode.load() && synth->getLastStartedVoice() != nullptr && synth->getNumActiveVoices() > 0)
        {
            auto& bank = const_cast<FilterBank&> (polyFilterBank);
            bank.displayVoiceIndex.store (synth->getLastStartedVoice()->getVoiceIndex());
            return bank.getApproximateCoefficients();
        }
    }

    return monoFilterBank.getApproximateCoefficients();
}

// One modulator that differs between voices is enough for a true result; bypassed chains, bypassed
// modulators and monophonic envelopes do not count.
bool PolyFilterEffect::computePolyMode (const Processor* leaving) const
{
    for (const auto& slot : getModulationChains())
    {
        auto* chain = slot.getChain();

        if (chain == nullptr || chain->isBypassed())
            continue;

        const auto& handler = chain->getModulatorHandler();

        for (int i = 0; i < handler.getNumProcessors(); ++i)
        {
            const auto* p = handler.getProcessor (i);

            if (p == nullptr || p == leaving || p->isBypassed())
                continue;

            if (dynamic_cast<const VoiceStartModulator*> (p) != nullptr)
                return true;

            if (auto* env = dynamic_cast<const EnvelopeModulator*> (p); env != nullptr && ! env->isInMonophonicMode())
                return true;
        }
    }

    return false;
}

void PolyFilterEffect::processorChanged (Chain::Handler::EventType type, Processor* processor)
{
    // A removal is told before the modulator leaves its chain.
    const bool shouldBePoly = computePolyMode (type == Chain::Handler::Removed ? processor : nullptr);

    if (shouldBePoly == polyMode.load())
        return;

    // Must come before getActiveBank(), which reads this flag to return the bank now in use.
    polyMode.store (shouldBePoly);

    auto& bank = getActiveBank();
    bank.setFrequency (frequency);
    bank.setQ (q);
    bank.setGain (decibelsToGain (gain));
    bank.setMode (mode);
}

} // namespace orva
