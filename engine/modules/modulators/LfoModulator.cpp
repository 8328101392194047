#include "engine/modules/modulators/LfoModulator.h"

#include <atomic>
#include <cmath>

#include "engine/core/modulation/TempoSyncTable.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {

namespace lfo_modulator_detail {

struct WaveTables
{
    float sine[LfoModulator::tableSize];
    float triangle[LfoModulator::tableSize];
    float saw[LfoModulator::tableSize];
    float square[LfoModulator::tableSize];
    float random[LfoModulator::tableSize];
};

/** Built once per process, on first use (thread-safe static initialisation). */
const WaveTables& getWaveTables()
{
    static const WaveTables tables = []
    {
        WaveTables t {};
        juce::Random r;

        for (int i = 0; i < LfoModulator::tableSize; ++i)
        {
            t.sine[i] = 0.5f + 0.5f * std::cos ((float) i * 3.1415927f / 256.0f);
            t.triangle[i] = i < 256 ? 1.0f - 2.0f * (float) i / 512.0f : 2.0f * (float) i / 512.0f - 1.0f;
            t.saw[i] = (float) i / 512.0f;
            t.square[i] = i < 256 ? 1.0f : 0.0f;
        }

        for (int block = 0; block < 16; ++block)
        {
            const float v = r.nextFloat();

            for (int i = 0; i < 32; ++i)
                t.random[block * 32 + i] = v;
        }

        return t;
    }();

    return tables;
}

const juce::Identifier frequencyId ("Frequency");
const juce::Identifier fadeInId ("FadeIn");
const juce::Identifier waveformTypeId ("WaveformType");  // stored spelling; the parameter is "WaveFormType"
const juce::Identifier legatoId ("Legato");
const juce::Identifier tempoSyncId ("TempoSync");
const juce::Identifier smoothingTimeId ("SmoothingTime");
const juce::Identifier lfoLoopEnabledId ("LoopEnabled");
const juce::Identifier phaseOffsetId ("PhaseOffset");
const juce::Identifier customWaveformId ("CustomWaveform");
const juce::Identifier stepDataId ("StepData");

} // namespace lfo_modulator_detail

LfoModulator::LfoModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, m),
      LookupTableProcessor (mc),
      customTable (std::make_unique<SampleLookupTable>()),
      stepData (std::make_unique<SliderPackData> (mc != nullptr ? mc->getControlUndoManager() : nullptr,
                                                  mc != nullptr ? mc->getGlobalUIUpdater() : nullptr)),
      waveformUpdater (std::make_unique<WaveformUpdater> (*this))
{
    chains.addChainDescription ({ this, "LFO Intensity Mod", 0, Modulation::GainMode });
    chains.addChainDescription ({ this, "LFO Frequency Mod", 0, Modulation::GainMode });
    chains.createChains();

    for (auto& slot : chains)
        if (auto* f = slot.getChain()->getFactoryType())
            f->setConstrainer (new NoGlobalEnvelopeConstrainer(), true);

    editorStateIdentifiers.add ("IntensityChainShown");
    editorStateIdentifiers.add ("FrequencyChainShown");

    addAttribute ("Frequency", { 0.0f, maxFrequency });   // hertz, or the tempo index while TempoSync is on
    addAttribute ("FadeIn", AttributeRanges::milliseconds);
    addAttribute ("WaveFormType", { 0.0f, (float) Steps });
    addAttribute ("Legato", AttributeRanges::toggle);
    addAttribute ("TempoSync", AttributeRanges::toggle);
    addAttribute ("SmoothingTime", AttributeRanges::milliseconds);
    addAttribute ("NumSteps", AttributeRange { 0.0f, (float) maxSteps }.structural());   // resizes the slider pack
    addAttribute ("LoopEnabled", AttributeRanges::toggle);
    addAttribute ("PhaseOffset", AttributeRanges::normalised);

    transform = [] (float x) { return 2.0f * x - 1.0f; };

    if (mc != nullptr)
        mc->addTempoListener (this);

    stepData->setNumSliders (16);
    lfo_modulator_detail::getWaveTables();
    setWaveform (Sine);

    customTable->addChangeListener (waveformUpdater.get());
    stepData->addChangeListener (waveformUpdater.get());

    juce::WeakReference<LfoModulator> ref (this);

    customTable->setXTextConverter ([ref] (float x)
    {
        auto* lfo = ref.get();

        if (lfo == nullptr)
            return juce::String();

        if (lfo->tempoSync)
            return juce::String (juce::roundToInt (x * 100.0f)) + "% of " + TempoSyncTable::getName (lfo->tempoIndex);

        return juce::String (juce::roundToInt (1.0f / lfo->frequency * x * 1000.0f)) + " ms";
    });

    setFadeInTime (fadeInTime);
}

