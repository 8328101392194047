// The Synth object's module methods: attributes, macros, handles and module changes.

#include "engine/scripting/api/SynthModules.h"

#include <cmath>

#include "engine/files/AudioSampleProcessor.h"
#include "engine/core/effects/EffectProcessor.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/modulation/Modulator.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/MidiProcessor.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/core/processors/RoutableProcessor.h"
#include "engine/core/services/BoundedRegex.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/effects/routing_utilities/SlotFX.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/scripting/api/SamplerApi.h"
#include "engine/scripting/api/ScriptModuleHandles.h"
#include "engine/scripting/api/objects/ScriptedMidiPlayer.h"
#include "engine/scripting/base/ScriptRunner.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingApi
{

using namespace ScriptingObjects;

namespace
{
/** Refusals of script calls go to the script error report (see ScriptingObject). */
void refuseModuleCall (const juce::String& text)
{
    ScriptingObject::reportScriptError (text);
}

/** A fixed text is formed only for an observer: the refusal allocates nothing on the audio thread. */
void refuseModuleCall (const char* text)
{
    // A string literal binds to this overload without a conversion, while a text joined from ids
    // is already a juce::String and takes the other one. Without this overload each refusal with a
    // literal would build a String first.
    ScriptingObject::reportScriptError (text);
}

// Shared by the three methods that take a chain id. It is built once as a static, so refusing a
// wrong chain does not assemble the text again.
const juce::String noValidChainText = "No valid chainType - 1= GainModulation, 2=PitchModulation";

// Wraps a module for the script. A null p, or one that is not a ModuleType, still yields a handle
// object, only with a null module inside, so the getters return an object even after a refusal.
// The returned var holds the reference that keeps the new handle alive.
template <class HandleType, class ModuleType>
juce::var makeHandle (ProcessorWithScriptingContent* owner, Processor* p)
{
    return juce::var (new HandleType (owner, dynamic_cast<ModuleType*> (p)));
}
} // namespace

//==============================================================================
SynthModules::SynthModules (ProcessorWithScriptingContent* sp, ModulatorSynth* ownerSynth)
    : scriptProcessor (sp), owner (ownerSynth),
      moduleTreeAccess (dynamic_cast<Processor*> (sp), dynamic_cast<ScriptRunner*> (sp))
{
}

SynthModules::~SynthModules() = default;

// Null when the owner is gone or is no ModulatorSynth. Callers ask again on each call and test the
// result instead of keeping the pointer.
ModulatorSynth* SynthModules::getOwner() const noexcept
{
    return dynamic_cast<ModulatorSynth*> (owner.get());
}

// Maps the script's chain number to a chain of the owner: 1 is gain, 2 is pitch. Null stands both
// for another number and for a missing owner, so a caller that must tell them apart checks
// getOwner() first.
ModulatorChain* SynthModules::getModulatorChain (int chainId) const
{
    auto* o = getOwner();

    if (o == nullptr)
        return nullptr;

    switch (chainId)
    {
        case 1: return o->getGainChain();
        case 2: return o->getPitchChain();
        default: return nullptr;
    }
}

// True only while a script processor exists and is in its initialisation phase; without one the
// answer is false, which closes the getters that are limited to that phase.
bool SynthModules::isInitialising() const noexcept
{
    auto* sp = getScriptProcessor();
    return sp != nullptr && sp->isInitialisationPhase();
}

// Returns the first module of type T with exactly this id, in iterator order, or null. It reports
// nothing itself, so the caller decides whether a miss is an error.
template <class T>
Processor* SynthModules::findBelowOwner (const juce::String& name) const
{
    if (owner.get() == nullptr)
        return nullptr;

    Processor::Iterator<T> it (owner.get());

    // T may be an interface that is not itself a Processor, such as the table or audio sample
    // types, so the id is read through a cast to Processor.
    while (auto* t = it.getNextProcessor())
        if (auto* p = dynamic_cast<Processor*> (t); p != nullptr && p->getId() == name)
            return p;

    return nullptr;
}

// The common path of the getters limited to onInit: check the phase, search below the owner,
// report a miss. The label is the method name noted for a call at the wrong time.
template <class T>
Processor* SynthModules::findForInitGetter (const juce::String& name, const char* label) const
{
    if (! isInitialising())
    {
        // Returning before the search means a call at the wrong time yields just this note and no
        // additional "was not found" error.
        noteCallOutsideCallback (label, "onInit");
        return nullptr;
    }

    auto* p = findBelowOwner<T> (name);

    if (p == nullptr)
        refuseModuleCall (name + " was not found. ");

    return p;
}

//==============================================================================
// Attributes and macros

juce::var SynthModules::setAttribute (const juce::var& attributeIndex, const juce::var& newValue)
{
    // The value is narrowed to float and the notification is sent asynchronously. Without an owner
    // the call does nothing and reports nothing.
    if (auto* o = getOwner())
        o->setAttribute ((int) attributeIndex, (float) (double) newValue, juce::sendNotificationAsync);

    return juce::var::undefined();
}

juce::var SynthModules::getAttribute (const juce::var& attributeIndex)
{
    if (auto* o = getOwner())
        return (double) o->getAttribute ((int) attributeIndex);

    // The fallback without an owner. An attribute whose value is -1.0 reads the same, so the
    // result alone does not prove that the owner is missing.
    return -1.0;
}

// Counts the modules held directly by the owner's handler, not those nested deeper. An owner that
// is no Chain is reported and gives -1, which differs from 0 for an empty chain.
juce::var SynthModules::getNumChildSynths()
{
    if (auto* c = dynamic_cast<Chain*> (owner.get()))
        return c->getHandler()->getNumProcessors();

    refuseModuleCall ("getNumChildSynths() can only be called on Chains!");
    return -1;
}

juce::var SynthModules::setMacroControl (const juce::var& macroIndex, const juce::var& newValue)
{
    auto* chain = dynamic_cast<ModulatorSynthChain*> (owner.get());

    if (chain == nullptr)
    {
        refuseModuleCall ("setMacroControl() can only be called on ModulatorSynthChains");
        return juce::var::undefined();
    }

    const int index = (int) macroIndex;

    // Scripts count macros from 1 while the chain counts from 0, so 1 to 8 become 0 to 7 below. An
    // argument that converts to 0, such as undefined, is refused here instead of reaching the
    // chain as -1.
    if (index < 1 || index > 8)
    {
        refuseModuleCall ("macroIndex must be between 1 and 8!");
        return juce::var::undefined();
    }

    chain->setMacroControl (index - 1, (float) (double) newValue, juce::sendNotification);
    return juce::var::undefined();
}

// Changes one modulator in the gain or pitch chain, addressed by its position there, which
// getModulatorIndex() supplies. Two negative attribute numbers select intensity and bypass; other
// numbers go to the modulator as its own attributes.
juce::var SynthModules::setModulatorAttribute (const juce::var& chainId, const juce::var& modulatorIndex,
                                               const juce::var& attributeIndex, const juce::var& newValue)
{
    // Checked ahead of the chain, because getModulatorChain() also gives null without an owner and
    // the script would then be told that its chain type is wrong.
    if (getOwner() == nullptr)
        return juce::var::undefined();

    const int chainType = (int) chainId;
    auto* chain = getModulatorChain (chainType);

    if (chain == nullptr)
    {
        refuseModuleCall (noValidChainText);
        return juce::var::undefined();
    }

    const int index = (int) modulatorIndex;
    auto* modulator = chain->getHandler()->getProcessor (index);

    if (modulator == nullptr)
    {
        refuseModuleCall ("No Modulator found in " + juce::String (chainType == 1 ? "GainModulation" : "PitchModulation")
                           + " at index " + juce::String (index));
        return juce::var::undefined();
    }

    const float value = (float) (double) newValue;

    // Intensity and bypass have setters of their own, so their numbers are picked out before the
    // default case passes the index on unchanged.
    switch ((int) attributeIndex)
    {
        case -12:
            // On the pitch chain 7 semitones become 7 / 12 = 0.583 octaves, and 24 would be 2.0
            // but is limited to 1.0. On the gain chain the value is passed on without a limit. A
            // module without the Modulation interface is left as it is.
            if (auto* m = dynamic_cast<Modulation*> (modulator))
            {
                // Semitones on the pitch chain: a frequency factor of 2^(value / 12)
                // limited to 0.5 .. 2.0, which the engine keeps in octaves.
                m->setIntensity (chainType == 2 ? juce::jlimit (-1.0f, 1.0f, value / 12.0f) : value);
            }
            break;

        case -13:
            // Only exactly 1.0 bypasses; 0, 0.5 or 2 switch the modulator on. No notification is
            // sent here because the change message after the switch covers it.
            modulator->setBypassed (value == 1.0f, juce::dontSendNotification);
            break;

        default:
            modulator->setInternalAttribute ((int) attributeIndex, value);
            break;
    }

    // One message for all three cases, sent after the new value is in place so that listeners read
    // the changed state.
    modulator->sendChangeMessageFromAnyThread();
    return juce::var::undefined();
}

//==============================================================================
// Handles below the owner

juce::var SynthModules::getModulator (const juce::var& name)
{
    return makeHandle<ScriptingModulator, Modulator> (getScriptProcessor(), findForInitGetter<Modulator> (name.toString(), "getModulator()"));
}

juce::var SynthModules::getEffect (const juce::var& name)
{
    return makeHandle<ScriptingEffect, EffectProcessor> (getScriptProcessor(), findForInitGetter<EffectProcessor> (name.toString(), "getEffect()"));
}

juce::var SynthModules::getMidiProcessor (const juce::var& name)
{
    auto* self = dynamic_cast<Processor*> (getScriptProcessor());

    // Tested only during initialisation, so that a later call falls through to findForInitGetter()
    // and gets the note about the phase instead of this error. The script still receives a handle,
    // with no module in it.
    if (isInitialising() && self != nullptr && name.toString() == self->getId())
    {
        refuseModuleCall ("You can't get a reference to yourself!");
        return makeHandle<ScriptingMidiProcessor, Processor> (getScriptProcessor(), nullptr);
    }

    return makeHandle<ScriptingMidiProcessor, Processor> (getScriptProcessor(), findForInitGetter<MidiProcessor> (name.toString(), "getMidiProcessor()"));
}

juce::var SynthModules::getChildSynth (const juce::var& name)
{
    return makeHandle<ScriptingSynth, Processor> (getScriptProcessor(), findForInitGetter<ModulatorSynth> (name.toString(), "getChildSynth()"));
}

juce::var SynthModules::getTableProcessor (const juce::var& name)
{
    return makeHandle<ScriptingTableProcessor, Processor> (getScriptProcessor(), findForInitGetter<LookupTableProcessor> (name.toString(), "getScriptingTableProcessor()"));
}

juce::var SynthModules::getSampler (const juce::var& name)
{
    auto* p = findForInitGetter<ModulatorSampler> (name.toString(), "getSampler()");
    return juce::var (new Sampler (getScriptProcessor(), dynamic_cast<ModulatorSampler*> (p)));
}

juce::var SynthModules::getSlotFX (const juce::var& name)
{
    return makeHandle<ScriptingSlotFX, Processor> (getScriptProcessor(), findForInitGetter<SlotFX> (name.toString(), "getSlotFX()"));
}

// Unlike the neighbouring getters this one has no phase check and also works after onInit, so it
// calls findBelowOwner() directly and reports a miss itself.
juce::var SynthModules::getAudioSampleProcessor (const juce::var& name)
{
    auto* p = findBelowOwner<AudioSampleProcessor> (name.toString());

    if (p == nullptr)
        refuseModuleCall (name.toString() + " was not found. ");

    return makeHandle<ScriptingAudioSampleProcessor, Processor> (getScriptProcessor(), p);
}

// Gets a direct child of the owner by its position, during onInit only. A wrong index, an owner
// that is no Chain or a child that is no ModulatorSynth yields an empty handle without an error.
juce::var SynthModules::getChildSynthByIndex (const juce::var& index)
{
    if (! isInitialising())
    {
        noteCallOutsideCallback ("getChildSynthByIndex()", "onInit");
        return makeHandle<ScriptingSynth, Processor> (getScriptProcessor(), nullptr);
    }

    Processor* child = nullptr;

    // With three children the indices 0 to 2 pass; -1 and 3 leave child null. The range is tested
    // before the handler is asked for the module.
    if (auto* c = dynamic_cast<Chain*> (owner.get()))
        if (juce::isPositiveAndBelow ((int) index, c->getHandler()->getNumProcessors()))
            child = dynamic_cast<ModulatorSynth*> (c->getHandler()->getProcessor ((int) index));

    return makeHandle<ScriptingSynth, Processor> (getScriptProcessor(), child);
}

//==============================================================================
// Handles and lists from the tree

juce::var SynthModules::getMidiPlayer (const juce::var& playerId)
{
    Processor* player = nullptr;
    auto* sp = dynamic_cast<Processor*> (getScriptProcessor());

    if (sp != nullptr)
    {
        // The search starts at the root, so modules outside the owner are found too, and at any
        // time, not just in onInit. The first module with the id decides: if it is no MidiPlayer
        // the call is refused, even if a player with the same id follows.
        auto* p = findFirstProcessorWithId (sp->getEngine()->getRootProcessor(), playerId.toString());

        if (p == nullptr)
            refuseModuleCall (playerId.toString() + " was not found");
        else if (dynamic_cast<MidiPlayer*> (p) == nullptr)
            refuseModuleCall (playerId.toString() + " is not a MIDI Player");
        else
            player = p;
    }

    return makeHandle<ScriptedMidiPlayer, Processor> (getScriptProcessor(), player);
}

// Follows the same steps as getMidiPlayer(), from the root and in any phase, but accepts modules
// that are a RoutableProcessor. After a refusal the matrix object is created with a null module.
juce::var SynthModules::getRoutingMatrix (const juce::var& processorId)
{
    Processor* module = nullptr;
    auto* sp = dynamic_cast<Processor*> (getScriptProcessor());

    if (sp != nullptr)
    {
        auto* p = findFirstProcessorWithId (sp->getEngine()->getRootProcessor(), processorId.toString());

        if (p == nullptr)
            refuseModuleCall (processorId.toString() + " was not found");
        else if (dynamic_cast<RoutableProcessor*> (p) == nullptr)
            refuseModuleCall (processorId.toString() + " does not have a routing matrix");
        else
            module = p;
    }

    return juce::var (new ScriptRoutingMatrix (getScriptProcessor(), module));
}

// Collects handles for the modulators of the whole tree whose id matches the pattern, in iterator
// order and in any phase. The result is always an array, empty if nothing matches.
juce::var SynthModules::getAllModulators (const juce::var& regex)
{
    juce::Array<juce::var> result;
    auto* sp = dynamic_cast<Processor*> (getScriptProcessor());

    if (sp == nullptr)
        return result;

    const auto pattern = regex.toString();
    Processor::Iterator<Modulator> it (sp->getEngine()->getRootProcessor());

    // Any outcome other than a match just skips the module, so a pattern that cannot be evaluated
    // shortens the list and raises no error here.
    while (auto* m = it.getNextProcessor())
        if (BoundedRegex::findFirst (pattern, m->getId()).outcome == BoundedRegex::Outcome::match)
            result.add (juce::var (new ScriptingModulator (getScriptProcessor(), m)));

    return result;
}

// The counterpart of getAllModulators() with a narrower reach: only effects below the owner, and
// only during onInit.
juce::var SynthModules::getAllEffects (const juce::var& regex)
{
    // Returns an empty var, not an empty array, so a script can tell a call at the wrong time from
    // a search without matches.
    if (! isInitialising() || owner.get() == nullptr)
        return {};

    juce::Array<juce::var> result;
    const auto pattern = regex.toString();
    Processor::Iterator<EffectProcessor> it (owner.get());

    while (auto* fx = it.getNextProcessor())
        if (BoundedRegex::findFirst (pattern, fx->getId()).outcome == BoundedRegex::Outcome::match)
            result.add (juce::var (new ScriptingEffect (getScriptProcessor(), fx)));

    return result;
}

// Lists the ids of the modules below the owner whose type name, from getName(), equals the
// argument exactly. The ids are plain strings that the onInit getters accept as names.
juce::var SynthModules::getIdList (const juce::var& type)
{
    if (! isInitialising() || owner.get() == nullptr)
        return {};

    juce::Array<juce::var> result;
    const auto typeName = type.toString();
    auto* self = dynamic_cast<Processor*> (getScriptProcessor());
    Processor::Iterator<Processor> it (owner.get());

    // The calling script processor is left out of its own list, in line with getMidiProcessor(),
    // which refuses a reference to the caller.
    while (auto* p = it.getNextProcessor())
        if (p != self && p->getName() == typeName)
            result.add (p->getId());

    return result;
}

// Returns the position of the first modulator with this id in the chosen chain, counted from 0.
// Both refusals return -1, so the result must be checked before it is used as an index.
juce::var SynthModules::getModulatorIndex (const juce::var& chainId, const juce::var& id)
{
    auto* chain = getModulatorChain ((int) chainId);

    if (chain == nullptr)
    {
        refuseModuleCall (noValidChainText);
        return -1;
    }

    const auto text = id.toString();
    auto* handler = chain->getHandler();

    for (int i = 0; i < handler->getNumProcessors(); ++i)
        if (auto* p = handler->getProcessor (i); p != nullptr && p->getId() == text)
            return i;

    refuseModuleCall ("Modulator " + text + " was not found in " + chain->getId());
    return -1;
}

//==============================================================================
// Module changes

juce::var SynthModules::addModulator (const juce::var& chainId, const juce::var& type, const juce::var& id)
{
    // Resolved first, so that with a wrong chain id nothing is added and the script gets an empty
    // var instead of a handle.
    auto* chain = getModulatorChain ((int) chainId);

    if (chain == nullptr)
    {
        refuseModuleCall (noValidChainText);
        return {};
    }

    auto* p = moduleTreeAccess.addModule (chain, type.toString(), id.toString(), -1);
    auto* m = dynamic_cast<Modulator*> (p);

    // Null covers both a refused module and one of another type. The error does not end the
    // method: a ScriptingModulator without a module is still returned.
    if (m == nullptr)
        refuseModuleCall ("Processor with id " + id.toString() + " could not be generated");

    return juce::var (new ScriptingModulator (getScriptProcessor(), m));
}

juce::var SynthModules::addEffect (const juce::var& type, const juce::var& id, const juce::var& index)
{
    auto* o = getOwner();
    // The position comes from the script and is passed on unchecked by this method. Without an
    // owner nothing is added, and the script receives an effect handle with no module.
    auto* p = o != nullptr ? moduleTreeAccess.addModule (o->getEffectChain(), type.toString(), id.toString(), (int) index) : nullptr;
    return juce::var (new ScriptingEffect (getScriptProcessor(), dynamic_cast<EffectProcessor*> (p)));
}

// The result tells whether the argument was a modulator handle, not whether a module was removed.
// Numbers, strings, undefined and other kinds of handles give false and change nothing.
juce::var SynthModules::removeModulator (const juce::var& modulator)
{
    if (auto* handle = dynamic_cast<ScriptingModulator*> (modulator.getObject()))
    {
        moduleTreeAccess.removeModule (handle->getModulator());
        return true;
    }

    return false;
}

juce::var SynthModules::removeEffect (const juce::var& effect)
{
    // The cast accepts effect handles only, so a modulator handle passed here returns false and
    // its module stays in the tree.
    if (auto* handle = dynamic_cast<ScriptingEffect*> (effect.getObject()))
    {
        moduleTreeAccess.removeModule (handle->getEffect());
        return true;
    }

    return false;
}

} // namespace orva::ScriptingApi
