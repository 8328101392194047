/*
 * Sorts the effects of one sound generator by kind into owning arrays, mirrors them in a
 * raw-pointer list and runs them per voice or on the summed output. Adding prepares an effect
 * before the locks are taken and links it in while they are held; removing unlinks it under the
 * locks and deletes it afterwards. The owning arrays and the raw list must therefore change
 * together. Killing the voices starts a countdown in samples, which master rendering lowers block
 * by block until the master effects are reset. Stopping, resetting and rendering rely on that
 * countdown: 1 or more means a tail runs.
 */
#include "engine/core/effects/EffectProcessorChain.h"

#include "engine/core/services/DebugLogger.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/core/modulation/ModulatorChain.h"

namespace orva {

namespace {

// A sibling that is null, of another kind or absent from this array is not found, and the array
// size is returned so that the insert appends. With [A, B], sibling B gives 1 and a foreign
// sibling gives 2.
template <class T>
int findInsertIndex (const juce::OwnedArray<T>& array, Processor* sibling)
{
    const int index = array.indexOf (dynamic_cast<T*> (sibling));
    return index < 0 ? array.size() : index;
}

} // namespace

//==============================================================================
EffectProcessorChain::EffectProcessorChain (Processor* parent, const juce::String& id, int numVoices)
    : Processor (parent->getMainController(), id, numVoices),
      parentProcessor (parent),
      factoryType (std::make_unique<EffectProcessorChainFactoryType> (numVoices, parent)),
      handler (this)
{
    setEditorState (Processor::Visible, false);
}

EffectProcessorChain::~EffectProcessorChain()
{
    handler.clearAsync();

    // The raw list goes first, as its pointers would dangle once the owning arrays delete the
    // effects.
    allEffects.clear();
    voiceEffects.clear (true);
    masterEffects.clear (true);
    monoEffects.clear (true);
    unavailableEffects.clear (true);
}

// Takes ownership of newType and deletes the previous factory, so pointers from getFactoryType()
// don't outlive this call.
void EffectProcessorChain::setFactoryType (FactoryType* newType)
{
    // Resetting a unique_ptr to the pointer it already holds would delete the factory and keep a
    // dangling pointer.
    if (newType != factoryType.get())
        factoryType.reset (newType);
}

void EffectProcessorChain::prepareToPlay (double sampleRate, int blockSize)
{
    Processor::prepareToPlay (sampleRate, blockSize);

    for (auto* fx : allEffects)
        fx->prepareToPlay (sampleRate, blockSize);

    // The buffer grows but does not shrink: after a block size of 1024, preparing with 512 leaves
    // 1024 samples in place.
    if (blockSize > 0 && blockSize > sharedBuffer.getNumSamples())
    {
        sharedBuffer.setSize (2, blockSize);
        // Resizing leaves the samples undefined, so they are silenced before a master effect can
        // read them.
        sharedBuffer.clear();
    }

    // Gives 5292 samples at 44100 Hz. A tail that is already running keeps the countdown it
    // started with.
    tailLength = (int) (sampleRate * 0.12);

    for (auto* m : masterEffects)
        m->setDryBuffer (&sharedBuffer);
}

//==============================================================================
void EffectProcessorChain::renderVoiceEffects (int voiceIndex, juce::AudioSampleBuffer& voiceBuffer, int startSample, int numSamples) noexcept
{
    DebugLogger::ScopedPerformanceWarning timing (DebugLogger::Location::VoiceEffectRendering, this);

    // The chain's own bypass and the empty array are dealt with in renderVoice(), so just the
    // effects' own flags are left to test.
    for (auto* fx : voiceEffects)
        if (! fx->isBypassed())
            fx->renderVoiceRange (voiceIndex, voiceBuffer, startSample, numSamples);
}

void EffectProcessorChain::renderMasterEffectsAndTail (juce::AudioSampleBuffer& buffer) noexcept
{
    if (! isBypassed())
    {
        DebugLogger::ScopedPerformanceWarning timing (DebugLogger::Location::MasterEffectRendering, this);

        // The soft bypass state is tested instead of isBypassed(), because an effect that is still
        // ramping out must go on rendering until its fade is done.
        for (auto* m : masterEffects)
            if (m->getSoftBypassState() != MasterEffectProcessor::Bypassed)
                m->renderWholeBuffer (buffer);
    }

    // Counted also while bypassed, so that a tail always ends.
    if (tailCountdown >= 1)
    {
        // With 5292 samples and blocks of 512, ten blocks leave 172; the eleventh takes the count
        // to -340 and triggers the reset. The tail thus ends on a block boundary, up to a block
        // late.
        tailCountdown -= buffer.getNumSamples();

        if (tailCountdown <= 0)
            resetMasterEffects();
    }
}

void EffectProcessorChain::stopVoice (int voiceIndex) noexcept
{
    if (isBypassed())
        return;

    // Voice effects are told even when bypassed themselves, unlike the monophonic and master
    // effects below.
    for (auto* fx : voiceEffects)
        fx->stopVoice (voiceIndex);

    for (auto* fx : monoEffects)
        if (! fx->isBypassed())
            fx->stopMonophonicVoice();

    for (auto* m : masterEffects)
        if (m->getSoftBypassState() != MasterEffectProcessor::Bypassed)
            m->stopMonophonicVoice();
}

void EffectProcessorChain::resetVoice (int voiceIndex) noexcept
{
    if (isBypassed())
        return;

    for (auto* fx : voiceEffects)
        fx->reset (voiceIndex);

    for (auto* fx : monoEffects)
        if (! fx->isBypassed())
            fx->resetMonophonicVoice();

    for (auto* m : masterEffects)
        if (m->getSoftBypassState() != MasterEffectProcessor::Bypassed)
            m->resetMonophonicVoice();
}

void EffectProcessorChain::killMasterEffects() noexcept
{
    // A second kill during a tail neither restarts nor lengthens the countdown.
    if (tailCountdown >= 1)
        return;

    // A bypassed chain doesn't render its master effects, so a ramp could not be heard and no tail
    // is started.
    if (isBypassed())
    {
        tailCountdown = -1;
        return;
    }

    bool anyTail = false;

    // One active effect with a tail is enough; without one, nothing is ramped and the effects
    // carry on as they are.
    for (auto* m : masterEffects)
        anyTail = anyTail || (m->hasTail() && ! m->isBypassed());

    if (! anyTail)
        return;

    // Re-entered at once on the audio thread, which holds it while rendering.
    LockHelpers::SafeLock sl (getEngine(), LockHelpers::AudioLock, isLive());

    // Effects without a tail ramp out as well, so that the whole master section fades together.
    for (auto* m : masterEffects)
        if (! m->isBypassed())
            m->setSoftBypass (true, true);

    // Set last, under the lock, so that rendering can't count down a tail whose effects have not
    // begun to ramp.
    tailCountdown = tailLength;
}

void EffectProcessorChain::resetMasterEffects() noexcept
{
    // Puts the effects back to their own bypass flags, which ends the forced ramp-out of
    // killMasterEffects().
    for (auto* m : masterEffects)
        m->updateSoftBypass();

    for (auto* m : masterEffects)
        if (m->hasTail())
            m->voicesKilled();

    tailCountdown = -1;
}

// Unlike resetMasterEffects(), this doesn't call voicesKilled() on the effects with a tail.
void EffectProcessorChain::updateSoftBypass() noexcept
{
    for (auto* m : masterEffects)
        m->updateSoftBypass();

    tailCountdown = -1;
}

OrvaEventBuffer* EffectProcessorChain::getOwnerEventBuffer() const noexcept
{
    return ownerEventBuffer;
}

int EffectProcessorChain::getOwnerNumSourceChannels() const noexcept
{
    if (auto* rp = dynamic_cast<RoutableProcessor*> (parentProcessor))
        return rp->getMatrix().getNumSourceChannels();

    // An owner without a routing matrix counts as stereo.
    return 2;
}

//==============================================================================
EffectProcessorChain::EffectChainHandler::EffectChainHandler (EffectProcessorChain* chainToHandle)
    : chain (chainToHandle)
{
}

// The chain owns newEffect from here on. An effect of unknown kind is deleted before the call
// returns, so the caller must not assume that the pointer is still valid.
void EffectProcessorChain::EffectChainHandler::add (Processor* newEffect, Processor* sibling)
{
    if (newEffect == nullptr)
        return;

    auto* mc = chain->getEngine();
    auto* fx = dynamic_cast<EffectProcessor*> (newEffect);

    if (fx == nullptr)
    {
        // A stand-in of a type that is not built keeps its state in the chain
        // and renders nothing.
        newEffect->setParentProcessor (chain);

        {
            const bool useLocks = chain->isLive();
            LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock, useLocks);
            LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock, useLocks);

            newEffect->setLive (chain->isLive());
            chain->unavailableEffects.add (newEffect);
        }

