// Fuzz target for the popup menu of the mouse-callback panel: the text's
// lines are the item texts that a script gives. Whatever they are, every
// entry of the menu reports an item of the list, ids run upwards from 1 in
// each list, and the menu's own ids lead to exactly one entry each.

#include "interface/controls/MouseCallbackComponent.h"
#include "engine/core/services/BoundedParsing.h"
#include "tests/FuzzChecks.h"

#include <cstddef>
#include <cstdint>

namespace
{

using orva::fuzz::check;
using Content = orva::MouseCallbackComponent::PopupMenuContent;

void checkList (const juce::PopupMenu& menu, const Content& content, const juce::StringArray& items, int& numEntries)
{
    int lastResult = 0;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.subMenu != nullptr)
        {
            checkList (*item.subMenu, content, items, numEntries);
            continue;
        }

        if (item.isSectionHeader || item.isSeparator)
            continue;

        ++numEntries;
        check (item.itemID == numEntries);

        const auto entry = content.getEntry (item.itemID);
        check (entry.result > lastResult && entry.result <= items.size());
        check (items.contains (entry.itemText));
        lastResult = entry.result;
    }
}

} // namespace

// Kept to the end of the process (the framework's own statics go first) and
// reachable from here, so that the leak check does not count it.
juce::ScopedJuceInitialiser_GUI* popupItemsFuzzFramework = nullptr;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (popupItemsFuzzFramework == nullptr)
        popupItemsFuzzFramework = new juce::ScopedJuceInitialiser_GUI();

    // The lines as a script may hand them over, in any bytes: cut here
    // without the framework's text functions, which read past a bad sequence.
    juce::StringArray lines;

    for (size_t start = 0; start < size;)
    {
        auto end = start;

        while (end < size && data[end] != '\n')
            ++end;

        auto length = end - start;

        if (length > 0 && data[start + length - 1] == '\r')
            --length;

        if (length > 0)
            lines.add (juce::String::fromUTF8 (reinterpret_cast<const char*> (data + start), (int) length)); // the bytes as they are

        start = end + 1;
    }

    orva::MouseCallbackComponent panel;
    panel.setPopupMenuItems (lines);

    // The panel keeps only strict UTF-8, which the checks below may read.
    const auto& items = panel.getPopupMenuItems();
    check (items.size() == lines.size());

    for (const auto& item : items)
        check (orva::BoundedParsing::isValidUtf8 (item));
    panel.setActivePopupItem ((int) (size % 5) - 1);

    const auto content = panel.createPopupMenu();
    int numEntries = 0;
    checkList (content.menu, content, items, numEntries);
    check (numEntries == content.entries.size());
    check (content.getEntry (0).result == 0 && content.getEntry (numEntries + 1).result == 0);
    return 0;
}
