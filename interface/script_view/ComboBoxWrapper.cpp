/*
 * Creates the combo box for a script combo box and keeps its items, font and flags in step with
 * the model. The constructor lets the initial pass fill the list before it reads the value,
 * because the value is an item id. After that applyProperty routes single changes, and items,
 * colours and font go to helpers that read the model again. The font is resolved into
 * popupLookAndFeel, from which getResolvedFont hands it out.
 */
#include "interface/script_view/ComboBoxWrapper.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "interface/script_view/ScriptContentComponent.h"

#include <cmath>

namespace orva::ScriptCreatedComponentWrappers
{

namespace
{

using SCB = ScriptingApi::ScriptComboBox;
using SC = ScriptingApi::Content::ScriptComponent;

} // namespace

ComboBoxWrapper::ComboBoxWrapper (ScriptContentComponent& h, int i) : ScriptCreatedComponentWrapper (h, i)
{
    auto* scb = getScriptComboBox();

    if (scb == nullptr)
        return;

    auto* box = new OvComboBox (scb->getName().toString());

    if (auto* p = getHost().getProcessor())
        box->setup (p, getIndex(), scb->getName().toString());

    box->addListener (this);
    setComponent (box);
    // The order matters: the helpers need the component set above, and updateValue selects by id,
    // which finds no text while the list is empty.
    applyInitialProperties();
    box->updateValue();

    juce::MouseCursor cursor;

    if (findInheritedMouseCursor (scb, cursor))
        box->setMouseCursor (cursor);
}

ComboBoxWrapper::~ComboBoxWrapper()
{
    if (auto* box = getComboBox())
    {
        box->removeListener (this);
        // popupLookAndFeel is a member and is destroyed before the base class, so the box must not
        // be left pointing at it.
        box->setLookAndFeel (nullptr);
    }
}

void ComboBoxWrapper::applyProperty (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::applyProperty (propertyIndex, newValue);

    auto* box = getComboBox();
    auto* scb = getScriptComboBox();

    if (box == nullptr || scb == nullptr)
        return;

    switch (propertyIndex)
    {
        case SC::Text:
            if (box->getTextWhenNothingSelected() != newValue.toString())
            {
                box->setTextWhenNothingSelected (newValue.toString());
                box->repaint();
            }
            break;
        case SC::Enabled:
            box->setEditable ((bool) newValue);
            break;
        case SC::Tooltip:
            box->setTooltip (newValue.toString());

            // The label lies over the box and can be the component under the mouse, whose own
            // tooltip JUCE looks up, so it gets the text too.
            for (auto* c : box->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (c))
                    label->setTooltip (newValue.toString());
            break;
        case SC::BgColour:
        case SC::ItemColour:
        case SC::ItemColour2:
        case SC::TextColour:
            updateColours();
            break;
        case SC::UseUndoManager:
            box->setUseUndoManagerForEvents ((bool) newValue);
            break;
        case SCB::Items:
            updateItems();
            break;
        case SCB::FontName:
        case SCB::FontSize:
        case SCB::FontStyle:
            updateFont();
            break;
        case SCB::EnableMidiLearn:
            box->enableMidiLearnWithPopup ((bool) newValue);
            break;
        default:
            break;
    }
}

void ComboBoxWrapper::applyValue (const juce::var&)
{
    if (auto* box = getComboBox())
        box->updateValue();
}

void ComboBoxWrapper::updateColours()
{
    auto* box = getComboBox();
    auto* scb = getScriptComboBox();

    if (box == nullptr || scb == nullptr)
        return;

    applyEngineColours (*box);
}

void ComboBoxWrapper::updateItems()
{
    auto* box = getComboBox();
    auto* scb = getScriptComboBox();

    if (box == nullptr || scb == nullptr)
        return;

    // Cleared silently, so the emptied selection isn't reported as a choice. Ids count from 1, so
    // "A", "B", "C" become 1, 2, 3; JUCE keeps 0 for no selection.
    box->clear (juce::dontSendNotification);
    box->addItemList (scb->getItemList(), 1);
}

void ComboBoxWrapper::updateFont()
{
    auto* box = getComboBox();
    auto* scb = getScriptComboBox();

    if (box == nullptr || scb == nullptr)
        return;

    const auto name = scb->getScriptObjectPropertyByIndex (SCB::FontName).toString();
    const auto style = scb->getScriptObjectPropertyByIndex (SCB::FontStyle).toString();
    double size = (double) scb->getScriptObjectPropertyByIndex (SCB::FontSize);
    // The finite test comes first because jlimit lets NaN through. 500 becomes 200, 0 becomes 1
    // and NaN becomes 13.
    size = std::isfinite (size) ? juce::jlimit (1.0, 200.0, size) : 13.0;

    juce::Font f;

    if (auto* mc = getHost().getEngine())
        f = (name.isEmpty() || name == "Default") ? mc->getGlobalFont().withHeight ((float) size)
                                                    : mc->getFontFromString (name, (float) size);
    else
        f = juce::Font (name, (float) size, juce::Font::plain);

    // A style the typeface doesn't offer is skipped, which leaves the font with the style it came
    // with.
    if (style.isNotEmpty() && f.getAvailableStyles().contains (style))
        f.setTypefaceStyle (style);

    popupLookAndFeel.font = f;
    // JUCE lays out the box's label through the look and feel in resized, so it is called though
    // the bounds are unchanged.
    box->resized();
    box->repaint();
}

} // namespace orva::ScriptCreatedComponentWrappers
