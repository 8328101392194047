#pragma once

#include "scripting/engine/ScriptingObject.h"

namespace orva
{

class Processor;
class Modulator;
class EffectProcessor;

namespace ScriptingObjects
{

/** The script's handle to one module of the tree. It never owns the module:
    it keeps a weak reference, so a handle outlives a deleted module and then
    refuses every method (as does a handle made around no module). Each
    script call that hands out a module makes a new handle.

    The handle's methods run on the thread of the calling callback; they
    write attribute values directly and post the module's asynchronous
    change message.
*/
class ModuleHandle : public ConstScriptingObject
{
public:
    /** module may be null: the handle is then invalid and carries invalidName. */
    ModuleHandle (ProcessorWithScriptingContent* owner, Processor* module, const juce::String& invalidName);
    ~ModuleHandle() override;

    /** The module while it lives, else null. */
    Processor* getModule() const noexcept;

    bool wasTargetDeleted() const override { return getModule() == nullptr; }
    bool targetExists() const override { return getModule() != nullptr; }

    /** The module's id; empty when invalid. */
    juce::String getId() const;

    /** Sets the attribute (as a 32-bit float) and sends the change message. */
    void setAttribute (int index, double newValue);

    /** The attribute's value; 0 when invalid. */
    double getAttribute (int index) const;

    /** The number of the module's attributes; 0 when invalid. */
    int getNumAttributes() const;

    void setBypassed (bool shouldBeBypassed);

    /** The bypass flag; false when invalid. */
    bool isBypassed() const;

protected:
    /** Adds getId, setAttribute, getAttribute, getNumAttributes, setBypassed
        and isBypassed to the method table. Derived constructors call it. */
    void registerModuleMethods();

private:
    juce::WeakReference<Processor> module;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleHandle)
};

/** A modulator; gives its module back for removal. */
class ScriptingModulator : public ModuleHandle
{
public:
    ScriptingModulator (ProcessorWithScriptingContent* owner, Modulator* m);
    juce::Identifier objectTypeId() const override { return "Modulator"; }

    /** The modulator while it lives, else null. */
    Modulator* getModulator() const noexcept;
};

/** An effect; gives its module back for removal. */
class ScriptingEffect : public ModuleHandle
{
public:
    ScriptingEffect (ProcessorWithScriptingContent* owner, EffectProcessor* fx);
    juce::Identifier objectTypeId() const override { return "Effect"; }

    /** The effect while it lives, else null. */
    EffectProcessor* getEffect() const noexcept;
};

/** A sound generator. */
class ScriptingSynth : public ModuleHandle
{
public:
    ScriptingSynth (ProcessorWithScriptingContent* owner, Processor* synth);
    juce::Identifier objectTypeId() const override { return "ChildSynth"; }
};

/** A MIDI processor. */
class ScriptingMidiProcessor : public ModuleHandle
{
public:
    ScriptingMidiProcessor (ProcessorWithScriptingContent* owner, Processor* midiProcessor);
    juce::Identifier objectTypeId() const override { return "MidiProcessor"; }
};

/** A module that plays an audio file. */
class ScriptingAudioSampleProcessor : public ModuleHandle
{
public:
    ScriptingAudioSampleProcessor (ProcessorWithScriptingContent* owner, Processor* p);
    juce::Identifier objectTypeId() const override { return "AudioSampleProcessor"; }
};

/** A module that owns lookup tables. */
class ScriptingTableProcessor : public ModuleHandle
{
public:
    ScriptingTableProcessor (ProcessorWithScriptingContent* owner, Processor* p);
    juce::Identifier objectTypeId() const override { return "TableProcessor"; }
};

/** An effect slot. */
class ScriptingSlotFX : public ModuleHandle
{
public:
    ScriptingSlotFX (ProcessorWithScriptingContent* owner, Processor* slot);
    juce::Identifier objectTypeId() const override { return "SlotFX"; }

    /** Script method "swap": exchanges what this slot and the slot of the
        other handle host (SlotFX::swap()). Refuses, with a script error
        report, a handle without slot on either side and an argument that is
        no slot handle. On the thread of the calling callback. */
    void swap (const juce::var& otherSlot);
};

/** The routing matrix of a module: "NumInputs" and "NumOutputs" as at
    construction (-1 without a matrix), and connections by channel index. */
class ScriptRoutingMatrix : public ConstScriptingObject
{
public:
    ScriptRoutingMatrix (ProcessorWithScriptingContent* owner, Processor* p);
    ~ScriptRoutingMatrix() override;

    juce::Identifier objectTypeId() const override { return "RoutingMatrix"; }

    bool wasTargetDeleted() const override { return module.get() == nullptr; }
    bool targetExists() const override { return module.get() != nullptr; }

    /** The module while it lives, else null. */
    Processor* getModule() const noexcept { return module.get(); }

    /** True when the connection was made; false when invalid or refused. */
    bool addConnection (int source, int destination);

    /** True when the source was disconnected. */
    bool removeConnection (int source, int destination);

    /** Disconnects every channel. */
    void clear();

private:
    juce::WeakReference<Processor> module;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptRoutingMatrix)
};

} // namespace ScriptingObjects
} // namespace orva
