/*
 * Hosts one exchangeable effect and forwards rendering, events and bypass calls to it. The slot
 * owns the effect through an atomic pointer, and an EmptyFX stands in when nothing is loaded. A
 * change first prepares the new effect, then detaches the old one and finally installs the new one
 * under the locks, so the audio thread can briefly find no effect and every forwarding method
 * checks for null. The index of the loaded type, the pointer and the empty flag have to change
 * together in meaning, also when two slots swap their effects.
 */
#include "engine/modules/effects/routing_utilities/SlotFX.h"

#include "engine/core/threads/LockHelpers.h"
#include "engine/modules/effects/routing_utilities/RouteEffect.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {

namespace slot_fx_detail {

/** A factory list as the slot's chain would have it, for 128 voices. */
std::unique_ptr<EffectProcessorChainFactoryType> createFactory (Processor* owner)
{
    auto f = std::make_unique<EffectProcessorChainFactoryType> (128, owner);
    f->setConstrainer (new SlotFX::Constrainer());
    return f;
}

} // namespace slot_fx_detail

bool SlotFX::Constrainer::allowType (const juce::Identifier& type)
{
    // These types never reach the effect list, so setEffect() treats them as unknown. Refusing the
    // slot's own type keeps slots from being nested.
    for (const char* refused : { "PolyphonicFilter", "PolyshapeFX", "HarmonicFilter", "HarmonicFilterMono",
                                 "StereoFX", "RouteFX", "AudioProcessorWrapper", "SlotFX" })
        if (type == juce::Identifier (refused))
            return false;

    return true;
}

//==============================================================================
SlotFX::SlotFX (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    finaliseModulationChains();
    createEffectFactory();
    clearEffect();
}

SlotFX::~SlotFX()
{
    // The slot owns the effect, and here it is deleted directly instead of being handed to the
    // asynchronous removal.
    delete hosted.exchange (nullptr);
}

void SlotFX::createEffectFactory()
{
    auto factory = slot_fx_detail::createFactory (this);

    effectList.clear();

    for (const auto& e : factory->getAllowedTypes())
        effectList.add (e.type.toString());
}

Processor* SlotFX::getChildProcessor (int index)
{
    // The one child can be null for a moment while effects are exchanged, so callers have to check
    // even index 0.
    return index == 0 ? hosted.load() : nullptr;
}

const Processor* SlotFX::getChildProcessor (int index) const
{
    return index == 0 ? hosted.load() : nullptr;
}

void SlotFX::adopt (MasterEffectProcessor& fx, const juce::String& suffix)
{
    // Without a sample rate there is nothing to prepare for yet, and the slot's own
    // prepareToPlay() does it later.
    if (getSampleRate() > 0.0)
        fx.prepareToPlay (getSampleRate(), getLargestBlockSize());

    fx.setParentProcessor (this);
    // The id is built from the slot and the type: a slot "A" that loads "SimpleGain" names it
    // "A_SimpleGain".
    fx.setId (getId() + "_" + suffix);
}

void SlotFX::removeHostedEffect()
{
    MasterEffectProcessor* old = nullptr;

    {
        // The iterator lock is taken before the audio lock, here and in install(). Keep that
        // order, since taking the two in opposite orders on two threads can deadlock.
        LockHelpers::SafeLock itLock (getMainController(), LockHelpers::IteratorLock, isLive());

        {
            LockHelpers::SafeLock audioLock (getMainController(), LockHelpers::AudioLock, isLive());

            // From here on the audio thread finds null and renders nothing until install() runs.
            old = hosted.exchange (nullptr);

            if (old != nullptr)
                old->setLive (false);
        }

        // An effect that came here by a swap still names the slot that made it:
        // its removal tells the parent that its children changed, which is this slot.
        if (old != nullptr && old->findParentProcessor (false) != this)
            old->setParentProcessor (this);
    }

    // The removal is requested after both locks are released, and the slot no longer holds the
    // pointer.
    if (old != nullptr)
        getMainController()->removeModuleAsync (old, {});
}

