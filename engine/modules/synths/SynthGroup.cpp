/*
 * Turns one note of the group into voices of its child synths and mixes them into one stereo
 * buffer, either as unison copies or as an FM pair. A group voice picks the children that take
 * part in startNote(), starts free voices in them and files these in its unison slots; rendering,
 * release and reset then work from those slots. Each block, the group's pitch values are folded
 * into the child's before the child voice renders, and the mix then passes the group's effects and
 * its gain. The handler changes the child list under the iterator lock and then the audio lock,
 * and every change ends in checkFMState(), which decides whether FM can run. Child voices belong
 * to their synths, so a child must be taken out of all group voices before it is deleted.
 */
#include "engine/modules/synths/SynthGroup.h"

#include <cmath>

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {

namespace {

const juce::Identifier enableFMId ("EnableFM");
const juce::Identifier carrierIndexId ("CarrierIndex");
const juce::Identifier modulatorIndexId ("ModulatorIndex");
const juce::Identifier unisonoVoiceAmountId ("UnisonoVoiceAmount");
const juce::Identifier unisonoDetuneId ("UnisonoDetune");
const juce::Identifier unisonoSpreadId ("UnisonoSpread");
const juce::Identifier forceMonoId ("ForceMono");
const juce::Identifier killSecondVoicesId ("KillSecondVoices");

// Modulation chain slots (not child indices).
constexpr int gainSlotIndex = 0;
// These numbers depend on the order in which the chains are added: the constructor adds detune
// first and spread second, behind the gain and pitch slots, and looks both up again by these
// constants.
constexpr int pitchSlotIndex = 1;
constexpr int detuneSlotIndex = 2;
constexpr int spreadSlotIndex = 3;

// The sampler module (type and voice-amount attribute), known here without linking it.
const juce::Identifier synthGroupSamplerType ("StreamingSampler");
constexpr int synthGroupSamplerVoiceAmount = 6;

// Accepts null, so the result of getFMCarrier() can be passed in directly when the carrier index
// names no child.
bool isSampler (const Processor* p) noexcept
{
    return p != nullptr && p->getType() == synthGroupSamplerType;
}

// Limits of the per-sample FM pitch factor. A modulator sample of -0.8 at gain 2 gives 1 - 1.6 =
// -0.6, which is raised to the lower limit, so the carrier's factor stays above zero and its phase
// does not run backwards.
constexpr float minFMPitchFactor = 0.00000001f;
constexpr float maxFMPitchFactor = 1000.0f;

/** A child's pitch values from sample 0 (its scratch buffer while its pitch is flagged constant), or null. */
float* getPitchValues (ModulatorSynth& s) noexcept
{
    auto* slot = s.getModulationChainSlot (pitchSlotIndex);

    if (slot == nullptr)
        return nullptr;

    // The flag selects the buffer, so this has to be asked before a caller sets the flag itself;
    // afterwards it returns the scratch buffer and no longer the voice values.
    return s.isConstantPitchFlagSet() ? slot->getScratchBuffer() : slot->getVoiceValuesForWriting (0);
}

} // namespace

//==============================================================================
ModulatorSynthGroupVoice::ModulatorSynthGroupVoice (ModulatorSynth* ownerSynth)
    : ModulatorSynthVoice (ownerSynth)
{
}

// Switches the table off before wiping it and publishes the new state last, so that a note looking
// up its child during the wipe finds the table inactive and gets -1.
void ModulatorSynthGroupChildTurns::setActive (bool shouldBeActive) noexcept
{
    active.store (false, std::memory_order_release);

    for (auto& s : slots)
        s = {};

    active.store (shouldBeActive, std::memory_order_release);
}

// Two event ids that differ by a multiple of numSlots share an entry and the later one wins. The
// id is stored along with the child so that the lookup can tell them apart.
void ModulatorSynthGroupChildTurns::setChildForNote (uint16_t eventId, int childIndex) noexcept
{
    if (isActive())
        slots[eventId % numSlots] = { eventId, childIndex };
}

int ModulatorSynthGroupChildTurns::getChildForNote (uint16_t eventId) const noexcept
{
    if (! isActive())
        return -1;

    const auto& s = slots[eventId % numSlots];
    // An entry that a later note has overwritten yields -1, which startNote() takes as "play every
    // child", and not the child that was meant for the other note.
    return s.eventId == eventId ? s.child : -1;
}

//==============================================================================
ModulatorSynthGroup& ModulatorSynthGroupVoice::getGroup() const noexcept
{
    return *static_cast<ModulatorSynthGroup*> (getOwnerSynth());
}

// Fixes for the length of the note which children play, how many copies there are and whether it
// is an FM note. Rendering reads these stored values, so a new unison amount takes effect with the
// next note and not in the middle of this one.
void ModulatorSynthGroupVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel)
{
    // The base call comes first because the code below reads the current event and the voice
    // index. The increment then returns to 1.0, since prepareChildVoice() multiplies it into each
    // child's own increment.
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheel);
    pitchIncrement = 1.0;

    auto& group = getGroup();
    auto* modulator = group.getFMModulator();
    auto* carrier = group.getFMCarrier();

    fmActive = group.isFMReady();

    const int turn = group.childTurns->getChildForNote (getCurrentOrvaEvent().getEventId());
    int childIndex = 0;

    // Three cases: with FM ready only the modulator and the carrier take part; with a valid
    // carrier index but no working FM the carrier plays alone; otherwise all children that are not
    // bypassed play, or just the one whose turn it is. The counter follows the order of the
    // entries, which is the order in which the children were added.
    for (auto& e : childEntries)
    {
        if (fmActive)
            e.enabled = e.synth == modulator || e.synth == carrier;
        else if (carrier != nullptr)
            e.enabled = e.synth == carrier;
        else
            e.enabled = ! e.synth->isBypassed() && (turn < 0 || turn == childIndex);

        ++childIndex;
    }

    unisonAmount = group.getUnisonAmount();
    playingChildVoices.reset();

    const int v = getVoiceIndex();

    // The modulator gets a single voice under the number of the group voice, whatever the unison
    // amount, so all carrier copies share one modulation signal.
    if (group.isFMReady() && modulator != nullptr)
        startChildVoice (modulator, v);

    for (int i = 0; i < unisonAmount; ++i)
    {
        // Copies are numbered across the group: with 4 copies, group voice 2 owns numbers 8 to 11.
        // Numbers above 255 are not started.
        const int c = v * unisonAmount + i;

        if (c > 255)
            break;

        for (const auto& e : childEntries)
        {
            if (! e.enabled)
                continue;

            // The modulator is enabled too, but it has already been started once above; without
            // this test it would start again for each copy.
            if (fmActive && e.synth != carrier)
                continue;

            startChildVoice (e.synth, c);
        }
    }
}

