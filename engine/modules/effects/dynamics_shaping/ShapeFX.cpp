#include "engine/modules/effects/dynamics_shaping/ShapeFX.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/threads/LockHelpers.h"

namespace orva {

namespace shape_fx_detail {

/** A value that is a normal finite float, else 0. */
float normalOrZero (float v) noexcept
{
    return std::isnormal (v) ? v : 0.0f;
}

/** Second-order Butterworth sections (Q = 1/sqrt 2) by the bilinear transform. */
juce::IIRCoefficients makeLowPass (double sampleRate, double frequency) noexcept
{
    const double n = 1.0 / std::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
    const double c = 1.0 / (1.0 + std::sqrt (2.0) * n + n * n);
    return juce::IIRCoefficients (c, 2.0 * c, c, 1.0, 2.0 * c * (1.0 - n * n), c * (1.0 - std::sqrt (2.0) * n + n * n));
}

juce::IIRCoefficients makeHighPass (double sampleRate, double frequency) noexcept
{
    const double n = std::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
    const double c = 1.0 / (1.0 + std::sqrt (2.0) * n + n * n);
    return juce::IIRCoefficients (c, -2.0 * c, c, 1.0, 2.0 * c * (n * n - 1.0), c * (1.0 - std::sqrt (2.0) * n + n * n));
}

/** dst = src x the ramp's next values; a settled ramp multiplies by its value. */
void applyRamp (juce::SmoothedValue<float>& ramp, const float* src, float* dst, int n) noexcept
{
    if (! ramp.isSmoothing())
    {
        juce::FloatVectorOperations::multiply (dst, src, ramp.getTargetValue(), n);
        return;
    }

    for (int i = 0; i < n; ++i)
        dst[i] = src[i] * ramp.getNextValue();
}

} // namespace shape_fx_detail

/** Redraws the graph when the curve table or the graph broadcaster changes. */
struct ShapeFX::TableUpdater : public SafeChangeListener
{
    explicit TableUpdater (ShapeFX& p) : parent (p) {}
    void changeListenerCallback (SafeChangeBroadcaster*) override { parent.updateGraph(); }
    ShapeFX& parent;
};

ShapeFX::ShapeFX (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id),
      LookupTableProcessor (mc),
      graphBroadcaster (std::make_unique<SafeChangeBroadcaster> ("ShapeFX graph"))
{
    for (int i = 0; i < numModes; ++i)
    {
        shapers[(size_t) i] = std::make_unique<FuncShaper<ShapeFunctions::Linear>>();
        shaperNames.add ("unused");
    }

    auto put = [this] (int index, ShaperBase* s, const char* name)
    {
        shapers[(size_t) index].reset (s);
        shaperNames.set (index, name);
    };

    put (1, new FuncShaper<ShapeFunctions::Linear>(), "Linear");
    put (2, new FuncShaper<ShapeFunctions::Atan>(), "Atan");
    put (3, new FuncShaper<ShapeFunctions::Tanh>(), "Tanh");
    put (4, new FuncShaper<ShapeFunctions::Sin>(), "Sin");
    put (5, new FuncShaper<ShapeFunctions::Asinh>(), "Asinh");
    put (saturateMode, new InternalSaturator(), "Saturate");
    put (7, new FuncShaper<ShapeFunctions::Square>(), "Square");
    put (8, new FuncShaper<ShapeFunctions::SquareRoot>(), "SquareRoot");
    put (curveMode, new TableShaper(), "Curve");

    wetLeft.setCurrentAndTargetValue (mix);
    wetRight.setCurrentAndTargetValue (mix);
    dryLeft.setCurrentAndTargetValue (1.0f - mix);
    dryRight.setCurrentAndTargetValue (1.0f - mix);

    dryDelayLeft.setFadeTimeSamples (1024);
    dryDelayRight.setFadeTimeSamples (1024);
    dryDelayLeft.prepareToPlay (44100.0);
    dryDelayRight.prepareToPlay (44100.0);

    graphBroadcaster->enablePooledUpdate (mc->getGlobalUIUpdater());
    graphUpdater = std::make_unique<TableUpdater> (*this);
    getTable (0)->addChangeListener (graphUpdater.get());
    graphBroadcaster->addChangeListener (graphUpdater.get());

    // BiasLeft, BiasRight, Mode, Gain, Autogain and BypassFilters recompute the
    // gains under the audio lock, Oversampling builds a new oversampler: structural.
    addAttribute ("BiasLeft", AttributeRanges::bipolar.structural());
    addAttribute ("BiasRight", AttributeRanges::bipolar.structural());
    addAttribute ("HighPass", AttributeRanges::frequency);
    addAttribute ("LowPass", AttributeRanges::frequency);
    addAttribute ("Mode", AttributeRange { 0.0f, (float) (numModes - 1) }.structural());
    addAttribute ("Oversampling", AttributeRange { 1.0f, (float) maxOversamplingFactor }.structural());
    addAttribute ("Gain", AttributeRange { -100.0f, maxGainDecibels }.structural());
    addAttribute ("Reduce", AttributeRange { 0.0f, 16.0f });
    addAttribute ("Autogain", AttributeRanges::toggle.structural());
    addAttribute ("LimitInput", AttributeRanges::toggle);
    addAttribute ("Drive", AttributeRange { -100.0f, maxGainDecibels });
    addAttribute ("Mix", AttributeRanges::normalised);
    addAttribute ("BypassFilters", AttributeRanges::toggle.structural());

    finaliseModulationChains();

    updateMode();
    updateOversampling();
    updateGainsAndAutogain();
    updateMix();
}

ShapeFX::~ShapeFX()
{
    getTable (0)->removeChangeListener (graphUpdater.get());
    graphBroadcaster->removeChangeListener (graphUpdater.get());
}

Table* ShapeFX::getTable (int) const
{
    return static_cast<TableShaper*> (shapers[curveMode].get())->getTable();
}

float ShapeFX::readAttribute (int index) const
{
    switch (index)
    {
        case BiasLeft:      return biasLeft;
        case BiasRight:     return biasRight;
        case HighPass:      return highPassFrequency;
        case LowPass:       return lowPassFrequency;
        case Mode:          return (float) mode;
        case Oversampling:  return (float) oversamplingFactor;
        case Gain:          return gainToDecibels (gain);
        case Reduce:        return reduce;
        case Autogain:      return autogain ? 1.0f : 0.0f;
        case LimitInput:    return limitInput ? 1.0f : 0.0f;
        case Drive:         return drive;
        case Mix:           return mix;
        case BypassFilters: return filtersBypassed ? 1.0f : 0.0f;
        default:            return 1.0f;
    }
}

float ShapeFX::getDefaultValue (int index) const
{
    switch (index)
    {
        case HighPass:     return 20.0f;
        case LowPass:      return 20000.0f;
        case Mode:
        case Oversampling:
        case Autogain:
        case LimitInput:
        case Mix:          return 1.0f;
        default:           return 0.0f;
    }
}

void ShapeFX::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case BiasLeft:
            biasLeft = newValue;
            updateGainsAndAutogain();
            break;
        case BiasRight:
            biasRight = newValue;
            updateGainsAndAutogain();
            break;
        case HighPass:
            highPassFrequency = juce::jmax (newValue, 20.0f);
            updateFilters (false);
            break;
        case LowPass:
            lowPassFrequency = juce::jmax (newValue, 20.0f);
            updateFilters (true);
            break;
        case Mode:
            // Only the 36 curves exist; anything outside reads the nearest end.
            mode = juce::jlimit (0, numModes - 1, (int) newValue);
            updateMode();
            break;
        case Oversampling:
        {
            const int factor = juce::jlimit (1, maxOversamplingFactor, (int) newValue);

            if (factor != oversamplingFactor)
            {
                oversamplingFactor = factor;
                updateOversampling();
            }

            break;
        }
        case Gain:
            gain = decibelsToGain (newValue);
            updateMode();
            break;
        case Reduce:    reduce = newValue; break;
        case Autogain:
            autogain = newValue > 0.5f;
            updateMode();
            break;
        case LimitInput:
            limitInput = newValue > 0.5f;
            updateDryDelay();
            break;
        case Drive:     drive = newValue; break;
        case Mix:
            mix = newValue;
            updateMix();
            break;
        case BypassFilters:
            filtersBypassed = newValue > 0.5f;
            updateMode();
            break;
        default: break;
    }
}

