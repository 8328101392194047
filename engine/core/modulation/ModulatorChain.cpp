/*
 * Combines a chain's modulators into one value or value stream per voice, at one value per eight
 * samples, and spreads that to audio rate on request. The handler files modulators by kind in
 * owning arrays and active lists; rendering reads those lists and the flags derived from them, so
 * both change under the audio lock while the chain is live. A note needs its event first, then
 * startVoice(), which seeds the start values. A block needs the voice-independent values first,
 * then each voice's values, then their expansion. Throughout, a null currentVoiceValues means that
 * constantValue holds for the whole block.
 */
#include "engine/core/modulation/ModulatorChain.h"

#include <cmath>

#include "engine/core/threads/HostConnection.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/core/processors/ModuleIconSource.h"

namespace orva {

namespace {

// The same key that restoreIntensityFromState() reads, so export and restore must keep to this
// spelling.
const juce::Identifier chainIntensityId ("Intensity");

// Unchecked casts: they hold because add() and bypassStateChanged() choose a typed active list by
// the modulator's dynamic type. Entries of activeAllList are of mixed kinds and must not go
// through them.
VoiceStartModulator* asVoiceStart (Modulator* m) noexcept { return static_cast<VoiceStartModulator*> (m); }
EnvelopeModulator* asEnvelope (Modulator* m) noexcept { return static_cast<EnvelopeModulator*> (m); }

/** Holds the host-facing audio processor's callback back while the chain changes. */
struct ScopedHostSuspension
{
    // Remembers whether the callback was already held back, so that a nested scope does not end
    // the suspension of an outer one. Without an engine or a host connection the guard does
    // nothing.
    explicit ScopedHostSuspension (EngineServices* mc)
        : processor (mc != nullptr ? mc->getHostConnection() : nullptr)
    {
        if (processor != nullptr)
        {
            wasSuspended = processor->isHostCallbackSuspended();
            processor->suspendHostCallback (true);
        }
    }

    ~ScopedHostSuspension()
    {
        if (processor != nullptr && ! wasSuspended)
            processor->suspendHostCallback (false);
    }

    HostConnection* processor;
    bool wasSuspended = false;
};

} // namespace

//==============================================================================
ModulatorChain::ModulatorChainHandler::ModulatorChainHandler (ModulatorChain* chainToHandle)
    : chain (chainToHandle)
{
    // Rounds to whole percent: 0.256 is shown as "26%".
    valueToTextConverter = [] (float v) { return juce::String (juce::roundToInt (v * 100.0f)) + "%"; };
}

ModulatorChain::ModulatorChainHandler::~ModulatorChainHandler() = default;

void ModulatorChain::ModulatorChainHandler::add (Processor* newProcessor, Processor* insertBefore)
{
    if (newProcessor == nullptr)
        return;

    auto* mc = chain->getEngine();
    auto* m = dynamic_cast<Modulator*> (newProcessor);

    {
        ScopedHostSuspension suspension (mc);

        if (m != nullptr)
        {
            const auto c = chain->getColour();
            m->setColour (c);

            // setColour() has just given the child chains a dimmed colour; this overwrites it with
            // the chain's own colour at full alpha.
            for (int i = 0; i < m->getNumChildProcessors(); ++i)
                if (auto* child = dynamic_cast<Modulator*> (m->getChildProcessor (i)))
                    child->setColour (c);

            if (auto* factory = chain->getFactoryType())
                if (auto* constrainer = factory->getConstrainer())
                    m->applyConstrainerToInternalChains (constrainer);

            // Removed first so that the handler is registered once even if it was already
            // listening; a second registration would run bypassStateChanged() twice for one
            // change.
            m->removeBypassListener (this);
            m->addBypassListener (this);
        }

        // -1.0 marks a chain that has not been prepared. In that case the chain's own
        // prepareToPlay() reaches envelopes and time-variant modulators later.
        if (chain->getSampleRate() != -1.0)
            newProcessor->prepareToPlay (chain->getSampleRate(), chain->getLargestBlockSize());

        // -1 stands for appending, both without insertBefore and when it is not in this chain.
        // With A and B present and B given, the position is 1 and the result is A, new, B.
        int position = insertBefore != nullptr ? chain->allModulators.indexOf (insertBefore) : -1;

        newProcessor->setParentProcessor (chain);

        {
            const bool useLocks = chain->isLive();
            // The iterator lock comes before the audio lock, as in remove() and clear(); a
            // different order in one of them could deadlock two threads.
            LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock, useLocks);
            LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock, useLocks);

            newProcessor->setLive (chain->isLive());

            if (auto* vs = dynamic_cast<VoiceStartModulator*> (m))
            {
                chain->voiceStartModulators.add (vs);
                activeVoiceStartList.insert (vs);
            }
            else if (auto* env = dynamic_cast<EnvelopeModulator*> (m))
            {
                chain->envelopeModulators.add (env);

                // The mode decides who renders the envelope: a polyphonic one runs once per voice,
                // a monophonic one once per block for all voices together. An envelope must not
                // stand in both lists, or it would be applied twice.
                if (env->isInMonophonicMode())
                    activeMonophonicEnvelopes.insert (env);
                else
                    activeEnvelopes.insert (env);
            }
            else if (auto* tv = dynamic_cast<TimeVariantModulator*> (m))
            {
                chain->variantModulators.add (tv);
                activeTimeVariantList.insert (tv);
            }
            else
            {
                // A stand-in for a type this build lacks: kept for its state, never rendered.
                chain->standIns.add (newProcessor);
                // A modulator of none of the three kinds ends up here too. Clearing m keeps it out
                // of activeAllList, so it gets no events and does not make the chain count as
                // active.
                m = nullptr;
            }

            if (m != nullptr)
                activeAllList.insert (m);

            if (position < 0)
                chain->allModulators.add (newProcessor);
            else
                chain->allModulators.insert (position, newProcessor);

            // Refreshed before the locks are released: rendering tests the flags before it walks
            // the lists, so a stale flag would leave the new modulator unheard.
            checkActiveState();
        }
    }

    // Both notifications wait until the locks are released, so that what they set off does not
    // hold up the audio thread.
    chain->sendChangeMessage();
    notifyListeners (Added, newProcessor);
}

