/*
 * Turns the output of eight modulation chains into macro control movements without making a sound.
 * The voices exist so that the chains have notes to follow, from startNote() until checkRelease()
 * ends them. In each block preVoiceRendering() runs the base class's step first, then reads one
 * value per active chain and passes it to the main synth chain if it differs from the one kept in
 * lastValues.
 */
#include "engine/modules/synths/MacroModulationSource.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"

namespace orva {

void MacroModulationSourceVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* s, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, s, pitchWheel);
    pitchIncrement = 1.0;
    playbackPosition = 0.0;
}

void MacroModulationSourceVoice::calculateBlock (int startSample, int numSamples)
{
    // The voice renders nothing itself, so without this the range would keep whatever the buffer
    // held before.
    voiceBuffer.clear (startSample, numSamples);
}

void MacroModulationSourceVoice::checkRelease()
{
    // Tested before the release state: a voice can be killed while its key is still held, and the
    // check below would then keep it.
    if (isBeingKilled())
    {
        resetVoice();
        return;
    }

    if (! isReleased())
        return;

    // A released note ends once no envelope of a macro chain plays for it.
    auto* owner = static_cast<MacroModulationSource*> (getOwnerSynth());

    // One chain with an envelope still playing is enough to keep the voice. Without active
    // envelopes in any chain, it ends at the first check after the release.
    for (int i = 0; i < MacroModulationSource::numMacroChains; ++i)
        if (auto* chain = owner->getMacroChain (i))
            if (chain->hasActivePolyEnvelopes() && chain->isVoicePlaying (getVoiceIndex()))
                return;

    resetVoice();
}

//==============================================================================
MacroModulationSource::MacroModulationSource (MainController* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices)
{
    for (int i = 0; i < numMacroChains; ++i)
        getModulationChains().addChainDescription ({ this, "Macro " + juce::String (i + 1), 0, Modulation::GainMode });

    finaliseModulationChains();

    // FF90FFB1 at saturation 0.4, then 0.9 of its brightness.
    const auto colour = juce::Colour (0xFF90FFB1).withSaturation (0.4f);
    const auto chainColour = colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * 0.9f));

    for (int i = 0; i < numMacroChains; ++i)
    {
        // Macro chains sit behind the first two slots: "Macro 1" is slot 2 and "Macro 8" slot 9.
        auto* slot = getModulationChainSlot (firstMacroSlot + i);
        slot->setExpandVoiceValues (true);
        slot->setIncludeMonophonicValues (true);
        slot->getChain()->setColour (chainColour);
        slot->getChain()->getHandler()->addListener (this);
    }

    for (int i = 0; i < numVoices; ++i)
        addVoice (new MacroModulationSourceVoice (this));

    addSound (new MacroModulationSourceSound());

    setDisabledChain (GainModulation, true);
    setDisabledChain (PitchModulation, true);
    setDisabledChain (EffectChain, true);
    setRequiresEnvelope (false);
}

MacroModulationSource::~MacroModulationSource()
{
    // Runs before the base class is destroyed, while the chains can still be reached through it.
    for (int i = 0; i < numMacroChains; ++i)
        if (auto* chain = getMacroChain (i))
            chain->getHandler()->removeListener (this);
}

ModulatorChain* MacroModulationSource::getMacroChain (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numMacroChains) ? modChains->getChain (firstMacroSlot + index) : nullptr;
}

Processor* MacroModulationSource::getChildProcessor (int index)
{
    // Macro chains follow the internal ones: index numInternalChains + 2 gives "Macro 3", and an
    // index past the last chain gives null.
    if (index >= numInternalChains)
        return getMacroChain (index - numInternalChains);

    return ModulatorSynth::getChildProcessor (index);
}

const Processor* MacroModulationSource::getChildProcessor (int index) const
{
    return const_cast<MacroModulationSource*> (this)->getChildProcessor (index);
}

void MacroModulationSource::killAllVoices()
{
    for (auto* v : activeVoices)
        v->resetVoice();

    effectChain->killMasterEffects();
}

void MacroModulationSource::preVoiceRendering (int startSample, int numSamples)
{
    ModulatorSynth::preVoiceRendering (startSample, numSamples);

    auto* root = getMainController()->getMainSynthChain();

    for (int i = 0; i < numMacroChains; ++i)
    {
        auto* slot = getModulationChainSlot (firstMacroSlot + i);
        auto* chain = slot->getChain();

        // A skipped chain leaves its macro and its stored value as they are.
        if (chain->isBypassed() || ! chain->hasActiveMods())
            continue;

        const auto v = slot->hasMonophonicValues() ? slot->getFirstMonophonicValue() : 1.0f;
        const auto value = slot->getModulationValueAt (startSample) * v;

        // An exact comparison, so a steady chain sends nothing. A value of 0.5 arrives as 63.5;
        // the stored values start at 0, so a first value of 0 is not sent.
        if (value != lastValues[i] && root != nullptr)
            root->setMacroControl (i, value * 127.0f, juce::sendNotificationAsync);

        lastValues[i] = value;
        chain->setOutputValue (value);
    }

    juce::ignoreUnused (numSamples);
}

} // namespace orva