        notifyListeners (Added, newEffect);
        return;
    }

    if (dynamic_cast<VoiceEffectProcessor*> (fx) == nullptr
        && dynamic_cast<MasterEffectProcessor*> (fx) == nullptr
        && dynamic_cast<MonophonicEffectProcessor*> (fx) == nullptr)
    {
        // Every effect is one of the three kinds; the chain was handed this one, so it goes.
        jassertfalse;
        juce::Logger::writeToLog ("An effect chain was given an effect of no known kind: deleted");
        delete newEffect;
        return;
    }

    for (int i = 0; i < fx->getNumInternalChains(); ++i)
        if (auto* modChain = dynamic_cast<ModulatorChain*> (fx->getChildProcessor (i)))
            modChain->setColour (chain->getColour());

    if (auto* ft = chain->getFactoryType())
        fx->applyConstrainerToInternalChains (ft->getConstrainer());

    // Done before the locks, so that a slow preparation doesn't hold up the audio thread. Without
    // a sample rate yet, the chain's own prepareToPlay() does it later through allEffects.
    if (chain->getSampleRate() > 0.0)
        fx->prepareToPlay (chain->getSampleRate(), chain->getLargestBlockSize());

    fx->setParentProcessor (chain);

    {
        const bool useLocks = chain->isLive();
        // Iterator lock first, audio lock second, as in remove(); taking them in opposite orders
        // could deadlock two threads.
        LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock, useLocks);
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock, useLocks);

        fx->setLive (chain->isLive());

        if (auto* ve = dynamic_cast<VoiceEffectProcessor*> (fx))
        {
            chain->voiceEffects.insert (findInsertIndex (chain->voiceEffects, sibling), ve);
            ve->setInContainerChain (chain->voiceEffectsMonophonic);
        }
        else if (auto* me = dynamic_cast<MasterEffectProcessor*> (fx))
        {
            chain->masterEffects.insert (findInsertIndex (chain->masterEffects, sibling), me);
            me->setDryBuffer (&chain->sharedBuffer);
            me->setEventBuffer (chain->getOwnerEventBuffer());
        }
        else if (auto* mono = dynamic_cast<MonophonicEffectProcessor*> (fx))
        {
            chain->monoEffects.insert (findInsertIndex (chain->monoEffects, sibling), mono);
        }
        // Ignores the sibling: inserting C before B in masters [A, B] gives [A, C, B] there but
        // [A, B, C] here.
        chain->allEffects.add (fx);
    }

    if (auto* rp = dynamic_cast<RoutableProcessor*> (fx))
    {
        const int numChannels = chain->getOwnerNumSourceChannels();
        rp->getMatrix().setNumSourceChannels (numChannels);
        rp->getMatrix().setNumDestinationChannels (numChannels);
    }

    // Sent after the locks are released, so listeners don't run while audio is held up.
    notifyListeners (Added, fx);
}

