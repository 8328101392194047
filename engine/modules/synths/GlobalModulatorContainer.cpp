/*
 * Runs the modulators of one gain chain so that their values can be looked up, while its own
 * voices stay silent. A note start stores the value of each voice-start modulator under the note
 * number; each rendered segment writes the values of the time-variant modulators into a buffer per
 * modulator, one value for eight samples. Lookups go by modulator pointer and answer 1.0 or null
 * for one that isn't listed. The lists behind them follow the chain: its change callback and a
 * state restore rebuild them, and the exchange happens under the audio lock. A separate table of
 * targets tells which modulator controls an attribute.
 */
#include "engine/modules/synths/GlobalModulatorContainer.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/threads/LockHelpers.h"

namespace orva {

namespace global_container_detail {

// Grows the buffer but never shrinks it: one of 512 samples stays at 512 when 256 are asked for.
// The old content is always lost, and with numSamples at 0 the buffer is just cleared.
void enlargeAndClear (juce::AudioSampleBuffer& b, int numSamples)
{
    if (numSamples > 0 && b.getNumSamples() < numSamples)
        b.setSize (1, numSamples, false, false, false);

    b.clear();
}

} // namespace global_container_detail

//==============================================================================
void GlobalModulatorContainerVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* s, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, s, pitchWheel);
    pitchIncrement = 1.0;
    playbackPosition = 0.0;
}

// Clears its part of the buffer and ends the voice in the first block it renders. The voice is
// needed just for its start, which makes preStartVoice() store the values of the note.
void GlobalModulatorContainerVoice::calculateBlock (int startSample, int numSamples)
{
    for (int c = 0; c < voiceBuffer.getNumChannels(); ++c)
        voiceBuffer.clear (c, startSample, numSamples);

    resetVoice();
}

//==============================================================================
GlobalModulatorContainer::GlobalModulatorContainer (MainController* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices)
{
    finaliseModulationChains();

    if (auto* slot = getModulationChainSlot (0))
        slot->setExpandVoiceValues (false);

    for (int i = 0; i < numVoices; ++i)
        addVoice (new GlobalModulatorContainerVoice (this));

    addSound (new GlobalModulatorContainerSound());

    setDisabledChain (PitchModulation, true);
    setDisabledChain (EffectChain, true);
    setRequiresEnvelope (false);

    gainChain->setColour (juce::Colour (0xFF88A3A8));

    if (auto* f = gainChain->getFactoryType())
        f->setConstrainer (new NoGlobalsConstrainer(), true);

    gainChain->setId ("Global Modulators");
    gainChain->getModulatorHandler().valueToTextConverter = [] (float) { return juce::String ("Not assigned"); };
    // From here on changes of the chain arrive in processorChanged(), which keeps the two lists in
    // step; the destructor has to undo this.
    gainChain->getHandler()->addListener (this);
}

GlobalModulatorContainer::~GlobalModulatorContainer()
{
    // Comes first, so that no chain callback can refill the lists while they are being torn down.
    if (gainChain != nullptr)
        gainChain->getHandler()->removeListener (this);

    voiceStartData.clear();
    timeVariantData.clear();
    masterReference.clear();
}

void GlobalModulatorContainer::prepareToPlay (double sampleRate, int blockSize)
{
    ModulatorSynth::prepareToPlay (sampleRate, blockSize);

    for (auto* e : timeVariantData)
    {
        global_container_detail::enlargeAndClear (e->buffer, blockSize);
        // The buffer now holds zeros, so a bypassed modulator has to get its ones again in the
        // next segment.
        e->filledWithOnes = false;
    }

    for (auto* t : modulationTargets)
    {
        if (t->valueMode == ModulationTargetEntry::Constant)
            t->buffer.setSize (1, 0);
        else if (t->valueMode == ModulationTargetEntry::PerSample)
            global_container_detail::enlargeAndClear (t->buffer, blockSize);
    }
}

void GlobalModulatorContainer::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);
    // Needs the chain the base has just restored: the entries point at the modulators found in it.
    rebuildLists();
}

void GlobalModulatorContainer::processorChanged (Chain::Handler::EventType type, Processor* processor)
{
    // The render reads the bypass state itself: nothing to rebuild.
    if (type == Chain::Handler::Bypassed)
        return;

    // A removal is told before the modulator leaves the chain.
    if (type == Chain::Handler::Cleared)
    {
        // Declared outside the locked scope, so the old entries are deleted after the audio lock
        // is released. The lists are emptied here without a rebuild, which would find the
        // modulators still in the chain.
        juce::OwnedArray<VoiceStartEntry> oldVoiceStart;
        juce::OwnedArray<TimeVariantEntry> oldTimeVariant;

        {
            LockHelpers::SafeLock audioLock (getMainController(), LockHelpers::AudioLock, isLive());
            oldVoiceStart.swapWith (voiceStartData);
            oldTimeVariant.swapWith (timeVariantData);
        }

        return;
    }

    // The removed modulator is still in the chain at this point, so it is passed on to be skipped;
    // otherwise the new lists would keep an entry for it.
    rebuildLists (type == Chain::Handler::Removed ? processor : nullptr);
}