// Starts one child voice for each sound the child collected for this note and files it in the slot
// of the unison number. The sounds must have been gathered by collectSoundsToBeStarted() before,
// as this only reads the list.
void ModulatorSynthGroupVoice::startChildVoice (ModulatorSynth* child, int unisonNumber) noexcept
{
    if (unisonNumber >= maxUnisonNumbers)
        return;

    auto& group = getGroup();
    // The slots belong to this group voice, so wrapping the number does not mix it with other
    // group voices. Consecutive copies land in different slots as long as the unison amount does
    // not exceed numUnisonSlots, the upper end of its attribute range. A modulator and a carrier
    // copy can share a slot, though: for voice 0 both have number 0. Code that reads a slot
    // therefore checks the owner of each voice.
    auto& slot = unisonSlots[unisonNumber % numUnisonSlots];
    const auto& e = getCurrentOrvaEvent();
    auto& sounds = child->getSoundsToBeStarted();
    const bool isModulator = fmActive && child == group.getFMModulator();

    for (int i = 0; i < sounds.size(); ++i)
    {
        auto* sound = sounds[i];

        // A full slot starts nothing more: a voice outside the slots would never be rendered or ended.
        if (slot.numVoices >= maxVoicesPerSlot)
            return;

        ModulatorSynthVoice* x = nullptr;

        {
            // The child's lock covers just the search for an idle voice that can play the sound;
            // the start below happens after it is released.
            const juce::ScopedLock sl (child->getSynthesiserLock());

            for (int j = 0; j < child->getNumVoices(); ++j)
            {
                auto* candidate = child->getModulatorSynthVoice (j);

                if (candidate != nullptr && ! candidate->isVoiceActive() && candidate->canPlaySound (sound))
                {
                    x = candidate;
                    break;
                }
            }
        }

        if (x == nullptr)
        {
            // The child has no idle voice left. All voices of the group and its children are
            // reset, which also empties the slots in use here, and this sound is dropped; a
            // following sound then finds idle voices.
            group.resetAllVoices();
            continue;
        }

        // The modulator is left out of this set, because the set decides when the group voice
        // ends: an FM note is over when its carriers are, even if the modulator would still sound.
        if (! isModulator)
            playingChildVoices.set ((size_t) x->getVoiceIndex() & 255);

        x->setStartTime (group.getMainController()->getUptime());

        auto childEvent = e;

        // Moves each unison copy by a random 0 to 440 samples, up to about 10 ms at 44.1 kHz.
        // Voices that take their phase from the start offset, as the sine voice does, would
        // otherwise begin in phase and add up to a single louder tone.
        if (unisonAmount != 1)
            childEvent.setStartOffset ((uint16_t) (childEvent.getStartOffset() + (uint16_t) random.nextInt (441)));

        // The event with the shifted offset has to be in the voice before it starts, since a voice
        // derives its phase from its start event.
        x->setStartEvent (childEvent);
        child->preStartVoice (x->getVoiceIndex(), e);
        child->startVoiceWithSound (x, sound, e);

        slot.voices[slot.numVoices++] = x;
    }
}

// Releases the same children and copies that startNote() started, found through the stored unison
// amount and the enabled flags, and then the group voice itself. The slots stay filled, because
// the released voices still have to be rendered until they end.
void ModulatorSynthGroupVoice::stopNote (float velocity, bool allowTailOff)
{
    auto& group = getGroup();
    auto* modulator = group.getFMModulator();
    auto* carrier = group.getFMCarrier();
    const int v = getVoiceIndex();

    if (group.isFMReady() && modulator != nullptr)
        releaseChildVoices (modulator, v);

    for (int i = 0; i < unisonAmount; ++i)
    {
        const int c = v * unisonAmount + i;

        for (const auto& e : childEntries)
        {
            if (e.enabled && (! fmActive || e.synth == carrier))
                releaseChildVoices (e.synth, c);
        }
    }

    ModulatorSynthVoice::stopNote (velocity, allowTailOff);
}

// Only tells the child's gain and pitch modulation that the voice was released. The child voice
// goes on sounding through its release and leaves the slot in dropEndedVoice() once it has no
// sound any more.
void ModulatorSynthGroupVoice::releaseChildVoices (ModulatorSynth* child, int unisonNumber) noexcept
{
    if (unisonNumber >= maxUnisonNumbers)
        return;

    const auto& slot = unisonSlots[unisonNumber % numUnisonSlots];

    for (int i = 0; i < slot.numVoices; ++i)
    {
        auto* x = slot.voices[i];

        // The slot can hold voices of several children, and the voice index is only meaningful
        // within the synth that owns the voice.
        if (x->getOwnerSynth() != child)
            continue;

        for (int chainIndex : { gainSlotIndex, pitchSlotIndex })
            if (auto* s = child->getModulationChainSlot (chainIndex))
                s->stopVoice (x->getVoiceIndex());
    }
}

//==============================================================================
void ModulatorSynthGroupVoice::calculateUnisonParameters (int unisonNumber) noexcept
{
    const int u = unisonAmount;

    // A single copy needs neither detune nor pan, and the early return also avoids the division by
    // u - 1 below, which would be zero.
    if (u == 1)
    {
        detuneFactor = gainNormalisation = leftPanGain = rightPanGain = 1.0f;
        detuneModValue = spreadModValue = 1.0f;
        return;
    }

    auto& group = getGroup();
    const float d = (float) group.getUnisonDetune();
    const float sp = group.getUnisonSpread();

    // Equal-power scaling: 4 copies get 0.5 each, so the sum of uncorrelated copies keeps about
    // the loudness of one.
    gainNormalisation = 1.0f / std::sqrt ((float) u);

    // Position of the copy from -1 to 1. With 3 copies, number 7 gives 7 % 3 = 1, hence 1 / 2 * 2
    // - 1 = 0, the middle; numbers 6 and 8 give -1 and 1.
    const float p = (float) (unisonNumber % u) / (float) (u - 1) * 2.0f - 1.0f;

    // The detune amount is in semitones to each side: with 0.5 and full modulation the outermost
    // copies run at 2^(-0.5/12), about 0.972, and 2^(0.5/12), about 1.029.
    detuneFactor = std::pow (2.0f, p * d * detuneModValue / 12.0f);

    const float w = p * 100.0f * sp * spreadModValue;

    if (w == 0.0f)
    {
        leftPanGain = rightPanGain = 1.0f;
    }
    else
    {
        // Constant-power pan scaled by the square root of 2, so that the centre has gain 1 on both
        // sides. At full spread the last copy has x = 1 and an angle of pi / 2, which gives 0 on
        // the left and about 1.414 on the right. The clamp keeps the angle between 0 and pi / 2,
        // where neither gain is negative.
        const float x = juce::jlimit (-1.0f, 1.0f, w / 100.0f);
        const float angle = (x + 1.0f) * juce::MathConstants<float>::pi / 4.0f;
        leftPanGain = std::cos (angle) * 1.4142135f;
        rightPanGain = std::sin (angle) * 1.4142135f;
    }
}

