// Script handles to modules: a weak reference each, refusing every method
// once the module is gone.

#include "scripting/api/ScriptModuleHandles.h"

#include "ov_core/effects/EffectProcessor.h"
#include "ov_core/modulation/Modulator.h"
#include "ov_core/processors/Processor.h"
#include "ov_core/processors/RoutableProcessor.h"
#include "ov_modules/effects/routing_utilities/SlotFX.h"

namespace orva::ScriptingObjects
{

namespace
{
template <class T>
T* handleSelf (ApiClass* a) noexcept
{
    return static_cast<T*> (static_cast<ConstScriptingObject*> (a));
}

/** The matrix takes the audio lock: its changes are refused on the audio thread. */
RoutableProcessor* matrixOwnerOffAudioThread (Processor* p)
{
    if (p == nullptr || p->getEngine()->getCurrentThread() == EngineThreadKinds::AudioThread)
        return nullptr;

    return dynamic_cast<RoutableProcessor*> (p);
}

int numConstantsFor (Processor* p)
{
    return p != nullptr ? getNumAttributesOfProcessor (p) + 1 : 1;
}
} // namespace

//==============================================================================
ModuleHandle::ModuleHandle (ProcessorWithScriptingContent* owner, Processor* m, const juce::String& invalidName)
    : ConstScriptingObject (owner, numConstantsFor (m)), module (m)
{
    instanceName = m != nullptr ? m->getId() : invalidName;
}

ModuleHandle::~ModuleHandle() = default;

Processor* ModuleHandle::getModule() const noexcept
{
    return module.get();
}

juce::String ModuleHandle::getId() const
{
    if (! checkValidObject())
        return {};

    return getModule()->getId();
}

void ModuleHandle::setAttribute (int index, double newValue)
{
    if (checkValidObject())
        getModule()->setAttribute (index, (float) newValue, juce::sendNotificationAsync);
}

double ModuleHandle::getAttribute (int index) const
{
    if (! checkValidObject())
        return 0.0;

    return (double) getModule()->getAttribute (index);
}

int ModuleHandle::getNumAttributes() const
{
    if (! checkValidObject())
        return 0;

    return getNumAttributesOfProcessor (getModule());
}

void ModuleHandle::setBypassed (bool shouldBeBypassed)
{
    if (checkValidObject())
        getModule()->setBypassed (shouldBeBypassed, juce::sendNotificationAsync);
}

bool ModuleHandle::isBypassed() const
{
    return checkValidObject() && getModule()->isBypassed();
}

void ModuleHandle::registerModuleMethods()
{
    addFunction ("getId", [] (ApiClass* a) { return juce::var (handleSelf<ModuleHandle> (a)->getId()); });

    addFunction2 ("setAttribute", [] (ApiClass* a, juce::var index, juce::var value)
    {
        handleSelf<ModuleHandle> (a)->setAttribute ((int) index, (double) value);
        return juce::var::undefined();
    });

    addFunction1 ("getAttribute", [] (ApiClass* a, juce::var index)
    {
        return juce::var (handleSelf<ModuleHandle> (a)->getAttribute ((int) index));
    });

    addFunction ("getNumAttributes", [] (ApiClass* a) { return juce::var (handleSelf<ModuleHandle> (a)->getNumAttributes()); });

    addFunction1 ("setBypassed", [] (ApiClass* a, juce::var b)
    {
        handleSelf<ModuleHandle> (a)->setBypassed ((bool) b);
        return juce::var::undefined();
    });

    addFunction ("isBypassed", [] (ApiClass* a) { return juce::var (handleSelf<ModuleHandle> (a)->isBypassed()); });
}

//==============================================================================
ScriptingModulator::ScriptingModulator (ProcessorWithScriptingContent* owner, Modulator* m)
    : ModuleHandle (owner, m, "Invalid Modulator")
{
    registerModuleMethods();
}

Modulator* ScriptingModulator::getModulator() const noexcept
{
    return dynamic_cast<Modulator*> (getModule());
}

ScriptingEffect::ScriptingEffect (ProcessorWithScriptingContent* owner, EffectProcessor* fx)
    : ModuleHandle (owner, fx, "Invalid Effect")
{
    registerModuleMethods();
}

EffectProcessor* ScriptingEffect::getEffect() const noexcept
{
    return dynamic_cast<EffectProcessor*> (getModule());
}

ScriptingSynth::ScriptingSynth (ProcessorWithScriptingContent* owner, Processor* synth)
    : ModuleHandle (owner, synth, "Invalid Effect")
{
    registerModuleMethods();
}

ScriptingMidiProcessor::ScriptingMidiProcessor (ProcessorWithScriptingContent* owner, Processor* midiProcessor)
    : ModuleHandle (owner, midiProcessor, "Invalid MidiProcessor")
{
    registerModuleMethods();
}

ScriptingAudioSampleProcessor::ScriptingAudioSampleProcessor (ProcessorWithScriptingContent* owner, Processor* p)
    : ModuleHandle (owner, p, "Invalid Processor")
{
    registerModuleMethods();
}

ScriptingTableProcessor::ScriptingTableProcessor (ProcessorWithScriptingContent* owner, Processor* p)
    : ModuleHandle (owner, p, "Invalid Processor")
{
    registerModuleMethods();
}

ScriptingSlotFX::ScriptingSlotFX (ProcessorWithScriptingContent* owner, Processor* slot)
    : ModuleHandle (owner, slot, "Invalid Effect")
{
    registerModuleMethods();

    addFunction1 ("swap", [] (ApiClass* a, juce::var otherSlot)
    {
        handleSelf<ScriptingSlotFX> (a)->swap (otherSlot);
        return juce::var::undefined();
    });
}

void ScriptingSlotFX::swap (const juce::var& otherSlot)
{
    auto* source = dynamic_cast<SlotFX*> (getModule());

    if (source == nullptr)
    {
        reportScriptError ("Source Slot is invalid");
        return;
    }

    auto* targetHandle = dynamic_cast<ScriptingSlotFX*> (otherSlot.getObject());

    if (targetHandle == nullptr)
    {
        reportScriptError ("Target Slot does not exist");
        return;
    }

    auto* target = dynamic_cast<SlotFX*> (targetHandle->getModule());

    if (target == nullptr)
    {
        reportScriptError ("Target Slot is invalid");
        return;
    }

    if (! source->swap (*target))
        reportScriptError ("The slots could not be swapped: the audio lock is busy or the target belongs to another engine");
}

//==============================================================================
ScriptRoutingMatrix::ScriptRoutingMatrix (ProcessorWithScriptingContent* owner, Processor* p)
    : ConstScriptingObject (owner, 2), module (p)
{
    auto* rp = dynamic_cast<RoutableProcessor*> (p);
    addConstant ("NumInputs", rp != nullptr ? rp->getMatrix().getNumSourceChannels() : -1);
    addConstant ("NumOutputs", rp != nullptr ? rp->getMatrix().getNumDestinationChannels() : -1);

    addFunction2 ("addConnection", [] (ApiClass* a, juce::var s, juce::var d)
    {
        return juce::var (handleSelf<ScriptRoutingMatrix> (a)->addConnection ((int) s, (int) d));
    });

    addFunction2 ("removeConnection", [] (ApiClass* a, juce::var s, juce::var d)
    {
        return juce::var (handleSelf<ScriptRoutingMatrix> (a)->removeConnection ((int) s, (int) d));
    });

    addFunction ("clear", [] (ApiClass* a)
    {
        handleSelf<ScriptRoutingMatrix> (a)->clear();
        return juce::var::undefined();
    });
}

ScriptRoutingMatrix::~ScriptRoutingMatrix() = default;

bool ScriptRoutingMatrix::addConnection (int source, int destination)
{
    if (! checkValidObject())
        return false;

    auto* rp = matrixOwnerOffAudioThread (getModule());
    return rp != nullptr && rp->getMatrix().addConnection (source, destination);
}

bool ScriptRoutingMatrix::removeConnection (int source, int destination)
{
    if (! checkValidObject())
        return false;

    auto* rp = matrixOwnerOffAudioThread (getModule());
    return rp != nullptr && rp->getMatrix().removeConnection (source, destination);
}

void ScriptRoutingMatrix::clear()
{
    if (checkValidObject())
        if (auto* rp = matrixOwnerOffAudioThread (getModule()))
            rp->getMatrix().clearAllConnections();
}

} // namespace orva::ScriptingObjects
