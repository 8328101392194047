// The scrollable area of a scripted interface, and its list mode.

#include "engine/scripting/content/ScriptedViewport.h"

#include <cmath>

#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/content/PropertyEditorRegistry.h"
#include "engine/scripting/content/ScriptComboBox.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingApi
{

// Keeps the properties of a scrollable area together with a parsed copy of its "items" text for
// the list mode. A new "items" text enters through setScriptObjectPropertyWithChangeMessage(),
// which splits it into lines, swaps them in under itemLock, publishes the count and then lets the
// base store the property. Readers take one of two ways: getItemList() copies the lines under the
// lock, while getSelectedRow() checks the value against the atomic count alone. Between the swap
// and the store of the count the two can differ for a moment.
ScriptedViewport::ScriptedViewport (ProcessorWithScriptingContent* owner, Content& content,
                                    const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, content, componentName)
{
    deactivatedProperties.add (getIdFor (MacroControl));

    // The ids are added in the order of the Properties enum, whose values serve as their indices
    // in getIdFor() and setDefaultValue(). A new property needs the same place in both lists.
    addPropertyId ("scrollBarThickness", SliderEditor, 0.0, 40.0, 1.0);
    addPropertyId ("autoHide", ToggleEditor);
    addPropertyId ("useList", ToggleEditor);
    addPropertyId ("items", MultilineEditor);
    addPropertyId ("fontName", ChoiceEditor);
    addPropertyId ("fontSize", SliderEditor, 1.0, 200.0, 1.0);
    addPropertyId ("fontStyle", ChoiceEditor);
    addPropertyId ("alignment", ChoiceEditor);

    setDefaultValue (X, x);
    setDefaultValue (Y, y);
    setDefaultValue (Width, 200);
    setDefaultValue (Height, 100);
    setDefaultValue (DefaultValue, 0);
    setDefaultValue (ScrollBarThickness, 16.0);
    setDefaultValue (AutoHide, true);
    setDefaultValue (UseList, false);
    setDefaultValue (Items, "");
    setDefaultValue (FontName, "Arial");
    setDefaultValue (FontSize, 13.0);
    setDefaultValue (FontStyle, "plain");
    setDefaultValue (Alignment, "centred");

    handleDefaultDeactivatedProperties();
    // Comes after the defaults, since a tree without "items" falls back on the one set above.
    initInternalPropertyFromValueTreeOrDefault (Items);
}

ScriptedViewport::~ScriptedViewport() = default;

juce::StringArray ScriptedViewport::getItemList() const
{
    const juce::SpinLock::ScopedLockType sl (itemLock);
    return itemList;
}

int ScriptedViewport::getSelectedRow() const
{
    const auto v = getValue();

    // A bool or a text selects no row, not even a text such as "2".
    if (! (v.isInt() || v.isInt64() || v.isDouble()))
        return -1;

    const auto d = (double) v;

    // With three items 2.0 gives row 2, while 3.0, 1.5 and -1.0 give -1. Testing before the cast
    // matters: converting NaN or a double beyond the int range to int is undefined.
    if (! std::isfinite (d) || d != std::floor (d) || d < 0.0 || d >= (double) getNumItems())
        return -1;

    return (int) d;
}

int ScriptedViewport::getJustification() const
{
    const auto name = getScriptObjectPropertyByIndex (Alignment).toString();
    return ApiHelpers::getJustificationNames().contains (name) ? ApiHelpers::getJustification (name) : 0;
}

juce::StringArray ScriptedViewport::getOptionsFor (const juce::Identifier& id)
{
    if (id == getIdFor (FontName) || id == getIdFor (FontStyle))
    {
        auto* owner = getScriptProcessor();
        return ScriptComboBox::getFontOptions (id, owner != nullptr ? owner->getMainControllerForScripting() : nullptr);
    }

    if (id == getIdFor (Alignment))
        return ApiHelpers::getJustificationNames();

    return ScriptComponent::getOptionsFor (id);
}

void ScriptedViewport::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                                 juce::NotificationType notify)
{
    if (id == getIdFor (Items))
    {
        auto lines = juce::StringArray::fromLines (newValue.toString());
        // Counted before the swap, because afterwards this array holds the old list.
        const auto count = lines.size();

        {
            const juce::SpinLock::ScopedLockType sl (itemLock);
            itemList.swapWith (lines);
        }

        numItems.store (count, std::memory_order_release);
        // the old list goes outside the lock
    }

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue, notify);
}

void ScriptedViewport::handleDefaultDeactivatedProperties()
{
    // This replaces the base's list.
    deactivatedProperties.addIfNotAlreadyThere (getIdFor (Max));
    deactivatedProperties.addIfNotAlreadyThere (getIdFor (Min));
    deactivatedProperties.removeAllInstancesOf (getIdFor (IsPluginParameter));
}

juce::Array<std::pair<int, juce::var>> ScriptedViewport::getLinkProperties() const
{
    auto list = ScriptComponent::getLinkProperties();
    list.add ({ Items, juce::var::undefined() });
    list.add ({ UseList, juce::var::undefined() });
    return list;
}

} // namespace orva::ScriptingApi
