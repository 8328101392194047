/*
 * Filters the buffer in place through the enabled bands in list order, then hands the result to
 * the spectrum tap. An attribute index is split into a band and a parameter by dividing by
 * numBandParameters, and the value lands as a target that renderRange() glides to. Setting a gain,
 * Q or mode ends in applyLimitedQ(), so that the filter gets a Q that fits all three. Adding,
 * removing and restoring bands create and delete them outside the audio lock and hold it while the
 * list changes, because applyEffect() walks that list.
 */
#include "engine/modules/effects/filters_eq/CurveEq.h"

#include "engine/core/threads/LockHelpers.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {

namespace curve_eq_detail {

const char* const parameterDescriptions[] = {
    "The gain in decibels if supported from the filter type.",
    "The frequency in Hz.",
    "The bandwidth of the filter if supported.",
    "the state of the filter band.",
    "the filter type of the filter band.",
    "the offset that can be used to get the desired formula.",
};

// In the order of the BandParameter enum, since the position of a name becomes its attribute
// index.
const char* const attributeNames[] = { "Gain", "Freq", "Q", "Enabled", "Type", "BandOffset" };

/** What a band parameter accepts: the filters' own limits (a gain factor of
    at most 18), and the biquad's six modes.
*/
AttributeRange getBandParameterRange (int parameter) noexcept
{
    switch (parameter)
    {
        case CurveEq::BandGain:    return { -100.0f, CurveEq::maxGainDecibels };
        case CurveEq::BandFreq:    return AttributeRanges::frequency;
        case CurveEq::BandQ:       return { (float) FilterLimits::minQ, (float) FilterLimits::maxQ };
        case CurveEq::BandEnabled: return AttributeRanges::toggle;
        case CurveEq::BandType:    return { 0.0f, (float) StaticBiquadSubType::ResoLow };
        default:                   return AttributeRanges::undeclared;
    }
}

/** The highest magnitude of a shelf of gain factor g and quality q, on the
    analogue prototype (the digital shelves follow it to within a few
    percent): |H(jw)|^2 = a^2 ((a - w^2)^2 + k w^2) / ((1 - a w^2)^2 + k w^2),
    a = sqrt g, k = a / q^2, scanned over six decades of w^2 around the
    corner. A high shelf mirrors it.
*/
double highestShelfGain (double g, double q) noexcept
{
    // At low w the quotient tends to a * a = g and at high w to a / a = 1, so this is the low
    // shelf: a plateau of g below the corner and unity above it. What exceeds the larger of the
    // two is overshoot.
    const double a = std::sqrt (g);
    const double k = a / (q * q);
    // 1200 steps of this factor take w2 from 0.001 to 1000, evenly spaced on a logarithmic axis.
    const double step = std::pow (10.0, 6.0 / 1200.0);
    double highest = 0.0;
    double w2 = 1.0e-3;

    for (int i = 0; i <= 1200; ++i, w2 *= step)
    {
        const double n = (a - w2) * (a - w2) + k * w2;
        const double d = (1.0 - a * w2) * (1.0 - a * w2) + k * w2;
        highest = juce::jmax (highest, a * std::sqrt (n / d));
    }

    return highest;
}

/** The highest Q at which a band of the mode and gain factor stays within
    the filters' highest gain factor. */
double highestQFor (int mode, double gain) noexcept
{
    // For the resonant low pass the limit of 18 leaves a Q of 18 / 3 * 0.998 = 5.988.
    constexpr double highest = FilterLimits::maxGain;

    // The resonant low pass is a low pass at three times the Q.
    if (mode == StaticBiquadSubType::ResoLow)
        return highest / 3.0 * 0.998;

    // Modes other than the two shelves take the whole Q range from here on, without a scan.
    if (mode != StaticBiquadSubType::LowShelf && mode != StaticBiquadSubType::HighShelf)
        return FilterLimits::maxQ;

    // 1.0e-5 is -100 dB, the lowest gain a band reports, so a factor of 0 is scanned as that.
    const double g = juce::jlimit (1.0e-5, highest, std::abs (gain));
    // At the full gain of 18 the plateau of a shelf is already at the limit. The 0.01 percent of
    // room keeps rounding from refusing a Q that adds no overshoot.
    const double allowed = highest * 1.0001;

    // A modest gain passes at the highest Q and costs one scan instead of the 20 more of the
    // search below.
    if (highestShelfGain (g, FilterLimits::maxQ) <= allowed)
        return FilterLimits::maxQ;

    // Bisection, relying on the overshoot growing with Q. lo moves only to a Q that passed and hi
    // only to one that failed; 20 halvings narrow the range about a million times.
    double lo = FilterLimits::minQ, hi = FilterLimits::maxQ;

    for (int i = 0; i < 20; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (highestShelfGain (g, mid) <= allowed ? lo : hi) = mid;
    }

    // Returning lo rather than hi or the middle keeps the result on the permitted side.
    return lo;
}

} // namespace curve_eq_detail

