#pragma once

// Helpers of the graph editor over its component tree.

#include <juce_gui_basics/juce_gui_basics.h>

namespace nodeloom
{

/** Appends every showing component of type T below the parent, depth first
    in child order; a child that is not showing is skipped with everything
    below it. */
template <class T>
void collectShowingChildren (juce::Array<T*>& list, juce::Component* parent)
{
    if (parent == nullptr)
        return;

    for (auto* child : parent->getChildren())
    {
        if (! child->isShowing())
            continue;

        if (auto* typed = dynamic_cast<T*> (child))
            list.add (typed);

        collectShowingChildren (list, child);
    }
}

} // namespace nodeloom