// Tries each list without asking for the kind, so an envelope is found in whichever of its two
// lists it stands. The flags are not refreshed here; the caller does that before it releases the
// locks.
void ModulatorChain::ModulatorChainHandler::removeFromActiveLists (Modulator* m) noexcept
{
    activeAllList.remove (m);
    activeEnvelopes.remove (m);
    activeMonophonicEnvelopes.remove (m);
    activeVoiceStartList.remove (m);
    activeTimeVariantList.remove (m);
}

// Takes the processor out of the chain and deletes it on request. With deleteProcessor false,
// ownership passes to the caller. A null pointer or a processor of another chain is ignored, and
// then nothing is deleted either.
void ModulatorChain::ModulatorChainHandler::remove (Processor* processor, bool deleteProcessor)
{
    if (processor == nullptr || ! chain->allModulators.contains (processor))
        return;

    // Sent while the processor is still alive and still in the chain, so that a listener can look
    // it up and drop its references.
    notifyListeners (Removed, processor);

    auto* mc = chain->getEngine();

    {
        const bool useLocks = chain->isLive();
        LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock, useLocks);
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock, useLocks);

        processor->setLive (false);
        processor->removeBypassListener (this);

        if (auto* m = dynamic_cast<Modulator*> (processor))
        {
            removeFromActiveLists (m);
            // The false argument makes the owning array let go of the object without deleting it;
            // deletion would otherwise happen under the audio lock.
            chain->variantModulators.removeObject (m, false);
            chain->envelopeModulators.removeObject (m, false);
            chain->voiceStartModulators.removeObject (m, false);
        }

        chain->standIns.removeObject (processor, false);
        chain->allModulators.removeFirstMatchingValue (processor);

        checkActiveState();
    }

    // Runs after the locks are released, because a destructor may take long and the audio thread
    // would have to wait for it.
    if (deleteProcessor)
        delete processor;
}

Processor* ModulatorChain::ModulatorChainHandler::getProcessor (int index)
{
    return chain->allModulators[index];
}

const Processor* ModulatorChain::ModulatorChainHandler::getProcessor (int index) const
{
    return chain->allModulators[index];
}

int ModulatorChain::ModulatorChainHandler::getNumProcessors() const
{
    return chain->allModulators.size();
}

void ModulatorChain::ModulatorChainHandler::clear()
{
    // Listeners hear of it while the modulators still exist; after the swaps below they are
    // deleted as this method returns.
    notifyListeners (Cleared, nullptr);

    // Emptied under the locks like a removal; the modulators are deleted
    // afterwards, outside them.
    juce::OwnedArray<Modulator> envelopes, variants, voiceStarts;
    juce::OwnedArray<Processor> standIns;

    {
        auto* mc = chain->getEngine();
        const bool useLocks = chain->isLive();
        LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock, useLocks);
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock, useLocks);

        activeVoiceStartList.clear();
        activeTimeVariantList.clear();
        activeEnvelopes.clear();
        activeAllList.clear();
        activeMonophonicEnvelopes.clear();
        checkActiveState();

        envelopes.swapWith (chain->envelopeModulators);
        variants.swapWith (chain->variantModulators);
        voiceStarts.swapWith (chain->voiceStartModulators);
        standIns.swapWith (chain->standIns);
        // Holds plain pointers only, so clearing it deletes nothing; the owners are the arrays
        // swapped out above.
        chain->allModulators.clear();
    }
}

// Keeps the active lists in step with the bypass state. It also runs when an envelope's monophonic
// attribute changes, since that notifies the bypass listeners too: the branch for a modulator that
// is not bypassed then moves the envelope to the list of its new mode. Ownership and chain order
// stay as they are.
void ModulatorChain::ModulatorChainHandler::bypassStateChanged (Processor* p, bool bypassed)
{
    auto* m = dynamic_cast<Modulator*> (p);

    if (m == nullptr || ! chain->allModulators.contains (p))
        return;

    auto* mc = chain->getEngine();
    auto* env = dynamic_cast<EnvelopeModulator*> (m);

    {
        // The audio lock alone is enough here, because only the active lists change and
        // allModulators keeps its contents.
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock, chain->isLive());

        if (bypassed)
        {
            activeAllList.remove (m);

            if (env != nullptr)
            {
                // Notes are ended before the envelope leaves its list: the chain's stopVoice()
                // walks the active lists, so an envelope already taken out would not hear of the
                // note's end.
                mc->allNotesOff();
                activeEnvelopes.remove (m);
                activeMonophonicEnvelopes.remove (m);
            }
            else
            {
                activeVoiceStartList.remove (m);
                activeTimeVariantList.remove (m);
            }
        }
        else
        {
            activeAllList.insert (m);

            if (env != nullptr)
            {
                mc->allNotesOff();

                if (env->isInMonophonicMode())
                {
                    // The other list is cleared of the envelope as well, because this call may
                    // stem from a change of mode with no bypass in between.
                    activeMonophonicEnvelopes.insert (m);
                    activeEnvelopes.remove (m);
                }
                else
                {
                    activeMonophonicEnvelopes.remove (m);
                    activeEnvelopes.insert (m);
                }
            }
            else if (dynamic_cast<VoiceStartModulator*> (m) != nullptr)
            {
                activeVoiceStartList.insert (m);
            }
            else if (dynamic_cast<TimeVariantModulator*> (m) != nullptr)
            {
                activeTimeVariantList.insert (m);
            }
        }

        checkActiveState();
    }

    notifyListeners (Bypassed, p);
}

// Derives the flags from the lists, so that rendering can skip a kind of modulator with one test.
// It must run after each change of a list, under the same lock as the change.
bool ModulatorChain::ModulatorChainHandler::checkActiveState() noexcept
{
    hasActiveVoiceStartMods = ! activeVoiceStartList.isEmpty();
    hasActiveEnvelopes = ! activeEnvelopes.isEmpty();
    hasActiveTimeVariantMods = ! activeTimeVariantList.isEmpty();
    hasActiveMonoEnvelopes = ! activeMonophonicEnvelopes.isEmpty();
    hasActiveMods = ! activeAllList.isEmpty();
    return hasActiveMods;
}

