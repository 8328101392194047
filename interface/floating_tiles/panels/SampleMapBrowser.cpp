/*
 * Shows nested value trees as linked columns and passes the chosen entry to the interface script.
 * Selecting a row leads from the column's list callback to the browser, which first fills the next
 * column and then sends the child's "ID" through the nearest enclosing interface host. The script
 * processor is held weakly and looked up again on hierarchy changes while it is null.
 */
#include "interface/floating_tiles/panels/SampleMapBrowser.h"

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTilePopup.h"

namespace orva {

namespace {

// The search starts at the component itself and walks outwards, so the innermost host wins. A null
// start gives nullptr.
ScriptInterfaceHost* enclosingHost (juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (auto* host = dynamic_cast<ScriptInterfaceHost*> (c))
            return host;

    return nullptr;
}

} // namespace

//==============================================================================
SampleMapBrowser::Column::Column (SampleMapBrowser& owner, juce::Colour selectionColour)
    : browser (owner), colour (selectionColour)
{
    setModel (this);
    setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
}

SampleMapBrowser::Column::~Column()
{
    // The model base is destroyed before the list box base, so the pointer is cleared while both
    // still exist.
    setModel (nullptr);
}

void SampleMapBrowser::Column::setTree (const juce::ValueTree& t)
{
    tree = t;
    // Clearing the selection first keeps an old row number from staying selected in the new list.
    // The callback this can trigger carries -1, which selectedRowsChanged ignores, so no value is
    // sent.
    deselectAllRows();
    updateContent();
    repaint();
}

int SampleMapBrowser::Column::getNumRows()
{
    return tree.isValid() ? tree.getNumChildren() : 0;
}

void SampleMapBrowser::Column::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A row number past the last child yields an invalid tree, and nothing is drawn.
    const auto child = tree.getChild (row);

    if (! child.isValid())
        return;

    const auto area = juce::Rectangle<int> (0, 0, width, height).reduced (0, 1).toFloat();
    g.setColour (selected ? colour.withAlpha ((juce::uint8) 0x4c) : juce::Colour (0x00222222));
    g.fillRect (area);

    if (selected)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
        g.drawRect (area, 1.0f);
    }

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (16.0f));
    g.drawText (child["Name"].toString(), 10, 0, width - 20, height, juce::Justification::centredLeft, true);
}

void SampleMapBrowser::Column::selectedRowsChanged (int lastRowSelected)
{
    if (juce::isPositiveAndBelow (lastRowSelected, getNumRows()))
        browser.rowChosen (*this, lastRowSelected);
}

//==============================================================================
SampleMapBrowser::SampleMapBrowser (FloatingTile* parent) : FloatingTileContent (parent)
{
    findConnectedProcessor (parent);

    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xf8000000));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xff90ffb1));
}

SampleMapBrowser::~SampleMapBrowser() = default;

void SampleMapBrowser::findConnectedProcessor (juce::Component* start)
{
    // When no host is found, the previous connection is left untouched.
    if (auto* host = enclosingHost (start))
        connectedProcessor = host->getInterfaceProcessor();
}

void SampleMapBrowser::parentHierarchyChanged()
{
    // An interface builds a tile's panel before it places the tile.
    if (connectedProcessor.get() == nullptr)
        findConnectedProcessor (getParentShell());
}

juce::var SampleMapBrowser::toDynamicObject() const
{
    auto obj = FloatingTileContent::toDynamicObject();

    if (samplerId.isNotEmpty())
        storePropertyInObject (obj, SamplerId, samplerId);

    if (! sampleList.isEmpty())
        storePropertyInObject (obj, SampleList, juce::var (sampleList));

    return obj;
}

juce::var SampleMapBrowser::getDefaultProperty (int index) const
{
    // Ids below numPropertyIds belong to the base class; SamplerId starts exactly there. The id
    // lookup below splits the range the same way, and the two must stay in step.
    if (index < (int) numPropertyIds)
        return FloatingTileContent::getDefaultProperty (index);

    switch (index)
    {
        case SamplerId: return juce::String();
        case SampleList: return juce::var (juce::Array<juce::var>());
        default: return {};
    }
}

juce::Identifier SampleMapBrowser::getDefaultablePropertyId (int index) const
{
    if (index < (int) numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    switch (index)
    {
        case SamplerId: return "SamplerId";
        case SampleList: return "SampleList";
        default: return {};
    }
}

void SampleMapBrowser::resized()
{
    const auto n = columns.size();

    if (n == 0)
        return;

    // Integer division gives equal slots with a 3 pixel margin on each side. At width 305 with
    // three columns, each slot is 101: the columns start at 3, 104 and 205, are 95 wide, and 2
    // pixels stay unused on the right.
    const auto w = getWidth() / n;

    for (int i = 0; i < n; ++i)
        columns[i]->setBounds (3 + i * w, 3, juce::jmax (0, w - 6), juce::jmax (0, getHeight() - 6));
}

SampleMapBrowser::Column& SampleMapBrowser::addColumn (juce::Colour selectionColour, const juce::ValueTree& tree)
{
    // The array owns the column; adding it as a child component only displays it. The layout runs
    // again because every column's width depends on the count.
    auto* c = columns.add (new Column (*this, selectionColour));
    c->setTree (tree);
    addAndMakeVisible (c);
    resized();
    return *c;
}

void SampleMapBrowser::rowChosen (Column& column, int row)
{
    const auto child = column.getTree().getChild (row);

    if (! child.isValid())
        return;

    const auto index = columns.indexOf (&column);

    // With three columns, a choice in column 1 refills column 2, while a choice in column 2 has no
    // neighbour to fill and only sends its value.
    if (index >= 0 && index + 1 < columns.size())
        columns[index + 1]->setTree (child);

    // A child without an "ID" sends a void value.
    sendValueToScript (child["ID"]);
}

bool SampleMapBrowser::sendValueToScript (const juce::var& value)
{
    // In a popup: the control the popup belongs to.
    if (auto* popup = findParentComponentOfClass<FloatingTilePopup>())
    {
        // A popup without an attached component finds no host, so the result is false.
        auto* attached = popup->getAttachedComponent();
        auto* host = enclosingHost (attached);
        return host != nullptr && host->sendValueFromWidget (attached, value);
    }

    auto* tile = getParentShell();
    auto* host = enclosingHost (tile);

    // The host found now must still show the processor connected earlier, so a tile moved into
    // another interface sends nothing there while its old processor lives. The explicit null test
    // matters because two null processors would otherwise compare as equal.
    if (host == nullptr || connectedProcessor.get() == nullptr || host->getInterfaceProcessor() != connectedProcessor.get())
        return false;

    return host->sendValueFromWidget (tile, value);
}

void SampleMapBrowser::paint (juce::Graphics& g)
{
    g.fillAll (getColourHolder().getColour (ColourHolder::bgColour));
}

} // namespace orva
