/*
 * Computes a gain envelope one control value at a time, advancing each state through attack, hold,
 * decay, sustain and release with a single multiply and add per step. Attribute changes update
 * shared coefficients, and startVoice() copies or rescales them into the voice's state using the
 * values of the modulation chains. computeBlock() then steps that state with calculateNextValue()
 * and fills the rest of a range directly once sustain is reached. Monophonic mode uses one shared
 * state, which is released when no key is held, while polyphonic voices are released by
 * stopVoice(). The coefficients are counted in control values, so prepareToPlay() recalculates
 * them.
 */
#include "engine/modules/modulators/AhdsrEnvelope.h"

#include <cmath>

#include "engine/core/main_controller/MainController.h"

namespace orva {

namespace ahdsr_envelope_detail {

// These names serve both as attribute identifiers and as keys in the saved tree, so changing one
// makes older saved values fall back to the defaults in restoreFromValueTree().
const juce::Identifier ahdsr_attackId ("Attack");
const juce::Identifier ahdsr_attackLevelId ("AttackLevel");
const juce::Identifier ahdsr_holdId ("Hold");
const juce::Identifier ahdsr_decayId ("Decay");
const juce::Identifier ahdsr_sustainId ("Sustain");
const juce::Identifier ahdsr_releaseId ("Release");
const juce::Identifier ahdsr_attackCurveId ("AttackCurve");
const juce::Identifier ahdsr_decayCurveId ("DecayCurve");
const juce::Identifier ahdsr_ecoModeId ("EcoMode");

// Maps the 0..1 curve setting to the base of the attack curve. A base above 1 starts slowly and
// ends steeply, a base below 1 does the reverse: 1.0 gives 100, 0.75 gives 50, 0.25 gives 0.02 and
// 0.0 gives 0.01.
float curveBaseFor (float x) noexcept
{
    if (x > 0.5001f)
        return (x - 0.5f) * 2.0f * 100.0f;

    // The lower half uses the reciprocal, so the base stays positive, as the root taken in
    // calculateAttackStep() needs.
    if (x < 0.4999f)
        return 1.0f / ((1.0f - 2.0f * x) * 100.0f);

    // Around 0.5 the reciprocal would divide by almost zero, so a fixed, nearly straight curve is
    // used. NaN fails both comparisons and also ends here.
    return 1.2f;
}

} // namespace ahdsr_envelope_detail

using AhdsrState = AhdsrEnvelope::AhdsrEnvelopeState;

// Multiplies the chain value frozen at voice start by the live sustain gain, so a changed Sustain
// attribute reaches voices that are already sounding.
float AhdsrEnvelope::AhdsrEnvelopeState::getSustainTarget() const noexcept
{
    return modValues[SustainLevelChain] * envelope->sustain;
}

AhdsrEnvelope::AhdsrEnvelope (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      EnvelopeModulator (mc, id, numVoices, m)
{
    using namespace ahdsr_envelope_detail;

    addAttribute (ahdsr_attackId, AttributeRanges::milliseconds);
    addAttribute (ahdsr_attackLevelId, AttributeRanges::decibels);
    addAttribute (ahdsr_holdId, AttributeRanges::milliseconds);
    addAttribute (ahdsr_decayId, AttributeRanges::milliseconds);
    addAttribute (ahdsr_sustainId, AttributeRanges::decibels);
    addAttribute (ahdsr_releaseId, AttributeRanges::milliseconds);
    addAttribute (ahdsr_attackCurveId, AttributeRanges::normalised);
    addAttribute (ahdsr_decayCurveId, AttributeRanges::normalised);
    addAttribute (ahdsr_ecoModeId, AttributeRanges::toggle);

    for (const auto* s : { "AttackTimeChainShown", "AttackLevelChainShown", "DecayTimeChainShown",
                           "SustainLevelChainShown", "ReleaseTimeChainShown" })
        editorStateIdentifiers.add (s);

    // The order must match InternalChains, because startVoice() stores the value of chain i in
    // modValues[i] and reads it back through that enum.
    for (const auto* name : { "Attack Time", "Attack Level", "Decay Time", "Sustain Level", "Release Time" })
        chains.addChainDescription ({ this, name, 1, (int) Modulation::GainMode });

    chains.createChains();

    setInternalAttribute (AttackCurve, 0.0f);
    setInternalAttribute (DecayCurve, 0.0f);

    initStates();
}

AhdsrEnvelope::~AhdsrEnvelope()
{
    // The chains were described with this envelope as their owner, so they are cleared while it is
    // still fully alive.
    chains.clearChains();
}

//==============================================================================
float AhdsrEnvelope::readAttribute (int index) const
{
    using namespace ahdsr_envelope_detail;

    if (index < numEnvelopeParameters)
        return EnvelopeModulator::readAttribute (index);

    switch (index)
    {
        case Attack:      return attack;
        // A gain of zero has no finite decibel value, so silence is reported as -100 dB. Sustain
        // does the same.
        case AttackLevel: return attackLevel > 0.0f ? attackLevelDecibels : -100.0f;
        case Hold:        return hold;
        case Decay:       return decay;
        case Sustain:     return sustain > 0.0f ? sustainDecibels : -100.0f;
        case Release:     return release;
        case AttackCurve: return attackCurve;
        case DecayCurve:  return decayCurve;
        case EcoMode:     return 1.0f;
        default:          return -1.0f;
    }
}

float AhdsrEnvelope::getDefaultValue (int index) const
{
    if (index < numEnvelopeParameters)
        return EnvelopeModulator::getDefaultValue (index);

    switch (index)
    {
        case Attack:      return 20.0f;
        case AttackLevel: return 0.0f;
        case Hold:        return 10.0f;
        case Decay:       return 300.0f;
        case Sustain:     return 0.0f;
        case Release:     return 20.0f;
        case AttackCurve: return 1.0f;
        case DecayCurve:  return 1.0f;
        case EcoMode:     return 1.0f;
        default:          return -1.0f;
    }
}

// Stores a value and refreshes whatever is derived from it. Voices keep the coefficients they
// copied in startVoice(), so new times and curves take effect at the next voice start.
void AhdsrEnvelope::applyAttribute (int index, float newValue)
{
    using namespace ahdsr_envelope_detail;

    if (index < numEnvelopeParameters)
    {
        EnvelopeModulator::applyAttribute (index, newValue);
        return;
    }

    switch (index)
    {
        case Attack:
            attack = newValue;
            break;

        case AttackLevel:
            // The gain is used for the audio, the decibel value only for reading the attribute
            // back.
            attackLevel = levelToGain (newValue);
            attackLevelDecibels = gainToLevel (attackLevel, newValue);
            break;

        case Hold:
            hold = newValue;
            // Hold is counted in control values: at a control rate of 5000 Hz, 10 ms become 50.
            holdTimeSamples = (float) controlRate / 1000.0f * hold;
            break;

        case Decay:
            decay = newValue;
            updateDecay();
            break;

        case Sustain:
            sustain = levelToGain (newValue);
            sustainDecibels = gainToLevel (sustain, newValue);
            // decayBase contains the sustain gain, so it has to follow each change of it.
            updateDecay();
            break;

        case Release:
            // Release never goes below 1 ms. The comparison is false for NaN, which therefore
            // becomes 1 ms too.
            release = newValue > 1.0f ? newValue : 1.0f;
            updateRelease();
            break;

        case AttackCurve:
            attackCurve = newValue;
            curveBase = curveBaseFor (newValue);
            break;

        case DecayCurve:
            decayCurve = newValue;
            // The ratio is how far beyond its target a decay or release aims. A curve of 1 gives
            // 0.0001 and a curve of 0 gives the floor of 1e-7, which keeps the logarithm in
            // calcCoefficient() finite.
            targetRatio = juce::jmax (1e-7f, decayCurve * 0.0001f);

            // A NaN curve leaves a finite ratio.
            if (! std::isfinite (targetRatio))
                targetRatio = 0.0001f;

            updateDecay();
            updateRelease();
            break;

        default:
            break;
    }
}

Processor* AhdsrEnvelope::getChildProcessor (int index)
{
    return chains.getChain (index);
}

const Processor* AhdsrEnvelope::getChildProcessor (int index) const
{
    return chains.getChain (index);
}

void AhdsrEnvelope::prepareToPlay (double sampleRate, int blockSize)
{
    EnvelopeModulator::prepareToPlay (sampleRate, blockSize);

    for (auto& slot : chains)
        slot.prepareToPlay (sampleRate, blockSize);

    // These depend on the control rate and must come after the base class has prepared.
    updateDecay();
    updateRelease();
    holdTimeSamples = (float) controlRate / 1000.0f * hold;
}

juce::ValueTree AhdsrEnvelope::exportAsValueTree() const
{
    using namespace ahdsr_envelope_detail;

    auto v = EnvelopeModulator::exportAsValueTree();

    v.setProperty (ahdsr_attackCurveId, getAttribute (AttackCurve), nullptr);
    v.setProperty (ahdsr_decayCurveId, getAttribute (DecayCurve), nullptr);
    v.setProperty (ahdsr_attackId, getAttribute (Attack), nullptr);
    v.setProperty (ahdsr_attackLevelId, getAttribute (AttackLevel), nullptr);
    v.setProperty (ahdsr_holdId, getAttribute (Hold), nullptr);
    v.setProperty (ahdsr_decayId, getAttribute (Decay), nullptr);
    v.setProperty (ahdsr_sustainId, getAttribute (Sustain), nullptr);
    v.setProperty (ahdsr_releaseId, getAttribute (Release), nullptr);
    v.setProperty (ahdsr_ecoModeId, getAttribute (EcoMode), nullptr);

    return v;
}

// Missing properties fall back to a curve of 1, a time of 0 ms or a level of 0 dB, which is full
// level and not silence. A release of 0 is raised to 1 ms when applied.
void AhdsrEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    using namespace ahdsr_envelope_detail;

    EnvelopeModulator::restoreFromValueTree (v);

    setInternalAttribute (AttackCurve, (float) v.getProperty (ahdsr_attackCurveId, 1.0f));
    setInternalAttribute (DecayCurve, (float) v.getProperty (ahdsr_decayCurveId, 1.0f));
    setInternalAttribute (Attack, (float) v.getProperty (ahdsr_attackId, 0.0f));
    setInternalAttribute (AttackLevel, (float) v.getProperty (ahdsr_attackLevelId, 0.0f));
    setInternalAttribute (Hold, (float) v.getProperty (ahdsr_holdId, 0.0f));
    setInternalAttribute (Decay, (float) v.getProperty (ahdsr_decayId, 0.0f));
    setInternalAttribute (Sustain, (float) v.getProperty (ahdsr_sustainId, 0.0f));
    setInternalAttribute (Release, (float) v.getProperty (ahdsr_releaseId, 0.0f));
    setInternalAttribute (EcoMode, (float) v.getProperty (ahdsr_ecoModeId, 0.0f));
}

//==============================================================================
float AhdsrEnvelope::calcCoefficient (float timeMs) const noexcept
{
    const float r = targetRatio;
    const float c = std::exp (-std::log ((r + 1.0f) / r) / ((float) controlRate * 0.001f * timeMs));

    // Zero or negative times (and no control rate yet) end the stage at once.
    return std::isfinite (c) && c >= 0.0f && c < 1.0f ? c : 0.0f;
}

void AhdsrEnvelope::calculateAttackStep (float controlRate, float timeMs, float b, float level,
                                         float& coefficient, float& base) noexcept
{
    // These defaults make the first step produce 1, which calculateNextValue() then cuts to the
    // attack level. Each early exit or failed calculation below keeps them.
    coefficient = 0.0f;
    base = 1.0f;

    const float numSteps = controlRate * timeMs / 1000.0f;

    // Written as negated comparisons so that NaN also takes the jump.
    if (! (timeMs >= 1.0f) || ! (numSteps > 0.0f))
        return;

    float c, bs;

    // The general formula divides by b - 1, which is zero here. A curve setting of 0.505 gives
    // this base.
    if (std::abs (b - 1.0f) < 1e-6f)
    {
        // The limit of the curve for a base of 1: a straight line.
        c = 1.0f;
        bs = level / numSteps;
    }
    else
    {
        // Repeating v = c * v + bs from 0 lands on level after numSteps. With b = 100, two steps
        // and level 1, c is 10 and bs is 9 / 99 = 0.0909, so v goes 0.0909, then 1.0.
        c = std::pow (b, 1.0f / numSteps);
        bs = (c - 1.0f) / (b - 1.0f) * level;
    }

    if (std::isfinite (c) && std::isfinite (bs))
    {
        coefficient = c;
        base = bs;
    }
}

// Places the resting point of the decay at sustain - targetRatio, just below the sustain level, so
// the curve crosses that level in finite time instead of creeping towards it.
void AhdsrEnvelope::updateDecay() noexcept
{
    decayCoefficient = calcCoefficient (decay);
    decayBase = (sustain - targetRatio) * (1.0f - decayCoefficient);
}

// Uses the decay formula with a target of 0: the value heads for -targetRatio and so passes zero.
void AhdsrEnvelope::updateRelease() noexcept
{
    release = release > 1.0f ? release : 1.0f;
    releaseCoefficient = calcCoefficient (release);
    releaseBase = (releaseCoefficient - 1.0f) * targetRatio;
}

void AhdsrEnvelope::setDisplayState (int newState) noexcept
{
    displayState = newState;

    if (auto* mc = getMainController())
        displayTime = mc->getUptime();
}

void AhdsrEnvelope::setCurrentStateToRelease (AhdsrEnvelopeState& s) noexcept
{
    s.current_state = AhdsrState::RELEASE;
}

// Advances one state by one control value and returns it. Stages that end without producing a
// value call this again, so the caller still gets one value per step; the longest such chain is
// attack, hold, decay.
float AhdsrEnvelope::calculateNextValue (AhdsrEnvelopeState& s) noexcept
{
    // The sustain target is read anew, while the attack level was fixed when the voice started.
    const float S = s.getSustainTarget();
    const float L = s.attackLevel;

    switch (s.current_state)
    {
        // A retrigger becomes a plain attack that climbs from the current value, not from zero.
        case AhdsrState::RETRIGGER:
            s.current_state = AhdsrState::ATTACK;
            [[fallthrough]];

        case AhdsrState::ATTACK:
        {
            if (attack == 0.0f)
            {
                s.current_value = L;
                s.holdCounter = 0;
                s.current_state = AhdsrState::HOLD;
                return calculateNextValue (s);
            }

            s.current_value = s.attackCoefficient * s.current_value + s.attackBase;

            // Hold and decay make sense only when the peak lies above the sustain target.
            // Otherwise both are skipped.
            if (L > S)
            {
                if (s.current_value >= L)
                {
                    s.current_value = L;
                    s.holdCounter = 0;
                    s.current_state = AhdsrState::HOLD;
                }
            }
            else if (s.current_value >= L)
            {
                // The attack peak does not exceed the sustain target: the
                // attack ends at its level and the sustain stage glides on.
                s.current_value = L;
                // Records where the glide in computeBlock() has to begin. Without it the output
                // would jump from the attack level to the sustain target.
                s.lastSustainValue = L;
                s.current_state = AhdsrState::SUSTAIN;
            }

            break;
        }

        case AhdsrState::HOLD:
            // Counting comes before the test, and the attack step that reached the level already
            // gave one value. With holdTimeSamples at 3, hold adds two more and the third call
            // moves on to decay.
            ++s.holdCounter;

            if ((float) s.holdCounter < holdTimeSamples)
            {
                s.current_value = L;
                break;
            }

            s.current_state = AhdsrState::DECAY;
            return calculateNextValue (s);

        case AhdsrState::DECAY:
            if (decay == 0.0f)
            {
                s.current_value = S;
                s.lastSustainValue = S;
                // With a sustain target of zero nothing is left to hold, so the state goes idle
                // and isVoicePlaying() can report a polyphonic voice as finished.
                s.current_state = S == 0.0f ? AhdsrState::IDLE : AhdsrState::SUSTAIN;
                break;
            }

            s.current_value = s.decayCoefficient * s.current_value + s.decayBase;

            // The difference is signed, so a value that has fallen below the target ends the stage
            // as well. With r = 0.0001, a fall from 1 to 0 meets this limit after about 74% of the
            // decay time.
            if (s.current_value - S < 0.001f)
            {
                // Keeps the small remaining distance, so that sustain continues from the value
                // actually reached.
                s.lastSustainValue = s.current_value;
                s.current_state = S == 0.0f ? AhdsrState::IDLE : AhdsrState::SUSTAIN;

                if (S == 0.0f)
                    s.current_value = 0.0f;
            }

            break;

        // computeBlock() fills sustain itself; this case serves a legato startVoice() that lands
        // on a sustained state.
        case AhdsrState::SUSTAIN:
            s.current_value = S;
            break;

        case AhdsrState::RELEASE:
            // The release falls from whatever value the state had, even in the middle of an
            // attack.
            s.current_value = s.releaseCoefficient * s.current_value + s.releaseBase;

            // 0.001 is -60 dB. Below it the tail is cut to an exact zero and the state becomes
            // idle.
            if (s.current_value <= 0.001f)
            {
                s.current_value = 0.0f;
                s.current_state = AhdsrState::IDLE;
            }

            break;

        // The value stays as it is, which is zero, since each transition to IDLE also leaves the
        // value at zero.
        case AhdsrState::IDLE:
        default:
            break;
    }

    return s.current_value;
}

//==============================================================================
void AhdsrEnvelope::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    EnvelopeModulator::handleOrvaEvent (e);

