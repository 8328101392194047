/*
 * Blends a per-voice start shape into one input value shared by all voices. Events and the
 * DefaultValue attribute go through setInput() to targetValue, and a single smoother turns that
 * into smoothedValue. startVoice() fixes the levels and step counts of a note, then computeBlock()
 * calls calculateNextValue() for each control value, which moves the voice through HOLD, DECAY and
 * SUSTAIN. Because the smoother is shared, just one voice, designatedVoice, may advance it; the
 * others read the result.
 */
#include "engine/modules/modulators/CCEnvelope.h"

#include "engine/core/main_controller/MainController.h"
#include <cmath>

namespace orva {

namespace cc_envelope_detail {

// Entry i belongs to parameter UseTable + i, so the order must match SpecialParameters and the
// ranges in the constructor. The names are also the keys in saved states, and the export and
// restore loops count these nine entries.
const char* const attributeIds[] = { "UseTable", "ControllerNumber", "SmoothTime", "DefaultValue", "StartLevel",
                                     "HoldTime", "EndLevel", "FixedNoteOff", "DecayTime" };

const juce::Identifier tableDataId ("ControllerTableData");

} // namespace cc_envelope_detail

using CCState = CCEnvelope::CCEnvelopeState;

CCEnvelope::CCEnvelope (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      EnvelopeModulator (mc, id, numVoices, m),
      LookupTableProcessor (mc),
      table (std::make_unique<SampleLookupTable>())
{
    using namespace cc_envelope_detail;

    const AttributeRange ranges[] = {
        AttributeRanges::toggle,              // UseTable
        { 0.0f, (float) pitchWheelSource },   // ControllerNumber: 0..127, aftertouch, pitch wheel
        AttributeRanges::milliseconds,        // SmoothTime
        { 0.0f, 127.0f },                     // DefaultValue: a controller value
        AttributeRanges::decibels,            // StartLevel
        AttributeRanges::milliseconds,        // HoldTime
        AttributeRanges::decibels,            // EndLevel
        AttributeRanges::toggle,              // FixedNoteOff
        AttributeRanges::milliseconds         // DecayTime
    };

    for (int i = 0; i < numTotalParameters - UseTable; ++i)
        addAttribute (attributeIds[i], ranges[i]);

    // Always polyphonic: the monophonic flag is ignored.
    setAttributeRange (Monophonic, AttributeRanges::toggle);

    // Both lists follow the order of InternalChains, since the loop index picks the name and the
    // slot in chains.
    const char* chainIds[] = { "Start Level Modulation", "Hold Time Modulation", "End Level Modulation", "Decay Time Modulation" };
    const char* chainStates[] = { "StartLevelChainShown", "HoldChainShown", "EndLevelChainShown", "DecayChainShown" };

    for (int i = 0; i < numInternalChains; ++i)
    {
        editorStateIdentifiers.add (chainStates[i]);
        chains[i] = std::make_unique<ModulatorChain> (mc, chainIds[i], numVoices, Modulation::GainMode, this);
        chains[i]->setIsVoiceStartChain();
        chains[i]->setParentProcessor (this);
    }

    table->setLengthInSamples ((double) table->getTableSize());
    smoother.setSmoothingTime (smoothTime);

    initStates();
}

// The chains were given this object as their parent, so they are deleted first, while its members
// and base classes still exist.
CCEnvelope::~CCEnvelope()
{
    for (auto& c : chains)
        c.reset();
}

//==============================================================================
float CCEnvelope::readAttribute (int index) const
{
    using namespace cc_envelope_detail;

    // Lower indices belong to the base class; the parameters of this class start at UseTable,
    // right after them.
    if (index < numEnvelopeParameters)
        return EnvelopeModulator::readAttribute (index);

    switch (index)
    {
        case UseTable:         return useTable ? 1.0f : 0.0f;
        case ControllerNumber: return (float) controllerNumber;
        case SmoothTime:       return smoothTime;
        case DefaultValue:     return defaultValue;
        case StartLevel:       return gainToLevel (startLevel, startLevelDecibels);
        case HoldTime:         return holdTime;
        case EndLevel:         return gainToLevel (endLevel, endLevelDecibels);
        case FixedNoteOff:     return fixedNoteOff ? 1.0f : 0.0f;
        case DecayTime:        return decayTime;
        default:               return -1.0f;
    }
}

float CCEnvelope::getDefaultValue (int index) const
{
    if (index < numEnvelopeParameters)
        return EnvelopeModulator::getDefaultValue (index);

    switch (index)
    {
        case UseTable:         return 0.0f;
        case ControllerNumber: return 1.0f;
        case SmoothTime:       return 200.0f;
        case DefaultValue:     return 0.0f;
        case StartLevel:       return 0.0f;
        case HoldTime:         return 20.0f;
        case EndLevel:         return 0.0f;
        case FixedNoteOff:     return 1.0f;
        case DecayTime:        return 20.0f;
        default:               return -1.0f;
    }
}

void CCEnvelope::applyAttribute (int index, float newValue)
{
    using namespace cc_envelope_detail;

    if (index < numEnvelopeParameters)
    {
        // Always polyphonic: the monophonic flag stays off.
        if (index != Monophonic)
            EnvelopeModulator::applyAttribute (index, newValue);

        return;
    }

    switch (index)
    {
        // The switch does not recompute targetValue; it takes effect at the next setInput().
        case UseTable:         useTable = newValue != 0.0f; break;
        // 128 selects aftertouch and 129 the pitch wheel, see handleOrvaEvent().
        case ControllerNumber: controllerNumber = (int) newValue; break;
        case SmoothTime:
            smoothTime = newValue;
            smoother.setSmoothingTime (newValue);
            break;

        // A value of 64 gives an input of 64 / 127, about 0.504, which the smoother then
        // approaches. The mask test holds for 0 to 255, so the aftertouch and pitch wheel sources
        // take a default as well.
        case DefaultValue:
            defaultValue = newValue;

            // The value the controller would give, without passing an event
            // through the chains, which belong to the audio thread.
            if (controllerNumber == (controllerNumber & 0xFF))
                setInput ((float) (((int) newValue) & 0xFF) / 127.0f);

            break;

        // Each level is kept twice: as a gain for startVoice() to multiply, and as the decibel
        // value passed in, which readAttribute() uses to report it.
        case StartLevel:   startLevel = levelToGain (newValue); startLevelDecibels = newValue; break;
        case HoldTime:     holdTime = newValue; break;
        case EndLevel:     endLevel = levelToGain (newValue); endLevelDecibels = newValue; break;
        case FixedNoteOff: fixedNoteOff = newValue > 0.5f; break;
        case DecayTime:    decayTime = newValue; break;
        default:           break;
    }
}

Processor* CCEnvelope::getChildProcessor (int index)
{
    return getInternalChain (index);
}

const Processor* CCEnvelope::getChildProcessor (int index) const
{
    return getInternalChain (index);
}

ModulatorChain* CCEnvelope::getInternalChain (int index) const noexcept
{
    // Any index outside the chains, negative ones included, gives nullptr.
    return juce::isPositiveAndBelow (index, (int) numInternalChains) ? chains[index].get() : nullptr;
}

void CCEnvelope::prepareToPlay (double sampleRate, int blockSize)
{
    EnvelopeModulator::prepareToPlay (sampleRate, blockSize);

    for (auto& c : chains)
        c->prepareToPlay (sampleRate, blockSize);

    // The smoother advances once per control value.
    smoother.prepareToPlay (controlRate);
    smoother.setSmoothingTime (smoothTime);
}

juce::ValueTree CCEnvelope::exportAsValueTree() const
{
    using namespace cc_envelope_detail;

    auto v = EnvelopeModulator::exportAsValueTree();

    for (int i = 0; i < 9; ++i)
        v.setProperty (attributeIds[i], getAttribute (UseTable + i), nullptr);

    // The curve is stored only while the table is in use, so saving with the table off leaves its
    // data out of the state.
    if (useTable)
        v.setProperty (tableDataId, table->exportData(), nullptr);

    return v;
}

void CCEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    using namespace cc_envelope_detail;

    EnvelopeModulator::restoreFromValueTree (v);

    // The order matters: UseTable comes first, so the test below sees the restored flag, and
    // ControllerNumber comes before DefaultValue, whose handling reads it. Missing properties load
    // as 0.
    for (int i = 0; i < 9; ++i)
        setInternalAttribute (UseTable + i, (float) v.getProperty (attributeIds[i], 0.0f));

    if (useTable)
        table->restoreData (v.getProperty (tableDataId).toString());
}

//==============================================================================
void CCEnvelope::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    EnvelopeModulator::handleOrvaEvent (e);

