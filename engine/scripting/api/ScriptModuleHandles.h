#pragma once

#include "engine/scripting/api/ModuleTreeAccess.h"
#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{

class Processor;
class Modulator;
class Modulation;
class EffectProcessor;
class Table;

namespace ScriptingObjects
{

/** The script's handle to one module of the tree. It never owns the module:
    it keeps a weak reference, so a handle outlives a deleted module and then
    refuses every method with its fallback result (as does a handle made
    around no module). Each script call that hands out a module makes a new
    handle; a handle never binds to another module.

    Its instance name is the module's id at construction ("Invalid ..."
    without a module). Its constants are "ScriptParameters" (the interface
    components of a script module by name, each holding its attribute index)
    and one integer constant per attribute, named by the attribute.

    The methods run on the thread of the calling callback. Attribute, bypass
    and intensity changes take no lock and post the module's asynchronous
    change message. State export and restore read and rebuild the module's
    tree: they are refused on the audio thread (a non-fatal report).
*/
class ModuleHandle : public ConstScriptingObject
{
public:
    /** module may be null: the handle is then invalid and carries invalidName.
        numExtraConstants: the constants beside the attribute constants (1 for
        "ScriptParameters", 0 for handles without it). */
    ModuleHandle (ProcessorWithScriptingContent* owner, Processor* module, const juce::String& invalidName,
                  int numExtraConstants = 1);
    ~ModuleHandle() override;

    /** The module while it lives, else null. */
    Processor* getModule() const noexcept;

    bool wasTargetDeleted() const override { return getModule() == nullptr; }
    bool targetExists() const override { return getModule() != nullptr; }

    /** The module's id; empty when invalid. */
    juce::String getId() const;

    /** What the debugger shows as the handle's name: the module's id while
        it lives, "Invalid" once it is gone (or without one). */
    juce::String getIdOrInvalid() const;

    /** The module's type identifier; empty when invalid. */
    juce::String getType() const;

    /** Sets the attribute (as a 32-bit float) and sends the change message. */
    void setAttribute (int index, double newValue);

    /** The attribute's value; 0 when invalid. */
    double getAttribute (int index) const;

    /** The attribute's identifier; empty when invalid or out of range. */
    juce::String getAttributeId (int index) const;

    /** The number of the module's attributes; 0 when invalid. */
    int getNumAttributes() const;

    void setBypassed (bool shouldBeBypassed);

    /** The bypass flag; false when invalid. */
    bool isBypassed() const;

    /** The module's published output level of the left (or right) channel; 0 when invalid. */
    double getCurrentLevel (bool leftChannel) const;

    /** The module's state as compressed base64 text; "" when invalid or on
        the audio thread. With toClipboard the text in double quotes also goes
        to the system clipboard (from the message thread; nothing without a display). */
    juce::String exportState (bool toClipboard);

    /** Restores the module from exportState() text; it keeps its id. Text that
        does not decode changes nothing (reported). Not on the audio thread. */
    void restoreState (const juce::String& base64State);

    /** The interface values of a script module as compressed base64 text; ""
        otherwise (reported for a module without interface). */
    juce::String exportScriptControls();

    /** Restores the interface values of a script module from such text. */
    void restoreScriptControls (const juce::String& base64Controls);

protected:
    /** Adds getId, setAttribute, getAttribute, getNumAttributes, setBypassed
        and isBypassed to the method table. */
    void registerModuleMethods();

    /** Adds addModulator, getModulatorChain, addGlobalModulator and
        addStaticGlobalModulator, in that order, working through the tree
        editor of the handle kind S. */
    template <class S>
    void registerModulatorHostMethods();

    /** "ScriptParameters" (when withScriptParameters) and the attribute
        constants of a valid module. Derived constructors call it first. */
    void addModuleConstants (bool withScriptParameters);

    /** The handle in a wrapper. */
    template <class T>
    static T& self (ApiClass* a) noexcept
    {
        return *static_cast<T*> (static_cast<ConstScriptingObject*> (a));
    }

    /** The module's child at chainIndex as a T; reports "Modulator Chain with
        index N does not exist" when there is none. */
    template <class T>
    T* findChildChain (int chainIndex) const;

    /** The child chain's new modulator handle, or void, for addModulator. */
    juce::var addModulatorTo (ModuleTreeEditor& editor, int chainIndex, const juce::String& type, const juce::String& id);

    /** addGlobalModulator and addStaticGlobalModulator. */
    juce::var addGlobalModulatorTo (ModuleTreeEditor& editor, int chainIndex, const juce::var& global,
                                    const juce::String& id, bool asStatic);

    /** getModulatorChain: a modulator handle for the child at chainIndex. */
    juce::var getModulatorChainHandle (int chainIndex) const;

