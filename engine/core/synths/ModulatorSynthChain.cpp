/*
 * Renders a container of sound generators: each block it filters events by MIDI channel, lets the
 * child synths add into a shared buffer, then applies the container's own gain modulation, effects
 * and output gain. The handler changes two lists together: children owns the processors, and
 * synths is a plain pointer list of those the render loop calls. Both change under the audio lock,
 * and synths has to be rebuilt or emptied whenever children changes. A block takes one of two
 * routes, through the internal buffer or straight into the output, and takeStraightChildren()
 * decides which before anything is rendered.
 */
#include "engine/core/synths/ModulatorSynthChain.h"

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/events/OrvaEvent.h"

namespace orva {

//==============================================================================
void ModulatorSynthChain::ModulatorSynthChainHandler::add (Processor* newProcessor, Processor* sibling)
{
    if (newProcessor == nullptr)
        return;

    // A null sibling, or one that is not a child, gives -1, which the insert below treats as
    // "append". With children A, B and sibling B the index is 1, so the new one lands between
    // them.
    const int index = sibling != nullptr ? chain->children.indexOf (sibling) : -1;

    // The child's output side must match this container's source channels before it is prepared.
    // Processors that are not synths have no matrix to set.
    if (auto* synth = dynamic_cast<ModulatorSynth*> (newProcessor))
        synth->getMatrix().setNumDestinationChannels (chain->getMatrix().getNumSourceChannels());

    // Preparation runs before the locks are taken: the processor is in neither list yet, so the
    // render loop cannot reach it and the audio thread is not held up.
    newProcessor->prepareToPlay (chain->getSampleRate(), chain->getLargestBlockSize());
    newProcessor->setParentProcessor (chain);

    {
        auto* mc = chain->getEngine();
        // Iterator lock first, audio lock second, the same order as in remove(). Taking them the
        // other way round elsewhere could deadlock.
        LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock, chain->isLive());
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock, chain->isLive());

        newProcessor->setLive (chain->isLive());
        chain->children.insert (index, newProcessor);
        chain->rebuildSynthList();
    }

    // Sent once the locks are released and the child is in the list, so a listener that looks it
    // up will find it.
    notifyListeners (Added, newProcessor);
}

void ModulatorSynthChain::ModulatorSynthChainHandler::remove (Processor* processor, bool deleteProcessor)
{
    if (processor == nullptr || ! chain->children.contains (processor))
        return;

    // Listeners are told while the processor is still a child and still alive, so they can let go
    // of their references to it.
    notifyListeners (Removed, processor);

    {
        auto* mc = chain->getEngine();
        LockHelpers::SafeLock itLock (mc, LockHelpers::IteratorLock, chain->isLive());
        LockHelpers::SafeLock audioLock (mc, LockHelpers::AudioLock, chain->isLive());

        processor->setLive (false);
        // The false keeps the object alive: it only leaves the array here, and the deletion waits
        // until both locks are released.
        chain->children.removeObject (processor, false);
        chain->rebuildSynthList();
    }

    if (deleteProcessor)
        delete processor;
}

Processor* ModulatorSynthChain::ModulatorSynthChainHandler::getProcessor (int index)
{
    // An index outside the array yields nullptr rather than an assertion or a stray read.
    return chain->children[index];
}

const Processor* ModulatorSynthChain::ModulatorSynthChainHandler::getProcessor (int index) const
{
    return chain->children[index];
}

int ModulatorSynthChain::ModulatorSynthChainHandler::getNumProcessors() const
{
    return chain->children.size();
}

void ModulatorSynthChain::ModulatorSynthChainHandler::clear()
{
    notifyListeners (Cleared, nullptr);

    LockHelpers::SafeLock audioLock (chain->getEngine(), LockHelpers::AudioLock);

    // The plain pointers go first, so that synths never refers to a deleted child.
    chain->synths.clearQuick();
    chain->children.clear (true);
}

