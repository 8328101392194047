/*
 * Plays two drawn curves one control value at a time. startVoice() fixes how fast a voice runs
 * through them, computeBlock() calls calculateNextValue() for each output value, and stopVoice()
 * starts the release. A voice's position counts control steps and is compared with a table length
 * that applyAttribute() derives from milliseconds and the control rate, so the times must be
 * applied again whenever that rate changes. In monophonic mode one state serves all voices, and
 * the number of pressed keys decides between attack, retrigger and release.
 */
#include "engine/modules/modulators/TableEnvelope.h"

#include "engine/core/main_controller/MainController.h"

#include <cmath>

namespace orva {

namespace table_envelope_detail {

// These strings are the property names in saved states; changing one makes existing states lose
// that value on restore.
const juce::Identifier tableAttackId ("Attack");
const juce::Identifier tableReleaseId ("Release");
const juce::Identifier attackTableId ("AttackTableData");
const juce::Identifier releaseTableId ("ReleaseTableData");

/** A table value as the envelope uses it: limited to 0..1. */
float readTable (const SampleLookupTable& t, float position) noexcept
{
    return juce::jlimit (0.0f, 1.0f, t.getInterpolatedValue ((double) position));
}

/** The table's end value, limited to 0..1: read without the length, which
    is 0 (and reads the start everywhere) for a time below one control period. */
float readEnd (const SampleLookupTable& t) noexcept
{
    const SpinReadWriteLock::ScopedReadLock sl (t.getLock(), true);
    return juce::jlimit (0.0f, 1.0f, t.getReadPointer()[SampleLookupTable::tableSize - 1]);
}

// Turns the chain's value into a step size: a factor of 1 gives 1, and 0.5 gives 2, which runs
// through the table in half the time. The floor of 0.001 prevents a division by zero and caps the
// step at about 1000, which startVoice() recognises as no attack at all. A bypassed or empty chain
// counts as 1.
float startDelta (ModulatorChain& chain, int voiceIndex) noexcept
{
    float m = 1.0f;

    if (! chain.isBypassed() && chain.hasActiveVoiceStartMods())
    {
        // The chain has to be started for this voice before its value is read, or the value would
        // not belong to the new note.
        chain.startVoice (voiceIndex);
        m = chain.getModulationValue (voiceIndex);
    }

    return 1.0f / juce::jmax (m, 0.001f);
}

} // namespace table_envelope_detail

using TState = TableEnvelope::TableEnvelopeState;

TableEnvelope::TableEnvelope (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m,
                              float attackMs, float releaseMs)
    : Modulation (m),
      EnvelopeModulator (mc, id, numVoices, m),
      LookupTableProcessor (mc),
      defaultAttack (attackMs),
      defaultRelease (releaseMs),
      attackTable (std::make_unique<SampleLookupTable>()),
      releaseTable (std::make_unique<SampleLookupTable>())
{
    using namespace table_envelope_detail;

    // Keep these in the order of the SpecialParameters enum.
    addAttribute (tableAttackId, AttributeRanges::milliseconds);
    addAttribute (tableReleaseId, AttributeRanges::milliseconds);
    editorStateIdentifiers.add ("AttackChainShown");
    editorStateIdentifiers.add ("ReleaseChainShown");

    attackChain = std::make_unique<ModulatorChain> (mc, "AttackTime Modulation", numVoices, Modulation::GainMode, this);
    releaseChain = std::make_unique<ModulatorChain> (mc, "ReleaseTime Modulation", numVoices, Modulation::GainMode, this);

    // Both chains deliver one value per voice start, which is all startDelta() reads.
    for (auto* c : { attackChain.get(), releaseChain.get() })
    {
        c->setIsVoiceStartChain();
        c->setParentProcessor (this);
    }

    // The default release curve falls from 1 to 0. Starting at 1 matters because the curve is
    // multiplied by the level at release, so a lower start would make the level jump.
    juce::Array<Table::GraphPoint> falling;
    falling.add ({ 0.0f, 1.0f, 0.5f });
    falling.add ({ 1.0f, 0.0f, 0.5f });
    releaseTable->setGraphPoints (falling, 2);
    releaseTable->fillLookUpTable();

    // The text converters hold a weak reference instead of this, so a call after the envelope is
    // gone yields an empty string and not a dangling access.
    juce::WeakReference<Processor> ref (this);

    // The table's x runs from 0 to 1, so x = 0.5 with an attack of 20 ms reads "10 ms".
    attackTable->setXTextConverter ([ref] (float x)
    {
        if (auto* p = ref.get())
            return juce::String (juce::roundToInt (p->getAttribute (Attack) * x)) + " ms";

        return juce::String();
    });

    releaseTable->setXTextConverter ([ref] (float x)
    {
        if (auto* p = ref.get())
            return juce::String (juce::roundToInt (p->getAttribute (Release) * x)) + " ms";

        return juce::String();
    });

    // Only the times are stored here; the table lengths follow when prepareToPlay() applies both
    // attributes.
    attack = attackMs;
    release = releaseMs;

    // createVoiceState() is virtual and reaches this class only now that the base constructors
    // have finished.
    initStates();
}

TableEnvelope::~TableEnvelope()
{
    // The chains were given this envelope as their parent, so they go first, while its other
    // members still exist.
    attackChain.reset();
    releaseChain.reset();
}

//==============================================================================
float TableEnvelope::readAttribute (int index) const
{
    // Indices below numEnvelopeParameters belong to the base class; an index unknown to both
    // switches here reads -1.
    if (index < numEnvelopeParameters)
        return EnvelopeModulator::readAttribute (index);

    switch (index)
    {
        case Attack:  return attack;
        case Release: return release;
        default:      return -1.0f;
    }
}

// Own defaults are the times passed to the constructor, so they can differ between two envelopes
// of this class.
float TableEnvelope::getDefaultValue (int index) const
{
    if (index < numEnvelopeParameters)
        return EnvelopeModulator::getDefaultValue (index);

    switch (index)
    {
        case Attack:  return defaultAttack;
        case Release: return defaultRelease;
        default:      return -1.0f;
    }
}

void TableEnvelope::applyAttribute (int index, float newValue)
{
    if (index < numEnvelopeParameters)
    {
        EnvelopeModulator::applyAttribute (index, newValue);
        return;
    }

    switch (index)
    {
        case Attack:
            attack = newValue;
            // Converts milliseconds to control steps: 20 ms at a control rate of 1500 Hz gives 30.
            // calculateNextValue() reads the length at each step, so a change also affects voices
            // already sounding.
            attackTable->setLengthInSamples ((double) newValue * controlRate / 1000.0);
            break;

        case Release:
            release = newValue;
            releaseTable->setLengthInSamples ((double) newValue * controlRate / 1000.0);
            break;

        default:
            break;
    }
}

Processor* TableEnvelope::getChildProcessor (int index)
{
    // Index 0 is the attack chain and any other index gives the release chain; there is no null
    // result for an index out of range.
    return index == 0 ? attackChain.get() : releaseChain.get();
}

const Processor* TableEnvelope::getChildProcessor (int index) const
{
    return index == 0 ? attackChain.get() : releaseChain.get();
}

ModulatorChain* TableEnvelope::getInternalChain (int index) const noexcept
{
    return index == 0 ? attackChain.get() : releaseChain.get();
}

Table* TableEnvelope::getTable (int index) const
{
    switch (index)
    {
        case 0:  return attackTable.get();
        case 1:  return releaseTable.get();
        default: return nullptr;
    }
}

void TableEnvelope::prepareToPlay (double sampleRate, int blockSize)
{
    EnvelopeModulator::prepareToPlay (sampleRate, blockSize);

    // Applies the unchanged times again because the table lengths depend on the control rate. The
    // base class is prepared first for the same reason.
    setInternalAttribute (Attack, attack);
    setInternalAttribute (Release, release);
}

juce::ValueTree TableEnvelope::exportAsValueTree() const
{
    using namespace table_envelope_detail;

    auto v = EnvelopeModulator::exportAsValueTree();
    v.setProperty (tableAttackId, attack, nullptr);
    v.setProperty (tableReleaseId, release, nullptr);
    v.setProperty (attackTableId, attackTable->exportData(), nullptr);
    v.setProperty (releaseTableId, releaseTable->exportData(), nullptr);
    return v;
}

void TableEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    using namespace table_envelope_detail;

