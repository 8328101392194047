/*
 * Builds and updates the widget for a scripted viewport, as a list of text rows or as a scrolling
 * viewport. The constructor chooses the widget and fills it from the script component. Later
 * property changes come in through applyProperty(), which passes each one to the update method for
 * the group it belongs to. Those methods read the current values from the script component again
 * and write them to the list, its model or the scroll bars. In list mode a click or the return key
 * sends the row back as the value, and applyValue() shows a value as the selected row.
 */
#include "interface/script_view/ViewportWrapper.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/core/main_controller/MainController.h"
#include "interface/script_view/LabelWrapper.h"
#include "interface/script_view/ScriptContentComponent.h"

#include <cmath>

namespace orva
{

// Both gradient colours have an alpha of 0x33, one fifth, so what lies behind stays visible. The
// gradient spans the whole component, so a viewport showing part of a large one shows part of the
// gradient.
void DummyComponent::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x33000000), 0.0f, 0.0f,
                                             juce::Colour (0x33ffffff), (float) getWidth(), (float) getHeight(), false));
    g.fillAll();
    g.setColour (juce::Colour (0x99ffffff));
    g.drawRect (getLocalBounds(), 1);
}

namespace ScriptCreatedComponentWrappers
{

namespace
{

using SV = ScriptingApi::ScriptedViewport;
using SC = ScriptingApi::Content::ScriptComponent;

constexpr int placeholderSize = 4000;

} // namespace

//==============================================================================
ViewportWrapper::ColumnListBoxModel::ColumnListBoxModel (ViewportWrapper& owner)
    : font (PopupLookAndFeel::getRegularFont (14.0f)), wrapper (owner)
{
}

void ViewportWrapper::ColumnListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A ListBox may ask for rows beyond the last item when it fills its visible height, so the
    // index is checked before items is read.
    if (! juce::isPositiveAndBelow (row, items.size()))
        return;

    // One pixel stays free above and below, which leaves a gap of two between neighbouring rows. A
    // row 30 high is filled from 1 to 29.
    const juce::Rectangle<int> area (0, 1, width, height - 2);
    g.setColour (selected ? itemColour : bgColour);
    g.fillRect (area);

    if (selected)
    {
        g.setColour (itemColour2);
        g.drawRect (area, 1);
    }

    g.setColour (textColour);
    g.setFont (font);
    g.drawText (items[row], juce::Rectangle<int> (10, 0, width - 20, height), justification, true);
}

void ViewportWrapper::ColumnListBoxModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    // The row index itself is the value that is sent, not the item's text.
    if (juce::isPositiveAndBelow (row, items.size()))
        wrapper.sendValueToModel (row);
}

void ViewportWrapper::ColumnListBoxModel::returnKeyPressed (int row)
{
    if (juce::isPositiveAndBelow (row, items.size()))
        wrapper.sendValueToModel (row);
}

