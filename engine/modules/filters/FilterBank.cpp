/*
 * Runs one of several filter kinds behind a single interface and lets the kind change while audio
 * is rendered. setMode() looks the mode up in a table, and setType() builds a bank of that kind,
 * copies the stored parameters into it and swaps it in. The parameter setters write the stored
 * value and the current bank together under writerLock, so the next bank starts from the same
 * values. Render and reset calls hold the other lock for their whole duration, which keeps the
 * bank alive under them. Where both locks are needed, writerLock is taken first.
 */
#include "engine/modules/filters/FilterBank.h"

namespace orva {

namespace filter_bank_detail {

// One row of the table below, which is indexed by FilterMode and must keep that enum's order. For
// example, mode 13 (StateVariableBandPass) reads the row with StateVariableIndex and BP. A row
// inserted in one place only would silently select wrong filters for all later modes.
struct ModeEntry
{
    int subTypeIndex;
    int subMode;
};

/** The kind and the kind's mode of each FilterMode; noSubType for a refused mode. */
constexpr ModeEntry modeTable[FilterBank::numFilterModes] = {
    { FilterBank::BiquadIndex, StaticBiquadSubType::LowPass },
    { FilterBank::BiquadIndex, StaticBiquadSubType::HighPass },
    { FilterBank::BiquadIndex, StaticBiquadSubType::LowShelf },
    { FilterBank::BiquadIndex, StaticBiquadSubType::HighShelf },
    { FilterBank::BiquadIndex, StaticBiquadSubType::Peak },
    { FilterBank::BiquadIndex, StaticBiquadSubType::ResoLow },
    { FilterBank::StateVariableIndex, StateVariableFilterSubType::LP },
    { FilterBank::StateVariableIndex, StateVariableFilterSubType::HP },
    { FilterBank::MoogIndex, 0 },
    { FilterBank::OnePoleIndex, SimpleOnePoleSubType::LP },
    { FilterBank::OnePoleIndex, SimpleOnePoleSubType::HP },
    { FilterBank::StateVariableEqIndex, StateVariableEqSubType::Peak },
    { FilterBank::StateVariableIndex, StateVariableFilterSubType::Notch },
    { FilterBank::StateVariableIndex, StateVariableFilterSubType::BP },
    { FilterBank::AllpassIndex, 0 },
    { FilterBank::LadderIndex, 0 },
    { FilterBank::noSubType, -1 },
    { FilterBank::RingModIndex, 0 },
};

} // namespace filter_bank_detail

//==============================================================================
template <class SubType>
class FilterBank::InternalMonoBank : public FilterBank::InternalBankBase
{
public:
    // With one voice there is one filter, so the mono and poly calls end in the same object and
    // the voice index is ignored.
    explicit InternalMonoBank (int index) : InternalBankBase (index) {}

    void setSampleRate (double v) noexcept override { filter.setSampleRate (v); }
    void setType (int t) noexcept override { filter.setType (t); }
    void setSmoothingTime (double s) noexcept override { filter.setSmoothingTime (s); }
    void setFrequency (double f) noexcept override { filter.setFrequency (f); }
    void setQ (double v) noexcept override { filter.setQ (v); }
    void setGain (double g) noexcept override { filter.setGain (g); }

    void renderMono (const FilterRenderData& r) noexcept override { filter.render (r); }
    void renderPoly (const FilterRenderData& r) noexcept override { filter.render (r); }
    void resetMono() noexcept override { filter.reset(); }
    void resetVoice (int) noexcept override { filter.reset(); }

    MultiChannelFilter<SubType> filter;
};

// Holds a fixed array of 257 filters whatever the voice count, so no voice needs an allocation
// later. The count is limited to 256 to keep the last element out of the voice range.
template <class SubType>
class FilterBank::InternalPolyBank : public FilterBank::InternalBankBase
{
public:
    InternalPolyBank (int index, int voices) : InternalBankBase (index), numVoices (juce::jlimit (0, 256, voices)) {}

    template <typename Fn>
    void forEachVoice (Fn&& fn) noexcept
    {
        for (int i = 0; i < numVoices; ++i)
            fn (filters[i]);
    }

    void setSampleRate (double v) noexcept override { forEachVoice ([v] (auto& f) { f.setSampleRate (v); }); }
    void setType (int t) noexcept override { forEachVoice ([t] (auto& f) { f.setType (t); }); }
    void setSmoothingTime (double s) noexcept override { forEachVoice ([s] (auto& f) { f.setSmoothingTime (s); }); }
    void setFrequency (double v) noexcept override { forEachVoice ([v] (auto& f) { f.setFrequency (v); }); }
    void setQ (double v) noexcept override { forEachVoice ([v] (auto& f) { f.setQ (v); }); }
    void setGain (double v) noexcept override { forEachVoice ([v] (auto& f) { f.setGain (v); }); }