//==============================================================================
void ShapeFX::updateMode()
{
    if (mode == 34 || mode == 35)
        mode = 1;

    if (mode == saturateMode)
    {
        const float d = gainToDecibels (gain);
        // Below 0 dB the amount would turn negative: the saturator keeps it at 0.
        static_cast<InternalSaturator*> (shapers[saturateMode].get())->setAmount (juce::jmin (0.999f, d * 0.99f / 60.0f));
    }

    updateGainsAndAutogain();
    graphBroadcaster->sendPooledChangeMessage();
}

void ShapeFX::updateGainsAndAutogain()
{
    using namespace shape_fx_detail;

    if (autogain)
    {
        auto& s = currentShaper();

        // The curve is measured where the input reaches it, shifted by the
        // larger bias: a bias added to a quiet input would otherwise leave
        // amplified by up to the inverse of the input gain (+100 dB).
        const float bias = std::abs (biasLeft) > std::abs (biasRight) ? biasLeft : biasRight;

        // Summed in double, so that the linear curve at unity gain gives exactly 1.
        double sum = 0.0;

        for (int i = 0; i < 128; ++i)
            sum += std::abs (s.getSingleValue ((float) i / 127.0f * gain + bias));

        autogainValue = normalOrZero ((float) (64.0 / sum));
    }
    else
    {
        autogainValue = 1.0f;
    }

    LockHelpers::SafeLock sl (getMainController(), LockHelpers::AudioLock, isLive());
    inputGainer.setTarget (normalOrZero (gain));
    outputGainer.setTarget (normalOrZero (autogainValue));
    reduceScale.setTarget (normalOrZero (autogainValue));

    // A falling output gain takes effect at once, with the input gain: while
    // it glided, a bias or a curve that its fall answers would leave at the
    // old, higher gain (up to +100 dB). A rising one glides with the input gain.
    if (outputGainer.target < outputGainer.value)
    {
        inputGainer.jumpToTarget();
        outputGainer.jumpToTarget();
        reduceScale.jumpToTarget();
    }
}

