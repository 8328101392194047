#pragma once

#include "interface/floating_tiles/PanelWithProcessorConnection.h"

namespace orva {

/** "TableEditor": the curve-table editor of one table of a module that owns
    tables; the index chooses the table ("Table 1" ... "Table n"). Edits go
    through the engine's undo manager. Message thread.

    @see PanelWithProcessorConnection, TableEditor
*/
class TableEditorPanel : public PanelWithProcessorConnection
{
public:
    explicit TableEditorPanel (FloatingTile* parent);

    static juce::Identifier getPanelId() { return "TableEditor"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    /** A TableEditor, or nullptr for a module without that table. */
    juce::Component* createContentComponent (int index) override;
    void fillModuleList (juce::StringArray& ids) override;
    void fillIndexList (juce::StringArray& names) override;
    bool hasSubIndex() const override { return true; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableEditorPanel)
};

/** "SliderPackEditor": the first slider pack of a module that owns slider
    packs. The pack is narrowed to a whole number of pixels per slider and
    centred. Message thread.

    @see PanelWithProcessorConnection, SliderPack
*/
class SliderPackPanel : public PanelWithProcessorConnection
{
public:
    explicit SliderPackPanel (FloatingTile* parent);

    static juce::Identifier getPanelId() { return "SliderPackEditor"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    /** A SliderPack, or nullptr for a module without slider packs. */
    juce::Component* createContentComponent (int index) override;
    void fillModuleList (juce::StringArray& ids) override;

    void resized() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderPackPanel)
};

/** "Plotter": the scrolling display of a time-variant modulator's output; the
    modulator feeds the display while it is shown. Message thread.

    @see PanelWithProcessorConnection, Plotter
*/
class PlotterPanel : public PanelWithProcessorConnection
{
public:
    explicit PlotterPanel (FloatingTile* parent);

    static juce::Identifier getPanelId() { return "Plotter"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
    juce::Identifier getProcessorTypeId() const override { return "LFO"; }

    /** A Plotter, attached to the module when it is a modulation. */
    juce::Component* createContentComponent (int index) override;
    void fillModuleList (juce::StringArray& ids) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlotterPanel)
};

} // namespace orva