LfoModulator::~LfoModulator()
{
    if (auto* mc = getMainController())
        mc->removeTempoListener (this);

    customTable->removeChangeListener (waveformUpdater.get());
    stepData->removeChangeListener (waveformUpdater.get());
    chains.clearChains();
    masterReference.clear();
}

//==============================================================================
float LfoModulator::readAttribute (int index) const
{
    switch (index)
    {
        case Frequency:     return tempoSync ? (float) tempoIndex : frequency;
        case FadeIn:        return fadeInTime;
        case WaveFormType:  return (float) waveform.load();
        case Legato:        return legato ? 1.0f : 0.0f;
        case TempoSync:     return tempoSync ? 1.0f : 0.0f;
        case SmoothingTime: return smoother.getSmoothingTime();
        case NumSteps:      return (float) stepData->getNumSliders();
        case LoopEnabled:   return loopEnabled ? 1.0f : 0.0f;
        case PhaseOffset:   return (float) phaseOffset;
        default:            return -1.0f;
    }
}

float LfoModulator::getDefaultValue (int index) const
{
    switch (index)
    {
        case Frequency:     return tempoSync ? 8.0f : 3.0f;
        case FadeIn:        return 1000.0f;
        case WaveFormType:  return 1.0f;
        case Legato:        return 1.0f;
        case TempoSync:     return 0.0f;
        case SmoothingTime: return 5.0f;
        case NumSteps:      return 16.0f;
        case LoopEnabled:   return 1.0f;
        case PhaseOffset:   return 0.0f;
        default:            return -1.0f;
    }
}

void LfoModulator::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case Frequency:
            if (tempoSync)
                tempoIndex = (int) newValue;
            else
                frequency = newValue;

            calculateIncrement();
            break;

        case FadeIn:
            if (newValue != fadeInTime)
                setFadeInTime (newValue);

            break;

        case WaveFormType:  setWaveform ((int) newValue); break;
        case Legato:        legato = newValue >= 0.5f; break;
        case TempoSync:     tempoSync = newValue >= 0.5f; break;

        case SmoothingTime:
            smoothingTime = newValue;
            smoother.setSmoothingTime (newValue);
            break;

        case NumSteps:      stepData->setNumSliders (juce::jmax (1, (int) newValue)); break;
        case LoopEnabled:   loopEnabled = newValue > 0.5f; break;
        case PhaseOffset:   phaseOffset = (double) newValue; break;
        default:            break;
    }
}

Processor* LfoModulator::getChildProcessor (int index)
{
    return chains.getChain (index);
}

const Processor* LfoModulator::getChildProcessor (int index) const
{
    return chains.getChain (index);
}

void LfoModulator::setBypassed (bool shouldBeBypassed, juce::NotificationType notify)
{
    numPressedKeys = 0;
    Processor::setBypassed (shouldBeBypassed, notify);
}