void ShapeFX::updateMix()
{
    wetLeft.setTargetValue (mix);
    wetRight.setTargetValue (mix);
    dryLeft.setTargetValue (1.0f - mix);
    dryRight.setTargetValue (1.0f - mix);
}

void ShapeFX::updateFilters (bool lowPass)
{
    using namespace shape_fx_detail;

    const double sr = getSampleRate();

    if (sr <= 0.0)
        return;

    if (lowPass)
    {
        const auto c = makeLowPass (sr, juce::jmin ((double) lowPassFrequency, sr * 0.49));
        lowPassLeft.setCoefficients (c);
        lowPassRight.setCoefficients (c);
    }
    else
    {
        const auto c = makeHighPass (sr, juce::jmin ((double) highPassFrequency, sr * 0.49));
        highPassLeft.setCoefficients (c);
        highPassRight.setCoefficients (c);
    }
}

void ShapeFX::updateOversampling()
{
    const int stages = juce::jlimit (0, 4, juce::roundToInt (std::log2 ((double) oversamplingFactor)));

    auto next = std::make_unique<HalfBandOversampler> (stages);

    const int blockSize = getLargestBlockSize();

    if (blockSize > 0)
        next->prepare (blockSize);

    oversamplerLatency = juce::jlimit (0, 1023, juce::roundToInt (next->getLatencyInSamples()));

    {
        SpinLock::ScopedLock sl (shapingLock);
        next.swap (oversampler);
        updateDryDelay();

        if (getSampleRate() > 0.0)
        {
            // It keeps its value: a jump would leave the output gainer behind.
            // It runs at the rate the shaping runs at: the factor rounded to
            // the oversampler's power of two.
            reduceScale.prepare ((1 << stages) * getSampleRate(), 40.0);
        }
    }

    // The old oversampler is freed here, outside the lock.
}