//==============================================================================
ModulatorSynthChain::ModulatorSynthChain (MainController* mc, const juce::String& idToUse, int numVoices)
    : ModulatorSynth (mc, idToUse, numVoices),
      MacroControlBroadcaster (this),
      vArraySize (numVoices)
{
    finaliseModulationChains();

    factoryType = std::make_unique<ModulatorSynthChainFactoryType> (numVoices, this);

    gain.store (1.0f);

    editorStateIdentifiers.add ("InterfaceShown");
    setEditorState (Processor::BodyShown, false);

    pitchChain->setBypassed (true, juce::dontSendNotification);

    // One constrainer object serves both factory types below. They receive a raw pointer, while
    // this class keeps the ownership.
    constrainer = std::make_unique<NoMidiInputConstrainer>();
    gainChain->getFactoryType()->setConstrainer (constrainer.get(), false);
    effectChain->getFactoryType()->setConstrainer (constrainer.get(), false);

    effectChain->setVoiceEffectsMonophonic (true);

    setDisabledChain (PitchModulation, true);
}

ModulatorSynthChain::~ModulatorSynthChain()
{
    {
        LockHelpers::SafeLock audioLock (getEngine(), LockHelpers::AudioLock, isLive());
        // Emptying the render list under the lock means a render loop can no longer reach the
        // children, which are then deleted outside the lock.
        synths.clearQuick();
    }

    children.clear (true);
    factoryType = nullptr;
}

void ModulatorSynthChain::rebuildSynthList()
{
    // Keeps the order of children, which is also the render order. A child that fails the cast
    // stays owned and listed in children but is not rendered. The pointers are not owned, so
    // clearing the list deletes nothing.
    synths.clearQuick();

    for (auto* p : children)
        if (auto* s = dynamic_cast<ModulatorSynth*> (p))
            synths.add (s);
}

void ModulatorSynthChain::setFactoryType (FactoryType* newType)
{
    // Takes ownership of newType. Resetting to the pointer already held would delete the object
    // and keep a dangling pointer, hence the comparison.
    if (newType != factoryType.get())
        factoryType.reset (newType);
}

Processor* ModulatorSynthChain::getChildProcessor (int index)
{
    // The internal chains occupy the first indices and the children follow: numInternalChains + 2
    // is children[2]. An index past the last child gives nullptr.
    if (index < numInternalChains)
        return ModulatorSynth::getChildProcessor (index);

    return children[index - numInternalChains];
}

const Processor* ModulatorSynthChain::getChildProcessor (int index) const
{
    return const_cast<ModulatorSynthChain*> (this)->getChildProcessor (index);
}

void ModulatorSynthChain::prepareToPlay (double sampleRate, int blockSize)
{
    ModulatorSynth::prepareToPlay (sampleRate, blockSize);

    // Goes through children rather than synths, so processors that are not rendered are prepared
    // too.
    for (auto* c : children)
        c->prepareToPlay (sampleRate, blockSize);
}