    // The chains get every event, not just those of the chosen source, because this comes before
    // the early return below. Bypassed chains and chains without active modulators are skipped.
    for (int i : { (int) HoldChain, (int) StartLevelChain, (int) EndLevelChain, (int) DecayChain })
        if (! chains[i]->isBypassed() && chains[i]->hasActiveMods())
            chains[i]->handleOrvaEvent (e);

    // Each source is scaled to 0..1 by its own maximum: a controller value of 127 and a pitch
    // wheel value of 16383 both give 1.0. An event from another source returns early, so the last
    // input stays in force.
    float value = 0.0f;

    if (controllerNumber == aftertouchSource && e.isAftertouch())
        value = (float) e.getControllerValue() / 127.0f;
    else if (controllerNumber == pitchWheelSource && e.isPitchWheel())
        value = (float) e.getPitchWheelValue() / 16383.0f;
    else if (e.isController() && e.getControllerNumber() == controllerNumber)
        value = (float) e.getControllerValue() / 127.0f;
    else
        return;

    setInput (value);
}

// The table spans positions 0 to 512, so an input of 0.25 reads position 128. The raw input is
// kept apart from the target because the table display needs the position on the curve, not its
// result.
void CCEnvelope::setInput (float value) noexcept
{
    inputValue = value;
    targetValue = useTable ? juce::jlimit (0.0f, 1.0f, table->getInterpolatedValue ((double) value * 512.0)) : value;
}