// Has to run directly before the child voice renders: the modulation values live in buffers of the
// child synth and not of the voice, so they are worked out for this voice, combined with the
// group's pitch and then consumed by the next calculateBlock().
void ModulatorSynthGroupVoice::prepareChildVoice (ModulatorSynth* child, ModulatorSynthVoice* childVoice, const float* groupPitch,
                                                  int startSample, int numSamples, bool applyDetune) noexcept
{
    if (! isActive())
        return;

    child->calculateModulationValuesForVoice (childVoice, startSample, numSamples);

    if (groupPitch != nullptr)
    {
        if (auto* q = getPitchValues (*child);
            q != nullptr)
        {
            // Both pointers count from sample 0 of the buffer, so the block offset is added on
            // either side.
            juce::FloatVectorOperations::multiply (q + startSample, groupPitch + startSample, numSamples);
        }
        else if (auto* slot = child->getModulationChainSlot (pitchSlotIndex))
        {
            // The child has no pitch values of its own, so the group's curve takes their place in
            // the scratch buffer. Setting the flag is what makes getPitchValues() return that
            // buffer, which renderCarrier() relies on when it adds the FM.
            child->setConstantPitchFlag (true);
            juce::FloatVectorOperations::copy (slot->getScratchBuffer() + startSample, groupPitch + startSample, numSamples);
        }
    }

    double increment = childVoice->getPitchIncrement() * pitchIncrement;

    // Set for unison copies and carriers but not for the FM modulator, which is shared by all
    // copies and so has no position in the spread.
    if (applyDetune)
        increment *= (double) detuneFactor;

    childVoice->setPitchIncrement (increment);
}

// Adds one rendered child voice to the group voice's buffer. The first voice of a block overwrites
// and the later ones add; the caller keeps the flag across copies and children, so it must be true
// only once per block.
void ModulatorSynthGroupVoice::mixChildVoice (ModulatorSynthVoice* childVoice, float gainL, float gainR, bool mono,
                                              int startSample, int numSamples, bool& first) noexcept
{
    auto& source = childVoice->getVoiceBuffer();
    const float* l = source.getReadPointer (0, startSample);
    // A child voice with one channel feeds both sides.
    const float* r = source.getNumChannels() > 1 ? source.getReadPointer (1, startSample) : l;
    float* outL = voiceBuffer.getWritePointer (0, startSample);
    float* outR = voiceBuffer.getWritePointer (1, startSample);

    if (mono)
    {
        for (int k = 0; k < numSamples; ++k)
        {
            // The mono sum is an average, so 0.8 and 0.2 give 0.5. The pan gains are applied after
            // it, so unison copies remain spread across the stereo field although each of them is
            // mono.
            const float m = (l[k] + r[k]) * 0.5f;

            if (first)
            {
                outL[k] = m * gainL;
                outR[k] = m * gainR;
            }
            else
            {
                outL[k] += m * gainL;
                outR[k] += m * gainR;
            }
        }
    }
    else if (first)
    {
        juce::FloatVectorOperations::copyWithMultiply (outL, l, gainL, numSamples);
        juce::FloatVectorOperations::copyWithMultiply (outR, r, gainR, numSamples);
    }
    else
    {
        juce::FloatVectorOperations::addWithMultiply (outL, l, gainL, numSamples);
        juce::FloatVectorOperations::addWithMultiply (outR, r, gainR, numSamples);
    }

    first = false;
}

// Closes the gap by moving the later voices down, which keeps their order. When it returns true
// the index already refers to the next voice, so the caller must not advance it.
bool ModulatorSynthGroupVoice::dropEndedVoice (UnisonSlot& slot, int index) noexcept
{
    auto* x = slot.voices[index];

    if (x->getCurrentlyPlayingSound() != nullptr)
        return false;

    playingChildVoices.reset ((size_t) x->getVoiceIndex() & 255);

    for (int i = index; i < slot.numVoices - 1; ++i)
        slot.voices[i] = slot.voices[i + 1];

    slot.voices[--slot.numVoices] = nullptr;
    return true;
}

// Renders the voices one child has in the slot of this copy. Voices of other children in the same
// slot are passed over and rendered by the call for their own synth.
void ModulatorSynthGroupVoice::renderUnisonCopy (ModulatorSynth* child, int unisonNumber, const float* groupPitch,
                                                 int startSample, int numSamples, bool& first) noexcept
{
    if (child->isSkippingRendering() || unisonNumber >= maxUnisonNumbers)
        return;

    calculateUnisonParameters (unisonNumber);

    const float childGain = child->getGain() * gainNormalisation;
    const float gainL = childGain * leftPanGain * child->getLeftBalanceGain();
    const float gainR = childGain * rightPanGain * child->getRightBalanceGain();
    const bool mono = getGroup().isForceMono();

    auto& slot = unisonSlots[unisonNumber % numUnisonSlots];
    const int numAtStart = slot.numVoices;
    int index = 0;

    // The loop is bounded by the count at the start as well as by the current one, because
    // dropping an ended voice shrinks the slot while the index stays where it is.
    for (int visited = 0; visited < numAtStart && index < slot.numVoices; ++visited)
    {
        auto* x = slot.voices[index];

        if (x->isActive() && x->getOwnerSynth() == child)
        {
            prepareChildVoice (child, x, groupPitch, startSample, numSamples, true);
            x->calculateBlock (startSample, numSamples);
            x->applyKillFade (startSample, numSamples);
            mixChildVoice (x, gainL, gainR, mono, startSample, numSamples, first);

            if (dropEndedVoice (slot, index))
                continue;
        }

        ++index;
    }

    child->clearPendingRemoveVoices();
    // The child's meter shows its gain, not the level of the rendered signal.
    child->setOutputMeterValues (child->getGain(), child->getGain());
}