//==============================================================================
void ModulatorSynthChain::renderNextBlockWithModulators (juce::AudioSampleBuffer& output, const OrvaEventBuffer& events)
{
    if (skipRendering.load())
        return;

    DebugLogger::ScopedPerformanceWarning timing (DebugLogger::Location::SynthChainRendering, this);
    const int numSamples = output.getNumSamples();

    if (! allChannels.load (std::memory_order_relaxed) && preparedAsRoot)
    {
        // The flag goes into the incoming buffer, so that every later reader skips the event.
        for (auto& e : const_cast<OrvaEventBuffer&> (events))
        {
            // Channels count from 1 and the flags from 0: channel 3 reads channels[2]. A number
            // outside 1 to 16 has no flag, and its event is ignored as soon as the filter is
            // active.
            const int channel = e.getChannel();

            if (channel < 1 || channel > 16 || ! channels[channel - 1].load (std::memory_order_relaxed))
                e.ignoreEvent (true);
        }
    }

    // A silent stereo output at unit gain, with nothing of this container's
    // own between the children and it, gets the children straight.
    const bool straight = takeStraightChildren (output, numSamples);

    if (! straight)
        clearInternalBuffer (numSamples);

    processOrvaEventBuffer (events, numSamples);

    // The buffer keeps the size of the prepare; the children render into a view of this block.
    const int numChannels = juce::jmin (internalBuffer.getNumChannels(), RoutableProcessor::MatrixData::maxNumChannels);
    // A block longer than the prepared buffer is cut to its length: 512 samples with a buffer of
    // 256 render 256.
    const int numToRender = juce::jmin (numSamples, internalBuffer.getNumSamples());
    auto view = makeBlockView (straight ? output.getArrayOfWritePointers() : internalBuffer.getArrayOfWritePointers(),
                               numChannels, numToRender);

    // Only the first child to render adds to silence.
    bool silent = true;

    for (auto* s : synths)
    {
        // Checked before the silent flag is used up: if the first of three children is skipped,
        // the second is told the output is silent and the third is not.
        if (s->isSkippingRendering())
            continue;

        s->setOutputIsSilent (silent);
        silent = false;
        s->renderNextBlockWithModulators (view, eventBuffer);
    }

    // The container handles controllers and pitch wheel itself after the children have rendered,
    // but before its own modulation values are calculated. Notes and ignored events are passed
    // over.
    for (int i = 0; i < eventBuffer.getNumUsed(); ++i)
    {
        const OrvaEvent e = eventBuffer.getEvent (i);

        if (! e.isIgnored() && (e.isController() || e.isPitchWheel()))
            handleOrvaEvent (e);
    }

    (*modChains)[0].calculateMonophonicModulationValues (0, numSamples);
    if (hasPostVoiceWork())
        postVoiceRendering (0, numSamples);

    effectChain->renderMasterEffects (view);

    // The sum is already in the output and the internal buffer was not filled for this block, so
    // the adding stage below must not run. The output was silent beforehand, so the root can meter
    // it directly.
    if (straight)
    {
        if (preparedAsRoot)
            updateOutputMeter (output.getReadPointer (0), output.getReadPointer (1), numToRender);

        return;
    }

    if (internalBuffer.getNumChannels() == 2)
    {
        // The gain is read once so that both sides use the same value within a block. With a gain
        // of 0.5 and a left balance of 0.8, the left side is added at 0.4. Adding instead of
        // copying preserves what other synths have already written.
        const float g = gain.load();
        const int n = juce::jmin (numToRender, output.getNumSamples());

        if (output.getNumChannels() > 0)
            output.addFrom (0, 0, internalBuffer, 0, 0, n, g * leftBalanceGain.load());

        if (output.getNumChannels() > 1)
            output.addFrom (1, 0, internalBuffer, 1, 0, n, g * rightBalanceGain.load());
    }
    else
    {
        routeToOutput (output, numSamples);
        updateRoutingPeaks (view, output, numSamples);
    }

    updateOutputMeter (numSamples);
}

bool ModulatorSynthChain::takeStraightChildren (const juce::AudioSampleBuffer& output, int numSamples) noexcept
{
    // The flag holds for a single render: it is cleared below even if a later condition refuses
    // the straight route, so the caller has to set it again for each block.
    if (! outputIsSilent)
        return false;

    outputIsSilent = false;

    // The straight route hands the output's channel pointers to the view, so the channel count and
    // the length must fit both buffers.
    if (internalBuffer.getNumChannels() != 2 || output.getNumChannels() != 2
        || numSamples > internalBuffer.getNumSamples() || numSamples > output.getNumSamples())
        return false;

    // The gains as the output stage would apply them: exactly 1 leaves every sample as it is.
    const float g = gain.load();

    // The test is on the products, exactly: gain 1 with balance 1 passes, while gain 0.999 goes
    // through the internal buffer, since the straight route applies no gain at all.
    if (g * leftBalanceGain.load() != 1.0f || g * rightBalanceGain.load() != 1.0f)
        return false;

    // Neither voice-independent gain values nor any effect may touch the children's sum.
    if (gainChain != nullptr && gainChain->hasMonophonicParts())
        return false;

    return effectChain->hasNoEffects();
}