float CCEnvelope::startChain (int index, int voiceIndex) noexcept
{
    auto& c = *chains[index];

    // 1.0 is neutral, as the caller multiplies a level or time by the result.
    if (c.isBypassed() || ! c.hasActiveVoiceStartMods())
        return 1.0f;

    c.startVoice (voiceIndex);
    return c.getModulationValue (voiceIndex);
}

float CCEnvelope::startVoice (int voiceIndex) noexcept
{
    auto* s = static_cast<CCState*> (getState (voiceIndex));

    if (s == nullptr)
        return 0.0f;

    // The lowest started voice leads: after voices 3, 1 and 5 start, voice 1 advances the
    // smoother.
    if (designatedVoice < 0 || voiceIndex < designatedVoice)
        designatedVoice = voiceIndex;

    // A voice still in use is cleared first. If it was leading, reset() also gives up the lead,
    // and computeBlock() passes it to the next voice it renders.
    if (s->phase != CCState::IDLE)
        reset (voiceIndex);

    const float holdMod = startChain (HoldChain, voiceIndex);
    const float startMod = startChain (StartLevelChain, voiceIndex);
    const float endMod = startChain (EndLevelChain, voiceIndex);
    const float decayMod = startChain (DecayChain, voiceIndex);

    // The chain values are taken once per note, so later changes to the level or time attributes
    // reach only new notes.
    s->startLevel = startMod * startLevel;
    s->endLevel = endMod * endLevel;

    // Values are computed at the control rate: the steps count control values.
    const double rate = controlRate;
    // At a control rate of 1000 Hz, 20 ms gives 20 steps. Fractions are cut off, and negative
    // results become 0, which skips the phase.
    s->holdSteps = juce::jmax (0, (int) ((double) (holdMod * holdTime) / 1000.0 * rate));
    s->decaySteps = juce::jmax (0, (int) ((double) (decayMod * decayTime) / 1000.0 * rate));
    s->step = 0;
    s->phase = CCState::HOLD;

    return 0.0f;
}