// Renders the modulator once, turns its output into a pitch factor per sample and then renders
// each carrier copy with it. The order matters, since renderCarrier() reads fmBuffer.
void ModulatorSynthGroupVoice::renderFM (const float* groupPitch, int startSample, int numSamples) noexcept
{
    auto& group = getGroup();
    auto* modulator = group.getFMModulator();

    if (! group.isFMReady() || modulator == nullptr)
        return;

    ModulatorSynthVoice* m = nullptr;

    {
        // The lock is held only while the voice pointer is fetched, not during rendering.
        const juce::ScopedLock sl (modulator->getSynthesiserLock());
        m = modulator->getModulatorSynthVoice (getVoiceIndex());
    }

    if (m == nullptr || modulator->isBypassed() || ! m->isActive())
        return;

    prepareChildVoice (modulator, m, groupPitch, startSample, numSamples, false);
    m->calculateBlock (startSample, numSamples);
    m->applyKillFade (startSample, numSamples);

    const float modGain = modulator->getGain();
    const float* modOutput = m->getVoiceBuffer().getReadPointer (0, startSample);
    float peak = -std::numeric_limits<float>::max();

    for (int k = 0; k < numSamples; ++k)
    {
        // Indexed from 0 and not from startSample: the buffer holds just this block, and
        // renderCarrier() reads it the same way.
        fmBuffer[k] = modOutput[k] * modGain;
        peak = juce::jmax (peak, fmBuffer[k]);
    }

    // Centres the factor on 1, so a silent modulator leaves the carrier's pitch alone and an
    // amplitude of 0.5 moves it between 0.5 and 1.5 times the pitch. The peak for the meter was
    // taken before this shift.
    juce::FloatVectorOperations::add (fmBuffer, 1.0f, numSamples);

    modulator->setOutputMeterValues (peak, peak);
    modulator->clearPendingRemoveVoices();

    bool first = true;

    for (int i = 0; i < unisonAmount; ++i)
    {
        const int c = getVoiceIndex() * unisonAmount + i;

        if (c >= maxUnisonNumbers)
            break;

        renderCarrier (c, groupPitch, startSample, numSamples, first);
    }

    if (playingChildVoices.none())
        resetVoice();
}

// The FM counterpart of renderUnisonCopy(): the same slot walk and gains, with the modulator
// signal multiplied into the carrier's pitch just before each voice renders.
void ModulatorSynthGroupVoice::renderCarrier (int unisonNumber, const float* groupPitch, int startSample, int numSamples, bool& first) noexcept
{
    auto& group = getGroup();
    auto* carrier = group.getFMCarrier();
    auto* modulator = group.getFMModulator();

    if (carrier == nullptr)
        return;

    calculateUnisonParameters (unisonNumber);

    const float childGain = carrier->getGain() * gainNormalisation;
    const float gainL = childGain * leftPanGain * carrier->getLeftBalanceGain();
    const float gainR = childGain * rightPanGain * carrier->getRightBalanceGain();
    const bool mono = group.isForceMono();

    auto* pitchSlot = carrier->getModulationChainSlot (pitchSlotIndex);
    auto& slot = unisonSlots[unisonNumber % numUnisonSlots];
    const int numAtStart = slot.numVoices;
    int index = 0;

    for (int visited = 0; visited < numAtStart && index < slot.numVoices; ++visited)
    {
        auto* y = slot.voices[index];

        // The modulator's voice may share this slot. It was rendered in renderFM() already and
        // must not be heard in the mix.
        if (y->getOwnerSynth() == modulator)
        {
            ++index;
            continue;
        }

        if (carrier->isSkippingRendering())
            break;

        if (! y->isActive())
        {
            ++index;
            continue;
        }

        prepareChildVoice (carrier, y, groupPitch, startSample, numSamples, true);

        if (pitchSlot != nullptr)
        {
            // Read before the flag is set below, because the flag changes which buffer this
            // returns. It may already be the scratch buffer; the loop then works in place, as each
            // value is read before the same position is written.
            const float* q = getPitchValues (*carrier);
            float* dest = pitchSlot->getScratchBuffer() + startSample;

            for (int k = 0; k < numSamples; ++k)
            {
                const float base = q != nullptr ? q[startSample + k] : 1.0f;
                dest[k] = juce::jlimit (minFMPitchFactor, maxFMPitchFactor, base * fmBuffer[k]);
            }

            // Directs the carrier voice to the scratch buffer, where the combined pitch now is;
            // without it the voice would use its plain pitch values and the FM would have no
            // effect.
            carrier->setConstantPitchFlag (true);
        }

        y->calculateBlock (startSample, numSamples);
        y->applyKillFade (startSample, numSamples);
        mixChildVoice (y, gainL, gainR, mono, startSample, numSamples, first);

        if (dropEndedVoice (slot, index))
            continue;

        ++index;
    }

    carrier->clearPendingRemoveVoices();
}

// Renders the children, then the voice effects, then the group's gain. As the gain comes last, a
// gain envelope of the group also fades what the effects produce.
void ModulatorSynthGroupVoice::calculateBlock (int startSample, int numSamples)
{
    auto& group = getGroup();
    const juce::ScopedLock audioLock (group.getMainController()->getLock());

    for (int ch = 0; ch < voiceBuffer.getNumChannels(); ++ch)
        voiceBuffer.clear (ch, startSample, numSamples);

    // Detune and spread modulation are sampled once at the start of the block and held for all of
    // it; calculateUnisonParameters() combines them with the attributes for every copy.
    detuneModValue = group.getDetuneSlot().getModulationValueAt (startSample);
    spreadModValue = group.getSpreadSlot().getModulationValueAt (startSample);

    const float* groupPitch = nullptr;

    // Taken from sample 0 because prepareChildVoice() adds the block offset itself. It stays null
    // when there are no pitch values, and the children then keep their own pitch.
    if (auto* pitchSlot = group.getModulationChainSlot (pitchSlotIndex))
        groupPitch = group.isConstantPitchFlagSet() ? pitchSlot->getScratchBuffer() : pitchSlot->getVoiceValuesForReading (0);

    if (fmActive)
    {
        renderFM (groupPitch, startSample, numSamples);
    }
    else
    {
        bool first = true;
        const int v = getVoiceIndex();

        for (int i = 0; i < unisonAmount; ++i)
        {
            const int c = v * unisonAmount + i;

            for (const auto& e : childEntries)
                if (e.enabled)
                    renderUnisonCopy (e.synth, c, groupPitch, startSample, numSamples, first);
        }

        // The group voice ends itself once the last child voice it counts has been dropped, so a
        // note without any started child voice ends in its first block.
        if (playingChildVoices.none())
            resetVoice();
    }

    if (auto* fx = group.getEffectChain())
        fx->renderVoice (getVoiceIndex(), voiceBuffer, startSample, numSamples);

    if (auto* gainSlot = group.getModulationChainSlot (gainSlotIndex))
    {
        // A null pointer means that the gain does not change within the block, so the constant
        // value is applied instead.
        if (const float* gainValues = gainSlot->getVoiceValuesForReading (startSample))
        {
            for (int ch = 0; ch < juce::jmin (2, voiceBuffer.getNumChannels()); ++ch)
                juce::FloatVectorOperations::multiply (voiceBuffer.getWritePointer (ch, startSample), gainValues, numSamples);
        }
        else
        {
            for (int ch = 0; ch < juce::jmin (2, voiceBuffer.getNumChannels()); ++ch)
                juce::FloatVectorOperations::multiply (voiceBuffer.getWritePointer (ch, startSample),
                                                       gainSlot->getConstantValue(), numSamples);
        }
    }
}

