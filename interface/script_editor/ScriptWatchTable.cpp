/*
 * Copies the rows of a script's debug provider into lines of text and paints the table from those
 * copies, so painting needs no read of the values. Three vectors work together: lines holds one
 * entry per provider row, visible holds the indices into lines that pass the search, and changed
 * holds one mark per visible row. A rebuild replaces lines and then runs the filter, which renews
 * visible. The timer compares live values with the copies and sets the marks. Clicks go back from
 * a visible row to the live provider object through the same index.
 */
#include "interface/script_editor/ScriptWatchTable.h"

namespace orva
{

ScriptWatchTable::ScriptWatchTable() : ApiComponentBase (nullptr)
{
    setOpaque (true);
    setName ("Watch Script Variable");

    addAndMakeVisible (table);
    table.setModel (this);
    table.getHeader().setLookAndFeel (&headerLook);
    table.setHeaderHeight (22);
    table.setOutlineThickness (0);
    table.getViewport()->setScrollBarsShown (true, false);
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0x04ffffff));
    // The second argument also listens to nested components, so clicks on the rows arrive in
    // mouseDown and mouseDoubleClick here.
    table.addMouseListener (this, true);

    auto& header = table.getHeader();
    // The ids 1 to 4 are what paintCell gets as its column. Equal minimum and maximum widths fix
    // the first two columns, while -1 leaves Value without an upper limit, so it can take the
    // remaining width.
    header.addColumn ("Type", 1, 30, 30, 30);
    header.addColumn ("Data Type", 2, 100, 100, 100);
    header.addColumn ("Name", 3, 100, 60, 200);
    header.addColumn ("Value", 4, 180, 150, -1);
    header.setStretchToFitActive (true);

    addAndMakeVisible (searchField);
    searchField.addListener (this);
    searchField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x33ffffff));
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff90ffb1));
    searchField.setFont (PopupLookAndFeel::getRegularFont (13.0f));
    searchField.applyFontToAllText (PopupLookAndFeel::getRegularFont (13.0f));
    searchField.setSelectAllWhenFocused (true);

    rebuildLines();
}

ScriptWatchTable::~ScriptWatchTable()
{
    stopTimer();
    table.removeMouseListener (this);
    table.getHeader().setLookAndFeel (nullptr);
    table.setModel (nullptr);

    // The holder is held weakly and may be gone before the table; then there is nothing to
    // unregister from.
    if (auto* h = holder.get())
        h->removeRegisteredComponent (this);
}

// Unregisters from the old holder before the reference is overwritten, since afterwards it could
// no longer be reached. The rebuild may find the script busy, and the timer started after it then
// repeats the attempt.
void ScriptWatchTable::setHolder (ApiProviderBase::Holder* newHolder)
{
    if (auto* old = holder.get())
        old->removeRegisteredComponent (this);

    holder = newHolder;
    setName ("Watch Script Variable");

    if (newHolder != nullptr)
    {
        newHolder->addRegisteredComponent (this);
        rebuildLines();
        startTimer (pollIntervalMs);
    }
    else
    {
        // These are emptied together because visible indexes into lines and changed runs parallel
        // to visible.
        lines.clear();
        visible.clear();
        changed.clear();
        table.updateContent();
        stopTimer();
        repaint();
    }

    if (auto* p = getParentComponent())
        p->repaint();
}

//==============================================================================
void ScriptWatchTable::rebuildLines()
{
    // Rows are gathered in a local vector, so a busy read can return without having touched the
    // shown lines. With no holder it stays empty and clears the table.
    std::vector<Line> newLines;
    rebuildPending = false;

    if (auto* h = holder.get())
    {
        const bool read = h->tryReadProvider ([&newLines] (ApiProviderBase* provider)
        {
            if (provider == nullptr)
                return;

            for (int i = 0; i < provider->rowCount(); ++i)
            {
                // A row the provider doesn't deliver still adds an empty line. That keeps the
                // index in lines equal to the provider's row index, which refreshValues and
                // forRowOf pass to rowAt.
                Line l;

                if (auto row = provider->rowAt (i))
                {
                    l.type = row->typeNumber();
                    l.dataType = row->dataTypeText();
                    l.name = row->nameText();
                    l.value = row->valueText();
                }

                newLines.push_back (std::move (l));
            }
        });

        // The script is busy: the lines stay, and the next poll tries again.
        if (! read)
        {
            rebuildPending = true;
            ++numBusyReads;
            return;
        }
    }

    // The filter has to follow at once, because visible still holds indices into the previous
    // lines.
    lines = std::move (newLines);
    applySearchFilter();
}

