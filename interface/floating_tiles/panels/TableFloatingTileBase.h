#pragma once

#include "interface/look/PanelLookAndFeels.h"
#include "interface/floating_tiles/FloatingTileContent.h"

#include <memory>

namespace orva {

class FloatingTile;

/** Base of the panels that list parameter connections as an editable table:
    an index column, the parameter, an inversion toggle and Min / Max range
    sliders. What a row is and how an edit is stored is the subclass's.
    A subclass constructor binds its data first, then calls initTable().
    Message thread.
*/
class TableFloatingTileBase : public FloatingTileContent,
                              public juce::Component,
                              public juce::TableListBoxModel
{
public:
    using Range = juce::NormalisableRange<double>;

    enum ColumnId
    {
        IndexColumn = 1,
        ParameterColumn = 2,
        InvertedColumn = 3,
        MinColumn = 4,
        MaxColumn = 5
    };

    /** The range of a row that doesn't exist: 0..1, no interval, no skew. */
    static Range getDefaultRange() { return Range (0.0, 1.0, 0.0, 1.0, false); }

    /** A Min or Max cell: a bar slider over the parameter's full range. */
    class ValueSliderColumn : public juce::Component,
                              public juce::Slider::Listener
    {
    public:
        explicit ValueSliderColumn (TableFloatingTileBase& parentTable);
        ~ValueSliderColumn() override;

        /** Shows the row's range end of the column (without notification). */
        void setRowAndColumn (int rowNumber, int columnNumber);

        void resized() override;
        void sliderValueChanged (juce::Slider* s) override;

        juce::Slider& getSlider() noexcept { return *slider; }
        int getRow() const noexcept { return row; }
        int getColumn() const noexcept { return columnId; }

    private:
        TableFloatingTileBase& table;
        OvPropertyPanelLookAndFeel laf;
        std::unique_ptr<juce::Slider> slider;
        int row = -1;
        int columnId = MinColumn;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueSliderColumn)
    };

    /** An Inverted cell: a toggle showing "Inverted" or "Normal". */
    class InvertedButton : public juce::Component,
                           public juce::Button::Listener
    {
    public:
        explicit InvertedButton (TableFloatingTileBase& parentTable);
        ~InvertedButton() override;

        void setRowAndState (int rowNumber, bool on);

        void resized() override;
        void buttonClicked (juce::Button* b) override;

        juce::TextButton& getButton() noexcept { return *button; }
        int getRow() const noexcept { return row; }

    private:
        TableFloatingTileBase& table;
        OvPropertyPanelLookAndFeel laf;
        std::unique_ptr<juce::TextButton> button;
        int row = -1;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InvertedButton)
    };

    explicit TableFloatingTileBase (FloatingTile* parent);
    ~TableFloatingTileBase() override;

    // The rows, as the subclass keeps them.
    virtual void removeEntry (int row) = 0;
    virtual bool setRange (int row, Range newRange) = 0;
    virtual Range getRange (int row) const = 0;
    virtual bool isUsed (int row) const = 0;
    virtual bool isInverted (int row) const = 0;
    virtual Range getFullRange (int row) const = 0;
    virtual void setInverted (int row, bool shouldBeInverted) = 0;
    virtual juce::String getIndexName() const = 0;
    virtual juce::String getCellText (int row, int columnId) const = 0;

    void fromDynamicObject (const juce::var& object) override;

    void resized() override;

    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void deleteKeyPressed (int lastRowSelected) override;

    juce::TableListBox& getTable() noexcept { return table; }
    const juce::Font& getTableFont() const noexcept { return font; }
    juce::Colour getCellTextColour() const noexcept { return textColour; }
    juce::Colour getCellItemColour() const noexcept { return itemColour; }
    juce::Colour getSecondItemColour() const noexcept { return itemColour2; }
    TableHeaderLookAndFeel& getHeaderLookAndFeel() noexcept { return *headerLaf; }

    /** The table shows its rows anew and the panel repaints. */
    void refreshTable();

protected:
    /** Builds the table; calls getIndexName(). */
    void initTable();

private:
    juce::TableListBox table;
    juce::Font font;
    juce::Colour textColour, itemColour, itemColour2;
    std::unique_ptr<TableHeaderLookAndFeel> headerLaf;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableFloatingTileBase)
};

} // namespace orva
