/*
 * Renders the voices of a polyphonic synthesiser through a node network and exposes the script's
 * controls as attributes behind the base's own. preStartVoice() only marks a voice;
 * calculateBlock() then hands the network the note-on in that voice's first block, while
 * preOrvaEventCallback() passes other events on directly. Nodes read the modulation chains back
 * through getModValueForNode(). The overrides for preparation, voice start, events and state call
 * the base first and then add the network's or the script module's share.
 */
#include "engine/script_processors/modules/JavascriptSynthesiser.h"

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/scripting/content/ScriptingContent.h"

namespace orva
{

//==============================================================================
void JavascriptSynthesiser::Voice::calculateBlock (int startSample, int numSamples)
{
    // The cast holds because a Voice can only be constructed with a JavascriptSynthesiser as its
    // owner.
    auto* owner = static_cast<JavascriptSynthesiser*> (getOwnerSynth());
    auto* network = owner->getActiveNetwork();

    // The voices are rendered by the synthesiser's network only.
    if (network == nullptr)
        return;

    const int voice = getVoiceIndex();

    if (isVoiceStart)
    {
        network->handleVoiceEvent (voice, getCurrentOrvaEvent());
        network->resetVoice (voice);
        // Cleared at once, so the note-on and the reset reach the network in the first block only;
        // preStartVoice() sets the flag again when the voice is reused.
        isVoiceStart = false;
    }

    voiceBuffer.clear();

    float* channels[nodeloom::maxChannels];
    // The pointer array has room for maxChannels entries, so further channels of a wider voice
    // buffer are left out and keep the zeros of the clear above.
    const int numChannels = juce::jmin (voiceBuffer.getNumChannels(), nodeloom::maxChannels);
    // Both values are held inside the buffer: with 512 samples, a start of 500 and 64 samples
    // asked for, n becomes 12; a start of 600 becomes 512 and n becomes 0.
    const int start = juce::jlimit (0, voiceBuffer.getNumSamples(), startSample);
    const int n = juce::jlimit (0, voiceBuffer.getNumSamples() - start, numSamples);

    for (int c = 0; c < numChannels; ++c)
        channels[c] = voiceBuffer.getWritePointer (c, start);

    nodeloom::SignalBlock block;
    block.data = channels;
    block.numChannels = numChannels;
    block.numSamples = n;
    network->processVoice (voice, block);

    // The gain comes after the network has filled the buffer and before the voice effects, which
    // therefore receive the signal with its envelope applied.
    applyGainModulation (start, n);

    if (auto* fx = owner->getEffectChain())
        fx->renderVoice (voice, voiceBuffer, start, n);
}

void JavascriptSynthesiser::Voice::resetVoice()
{
    ModulatorSynthVoice::resetVoice();

    for (int i : { extra1Slot, extra2Slot })
        if (auto* slot = getOwnerSynth()->getModulationChainSlot (i))
            slot->resetVoice (getVoiceIndex());
}

//==============================================================================
JavascriptSynthesiser::JavascriptSynthesiser (MainController* mc, const juce::String& id, int numVoices)
    : JavascriptProcessor (mc),
      ProcessorWithScriptingContent (mc),
      ModulatorSynth (mc, id, numVoices),
      callbacks (*this, { { "onInit", "" }, { "onControl", "number value" } })
{
    createContent();

    for (auto* state : { "contentShown", "onInitOpen", "onControlOpen" })
        editorStateIdentifiers.add (state);

    // The order of these two descriptions places the chains behind gain and pitch, so it has to
    // agree with extra1Slot and extra2Slot.
    getModulationChains().addChainDescription ({ this, "Extra1", 0, (int) Modulation::GainMode });
    getModulationChains().addChainDescription ({ this, "Extra2", 0, (int) Modulation::GainMode });
    finaliseModulationChains();

    for (int slot : { extra1Slot, extra2Slot })
        if (auto* chain = getExtraChain (slot))
            chain->setColour (juce::Colour (0xff888888));

    for (int i = 0; i < numVoices; ++i)
        addVoice (new Voice (this));

    addSound (new Sound());
}

void JavascriptSynthesiser::prepareToPlay (double sampleRate, int blockSize)
{
    ModulatorSynth::prepareToPlay (sampleRate, blockSize);

    // A rate of exactly -1.0 goes to the base but not to the network. postCompileCallback() comes
    // through here too, so a network that is active after compiling is prepared with the stored
    // rate and block size.
    if (auto* network = getActiveNetwork(); network != nullptr && sampleRate != -1.0)
        network->prepareToPlay (sampleRate, blockSize);
}

void JavascriptSynthesiser::prepareNetworkForPlayback (nodeloom::DspNetwork& network)
{
    network.prepareToPlay (getSampleRate(), getLargestBlockSize());
}

void JavascriptSynthesiser::preStartVoice (int voiceIndex, const OrvaEvent& e)
{
    ModulatorSynth::preStartVoice (voiceIndex, e);

    if (getActiveNetwork() == nullptr)
        return;

    if (auto* v = dynamic_cast<Voice*> (getVoice (voiceIndex)))
        v->isVoiceStart = true;

    voiceStartOffset = juce::jmin (getLargestBlockSize(), e.getTimeStamp());
}

void JavascriptSynthesiser::preOrvaEventCallback (const OrvaEvent& e)
{
    ModulatorSynth::preOrvaEventCallback (e);

    auto* network = getActiveNetwork();

    // A voice hands its note-on to the network when it renders.
    if (network == nullptr || e.isNoteOn())
        return;

    // A note-off goes only to voices whose note-on carries the same event id, so other held notes
    // go on. For any other event the first test is already true and every active voice receives
    // it.
    for (auto* v : getActiveVoices())
        if (! e.isNoteOff() || v->getCurrentOrvaEvent().getEventId() == e.getEventId())
            network->handleVoiceEvent (v->getVoiceIndex(), e);
}

JavascriptSynthesiser::~JavascriptSynthesiser()
{
    closeCallbackPopups();
    cleanupEngine();
    objects.clear();
}

ModulatorChain* JavascriptSynthesiser::getExtraChain (int slot) const noexcept
{
    return const_cast<JavascriptSynthesiser*> (this)->getModulationChains().getChain (slot);
}

Processor* JavascriptSynthesiser::getChildProcessor (int index)
{
    switch (index)
    {
        case Extra1: return getExtraChain (extra1Slot);
        case Extra2: return getExtraChain (extra2Slot);
        default:     return ModulatorSynth::getChildProcessor (index);
    }
}

const Processor* JavascriptSynthesiser::getChildProcessor (int index) const
{
    return const_cast<JavascriptSynthesiser*> (this)->getChildProcessor (index);
}

float JavascriptSynthesiser::readAttribute (int index) const
{
    // With the base's 4 attributes, index 3 is read from the base, while index 6 becomes index 2
    // of the script module. The other attribute methods split the index at the same place.
    return index < numModulatorSynthParameters
               ? ModulatorSynth::readAttribute (index)
               : readModuleAttribute (*this, getForwardingHandler (false), index - numModulatorSynthParameters);
}

float JavascriptSynthesiser::getDefaultValue (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getDefaultValue (index);

    return getControlDefaultValue (index - numModulatorSynthParameters);
}

AttributeRange JavascriptSynthesiser::getAttributeRange (int index) const
{
    return index < numModulatorSynthParameters
               ? ModulatorSynth::getAttributeRange (index)
               : getModuleAttributeRange (getForwardingHandler (false), index - numModulatorSynthParameters);
}

juce::Identifier JavascriptSynthesiser::getIdentifierForParameterIndex (int index) const
{
    return index < numModulatorSynthParameters
               ? ModulatorSynth::getIdentifierForParameterIndex (index)
               : getModuleAttributeId (*this, getForwardingHandler (false), index - numModulatorSynthParameters);
}

void JavascriptSynthesiser::applyAttribute (int index, float newValue)
{
    if (index < numModulatorSynthParameters)
        ModulatorSynth::applyAttribute (index, newValue);
    else
        applyModuleAttribute (*this, getForwardingHandler (false), index - numModulatorSynthParameters, newValue);
}

juce::ValueTree JavascriptSynthesiser::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();
    // Written into the tree the base has made, so that restoreFromValueTree() can give one and the
    // same tree to both halves.
    saveScriptModuleState (v, *this, *this);
    return v;
}

void JavascriptSynthesiser::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);
    restoreScriptModuleState (v, *this, *this);
}

float JavascriptSynthesiser::getModValueForNode (int chainIndex, int offset) const noexcept
{
    constexpr int pitchSlot = 1;
    auto* slot = getModulationChainSlot (chainIndex);

    if (slot == nullptr)
        return 1.0f;

    // The inner jmax keeps the upper limit from falling below the lower one when the block size is
    // still 0. With a block size of 512, an offset of 600 reads position 511.
    offset = juce::jlimit (0, juce::jmax (0, getLargestBlockSize() - 1), offset);

    if (chainIndex == pitchSlot)
    {
        // The pitch chain is indexed by sample. Without a value array, its constant value stands
        // for the whole block.
        if (auto* values = slot->getVoiceValuesForReading (0))
            return values[offset];

        return slot->getConstantValue();
    }

    return slot->getModulationValueAt (offset);
}

void JavascriptSynthesiser::registerApiClasses()
{
    objects.registerIn (*this, *this, *this, ScriptModuleObjects::Set::effect);
}

void JavascriptSynthesiser::postCompileCallback()
{
    callbacks.compiled();
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

} // namespace orva