void CCEnvelope::stopVoice (int voiceIndex) noexcept
{
    if (auto* s = static_cast<CCState*> (getState (voiceIndex)))
    {
        // Must be read before reset(), which clears current_value. The voice is then IDLE, so
        // isVoicePlaying() is false at once, while calculateNextValue() keeps returning this
        // value.
        const float last = s->current_value;
        reset (voiceIndex);
        s->releaseValue = last;
    }
}

void CCEnvelope::reset (int voiceIndex) noexcept
{
    // Frees the lead so that the shared smoother does not wait for a voice that has ended.
    if (voiceIndex == designatedVoice)
        designatedVoice = -1;

    if (auto* s = static_cast<CCState*> (getState (voiceIndex)))
    {
        s->phase = CCState::IDLE;
        s->current_value = 0.0f;
        s->step = 0;
    }
}

bool CCEnvelope::isVoicePlaying (int voiceIndex) const noexcept
{
    auto* s = static_cast<CCState*> (getState (voiceIndex));
    return s != nullptr && s->phase != CCState::IDLE;
}

float CCEnvelope::calculateNextValue (CCEnvelopeState& s, bool advanceSmoother) noexcept
{
    // The smoother runs in every phase, so it is already following the input when the decay needs
    // it. If each voice advanced it, smoothing would speed up with the number of voices.
    if (advanceSmoother)
        smoothedValue = smoother.smooth (targetValue);

    // This is the result for an IDLE voice; the other phases replace it.
    float value = s.releaseValue;

    // The phases are separate tests rather than a switch, so a finished phase falls through to the
    // next within the same call and still yields one value.
    if (s.phase == CCState::HOLD)
    {
        // With 4 hold steps from 0 to 1 the values are 0, 0.25, 0.5 and 0.75; the decay then
        // begins exactly at the end level. With 0 steps the division is never reached.
        if (s.step < s.holdSteps)
        {
            const float t = (float) s.step / (float) s.holdSteps;
            value = (1.0f - t) * s.startLevel + t * s.endLevel;
            ++s.step;
            s.current_value = value;
            return value;
        }

        s.phase = CCState::DECAY;
    }

    if (s.phase == CCState::DECAY)
    {
        // step keeps counting from the hold: with 4 hold and 2 decay steps, step 4 gives t = 0,
        // step 5 gives 0.5 and step 6 goes to SUSTAIN. The 64-bit cast keeps the sum of the two
        // counts from overflowing.
        if (s.step < (juce::int64) s.holdSteps + s.decaySteps)
        {
            const float t = (float) (s.step - s.holdSteps) / (float) s.decaySteps;
            // The blend aims at the moving smoothedValue rather than a stored copy, so it leads
            // into the sustain without a jump.
            value = (1.0f - t) * s.endLevel + t * smoothedValue;
            ++s.step;
            s.current_value = value;
            return value;
        }

        s.phase = CCState::SUSTAIN;
    }

    if (s.phase == CCState::SUSTAIN)
        value = smoothedValue;

    // Kept for stopVoice(), which holds the last value that was put out.
    s.current_value = value;
    return value;
}

void CCEnvelope::computeBlock (int startIndex, int numValues) noexcept
{
    const int voice = getCurrentVoice();
    auto* s = static_cast<CCState*> (getState (voice));
    auto* values = getBlockValues();

    if (values == nullptr || numValues <= 0)
        return;

    values += startIndex;

    // Without a voice state the block is silent, not neutral: 0.0, not 1.0.
    if (s == nullptr)
    {
        juce::FloatVectorOperations::fill (values, 0.0f, numValues);
        return;
    }

    // The leading voice may have ended since the last block; whichever voice renders next takes
    // over, so the smoother keeps moving.
    if (designatedVoice < 0)
        designatedVoice = voice;

    const bool advance = voice == designatedVoice;
    values[0] = calculateNextValue (*s, advance);

    // Sent once per block and by the leading voice alone, so several voices do not repeat it.
    if (useTable && advance)
        sendTableIndexChangeMessage (false, table.get(), inputValue);

    // Starts at 1 because the first value is already computed; each call advances the step count
    // and perhaps the smoother.
    for (int i = 1; i < numValues; ++i)
        values[i] = calculateNextValue (*s, advance);
}

} // namespace orva
