/*
 * Runs a stereo signal through a list of filter bands in series and exposes all bands as one flat
 * list of attributes. An attribute index is the band number times numBandParameters plus the
 * parameter, and the read, write, range and save code all rely on that layout. Methods that add,
 * remove or replace bands while the effect is in use hold the AudioLock, because applyEffect()
 * walks the same list without locking. Bands are built before the lock is taken and deleted after
 * it is released, to keep the locked part short.
 */
#include "ov_modules/effects/CurveEq.h"

#include "ov_core/threads/LockHelpers.h"

namespace orva {

namespace curve_eq_detail {

// Indexed by parameter number in createDocumentation(), so it needs an entry for each attribute
// the constructor adds, in the same order.
const char* const parameterDescriptions[] = {
    "The gain in decibels if supported from the filter type.",
    "The frequency in Hz.",
    "The bandwidth of the filter if supported.",
    "the state of the filter band.",
    "the filter type of the filter band.",
    "the offset that can be used to get the desired formula.",
};

// The constructor's loop runs up to and including numBandParameters, so this table must hold one
// name more than a band has parameters.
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

} // namespace curve_eq_detail

CurveEq::FilterBand::FilterBand (double sampleRate)
{
    setNumChannels (2);
    setSmoothingTime (0.015);
    setSampleRate (sampleRate);
}

void CurveEq::FilterBand::setGainDecibels (float decibels) noexcept
{
    // A NaN or infinite gain is dropped and the band keeps its previous one.
    if (! std::isfinite (decibels))
        return;

    setGain (decibelsToGain (decibels));
    // Stored apart from the linear gain so that readAttribute() can report decibels, limited to
    // the range: a request for -120 reads back as -100.
    gainDecibels = juce::jlimit (-100.0f, gainToDecibels ((float) FilterLimits::maxGain), decibels);
}

CurveEq::CurveEq (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    using namespace curve_eq_detail;

    // A requested size of 0 means the analyser is off; applyEffect() and exportAsValueTree() test
    // for it.
    fftBuffer.setRequestedSize (0);

    // The sixth name stands for the stride: its index is the next band's gain.
    for (int i = 0; i <= numBandParameters; ++i)
        addAttribute (attributeNames[i], getBandParameterRange (i % numBandParameters));

    finaliseModulationChains();
}

CurveEq::~CurveEq()
{
    // Weak references are cleared first, so that their holders find null before the bands are
    // deleted.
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
    // Before a sample rate is known the band starts at 44100; prepareToPlay() corrects it later.
    // The caller owns the returned band.
    return new FilterBand (getSampleRate() > 0.0 ? getSampleRate() : 44100.0);
}

AttributeRange CurveEq::getAttributeRange (int index) const
{
    if (index < 0)
        return MasterEffectProcessor::getAttributeRange (index);

    return curve_eq_detail::getBandParameterRange (index % numBandParameters);
}

float CurveEq::getDefaultValue (int index) const
{
    return index >= 0 && index % numBandParameters == BandFreq ? 1000.0f : 1.0f;
}

float CurveEq::readAttribute (int index) const
{
    // Integer division rounds towards zero, so -3 / 5 would address band 0; negative indexes must
    // stop here. An index past the last band yields a null pointer from the array instead. With
    // five parameters per band, index 7 is band 1, parameter 2 (Q).
    if (index < 0)
        return 0.0f;

    const auto* band = filterBands[index / numBandParameters];

    if (band == nullptr)
        return 0.0f;

    switch (index % numBandParameters)
    {
        case BandGain:    return band->getGainDecibels();
        // The target is reported, not the smoothed value, so a new setting reads back without
        // waiting for the smoothing.
        case BandFreq:    return (float) band->getTargetFrequency();
        case BandQ:       return (float) band->getTargetQ();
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
        case BandQ:       band->setQ (newValue); break;
        case BandEnabled: band->enabled = newValue >= 0.5f; break;
        case BandType:    band->setType ((int) newValue); break;
        default:          break;
    }
}

void CurveEq::prepareToPlay (double sampleRate, int blockSize)
{
    LockHelpers::SafeLock sl (getMainController(), LockHelpers::AudioLock);
    MasterEffectProcessor::prepareToPlay (sampleRate, blockSize);

    // Only a changed rate touches the bands; a new block size alone leaves them as they are.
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
            continue;

        FilterRenderData r (buffer);
        r.startSample = startSample;
        r.numSamples = numSamples;
        band->render (r);
    }

    // Written after the last band, so the analyser sees the equalised signal.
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

    // The band is fully set up before it joins the list, so the audio thread can't render it half
    // configured. It goes to the end, which leaves the attribute indexes of existing bands
    // unchanged.
    std::unique_ptr<FilterBand> band (createBand());
    band->setType (StaticBiquadSubType::Peak);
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
    // Declared outside the locked block so that the band is deleted after the lock is released.
    std::unique_ptr<FilterBand> removed;

    {
        LockHelpers::SafeLock sl (getMainController(), LockHelpers::AudioLock);

        // Checked under the lock, since the list could change before it is held. Removing a band
        // moves later ones down: after removing band 0, the frequency of the old band 1 moves from
        // index 6 to 1.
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
    // Runs the update directly on the calling thread instead of leaving it to a later callback.
    fftBuffer.handleAsyncUpdate();
}

juce::ValueTree CurveEq::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    const int n = filterBands.size();

    v.setProperty ("NumFilters", n, nullptr);

    // Values are stored under their flat index, so two bands give Band0 to Band9. Changing
    // numBandParameters or the parameter order would make stored trees load into the wrong
    // parameters.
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
    const double storedCount = v.getProperty ("NumFilters", 0);
    // The limit is applied as a double, before the cast, because casting a huge value to int is
    // undefined. NaN and negative counts fail the comparison and give 0; 2.7 gives 2.
    const int n = storedCount > 0.0 ? (int) juce::jmin (storedCount, (double) maxFilterBands) : 0;

    // The negated comparison is also true for NaN, which a plain greater-than would let pass
    // without a log entry.
    if (! (storedCount <= (double) maxFilterBands))
        juce::Logger::writeToLog ("Restoring " + getId() + ": NumFilters "
                                  + (std::isfinite (storedCount) ? juce::String (storedCount) + " is more than " + juce::String (maxFilterBands)
                                                                 : juce::String ("is no number"))
                                  + "; " + juce::String (n) + " bands are restored");

    for (int i = 0; i < n; ++i)
        newBands.add (createBand());

    {
        LockHelpers::SafeLock sl (getMainController(), LockHelpers::AudioLock);
        // The swap comes first because the attributes below are written through filterBands. The
        // old bands now sit in newBands and are deleted when the method returns, outside the lock.
        filterBands.swapWith (newBands);

        for (int i = 0; i < n * numBandParameters; ++i)
            setInternalAttribute (i, (float) (double) v.getProperty ("Band" + juce::String (i), 0.0));
    }

    enableSpectrumAnalyser ((bool) v.getProperty ("FFTEnabled", false));
    // Sent after the lock is released; listeners have run by the time the restore returns.
    sendSynchronousChangeMessage();
}

} // namespace orva