//==============================================================================
ViewportWrapper::ViewportWrapper (ScriptContentComponent& h, int i) : ScriptCreatedComponentWrapper (h, i)
{
    auto* sv = getScriptViewport();

    // Leaves the wrapper without a widget. The other methods check for that and do nothing.
    if (sv == nullptr)
        return;

    // Decides the kind of widget for the wrapper's whole life; applyProperty() doesn't look at
    // this property.
    listMode = (bool) sv->getScriptObjectPropertyByIndex (SV::UseList);

    if (listMode)
    {
        // Made before the list, which keeps only a plain pointer to its model.
        listModel = std::make_unique<ColumnListBoxModel> (*this);
        auto* list = new juce::ListBox ({}, listModel.get());
        list->setColour (juce::ListBox::backgroundColourId, juce::Colour (0x26ffffff));
        list->setRowHeight (30);
        list->setWantsKeyboardFocus (true);
        // Lets the rows be scrolled by dragging with the mouse as well as by touch.
        list->getViewport()->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
        setComponent (list);
    }
    else
    {
        auto* viewport = new juce::Viewport (sv->getName().toString());
        auto* placeholder = new DummyComponent();
        // A large canvas, so there is something to scroll before a component is placed into the
        // viewport.
        placeholder->setBounds (0, 0, placeholderSize, placeholderSize);
        // With true the viewport owns the placeholder and deletes it when another component takes
        // its place.
        viewport->setViewedComponent (placeholder, true);

        if (auto* mc = getHost().getEngine())
        {
            const auto held = mc->getCurrentScriptLookAndFeel();

            if (auto* object = dynamic_cast<ScriptingObjects::ScriptedLookAndFeel*> (held.get()))
            {
                // The component only refers to its look-and-feel, so the wrapper owns the Laf and
                // has to outlive the viewport's use of it.
                scriptedLookAndFeel = std::make_unique<ScriptingObjects::ScriptedLookAndFeel::Laf> (*object);
                viewport->setLookAndFeel (scriptedLookAndFeel.get());
            }
        }

        setComponent (viewport);
    }

    // Has to follow setComponent(): without a widget the update methods return at once.
    applyInitialProperties();

    // Comes after the properties because a row can only be selected once the model has its items.
    if (listMode)
        selectValueRow();
}

ViewportWrapper::~ViewportWrapper()
{
    // The widget goes before the model it draws with and the look-and-feel it uses.
    if (auto* c = getComponent())
        c->setLookAndFeel (nullptr);

    // The widget is held by the base class, whose members are destroyed after this class's own.
    // Left to that order, the list would outlive its model and the viewport its look-and-feel.
    setComponent (nullptr);
    listModel = nullptr;
    scriptedLookAndFeel = nullptr;
}

void ViewportWrapper::applyProperty (int propertyIndex, const juce::var& newValue)
{
    // The base class deals with the shared properties first and may do so for widgets of other
    // kinds too; only what is special to the list or viewport follows.
    ScriptCreatedComponentWrapper::applyProperty (propertyIndex, newValue);

    if (getComponent() == nullptr || getScriptViewport() == nullptr)
        return;

    if (listMode)
    {
        // One changed property refreshes its whole group: a new TextColour, for example, sets all
        // the list's colours again from the script component.
        switch (propertyIndex)
        {
            case SC::BgColour:
            case SC::ItemColour:
            case SC::ItemColour2:
            case SC::TextColour:
                updateListColours();
                break;
            case SV::Items:
                updateItems();
                break;
            case SV::FontName:
            case SV::FontSize:
            case SV::FontStyle:
            case SV::Alignment:
                updateListFont();
                break;
            default:
                break;
        }

        return;
    }

    if (propertyIndex == SC::ItemColour || propertyIndex == SV::ScrollBarThickness)
        updateScrollBar();
}

void ViewportWrapper::applyAllProperties()
{
    if (getComponent() == nullptr || getScriptViewport() == nullptr)
        return;

    if (listMode)
    {
        updateListFont();
        updateListColours();
        updateItems();
    }
    else
    {
        updateScrollBar();
    }
}

// The value passed in isn't used, as selectValueRow() asks the script component for the row. In
// viewport mode there is nothing to show.
void ViewportWrapper::applyValue (const juce::var&)
{
    if (listMode)
        selectValueRow();
}

void ViewportWrapper::selectValueRow()
{
    auto* list = getListBox();
    auto* sv = getScriptViewport();

    if (list == nullptr || sv == nullptr)
        return;

    // The row is the one the model's items give: the list may not have them yet.
    const int row = sv->getSelectedRow();

    // With three items, rows 0 to 2 are selected, while -1 or 3 clears the selection. Selecting
    // here sends nothing back, since the model reacts only to clicks and the return key.
    if (row >= 0 && row < listModel->items.size())
        list->selectRow (row);
    else
        list->deselectAllRows();
}