    EnvelopeModulator::restoreFromValueTree (v);

    // A state without these properties gives 0 ms, not the constructor's defaults.
    setInternalAttribute (Attack, (float) v.getProperty (tableAttackId, 0.0f));
    setInternalAttribute (Release, (float) v.getProperty (tableReleaseId, 0.0f));

    attackTable->restoreData (v.getProperty (attackTableId).toString());
    releaseTable->restoreData (v.getProperty (releaseTableId).toString());
}

//==============================================================================
void TableEnvelope::startRelease (TableEnvelopeState& s) noexcept
{
    // Stores the level at which the release begins, whichever stage the voice was in. A note
    // released at 0.6 therefore reaches 0.3 where the release table reads 0.5, with no jump to
    // full level first.
    s.releaseValue = s.current_value;
    s.current_state = TState::RELEASE;
    s.position = 0.0f;
}

// Advances one voice by one control step and returns its level; each call moves the envelope, so
// it must run once per output value.
float TableEnvelope::calculateNextValue (TableEnvelopeState& s) noexcept
{
    using namespace table_envelope_detail;

    switch (s.current_state)
    {
        case TState::ATTACK:
        {
            // Reads before advancing, so the first attack value is the start of the table.
            s.current_value = readTable (*attackTable, s.position);
            s.position += s.attackDelta;

            // With a length of 30 the attack ends in the 29th call at a step of 1, and in the 15th
            // at a step of 2. A length of 0 or 1 ends it in the first call.
            if ((int) s.position >= attackTable->getLengthInSamples() - 1)
            {
                s.position = 0.0f;

                const float last = readEnd (*attackTable);

                // A polyphonic attack table that falls back to silence ends the note by itself.
                if (! isInMonophonicMode() && last <= 0.01f)
                {
                    // The release is scaled by the table value read in this same step.
                    startRelease (s);
                }
                else
                {
                    s.current_state = TState::SUSTAIN;
                    s.current_value = 1.0f;
                }
            }

            break;
        }

        case TState::RETRIGGER:
        {
            // Moves from the present level to the start of the attack table by 0.005 per step, so
            // a full swing takes about 200 steps whatever the attack time is. Overshoot is cut to
            // the target, and a level already there goes on to the attack after one step.
            const float target = readTable (*attackTable, 0.0f);

            if (s.current_value > target)
            {
                s.current_value -= 0.005f;

                if (s.current_value <= target)
                {
                    s.current_value = target;
                    s.current_state = TState::ATTACK;
                }
            }
            else
            {
                s.current_value += 0.005f;

                if (s.current_value >= target)
                {
                    s.current_value = target;
                    s.current_state = TState::ATTACK;
                }
            }

            break;
        }

        case TState::RELEASE:
            // Advances before reading, unlike the attack, since the level at position 0 has
            // already been output.
            s.position += s.releaseDelta;

            if ((int) s.position >= releaseTable->getLengthInSamples() - 1)
            {
                s.current_value = 0.0f;
                // IDLE is what makes isVoicePlaying() report the end of a polyphonic voice.
                s.current_state = TState::IDLE;
            }
            else
            {
                s.current_value = readTable (*releaseTable, s.position) * s.releaseValue;
            }

            break;

        // These stages leave the level as it is.
        case TState::SUSTAIN:
        case TState::IDLE:
        default:
            break;
    }

    return s.current_value;
}

