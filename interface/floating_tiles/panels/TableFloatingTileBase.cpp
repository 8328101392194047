/*
 * Shows parameter ranges as a table whose rows can be edited in place, with sliders for the
 * minimum and maximum and a button for inversion. The class is the model of its own table: JUCE
 * asks it for cell components and painted text, and edits go back through setRange() and
 * setInverted() with the row the cell was last given. Cells are reused for different rows, so
 * everything that depends on the row is set again on each refresh. initTable() has to run before
 * the table has a model or columns; fromDynamicObject() then applies colours and font and
 * refreshes the cells.
 */
#include "interface/floating_tiles/panels/TableFloatingTileBase.h"

#include "interface/floating_tiles/FloatingTile.h"

namespace orva {

namespace {

void setLookAndFeelFonts (OvPropertyPanelLookAndFeel& laf, const juce::Font& f)
{
    laf.comboBoxFont = f;
    laf.textButtonFont = f;
    laf.labelFont = f;
    laf.popupMenuFont = f;
}

} // namespace

//==============================================================================
TableFloatingTileBase::ValueSliderColumn::ValueSliderColumn (TableFloatingTileBase& parentTable)
    : table (parentTable),
      slider (std::make_unique<juce::Slider>())
{
    addAndMakeVisible (*slider);
    slider->setSliderStyle (juce::Slider::LinearBar);
    slider->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 80, 20);
    slider->setColour (juce::Slider::backgroundColourId, juce::Colour (0x38ffffff));
    slider->setColour (juce::Slider::thumbColourId, juce::Colour (0xff90ffb1));
    slider->setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff000000));
    slider->setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x38ffffff));
    slider->setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff000000));

    setLookAndFeelFonts (laf, table.getTableFont());
    // The slider only refers to laf, which this cell owns, so the destructor takes it off again.
    slider->setLookAndFeel (&laf);
    slider->addListener (this);
}

TableFloatingTileBase::ValueSliderColumn::~ValueSliderColumn()
{
    slider->removeListener (this);
    slider->setLookAndFeel (nullptr);
}

// Points the cell at a row, possibly after it served another one. Colours are read again here, so
// a changed panel colour reaches existing cells at the next refresh.
void TableFloatingTileBase::ValueSliderColumn::setRowAndColumn (int rowNumber, int columnNumber)
{
    row = rowNumber;
    columnId = columnNumber;

    slider->setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    slider->setColour (juce::Slider::thumbColourId, table.getCellItemColour());
    slider->setColour (juce::Slider::textBoxTextColourId, table.getCellTextColour());

    const auto full = table.getFullRange (row);
    // The range goes in before the value, since a slider clips values to its current range. If the
    // previous row ran from 0 to 1, a value of 500 set first would end up as 1.
    slider->setNormalisableRange (Range (full.start, full.end, full.interval, full.skew, false));

    const auto r = table.getRange (row);
    // Sent without notification; otherwise filling the cell would count as an edit and call
    // setRange().
    slider->setValue (columnId == MinColumn ? r.start : r.end, juce::dontSendNotification);
}

void TableFloatingTileBase::ValueSliderColumn::resized()
{
    // Keeps a one-pixel margin on each side, so a cell of 70 by 22 holds a slider of 68 by 20.
    // Tiny cells give a size of 0, not a negative one.
    slider->setBounds (1, 1, juce::jmax (0, getWidth() - 2), juce::jmax (0, getHeight() - 2));
}

// Changes one end of the row's range and keeps the other as the table has it now. Only a range
// with start below end is passed on: with 0.2 to 0.8, moving Max to 0.5 stores 0.2 to 0.5, while
// moving it to 0.1 or exactly 0.2 returns before setRange().
void TableFloatingTileBase::ValueSliderColumn::sliderValueChanged (juce::Slider*)
{
    const double v = slider->getValue();
    auto r = table.getRange (row);

    // Moves the slider silently, so the correction doesn't call sliderValueChanged() again.
    auto snapBack = [this] (double to)
    {
        if (slider->getValue() != to)
            slider->setValue (to, juce::dontSendNotification);
    };

    if (columnId == MinColumn)
    {
        if (v >= r.end)
        {
            snapBack (r.end);
            return;
        }

        r.start = v;
    }
    else
    {
        if (v <= r.start)
        {
            snapBack (r.start);
            return;
        }

        r.end = v;
    }

    table.setRange (row, r);
}

