// The curve table of a scripted interface.

#include "scripting/interface/ScriptTable.h"

#include "scripting/api/ApiHelpers.h"
#include "scripting/interface/PropertyEditorRegistry.h"

namespace orva::ScriptingApi
{

// Gives a scripted interface a curve table that scripts read by index and that is stored with the
// component as text. A read through getTableValue() also moves the ruler position, while export
// and restore carry the curve in the "value" property.
ScriptTable::ScriptTable (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, content, componentName)
{
    addPropertyId ("tableIndex");
    addPropertyId ("customColours", ToggleEditor);

    setDefaultValue (X, x);
    setDefaultValue (Y, y);
    setDefaultValue (Width, 100);
    setDefaultValue (Height, 50);
    setDefaultValue (TableIndex, -1);
    setDefaultValue (CustomColours, false);

    handleDefaultDeactivatedProperties();

    addFunction1 ("getTableValue", [] (ApiClass* o, juce::var index)
    {
        auto* t = static_cast<ScriptTable*> (static_cast<ConstScriptingObject*> (o));
        return juce::var (t->getTableValue (ApiHelpers::toInt (index)));
    });
}

ScriptTable::~ScriptTable() = default;

float ScriptTable::getTableValue (int index) noexcept
{
    // An index outside the table takes the nearest end: -5 reads entry 0 and puts the ruler at 0,
    // and one past the end reads the last entry and puts it at 1.
    const int i = juce::jlimit (0, MidiTable::tableSize - 1, index);
    rulerPosition.store ((float) i / (float) (MidiTable::tableSize - 1), std::memory_order_relaxed);
    return table.getEntry (i);
}

juce::ValueTree ScriptTable::exportAsValueTree() const
{
    auto v = ScriptComponent::exportAsValueTree();
    v.setProperty ("value", table.exportData(), nullptr);
    return v;
}

void ScriptTable::restoreFromValueTree (const juce::ValueTree& v)
{
    const auto stored = v.getProperty ("value");
    // restoreData() runs even when no text is stored; it then gets an empty one.
    table.restoreData (stored.isString() ? stored.toString() : juce::String());
}

} // namespace orva::ScriptingApi