void TableEnvelope::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    EnvelopeModulator::handleOrvaEvent (e);

    // Bypassed or empty chains are left out, as in startDelta().
    for (auto* c : { attackChain.get(), releaseChain.get() })
        if (! c->isBypassed() && c->hasActiveMods())
            c->handleOrvaEvent (e);
}

// The returned value is the envelope's first step, so computeBlock() continues with the second.
float TableEnvelope::startVoice (int voiceIndex) noexcept
{
    using namespace table_envelope_detail;

    const bool mono = isInMonophonicMode();
    TState* s = static_cast<TState*> (mono ? getMonophonicState() : getState (voiceIndex));

    if (s == nullptr)
        return 0.0f;

    // Legato: with another key held and retriggering off, the running envelope just moves on and
    // keeps the step sizes of the earlier note.
    if (mono && ! shouldRetrigger() && getNumPressedKeys() != 1)
        return calculateNextValue (*s);

    // Both step sizes are fixed for the note here, including the one the release will use later.
    s->attackDelta = startDelta (*attackChain, voiceIndex);
    s->releaseDelta = startDelta (*releaseChain, voiceIndex);
    s->position = 0.0f;

    // A chain factor of 0 gives a step of about 1000; the limit of 998 catches it despite
    // rounding. Such a voice skips the attack table just as an attack time of 0 does.
    if (attack == 0.0f || s->attackDelta > 998.0f)
    {
        s->current_state = TState::SUSTAIN;
        s->current_value = 1.0f;
    }
    else if (! mono || getNumPressedKeys() == 1)
    {
        s->current_state = TState::ATTACK;
    }
    else
    {
        // Reached only in monophonic mode with other keys held, where the level glides to the
        // table's start before the attack.
        s->current_state = TState::RETRIGGER;
    }

    return calculateNextValue (*s);
}