    /** The voice's filter, or the spare for an index outside the voices. */
    MultiChannelFilter<SubType>& get (int voiceIndex) noexcept
    {
        // With 8 voices, indices 0 to 7 give their own filter, while -1 and 8 both give
        // filters[256]. A bad index therefore neither reads outside the array nor disturbs the
        // state of a voice.
        return juce::isPositiveAndBelow (voiceIndex, numVoices) ? filters[voiceIndex] : filters[256];
    }

    void renderMono (const FilterRenderData& r) noexcept override { get (-1).render (r); }
    void renderPoly (const FilterRenderData& r) noexcept override { get (r.voiceIndex).render (r); }
    void resetMono() noexcept override { get (-1).reset(); }
    void resetVoice (int v) noexcept override { get (v).reset(); }

    const int numVoices;
    MultiChannelFilter<SubType> filters[257];  // the last one is the spare
};

//==============================================================================
FilterBank::FilterBank (int voices)
    : numVoices (voices)
{
    // Must come before setSampleRate(), which dereferences the bank: until this call the pointer
    // is null. The stored kind starts as noSubType, so the early return in setType() does not
    // trigger. The pair matches the initial mode StateVariableLP, which is why setMode() may
    // ignore a request for that mode.
    setType (StateVariableIndex, StateVariableFilterSubType::LP);
    setSampleRate (44100.0);
}

FilterBank::~FilterBank() = default;

bool FilterBank::isSupportedMode (int m) noexcept
{
    // The range test has to come first, since it guards the table access. Inside the range only
    // LadderFourPoleHP fails the second test.
    return juce::isPositiveAndBelow (m, (int) numFilterModes)
        && filter_bank_detail::modeTable[m].subTypeIndex != noSubType;
}

void FilterBank::setMode (int newMode)
{
    if (newMode == mode.load() || ! isSupportedMode (newMode))
        return;

    mode.store (newMode);
    const auto& e = filter_bank_detail::modeTable[newMode];
    setType (e.subTypeIndex, e.subMode);
}

std::unique_ptr<FilterBank::InternalBankBase> FilterBank::createBank (int index) const
{
    // Only a count of exactly 1 gives the single-filter bank.
    const bool mono = numVoices == 1;

    // The argument is a typed null pointer that only carries the filter kind into the lambda; it
    // is never dereferenced.
    auto make = [&] (auto* kind) -> std::unique_ptr<InternalBankBase>
    {
        using SubType = std::remove_pointer_t<decltype (kind)>;

        if (mono)
            return std::make_unique<InternalMonoBank<SubType>> (index);

        return std::make_unique<InternalPolyBank<SubType>> (index, numVoices);
    };

    switch (index)
    {
        case MoogIndex:            return make ((MoogFilterSubType*) nullptr);
        case LadderIndex:          return make ((LadderSubType*) nullptr);
        case StateVariableIndex:   return make ((StateVariableFilterSubType*) nullptr);
        case StateVariableEqIndex: return make ((StateVariableEqSubType*) nullptr);
        case BiquadIndex:          return make ((StaticBiquadSubType*) nullptr);
        case OnePoleIndex:         return make ((SimpleOnePoleSubType*) nullptr);
        case AllpassIndex:         return make ((PhaseAllpassSubType*) nullptr);
        case RingModIndex:         return make ((RingmodFilterSubType*) nullptr);
        // Covers noSubType too. setType() takes null as a refusal and keeps the current bank.
        default:                   return nullptr;
    }
}

void FilterBank::setType (int newSubTypeIndex, int newSubMode)
{
    // Both values must match. Going from LowPass to HighPass keeps BiquadIndex but still builds a
    // new bank, so the new mode starts with fresh filters rather than the old ones' state.
    if (newSubTypeIndex == subTypeIndex && newSubMode == subMode)
        return;

    // Allocated before any lock is taken, so the old bank goes on rendering and no thread spins
    // during the construction.
    auto newBank = createBank (newSubTypeIndex);

    if (newBank == nullptr)
        return;

    {
        // Held while the new bank takes the values, so that no setter is lost
        // and none reaches the old bank once it is swapped out.
        const juce::SpinLock::ScopedLockType writer (writerLock);

        // The new bank is not yet visible to rendering, so writerLock is enough here. A parameter
        // missing from this list would fall back to the filter's own default after each mode
        // change.
        newBank->setType (newSubMode);
        newBank->setFrequency (frequency);
        newBank->setGain (gain);
        newBank->setQ (q);
        newBank->setSampleRate (sampleRate);

        // Taken only for the exchange, so rendering waits for a few assignments at most, and the
        // exchange waits for a running render call to finish. setSampleRate() nests the locks in
        // the same order; reversing one of them could deadlock.
        const juce::SpinLock::ScopedLockType sl (lock);
        subTypeIndex = newSubTypeIndex;
        subMode = newSubMode;
        std::swap (bank, newBank);
    }

    // newBank now holds the old bank: deleted outside both locks.
}

void FilterBank::setFrequency (double newFrequency) noexcept
{
    if (! std::isfinite (newFrequency))
        return;

    // Storing and forwarding form one step: setType() either copies the new value or has already
    // installed the bank that receives it. The render lock is not taken, so a setter does not wait
    // for a block to finish.
    const juce::SpinLock::ScopedLockType writer (writerLock);
    frequency = newFrequency;
    bank->setFrequency (newFrequency);
}

void FilterBank::setQ (double newQ) noexcept
{
    if (! std::isfinite (newQ))
        return;

    const juce::SpinLock::ScopedLockType writer (writerLock);
    q = newQ;
    bank->setQ (newQ);
}

void FilterBank::setGain (float newGain) noexcept
{
    if (! std::isfinite (newGain))
        return;

    const juce::SpinLock::ScopedLockType writer (writerLock);
    gain = newGain;
    bank->setGain (newGain);
}

void FilterBank::setSampleRate (double newSampleRate) noexcept
{
    // Written as a negated condition so that NaN, which fails every comparison, is refused along
    // with zero, negative and infinite rates.
    if (! (newSampleRate > 0.0 && std::isfinite (newSampleRate)))
        return;

    const juce::SpinLock::ScopedLockType writer (writerLock);
    // Unlike the other setters this one also excludes rendering, so no block runs while the
    // filters change their rate.
    const juce::SpinLock::ScopedLockType sl (lock);
    sampleRate = newSampleRate;
    bank->setSampleRate (newSampleRate);
}

void FilterBank::renderMono (const FilterRenderData& r) noexcept
{
    // Held for the whole block: setType() cannot exchange and delete the bank while it renders.
    const juce::SpinLock::ScopedLockType sl (lock);
    bank->renderMono (r);
}

void FilterBank::renderPoly (const FilterRenderData& r) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    bank->renderPoly (r);
}

