/*
 * Boosts or cuts the harmonics of the played note with a series of peak filters whose gains fade
 * between two slider packs. BaseHarmonicFilter holds the packs and the shared attributes, while
 * the polyphonic and the monophonic processor supply the band sets and the calls that drive them.
 * A note start clears and tunes a set; each rendered piece then takes one crossfade value, mixes
 * the gains from both packs and runs the bands. The sample rate must reach a set before its first
 * note, as the tuning is computed from it.
 */
#include "engine/modules/effects/filters_eq/HarmonicFilter.h"

#include "engine/core/events/OrvaEvent.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/modules/filters/MultiChannelFilter.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {

namespace harmonic_filter_detail {

/** A chain's value at a piece's first sample when it holds active modulators, else the attribute. */
float getCrossfade (const EffectProcessor& fx, float attribute, int startSample) noexcept
{
    // Slot 0 is the crossfade chain, the only one that either processor declares. One value serves
    // the whole piece, so the crossfade moves in steps of a piece.
    const auto& slot = fx.getModulationChains()[0];
    const auto* chain = slot.getChain();

    if (chain != nullptr && chain->hasActiveMods())
        return slot.getModulationValueAt (startSample);

    return attribute;
}

// Both constructors index this up to numParameters, so the names follow the order of the attribute
// enum.
const char* const attributeNames[] = { "NumFilterBands", "QFactor", "Crossfade", "SemiToneTranspose" };

/** The longest slider-pack text a state may hold: 16 values take 89 characters. */
constexpr int maxPackTextLength = 1024;

} // namespace harmonic_filter_detail

//==============================================================================
void HarmonicFilterBand::setGain (float gainInDecibels) noexcept
{
    // processSet() sends the gains again for every piece, so an unchanged one returns before the
    // costly pow().
    if (gainInDecibels == gain)
        return;

    gain = gainInDecibels;
    // Dividing by 40 instead of 20 gives the square root of the linear gain: 12 dB becomes 1.995,
    // whose square 3.98 is the peak's gain factor.
    amplitude = std::pow (10.0f, gain / 40.0f);
    updateCoefficients();
}

void HarmonicFilterBand::tune (double frequency, double sampleRate, double newQ) noexcept
{
    // Prewarps the frequency: a quarter of the sample rate gives tan (pi / 4) = 1. Towards half
    // the sample rate the tangent runs to infinity, so the caller has to keep the frequency below
    // that.
    g = std::tan ((float) (frequency / sampleRate) * juce::MathConstants<float>::pi);
    q = (float) newQ;
    updateCoefficients();
}

void HarmonicFilterBand::updateCoefficients() noexcept
{
    // The order matters, as m1 and a1 need the new k, and a2 and a3 build on a1. With 12 dB and a
    // Q of 12, k is 1 / (1.995 * 12) = 0.0418 and m1 is 2.98 * 0.0418 = 0.125; with 0 dB m1 is 0.
    // Amplitude and q must both be above 0.
    k = 1.0f / (amplitude * q);
    m1 = (amplitude * amplitude - 1.0f) * k;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = a1 * g;
    a3 = a2 * g;
}

//==============================================================================
HarmonicFilterBandSet::HarmonicFilterBandSet() noexcept
{
    // Covers all maxBands, not just those in use, so that a band switched on later starts from a
    // defined gain.
    for (auto& b : bands)
    {
        b.clearState();
        b.setGain (0.0f);
    }
}

void HarmonicFilterBandSet::setNumBands (int n) noexcept
{
    // A count of 0 still leaves one band. All chosen bands count as active until the next
    // setFrequency() trims them to the note and tunes them; this function computes no
    // coefficients.
    numBands = numActive = juce::jlimit (1, maxBands, n);

    for (int i = 0; i < numBands; ++i)
        bands[i].clearState();
}

void HarmonicFilterBandSet::setFrequency (double f0) noexcept
{
    baseFrequency = f0;

    // Keeps the top harmonic near 0.4 times the sample rate. At 44100 Hz a note of 4000 Hz gives
    // 17640 / 4000 = 4.41, so 4 bands up to 16000 Hz; rounding up can pass the mark a little, as
    // 5000 Hz gives 3.53, so 4 bands up to 20000 Hz.
    const int n = juce::jlimit (1, maxBands, juce::roundToInt (sampleRate * 0.4 / f0));
    numActive = juce::jmin (n, numBands);

    double fi = 0.0;

    for (int i = 0; i < numActive; ++i)
    {
        // Adding f0 each time yields f0, 2 f0, 3 f0 and so on, so band i sits on harmonic i + 1.
        fi += f0;
        // A fundamental transposed past the Nyquist frequency would make the band unstable.
        bands[i].tune (FilterLimits::belowNyquist (fi, sampleRate), sampleRate, q);
    }
}

