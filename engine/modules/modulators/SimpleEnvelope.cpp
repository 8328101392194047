/*
 * Generates an attack and release envelope per voice that holds at 1 in between, with linear or
 * exponential ramps. startVoice() works out the attack rate for its voice, scaled by the attack
 * chain, and stopVoice() switches the state to release; computeBlock() then advances that state
 * value by value through calculateNextValue(). The attack rate lives in the voice state, while the
 * release rate is shared by the voices. Monophonic mode uses a single state, started and released
 * according to the number of pressed keys.
 */
#include "engine/modules/modulators/SimpleEnvelope.h"

#include <cmath>

namespace orva {

namespace {

// Used as attribute names and as property keys of the exported state alike, so a changed name no
// longer finds the values in states stored earlier.
const juce::Identifier attackId ("Attack");
const juce::Identifier releaseId ("Release");
const juce::Identifier linearModeId ("LinearMode");

} // namespace

SimpleEnvelope::SimpleEnvelope (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      EnvelopeModulator (mc, id, numVoices, m)
{
    addAttribute (attackId, AttributeRanges::milliseconds);
    addAttribute (releaseId, AttributeRanges::milliseconds);
    addAttribute (linearModeId, AttributeRanges::toggle);
    editorStateIdentifiers.add ("AttackChainShown");

    // The chain works in gain mode and at voice start only: its value is a factor for the attack
    // time, read once per note in startVoice().
    attackChain = std::make_unique<ModulatorChain> (mc, "Attack Time Modulation", numVoices, Modulation::GainMode, this);
    attackChain->setIsVoiceStartChain();
    attackChain->setColour (juce::Colour (0xFFFF0000));
    attackChain->setParentProcessor (this);

    initStates();
}

SimpleEnvelope::~SimpleEnvelope()
{
    state = nullptr;
    attackChain.reset();
}

//==============================================================================
float SimpleEnvelope::readAttribute (int index) const
{
    if (index < numEnvelopeParameters)
        return EnvelopeModulator::readAttribute (index);

    switch (index)
    {
        case Attack:     return attack;
        case Release:    return release;
        case LinearMode: return linear ? 1.0f : 0.0f;
        default:         return -1.0f;
    }
}

float SimpleEnvelope::getDefaultValue (int index) const
{
    if (index < numEnvelopeParameters)
        return EnvelopeModulator::getDefaultValue (index);

    switch (index)
    {
        case Attack:     return 5.0f;
        case Release:    return 10.0f;
        case LinearMode: return 1.0f;
        default:         return -1.0f;
    }
}

void SimpleEnvelope::applyAttribute (int index, float newValue)
{
    if (index < numEnvelopeParameters)
    {
        EnvelopeModulator::applyAttribute (index, newValue);
        return;
    }

    switch (index)
    {
        // Just stores the time. The rate belongs to the voice state and is computed in
        // startVoice(), so a running attack keeps its speed.
        case Attack:
            // A NaN is taken as 0 like a negative time.
            attack = newValue > 0.0f ? newValue : 0.0f;
            break;

        case Release:
            release = newValue > 0.0f ? newValue : 0.0f;
            // The release rate is shared, so a new time also changes the speed of voices already
            // in release.
            setReleaseRate (release);
            break;

        case LinearMode:
            // The two modes use different formulas and fields. Applying the release again fills
            // the fields of the mode just chosen, which may never have been computed or may belong
            // to an older time.
            linear = newValue > 0.5f;
            setInternalAttribute (Attack, attack);
            setInternalAttribute (Release, release);
            break;

        default:
            break;
    }
}

Processor* SimpleEnvelope::getChildProcessor (int)
{
    return attackChain.get();
}

const Processor* SimpleEnvelope::getChildProcessor (int) const
{
    return attackChain.get();
}

void SimpleEnvelope::prepareToPlay (double sampleRate, int blockSize)
{
    EnvelopeModulator::prepareToPlay (sampleRate, blockSize);

    setInternalAttribute (Attack, attack);
    // The release rate is counted in control values, so it is computed again once the base class
    // has taken the new sample rate.
    setInternalAttribute (Release, release);

    attackChain->prepareToPlay (sampleRate, blockSize);
}

juce::ValueTree SimpleEnvelope::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();
    v.setProperty (attackId, attack, nullptr);
    v.setProperty (releaseId, release, nullptr);
    v.setProperty (linearModeId, linear ? 1.0f : 0.0f, nullptr);
    return v;
}

void SimpleEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);

    setInternalAttribute (Attack, (float) v.getProperty (attackId, 0.0f));
    setInternalAttribute (Release, (float) v.getProperty (releaseId, 0.0f));
    // The mode comes last and applies both times again, so the release rate ends up computed for
    // the restored mode. A state without this property becomes linear.
    setInternalAttribute (LinearMode, (float) v.getProperty (linearModeId, true));
}