void FilterBank::reset() noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    bank->resetMono();
}

void FilterBank::resetVoice (int voiceIndex) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    bank->resetVoice (voiceIndex);
}

juce::IIRCoefficients FilterBank::getApproximateCoefficients() const noexcept
{
    // The factors shift only the curve: a stored 1000 Hz with a factor of 2 is drawn at 2000 Hz,
    // and the filters keep 1000. Q has no factor.
    return getCoefficients (mode.load(), frequency * frequencyDisplayFactor.load(), q,
                            gain * gainDisplayFactor.load(), sampleRate);
}

juce::IIRCoefficients FilterBank::getCoefficients (int m, double f, double qv, float g, double sr) noexcept
{
    if (sr < 1.0)
        sr = 44100.0;

    // These limits apply to the curve alone and leave the stored parameters as they are.
    f = f < 20.0 ? 20.0 : juce::jmin (f, sr * 0.5);
    qv = juce::jlimit (0.3, 8.0, qv);
    g = juce::jlimit (0.01f, 32.0f, g);

    constexpr double sqrtHalf = 0.7071067811865475;

    // The makers need a frequency strictly below Nyquist.
    const double fm = juce::jmin (f, sr * 0.4999);

    switch (m)
    {
        // The plain low pass and both one-pole modes use a fixed Q of 0.707, so their curves
        // ignore the Q parameter.
        case LowPass:
        case OnePoleLowPass:        return juce::IIRCoefficients::makeLowPass (sr, fm, sqrtHalf);
        case HighPass:
        case StateVariableHP:       return juce::IIRCoefficients::makeHighPass (sr, fm, qv);
        case LowShelf:              return juce::IIRCoefficients::makeLowShelf (sr, fm, qv, g);
        case HighShelf:             return juce::IIRCoefficients::makeHighShelf (sr, fm, qv, g);
        case Peak:
        case StateVariablePeak:     return juce::IIRCoefficients::makePeakFilter (sr, fm, qv, g);
        case ResoLow:
        case StateVariableLP:
        case MoogLP:                return FilterShape::makeResonantLowPass (sr, fm, qv);
        case OnePoleHighPass:       return juce::IIRCoefficients::makeHighPass (sr, fm, sqrtHalf);
        case StateVariableNotch:    return juce::IIRCoefficients::makeNotchFilter (sr, fm, qv);
        case StateVariableBandPass: return juce::IIRCoefficients::makeBandPass (sr, fm, qv);
        case Allpass:
        case RingMod:               return juce::IIRCoefficients::makeAllPass (sr, fm, qv);
        // The ladder curves double the limited Q, so it runs from 0.6 to 16.
        case LadderFourPoleLP:      return FilterShape::makeResonantLowPass (sr, fm, 2.0 * qv);
        case LadderFourPoleHP:      return juce::IIRCoefficients::makeHighPass (sr, fm, 2.0 * qv);
        // An unknown mode gets a zero numerator, a response of zero at every frequency. The fourth
        // value is the divisor for the others and must not be 0.
        default:                    return juce::IIRCoefficients (0.0, 0.0, 0.0, 1.0, 0.0, 0.0);
    }
}

} // namespace orva