    // stopVoice() ignores monophonic mode, so the release happens here once the base class has
    // seen the event and no key is held. An idle state set to RELEASE returns to IDLE at its next
    // step.
    if (isInMonophonicMode() && getNumPressedKeys() == 0)
        if (auto* s = static_cast<AhdsrState*> (getMonophonicState()))
            setCurrentStateToRelease (*s);

    for (auto& slot : chains)
        slot.handleOrvaEvent (e);
}

float AhdsrEnvelope::startVoice (int voiceIndex) noexcept
{
    setDisplayState (AhdsrState::ATTACK);

    AhdsrState* s = nullptr;
    const bool mono = isInMonophonicMode();

    if (mono)
    {
        s = static_cast<AhdsrState*> (getMonophonicState());

        if (s == nullptr)
            return 0.0f;

        // A legato note leaves the running envelope and its modulation values alone and just takes
        // the next step. The first key, with a count of 1, starts a new envelope.
        if (! shouldRetrigger() && getNumPressedKeys() != 1)
            return calculateNextValue (*s);
    }
    else
    {
        s = static_cast<AhdsrState*> (getState (voiceIndex));

        if (s == nullptr)
            return 0.0f;

        // A voice taken over while still sounding is cleared, so its new attack starts from zero.
        if (s->current_state != AhdsrState::IDLE)
            reset (voiceIndex);
    }

    // The chain values must be fetched before the level and coefficients below, which are all
    // scaled by them.
    for (int i = 0; i < numInternalChains; ++i)
        s->modValues[i] = chains[i].startVoice (voiceIndex);

    // Keeping the current value avoids a drop to zero when a sounding monophonic envelope starts
    // again.
    if (mono && shouldRetrigger() && s->current_state != AhdsrState::IDLE)
    {
        s->current_state = AhdsrState::RETRIGGER;
    }
    else
    {
        s->current_state = AhdsrState::ATTACK;
        s->current_value = 0.0f;
    }

    const float rate = (float) controlRate;
    s->attackLevel = s->modValues[AttackLevelChain] * attackLevel;

    if (s->modValues[AttackTimeChain] == 0.0f)
    {
        s->attackCoefficient = 0.0f;
        s->attackBase = 1.0f;
    }
    else
    {
        calculateAttackStep (rate, attack * s->modValues[AttackTimeChain], curveBase, s->attackLevel,
                             s->attackCoefficient, s->attackBase);
    }

    const float S = s->getSustainTarget();
    const float decayMod = s->modValues[DecayTimeChain];

    if (decayMod == 0.0f)
    {
        s->decayCoefficient = 0.0f;
        // With a coefficient of 0 the next decay step is exactly S.
        s->decayBase = S;
    }
    else if (decayMod == 1.0f && s->modValues[SustainLevelChain] == 1.0f)
    {
        // The shared decay values apply only if sustain is unmodulated too, since decayBase
        // contains the sustain level. This saves an exponential per voice.
        s->decayCoefficient = decayCoefficient;
        s->decayBase = decayBase;
    }
    else
    {
        s->decayCoefficient = calcCoefficient (decayMod * decay);
        s->decayBase = (S - targetRatio) * (1.0f - s->decayCoefficient);
    }

    const float releaseMod = s->modValues[ReleaseTimeChain];

    if (releaseMod == 1.0f)
    {
        s->releaseCoefficient = releaseCoefficient;
        s->releaseBase = releaseBase;
    }
    else
    {
        // A modulation value of 0 gives a coefficient of 0, and the release ends at its first
        // step. The 1 ms minimum applies to the attribute, not to this product.
        s->releaseCoefficient = calcCoefficient (releaseMod * release);
        s->releaseBase = (s->releaseCoefficient - 1.0f) * targetRatio;
    }

    s->lastSustainValue = S;

    // The first envelope step is taken here, so computeBlock() continues with the second.
    return calculateNextValue (*s);
}

