// The curve table of a scripted interface.

#include "engine/scripting/content/ScriptTable.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/MidiProcessor.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/api/ScriptDataObjects.h"
#include "engine/scripting/api/objects/ModuleLists.h"
#include "engine/scripting/content/PropertyEditorRegistry.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingApi
{

namespace
{
// An unchecked cast down through ConstScriptingObject, valid because only the functions this class
// registers on itself use it.
ScriptTable* asTable (ApiClass* o)
{
    return static_cast<ScriptTable*> (static_cast<ConstScriptingObject*> (o));
}


} // namespace

ScriptTable::ScriptTable (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, content, componentName)
{
    addPropertyId ("tableIndex");
    addPropertyId ("customColours", ToggleEditor);

    setDefaultValue (X, x);
    setDefaultValue (Y, y);
    setDefaultValue (Width, 100);
    setDefaultValue (Height, 50);
    setDefaultValue (TableIndex, 0);
    setDefaultValue (CustomColours, 0);

    handleDefaultDeactivatedProperties();

    // A stored module id connects at once.
    initInternalPropertyFromValueTreeOrDefault (ProcessorId);
    initInternalPropertyFromValueTreeOrDefault (TableIndex);

    // Reading a value is allowed on any thread. The calls that change the connection, the snap
    // values or the popup function are kept off the audio thread.
    addFunction1 ("getTableValue", anyThread, [] (ApiClass* o, juce::var index)
    {
        return juce::var ((double) asTable (o)->getTableValue (ApiHelpers::toInt (index)));
    });
    addFunction2 ("connectToOtherTable", notOnAudioThread, [] (ApiClass* o, juce::var id, juce::var index)
    {
        asTable (o)->connectToOtherTable (id.toString(), ApiHelpers::toInt (index));
        return juce::var::undefined();
    });
    addFunction1 ("setSnapValues", notOnAudioThread, [] (ApiClass* o, juce::var values) { asTable (o)->setSnapValues (values); return juce::var::undefined(); });
    addFunction1 ("referToData", notOnAudioThread, [] (ApiClass* o, juce::var data) { asTable (o)->referToData (data); return juce::var::undefined(); });
    addFunction1 ("setTablePopupFunction", notOnAudioThread, [] (ApiClass* o, juce::var f) { asTable (o)->setTablePopupFunction (f); return juce::var::undefined(); });

    auto* mc = owner != nullptr ? owner->getMainControllerForScripting() : nullptr;
    // Without an owner or controller the broadcaster is given a null updater.
    tableChangeBroadcaster.enablePooledUpdate (mc != nullptr ? mc->getGlobalUIUpdater() : nullptr);
}

ScriptTable::~ScriptTable()
{
    // Waits for a reader in getTableValue() that still holds the read lock, then clears both
    // references before the members go.
    const SpinReadWriteLock::ScopedWriteLock sl (connectionLock);
    referencedTable = nullptr;
    connectedTableProcessor = nullptr;
}

//==============================================================================
float ScriptTable::getTableValue (int index) noexcept
{
    // The index is stored as the caller passed it, before any clamping and whichever table
    // answers.
    storeValue (index);

    // The flag is atomic and tested first, so a read of the own table never touches
    // connectionLock.
    if (useOtherTable.load())
    {
        // Held until the value has been read, so connectToOtherTable() and referToData() can't
        // swap the reference in the middle of a lookup.
        const SpinReadWriteLock::ScopedReadLock sl (connectionLock, true);
        auto* t = referencedTable.get();

        // The two table kinds are read differently: a MidiTable by whole entry, a
        // SampleLookupTable by interpolation at the index as a position. Both receive the index
        // unclamped.
        if (auto* midiTable = dynamic_cast<MidiTable*> (t))
            return midiTable->getEntry (index);

        if (auto* lookup = dynamic_cast<SampleLookupTable*> (t))
            return lookup->getInterpolatedValue ((double) index);

        // Reached when the reference is null or the table is of neither kind. The own table does
        // not step in; the caller gets -1.
        reportScriptError ("Connected Table was not found!");
        return -1.0f;
    }

    // Outside the table the first or last entry is read, and the ruler shows it.
    const int i = juce::jlimit (0, MidiTable::tableSize - 1, index);
    // Dividing by the size, not the last index, keeps the ruler below 1: the last entry gives
    // (tableSize - 1) / tableSize. Relaxed order is enough for a single number that is only
    // displayed.
    rulerPosition.store ((float) i / (float) MidiTable::tableSize, std::memory_order_relaxed);
    tableChangeBroadcaster.sendPooledChangeMessage();
    return ownedTable.getEntry (i);
}

void ScriptTable::connectToOtherTable (const juce::String& moduleId, int tableIndex)
{
    // An empty id or a single space leaves the current connection as it is.
    if (moduleId.isEmpty() || moduleId == " ")
        return;

    auto* scriptProcessor = getProcessor();

    // Modules are searched only for a MIDI processor; for another owner the call ends without an
    // error.
    if (dynamic_cast<MidiProcessor*> (scriptProcessor) == nullptr)
        return;

    for (const auto& [processor, tableProcessor] : ModuleLists::getModulesBelowOwnerSynth<LookupTableProcessor> (scriptProcessor))
    {
        if (processor->getId() != moduleId)
            continue;

        {
            // Both references change under one lock, so a reader never sees the table of one
            // module beside the processor of another.
            const SpinReadWriteLock::ScopedWriteLock sl (connectionLock);
            referencedTable = tableProcessor->getTable (tableIndex);
            connectedTableProcessor = processor;
        }

        // Set after the reference is in place, so a read that newly sees true finds the new table
        // already there.
        useOtherTable.store (true);
        return;
    }

    // The reverse of connecting: the flag goes first, so new reads turn to the own table before
    // the reference is cleared.
    useOtherTable.store (false);

    {
        const SpinReadWriteLock::ScopedWriteLock sl (connectionLock);
        referencedTable = nullptr;
    }

    // Reported last, when the table has already been switched back to its own curve.
    reportScriptError (moduleId + " was not found.");
}

void ScriptTable::referToData (const juce::var& data)
{
    if (auto* tableData = dynamic_cast<ScriptingObjects::ScriptTableData*> (data.getObject()))
    {
        {
            const SpinReadWriteLock::ScopedWriteLock sl (connectionLock);
            // The table stays with the data object; only a reference to it is kept here.
            referencedTable = &tableData->getTable();
        }

        useOtherTable.store (true);
        return;
    }

    // A value that is no table data object ends any existing connection, unlike
    // ScriptSliderPack::referToData(), which keeps it.
    useOtherTable.store (false);

    {
        const SpinReadWriteLock::ScopedWriteLock sl (connectionLock);
        referencedTable = nullptr;
    }

    reportScriptError ("Invalid table");
}

// Returns the table that export and restore work on. The const_cast lets a const method hand out
// the own table for writing. The result is null when a connected table is no longer there, so
// callers test it.
Table* ScriptTable::getCurrentTable() const noexcept
{
    if (! useOtherTable.load())
        return const_cast<MidiTable*> (&ownedTable);

    const SpinReadWriteLock::ScopedReadLock sl (connectionLock, true);
    return referencedTable.get();
}

void ScriptTable::announceToView()
{
    // The value stays; the view's wrapper re-reads on the announcement.
    auto tree = getPropertyValueTree();
    // ParameterId serves purely as a signal: the property setter returns before storing it, so
    // announcing it alters no value. The local tree is a handle to the shared one, so its
    // listeners are reached.
    tree.sendPropertyChangeMessage (getIdFor (ParameterId));
}

void ScriptTable::setSnapValues (const juce::var& values)
{
    if (! values.isArray())
        reportScriptError ("You must call setSnapValues with an array");

    snapValues = values;
    announceToView();
}

void ScriptTable::setTablePopupFunction (const juce::var& function)
{
    // Kept as passed, without a check that it is a function, and then announced so the view picks
    // it up.
    popupFunction = function;
    announceToView();
}

//==============================================================================
juce::ValueTree ScriptTable::exportAsValueTree() const
{
    auto v = ScriptComponent::exportAsValueTree();

    // With a connected table that is gone, no "data" is written at all. Otherwise the current
    // table is exported, a module's included.
    if (auto* t = getCurrentTable())
        v.setProperty ("data", t->exportData(), nullptr);

    return v;
}

void ScriptTable::restoreFromValueTree (const juce::ValueTree& v)
{
    ScriptComponent::restoreFromValueTree (v);

    // Restores into whichever table is current, so an active connection receives the stored curve
    // instead of the own table. With none there, only the base's part is restored.
    if (auto* t = getCurrentTable())
    {
        const auto text = v.getProperty ("data").toString();

        // A point is three floats.
        const auto why = Content::checkStoredDataSize (text, (size_t) maxStoredPoints * 3 * sizeof (float));

        // The size is judged on the text before decoding, at 12 bytes a point. A refusal is noted
        // with the content and returns before the table or its listeners are touched.
        if (why.isNotEmpty())
        {
            if (auto* content = getParentContent())
                content->noteRestoreRefusal ("The table \"" + getName().toString() + "\": " + why + " ("
                                             + juce::String (maxStoredPoints) + " points); the table stays");
            return;
        }

        t->restoreData (text);
        // Announced after the restore, so listeners read the new points.
        t->sendChangeMessage();
    }
}

juce::StringArray ScriptTable::getOptionsFor (const juce::Identifier& id)
{
    if (id != getIdFor (ProcessorId))
        return ScriptComponent::getOptionsFor (id);

    juce::StringArray ids;

    // The same search connectToOtherTable() uses, so it can find the ids listed here.
    for (const auto& [processor, tableProcessor] : ModuleLists::getModulesBelowOwnerSynth<LookupTableProcessor> (getProcessor()))
        ids.add (processor->getId());

    return ids;
}

void ScriptTable::resetValueToDefault()
{
    // A module's or data object's table is theirs: a restore that knows
    // nothing of this component leaves it as it is.
    if (useOtherTable.load())
        return;

    // The reset comes before the message, so a listener that reads the table at once gets the
    // default curve.
    ownedTable.resetToDefault();
    ownedTable.sendChangeMessage();
}

void ScriptTable::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                            juce::NotificationType notify)
{
    // The base stores newValue only at the end, so the changed half is taken from the argument and
    // the other half from the stored property. With index 0 stored, setting the id connects at 0;
    // setting the index to 1 afterwards connects the same id at 1.
    if (id == getIdFor (ProcessorId))
        connectToOtherTable (newValue.toString(), ApiHelpers::toInt (getScriptObjectPropertyByIndex (TableIndex)));
    else if (id == getIdFor (TableIndex))
        connectToOtherTable (getScriptObjectPropertyByIndex (ProcessorId).toString(), ApiHelpers::toInt (newValue));
    else if (id == getIdFor (ParameterId))
        return;

    // Comes after connecting, and ParameterId never gets here.
    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue, notify);
}

void ScriptTable::handleDefaultDeactivatedProperties()
{
    ScriptComponent::handleDefaultDeactivatedProperties();

    // Only ids not yet in the list are added, so a second call changes nothing.
    for (auto index : { Max, Min, DefaultValue, TextColour, MacroControl, ParameterId, PluginParameterName, IsMetaParameter, LinkedTo })
        deactivatedProperties.addIfNotAlreadyThere (getIdFor (index));
}

} // namespace orva::ScriptingApi
