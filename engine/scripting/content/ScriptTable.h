#pragma once

#include <atomic>

#include "engine/core/processors/ProcessorWithData.h"
#include "engine/core/threads/SpinReadWriteLock.h"
#include "engine/scripting/content/ScriptComponent.h"
#include "engine/core/data/Table.h"

namespace orva::ScriptingApi
{

/** The curve table of a scripted interface ("ScriptTable"). It owns a table
    of 128 entries, one per MIDI value, and can show instead the table of a
    module below the script processor's synth ("processorId", "tableIndex",
    connectToOtherTable()) or of a "TableData" object (referToData()). The
    curve travels with the component's state as "data".

    Reading (getTableValue()) runs on any thread, the audio thread too: it
    never waits longer than a copy of a new curve and only queues a pooled
    message for the views. Connecting, editing and restoring run on the
    thread that runs the script or restores the interface.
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

    //==============================================================================
    /** The value of the current table at the index; the index becomes the
        component's value (no notification). The own table is read at the
        index limited to 0..127 and its view's ruler moves there; a module's
        MIDI table likewise, a sample lookup table at the position; a
        connected table that is gone answers -1. Any thread; no allocation
        but for the dropped error text. */
    float getTableValue (int index) noexcept;

    /** Shows the table at the index of the first table module below the
        script processor's synth whose id is the id; no such module: the own
        table again. Nothing for "" or " ", or when the owner is not a MIDI
        processor. The properties stay as they are. Not the audio thread. */
    void connectToOtherTable (const juce::String& moduleId, int tableIndex);

    /** Shows the table of a "TableData" object (held weakly); anything else
        returns to the own table. */
    void referToData (const juce::var& data);

    /** Snap positions for the view's editor; the view re-reads them when the
        property tree announces "parameterId". */
    void setSnapValues (const juce::var& values);
    juce::var getSnapValues() const { return snapValues; }

    /** Kept for the view; announced like the snap values. */
    void setTablePopupFunction (const juce::var& function);

    /** The popup function; read it holding the script lock. */
    juce::var getTablePopupFunction() const { return popupFunction; }

    /** The table shown: a connected one (null when it has gone) or the own. */
    Table* getCurrentTable() const noexcept;

    /** The component's own table. */
    MidiTable& getTable() noexcept { return ownedTable; }

    /** Whether a module's or a data object's table is shown. */
    bool isUsingOtherTable() const noexcept { return useOtherTable.load(); }

    /** The module whose table was connected last, or null. */
    Processor* getConnectedTableProcessor() const noexcept { return connectedTableProcessor.get(); }

    /** The last index read from the own table, as index / 128: the ruler of the view. */
    float getRulerPosition() const noexcept { return rulerPosition.load (std::memory_order_relaxed); }

    /** Tells the views of the own table where it was read (pooled messages). */
    LookupTableProcessor::TableChangeBroadcaster& getTableChangeBroadcaster() noexcept { return tableChangeBroadcaster; }

    //==============================================================================
    /** The base's "Control" with the current table's text form as "data". */
    juce::ValueTree exportAsValueTree() const override;

    /** The most points a stored table may hold (a drawn curve has a few dozen). */
    static constexpr int maxStoredPoints = Table::maxStoredPoints;

    /** The base's restore, then the current table from "data" (none or ""
        gives the default line); the table's views hear of it later. Data of
        more than maxStoredPoints points is refused before it is decoded
        (noted with the content; the table stays). */
    void restoreFromValueTree (const juce::ValueTree& v) override;
    bool takesStoredData() const override { return true; }

    /** For "processorId" the ids of the table modules below the script
        processor's synth. */
    juce::StringArray getOptionsFor (const juce::Identifier& id) override;

    /** The own table goes back to its default line; a module's or a data
        object's table is left alone. */
    void resetValueToDefault() override;

    /** "processorId" and "tableIndex" connect; "parameterId" is ignored. */
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                   juce::NotificationType notify = juce::sendNotification) override;

    void handleDefaultDeactivatedProperties() override;

private:
    void announceToView();

    LookupTableProcessor::TableChangeBroadcaster tableChangeBroadcaster;
    juce::var snapValues;
    MidiTable ownedTable;

    // Swapped on the script's thread, read on any: the lock covers the swap
    // and the read of the weak references, not the tables behind them.
    mutable SpinReadWriteLock connectionLock;
    juce::WeakReference<Table> referencedTable;
    juce::WeakReference<Processor> connectedTableProcessor;
    std::atomic<bool> useOtherTable { false };

    std::atomic<float> rulerPosition { 0.0f };
    juce::var popupFunction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptTable)
};

} // namespace orva::ScriptingApi