CurveEq::FilterBand::FilterBand (double sampleRate)
{
    setNumChannels (2);
    setSmoothingTime (0.015);
    setSampleRate (sampleRate);

    // One of the six modes from the start: a band whose stored mode was
    // refused reads back as one the restore accepts.
    setBandType (StaticBiquadSubType::Peak);
}

void CurveEq::FilterBand::setGainDecibels (float decibels) noexcept
{
    // jlimit() lets NaN through, as both of its comparisons are false, so a value that is not
    // finite is dropped here and the band keeps its last gain.
    if (! std::isfinite (decibels))
        return;

    setGain (decibelsToGain (decibels));
    // Kept apart from the filter's factor for reading back: 40 dB reads as about 25.1 and -150 dB
    // as -100.
    gainDecibels = juce::jlimit (-100.0f, gainToDecibels ((float) FilterLimits::maxGain), decibels);
    applyLimitedQ();
}

void CurveEq::FilterBand::setBandQ (double newQ) noexcept
{
    if (! std::isfinite (newQ))
        return;

    bandQ = juce::jlimit (FilterLimits::minQ, FilterLimits::maxQ, newQ);
    applyLimitedQ();
}

void CurveEq::FilterBand::setBandType (int newType) noexcept
{
    // The type has to be set first, because applyLimitedQ() asks getType() for the mode in force.
    setType (newType);
    applyLimitedQ();
}

juce::IIRCoefficients CurveEq::FilterBand::getDisplayCoefficients() const noexcept
{
    return makeCoefficients (getType(), getSampleRate(), getTargetFrequency(), getTargetQ(), getTargetGain());
}

// bandQ keeps the Q that was asked for and only the filter gets the lowered one. When the gain of
// a shelf comes down again or the mode changes, the full Q returns without being set anew.
void CurveEq::FilterBand::applyLimitedQ() noexcept
{
    setQ (juce::jmin (bandQ, curve_eq_detail::highestQFor (getType(), getTargetGain())));
}

void CurveEq::FilterBand::renderRange (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    if (buffer.getNumChannels() != getNumChannels())
        setNumChannels (buffer.getNumChannels());

    while (numSamples > 0)
    {
        // The countdown lives on between calls. With blocks of 100 samples the first one updates
        // at 0 and 64 and leaves 28 samples, so the next update falls 28 samples into the second
        // block.
        if (samplesUntilUpdate <= 0)
        {
            update();
            samplesUntilUpdate = 64;
        }

        const int n = juce::jmin (numSamples, samplesUntilUpdate);
        processSamples (buffer, startSample, n);
        startSample += n;
        numSamples -= n;
        samplesUntilUpdate -= n;
    }
}

CurveEq::CurveEq (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    using namespace curve_eq_detail;

    fftBuffer.setRequestedSize (0);

    // The sixth name stands for the stride: its index is the next band's gain.
    for (int i = 0; i <= numBandParameters; ++i)
        addAttribute (attributeNames[i], getBandParameterRange (i % numBandParameters));

    finaliseModulationChains();
}