//==============================================================================
void ModulatorSynthGroupVoice::resetVoice()
{
    ModulatorSynthVoice::resetVoice();

    auto& group = getGroup();
    auto* modulator = group.getFMModulator();
    auto* carrier = group.getFMCarrier();
    const int v = getVoiceIndex();

    // Slot numbers are formed as in startNote(), so the modulator's slot and those of all carrier
    // or unison copies of this voice are emptied.
    if (group.isFMReady() && modulator != nullptr)
        resetSlot (v % numUnisonSlots, modulator);

    for (int i = 0; i < unisonAmount; ++i)
    {
        const int c = v * unisonAmount + i;

        if (c > 255)
            break;

        for (const auto& e : childEntries)
            if (e.enabled && (! fmActive || e.synth == carrier))
                resetSlot (c % numUnisonSlots, e.synth);
    }

    playingChildVoices.reset();
}

// Empties the whole slot, whichever child owns the voices in it; onBehalfOf only names the synth
// whose meter is set to zero.
void ModulatorSynthGroupVoice::resetSlot (int slotIndex, ModulatorSynth* onBehalfOf) noexcept
{
    auto& slot = unisonSlots[slotIndex];

    for (int i = 0; i < slot.numVoices; ++i)
    {
        auto* x = slot.voices[i];
        playingChildVoices.reset ((size_t) x->getVoiceIndex() & 255);
        onBehalfOf->setOutputMeterValues (0.0f, 0.0f);
        x->resetVoice();
        slot.voices[i] = nullptr;
    }

    slot.numVoices = 0;
}

// Ends the voice in two cases: a kill fade that has dropped below 0.001, about -60 dB, or a gain
// chain whose envelopes have finished for this voice. Without active envelopes in the group's gain
// chain, the voice lasts until its child voices have ended.
void ModulatorSynthGroupVoice::checkRelease()
{
    if (isBeingKilled() && getKillFadeLevel() < 0.001f)
    {
        resetVoice();
        return;
    }

    auto* gainChain = getGroup().getGainChain();

    if (gainChain != nullptr && ! gainChain->isBypassed() && gainChain->hasActivePolyEnvelopes()
        && ! gainChain->isVoicePlaying (getVoiceIndex()))
        resetVoice();
}

//==============================================================================
void ModulatorSynthGroupVoice::addChildEntry (ModulatorSynth* child)
{
    childEntries.add ({ child, false });
}

// Must run before the child is deleted, as both the slots and the entries hold plain pointers to
// it or its voices. All slots are emptied, so sounding voices of the other children stop too.
void ModulatorSynthGroupVoice::removeChildEntries (ModulatorSynth* child)
{
    for (int k = 0; k < numUnisonSlots; ++k)
        resetSlot (k, child);

    // Runs backwards so that removing an entry does not shift the ones still to be checked.
    for (int i = childEntries.size(); --i >= 0;)
        if (childEntries.getReference (i).synth == child)
            childEntries.remove (i);
}

int ModulatorSynthGroupVoice::getNumVoicesInSlot (int unisonNumber) const noexcept
{
    return unisonSlots[(unisonNumber & 255) % numUnisonSlots].numVoices;
}

ModulatorSynthVoice* ModulatorSynthGroupVoice::getVoiceInSlot (int unisonNumber, int index) const noexcept
{
    const auto& slot = unisonSlots[(unisonNumber & 255) % numUnisonSlots];
    return juce::isPositiveAndBelow (index, slot.numVoices) ? slot.voices[index] : nullptr;
}

//==============================================================================
ModulatorSynthGroup::Documentation::Documentation()
{
    title = "Syntesizer Group";

    addAttribute (EnableFM, "EnableFM", "Enable FM", "Enables FM synthesis for this group.");
    addAttribute (CarrierIndex, "CarrierIndex", "Carrier Index", "the index for the FM carrier.");
    addAttribute (ModulatorIndex, "ModulatorIndex", "Modulator Index", "the index for the FM Modulator");
    addAttribute (UnisonoVoiceAmount, "UnisonoVoiceAmount", "Unisono Voices", "the number of unisono voices");
    addAttribute (UnisonoDetune, "UnisonoDetune", "Unisono Detune", "The detune amount for the unisono voices");
    addAttribute (UnisonoSpread, "UnisonoSpread", "Unisono Spread", "the spread amount for the unisono voices");
    addAttribute (ForceMono, "ForceMono", "Force Mono", "if enabled, the voices will be rendered as mono voice");
    addAttribute (KillSecondVoices, "KillSecondVoices", "Kill second voices", "kills the second voices");

    addChain (DetuneModulation, "DetuneModulation", "Detune Mod", "Modulates the unisono detune amount.");
    addChain (SpreadModulation, "SpreadModulation", "Spread mod", "Modulates the unisono stereo spread amount.");
}

//==============================================================================
ModulatorSynthGroup::ModulatorSynthGroup (MainController* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices),
      handler (this, numVoices)
{
    // The order of these two calls fixes the slot numbers 2 and 3, and the chains can be looked up
    // only after they have been finalised.
    getModulationChains().addChainDescription ({ this, "Detune Mod", 0, Modulation::GainMode });
    getModulationChains().addChainDescription ({ this, "Spread Mod", 0, Modulation::GainMode });
    finaliseModulationChains();

    detuneChain = getModulationChains().getChain (detuneSlotIndex);
    spreadChain = getModulationChains().getChain (spreadSlotIndex);

    factoryType = std::make_unique<ModulatorSynthChainFactoryType> (numVoices, this);
    factoryType->setConstrainer (new SynthGroupConstrainer());

    detuneChain->setColour (juce::Colour (0xFF880022));
    spreadChain->setColour (juce::Colour (0xFF22AA88));
    gain.store (1.0f);

    // The FM switches run the FM check (a suspension and a change message),
    // the unison amount bypasses two chains: structural. Detune, spread and
    // the two flags are plain stores read per voice.
    const AttributeRange childIndex { -1.0f, (float) (noteChildCapacity - 1) };
    addAttribute (enableFMId, AttributeRanges::toggle.structural());
    addAttribute (carrierIndexId, childIndex.structural());
    addAttribute (modulatorIndexId, childIndex.structural());
    addAttribute (unisonoVoiceAmountId, AttributeRange { 1.0f, (float) ModulatorSynthGroupVoice::numUnisonSlots }.structural());
    addAttribute (unisonoDetuneId, { 0.0f, 24.0f });
    addAttribute (unisonoSpreadId, AttributeRanges::normalised);
    addAttribute (forceMonoId, AttributeRanges::toggle);
    addAttribute (killSecondVoicesId, AttributeRanges::toggle);

    for (int i = 0; i < numVoices; ++i)
        addVoice (new ModulatorSynthGroupVoice (this));

    auto* sound = new ModulatorSynthGroupSound();
    addSound (sound);
    // The group has this one sound for every note. It stays in the list for good, which is why
    // collectSoundsToBeStarted() can return 1 without filling the list.
    soundsToBeStarted.insert (sound);
}

