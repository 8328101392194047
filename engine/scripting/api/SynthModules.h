#pragma once

#include "engine/scripting/api/ModuleTreeAccess.h"
#include "engine/scripting/interpreter/ApiClass.h"

namespace orva
{

class ModulatorSynth;
class ModulatorChain;
class Processor;
class ProcessorWithScriptingContent;

namespace ScriptingApi
{

/** The module methods of the script's "Synth" object: the owner synth's
    attributes and macros, modulator attributes, handles to the modules
    below the owner (or anywhere in the tree) and adding and removing
    modulators and effects.

    Methods take and return script values as the script calls them; a bad
    argument or a call outside its callback is refused with the stated
    result (an invalid handle, -1, false, the empty value). Getters marked
    "onInit only" act while the script processor's initialisation flag is
    set (onInit and control callbacks) and return an invalid handle without
    searching otherwise. Searches take the iterator lock while they collect
    the modules, so they are refused on the audio thread as well.

    The holder registers the methods with registerSynthModuleMethods().
*/
class SynthModules
{
public:
    /** owner: the synth the script processor belongs to (may be null). */
    SynthModules (ProcessorWithScriptingContent* scriptProcessor, ModulatorSynth* owner);
    ~SynthModules();

    // Attributes and macros
    juce::var setAttribute (const juce::var& attributeIndex, const juce::var& newValue);
    juce::var getAttribute (const juce::var& attributeIndex);
    juce::var getNumChildSynths();
    juce::var setMacroControl (const juce::var& macroIndex, const juce::var& newValue);
    juce::var setModulatorAttribute (const juce::var& chainId, const juce::var& modulatorIndex,
                                     const juce::var& attributeIndex, const juce::var& newValue);

    // Handles below the owner
    juce::var getModulator (const juce::var& name);
    juce::var getEffect (const juce::var& name);
    juce::var getMidiProcessor (const juce::var& name);
    juce::var getChildSynth (const juce::var& name);
    juce::var getTableProcessor (const juce::var& name);
    juce::var getSampler (const juce::var& name);
    juce::var getSlotFX (const juce::var& name);
    juce::var getAudioSampleProcessor (const juce::var& name);
    juce::var getChildSynthByIndex (const juce::var& index);

    // Handles and lists from the whole tree or the owner's subtree
    juce::var getMidiPlayer (const juce::var& playerId);
    juce::var getRoutingMatrix (const juce::var& processorId);
    juce::var getAllModulators (const juce::var& regex);
    juce::var getAllEffects (const juce::var& regex);
    juce::var getIdList (const juce::var& type);
    juce::var getModulatorIndex (const juce::var& chainId, const juce::var& id);

    // Module changes
    juce::var addModulator (const juce::var& chainId, const juce::var& type, const juce::var& id);
    juce::var addEffect (const juce::var& type, const juce::var& id, const juce::var& index);
    juce::var removeModulator (const juce::var& modulator);
    juce::var removeEffect (const juce::var& effect);

    ModuleTreeAccess& getModuleTreeAccess() noexcept { return moduleTreeAccess; }

private:
    ModulatorSynth* getOwner() const noexcept;
    ProcessorWithScriptingContent* getScriptProcessor() const noexcept { return scriptProcessor.get(); }

    /** The gain (1) or pitch (2) chain of the owner, else null. */
    ModulatorChain* getModulatorChain (int chainId) const;

    bool isInitialising() const noexcept;

    /** The first module below the owner that is a T with that id. */
    template <class T>
    Processor* findBelowOwner (const juce::String& name) const;

    /** Searches as an "onInit only" getter does; null when refused or not found. */
    template <class T>
    Processor* findForInitGetter (const juce::String& name, const char* label) const;

    juce::WeakReference<ProcessorWithScriptingContent> scriptProcessor;
    juce::WeakReference<Processor> owner;
    ModuleTreeAccess moduleTreeAccess;