//==============================================================================
TableFloatingTileBase::InvertedButton::InvertedButton (TableFloatingTileBase& parentTable)
    : table (parentTable),
      button (std::make_unique<juce::TextButton> ("Inverted"))
{
    addAndMakeVisible (*button);
    button->setButtonText ("Inverted");
    button->setTooltip ("Invert the range of the macro control for this parameter.");
    // The button flips its own state on a click, before listeners are told; buttonClicked() relies
    // on this.
    button->setClickingTogglesState (true);
    button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    button->setColour (juce::TextButton::buttonColourId, juce::Colour (0x88000000));
    button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x88ffffff));
    button->setColour (juce::TextButton::textColourOnId, juce::Colour (0xaa000000));
    button->setColour (juce::TextButton::textColourOffId, juce::Colour (0x99ffffff));

    setLookAndFeelFonts (laf, table.getTableFont());
    button->setLookAndFeel (&laf);
    button->addListener (this);
}

TableFloatingTileBase::InvertedButton::~InvertedButton()
{
    // Undoes both links made in the constructor, as the button holds neither this listener nor laf
    // as its owner.
    button->removeListener (this);
    button->setLookAndFeel (nullptr);
}

void TableFloatingTileBase::InvertedButton::setRowAndState (int rowNumber, bool on)
{
    row = rowNumber;

    button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button->setColour (juce::TextButton::buttonOnColourId, table.getCellItemColour());
    button->setColour (juce::TextButton::textColourOnId, table.getCellTextColour());
    button->setColour (juce::TextButton::textColourOffId, table.getCellTextColour());

    // Set without notification so that showing a row doesn't write to it through buttonClicked().
    // The caption therefore has to be set here as well.
    button->setToggleState (on, juce::dontSendNotification);
    button->setButtonText (on ? "Inverted" : "Normal");
}

void TableFloatingTileBase::InvertedButton::resized()
{
    button->setBounds (1, 1, juce::jmax (0, getWidth() - 2), juce::jmax (0, getHeight() - 2));
}

void TableFloatingTileBase::InvertedButton::buttonClicked (juce::Button*)
{
    // Already the new state, so it is passed on as it is, for the row last given to
    // setRowAndState().
    const bool on = button->getToggleState();
    button->setButtonText (on ? "Inverted" : "Normal");
    table.setInverted (row, on);
}

//==============================================================================
TableFloatingTileBase::TableFloatingTileBase (FloatingTile* parent)
    : FloatingTileContent (parent),
      font (PopupLookAndFeel::getRegularFont (13.0f))
{
}

TableFloatingTileBase::~TableFloatingTileBase()
{
    // The header refers to headerLaf and the table to this object as its model, neither owning
    // what it points to, so both links are cleared before destruction goes on.
    table.getHeader().setLookAndFeel (nullptr);
    table.setModel (nullptr);
}

// Meant to run once per object: a second call would add columns under ids the header already has,
// which JUCE doesn't allow.
void TableFloatingTileBase::initTable()
{
    addAndMakeVisible (table);
    table.setModel (this);

    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0x00000000));
    setDefaultPanelColour (ColourHolder::textColour, juce::Colour (0x7fffffff));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0x7fffffff));
    setDefaultPanelColour (ColourHolder::itemColour2, juce::Colour (0x7fffffff));
    setDefaultPanelColour (ColourHolder::itemColour3, juce::Colour (0x7fffffff));
    textColour = juce::Colour (0x7fffffff);
    itemColour = juce::Colour (0x7fffffff);
    itemColour2 = juce::Colour (0x7fffffff);

    table.setColour (juce::ListBox::backgroundColourId, getColourHolder().getColour (ColourHolder::bgColour));
    table.setOutlineThickness (0);

    headerLaf = std::make_unique<TableHeaderLookAndFeel>();
    table.getHeader().setLookAndFeel (headerLaf.get());
    table.setHeaderHeight (22);

    // Rows scroll vertically only; there is no horizontal bar and no horizontal scrolling without
    // one.
    table.getViewport()->setScrollBarsShown (true, false, true, false);
    // Mouse clicks pass through the header, so users can't sort, drag or resize columns with it.
    table.getHeader().setInterceptsMouseClicks (false, false);
    table.setMultipleSelectionEnabled (false);

    const auto indexName = getIndexName();
    // Measured with the font in use at this moment, plus 20 pixels of space: a name 40 pixels wide
    // gives a column of 60.
    const int indexWidth = font.getStringWidth (indexName) + 20;
    const int flags = juce::TableHeaderComponent::defaultFlags;

    auto& header = table.getHeader();
    header.addColumn (indexName, IndexColumn, indexWidth, indexWidth, indexWidth, flags);
    // The one column that can change its width, with a minimum of 30 and no maximum (-1). The
    // others have equal limits, so stretching to fit gives the remaining space to this one: in a
    // width of 400 with an index column of 60, it gets 400 - 60 - 50 - 70 - 70 = 150.
    header.addColumn ("Parameter", ParameterColumn, 70, 30, -1, flags);
    header.addColumn ("Inverted", InvertedColumn, 50, 50, 50, flags);
    header.addColumn ("Min", MinColumn, 70, 70, 70, flags);
    header.addColumn ("Max", MaxColumn, 70, 70, 70, flags);
    header.setStretchToFitActive (true);
}