void TableEnvelope::stopVoice (int voiceIndex) noexcept
{
    // The shared state is released only when the last key is up; letting go of one of several keys
    // changes nothing.
    if (isInMonophonicMode())
    {
        if (getNumPressedKeys() == 0)
            if (auto* s = static_cast<TState*> (getMonophonicState()))
                startRelease (*s);

        return;
    }

    if (auto* s = static_cast<TState*> (getState (voiceIndex)))
        startRelease (*s);
}

void TableEnvelope::reset (int voiceIndex) noexcept
{
    // The monophonic state belongs to all voices, so resetting one voice must not silence it.
    if (isInMonophonicMode())
        return;

    if (auto* s = static_cast<TState*> (getState (voiceIndex)))
    {
        s->current_state = TState::IDLE;
        s->current_value = 0.0f;
    }
}

bool TableEnvelope::isVoicePlaying (int voiceIndex) const noexcept
{
    // The shared state says nothing about a single voice, so a monophonic envelope never reports
    // one as finished.
    if (isInMonophonicMode())
        return true;

    auto* s = static_cast<TState*> (getState (voiceIndex));
    return s != nullptr && s->current_state != TState::IDLE;
}

void TableEnvelope::computeBlock (int startIndex, int numValues) noexcept
{
    const bool mono = isInMonophonicMode();
    auto* s = static_cast<TState*> (mono ? getMonophonicState() : getState (getCurrentVoice()));
    auto* values = getBlockValues();

    if (values == nullptr || numValues <= 0)
        return;

    values += startIndex;

    // Without a state the range is filled with silence, so no old buffer content gets through.
    if (s == nullptr)
    {
        juce::FloatVectorOperations::fill (values, 0.0f, numValues);
        return;
    }

    // The first value is computed apart from the rest so that the display below is updated once
    // per block from a current state.
    values[0] = calculateNextValue (*s);

    // Only the voice started last moves the table cursors; otherwise several voices would pull
    // them back and forth.
    if (mono || getCurrentVoice() == getLastStartedVoice())
    {
        // At least 1, since a length of 0 would lead to a division by zero below.
        const auto attackLength = (float) juce::jmax (1, attackTable->getLengthInSamples());
        const auto releaseLength = (float) juce::jmax (1, releaseTable->getLengthInSamples());

        if (s->current_state == TState::SUSTAIN)
        {
            sendTableIndexChangeMessage (false, attackTable.get(), 1.0f);
            sendTableIndexChangeMessage (false, releaseTable.get(), 0.0f);
        }
        else if (s->current_state == TState::ATTACK)
        {
            sendTableIndexChangeMessage (false, attackTable.get(), s->position / attackLength);
        }
        else
        {
            sendTableIndexChangeMessage (false, releaseTable.get(), s->position / releaseLength);
        }
    }

    for (int i = 1; i < numValues; ++i)
        values[i] = calculateNextValue (*s);
}

} // namespace orva
