#pragma once

#include <atomic>

#include "scripting/interface/ScriptComponent.h"
#include "tools/Table.h"

namespace orva::ScriptingApi
{

/** The curve table of a scripted interface ("ScriptTable"): 128 entries, one
    per MIDI value, that a processor reads by index. The last index read is
    kept as the ruler position the view shows.

    The curve's points are stored with the component's value ("Control"
    "value" holds the table's stored form). Reading runs on any thread, the
    audio thread too (getTableValue() never waits on the lookup data for
    longer than the copy of a new curve); editing runs on the thread that
    runs the script or restores the interface.
*/
class ScriptTable : public Content::ScriptComponent
{
public:
    enum Properties
    {
        TableIndex = numBaseProperties,
        CustomColours,
        numTableProperties
    };

    static juce::Identifier getStaticObjectName() { return "ScriptTable"; }

    ScriptTable (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& name, int x, int y);
    ~ScriptTable() override;

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    /** The entry at the index (limited to 0 to 127), which also becomes the
        ruler position. Any thread; no allocation. */
    float getTableValue (int index) noexcept;

    /** The last index read, as 0 to 1 of the table's width. */
    float getRulerPosition() const noexcept { return rulerPosition.load (std::memory_order_relaxed); }

    Table& getTable() noexcept { return table; }

    /** The curve as the "value" of the stored "Control". */
    juce::ValueTree exportAsValueTree() const override;

    /** The curve of the stored "Control" (the identity line for none). */
    void restoreFromValueTree (const juce::ValueTree& v) override;

private:
    MidiTable table;
    std::atomic<float> rulerPosition { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptTable)
};

} // namespace orva::ScriptingApi