// A modulator that is neither voice-start nor time-variant gets no entry, so its lookups give the
// fallback. Entries are always made anew: values stored for earlier notes aren't carried over.
void GlobalModulatorContainer::rebuildLists (const Processor* excluded)
{
    // The new lists are made here and swapped in under the audio lock, so a
    // block in progress never reads an entry that is being deleted.
    juce::OwnedArray<VoiceStartEntry> newVoiceStart;
    juce::OwnedArray<TimeVariantEntry> newTimeVariant;

    if (gainChain != nullptr)
    {
        auto* handler = gainChain->getHandler();
        const int blockSize = getLargestBlockSize();

        for (int i = 0; i < handler->getNumProcessors(); ++i)
        {
            auto* p = handler->getProcessor (i);

            if (p == nullptr || p == excluded)
                continue;

            if (auto* vs = dynamic_cast<VoiceStartModulator*> (p))
            {
                auto* e = newVoiceStart.add (new VoiceStartEntry());
                e->modulator = vs;
                e->voiceStart = vs;
            }
            else if (auto* tv = dynamic_cast<TimeVariantModulator*> (p))
            {
                auto* e = newTimeVariant.add (new TimeVariantEntry());
                e->modulator = tv;
                e->timeVariant = tv;

                // Before the first prepareToPlay() the block size may be 0. The buffer then stays
                // empty, the render skips the entry, and prepareToPlay() gives it its size.
                if (blockSize > 0)
                    global_container_detail::enlargeAndClear (e->buffer, blockSize);
            }
        }
    }

    {
        LockHelpers::SafeLock audioLock (getMainController(), LockHelpers::AudioLock, isLive());
        newVoiceStart.swapWith (voiceStartData);
        newTimeVariant.swapWith (timeVariantData);
    }

    // the old entries are deleted here, outside the lock
}

void GlobalModulatorContainer::preVoiceRendering (int startSample, int numSamples)
{
    auto* slot = getModulationChainSlot (0);

    if (slot == nullptr)
        return;

    // Positions in the buffers count steps of eight samples: a segment from sample 64 with 128
    // samples fills the values 8 to 23.
    const int s = startSample / 8;
    const int n = numSamples / 8;

    for (auto* e : timeVariantData)
    {
        if (e->modulator == nullptr || e->buffer.getNumSamples() == 0)
            continue;

        auto* tv = e->timeVariant;

        auto* values = e->buffer.getWritePointer (0);

        if (! tv->isBypassed())
        {
            // Limits the segment to the buffer: with 64 values, s = 60 and n = 16, four are
            // written. A segment shorter than eight samples gives 0 and is skipped, so values[s]
            // below is always a fresh value.
            const int count = juce::jmin (n, e->buffer.getNumSamples() - s);

            if (count <= 0)
                continue;

            // The modulator is applied onto the content of the buffer, so it has to start from
            // ones and not from the previous block's values.
            juce::FloatVectorOperations::fill (values + s, 1.0f, count);
            e->filledWithOnes = false;

            // All entries share this scratch buffer. That works because each result is applied to
            // the entry's own buffer before the next modulator computes.
            tv->setValueBuffer (slot->getScratchBuffer(), s + count);
            tv->computeBlock (s, count);
            tv->applyBlockValues (values, s, count);
            tv->setLastConstantValue (values[s]);
        }
        else if (! e->filledWithOnes)
        {
            // Fills the whole buffer, not just this segment, so that the flag can spare the work
            // in later blocks until the modulator runs again.
            juce::FloatVectorOperations::fill (values, 1.0f, e->buffer.getNumSamples());
            e->filledWithOnes = true;
        }
    }
}

void GlobalModulatorContainer::preStartVoice (int voiceIndex, const OrvaEvent& e)
{
    ModulatorSynth::preStartVoice (voiceIndex, e);

    const int note = e.getNoteNumber();

    if (! juce::isPositiveAndBelow (note, 128))
        return;

    // Stored by note, not by voice: a second start of the same note replaces the value of the
    // first.
    for (auto* entry : voiceStartData)
        if (entry->modulator != nullptr)
            entry->values[note] = entry->voiceStart->getVoiceValue (voiceIndex);
}

float GlobalModulatorContainer::getVoiceStartValue (const Processor* modulator, int noteNumber) const noexcept
{
    if (modulator == nullptr || ! juce::isPositiveAndBelow (noteNumber, 128))
        return 1.0f;

    for (auto* entry : voiceStartData)
        if (entry->modulator.get() == modulator)
            return entry->values[noteNumber];

    return 1.0f;
}

// startIndex counts values, not samples: sample 64 of the block is index 8. The pointer reaches to
// the end of the buffer and is valid until the lists are rebuilt or the buffer is resized, so it
// shouldn't be kept beyond the block.
const float* GlobalModulatorContainer::getTimeVariantValues (const Processor* modulator, int startIndex) const noexcept
{
    if (modulator == nullptr)
        return nullptr;

    for (auto* entry : timeVariantData)
        if (entry->modulator.get() == modulator)
            return juce::isPositiveAndBelow (startIndex, entry->buffer.getNumSamples())
                       ? entry->buffer.getReadPointer (0, startIndex)
                       : nullptr;

    return nullptr;
}

//==============================================================================
Processor* GlobalModulatorContainer::getModulatorForControlledParameter (const Processor* module, int attributeIndex) const
{
    for (auto* entry : modulationTargets)
    {
        for (const auto& c : entry->connections)
        {
            if (c.attributeIndex != attributeIndex)
                continue;

            // A deleted target never matches a live module.
            const Processor* target = c.target.get();

            // The null check matters when module is null too: a deleted target would otherwise
            // compare equal to it. The first match wins.
            if (target != nullptr && target == module)
                return entry->owner.get();
        }
    }

    return nullptr;
}

Processor* GlobalModulatorContainer::findModulatorForControlledParameter (MainController* mc, const Processor* module, int attributeIndex)
{
    if (mc == nullptr)
        return nullptr;

    Processor::Iterator<GlobalModulatorContainer> it (mc->getMainSynthChain());

    // Asks just the first container the iterator finds. Null therefore means either no container
    // or no connection in that one.
    if (auto* c = it.getNextProcessor())
        return c->getModulatorForControlledParameter (module, attributeIndex);

    return nullptr;
}

} // namespace orva