void EffectProcessorChain::EffectChainHandler::remove (Processor* effect, bool deleteEffect)
{
    if (effect == nullptr)
        return;

    auto* fx = dynamic_cast<EffectProcessor*> (effect);

    const bool isOwn = chain->unavailableEffects.contains (effect)
                       || (fx != nullptr && chain->allEffects.contains (fx));

    // A module of another chain is neither taken out nor deleted here.
    if (! isOwn)
        return;

    // Listeners hear of the removal while the effect is still in the chain and intact.
    notifyListeners (Removed, effect);

    {
        auto* mc = chain->getEngine();
        LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock);
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock);

        effect->setLive (false);

        if (fx != nullptr)
        {
            auto& all = chain->allEffects;

            for (int i = all.size(); --i >= 0;)
                if (all.getUnchecked (i) == fx)
                    all.remove (i);

            // Each cast gives null for the kinds the effect is not, and removing null does
            // nothing. Passing false releases the effect without deleting it.
            chain->voiceEffects.removeObject (dynamic_cast<VoiceEffectProcessor*> (fx), false);
            chain->masterEffects.removeObject (dynamic_cast<MasterEffectProcessor*> (fx), false);
            chain->monoEffects.removeObject (dynamic_cast<MonophonicEffectProcessor*> (fx), false);
        }
        else
        {
            chain->unavailableEffects.removeObject (effect, false);
        }
    }

    // Deletion waits until the locks are released; with deleteEffect false, ownership passes to
    // the caller.
    if (deleteEffect)
        delete effect;
}