void ScriptWatchTable::applySearchFilter()
{
    const auto s = searchField.getText();
    visible.clear();

    for (int i = 0; i < (int) lines.size(); ++i)
        if (s.isEmpty() || lines[(size_t) i].name.contains (s))
            visible.push_back (i);

    // The marks stay with the row numbers until the next poll.
    changed.resize (visible.size(), false);
    table.updateContent();

    // The extra 24 pixels are the search strip that resized() takes off again. Five rows of 22
    // pixels under the 22 pixel header give 22 + 110 + 24 = 156.
    if (fitToRows)
        setSize (getWidth(), table.getHeaderHeight() + (int) visible.size() * table.getRowHeight() + 24);

    repaint();
}

void ScriptWatchTable::refreshValues()
{
    auto* h = holder.get();

    if (h == nullptr)
        return;

    ++numPolls;

    // A pending rebuild replaces the comparison for this poll, as the copies may no longer match
    // the provider's rows.
    if (rebuildPending)
    {
        rebuildLines();
        return;
    }

    const auto before = changed;

    // While the script is busy the values and their marks stay as they are.
    const bool read = h->tryReadProvider ([this] (ApiProviderBase* provider)
    {
        if (provider == nullptr)
            return;

        // The marks are cleared inside the read, so a busy script or a null provider leaves them
        // standing.
        changed.assign (visible.size(), false);

        for (size_t j = 0; j < visible.size(); ++j)
        {
            const auto index = visible[j];
            auto row = provider->rowAt (index);

            if (row == nullptr || index >= (int) lines.size())
                continue;

            const auto value = row->valueText();

            // The new text becomes the base for the next comparison, so a mark lasts until the
            // next successful read that finds no further change. If "0.5" turns into "0.7", this
            // poll marks the row; if the next still reads "0.7", the mark goes.
            if (value != lines[(size_t) index].value)
            {
                lines[(size_t) index].value = value;
                changed[j] = true;
            }
        }
    });

    if (! read)
    {
        ++numBusyReads;
        return;
    }

    if (changed != before)
        repaint();

    // Needed even when the marks are equal: a value that changes at two polls in a row keeps its
    // mark but has new text to draw.
    table.repaint();
}

void ScriptWatchTable::timerCallback()
{
    refreshValues();
}

ScriptWatchTable::Line ScriptWatchTable::getVisibleLine (int row) const
{
    // Checks both steps of the lookup, the row in visible and the index found there in lines.
    if (row < 0 || row >= (int) visible.size() || visible[(size_t) row] >= (int) lines.size())
        return {};

    return lines[(size_t) visible[(size_t) row]];
}

//==============================================================================
void ScriptWatchTable::forRowOf (int row, const std::function<void (DebugInformationBase&)>& action)
{
    auto* h = holder.get();

    if (h == nullptr || row < 0 || row >= (int) visible.size())
        return;

    // Turns the table row into a provider row. The object is fetched afresh and the action runs
    // inside the read, so no pointer to it is kept between clicks.
    const auto index = visible[(size_t) row];

    // A click while the script is busy does nothing.
    h->tryReadProvider ([&] (ApiProviderBase* provider)
    {
        if (provider != nullptr)
            if (auto info = provider->rowAt (index))
                action (*info);
    });
}