void SlotFX::install (MasterEffectProcessor* fx, bool isEmptyEffect)
{
    MasterEffectProcessor* leftOver = nullptr;

    {
        LockHelpers::SafeLock itLock (getMainController(), LockHelpers::IteratorLock, isLive());
        LockHelpers::SafeLock audioLock (getMainController(), LockHelpers::AudioLock, isLive());

        // The effect gets its live state and dry buffer before the pointer is published, so the
        // first block that sees it finds both set.
        fx->setLive (isLive());
        fx->setDryBuffer (getDryBuffer());
        leftOver = hosted.exchange (fx);
        // Set under the same lock as the pointer, so no block sees a new effect with the old flag.
        empty.store (isEmptyEffect);
    }

    // This is null when removeHostedEffect() ran first, as both callers do. Deleting outside the
    // locks keeps the audio thread from waiting for a destructor.
    delete leftOver;
}

bool SlotFX::setEffect (const juce::String& typeId)
{
    const int i = effectList.indexOf (typeId);

    // An unknown type clears the slot even when nothing was loaded by type.
    if (i == -1)
    {
        clearEffect();
        return false;
    }

    // Loading the same type again keeps the present effect with its settings.
    if (i == currentIndex)
        return true;

    // Set before the effect exists; if creation fails, clearEffect() puts it back to -1.
    currentIndex = i;

    auto factory = slot_fx_detail::createFactory (this);
    std::unique_ptr<Processor> created (factory->createProcessor (factory->getProcessorTypeIndex (typeId), typeId));
    auto* fx = dynamic_cast<MasterEffectProcessor*> (created.get());

    // A type this build cannot make (a stand-in that is no effect) loads nothing.
    if (fx == nullptr)
    {
        created.reset();
        clearEffect();
        return false;
    }

    created.release();
    // Preparation can be slow, so it happens while the audio thread cannot see the effect and the
    // old one still plays.
    adopt (*fx, typeId);

    removeHostedEffect();
    // An EmptyFX loaded by its type is flagged as empty too, so it is skipped when rendering.
    install (fx, dynamic_cast<EmptyFX*> (fx) != nullptr);
    return true;
}

void SlotFX::clearEffect()
{
    removeHostedEffect();

    // A new placeholder is made on each call, even if the slot is already empty.
    auto* fx = new EmptyFX (getMainController(), "Empty");
    adopt (*fx, "Empty");
    install (fx, true);
    // No list position equals -1, so the next listed type is always loaded.
    currentIndex = -1;
}

bool SlotFX::swap (SlotFX& other)
{
    // One audio lock guards both slots only when they render in one engine.
    if (other.getMainController() != getMainController())
        return false;

    auto exchangeTypeIndices = [this, &other]
    {
        // Running this twice restores the start: 3 here and -1 there become -1 and 3, then 3 and
        // -1 again. The refused case below relies on that.
        currentIndex.store (other.currentIndex.exchange (currentIndex.load()));
    };

    exchangeTypeIndices();

    MasterEffectProcessor* nowHere = nullptr;
    MasterEffectProcessor* nowThere = nullptr;

    {
        // One live slot is enough to need the lock, since its effect may be rendering.
        LockHelpers::SafeLock audioLock (getMainController(), LockHelpers::AudioLock, isLive() || other.isLive());

        if (audioLock.wasRefused())
        {
            exchangeTypeIndices();
            return false;
        }

        nowHere = other.hosted.load();
        nowThere = hosted.load();
        const bool emptyHere = other.empty.load();
        const bool emptyThere = empty.load();

        // Only the pointers and flags move. Each effect keeps its id, its parent and its dry
        // buffer; the buffer is corrected at the next render and the parent on removal.
        hosted.store (nowHere);
        empty.store (emptyHere);
        other.hosted.store (nowThere);
        other.empty.store (emptyThere);

        // An effect rendered in a live slot takes the real locks for its own changes.
        if (nowHere != nullptr && nowHere->isLive() != isLive())
            nowHere->setLive (isLive());

        if (nowThere != nullptr && nowThere->isLive() != other.isLive())
            nowThere->setLive (other.isLive());
    }

    if (nowHere != nullptr)
        nowHere->requestDeferredUpdate();

    if (nowThere != nullptr)
        nowThere->requestDeferredUpdate();

    sendChangeMessageFromAnyThread();
    other.sendChangeMessageFromAnyThread();
    return true;
}

