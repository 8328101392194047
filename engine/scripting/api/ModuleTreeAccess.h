#pragma once

#include <juce_core/juce_core.h>

namespace orva
{

class Processor;
class Chain;
class Modulator;
class ScriptRunner;

/** Creates, inserts, connects and deletes modules of the tree on behalf of a
    script. The Synth object holds one for its owner synth, and the
    modulator, effect and synth handles one for their module (the parent
    whose chains the script edits).

    Insertion and removal are tree changes: they run with the voices killed,
    at once on the scripting thread (where compilations and control callbacks
    run) and queued for it from any other thread. The audio thread changes
    nothing: adding and removing there fail with a thrown text, which ends the
    running callback as a script error. The time a call waits for the
    suspension is added to the script's time-out allowance.
*/
class ModuleTreeEditor
{
public:
    /** parent: the module whose chains are edited; scriptRunner: the
        script that asks (both weak, either may be null). */
    ModuleTreeEditor (Processor* parent, ScriptRunner* scriptRunner);
    ~ModuleTreeEditor();

    /** The chain's member of that id when it has one (whatever its type).
        Otherwise a new module of typeName made by the chain's factory type
        and inserted before the member at index (any index outside the members
        appends); the module is returned even while its insertion waits for
        the scripting thread, and deleted if the chain is gone by then.
        Throws "Module with type " + typeName + " could not be generated."
        when the factory can't make the type, and a text on the audio thread.
        Returns null for a null chain and when the insertion was refused
        (the engine reports why). */
    Processor* addModule (Chain* chain, const juce::String& typeName, const juce::String& id, int index);

    /** Adds (or finds, by id) the global modulator of the kind that matches
        globalModulator (a voice-start modulator, or a time-variant one taken
        as static or not) and connects it to that modulator of its global
        modulator container. Throws the texts "Global Modulator does not
        exist", "The modulator you passed in is not a global modulator. You
        must specify a modulator in a Global Modulator Container", "Not a
        global modulator", "Global modulator can't be created" and "Can't
        connect to global modulator", and those of addModule(). */
    Modulator* addConnectedGlobalModulator (Chain* chain, Modulator* globalModulator, const juce::String& id, bool asStatic);

    /** Takes the module out of its parent chain and deletes it on the
        message thread: true once that is under way; false when there is
        nothing to remove (no module, a parent that is no chain) or the
        removal was refused. Throws "Effects can't be removed from the audio
        thread!" on the audio thread. */
    bool removeModule (Processor* module);

    Processor* getParent() const noexcept { return parent.get(); }
    ScriptRunner* getScriptRunner() const noexcept { return scriptRunner.get(); }

private:
    /** The suspension wait of a tree change, counted into the script's time-out. */
    void addWaitToScriptTimeOut (double startMs) const;

    juce::WeakReference<Processor> parent;
    juce::WeakReference<ScriptRunner> scriptRunner;

    JUCE_DECLARE_NON_COPYABLE (ModuleTreeEditor)
};

/** The name the Synth object's module methods were written with. */
using ModuleTreeAccess = ModuleTreeEditor;

} // namespace orva