void AhdsrEnvelope::stopVoice (int voiceIndex) noexcept
{
    if (isInMonophonicMode())
        return;

    if (auto* s = static_cast<AhdsrState*> (getState (voiceIndex)))
        setCurrentStateToRelease (*s);
}

void AhdsrEnvelope::reset (int voiceIndex) noexcept
{
    // The monophonic state is shared between voices, so ending one voice must not clear it.
    if (isInMonophonicMode())
    {
        displayState = AhdsrState::IDLE;
        return;
    }

    if (voiceIndex == getLastStartedVoice())
        displayState = AhdsrState::IDLE;

    if (auto* s = static_cast<AhdsrState*> (getState (voiceIndex)))
    {
        s->current_state = AhdsrState::IDLE;
        s->current_value = 0.0f;
    }
}

bool AhdsrEnvelope::isVoicePlaying (int voiceIndex) const noexcept
{
    if (isInMonophonicMode())
        return true;

    auto* s = static_cast<AhdsrState*> (getState (voiceIndex));
    return s != nullptr && s->current_state != AhdsrState::IDLE;
}

// Reports a constant value only for a polyphonic voice in sustain whose glide is finished. The
// tolerance is the same as in computeBlock(), which would fill the range with this one value.
bool AhdsrEnvelope::getSteadyValue (int voiceIndex, float& value) const noexcept
{
    if (isInMonophonicMode())
        return false;

    auto* s = static_cast<AhdsrState*> (getState (voiceIndex));

    if (s == nullptr || s->current_state != AhdsrState::SUSTAIN)
        return false;

    const float target = s->getSustainTarget();

    if (std::abs (target - s->lastSustainValue) > 0.001f)
        return false;

    value = target;
    return true;
}