void TableFloatingTileBase::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    const auto& colours = getColourHolder();
    table.setColour (juce::ListBox::backgroundColourId, colours.getColour (ColourHolder::bgColour));
    itemColour = colours.getColour (ColourHolder::itemColour1);
    itemColour2 = colours.getColour (ColourHolder::itemColour2);
    textColour = colours.getColour (ColourHolder::textColour);
    font = getFont();

    // Null until initTable() has run, so restoring a layout before that skips the header.
    if (headerLaf != nullptr)
    {
        headerLaf->headerFont = font;
        headerLaf->headerBackgroundColour = itemColour;
        headerLaf->headerTextColour = textColour;
    }

    refreshTable();
}

void TableFloatingTileBase::resized()
{
    table.setBounds (getLocalBounds());
}

void TableFloatingTileBase::paintRowBackground (juce::Graphics& g, int, int, int, bool rowIsSelected)
{
    // Unselected rows paint nothing and let the table's background colour show.
    if (rowIsSelected)
        g.fillAll (juce::Colour (0x33ffffff));
}

// JUCE calls this only for cells without a component, here the index and parameter columns. Text
// is inset by 2 pixels on both sides and shortened with an ellipsis when too long.
void TableFloatingTileBase::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    g.setColour (textColour);
    g.setFont (font);
    g.drawText (getCellText (rowNumber, columnId), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

// JUCE hands over ownership of the existing component: it must either be returned or deleted here.
// A cell of the right type is reused and only pointed at its row; one of another type is deleted
// and replaced. A null existing component fails the cast and is harmless to delete, so first use
// takes the same path.
juce::Component* TableFloatingTileBase::refreshComponentForCell (int rowNumber, int columnId, bool,
                                                                  juce::Component* existing)
{
    if (columnId == MinColumn || columnId == MaxColumn)
    {
        auto* cell = dynamic_cast<ValueSliderColumn*> (existing);

        if (cell == nullptr)
        {
            delete existing;
            cell = new ValueSliderColumn (*this);
        }

        cell->setRowAndColumn (rowNumber, columnId);
        return cell;
    }

    if (columnId == InvertedColumn)
    {
        auto* cell = dynamic_cast<InvertedButton*> (existing);

        if (cell == nullptr)
        {
            delete existing;
            cell = new InvertedButton (*this);
        }

        cell->setRowAndState (rowNumber, isInverted (rowNumber));
        return cell;
    }

    // The remaining columns are drawn by paintCell(), so a component left in such a cell has to
    // go.
    delete existing;
    return nullptr;
}

void TableFloatingTileBase::deleteKeyPressed (int lastRowSelected)
{
    // A row that isUsed() turns down is left alone; the table is refreshed in both cases.
    if (isUsed (lastRowSelected))
        removeEntry (lastRowSelected);

    refreshTable();
}

void TableFloatingTileBase::refreshTable()
{
    // Makes the table ask for its rows and cell components again, which brings sliders and buttons
    // up to date. The repaint then covers the cells drawn as plain text.
    table.updateContent();
    repaint();
}

} // namespace orva