void ModulatorSynthChain::killAllVoices()
{
    for (auto* s : synths)
        s->killAllVoices();

    effectChain->killMasterEffects();
}

void ModulatorSynthChain::resetAllVoices()
{
    for (auto* s : synths)
        s->resetAllVoices();

    effectChain->resetMasterEffects();
}

bool ModulatorSynthChain::needsRendering() const
{
    if (skipRendering.load())
        return false;

    for (auto* s : synths)
        if (s->needsRendering())
            return true;

    return effectChain->hasTailingMasterEffects();
}

int ModulatorSynthChain::getNumActiveVoices() const
{
    int n = 0;

    for (auto* s : synths)
        n += s->getNumActiveVoices();

    return n;
}

void ModulatorSynthChain::numSourceChannelsChanged()
{
    // Keeps the wiring that add() sets up: if the container changes to 4 source channels, each
    // child synth's matrix gets 4 destination channels.
    const int numSource = getMatrix().getNumSourceChannels();

    // only the root's channels are the engine's render channels
    if (isRootContainer())
        getEngine()->setNumInternalChannels (numSource);

    for (auto* s : synths)
        s->getMatrix().setNumDestinationChannels (numSource);

    ModulatorSynth::numSourceChannelsChanged();
}

//==============================================================================
void ModulatorSynthChain::setActiveChannels (int channelBits) noexcept
{
    // Example: the value 6 is binary 110, so bit 0 is clear and channels 1 and 2 pass while 3 to
    // 16 are off. The flags are stored one after another, so a block rendered meanwhile may see a
    // mix of old and new.
    allChannels.store ((channelBits & 1) != 0, std::memory_order_relaxed);

    for (int k = 1; k <= 16; ++k)
        channels[k - 1].store ((channelBits & (1 << k)) != 0, std::memory_order_relaxed);
}

void ModulatorSynthChain::setChannelEnabled (int channel, bool enabled) noexcept
{
    // Channel 0 becomes -1 and channel 17 becomes 16; both fail the range check and the call does
    // nothing.
    if (juce::isPositiveAndBelow (channel - 1, 16))
        channels[channel - 1].store (enabled, std::memory_order_relaxed);
}

bool ModulatorSynthChain::getChannelFlag (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel - 1, 16) && channels[channel - 1].load (std::memory_order_relaxed);
}

bool ModulatorSynthChain::isChannelEnabled (int channel) const noexcept
{
    // With the all-channels flag set the number is not looked at, which matches the render call,
    // where the filter is then skipped altogether.
    return areAllChannelsEnabled() || getChannelFlag (channel);
}

//==============================================================================
juce::ValueTree ModulatorSynthChain::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    // Package name, macros, MIDI automation and MPE data are written once per tree, by the root; a
    // nested container exports just the base synth's state.
    if (isRootContainer())
    {
        v.setProperty ("packageName", packageName, nullptr);
        saveMacrosToValueTree (v);

        v.addChild (getEngine()->exportMidiAutomation(), -1, nullptr);
        v.addChild (getEngine()->exportMpeData(), -1, nullptr);
    }

    return v;
}

void ModulatorSynthChain::restoreFromValueTree (const juce::ValueTree& v)
{
    // A tree without the property, such as one exported by a nested container, sets the name to an
    // empty string.
    packageName = v.getProperty ("packageName", "").toString();

    ModulatorSynth::restoreFromValueTree (v);

    if (! isRootContainer())
        return;

    const auto automation = v.getChildWithName ("MidiAutomation");

    // The preset loader restores the automation itself once the modules exist.
    if (automation.isValid() && ! getEngine()->isLoadingPreset())
        getEngine()->restoreMidiAutomation (automation);

    // Called even when the tree has no such child, in which case an invalid ValueTree is passed
    // on.
    getEngine()->restoreMpeData (v.getChildWithName ("MPEData"));
}

} // namespace orva
