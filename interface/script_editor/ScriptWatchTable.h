#pragma once

#include "interface/look/PanelLookAndFeels.h"
#include "engine/core/debug/ApiProvider.h"
#include "engine/core/services/UpdateDispatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva
{

/** Lists the variables and objects of a running script (type, data type, name,
    value), polls the values every 400 ms and draws the ones that changed at
    the last poll in orange. A search field keeps the names that contain its
    text. Values are read through the holder's tryReadProvider(), under the
    script's rules and without waiting: while a compilation or a run holds
    the script, the table keeps the last values (and a rebuild waits for the
    next poll). Message thread.
*/
class ScriptWatchTable : public juce::Component,
                         public juce::TableListBoxModel,
                         public juce::Timer,
                         public juce::TextEditor::Listener,
                         public ApiProviderBase::ApiComponentBase
{
public:
    static constexpr int pollIntervalMs = 400;
    static constexpr juce::uint32 changedColour = 0xffff4500;

    ScriptWatchTable();
    ~ScriptWatchTable() override;

    /** Shows the provider of that holder (none: an empty table, no polling). */
    void setHolder (ApiProviderBase::Holder* newHolder);

    void rebuildLines();
    void applySearchFilter();
    void refreshValues();

    /** Asks for rebuildLines() on the message thread; any thread. */
    void requestRebuild() noexcept { rebuilder.triggerAsyncUpdate(); }

    void setFitToRows (bool shouldFit) { fitToRows = shouldFit; }

    //==========================================================================
    int getNumRows() override { return (int) visible.size(); }
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    void selectedRowsChanged (int) override {}

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void textEditorTextChanged (juce::TextEditor&) override { applySearchFilter(); }
    void providerWasRebuilt() override { rebuildLines(); }

    //==========================================================================
    struct Line
    {
        int type = 0;
        juce::String dataType, name, value;
    };

    /** The line a visible row shows; an empty line past the end. */
    Line getVisibleLine (int row) const;
    bool isRowChanged (int row) const { return row >= 0 && row < (int) changed.size() && changed[(size_t) row]; }
    int getNumPolls() const noexcept { return numPolls; }

    /** How many reads found the script busy and kept what the table had. */
    int getNumBusyReads() const noexcept { return numBusyReads; }
    bool isRebuildPending() const noexcept { return rebuildPending; }
    juce::TextEditor& getSearchField() noexcept { return searchField; }
    juce::TableListBox& getTable() noexcept { return table; }

private:
    struct Rebuilder : public LockfreeAsyncUpdater
    {
        explicit Rebuilder (ScriptWatchTable& t) : table (t) {}
        void handleAsyncUpdate() override { table.rebuildLines(); }
        ScriptWatchTable& table;
    };

    void forRowOf (int row, const std::function<void (DebugInformationBase&)>& action);

    bool fitToRows = false;
    Rebuilder rebuilder { *this };
    juce::TextEditor searchField;
    TableHeaderLookAndFeel headerLook;
    std::vector<Line> lines;
    std::vector<int> visible;
    std::vector<bool> changed;
    juce::TableListBox table;
    juce::WeakReference<ApiProviderBase::Holder> holder;
    int numPolls = 0;
    int numBusyReads = 0;
    bool rebuildPending = false;
};

} // namespace orva