ModulatorSynthGroup::~ModulatorSynthGroup()
{
    // Set first, so that checkFMState() returns at once if anything during the teardown still
    // calls it, instead of scheduling work on an object that is going away.
    destroying = true;
    handler.clearAsync (this);
    factoryType.reset();
    children.clear();
}

//==============================================================================
float ModulatorSynthGroup::readAttribute (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::readAttribute (index);

    switch (index)
    {
        case EnableFM:           return fmEnabled ? 1.0f : 0.0f;
        case CarrierIndex:       return (float) carrierIndex;
        case ModulatorIndex:     return (float) modulatorIndex;
        case UnisonoVoiceAmount: return (float) unisonAmount;
        case UnisonoDetune:      return (float) unisonDetune;
        case UnisonoSpread:      return unisonSpread;
        case ForceMono:          return forceMono ? 1.0f : 0.0f;
        case KillSecondVoices:   return killSecondVoices ? 1.0f : 0.0f;
        default:                 return -1.0f;
    }
}

float ModulatorSynthGroup::getDefaultValue (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getDefaultValue (index);

    switch (index)
    {
        case EnableFM:           return 0.0f;
        case CarrierIndex:       return -1.0f;
        case ModulatorIndex:     return -1.0f;
        case UnisonoVoiceAmount: return 1.0f;
        case UnisonoDetune:      return 0.0f;
        case UnisonoSpread:      return 1.0f;
        case ForceMono:          return 0.0f;
        case KillSecondVoices:   return 0.0f;
        default:                 return -1.0f;
    }
}

// The FM attributes call checkFMState() only when the value really changes, because that check
// kills the playing voices.
void ModulatorSynthGroup::applyAttribute (int index, float newValue)
{
    if (index < numModulatorSynthParameters)
    {
        ModulatorSynth::applyAttribute (index, newValue);
        return;
    }

    switch (index)
    {
        case EnableFM:
        {
            const bool shouldBeEnabled = newValue > 0.5f;

            if (shouldBeEnabled != fmEnabled)
            {
                fmEnabled = shouldBeEnabled;
                checkFMState();
            }
            break;
        }
        case CarrierIndex:
        {
            const int newIndex = (int) newValue;

            if (newIndex != carrierIndex)
            {
                carrierIndex = newIndex;
                checkFMState();
            }

            break;
        }
        case ModulatorIndex:
        {
            const int newIndex = (int) newValue;

            if (newIndex != modulatorIndex)
            {
                modulatorIndex = newIndex;
                checkFMState();
            }
            break;
        }
        case UnisonoVoiceAmount:
        {
            int u = (int) newValue;

            if (u < 2)
                u = 1;

            unisonAmount = u;
            // With one copy the modulation of detune and spread has no effect, as
            // calculateUnisonParameters() returns before using it, so both chains are switched
            // off.
            detuneChain->setBypassed (u == 1);
            spreadChain->setBypassed (u == 1);
            // Keeps the unison numbers within 256: 3 copies allow 256 / 3 = 85 group voices, and
            // the last one, voice 84, uses numbers 252 to 254.
            setVoiceLimit (256 / u);
            break;
        }
        case UnisonoDetune:    unisonDetune = (double) newValue; break;
        case UnisonoSpread:    unisonSpread = newValue; break;
        case ForceMono:        forceMono = newValue > 0.5f; break;
        case KillSecondVoices: killSecondVoices = newValue > 0.5f; break;
        default: break;
    }
}

//==============================================================================
Processor* ModulatorSynthGroup::getChildProcessor (int index)
{
    // The index space starts with the chains of the base class, followed by detune and spread; the
    // child synths come after them. An index past the last child gives null, because the array
    // checks its bounds.
    if (index < 0)
        return nullptr;

    if (index < ModulatorSynth::numInternalChains)
        return ModulatorSynth::getChildProcessor (index);

    if (index == DetuneModulation)
        return detuneChain;

    if (index == SpreadModulation)
        return spreadChain;

    return children[index - numInternalChains];
}

const Processor* ModulatorSynthGroup::getChildProcessor (int index) const
{
    return const_cast<ModulatorSynthGroup*> (this)->getChildProcessor (index);
}

ModulatorSynth* ModulatorSynthGroup::getChildForIndex (int oneBasedIndex) const noexcept
{
    // FM indices count from 1, so 0, the default of -1 and numbers beyond the last child all yield
    // null, meaning that no child is chosen.
    return juce::isPositiveAndNotGreaterThan (oneBasedIndex, children.size()) && oneBasedIndex > 0
               ? children.getUnchecked (oneBasedIndex - 1)
               : nullptr;
}

ModulationChainSlot& ModulatorSynthGroup::getDetuneSlot() noexcept
{
    return getModulationChains()[detuneSlotIndex];
}

ModulationChainSlot& ModulatorSynthGroup::getSpreadSlot() noexcept
{
    return getModulationChains()[spreadSlotIndex];
}

void ModulatorSynthGroup::setFactoryType (FactoryType* newType)
{
    // Takes ownership of the new type. Passing the current one again must do nothing, because
    // reset() with the same pointer would delete it and keep a dangling pointer.
    if (newType != factoryType.get())
        factoryType.reset (newType);
}

//==============================================================================
void ModulatorSynthGroup::checkFMState()
{
    if (destroying)
        return;

    // the carrier index may name another child after the children changed
    carrierIsSampler = isSampler (getFMCarrier());

    auto* mc = getMainController();

    // The flag changes only after the voices have been killed, because a group voice decides at
    // its start whether it is an FM note, and several of its methods also ask the group while it
    // sounds.
    mc->getKillStateHandler().killVoicesAndCall (this, [] (Processor* p)
    {
        auto* g = dynamic_cast<ModulatorSynthGroup*> (p);

        if (g == nullptr)
            return SafeFunctionCall::Status::OK;

        LockHelpers::SafeLock sl (g->getMainController(), LockHelpers::AudioLock, g->isLive());

        // FM needs two different children: with two synths, carrier 1 and modulator 2 are ready,
        // while 1 and 1 are not, and neither is an index of 3.
        g->fmReady.store (g->fmEnabled
                          && g->getFMCarrier() != nullptr
                          && g->getFMModulator() != nullptr
                          && g->carrierIndex != g->modulatorIndex);

        return SafeFunctionCall::Status::OK;
    }, MainController::KillStateHandler::SampleLoadingThread);

    sendChangeMessage();
}

//==============================================================================
void ModulatorSynthGroup::prepareToPlay (double newSampleRate, int blockSize)
{
    // A rate of -1 stands for "not prepared yet". The handler passes on the group's rate when a
    // child is added, so this can arrive before playback has been set up.
    if (newSampleRate == -1.0)
        return;

    ModulatorSynth::prepareToPlay (newSampleRate, blockSize);

    for (auto* c : children)
        c->prepareToPlay (newSampleRate, blockSize);
}

