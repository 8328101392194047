// stand-in: replaced by the real class at merge
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nodeloom
{

template <class T>
void collectShowingChildren (juce::Array<T*>& list, juce::Component* parent)
{
    if (parent == nullptr)
        return;

    for (auto* c : parent->getChildren())
    {
        if (! c->isShowing())
            continue;

        if (auto* t = dynamic_cast<T*> (c))
            list.add (t);

        collectShowingChildren (list, c);
    }
}

} // namespace nodeloom