void AhdsrEnvelope::computeBlock (int startIndex, int numValues) noexcept
{
    const bool mono = isInMonophonicMode();
    auto* s = static_cast<AhdsrState*> (mono ? getMonophonicState() : getState (getCurrentVoice()));
    auto* values = getBlockValues();

    if (values == nullptr || numValues <= 0)
        return;

    values += startIndex;

    if (s == nullptr)
    {
        juce::FloatVectorOperations::fill (values, 0.0f, numValues);
        return;
    }

    for (int i = 0; i < numValues; ++i)
    {
        if (s->current_state == AhdsrState::SUSTAIN)
        {
            // The rest of the range holds the sustain target, gliding from
            // the last sustain value when the target has moved.
            const int remaining = numValues - i;
            const float target = s->getSustainTarget();
            const float last = s->lastSustainValue;

            if (std::abs (target - last) > 0.001f)
            {
                // The line starts at the old value and stops one increment short of the target:
                // from 0.5 to 0.7 over 4 values it writes 0.5, 0.55, 0.6 and 0.65. The next range
                // begins at 0.7.
                const float delta = (target - last) / (float) remaining;

                for (int j = 0; j < remaining; ++j)
                    values[i + j] = last + delta * (float) j;
            }
            else
            {
                juce::FloatVectorOperations::fill (values + i, target, remaining);
            }

            s->lastSustainValue = target;
            // Keeps the stepped value in line with the output, so that a later release starts from
            // the level last aimed at.
            s->current_value = target;
            break;
        }

        values[i] = calculateNextValue (*s);
    }

    // Only the last started voice drives the display. The comparison keeps the entry time from
    // being renewed while the stage stays the same.
    if ((mono || getCurrentVoice() == getLastStartedVoice()) && (int) s->current_state != displayState)
        setDisplayState ((int) s->current_state);
}

} // namespace orva
