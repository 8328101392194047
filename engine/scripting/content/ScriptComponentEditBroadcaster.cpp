// The shared selection of interface components.

#include "engine/scripting/content/ScriptComponentEditBroadcaster.h"

#include "engine/core/processors/Processor.h"
#include "engine/scripting/JavascriptThreadPool.h"

namespace orva
{

// Keeps one selection in which no component stands beside its direct parent, and tells listeners
// when it changes. Each component added also sets the processor, and only listeners that name this
// processor are told. clearSelection() alone tells nobody, so setSelection() sends the message
// itself when given null.
ScriptComponentEditBroadcaster& ScriptComponentEditBroadcaster::of (MainController& mc)
{
    return JavascriptThreadPool::of (mc).getComponentEditBroadcaster();
}

void ScriptComponentEditBroadcaster::setSelection (Component* c)
{
    if (c == nullptr)
    {
        // The processor stays set, so the message still reaches the listeners whose selection was
        // just emptied.
        clearSelection();
        sendSelectionChangeMessage();
        return;
    }

    selection.clear();
    addToSelection (c);
}

void ScriptComponentEditBroadcaster::addToSelection (Component* c)
{
    if (c == nullptr)
        return;

    auto* parent = c->getParentScriptComponent();

    for (int i = 0; i < selection.size(); ++i)
    {
        auto* selected = selection.getObjectPointerUnchecked (i);

        if (selected == c || selected == parent)
            return;

        // Stepping back keeps the loop from skipping the element that moves into the freed slot.
        if (selected->getParentScriptComponent() == c)
            selection.remove (i--);
    }

    selection.add (c);
    processor = c->getProcessor();
    sendSelectionChangeMessage();
}

void ScriptComponentEditBroadcaster::clearSelection()
{
    selection.clear();
    listeners.removeAllInstancesOf (nullptr);
}

void ScriptComponentEditBroadcaster::sendSelectionChangeMessage()
{
    listeners.removeAllInstancesOf (nullptr);
    // Iterating over a copy lets a listener add or remove listeners from within
    // selectionChanged().
    const auto copy = listeners;

    for (auto& l : copy)
        if (auto* listener = l.get(); listener != nullptr && listener->getProcessorOfSelection() == processor.get())
            listener->selectionChanged();
}

} // namespace orva
