#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva::test {

/** A popup menu's item ids and texts in order; a sub-menu adds "/" + its name, then its items. */
inline void collectMenuItems (const juce::PopupMenu& m, juce::Array<int>& ids, juce::StringArray& texts)
{
    for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
    {
        auto& item = it.getItem();

        if (item.subMenu != nullptr)
        {
            texts.add ("/" + item.text);
            collectMenuItems (*item.subMenu, ids, texts);
        }
        else
        {
            ids.add (item.itemID);
            texts.add (item.text);
        }
    }
}

} // namespace orva::test