// The group's voices call the child voices directly, so the steps that each child takes per block
// or per event have to be forwarded from here and the two methods below.
void ModulatorSynthGroup::preVoiceRendering (int startSample, int numSamples)
{
    ModulatorSynth::preVoiceRendering (startSample, numSamples);

    for (auto* c : children)
        c->preVoiceRendering (startSample, numSamples);
}

void ModulatorSynthGroup::preOrvaEventCallback (const OrvaEvent& e)
{
    ModulatorSynth::preOrvaEventCallback (e);

    for (auto* c : children)
        c->preOrvaEventCallback (e);
}

void ModulatorSynthGroup::clearInternalBuffer (int numSamples)
{
    ModulatorSynth::clearInternalBuffer (numSamples);

    for (auto* c : children)
        c->clearInternalBuffer (numSamples);
}

// Counts the child voices held in the slots, not the group voices: 2 notes with 4 copies of one
// sound make 8. An FM modulator's voice is counted as well.
int ModulatorSynthGroup::getNumActiveVoices() const
{
    int n = 0;

    for (int i = 0; i < getNumVoices(); ++i)
    {
        auto* v = static_cast<const ModulatorSynthGroupVoice*> (getModulatorSynthVoice (i));

        if (v == nullptr || ! v->isVoiceActive())
            continue;

        for (int k = 0; k < ModulatorSynthGroupVoice::numUnisonSlots; ++k)
            n += v->getNumVoicesInSlot (k);
    }

    return n;
}

void ModulatorSynthGroup::resetAllVoices()
{
    {
        LockHelpers::SafeLock sl (getMainController(), LockHelpers::AudioLock, isLive());

        // The suspension resets the voices from the audio thread, which must not
        // wait: the voice list only changes while the audio is suspended.
        const bool onAudioThread = getMainController()->getKillStateHandler().getCurrentThread()
                                   == MainController::KillStateHandler::AudioThread;

        for (int i = 0; i < getNumVoices(); ++i)
        {
            ModulatorSynthVoice* v = nullptr;

            if (onAudioThread)
            {
                v = getModulatorSynthVoice (i);
            }
            else
            {
                const juce::ScopedLock voiceLock (lock);
                v = getModulatorSynthVoice (i);
            }

            if (v != nullptr)
                v->resetVoice();
        }

        // The lists hold pointers to the voices just reset, so they are emptied under the same
        // audio lock; otherwise a later pass over them would treat those voices as playing.
        lastStartedVoice = nullptr;
        activeVoices.clear();
        pendingRemoveVoices.clear();
    }

    if (auto* fx = getEffectChain())
        fx->resetMasterEffects();

    for (auto* c : children)
        c->resetAllVoices();
}

// Only sets flags, so the voices can fade out. A group voice is reset in checkRelease() when its
// fade is nearly silent; resetAllVoices() is the immediate way.
void ModulatorSynthGroup::killAllVoices()
{
    for (auto* v : activeVoices)
    {
        v->setKillFlag();

        auto* gv = static_cast<ModulatorSynthGroupVoice*> (v);

        for (const auto& e : gv->getChildEntries())
        {
            if (! e.enabled)
                continue;

            ModulatorSynthVoice* childVoice = nullptr;

            {
                const juce::ScopedLock sl (e.synth->getSynthesiserLock());
                childVoice = e.synth->getModulatorSynthVoice (v->getVoiceIndex());
            }

            if (childVoice != nullptr)
                childVoice->setKillFlag();
        }
    }

    if (auto* fx = getEffectChain())
        fx->killMasterEffects();
}

//==============================================================================
int ModulatorSynthGroup::collectSoundsToBeStarted (const OrvaEvent& e)
{
    // Rebuilt for each note and read by enforceVoiceLimit(). Every child collects its sounds,
    // because startChildVoice() needs them, but only the first noteChildCapacity - 1 children are
    // listed for the limit check.
    numNoteChildren = 0;

    for (auto* c : children)
    {
        const int numSounds = c->collectSoundsToBeStarted (e);

        if (numNoteChildren < noteChildCapacity - 1)
            noteChildList[numNoteChildren++] = { c, numSounds };
    }

    return 1;
}

// Checks the group's own limit first and then that of each listed child, since one note takes as
// many child voices as it has sounds times copies.
bool ModulatorSynthGroup::enforceVoiceLimit (int numSoundsToStart)
{
    if (ModulatorSynth::enforceVoiceLimit (numSoundsToStart))
        return true;

    bool result = false;

    for (int i = 0; i < numNoteChildren; ++i)
    {
        const auto& entry = noteChildList[i];
        int numFree = entry.synth->getSoftVoiceLimit() - entry.synth->getNumActiveVoices();

        // With a limit of 64, 60 active voices and 4 copies of one sound, 4 >= 4 holds and an old
        // voice is killed; if that frees 4, numFree becomes 8 and the loop ends. Stopping when
        // nothing was killed prevents an endless loop.
        while (entry.numSounds * unisonAmount >= numFree)
        {
            const int numKilled = killOldestVoice (numFree != 0);

            if (numKilled == 0)
                break;

            numFree += numKilled;
            result = true;
        }
    }

    return result;
}

void ModulatorSynthGroup::flagVoiceIfKillPending (ModulatorSynthVoice* voice)
{
    if (killSecondVoices)
    {
        const int note = voice->getCurrentlyPlayingNote();

        // Only voices that started strictly earlier on the same note are killed, so the new voice
        // stays and so do voices started at the same moment.
        for (auto* v : activeVoices)
            if (v != voice && v->getCurrentlyPlayingNote() == note && v->getVoiceStartTime() < voice->getVoiceStartTime())
                v->setKillFlag();

        return;
    }

    // a sampler carrier decides by its repeat mode; an index naming no child decides nothing
    if (carrierIsSampler)
    {
        if (auto* carrier = getFMCarrier())
            carrier->flagVoiceIfKillPending (voice);

        return;
    }

    ModulatorSynth::flagVoiceIfKillPending (voice);
}

//==============================================================================
juce::ValueTree ModulatorSynthGroup::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    // The property names come from the attribute index here and in restoreFromValueTree(), so an
    // attribute added to one list has to be added to the other to survive saving and loading.
    for (int i : { EnableFM, CarrierIndex, ModulatorIndex, UnisonoVoiceAmount, UnisonoDetune, UnisonoSpread, KillSecondVoices })
        v.setProperty (getIdentifierForParameterIndex (i), getAttribute (i), nullptr);

    return v;
}