    /** True on the engine's audio thread. */
    bool isOnAudioThread() const noexcept;

private:
    juce::WeakReference<Processor> module;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleHandle)
};

//==============================================================================
/** A modulator ("Modulator"): attributes, intensity by modulation mode (gain
    0..1; pitch -12..12 semitones, stored divided by 12; bipolar -1..1),
    state, its child chains and element access by attribute name
    (handle["Gain"] = 0.5; reading an element always gives 1.0). */
class ScriptingModulator : public ModuleHandle,
                           public AssignableObject
{
public:
    ScriptingModulator (ProcessorWithScriptingContent* owner, Modulator* m);
    ~ScriptingModulator() override;

    juce::Identifier objectTypeId() const override { return "Modulator"; }

    /** The modulator while it lives, else null. */
    Modulator* getModulator() const noexcept;

    /** Limited by the modulation mode, then handed to the intensity smoother. */
    void setIntensity (double newValue);

    /** The intensity; in semitones on a pitch modulator; 0 when invalid. */
    double getIntensity() const;

    /** The value a modulator chain publishes for display, the output meter
        of another module; 0 when invalid. */
    double getModulatorLevel() const;

    /** A table-processor handle (an invalid one for an invalid handle), or
        void when the modulator has no tables. */
    juce::var asTableProcessor();

    juce::String valueText() const override;
    juce::String displayName() const override { return getIdOrInvalid(); }
    juce::String dataTypeText() const override { return objectTypeId().toString(); }

    void storeAt (int index, const juce::var& newValue) override;
    juce::var loadAt (int index) const override;

    /** Throws "Modulator does not exist" on an invalid handle. */
    int indexForKey (const juce::var& key) const override;

private:
    Modulation* modulation = nullptr;
    friend class ModuleHandle; // its shared method table works through the editor
    ModuleTreeEditor treeEditor;
};

//==============================================================================
/** An effect ("Effect"). Its restoreState() keeps the audio suspended. */
class ScriptingEffect : public ModuleHandle
{
public:
    ScriptingEffect (ProcessorWithScriptingContent* owner, EffectProcessor* fx);
    ~ScriptingEffect() override;

    juce::Identifier objectTypeId() const override { return "Effect"; }
    juce::String displayName() const override { return getIdOrInvalid(); }
    juce::String dataTypeText() const override { return objectTypeId().toString(); }

    /** The effect while it lives, else null. */
    EffectProcessor* getEffect() const noexcept;

    /** Restores the effect's state with the voices killed: on the scripting
        or loading thread it waits (bounded) for the suspension; from other
        threads the audio keeps running while the state is restored. */
    void restoreEffectState (const juce::String& base64State);

    /** The filter modes of the engine's filter bank as constants
        ("FilterModes"): LowPass 0 ... RingMod 17. Wraps no module. */
    class FilterModeObject : public ConstScriptingObject
    {
    public:
        explicit FilterModeObject (ProcessorWithScriptingContent* owner);
        juce::Identifier objectTypeId() const override { return "FilterModes"; }
    };

private:
    friend class ModuleHandle; // its shared method table works through the editor
    ModuleTreeEditor treeEditor;
};

//==============================================================================
/** A sound generator ("ChildSynth"). */
class ScriptingSynth : public ModuleHandle
{
public:
    ScriptingSynth (ProcessorWithScriptingContent* owner, Processor* synth);
    ~ScriptingSynth() override;

    juce::Identifier objectTypeId() const override { return "ChildSynth"; }

    /** The synth's sounding voices (those being stopped left out), then " voices". */
    juce::String valueText() const override;
    juce::String displayName() const override { return getIdOrInvalid(); }
    juce::String dataTypeText() const override { return objectTypeId().toString(); }

    /** A handle for the child sound generator at index; invalid outside
        onInit, for an index out of range and below a module that is no
        container. */
    juce::var getChildSynthByIndex (int index);

    /** A Sampler object for a sampler, void for another module, a Sampler
        object without sampler for an invalid handle. */
    juce::var asSampler();

private:
    friend class ModuleHandle; // its shared method table works through the editor
    ModuleTreeEditor treeEditor;
};

//==============================================================================
/** A MIDI processor ("MidiProcessor"), with element access by attribute name. */
class ScriptingMidiProcessor : public ModuleHandle,
                               public AssignableObject
{
public:
    ScriptingMidiProcessor (ProcessorWithScriptingContent* owner, Processor* midiProcessor);
    ~ScriptingMidiProcessor() override;

    juce::Identifier objectTypeId() const override { return "MidiProcessor"; }
    juce::String displayName() const override { return getIdOrInvalid(); }

    /** A MIDI-player object for a MIDI player; void (reported) for another module. */
    juce::var asMidiPlayer();

    void storeAt (int index, const juce::var& newValue) override;
    juce::var loadAt (int index) const override;

    /** -1 for no match and on an invalid handle. */
    int indexForKey (const juce::var& key) const override;
};