void ScriptWatchTable::mouseDown (const juce::MouseEvent& e)
{
    // Acts on the selected row and does not work out a row from the mouse position. With no
    // selection the number is -1, which forRowOf turns away.
    if (e.mods.isRightButtonDown())
        forRowOf (table.getSelectedRow (0), [] (DebugInformationBase& info) { info.onRightClick(); });
}

void ScriptWatchTable::mouseDoubleClick (const juce::MouseEvent&)
{
    forRowOf (table.getSelectedRow (0), [] (DebugInformationBase& info) { info.onDoubleClick(); });
}

//==============================================================================
void ScriptWatchTable::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff353535));
    g.fillRect (0, 0, getWidth(), 25);
    g.setColour (juce::Colour (0xff262626));
    g.fillRect (0, 25, getWidth(), getHeight());

    // A magnifier: a ring and its handle.
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
    p.addEllipse (2.0f, 2.0f, 6.0f, 6.0f);
    // Even-odd filling makes the inner ellipse a hole; with non-zero winding the two ellipses
    // would fill as a solid disc.
    p.setUsingNonZeroWinding (false);
    p.addLineSegment ({ 8.5f, 8.5f, 14.0f, 14.0f }, 2.0f);
    // Fits the icon into 16 by 16 pixels at (4, 4), inside the 24 pixels that resized() leaves
    // free to the left of the search field.
    p.applyTransform (p.getTransformToScaleToFit (4.0f, 4.0f, 16.0f, 16.0f, true));
    g.setColour (juce::Colour (0x99ffffff));
    g.fillPath (p);
}

void ScriptWatchTable::resized()
{
    table.getHeader().resizeAllColumnsToFit (getWidth());
    // The height is kept at zero or more for a component shorter than the 24 pixel strip.
    table.setBounds (0, 24, getWidth(), juce::jmax (0, getHeight() - 24));
    searchField.setBounds (24, 0, getWidth() - 24, 23);
}

void ScriptWatchTable::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    if (row % 2 == 1)
        g.fillAll (juce::Colour (0x0cffffff));

    if (selected)
        g.fillAll (juce::Colour (0x44000000));
}

void ScriptWatchTable::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    g.setColour (juce::Colour (0x19000000));
    g.fillRect (0, 0, width, 1);
    g.setFont (PopupLookAndFeel::getRegularFont (13.0f));
    g.setColour (juce::Colour (0xccffffff));

    auto* h = holder.get();

    // The provider is needed here just for the type colours, but without one the cells stay blank
    // even if lines remain.
    if (h == nullptr || h->getProviderBase() == nullptr)
        return;

    const auto line = getVisibleLine (row);

    if (column == 1)
    {
        auto colour = juce::Colours::white;
        char letter = 'U';
        h->getProviderBase()->typeColourAndLetter (line.type, colour, letter);

        // The square is centred across the cell with 2 pixels above it. In a cell 30 wide and 22
        // high, t is 18 and the left edge is at 6.
        const float t = (float) (juce::jmin (width, height) - 4);
        const juce::Rectangle<float> square (((float) width - t) / 2.0f, 2.0f, t, t);
        g.setColour (colour);
        g.fillRoundedRectangle (square, 5.0f);
        g.setColour (juce::Colour (0x66ffffff));
        g.drawRoundedRectangle (square, 5.0f, 1.0f);
        g.setColour (juce::Colours::white);
        g.setFont (PopupLookAndFeel::getBoldFont (14.0f));
        // Going through uint8 keeps a letter above 127 from becoming a negative number where char
        // is signed.
        g.drawText (juce::String::charToString ((juce::juce_wchar) (juce::uint8) letter), square, juce::Justification::centred);
        return;
    }

    // Any column other than 1, 2 and 3 shows the value.
    const auto& text = column == 2 ? line.dataType : column == 3 ? line.name : line.value;
    g.setFont (PopupLookAndFeel::getCodeFont (14.0f));
    g.setColour (isRowChanged (row) ? juce::Colour (changedColour) : juce::Colours::white);
    g.drawText (text, 5, 0, width - 10, height, juce::Justification::centredLeft, true);
}

} // namespace orva