//==============================================================================
ModulatorChain::ModulatorChain (MainController* mc, const juce::String& id, int numVoices,
                                Modulation::Mode m, Processor* parent)
    : Modulation (m),
      EnvelopeModulator (mc, id, numVoices, m),
      factoryType (std::make_unique<ModulatorChainFactoryType> (numVoices, m, parent)),
      handler (this),
      parentProcessor (parent)
{
    // Room for every voice bit up front, so that the audio thread never grows it.
    const int bits = juce::jmax (numVoices, ModulationChainSlot::numVoiceSlots) + 1;
    // Setting the highest bit makes the big integer allocate its storage; clearing it again keeps
    // that storage. With 256 as the larger of the two counts, bit 257 is touched and voices 0 to
    // 255 fit without growth.
    activeVoices.setBit (bits);
    activeVoices.clearBit (bits);

    chainIdentifier = getIDAsIdentifier();

    for (auto& v : voiceStartValues)
        v = 1.0f;

    setEditorState (Processor::Visible, false);

    // The envelope attributes are no-ops on a chain.
    setAttributeRange (Monophonic, AttributeRanges::toggle);
    setAttributeRange (Retrigger, AttributeRanges::toggle);
}

ModulatorChain::~ModulatorChain()
{
    handler.clearAsync();

    if (handler.getNumProcessors() > 0)
        handler.clear();
}

// Takes ownership of newType and deletes the former factory. Passing the current one again must do
// nothing, since reset() would delete the very object it is asked to keep.
void ModulatorChain::setFactoryType (FactoryType* newType)
{
    if (newType != factoryType.get())
        factoryType.reset (newType);
}

Processor* ModulatorChain::getChildProcessor (int index)
{
    return allModulators[index];
}

const Processor* ModulatorChain::getChildProcessor (int index) const
{
    return allModulators[index];
}

juce::Colour ModulatorChain::getColour() const
{
    if (! isColourUnset())
        return Modulator::getColour();

    // Falls back to a fixed colour per mode while none is set. Transparent black counts as unset
    // and therefore leads here as well.
    return getMode() == GainMode ? juce::Colour (0xFFBE952C) : juce::Colour (0xFF7559A4);
}

juce::Path ModulatorChain::getSpecialSymbol() const
{
    return ModuleIconSource::get ("envelope");
}

// Walks the owning arrays and not the active lists, so a bypassed modulator is ready when it is
// switched on again. Voice-start modulators are left out here: they hold one value per note and
// run no stream.
void ModulatorChain::prepareToPlay (double sampleRate, int newBlockSize)
{
    EnvelopeModulator::prepareToPlay (sampleRate, newBlockSize);
    blockSize = newBlockSize;

    for (auto* e : envelopeModulators)
        e->prepareToPlay (sampleRate, newBlockSize);

    for (auto* t : variantModulators)
        t->prepareToPlay (sampleRate, newBlockSize);
}

// Calls the Processor version directly and so passes over the envelope's own export, because the
// envelope attributes mean nothing on a chain. restoreFromValueTree() mirrors this; the two must
// be changed together.
juce::ValueTree ModulatorChain::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();
    v.setProperty (chainIntensityId, getIntensity(), nullptr);
    return v;
}

void ModulatorChain::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);
    restoreIntensityFromState (*this, *this, v);
}

// The base tracks keys and all-notes-off first, then the active modulators get the event. For a
// note-on this must precede startVoice(): a voice-start modulator computes its value here and
// assigns it to a voice only there.
void ModulatorChain::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    EnvelopeModulator::handleOrvaEvent (e);

    for (auto* m : handler.activeAllList)
        m->handleOrvaEvent (e);
}

// Folds the stored voice-start values into one number in the chain's units. Without active
// voice-start modulators the result is 1 in gain and pitch mode and 0 in pan mode, which changes
// nothing when applied.
float ModulatorChain::combineVoiceStartValues (int voiceIndex) const noexcept
{
    if (getMode() == GainMode)
    {
        float r = 1.0f;

        for (auto* m : handler.activeVoiceStartList)
        {
            auto* vs = asVoiceStart (m);
            const float I = vs->getIntensity();
            // The intensity blends between no effect and the full value: with I = 0.5 and a value
            // of 0.4 the factor is 0.2 + 0.5 = 0.7, and with I = 0 it is 1 whatever the value.
            r *= I * vs->getVoiceValue (voiceIndex) + 1.0f - I;
        }

        return r;
    }

    float sum = 0.0f;

    for (auto* m : handler.activeVoiceStartList)
    {
        auto* vs = asVoiceStart (m);
        const float v = vs->getVoiceValue (voiceIndex);
        // A bipolar modulator maps 0 to 1 onto -1 to 1 before scaling: 0.75 becomes 0.5, and with
        // intensity 1 adds 0.5 to the sum.
        sum += (vs->isBipolar() ? 2.0f * v - 1.0f : v) * vs->getIntensity();
    }

    // In pitch mode the sum counts octaves: 1 gives the ratio 2, 0 gives 1, -1 gives 0.5.
    return getMode() == PitchMode ? std::pow (2.0f, sum) : sum;
}