//==============================================================================
void LfoModulator::calculateIncrement() noexcept
{
    float f = frequency;

    if (tempoSync)
    {
        double bpm = getMainController() != nullptr ? getMainController()->getBpm() : 120.0;

        if (! (bpm > 0.0))
            bpm = 120.0;

        const float q = TempoSyncTable::getFactor (tempoIndex);
        f = 1.0f / ((60.0f / (float) bpm) * q);
    }

    increment = controlRate > 0.0 ? (double) (f * frequencyFactor) / controlRate * (double) tableSize : 0.0;

    if (! std::isfinite (increment))
        increment = 0.0;
}

void LfoModulator::setFadeInTime (float ms) noexcept
{
    fadeInTime = ms;

    if (ms == 0.0f)
    {
        fadeInCoefficient = 0.0f;
        fadeInOffset = 1.0f;
        return;
    }

    const float ratio = 0.3f;
    const float n = juce::jmax ((float) controlRate * 0.001f * ms, 0.000001f);
    fadeInCoefficient = std::exp (-std::log ((1.0f + ratio) / ratio) / n);
    fadeInOffset = (1.0f - fadeInCoefficient) * (1.0f + ratio);
}

void LfoModulator::setWaveform (int newWaveform) noexcept
{
    const auto& t = lfo_modulator_detail::getWaveTables();

    // The table goes first, so a reader seeing the new waveform finds its table;
    // the random wave reads none and keeps the last one.
    switch (newWaveform)
    {
        case Triangle: currentTable = t.triangle; break;
        case Saw:      currentTable = t.saw; break;
        case Square:   currentTable = t.square; break;
        case Random:   if (currentTable.load() == nullptr) currentTable = t.sine; break;
        case Custom:   currentTable = customTable->getReadPointer(); break;
        default:       currentTable = t.sine; break;
    }

    waveform = newWaveform;

    triggerWaveformUpdate();
}

float LfoModulator::customEntry (int index) const noexcept
{
    SpinReadWriteLock::ScopedReadLock sl (customTable->getLock());
    return customTable->getReadPointer()[index];
}

float LfoModulator::stepValue (int index) const noexcept
{
    const float v = stepData->getValue (index);
    return v > 0.0f ? juce::jmin (v, 1.0f) : 0.0f;
}

float LfoModulator::calculateNewValue() noexcept
{
    const double p = phase;
    const int i = (int) p;
    const int index = i & (tableSize - 1);
    const int next = (i + 1) & (tableSize - 1);

    const juce::int64 newCycle = wrappedCycles + (juce::int64) std::floor ((p + increment) / (double) tableSize);
    const juce::int64 previousCycle = cycleIndex;
    cycleIndex = newCycle;

    float v = 0.0f;

    if (waveform == Random)
    {
        if (newCycle != previousCycle)
            randomValue = random.nextFloat();

        v = randomValue;
    }
    else if (waveform == Steps)
    {
        const int numSliders = juce::jmax (1, stepData->getNumSliders());

        if (newCycle == previousCycle)
        {
            v = lastStepValue;
        }
        else if (! loopEnabled && currentStep + 1 == numSliders)
        {
            if (holdValue == -1.0f)
                holdValue = 1.0f - stepValue (numSliders - 1);

            v = holdValue;
            lastStepValue = v;
        }
        else
        {
            currentStep = (int) (((newCycle % numSliders) + numSliders) % numSliders);
            const float s = 1.0f - stepValue (currentStep);

            if (currentStep != stepData->getDisplayedIndex())
            {
                stepData->setDisplayedIndex (currentStep);
                stepData->sendPooledChangeMessage();
            }

            v = 0.5f * lastStepValue + 0.5f * s;
            lastStepValue = s;
        }
    }
    else if (waveform == Custom && ! loopEnabled && (wrappedCycles > 0 || p > 511.0))
    {
        if (holdValue == -1.0f)
            holdValue = customEntry (tableSize - 1);

        v = 1.0f - holdValue;
    }
    else
    {
        const float alpha = (float) p - (float) i;
        float a, b;

        if (waveform == Custom)
        {
            SpinReadWriteLock::ScopedReadLock sl (customTable->getLock());
            const float* table = currentTable.load();
            a = table[index];
            b = table[next];
        }
        else
        {
            const float* table = currentTable.load();
            a = table[index];
            b = table[next];
        }

        v = 1.0f - ((1.0f - alpha) * a + alpha * b);
    }

    if (fadeInTime != 0.0f || fadeInGain < 1.0f)
        fadeInGain = fadeInCoefficient * fadeInGain + fadeInOffset;
    else
        fadeInGain = 1.0f;

    fadeInGain = juce::jlimit (0.0f, 1.0f, fadeInGain);

    const float out = smoother.smooth (1.0f - fadeInGain * v);
    phase = p + increment;

    if (! (phase < phaseWrap && phase >= 0.0))
    {
        const double wraps = std::floor (phase / phaseWrap);
        phase -= wraps * phaseWrap;
        wrappedCycles += (juce::int64) wraps * (juce::int64) (phaseWrap / (double) tableSize);
    }

    return out;
}

