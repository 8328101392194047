#pragma once

#include "interface/floating_tiles/panels/TableFloatingTileBase.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/synths/MacroControlBroadcaster.h"

#include <atomic>

namespace orva {

/** The MIDI learn list ("MidiLearnPanel"): one row per controller mapping,
    controller 0's mappings first, in their stored order, then 1's and so on.
    Rows are resolved through the engine's automation handler each time.
    Range and inversion edits reach the handler through its swap, so the
    audio thread never sees an entry half edited. Message thread.
*/
class MidiLearnPanel : public TableFloatingTileBase,
                       public SafeChangeListener
{
public:
    explicit MidiLearnPanel (FloatingTile* parent);
    ~MidiLearnPanel() override;

    /** "MidiLearnPanel"; made once and kept. */
    static juce::Identifier getPanelId();
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    int getNumRows() override;

    void removeEntry (int row) override;
    bool setRange (int row, Range newRange) override;
    Range getRange (int row) const override;
    bool isUsed (int row) const override;
    bool isInverted (int row) const override;
    Range getFullRange (int row) const override;
    void setInverted (int row, bool shouldBeInverted) override;
    juce::String getIndexName() const override { return "CC #"; }
    juce::String getCellText (int row, int columnId) const override;

    void changeListenerCallback (SafeChangeBroadcaster*) override;

private:
    using Entry = MidiControllerAutomationHandler::AutomationData;

    /** The row's mapping as last read; an empty, unused entry past the end. */
    Entry getEntry (int row) const;

    /** Reads every mapping again (one hold of the audio lock). */
    void refreshRows();

    /** The attribute's name: a script control's plug-in parameter name, else the module's attribute id. */
    static juce::String getParameterName (const Entry& e);

    MidiControllerAutomationHandler* handler = nullptr;

    // What the cells paint: read on each change, so painting never takes the audio lock.
    std::vector<Entry> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnPanel)
};

/** The macro connection list ("FrontendMacroPanel"): one row per parameter
    connected to one of the main container's eight macros, macro by macro.
    Shows nothing but a notice while the front interface has macros off.
    Edits of a connection are made under its macro's target lock, which the
    audio thread only tries. Message thread.
*/
class FrontendMacroPanel : public TableFloatingTileBase,
                           public MacroControlBroadcaster::MacroConnectionListener
{
public:
    using ParameterData = MacroControlBroadcaster::MacroControlledParameterData;

    explicit FrontendMacroPanel (FloatingTile* parent);
    ~FrontendMacroPanel() override;

    /** "FrontendMacroPanel"; made once and kept. */
    static juce::Identifier getPanelId();
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    /** Rebuilds the row list from the macros. */
    int getNumRows() override;

    void removeEntry (int row) override;
    bool setRange (int row, Range newRange) override;
    Range getRange (int row) const override;
    bool isUsed (int row) const override;
    bool isInverted (int row) const override;
    Range getFullRange (int row) const override;
    void setInverted (int row, bool shouldBeInverted) override;
    juce::String getIndexName() const override { return "Source"; }
    juce::String getCellText (int row, int columnId) const override;

    void onMacroConnectionChanged (int macroIndex, Processor* processor, int parameterIndex, bool wasAdded) override;

    void paint (juce::Graphics& g) override;

    /** Whether the front interface shows macros (else the table stays empty). */
    bool areMacrosEnabled() const;

    /** The rows of the last getNumRows(). */
    int getNumListedRows() const noexcept { return numRows.load (std::memory_order_acquire); }

private:
    ParameterData* getData (int row) const;

    /** The macro one of whose targets is the record's attribute, or nullptr. */
    MacroControlBroadcaster::MacroControlData* findOwner (const ParameterData& d) const;

    MainController* mainController = nullptr;
    juce::WeakReference<MacroControlBroadcaster> macroChain;
    juce::Array<juce::WeakReference<ParameterData>> connectionList;
    std::atomic<int> numRows { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrontendMacroPanel)
};

} // namespace orva