// Starts the active modulators for the voice and returns the start value of the polyphonic part.
// In gain mode that includes the voice-start value; in pitch and pan mode it is left out and the
// caller adds it. The monophonic envelopes' share goes to monophonicStartValue, because it belongs
// to all voices.
float ModulatorChain::startVoice (int voiceIndex) noexcept
{
    // The upper limit matches the room reserved in the constructor, so setting the bit does not
    // allocate on the audio thread.
    if (juce::isPositiveAndBelow (voiceIndex, juce::jmax (voiceCount, ModulationChainSlot::numVoiceSlots)))
        activeVoices.setBit (voiceIndex);

    lastStartedVoice = voiceIndex;

    for (auto* m : handler.activeVoiceStartList)
        asVoiceStart (m)->startVoice (voiceIndex);

    // Read after the loop above, in which the voice-start modulators store their values for this
    // voice; read earlier, it would give those of the voice's previous note.
    const float s = getModulationValue (voiceIndex);

    if (juce::isPositiveAndBelow (voiceIndex, ModulationChainSlot::numVoiceSlots))
        voiceStartValues[voiceIndex] = s;

    setOutputValue (s);
    monophonicStartValue = 1.0f;

    if (getMode() == GainMode)
    {
        float r = s;

        for (auto* m : handler.activeEnvelopes)
        {
            auto* env = asEnvelope (m);
            const float e = env->startVoice (voiceIndex);
            // The envelope compares this with its current voice in shouldUpdatePlotter(), so that
            // the plot follows the newest note.
            env->setLastStartedVoice (voiceIndex);
            const float I = env->getIntensity();
            r *= I * e + 1.0f - I;
        }

        for (auto* m : handler.activeMonophonicEnvelopes)
        {
            auto* env = asEnvelope (m);
            const float e = env->startVoice (voiceIndex);
            const float I = env->getIntensity();
            // The same blend as for the polyphonic envelopes, multiplied up from the 1 set above:
            // two envelopes starting at 0.5 with full intensity give 0.25.
            monophonicStartValue *= I * e + 1.0f - I;
            env->setLastStartedVoice (voiceIndex);
        }

        return r;
    }

    float r = 0.0f;

    for (auto* m : handler.activeEnvelopes)
    {
        auto* env = asEnvelope (m);
        const float e = env->startVoice (voiceIndex);
        r += (env->isBipolar() ? 2.0f * e - 1.0f : e) * env->getIntensity();
        env->setLastStartedVoice (voiceIndex);
    }

    // The monophonic envelopes' start values in the chain's units: a ratio in
    // pitch mode, an offset in pan mode.
    float monoSum = 0.0f;

    for (auto* m : handler.activeMonophonicEnvelopes)
    {
        auto* env = asEnvelope (m);
        const float e = env->startVoice (voiceIndex);
        monoSum += (env->isBipolar() ? 2.0f * e - 1.0f : e) * env->getIntensity();
        env->setLastStartedVoice (voiceIndex);
    }

    if (getMode() == PitchMode)
    {
        monophonicStartValue = std::pow (2.0f, monoSum);
        return std::pow (2.0f, r);
    }

    monophonicStartValue = monoSum;
    return r;
}

// Tells only the envelopes that the note has ended. Voice-start modulators are left alone: their
// stopVoice() puts -1.0 in place of a value that the blocks of the release still use.
void ModulatorChain::stopVoice (int voiceIndex) noexcept
{
    if (voiceIndex >= 0)
        activeVoices.clearBit (voiceIndex);

    for (auto* m : handler.activeEnvelopes)
        asEnvelope (m)->stopVoice (voiceIndex);

    for (auto* m : handler.activeMonophonicEnvelopes)
        asEnvelope (m)->stopVoice (voiceIndex);
}

// Without voice modulators there is nothing to stop, which saves the walk through all voices.
void ModulatorChain::stopAllVoices() noexcept
{
    if (! hasVoiceModulators())
        return;

    for (int i = 0; i < voiceCount; ++i)
        stopVoice (i);
}

// Polyphonic envelopes decide when the chain has active ones; otherwise the voice counts as
// playing from startVoice() to stopVoice(). Monophonic envelopes are not asked, since they do not
// belong to one voice.
bool ModulatorChain::isVoicePlaying (int voiceIndex) const noexcept
{
    if (isBypassed())
        return false;

    if (handler.hasActiveEnvelopes)
        return arePolyEnvelopesPlaying (voiceIndex);

    return voiceIndex >= 0 && activeVoices[voiceIndex];
}

bool ModulatorChain::arePolyEnvelopesPlaying (int voiceIndex) const noexcept
{
    // One finished envelope ends the voice, even if another still runs. An empty list gives true,
    // which is why isVoicePlaying() checks for active polyphonic envelopes first.
    for (auto* m : handler.activeEnvelopes)
        if (! asEnvelope (m)->isVoicePlaying (voiceIndex))
            return false;

    return true;
}

void ModulatorChain::reset (int voiceIndex) noexcept
{
    for (auto* m : handler.activeEnvelopes)
        asEnvelope (m)->reset (voiceIndex);

    for (auto* m : handler.activeMonophonicEnvelopes)
        asEnvelope (m)->reset (voiceIndex);
}

// Replaces the factory made in the constructor, so it belongs to set-up, before modulators are
// added. ModulationChainSlot::init() calls it for slots of kind 1.
void ModulatorChain::setIsVoiceStartChain()
{
    voiceStartOnly = true;
    setFactoryType (new VoiceStartModulatorFactoryType (voiceCount, getMode(), parentProcessor));
    setOutputValue (1.0f);
}

float ModulatorChain::getVoiceStartValue (int voiceIndex) const noexcept
{
    return juce::isPositiveAndBelow (voiceIndex, ModulationChainSlot::numVoiceSlots) ? voiceStartValues[voiceIndex]
                                                                                   : getNeutralValue();
}

//==============================================================================
ModulationChainSlot::~ModulationChainSlot()
{
    release();
}

// Builds a fresh chain and puts the start values at neutral, so that the first block of a voice
// does not glide from a leftover value. The buffers are not made here: prepareToPlay() has to
// follow before values are calculated.
void ModulationChainSlot::init (Processor* parent, const juce::String& id, int chainType, Modulation::Mode m)
{
    jassert (parent != nullptr);

    mode = m;
    kind = chainType;
    chain.reset (new ModulatorChain (parent->getMainController(), id, parent->getVoiceAmount(), m, parent));

    chain->setParentProcessor (parent);

    if (kind == 1)
        chain->setIsVoiceStartChain();

    const float neutral = Modulation::getNeutralValue (m);

    for (int i = 0; i < numVoiceSlots; ++i)
    {
        voiceStartValues[i] = neutral;
        expansionStartValues[i] = neutral;
    }

    previousMonophonicValue = neutral;
    constantValue = neutral;
    firstMonophonicValue = neutral;
    lastVoiceStartValue = neutral;
    currentVoiceValues = nullptr;
}