//==============================================================================
float SimpleEnvelope::calcCoefficient (float timeInMilliSeconds, float targetRatio) const noexcept
{
    const auto rate = (float) controlRate;

    // The step for a ramp from 0 to 1: 10 ms at a control rate of 1000 Hz are 10 values, so 0.1
    // each. A time of 0 gives an infinite step, which calculateNextValue() limits to 1 or 0 on the
    // first value.
    if (linear)
        return 1.0f / (timeInMilliSeconds / 1000.0f * rate);

    if (timeInMilliSeconds == 0.0f)
        return 0.0f;

    // Chosen so that after N values the coefficient to the power N equals targetRatio / (1 +
    // targetRatio). The ramp aims past its end by targetRatio and so crosses it after N values
    // instead of creeping towards it. For N = 10 and a ratio of 0.3 this is exp (-1.466 / 10),
    // about 0.864.
    return std::exp (-std::log ((1.0f + targetRatio) / targetRatio) / (rate * 0.001f * timeInMilliSeconds));
}

void SimpleEnvelope::setAttackRate (float rate, SimpleEnvelopeState* s) noexcept
{
    if (s == nullptr)
        return;

    if (linear)
    {
        s->attackDelta = calcCoefficient (rate);
    }
    else
    {
        s->attackCoefficient = calcCoefficient (rate, 0.3f);
        // The base pulls the value towards 1.3. With a coefficient of 0.864 it is about 0.177, so
        // the attack starts with 0.177 and reaches 1 at the tenth value. A coefficient of 0 gives
        // 1.3 at once, limited to 1.
        s->attackBase = (1.0f - s->attackCoefficient) * 1.3f;
    }
}

void SimpleEnvelope::setReleaseRate (float rate) noexcept
{
    if (linear)
    {
        release_delta = calcCoefficient (rate);
    }
    else
    {
        release_coefficient = calcCoefficient (rate, 0.0001f);
        // Aims slightly below 0, at -0.0001, so the fall does get under the limit at which
        // calculateNextValue() ends the voice.
        release_base = -0.0001f * (1.0f - release_coefficient);
    }
}

float SimpleEnvelope::calculateNextValue (SimpleEnvelopeState& s) noexcept
{
    // A retrigger becomes an attack without touching current_value, so the ramp climbs from the
    // present level and does not click back to 0.
    if (s.current_state == SimpleEnvelopeState::RETRIGGER)
        s.current_state = SimpleEnvelopeState::ATTACK;

    if (linear)
    {
        switch (s.current_state)
        {
            case SimpleEnvelopeState::ATTACK:
                s.current_value += s.attackDelta;

                if (s.current_value >= 1.0f)
                {
                    s.current_value = 1.0f;
                    s.current_state = SimpleEnvelopeState::SUSTAIN;
                }
                break;

            case SimpleEnvelopeState::RELEASE:
                // The step is fixed for a fall from 1 to 0, so a release that begins at 0.5 takes
                // half the time.
                s.current_value -= release_delta;

                if (s.current_value <= 0.0f)
                {
                    s.current_value = 0.0f;
                    // IDLE is what makes isVoicePlaying() report the end of the voice; a release
                    // that did not get here would keep it alive.
                    s.current_state = SimpleEnvelopeState::IDLE;
                }
                break;

            default:
                break;
        }
    }
    else
    {
        switch (s.current_state)
        {
            case SimpleEnvelopeState::ATTACK:
                s.current_value = s.attackCoefficient * s.current_value + s.attackBase;

                if (s.current_value >= 1.0f)
                {
                    s.current_value = 1.0f;
                    s.current_state = SimpleEnvelopeState::SUSTAIN;
                }
                break;

            case SimpleEnvelopeState::RELEASE:
                s.current_value = release_coefficient * s.current_value + release_base;

                if (s.current_value <= 0.0001f)
                {
                    s.current_value = 0.0f;
                    s.current_state = SimpleEnvelopeState::IDLE;
                }
                break;

            default:
                break;
        }
    }

    return s.current_value;
}

//==============================================================================
void SimpleEnvelope::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    EnvelopeModulator::handleOrvaEvent (e);

    if (! attackChain->isBypassed() && attackChain->hasActiveMods())
        attackChain->handleOrvaEvent (e);
}