void LfoModulator::computeBlock (int startIndex, int numValues) noexcept
{
    auto* values = getBlockValues();

    if (values == nullptr || numValues <= 0)
        return;

    for (int k = 0; k < numValues; ++k)
        values[startIndex + k] = calculateNewValue();

    if (++rulerCounter >= rulerInterval)
    {
        rulerCounter = 0;

        if (waveform == Custom)
        {
            const float position = (loopEnabled || (wrappedCycles == 0 && phase < (double) tableSize))
                                 ? (float) (((int) phase) % tableSize) / (float) tableSize
                                 : 1.0f;
            sendTableIndexChangeMessage (false, customTable.get(), position);
        }
    }

    for (auto& slot : chains)
    {
        slot.calculateMonophonicModulationValues (startIndex * 8, numValues * 8);
        slot.calculateModulationValuesForVoice (0, startIndex * 8, numValues * 8);
    }

    frequencyRefreshCounter += numValues;

    if (frequencyRefreshCounter >= tableSize)
    {
        frequencyRefreshCounter %= tableSize;
        frequencyFactor = chains[FrequencyChain].getModulationValueAt (startIndex * 8);
        calculateIncrement();
    }

    auto& intensitySlot = chains[IntensityChain];

    if (auto* h = intensitySlot.getVoiceValuesForWriting (startIndex * 8))
    {
        for (int k = 0; k < numValues; ++k)
            values[startIndex + k] = h[k] * values[startIndex + k] + (1.0f - h[k]);
    }
    else
    {
        const float h0 = intensitySlot.getConstantValue();

        if (h0 != 1.0f)
            for (int k = 0; k < numValues; ++k)
                values[startIndex + k] = h0 * values[startIndex + k] + (1.0f - h0);
    }
}

void LfoModulator::restart() noexcept
{
    cycleIndex = 0;
    wrappedCycles = 0;
    holdValue = -1.0f;
    phase = phaseOffset * (double) tableSize;

    if (waveform == Steps)
    {
        currentStep = 0;
        lastStepValue = 1.0f - stepValue (0);

        if (stepData->getDisplayedIndex() != 0)
        {
            stepData->setDisplayedIndex (0);
            stepData->sendPooledChangeMessage();
        }
    }

    chains[IntensityChain].startVoice (0);
    fadeInGain = 0.0f;
    frequencyFactor = chains[FrequencyChain].startVoice (0);
    calculateIncrement();
}

void LfoModulator::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    for (auto& slot : chains)
        slot.handleOrvaEvent (e);

    if (e.isAllNotesOff())
    {
        numPressedKeys = 0;
    }
    else if (e.isNoteOn())
    {
        if (! legato || numPressedKeys == 0)
            restart();

        ++numPressedKeys;
    }
    else if (e.isNoteOff())
    {
        numPressedKeys = juce::jmax (0, numPressedKeys - 1);

        if (! legato || numPressedKeys == 0)
            for (auto& slot : chains)
                slot.stopVoice (0);
    }
}

