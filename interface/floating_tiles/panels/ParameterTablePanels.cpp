/*
 * Backs two tables whose rows link a control source to a module parameter: MIDI controllers in
 * one, macros in the other. Both rebuild their row list in getNumRows(), and the other row methods
 * index into that list and return a default for a row without data. The MIDI table works on copies
 * of the entries and sends edits back through the handler, while the macro table keeps weak
 * references and edits the connection records in place. Change callbacks from the handler or the
 * macro chain end in refreshTable().
 */
#include "interface/floating_tiles/panels/ParameterTablePanels.h"

#include "interface/floating_tiles/FloatingTile.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "engine/scripting/content/ScriptComponent.h"
#include "engine/scripting/content/ScriptingContent.h"

namespace orva {

//==============================================================================
MidiLearnPanel::MidiLearnPanel (FloatingTile* parent)
    : TableFloatingTileBase (parent)
{
    // Without a main controller the handler stays null; the methods that use it test for that, and
    // the table is then empty.
    if (auto* mc = getMainController())
        handler = mc->getMacroManager().getMidiControlAutomationHandler();

    if (handler != nullptr)
        handler->addChangeListener (this);

    setName ("MIDI Control List");
    // Comes after the handler is set, so a row count asked for during the set-up already sees the
    // mappings.
    initTable();
}

MidiLearnPanel::~MidiLearnPanel()
{
    // Pairs with the constructor's addChangeListener(); a listener left behind would be called
    // after the panel is gone.
    if (handler != nullptr)
        handler->removeChangeListener (this);
}

juce::Identifier MidiLearnPanel::getPanelId()
{
    static const juce::Identifier id ("MidiLearnPanel");
    return id;
}

void MidiLearnPanel::refreshRows()
{
    if (handler != nullptr)
        rows = handler->getAllEntries();
    else
        rows.clear();
}

int MidiLearnPanel::getNumRows()
{
    // The count and the cached entries are read together, so a row below the returned count has an
    // entry behind it.
    refreshRows();
    return (int) rows.size();
}

MidiLearnPanel::Entry MidiLearnPanel::getEntry (int row) const
{
    // Returns a copy. With five rows, row 5 or row -1 gives a default entry, whose active flag is
    // off, so callers test that flag instead of the range.
    return juce::isPositiveAndBelow (row, (int) rows.size()) ? rows[(size_t) row] : Entry();
}

void MidiLearnPanel::removeEntry (int row)
{
    if (handler == nullptr)
        return;

    const auto e = getEntry (row);
    // The mapping is named by its module and attribute, not by its row. The notification asks the
    // handler to tell its listeners, and this panel's callback refreshes the table.
    handler->removeMidiControlledParameter (e.targetProcessor.get(), e.attributeIndex, juce::sendNotification);
}

bool MidiLearnPanel::setRange (int row, Range newRange)
{
    if (handler == nullptr)
        return false;

    const auto e = getEntry (row);

    if (! e.active)
        return false;

    // The entry goes along with its row, and its inversion is passed back unchanged, so only the
    // range differs.
    const bool stored = handler->setEntryRangeAndInversion (row, e, std::move (newRange), e.inverted);

    // The cache holds copies, so a stored edit shows in getRange() only after a new read. A
    // refused edit leaves the cache as it was.
    if (stored)
        refreshRows();

    return stored;
}

MidiLearnPanel::Range MidiLearnPanel::getRange (int row) const
{
    const auto e = getEntry (row);
    return e.active ? e.valueRange : getDefaultRange();
}

bool MidiLearnPanel::isUsed (int row) const
{
    return getEntry (row).active;
}

bool MidiLearnPanel::isInverted (int row) const
{
    const auto e = getEntry (row);
    return e.active && e.inverted;
}

MidiLearnPanel::Range MidiLearnPanel::getFullRange (int row) const
{
    const auto e = getEntry (row);
    return e.active ? e.fullRange : getDefaultRange();
}

// The counterpart of setRange(): the entry's own range is passed back and only the flag changes.
// Unused rows are ignored.
void MidiLearnPanel::setInverted (int row, bool shouldBeInverted)
{
    if (handler == nullptr)
        return;

    const auto e = getEntry (row);

    if (e.active)
        if (handler->setEntryRangeAndInversion (row, e, e.valueRange, shouldBeInverted))
            refreshRows();
}

// The entry's target must exist, because the last line uses it without a test; getCellText()
// checks this before calling.
juce::String MidiLearnPanel::getParameterName (const Entry& e)
{
    auto* p = e.targetProcessor.get();

    if (auto* scripted = dynamic_cast<ProcessorWithScriptingContent*> (p))
    {
        if (auto* content = scripted->getScriptingContent())
        {
            // For a scripted module the attribute index also serves as the index of the component.
            // A component with an empty plug-in name falls through to the attribute id below.
            if (auto* c = content->getComponent (e.attributeIndex))
            {
                static const juce::Identifier pluginParameterName ("pluginParameterName");
                const auto name = c->getScriptObjectProperty (pluginParameterName).toString();

                if (name.isNotEmpty())
                    return name;
            }
        }
    }

    return p->getIdentifierForParameterIndex (e.attributeIndex).toString();
}

juce::String MidiLearnPanel::getCellText (int row, int columnId) const
{
    const auto e = getEntry (row);

    // Covers both the default entry of a row past the end and an entry whose module no longer
    // exists.
    if (e.targetProcessor.get() == nullptr)
        return {};

    switch (columnId)
    {
        case IndexColumn:     return juce::String (e.controllerNumber);
        case ParameterColumn: return getParameterName (e);
        default:              return {};
    }
}

void MidiLearnPanel::changeListenerCallback (SafeChangeBroadcaster*)
{
    refreshTable();
}

//==============================================================================
FrontendMacroPanel::FrontendMacroPanel (FloatingTile* parent)
    : TableFloatingTileBase (parent),
      mainController (getMainController())
{
    if (mainController != nullptr)
        if (auto* chain = mainController->getMacroManager().getMacroChain())
            macroChain = static_cast<MacroControlBroadcaster*> (chain);

    if (auto* m = macroChain.get())
        m->addConnectionListener (this);

    setName ("Macro Edit Table");
    initTable();
}

FrontendMacroPanel::~FrontendMacroPanel()
{
    // The chain is held weakly and may be deleted before the panel, in which case there is nothing
    // left to unregister from.
    if (auto* m = macroChain.get())
        m->removeConnectionListener (this);

    connectionList.clear();
}

juce::Identifier FrontendMacroPanel::getPanelId()
{
    static const juce::Identifier id ("FrontendMacroPanel");
    return id;
}

bool FrontendMacroPanel::areMacrosEnabled() const
{
    return mainController != nullptr && mainController->getMacroManager().isMacroEnabledOnFrontend();
}

int FrontendMacroPanel::getNumRows()
{
    auto* m = macroChain.get();

    if (m == nullptr || ! areMacrosEnabled())
    {
        // Emptying the list makes getData() return null for any row, so no edit gets through while
        // macros are off.
        connectionList.clearQuick();
        connectionList.minimiseStorageOverheads();
        numRows.store (0, std::memory_order_release);
        return 0;
    }

    juce::Array<juce::WeakReference<ParameterData>> newList;

    // Rows follow macro order, then parameter order. If macro 0 has two parameters and macro 2 has
    // one, rows 0 and 1 belong to macro 0 and row 2 to macro 2.
    for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
        if (auto* macro = m->getMacroControlData (i))
            for (int k = 0; k < macro->getNumParameters(); ++k)
                if (auto* d = macro->getParameter (k))
                    newList.add (d);

    connectionList.swapWith (newList);
    numRows.store (connectionList.size(), std::memory_order_release);
    return connectionList.size();
}

FrontendMacroPanel::ParameterData* FrontendMacroPanel::getData (int row) const
{
    if (! juce::isPositiveAndBelow (row, connectionList.size()))
        return nullptr;

    // Null also when the record was deleted after the list was built, so callers need one null
    // test for both cases.
    return connectionList.getReference (row).get();
}

MacroControlBroadcaster::MacroControlData* FrontendMacroPanel::findOwner (const ParameterData& d) const
{
    auto* m = macroChain.get();

    if (m == nullptr)
        return nullptr;

    for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
    {
        if (auto* macro = m->getMacroControlData (i))
        {
            for (int k = 0; k < macro->getNumParameters(); ++k)
            {
                auto* t = macro->getParameter (k);

                // Compares module and attribute index rather than the address of the record.
                if (t != nullptr && t->getProcessor() == d.getProcessor() && t->getParameter() == d.getParameter())
                    return macro;
            }
        }
    }

    return nullptr;
}

void FrontendMacroPanel::removeEntry (int row)
{
    if (auto* d = getData (row))
        if (auto* owner = findOwner (*d))
            owner->removeParameter (d->getParameterName(), d->getProcessor());
}

bool FrontendMacroPanel::setRange (int row, Range newRange)
{
    auto* d = getData (row);

    if (d == nullptr)
        return false;

    // Only the ends change: the interval and skew stay the connection's.
    auto r = d->getSweepRange();
    r.start = newRange.start;
    r.end = newRange.end;

    if (auto* owner = findOwner (*d))
    {
        // The owner is looked up and the new range prepared beforehand, so the lock is held for
        // one assignment only.
        const MacroControlBroadcaster::MacroControlData::ScopedTargetLock sl (*owner);
        d->setSweepRange (r);
    }
    else
    {
        d->setSweepRange (r);
    }

    return true;
}

FrontendMacroPanel::Range FrontendMacroPanel::getRange (int row) const
{
    auto* d = getData (row);
    return d != nullptr ? d->getSweepRange() : getDefaultRange();
}

bool FrontendMacroPanel::isUsed (int row) const
{
    return row < connectionList.size();
}

bool FrontendMacroPanel::isInverted (int row) const
{
    auto* d = getData (row);
    return d != nullptr && d->isInverted();
}

FrontendMacroPanel::Range FrontendMacroPanel::getFullRange (int row) const
{
    auto* d = getData (row);
    return d != nullptr ? d->getFullRange() : getDefaultRange();
}

void FrontendMacroPanel::setInverted (int row, bool shouldBeInverted)
{
    auto* d = getData (row);

    if (d == nullptr)
        return;

    if (auto* owner = findOwner (*d))
    {
        const MacroControlBroadcaster::MacroControlData::ScopedTargetLock sl (*owner);
        d->setInverted (shouldBeInverted);
    }
    else
    {
        d->setInverted (shouldBeInverted);
    }
}

juce::String FrontendMacroPanel::getCellText (int row, int columnId) const
{
    auto* d = getData (row);

    if (d == nullptr)
        return {};

    switch (columnId)
    {
        case IndexColumn:
            // The macro's name is not kept with the row, so it is searched for through the chain
            // each time the cell text is asked for.
            if (auto* owner = findOwner (*d))
                return owner->getMacroName();

            return {};

        case ParameterColumn:
            return d->getParameterName();

        default:
            return {};
    }
}

void FrontendMacroPanel::onMacroConnectionChanged (int, Processor*, int, bool)
{
    // The arguments are ignored because the whole list is rebuilt, whichever connection changed.
    refreshTable();
}

void FrontendMacroPanel::paint (juce::Graphics& g)
{
    // Draws the notice only while macros are off, when getNumRows() reports no rows.
    if (areMacrosEnabled())
        return;

    g.setColour (juce::Colour (0xff682222));
    g.setFont (PopupLookAndFeel::getBoldFont (14.0f));
    g.drawText ("Macros are not enabled on the Front Interface", getLocalBounds(), juce::Justification::centred);
}

} // namespace orva