void ShapeFX::updateDryDelay()
{
    // The wet path lags by the oversampler's latency and, while the input
    // limiter runs, by its look-ahead: the dry path is delayed to match.
    dryDelaySamples = juce::jmin (1023, oversamplerLatency + (limitInput ? (int) limiter.getLookahead() : 0));
    dryDelayLeft.setDelayTimeSamples (dryDelaySamples);
    dryDelayRight.setDelayTimeSamples (dryDelaySamples);
}

void ShapeFX::prepareToPlay (double sampleRate, int blockSize)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, blockSize);

    if (blockSize > 0 && dryBuffer.getNumSamples() < blockSize)
    {
        dryBuffer.setSize (2, blockSize);
        dryBuffer.clear();
    }

    // A restart begins at the targets, as the ramps below do.
    inputGainer.prepare (sampleRate, 40.0);
    outputGainer.prepare (sampleRate, 40.0);
    inputGainer.jumpToTarget();
    outputGainer.jumpToTarget();

    for (auto* r : { &wetLeft, &dryLeft, &wetRight, &dryRight })
    {
        r->reset ((int) std::floor (sampleRate * 0.04));
        r->setCurrentAndTargetValue (r->getTargetValue());
    }

    dryDelayLeft.prepareToPlay (sampleRate);
    dryDelayRight.prepareToPlay (sampleRate);

    limiter.setSampleRate (sampleRate);
    limiter.setAttack (0.03);
    limiter.setRelease (100.0);
    limiter.setThreshold (-0.5);
    limiter.resetRuntime();

    updateOversampling();
    reduceScale.jumpToTarget();
    updateFilters (true);
    updateFilters (false);

    for (auto* f : { &highPassLeft, &highPassRight, &lowPassLeft, &lowPassRight, &postLeft, &postRight })
        f->reset();

    const auto post = shape_fx_detail::makeHighPass (sampleRate, 30.0);
    postLeft.setCoefficients (post);
    postRight.setCoefficients (post);

    // The delays take effect at once rather than crossfading in.
    dryDelayLeft.clear();
    dryDelayRight.clear();
}

//==============================================================================
void ShapeFX::applyBitReduction (float* l, float* r, int numSamples) noexcept
{
    if (reduce == 0.0f)
    {
        // Switched on later, it starts where the output gainer is.
        reduceScale.skip (numSamples);
        return;
    }

    const float q = std::pow (2.0f, 16.0f - reduce);
    const float halfStep = 0.5f / q;

    for (int i = 0; i < numSamples; ++i)
    {
        const float g = reduceScale.next();

        if (g == 0.0f)
        {
            l[i] = r[i] = 0.0f;
            continue;
        }

        l[i] = (std::ceil (g * l[i] * q) / q - halfStep) / g;
        r[i] = (std::ceil (g * r[i] * q) / q - halfStep) / g;
    }
}

void ShapeFX::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    const int chunk = juce::jmin (dryBuffer.getNumSamples(), getLargestBlockSize());

    if (chunk <= 0 || dryBuffer.getNumChannels() < 2)
        return;

    for (int offset = 0; offset < numSamples; offset += chunk)
    {
        const int n = juce::jmin (chunk, numSamples - offset);
        process (buffer.getWritePointer (0, startSample + offset), buffer.getWritePointer (1, startSample + offset), n);
    }
}