//==============================================================================
/** A module that plays an audio file ("AudioSampleProcessor"). */
class ScriptingAudioSampleProcessor : public ModuleHandle
{
public:
    ScriptingAudioSampleProcessor (ProcessorWithScriptingContent* owner, Processor* p);
    ~ScriptingAudioSampleProcessor() override;

    juce::Identifier objectTypeId() const override { return "AudioSampleProcessor"; }
    juce::String displayName() const override { return objectTypeId().toString(); }

    /** Samples of the loaded file; 0 without one and when invalid. */
    int getSampleLength() const;

    /** The range start .. max (start, end), limited to the loaded audio,
        set under the audio lock. Refused on the audio thread. */
    void setSampleRange (int startSample, int endSample);

    /** Loads the file of the pool reference text (the module takes its
        file lock); an empty text unloads. Refused on the audio thread. */
    void setFile (const juce::String& fileName);
};

//==============================================================================
/** A module with lookup tables ("TableProcessor"): its table points, the
    first argument of each method selecting the table. Edits are refused on
    the audio thread (rendering a table allocates). */
class ScriptingTableProcessor : public ModuleHandle
{
public:
    ScriptingTableProcessor (ProcessorWithScriptingContent* owner, Processor* p);
    ~ScriptingTableProcessor() override;

    juce::Identifier objectTypeId() const override { return "TableProcessor"; }
    juce::String displayName() const override { return objectTypeId().toString(); }

    void addTablePoint (int tableIndex, float x, float y);
    void reset (int tableIndex);
    void setTablePoint (int tableIndex, int pointIndex, float x, float y, float curve);
    juce::String exportAsBase64 (int tableIndex) const;
    void restoreFromBase64 (int tableIndex, const juce::String& state);

private:
    /** The table, or null with "No table" reported. */
    Table* findTable (int tableIndex) const;

    /** Renders the table and posts its change message. */
    static void tableChanged (Table& t);
};

//==============================================================================
/** An effect slot ("SlotFX"): loads, clears and exchanges the effect it hosts. */
class ScriptingSlotFX : public ModuleHandle
{
public:
    ScriptingSlotFX (ProcessorWithScriptingContent* owner, Processor* slot);
    ~ScriptingSlotFX() override;

    juce::Identifier objectTypeId() const override { return "SlotFX"; }
    juce::String displayName() const override { return getIdOrInvalid(); }
    juce::String dataTypeText() const override { return objectTypeId().toString(); }

    /** Loads the effect of that type with the voices killed; an effect handle
        for what the slot hosts afterwards ("Invalid Effect" without slot). */
    juce::var setEffect (const juce::String& effectName);

    /** An effect handle for the hosted effect, or an object value holding no object. */
    juce::var getCurrentEffect() const;

    /** Replaces the hosted effect by the empty effect. */
    void clear();

    /** Script method "swap": exchanges what this slot and the slot of the
        other handle host (SlotFX::swap()). Refuses, with a script error
        report, a handle without slot on either side and an argument that is
        no slot handle. On the thread of the calling callback. */
    void swap (const juce::var& otherSlot);
};

//==============================================================================
/** The routing matrix of a module ("RoutingMatrix"): "NumInputs" and
    "NumOutputs" as at construction (-1 without a matrix), connections by
    channel index. The matrix takes the audio lock for every change, so
    changes are refused on the audio thread. */
class ScriptRoutingMatrix : public ConstScriptingObject
{
public:
    ScriptRoutingMatrix (ProcessorWithScriptingContent* owner, Processor* p);
    ~ScriptRoutingMatrix() override;

    juce::Identifier objectTypeId() const override { return "RoutingMatrix"; }

    /** The module's id, "Invalid" once it is gone. */
    juce::String displayName() const override;
    juce::String dataTypeText() const override { return objectTypeId().toString(); }

    bool wasTargetDeleted() const override { return module.get() == nullptr; }
    bool targetExists() const override { return module.get() != nullptr; }

    /** The module while it lives, else null. */
    Processor* getModule() const noexcept { return module.get(); }

    /** True when the connection was made; false when invalid or refused. */
    bool addConnection (int source, int destination);

    /** True when the source was disconnected. */
    bool removeConnection (int source, int destination);

    /** The default connections, then sources 0 and 1 removed: a two-connection
        matrix keeps 0 -> 0 and 1 -> 1, any other ends without connections. */
    void clear();

    /** The last published level of a source channel; 0 outside the sources. */
    double getSourceGainValue (int channelIndex) const;

private:
    juce::WeakReference<Processor> module;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptRoutingMatrix)
};

} // namespace ScriptingObjects
} // namespace orva