void HarmonicFilterBandSet::setGains (const float* gains, int numGains) noexcept
{
    // Bands above the active count are left out. They catch up once a lower note activates them,
    // since the gains are sent again before each processing run.
    for (int i = 0; i < juce::jmin (numActive, numGains); ++i)
        bands[i].setGain (gains[i]);
}

void HarmonicFilterBandSet::clearActiveStates() noexcept
{
    for (int i = 0; i < numActive; ++i)
        bands[i].clearState();
}

void HarmonicFilterBandSet::process (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    // The loop writes two channels, so a buffer with fewer is left as it is.
    if (buffer.getNumChannels() < 2)
        return;

    float* l = buffer.getWritePointer (0, startSample);
    float* r = buffer.getWritePointer (1, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        // The input is the left channel alone; its result goes to both channels.
        float x = l[i];

        // The bands run in series, each fed with the output of the one before, so where two peaks
        // overlap their decibels add up.
        for (int b = 0; b < numActive; ++b)
            x = bands[b].processSample (x);

        l[i] = r[i] = x;
    }
}

//==============================================================================
BaseHarmonicFilter::BaseHarmonicFilter (MainController* mc)
{
    for (auto* p : { &sliderPackA, &sliderPackB, &sliderPackMix })
    {
        // All three packs share one range, so a mix of A and B always fits into the third.
        p->reset (new SliderPackData (mc->getControlUndoManager(), mc->getGlobalUIUpdater()));
        (*p)->setRange (-24.0, 24.0, 0.1);
        (*p)->setNumSliders (1);
    }
}

BaseHarmonicFilter::~BaseHarmonicFilter()
{
    sliderPackMix.reset();
    sliderPackB.reset();
    sliderPackA.reset();
}

SliderPackData* BaseHarmonicFilter::getSliderPackData (int index)
{
    switch (index)
    {
        case PackA:   return sliderPackA.get();
        case PackB:   return sliderPackB.get();
        case PackMix: return sliderPackMix.get();
        default:      return nullptr;
    }
}

void BaseHarmonicFilter::setCrossfadeValue (double c)
{
    crossfadeValue = (float) c;
    const float cf = (float) c;

    // Fades in decibels: at 0.25 a slider at 8 dB in A and -4 dB in B gives 0.75 * 8 - 0.25 * 4 =
    // 5 dB. processSet() works out the same mix from A and B by itself and does not read this
    // pack.
    for (int i = 0; i < sliderPackA->getNumSliders(); ++i)
        sliderPackMix->setValue (i, (1.0f - cf) * sliderPackA->getValue (i) + cf * sliderPackB->getValue (i),
                                 juce::sendNotificationAsync, false);
}

void BaseHarmonicFilter::setNumFilterBands (int bandIndex)
{
    static constexpr int counts[] = { 1, 2, 4, 8, 16 };
    // Takes the attribute minus 1: attribute 4 arrives as 3 and selects 8 bands. Indices outside 0
    // to 4 select none.
    numFilterBands = juce::isPositiveAndBelow (bandIndex, 5) ? counts[bandIndex] : 0;
    // Stored as given and not as a count, so that attribute values 0 and 6, which both select no
    // band, read back as they were set.
    filterBandIndex = bandIndex;

    for (auto* p : { sliderPackA.get(), sliderPackB.get(), sliderPackMix.get() })
        p->setNumSliders (numFilterBands);

    for (int i = 0; i < getNumBandSets(); ++i)
        getBandSet (i).setNumBands (numFilterBands);
}

AttributeRange BaseHarmonicFilter::getHarmonicRange (int index) noexcept
{
    switch (index)
    {
        // 0 and 6 select no band, 1 to 5 select 1 to 16; the packs are resized.
        case NumFilterBands:    return AttributeRange { 0.0f, 6.0f }.structural();
        // A band's damping is 1 / (A Q): Q must stay above 0.
        case QFactor:           return { minQ, maxQ };
        case Crossfade:         return AttributeRanges::normalised;
        case SemiToneTranspose: return { -maxTranspose, maxTranspose };
        default:                return AttributeRanges::undeclared;
    }
}

float BaseHarmonicFilter::getHarmonicAttribute (int index) const
{
    switch (index)
    {
        case NumFilterBands:    return (float) (filterBandIndex + 1);
        case QFactor:           return (float) q;
        case Crossfade:         return crossfadeValue;
        case SemiToneTranspose: return (float) semitoneTranspose;
        default:                return 1.0f;
    }
}