void ViewportWrapper::updateListColours()
{
    auto* list = getListBox();
    auto* sv = getScriptViewport();

    if (list == nullptr || sv == nullptr)
        return;

    const auto colour = [sv] (int i) { return ScriptingApi::Content::colourFromVar (sv->getScriptObjectPropertyByIndex (i)); };

    // The model keeps the colours because it paints the rows itself. The background, outline and
    // scroll bars are drawn by the framework and get theirs through colour ids below.
    listModel->itemColour = colour (SC::ItemColour);
    listModel->itemColour2 = colour (SC::ItemColour2);
    listModel->bgColour = colour (SC::BgColour);
    listModel->textColour = colour (SC::TextColour);

    list->getViewport()->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, listModel->itemColour);
    list->getViewport()->getHorizontalScrollBar().setColour (juce::ScrollBar::thumbColourId, listModel->itemColour);
    list->setColour (juce::ListBox::backgroundColourId, listModel->bgColour);
    list->setColour (juce::ListBox::outlineColourId, listModel->itemColour2);
    list->repaint();
}

void ViewportWrapper::updateItems()
{
    auto* list = getListBox();
    auto* sv = getScriptViewport();

    if (list == nullptr || sv == nullptr)
        return;

    auto newItems = sv->getItemList();

    // Compared first, so setting the same items again keeps the selection. With new items the old
    // index would point at a different text, so it is cleared. It isn't restored here; that takes
    // a call of selectValueRow().
    if (newItems != listModel->items)
    {
        listModel->items = std::move (newItems);
        list->deselectAllRows();
        list->repaint();
    }

    // Makes the list ask for the number of rows again, so it has to come after the model has its
    // new items.
    list->updateContent();
}

void ViewportWrapper::updateListFont()
{
    auto* list = getListBox();
    auto* sv = getScriptViewport();

    if (list == nullptr || sv == nullptr)
        return;

    const auto prop = [sv] (int i) { return sv->getScriptObjectPropertyByIndex (i); };
    double size = (double) prop (SV::FontSize);
    // A size of 0 becomes 1 and one of 500 becomes 200. NaN and infinity give 13, as NaN would
    // slip through the clamp.
    size = std::isfinite (size) ? juce::jlimit (1.0, maxFontSize, size) : 13.0;

    listModel->font = LabelWrapper::getFontFor (getHost().getEngine(), prop (SV::FontName).toString(),
                                                prop (SV::FontStyle).toString(), size);

    // A name that isn't an alignment centres the text.
    const int flags = sv->getJustification();
    listModel->justification = juce::Justification (flags != 0 ? flags : juce::Justification::centred);

    // The rows follow the font: a height of 14 gives rows of 29. The fraction is cut off before
    // the 15 pixels are added.
    list->setRowHeight ((int) listModel->font.getHeight() + 15);
    list->repaint();
}

void ViewportWrapper::updateScrollBar()
{
    auto* viewport = getViewport();
    auto* sv = getScriptViewport();

    if (viewport == nullptr || sv == nullptr)
        return;

    // Viewport mode takes its thumb colour from the same property as the list does in
    // updateListColours(), so ItemColour means the same in both.
    const auto thumb = ScriptingApi::Content::colourFromVar (sv->getScriptObjectPropertyByIndex (SC::ItemColour));
    viewport->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, thumb);
    viewport->getHorizontalScrollBar().setColour (juce::ScrollBar::thumbColourId, thumb);

    double thickness = (double) sv->getScriptObjectPropertyByIndex (SV::ScrollBarThickness);
    // Kept between 0 and 100, with 16 for a value that isn't finite. The fraction is dropped on
    // the next line, so 12.9 gives 12.
    thickness = std::isfinite (thickness) ? juce::jlimit (0.0, 100.0, thickness) : 16.0;
    viewport->setScrollBarThickness ((int) thickness);
}

} // namespace ScriptCreatedComponentWrappers
} // namespace orva