    JUCE_DECLARE_NON_COPYABLE (SynthModules)
};

/** Registers every module method of SynthModules with the script object api,
    whose class T gives SynthModules& getModuleMethods(). Constructors only. */
template <class T>
void registerSynthModuleMethods (T& api)
{
    api.registerMethod2 ("setAttribute", ApiClass::anyThread, [] (ApiClass* a, juce::var i, juce::var v) { return static_cast<T*> (a)->getModuleMethods().setAttribute (i, v); });
    api.registerMethod1 ("getAttribute", ApiClass::anyThread, [] (ApiClass* a, juce::var i) { return static_cast<T*> (a)->getModuleMethods().getAttribute (i); });
    api.registerMethod0 ("getNumChildSynths", ApiClass::anyThread, [] (ApiClass* a) { return static_cast<T*> (a)->getModuleMethods().getNumChildSynths(); });
    api.registerMethod2 ("setMacroControl", ApiClass::anyThread, [] (ApiClass* a, juce::var i, juce::var v) { return static_cast<T*> (a)->getModuleMethods().setMacroControl (i, v); });
    api.registerMethod4 ("setModulatorAttribute", ApiClass::anyThread, [] (ApiClass* a, juce::var c, juce::var m, juce::var i, juce::var v) { return static_cast<T*> (a)->getModuleMethods().setModulatorAttribute (c, m, i, v); });
    api.registerMethod1 ("getModulator", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var n) { return static_cast<T*> (a)->getModuleMethods().getModulator (n); });
    api.registerMethod1 ("getEffect", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var n) { return static_cast<T*> (a)->getModuleMethods().getEffect (n); });
    api.registerMethod1 ("getMidiProcessor", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var n) { return static_cast<T*> (a)->getModuleMethods().getMidiProcessor (n); });
    api.registerMethod1 ("getChildSynth", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var n) { return static_cast<T*> (a)->getModuleMethods().getChildSynth (n); });
    api.registerMethod1 ("getTableProcessor", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var n) { return static_cast<T*> (a)->getModuleMethods().getTableProcessor (n); });
    api.registerMethod1 ("getSampler", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var n) { return static_cast<T*> (a)->getModuleMethods().getSampler (n); });
    api.registerMethod1 ("getSlotFX", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var n) { return static_cast<T*> (a)->getModuleMethods().getSlotFX (n); });
    api.registerMethod1 ("getAudioSampleProcessor", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var n) { return static_cast<T*> (a)->getModuleMethods().getAudioSampleProcessor (n); });
    api.registerMethod1 ("getChildSynthByIndex", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var i) { return static_cast<T*> (a)->getModuleMethods().getChildSynthByIndex (i); });
    api.registerMethod1 ("getMidiPlayer", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var n) { return static_cast<T*> (a)->getModuleMethods().getMidiPlayer (n); });
    api.registerMethod1 ("getRoutingMatrix", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var n) { return static_cast<T*> (a)->getModuleMethods().getRoutingMatrix (n); });
    api.registerMethod1 ("getAllModulators", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var r) { return static_cast<T*> (a)->getModuleMethods().getAllModulators (r); });
    api.registerMethod1 ("getAllEffects", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var r) { return static_cast<T*> (a)->getModuleMethods().getAllEffects (r); });
    api.registerMethod1 ("getIdList", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var t) { return static_cast<T*> (a)->getModuleMethods().getIdList (t); });
    api.registerMethod2 ("getModulatorIndex", ApiClass::anyThread, [] (ApiClass* a, juce::var c, juce::var i) { return static_cast<T*> (a)->getModuleMethods().getModulatorIndex (c, i); });
    api.registerMethod3 ("addModulator", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var c, juce::var t, juce::var i) { return static_cast<T*> (a)->getModuleMethods().addModulator (c, t, i); });
    api.registerMethod3 ("addEffect", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var t, juce::var i, juce::var x) { return static_cast<T*> (a)->getModuleMethods().addEffect (t, i, x); });
    api.registerMethod1 ("removeModulator", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var m) { return static_cast<T*> (a)->getModuleMethods().removeModulator (m); });
    api.registerMethod1 ("removeEffect", ApiClass::notOnAudioThread, [] (ApiClass* a, juce::var e) { return static_cast<T*> (a)->getModuleMethods().removeEffect (e); });
}

} // namespace ScriptingApi
} // namespace orva