void LfoModulator::prepareToPlay (double sampleRate, int blockSize)
{
    TimeVariantModulator::prepareToPlay (sampleRate, blockSize);

    if (sampleRate == -1.0)
        return;

    for (auto& slot : chains)
        slot.prepareToPlay (sampleRate, blockSize);

    setFadeInTime (fadeInTime);
    calculateIncrement();
    smoother.prepareToPlay (controlRate);
    smoother.setSmoothingTime (smoothingTime);
    rulerInterval = 10;
    rulerCounter = 0;
    random.setSeedRandomly();
}

void LfoModulator::tempoChanged (double)
{
    calculateIncrement();
}

//==============================================================================
juce::ValueTree LfoModulator::exportAsValueTree() const
{
    using namespace lfo_modulator_detail;

    auto v = TimeVariantModulator::exportAsValueTree();
    v.setProperty (frequencyId, getAttribute (Frequency), nullptr);
    v.setProperty (fadeInId, getAttribute (FadeIn), nullptr);
    v.setProperty (waveformTypeId, getAttribute (WaveFormType), nullptr);
    v.setProperty (legatoId, getAttribute (Legato), nullptr);
    v.setProperty (tempoSyncId, getAttribute (TempoSync), nullptr);
    v.setProperty (smoothingTimeId, getAttribute (SmoothingTime), nullptr);
    v.setProperty (lfoLoopEnabledId, getAttribute (LoopEnabled), nullptr);
    v.setProperty (phaseOffsetId, getAttribute (PhaseOffset), nullptr);
    v.setProperty (customWaveformId, customTable->exportData(), nullptr);
    v.setProperty (stepDataId, stepData->toBase64(), nullptr);
    return v;
}

void LfoModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    using namespace lfo_modulator_detail;

    TimeVariantModulator::restoreFromValueTree (v);

    setInternalAttribute (TempoSync, (float) v.getProperty (tempoSyncId, 0.0f));
    setInternalAttribute (Frequency, (float) v.getProperty (frequencyId, 0.0f));
    setInternalAttribute (FadeIn, (float) v.getProperty (fadeInId, 0.0f));
    setInternalAttribute (WaveFormType, (float) v.getProperty (waveformTypeId, 0.0f));
    setInternalAttribute (Legato, (float) v.getProperty (legatoId, 0.0f));
    setInternalAttribute (PhaseOffset, (float) v.getProperty (phaseOffsetId, getDefaultValue (PhaseOffset)));
    setInternalAttribute (SmoothingTime, (float) v.getProperty (smoothingTimeId, 0.0f));

    if (v.hasProperty (lfoLoopEnabledId))
        setInternalAttribute (LoopEnabled, (float) v.getProperty (lfoLoopEnabledId));

    customTable->restoreData (v.getProperty (customWaveformId).toString());

    const auto steps = v.getProperty (stepDataId).toString();

    if (steps.isNotEmpty())
        restoreSliderPackFromState (*stepData, *this, stepDataId, steps, maxSteps);

    triggerWaveformUpdate();
}

void LfoModulator::getDisplayTable (int, const float*& values, int& numValues, float& normalisation)
{
    normalisation = 1.0f;

    if (waveform == Random)
    {
        values = lfo_modulator_detail::getWaveTables().random;
        numValues = tableSize;
        displayMode = 0;
        return;
    }

    if (waveform == Steps)
    {
        const int n = stepData->getNumSliders();
        stepDisplayValues.resize ((size_t) juce::jmax (1, n));

        for (int i = 0; i < n; ++i)
            stepDisplayValues[(size_t) i] = stepValue (i);

        values = stepDisplayValues.data();
        numValues = n;
        displayMode = 0;
        return;
    }

    values = currentTable.load();
    numValues = tableSize;
    displayMode = 1;
}

} // namespace orva