Processor* EffectProcessorChain::EffectChainHandler::getProcessor (int index)
{
    return const_cast<Processor*> (static_cast<const EffectChainHandler*> (this)->getProcessor (index));
}

// Subtracts the size of each array passed over. With 2 voice, 1 monophonic and 3 master effects,
// index 4 becomes 2, then 1: the second master effect. This order can differ from that of
// allEffects.
const Processor* EffectProcessorChain::EffectChainHandler::getProcessor (int index) const
{
    if (index < 0)
        return nullptr;

    if (index < chain->voiceEffects.size())
        return chain->voiceEffects.getUnchecked (index);

    index -= chain->voiceEffects.size();

    if (index < chain->monoEffects.size())
        return chain->monoEffects.getUnchecked (index);

    index -= chain->monoEffects.size();

    if (index < chain->masterEffects.size())
        return chain->masterEffects.getUnchecked (index);

    index -= chain->masterEffects.size();

    if (index < chain->unavailableEffects.size())
        return chain->unavailableEffects.getUnchecked (index);

    return nullptr;
}

void EffectProcessorChain::EffectChainHandler::moveProcessor (Processor* effect, int delta)
{
    auto* m = dynamic_cast<MasterEffectProcessor*> (effect);

    if (m == nullptr)
        return;

    auto& masters = chain->masterEffects;
    auto& all = chain->allEffects;

    const int i = masters.indexOf (m);

    if (i < 0)
        return;

    // The upper limit is the size, not the last index, so a move past the end stays recognisable
    // and is refused below. With three masters, moving index 2 by 1 gives 3, which is out of
    // range; moving index 0 by -1 gives 0 and returns early.
    const int t = juce::jlimit (0, masters.size(), i + delta);
    const int j = all.indexOf (m);
    const int u = juce::jlimit (0, all.size(), j + delta);

    if (t == i)
        return;

    LockHelpers::SafeLock sl (chain->getEngine(), LockHelpers::AudioLock, chain->isLive());

    if (i < masters.size() && t < masters.size())
        masters.swap (i, t);

    if (j >= 0 && j < all.size() && u < all.size())
        all.swap (j, u);
}

int EffectProcessorChain::EffectChainHandler::getNumProcessors() const
{
    // allEffects holds the effects of all three kinds, so this matches the range that
    // getProcessor() covers.
    return chain->allEffects.size() + chain->unavailableEffects.size();
}

void EffectProcessorChain::EffectChainHandler::clear()
{
    // Sent first, while the effects still exist for listeners that hold pointers to them.
    notifyListeners (Cleared, nullptr);

    chain->allEffects.clear();
    chain->voiceEffects.clear (true);
    chain->masterEffects.clear (true);
    chain->monoEffects.clear (true);
    chain->unavailableEffects.clear (true);
}

} // namespace orva