// Drops the chain and the buffers. The three buffer pointers and currentVoiceValues point into the
// allocation, so they are cleared with it. Calling it again is harmless, as the destructor does
// after clearChains().
void ModulationChainSlot::release()
{
    chain.reset();
    voiceValues = monoValues = scratchBuffer = nullptr;
    currentVoiceValues = nullptr;
    allocation.free();
    allocatedSize = 0;
    allocatedBlockSize = 0;
}

void ModulationChainSlot::prepareToPlay (double sampleRate, int blockSize)
{
    if (chain == nullptr)
        return;

    chain->prepareToPlay (sampleRate, blockSize);

    // A voice-start slot delivers one number per note and gets no buffers; prepareVoiceLoop()
    // answers for it without looking at any.
    if (kind == 1)
        return;

    // Three buffers of one block each, plus slack for moving each start up to a 16-byte boundary.
    // A block of 512 needs 1584 floats.
    const int needed = 3 * blockSize + 48;

    // Memory only grows. For a smaller block the old allocation and its spacing stay, so going
    // back and forth between sizes does not allocate again.
    if (allocatedSize < needed)
    {
        // Would otherwise point into the memory that the next line replaces.
        currentVoiceValues = nullptr;
        allocation.allocate ((size_t) needed, true);
        allocatedSize = needed;
        allocatedBlockSize = blockSize;
    }

    auto align = [] (float* p)
    {
        // Adding 15 and clearing the low four bits rounds up: an address ending in hex 04 moves to
        // 10, one ending in 00 stays.
        const auto address = reinterpret_cast<uintptr_t> (p);
        return reinterpret_cast<float*> ((address + 15) & ~(uintptr_t) 15);
    };

    // The spacing comes from the allocated block size and not from the argument, which may be
    // smaller.
    const int r = allocatedBlockSize;
    voiceValues = align (allocation.get());
    monoValues = align (voiceValues + r);
    scratchBuffer = align (monoValues + r);
}

bool ModulationChainSlot::isActive() const noexcept { return chain != nullptr && chain->hasActiveMods(); }
bool ModulationChainSlot::isActiveForVoices() const noexcept { return chain != nullptr && chain->hasVoiceModulators(); }
bool ModulationChainSlot::hasMonophonicValues() const noexcept { return chain != nullptr && chain->hasMonophonicParts(); }
bool ModulationChainSlot::hasEnvelopes() const noexcept { return chain != nullptr && chain->hasActiveEnvelopes(); }
bool ModulationChainSlot::hasPolyphonicEnvelopes() const noexcept { return chain != nullptr && chain->hasActivePolyEnvelopes(); }
bool ModulationChainSlot::hasVoiceStartModulators() const noexcept { return chain != nullptr && chain->hasActiveVoiceStartMods(); }
bool ModulationChainSlot::hasPolyphonicValues() const noexcept { return chain != nullptr && chain->hasPolyphonicParts(); }

// Renders the part shared by all voices into monoValues, at one value per eight samples: start 64
// with 128 samples fills indices 8 to 23. It must run before the voices of the same block, which
// read the result. The chain and buffers must exist; they are not checked here.
void ModulationChainSlot::calculateMonophonicValues (int startSample, int numSamples) noexcept
{
    const int s = startSample / 8;
    const int n = numSamples / 8;

    if (n <= 0)
        return;

    // Starting from neutral lets each modulator in turn fold its values into what the earlier ones
    // left.
    juce::FloatVectorOperations::fill (monoValues + s, Modulation::getNeutralValue (mode), n);

    auto& h = chain->getModulatorHandler();

    for (auto* m : h.activeTimeVariantList)
    {
        auto* t = static_cast<TimeVariantModulator*> (m);
        // The scratch buffer is shared, so each modulator's values must be applied before the next
        // one computes. Its length is s + n because computeBlock() addresses it from s onwards.
        t->setValueBuffer (scratchBuffer, s + n);
        t->computeBlock (s, n);
        t->applyBlockValues (monoValues, s, n);
        t->setLastConstantValue (monoValues[s]);
    }

    for (auto* m : h.activeMonophonicEnvelopes)
    {
        auto* e = static_cast<EnvelopeModulator*> (m);
        // A shared stream belongs to no voice, but the envelope runs under index 0 while it
        // computes; -1 afterwards means that no voice is current.
        e->setCurrentVoice (0);
        e->setValueBuffer (scratchBuffer, s + n);
        e->computeBlock (s, n);
        e->applyBlockValues (monoValues, s, n);
        e->setCurrentVoice (-1);
    }

    firstMonophonicValue = monoValues[s];
}

inline bool ModulationChainSlot::calculateSteadyGainForVoice (int voiceIndex, float startValue) noexcept
{
    // The block would be filled with one value that equals the voice's last
    // expanded one, so the expansion would find it flat: keep the constant and
    // skip the buffers. The caller checked the voice and the polyphonic envelopes.
    if (mode != Modulation::GainMode || ! expandToAudioRate)
        return false;

    float y = startValue;

    for (auto* m : chain->getModulatorHandler().activeEnvelopes)
    {
        auto* e = static_cast<EnvelopeModulator*> (m);

        // The smoother and the intensity live in the shared base: reached once.
        const Modulation& modulation = *e;

        // A moving intensity changes the result within the block even if the envelope holds still,
        // so the block has to be computed.
        if (modulation.getIntensitySmoother().isSmoothing())
            return false;

        const float I = modulation.getIntensity();
        float v = 0.0f;

        if (! e->getSteadyValue (voiceIndex, v))
            return false;

        // The blend that startVoice() uses, with the held value: a start value of 0.8 and an
        // envelope held at 0.5 with I = 1 give 0.4.
        y *= v * I + (1.0f - I);
    }

    // Exact comparison on purpose: even a small difference has to go through the expansion, which
    // glides to the new value. At 0.4 above, the voice is kept only if its last expanded value is
    // that same 0.4.
    if (y != expansionStartValues[voiceIndex])
        return false;

    holdSteady (voiceIndex, startValue, y);
    return true;
}