void BaseHarmonicFilter::setHarmonicAttribute (int index, float value)
{
    switch (index)
    {
        case NumFilterBands:
            setNumFilterBands ((int) value - 1);
            break;

        case QFactor:
            q = value;

            // Each set holds a Q of its own, which setFrequency() passes to the bands, so storing
            // q here would not be enough.
            for (int i = 0; i < getNumBandSets(); ++i)
                getBandSet (i).setQ (value);

            break;

        case Crossfade:         setCrossfadeValue (value); break;
        // Whole semitones only. startNote() reads the value, so a sounding note keeps its tuning
        // until the next one starts.
        case SemiToneTranspose: semitoneTranspose = (int) value; break;
        default:                break;
    }
}

void BaseHarmonicFilter::exportHarmonicState (juce::ValueTree& v) const
{
    v.setProperty ("NumFilterBands", (double) (filterBandIndex + 1), nullptr);
    v.setProperty ("QFactor", q, nullptr);
    // The key differs from the attribute name in one capital letter, and restoreHarmonicState()
    // has to use the same spelling. The mix pack is not stored, as it follows from the other two
    // and the crossfade.
    v.setProperty ("SemitoneTranspose", (double) semitoneTranspose, nullptr);
    v.setProperty ("LeftSliderPackData", sliderPackA->toBase64(), nullptr);
    v.setProperty ("RightSliderPackData", sliderPackB->toBase64(), nullptr);
    v.setProperty ("CrossfadeValue", (double) crossfadeValue, nullptr);
}

void BaseHarmonicFilter::restoreHarmonicState (const juce::ValueTree& v, Processor& owner)
{
    // The order counts: the number of bands resizes the packs, so it comes before their values,
    // and the crossfade comes last because it computes the mix pack from both restored packs.
    owner.setInternalAttribute (NumFilterBands, (float) (double) v.getProperty ("NumFilterBands", 0.0));
    owner.setInternalAttribute (QFactor, (float) (double) v.getProperty ("QFactor", 0.0));
    owner.setInternalAttribute (SemiToneTranspose, (float) (double) v.getProperty ("SemitoneTranspose", 0.0));
    restorePack (*sliderPackA, v, "LeftSliderPackData", owner);
    restorePack (*sliderPackB, v, "RightSliderPackData", owner);
    owner.setInternalAttribute (Crossfade, (float) (double) v.getProperty ("CrossfadeValue", 0.0));
}

void BaseHarmonicFilter::restorePack (SliderPackData& pack, const juce::ValueTree& v, const juce::Identifier& key, const Processor& owner)
{
    const auto& stored = v.getProperty (key);

    // A state without this key is accepted silently and the pack keeps its values.
    if (stored.isVoid())
        return;

    // Only text holds pack values (a number that is not one has no text form).
    if (! stored.isString() || stored.toString().length() > harmonic_filter_detail::maxPackTextLength)
    {
        juce::Logger::writeToLog ("Restoring " + owner.getId() + ": " + key.toString() + " is no text of at most "
                                  + juce::String (harmonic_filter_detail::maxPackTextLength) + " characters; the pack keeps its values");
        return;
    }

    pack.fromBase64 (stored.toString());

    // The text may hold values beyond the slider range; a stored 30 dB becomes 24. Only sliders
    // that change are written, without a notification.
    const auto range = pack.getRange();

    for (int i = 0; i < pack.getNumSliders(); ++i)
    {
        const float value = pack.getValue (i);
        const float limited = juce::jlimit ((float) range.getStart(), (float) range.getEnd(), value);

        if (limited != value)
            pack.setValue (i, limited, juce::dontSendNotification, false);
    }
}

void BaseHarmonicFilter::startNote (HarmonicFilterBandSet& set, const OrvaEvent& e) noexcept
{
    // The transposition is applied to a copy, so it shifts the filter's tuning and leaves the
    // event itself alone. It adds to the event's own: 2 and -12 make -10.
    OrvaEvent copy (e);
    copy.setTransposeAmount ((int) (juce::int8) (copy.getTransposeAmount() + semitoneTranspose));

    // Clears the ringing of the previous note, which would otherwise sound on through the retuned
    // bands.
    set.clearActiveStates();
    set.setFrequency (copy.getFrequency());
}

void BaseHarmonicFilter::processSet (HarmonicFilterBandSet& set, float c, juce::AudioSampleBuffer& b, int startSample, int numSamples) noexcept
{
    // On the stack, so that the audio thread allocates nothing.
    float gains[HarmonicFilterBandSet::maxBands];
    // Bounded by the pack as well as by the band count, because restored text can give a pack
    // another length, and by the size of the array.
    const int n = juce::jmin (numFilterBands, sliderPackA->getNumSliders(), (int) HarmonicFilterBandSet::maxBands);

    for (int i = 0; i < n; ++i)
        gains[i] = (1.0f - c) * sliderPackA->getValue (i) + c * sliderPackB->getValue (i);

    set.setGains (gains, n);
    set.process (b, startSample, numSamples);
}