void SlotFX::prepareToPlay (double sampleRate, int blockSize)
{
    // Held throughout, so no block runs while the slot and its effect are prepared for different
    // settings.
    LockHelpers::SafeLock audioLock (getMainController(), LockHelpers::AudioLock, isLive());

    MasterEffectProcessor::prepareToPlay (sampleRate, blockSize);

    if (auto* fx = hosted.load())
    {
        fx->prepareToPlay (sampleRate, blockSize);
        // Passed on after the slot's own preparation, so the effect gets the buffer as it stands
        // now.
        fx->setDryBuffer (getDryBuffer());
    }
}

void SlotFX::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // Without a stored child the type is no string, so setEffect() finds no match and clears the
    // slot.
    const auto child = v.getChildWithName ("ChildProcessors").getChild (0);
    const auto& type = child.getProperty ("Type");

    // Only a text names a type (a number that is not one has no text form).
    setEffect (type.isString() ? type.toString() : juce::String());

    if (child.isValid())
        if (auto* fx = hosted.load())
            fx->restoreFromValueTree (child);
}

//==============================================================================
MasterEffectProcessor* SlotFX::getRenderingEffect() const noexcept
{
    if (empty.load())
        return nullptr;

    // Only a completed bypass stops rendering. An effect that is still fading has to run until its
    // ramp ends.
    auto* fx = hosted.load();
    return fx != nullptr && fx->getSoftBypassState() != Bypassed ? fx : nullptr;
}

void SlotFX::renderWholeBuffer (juce::AudioSampleBuffer& buffer) noexcept
{
    if (auto* fx = getRenderingEffect())
    {
        // The chain hands the slot its dry buffer after preparing it: pass it on here.
        if (fx->getDryBuffer() != getDryBuffer())
            fx->setDryBuffer (getDryBuffer());

        // The modulation comes first, because an effect such as GainEffect reads its chain values
        // while rendering.
        fx->renderModulationChains (0, buffer.getNumSamples());
        fx->renderWholeBuffer (buffer);
    }
}

void SlotFX::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    if (auto* fx = getRenderingEffect())
        fx->handleOrvaEvent (e);
}

void SlotFX::startMonophonicVoice() noexcept
{
    if (auto* fx = getRenderingEffect())
        fx->startMonophonicVoice();
}

void SlotFX::stopMonophonicVoice() noexcept
{
    if (auto* fx = getRenderingEffect())
        fx->stopMonophonicVoice();
}

void SlotFX::resetMonophonicVoice() noexcept
{
    if (auto* fx = getRenderingEffect())
        fx->resetMonophonicVoice();
}

void SlotFX::voicesKilled() noexcept
{
    // Uses the pointer directly, so even an effect that is fully bypassed and not rendered is
    // told.
    if (auto* fx = hosted.load())
        fx->voicesKilled();
}

bool SlotFX::isFadingOut() const noexcept
{
    auto* fx = hosted.load();
    return fx != nullptr && fx->isFadingOut();
}

void SlotFX::updateSoftBypass() noexcept
{
    // A bypassed effect has to be reached here too, which getRenderingEffect() would prevent.
    if (auto* fx = hosted.load())
        fx->updateSoftBypass();
}

void SlotFX::setSoftBypass (bool shouldBeSoftBypassed, bool useRamp) noexcept
{
    // The placeholder has no audio to fade, so the call is not forwarded to it.
    if (auto* fx = hosted.load(); fx != nullptr && ! empty.load())
        fx->setSoftBypass (shouldBeSoftBypassed, useRamp);
}

bool SlotFX::hasTail() const
{
    auto* fx = hosted.load();
    return fx != nullptr && fx->hasTail();
}

} // namespace orva