// Answers once per block what would otherwise be asked for each voice, and records the answer as a
// plan plus a table of envelopes and intensities. The answers hold only while lists, flags and
// intensities stay put, so it must run again for the next block.
void ModulationChainSlot::prepareVoiceLoop (int numSamples) noexcept
{
    // The same questions, in the same order, as calculateModulationValuesForVoice(),
    // calculateActiveValuesForVoice() and calculateSteadyGainForVoice() ask for each voice.
    numLoopEnvelopes = 0;

    if (kind == 1 || chain == nullptr || voiceValues == nullptr)
    {
        loopPlan = LoopPlan::nothing;
        return;
    }

    const auto& h = chain->getModulatorHandler();
    const bool mono = includeMonophonicValues && (h.hasActiveTimeVariantMods || h.hasActiveMonoEnvelopes);

    if (! (h.hasActiveVoiceStartMods || h.hasActiveEnvelopes || mono) || chain->isBypassed())
    {
        loopPlan = LoopPlan::neutral;
        return;
    }

    // Set as the fallback before the finer tests: each return below leaves this plan, under which
    // the voices take the full path.
    loopPlan = LoopPlan::active;

    // The steady plan needs a gain chain with polyphonic envelopes, no monophonic part and at
    // least one whole control value. The size limit keeps the loop below within its fixed tables.
    if (! h.hasActiveEnvelopes || numSamples < 8 || mono || mode != Modulation::GainMode || ! expandToAudioRate
        || h.activeEnvelopes.size() > maxLoopEnvelopes)
        return;

    for (auto* m : h.activeEnvelopes)
    {
        auto* e = static_cast<EnvelopeModulator*> (m);
        const Modulation& modulation = *e;

        // a ramp of the intensity moves with every voice's block: asked per voice
        if (modulation.getIntensitySmoother().isSmoothing())
            return;

        // A return in a later round leaves the table partly filled; the plan then still says
        // active, not steady.
        loopEnvelopes[numLoopEnvelopes] = e;
        loopIntensities[numLoopEnvelopes] = modulation.getIntensity();
        ++numLoopEnvelopes;
    }

    loopVoiceStartMods = h.hasActiveVoiceStartMods;
    loopPlan = LoopPlan::steady;
}

// Works out one voice's control values for the range and leaves them in currentVoiceValues, or
// null with constantValue when one number is enough. The start value is laid down first,
// polyphonic envelopes are applied to it, then the monophonic part. Expansion to audio rate is a
// separate step.
[[gnu::hot]] void ModulationChainSlot::calculateActiveValuesForVoice (int voiceIndex, int startSample, int numSamples, bool askSteady) noexcept
{
    // The caller found the chain active and not bypassed; the flags are read once.
    const auto& h = chain->getModulatorHandler();
    const bool polyEnvelopes = h.hasActiveEnvelopes;
    const bool polyphonic = h.hasActiveVoiceStartMods || polyEnvelopes;
    const bool mono = includeMonophonicValues && (h.hasActiveTimeVariantMods || h.hasActiveMonoEnvelopes);
    const bool validVoice = juce::isPositiveAndBelow (voiceIndex, numVoiceSlots);

    // A held voice whose envelopes all hold still keeps its constant: asked
    // first, with nothing else of the block worked out (a whole control
    // value at least, no voice-independent part, a start value that does
    // not ramp). Nothing here reads the chain's current voice.
    if (askSteady && polyEnvelopes && numSamples >= 8 && ! mono && validVoice)
    {
        const float x = h.hasActiveVoiceStartMods ? chain->getModulationValue (voiceIndex) : Modulation::getNeutralValue (mode);

        // The same 0.01 limit as for the ramp further down, so a start value that would ramp never
        // takes this short cut.
        if (std::abs (voiceStartValues[voiceIndex] - x) <= 0.01f && calculateSteadyGainForVoice (voiceIndex, x))
        {
            chain->setCurrentVoice (-1);
            return;
        }
    }

    chain->setCurrentVoice (voiceIndex);

    const int s = startSample / 8;
    const int n = numSamples / 8;
    const float neutral = Modulation::getNeutralValue (mode);

    if (! polyphonic)
    {
        // Without a voice-dependent part the stored start value returns to neutral, so a modulator
        // switched on later ramps from there.
        constantValue = lastVoiceStartValue = neutral;

        if (validVoice)
            voiceStartValues[voiceIndex] = neutral;

        if (mono)
        {
            if (useMonophonicBufferDirectly)
            {
                // Hands out the shared buffer without a copy. It must not be written through this
                // pointer; expandModulationValues() therefore copies it before working in place.
                currentVoiceValues = monoValues;
            }
            else
            {
                if (n > 0)
                    juce::FloatVectorOperations::copy (voiceValues + s, monoValues + s, n);

                currentVoiceValues = voiceValues;
            }
        }
        else
        {
            currentVoiceValues = nullptr;
        }
    }
    else
    {
        const float x = h.hasActiveVoiceStartMods ? chain->getModulationValue (voiceIndex) : neutral;
        // A voice outside the slots has no history, so it starts at x and does not ramp.
        const float p = validVoice ? voiceStartValues[voiceIndex] : x;

        if (n > 0)
        {
            if (std::abs (p - x) > 0.01f)
            {
                // Spreads a jump in the start value over the block. From 0.2 to 1.0 with n = 4,
                // delta is 0.2 and the values are 0.2, 0.4, 0.6, 0.8; the next block starts at
                // 1.0, since x is stored below.
                const float delta = (x - p) / (float) n;

                for (int i = 0; i < n; ++i)
                    voiceValues[s + i] = p + (float) i * delta;
            }
            else
            {
                // A dozen values or so: a plain loop, without the library call's set-up.
                for (int i = 0; i < n; ++i)
                    voiceValues[s + i] = x;
            }
        }

        lastVoiceStartValue = x;
        constantValue = x;

        if (validVoice)
            voiceStartValues[voiceIndex] = x;

        bool polyRan = false;

        if (polyEnvelopes && n > 0)
        {
            for (auto* m : h.activeEnvelopes)
            {
                auto* e = static_cast<EnvelopeModulator*> (m);
                e->setCurrentVoice (voiceIndex);
                // One scratch buffer serves the envelopes in turn: each is folded into voiceValues
                // before the next overwrites it.
                e->setValueBuffer (scratchBuffer, s + n);
                e->computeBlock (s, n);
                e->applyBlockValues (voiceValues, s, n);
                e->setCurrentVoice (-1);
            }

            polyRan = true;
        }

        if (mono)
        {
            if (n > 0)
            {
                // Pan values are offsets and add up; gain factors and pitch ratios multiply.
                if (mode == Modulation::PanMode)
                    juce::FloatVectorOperations::add (voiceValues + s, monoValues + s, n);
                else
                    juce::FloatVectorOperations::multiply (voiceValues + s, monoValues + s, n);
            }

            currentVoiceValues = voiceValues;
        }
        else
        {
            // With voice-start modulators alone the pointer stays null and the constant x serves
            // for the block.
            currentVoiceValues = polyRan ? voiceValues : nullptr;
        }
    }

    // Only the newest voice feeds the display, so several held notes do not make it jump between
    // their values.
    if (voiceIndex == chain->getLastStartedVoice())
    {
        const float y = (currentVoiceValues != nullptr && n > 0) ? currentVoiceValues[s] : constantValue;
        // Maps a pan value of -1 to 1 onto 0 to 1 for display: -0.5 is shown as 0.25.
        chain->setOutputValue (mode == Modulation::PanMode ? y * 0.5f + 0.5f : y);

        if (currentVoiceValues != nullptr)
            chain->pushPlotterValues (currentVoiceValues, s, n);
    }

    chain->setCurrentVoice (-1);
}