float SimpleEnvelope::startVoice (int voiceIndex) noexcept
{
    SimpleEnvelopeState* s = nullptr;

    if (isInMonophonicMode())
    {
        s = static_cast<SimpleEnvelopeState*> (getMonophonicState());

        // Without retriggering only the first key starts the envelope; further keys get its
        // present value. The count must already include the new key when this runs.
        if (! shouldRetrigger() && getNumPressedKeys() != 1)
            return s != nullptr ? s->current_value : 0.0f;
    }
    else
    {
        s = static_cast<SimpleEnvelopeState*> (getState (voiceIndex));

        // A voice reused before its release has ended goes back to 0 first. The monophonic state
        // is not reset, so there a new attack starts from whatever level is left.
        if (s != nullptr && s->current_state != SimpleEnvelopeState::IDLE)
            reset (voiceIndex);
    }

    if (s == nullptr)
        return 0.0f;

    float m = 1.0f;

    if (! attackChain->isBypassed() && attackChain->hasActiveVoiceStartMods())
    {
        attackChain->startVoice (voiceIndex);
        m = attackChain->getModulationValue (voiceIndex);
    }

    // With an attack of 20 ms and a chain value of 0.5 this note rises in 10 ms. The stored attack
    // time stays untouched for the next note.
    const float modulatedAttack = attack * m;
    setAttackRate (modulatedAttack, s);

    if (isInMonophonicMode())
        s->current_state = shouldRetrigger() ? SimpleEnvelopeState::RETRIGGER : SimpleEnvelopeState::ATTACK;
    else
        s->current_state = SimpleEnvelopeState::ATTACK;

    state = s;
    // Without an attack time the voice is at full level from the start, so 1 is returned although
    // the state itself gets there with the first computed value.
    return modulatedAttack > 0.0f ? 0.0f : 1.0f;
}

void SimpleEnvelope::stopVoice (int voiceIndex) noexcept
{
    if (isInMonophonicMode())
    {
        // The shared envelope is released with the last key only, so the count must already
        // exclude the released key.
        if (getNumPressedKeys() == 0)
            if (auto* s = static_cast<SimpleEnvelopeState*> (getMonophonicState()))
                s->current_state = SimpleEnvelopeState::RELEASE;

        return;
    }

    if (auto* s = static_cast<SimpleEnvelopeState*> (getState (voiceIndex)))
        if (s->current_state != SimpleEnvelopeState::IDLE)
            s->current_state = SimpleEnvelopeState::RELEASE;
}

void SimpleEnvelope::reset (int voiceIndex) noexcept
{
    // The end of one voice must not silence the shared state, which other held keys may still be
    // using.
    if (isInMonophonicMode())
        return;

    if (auto* s = static_cast<SimpleEnvelopeState*> (getState (voiceIndex)))
    {
        s->current_state = SimpleEnvelopeState::IDLE;
        s->current_value = 0.0f;
    }
}

bool SimpleEnvelope::isVoicePlaying (int voiceIndex) const noexcept
{
    if (isInMonophonicMode())
        return true;

    auto* s = static_cast<SimpleEnvelopeState*> (getState (voiceIndex));
    return s != nullptr && s->current_state != SimpleEnvelopeState::IDLE;
}

[[gnu::hot]] bool SimpleEnvelope::getSteadyValue (int voiceIndex, float& value) const noexcept
{
    if (isInMonophonicMode())
        return false;

    auto* s = static_cast<SimpleEnvelopeState*> (getState (voiceIndex));

    // Only the sustain is constant until a note event changes it. When false is returned, value is
    // left unwritten, so the caller must not read it.
    if (s == nullptr || s->current_state != SimpleEnvelopeState::SUSTAIN)
        return false;

    // Must stay equal to the level that computeBlock() writes in sustain, or the signal would
    // differ between the two paths.
    value = 1.0f;
    return true;
}

void SimpleEnvelope::computeBlock (int startIndex, int numValues) noexcept
{
    auto* s = static_cast<SimpleEnvelopeState*> (isInMonophonicMode() ? getMonophonicState()
                                                                        : getState (getCurrentVoice()));
    auto* values = getBlockValues();

    if (values == nullptr || numValues <= 0)
        return;

    values += startIndex;

    if (s == nullptr)
    {
        juce::FloatVectorOperations::fill (values, 0.0f, numValues);
        return;
    }

    state = s;

    // The sustain and idle states are left only through startVoice(), stopVoice() or reset(), so
    // the whole block is constant and the loop below can be skipped.
    if (s->current_state == SimpleEnvelopeState::SUSTAIN)
    {
        juce::FloatVectorOperations::fill (values, 1.0f, numValues);
        return;
    }

    if (s->current_state == SimpleEnvelopeState::IDLE)
    {
        juce::FloatVectorOperations::fill (values, 0.0f, numValues);
        return;
    }

    // The state may change within the block: with a step of 0.1, a value of 0.85 gives 0.95, then
    // 1, where it becomes sustain and calculateNextValue() repeats the 1 for the rest.
    for (int i = 0; i < numValues; ++i)
        values[i] = calculateNextValue (*s);
}

} // namespace orva
