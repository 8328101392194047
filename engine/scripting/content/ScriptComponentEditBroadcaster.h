#pragma once

#include "engine/scripting/content/ScriptingContent.h"

namespace orva
{

class MainController;
class Processor;

/** The engine's selection of interface components, which editors and debug
    views share: the processor whose components are selected, the selected
    components and the listeners, each of which belongs to a processor.
    Message thread (and the thread that compiles, which clears it).
*/
class ScriptComponentEditBroadcaster
{
public:
    using Component = ScriptingApi::Content::ScriptComponent;

    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }

        /** The selection of this listener's processor changed. */
        virtual void selectionChanged() = 0;

        /** The processor whose selection the listener shows. */
        virtual Processor* getProcessorOfSelection() const = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** The engine's selection (kept by its scripting thread pool). */
    static ScriptComponentEditBroadcaster& of (MainController& mc);

    /** Null clears the selection; otherwise the component alone is selected. */
    void setSelection (Component* c);

    /** Adds the component unless it or its parent is selected; selected
        children of the component leave the selection. */
    void addToSelection (Component* c);

    /** Empties the selection and drops the listeners that are gone. */
    void clearSelection();

    /** Tells the listeners of the selection's processor. */
    void sendSelectionChangeMessage();

    void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l) { listeners.removeAllInstancesOf (l); }

    int getNumSelected() const noexcept { return selection.size(); }
    Component* getSelected (int index) const { return selection[index].get(); }
    Processor* getSelectionProcessor() const noexcept { return processor.get(); }

private:
    juce::WeakReference<Processor> processor;
    juce::ReferenceCountedArray<Component> selection;
    juce::Array<juce::WeakReference<Listener>> listeners;
};

} // namespace orva
