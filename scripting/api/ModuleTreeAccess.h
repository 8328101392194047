#pragma once

#include <juce_core/juce_core.h>

namespace orva
{

class Processor;
class Chain;
class JavascriptProcessor;

/** Creates, inserts and deletes modules of the tree on behalf of a script.

    Insertion and removal are tree changes: they run with the voices killed,
    at once on the scripting thread (where compilations and control callbacks
    run) and queued for it from any other thread. The audio thread changes
    nothing: adding and removing there fail with a thrown text, which ends the
    running callback as a script error.
*/
class ModuleTreeAccess
{
public:
    /** The script processor, seen as a module and as the script owner (weak). */
    ModuleTreeAccess (Processor* scriptProcessor, JavascriptProcessor* javascriptProcessor);
    ~ModuleTreeAccess();

    /** The chain's member of that id when it has one. Otherwise a new module
        of typeName made by the chain's factory type and inserted before the
        member at index (any index outside the members appends); the module
        is returned even while its insertion waits for the scripting thread,
        and deleted if the chain is gone by then.
        Throws "Module with type " + typeName + " could not be generated."
        when the factory can't make the type, and a text on the audio thread.
        Returns null for a null chain and when the insertion was refused
        (the engine reports why). */
    Processor* addModule (Chain* chain, const juce::String& typeName, const juce::String& id, int index);

    /** Takes the module out of its parent chain and deletes it on the
        message thread; true once that is under way, false for null. Throws
        "Effects can't be removed from the audio thread!" on the audio thread. */
    bool removeModule (Processor* module);

    Processor* getScriptProcessor() const noexcept { return processor.get(); }
    JavascriptProcessor* getJavascriptProcessor() const noexcept { return javascriptProcessor.get(); }

private:
    juce::WeakReference<Processor> processor;
    juce::WeakReference<JavascriptProcessor> javascriptProcessor;

    JUCE_DECLARE_NON_COPYABLE (ModuleTreeAccess)
};

} // namespace orva