// Starts the voice in the chain, returns its voice-start value and stores where its first
// expansion begins, so that the first block does not glide from the previous note's value.
float ModulationChainSlot::startVoice (int voiceIndex) noexcept
{
    // A remembered steady voice is no longer valid once a voice starts; stopping, resetting and
    // events drop it for the same reason.
    steadyVoice = -1;

    if (chain == nullptr)
        return 1.0f;

    const bool bypassed = chain->isBypassed();
    bool ran = false;
    float b = Modulation::getNeutralValue (mode);

    if (! bypassed && chain->hasVoiceModulators())
    {
        b = chain->startVoice (voiceIndex);
        ran = true;
    }

    // Must follow the chain's startVoice(), in which the modulators store the values that this
    // reads.
    const float x = chain->getModulationValue (voiceIndex);
    lastVoiceStartValue = x;
    constantValue = x;

    if (! juce::isPositiveAndBelow (voiceIndex, numVoiceSlots))
        return x;

    voiceStartValues[voiceIndex] = x;

    if (kind == 1)
        return x;

    const bool monoPart = includeMonophonicValues && ! bypassed && chain->hasMonophonicParts();

    switch (mode)
    {
        case Modulation::GainMode:
            // b already contains x in gain mode, so x is not multiplied in again. A monophonic
            // value of 0.5 and b = 0.8 with a monophonic start of 1 begin the expansion at 0.4.
            expansionStartValues[voiceIndex] = (monoPart ? previousMonophonicValue : 1.0f)
                                             * (ran ? b : 1.0f)
                                             * chain->getMonophonicStartValue();
            break;

        // The parts multiply as ratios: b = 1.5 with a voice-start ratio of 2 and neutral
        // monophonic parts begins at 3.
        case Modulation::PitchMode:
            // The chain's start result leaves the voice-start ratio out.
            expansionStartValues[voiceIndex] = (monoPart ? previousMonophonicValue : 1.0f)
                                             * (ran ? b * chain->getMonophonicStartValue() : 1.0f)
                                             * x;
            break;

        // The parts add as offsets, so a part that did not run counts as 0 and not 1.
        case Modulation::PanMode:
            expansionStartValues[voiceIndex] = (monoPart ? previousMonophonicValue : 0.0f)
                                             + (ran ? b + chain->getMonophonicStartValue() : 0.0f)
                                             + x;
            break;

        default:
            break;
    }

    return x;
}

void ModulationChainSlot::stopVoice (int voiceIndex) noexcept
{
    steadyVoice = -1;

    if (chain != nullptr && chain->hasVoiceModulators())
        chain->stopVoice (voiceIndex);
}

// Returns the envelopes to idle and forgets the expansion history. The monophonic value is shared,
// so its reset affects the next block of the whole slot; startVoice() sets the voice's own start
// again.
void ModulationChainSlot::resetVoice (int voiceIndex) noexcept
{
    steadyVoice = -1;

    if (chain == nullptr || ! chain->hasActiveEnvelopes())
        return;

    chain->reset (voiceIndex);
    setExpansionStartValue (voiceIndex, 0.0f);
    previousMonophonicValue = Modulation::getNeutralValue (mode);
}

void ModulationChainSlot::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    steadyVoice = -1;

    if (chain != nullptr && chain->hasActiveMods())
        chain->handleOrvaEvent (e);
}