void ShapeFX::process (float* l, float* r, int n) noexcept
{
    using shape_fx_detail::applyRamp;

    float* dl = dryBuffer.getWritePointer (0);
    float* dr = dryBuffer.getWritePointer (1);

    // 1. The dry path. Once it has been silent for the delay lines' whole
    // length (both hold only zeros), it adds nothing and is skipped.
    const bool drySilent = ! dryLeft.isSmoothing() && ! dryRight.isSmoothing()
                           && dryLeft.getTargetValue() == 0.0f && dryRight.getTargetValue() == 0.0f;
    const bool skipDry = drySilent && silentDrySamples >= 1024;
    silentDrySamples = drySilent ? juce::jmin (silentDrySamples + n, 1 << 20) : 0;

    if (! skipDry)
    {
        applyRamp (dryLeft, l, dl, n);
        applyRamp (dryRight, r, dr, n);
    }

    // 2. Input filters.
    if (! filtersBypassed)
    {
        highPassLeft.processSamples (l, n);
        lowPassLeft.processSamples (l, n);
        highPassRight.processSamples (r, n);
        lowPassRight.processSamples (r, n);
    }

    // 3. and 4. Input gain and bias.
    inputGainer.apply (l, r, n);

    if (biasLeft != 0.0f)
        juce::FloatVectorOperations::add (l, biasLeft, n);

    if (biasRight != 0.0f)
        juce::FloatVectorOperations::add (r, biasRight, n);

    // 5. Input limiter.
    if (limitInput)
    {
        for (int i = 0; i < n; ++i)
        {
            double a = l[i], b = r[i];
            limiter.process (a, b);
            l[i] = (float) a;
            r[i] = (float) b;
        }
    }

    // 6. Shaping and bit reduction, oversampled when asked.
    {
        SpinLock::ScopedLock sl (shapingLock);
        auto& shaper = currentShaper();

        if (oversamplingFactor == 1 || oversampler == nullptr || ! oversampler->processUp (l, r, n))
        {
            shaper.processBlock (l, r, n);
            applyBitReduction (l, r, n);
        }
        else
        {
            const int upN = n * oversampler->getFactor();
            float* upL = oversampler->getUpsampled (0);
            float* upR = oversampler->getUpsampled (1);
            shaper.processBlock (upL, upR, upN);
            applyBitReduction (upL, upR, upN);
            oversampler->processDown (l, r, n);
        }

        if (dryDelaySamples > 0 && ! skipDry)
        {
            dryDelayLeft.processBlock (dl, n);
            dryDelayRight.processBlock (dr, n);
        }
    }

    // 7. Automatic gain. Applied also while it is off (its target is then 1),
    // so that it glides back to unity with the input gain rather than stopping
    // at once while the input gain still glides.
    outputGainer.apply (l, r, n);

    // 8. The fixed post high-pass, after the automatic gain: the step of a
    // bias taken away rings out at the gain it entered with, not at the
    // rising one (up to +100 dB) that compensates the input gain.
    if (! filtersBypassed)
    {
        postLeft.processSamples (l, n);
        postRight.processSamples (r, n);
    }

    // 9. and 10. Wet gain and the dry path.
    applyRamp (wetLeft, l, l, n);
    applyRamp (wetRight, r, r, n);

    if (! skipDry)
    {
        juce::FloatVectorOperations::add (l, dl, n);
        juce::FloatVectorOperations::add (r, dr, n);
    }
}

//==============================================================================
void ShapeFX::updateGraph()
{
    for (int i = 0; i < 512; ++i)
        graph[i] = ((float) i / 256.0f - 1.0f) * gain;

    currentShaper().processBlock (graph, graph + 512, 512);
    graphNormalisation = autogainValue;
    triggerWaveformUpdate();
}

void ShapeFX::getDisplayTable (int, const float*& values, int& numValues, float& normalisation)
{
    values = graph;
    numValues = 512;
    normalisation = graphNormalisation;
}

//==============================================================================
juce::ValueTree ShapeFX::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    v.setProperty ("Curve", getTable (0)->exportData(), nullptr);
    exportAttributes (v, 0, numParameters);
    return v;
}

void ShapeFX::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    getTable (0)->restoreData (v.getProperty ("Curve").toString());
    restoreAttributes (v, 0, numParameters);
}

} // namespace orva