CurveEq::~CurveEq()
{
    // Weak references read null from here on, before the bands they could lead to are deleted.
    masterReference.clear();
    filterBands.clear();
}

ProcessorDocumentation* CurveEq::createDocumentation() const
{
    auto* d = new ProcessorDocumentation();
    d->title = getName();
    d->addLine (getDescription());

    for (int i = 0; i < getNumParameters(); ++i)
        d->addAttribute (i, getIdentifierForParameterIndex (i), getIdentifierForParameterIndex (i).toString(),
                         curve_eq_detail::parameterDescriptions[i]);

    return d;
}

CurveEq::FilterBand* CurveEq::createBand() const
{
    // The caller owns the new band. Before the first prepareToPlay() there may be no sample rate
    // yet; 44100 then stands in until prepareToPlay() sets the real one.
    return new FilterBand (getSampleRate() > 0.0 ? getSampleRate() : 44100.0);
}

AttributeRange CurveEq::getAttributeRange (int index) const
{
    if (index < 0)
        return MasterEffectProcessor::getAttributeRange (index);

    // Needs no existing band: index 7 is 7 % 5 = 2, a Q, even while the list is empty.
    return curve_eq_detail::getBandParameterRange (index % numBandParameters);
}

float CurveEq::getDefaultValue (int index) const
{
    return index >= 0 && index % numBandParameters == BandFreq ? 1000.0f : 1.0f;
}

float CurveEq::readAttribute (int index) const
{
    // Division rounds towards zero, so -1 / 5 would name band 0; negative indices are turned away
    // first.
    if (index < 0)
        return 0.0f;

    // Index 13 is band 13 / 5 = 2, parameter 13 % 5 = 3, its on/off state. OwnedArray returns null
    // for a band that does not exist.
    const auto* band = filterBands[index / numBandParameters];

    if (band == nullptr)
        return 0.0f;

    switch (index % numBandParameters)
    {
        case BandGain:    return band->getGainDecibels();
        case BandFreq:    return (float) band->getTargetFrequency();
        // The Q as requested, which can be higher than the one the filter runs with.
        case BandQ:       return (float) band->getBandQ();
        case BandEnabled: return band->enabled ? 1.0f : 0.0f;
        case BandType:    return (float) band->getType();
        default:          return 0.0f;
    }
}

void CurveEq::applyAttribute (int index, float newValue)
{
    if (index < 0)
        return;

    auto* band = filterBands[index / numBandParameters];

    if (band == nullptr)
        return;

    switch (index % numBandParameters)
    {
        case BandGain:    band->setGainDecibels (newValue); break;
        case BandFreq:    band->setFrequency (newValue); break;
        case BandQ:       band->setBandQ (newValue); break;
        case BandEnabled: band->enabled = newValue >= 0.5f; break;
        // The fraction is cut off, so 2.9 selects mode 2.
        case BandType:    band->setBandType ((int) newValue); break;
        default:          break;
    }
}

void CurveEq::prepareToPlay (double sampleRate, int blockSize)
{
    // Taken before the base class prepares, so that no block is rendered while some bands have the
    // new rate and others the old one.
    LockHelpers::SafeLock sl (getMainController(), LockHelpers::AudioLock);
    MasterEffectProcessor::prepareToPlay (sampleRate, blockSize);

    if (sampleRate != bandSampleRate)
    {
        bandSampleRate = sampleRate;

        for (auto* b : filterBands)
            b->setSampleRate (sampleRate);
    }
}

void CurveEq::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    for (auto* band : filterBands)
    {
        if (! band->enabled)
        {
            // Marks the band as stopped, which makes the next block after switching it on take the
            // reset below.
            band->running = false;
            continue;
        }

        // Switched on, a band starts at its present settings with a clear
        // state instead of gliding from the ones it had when it stopped (a
        // resonance swept through the whole spectrum).
        if (! band->running)
        {
            band->reset();
            band->running = true;
        }

        band->renderRange (buffer, startSample, numSamples);
    }

    if (fftBuffer.getRequestedSize() != 0)
        fftBuffer.write (buffer, startSample, numSamples);
}