void ModulatorSynthGroup::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);

    for (int i : { EnableFM, CarrierIndex, ModulatorIndex, UnisonoVoiceAmount, UnisonoDetune, UnisonoSpread, KillSecondVoices })
        setInternalAttribute (i, (float) v.getProperty (getIdentifierForParameterIndex (i), 0.0));

    // A stored unison amount that was refused (not a number) leaves the amount
    // as it was; its voice limit and chain bypass follow it all the same, so
    // that the state exported next restores to itself.
    setInternalAttribute (UnisonoVoiceAmount, getAttribute (UnisonoVoiceAmount));
}

//==============================================================================
ModulatorSynthGroup::ModulatorSynthGroupHandler::ModulatorSynthGroupHandler (ModulatorSynthGroup* g, int voices)
    : group (g), numVoices (voices)
{
}

bool ModulatorSynthGroup::ModulatorSynthGroupHandler::confirm (const juce::String& title, const juce::String& text,
                                                                const juce::String& done) const
{
    // A callback, if one is set, decides alone and can refuse the change. Otherwise the message
    // consists of the first line of the text and the sentence saying what was done.
    if (askUser)
        return askUser (title, text);

    // No box can hold the add until it is answered: the change is made as
    // with OK, and the user is told what was changed.
    showMessageWindow (title, text.upToFirstOccurrenceOf ("\n", false, false) + "\n" + done, 1);
    return true;
}

// Adapts the synth to its place in the group first, then links it in under the locks and reports
// it last. Anything that is not a synth is ignored.
void ModulatorSynthGroup::ModulatorSynthGroupHandler::add (Processor* newProcessor, Processor*)
{
    auto* x = dynamic_cast<ModulatorSynth*> (newProcessor);

    if (x == nullptr)
        return;

    auto* fx = x->getEffectChain();

    if (fx != nullptr && fx->getHandler()->getNumProcessors() > 0)
    {
        if (! confirm ("Effects detected",
                       "Synths that are added to a SynthGroup are not allowed to have effects.\n"
                       " Press OK to create the synth with all effects removed",
                       "The synth was added with all effects removed."))
            return;

        // Child voices are rendered by the group voices and skip the child's own effect chain,
        // which is also disabled below.
        fx->getHandler()->clear();
        x->setEditorState (ModulatorSynth::EffectChainShown, false);
    }
    else if (isSampler (x) && (int) x->getAttribute (synthGroupSamplerVoiceAmount) != group->getNumVoices())
    {
        // the group voice i drives child voice i: the sampler needs as many voices as the group
        if (! confirm ("Different Voice Amount detected",
                       "StreamingSamplers that are added to a SynthGroup must have the same voice number as the SynthGroup\n"
                       " Press OK to resize the voice amount.",
                       "Its voice amount was resized."))
            return;

        x->setInternalAttribute (synthGroupSamplerVoiceAmount, (float) group->getNumVoices());
        x->sendChangeMessage();
    }

    x->setGroup (group);
    x->setDisabledChain (ModulatorSynth::MidiProcessor, true);
    x->setDisabledChain (ModulatorSynth::EffectChain, true);

    if (auto* gainSlot = x->getModulationChainSlot (gainSlotIndex))
        gainSlot->setIncludeMonophonicValues (true);

    // Done before the synth joins the child list, so that the audio thread meets it only with its
    // buffers prepared.
    x->prepareToPlay (group->getSampleRate(), group->getLargestBlockSize());
    x->setParentProcessor (group);

    auto* mc = group->getMainController();

    {
        // The iterator lock is taken before the audio lock here, in remove() and in clear(); keep
        // that order everywhere, as two threads taking them in opposite order could block each
        // other.
        LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock, group->isLive());
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock, group->isLive());

        x->setLive (group->isLive());
        group->children.add (x);

        for (int i = 0; i < group->getNumVoices(); ++i)
        {
            ModulatorSynthGroupVoice* v = nullptr;

            {
                const juce::ScopedLock sl (group->getSynthesiserLock());
                v = static_cast<ModulatorSynthGroupVoice*> (group->getModulatorSynthVoice (i));
            }

            LockHelpers::SafeLock voiceLock (mc, LockHelpers::AudioLock);

            // Each group voice needs its own entry for the child, because it keeps its own enabled
            // flag per note; a child without an entry would not be started.
            if (v != nullptr)
                v->addChildEntry (x);
        }

        // The new child may be the one that a stored carrier or modulator index was waiting for,
        // so FM can become ready here.
        group->checkFMState();
    }

    group->sendChangeMessage();
    notifyListeners (Added, x);
}

// Resets the slots and drops the entry in every group voice. The callers hold the audio lock, so
// no voice is being rendered while its slots are emptied.
void ModulatorSynthGroup::ModulatorSynthGroupHandler::removeFromVoices (ModulatorSynth* x)
{
    for (int i = 0; i < group->getNumVoices(); ++i)
    {
        ModulatorSynthGroupVoice* v = nullptr;

        {
            const juce::ScopedLock sl (group->getSynthesiserLock());
            v = static_cast<ModulatorSynthGroupVoice*> (group->getModulatorSynthVoice (i));
        }

        if (v != nullptr)
            v->removeChildEntries (x);
    }
}

void ModulatorSynthGroup::ModulatorSynthGroupHandler::remove (Processor* processor, bool deleteProcessor)
{
    auto* x = dynamic_cast<ModulatorSynth*> (processor);

    if (x == nullptr || ! group->children.contains (x))
        return;

    // Listeners are told while the synth is still in the group and fully valid.
    notifyListeners (Removed, x);

    auto* mc = group->getMainController();

    {
        LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock, group->isLive());
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock, group->isLive());

        // Has to come before the synth leaves the list and is deleted, as the group voices still
        // point to its voices.
        removeFromVoices (x);

        x->setLive (false);
        x->setGroup (nullptr);
        // Passing false keeps the object alive: it is deleted below, outside the locks, or stays
        // with the caller when deleteProcessor is false.
        group->children.removeObject (x, false);

        group->checkFMState();
    }

    if (deleteProcessor)
        delete x;
}

Processor* ModulatorSynthGroup::ModulatorSynthGroupHandler::getProcessor (int index)
{
    return group->children[index];
}

const Processor* ModulatorSynthGroup::ModulatorSynthGroupHandler::getProcessor (int index) const
{
    return group->children[index];
}

int ModulatorSynthGroup::ModulatorSynthGroupHandler::getNumProcessors() const
{
    return group->children.size();
}

void ModulatorSynthGroup::ModulatorSynthGroupHandler::clear()
{
    notifyListeners (Cleared, nullptr);

    auto* mc = group->getMainController();

    {
        LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock, group->isLive());
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock, group->isLive());

        // All children are detached from the voices before any is deleted, because emptying a slot
        // calls into voices that may belong to another child.
        for (auto* x : group->children)
            removeFromVoices (x);

        group->children.clear (true);
        // With no children left both FM indices name nothing, so the check turns FM off; the
        // indices themselves are kept and apply again when children are added.
        group->checkFMState();
    }
}

} // namespace orva