// Turns one control value per eight samples into audio-rate ramps within the same buffer. It
// returns false, leaving the buffer untouched, when the range is flat and continues the previous
// value, or when it is shorter than eight samples. previous carries the end value to the next
// range and so prevents steps.
bool ModulationChainSlot::expand (float* values, int startSample, int numSamples, float& previous) noexcept
{
    const int n = numSamples / 8;

    if (values == nullptr || n <= 0)
        return false;

    float* c = values + startSample / 8;
    const auto range = juce::FloatVectorOperations::findMinAndMax (c, n);
    const float lo = range.getStart();
    const float hi = range.getEnd();

    // Flat means a spread below 0.001 with the previous value inside it. The test against hi
    // covers a range of equal values. Values all at 0.7 after 0.5 are not flat: the first eight
    // samples have to ramp there.
    if (((previous >= lo && previous < hi) || previous == hi) && hi - lo < 0.001f)
    {
        previous = c[0];
        return false;
    }

    // Backwards, so that every control value is read before its place is
    // overwritten: audio index start + 8i is never below control index start / 8 + i.
    const float last = c[n - 1];
    float* out = values + startSample;

    for (int i = n - 1; i >= 0; --i)
    {
        const float target = c[i];
        const float from = i > 0 ? c[i - 1] : previous;
        // Each group of eight runs from the preceding control value towards its own and stops one
        // step short: from 0 to 0.8 it writes 0, 0.1 and so on to 0.7, and the next group starts
        // at 0.8.
        const float step = (target - from) * 0.125f;

        for (int k = 0; k < 8; ++k)
            out[8 * i + k] = from + (float) k * step;
    }

    // last was read before the loop: at startSample 0 its place lies among the samples just
    // written and now holds audio.
    previous = last;
    return true;
}

// Expands the voice's values in place, or reduces them to constantValue when they are flat. It
// must run once per calculated range, since a second run would read audio samples as control
// values.
void ModulationChainSlot::expandModulationValues (int voiceIndex, int startSample, int numSamples) noexcept
{
    if (currentVoiceValues == nullptr)
        return;

    if (currentVoiceValues == monoValues)
    {
        // The monophonic buffer is shared by all voices: expand a copy.
        const int n = numSamples / 8;

        if (n > 0)
            juce::FloatVectorOperations::copy (voiceValues + startSample / 8, monoValues + startSample / 8, n);

        currentVoiceValues = voiceValues;
    }

    // Stands in for the history of a voice outside the slots; what expand() writes to it is
    // dropped on return.
    float dummy = constantValue;
    float& previous = juce::isPositiveAndBelow (voiceIndex, numVoiceSlots) ? expansionStartValues[voiceIndex] : dummy;

    if (expand (currentVoiceValues, startSample, numSamples, previous))
    {
        // The buffer now carries the whole modulation, so the constant goes back to neutral.
        constantValue = Modulation::getNeutralValue (mode);
    }
    else
    {
        // expand() has set previous to the flat value; for a range under eight samples it still
        // holds the voice's last one. Either way the constant continues without a step.
        constantValue = previous;
        currentVoiceValues = nullptr;
    }
}

// Readers of this buffer get samples and no constant to fall back on, so a flat range is filled
// with its value. A range shorter than eight samples is filled with the last known value.
void ModulationChainSlot::expandMonophonicBuffer (int startSample, int numSamples) noexcept
{
    if (! expand (monoValues, startSample, numSamples, previousMonophonicValue) && numSamples > 0)
        juce::FloatVectorOperations::fill (monoValues + startSample, previousMonophonicValue, numSamples);
}

// Null means that the chain has no monophonic part. The offset counts samples, so
// expandMonophonicBuffer() has to run for the range first.
const float* ModulationChainSlot::getMonophonicValues (int startSample) const noexcept
{
    return (monoValues != nullptr && chain != nullptr && chain->hasMonophonicParts()) ? monoValues + startSample : nullptr;
}

float ModulationChainSlot::getModulationValueAt (int sample) const noexcept
{
    // Reads control values, eight samples to one: sample 130 gives index 16. It must be asked
    // before expandModulationValues(), after which the buffer holds audio-rate samples.
    return currentVoiceValues != nullptr ? currentVoiceValues[sample / 8] : constantValue;
}

void ModulationChainSlot::setDisplayValue (float v) noexcept
{
    if (chain != nullptr)
        chain->setOutputValue (v);
}

void ModulationChainSlot::setExpansionStartValue (int voiceIndex, float v) noexcept
{
    if (juce::isPositiveAndBelow (voiceIndex, numVoiceSlots))
        expansionStartValues[voiceIndex] = v;
}

float ModulationChainSlot::getExpansionStartValue (int voiceIndex) const noexcept
{
    return juce::isPositiveAndBelow (voiceIndex, numVoiceSlots) ? expansionStartValues[voiceIndex]
                                                               : Modulation::getNeutralValue (mode);
}

void ModulationChainSlot::clearValues() noexcept
{
    currentVoiceValues = nullptr;
    constantValue = Modulation::getNeutralValue (mode);
}

//==============================================================================
ModulatorChainCollection::~ModulatorChainCollection()
{
    clearChains();
    descriptions.clear();
}

void ModulatorChainCollection::addChainDescription (const ChainDescription& d)
{
    descriptions.add (d);
}

// Turns the gathered descriptions into slots and uses them up. A further call without new
// descriptions therefore leaves an empty collection, still marked as finalised.
void ModulatorChainCollection::createChains()
{
    const int n = descriptions.size();

    // A second run deletes the chains of the first.
    clearChains();

    if (n == 0)
    {
        finalised = true;
        return;
    }

    numSlots = n;
    // Allocated once at its final size, so slot addresses stay valid until clearChains(). beginPtr
    // and endPtr enclose the slots for plain pointer loops.
    slots.reset (new ModulationChainSlot[(size_t) n]);
    beginPtr = slots.get();
    endPtr = beginPtr + n;

    for (int i = 0; i < n; ++i)
    {
        const auto& d = descriptions.getReference (i);
        // A mode outside 0 to 2 is moved to the nearest end, so 5 becomes 2, before the cast to
        // the enum.
        slots[(size_t) i].init (d.parent, d.id, d.chainType,
                                (Modulation::Mode) juce::jlimit (0, 2, d.modulationMode));
    }

    descriptions.clear();
    finalised = true;
}

void ModulatorChainCollection::clearChains()
{
    for (int i = 0; i < numSlots; ++i)
        slots[(size_t) i].release();

    slots.reset();
    numSlots = 0;
    // Equal null pointers make a loop from begin to end run zero times. createChains() sets
    // finalised again after calling this.
    beginPtr = endPtr = nullptr;
    finalised = false;
}

} // namespace orva