bool CurveEq::addFilterBand (double frequency, double gainInDecibels)
{
    if (filterBands.size() >= maxFilterBands)
    {
        juce::Logger::writeToLog (getId() + ": no band added, the EQ holds " + juce::String (maxFilterBands) + " bands already");
        return false;
    }

    // The band is complete before it joins the list, so the audio thread never meets one that is
    // half set up.
    std::unique_ptr<FilterBand> band (createBand());
    band->setBandType (StaticBiquadSubType::Peak);
    band->setGainDecibels ((float) gainInDecibels);
    band->setFrequency (frequency);

    {
        LockHelpers::SafeLock sl (getMainController(), LockHelpers::AudioLock);
        filterBands.add (band.release());
    }

    sendChangeMessage();
    return true;
}

void CurveEq::removeFilterBand (int index)
{
    // Declared outside the locked scope, so that the band is deleted after the audio lock is
    // released.
    std::unique_ptr<FilterBand> removed;

    {
        LockHelpers::SafeLock sl (getMainController(), LockHelpers::AudioLock);

        if (juce::isPositiveAndBelow (index, filterBands.size()))
        {
            removed.reset (filterBands.removeAndReturn (index));
            filterBands.minimiseStorageOverheads();
        }
    }

    sendChangeMessage();
}

void CurveEq::enableSpectrumAnalyser (bool shouldBeEnabled)
{
    fftBuffer.setRequestedSize (shouldBeEnabled ? fftBufferSize : 0);
    // Called directly to carry out the resize now rather than from the message loop.
    fftBuffer.handleAsyncUpdate();
}

juce::ValueTree CurveEq::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    const int n = filterBands.size();

    v.setProperty ("NumFilters", n, nullptr);

    // Keys carry the flat attribute index: Band7 is the Q of the second band.
    // restoreFromValueTree() counts the same way, so numBandParameters is part of the stored
    // format.
    for (int i = 0; i < n * numBandParameters; ++i)
        v.setProperty ("Band" + juce::String (i), (double) getAttribute (i), nullptr);

    v.setProperty ("FFTEnabled", fftBuffer.getRequestedSize() != 0, nullptr);
    return v;
}

void CurveEq::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // Built before the lock, swapped in under it.
    juce::OwnedArray<FilterBand> newBands;
    // Read as a double so that a huge count or NaN can be tested before the cast to int. A count
    // of 100 gives 32 bands, a negative one or NaN gives none.
    const double storedCount = v.getProperty ("NumFilters", 0);
    const int n = storedCount > 0.0 ? (int) juce::jmin (storedCount, (double) maxFilterBands) : 0;

    // Written as a negation so that NaN, for which every comparison is false, is logged too.
    if (! (storedCount <= (double) maxFilterBands))
        juce::Logger::writeToLog ("Restoring " + getId() + ": NumFilters "
                                  + (std::isfinite (storedCount) ? juce::String (storedCount) + " is more than " + juce::String (maxFilterBands)
                                                                 : juce::String ("is no number"))
                                  + "; " + juce::String (n) + " bands are restored");

    for (int i = 0; i < n; ++i)
        newBands.add (createBand());

    {
        LockHelpers::SafeLock sl (getMainController(), LockHelpers::AudioLock);
        // The old bands move into newBands and are deleted when the function returns, after the
        // lock is released.
        filterBands.swapWith (newBands);

        // A missing property counts as 0, which for the on/off state leaves the band off. Gain, Q
        // and mode may arrive in any order, as each one limits the Q afresh.
        for (int i = 0; i < n * numBandParameters; ++i)
            setInternalAttribute (i, (float) (double) v.getProperty ("Band" + juce::String (i), 0.0));
    }

    enableSpectrumAnalyser ((bool) v.getProperty ("FFTEnabled", false));
    sendSynchronousChangeMessage();
}

} // namespace orva