//==============================================================================
HarmonicFilter::HarmonicFilter (MainController* mc, const juce::String& id, int numVoices)
    : VoiceEffectProcessor (mc, id, numVoices),
      BaseHarmonicFilter (mc),
      numVoiceSets (juce::jlimit (0, 256, numVoices))
{
    // Declared before the chains are finalised; as the first chain it gets the index 0 that
    // getCrossfade() and renderVoice() rely on.
    declareModulationChain ("X-Fade Modulation", Modulation::GainMode);
    finaliseModulationChains();

    for (int i = 0; i < numParameters; ++i)
        addAttribute (harmonic_filter_detail::attributeNames[i], getHarmonicRange (i));
    appendEditorStates ({ "XFadeChainShown" });

    setNumFilterBands (0);
    // Goes through the attribute code so that the sets receive the Q too and not only the member.
    setHarmonicAttribute (QFactor, 12.0f);
}

HarmonicFilter::~HarmonicFilter() = default;

HarmonicFilterBandSet& HarmonicFilter::getVoiceSet (int voiceIndex) noexcept
{
    // An index outside the prepared voices falls back to the spare set at 256, behind the at most
    // 256 voice sets.
    return juce::isPositiveAndBelow (voiceIndex, numVoiceSets) ? sets[voiceIndex] : sets[256];
}

void HarmonicFilter::prepareToPlay (double sampleRate, int blockSize)
{
    VoiceEffectProcessor::prepareToPlay (sampleRate, blockSize);

    // Must come before the first startVoice(), where setFrequency() uses the rate for both the
    // number of bands and their tuning.
    for (int i = 0; i < getNumBandSets(); ++i)
        getBandSet (i).setSampleRate (sampleRate);
}

juce::ValueTree HarmonicFilter::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    exportHarmonicState (v);
    return v;
}

void HarmonicFilter::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);
    restoreHarmonicState (v, *this);
}

void HarmonicFilter::startVoice (int voiceIndex, const OrvaEvent& e) noexcept
{
    VoiceEffectProcessor::startVoice (voiceIndex, e);
    startNote (getVoiceSet (voiceIndex), e);
}

void HarmonicFilter::renderVoice (int voiceIndex, juce::AudioSampleBuffer& b, int startSample, int numSamples) noexcept
{
    const float c = harmonic_filter_detail::getCrossfade (*this, crossfadeValue, startSample);

    // Only the voice started last moves the shared crossfade value and the mix pack; otherwise
    // voices with different modulation would pull them back and forth within one block. Each voice
    // still filters with its own c.
    if (auto* chain = getModulationChains().getChain (0); chain != nullptr && chain->getLastStartedVoice() == voiceIndex)
        setCrossfadeValue (c);

    processSet (getVoiceSet (voiceIndex), c, b, startSample, numSamples);
}

//==============================================================================
HarmonicMonophonicFilter::HarmonicMonophonicFilter (MainController* mc, const juce::String& id)
    : MonophonicEffectProcessor (mc, id),
      BaseHarmonicFilter (mc)
{
    declareModulationChain ("X-Fade Modulation", Modulation::GainMode);
    finaliseModulationChains();

    for (int i = 0; i < numParameters; ++i)
        addAttribute (harmonic_filter_detail::attributeNames[i], getHarmonicRange (i));
    appendEditorStates ({ "XFadeChainShown" });

    setNumFilterBands (0);
    setHarmonicAttribute (QFactor, 12.0f);
}

HarmonicMonophonicFilter::~HarmonicMonophonicFilter() = default;

void HarmonicMonophonicFilter::prepareToPlay (double sampleRate, int blockSize)
{
    MonophonicEffectProcessor::prepareToPlay (sampleRate, blockSize);
    set.setSampleRate (sampleRate);
}

juce::ValueTree HarmonicMonophonicFilter::exportAsValueTree() const
{
    auto v = MonophonicEffectProcessor::exportAsValueTree();
    exportHarmonicState (v);
    return v;
}

void HarmonicMonophonicFilter::restoreFromValueTree (const juce::ValueTree& v)
{
    MonophonicEffectProcessor::restoreFromValueTree (v);
    restoreHarmonicState (v, *this);
}

void HarmonicMonophonicFilter::startMonophonicVoice (const OrvaEvent& e) noexcept
{
    MonophonicEffectProcessor::startMonophonicVoice (e);
    startNote (set, e);
}

void HarmonicMonophonicFilter::applyEffect (juce::AudioSampleBuffer& b, int startSample, int numSamples) noexcept
{
    const float c = harmonic_filter_detail::getCrossfade (*this, crossfadeValue, startSample);
    // With a single set there is no choice of voice, so the shared value follows the modulation on
    // every call. Without active modulators c is that value already and stays the same.
    setCrossfadeValue (c);
    processSet (set, c, b, startSample, numSamples);
}

} // namespace orva
